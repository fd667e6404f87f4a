/*
 * Watches key presses across the whole application and hands the plain delete keys of one window
 * to a callback. The filter narrows each event by type, key, modifiers, target window and focused
 * widget, and passes it on at the first mismatch.
 */
#include "VelmoraTrovik/designkit/MuseumDeleteKeyMonitor.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace velmora {

MuseumDeleteKeyMonitor::MuseumDeleteKeyMonitor(QWidget* view, std::function<void()> onDelete)
    : m_view(view)
    , m_onDelete(std::move(onDelete))
{
    if (qApp)
        qApp->installEventFilter(this);
}

MuseumDeleteKeyMonitor::~MuseumDeleteKeyMonitor()
{
    // The application object may already be gone when this runs.
    if (qApp)
        qApp->removeEventFilter(this);
}

bool MuseumDeleteKeyMonitor::editsText(const QWidget* focus)
{
    if (!focus)
        return false;
    // The casts match subclasses too, and a read-only field counts as well.
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus)
        || qobject_cast<const QPlainTextEdit*>(focus))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(focus);
    return combo && combo->isEditable();
}

bool MuseumDeleteKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // The cheap tests first: this sees every event of the application.
    if (event->type() != QEvent::KeyPress || !m_enabled || !m_view || !watched->isWidgetType())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Backspace && key->key() != Qt::Key_Delete)
        return false;
    // The keypad modifier is left out, so Delete on the numeric keypad counts as well.
    constexpr Qt::KeyboardModifiers held
        = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (key->modifiers() & held)
        return false;
    QWidget* window = m_view->window();
    // The window's own dispatch reaches widgets only; its key presses for
    // other windows, dialogs included, pass.
    if (static_cast<QWidget*>(watched)->window() != window)
        return false;
    // The window's focus widget is asked, not `watched`, because a key press can also be delivered
    // to a parent of the focused widget.
    if (editsText(window->focusWidget()))
        return false;
    if (m_onDelete)
        m_onDelete();
    // Consumes the key even when no callback was given.
    return true;
}

} // namespace velmora
