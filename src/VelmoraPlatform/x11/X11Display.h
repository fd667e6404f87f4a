#pragma once

#include <QtGlobal>

#include <optional>

struct xcb_connection_t;

namespace velmora {

// A connection of our own to the X server named by $DISPLAY, with the root
// window of its default screen. The caller owns the connection.
struct X11Display {
    xcb_connection_t* connection = nullptr;
    quint32 root = 0;
    // The number of that screen, as in "_NET_WM_CM_S<n>".
    int screen = 0;

    // Nothing when no X server answers or its default screen is missing; a
    // failed connection is closed before returning.
    static std::optional<X11Display> open();
};

} // namespace velmora
