#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/designkit/VLBinding.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace velmora {

class Debouncer;

// Where a pane's visible part lies in its content, in points.
struct LongSessionScrollGeometry {
    bool hasContent = true;
    qreal contentHeight = 0;
    qreal visibleTop = 0;
    qreal visibleHeight = 0;

    static LongSessionScrollGeometry of(const QAbstractScrollArea& area);
    // How far the visible part ends above the content's end: 0 when it all
    // fits or is pulled past the end; the greatest value without content.
    qreal distanceFromBottom() const;
    // Within 12 points of the end (or fitting, or without content).
    bool isAtLatestEdge() const;
};

// Reports the scrolling a person does in one scroll area as gestures: a
// scroll-bar drag from press to release, a touchpad scroll from its begin to
// its end phase, or a run of wheel steps ending 150 ms after the last one.
// Keyboard and programmatic scrolling make none. Main thread only; `clock`
// outlives it.
class LongSessionScrollGesture final : public QObject {
    Q_OBJECT

public:
    LongSessionScrollGesture(QAbstractScrollArea& area, Clock& clock);
    ~LongSessionScrollGesture() override;

    QAbstractScrollArea* area() const { return m_area; }

Q_SIGNALS:
    void started();
    // A step of the gesture moved (or tried to move) the content.
    void scrolled();
    void ended();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void begin(bool wheel);
    void end();

    QPointer<QAbstractScrollArea> m_area;
    QPointer<QWidget> m_viewport;
    bool m_inGesture = false;
    bool m_wheelGesture = false;
    std::unique_ptr<Debouncer> m_wheelQuiet;
};

// The per-gesture rule of the history list's paging: at most one page per
// gesture, asked for when the gesture ends, never while a page loads or when
// none is left, and only when the gesture came near the bottom without
// moving away from it.
struct LongSessionHistoryPagingGate {
    bool requestedInCurrentGesture = false;
    std::optional<qreal> lastDistanceFromBottom;
    bool requestPendingAtEndOfGesture = false;

    void reset();
    void willStart(qreal distance);
    void didScroll(qreal distance, bool hasMore, bool isLoading, qreal preloadDistance);
    // Whether the ending gesture asks for a page; the gate is empty after.
    bool didEnd();
};

// The one scroll area a monitor watches: the nearest one above it, else the
// first visible one larger than 1 × 1 below its parent (pre-order). A monitor
// that finds none tries again up to three times on later turns of the event
// loop, and again at every update.
class LongSessionScrollAttachment {
public:
    static QAbstractScrollArea* enclosingScrollArea(const QWidget& from);
    static QAbstractScrollArea* firstVisibleScrollArea(QWidget& under);
};

// An invisible marker beside or inside the history list that asks for the
// next page when the person scrolls near its bottom. Main thread only.
class LongSessionHistoryPagingMonitor final : public QWidget {
    Q_OBJECT

public:
    LongSessionHistoryPagingMonitor(Clock& clock, QWidget* parent = nullptr);
    ~LongSessionHistoryPagingMonitor() override;

    // The owner's current values, given at each of its updates.
    void update(bool hasMore, bool isLoading, qreal preloadDistance, std::function<void()> onRequestNextPage);
    QAbstractScrollArea* attachedScrollArea() const;
    const LongSessionHistoryPagingGate& gate() const { return m_gate; }

private:
    void attach();
    void scheduleAttach();
    void detach();

    Clock& m_clock;
    std::unique_ptr<LongSessionScrollGesture> m_gesture;
    bool m_hasMore = false;
    bool m_isLoading = false;
    qreal m_preloadDistance = 160;
    std::function<void()> m_onRequestNextPage;
    LongSessionHistoryPagingGate m_gate;
    int m_pendingAttachmentAttempts = 0;
};

// An invisible marker inside a pane's scrolled content that keeps the pane's
// follow-the-newest flag in step with the person's scrolling: off when they
// scroll away from the end, on again when they come back to it. The flag is
// written only when it changes. Main thread only.
class LongSessionFollowLatestMonitor final : public QWidget {
    Q_OBJECT

public:
    LongSessionFollowLatestMonitor(Clock& clock, QWidget* parent = nullptr);
    ~LongSessionFollowLatestMonitor() override;

    void update(VLBinding<bool> followsLatest);
    QAbstractScrollArea* attachedScrollArea() const;

private:
    void attach();
    void scheduleAttach();
    void detach();

    Clock& m_clock;
    std::unique_ptr<LongSessionScrollGesture> m_gesture;
    VLBinding<bool> m_followsLatest;
    int m_pendingAttachmentAttempts = 0;
};

} // namespace velmora
