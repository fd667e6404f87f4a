/*
 * Turns X11 key and button input into the hotkey service's events and answers its questions about
 * the current key state. Grabbed combinations arrive as grabber signals carrying only an
 * identifier, while the tap and the global monitors receive raw listener events that pass through
 * translate(). The local monitor builds the same kind of event from Qt key events. Key codes come
 * from X11KeyTable on these event paths, so a key reads alike whichever listener saw it. The state
 * queries poll the server through m_state and do not depend on any listener running.
 */
#include "VelmoraTrovik/adapters/hotkeys/X11HotKeyPlatform.h"

#include "VelmoraPlatform/delivery/AtspiAccessibility.h"
#include "VelmoraPlatform/hotkeys/X11EventTap.h"
#include "VelmoraPlatform/hotkeys/X11InputState.h"
#include "VelmoraPlatform/hotkeys/X11KeyGrabber.h"
#include "VelmoraTrovik/hotkeys/FnKeyStateDetector.h"
#include "VelmoraTrovik/hotkeys/ShortcutSpecs.h"
#include "VelmoraTrovik/hotkeys/X11KeyTable.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

namespace velmora {

namespace {

// Keys the stored model has no code for still count as "another key".
constexpr quint16 kUnknownKeyCode = 0xFFFF;
constexpr quint64 kCapsLockFlag = 0x10000;
// Bits of the X11 core state word: LockMask is bit 1 and Button2Mask is bit 9.
constexpr quint16 kLockMask = 0x2;
constexpr quint16 kButton2Mask = 0x200;

// Keys for which this holds are reported as flagsChanged on press and release alike, so the
// listener has to tell the direction from the flags.
bool isModifierKeysym(quint32 keysym)
{
    return (keysym >= 0xffe1 && keysym <= 0xffee) // Shift_L … Hyper_R, Caps_Lock included
        || keysym == 0xfe03 // ISO_Level3_Shift
        || keysym == 0xff7e; // Mode_switch
}

// Caps Lock stays in force after its key is let go, so the held keys alone cannot show it. With
// nothing held and coreModifiers 0x2, the lock bit still adds 0x10000.
quint64 flagsOf(const std::vector<quint32>& heldKeysyms, quint16 coreModifiers)
{
    quint64 flags = X11KeyTable::flagsForHeldKeysyms(heldKeysyms);
    if (coreModifiers & kLockMask)
        flags |= kCapsLockFlag;
    return flags;
}

HotKeyTapEvent translate(const X11EventTap::Event& event)
{
    using In = X11EventTap::Event::Type;
    HotKeyTapEvent out;
    // X11 event times are in milliseconds and the model's in seconds: 1500 becomes 1.5.
    out.timestamp = event.time / 1000.0;
    switch (event.type) {
    case In::keyDown:
    case In::keyUp:
        out.keyCode = X11KeyTable::keyCode(event.keysym).value_or(kUnknownKeyCode);
        // The modifier test comes before the direction, so releasing Shift gives flagsChanged and
        // not keyUp.
        out.type = isModifierKeysym(event.keysym) ? HotKeyTapEvent::Type::flagsChanged
            : event.type == In::keyDown               ? HotKeyTapEvent::Type::keyDown
                                                      : HotKeyTapEvent::Type::keyUp;
        out.flags = flagsOf(event.heldKeysyms, event.modifiers);
        out.isRepeat = event.isRepeat;
        break;
    case In::buttonDown:
    case In::buttonUp:
        out.type = event.type == In::buttonDown ? HotKeyTapEvent::Type::otherMouseDown : HotKeyTapEvent::Type::otherMouseUp;
        // X11 numbers the middle button 2, as the stored model does.
        out.buttonNumber = event.button;
        out.flags = flagsOf(event.heldKeysyms, event.modifiers);
        break;
    case In::disabled:
        // Only the type and the timestamp are filled in here; key code, button and flags keep
        // their defaults.
        out.type = HotKeyTapEvent::Type::tapDisabledByTimeout;
        break;
    }
    return out;
}

// The local monitor: key events of this application's windows, seen once
// each at the window, before any widget.
class LocalKeyMonitor final : public QObject {
public:
    LocalKeyMonitor(HotKeyPlatform::MonitorCallback callback, std::function<bool(const HotKeyMonitorEvent&)> consume)
        : m_callback(std::move(callback))
        , m_consume(std::move(consume))
    {
        // A filter on the application object sees the events of every object in the main thread,
        // so the application must exist by now; addKeyboardMonitor() checks that. QObject's
        // destructor takes the filter out again.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt hands one key press to the QWindow and then to the focused widget and perhaps its
        // parents. isWindowType() is true only for a QWindow, so the later deliveries are not
        // counted as further presses.
        if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWindowType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        quint32 keysym = key->nativeVirtualKey();
        // An event made in code carries no native key, so the keysym is worked out from the Qt key
        // instead.
        if (keysym == 0)
            keysym = X11KeyTable::keysymForQtKey(key->key());
        HotKeyMonitorEvent out;
        out.keyCode = X11KeyTable::keyCode(keysym).value_or(kUnknownKeyCode);
        out.type = isModifierKeysym(keysym) ? HotKeyTapEvent::Type::flagsChanged
            : event->type() == QEvent::KeyPress ? HotKeyTapEvent::Type::keyDown
                                                : HotKeyTapEvent::Type::keyUp;
        out.flags = X11KeyTable::flagsForQtModifiers(key->modifiers());
        out.isRepeat = key->isAutoRepeat();
        out.timestamp = key->timestamp() / 1000.0;
        // The decision is taken before the callback runs, and the callback gets the event even
        // when it is consumed. Returning true keeps the event from the window; without a consume
        // function every key goes on to it.
        const bool consume = m_consume && m_consume(out);
        m_callback(out);
        return consume;
    }

private:
    HotKeyPlatform::MonitorCallback m_callback;
    std::function<bool(const HotKeyMonitorEvent&)> m_consume;
};

} // namespace

X11HotKeyPlatform::X11HotKeyPlatform(QObject* parent)
    : QObject(parent)
    , m_grabber(std::make_unique<X11KeyGrabber>())
    , m_state(std::make_unique<X11InputState>())
{
    // After a layout change the same keycode can mean another keysym, and keysDown() and
    // sessionFlags() look keycodes up through m_state.
    connect(m_grabber.get(), &X11KeyGrabber::keymapChanged, this, [this] { m_state->reloadKeymap(); });
}

X11HotKeyPlatform::~X11HotKeyPlatform()
{
    // The listeners end first, while the grabber and the key state their owner holds still exist.
    m_tap.reset();
    m_globalMonitors.clear();
    m_localMonitors.clear();
}

int X11HotKeyPlatform::installHotKeyHandler(SystemHotKeyCallback callback)
{
    if (!m_grabber->isConnected())
        return statusUnavailable;
    m_hotKeyCallback = std::move(callback);
    // A second install replaces the first. Without these disconnects each press would run the
    // callback once per install.
    disconnect(m_grabber.get(), &X11KeyGrabber::pressed, this, nullptr);
    disconnect(m_grabber.get(), &X11KeyGrabber::released, this, nullptr);
    connect(m_grabber.get(), &X11KeyGrabber::pressed, this, [this](quint32 id) {
        if (m_hotKeyCallback)
            m_hotKeyCallback(id, true);
    });
    connect(m_grabber.get(), &X11KeyGrabber::released, this, [this](quint32 id) {
        if (m_hotKeyCallback)
            m_hotKeyCallback(id, false);
    });
    return 0;
}

void X11HotKeyPlatform::removeHotKeyHandler()
{
    disconnect(m_grabber.get(), &X11KeyGrabber::pressed, this, nullptr);
    disconnect(m_grabber.get(), &X11KeyGrabber::released, this, nullptr);
    m_hotKeyCallback = nullptr;
}

int X11HotKeyPlatform::registerHotKey(const HotKeySpec& spec, quint32 identifier)
{
    if (spec.keyCode == ShortcutSpecs::fnKeyCode && spec.modifiers == 0)
        return statusNotGrabbable;
    // The range is checked before narrowing, since a code such as 0x10001 would otherwise wrap to
    // 1 and grab a different key.
    const std::optional<quint32> keysym = spec.keyCode <= 0xFFFF ? X11KeyTable::keysym(quint16(spec.keyCode)) : std::nullopt;
    if (!keysym)
        return statusNoKey;
    switch (m_grabber->grab(identifier, *keysym, X11KeyTable::modifiersForCarbonMask(spec.modifiers))) {
    case X11GrabStatus::ok:
        return 0;
    case X11GrabStatus::taken:
        return statusTaken;
    case X11GrabStatus::noKey:
        return statusNoKey;
    // Leaves the switch for the shared return below, which also covers a status outside the listed
    // ones.
    case X11GrabStatus::unavailable:
        break;
    }
    return statusUnavailable;
}

void X11HotKeyPlatform::unregisterHotKey(quint32 identifier) { m_grabber->ungrab(identifier); }

bool X11HotKeyPlatform::isAccessibilityTrusted() { return AtspiAccessibility::isEnabled(); }

// The listeners use XInput2 raw events, so having the extension counts as having the permission.
bool X11HotKeyPlatform::isListenEventAccessGranted() { return m_state->hasXInput2(); }

bool X11HotKeyPlatform::createEventTap(HotKeyTapKind kind, TapCallback callback)
{
    // One tap at a time: a caller that wants another kind calls removeEventTap() first.
    if (m_tap)
        return false;
    const X11EventTap::Kind x11Kind = kind == HotKeyTapKind::middleMouse ? X11EventTap::Kind::middleButton : X11EventTap::Kind::keyboard;
    // Nothing is queued here, unlike in the global monitors: the callback runs on the thread the
    // tap calls from.
    m_tap = X11EventTap::start(x11Kind, [callback = std::move(callback)](const X11EventTap::Event& event) {
        // X11 listening cannot take a key from the applications; the grabs do
        // that, so the decision only matters for the middle button's grab.
        callback(translate(event));
    });
    return m_tap != nullptr;
}

bool X11HotKeyPlatform::enableEventTap() { return X11EventTap::reenableCurrent(); }

void X11HotKeyPlatform::removeEventTap() { m_tap.reset(); }

bool X11HotKeyPlatform::addKeyboardMonitor(
    MonitorSlot slot, MonitorCallback callback, std::function<bool(const HotKeyMonitorEvent&)> consumeLocally)
{
    // Adding to a slot replaces its monitor, and if starting the new one fails the slot stays
    // empty.
    removeKeyboardMonitor(slot);
    if (isLocal(slot)) {
        if (!QCoreApplication::instance())
            return false;
        m_localMonitors[slot] = std::make_unique<LocalKeyMonitor>(std::move(callback), std::move(consumeLocally));
        return true;
    }
    QPointer<X11HotKeyPlatform> guarded(this);
    // Queued calls share the callback with the listener, so it stays alive for those still waiting
    // after the monitor is removed.
    auto shared = std::make_shared<MonitorCallback>(std::move(callback));
    auto monitor = X11EventTap::start(
        X11EventTap::Kind::keyboard,
        [guarded, shared](const X11EventTap::Event& event) {
            // A global monitor switches itself back on; its callback is not told.
            if (event.type == X11EventTap::Event::Type::disabled) {
                X11EventTap::reenableCurrent();
                return;
            }
            const HotKeyMonitorEvent translated = translate(event);
            // The listener's thread only translates. The event is copied into a call queued to
            // this object's thread, where the callback runs.
            QMetaObject::invokeMethod(
                guarded.data(),
                [guarded, shared, translated] {
                    if (guarded)
                        (*shared)(translated);
                },
                Qt::QueuedConnection);
        },
        std::chrono::seconds(2), QStringLiteral("Velmora.KeyboardMonitor"));
    if (!monitor)
        return false;
    m_globalMonitors[slot] = std::move(monitor);
    return true;
}

void X11HotKeyPlatform::removeKeyboardMonitor(MonitorSlot slot)
{
    m_globalMonitors.erase(slot);
    m_localMonitors.erase(slot);
}

std::bitset<128> X11HotKeyPlatform::keysDown()
{
    // The index into the server's key state is the keycode. Keycodes without a keysym are skipped,
    // and if the state cannot be read the list stays empty, as if no key were held.
    std::vector<quint32> keysyms;
    if (const auto down = m_state->keysDown())
        for (size_t code = 0; code < down->size(); ++code)
            if ((*down)[code])
                if (const quint32 sym = m_state->keysymOf(quint8(code)))
                    keysyms.push_back(sym);
    return FnKeyStateDetector::keyboardStateFromHeldKeysyms(keysyms).keysDown;
}

quint64 X11HotKeyPlatform::sessionFlags()
{
    std::vector<quint32> keysyms;
    if (const auto down = m_state->keysDown())
        for (size_t code = 0; code < down->size(); ++code)
            if ((*down)[code])
                if (const quint32 sym = m_state->keysymOf(quint8(code)))
                    keysyms.push_back(sym);
    // Modifiers that cannot be read count as 0, which leaves out Caps Lock.
    return flagsOf(keysyms, m_state->modifiers().value_or(0));
}

bool X11HotKeyPlatform::isMiddleButtonDown()
{
    const auto buttons = m_state->pointerButtons();
    // An unreadable state counts as not pressed. A mask of 0x300 has the bit set and gives true;
    // 0x100, the left button alone, gives false.
    return buttons && (*buttons & kButton2Mask);
}

} // namespace velmora
