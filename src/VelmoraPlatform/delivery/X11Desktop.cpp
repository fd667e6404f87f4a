/*
 * Asks the X server about windows over a connection of its own, activates them and types the paste
 * shortcut. cardinalList and byteProperty read most of the window properties; the methods built on
 * them check and decode the values, and a lost connection or a missing property comes back as
 * absent. activateProcess picks a window from the stacking list by process id and hands it to
 * activateWindow. postPasteShortcut looks up the key codes, confirms that the active window
 * belongs to the wanted process, and only then sends the key events. Queries wait for the server's
 * reply, so they cost round trips.
 */
#include "VelmoraPlatform/delivery/X11Desktop.h"

#include "VelmoraPlatform/x11/X11Display.h"

#include <QString>
#include <QStringDecoder>

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace velmora {

namespace {

// xcb hands out replies and errors allocated with malloc; this releases them with free on every
// path out of a method.
template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Window properties are small; this bounds a hostile or broken client.
constexpr uint32_t kMaxPropertyWords = 65536;

} // namespace

X11Desktop::X11Desktop()
{
    const std::optional<X11Display> display = X11Display::open();
    if (!display)
        return;
    // The connection is taken over here and closed in the destructor.
    connection_ = display->connection;
    root_ = display->root;
}

X11Desktop::~X11Desktop()
{
    if (connection_)
        xcb_disconnect(connection_);
}

// An xcb connection error is permanent, so once this turns false it stays false and the queries
// answer absent.
bool X11Desktop::isConnected() const { return connection_ && !xcb_connection_has_error(connection_); }

quint32 X11Desktop::atom(const char* name) const
{
    if (!isConnected())
        return XCB_ATOM_NONE;
    // The 0 asks the server to create an unknown name, so XCB_ATOM_NONE means that the request
    // failed, not that the name is new. Nothing is cached: each call is a round trip.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_,
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : quint32(XCB_ATOM_NONE);
}

std::optional<QList<quint32>> X11Desktop::cardinalList(quint32 window, quint32 property, quint32 type) const
{
    if (!isConnected() || property == XCB_ATOM_NONE)
        return std::nullopt;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, kMaxPropertyWords), nullptr));
    // A property that does not exist is answered with type None, so it fails the type test and is
    // absent. One that exists with no values gives an empty list.
    if (!reply || reply->type != type || reply->format != 32)
        return std::nullopt;
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes are 3 values. The request is limited to 65536 words, so a
    // longer list is cut there.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    QList<quint32> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(values[i]);
    return list;
}

std::optional<quint32> X11Desktop::activeWindow() const
{
    const auto list = cardinalList(root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!list || list->isEmpty() || list->first() == XCB_WINDOW_NONE)
        return std::nullopt;
    return list->first();
}

std::optional<qint32> X11Desktop::windowProcessIdentifier(quint32 window) const
{
    const auto list = cardinalList(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    // The client writes this property itself, so the value is checked: 0 and anything above
    // 2147483647 cannot be a process id.
    if (!list || list->isEmpty() || list->first() == 0 || list->first() > 0x7fffffffu)
        return std::nullopt;
    return static_cast<qint32>(list->first());
}

std::optional<qint32> X11Desktop::activeProcessIdentifier() const
{
    const auto window = activeWindow();
    return window ? windowProcessIdentifier(*window) : std::nullopt;
}

std::optional<QList<quint32>> X11Desktop::windowsFrontToBack() const
{
    auto list = cardinalList(root_, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    if (!list)
        return std::nullopt;
    // The property lists bottom to top.
    std::reverse(list->begin(), list->end());
    return list;
}

std::optional<QRect> X11Desktop::windowFrame(quint32 window) const
{
    if (!isConnected())
        return std::nullopt;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!geometry)
        return std::nullopt;
    // The geometry's own position is relative to the parent, which is often a frame added by the
    // window manager. Translating the window's corner gives root coordinates: a window at (4, 28)
    // in a borderless frame at (100, 50) yields (104, 78). The size leaves out the frame.
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    if (!origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

bool X11Desktop::isWindowHidden(quint32 window) const
{
    if (!isConnected())
        return true;
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    // A window whose attributes cannot be read, for instance because it has just closed, counts as
    // hidden. Viewable also requires that all its ancestors are mapped.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return true;
    const auto states = cardinalList(window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
    // An absent state list means not hidden, since a window need not carry the property.
    return states && states->contains(atom("_NET_WM_STATE_HIDDEN"));
}

std::optional<QString> X11Desktop::windowTitle(quint32 window) const
{
    if (!isConnected())
        return std::nullopt;
    // The limit is in 4-byte units, so at most 4096 bytes of the title are read.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_,
        xcb_get_property(connection_, 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024), nullptr));
    if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
        xcb_get_property_value_length(reply.get()));
}

std::optional<std::pair<quint32, QByteArray>> X11Desktop::byteProperty(quint32 window, quint32 property) const
{
    if (!isConnected() || property == XCB_ATOM_NONE)
        return std::nullopt;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_,
        xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxPropertyWords), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8)
        return std::nullopt;
    // Any type is accepted, and it is returned with the bytes because the caller needs it to
    // choose the decoding.
    return std::pair<quint32, QByteArray>(reply->type,
        QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
            xcb_get_property_value_length(reply.get())));
}

namespace {

// ICCCM's STRING is Latin-1, but clients commonly write UTF-8 into it.
QString decodedString(const QByteArray& bytes)
{
    // UTF-8 is tried first because Latin-1 accepts every byte and could never fail. The bytes C3
    // A9 decode as UTF-8 to é; an E9 followed by a space is invalid UTF-8, so the whole string is
    // read as Latin-1, where E9 is é.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

} // namespace

std::optional<QString> X11Desktop::legacyWindowName(quint32 window) const
{
    const auto property = byteProperty(window, XCB_ATOM_WM_NAME);
    if (!property)
        return std::nullopt;
    const auto& [type, bytes] = *property;
    if (type == atom("UTF8_STRING"))
        return QString::fromUtf8(bytes);
    if (type == XCB_ATOM_STRING)
        return decodedString(bytes);
    // Compound text switches character sets with escape sequences; without
    // any it is plain ASCII.
    if (type == atom("COMPOUND_TEXT") && std::none_of(bytes.begin(), bytes.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x80 || c == 0x1b;
        }))
        return QString::fromLatin1(bytes);
    return std::nullopt;
}

std::optional<X11WindowClass> X11Desktop::windowClass(quint32 window) const
{
    const auto property = byteProperty(window, XCB_ATOM_WM_CLASS);
    // ICCCM asks for STRING; some clients write UTF8_STRING.
    if (!property || (property->first != XCB_ATOM_STRING && property->first != atom("UTF8_STRING")))
        return std::nullopt;
    // Two strings, each ended by a zero byte.
    const QList<QByteArray> parts = property->second.split('\0');
    X11WindowClass result;
    // value() gives an empty array for a missing part. "xterm\0XTerm\0" splits into "xterm",
    // "XTerm" and an empty rest; a property with one string leaves the class name empty.
    result.instanceName = decodedString(parts.value(0));
    result.className = decodedString(parts.value(1));
    return result;
}

std::optional<QStringList> X11Desktop::windowTypes(quint32 window) const
{
    const auto types = cardinalList(window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
    if (!types)
        return std::nullopt;
    // A client lists a few types at most; the bound keeps a broken one
    // from costing thousands of name look-ups.
    constexpr qsizetype kMaxTypes = 16;
    // All requests are sent before the first reply is awaited, so 16 names take about as long as
    // one.
    QList<xcb_get_atom_name_cookie_t> cookies;
    for (const quint32 type : types->first(std::min(types->size(), kMaxTypes)))
        cookies.append(xcb_get_atom_name(connection_, type));
    QStringList names;
    for (const xcb_get_atom_name_cookie_t cookie : cookies) {
        Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(connection_, cookie, nullptr));
        // An atom that the server does not know is skipped, so the result can be shorter than the
        // property; the order is kept.
        if (!reply)
            continue;
        names.append(QString::fromLatin1(
            xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get())));
    }
    return names;
}

bool X11Desktop::activateWindow(quint32 window)
{
    const quint32 activeAtom = atom("_NET_ACTIVE_WINDOW");
    if (!isConnected() || activeAtom == XCB_ATOM_NONE)
        return false;
    // Starts zeroed, so the data words not set below are sent as 0.
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = activeAtom;
    event.data.data32[0] = 2; // source indication: a pager
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = XCB_WINDOW_NONE;
    // The message goes to the root window with the substructure masks, which is how it reaches the
    // window manager.
    const xcb_void_cookie_t cookie = xcb_send_event_checked(connection_, 0, root_,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
    Reply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
    // True means that no error came back. Whether and when the window becomes active is up to the
    // window manager, so check activeWindow() where it matters.
    return !error;
}

bool X11Desktop::activateProcess(qint32 processIdentifier)
{
    const auto windows = windowsFrontToBack();
    if (!windows)
        return false;
    // The frontmost visible window of the process wins: with a minimised window listed before a
    // visible one, the visible one is activated. The result of that one attempt is final. A window
    // without a readable process id never matches.
    for (const quint32 window : *windows) {
        if (windowProcessIdentifier(window) == processIdentifier && !isWindowHidden(window))
            return activateWindow(window);
    }
    // A minimised application is still brought back by activating it.
    for (const quint32 window : *windows) {
        if (windowProcessIdentifier(window) == processIdentifier)
            return activateWindow(window);
    }
    return false;
}

std::optional<PasteKeyCodes> X11Desktop::pasteKeyCodes() const
{
    if (!isConnected())
        return std::nullopt;
    // xkbcommon needs this set-up on the connection before the keyboard device, keymap or state
    // can be asked for.
    if (!xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return std::nullopt;
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection_);
    if (device < 0)
        return std::nullopt;
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_FLAGS), &xkb_context_unref);
    if (!context)
        return std::nullopt;
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection_, device, XKB_KEYMAP_COMPILE_NO_FLAGS),
        &xkb_keymap_unref);
    if (!keymap)
        return std::nullopt;
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(
        xkb_x11_state_new_from_device(keymap.get(), connection_, device), &xkb_state_unref);
    // Without a state the first layout is taken as the active one.
    const xkb_layout_index_t activeLayout
        = state ? xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE) : 0;

    // The key that gives the symbol on the first level of the layout; the
    // active group first, so a second layout that moves V is followed, then
    // any layout (a non-Latin layout has no V, and applications map
    // Control plus that key to paste).
    const auto findKey = [&](xkb_keysym_t wanted) -> std::optional<quint8> {
        const xkb_keycode_t first = xkb_keymap_min_keycode(keymap.get());
        // Core X key codes are 8 bits wide, so the bound keeps the cast to quint8 below from
        // dropping bits.
        const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap.get()), 255);
        const auto search = [&](bool activeOnly) -> std::optional<quint8> {
            for (xkb_keycode_t key = first; key <= last; ++key) {
                const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap.get(), key);
                for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
                    // A key can have fewer layouts than the keyboard. With layout 1 active, a
                    // Control key that defines only layout 0 is passed over here and found by the
                    // second search.
                    if (activeOnly && layout != activeLayout)
                        continue;
                    const xkb_keysym_t* syms = nullptr;
                    // Level 0 is the key without Shift, which is why the lower-case v is looked
                    // up.
                    const int count = xkb_keymap_key_get_syms_by_level(keymap.get(), key, layout, 0, &syms);
                    for (int i = 0; i < count; ++i)
                        if (syms[i] == wanted)
                            return static_cast<quint8>(key);
                }
            }
            return std::nullopt;
        };
        if (auto key = search(true))
            return key;
        return search(false);
    };
    const auto control = findKey(XKB_KEY_Control_L);
    const auto v = findKey(XKB_KEY_v);
    // Half a shortcut is of no use, so a keymap that lacks either key gives absent.
    if (!control || !v)
        return std::nullopt;
    return PasteKeyCodes { *control, *v };
}

// Tells whether a modifier key is physically down, not whether a modifier is in effect: Caps Lock
// switched on with its key released does not count. It matters because held keys combine with the
// typed ones: with Shift down, Control+V arrives as Control+Shift+V. Absent means unknown and is
// not the same as false.
std::optional<bool> X11Desktop::isModifierKeyHeld() const
{
    if (!isConnected())
        return std::nullopt;
    // Both requests go out before either reply is awaited, which saves a round trip.
    const xcb_get_modifier_mapping_cookie_t mappingCookie = xcb_get_modifier_mapping(connection_);
    const xcb_query_keymap_cookie_t keymapCookie = xcb_query_keymap(connection_);
    Reply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(connection_, mappingCookie, nullptr));
    Reply<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(connection_, keymapCookie, nullptr));
    if (!mapping || !keymap)
        return std::nullopt;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int count = xcb_get_modifier_mapping_keycodes_length(mapping.get());
    for (int i = 0; i < count; ++i) {
        const xcb_keycode_t code = codes[i];
        // The mapping pads unused slots with 0. The key state is a bitmap of 256 bits in 32 bytes:
        // key code 37 is byte 4, bit 5.
        if (code != 0 && (keymap->keys[code / 8] & (1u << (code % 8))))
            return true;
    }
    return false;
}

PasteKeystrokeOutcome X11Desktop::postPasteShortcut(qint32 processIdentifier)
{
    if (!isConnected())
        return PasteKeystrokeOutcome::unavailable;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xcb_test_id);
    if (!xtest || !xtest->present)
        return PasteKeystrokeOutcome::unavailable;
    const auto keys = pasteKeyCodes();
    if (!keys)
        return PasteKeystrokeOutcome::unavailable;
    // Last check right before the events: XTest types into whichever window
    // has the focus, not into a chosen process.
    if (activeProcessIdentifier() != processIdentifier)
        return PasteKeystrokeOutcome::targetLost;
    // Control goes down first and comes up last, so V is both pressed and released while it is
    // held. Every press needs its release, or the key would stay down for the whole desktop.
    const struct {
        uint8_t type;
        uint8_t key;
    } events[] = {
        { XCB_KEY_PRESS, keys->control },
        { XCB_KEY_PRESS, keys->v },
        { XCB_KEY_RELEASE, keys->v },
        { XCB_KEY_RELEASE, keys->control },
    };
    for (const auto& event : events)
        xcb_test_fake_input(connection_, event.type, event.key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    // A round trip makes sure the server has taken every event.
    Reply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    // Posted means that the server has taken the events, not that the application has pasted;
    // SystemClipboard::waitForDataRequest can show that the data was asked for.
    return sync ? PasteKeystrokeOutcome::posted : PasteKeystrokeOutcome::unavailable;
}

} // namespace velmora
