#pragma once

#include "VelmoraTrovik/hotkeys/HotKeyPlatform.h"

#include <QObject>

#include <map>
#include <memory>

namespace velmora {

class X11EventTap;
class X11InputState;
class X11KeyGrabber;

// The hotkey service's desktop on X11: system hot keys as key grabs, taps
// and global keyboard monitors as XInput2 raw listeners on threads of their
// own, the local monitor as an event filter of this application, the key
// state from the server. Translates between X11 keysyms and the stored key
// model through X11KeyTable. Main thread, like the service.
class X11HotKeyPlatform final : public QObject, public HotKeyPlatform {
    Q_OBJECT

public:
    // Status of a hot key X11 cannot grab without harm: Right Ctrl alone
    // plays Fn, and a grab of it would take every Ctrl combination typed
    // with it from the applications. The Fn listeners watch it instead.
    static constexpr int statusNotGrabbable = -3;
    static constexpr int statusNoKey = -2;
    static constexpr int statusUnavailable = -1;
    // X11's BadAccess: another client holds the combination.
    static constexpr int statusTaken = 10;

    explicit X11HotKeyPlatform(QObject* parent = nullptr);
    ~X11HotKeyPlatform() override;

    int installHotKeyHandler(SystemHotKeyCallback callback) override;
    void removeHotKeyHandler() override;
    int registerHotKey(const HotKeySpec& spec, quint32 identifier) override;
    void unregisterHotKey(quint32 identifier) override;

    bool isAccessibilityTrusted() override;
    bool isListenEventAccessGranted() override;

    bool createEventTap(HotKeyTapKind kind, TapCallback callback) override;
    bool enableEventTap() override;
    void removeEventTap() override;

    bool addKeyboardMonitor(MonitorSlot slot, MonitorCallback callback,
        std::function<bool(const HotKeyMonitorEvent&)> consumeLocally) override;
    void removeKeyboardMonitor(MonitorSlot slot) override;

    std::bitset<128> keysDown() override;
    quint64 sessionFlags() override;
    bool isMiddleButtonDown() override;

private:
    std::unique_ptr<X11KeyGrabber> m_grabber;
    std::unique_ptr<X11InputState> m_state;
    std::unique_ptr<X11EventTap> m_tap;
    std::map<MonitorSlot, std::unique_ptr<X11EventTap>> m_globalMonitors;
    std::map<MonitorSlot, std::unique_ptr<QObject>> m_localMonitors;
    SystemHotKeyCallback m_hotKeyCallback;
};

} // namespace velmora
