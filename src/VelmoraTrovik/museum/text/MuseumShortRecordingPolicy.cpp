/*
 * Decides by folder which records a filter lets in, and by wording whether a text states a
 * thought. `assess` trims the text, drops its leading fillers and runs fixed patterns over it in
 * order, the first match deciding. `preview` cuts a text into sentences and puts them through
 * `assess` until one is included, which becomes the label. Nothing is kept between calls.
 */
#include "VelmoraTrovik/museum/text/MuseumShortRecordingPolicy.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QStringList>

#include <array>
#include <cstdlib>

namespace velmora {

namespace {

constexpr char16_t kShortRecordingFolder[] = u"短录音";

// Anchored at both ends: the whole text must be one of these words plus closing marks. "好的。"
// matches, while "好的，我觉得可行" does not and goes on to the later patterns.
constexpr char16_t kAcknowledgement[]
    = uR"(^(?:好|好的|嗯|呃|啊|可以|行|对|是的|知道了|继续|开始|停止|谢谢|你好|okay|ok|yes|thanks)[。！!，,\s]*$)";
// Searched for anywhere, so one such phrase deep in the text is enough. The conditional needs both
// halves: "如果下雨就不去" matches, "如果下雨" does not.
constexpr char16_t kThought[]
    = uR"(我(?:认为|觉得|发现|意识到|在想|想做)|我的想法|有没有可能|因为|原因|意味着|关键在于|本质|稀缺|否则|相比|(?:如果|假如).{2,}(?:那么|就|会)|(?:做|建立|开发).{0,30}(?:能够|能|可以|支持|自动|用来|让).{2,}|\bi (?:think|believe|realized?|want to build)\b|\bbecause\b|\bif\b.{2,}\bthen\b)";
constexpr char16_t kQuotedThought[]
    = uR"((?:记录|记下|记住|记一下|观点).{0,30}(?:是|会|能|需要|取决于|意味着).{2,}|\b(?:note|remember|record)\b.{0,50}\b(?:is|are|will|requires|means)\b)";
// Anchored at the start only: a request counts when the text opens with it, not when it turns up
// later.
constexpr char16_t kCommand[]
    = uR"(^(?:请(?:你)?|麻烦(?:你)?|能不能(?:请你)?|可以(?:请你)?|你(?:现在)?(?:给我|帮我)|帮我|给我|我(?:想让|希望|需要)你|把(?:这个|那个|这段|这里)|(?:改|修改|优化|删除|添加|检查|打开|关闭|运行|生成|翻译|复制|粘贴|总结|整理|执行)(?:一下|这个|那个|这段|这里)|please\b|(?:can|could|would) you\b))";
// The Chinese words need at least two characters on both sides, so "今天是周一" matches and "你是谁" does
// not.
constexpr char16_t kStatement[]
    = uR"(.{2,}(?:是|会|能|导致|取决于|需要|意味着|应该|比).{2,}|\b(?:is|are|means|requires|causes|should)\b)";

// Both are counted in graphemes. A text of 80 stays whole; one of 81 is cut to 78 and gets an
// ellipsis, 79 in all.
constexpr qsizetype kPreviewLimit = 80;
constexpr qsizetype kPreviewCut = 78;

// Whether a fixed pattern matches anywhere in `text`, or none when the
// engine gave up before it could tell.
std::optional<bool> found(
    QStringView pattern, QStringView text, RegexOptions options = RegexOption::caseInsensitive)
{
    const auto expression = RegularExpression::compile(pattern, options);
    if (!expression)
        std::abort(); // a fixed pattern
    const auto contains = expression->contains(text);
    if (!contains)
        return std::nullopt;
    return *contains;
}

bool isFillerMark(QChar c)
{
    return c == u'，' || c == u',' || c == u'、' || c == u'。'
        || UnicodeProperties::isWhiteSpace(c.unicode());
}

// The text without its leading run of fillers, each a filler word and one or
// more of "，,、。" and white space, read in one pass; no filler word begins
// another, so the first that fits is the one.
QString withoutFillers(const QString& text)
{
    static constexpr std::array<const char16_t*, 7> fillers
        = { u"嗯", u"呃", u"啊", u"那个", u"这个", u"就是", u"然后" };
    const QStringView view(text);
    qsizetype at = 0;
    for (;;) {
        qsizetype end = -1;
        for (const char16_t* filler : fillers) {
            const QStringView word(filler);
            // A filler counts only with a mark after it: "那个方案" keeps its first word, and a lone
            // "嗯" is left for the acknowledgement pattern. "嗯，那个，我觉得" loses "嗯，", then "那个，".
            if (view.sliced(at).startsWith(word) && at + word.size() < view.size()
                && isFillerMark(view[at + word.size()])) {
                end = at + word.size();
                break;
            }
        }
        if (end < 0)
            break;
        while (end < view.size() && isFillerMark(view[end]))
            ++end;
        at = end;
    }
    return at == 0 ? text : text.sliced(at);
}

} // namespace

QString toString(MuseumSourceFilter filter)
{
    switch (filter) {
    case MuseumSourceFilter::all:
        return QStringLiteral("all");
    case MuseumSourceFilter::documents:
        return QStringLiteral("documents");
    case MuseumSourceFilter::shortRecordings:
        return QStringLiteral("shortRecordings");
    case MuseumSourceFilter::none:
        break;
    }
    return QStringLiteral("none");
}

std::optional<MuseumSourceFilter> museumSourceFilterFromString(QStringView raw)
{
    // Compares with what `toString` writes, so the stored names have one source. A filter absent
    // from the array would not be read back.
    for (MuseumSourceFilter filter : kAllMuseumSourceFilters) {
        if (raw == toString(filter))
            return filter;
    }
    return std::nullopt;
}

bool isMuseumShortRecordingFolder(QStringView folder)
{
    return folder == QStringView(kShortRecordingFolder);
}

// Between `documents` and `shortRecordings` a folder falls on exactly one side; an empty name
// counts as a document.
bool admits(MuseumSourceFilter filter, QStringView folder)
{
    switch (filter) {
    case MuseumSourceFilter::all:
        return true;
    case MuseumSourceFilter::documents:
        return !isMuseumShortRecordingFolder(folder);
    case MuseumSourceFilter::shortRecordings:
        return isMuseumShortRecordingFolder(folder);
    case MuseumSourceFilter::none:
        break;
    }
    return false;
}

namespace MuseumShortRecordingPolicy {

Assessment assess(QStringView text)
{
    using Decision = Assessment::Decision;
    using Key = MuseumL10n::Key;
    const QString rest = withoutFillers(TextTrimming::trimmedWhitespacesAndNewlines(text));
    // Blank input ends here, and so does a text of fillers and marks alone, such as "嗯，".
    if (rest.isEmpty())
        return { Decision::exclude, Key::shortConfirmation };
    // Only a check that has read the text to its end decides. When one gives
    // up, the text is kept: a short recording is left out only on a finding,
    // and the model's screening of a chain run decides whether a kept one
    // states a view of the person's own.
    const Assessment undecided { Decision::include, Key::uncertainReason };
    struct Check {
        const char16_t* pattern;
        Assessment outcome;
    };
    // The order matters. Thoughts come before commands, so "帮我改一下，因为太长" is included for its "因为"
    // although it opens as a request; the broad statement pattern comes last, or it would take in
    // commands such as "帮我看看会议是几点".
    const Check checks[] = {
        { kAcknowledgement, { Decision::exclude, Key::shortConfirmation } },
        { kThought, { Decision::include, Key::thoughtReason } },
        { kQuotedThought, { Decision::include, Key::thoughtReason } },
        { kCommand, { Decision::exclude, Key::instructionReason } },
        { kStatement, { Decision::include, Key::statementReason } },
    };
    for (const Check& check : checks) {
        const std::optional<bool> matched = found(check.pattern, rest);
        if (!matched)
            return undecided;
        if (*matched)
            return check.outcome;
    }
    // Read to the end without a match, as with "明天下午三点". The reason is the same as for a check
    // that gave up, but the decision differs, and `preview` passes such a sentence over.
    return { Decision::uncertain, Key::uncertainReason };
}

QString preview(QStringView text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // The extra round at `text.size()` closes a last sentence that has no end mark. An ASCII
        // full stop is no break, so "3.5" stays in one piece.
        const bool end = i == text.size() || text[i] == u'。' || text[i] == u'！' || text[i] == u'？'
            || text[i] == u'!' || text[i] == u'?' || text[i] == u'\n';
        if (!end)
            continue;
        const QString piece = TextTrimming::trimmedWhitespacesAndNewlines(text.mid(start, i - start));
        if (!piece.isEmpty())
            pieces.append(piece);
        start = i + 1;
    }
    QString chosen;
    for (const QString& piece : std::as_const(pieces)) {
        if (assess(piece).decision == Assessment::Decision::include) {
            chosen = piece;
            break;
        }
    }
    // With nothing included the first sentence stands in; a text of end marks alone has no pieces
    // and is taken whole.
    if (chosen.isEmpty())
        chosen = pieces.isEmpty() ? TextTrimming::trimmedWhitespacesAndNewlines(text) : pieces.front();
    // `assess` strips fillers from its own copy, so the chosen sentence still carries them. A text
    // such as "嗯，" gives an empty preview.
    chosen = withoutFillers(chosen);
    if (Graphemes::count(chosen) > kPreviewLimit)
        return Graphemes::prefix(chosen, kPreviewCut) + QChar(0x2026);
    return chosen;
}

} // namespace MuseumShortRecordingPolicy

} // namespace velmora
