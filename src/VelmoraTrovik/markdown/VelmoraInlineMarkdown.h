#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/designkit/VLAppearance.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <QTextFormat>

#include <memory>
#include <optional>

class QTextDocument;

namespace velmora {

class UserDefaults;

// The editor's inline Markdown dialect. Its formatted text is a QTextDocument
// built through QTextCursor only (never from HTML or Qt's own Markdown
// reader): markers disappear and their meaning is carried by fonts, colours,
// pictures and the keys below, user properties of QTextCharFormat.
// `serialize` turns such a document back into Markdown.
//
// Positions exchanged with other components count characters (grapheme
// clusters) of the Markdown or of the displayed text. "\n", "\r\n" and a
// lone "\r" end a line, and a save writes each line's own line end back.
// Main thread for the functions that build or read documents; the offset
// maps and the list preview are safe from any thread (the maps reuse the
// thread's last parse while the Markdown is the same).
namespace VelmoraInlineMarkdown {

// The point size of reading text.
inline constexpr qreal kBaseSize = 16;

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

// What the formatted text is drawn with: the theme colours are read from
// `defaults` each time a set of attributes is built.
struct Presentation {
    const UserDefaults& defaults;
    VLAppearance appearance = VLAppearance::light;
    AppLanguage language = AppLanguage::zhCN;
};

// The formatted text of `markdown`, built into `document` (its content and
// resources replaced, its undo history emptied).
void parse(const QString& markdown, QTextDocument& document, const Presentation& presentation);
std::unique_ptr<QTextDocument> parse(const QString& markdown, const Presentation& presentation);

// The Markdown of a formatted document, or of its characters from `from` to
// `to` (document positions). Never fails.
QString serialize(const QTextDocument& document);
QString serialize(const QTextDocument& document, int from, int to);

// The attributes of body text: the reading font (16 regular) and colour.
QTextCharFormat baseAttributes(const Presentation& presentation);
// A checkbox character carrying `taskStateKey`, in the attributes of `base`.
QTextCharFormat checkboxFormat(bool checked, const QTextCharFormat& base);
// The picture a checkbox of `checked` in the font of `base` shows, and the
// document resource name it is added under.
QImage checkboxImage(bool checked, const QTextCharFormat& base, VLAppearance appearance);
QString checkboxResourceName(bool checked, const QTextCharFormat& base);

QFont applyingItalicSlant(QFont font);
QFont removingItalicSlant(QFont font);
// The font a run has once formatting is applied again: the reading or
// heading font its heading level gives, bold and slanted as the run is.
QFont restoredReadingFont(const QTextCharFormat& format, const Presentation& presentation);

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
