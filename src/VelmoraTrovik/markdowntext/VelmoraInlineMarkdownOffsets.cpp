/*
 * Maps positions between Markdown text, its displayed characters and the formatted document, and
 * makes the one-line list preview. The maps and the displayed text come from one Parsed record per
 * thread, filled by parsed on demand or by remember ahead of time. The preview parses a shortened
 * text itself and leaves that record alone.
 */
#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownDialect.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownRuns.h"

#include <QRegularExpression>

#include <algorithm>

namespace velmora::VelmoraInlineMarkdownRuns {

namespace {

// Document positions a displayed character takes: a line break is one
// separator whatever characters it was.
int documentLength(QStringView character)
{
    return becomesSeparator(character) ? 1 : int(character.size());
}

// Joins the runs into the displayed text and two parallel lists: the source of each character and
// its document position. The positions get one closing entry, the total length. A run of "a", a
// two-unit emoji and "b" gives 0, 1, 3 and the closing 4.
Parsed make(const QString& markdown, const QList<Run>& runs)
{
    Parsed result;
    result.markdown = markdown;
    qsizetype characters = 0;
    for (const Run& run : runs) {
        result.display += run.text;
        characters += run.sources.size();
    }
    result.map.reserve(characters);
    result.documentOffsets.reserve(characters + 1);
    int offset = 0;
    for (const Run& run : runs) {
        result.map.append(run.sources);
        // A piece of units that are characters of their own (most text, and
        // "\n") takes one position per unit.
        if (std::all_of(run.text.begin(), run.text.end(),
                [](QChar unit) { return Graphemes::isStandaloneUnit(unit.unicode()); })) {
            for (qsizetype i = 0; i < run.text.size(); ++i)
                result.documentOffsets.append(offset + int(i));
            offset += int(run.text.size());
            continue;
        }
        for (const TextRange& cluster : Graphemes::clusters(run.text)) {
            result.documentOffsets.append(offset);
            offset += documentLength(QStringView(run.text).mid(cluster.location, cluster.length));
        }
    }
    result.documentOffsets.append(offset);
    return result;
}

// One record per thread, so no lock is needed. The initial single 0 keeps documentOffsets.last()
// valid before the first parse.
Parsed& last()
{
    thread_local Parsed cached { QString(), QString(), {}, { 0 } };
    return cached;
}

} // namespace

// The reference points into the thread's record: a later call with other text, or remember,
// overwrites what it refers to.
const Parsed& parsed(const QString& markdown)
{
    Parsed& cached = last();
    // Qt compares a null string equal to an empty one, so without the null test an empty text
    // would match the record before anything was parsed.
    if (cached.markdown.isNull() || cached.markdown != markdown)
        cached = make(markdown, parse(markdown, nullptr));
    return cached;
}

// Spares the next lookup of this text a second parse. The runs must belong to this very markdown,
// as nothing checks it.
void remember(const QString& markdown, const QList<Run>& runs)
{
    last() = make(markdown, runs);
}

} // namespace velmora::VelmoraInlineMarkdownRuns

namespace velmora::VelmoraInlineMarkdown {

QList<int> plainToMarkdownCharacterMap(const QString& markdown)
{
    return VelmoraInlineMarkdownRuns::parsed(markdown).map;
}

QString displayText(const QString& markdown)
{
    return VelmoraInlineMarkdownRuns::parsed(markdown).display;
}

// Inverts the character map, then joins what each range shows. If "**ab** c" has the map 2, 3, 6,
// 7, the range 0 to 4 becomes location 0, length 2, while 4 to 6 covers only markers and is
// dropped.
QList<DocumentRange> displayUTF16Ranges(const QList<MarkdownCharacterRange>& ranges, const QString& markdown)
{
    QList<DocumentRange> result;
    if (ranges.isEmpty())
        return result;
    const int markdownCount = int(Graphemes::count(markdown));
    const VelmoraInlineMarkdownRuns::Parsed& parsed = VelmoraInlineMarkdownRuns::parsed(markdown);
    const QList<int>& map = parsed.map;
    // Document position of every shown Markdown character.
    QList<std::optional<int>> shown(markdownCount);
    const int displayLength = parsed.documentOffsets.last();
    // The lists are paired by index, so they are used only if their lengths agree; otherwise
    // nothing counts as shown and the result is empty.
    if (map.size() + 1 == parsed.documentOffsets.size()) {
        for (qsizetype i = 0; i < map.size(); ++i) {
            if (map[i] >= 0 && map[i] < markdownCount)
                shown[map[i]] = parsed.documentOffsets[i];
        }
    }
    // The next shown Markdown character after each one.
    QList<int> nextShown(markdownCount, -1);
    // Runs backwards so that each entry is known from the one after it in a single pass.
    for (int k = markdownCount - 1, next = -1; k >= 0; --k) {
        nextShown[k] = next;
        if (shown[k])
            next = k;
    }
    // A character reaches to the start of the next shown one, or to the end of the display, which
    // covers characters of several units. It always takes at least one position.
    const auto extentEnd = [&](int k) {
        const int next = nextShown[k];
        if (next >= 0)
            return std::max(*shown[next], *shown[k] + 1);
        return std::max(displayLength, *shown[k] + 1);
    };
    for (const MarkdownCharacterRange& range : ranges) {
        if (range.lower < 0 || range.lower >= range.upper || range.upper > markdownCount)
            continue;
        std::optional<int> start;
        int end = 0;
        for (int k = range.lower; k < range.upper; ++k) {
            if (!shown[k])
                continue;
            if (!start)
                start = *shown[k];
            end = extentEnd(k);
        }
        if (start)
            result.append(DocumentRange { *start, end - *start });
    }
    return result;
}

QList<DocumentRange> displayUTF16Ranges(const QList<PlainCharacterRange>& ranges, const QString& markdown)
{
    QList<DocumentRange> result;
    if (ranges.isEmpty())
        return result;
    const QList<int>& offsets = VelmoraInlineMarkdownRuns::parsed(markdown).documentOffsets;
    // Leaves out the closing entry, which still lets a range end at the last character. With
    // offsets 0, 1, 3, 4 the range 1 to 2 gives location 1, length 2.
    const int count = int(offsets.size()) - 1;
    for (const PlainCharacterRange& range : ranges) {
        if (range.lower < 0 || range.lower == range.upper || range.upper > count || range.lower > range.upper)
            continue;
        result.append(DocumentRange { offsets[range.lower], offsets[range.upper] - offsets[range.lower] });
    }
    return result;
}

QString listPreviewText(const QString& markdown)
{
    using Run = VelmoraInlineMarkdownRuns::Run;
    static const QRegularExpression spaces(QStringLiteral(" {2,}"));
    // Cutting to 400 characters first bounds the parsing, however long the record is.
    const QList<Run> runs = VelmoraInlineMarkdownRuns::parse(Graphemes::prefix(markdown, 400), nullptr);
    QString text;
    for (const Run& run : runs) {
        if (!run.format.hasProperty(headingLevelKey))
            text += run.text;
    }
    text.remove(QChar(QChar::ObjectReplacementCharacter));
    // Line breaks go before the collapsing of spaces, so the spaces they leave are collapsed too.
    // Trimming comes before the final cut, so outer blanks do not use up the 100 characters.
    text = LineBreaks::oneLine(text);
    text.replace(spaces, QStringLiteral(" "));
    return Graphemes::prefix(TextTrimming::trimmedWhitespacesAndNewlines(text), 100);
}

} // namespace velmora::VelmoraInlineMarkdown
