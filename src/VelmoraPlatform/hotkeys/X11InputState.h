#pragma once

#include <QtGlobal>

#include <bitset>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace velmora {

class X11Keymap;

// Live keyboard and pointer state of the X11 session over a connection of its
// own: the keys down (xcb_query_keymap), the modifier state (XKB) and the
// pointer buttons (xcb_query_pointer). Every query answers absent when the
// display does not. Use from one thread at a time.
class X11InputState {
public:
    X11InputState();
    ~X11InputState();
    X11InputState(const X11InputState&) = delete;
    X11InputState& operator=(const X11InputState&) = delete;

    bool isConnected() const;

    std::optional<std::bitset<256>> keysDown() const;
    // The effective core modifier mask (depressed, latched and locked).
    std::optional<quint16> modifiers() const;
    // The core button mask of the pointer (Button2Mask is 0x200).
    std::optional<quint16> pointerButtons() const;
    // XInput 2.1 or later, which the listening taps need.
    bool hasXInput2() const;

    // The keymap of this connection, reloaded on request.
    std::vector<quint8> keycodesFor(quint32 keysym) const;
    quint32 keysymOf(quint8 keycode) const;
    void reloadKeymap();

private:
    xcb_connection_t* connection_ = nullptr;
    quint32 root_ = 0;
    std::unique_ptr<X11Keymap> keymap_;
};

} // namespace velmora
