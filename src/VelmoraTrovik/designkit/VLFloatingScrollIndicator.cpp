/*
 * Shows a thin, fading scroll thumb over a scroll area in place of its native bars. The indicator
 * itself paints nothing: it finds a target area, first among its ancestors and then, if allowed,
 * among nearby widgets, and creates the thumb as a child of that area. Attaching always goes
 * through a queued request. Once attached, scroll bar signals and filtered events lead to one
 * handler, which converts the bar's range into a position and tells the thumb to move, appear or
 * hide. The thumb runs its own fade and its delayed hiding on the given clock.
 */
#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace velmora {

using namespace std::chrono_literals;

VLFloatingScrollIndicator::VLFloatingScrollIndicator(QWidget* parent, Clock& clock)
    : QWidget(parent), m_clock(clock)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Without a parent there is nothing to search yet; the ParentChange or Show event makes the
    // request later.
    if (parent)
        scheduleAttach();
}

VLFloatingScrollIndicator::~VLFloatingScrollIndicator()
{
    // The thumb is a child of the scroll area, so it would outlive the indicator if it were not
    // removed here.
    detach();
}

void VLFloatingScrollIndicator::setSuppressed(bool suppressed)
{
    m_suppressed = suppressed;
    // Hides at once without waiting for the queued pass. Lifting the suppression does not bring
    // the thumb back by itself; the next reveal does.
    if (suppressed && m_thumb)
        m_thumb->hideNow();
    scheduleAttach();
}

void VLFloatingScrollIndicator::setTrailingInset(qreal inset)
{
    m_trailingInset = inset;
    scheduleAttach();
}

void VLFloatingScrollIndicator::setSearchesSiblings(bool searches)
{
    m_searchesSiblings = searches;
    scheduleAttach();
}

std::optional<VLFloatingScrollIndicator::Position> VLFloatingScrollIndicator::thumbPosition(
    qreal documentLength, qreal visibleLength, qreal offset, qreal slack)
{
    // Written as a negated comparison so that NaN also ends here. With a slack of zero or more,
    // passing this test means the divisor below is positive.
    if (!(documentLength > visibleLength + slack) || documentLength <= 0)
        return std::nullopt;
    Position position;
    // A document of 1000 with 250 visible at offset 375 gives progress 375 / 750 = 0.5 and
    // fraction 0.25. The clamp holds the thumb at the ends when the offset overshoots.
    position.progress = std::clamp(offset / (documentLength - visibleLength), 0.0, 1.0);
    position.fraction = std::clamp(visibleLength / documentLength, 0.05, 1.0);
    return position;
}

QRectF VLFloatingScrollIndicator::thumbRect(QSizeF trackSize, Position position)
{
    const qreal h = trackSize.height();
    if (!(h > 0))
        return {};
    // The minimum length keeps the thumb visible in long documents, and the outer min keeps it
    // inside a track shorter than that minimum.
    const qreal thumb = std::min(h, std::max(h * position.fraction, kMinimumThumb));
    // Progress covers only the free part of the track, so 1.0 puts the thumb's lower end at the
    // track's end: a thumb of 50 in a track of 200 at progress 0.5 starts at 75.
    const qreal y = position.progress * std::max(h - thumb, 0.0);
    return QRectF(0, y, trackSize.width(), thumb);
}

bool VLFloatingScrollIndicator::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        scheduleAttach();
        break;
    case QEvent::Resize:
    case QEvent::LayoutRequest:
        // A new size or layout may make a target findable that was not before, so an unattached
        // indicator tries again.
        if (QAbstractScrollArea* area = attachedScrollArea())
            enforceNoNativeScrollers(area);
        else
            scheduleAttach();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Requests made before the queued call runs collapse into one, and the search then sees the widget
// tree after the current change is complete.
void VLFloatingScrollIndicator::scheduleAttach()
{
    if (m_attachPending)
        return;
    m_attachPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before attaching, so a request raised during attachIfNeeded queues another
            // pass instead of being lost.
            m_attachPending = false;
            attachIfNeeded();
        },
        Qt::QueuedConnection);
}

QAbstractScrollArea* VLFloatingScrollIndicator::resolveTargetScrollView() const
{
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor))
            return area;
    }
    // The sibling search compares positions within the window, which mean little until the window
    // is visible and laid out.
    if (!m_searchesSiblings || isWindow() || !window()->isVisible())
        return nullptr;
    const QRect reference(mapTo(window(), QPoint(0, 0)), size());
    // An indicator this thin has no useful area to compare overlaps with.
    if (reference.width() <= 1 || reference.height() <= 1)
        return nullptr;
    const qreal area = qreal(reference.width()) * reference.height();
    QWidget* level = parentWidget();
    // Starts at the parent and widens by one ancestor at a time, at most four levels, so a close
    // match wins over a distant one.
    for (int depth = 0; depth < 4 && level; ++depth, level = level->parentWidget()) {
        if (auto* match = matchingScrollView(level, reference, area))
            return match;
    }
    return nullptr;
}

// Searches depth first and returns the first area covering at least half of the reference: for 100
// by 400, an overlap of 20000 is enough. An area that covers less is still searched for nested
// ones.
QAbstractScrollArea* VLFloatingScrollIndicator::matchingScrollView(
    QWidget* view, const QRect& reference, qreal referenceArea) const
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(view)) {
        const QRect inWindow(area->mapTo(window(), QPoint(0, 0)), area->size());
        const QRect overlap = inWindow.intersected(reference);
        if (!overlap.isEmpty() && qreal(overlap.width()) * overlap.height() >= referenceArea / 2)
            return area;
    }
    const auto children = view->children();
    for (QObject* child : children) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Child windows are skipped because their positions do not relate to this window's
        // coordinates.
        if (!widget || widget == this || widget->isWindow())
            continue;
        if (auto* match = matchingScrollView(widget, reference, referenceArea))
            return match;
    }
    return nullptr;
}

void VLFloatingScrollIndicator::enforceNoNativeScrollers(QAbstractScrollArea* area)
{
    // This runs on every handled scroll event, so the policy is set only when it differs; setting
    // it makes the area lay itself out again. A bar that is switched off still keeps its range and
    // value, which the thumb is computed from.
    if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void VLFloatingScrollIndicator::attachIfNeeded()
{
    QAbstractScrollArea* target = resolveTargetScrollView();
    // Without a target an existing attachment stays.
    if (!target)
        return;
    enforceNoNativeScrollers(target);
    // Already attached with a live thumb: going on would only rebuild the same connections and
    // filters.
    if (target == m_attached && m_thumb && m_thumb->parentWidget() == target) {
        if (m_suppressed)
            m_thumb->hideNow();
        return;
    }
    // The old area's connections, filters and thumb go before m_attached is overwritten, since
    // detach finds them through it.
    detach();
    m_attached = target;
    // A child of the area and not of its viewport, so scrolling the viewport's contents does not
    // carry the thumb along. raise() then puts it above the viewport.
    m_thumb = new VLFloatingScrollThumb(target, m_clock);
    placeThumb();
    m_thumb->show();
    m_thumb->raise();
    // Recorded now so that the first event is compared with the position at attaching and does not
    // count as movement by itself.
    m_lastVisibleOrigin = target->verticalScrollBar()->value();

    QScrollBar* bar = target->verticalScrollBar();
    m_connections.append(connect(bar, &QScrollBar::valueChanged, this, [this] { handleScrollEvent(false); }));
    // Content that grows or shrinks changes the thumb's length even when the value stays the same.
    m_connections.append(connect(bar, &QScrollBar::rangeChanged, this, [this] { handleScrollEvent(false); }));
    target->installEventFilter(this);
    // Resize and style changes are watched on the area, wheel events on the viewport, which
    // receives them first.
    target->viewport()->installEventFilter(this);
}

QAbstractScrollArea* VLFloatingScrollIndicator::attachedScrollArea() const
{
    return qobject_cast<QAbstractScrollArea*>(m_attached.data());
}

// Can be called repeatedly or with nothing attached: the pointers are checked, and deleting null
// does nothing. m_attached is cleared last because the filter removal still needs it.
void VLFloatingScrollIndicator::detach()
{
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (m_attached)
        m_attached->removeEventFilter(this);
    if (QAbstractScrollArea* area = attachedScrollArea(); area && area->viewport())
        area->viewport()->removeEventFilter(this);
    delete m_thumb.data();
    m_thumb = nullptr;
    m_attached = nullptr;
    m_lastVisibleOrigin.reset();
}

bool VLFloatingScrollIndicator::eventFilter(QObject* watched, QEvent* event)
{
    QAbstractScrollArea* area = attachedScrollArea();
    if (area && watched == area) {
        if (event->type() == QEvent::Resize) {
            placeThumb();
            handleScrollEvent(false);
        } else if (event->type() == QEvent::StyleChange) {
            enforceNoNativeScrollers(area);
        }
    } else if (area && watched == area->viewport() && event->type() == QEvent::Wheel) {
        // The user is scrolling: show the thumb even at either end.
        handleScrollEvent(true);
    }
    // The base implementation does not consume the event, so the area goes on to scroll or resize
    // as usual.
    return QWidget::eventFilter(watched, event);
}

void VLFloatingScrollIndicator::placeThumb()
{
    QAbstractScrollArea* area = attachedScrollArea();
    if (!area || !m_thumb)
        return;
    const int right = area->width() - int(std::lround(m_trailingInset));
    // Leaves the inset free at top and bottom; an area too low for both gets a height of 0, and
    // nothing is painted.
    const int height = std::max(0, area->height() - 2 * kTrackInset);
    m_thumb->setGeometry(right - kTrackWidth, kTrackInset, kTrackWidth, height);
}

void VLFloatingScrollIndicator::handleScrollEvent(bool reveal)
{
    QAbstractScrollArea* area = attachedScrollArea();
    if (!area || !m_thumb)
        return;
    enforceNoNativeScrollers(area);
    const QScrollBar* bar = area->verticalScrollBar();
    const qreal visible = bar->pageStep();
    // A bar's range leaves out one page: a range of 0 to 750 with a page step of 250 stands for a
    // document of 1000.
    const qreal document = qreal(bar->maximum() - bar->minimum()) + visible;
    const qreal origin = bar->value();
    // Read before it is overwritten, since the movement test below needs the earlier origin.
    const std::optional<qreal> previous = m_lastVisibleOrigin;
    m_lastVisibleOrigin = origin;
    // Scroll bars count in their own units (pixels, lines, items); the slack
    // of 4 pixels is converted to them.
    const int viewportHeight = area->viewport()->height();
    // A list showing 20 items in 400 pixels has 0.05 units per pixel, which makes the slack 0.2
    // items.
    const qreal unitsPerPixel = viewportHeight > 0 && visible > 0 ? visible / viewportHeight : 1.0;
    const auto position = thumbPosition(document, visible, origin - bar->minimum(), 4.0 * unitsPerPixel);
    if (m_suppressed || !position) {
        m_thumb->hideNow();
        return;
    }
    // Movement is measured in pixels: one item in that list is 1 / 0.05 = 20. A range change that
    // leaves the value alone therefore updates the thumb without revealing it.
    const bool moved = previous && std::abs(*previous - origin) / unitsPerPixel > 0.5;
    m_thumb->updateThumb(*position, reveal || moved);
}

VLFloatingScrollThumb::VLFloatingScrollThumb(QWidget* parent, Clock& clock) : QWidget(parent), m_clock(clock)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Animates the opacity property, so each step goes through setOpacity and repaints.
    m_animation = new QPropertyAnimation(this, "opacity", this);
}

VLFloatingScrollThumb::~VLFloatingScrollThumb()
{
    // The pending call captures this thumb and must not run after it is gone.
    cancelHide();
}

void VLFloatingScrollThumb::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    update();
}

// During a fade this is the value the fade is heading for. A reveal during a fade-out thus sees 0
// and turns it round, while one during a fade-in sees 1 and lets it continue.
qreal VLFloatingScrollThumb::targetOpacity() const
{
    if (m_animation->state() == QAbstractAnimation::Running)
        return m_animation->endValue().toReal();
    return m_opacity;
}

QRectF VLFloatingScrollThumb::thumbRect() const
{
    return VLFloatingScrollIndicator::thumbRect(QSizeF(size()), m_position);
}

void VLFloatingScrollThumb::cancelHide()
{
    if (m_hideCall) {
        m_clock.cancel(*m_hideCall);
        m_hideCall.reset();
    }
}

void VLFloatingScrollThumb::animateTo(qreal opacity, int milliseconds)
{
    m_animation->stop();
    // Starting from the current opacity avoids a jump when a fade is interrupted halfway.
    m_animation->setStartValue(m_opacity);
    m_animation->setEndValue(opacity);
    m_animation->setDuration(milliseconds);
    m_animation->start();
}

void VLFloatingScrollThumb::hideNow()
{
    // The pending call and the running fade have to stop first, or either could change the opacity
    // again after it is set to 0.
    cancelHide();
    m_animation->stop();
    setOpacity(0);
}

void VLFloatingScrollThumb::updateThumb(VLFloatingScrollIndicator::Position position, bool reveal)
{
    // The thumb jumps to its place; only its fading animates.
    m_position = position;
    update();
    if (!reveal)
        return;
    // Each reveal restarts the 750 ms wait, so the thumb stays while scrolling goes on and fades
    // after the last movement.
    cancelHide();
    if (targetOpacity() < 0.99)
        animateTo(1.0, 120);
    m_hideCall = m_clock.callAfter(750ms, this, [this] {
        // The call has been used up, so its handle is dropped and cancelHide will not try to
        // cancel it.
        m_hideCall.reset();
        animateTo(0.0, 280);
    });
}

void VLFloatingScrollThumb::paintEvent(QPaintEvent*)
{
    if (m_opacity <= 0)
        return;
    const QRectF thumb = thumbRect();
    if (thumb.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    QPainterPath path;
    path.addRoundedRect(thumb, 2, 2);
    // The ink's 0.26 is multiplied by the painter's opacity, so halfway through a fade the thumb
    // is drawn at 0.13.
    painter.fillPath(path, VLSystemInk::label().resolve(VLAppKitTheme::effectiveAppearance(this), 0.26));
}

} // namespace velmora
