#pragma once

#include <QtGlobal>

#include <bitset>
#include <functional>

namespace velmora {

struct HotKeySpec;

// One event of a low-level tap, in the stored key model: virtual key codes
// and modifier flag bits (shift 0x20000, control 0x40000, option 0x80000,
// command 0x100000, Fn 0x800000).
struct HotKeyTapEvent {
    enum class Type {
        keyDown = 10,
        keyUp = 11,
        flagsChanged = 12,
        otherMouseDown = 25,
        otherMouseUp = 26,
        // The tap stopped delivering (on X11: lost connection, lost grab or a
        // keymap change); it may be re-enabled.
        tapDisabledByTimeout = 0x7FFFFFFE,
        tapDisabledByUserInput = 0x7FFFFFFF,
    };

    Type type = Type::keyDown;
    quint16 keyCode = 0;
    quint64 flags = 0;
    qint64 buttonNumber = 0;
    bool isRepeat = false;
    // Seconds of the event's own time base.
    double timestamp = 0;

    bool operator==(const HotKeyTapEvent&) const = default;
};

// One event seen by a keyboard monitor (no consuming): the same fields.
using HotKeyMonitorEvent = HotKeyTapEvent;

// The listening taps the hotkey service can put into its single slot.
enum class HotKeyTapKind {
    // Key down, key up and modifier changes; the callback may consume.
    keyboardBinding,
    // Other-mouse down and up; the callback consumes the middle button.
    middleMouse,
    // Listen-only keys and modifier changes for Fn and physical chords.
    fnKeyboard,
};

// What a tap callback does with its event.
enum class HotKeyTapDecision { pass, consume };

// The desktop side of the hotkey service, in the stored key model. The
// service calls every member on the main thread, except enableEventTap(),
// which the tap callback calls on the tap thread.
class HotKeyPlatform {
public:
    using TapCallback = std::function<HotKeyTapDecision(const HotKeyTapEvent&)>;
    using SystemHotKeyCallback = std::function<void(quint32 identifier, bool pressed)>;
    using MonitorCallback = std::function<void(const HotKeyMonitorEvent&)>;

    // The four monitors the service may hold; the global ones see the events
    // of other applications, the local ones those of this application.
    enum class MonitorSlot { fallbackGlobal, fallbackLocal, fnGlobal, fnLocal };
    static bool isLocal(MonitorSlot slot) { return slot == MonitorSlot::fallbackLocal || slot == MonitorSlot::fnLocal; }

    virtual ~HotKeyPlatform() = default;

    // System hot keys. The handler receives every press and release of a
    // registered hot key on the main thread; it is installed at most once.
    // Statuses: 0 is success, anything else a failure to log.
    virtual int installHotKeyHandler(SystemHotKeyCallback callback) = 0;
    virtual void removeHotKeyHandler() = 0;
    virtual int registerHotKey(const HotKeySpec& spec, quint32 identifier) = 0;
    virtual void unregisterHotKey(quint32 identifier) = 0;

    // Checked without ever prompting.
    virtual bool isAccessibilityTrusted() = 0;
    virtual bool isListenEventAccessGranted() = 0;

    // The single tap slot: a tap on the thread "Velmora.EventTapThread",
    // whose callback runs on that thread. create fails when the slot is
    // taken or the tap cannot be made.
    virtual bool createEventTap(HotKeyTapKind kind, TapCallback callback) = 0;
    // From the tap callback only: re-enables the tap after a disable and
    // tells whether it delivers again.
    virtual bool enableEventTap() = 0;
    // Removes the tap and ends its thread; nothing when there is none.
    virtual void removeEventTap() = 0;

    // Keyboard monitors that observe without consuming in other
    // applications. The callback runs on the main thread; for a local slot
    // `consumeLocally` (may be empty) answers synchronously whether this
    // application should drop the event. False when the monitor cannot be
    // added; adding to a taken slot replaces its monitor.
    virtual bool addKeyboardMonitor(MonitorSlot slot, MonitorCallback callback,
        std::function<bool(const HotKeyMonitorEvent&)> consumeLocally) = 0;
    virtual void removeKeyboardMonitor(MonitorSlot slot) = 0;

    // Live state of the session.
    // Every stored key code that is down now.
    virtual std::bitset<128> keysDown() = 0;
    virtual quint64 sessionFlags() = 0;
    virtual bool isMiddleButtonDown() = 0;
};

} // namespace velmora
