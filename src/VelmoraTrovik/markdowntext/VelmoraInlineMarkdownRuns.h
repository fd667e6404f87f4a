#pragma once

#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownDialect.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <utility>

// What the parser makes before it becomes a document: the displayed pieces
// in order, each with its attributes and, per displayed character, the
// Markdown character it comes from. The offset maps read the same pieces, so
// they cannot disagree with the document.
namespace velmora::VelmoraInlineMarkdownRuns {

struct Run {
    QString text;
    QTextCharFormat format;
    // One Markdown character offset per character of `text`.
    QList<int> sources;
    // The picture of an attachment character, added to the document under
    // the format's image name.
    QImage resource;
};

// The characters (grapheme clusters) of a text.
QStringList characters(const QString& text);

// What the displayed pieces are drawn with, asked for as the parser meets
// them: each call adds fonts, colours and pictures to the attributes that
// already carry the pieces' keys. The editor (markdown/) gives one.
class Styling {
public:
    virtual ~Styling() = default;
    // The attributes of body text, which every piece starts from.
    virtual QTextCharFormat base() const = 0;
    // A list item's or quote's marker ("bullet", "numbered", "blockquote").
    virtual void marker(QTextCharFormat& format, const QString& kind) const = 0;
    virtual void code(QTextCharFormat& format) const = 0;
    virtual void link(QTextCharFormat& format) const = 0;
    virtual void fence(QTextCharFormat& format) const = 0;
    virtual void strikethrough(QTextCharFormat& format) const = 0;
    // Emphasis over a piece whose own font is `own`.
    virtual void emphasis(QTextCharFormat& format, QFont own, bool bold, bool italic) const = 0;
    virtual void heading(QTextCharFormat& format, int level, bool bold, bool italic) const = 0;
    // The checkbox character's attributes (made from `base`) and its picture.
    virtual std::pair<QTextCharFormat, QImage> checkbox(bool checked, const QTextCharFormat& base) const = 0;
    // The picture of a guide address, and its attributes made from `format`.
    virtual QImage picture(const QString& source, QTextCharFormat& format) const = 0;
};

// The displayed pieces of `markdown`. Without a styling only the keys are
// set (no fonts, colours or pictures): enough for the text and the maps.
QList<Run> parse(const QString& markdown, const Styling* styling);

// What the offset maps and find need of one parse: the displayed text, the
// Markdown character each displayed character comes from, and the document
// position where each displayed character starts (one more entry: the
// document length).
struct Parsed {
    QString markdown;
    QString display;
    QList<int> map;
    QList<int> documentOffsets;
};

// The parse of `markdown`, reused while the same Markdown is asked for again
// (loading a text into the editor, finding in it and placing the find
// highlights parse it once). One per thread.
const Parsed& parsed(const QString& markdown);
// Keeps what a parse for the editor made, for the calls that follow it.
void remember(const QString& markdown, const QList<Run>& runs);

// A document separator that stood for something other than "\n" in the
// displayed text ("\r\n", a lone "\r", U+2029): the original, so that the
// Markdown keeps each line's own line end. QTextCursor makes each of these a
// block separator.
constexpr int lineBreakTextProperty = QTextFormat::UserProperty + 100;

// On the characters of a fenced block: the line break of its hidden opening
// line and of its closing line, when it is not "\n".
constexpr int fenceOpeningBreakProperty = QTextFormat::UserProperty + 101;
constexpr int fenceClosingBreakProperty = QTextFormat::UserProperty + 102;

// On a "_" that the Markdown held bare in a run of two or more ("__init__",
// "__bold__" as other editors write bold): written bare again while it
// still stands in such a run. A "_" typed into the editor has none.
constexpr int bareUnderscoreProperty = QTextFormat::UserProperty + 103;

bool becomesSeparator(QStringView character);

// "\n", "\r\n" and a lone "\r": the line ends of the Markdown.
bool isLineBreak(QStringView character);

} // namespace velmora::VelmoraInlineMarkdownRuns
