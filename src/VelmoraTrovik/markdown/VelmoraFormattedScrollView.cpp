/*
 * Markdown goes into the editor through setMarkdownText, which weighs whether a render is needed,
 * and render, which fills the document in steps driven by a zero-delay timer. finishRender closes
 * both the short and the long path: it resets the history, restores what was asked for and emits
 * rendered(). Highlights set during a fill wait for that point, because their positions need the
 * whole text. Scrolling and the first focus are queued to a later turn of the event loop, each
 * with a flag that keeps a second call from being queued.
 */
#include "VelmoraTrovik/markdown/VelmoraFormattedScrollView.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownSerializationCache.h"

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <utility>

namespace velmora {

namespace Markdown = VelmoraInlineMarkdown;
using DocumentRange = Markdown::DocumentRange;

namespace {

// Space in pixels left above and below a range that is scrolled into view.
constexpr int kRevealMargin = 12;
// About how many characters of a text are laid into the editor in one turn.
constexpr qsizetype kFillStepCharacters = 8000;

template <typename Range> bool sameRanges(const QList<Range>& a, const QList<Range>& b)
{
    // Ranges are compared pairwise in order, so the same ranges in another order count as
    // different.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].lower != b[i].lower || a[i].upper != b[i].upper)
            return false;
    }
    return true;
}

} // namespace

VelmoraFormattedScrollView::VelmoraFormattedScrollView(
    const UserDefaults& defaults, LanguageProvider language, VLSystemAppearance* appearance, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_fillTimer.setSingleShot(true);
    // With no delay the timer fires once the waiting events are handled, so input and painting get
    // their turn between two fill steps. It is single-shot, and continueFill starts it again while
    // text is left.
    m_fillTimer.setInterval(0);
    connect(&m_fillTimer, &QTimer::timeout, this, &VelmoraFormattedScrollView::continueFill);
    m_textView = new VelmoraFormattedTextEdit(defaults, std::move(language), this);
    m_textView->setObjectName(QStringLiteral("markdown.text"));
    layout->addWidget(m_textView);
    if (appearance) {
        connect(appearance, &VLSystemAppearance::appearanceChanged, this,
            &VelmoraFormattedScrollView::appearanceMayHaveChanged);
        // Contrast is read while the highlights are painted, so a repaint is enough here and the
        // text is not rendered again.
        connect(appearance, &VLSystemAppearance::accessibilityChanged, m_textView->viewport(),
            qOverload<>(&QWidget::update));
    }
}

VelmoraFormattedScrollView::~VelmoraFormattedScrollView()
{
    // The editor loses its focus while it is taken down: nobody may hear it.
    // Its signals are blocked, not disconnected: Qt's accessibility cache
    // hears of its end through its destroyed(), which still goes out, and
    // drops its accessible object then.
    m_textView->blockSignals(true);
    // This callback is a plain function, not a signal, so blocking signals does not silence it.
    m_textView->onHistoryChange = nullptr;
}

// ----- rendering -----

void VelmoraFormattedScrollView::setMarkdownText(const QString& markdown, bool scrollToEnd, bool force)
{
    // Replacing the document now would destroy the open composition. m_renderedMarkdown stays as
    // it was, so the same text passed later is not mistaken for one already shown. A forced call
    // leaves a flag that the owner can read and clear; an unforced one leaves no trace.
    if (m_textView->hasMarkedText()) {
        if (force)
            m_pendingForceRenderAfterMarkedText = true;
        return;
    }
    m_pendingForceRenderAfterMarkedText = false;
    // A forced render skips both comparisons below, since a theme change needs new colours for
    // unchanged text, and it keeps the selection.
    if (force) {
        m_renderedMarkdown = markdown;
        render(markdown, true, scrollToEnd);
        return;
    }
    if (m_renderedMarkdown == markdown)
        return;
    // Recorded before the document is compared, so when the editor already holds this text the
    // next call ends at the cheap string comparison above and nothing is serialized.
    m_renderedMarkdown = markdown;
    QTextDocument* document = m_textView->document();
    // A text still being filled in is another one: it is built anew.
    if (!m_fill && document->characterCount() > 1
        && VelmoraMarkdownSerializationCache::serialize(*document) == markdown)
        return;
    render(markdown, false, scrollToEnd);
}

void VelmoraFormattedScrollView::render(const QString& markdown, bool keepSelection, bool scrollToEnd)
{
    // A selection made in a text not yet whole is not kept.
    const VelmoraFormattedTextEdit::Selection saved = m_fill
        ? VelmoraFormattedTextEdit::Selection { m_fillEnd.selectionAnchor, m_fillEnd.selectionPosition }
        : m_textView->selection();
    const Markdown::Presentation presentation = m_textView->presentation();
    // Set before the fill touches the document, so that whoever hears the resulting change signals
    // can tell from isRendering() that they do not come from typing.
    m_rendering = true;
    auto fill = std::make_unique<Markdown::DocumentFill>(markdown, *m_textView->document(), presentation);
    // Stored before the first step, because a short text is finished by that step and finishRender
    // reads these values at once.
    m_fillEnd = FillEnd { saved.anchor, saved.position, keepSelection, scrollToEnd, presentation.appearance };
    // A text of 500 characters is whole after this one step, so rendered() goes out before
    // setMarkdownText returns. One of 20000 takes about three steps, and rendered() follows in a
    // later turn.
    if (fill->step(kFillStepCharacters)) {
        m_fill.reset();
        finishRender();
        return;
    }
    // A long text is filled in over the next turns. Until it is whole the
    // editor takes no typing and hands nothing back, so nothing the person
    // does meanwhile can write a part of the text over the whole.
    if (!m_fill) {
        // Saved for the first of several overlapping fills alone: a second one would find the
        // editor read-only through the first and save that as the person's setting.
        m_readOnlyBeforeFill = m_textView->isReadOnly();
        m_textView->setReadOnly(true);
    }
    m_fill = std::move(fill);
    m_fillTimer.start();
}

void VelmoraFormattedScrollView::continueFill()
{
    // The timer may still fire after a newer, shorter text was rendered in one step and dropped
    // the fill.
    if (!m_fill)
        return;
    if (!m_fill->step(kFillStepCharacters)) {
        m_fillTimer.start();
        return;
    }
    // Dropped before finishRender, which replays the deferred highlights: while m_fill is set,
    // those calls would just be deferred again.
    m_fill.reset();
    m_textView->setReadOnly(m_readOnlyBeforeFill);
    finishRender();
}

void VelmoraFormattedScrollView::finishRender()
{
    // The frame comes before the history is cleared, since a changed frame format would otherwise
    // stay behind as a step to undo.
    m_textView->prepareDocumentFrame();
    m_textView->clearEditHistory();
    m_rendering = false;
    m_renderedAppearance = m_fillEnd.appearance;
    // Forgetting the last inputs makes the next highlight request count as new, even when it
    // equals the one made for the old text.
    m_locateHighlightInput.reset();
    m_findHighlightInput.reset();
    m_textView->scheduleHistoryChange();
    m_textView->setCurrentCharFormat(Markdown::baseAttributes(m_textView->presentation()));
    if (m_fillEnd.keepSelection)
        m_textView->select({ m_fillEnd.selectionAnchor, m_fillEnd.selectionPosition });
    // Set before the deferred locate request is replayed, so that located ranges can call off the
    // scroll to the end.
    m_needsScrollToEnd = m_fillEnd.scrollToEnd;
    // The highlights asked for while the text was filled in.
    if (std::optional<LocateInput> locate = std::exchange(m_deferredLocate, std::nullopt))
        setLocateHighlights(locate->ranges, locate->markdown);
    if (std::optional<FindInput> find = std::exchange(m_deferredFind, std::nullopt))
        setFindHighlights(find->ranges, find->currentIndex, find->markdown);
    requestLayout();
    Q_EMIT rendered();
}

void VelmoraFormattedScrollView::appearanceMayHaveChanged()
{
    m_textView->refreshPalette();
    m_textView->viewport()->update();
    const VLAppearance now = VLAppKitTheme::effectiveAppearance(this);
    // The calls that lead here are mere hints. The text is rendered again when it exists and its
    // appearance really differs from the one it was drawn in.
    if (!m_renderedAppearance || *m_renderedAppearance == now || !m_renderedMarkdown)
        return;
    // The colours and pictures of the text are those of the appearance it
    // was rendered in.
    setMarkdownText(*m_renderedMarkdown, false, true);
}

bool VelmoraFormattedScrollView::event(QEvent* event)
{
    // The base class handles the event first, so the appearance is read after the widget has taken
    // up the change.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ParentChange:
    case QEvent::DynamicPropertyChange:
        appearanceMayHaveChanged();
        break;
    default:
        break;
    }
    return handled;
}

// ----- highlights -----

void VelmoraFormattedScrollView::setLocateHighlights(
    const QList<Markdown::MarkdownCharacterRange>& ranges, const QString& markdown)
{
    // A later request replaces an earlier one, so finishRender replays just the last.
    if (m_fill) {
        m_deferredLocate = LocateInput { markdown, ranges };
        return;
    }
    // Without ranges the text is left out of the stored input, so clearing the highlights again
    // after an edit compares equal and does nothing.
    LocateInput input { ranges.isEmpty() ? QString() : markdown, ranges };
    if (m_locateHighlightInput && sameRanges(m_locateHighlightInput->ranges, ranges)
        && m_locateHighlightInput->markdown == input.markdown)
        return;
    // With the same ranges over an edited text the outlines are placed anew, but the view stays
    // where the person scrolled it.
    const bool onlyTextChanged = m_locateHighlightInput && sameRanges(m_locateHighlightInput->ranges, ranges);
    m_locateHighlightInput = input;
    const QList<DocumentRange> display = Markdown::displayUTF16Ranges(ranges, markdown);
    m_textView->setLocateRanges(display);
    if (!onlyTextChanged) {
        if (!display.isEmpty()) {
            // Of several located ranges the first is brought into view, and this outranks a scroll
            // to the end.
            m_pendingVisibleRange = display.first();
            m_needsScrollToEnd = false;
        } else {
            m_pendingVisibleRange.reset();
        }
    }
    requestLayout();
}

void VelmoraFormattedScrollView::setFindHighlights(const QList<Markdown::PlainCharacterRange>& matches,
    std::optional<int> currentIndex, const QString& markdown)
{
    if (m_fill) {
        m_deferredFind = FindInput { markdown, matches, currentIndex };
        return;
    }
    FindInput input { matches.isEmpty() ? QString() : markdown, matches, currentIndex };
    if (m_findHighlightInput && sameRanges(m_findHighlightInput->ranges, matches)
        && m_findHighlightInput->currentIndex == currentIndex
        && m_findHighlightInput->markdown == input.markdown)
        return;
    m_findHighlightInput = input;
    const QList<DocumentRange> display = Markdown::displayUTF16Ranges(matches, markdown);
    m_textView->setFindMatchRanges(display);
    std::optional<DocumentRange> current;
    // An index outside the displayed matches, such as -1, or 5 with five matches, leaves no match
    // marked as current. Nothing here scrolls; that is left to revealRange.
    if (currentIndex && *currentIndex >= 0 && *currentIndex < display.size())
        current = display[*currentIndex];
    m_textView->setCurrentFindRange(current);
    m_textView->viewport()->update();
}

void VelmoraFormattedScrollView::revealRange(DocumentRange range)
{
    m_textView->select({ range.location, range.location + range.length });
    m_pendingVisibleRange = range;
    m_needsScrollToEnd = false;
    requestLayout();
}

// ----- layout -----

std::optional<DocumentRange> VelmoraFormattedScrollView::clampedUTF16Range(DocumentRange range, int maxLength)
{
    if (range.location < 0 || range.length < 0)
        return std::nullopt;
    const int limit = std::max(0, maxLength);
    const int location = std::min(limit, range.location);
    // With a maxLength of 100, location 95 and length 10 become 95 and 5, while location 120
    // becomes 100 with length 0.
    return DocumentRange { location, std::min(limit - location, range.length) };
}

void VelmoraFormattedScrollView::requestLayout()
{
    if (m_layoutPassScheduled)
        return;
    m_layoutPassScheduled = true;
    // Queued so that several changes made in one turn share one pass, which then sees their final
    // state.
    QMetaObject::invokeMethod(
        this,
        [view = QPointer<VelmoraFormattedScrollView>(this)] {
            if (view)
                view->runLayoutPass();
        },
        Qt::QueuedConnection);
}

void VelmoraFormattedScrollView::runLayoutPass()
{
    // Cleared first, so a request made during this pass gets a pass of its own.
    m_layoutPassScheduled = false;
    QTextDocument* document = m_textView->document();
    if (m_pendingVisibleRange) {
        const std::optional<DocumentRange> range
            = clampedUTF16Range(*m_pendingVisibleRange, document->characterCount() - 1);
        m_pendingVisibleRange.reset();
        if (range)
            scrollRangeIntoView(*range);
    } else if (m_needsScrollToEnd) {
        m_needsScrollToEnd = false;
        // Lays the document out to its end, which sets the scroll range.
        document->documentLayout()->blockBoundingRect(document->lastBlock());
        QScrollBar* bar = m_textView->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

void VelmoraFormattedScrollView::scrollRangeIntoView(DocumentRange range)
{
    QTextDocument* document = m_textView->document();
    QList<QRectF> rects = m_textView->highlightRects(range);
    // An empty range covers no characters and yields no rectangles, so the paragraph it lies in is
    // shown instead.
    if (rects.isEmpty()) {
        const QTextBlock block = document->findBlock(range.location);
        if (!block.isValid())
            return;
        rects.append(document->documentLayout()->blockBoundingRect(block));
    }
    QRectF target = rects.first();
    for (const QRectF& rect : rects)
        target = target.united(rect);
    // The document is laid out lazily. Laying it out to its end gives the scroll bar its full
    // range, without which setValue could stop short of the target.
    document->documentLayout()->blockBoundingRect(document->lastBlock());
    QScrollBar* bar = m_textView->verticalScrollBar();
    const int top = int(std::floor(target.top() - kRevealMargin));
    const int bottom = int(std::ceil(target.bottom() + kRevealMargin));
    const int visible = m_textView->viewport()->height();
    // A target already in view moves nothing. With a viewport 400 high at scroll 0, a target from
    // 500 to 520 spans 488 to 532 with margins and scrolls to 132, just far enough. One from 500
    // to 1000 does not fit and scrolls to 488, so its start is visible.
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + visible)
        bar->setValue(std::min(top, bottom - visible));
}

// ----- focus -----

void VelmoraFormattedScrollView::requestInitialFocus()
{
    if (m_initialFocusConsumed)
        return;
    m_initialFocusRequested = true;
    focusEditorWhenAttached();
}

void VelmoraFormattedScrollView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    focusEditorWhenAttached();
}

void VelmoraFormattedScrollView::focusEditorWhenAttached()
{
    // Both requestInitialFocus and showEvent lead here, so the request may come before or after
    // the view is shown.
    if (!m_initialFocusRequested || m_initialFocusConsumed || m_initialFocusScheduled || !isVisible())
        return;
    m_initialFocusScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [view = QPointer<VelmoraFormattedScrollView>(this)] {
            if (!view)
                return;
            view->m_initialFocusScheduled = false;
            // Checked again because the view may have been hidden between the queuing and this
            // turn.
            if (!view->m_initialFocusRequested || view->m_initialFocusConsumed || !view->isVisible())
                return;
            view->m_textView->setFocus(Qt::OtherFocusReason);
            // The request counts as fulfilled once the window really names the editor as its focus
            // widget; otherwise the next show tries again.
            view->m_initialFocusConsumed = view->window()->focusWidget() == view->m_textView;
        },
        Qt::QueuedConnection);
}

} // namespace velmora
