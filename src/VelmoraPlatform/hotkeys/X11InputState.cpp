/*
 * Answers each question about keys, modifiers and pointer with a blocking round trip to the
 * server, so results are current and nothing is cached but the keymap. The constructor opens the
 * connection that all queries share; they check it first and answer absent or false once it has
 * failed. Key code lookups use the keymap as last loaded.
 */
#include "VelmoraPlatform/hotkeys/X11InputState.h"

#include "VelmoraPlatform/x11/X11Display.h"
#include "VelmoraPlatform/hotkeys/X11Keymap.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// xkb.h names a field `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

namespace velmora {

// A keymap that fails to load does not end the connection: keysDown() and pointerButtons() still
// work, while modifiers() answers absent.
X11InputState::X11InputState()
    : keymap_(std::make_unique<X11Keymap>())
{
    const std::optional<X11Display> display = X11Display::open();
    if (!display)
        return;
    connection_ = display->connection;
    root_ = display->root;
    keymap_->load(connection_);
}

X11InputState::~X11InputState()
{
    if (connection_)
        xcb_disconnect(connection_);
}

bool X11InputState::isConnected() const { return connection_ && !xcb_connection_has_error(connection_); }

std::optional<std::bitset<256>> X11InputState::keysDown() const
{
    if (!isConnected())
        return std::nullopt;
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr);
    if (!reply)
        return std::nullopt;
    std::bitset<256> down;
    for (int code = 0; code < 256; ++code)
        down[size_t(code)] = (reply->keys[code / 8] >> (code % 8)) & 1;
    std::free(reply);
    return down;
}

std::optional<quint16> X11InputState::modifiers() const
{
    if (!isConnected() || !keymap_->isLoaded())
        return std::nullopt;
    xcb_xkb_get_state_reply_t* reply
        = xcb_xkb_get_state_reply(connection_, xcb_xkb_get_state(connection_, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    if (!reply)
        return std::nullopt;
    // These are the server's effective modifiers, not derived from the keymap: Shift with Control
    // gives 0x05.
    const quint16 mods = reply->mods;
    std::free(reply);
    return mods;
}

std::optional<quint16> X11InputState::pointerButtons() const
{
    if (!isConnected() || root_ == 0)
        return std::nullopt;
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
    if (!reply)
        return std::nullopt;
    // The mask carries modifier bits below the button bits, so test single bits: the middle button
    // with Shift held reads 0x201, not 0x200.
    const quint16 mask = reply->mask;
    std::free(reply);
    return mask;
}

bool X11InputState::hasXInput2() const
{
    if (!isConnected())
        return false;
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection_, &xcb_input_id);
    if (!xinput || !xinput->present)
        return false;
    xcb_input_xi_query_version_reply_t* version
        = xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr);
    const bool recent = version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    return recent;
}

std::vector<quint8> X11InputState::keycodesFor(quint32 keysym) const { return keymap_->keycodesFor(keysym); }

quint32 X11InputState::keysymOf(quint8 keycode) const { return keymap_->keysymOf(keycode); }

// Without a working connection the keymap loaded earlier stays in use.
void X11InputState::reloadKeymap()
{
    if (isConnected())
        keymap_->load(connection_);
}

} // namespace velmora
