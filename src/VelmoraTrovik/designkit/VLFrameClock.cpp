/*
 * Drives a view's animation with a chain of single delayed calls: schedule() asks the clock for
 * one call, and that call runs the frame step and schedules the next. reevaluate() starts or
 * breaks the chain when the view, the active flag or the motion preference changes. m_pending
 * holds the id of the waiting call and doubles as the running state, so at most one call waits at
 * a time.
 */
#include "VelmoraTrovik/designkit/VLFrameClock.h"

#include "VelmoraTrovik/designkit/VLSystemAppearance.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace velmora {

VLFrameClock::VLFrameClock(QWidget* view, Clock& clock, VLSystemAppearance& systemAppearance,
    std::function<void()> onFrame, bool active)
    : m_view(view)
    , m_clock(clock)
    , m_systemAppearance(systemAppearance)
    , m_onFrame(std::move(onFrame))
    , m_active(active)
{
    if (view)
        view->installEventFilter(this);
    connect(&systemAppearance, &VLSystemAppearance::accessibilityChanged, this, &VLFrameClock::reevaluate);
    reevaluate();
}

VLFrameClock::VLFrameClock(QWidget* view, Clock& clock, VLSystemAppearance& systemAppearance,
    Clock::Duration interval, std::function<void()> onFrame, bool active)
    : VLFrameClock(view, clock, systemAppearance, std::move(onFrame), active)
{
    m_fixedInterval = interval;
}

VLFrameClock::~VLFrameClock()
{
    stop();
}

Clock::Duration VLFrameClock::intervalForRefreshRate(double refreshRate)
{
    // 60 Hz gives 1e9 / 60, rounded to 16,666,667 ns. A rate of 0, which interval() passes when
    // there is no screen, takes the fallback and never reaches the division.
    if (!std::isfinite(refreshRate) || refreshRate < 1.0)
        return kFallbackInterval;
    return Clock::Duration(qint64(std::llround(1e9 / refreshRate)));
}

Clock::Duration VLFrameClock::interval() const
{
    if (m_fixedInterval)
        return *m_fixedInterval;
    const QScreen* screen = m_view ? m_view->screen() : nullptr;
    return intervalForRefreshRate(screen ? screen->refreshRate() : 0.0);
}

void VLFrameClock::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    reevaluate();
}

void VLFrameClock::reevaluate()
{
    const bool wanted
        = m_active && m_view && m_view->isVisible() && !m_systemAppearance.accessibility().reduceMotion;
    // A frame already waiting is left alone, so repeated calls do not push it back.
    if (wanted && !m_pending)
        schedule();
    else if (!wanted)
        stop();
    // The still frame differs from the moving one, so repaint either way.
    if (m_view)
        m_view->update();
}

bool VLFrameClock::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        followScreen();
        reevaluate();
    }
    return QObject::eventFilter(watched, event);
}

void VLFrameClock::followScreen()
{
    // One connection is enough, and a fixed interval needs none. Without a native window yet, the
    // flag stays unset and the next show or hide tries again.
    if (m_followingWindow || m_fixedInterval || !m_view)
        return;
    QWindow* window = m_view->window()->windowHandle();
    if (!window)
        return;
    m_followingWindow = true;
    // A frame already waiting keeps the old pace; the next one takes the
    // new screen's interval.
    connect(window, &QWindow::screenChanged, this, [this] {
        if (!m_pending)
            return;
        // The waiting frame is cancelled and set anew, so its wait starts over with the new
        // screen's interval.
        stop();
        schedule();
    });
}

void VLFrameClock::schedule()
{
    m_pending = m_clock.callAfter(interval(), this, [this] {
        // Cleared before the frame step runs: the id is spent, and a step that calls setActive()
        // or reevaluate() must find the true state. If the step scheduled a frame itself, the
        // check below keeps a second chain from starting.
        m_pending.reset();
        if (!m_view)
            return;
        if (m_onFrame)
            m_onFrame();
        // The frame step may have switched the clock off.
        if (m_active && !m_pending)
            schedule();
    });
}

void VLFrameClock::stop()
{
    if (m_pending) {
        m_clock.cancel(*m_pending);
        m_pending.reset();
    }
}

} // namespace velmora
