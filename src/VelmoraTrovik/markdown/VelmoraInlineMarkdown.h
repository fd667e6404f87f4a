#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/designkit/VLAppearance.h"
#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownDialect.h"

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
// pictures and the keys of the dialect (markdowntext/), user properties of
// QTextCharFormat. `serialize` turns such a document back into Markdown.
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

// What the formatted text is drawn with: the theme colours are read from
// `defaults` each time a set of attributes is built.
struct Presentation {
    const UserDefaults& defaults;
    VLAppearance appearance = VLAppearance::light;
    AppLanguage language;
};

// The formatted text of `markdown`, built into `document` (its content and
// resources replaced, its undo history emptied).
void parse(const QString& markdown, QTextDocument& document, const Presentation& presentation);
std::unique_ptr<QTextDocument> parse(const QString& markdown, const Presentation& presentation);

// The same text built into `document` a number of lines at a time, for a
// text too long to be built in one turn of the event loop: the first step
// empties the document, each step adds whole lines until about `budget`
// characters more are in, and the step that adds the last line leaves the
// document as parse() leaves it. The undo history stays off until then.
// `document` must outlive the fill.
class DocumentFill {
public:
    DocumentFill(const QString& markdown, QTextDocument& document, const Presentation& presentation);
    ~DocumentFill();
    DocumentFill(const DocumentFill&) = delete;
    DocumentFill& operator=(const DocumentFill&) = delete;

    // True once the whole text is in the document.
    bool step(qsizetype budget);
    bool done() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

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

} // namespace VelmoraInlineMarkdown

} // namespace velmora
