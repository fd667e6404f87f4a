#pragma once

#include "VelmoraBase/text/TextRange.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace velmora {

// The lines of a Markdown text as positions in that text, so that callers
// can replace exactly one piece and keep every other byte. Lines end at "\n"
// or "\r\n" (a lone "\r" stays inside its line); a leading byte order mark
// belongs to no line. Record files, day files and long-session records all
// read their structure through this one scanner.
//
// Fences follow the records' simple rule: a line that begins with three
// backticks or three tildes toggles fence mode, whichever of the two opened
// it. Fence lines and the lines between them are never headings or
// comments. Pure; any thread.
class MarkdownLineScanner {
public:
    enum class Kind {
        text,
        fence, // an opening or closing fence line
        heading, // outside a fence: one to six "#" followed by a space
        comment, // outside a fence: the whole line is one "<!-- ... -->"
    };

    struct Line {
        qsizetype start = 0; // offset of the first character in the scanned text
        qsizetype length = 0; // without the line end
        qsizetype endingLength = 0; // 0, 1 ("\n") or 2 ("\r\n")
        Kind kind = Kind::text;
        int headingLevel = 0; // for headings only
        bool insideFence = false; // between fence lines (fence lines themselves excluded)

        qsizetype end() const { return start + length; }
        // Where the next line starts.
        qsizetype next() const { return start + length + endingLength; }
        TextRange range() const { return { start, length }; }

        bool operator==(const Line&) const = default;
    };

    // The view must outlive the scanner.
    explicit MarkdownLineScanner(QStringView text);

    QStringView text() const { return m_text; }
    // Zero or the length of the mark at the start.
    qsizetype byteOrderMarkLength() const { return m_byteOrderMarkLength; }
    const QList<Line>& lines() const { return m_lines; }

    QStringView content(const Line& line) const { return m_text.sliced(line.start, line.length); }
    // The text after the "#"s and their space, trimmed of white space and
    // line breaks; empty for a line that is no heading.
    QString headingText(const Line& line) const;

    // The run of backticks or tildes a line begins with, as the stricter
    // fence rules of a merge need it.
    struct FenceRun {
        QChar character;
        qsizetype length = 0;
        bool onlyWhitespaceAfter = false;

        bool operator==(const FenceRun&) const = default;
    };
    static std::optional<FenceRun> fenceRun(QStringView line);

    // The length of the line end ("\n" or "\r\n") that starts at or ends
    // before a position, 0 when there is none.
    static qsizetype lineEndAt(QStringView text, qsizetype position);
    static qsizetype lineEndBefore(QStringView text, qsizetype position);

    // Steps back over up to `count` line ends before `end`, never past
    // `start`, all in the form of the first one, so that a text framed
    // with "\n" reads back exactly even when it ends in a lone "\r".
    // `dropped` receives how many were stepped over.
    static qsizetype endBeforeLineEnds(
        QStringView text, qsizetype start, qsizetype end, int count, int* dropped = nullptr);

    // The text between `prefix` and the closing " -->" when the line is
    // exactly one such comment, else none.
    static std::optional<QStringView> commentBody(QStringView line, QStringView prefix);

private:
    QStringView m_text;
    qsizetype m_byteOrderMarkLength = 0;
    QList<Line> m_lines;
};

} // namespace velmora
