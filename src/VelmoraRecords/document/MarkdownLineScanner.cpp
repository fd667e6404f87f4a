/*
 * Cuts a Markdown text into lines held as offsets and sorts them into fences, headings, comments
 * and plain text. The constructor does this in one pass, carrying the fence state from line to
 * line, and the accessors then slice the text it was given. The static helpers need no scanner:
 * they measure line ends, fence runs and comment bodies on a bare view.
 */
#include "VelmoraRecords/document/MarkdownLineScanner.h"

#include "VelmoraBase/text/TextTrimming.h"

namespace velmora {
namespace {

// Counting stops at seven, enough to tell "###### a" (level 6) from "####### a" (no heading)
// without walking a long run. A space must follow: "##" alone gives 0, "## " gives 2.
int headingLevelOf(QStringView line)
{
    qsizetype hashes = 0;
    while (hashes < line.size() && hashes < 7 && line[hashes] == u'#')
        ++hashes;
    if (hashes == 0 || hashes > 6 || hashes >= line.size() || line[hashes] != u' ')
        return 0;
    return int(hashes);
}

bool isFenceLine(QStringView line)
{
    return line.startsWith(u"```") || line.startsWith(u"~~~");
}

} // namespace

MarkdownLineScanner::MarkdownLineScanner(QStringView text) : m_text(text)
{
    // The lines are found in place: the scanner keeps positions only, so no
    // line is copied out of the text (a record's reading scans it several
    // times, on several threads at once).
    m_byteOrderMarkLength = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    const qsizetype size = text.size();
    m_lines.reserve(text.count(u'\n') + 1);
    qsizetype position = m_byteOrderMarkLength;
    bool inFence = false;
    // A text that ends in a line end gets no empty last line. For "a\r\nb" the first line has
    // start 0, length 1 and endingLength 2, so the second starts at 3.
    while (position < size) {
        Line line;
        line.start = position;
        const qsizetype newline = text.indexOf(u'\n', position);
        if (newline < 0) {
            line.length = size - position;
        } else {
            // The first test keeps the look back inside this line; at position 0 there is no
            // character before the newline.
            const qsizetype contentEnd
                = newline > position && text[newline - 1] == u'\r' ? newline - 1 : newline;
            line.length = contentEnd - position;
            line.endingLength = newline + 1 - contentEnd;
        }
        const QStringView content = text.sliced(line.start, line.length);
        if (isFenceLine(content)) {
            line.kind = Kind::fence;
            // An unclosed fence leaves the rest of the text inside it.
            inFence = !inFence;
        } else if (inFence) {
            line.insideFence = true;
        } else if (const int level = headingLevelOf(content); level > 0) {
            line.kind = Kind::heading;
            line.headingLevel = level;
        } else if (content.startsWith(u"<!--") && content.endsWith(u"-->") && content.size() >= 7) {
            // Seven characters are the opening and the closing signs side by side; the shorter
            // "<!-->" would pass both other tests with shared dashes.
            line.kind = Kind::comment;
        }
        position = line.next();
        m_lines.append(line);
    }
}

QString MarkdownLineScanner::headingText(const Line& line) const
{
    if (line.kind != Kind::heading)
        return {};
    return TextTrimming::trimmedWhitespacesAndNewlines(content(line).sliced(line.headingLevel + 1));
}

std::optional<MarkdownLineScanner::FenceRun> MarkdownLineScanner::fenceRun(QStringView line)
{
    if (line.isEmpty() || (line[0] != u'`' && line[0] != u'~'))
        return std::nullopt;
    FenceRun run { line[0], 0, true };
    while (run.length < line.size() && line[run.length] == run.character)
        ++run.length;
    for (qsizetype i = run.length; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c != u'\t' && c.category() != QChar::Separator_Space) {
            run.onlyWhitespaceAfter = false;
            break;
        }
    }
    return run;
}

qsizetype MarkdownLineScanner::lineEndAt(QStringView text, qsizetype position)
{
    if (position < text.size() && text[position] == u'\n')
        return 1;
    if (position + 1 < text.size() && text[position] == u'\r' && text[position + 1] == u'\n')
        return 2;
    return 0;
}

qsizetype MarkdownLineScanner::lineEndBefore(QStringView text, qsizetype position)
{
    if (position < 1 || text[position - 1] != u'\n')
        return 0;
    return position >= 2 && text[position - 2] == u'\r' ? 2 : 1;
}

qsizetype MarkdownLineScanner::endBeforeLineEnds(
    QStringView text, qsizetype start, qsizetype end, int count, int* dropped)
{
    qsizetype form = 0;
    int steps = 0;
    if (dropped)
        *dropped = 0;
    // For "a\r\n\n" and a count of 2, the first step takes "\n" and the second just the "\n" of
    // "\r\n", which leaves "a\r".
    for (int i = 0; i < count && end > start; ++i) {
        qsizetype length = lineEndBefore(text, end);
        // After a bare "\n", a "\r" before the next one is content.
        if (length == 2 && (end - 2 < start || form == 1))
            length = 1;
        // A change from "\r\n" to a bare "\n" stops the walk: "a\n\r\n" loses one line end and
        // keeps "a\n".
        if (length == 0 || (form != 0 && length != form))
            break;
        form = length;
        end -= length;
        if (dropped)
            *dropped = ++steps;
    }
    return end;
}

std::optional<QStringView> MarkdownLineScanner::commentBody(QStringView line, QStringView prefix)
{
    static constexpr QStringView close = u" -->";
    // The length test matters when the prefix ends in a space: with the prefix "<!-- k: ", the
    // line "<!-- k: -->" would otherwise use that space twice.
    if (!line.startsWith(prefix) || line.size() < prefix.size() + close.size() || !line.endsWith(close))
        return std::nullopt;
    return line.sliced(prefix.size(), line.size() - prefix.size() - close.size());
}

} // namespace velmora
