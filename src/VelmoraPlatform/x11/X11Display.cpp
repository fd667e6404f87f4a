/*
 * Opens the X connection and walks the server's screen list to the default screen.
 */
#include "VelmoraPlatform/x11/X11Display.h"

#include <xcb/xcb.h>

namespace velmora {

std::optional<X11Display> X11Display::open()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // Even a failed connection is an object that must be disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    // With two screens and number 2, two steps leave none remaining, and there is no root to read.
    if (!screens.rem) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    return X11Display { connection, screens.data->root, screenNumber };
}

} // namespace velmora
