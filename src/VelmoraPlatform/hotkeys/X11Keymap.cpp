/*
 * Takes a snapshot of the server's core keyboard map and answers key lookups from it without
 * asking the server again. load() compiles the keymap first and then reads the modifier map,
 * passing each bound key code through keysymOf() to learn which real modifier bits carry Alt,
 * Super and NumLock. Until a load succeeds, the lookups give empty lists, zeros or a null keymap.
 * The keymap pointer handed out belongs to this object, and the next successful load drops the
 * reference held on it.
 */
#include "VelmoraPlatform/hotkeys/X11Keymap.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>

namespace velmora {

namespace {

constexpr quint32 kNumLock = 0xff7f;
constexpr quint32 kAltL = 0xffe9;
constexpr quint32 kAltR = 0xffea;
constexpr quint32 kMetaL = 0xffe7;
constexpr quint32 kSuperL = 0xffeb;
constexpr quint32 kSuperR = 0xffec;

} // namespace

struct X11Keymap::Private {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    qint32 device = -1;
    X11ModifierMasks masks;

    ~Private()
    {
        if (keymap)
            xkb_keymap_unref(keymap);
        if (context)
            xkb_context_unref(context);
    }
};

X11Keymap::X11Keymap()
    : d(std::make_unique<Private>())
{
}

X11Keymap::~X11Keymap() = default;

bool X11Keymap::load(xcb_connection_t* connection)
{
    if (!connection || xcb_connection_has_error(connection))
        return false;
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return false;
    if (!d->context)
        d->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!d->context)
        return false;
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0)
        return false;
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(d->context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return false;
    // The old map goes only once the new one exists, so the failure returns above leave keymap,
    // device and masks untouched.
    if (d->keymap)
        xkb_keymap_unref(d->keymap);
    // Must be set before the loop below, since keysymOf() reads it.
    d->keymap = keymap;
    d->device = device;

    // Which of the eight real modifiers each key is bound to.
    X11ModifierMasks masks;
    const xcb_get_modifier_mapping_cookie_t cookie = xcb_get_modifier_mapping(connection);
    // Without a reply the masks stay zero, yet the load still counts as successful.
    if (xcb_get_modifier_mapping_reply_t* reply = xcb_get_modifier_mapping_reply(connection, cookie, nullptr)) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                // The reply holds eight rows, Shift, Lock, Control, then Mod1 to Mod5. With 4
                // codes per row, modifier 4 (Mod2) and i 1 read entry 17 and give bit 16. Code 0
                // marks an unused slot.
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code == 0)
                    continue;
                const quint32 sym = keysymOf(code);
                const quint16 bit = quint16(1u << modifier);
                // Alt and Super count only from Mod1 upwards, so such a key bound to Shift, Lock
                // or Control does not turn that bit into their mask.
                if (sym == kNumLock)
                    masks.numLock |= bit;
                else if ((sym == kAltL || sym == kAltR || sym == kMetaL) && modifier >= 3)
                    masks.alt |= bit;
                else if ((sym == kSuperL || sym == kSuperR) && modifier >= 3)
                    masks.super |= bit;
            }
        }
        std::free(reply);
    }
    d->masks = masks;
    return true;
}

bool X11Keymap::isLoaded() const { return d->keymap != nullptr; }

xkb_keymap* X11Keymap::keymap() const { return d->keymap; }

qint32 X11Keymap::deviceId() const { return d->device; }

std::vector<quint8> X11Keymap::keycodesFor(quint32 keysym) const
{
    std::vector<quint8> firstLevel;
    std::vector<quint8> anyLevel;
    if (!d->keymap || keysym == 0)
        return firstLevel;
    const xkb_keycode_t min = xkb_keymap_min_keycode(d->keymap);
    // The results are 8-bit, so a code above 255 would wrap round to another key.
    const xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(d->keymap), 255);
    for (xkb_keycode_t code = min; code <= max; ++code) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(d->keymap, code, 0);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(d->keymap, code, 0, level, &syms);
            bool found = false;
            for (int i = 0; i < count; ++i)
                found = found || syms[i] == keysym;
            if (!found)
                continue;
            (level == 0 ? firstLevel : anyLevel).push_back(quint8(code));
            // Lists a key once, at its lowest matching level. A key giving 1 and, shifted, an
            // exclamation mark lands in anyLevel when asked for the latter.
            break;
        }
    }
    return firstLevel.empty() ? anyLevel : firstLevel;
}

quint32 X11Keymap::keysymOf(quint8 keycode) const
{
    if (!d->keymap)
        return 0;
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(d->keymap, keycode, 0, 0, &syms);
    return count > 0 ? syms[0] : 0;
}

X11ModifierMasks X11Keymap::modifierMasks() const { return d->masks; }

} // namespace velmora
