/*
 * Holds a scroll area at its top for a limited time after arm, or until the user scrolls. While
 * m_holding is set, changes of the scroll bar's value or range lead back to the top, and an
 * application-wide event filter looks for wheel, left-click and navigation-key input that ends the
 * hold. A token stands for one presentation: a takeover by the user lasts until arm gets a
 * different token. A second filter on the window arms again when it becomes active. Both filters
 * return false, so events still reach their targets.
 */
#include "VelmoraTrovik/settingsui/SettingsScrollTopGuard.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <functional>

namespace velmora {

namespace {

bool isNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Space:
        return true;
    default:
        return false;
    }
}

// Tells the guard when the window it watches becomes active.
class WindowActivationWatcher final : public QObject {
public:
    WindowActivationWatcher(std::function<void()> onActivate, QObject* parent)
        : QObject(parent), m_onActivate(std::move(onActivate))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            m_onActivate();
        return false;
    }

private:
    std::function<void()> m_onActivate;
};

} // namespace

SettingsScrollTopGuard::SettingsScrollTopGuard(QAbstractScrollArea* area, Clock& clock, QObject* parent)
    : QObject(parent), m_area(area), m_clock(clock)
{
    // Both signals are needed, as content that grows or shrinks can change the range without
    // changing the value.
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { enforceTopIfNeeded(); });
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { enforceTopIfNeeded(); });
    m_windowWatcher = new WindowActivationWatcher([this] { windowBecameActive(); }, this);
}

SettingsScrollTopGuard::~SettingsScrollTopGuard()
{
    stopHolding();
}

int SettingsScrollTopGuard::presentationTopOrigin(const QAbstractScrollArea* area)
{
    return area ? area->verticalScrollBar()->minimum() : 0;
}

// A new token clears an earlier takeover. With the same token a takeover stands, and the call does
// no more than update the watched window.
void SettingsScrollTopGuard::arm(const QString& token)
{
    if (m_lastToken != token) {
        m_lastToken = token;
        stopHolding();
        m_userHasTakenScrollControl = false;
    }
    if (!observedArea())
        return;
    watchWindow();
    if (m_userHasTakenScrollControl)
        return;
    // Arming again restarts the period. Armed at 0 s and again at 6 s, a 10 s hold ends at 16 s;
    // without the cancel the first timer would end it at 10 s.
    if (m_expiry)
        m_clock.cancel(*m_expiry);
    m_expiry = m_clock.callAfter(kHoldingPeriod, this, [this] {
        // Cleared first, so that stopHolding does not cancel the callback that is running now.
        m_expiry.reset();
        stopHolding();
    });
    m_holding = true;
    if (!m_filterInstalled) {
        qApp->installEventFilter(this);
        m_filterInstalled = true;
    }
    // An area that is already scrolled sends no signal by itself, so it is put right once here.
    enforceTopIfNeeded();
}

// The area may move to another window between presentations: the one it
// is in when armed is the one watched.
void SettingsScrollTopGuard::watchWindow()
{
    QWidget* window = observedArea()->window();
    if (window == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(m_windowWatcher);
    m_watchedWindow = window;
    window->installEventFilter(m_windowWatcher);
}

// Back in front after the hold ran out: a new 10 s, unless the user took
// over during this presentation.
void SettingsScrollTopGuard::windowBecameActive()
{
    if (m_lastToken && !m_userHasTakenScrollControl && observedArea()
        && observedArea()->window() == m_watchedWindow)
        arm(*m_lastToken);
}

void SettingsScrollTopGuard::enforceTopIfNeeded()
{
    if (!m_holding || m_isEnforcingTop || !observedArea())
        return;
    QScrollBar* bar = observedArea()->verticalScrollBar();
    const int top = presentationTopOrigin(observedArea());
    if (std::abs(bar->value() - top) <= kTolerance)
        return;
    // setValue emits valueChanged before it returns, which calls this function again; the flag
    // ends that inner call at once.
    m_isEnforcingTop = true;
    bar->setValue(top);
    m_isEnforcingTop = false;
}

// Unlike the expiry, this also sets the takeover flag, so activating the window does not start a
// new hold.
void SettingsScrollTopGuard::takeUserScrollControl()
{
    m_userHasTakenScrollControl = true;
    stopHolding();
}

// Can be called when nothing is held: the timer and the filter are each released only if present.
void SettingsScrollTopGuard::stopHolding()
{
    m_holding = false;
    if (m_expiry) {
        m_clock.cancel(*m_expiry);
        m_expiry.reset();
    }
    if (m_filterInstalled) {
        qApp->removeEventFilter(this);
        m_filterInstalled = false;
    }
}

QAbstractScrollArea* SettingsScrollTopGuard::observedArea() const
{
    return qobject_cast<QAbstractScrollArea*>(m_area.data());
}

bool SettingsScrollTopGuard::eventFilter(QObject* watched, QEvent* event)
{
    // An application filter also sees objects that are not widgets, and the cast below relies on
    // this test.
    if (!m_holding || !observedArea() || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* viewport = observedArea()->viewport();
    switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::MouseButtonPress: {
        // isAncestorOf stays within one window, so a popup opened from the area does not count as
        // part of it.
        if (widget != viewport && !viewport->isAncestorOf(widget))
            return false;
        const QPointF global = event->type() == QEvent::Wheel
            ? static_cast<QWheelEvent*>(event)->globalPosition()
            : static_cast<QMouseEvent*>(event)->globalPosition();
        if (event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        // The global position is mapped to the viewport, so the same test works whichever child
        // received the event.
        if (viewport->rect().contains(viewport->mapFromGlobal(global.toPoint())))
            takeUserScrollControl();
        return false;
    }
    case QEvent::KeyPress: {
        // Keys count anywhere in the window, even when a control outside the area has the focus.
        if (widget->window() != observedArea()->window())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift is not among these, so Shift+Space ends the hold while Ctrl+Home does not.
        const Qt::KeyboardModifiers blocking = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        if ((key->modifiers() & blocking) == 0 && isNavigationKey(key->key()))
            takeUserScrollControl();
        return false;
    }
    default:
        return false;
    }
}

} // namespace velmora
