/*
 * Shows a long plain text in a centred reading column, takes edits when allowed, and paints source
 * outlines and find matches beneath the glyphs. State arrives through apply, which updates the
 * text first, then editability, then find matches, because matches are measured against the text
 * just set. Ranges come in as grapheme positions and are kept as UTF-16 ranges, which is how the
 * document counts. Scrolling is put off to one queued layout pass that serves either a pending
 * range or the end. Changes made by the view itself run under m_applyingExternalText, so that
 * textEdited reports only the person's own edits.
 */
#include "VelmoraTrovik/longsession/views/LongSessionTextScrollView.h"

#include "VelmoraTrovik/designkit/LongSessionFindHighlightPalette.h"
#include "VelmoraTrovik/designkit/LongSessionLocateBlockMerger.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLOverlayScrollStyle.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Text size and fixed line pitch in pixels, then the insets around the text and the widest the
// column gets.
constexpr qreal kFontSize = 16;
constexpr qreal kLineHeight = 28;
constexpr qreal kVerticalInset = 16;
constexpr qreal kMinimumHorizontalInset = 16;
constexpr qreal kColumnWidth = 620;

QColor backgroundColor(VLAppearance appearance)
{
    return VLAppKitTheme::isDark(appearance) ? QColor(28, 29, 33) : QColor(Qt::white);
}

QTextBlockFormat readingBlockFormat()
{
    QTextBlockFormat format;
    format.setLineHeight(kLineHeight, QTextBlockFormat::FixedHeight);
    format.setAlignment(Qt::AlignLeft);
    return format;
}

// True only when the whole of inner is inside start to end. A partial overlap gives false.
bool lies(TextRange inner, qsizetype start, qsizetype end)
{
    return inner.location >= start && inner.end() <= end;
}

} // namespace

LongSessionTextScrollView::LongSessionTextScrollView(
    VLSystemAppearance& appearance, AppLanguage language, QWidget* parent)
    : QTextEdit(parent), m_appearance(appearance), m_language(language)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Pasted text arrives without its formatting, so the document keeps one look.
    setAcceptRichText(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(true);
    // Outside the Tab chain: a click gives it focus.
    setFocusPolicy(Qt::ClickFocus);
    setTabChangesFocus(true);
    setFont(VLFont::system(kFontSize, VLFontWeight::regular, m_language));
    // The root frame's margins do all the insetting, and a document margin would add to them.
    document()->setDocumentMargin(0);
    setCurrentCharFormat(QTextCharFormat());
    QTextCursor(document()).setBlockFormat(readingBlockFormat());
    VLOverlayScrollStyle::configure(this);
    refreshPalette();
    updateReadingColumn();

    // Connected after the setup above, so that formatting the empty document is not taken for an
    // edit.
    connect(this, &QTextEdit::textChanged, this, &LongSessionTextScrollView::onTextChanged);
    // Selecting a match removes its fill and deselecting brings it back, so the whole viewport is
    // repainted.
    connect(this, &QTextEdit::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&m_appearance, &VLSystemAppearance::accessibilityChanged, this, [this] {
        refreshPalette();
        viewport()->update();
    });
    connect(&m_appearance, &VLSystemAppearance::appearanceChanged, this, [this] {
        refreshPalette();
        viewport()->update();
    });
}

LongSessionTextScrollView::~LongSessionTextScrollView() = default;

// May be called again with the same view: unchanged text, ranges and find state do no work beyond
// the comparisons. Find comes last so that its scroll target replaces the one setText left.
void LongSessionTextScrollView::apply(const LongSessionReadOnlyTextView& view)
{
    m_applyingExternalText = true;
    setText(view.text, view.scrollToEndOnLoad, view.highlightRanges);
    m_applyingExternalText = false;
    // The two flags are opposites, so equal values mean the mode has to change. setReadOnly sets
    // interaction flags of its own, so the wanted ones must follow it.
    if (isReadOnly() == view.isEditable) {
        setReadOnly(!view.isEditable);
        setTextInteractionFlags(view.isEditable ? Qt::TextEditorInteraction
                                                : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    setFindHighlights(view.findMatchRanges, view.currentFindIndex);
    // A match is selected and scrolled to once per nonce. Later calls with the same nonce leave
    // the person's selection and scroll position alone. The nonce is used up even when there is no
    // current match.
    if (view.findSelectionNonce != m_lastFindSelectionNonce) {
        m_lastFindSelectionNonce = view.findSelectionNonce;
        if (m_currentFindRange) {
            QTextCursor cursor(document());
            cursor.setPosition(int(m_currentFindRange->location));
            cursor.setPosition(int(m_currentFindRange->end()), QTextCursor::KeepAnchor);
            setTextCursor(cursor);
            m_pendingVisibleRange = m_currentFindRange;
            m_needsScrollToEnd = false;
            scheduleLayoutPass();
        }
    }
}

// Brings the document to the given text with as little new layout as possible, then converts the
// highlights and sets the scroll target. Same text with the same ranges returns before any
// scrolling is requested.
void LongSessionTextScrollView::setText(
    const QString& text, bool scrollToEnd, const QList<GraphemeIndex::Range>& highlightRanges)
{
    if (m_renderedText && *m_renderedText == text) {
        if (m_requestedHighlightRanges == highlightRanges)
            return;
    } else {
        const std::optional<QString> previous = std::exchange(m_renderedText, text);
        // While the document still holds the last text set from outside, that stored copy stands
        // in for it and spares a read of the whole document. After an edit the document itself
        // must be read.
        const bool known = m_documentHoldsRendered && previous;
        // The person's own edit coming back keeps its selection and undo.
        const QString shown = known ? *previous : toPlainText();
        m_documentHoldsRendered = true;
        if (shown != text) {
            // A text that continues the one shown (more of it, or only its
            // last line redone, as a recognition tail is) keeps the reader's
            // place unless the end is followed; any other text starts from
            // its top.
            const qsizetype settled = shown.lastIndexOf(u'\n');
            // For example "A\nhallo" followed by "A\nhello" continues, since both begin with the
            // settled line "A". A single line with no break counts as continued only if the new
            // text starts with all of it.
            const bool continues = !shown.isEmpty()
                && (text.startsWith(shown)
                    || (settled > 0 && QStringView(text).left(settled) == QStringView(shown).left(settled)));
            const int kept = verticalScrollBar()->value();
            // A live transcript grows at its end many times a minute, and a
            // long record changes in one place at a time: only what changed
            // is laid out again.
            if (known)
                replaceChangedPart(shown, text);
            else
                replaceDocument(text);
            // The replacement can move the scroll bar, so the old value is put back. When the end
            // is followed nothing is set here, as the layout pass scrolls there.
            if (continues && !scrollToEnd)
                verticalScrollBar()->setValue(kept);
            else if (!continues)
                verticalScrollBar()->setValue(0);
            // The old ranges were measured in the old text.
            m_highlightedRanges.clear();
            m_needsScrollToEnd = scrollToEnd;
        }
    }
    m_requestedHighlightRanges = highlightRanges;
    const QList<TextRange> converted
        = highlightRanges.isEmpty() ? QList<TextRange> {} : utf16Ranges(highlightRanges, indexOf(text));
    if (converted != m_highlightedRanges) {
        m_highlightedRanges = converted;
        viewport()->update();
    }
    // Locating a source wins over scrolling to the end.
    if (!m_highlightedRanges.isEmpty()) {
        m_pendingVisibleRange = m_highlightedRanges.first();
        m_needsScrollToEnd = false;
    } else {
        // Leaves m_needsScrollToEnd as it is. A pending range and a scroll to the end are thus not
        // both set after this point.
        m_pendingVisibleRange.reset();
    }
    scheduleLayoutPass();
}

// Used when the stored text can't be relied on to match the document, as with the first text or
// after an edit. Turning undo off drops the history, so the person can't undo back into a text
// that was replaced.
void LongSessionTextScrollView::replaceDocument(const QString& text)
{
    // Saved and restored, not just cleared, because the caller may already have the flag set.
    const bool applying = m_applyingExternalText;
    m_applyingExternalText = true;
    QTextDocument* doc = document();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    // The clear removed the coloured tail, so there is no styled part left to rewrite.
    m_styledTailStart.reset();
    // Margins and line height first, so the long text is laid out once.
    updateReadingColumn();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.setBlockFormat(readingBlockFormat());
    cursor.insertText(text);
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(true);
    setCurrentCharFormat(QTextCharFormat());
    m_applyingExternalText = applying;
}

// Replaces only the stretch between the common start and the common end. From "abcd" to "abXd" the
// start is 2 and the end 1, so just "c" is selected and becomes "X". The text in shown must be
// exactly what the document holds, as its indexes are used as cursor positions.
void LongSessionTextScrollView::replaceChangedPart(const QString& shown, const QString& text)
{
    const bool applying = m_applyingExternalText;
    m_applyingExternalText = true;
    qsizetype common
        = std::mismatch(shown.begin(), shown.end(), text.begin(), text.end()).first - shown.begin();
    // A coloured tail is written again in the plain colour, so nothing of it
    // is kept as the common end either.
    const bool styledTail = m_styledTailStart.has_value();
    // Pulls the common start back to where the colour begins and forgets the tail, so that
    // everything from there on is inserted again in the default format.
    if (styledTail)
        common = std::min(common, *std::exchange(m_styledTailStart, std::nullopt));
    // Never between the two halves of a surrogate pair.
    if (common > 0 && common < text.size() && text[common].isLowSurrogate())
        --common;
    // The common end, not reaching back into the common start of either.
    qsizetype end = 0;
    if (!styledTail) {
        // From "aa" to "aaa" the common start is 2, which leaves a room of 0 and inserts one "a".
        // Without this limit the same two letters would also count as the end, and the selection
        // would run backwards.
        const qsizetype room = std::min(shown.size(), text.size()) - common;
        while (end < room && shown[shown.size() - 1 - end] == text[text.size() - 1 - end])
            ++end;
        // If the common end opens with a low surrogate, its high half differs, so the low half is
        // given up and the pair is replaced whole.
        if (end > 0 && end < text.size() && text[text.size() - end].isLowSurrogate())
            --end;
    }
    QTextDocument* doc = document();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.setPosition(int(common));
    if (end == 0)
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    else
        cursor.setPosition(int(shown.size() - end), QTextCursor::KeepAnchor);
    cursor.insertText(text.mid(common, text.size() - end - common), QTextCharFormat());
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(true);
    m_applyingExternalText = applying;
}

// Colours the text from start to the end of the document. The start is remembered because the next
// partial replacement has to write this stretch again without the colour.
void LongSessionTextScrollView::setTailForeground(qsizetype start, const QColor& color)
{
    const bool applying = m_applyingExternalText;
    m_applyingExternalText = true;
    QTextCursor cursor(document());
    // characterCount includes the closing paragraph mark, so the last valid cursor position is one
    // less.
    cursor.setPosition(int(std::clamp<qsizetype>(start, 0, document()->characterCount() - 1)));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setForeground(color);
    cursor.mergeCharFormat(format);
    m_styledTailStart = start;
    m_applyingExternalText = applying;
}

// Matches are measured against the text last set from outside, or against the document if none was
// set. Conversion is skipped while text, matches and current index are all unchanged.
void LongSessionTextScrollView::setFindHighlights(
    const QList<GraphemeIndex::Range>& matches, std::optional<qsizetype> currentIndex)
{
    const QString reference = m_renderedText ? *m_renderedText : toPlainText();
    if (m_findHighlightsText && *m_findHighlightsText == reference && m_requestedFindRanges == matches
        && m_requestedFindIndex == currentIndex) {
        applyFindSelectionAppearance(!matches.isEmpty());
        return;
    }
    m_requestedFindRanges = matches;
    m_requestedFindIndex = currentIndex;
    m_findHighlightsText = reference;
    m_findMatchRanges = matches.isEmpty() ? QList<TextRange> {} : utf16Ranges(matches, indexOf(reference));
    m_currentFindRange.reset();
    // An index outside the converted list leaves no current match, and the matches then share one
    // fill.
    if (currentIndex && *currentIndex >= 0 && *currentIndex < m_findMatchRanges.size())
        m_currentFindRange = m_findMatchRanges.at(*currentIndex);
    applyFindSelectionAppearance(!m_findMatchRanges.isEmpty());
    viewport()->update();
}

// With find active the selection takes the current match's colour, so a selected match, which gets
// no fill of its own, still looks like the current one.
void LongSessionTextScrollView::applyFindSelectionAppearance(bool active)
{
    if (m_findSelectionActive == active)
        return;
    m_findSelectionActive = active;
    refreshPalette();
    viewport()->update();
}

QList<TextRange> LongSessionTextScrollView::utf16Ranges(
    const QList<GraphemeIndex::Range>& ranges, const QString& text)
{
    if (ranges.isEmpty())
        return {};
    return utf16Ranges(ranges, GraphemeIndex(text));
}

QList<TextRange> LongSessionTextScrollView::utf16Ranges(
    const QList<GraphemeIndex::Range>& ranges, const GraphemeIndex& index)
{
    QList<TextRange> converted;
    for (const GraphemeIndex::Range& range : ranges) {
        // Empty ranges and those reaching outside the text are dropped, so the result can be
        // shorter than the input.
        if (range.start < 0 || range.count <= 0 || range.end() > index.count())
            continue;
        converted.append(index.utf16Range(range));
    }
    return converted;
}

// Centres a 620 wide column: a width of 1000 gives (1000 - 620) / 2 = 190 on each side. At 640
// that would be 10, so the minimum of 16 applies and the column narrows instead.
int LongSessionTextScrollView::horizontalInset(qreal contentWidth)
{
    return int(std::max(std::floor((contentWidth - kColumnWidth) / 2), kMinimumHorizontalInset));
}

// Gives one rectangle per visual line the range touches, in document coordinates. A range that is
// empty or runs past the text gives none, so a stale range paints nothing.
QList<QRectF> LongSessionTextScrollView::highlightRects(TextRange range) const
{
    QList<QRectF> rects;
    QTextDocument* doc = document();
    // The last position of a document is its closing paragraph mark.
    const qsizetype length = doc->characterCount() - 1;
    if (range.length < 1 || range.location < 0 || range.end() > length)
        return rects;
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    for (QTextBlock block = doc->findBlock(int(range.location));
         block.isValid() && block.position() < range.end(); block = block.next()) {
        // Asked for before the lines are read, since this call makes the layout reach the block.
        // Line positions are relative to the block, hence the shift by its origin.
        const QPointF origin = layout->blockBoundingRect(block).topLeft();
        const QTextLayout* lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const qsizetype lineStart = block.position() + line.textStart();
            const qsizetype from = std::max(range.location, lineStart);
            const qsizetype to = std::min(range.end(), lineStart + line.textLength());
            if (from >= to)
                continue;
            const qreal x1 = line.cursorToX(int(from - block.position()));
            const qreal x2 = line.cursorToX(int(to - block.position()));
            // In right-to-left text the end lies left of the start, so the smaller x is the left
            // edge.
            const QRectF rect(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height());
            if (rect.width() > 0 && rect.height() > 0)
                rects.append(rect.translated(origin));
        }
    }
    return rects;
}

QList<QRectF> LongSessionTextScrollView::outlineBlocks() const
{
    if (m_highlightedRanges.isEmpty())
        return {};
    QList<QRectF> rects;
    for (const TextRange& range : m_highlightedRanges)
        rects.append(highlightRects(range));
    return LongSessionLocateBlockMerger::mergedRects(rects);
}

QList<LongSessionTextScrollView::FindFill> LongSessionTextScrollView::findFills() const
{
    QList<FindFill> fills;
    if (m_findMatchRanges.isEmpty())
        return fills;
    const QTextCursor cursor = textCursor();
    const bool hasSelection = cursor.hasSelection();
    const qsizetype selectionStart = cursor.selectionStart();
    const qsizetype selectionEnd = cursor.selectionEnd();
    for (const TextRange& match : m_findMatchRanges) {
        // The selection colours show a selected match.
        if (hasSelection && lies(match, selectionStart, selectionEnd))
            continue;
        const bool current = m_currentFindRange && *m_currentFindRange == match;
        // Widened by one pixel on each side so the fill shows a little beyond the glyphs.
        for (const QRectF& rect : highlightRects(match))
            fills.append({ rect.adjusted(-1, 0, 1, 0), current });
    }
    return fills;
}

// Asks whether anything is connected to findRequested. Without a listener Ctrl+F is left for
// others to handle.
bool LongSessionTextScrollView::routesFind() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&LongSessionTextScrollView::findRequested));
}

bool LongSessionTextScrollView::event(QEvent* event)
{
    // Claim Ctrl+F before a window shortcut does, when the window's find
    // field listens.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Find) && routesFind()) {
            // An accepted override comes back as an ordinary key press, which keyPressEvent turns
            // into findRequested.
            event->accept();
            return true;
        }
    }
    // Moved into another window: its appearance may differ.
    if (event->type() == QEvent::ParentChange)
        refreshPalette();
    return QTextEdit::event(event);
}

void LongSessionTextScrollView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Find)) {
        if (routesFind()) {
            event->accept();
            Q_EMIT findRequested();
            return;
        }
        // Ignored so that the key goes on to the parent widget, and not passed to QTextEdit.
        event->ignore();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void LongSessionTextScrollView::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    // refreshPalette sets the palette itself, which sends this same event. The flag stops it from
    // calling itself again.
    if (event->type() == QEvent::PaletteChange && !m_settingPalette)
        refreshPalette();
}

void LongSessionTextScrollView::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    if (!isReadOnly() && !m_editing) {
        m_editing = true;
        Q_EMIT editingFocusChanged(true);
    }
}

void LongSessionTextScrollView::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    // Tests m_editing and not the read-only state, so a view made read-only while focused still
    // reports the end of editing.
    if (m_editing) {
        m_editing = false;
        Q_EMIT editingFocusChanged(false);
    }
}

// Draws outlines and fills first and lets QTextEdit draw the text over them. The inner scope ends
// this painter before QTextEdit opens its own on the same viewport.
void LongSessionTextScrollView::paintEvent(QPaintEvent* event)
{
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // Moved into document coordinates, in which the outlines and fills are given, so those outside
    // the exposed area can be skipped.
    const QRectF dirty = QRectF(event->rect()).translated(offset);
    {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-offset);
        const QList<QRectF> blocks = outlineBlocks();
        if (!blocks.isEmpty()) {
            QColor stroke = VLColor::vlTextPrimary().resolve(this);
            stroke.setAlphaF(0.52f);
            QPen pen(stroke, 1);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            for (const QRectF& block : blocks) {
                const QRectF grown = block.adjusted(-4, -2, 4, 2);
                if (grown.intersects(dirty))
                    painter.drawRoundedRect(grown, 6, 6);
            }
        }
        const QList<FindFill> fills = findFills();
        if (!fills.isEmpty()) {
            const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
            const bool contrast = VLAppKitTheme::accessibility(this).increaseContrast;
            const QColor current = LongSessionFindHighlightPalette::currentFill(appearance, contrast);
            const QColor match = LongSessionFindHighlightPalette::matchFill(appearance, contrast);
            painter.setPen(Qt::NoPen);
            for (const FindFill& fill : fills) {
                if (!fill.rect.intersects(dirty))
                    continue;
                painter.setBrush(fill.current ? current : match);
                painter.drawRoundedRect(fill.rect, 2, 2);
            }
        }
    }
    QTextEdit::paintEvent(event);
}

void LongSessionTextScrollView::resizeEvent(QResizeEvent* event)
{
    // A view shown again gets the size it was given while hidden without
    // the one before: at the width the text was laid out for, it is not
    // laid out again (a two-hour transcript each time its page shows).
    const int width = event->size().width();
    if (!event->oldSize().isValid() && width == m_laidOutWidth) {
        // QTextEdit lays the text out again only when the old and new widths differ, so the event
        // is repeated with the current width as the old one.
        QResizeEvent known(event->size(), QSize(width, event->size().height()));
        QTextEdit::resizeEvent(&known);
    } else {
        QTextEdit::resizeEvent(event);
    }
    m_laidOutWidth = width;
    // The side insets depend on the width, so they follow each resize.
    updateReadingColumn();
}

void LongSessionTextScrollView::refreshPalette()
{
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    const QPalette kit = VLAppKitTheme::palette(appearance);
    QPalette next = palette();
    const QColor background = backgroundColor(appearance);
    next.setColor(QPalette::Base, background);
    next.setColor(QPalette::Window, background);
    next.setColor(QPalette::Text, VLColor::vlTextReading().resolve(appearance));
    if (m_findSelectionActive) {
        const bool contrast = VLAppKitTheme::accessibility(this).increaseContrast;
        next.setColor(
            QPalette::Highlight, LongSessionFindHighlightPalette::currentFill(appearance, contrast));
        next.setColor(QPalette::HighlightedText, VLColor::vlTextReading().resolve(appearance));
    } else {
        next.setColor(QPalette::Highlight, kit.color(QPalette::Highlight));
        next.setColor(QPalette::HighlightedText, kit.color(QPalette::HighlightedText));
    }
    // Palette equality leaves out which roles were set explicitly, so the resolve mask is compared
    // too.
    if (next == palette() && next.resolveMask() == palette().resolveMask())
        return;
    m_settingPalette = true;
    setPalette(next);
    m_settingPalette = false;
}

void LongSessionTextScrollView::updateReadingColumn()
{
    const QSize size = viewport()->size();
    // Without a real size the inset would be worked out from nothing and force a layout that is
    // soon thrown away.
    if (size.width() <= 0 || size.height() <= 0)
        return;
    const qreal inset = horizontalInset(size.width());
    QTextFrame* root = document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    // Setting the frame format lays out the whole document, so equal margins return first.
    if (format.leftMargin() == inset && format.rightMargin() == inset && format.topMargin() == kVerticalInset
        && format.bottomMargin() == kVerticalInset)
        return;
    format.setLeftMargin(inset);
    format.setRightMargin(inset);
    format.setTopMargin(kVerticalInset);
    format.setBottomMargin(kVerticalInset);
    const bool applying = m_applyingExternalText;
    m_applyingExternalText = true;
    root->setFrameFormat(format);
    m_applyingExternalText = applying;
}

// Several requests before the event loop runs end in one pass, which sees the state left by the
// last of them.
void LongSessionTextScrollView::scheduleLayoutPass()
{
    if (m_layoutPassScheduled)
        return;
    m_layoutPassScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [view = QPointer<LongSessionTextScrollView>(this)] {
            if (view)
                view->runLayoutPass();
        },
        Qt::QueuedConnection);
}

void LongSessionTextScrollView::runLayoutPass()
{
    // Cleared first, so that a request made during the pass queues another one.
    m_layoutPassScheduled = false;
    const QSize size = viewport()->size();
    // Pending targets stay set here and wait for the next scheduled pass.
    if (size.width() <= 0 || size.height() <= 0)
        return;
    updateReadingColumn();
    if (m_pendingVisibleRange) {
        const TextRange range = *m_pendingVisibleRange;
        m_pendingVisibleRange.reset();
        scrollRangeIntoView(range);
        viewport()->update();
    }
    if (m_needsScrollToEnd) {
        m_needsScrollToEnd = false;
        // Lays the document out to its end, which sets the scroll range.
        document()->documentLayout()->blockBoundingRect(document()->lastBlock());
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
}

// Scrolls only as far as needed to show the range with 16 pixels around it, and not at all if it
// is already visible.
void LongSessionTextScrollView::scrollRangeIntoView(TextRange range)
{
    const QList<QRectF> rects = highlightRects(range);
    if (rects.isEmpty())
        return;
    QRectF target = rects.first();
    for (const QRectF& rect : rects)
        target = target.united(rect);
    // Keeps the scroll range current for the layout just made.
    document()->documentLayout()->blockBoundingRect(document()->findBlock(int(range.end())));
    QScrollBar* bar = verticalScrollBar();
    const int top = int(std::floor(target.top() - kVerticalInset));
    const int bottom = int(std::ceil(target.bottom() + kVerticalInset));
    const int visible = viewport()->height();
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + visible)
        bar->setValue(std::min(top, bottom - visible));
}

// Keeps one index for the last text asked about, so highlights and find matches on the same text
// share it. The reference holds until a call with a different text rebuilds the index.
const GraphemeIndex& LongSessionTextScrollView::indexOf(const QString& text)
{
    if (!m_textIndex || m_textIndex->text() != text)
        m_textIndex.emplace(text);
    return *m_textIndex;
}

void LongSessionTextScrollView::onTextChanged()
{
    if (m_applyingExternalText)
        return;
    // m_renderedText no longer describes the document, so the next setText with a different text
    // compares against the document itself.
    m_documentHoldsRendered = false;
    Q_EMIT textEdited(toPlainText());
}

} // namespace velmora
