#include "VelmoraTrovik/panel/ShortPanelFrameTicker.h"

#include "VelmoraTrovik/designkit/VLSystemAppearance.h"

#include <QEvent>
#include <QWidget>

namespace velmora {

ShortPanelFrameTicker::ShortPanelFrameTicker(
    QWidget* view, Clock& clock, VLSystemAppearance& systemAppearance, Clock::Duration interval)
    : QObject(view), m_view(view), m_clock(clock), m_systemAppearance(systemAppearance), m_interval(interval)
{
    if (view)
        view->installEventFilter(this);
    connect(&systemAppearance, &VLSystemAppearance::accessibilityChanged, this,
        &ShortPanelFrameTicker::reevaluate);
    reevaluate();
}

ShortPanelFrameTicker::~ShortPanelFrameTicker() { stop(); }

void ShortPanelFrameTicker::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    reevaluate();
}

void ShortPanelFrameTicker::reevaluate()
{
    const bool wanted
        = m_active && m_view && m_view->isVisible() && !m_systemAppearance.accessibility().reduceMotion;
    if (wanted && !m_pending)
        schedule();
    else if (!wanted)
        stop();
    // The still frame differs from the moving one, so repaint either way.
    if (m_view)
        m_view->update();
}

bool ShortPanelFrameTicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        reevaluate();
    return QObject::eventFilter(watched, event);
}

void ShortPanelFrameTicker::schedule()
{
    m_pending = m_clock.callAfter(m_interval, this, [this] {
        m_pending.reset();
        if (!m_view)
            return;
        m_view->update();
        schedule();
    });
}

void ShortPanelFrameTicker::stop()
{
    if (m_pending) {
        m_clock.cancel(*m_pending);
        m_pending.reset();
    }
}

} // namespace velmora
