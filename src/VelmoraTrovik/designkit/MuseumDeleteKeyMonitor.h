#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace velmora {

// Turns Backspace and Delete, pressed without Shift, Ctrl, Alt or Meta, into
// one callback while it is enabled, for key presses aimed at the window that
// holds `view`. A key press goes on unchanged when a text field or text view
// of that window has the focus (the key deletes text there), when it is for
// another window (a dialog included), or while the monitor is disabled.
//
// An application event filter that lives as long as this object: it is
// installed on construction and removed on destruction, so a page that owns
// one leaves nothing behind. It reads no key text and logs nothing. Main
// thread only.
class MuseumDeleteKeyMonitor final : public QObject {
    Q_OBJECT

public:
    MuseumDeleteKeyMonitor(QWidget* view, std::function<void()> onDelete);
    ~MuseumDeleteKeyMonitor() override;

    // Read at every key press; turning it off and on needs nothing else.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    // Whether a focused widget takes the key as text editing.
    static bool editsText(const QWidget* focus);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_view;
    std::function<void()> m_onDelete;
    bool m_enabled = true;
};

} // namespace velmora
