/*
 * Turns each formatting command into one undoable document edit. A command works out the affected
 * runs or lines, checks whether all of them already carry the style, and then sets or removes it
 * inside editStep(), with breakUndoCoalescing() before it and notifyHistoryChange() after it. The
 * callback given to editStep() returns the selection to leave behind. Commands that change the
 * document do nothing while a pre-edit is open. keepLinesWritable() is the separate mending pass:
 * it evens out lines whose runs carry formats that do not belong together and joins that to the
 * preceding undo step.
 */
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorTexts.h"

#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VelmoraRawDisplayTheme.h"
#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownRuns.h"

#include <QFontDatabase>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

// The formatting commands of the editor. Inline commands change the
// attributes of displayed runs; block commands go through Markdown, one line
// at a time.
namespace velmora {

namespace Markdown = VelmoraInlineMarkdown;
using DocumentRange = Markdown::DocumentRange;
using Slot = VelmoraRawDisplayTheme::Slot;

namespace {

// In pixels; toggleMarkdownInlineStyle() converts it before using it as a point size.
constexpr qreal kBaseSize = 16;

QColor theme(Slot slot, const Markdown::Presentation& presentation)
{
    return VelmoraRawDisplayTheme::color(slot, presentation.defaults).resolve(presentation.appearance);
}

QColor reading(const Markdown::Presentation& presentation)
{
    return VLColor::vlTextReading().resolve(presentation.appearance);
}

// A missing property yields an invalid QVariant, whose type is not Int, so the type check covers
// both absence and a value of another kind.
bool isHeading(const QTextCharFormat& format)
{
    return format.property(Markdown::headingLevelKey).typeId() == QMetaType::Int;
}

bool hasObliqueness(const QTextCharFormat& format)
{
    return format.hasProperty(QTextFormat::FontItalic) && format.fontItalic();
}

// Judges one UTF-16 unit. Surrogate halves pass, so a character outside the basic plane is not
// split between two subranges.
bool isFormattableUnit(QChar unit)
{
    return unit != u'\n' && unit != u'\r' && unit != QChar::ObjectReplacementCharacter
        && unit != QChar::ParagraphSeparator && unit != QChar::LineSeparator;
}

// Markers, checkboxes, images and fenced code are structure, not prose: restyling them would
// overwrite the formats that the serializer and keepLinesWritable() go by.
bool excludedFromInline(const QTextCharFormat& format)
{
    return format.hasProperty(Markdown::blockMarkerKey) || format.hasProperty(Markdown::taskStateKey)
        || format.hasProperty(Markdown::imageMarkdownKey) || format.hasProperty(Markdown::codeFenceKey);
}

// A run of one format inside a range.
struct Piece {
    int from = 0;
    int to = 0;
    QTextCharFormat format;
};

// Clips every fragment that overlaps [from, to). With 3 to 9 over fragments 0-5 and 5-12 the
// result is 3-5 and 5-9. Paragraph breaks belong to no fragment and so appear in no piece; an
// empty range gives an empty list.
QList<Piece> pieces(const QTextDocument& document, int from, int to)
{
    QList<Piece> result;
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (start < end)
                result.append({ start, end, fragment.charFormat() });
        }
    }
    return result;
}

// The pieces of the formattable subranges, in order.
QList<Piece> formattablePieces(const QTextDocument& document, int from, int to)
{
    // The subranges carry positions but no format, so pieces() is asked a second time for the
    // format of each.
    QList<Piece> result;
    for (const DocumentRange& range :
        VelmoraFormattedTextEdit::inlineFormattableSubranges(document, from, to))
        result.append(pieces(document, range.location, range.location + range.length));
    return result;
}

void setFormat(QTextCursor& cursor, const Piece& piece, const QTextCharFormat& format)
{
    cursor.setPosition(piece.from);
    cursor.setPosition(piece.to, QTextCursor::KeepAnchor);
    // setCharFormat() replaces the whole format where mergeCharFormat() would add to it; otherwise
    // properties cleared by the caller would survive in the document.
    cursor.setCharFormat(format);
}

// Whether a line shows fenced code (its content or an empty fence's
// placeholder line).
bool isFenceLine(const QTextBlock& block)
{
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().charFormat().hasProperty(Markdown::codeFenceKey))
            return true;
    }
    // An empty line has no fragments to ask. Its line break carries the format instead, and Qt
    // reports that as the character format of the following block.
    const QTextBlock next = block.next();
    return block.length() == 1 && next.isValid() && next.charFormat().hasProperty(Markdown::codeFenceKey);
}

} // namespace

// ----- block styles -----

QString VelmoraMarkdownBlockStyle::prefix() const
{
    switch (kind) {
    case Kind::heading:
        // A heading without a level stands for body text and has no prefix; level 2 gives "## ".
        return level ? QString(*level, u'#') + u' ' : QString();
    case Kind::task:
        return QStringLiteral("- [ ] ");
    case Kind::bullet:
        return QStringLiteral("- ");
    case Kind::numbered:
        return QStringLiteral("1. ");
    case Kind::quote:
        return QStringLiteral("> ");
    }
    return {};
}

bool VelmoraMarkdownBlockStyle::isApplied(const QString& line) const
{
    // Worked out first because "- [ ] x" also starts with "- ": without it, a task line would pass
    // for a bullet.
    const bool task = line.startsWith(u"- [ ] ") || line.startsWith(u"- [x] ") || line.startsWith(u"- [X] ");
    switch (kind) {
    case Kind::heading:
        // The space in the prefix keeps the levels apart: "# " does not match "## a". A heading
        // style without a level is not reported as applied.
        return level && line.startsWith(prefix());
    case Kind::task:
        return task;
    case Kind::bullet:
        return line.startsWith(u"- ") && !task;
    case Kind::numbered: {
        static const QRegularExpression numbered(QStringLiteral("^\\d+\\. "));
        return numbered.match(line).hasMatch();
    }
    case Kind::quote:
        return line.startsWith(u"> ");
    }
    return false;
}

QString VelmoraFormattedTextEdit::strippingMarkdownBlockPrefix(const QString& line)
{
    // The order matters: the task pattern must come before the bullet one, or "- [x] a" would lose
    // just "- " and leave "[x] a". One prefix is removed per call, so "> - a" becomes "- a", and
    // "#### a" stays whole because at most three hashes match.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("^#{1,3} ")),
        QRegularExpression(QStringLiteral("^- \\[[ xX]\\] ")),
        QRegularExpression(QStringLiteral("^[-*+] ")),
        QRegularExpression(QStringLiteral("^\\d+\\. ")),
        QRegularExpression(QStringLiteral("^> ")),
    };
    for (const QRegularExpression& pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch())
            return line.mid(match.capturedLength());
    }
    return line;
}

// ----- ranges -----

QList<DocumentRange> VelmoraFormattedTextEdit::inlineFormattableSubranges(
    const QTextDocument& document, int from, int to)
{
    QList<DocumentRange> result;
    for (const Piece& piece : pieces(document, from, to)) {
        if (excludedFromInline(piece.format) || piece.format.isImageFormat())
            continue;
        const QTextBlock block = document.findBlock(piece.from);
        const QString text = block.text();
        int start = -1;
        // Runs one step past the piece, so that a subrange still open at its end gets closed; that
        // last step does not read the text. A piece from 4 to 10 with an object character at 7
        // gives {4, 3} and {8, 2}.
        for (int position = piece.from; position <= piece.to; ++position) {
            const bool formattable
                = position < piece.to && isFormattableUnit(text.at(position - block.position()));
            if (formattable && start < 0)
                start = position;
            if (!formattable && start >= 0) {
                result.append({ start, position - start });
                start = -1;
            }
        }
    }
    return result;
}

QList<DocumentRange> VelmoraFormattedTextEdit::selectedLineRanges(
    const QTextDocument& document, int location, int selectionLength)
{
    const int length = document.characterCount() - 1;
    // characterCount() includes the final separator, so an empty document has length 0 and is
    // answered with one empty line.
    if (length <= 0)
        return { DocumentRange { 0, 0 } };
    const int first = std::min(location, length);
    // The last selected character, not the position after it, decides the last line. In "ab\ncd" a
    // selection of 3 from 0 ends on the line break at 2, so the second line, which starts at 3, is
    // left out.
    const int last = selectionLength <= 0
        ? first
        : std::max(first, std::min(location + selectionLength - 1, length - 1));
    QList<DocumentRange> lines;
    for (QTextBlock block = document.findBlock(std::min(length - 1, first));
         block.isValid() && block.position() <= last && block.position() < length; block = block.next()) {
        // The last block has no line break of its own.
        lines.append({ block.position(), block.next().isValid() ? block.length() : block.length() - 1 });
    }
    return lines;
}

// ----- traits -----

QFont VelmoraFormattedTextEdit::runFont(const QTextCharFormat& format) const
{
    // A format with neither size nor family has no font of its own to speak of; it is shown in the
    // regular system font at the base size.
    if (format.hasProperty(QTextFormat::FontPointSize) || format.hasProperty(QTextFormat::FontFamilies))
        return format.font();
    return VLFont::system(kBaseSize, VLFontWeight::regular, language());
}

// Reports a trait for a selection only when every formattable run has it: a bold run next to a
// bold italic one gives bold alone. A selection without formattable text gives 0, and a caret
// answers for the text typed next.
int VelmoraFormattedTextEdit::selectionFontTraits() const
{
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        const QList<Piece> runs
            = formattablePieces(*document(), cursor.selectionStart(), cursor.selectionEnd());
        if (runs.isEmpty())
            return 0;
        bool bold = true;
        bool italic = true;
        for (const Piece& run : runs) {
            const QTextCharFormat& format = run.format;
            bool runBold = false;
            bool runItalic = false;
            // In a heading the font's weight is not consulted, as it says nothing about inline
            // bold; the key decides.
            if (isHeading(format)) {
                runBold = format.hasProperty(Markdown::inlineBoldKey);
                runItalic = format.hasProperty(Markdown::inlineItalicKey) || hasObliqueness(format);
            } else {
                const QFont font = runFont(format);
                runBold = font.bold() || format.hasProperty(Markdown::inlineBoldKey);
                runItalic = font.italic() || format.hasProperty(Markdown::inlineItalicKey);
            }
            bold = bold && runBold;
            italic = italic && runItalic;
            // Traits are only ever lost along the way, so once both are gone the remaining runs
            // cannot change the result.
            if (!bold && !italic)
                break;
        }
        return (bold ? int(boldTrait) : 0) | (italic ? int(italicTrait) : 0);
    }
    const QTextCharFormat typing = currentCharFormat();
    if (isHeading(typing)) {
        return (typing.hasProperty(Markdown::inlineBoldKey) ? int(boldTrait) : 0)
            | (typing.hasProperty(Markdown::inlineItalicKey) || hasObliqueness(typing) ? int(italicTrait)
                                                                                       : 0);
    }
    const QFont font = runFont(typing);
    int traits = 0;
    if (font.bold() || typing.hasProperty(Markdown::inlineBoldKey))
        traits |= boldTrait;
    if (font.italic() || typing.hasProperty(Markdown::inlineItalicKey))
        traits |= italicTrait;
    return traits;
}

// Changes just the format passed in; the caller writes it to the document or to the typing format.
// Outside headings, a trait being switched on sets the color; when one is switched off, the other
// takes over the color if it is still present, else the reading color returns.
void VelmoraFormattedTextEdit::apply(int trait, bool enable, const QFont& font, QTextCharFormat& format) const
{
    const Markdown::Presentation shown = presentation();
    const bool heading = isHeading(format);
    if (trait == boldTrait) {
        if (enable)
            format.setProperty(Markdown::inlineBoldKey, true);
        else
            format.clearProperty(Markdown::inlineBoldKey);
        if (heading) {
            // The font is rebuilt from the format itself, so the bold key has to be up to date
            // before this call.
            format.setFont(Markdown::restoredReadingFont(format, shown), QTextCharFormat::FontPropertiesAll);
            format.setForeground(theme(Slot::heading, shown));
            return;
        }
        // Read from the font before the slant is taken off, so that italic can be put back on the
        // new weight and survives the change of bold.
        const bool italic = font.italic() || format.hasProperty(Markdown::inlineItalicKey);
        QFont next = Markdown::removingItalicSlant(font);
        next.setBold(enable);
        if (italic)
            next = Markdown::applyingItalicSlant(next);
        format.setFont(next, QTextCharFormat::FontPropertiesAll);
        if (enable)
            format.setForeground(theme(Slot::bold, shown));
        else
            format.setForeground(italic ? theme(Slot::italic, shown) : reading(shown));
        return;
    }
    if (trait == italicTrait) {
        if (enable) {
            format.setFont(Markdown::applyingItalicSlant(font), QTextCharFormat::FontPropertiesAll);
            format.setProperty(Markdown::inlineItalicKey, true);
            format.setForeground(theme(heading ? Slot::heading : Slot::italic, shown));
            return;
        }
        // Removes the slant alone; the weight stays, and the color below depends on it.
        const QFont next = Markdown::removingItalicSlant(font);
        format.setFont(next, QTextCharFormat::FontPropertiesAll);
        format.clearProperty(Markdown::inlineItalicKey);
        if (heading)
            format.setForeground(theme(Slot::heading, shown));
        else if (next.bold() || format.hasProperty(Markdown::inlineBoldKey))
            format.setForeground(theme(Slot::bold, shown));
        else
            format.setForeground(reading(shown));
    }
}

void VelmoraFormattedTextEdit::toggleTrait(int trait)
{
    // A partly bold selection reads as off, so the first toggle makes all of it bold and the next
    // one clears it.
    const bool on = (selectionFontTraits() & trait) == trait;
    QTextCursor cursor = textCursor();
    // Comes before the pre-edit check because nothing in the document changes here.
    if (!cursor.hasSelection()) {
        // At a caret only what is typed next changes.
        QTextCharFormat typing = currentCharFormat();
        apply(trait, !on, runFont(typing), typing);
        setCurrentCharFormat(typing);
        return;
    }
    if (hasMarkedText())
        return;
    const QList<Piece> runs = formattablePieces(*document(), cursor.selectionStart(), cursor.selectionEnd());
    if (runs.isEmpty())
        return;
    breakUndoCoalescing();
    editStep([&](QTextCursor& edit) -> std::optional<Selection> {
        for (const Piece& run : runs) {
            // Starts from the run's own format, so links, code and strikethrough in a mixed
            // selection keep their properties.
            QTextCharFormat format = run.format;
            apply(trait, !on, runFont(format), format);
            setFormat(edit, run, format);
        }
        // Restyling moves no characters, so the old positions still hold. Anchor and position are
        // returned as they were, which keeps the direction of the selection.
        return Selection { cursor.anchor(), cursor.position() };
    });
    notifyHistoryChange();
}

// ----- strikethrough, inline code, links -----

void VelmoraFormattedTextEdit::toggleMarkdownInlineStyle(
    VelmoraMarkdownInlineStyle style, const QString& placeholder)
{
    if (hasMarkedText())
        return;
    const Markdown::Presentation shown = presentation();
    const int key = style == VelmoraMarkdownInlineStyle::strikethrough ? Markdown::strikethroughKey
                                                                       : Markdown::inlineCodeKey;
    // Takes the format by value and returns the changed copy, so a run and a fresh base format can
    // go through the same code.
    const auto styled = [&](QTextCharFormat format, bool remove) {
        if (key == Markdown::inlineCodeKey && remove) {
            // The key is cleared before the font is restored, since restoredReadingFont() is
            // handed this format and should no longer see inline code.
            format.clearProperty(Markdown::inlineCodeKey);
            format.clearBackground();
            format.setForeground(reading(shown));
            format.setFont(Markdown::restoredReadingFont(format, shown), QTextCharFormat::FontPropertiesAll);
        } else if (remove) {
            format.clearProperty(Markdown::strikethroughKey);
            format.clearProperty(QTextFormat::FontStrikeOut);
            format.setForeground(reading(shown));
        } else if (key == Markdown::inlineCodeKey) {
            format.setProperty(Markdown::inlineCodeKey, true);
            // Keeps the run's own size where it has one, so that code inside a larger run does not
            // shrink to the base size.
            const qreal size = format.hasProperty(QTextFormat::FontPointSize)
                ? format.font().pointSizeF()
                : VLFont::pointSizeForPixels(kBaseSize);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPointSizeF(size);
            mono.setWeight(VLFont::nsWeight(VLFontWeight::regular));
            format.setFont(mono, QTextCharFormat::FontPropertiesAll);
            format.setForeground(theme(Slot::inlineCode, shown));
            QColor background = VLAppKitTheme::palette(shown.appearance).color(QPalette::Base);
            background.setAlphaF(0.72f);
            format.setBackground(background);
        } else {
            format.setProperty(Markdown::strikethroughKey, true);
            format.setForeground(VLColor::vlTextSecondary().resolve(shown.appearance));
            format.setFontStrikeOut(true);
        }
        return format;
    };
    QTextCursor cursor = textCursor();
    breakUndoCoalescing();
    if (!cursor.hasSelection()) {
        if (placeholder.isEmpty())
            return;
        // The inserted placeholder ends up selected, ready to be typed over: at caret 5, four
        // characters select 5 to 9.
        const int at = cursor.position();
        const QTextCharFormat format = styled(Markdown::baseAttributes(shown), false);
        editStep([&](QTextCursor& edit) -> std::optional<Selection> {
            edit.setPosition(at);
            edit.insertText(placeholder, format);
            return Selection { at, at + int(placeholder.size()) };
        });
        notifyHistoryChange();
        return;
    }
    const QList<Piece> runs = formattablePieces(*document(), cursor.selectionStart(), cursor.selectionEnd());
    if (runs.isEmpty())
        return;
    // Removal needs the key on every run; a single run without it means the style is added to all
    // of them.
    bool on = true;
    for (const Piece& run : runs) {
        if (!run.format.hasProperty(key)) {
            on = false;
            break;
        }
    }
    editStep([&](QTextCursor& edit) -> std::optional<Selection> {
        for (const Piece& run : runs)
            setFormat(edit, run, styled(run.format, on));
        // Returned from the lower to the upper end, whichever way the selection was made.
        return Selection { cursor.selectionStart(), cursor.selectionEnd() };
    });
    notifyHistoryChange();
}

void VelmoraFormattedTextEdit::insertMarkdownLink()
{
    if (hasMarkedText())
        return;
    const Markdown::Presentation shown = presentation();
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    // Asks for all pieces, not just the formattable ones: a marker or image without a link in the
    // selection makes it count as not linked.
    const QList<Piece> runs = pieces(*document(), start, end);
    bool linked = cursor.hasSelection() && !runs.isEmpty();
    for (const Piece& run : runs) {
        if (!run.format.hasProperty(Markdown::linkURLKey)) {
            linked = false;
            break;
        }
    }
    breakUndoCoalescing();
    if (linked) {
        // Unlinking leaves the text in place and restyles it. Both underline properties are
        // cleared, because either could keep the line under the text.
        editStep([&](QTextCursor& edit) -> std::optional<Selection> {
            for (const Piece& run : runs) {
                QTextCharFormat format = run.format;
                format.clearProperty(Markdown::linkURLKey);
                format.clearProperty(QTextFormat::TextUnderlineStyle);
                format.clearProperty(QTextFormat::FontUnderline);
                format.setForeground(reading(shown));
                setFormat(edit, run, format);
            }
            return Selection { start, end };
        });
        notifyHistoryChange();
        return;
    }
    QString label = cursor.selectedText();
    // selectedText() gives line breaks as U+2029. insertText() splits blocks on a newline just the
    // same, and one unit replaces one unit, so label.size() still measures the inserted text.
    label.replace(QChar::ParagraphSeparator, u'\n');
    if (label.isEmpty())
        label = VelmoraMarkdownEditorTexts::linkPlaceholder(language());
    // The label is inserted anew with base attributes, so bold, code or other styles of the
    // replaced text are not carried over.
    QTextCharFormat format = Markdown::baseAttributes(shown);
    format.setProperty(Markdown::linkURLKey, QStringLiteral("https://"));
    format.setForeground(theme(Slot::link, shown));
    format.setFontUnderline(true);
    editStep([&](QTextCursor& edit) -> std::optional<Selection> {
        edit.setPosition(start);
        edit.setPosition(end, QTextCursor::KeepAnchor);
        edit.insertText(label, format);
        return Selection { start, start + int(label.size()) };
    });
    notifyHistoryChange();
}

// ----- block commands -----

void VelmoraFormattedTextEdit::replaceWithMarkdown(
    QTextCursor& cursor, int from, int to, const QString& markdown)
{
    // The parsed document must live until the loop ends, because the fragments and the picture
    // resources are read from it.
    const std::unique_ptr<QTextDocument> parsed = Markdown::parse(markdown, presentation());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    bool first = true;
    for (QTextBlock block = parsed->begin(); block.isValid(); block = block.next()) {
        // The emptied line is still there and takes in the first parsed block, so only its block
        // format is set. Its character format belongs to the break before it, which is outside the
        // replaced range; later blocks bring their own break.
        if (first)
            cursor.setBlockFormat(block.blockFormat());
        else
            cursor.insertBlock(block.blockFormat(), block.charFormat());
        first = false;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QUrl name(format.toImageFormat().name());
                const QVariant picture = parsed->resource(QTextDocument::ImageResource, name);
                // An image format holds just a name, and the picture itself sits in the parsed
                // document's resources. Without the copy the name would have nothing behind it
                // here; a picture this document already has is kept.
                if (picture.isValid() && !hasPicture(*document(), name.toString()))
                    document()->addResource(QTextDocument::ImageResource, name, picture);
            }
            cursor.insertText(fragment.text(), format);
        }
    }
}

void VelmoraFormattedTextEdit::applyMarkdownBlock(const VelmoraMarkdownBlockStyle& style)
{
    if (hasMarkedText())
        return;
    const QTextCursor current = textCursor();
    const QList<DocumentRange> lines = selectedLineRanges(
        *document(), current.selectionStart(), current.selectionEnd() - current.selectionStart());
    // Fenced code keeps its lines: a block prefix would break the fence.
    struct Line {
        int start = 0;
        int length = 0;
        QString markdown;
    };
    QList<Line> targets;
    for (const DocumentRange& range : lines) {
        const QTextBlock block = document()->findBlock(range.location);
        if (!block.isValid() || isFenceLine(block))
            continue;
        // Leaves out the line break, so replacing a line does not merge it with the next one.
        const int contentLength = block.length() - 1;
        targets.append({ block.position(), contentLength,
            Markdown::serialize(*document(), block.position(), block.position() + contentLength) });
    }
    if (targets.isEmpty())
        return;
    // The empty case has returned above, so true here really means that every target line has the
    // style, and the command then takes it off.
    bool allApplied = true;
    for (const Line& line : targets)
        allApplied = allApplied && style.isApplied(line.markdown);
    // A heading without a level asks for body text: prefixes are stripped and none is added.
    const bool body = style.kind == VelmoraMarkdownBlockStyle::Kind::heading && !style.level;
    int start = current.selectionStart();
    int end = current.selectionEnd();
    breakUndoCoalescing();
    editStep([&](QTextCursor& edit) -> std::optional<Selection> {
        // From the last line to the first, because a replacement changes the length of its line
        // and would shift the stored starts of all lines after it.
        for (qsizetype i = targets.size() - 1; i >= 0; --i) {
            const Line& line = targets[i];
            const QString stripped = strippingMarkdownBlockPrefix(line.markdown);
            // The old prefix goes first, so styles replace one another instead of piling up: a
            // bullet on "1. a" gives "- a", not "- 1. a".
            const QString next = allApplied || body ? stripped : style.prefix() + stripped;
            const int before = document()->characterCount();
            replaceWithMarkdown(edit, line.start, line.start + line.length, next);
            // Displayed length differs from Markdown length, so it is measured by the change in
            // character count. A bullet on "abc" adds two displayed characters, giving 3 + 2 = 5.
            const int newLength = line.length + document()->characterCount() - before;
            // Carries a selection end across the replacement. For a line at 10 that grows from 3
            // to 5, position 12 stays, position 20 becomes 22, and position 10 stays at the line's
            // start. Within the line the offset is capped at the new length.
            const auto moved = [&](int position) {
                if (position > line.start && position <= line.start + line.length)
                    return line.start + std::min(newLength, position - line.start);
                if (position > line.start + line.length)
                    return position + newLength - line.length;
                return position;
            };
            start = moved(start);
            end = moved(end);
        }
        // Keeps both ends inside the document and in order, even if lines became shorter.
        const int length = document()->characterCount() - 1;
        const int from = std::min(length, start);
        return Selection { from, std::min(length, std::max(from, end)) };
    });
    notifyHistoryChange();
}

// ----- lines the Markdown can hold -----

namespace {

// Compares the displayed marker with the exact text its kind requires. A numbered marker needs at
// least one digit before ". ", so "12. " passes while ". " is too short; numeric characters beyond
// ASCII count as digits as well.
bool isCanonicalMarker(const QString& kind, const QString& text)
{
    if (kind == u"bullet")
        return text == u"\u2022 ";
    if (kind == u"blockquote")
        return text == u"\u258C ";
    if (kind != u"numbered" || !text.endsWith(u". ") || text.size() < 3)
        return false;
    for (const QChar unit : QStringView(text).chopped(2)) {
        const bool digit = (unit >= u'0' && unit <= u'9')
            || (unit.unicode() >= 0x80 && UnicodeProperties::isNumeric(unit.unicode()));
        if (!digit)
            return false;
    }
    return true;
}

// Empty for text that is not a heading, so two results can be compared directly, body text against
// body text included.
std::optional<int> headingLevel(const QTextCharFormat& format)
{
    const QVariant level = format.property(Markdown::headingLevelKey);
    return level.typeId() == QMetaType::Int ? std::optional(level.toInt()) : std::nullopt;
}

} // namespace

// Goes over every line touched by from to to, both ends included, and makes its runs agree with
// what the line's first run says it is: fenced code, heading, marked line or body text. Changes
// are gathered first and applied afterwards, so the walk over blocks and fragments is not
// disturbed by edits.
void VelmoraFormattedTextEdit::keepLinesWritable(int from, int to)
{
    QTextDocument* doc = document();
    const Markdown::Presentation shown = presentation();
    struct Change {
        int from = 0;
        int to = 0;
        // Without a format the range is deleted instead of restyled.
        std::optional<QTextCharFormat> format;
    };
    QList<Change> changes;
    const QTextCharFormat base = Markdown::baseAttributes(shown);
    // Body text again: the reading font with the run's own bold and italic.
    const auto body = [&](QTextCharFormat format) {
        format.clearProperty(Markdown::headingLevelKey);
        format.clearProperty(Markdown::blockMarkerKey);
        for (const int key : { int(Markdown::codeFenceKey), int(Markdown::codeFenceLanguageKey),
                 int(Markdown::codeFenceBlockIDKey), int(Markdown::emptyCodeFenceKey) })
            format.clearProperty(key);
        // Drops the weight a heading may have left behind before the reading font is rebuilt.
        format.clearProperty(QTextFormat::FontWeight);
        format.setFont(Markdown::restoredReadingFont(format, shown), QTextCharFormat::FontPropertiesAll);
        // One color has to win when styles are combined: code, then link, strikethrough, bold and
        // italic, and the reading color if none applies.
        if (format.hasProperty(Markdown::inlineCodeKey))
            format.setForeground(theme(Slot::inlineCode, shown));
        else if (format.hasProperty(Markdown::linkURLKey))
            format.setForeground(theme(Slot::link, shown));
        else if (format.hasProperty(Markdown::strikethroughKey))
            format.setForeground(VLColor::vlTextSecondary().resolve(shown.appearance));
        else if (format.hasProperty(Markdown::inlineBoldKey))
            format.setForeground(theme(Slot::bold, shown));
        else if (format.hasProperty(Markdown::inlineItalicKey))
            format.setForeground(theme(Slot::italic, shown));
        else
            format.setForeground(reading(shown));
        return format;
    };
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        QList<QTextFragment> fragments;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().isValid())
                fragments.append(it.fragment());
        }
        // A line without characters has no first run to go by and is left as it is.
        if (fragments.isEmpty())
            continue;
        const QTextCharFormat first = fragments.first().charFormat();
        const QTextBlock next = block.next();
        // The line's break takes `format`, keeping the separator it was written with.
        const auto formatLineBreak = [&](QTextCharFormat format) {
            // The break's format is found on the following block. The new format would wipe the
            // recorded separator, so it is copied over first.
            const QVariant original = next.charFormat().property(VelmoraInlineMarkdownRuns::lineBreakTextProperty);
            if (original.isValid())
                format.setProperty(VelmoraInlineMarkdownRuns::lineBreakTextProperty, original);
            // A block's length includes its break: a block at 10 with length 6 has its break at
            // 15, and the change covers 15 to 16.
            const int at = block.position() + block.length() - 1;
            changes.append({ at, at + 1, format });
        };
        // A line of text does not end in fenced code.
        if (next.isValid() && !first.hasProperty(Markdown::codeFenceKey)
            && next.charFormat().hasProperty(Markdown::codeFenceKey)) {
            formatLineBreak(base);
        }
        // A fenced line is code throughout.
        if (first.hasProperty(Markdown::codeFenceKey)) {
            QTextCharFormat fence = first;
            // This line has characters, so the fence's format must not go on saying that it is
            // empty.
            fence.clearProperty(Markdown::emptyCodeFenceKey);
            const QVariant id = first.property(Markdown::codeFenceBlockIDKey);
            for (const QTextFragment& fragment : fragments.mid(1)) {
                // The block id, not just the fence key, decides: a run from another fence, or with
                // no id where the first has one, takes the first run's format.
                if (fragment.charFormat().property(Markdown::codeFenceBlockIDKey) != id)
                    changes.append({ fragment.position(), fragment.position() + fragment.length(), fence });
            }
            // Its line break belongs to the same block of code.
            if (next.isValid() && next.charFormat().hasProperty(Markdown::codeFenceKey)
                && next.charFormat().property(Markdown::codeFenceBlockIDKey) != id) {
                formatLineBreak(fence);
            }
            continue;
        }
        // A marker only as the line's first characters, as written; a
        // checkbox only first.
        int markerEnd = 0;
        const QVariant kind = first.property(Markdown::blockMarkerKey);
        if (kind.typeId() == QMetaType::QString) {
            QString text;
            // A marker can be split over several fragments when other attributes differ, so the
            // text of all with the same kind is joined before it is judged.
            while (markerEnd < fragments.size()
                && fragments[markerEnd].charFormat().property(Markdown::blockMarkerKey) == kind) {
                text += fragments[markerEnd].text();
                ++markerEnd;
            }
            // A damaged marker, such as a bullet that lost its space, counts as no marker. The
            // loop below then starts at its fragments and turns them into ordinary text.
            if (!isCanonicalMarker(kind.toString(), text))
                markerEnd = 0;
        }
        // The first run sets the level for the whole line, but just where no marker opens it.
        const std::optional<int> level = markerEnd == 0 ? headingLevel(first) : std::nullopt;
        // Text of the line as the line shows: in a heading, heading text.
        const auto lineText = [&](const QTextCharFormat& plain) {
            if (!level)
                return plain;
            QTextCharFormat heading = plain;
            heading.setProperty(Markdown::headingLevelKey, *level);
            // The font is rebuilt for a heading, so a weight from body text must not linger.
            heading.clearProperty(QTextFormat::FontWeight);
            heading.setFont(
                Markdown::restoredReadingFont(heading, shown), QTextCharFormat::FontPropertiesAll);
            heading.setForeground(theme(Slot::heading, shown));
            return heading;
        };
        for (qsizetype i = markerEnd; i < fragments.size(); ++i) {
            const QTextFragment& fragment = fragments[i];
            const QTextCharFormat format = fragment.charFormat();
            const int start = fragment.position();
            const int end = start + fragment.length();
            if (format.property(Markdown::taskStateKey).typeId() == QMetaType::Bool) {
                // The box is the line's first character; what else took its
                // format is text.
                const QString text = fragment.text();
                // Text typed beside a checkbox can share its fragment, so it is sorted unit by
                // unit: a box at the line's start stays, one further along is deleted, and other
                // characters become plain line text.
                for (qsizetype k = 0; k < text.size(); ++k) {
                    const int at = start + int(k);
                    if (text[k] == QChar::ObjectReplacementCharacter) {
                        if (at != block.position())
                            changes.append({ at, at + 1, std::nullopt });
                    } else {
                        changes.append({ at, at + 1, lineText(base) });
                    }
                }
                continue;
            }
            // Images keep their format whatever the line is, since the format holds what they
            // show.
            if (format.hasProperty(Markdown::imageMarkdownKey) || format.isImageFormat())
                continue;
            // Past a valid marker, and outside a fenced line, neither of these formats has a
            // place.
            const bool foreign
                = format.hasProperty(Markdown::codeFenceKey) || format.hasProperty(Markdown::blockMarkerKey);
            const std::optional<int> own = foreign ? std::nullopt : headingLevel(format);
            // Also true when both are empty, which is ordinary text in an ordinary line. In a
            // level 2 heading, a run with level 1 or none goes on to be changed.
            if (!foreign && own == level)
                continue;
            // A run from a fence starts over from base attributes; other runs go through body(),
            // which keeps their bold, italic, code and links.
            const QTextCharFormat plain = format.hasProperty(Markdown::codeFenceKey) ? base : body(format);
            changes.append({ start, end, lineText(plain) });
        }
    }
    // Leave before an edit block is joined, so that lines already in order do not touch the undo
    // history.
    if (changes.isEmpty())
        return;
    QTextCursor cursor(doc);
    m_inEditStep = true;
    // Joins the edit that came before, so a single undo takes back that edit together with its
    // corrections.
    cursor.joinPreviousEditBlock();
    // Working backwards keeps the positions in earlier lines valid when a stray checkbox further
    // down is removed.
    for (qsizetype i = changes.size() - 1; i >= 0; --i) {
        cursor.setPosition(changes[i].from);
        cursor.setPosition(changes[i].to, QTextCursor::KeepAnchor);
        if (changes[i].format)
            cursor.setCharFormat(*changes[i].format);
        else
            cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    m_inEditStep = false;
}

} // namespace velmora
