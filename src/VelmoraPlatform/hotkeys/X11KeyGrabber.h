#pragma once

#include <QObject>

#include <map>
#include <memory>
#include <set>
#include <vector>

struct xcb_connection_t;
class QSocketNotifier;

namespace velmora {

class X11Keymap;

// Modifiers of a system hot key in keymap-independent terms; the grabber
// finds the real masks for Alt and Super on the server.
namespace X11HotKeyModifier {
inline constexpr quint8 shift = 1;
inline constexpr quint8 control = 2;
inline constexpr quint8 alt = 4;
inline constexpr quint8 super = 8;
} // namespace X11HotKeyModifier

enum class X11GrabStatus {
    ok,
    // Another client holds the combination (BadAccess).
    taken,
    // No key of the current keymap produces the keysym.
    noKey,
    // No display, or the request failed otherwise.
    unavailable,
};

// System hot keys: passive key grabs on the root window over a connection of
// its own. Each combination is grabbed with and without Lock and NumLock, so
// the state of those locks does not matter, and grabbed again after a keymap
// change. XKB detectable auto-repeat is on for the connection, so a held key
// reports one press and one release. Main thread only.
class X11KeyGrabber final : public QObject {
    Q_OBJECT

public:
    explicit X11KeyGrabber(QObject* parent = nullptr);
    ~X11KeyGrabber() override;

    bool isConnected() const;
    bool hasDetectableAutoRepeat() const;

    // Grabs `keysym` with exactly `modifiers` (X11HotKeyModifier bits) under
    // `id`, replacing an earlier grab of that id. A combination any part of
    // which another client holds is released again and reported as taken.
    X11GrabStatus grab(quint32 id, quint32 keysym, quint8 modifiers);
    void ungrab(quint32 id);
    void ungrabAll();

Q_SIGNALS:
    void pressed(quint32 id);
    void released(quint32 id);
    // The grabs were renewed after the keyboard map changed; `allRestored`
    // is false when some could not be taken again.
    void keymapChanged(bool allRestored);
    void connectionLost();

private:
    struct Grab {
        quint32 keysym = 0;
        quint8 modifiers = 0;
        std::vector<quint8> keycodes;
        quint16 realModifiers = 0;
    };

    X11GrabStatus applyGrab(Grab& grab);
    void releaseGrab(const Grab& grab);
    std::vector<quint16> lockVariants() const;
    void readEvents();
    void handleEvent(void* xcbEvent);
    void reloadKeymap();

    xcb_connection_t* connection_ = nullptr;
    quint32 root_ = 0;
    quint8 xkbEventBase_ = 0;
    bool detectableAutoRepeat_ = false;
    std::unique_ptr<X11Keymap> keymap_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<quint32, Grab> grabs_;
    std::set<quint32> down_;
};

} // namespace velmora
