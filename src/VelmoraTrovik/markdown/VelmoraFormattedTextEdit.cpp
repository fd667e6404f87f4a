/*
 * A text editor for rendered Markdown that adds to QTextEdit its own undo selections, plain-text
 * input, clickable checkboxes and painted highlights. Programmatic edits run through editStep,
 * which files the selections before and after under the document's undo step count, where undo and
 * redo look them up. Each change also passes through the signal handlers set up in the
 * constructor, which collect the changed range and repair the lines in it before others hear of
 * the change. Highlights are kept as document ranges and drawn behind the text, so they leave
 * document and history untouched.
 */
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/designkit/LongSessionFindHighlightPalette.h"
#include "VelmoraTrovik/designkit/LongSessionLocateBlockMerger.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLOverlayScrollStyle.h"
#include "VelmoraTrovik/markdown/VelmoraGuideArtwork.h"
#include "VelmoraTrovik/markdown/VelmoraTextPlainPaste.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace velmora {

namespace Markdown = VelmoraInlineMarkdown;

namespace {

// Widest text column in pixels, and the least room kept at its sides in a narrow window.
constexpr int kColumnWidth = 620;
constexpr int kMinimumInset = 16;
constexpr int kVerticalInset = 12;
// Room inside the text area for the outlines drawn around located lines.
constexpr int kOutlineRoom = 4;
// A paragraph at least this long keeps its shaped text between paints: Qt
// would shape it and find its character boundaries again at every paint,
// for the cursor and each highlight.
constexpr int kCachedLayoutLength = 4096;

QColor editorBackground(VLAppearance appearance)
{
    return VLAppKitTheme::isDark(appearance)
        ? QColor::fromRgbF(0.10980392156862745f, 0.11372549019607843f, 0.12941176470588237f)
        : QColor(Qt::white);
}

// Exactly Ctrl of the four modifiers; Caps Lock and keypad flags do not count.
bool isPlainControl(Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers held
        = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return held == Qt::ControlModifier;
}

std::optional<int> traitShortcut(const QKeyEvent* event)
{
    if (!isPlainControl(event->modifiers()))
        return std::nullopt;
    if (event->key() == Qt::Key_B)
        return int(boldTrait);
    if (event->key() == Qt::Key_I)
        return int(italicTrait);
    return std::nullopt;
}

bool startsPlainLine(const QTextCharFormat& format)
{
    // Formats that belong to a line's structure and must not carry over into a new line. Callers
    // concerned with typing inside the line leave headings out, as a heading's own text goes on in
    // its format.
    return format.hasProperty(Markdown::headingLevelKey) || format.hasProperty(Markdown::blockMarkerKey)
        || format.hasProperty(Markdown::taskStateKey) || format.hasProperty(Markdown::imageMarkdownKey)
        || format.isImageFormat();
}

} // namespace

bool VelmoraFormattedTextEdit::hasPicture(const QTextDocument& document, const QString& name)
{
    // A name the document does not hold is passed on to loadResource, which answers a null image
    // for unknown pictures, so it counts as absent.
    return !qvariant_cast<QImage>(document.resource(QTextDocument::ImageResource, QUrl(name))).isNull();
}

VelmoraFormattedTextEdit::VelmoraFormattedTextEdit(
    const UserDefaults& defaults, LanguageProvider language, QWidget* parent)
    : QTextEdit(parent), m_defaults(defaults), m_language(std::move(language))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setTabChangesFocus(false);
    setAutoFillBackground(true);
    // Must come before prepareDocumentFrame: the document margin is written to the root frame too
    // and would overwrite the margins set there.
    document()->setDocumentMargin(0);
    prepareDocumentFrame();
    setCurrentCharFormat(Markdown::baseAttributes(presentation()));
    VLOverlayScrollStyle::configure(this);
    refreshPalette();
    updateReadingColumn();

    connect(document(), &QTextDocument::undoCommandAdded, this, [this] {
        // editStep files its selections itself, and undo and redo move through existing steps, so
        // the tables must stay whole for them.
        if (m_inEditStep || m_inUndoRedo)
            return;
        // A new step replaces whatever could have been redone.
        const int steps = document()->availableUndoSteps();
        // An entry's key is the number of steps once its own step is done. After going back from
        // seven steps to four, a newly typed step is the fifth: entries 5 to 7 describe lost steps
        // and go, while those up to 4 stay valid.
        for (auto* table : { &m_selectionBefore, &m_selectionAfter }) {
            for (auto it = table->begin(); it != table->end();) {
                if (it.key() >= steps)
                    it = table->erase(it);
                else
                    ++it;
            }
        }
    });
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        const int end = position + added;
        for (QTextBlock block = document()->findBlock(position); block.isValid() && block.position() <= end;
             block = block.next()) {
            if (block.length() >= kCachedLayoutLength)
                block.layout()->setCacheEnabled(true);
        }
        // The line repair changes the document as well; recording its changes would set off
        // another repair.
        if (m_keepingLines)
            return;
        // Several changes may come before textChanged does, so the ranges are joined: 10 to 12 and
        // then 40 to 41 give 10 to 41.
        m_changedRange = m_changedRange
            ? std::pair(std::min(m_changedRange->first, position), std::max(m_changedRange->second, end))
            : std::pair(position, end);
    });
    // Before anyone serializes the change: what shows is what can be saved.
    connect(this, &QTextEdit::textChanged, this, [this] {
        // Qt calls slots in the order they were connected, so this one, connected in the
        // constructor, runs ahead of listeners added later. During a composition or an undo it
        // returns without forgetting the range, which then waits for the next change. A repair
        // during an undo would add a step and lose what can be redone.
        if (!m_changedRange || m_keepingLines || m_inUndoRedo || hasMarkedText())
            return;
        const auto [from, to] = *m_changedRange;
        m_changedRange.reset();
        m_keepingLines = true;
        // Widened by one on both sides, so that a change at the edge of a line takes in the
        // neighbour it touches.
        keepLinesWritable(std::max(0, from - 1), to + 1);
        m_keepingLines = false;
    });
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!hasMarkedText())
            scheduleHistoryChange();
    });
    connect(this, &QTextEdit::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        // Text typed right after a list or quote marker, a checkbox or a
        // picture is body text: it would otherwise take the marker's format,
        // which no Markdown can hold.
        const QTextCursor cursor = textCursor();
        // A selection keeps its formats, since setting the current format would apply to the
        // selected text.
        if (cursor.hasSelection() || hasMarkedText())
            return;
        if (startsPlainLine(cursor.charFormat())
            && !cursor.charFormat().hasProperty(Markdown::headingLevelKey))
            setCurrentCharFormat(Markdown::baseAttributes(presentation()));
    });
}

VelmoraFormattedTextEdit::~VelmoraFormattedTextEdit() = default;

AppLanguage VelmoraFormattedTextEdit::language() const
{
    return m_language();
}

Markdown::Presentation VelmoraFormattedTextEdit::presentation() const
{
    // Built anew at each call, because appearance and language may have changed since the last
    // one.
    return Markdown::Presentation { m_defaults, VLAppKitTheme::effectiveAppearance(this), language() };
}

bool VelmoraFormattedTextEdit::hasMarkedText() const
{
    return !markedText().isEmpty();
}

QString VelmoraFormattedTextEdit::markedText() const
{
    // Composed text sits in the layout of the cursor's paragraph and not in the document until it
    // is committed. Serializing or counting characters therefore does not see it.
    const QTextLayout* layout = textCursor().block().layout();
    return layout ? layout->preeditAreaText() : QString();
}

// ----- history -----

VelmoraFormattedTextEdit::Selection VelmoraFormattedTextEdit::selection() const
{
    const QTextCursor cursor = textCursor();
    return { cursor.anchor(), cursor.position() };
}

void VelmoraFormattedTextEdit::select(Selection selection)
{
    // The document counts its closing paragraph mark: five characters of text give a count of 6
    // and a last position of 5. Saved selections may come from a longer text, hence the clamping.
    const int length = document()->characterCount() - 1;
    QTextCursor cursor(document());
    cursor.setPosition(std::clamp(selection.anchor, 0, length));
    cursor.setPosition(std::clamp(selection.position, 0, length), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void VelmoraFormattedTextEdit::editStep(const std::function<std::optional<Selection>(QTextCursor&)>& change)
{
    // Runs the change inside one edit block, so that one undo takes it back whole. The change must
    // edit through the cursor it is given; it returns the selection to set, or none to leave the
    // cursor where the edit put it.
    const Selection before = selection();
    QTextCursor cursor(document());
    m_inEditStep = true;
    cursor.beginEditBlock();
    const std::optional<Selection> after = change(cursor);
    cursor.endEditBlock();
    m_inEditStep = false;
    if (after)
        select(*after);
    // Counted after the block is closed, so the new step is included. With three steps before,
    // both selections go under 4: undoing from 4 restores the first, redoing up to 4 the second.
    const int steps = document()->availableUndoSteps();
    m_selectionBefore.insert(steps, before);
    m_selectionAfter.insert(steps, selection());
    m_breakCoalescing = false;
}

void VelmoraFormattedTextEdit::undo()
{
    if (hasMarkedText() || !document()->isUndoAvailable())
        return;
    // Text typed after an undo starts a step of its own instead of growing the one before it.
    breakUndoCoalescing();
    // Read before the undo, while the step to be taken back still counts; redo reads it afterwards
    // for the same reason.
    const int steps = document()->availableUndoSteps();
    m_inUndoRedo = true;
    QTextEdit::undo();
    m_inUndoRedo = false;
    // Ordinary typing files no selections, and then the cursor stays where Qt puts it.
    if (const auto found = m_selectionBefore.constFind(steps); found != m_selectionBefore.constEnd())
        select(*found);
    notifyHistoryChange();
}

void VelmoraFormattedTextEdit::redo()
{
    if (hasMarkedText() || !document()->isRedoAvailable())
        return;
    m_inUndoRedo = true;
    QTextEdit::redo();
    m_inUndoRedo = false;
    const int steps = document()->availableUndoSteps();
    if (const auto found = m_selectionAfter.constFind(steps); found != m_selectionAfter.constEnd())
        select(*found);
    notifyHistoryChange();
}

bool VelmoraFormattedTextEdit::canUndo() const
{
    return document()->isUndoAvailable();
}

bool VelmoraFormattedTextEdit::canRedo() const
{
    return document()->isRedoAvailable();
}

void VelmoraFormattedTextEdit::breakUndoCoalescing()
{
    // Takes effect in keyPressEvent, where the next key that types text opens a new edit block.
    m_breakCoalescing = true;
}

void VelmoraFormattedTextEdit::clearEditHistory()
{
    document()->clearUndoRedoStacks();
    // The keys are step counts, which begin again at zero, so old entries would be taken for those
    // of new steps.
    m_selectionBefore.clear();
    m_selectionAfter.clear();
    m_breakCoalescing = false;
}

void VelmoraFormattedTextEdit::scheduleHistoryChange()
{
    if (m_historyChangeScheduled)
        return;
    // Many changes in one turn lead to one callback, made after the current edit has returned.
    m_historyChangeScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [view = QPointer<VelmoraFormattedTextEdit>(this)] {
            if (!view)
                return;
            view->m_historyChangeScheduled = false;
            view->notifyHistoryChange();
        },
        Qt::QueuedConnection);
}

void VelmoraFormattedTextEdit::notifyHistoryChange()
{
    if (onHistoryChange)
        onHistoryChange();
}

// ----- find and replace, checkboxes -----

bool VelmoraFormattedTextEdit::replaceMatches(
    const QString& query, const QString& replacement, std::optional<int> index)
{
    if (hasMarkedText() || query.isEmpty())
        return false;
    // The plain text has one character for each document position, line breaks included, so an
    // index found in it can be used as a cursor position.
    const QString text = toPlainText();
    QList<int> matches;
    // The search goes on behind each match, so matches do not overlap: "aa" in "aaaa" is found at
    // 0 and 2.
    for (qsizetype at = text.indexOf(query, 0, Qt::CaseSensitive); at >= 0;
         at = text.indexOf(query, at + query.size(), Qt::CaseSensitive))
        matches.append(int(at));
    if (matches.isEmpty())
        return false;
    QList<int> chosen = matches;
    if (index) {
        const int n = int(matches.size());
        // The index wraps in both directions: with three matches, 3 means the first and -1 the
        // last.
        chosen = { matches[((*index % n) + n) % n] };
    }
    breakUndoCoalescing();
    const QTextCharFormat base = Markdown::baseAttributes(presentation());
    const int queryLength = int(query.size());
    // Replaced from last to first, so that the positions still to come stay right. With matches at
    // 2 and 10 and a replacement two characters longer, starting at 2 would move the other to 12.
    editStep([&](QTextCursor& cursor) {
        for (qsizetype i = chosen.size() - 1; i >= 0; --i) {
            cursor.setPosition(chosen[i]);
            cursor.setPosition(chosen[i] + queryLength, QTextCursor::KeepAnchor);
            cursor.insertText(replacement, base);
        }
        return std::nullopt;
    });
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    // editStep filed the selection from before this move, so the entry is overwritten and redo
    // also ends with the cursor at the end of the text.
    m_selectionAfter.insert(document()->availableUndoSteps(), selection());
    notifyHistoryChange();
    return true;
}

bool VelmoraFormattedTextEdit::toggleTask(int index)
{
    const int length = document()->characterCount() - 1;
    if (index < 0 || index >= length)
        return false;
    QTextCursor probe(document());
    probe.setPosition(index);
    probe.setPosition(index + 1, QTextCursor::KeepAnchor);
    // Pictures of every kind stand in the text as this one character; the boolean task state
    // checked below sets a checkbox apart. The answer false therefore just means that no box is
    // here, and mousePressEvent can probe freely.
    if (probe.selectedText() != QString(QChar(QChar::ObjectReplacementCharacter)))
        return false;
    const QTextCharFormat format = probe.charFormat();
    const QVariant state = format.property(Markdown::taskStateKey);
    if (state.typeId() != QMetaType::Bool)
        return false;
    const bool checked = !state.toBool();
    breakUndoCoalescing();
    const Markdown::Presentation shown = presentation();
    // The surrounding text properties are kept, while the old picture's name and size are removed
    // so that they cannot mix with those of the new box.
    QTextCharFormat base = format;
    for (const int property : { int(QTextFormat::ObjectType), int(QTextFormat::ImageName),
             int(QTextFormat::ImageWidth), int(QTextFormat::ImageHeight) })
        base.clearProperty(property);
    const QTextCharFormat box = Markdown::checkboxFormat(checked, base);
    const QString name = Markdown::checkboxResourceName(checked, base);
    // Registered before the character is inserted, since the layout looks the picture up by name.
    // Boxes that share a name share one picture.
    if (!hasPicture(*document(), name)) {
        document()->addResource(QTextDocument::ImageResource, QUrl(name),
            Markdown::checkboxImage(checked, base, shown.appearance));
    }
    // The picture is replaced as a character, not repainted, so the toggle is a normal undo step.
    // The caret ends up behind the box.
    editStep([&](QTextCursor& cursor) {
        cursor.setPosition(index);
        cursor.setPosition(index + 1, QTextCursor::KeepAnchor);
        cursor.insertText(QString(QChar(QChar::ObjectReplacementCharacter)), box);
        return Selection { index + 1, index + 1 };
    });
    notifyHistoryChange();
    return true;
}

// ----- input -----

bool VelmoraFormattedTextEdit::event(QEvent* event)
{
    // Claim Ctrl+B and Ctrl+I before a window shortcut does.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes the key arrive as a normal key press. Undo and redo are
        // claimed too, because this class's own versions must run to restore selections.
        if (traitShortcut(key) || key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
            event->accept();
            return true;
        }
    }
    // Presses in the margins beside the reading column act on its edge.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The margins belong to the editor and not to its viewport, so such presses arrive here.
        // With a viewport starting at 100 and 400 wide, a press at 40 is moved to its x of 0 and
        // one at 560 to 399.
        const QRect area = viewport()->geometry();
        if (area.isEmpty())
            break;
        const QPointF local = mouse->position();
        const QPointF inside(std::clamp(local.x() - area.left(), 0.0, qreal(area.width() - 1)),
            std::clamp(local.y() - area.top(), 0.0, qreal(area.height() - 1)));
        QMouseEvent forwarded(mouse->type(), inside, viewport()->mapToGlobal(inside), mouse->button(),
            mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
        // The viewport passes the copy on to the normal handlers, such as mousePressEvent, which
        // expect viewport coordinates.
        QCoreApplication::sendEvent(viewport(), &forwarded);
        event->setAccepted(forwarded.isAccepted());
        return true;
    }
    default:
        break;
    }
    return QTextEdit::event(event);
}

void VelmoraFormattedTextEdit::keyPressEvent(QKeyEvent* event)
{
    if (const std::optional<int> trait = traitShortcut(event)) {
        // The key is taken even when the format cannot be changed, so it does not go on to another
        // handler.
        event->accept();
        if (!isReadOnly() && !hasMarkedText() && hasFocus()) {
            toggleTrait(*trait);
            notifyHistoryChange();
        }
        return;
    }
    // Called directly, as the base class's key handling would not restore the saved selections.
    if (event->matches(QKeySequence::Undo)) {
        event->accept();
        undo();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        event->accept();
        redo();
        return;
    }
    // Enter with Shift counts as a plain Enter here. During a composition the key is left to the
    // base class.
    const bool newline = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (newline && !hasMarkedText() && !isReadOnly()) {
        // No list continuation: the new line after a heading, list item,
        // task or quote is plain body text.
        QTextCursor cursor = textCursor();
        const QTextBlock block = cursor.block();
        // Fenced code goes on in the next line.
        const bool fence = cursor.charFormat().hasProperty(Markdown::codeFenceKey);
        // The caret's own format is not enough: behind the body text of a list item it looks
        // plain. The indentation and the format of the line's first fragment reveal the marker in
        // that case.
        const bool plain = !fence
            && (startsPlainLine(cursor.charFormat()) || startsPlainLine(currentCharFormat())
                || block.blockFormat().leftMargin() != 0
                || (block.begin() != block.end() && startsPlainLine(block.begin().fragment().charFormat())));
        if (plain) {
            event->accept();
            const QTextCharFormat base = Markdown::baseAttributes(presentation());
            QTextBlockFormat body;
            body.setAlignment(Qt::AlignLeft);
            body.setLineHeight(28, QTextBlockFormat::FixedHeight);
            cursor.beginEditBlock();
            cursor.insertBlock(body, base);
            cursor.endEditBlock();
            setTextCursor(cursor);
            setCurrentCharFormat(base);
            ensureCursorVisible();
            return;
        }
    }
    const bool erases = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    // A key that may reshape its line is one step with the line's own repair
    // (keepLinesWritable); after a break, a fresh edit block keeps the key
    // out of the step typed before.
    const bool reshapes
        = (erases || !event->text().isEmpty()) && !isReadOnly() && !hasMarkedText() && mayReshapeLine(event);
    if (reshapes || (m_breakCoalescing && !event->text().isEmpty() && !isReadOnly())) {
        // Used up by one key, so the letters that follow join into one step again. Keys without
        // text, such as arrows, leave a pending break in place unless they erase something that
        // may reshape the line.
        m_breakCoalescing = false;
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        QTextEdit::keyPressEvent(event);
        cursor.endEditBlock();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool VelmoraFormattedTextEdit::mayReshapeLine(const QKeyEvent* event) const
{
    const QTextCursor cursor = textCursor();
    // A selection may take in markers or line ends, so it counts as reshaping without a closer
    // look.
    if (cursor.hasSelection())
        return true;
    const bool backspace = event->key() == Qt::Key_Backspace;
    const bool del = event->key() == Qt::Key_Delete;
    // At the start of a line, typed text lands before its marker and Backspace joins it to the
    // line above; at its end, Delete pulls up the next line.
    if ((!del && cursor.atBlockStart()) || (del && cursor.atBlockEnd()))
        return true;
    if (!backspace && !del)
        return false;
    // Erasing part of a marker, a checkbox or a picture: the format of the
    // character before the caret, or after it for Delete.
    const QTextCharFormat format = backspace ? cursor.charFormat() : [&] {
        QTextCursor after = cursor;
        after.movePosition(QTextCursor::NextCharacter);
        return after.charFormat();
    }();
    // Erasing a letter of a heading leaves a heading, so no repair is needed there.
    return startsPlainLine(format) && !format.hasProperty(Markdown::headingLevelKey);
}

void VelmoraFormattedTextEdit::inputMethodEvent(QInputMethodEvent* event)
{
    QTextEdit::inputMethodEvent(event);
    // Sent after the base class has taken up the event, so a listener that asks for the marked
    // text gets the new one.
    if (!isProgrammaticMarkedCommit)
        Q_EMIT markedTextUpdated();
}

void VelmoraFormattedTextEdit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && document()->characterCount() > 1 && !isReadOnly()) {
        const int hit = cursorForPosition(event->position().toPoint()).position();
        const int length = document()->characterCount() - 1;
        // The hit is a place between two characters, the nearest to the pointer. A press on the
        // left half of a box gives the place before it, one on the right half the place after it,
        // so the character on either side is tried.
        for (const int index : { hit, hit - 1 }) {
            if (index >= 0 && index < length && toggleTask(index)) {
                event->accept();
                return;
            }
        }
    }
    QTextEdit::mousePressEvent(event);
}

void VelmoraFormattedTextEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click never flips a box again.
    QTextEdit::mouseDoubleClickEvent(event);
}

void VelmoraFormattedTextEdit::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    // The flag lets one signal out per change of state, so a repeated focus event is not announced
    // twice.
    if (!m_editing) {
        m_editing = true;
        Q_EMIT editingFocusChanged(true);
    }
}

void VelmoraFormattedTextEdit::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    if (m_editing) {
        m_editing = false;
        Q_EMIT editingFocusChanged(false);
    }
}

bool VelmoraFormattedTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    return source && (source->hasText() || source->hasHtml());
}

void VelmoraFormattedTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source || isReadOnly())
        return;
    QString text = VelmoraTextPlainPaste::plainText(*source);
    // The document would make "\r\n" two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (text.isEmpty())
        return;
    // The paste replaces a selection and is one undo step. Base attributes keep it from taking the
    // format of a marker or heading next to it.
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.insertText(text, Markdown::baseAttributes(presentation()));
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

QVariant VelmoraFormattedTextEdit::loadResource(int type, const QUrl& name)
{
    // Records are synced files: no path or address written in one is read.
    // An empty answer would let the document read local files itself, so
    // everything else gets an empty value of its kind.
    const QString source = name.toString();
    if (type == QTextDocument::ImageResource && source.startsWith(QStringLiteral("velmora-guide://"))) {
        // Artwork depends on language, appearance and pixel ratio. A guide name without artwork
        // falls through to the null image below.
        if (const std::optional<QImage> image = VelmoraGuideArtwork::image(
                source, language(), VLAppKitTheme::effectiveAppearance(this), devicePixelRatioF()))
            return *image;
    }
    if (type == QTextDocument::ImageResource)
        return QImage();
    return QByteArray();
}

// ----- highlights -----

void VelmoraFormattedTextEdit::setLocateRanges(const QList<Markdown::DocumentRange>& ranges)
{
    // An equal list causes no repaint. Highlights live outside the document, so setting them adds
    // no undo step and does not change the serialized Markdown.
    if (ranges == m_locateRanges)
        return;
    m_locateRanges = ranges;
    viewport()->update();
}

void VelmoraFormattedTextEdit::setFindMatchRanges(const QList<Markdown::DocumentRange>& ranges)
{
    if (ranges == m_findMatchRanges)
        return;
    m_findMatchRanges = ranges;
    viewport()->update();
}

void VelmoraFormattedTextEdit::setCurrentFindRange(std::optional<Markdown::DocumentRange> range)
{
    if (range == m_currentFindRange)
        return;
    m_currentFindRange = range;
    viewport()->update();
}

QList<QRectF> VelmoraFormattedTextEdit::highlightRects(Markdown::DocumentRange range) const
{
    return highlightRects(range, nullptr);
}

QList<QRectF> VelmoraFormattedTextEdit::highlightRects(
    Markdown::DocumentRange range, QHash<int, QPointF>* origins) const
{
    QList<QRectF> rects;
    QTextDocument* doc = document();
    const int length = doc->characterCount() - 1;
    const int end = range.location + range.length;
    // A range that reaches past the text is refused whole, not clipped. This covers ranges left
    // over from a longer text.
    if (range.length < 1 || range.location < 0 || end > length)
        return rects;
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    for (QTextBlock block = doc->findBlock(range.location); block.isValid() && block.position() < end;
         block = block.next()) {
        // A block's place walks all its lines: asked once per paint.
        QPointF origin;
        if (origins && origins->contains(block.blockNumber())) {
            origin = origins->value(block.blockNumber());
        } else {
            // Asking for the rectangle also lays the paragraph out, so it must come before its
            // lines are read below.
            origin = layout->blockBoundingRect(block).topLeft();
            if (origins)
                origins->insert(block.blockNumber(), origin);
        }
        const QTextLayout* lines = block.layout();
        const int blockStart = block.position();
        // The first line the range reaches, found by halves: one long line
        // wraps into thousands of lines and a find marks thousands of ranges.
        int low = 0;
        int high = lines->lineCount();
        // The line at low starts at or before the range, unless the range began in an earlier
        // paragraph, where low stays 0. With lines starting at 0, 40, 80 and 120 and a range from
        // 85, low goes to 2 and high to 3, which picks the line at 80.
        while (high - low > 1) {
            const int middle = (low + high) / 2;
            if (blockStart + lines->lineAt(middle).textStart() <= range.location)
                low = middle;
            else
                high = middle;
        }
        for (int i = low; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const int lineStart = blockStart + line.textStart();
            if (lineStart >= end)
                break;
            // The range is cut to this line: 30 to 90 over lines of 40 characters gives 30 to 40,
            // 40 to 80 and 80 to 90.
            const int from = std::max(range.location, lineStart);
            const int to = std::min(end, lineStart + line.textLength());
            if (from >= to)
                continue;
            const qreal x1 = line.cursorToX(from - blockStart);
            const qreal x2 = line.cursorToX(to - blockStart);
            // In right-to-left text the end lies left of the start, so the smaller x is taken as
            // the left edge.
            const QRectF rect(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height());
            if (rect.width() > 0 && rect.height() > 0)
                rects.append(rect.translated(origin));
        }
    }
    return rects;
}

QList<QRectF> VelmoraFormattedTextEdit::outlineBlocks() const
{
    QList<QRectF> rects;
    // The table of paragraph places is shared by the ranges of this one call and then dropped,
    // because an edit or a new width moves the paragraphs.
    QHash<int, QPointF> origins;
    for (const Markdown::DocumentRange& range : m_locateRanges) {
        if (range.length > 0)
            rects.append(highlightRects(range, &origins));
    }
    if (rects.isEmpty())
        return {};
    return LongSessionLocateBlockMerger::mergedRects(rects);
}

QList<VelmoraFormattedTextEdit::FindFill> VelmoraFormattedTextEdit::findFills(int from, int to) const
{
    QList<FindFill> fills;
    QHash<int, QPointF> origins;
    for (const Markdown::DocumentRange& match : m_findMatchRanges) {
        // Compared by text position, which needs no layout, so matches outside the painted part
        // cost next to nothing.
        if (match.location + match.length < from || match.location > to)
            continue;
        const bool current = m_currentFindRange && *m_currentFindRange == match;
        // A match that wraps gives one fill per line, each a pixel wider on both sides. They share
        // the current flag, so the whole match has one colour.
        for (const QRectF& rect : highlightRects(match, &origins))
            fills.append({ rect.adjusted(-1, 0, 1, 0), current });
    }
    return fills;
}

void VelmoraFormattedTextEdit::paintEvent(QPaintEvent* event)
{
    // The event speaks in viewport coordinates, the rectangles in those of the document; the
    // scroll position converts between them.
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF dirty = QRectF(event->rect()).translated(offset);
    {
        // This painter must be gone before the base class opens its own on the same viewport,
        // hence the inner scope. Painting first puts the highlights behind the text.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-offset);
        const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
        const bool contrast = VLAppKitTheme::accessibility(this).increaseContrast;
        const QList<QRectF> blocks = outlineBlocks();
        if (!blocks.isEmpty()) {
            painter.setPen(QPen(VLColor::vlTextPrimary().resolve(appearance, 0.52), 1));
            painter.setBrush(Qt::NoBrush);
            for (const QRectF& block : blocks) {
                // The 4 at the sides matches kOutlineRoom; a larger value would be cut off at the
                // viewport's edge.
                const QRectF grown = block.adjusted(-4, -2, 4, 2);
                if (grown.intersects(dirty))
                    painter.drawRoundedRect(grown, 6, 6);
            }
        }
        // Only the matches in the painted part: a find may mark thousands.
        QAbstractTextDocumentLayout* layout = document()->documentLayout();
        // Both ends are widened by one character so that a match touching the edge is not missed.
        // A hit test that finds nothing gives -1, which makes last 0, and the search then has no
        // upper limit.
        const int first = std::max(0, layout->hitTest(dirty.topLeft(), Qt::FuzzyHit) - 1);
        const int last = layout->hitTest(dirty.bottomRight(), Qt::FuzzyHit) + 1;
        const QList<FindFill> fills = findFills(first, last < 1 ? std::numeric_limits<int>::max() : last);
        if (!fills.isEmpty()) {
            const QColor current = LongSessionFindHighlightPalette::currentFill(appearance, contrast);
            const QColor match = LongSessionFindHighlightPalette::matchFill(appearance, contrast);
            painter.setPen(Qt::NoPen);
            for (const FindFill& fill : fills) {
                // A long match can begin in the painted part and end far below it, so its single
                // rectangles are tested too.
                if (!fill.rect.intersects(dirty))
                    continue;
                painter.setBrush(fill.current ? current : match);
                painter.drawRoundedRect(fill.rect, 2, 2);
            }
        }
    }
    QTextEdit::paintEvent(event);
}

// ----- the reading column -----

int VelmoraFormattedTextEdit::horizontalInset(int width)
{
    // A width of 1000 leaves 190 on each side of the column. At 640 the half would be 10, so the
    // minimum of 16 applies, as it does when the window is narrower than the column.
    return std::max(int(std::floor((width - kColumnWidth) * 0.5)), kMinimumInset);
}

void VelmoraFormattedTextEdit::prepareDocumentFrame()
{
    QTextFrame* root = document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    // Leaving equal margins alone avoids a needless undo step.
    if (format.leftMargin() == kOutlineRoom && format.rightMargin() == kOutlineRoom
        && format.topMargin() == kVerticalInset && format.bottomMargin() == kVerticalInset)
        return;
    format.setLeftMargin(kOutlineRoom);
    format.setRightMargin(kOutlineRoom);
    format.setTopMargin(kVerticalInset);
    format.setBottomMargin(kVerticalInset);
    // A frame format change is an undo step of its own in Qt, so it is made
    // only on a document whose history is about to start.
    const bool hadHistory = document()->isUndoAvailable() || document()->isRedoAvailable();
    root->setFrameFormat(format);
    // Removes the step just made by the frame. With earlier steps present the history is kept,
    // because clearing it would take the person's own edits with it.
    if (!hadHistory)
        document()->clearUndoRedoStacks();
}

void VelmoraFormattedTextEdit::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    updateReadingColumn();
}

void VelmoraFormattedTextEdit::showEvent(QShowEvent* event)
{
    // A text edit shown for the first time scrolls its cursor into view.
    // A text loaded before that leaves the cursor at its end: the view
    // keeps the scroll it had, the top unless a load asked for its end.
    const int scrolled = verticalScrollBar()->value();
    QTextEdit::showEvent(event);
    verticalScrollBar()->setValue(scrolled);
}

void VelmoraFormattedTextEdit::refreshPalette()
{
    const QPalette kit = VLAppKitTheme::palette(VLAppKitTheme::effectiveAppearance(this));
    // Starts from the editor's present palette and changes four roles, leaving the others alone.
    QPalette next = palette();
    const QColor background = editorBackground(VLAppKitTheme::effectiveAppearance(this));
    next.setColor(QPalette::Base, background);
    next.setColor(QPalette::Window, background);
    next.setColor(QPalette::Highlight, kit.color(QPalette::Highlight));
    next.setColor(QPalette::HighlightedText, kit.color(QPalette::HighlightedText));
    // Setting a palette sends a change event, so an equal one is not set.
    if (next != palette())
        setPalette(next);
}

void VelmoraFormattedTextEdit::updateReadingColumn()
{
    // The column's side margins are viewport margins, not document margins:
    // changing a document's frame would become a step of the undo history.
    const int inset = horizontalInset(width());
    if (inset != m_horizontalInset || viewportMargins().left() != inset - kOutlineRoom) {
        m_horizontalInset = inset;
        // The frame's own side margin makes up the difference. At a width of 1000 the margins are
        // 186, the viewport is 628 wide, and 4 off each side leave the text its 620.
        setViewportMargins(inset - kOutlineRoom, 0, inset - kOutlineRoom, 0);
    }
    // The text wraps at the viewport's width, which QTextEdit takes up only
    // from a resize event of the viewport. On the first show the viewport is
    // still hidden when its margins change and gets no such event, so the
    // text would keep the wider width of the old margins and run past the
    // column's right edge.
    const int textWidth = viewport()->width();
    // A height of -1 means no page breaks: the text runs on as one page of this width.
    if (document()->pageSize().width() != textWidth)
        document()->setPageSize(QSizeF(textWidth, -1));
}

} // namespace velmora
