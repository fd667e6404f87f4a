/*
 * Runs an X11 connection on a thread of its own and turns raw key events or grabbed middle clicks
 * into callbacks. start() creates the thread and waits for the result of setUp(), which run()
 * hands back through a promise. After that run() sleeps in poll(), drain() empties the xcb queue
 * and handle() sorts the events. The connection, keymap and key state belong to the tap thread
 * until the destructor has joined it. After a `disabled` event the callback can call
 * reenableCurrent() to load the new keymap and key state.
 */
#include "VelmoraPlatform/hotkeys/X11EventTap.h"

#include "VelmoraPlatform/x11/X11Display.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraPlatform/hotkeys/X11Keymap.h"

#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// xkb.h names a field `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <string>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr quint8 kMiddleButton = 2;

} // namespace

namespace {
// Set by run() and separate for each thread, so reenableCurrent() finds the tap whose callback is
// calling it and null on other threads.
thread_local X11EventTap::Private* tl_currentTap = nullptr;
} // namespace

struct X11EventTap::Private {
    Kind kind = Kind::keyboard;
    Callback callback;
    QThread* thread = nullptr;
    int wakeFd = -1;
    std::atomic<bool> stopping { false };
    std::promise<bool> started;

    // Tap thread only, after start.
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    quint8 xinputOpcode = 0;
    quint8 xkbEventBase = 0;
    X11Keymap keymap;
    xkb_state* state = nullptr;
    std::bitset<256> down;
    bool reportedLoss = false;
    std::string loadedKeymapText;

    // Loads the server's present keymap into a temporary and leaves the tap's own untouched. A
    // failed load returns the stored text, which handle() then takes as no change.
    std::string keymapText()
    {
        X11Keymap fresh;
        if (!fresh.load(connection))
            return loadedKeymapText;
        char* text = xkb_keymap_get_as_string(fresh.keymap(), XKB_KEYMAP_FORMAT_TEXT_V1);
        std::string result = text ? text : "";
        std::free(text);
        return result;
    }

    ~Private()
    {
        if (state)
            xkb_state_unref(state);
        if (connection)
            xcb_disconnect(connection);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    bool setUp();
    bool takeGrab();
    bool loadKeyState();
    void run();
    void drain();
    void handle(xcb_generic_event_t* event);
    void emitKey(quint8 keycode, bool isDown, bool isRepeat, quint32 time);
    void emitDisabled(DisableReason reason);
    bool reenable();
    // Goes by ascending key code and leaves out keys whose keysym is 0, so the list can be shorter
    // than the bits set in `down`.
    std::vector<quint32> heldKeysyms() const
    {
        std::vector<quint32> syms;
        for (size_t code = 0; code < down.size(); ++code)
            if (down[code])
                if (const quint32 sym = keymap.keysymOf(quint8(code)))
                    syms.push_back(sym);
        return syms;
    }
};

bool X11EventTap::Private::setUp()
{
    const std::optional<X11Display> display = X11Display::open();
    if (!display)
        return false;
    connection = display->connection;
    root = display->root;

    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection, &xcb_input_id);
    if (!xinput || !xinput->present)
        return false;
    xinputOpcode = xinput->major_opcode;
    // Raw events of master devices need XInput 2.1 or later.
    xcb_input_xi_query_version_reply_t* version
        = xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr);
    // A reply of 2.0 fails, 2.1 passes, and 3.0 passes on its major number alone. A missing reply
    // counts as too old.
    const bool recent = version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    if (!recent)
        return false;

    if (!keymap.load(connection) || !loadKeyState())
        return false;
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (xkb && xkb->present)
        xkbEventBase = xkb->first_event;
    const uint16_t keymapEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    const uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
    xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, keymapEvents, 0, keymapEvents, parts, parts, nullptr);

    if (kind == Kind::keyboard) {
        // The request reads the mask words straight after the header, so both sit in one struct;
        // mask_len counts 4-byte words.
        struct {
            xcb_input_event_mask_t head;
            uint32_t bits;
        } mask {};
        mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
        mask.head.mask_len = 1;
        mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
        xcb_generic_error_t* error
            = xcb_request_check(connection, xcb_input_xi_select_events_checked(connection, root, 1, &mask.head));
        if (error) {
            std::free(error);
            return false;
        }
        return true;
    }
    return takeGrab();
}

// Serves the first start and the renewal in reenable(), hence the ungrab, which drops only this
// client's own grab. The any-modifier mask covers clicks with CapsLock or Shift in one request,
// which fails as a whole when another client holds one of those combinations.
bool X11EventTap::Private::takeGrab()
{
    xcb_ungrab_button(connection, kMiddleButton, root, XCB_MOD_MASK_ANY);
    const xcb_void_cookie_t cookie = xcb_grab_button_checked(connection, 0, root,
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
        XCB_NONE, XCB_NONE, kMiddleButton, XCB_MOD_MASK_ANY);
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

// Takes modifiers and held keys from the server, so keys pressed before the tap started count too.
// Needs a loaded keymap; the old state is dropped only once the new one exists.
bool X11EventTap::Private::loadKeyState()
{
    xkb_state* fresh = xkb_x11_state_new_from_device(keymap.keymap(), connection, keymap.deviceId());
    if (!fresh)
        return false;
    if (state)
        xkb_state_unref(state);
    state = fresh;
    if (char* text = xkb_keymap_get_as_string(keymap.keymap(), XKB_KEYMAP_FORMAT_TEXT_V1)) {
        loadedKeymapText = text;
        std::free(text);
    }
    down.reset();
    // The reply packs 256 keys into 32 bytes, lowest bit first: key code 38 is bit 6 of byte 4.
    // Without a reply the bitmap stays empty.
    if (xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr)) {
        for (int code = 0; code < 256; ++code)
            down[size_t(code)] = (reply->keys[code / 8] >> (code % 8)) & 1;
        std::free(reply);
    }
    return true;
}

void X11EventTap::Private::run()
{
    tl_currentTap = this;
    const bool ok = setUp();
    if (connection)
        xcb_flush(connection);
    started.set_value(ok);
    if (!ok)
        return;
    while (!stopping.load()) {
        const bool connected = !xcb_connection_has_error(connection);
        // poll() ignores a descriptor of -1. After a loss the thread therefore sleeps until the
        // destructor wakes it, where a dead socket would keep the loop spinning.
        pollfd fds[2] = { { wakeFd, POLLIN, 0 }, { connected ? xcb_get_file_descriptor(connection) : -1, POLLIN, 0 } };
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            eventfd_t value = 0;
            eventfd_read(wakeFd, &value);
        }
        if (stopping.load())
            break;
        if (connected)
            drain();
    }
}

// Goes on until the queue is empty, because events that xcb reads while a handler waits for a
// reply are queued there and no longer wake poll(). A loss is reported at most once.
void X11EventTap::Private::drain()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        handle(event);
        std::free(event);
    }
    if (xcb_connection_has_error(connection) && !reportedLoss) {
        reportedLoss = true;
        emitDisabled(DisableReason::connectionLost);
    }
}

void X11EventTap::Private::handle(xcb_generic_event_t* event)
{
    // The top bit only marks events sent by another client. XKB events share one event code, so
    // their kind is read from the second byte, `pad0`.
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY
        || (xkbEventBase != 0 && type == xkbEventBase
            && (event->pad0 == XCB_XKB_NEW_KEYBOARD_NOTIFY || event->pad0 == XCB_XKB_MAP_NOTIFY))) {
        // Another input device typing announces a new keyboard too; only a
        // real change of the map disables the tap.
        if (keymapText() != loadedKeymapText)
            emitDisabled(DisableReason::keymapChanged);
        // The stored keymap stays as it was, so the same change is reported again with each
        // further announcement until the callback calls reenableCurrent().
        return;
    }
    if (type == XCB_GE_GENERIC) {
        const auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        if (generic->extension != xinputOpcode)
            return;
        if (generic->event_type == XCB_INPUT_RAW_KEY_PRESS || generic->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
            const auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
            const bool isRepeat = (raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) != 0;
            emitKey(quint8(raw->detail), generic->event_type == XCB_INPUT_RAW_KEY_PRESS, isRepeat, raw->time);
        }
        return;
    }
    if (kind == Kind::middleButton && (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE)) {
        const auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
        if (button->detail != kMiddleButton)
            return;
        Event out;
        out.type = type == XCB_BUTTON_PRESS ? Event::Type::buttonDown : Event::Type::buttonUp;
        out.button = button->detail;
        // The low byte holds the modifiers, the bits above it the buttons: 0x210, Mod2 with button
        // 2 held, becomes 0x10.
        out.modifiers = button->state & 0xff;
        out.time = button->time;
        out.keysDown = down;
        out.heldKeysyms = heldKeysyms();
        callback(out);
    }
}

// The state is updated before the event is built, so a Shift press already carries the Shift bit.
// Repeats skip the update, since a second press would have no release to balance it.
void X11EventTap::Private::emitKey(quint8 keycode, bool isDown, bool isRepeat, quint32 time)
{
    if (!isRepeat) {
        xkb_state_update_key(state, keycode, isDown ? XKB_KEY_DOWN : XKB_KEY_UP);
        down[keycode] = isDown;
    }
    Event out;
    out.type = isDown ? Event::Type::keyDown : Event::Type::keyUp;
    out.keycode = keycode;
    out.keysym = keymap.keysymOf(keycode);
    out.modifiers = quint16(xkb_state_serialize_mods(state, XKB_STATE_MODS_EFFECTIVE) & 0xff);
    out.isRepeat = isRepeat;
    out.time = time;
    out.keysDown = down;
    out.heldKeysyms = heldKeysyms();
    callback(out);
}

void X11EventTap::Private::emitDisabled(DisableReason reason)
{
    Event out;
    out.type = Event::Type::disabled;
    out.reason = reason;
    out.keysDown = down;
    callback(out);
}

std::unique_ptr<X11EventTap> X11EventTap::start(
    Kind kind, Callback callback, std::chrono::milliseconds startTimeout, const QString& threadName)
{
    auto d = std::make_unique<Private>();
    d->kind = kind;
    d->callback = std::move(callback);
    d->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wakeFd < 0)
        return nullptr;
    std::future<bool> started = d->started.get_future();
    Private* raw = d.get();
    d->thread = QThread::create([raw] { raw->run(); });
    d->thread->setObjectName(threadName);
    d->thread->start();
    // Built before the wait, so a failure or timeout passes through the destructor, which stops
    // and joins the thread.
    std::unique_ptr<X11EventTap> tap(new X11EventTap(std::move(d)));
    if (started.wait_for(startTimeout) != std::future_status::ready || !started.get()) {
        TROVLOG_ERROR(Trovlog::general, "X11EventTap: tap did not start");
        return nullptr;
    }
    return tap;
}

X11EventTap::X11EventTap(std::unique_ptr<Private> d)
    : d(std::move(d))
{
}

// The flag is set before the wake-up, so the thread sees it when poll() returns. This waits for
// the thread, so a tap must not be destroyed from its own callback. The connection may be used
// here only after that wait.
X11EventTap::~X11EventTap()
{
    d->stopping.store(true);
    eventfd_write(d->wakeFd, 1);
    d->thread->wait();
    delete d->thread;
    if (d->connection && !xcb_connection_has_error(d->connection) && d->kind == Kind::middleButton) {
        xcb_ungrab_button(d->connection, kMiddleButton, d->root, XCB_MOD_MASK_ANY);
        xcb_flush(d->connection);
    }
}

X11EventTap::Kind X11EventTap::kind() const { return d->kind; }

bool X11EventTap::reenableCurrent() { return tl_currentTap && tl_currentTap->reenable(); }

// The keymap comes first because the key state is built from it. The keyboard kind needs no more,
// as its event selection lasts as long as the connection. A lost connection is not reopened, so
// the answer then stays false.
bool X11EventTap::Private::reenable()
{
    if (!connection || xcb_connection_has_error(connection))
        return false;
    if (!keymap.load(connection) || !loadKeyState())
        return false;
    const bool ok = kind == Kind::keyboard || takeGrab();
    xcb_flush(connection);
    return ok;
}

} // namespace velmora
