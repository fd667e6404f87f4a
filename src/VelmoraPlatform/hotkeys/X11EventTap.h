#pragma once

#include <QtGlobal>

#include <bitset>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

namespace velmora {

// A listening tap on the whole X11 session, on the thread
// "Velmora.EventTapThread" with its own connection. The keyboard kind reads
// XInput2 raw key events of the master keyboards, so it sees every key
// without taking any; the middle-button kind holds a passive grab of
// button 2 on the root window, so middle clicks go to it and to no
// application. The callback runs on the tap thread.
//
// A lost connection, a failed grab or a keymap change is reported as a
// `disabled` event; reenable() then tells whether the tap works again.
class X11EventTap {
public:
    enum class Kind { keyboard, middleButton };
    enum class DisableReason { none, connectionLost, keymapChanged, grabLost };

    struct Event {
        enum class Type { keyDown, keyUp, buttonDown, buttonUp, disabled };
        Type type = Type::keyDown;
        quint8 keycode = 0;
        // The first-level keysym of the key; 0 for buttons.
        quint32 keysym = 0;
        quint8 button = 0;
        // The core modifier state after the event (depressed, latched and
        // locked modifiers).
        quint16 modifiers = 0;
        bool isRepeat = false;
        // Server time in milliseconds.
        quint32 time = 0;
        // Every key down after the event, by key code, and the first-level
        // keysyms of those keys.
        std::bitset<256> keysDown;
        std::vector<quint32> heldKeysyms;
        DisableReason reason = DisableReason::none;
    };

    using Callback = std::function<void(const Event&)>;

    // Starts the thread and waits up to `startTimeout` for it to connect,
    // select its events and take its grab. Nothing when there is no display,
    // no XInput 2.2, the grab is held by another client, or the thread did
    // not come up in time.
    static std::unique_ptr<X11EventTap> start(Kind kind, Callback callback,
        std::chrono::milliseconds startTimeout = std::chrono::seconds(2),
        const QString& threadName = QStringLiteral("Velmora.EventTapThread"));

    ~X11EventTap();
    X11EventTap(const X11EventTap&) = delete;
    X11EventTap& operator=(const X11EventTap&) = delete;

    Kind kind() const;
    // Reloads the keymap and key state and renews the grab of the tap whose
    // callback is running on this thread, after a disable. False when called
    // elsewhere, when the connection is gone or the grab cannot be taken again.
    static bool reenableCurrent();

    struct Private;

private:
    explicit X11EventTap(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace velmora
