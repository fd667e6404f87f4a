#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

struct xcb_connection_t;
struct xkb_keymap;

namespace velmora {

// The core modifier masks that stand for Alt, Super and NumLock on this
// server; they differ between keymaps, so they are read from the modifier map.
struct X11ModifierMasks {
    quint16 alt = 0;
    quint16 super = 0;
    quint16 numLock = 0;

    bool operator==(const X11ModifierMasks&) const = default;
};

// The server's current keyboard map, read through xkbcommon-x11: which key
// codes produce a keysym and which real modifier carries Alt, Super and
// NumLock. Reload it after a keymap change. Not thread-safe; each user keeps
// its own.
class X11Keymap {
public:
    X11Keymap();
    ~X11Keymap();
    X11Keymap(const X11Keymap&) = delete;
    X11Keymap& operator=(const X11Keymap&) = delete;

    // Reads the core keyboard's map; false when the XKB extension or the
    // keymap is unavailable (the previous map, if any, is kept).
    bool load(xcb_connection_t* connection);
    bool isLoaded() const;
    xkb_keymap* keymap() const;
    qint32 deviceId() const;

    // Key codes whose first level of the first group is `keysym`; when none,
    // those that produce it at any level.
    std::vector<quint8> keycodesFor(quint32 keysym) const;
    // The keysym of a key code's first level; 0 when it has none.
    quint32 keysymOf(quint8 keycode) const;
    X11ModifierMasks modifierMasks() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace velmora
