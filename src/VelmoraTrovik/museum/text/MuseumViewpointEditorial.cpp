#include "VelmoraTrovik/museum/text/MuseumViewpointEditorial.h"

#include "VelmoraTrovik/museum/text/MuseumKeywordDiscovery.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace velmora {

namespace {

// A speaker or meeting at the very start, an optional adverb, a verb of
// saying or judging, and the colons, commas and blanks after it.
constexpr char16_t kLeadingMetaPrefix[]
    = uR"(^(?:(?:讲者|说话人|发言人|主讲人|主持人|作者|用户|与会者|参会者|会上|会议)(?:进一步|还|也|同时|明确|重点|特别|最后|首先|接着|随后)?(?:给出(?:了)?的一句话定义是|认为|指出|提到|表示|强调|提出|建议|总结(?:称|道|说)?|解释(?:称|道|说)?|分享(?:了)?|讨论(?:了)?|确认(?:了)?|明确(?:了)?|判断|分析(?:认为|称)?|补充(?:说|道|称)?|定义(?:为)?|表述为))[：:，,\s]*)";
// A whole point naming the speaker's definition, view or summary of X.
constexpr char16_t kSpeakerPossessiveLabel[]
    = uR"(^(?:讲者|说话人|发言人|主讲人|作者)对(.+?)的(一句话定义|核心定义|本质解释|核心观点|核心判断|总结)$)";
// The same framing at the start of any sentence of a detail: a speaker, an
// optional adverb, a verb of saying, in the order of these lists (a longer
// form before the shorter one it begins with); see `inlineMeta`.
constexpr std::array<const char16_t*, 6> kInlineSpeakers = {
    u"讲者",
    u"说话人",
    u"发言人",
    u"主讲人",
    u"与会者",
    u"参会者",
};
constexpr std::array<const char16_t*, 4> kInlineAdverbs = { u"进一步", u"还", u"也", u"同时" };
constexpr std::array<const char16_t*, 21> kInlineVerbs = {
    u"给出了的一句话定义是",
    u"给出的一句话定义是",
    u"认为",
    u"指出",
    u"提到",
    u"表示",
    u"强调",
    u"提出",
    u"总结称",
    u"总结道",
    u"总结说",
    u"总结",
    u"解释称",
    u"解释道",
    u"解释说",
    u"解释",
    u"表述为",
    u"补充说",
    u"补充道",
    u"补充称",
    u"补充",
};

// Words that make a point a statement of its own.
constexpr std::array<const char16_t*, 23> kStatementMarkers = {
    u"是",
    u"为",
    u"有",
    u"没有",
    u"缺少",
    u"缺乏",
    u"需要",
    u"不能",
    u"不要",
    u"应该",
    u"可以",
    u"能够",
    u"决定",
    u"取决于",
    u"导致",
    u"带来",
    u"降低",
    u"提高",
    u"提升",
    u"解决",
    u"在于",
    u"不如",
    u"优于",
};
// Endings of a point that names a topic rather than states a view.
constexpr std::array<const char16_t*, 9> kLabelEndings = {
    u"一句话定义",
    u"核心定义",
    u"本质解释",
    u"的定义",
    u"的答案",
    u"的原因",
    u"的区别",
    u"的阶段",
    u"是什么",
};
constexpr std::array<const char16_t*, 3> kTitleSeparators = { u"、", u"｜", u" | " };

constexpr double kRepeatRatio = 0.72;

// The text without the matches of a fixed pattern, or none when the
// engine gave up on it.
std::optional<QString> removedMatches(QStringView pattern, const QString& text)
{
    const auto expression = RegularExpression::compile(pattern);
    if (!expression)
        std::abort(); // a fixed pattern
    const auto replaced = expression->replaceAll(text, u"");
    if (!replaced)
        return std::nullopt;
    return *replaced;
}

bool isSentenceEnd(QChar c)
{
    return c == u'。' || c == u'！' || c == u'？' || c == u'；' || c == u'\n';
}

bool isWhiteSpace(QChar c)
{
    return UnicodeProperties::isWhiteSpace(c.unicode());
}

// Where the first of `words` that `text` holds at `at` ends, or -1.
template <std::size_t N>
qsizetype wordEnd(QStringView text, qsizetype at, const std::array<const char16_t*, N>& words)
{
    for (const char16_t* word : words) {
        const QStringView w(word);
        if (text.sliced(at).startsWith(w))
            return at + w.size();
    }
    return -1;
}

struct InlineMeta {
    qsizetype blanksEnd; // the end of the white space at the start
    qsizetype end; // the end of the framing, or -1 when none begins there
};

// The speaker framing that begins at `at`: white space, a speaker, an
// optional adverb, a verb, then any of "：:，," and white space. The first
// adverb and verb that fit are taken, and without a verb after the adverb
// the framing is tried without the adverb.
InlineMeta inlineMeta(QStringView text, qsizetype at)
{
    qsizetype position = at;
    while (position < text.size() && isWhiteSpace(text[position]))
        ++position;
    const qsizetype speakerEnd = wordEnd(text, position, kInlineSpeakers);
    if (speakerEnd < 0)
        return { position, -1 };
    qsizetype end = -1;
    if (const qsizetype adverbEnd = wordEnd(text, speakerEnd, kInlineAdverbs); adverbEnd >= 0)
        end = wordEnd(text, adverbEnd, kInlineVerbs);
    if (end < 0)
        end = wordEnd(text, speakerEnd, kInlineVerbs);
    if (end < 0)
        return { position, -1 };
    while (end < text.size()
        && (text[end] == u'：' || text[end] == u':' || text[end] == u'，' || text[end] == u','
            || isWhiteSpace(text[end])))
        ++end;
    return { position, end };
}

QString trimmed(QStringView text)
{
    return TextTrimming::trimmedWhitespacesAndNewlines(text);
}

// Trimmed of white space, line breaks and the colons and commas of framing.
QString trimmedOfFramingMarks(QStringView text)
{
    const auto isMark = [](QChar c) {
        return TextTrimming::isWhitespaceOrNewline(c.unicode()) || c == u'：' || c == u':' || c == u'，'
            || c == u',';
    };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isMark(text[start]))
        ++start;
    while (end > start && isMark(text[end - 1]))
        --end;
    return text.mid(start, end - start).toString();
}

qsizetype characterCount(QStringView text)
{
    return Graphemes::count(text);
}

} // namespace

// One pass: a framing may begin at the start and after every sentence end
// of the text as it was given; the search goes on after each framing it
// removes, so the framing of the next sentence is found even when the
// blanks of one ran into it. A start inside white space that led to no
// framing would reach the same character after it, so none is tried there
// again: a run of line feeds is read once.
QString MuseumViewpointEditorial::withoutInlineSentenceMeta(const QString& text)
{
    QString result;
    qsizetype copied = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        if (at != 0 && !isSentenceEnd(text[at - 1])) {
            ++at;
            continue;
        }
        const InlineMeta meta = inlineMeta(text, at);
        if (meta.end < 0) {
            at = std::max(at + 1, meta.blanksEnd);
            continue;
        }
        result += QStringView(text).sliced(copied, at - copied);
        copied = meta.end;
        at = meta.end;
    }
    if (copied == 0)
        return text;
    result += QStringView(text).sliced(copied);
    return result;
}

QString MuseumViewpointEditorial::cleanPoint(QStringView point)
{
    QString current = trimmed(point);
    if (current.isEmpty())
        return current;
    // The clean-up never fails and removes only what it has read as
    // framing: a point the engine gives up on is shown as written, trimmed,
    // and a strip it gives up on ends the stripping where it stands.
    const auto label = RegularExpression::compile(kSpeakerPossessiveLabel);
    if (!label)
        std::abort(); // a fixed pattern
    const auto match = label->firstMatch(current);
    if (!match)
        return current;
    if (*match) {
        const QString rebuilt
            = (*match)->captured(current, 1) + QStringLiteral("的") + (*match)->captured(current, 2);
        if (characterCount(rebuilt) > 3)
            return rebuilt;
    }
    for (int pass = 0; pass < 2; ++pass) {
        const std::optional<QString> removed = removedMatches(kLeadingMetaPrefix, current);
        if (!removed)
            break;
        const QString stripped = trimmedOfFramingMarks(*removed);
        if (stripped == current || characterCount(stripped) < 4)
            break;
        current = stripped;
    }
    return current;
}

std::optional<QString> MuseumViewpointEditorial::microPreview(QStringView point, QStringView detail)
{
    const QString cleaned = cleanPoint(point);
    QString body = trimmed(detail);
    if (!body.isEmpty())
        body = trimmed(MuseumViewpointEditorial::withoutInlineSentenceMeta(body));
    if (body.isEmpty())
        return std::nullopt;
    for (const char16_t* marker : kStatementMarkers) {
        if (cleaned.contains(QStringView(marker)))
            return std::nullopt;
    }
    if (characterCount(cleaned) >= 11) {
        if (cleaned.contains(u'：') || cleaned.contains(u':'))
            return std::nullopt;
        bool labelled = false;
        for (const char16_t* ending : kLabelEndings)
            labelled = labelled || cleaned.endsWith(QStringView(ending));
        if (!labelled)
            return std::nullopt;
    }
    QString sentence;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= body.size() && sentence.isEmpty(); ++i) {
        const bool end = i == body.size() || body[i] == u'\n' || body[i] == u'。' || body[i] == u'！'
            || body[i] == u'？' || body[i] == u'；';
        if (!end)
            continue;
        sentence = trimmed(QStringView(body).mid(start, i - start));
        start = i + 1;
    }
    if (sentence.isEmpty())
        return std::nullopt;
    const QString compactPoint = MuseumAliasPolicy::normalizedCompact(cleaned);
    const QString compactSentence = MuseumAliasPolicy::normalizedCompact(sentence);
    if (!compactPoint.isEmpty() && compactSentence.startsWith(compactPoint)) {
        const qsizetype sentenceCount = characterCount(compactSentence);
        const double ratio = static_cast<double>(characterCount(compactPoint))
            / static_cast<double>(sentenceCount == 0 ? 1 : sentenceCount);
        if (ratio > kRepeatRatio)
            return std::nullopt;
    }
    if (characterCount(sentence) >= 69)
        return Graphemes::prefix(sentence, 66) + QChar(0x2026);
    return sentence;
}

QString MuseumViewpointEditorial::compactCanvasTitle(QStringView title)
{
    const QString text = trimmed(title);
    const qsizetype count = characterCount(text);
    if (count < 29)
        return text;
    for (const char16_t* separator : kTitleSeparators) {
        QStringList parts;
        for (const QString& part : text.split(QString::fromUtf16(separator))) {
            const QString piece = trimmed(part);
            if (!piece.isEmpty())
                parts.append(piece);
        }
        qsizetype further = 0;
        if (parts.size() >= 3)
            further = parts.size() - 1;
        else if (parts.size() == 2 && count > 34)
            further = 1;
        if (further == 0)
            continue;
        QString first = parts.front();
        if (characterCount(first) >= 23)
            first = Graphemes::prefix(first, 21) + QChar(0x2026);
        return first + QStringLiteral(" +") + QString::number(further);
    }
    return text;
}

QString MuseumAliasPolicy::normalizedCompact(QStringView term)
{
    QString compact = MuseumIndex::folded(term);
    compact.removeIf([](QChar c) { return c == u' ' || c == u'-' || c == u'_'; });
    return compact;
}

QStringList MuseumAliasPolicy::strongTerms(const QString& name, const QStringList& aliases)
{
    QStringList result { name };
    const QString compactName = normalizedCompact(name);
    const qsizetype nameCount = characterCount(compactName);
    for (const QString& alias : aliases) {
        const QString compact = normalizedCompact(alias);
        const qsizetype count = characterCount(compact);
        const bool weakFragment = !compact.isEmpty() && count < nameCount && compactName.contains(compact)
            && (count <= 3 || MuseumKeywordDiscovery::isGeneric(alias));
        if (!weakFragment)
            result.append(alias);
    }
    return result;
}

} // namespace velmora
