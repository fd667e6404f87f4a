#include "VelmoraTrovik/museum/text/MuseumShortRecordingPolicy.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QStringList>

namespace velmora {

namespace {

constexpr char16_t kShortRecordingFolder[] = u"短录音";

// Leading filler words, each followed by punctuation or white space.
constexpr char16_t kFillers[] = uR"(^(?:(?:嗯|呃|啊|那个|这个|就是|然后)[，,、。\s]+)+)";
constexpr char16_t kAcknowledgement[]
    = uR"(^(?:好|好的|嗯|呃|啊|可以|行|对|是的|知道了|继续|开始|停止|谢谢|你好|okay|ok|yes|thanks)[。！!，,\s]*$)";
constexpr char16_t kThought[]
    = uR"(我(?:认为|觉得|发现|意识到|在想|想做)|我的想法|有没有可能|因为|原因|意味着|关键在于|本质|稀缺|否则|相比|(?:如果|假如).{2,}(?:那么|就|会)|(?:做|建立|开发).{0,30}(?:能够|能|可以|支持|自动|用来|让).{2,}|\bi (?:think|believe|realized?|want to build)\b|\bbecause\b|\bif\b.{2,}\bthen\b)";
constexpr char16_t kQuotedThought[]
    = uR"((?:记录|记下|记住|记一下|观点).{0,30}(?:是|会|能|需要|取决于|意味着).{2,}|\b(?:note|remember|record)\b.{0,50}\b(?:is|are|will|requires|means)\b)";
constexpr char16_t kCommand[]
    = uR"(^(?:请(?:你)?|麻烦(?:你)?|能不能(?:请你)?|可以(?:请你)?|你(?:现在)?(?:给我|帮我)|帮我|给我|我(?:想让|希望|需要)你|把(?:这个|那个|这段|这里)|(?:改|修改|优化|删除|添加|检查|打开|关闭|运行|生成|翻译|复制|粘贴|总结|整理|执行)(?:一下|这个|那个|这段|这里)|please\b|(?:can|could|would) you\b))";
constexpr char16_t kStatement[]
    = uR"(.{2,}(?:是|会|能|导致|取决于|需要|意味着|应该|比).{2,}|\b(?:is|are|means|requires|causes|should)\b)";

constexpr qsizetype kPreviewLimit = 80;
constexpr qsizetype kPreviewCut = 78;

bool found(QStringView pattern, QStringView text, RegexOptions options = RegexOption::caseInsensitive)
{
    const auto expression = RegularExpression::compile(pattern, options);
    if (!expression)
        return false;
    const auto contains = expression->contains(text);
    return contains && *contains;
}

QString withoutFillers(const QString& text)
{
    const auto expression = RegularExpression::compile(kFillers);
    if (!expression)
        return text;
    const auto replaced = expression->replaceAll(text, u"");
    return replaced ? *replaced : text;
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
    if (rest.isEmpty())
        return { Decision::exclude, Key::shortConfirmation };
    if (found(kAcknowledgement, rest))
        return { Decision::exclude, Key::shortConfirmation };
    if (found(kThought, rest) || found(kQuotedThought, rest))
        return { Decision::include, Key::thoughtReason };
    if (found(kCommand, rest))
        return { Decision::exclude, Key::instructionReason };
    if (found(kStatement, rest))
        return { Decision::include, Key::statementReason };
    return { Decision::uncertain, Key::uncertainReason };
}

QString preview(QStringView text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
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
    if (chosen.isEmpty())
        chosen = pieces.isEmpty() ? TextTrimming::trimmedWhitespacesAndNewlines(text) : pieces.front();
    chosen = withoutFillers(chosen);
    if (Graphemes::count(chosen) > kPreviewLimit)
        return Graphemes::prefix(chosen, kPreviewCut) + QChar(0x2026);
    return chosen;
}

} // namespace MuseumShortRecordingPolicy

} // namespace velmora
