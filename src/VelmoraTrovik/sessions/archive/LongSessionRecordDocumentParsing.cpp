/*
 * Reads a record's text into a document, or gives none as soon as a structural rule is broken. The
 * work goes from the outside in: the closing marker, text appended after it, the metadata line,
 * the title, the section headings and last the bodies. Lines are views into the text and are
 * addressed by index, so the steps that remove or rearrange lines must keep those indexes in step.
 * Blocks keep the lines as written, escapes included, while the semantic values have the escapes
 * taken off.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"

#include "VelmoraRecords/document/MarkdownLineScanner.h"
#include "VelmoraRecords/document/MarkdownRecord.h"

#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QStringList>

#include <vector>

namespace velmora::LongSessionRecordDocument {

namespace {

constexpr QStringView kMarkerPrefix = u"<!-- velmora-session:";
constexpr QStringView kMarkerSuffix = u" -->";

using Lines = std::vector<QStringView>;

// 6,000,000 units give at most 18,000,000 bytes and pass without conversion. 7,000,000 ASCII units
// exceed the estimate, are counted exactly as 7,000,000 bytes and pass too.
bool exceedsSizeLimit(QStringView text)
{
    // A UTF-16 unit is at most three UTF-8 bytes: only a long text needs
    // the exact count.
    return text.size() * 3 > kMaximumRecordByteCount && text.toUtf8().size() > kMaximumRecordByteCount;
}

bool isBlank(QStringView line)
{
    return TextTrimming::isBlank(line);
}

QString trimmed(QStringView line)
{
    return TextTrimming::trimmedSpacesAndTabs(line);
}

// Expects a trimmed line: a "# " with nothing after it has become "#" by then and is no title.
bool isTitleLine(QStringView trimmedLine)
{
    return trimmedLine.startsWith(u"# ") && !trimmedLine.startsWith(u"## ");
}

// The span without blank lines at either end, joined with "\n" into one
// text: `append(joined, line)` adds each line's part. A transcript has
// thousands of lines; none is copied out on its own.
template <class Append>
QString joinedWithoutOuterBlankLines(const Lines& lines, qsizetype begin, qsizetype end, Append append)
{
    // A span of blank lines only shrinks to nothing and gives an empty text.
    while (begin < end && isBlank(lines[begin]))
        ++begin;
    while (end > begin && isBlank(lines[end - 1]))
        --end;
    // One extra unit per line covers the line feeds: lines of 5, 0 and 7 units reserve 15 and need
    // 14 when appended unchanged.
    qsizetype size = 0;
    for (qsizetype i = begin; i < end; ++i)
        size += lines[i].size() + 1;
    QString joined;
    joined.reserve(size);
    for (qsizetype i = begin; i < end; ++i) {
        if (i > begin)
            joined += u'\n';
        append(joined, lines[i]);
    }
    return joined;
}

QString joinedWithoutOuterBlankLines(const Lines& lines, qsizetype begin, qsizetype end)
{
    return joinedWithoutOuterBlankLines(
        lines, begin, end, [](QString& joined, QStringView line) { joined += line; });
}

std::optional<QString> nonempty(const QString& text)
{
    // A section with only blank text has no value, though its heading still stands in the section
    // blocks.
    QString result = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

// The text with the leading match of `expression` cut off, or none when the
// engine gave up on it.
std::optional<QString> withoutLeadingMatch(const QString& text, const RegularExpression& expression)
{
    // The outer optional is empty when the engine gave up, the inner one when nothing matched.
    // Only the first is a failure; without a match the text comes back whole.
    const auto match = expression.firstMatch(text);
    if (!match)
        return std::nullopt;
    if (!*match)
        return text;
    // Both expressions used here are anchored at the start, so the match begins at 0 and the cut
    // takes off nothing but the prefix.
    const TextRange range = (*match)->range();
    return text.sliced(range.location + range.length);
}

const RegularExpression& numberingExpression()
{
    // Compiled once, on first use. "12. Budget" becomes "Budget", while "2024 plan" stays whole
    // because no dot follows the digits.
    static const RegularExpression expression = *RegularExpression::compile(u"^\\d+[\\.、]\\s*");
    return expression;
}

const RegularExpression& badgeExpression()
{
    // "[Decision] Ship" becomes "Ship"; "[] Ship" stays, as the brackets must hold at least one
    // character.
    static const RegularExpression expression = *RegularExpression::compile(u"^\\[[^\\]]+\\]\\s*");
    return expression;
}

QString withoutBullet(const QString& line)
{
    // At most one bullet comes off, and only with its space: "- - a" becomes "- a", and "-5
    // degrees" keeps its minus.
    for (QStringView bullet :
        { QStringView(u"- "), QStringView(u"* "), QStringView(u"• "), QStringView(u"· ") }) {
        if (line.startsWith(bullet))
            return line.sliced(bullet.size());
    }
    return line;
}

struct RecognisedHeading {
    qsizetype index;
    Section section;
    AppLanguage language;
};

} // namespace

std::optional<QList<ParsedInsight>> parseInsights(QStringView body)
{
    Lines lines;
    for (QStringView line : body.split(u'\n'))
        lines.push_back(line);
    struct Opening {
        qsizetype index;
        QString point;
    };
    std::vector<Opening> openings;
    // The openings are collected first because each insight ends where the next one opens.
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const QString line = trimmed(lines[i]);
        if (!line.startsWith(u"### "))
            continue;
        // An insight whose heading cannot be read gives no insights, as an
        // empty point does, and so no document: the file is then not taken
        // for a record of this session.
        const std::optional<QString> numbered
            = withoutLeadingMatch(trimmed(QStringView(line).sliced(4)), numberingExpression());
        if (!numbered)
            return std::nullopt;
        const QString point = unescapedSessionMarkers(*numbered);
        // A heading such as "### 3." is empty once its number is cut off, and fails the whole
        // body.
        if (point.isEmpty())
            return std::nullopt;
        openings.push_back({ i, point });
    }
    if (openings.empty())
        return std::nullopt;
    // Text above the first insight heading belongs to no insight and would be lost, so it is
    // refused.
    for (qsizetype i = 0; i < openings.front().index; ++i) {
        if (!isBlank(lines[i]))
            return std::nullopt;
    }
    QList<ParsedInsight> insights;
    for (std::size_t n = 0; n < openings.size(); ++n) {
        ParsedInsight insight { openings[n].point, {}, std::nullopt, std::nullopt };
        qsizetype begin = openings[n].index + 1;
        const qsizetype end = n + 1 < openings.size() ? openings[n + 1].index : qsizetype(lines.size());
        if (begin < end) {
            // Only the line directly below the heading is tried as a placement, the personal form
            // first, so at most one of the two is set. A recognised line is skipped and stays out
            // of the detail.
            const QString first = trimmed(lines[begin]);
            if ((insight.personalPlacement = PersonalInsightPlacement::fromMarkdownComment(first)))
                ++begin;
            else if ((insight.meetingPlacement = MeetingTopicPlacement::fromMarkdownComment(first)))
                ++begin;
        }
        // For an outcome, "### 2. [Decision] Ship Friday" has already lost its number and now
        // loses the badge, leaving "Ship Friday". In other insights the bracketed text remains
        // part of the point.
        if (insight.meetingPlacement
            && insight.meetingPlacement->role == MeetingTopicPlacement::Role::outcome) {
            const std::optional<QString> unbadged = withoutLeadingMatch(insight.point, badgeExpression());
            if (!unbadged)
                return std::nullopt;
            insight.point = trimmed(*unbadged);
            if (insight.point.isEmpty())
                return std::nullopt;
        }
        insight.detail
            = joinedWithoutOuterBlankLines(lines, begin, end, [](QString& joined, QStringView line) {
                  // The bullet has to go before the backslash, which is only recognised at the
                  // start of the line: "- \### Note" becomes "\### Note" and then "### Note".
                  joined += unescapedSessionMarkers(unescapedBodyLine(withoutBullet(trimmed(line)), true));
              });
        insights.append(std::move(insight));
    }
    return insights;
}

std::optional<Document> parse(QStringView text, const QString& expectedSessionID)
{
    if (exceedsSizeLimit(text))
        return std::nullopt;
    const MarkdownLineScanner scanner(text);
    Lines lines;
    lines.reserve(scanner.lines().size());
    for (const MarkdownLineScanner::Line& line : scanner.lines())
        lines.push_back(scanner.content(line));

    const QString expectedMarker = kMarkerPrefix.toString() + expectedSessionID + kMarkerSuffix.toString();
    Document document;

    std::optional<qsizetype> markerIndex;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        // Trimmed into a copy only where the marker may stand.
        if (!lines[i].contains(kMarkerPrefix)
            || !TextTrimming::trimmedWhitespacesAndNewlines(lines[i]).startsWith(kMarkerPrefix))
            continue;
        // The prefix stops before the session ID, so a second marker line is refused whichever
        // session it names. A marker quoted in the middle of a line does not count.
        if (markerIndex)
            return std::nullopt;
        markerIndex = i;
    }
    if (!markerIndex || TextTrimming::trimmedWhitespacesAndNewlines(lines[*markerIndex]) != expectedMarker)
        return std::nullopt;

    // Text another program put after the marker (a paragraph appended to
    // the file) is read as the end of the transcript, the record's last
    // section, one blank line after what stood before the marker: the
    // record keeps it, and the marker closes the file again once the record
    // is next written. The records library reads such a file alike.
    qsizetype after = qsizetype(lines.size());
    qsizetype tailEnd = after;
    if (const std::optional<TextRange> appended
        = MarkdownRecord::appendedTextRange(text, scanner.lines()[*markerIndex].start)) {
        for (qsizetype i = *markerIndex + 1; i < qsizetype(lines.size()); ++i) {
            const qsizetype start = scanner.lines()[i].start;
            if (after == qsizetype(lines.size()) && start >= appended->location)
                after = i;
            if (start >= appended->end()) {
                tailEnd = i;
                break;
            }
        }
    }

    // The metadata line counts only directly above the marker.
    qsizetype above = *markerIndex - 1;
    // Stops at -1 when nothing but blank lines stands above the marker.
    while (above >= 0 && trimmed(lines[above]).isEmpty())
        --above;
    if (above >= 0) {
        const QString candidate = trimmed(lines[above]);
        if (MarkdownRecord::metadata(candidate)) {
            document.portableMetadataLine = candidate;
            lines.erase(lines.begin() + above);
            // Erasing the line moves everything below it up by one: marker 40 becomes 39, and a
            // tail of 42 to 45 becomes 41 to 44. The scanner's own lines do not move, so the tail
            // must be located before this point.
            --*markerIndex;
            --after;
            --tailEnd;
        }
    }
    qsizetype beforeMarker = *markerIndex;
    while (beforeMarker > 0 && isBlank(lines[beforeMarker - 1]))
        --beforeMarker;
    Lines read(lines.begin(), lines.begin() + beforeMarker);
    if (after < tailEnd) {
        // The empty line separates the tail from the transcript. With 38 lines kept before the
        // marker and three appended, the list has 42.
        read.push_back(QStringView());
        read.insert(read.end(), lines.begin() + after, lines.begin() + tailEnd);
    }
    const qsizetype sectionsEnd = qsizetype(read.size());

    qsizetype titleIndex = 0;
    while (titleIndex < beforeMarker && isBlank(read[titleIndex]))
        ++titleIndex;
    // A title has to stand before the marker; appended text cannot supply one.
    if (titleIndex == beforeMarker)
        return std::nullopt;
    const QString titleLine = trimmed(read[titleIndex]);
    if (!isTitleLine(titleLine))
        return std::nullopt;
    document.semantic.title = unescapedSessionMarkers(
        TextTrimming::trimmedWhitespacesAndNewlines(QStringView(titleLine).sliced(2)));
    if (document.semantic.title.isEmpty())
        return std::nullopt;
    document.titleBlock = titleLine;

    std::vector<RecognisedHeading> headings;
    // The search ends before the appended text and at the transcript heading, so lines that look
    // like headings in either remain transcript text. Before that, a second title line refuses the
    // record.
    for (qsizetype i = titleIndex + 1; i < beforeMarker; ++i) {
        const QString line = trimmed(read[i]);
        if (isTitleLine(line))
            return std::nullopt;
        if (!line.startsWith(u"## ") || line.startsWith(u"### "))
            continue;
        const std::optional<Heading> found = heading(trimmed(QStringView(line).sliced(3)));
        // An unknown "## " heading is left in the body of the section it stands in.
        if (!found)
            continue;
        headings.push_back({ i, found->section, found->language });
        if (found->section == Section::raw)
            break;
    }

    // The transcript section is required, even if its body is empty.
    if (headings.empty() || headings.back().section != Section::raw)
        return std::nullopt;
    for (std::size_t n = 1; n < headings.size(); ++n) {
        // Requiring a strict increase refuses repeated sections as well as misplaced ones.
        if (headings[n - 1].section >= headings[n].section)
            return std::nullopt;
    }
    for (qsizetype i = titleIndex + 1; i < headings.front().index; ++i) {
        if (!isBlank(read[i]))
            return std::nullopt;
    }

    for (std::size_t n = 0; n < headings.size(); ++n) {
        const RecognisedHeading& recognised = headings[n];
        const qsizetype end = n + 1 < headings.size() ? headings[n + 1].index : sectionsEnd;
        document.sectionBlocks[recognised.section]
            = joinedWithoutOuterBlankLines(read, recognised.index, end);
        switch (recognised.section) {
        case Section::overview:
        case Section::structured: {
            const QString body = joinedWithoutOuterBlankLines(
                read, recognised.index + 1, end, [](QString& joined, QStringView line) {
                    // Passing false leaves a backslash before "### " alone, since that escape
                    // exists only in insight details.
                    joined += unescapedSessionMarkers(unescapedBodyLine(line, false));
                });
            (recognised.section == Section::overview ? document.semantic.overview
                                                     : document.semantic.structuredText)
                = nonempty(body);
            break;
        }
        case Section::insights: {
            // Joined with its escapes still in place, because parseInsights takes them off; doing
            // it twice could remove a backslash that belongs to the text.
            const QString body = joinedWithoutOuterBlankLines(read, recognised.index + 1, end);
            // An insights heading with no body is allowed and leaves the list empty, whereas
            // parseInsights would refuse the empty text.
            if (!body.isEmpty()) {
                std::optional<QList<ParsedInsight>> insights = parseInsights(body);
                if (!insights)
                    return std::nullopt;
                document.semantic.insights = std::move(*insights);
            }
            break;
        }
        // The transcript value is set even when empty, unlike the summary and draft, and
        // backslashes before "#" stay because they are part of its text.
        case Section::raw:
            // A marker opening begins with "<": a line without one is
            // taken as it stands.
            document.semantic.rawText = joinedWithoutOuterBlankLines(
                read, recognised.index + 1, end, [](QString& joined, QStringView line) {
                    if (line.contains(u'<'))
                        joined += unescapedSessionMarkers(line);
                    else
                        joined += line;
                });
            break;
        }
    }
    document.language = headings.front().language;
    return document;
}

} // namespace velmora::LongSessionRecordDocument
