#pragma once

#include <QList>
#include <QString>
#include <QTextFormat>

class QTextDocument;

namespace velmora {

// The editor's inline Markdown dialect without its presentation: the keys a
// formatted document carries, the writing of such a document back into
// Markdown, and the maps between Markdown and displayed characters. The
// editor (markdown/) builds the formatted documents; the record store reads
// the list preview from here.
namespace VelmoraInlineMarkdown {

enum Key : int {
    // Int 1...6 on every run of a heading line's content.
    headingLevelKey = QTextFormat::UserProperty,
    // Bool true; presence counts.
    inlineBoldKey,
    inlineItalicKey,
    // Bool on the checkbox character: whether the task is done.
    taskStateKey,
    // String on the picture character: "![" + alt + "](" + source + ")".
    imageMarkdownKey,
    strikethroughKey,
    inlineCodeKey,
    // String: the link target exactly as written.
    linkURLKey,
    // On every character of a fenced block's content.
    codeFenceKey,
    codeFenceLanguageKey,
    // Upper-case hyphenated UUID, new for every block on every parse.
    codeFenceBlockIDKey,
    // The placeholder newline of an empty fenced block.
    emptyCodeFenceKey,
    // "bullet", "numbered" or "blockquote" on a list item's or quote's marker.
    blockMarkerKey,
};

// The Markdown of a formatted document, or of its characters from `from` to
// `to` (document positions). Never fails.
QString serialize(const QTextDocument& document);
QString serialize(const QTextDocument& document, int from, int to);

// Entry i: the Markdown character offset that displayed character i comes
// from.
QList<int> plainToMarkdownCharacterMap(const QString& markdown);

// Half-open ranges of characters: of the Markdown, or of the displayed text.
struct MarkdownCharacterRange {
    int lower = 0;
    int upper = 0;
};
struct PlainCharacterRange {
    int lower = 0;
    int upper = 0;
};
struct DocumentRange {
    int location = 0;
    int length = 0;
    bool operator==(const DocumentRange&) const = default;
};
// Ranges of Markdown characters as ranges of the formatted document (UTF-16
// positions), in input order; a range that shows nothing is left out.
QList<DocumentRange> displayUTF16Ranges(const QList<MarkdownCharacterRange>& ranges, const QString& markdown);
// Ranges of displayed characters as ranges of the formatted document.
QList<DocumentRange> displayUTF16Ranges(const QList<PlainCharacterRange>& ranges, const QString& markdown);

// The displayed text of `markdown`: each line end as written in the Markdown
// (a "\r\n" keeps its two units, though the document holds one separator).
QString displayText(const QString& markdown);

// The one-line preview of a Markdown text in history lists: headings left
// out, markers hidden, line breaks and runs of spaces made one space, at most
// 100 characters.
QString listPreviewText(const QString& markdown);

} // namespace VelmoraInlineMarkdown

} // namespace velmora
