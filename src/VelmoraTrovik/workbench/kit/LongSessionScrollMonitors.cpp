/*
 * Recognises a person's scrolling in a scroll area and lets two zero-size marker widgets act on
 * it: one asks for the next history page, the other keeps a follow flag up to date. Each marker
 * finds its area, wraps it in a LongSessionScrollGesture and answers that object's signals by
 * measuring a fresh LongSessionScrollGeometry. The paging marker passes the distances to a gate
 * from the start to the end of a gesture and acts only on the gate's final answer. Attachment
 * retries, wheel steps and page requests are queued on the event loop, so the scrolling at hand
 * finishes first.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionScrollMonitors.h"

#include "VelmoraBase/concurrency/Debouncer.h"

#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <chrono>

namespace velmora {

namespace {

constexpr qreal kLatestEdge = 12;
constexpr int kAttachmentAttempts = 3;
constexpr auto kWheelQuiet = std::chrono::milliseconds(150);

} // namespace

// ----- geometry -----

LongSessionScrollGeometry LongSessionScrollGeometry::of(const QAbstractScrollArea& area)
{
    LongSessionScrollGeometry geometry;
    if (const auto* scroll = qobject_cast<const QScrollArea*>(&area))
        geometry.hasContent = scroll->widget() != nullptr;
    const QScrollBar* bar = area.verticalScrollBar();
    geometry.visibleHeight = area.viewport()->height();
    geometry.visibleTop = bar->value();
    // The bar's maximum is the furthest top position, so adding one viewport gives the whole
    // height: a maximum of 900 and a viewport of 300 make 1200.
    geometry.contentHeight = bar->maximum() + geometry.visibleHeight;
    return geometry;
}

qreal LongSessionScrollGeometry::distanceFromBottom() const
{
    if (!hasContent)
        return std::numeric_limits<qreal>::max();
    if (contentHeight <= visibleHeight)
        return 0;
    return std::max(contentHeight - (visibleTop + visibleHeight), qreal(0));
}

bool LongSessionScrollGeometry::isAtLatestEdge() const
{
    if (!hasContent || contentHeight <= visibleHeight)
        return true;
    // With height 1200 and viewport 300, a top of 890 leaves 10 and counts as the edge, while 880
    // leaves 20 and does not.
    return contentHeight - (visibleTop + visibleHeight) <= kLatestEdge;
}

// ----- gestures -----

LongSessionScrollGesture::LongSessionScrollGesture(QAbstractScrollArea& area, Clock& clock)
    : m_area(&area)
    , m_viewport(area.viewport())
    , m_wheelQuiet(std::make_unique<Debouncer>(clock, kWheelQuiet, [this] {
        if (m_wheelGesture)
            end();
    }))
{
    area.viewport()->installEventFilter(this);
    QScrollBar* bar = area.verticalScrollBar();
    connect(bar, &QAbstractSlider::sliderPressed, this, [this] { begin(false); });
    connect(bar, &QAbstractSlider::valueChanged, this, [this] {
        // Only a held slider counts: wheel steps are reported by the event filter, and a value set
        // by code while the bar is up is not a person's doing.
        if (m_inGesture && !m_wheelGesture && m_area && m_area->verticalScrollBar()->isSliderDown())
            Q_EMIT scrolled();
    });
    connect(bar, &QAbstractSlider::sliderReleased, this, [this] {
        if (m_inGesture && !m_wheelGesture)
            end();
    });
}

LongSessionScrollGesture::~LongSessionScrollGesture()
{
    // A gesture owned below its own scroll area goes while that area is being
    // destroyed: the area is no scroll area any more by then and its viewport
    // may be gone, so only the viewport, held on its own, is touched.
    if (m_viewport)
        m_viewport->removeEventFilter(this);
}

// Closes a running gesture first, so listeners see started and ended in pairs even when a drag
// follows a wheel run within the quiet time.
void LongSessionScrollGesture::begin(bool wheel)
{
    if (m_inGesture)
        end();
    m_inGesture = true;
    m_wheelGesture = wheel;
    Q_EMIT started();
}

void LongSessionScrollGesture::end()
{
    // Without the cancel, a quiet timer left from this run could end the next wheel gesture too
    // early.
    m_wheelQuiet->cancel();
    m_inGesture = false;
    m_wheelGesture = false;
    Q_EMIT ended();
}

bool LongSessionScrollGesture::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel || !m_viewport || watched != m_viewport)
        return false;
    const Qt::ScrollPhase phase = static_cast<QWheelEvent*>(event)->phase();
    // A begin phase opens a new gesture in any case. Steps of the other phases open one only if no
    // wheel gesture is going on, and an end phase never does.
    if (phase == Qt::ScrollBegin || (phase != Qt::ScrollEnd && !(m_inGesture && m_wheelGesture)))
        begin(true);
    // Wheels without phases send no end, so each step restarts the 150 ms wait: steps at 0, 100
    // and 200 ms end the gesture at 350.
    if (phase == Qt::NoScrollPhase)
        m_wheelQuiet->trigger();
    // The scroll area moves its content after this filter: report the step
    // once it has.
    QMetaObject::invokeMethod(
        this,
        [gesture = QPointer<LongSessionScrollGesture>(this), phase] {
            // By this turn of the loop the gesture may be gone, ended or replaced by a drag, and a
            // late step must not be counted for it.
            if (!gesture || !gesture->m_inGesture || !gesture->m_wheelGesture)
                return;
            if (phase != Qt::ScrollEnd)
                Q_EMIT gesture->scrolled();
            if (phase == Qt::ScrollEnd)
                gesture->end();
        },
        Qt::QueuedConnection);
    return false;
}

// ----- the paging gate -----

void LongSessionHistoryPagingGate::reset()
{
    requestedInCurrentGesture = false;
    lastDistanceFromBottom.reset();
    requestPendingAtEndOfGesture = false;
}

void LongSessionHistoryPagingGate::willStart(qreal distance)
{
    requestPendingAtEndOfGesture = false;
    requestedInCurrentGesture = false;
    lastDistanceFromBottom = std::max(distance, qreal(0));
}

void LongSessionHistoryPagingGate::didScroll(
    qreal distance, bool hasMore, bool isLoading, qreal preloadDistance)
{
    const qreal d = std::max(distance, qreal(0));
    const std::optional<qreal> previous = lastDistanceFromBottom;
    // Stored before the early returns, so the next step is compared with the position just before
    // it even when this one asks for nothing.
    lastDistanceFromBottom = d;
    if (!hasMore || isLoading || requestedInCurrentGesture)
        return;
    // Half a point of slack absorbs small shifts: from 100, a step to 100.4 passes, while one to
    // 120 is a move away.
    if (previous && d > *previous + 0.5)
        return;
    if (d > std::max(preloadDistance, qreal(0)))
        return;
    // With a preload distance of 160, steps at 300, 200 and 150 set both flags at 150; scrolling
    // back up afterwards does not withdraw the request.
    requestedInCurrentGesture = true;
    requestPendingAtEndOfGesture = true;
}

bool LongSessionHistoryPagingGate::didEnd()
{
    const bool pending = requestPendingAtEndOfGesture;
    reset();
    return pending;
}

// ----- finding the scroll area -----

QAbstractScrollArea* LongSessionScrollAttachment::enclosingScrollArea(const QWidget& from)
{
    for (QWidget* widget = from.parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
            return area;
    }
    return nullptr;
}

QAbstractScrollArea* LongSessionScrollAttachment::firstVisibleScrollArea(QWidget& under)
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(&under)) {
        if (!area->isHidden() && area->width() > 1 && area->height() > 1)
            return area;
    }
    for (QObject* child : under.children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            if (QAbstractScrollArea* found = firstVisibleScrollArea(*widget))
                return found;
        }
    }
    return nullptr;
}

// ----- the paging monitor -----

LongSessionHistoryPagingMonitor::LongSessionHistoryPagingMonitor(Clock& clock, QWidget* parent)
    : QWidget(parent), m_clock(clock)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    // Queued, because at construction the parent may not yet sit inside its scroll area.
    scheduleAttach();
}

LongSessionHistoryPagingMonitor::~LongSessionHistoryPagingMonitor()
{
    detach();
}

void LongSessionHistoryPagingMonitor::update(
    bool hasMore, bool isLoading, qreal preloadDistance, std::function<void()> onRequestNextPage)
{
    m_hasMore = hasMore;
    m_isLoading = isLoading;
    m_preloadDistance = preloadDistance;
    m_onRequestNextPage = std::move(onRequestNextPage);
    if (!hasMore)
        m_gate.reset();
    attach();
}

QAbstractScrollArea* LongSessionHistoryPagingMonitor::attachedScrollArea() const
{
    // Null before the first attachment and again once the watched area is destroyed, which lets
    // attach() take a new one.
    return m_gesture ? m_gesture->area() : nullptr;
}

void LongSessionHistoryPagingMonitor::scheduleAttach()
{
    QMetaObject::invokeMethod(
        this,
        [monitor = QPointer<LongSessionHistoryPagingMonitor>(this)] {
            if (monitor)
                monitor->attach();
        },
        Qt::QueuedConnection);
}

void LongSessionHistoryPagingMonitor::attach()
{
    QAbstractScrollArea* area = LongSessionScrollAttachment::enclosingScrollArea(*this);
    if (!area && parentWidget())
        area = LongSessionScrollAttachment::firstVisibleScrollArea(*parentWidget());
    if (!area) {
        // The first three failures each queue a retry; the fourth gives up until update() calls
        // again. The count is cleared once a new area is attached.
        if (m_pendingAttachmentAttempts >= kAttachmentAttempts)
            return;
        ++m_pendingAttachmentAttempts;
        scheduleAttach();
        return;
    }
    // An update may come in the middle of a scroll, and rebuilding the gesture here would cut that
    // scroll off.
    if (area == attachedScrollArea())
        return;
    m_pendingAttachmentAttempts = 0;
    detach();
    m_gesture = std::make_unique<LongSessionScrollGesture>(*area, m_clock);
    const auto distance = [this] {
        QAbstractScrollArea* watched = attachedScrollArea();
        return watched ? LongSessionScrollGeometry::of(*watched).distanceFromBottom()
                       : std::numeric_limits<qreal>::max();
    };
    connect(m_gesture.get(), &LongSessionScrollGesture::started, this,
        [this, distance] { m_gate.willStart(distance()); });
    connect(m_gesture.get(), &LongSessionScrollGesture::scrolled, this,
        [this, distance] { m_gate.didScroll(distance(), m_hasMore, m_isLoading, m_preloadDistance); });
    connect(m_gesture.get(), &LongSessionScrollGesture::ended, this, [this] {
        if (!m_gate.didEnd())
            return;
        // Queued so that the request runs outside the signal; by then an update may have ended
        // paging or started a load, hence the second check.
        QMetaObject::invokeMethod(
            this,
            [monitor = QPointer<LongSessionHistoryPagingMonitor>(this)] {
                if (!monitor || !monitor->m_hasMore || monitor->m_isLoading)
                    return;
                // Until the owner's next update says otherwise.
                monitor->m_isLoading = true;
                if (monitor->m_onRequestNextPage)
                    monitor->m_onRequestNextPage();
            },
            Qt::QueuedConnection);
    });
}

void LongSessionHistoryPagingMonitor::detach()
{
    // Deleting the gesture also drops its connections. The gate is emptied with it, as distances
    // in one area mean nothing in another.
    m_gesture.reset();
    m_gate.reset();
}

// ----- the follow monitor -----

LongSessionFollowLatestMonitor::LongSessionFollowLatestMonitor(Clock& clock, QWidget* parent)
    : QWidget(parent), m_clock(clock)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    scheduleAttach();
}

LongSessionFollowLatestMonitor::~LongSessionFollowLatestMonitor()
{
    detach();
}

void LongSessionFollowLatestMonitor::update(VLBinding<bool> followsLatest)
{
    m_followsLatest = std::move(followsLatest);
    attach();
}

QAbstractScrollArea* LongSessionFollowLatestMonitor::attachedScrollArea() const
{
    return m_gesture ? m_gesture->area() : nullptr;
}

void LongSessionFollowLatestMonitor::scheduleAttach()
{
    QMetaObject::invokeMethod(
        this,
        [monitor = QPointer<LongSessionFollowLatestMonitor>(this)] {
            if (monitor)
                monitor->attach();
        },
        Qt::QueuedConnection);
}

void LongSessionFollowLatestMonitor::attach()
{
    // Only the scroll area whose content holds the monitor.
    QAbstractScrollArea* area = LongSessionScrollAttachment::enclosingScrollArea(*this);
    if (!area) {
        if (m_pendingAttachmentAttempts >= kAttachmentAttempts)
            return;
        ++m_pendingAttachmentAttempts;
        scheduleAttach();
        return;
    }
    if (area == attachedScrollArea())
        return;
    m_pendingAttachmentAttempts = 0;
    detach();
    m_gesture = std::make_unique<LongSessionScrollGesture>(*area, m_clock);
    // Only gesture steps arrive here, so when code scrolls the pane the flag stays as it was.
    connect(m_gesture.get(), &LongSessionScrollGesture::scrolled, this, [this] {
        QAbstractScrollArea* watched = attachedScrollArea();
        if (!watched || !m_followsLatest)
            return;
        const bool latest = LongSessionScrollGeometry::of(*watched).isAtLatestEdge();
        if (m_followsLatest.get() != latest)
            m_followsLatest.set(latest);
    });
}

void LongSessionFollowLatestMonitor::detach()
{
    m_gesture.reset();
}

} // namespace velmora
