#pragma once

#include <QObject>

struct xcb_connection_t;
class QSocketNotifier;

namespace velmora {

// Tells whether a compositing manager runs on the X server named by
// $DISPLAY, and reports when one starts or stops. A compositing manager owns
// the selection "_NET_WM_CM_S<screen>" for the screen it composites; XFixes
// reports every change of that selection's owner, so no polling is needed.
//
// Without an X server or the XFixes extension nothing can be watched, and the
// desktop counts as compositing (the windows stay as they would be drawn
// anyway). Main thread only.
class CompositorWatch final : public QObject {
    Q_OBJECT

public:
    explicit CompositorWatch(QObject* parent = nullptr);
    ~CompositorWatch() override;

    // Whether the X server answered and owner changes are being watched.
    bool isWatching() const { return m_connection != nullptr; }
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void activeChanged(bool active);

private:
    void readEvents();
    bool queryOwner();

    xcb_connection_t* m_connection = nullptr;
    quint32 m_selection = 0;
    quint8 m_xfixesEventBase = 0;
    QSocketNotifier* m_notifier = nullptr;
    bool m_active = true;
};

} // namespace velmora
