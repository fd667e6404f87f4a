#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"

#include <algorithm>

namespace velmora::LongSessionRawFormatter {

namespace {

constexpr qsizetype kMaxParagraph = 320;
// Cut points are looked for from this offset of a paragraph on.
constexpr qsizetype kMinCut = 180;

constexpr std::u32string_view kSentenceEnders = U"。！？!?";
constexpr std::u32string_view kSoftEnders = U"，,；;：:、 \t";
constexpr std::u32string_view kSpaces = U" \t";
constexpr std::u32string_view kClosingMarks = U"”’」』）》】\"'";

// A character belongs to a set only when each of its scalars does: "。"
// followed by a combining mark is no sentence end.
bool isMadeOf(QStringView character, std::u32string_view set)
{
    if (character.isEmpty())
        return false;
    for (qsizetype i = 0; i < character.size();) {
        char32_t scalar = character[i].unicode();
        if (character[i].isHighSurrogate() && i + 1 < character.size() && character[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(character[i], character[i + 1]);
            i += 2;
        } else {
            ++i;
        }
        if (set.find(scalar) == std::u32string_view::npos)
            return false;
    }
    return true;
}

bool isLineBreak(QStringView character)
{
    return character == u"\n" || character == u"\r" || character == u"\r\n";
}

char32_t scalarBefore(QStringView text, qsizetype end)
{
    if (end >= 2 && text[end - 1].isLowSurrogate() && text[end - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[end - 2], text[end - 1]);
    return end >= 1 ? text[end - 1].unicode() : 0;
}

char32_t scalarAt(QStringView text, qsizetype at)
{
    if (at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[at], text[at + 1]);
    return at < text.size() ? text[at].unicode() : 0;
}

bool isLatinLetterOrDigit(char32_t scalar)
{
    if (scalar >= U'0' && scalar <= U'9')
        return true;
    return QChar::isLetter(scalar) && QChar::script(scalar) == QChar::Script_Latin;
}

// Whether `text` up to `end` closes a sentence of Latin script: a letter or
// digit, then ". ! ?", then any closing quotes or brackets.
bool endsLatinSentence(QStringView text, qsizetype end)
{
    constexpr std::u32string_view closing = U"\"')]”’";
    qsizetype at = end;
    while (at > 0 && closing.find(scalarBefore(text, at)) != std::u32string_view::npos)
        at -= QChar::requiresSurrogates(scalarBefore(text, at)) ? 2 : 1;
    const char32_t mark = scalarBefore(text, at);
    if (mark != U'.' && mark != U'!' && mark != U'?')
        return false;
    --at;
    // A letter's combining marks belong to it.
    while (at > 0 && QChar::isMark(scalarBefore(text, at)))
        at -= QChar::requiresSurrogates(scalarBefore(text, at)) ? 2 : 1;
    return isLatinLetterOrDigit(scalarBefore(text, at));
}

// Two sentences of Latin script a dropped line break stood between are read
// apart: one space takes the break's place. Chinese text, and a line broken
// inside a sentence, join with nothing between.
bool needsSpaceAtJoin(QStringView text, qsizetype breakStart, qsizetype breakEnd)
{
    return breakStart > 0 && breakEnd < text.size() && endsLatinSentence(text, breakStart)
        && isLatinLetterOrDigit(scalarAt(text, breakEnd));
}

// The characters of a text as slices of it.
class Characters {
public:
    explicit Characters(QStringView text) : m_text(text), m_bounds(Graphemes::boundaries(text)) { }

    qsizetype count() const { return m_bounds.size() - 1; }
    QStringView at(qsizetype i) const { return m_text.sliced(m_bounds[i], m_bounds[i + 1] - m_bounds[i]); }
    QStringView slice(qsizetype from, qsizetype to) const
    {
        return m_text.sliced(m_bounds[from], m_bounds[to] - m_bounds[from]);
    }

private:
    QStringView m_text;
    QList<qsizetype> m_bounds;
};

struct Span {
    qsizetype from = 0;
    qsizetype to = 0;
    qsizetype size() const { return to - from; }
};

// Where the paragraph that starts at `start` ends (exclusive).
qsizetype paragraphEnd(const Characters& chars, qsizetype start)
{
    const qsizetype n = chars.count();
    const qsizetype hardEnd = std::min(start + kMaxParagraph, n);
    for (qsizetype k = start + kMinCut; k < hardEnd; ++k) {
        const bool fullStop = chars.at(k) == u".";
        if (!fullStop && !isMadeOf(chars.at(k), kSentenceEnders))
            continue;
        qsizetype end = k + 1;
        while (end < n && isMadeOf(chars.at(end), kClosingMarks))
            ++end;
        // An ASCII mark right before a Latin letter or digit ("?q=1", "Hey!You")
        // ends nothing: a cut there would read as a space once joined again.
        if (!fullStop && end < n && chars.at(k).size() == 1 && chars.at(k)[0].unicode() < 0x80
            && isLatinLetterOrDigit(scalarAt(chars.at(end), 0)))
            continue;
        // An ASCII full stop ends a sentence only before white space, as in
        // English text; "3.5" or "v1.2" go on.
        const bool spaceFollows = end < n && isMadeOf(chars.at(end), kSpaces);
        if (fullStop && !spaceFollows)
            continue;
        // The space after a sentence stays with it, so the next paragraph
        // starts at its first word.
        while (end < n && isMadeOf(chars.at(end), kSpaces))
            ++end;
        return end;
    }
    for (qsizetype k = hardEnd - 1; k >= start + kMinCut; --k) {
        if (isMadeOf(chars.at(k), kSoftEnders))
            return k + 1;
    }
    // Nor is a text cut where joining it again would put a space ("v1.2").
    if (hardEnd < n && hardEnd - 1 > start) {
        const QStringView around = chars.slice(start, hardEnd + 1);
        const qsizetype cut = around.size() - chars.at(hardEnd).size();
        if (needsSpaceAtJoin(around, cut, cut))
            return hardEnd - 1;
    }
    return hardEnd;
}

} // namespace

QString losslessCore(QStringView text)
{
    // Carriage return and line feed never join a cluster with anything but
    // each other, so dropping the two units drops exactly the line-break
    // characters and leaves every other character whole.
    QString core;
    core.reserve(text.size());
    for (const QChar unit : text) {
        if (unit != u'\n' && unit != u'\r')
            core.append(unit);
    }
    return core;
}

QString joinLines(QStringView text)
{
    QString joined;
    joined.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] != u'\n' && text[i] != u'\r') {
            joined.append(text[i++]);
            continue;
        }
        const qsizetype breakStart = i;
        while (i < text.size() && (text[i] == u'\n' || text[i] == u'\r'))
            ++i;
        if (needsSpaceAtJoin(text, breakStart, i))
            joined.append(u' ');
    }
    return joined;
}

QString formatParagraphs(QStringView text)
{
    const QString joined = joinLines(text);
    if (joined.isEmpty())
        return {};
    const Characters chars(joined);
    const qsizetype n = chars.count();
    if (n <= kMaxParagraph)
        return joined;

    QList<Span> paragraphs;
    qsizetype start = 0;
    qsizetype end = 0;
    while (true) {
        end = paragraphEnd(chars, start);
        paragraphs.append({ start, end });
        if (n - end <= kMaxParagraph)
            break;
        start = end;
    }
    if (end < n) {
        if (paragraphs.last().size() + (n - end) <= kMaxParagraph)
            paragraphs.last().to = n;
        else
            paragraphs.append({ end, n });
    }

    QString formatted;
    formatted.reserve(joined.size() + 2 * paragraphs.size());
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            formatted += QStringLiteral("\n\n");
        formatted += chars.slice(paragraphs[i].from, paragraphs[i].to);
    }
    return formatted;
}

std::optional<QList<GraphemeIndex::Range>> mapEngineRanges(
    const QList<GraphemeIndex::Range>& ranges, QStringView engineText, QStringView formattedText)
{
    if (ranges.isEmpty())
        return QList<GraphemeIndex::Range> {};
    for (const GraphemeIndex::Range& range : ranges) {
        if (range.start < 0 || range.count <= 0)
            return std::nullopt;
    }

    const Characters engine(engineText);
    const Characters formatted(formattedText);
    // before[i]: how many engine characters before offset i are no line
    // break; shown[j]: the formatted offset of the j-th such character.
    QList<qsizetype> before;
    before.reserve(engine.count() + 1);
    QList<qsizetype> shown;
    shown.reserve(engine.count());
    qsizetype f = 0;
    bool afterBreak = false;
    for (qsizetype i = 0; i < engine.count(); ++i) {
        before.append(shown.size());
        const QStringView character = engine.at(i);
        if (isLineBreak(character)) {
            afterBreak = i > 0;
            continue;
        }
        // Where the engine's line break stood, the formatted text may hold the
        // one space that joins two sentences.
        bool spaceSkipped = !afterBreak || character == u" ";
        while (f < formatted.count()) {
            if (isLineBreak(formatted.at(f))) {
                ++f;
            } else if (!spaceSkipped && formatted.at(f) == u" ") {
                spaceSkipped = true;
                ++f;
            } else {
                break;
            }
        }
        afterBreak = false;
        if (f == formatted.count())
            return std::nullopt;
        const QStringView other = formatted.at(f);
        if (other != character && !Normalization::canonicallyEqual(other, character))
            return std::nullopt;
        shown.append(f);
        ++f;
    }
    before.append(shown.size());
    for (; f < formatted.count(); ++f) {
        if (!isLineBreak(formatted.at(f)))
            return std::nullopt;
    }

    QList<GraphemeIndex::Range> mapped;
    mapped.reserve(ranges.size());
    for (const GraphemeIndex::Range& range : ranges) {
        if (range.start > engine.count() || range.count > engine.count() - range.start)
            return std::nullopt;
        const qsizetype first = before[range.start];
        const qsizetype last = before[range.end()];
        if (first >= last)
            return std::nullopt;
        mapped.append({ shown[first], shown[last - 1] + 1 - shown[first] });
    }
    return mapped;
}

} // namespace velmora::LongSessionRawFormatter
