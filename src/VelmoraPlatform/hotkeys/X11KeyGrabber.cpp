/*
 * Registers global shortcuts as passive key grabs on the root window and emits signals when they
 * are pressed and released. grab() stores a request under its id and applyGrab() turns it into key
 * codes and real modifier bits for the server. A socket notifier calls readEvents(), which passes
 * key events to handleEvent() and answers keymap changes with reloadKeymap(). `grabs_` holds the
 * requests, including failed ones, and `down_` the ids now held, so that a held key counts as one
 * press.
 */
#include "VelmoraPlatform/hotkeys/X11KeyGrabber.h"

#include "VelmoraPlatform/x11/X11Display.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraPlatform/hotkeys/X11Keymap.h"

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
// xkb.h names a field `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

namespace velmora {

namespace {

// The server answers a key grab with this error when another client already holds the same
// combination.
constexpr quint8 kBadAccess = 10;
// Lock and NumLock never decide a match (NumLock's bit is found at run time).
constexpr quint16 kIgnoredForMatch = XCB_MOD_MASK_LOCK;

} // namespace

X11KeyGrabber::X11KeyGrabber(QObject* parent)
    : QObject(parent)
    , keymap_(std::make_unique<X11Keymap>())
{
    const std::optional<X11Display> display = X11Display::open();
    if (!display)
        return;
    connection_ = display->connection;
    root_ = display->root;

    if (keymap_->load(connection_)) {
        const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection_, &xcb_xkb_id);
        if (xkb && xkb->present)
            xkbEventBase_ = xkb->first_event;
        // Without detectable auto-repeat a held key would send a release
        // before every repeated press, and hold mode would end at once.
        const xcb_xkb_per_client_flags_cookie_t flags = xcb_xkb_per_client_flags(connection_,
            XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
            XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);
        if (xcb_xkb_per_client_flags_reply_t* reply = xcb_xkb_per_client_flags_reply(connection_, flags, nullptr)) {
            // The server's reply decides, since it may not support the flag that was asked for.
            detectableAutoRepeat_ = (reply->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT) != 0;
            std::free(reply);
        }
        const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        const uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP
            | XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        xcb_xkb_select_events(connection_, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts, nullptr);
    }
    if (!detectableAutoRepeat_)
        TROVLOG_ERROR(Trovlog::general, "X11KeyGrabber: detectable auto-repeat unavailable");
    xcb_flush(connection_);

    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &X11KeyGrabber::readEvents);
}

X11KeyGrabber::~X11KeyGrabber()
{
    // The notifier watches the connection's descriptor, so it has to go before the connection is
    // closed.
    notifier_.reset();
    if (connection_) {
        ungrabAll();
        xcb_flush(connection_);
        xcb_disconnect(connection_);
    }
}

bool X11KeyGrabber::isConnected() const { return connection_ && !xcb_connection_has_error(connection_); }

bool X11KeyGrabber::hasDetectableAutoRepeat() const { return detectableAutoRepeat_; }

// The server matches a grab's modifiers exactly, so a shortcut must be grabbed once for each state
// of the locks. With NumLock on 0x10 the variants are 0, 0x02, 0x10 and 0x12, and Control (0x04)
// is grabbed as 0x04, 0x06, 0x14 and 0x16. Without a NumLock bit two variants remain.
std::vector<quint16> X11KeyGrabber::lockVariants() const
{
    const quint16 numLock = keymap_->modifierMasks().numLock;
    std::vector<quint16> variants { 0, XCB_MOD_MASK_LOCK };
    if (numLock != 0 && numLock != XCB_MOD_MASK_LOCK) {
        variants.push_back(numLock);
        variants.push_back(quint16(numLock | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

// Shift and Control have fixed bits, while those of Alt and Super come from the keymap. If the
// keymap has none, the grab fails, as it would otherwise catch the key without that modifier.
X11GrabStatus X11KeyGrabber::applyGrab(Grab& grab)
{
    if (!isConnected() || root_ == 0)
        return X11GrabStatus::unavailable;
    const X11ModifierMasks masks = keymap_->modifierMasks();
    quint16 real = 0;
    if (grab.modifiers & X11HotKeyModifier::shift)
        real |= XCB_MOD_MASK_SHIFT;
    if (grab.modifiers & X11HotKeyModifier::control)
        real |= XCB_MOD_MASK_CONTROL;
    if (grab.modifiers & X11HotKeyModifier::alt) {
        if (masks.alt == 0)
            return X11GrabStatus::noKey;
        real |= masks.alt;
    }
    if (grab.modifiers & X11HotKeyModifier::super) {
        if (masks.super == 0)
            return X11GrabStatus::noKey;
        real |= masks.super;
    }
    grab.realModifiers = real;
    grab.keycodes = keymap_->keycodesFor(grab.keysym);
    if (grab.keycodes.empty())
        return X11GrabStatus::noKey;

    // All requests go out before the first check, which saves a wait per grab: two key codes with
    // four variants make eight requests.
    std::vector<xcb_void_cookie_t> cookies;
    for (quint8 code : grab.keycodes)
        for (quint16 variant : lockVariants())
            cookies.push_back(xcb_grab_key_checked(connection_, 0, root_, quint16(real | variant), code,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    // The first error sets the status; the remaining cookies are still checked so that their
    // errors are freed.
    X11GrabStatus status = X11GrabStatus::ok;
    for (const xcb_void_cookie_t& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            if (status == X11GrabStatus::ok)
                status = error->error_code == kBadAccess ? X11GrabStatus::taken : X11GrabStatus::unavailable;
            std::free(error);
        }
    }
    if (status != X11GrabStatus::ok) {
        // Never keep half a combination: release what did succeed.
        releaseGrab(grab);
        // With no key codes the entry matches no event, and reloadKeymap() tries it again.
        grab.keycodes.clear();
    }
    // Replies may have queued events behind them without the socket waking.
    QTimer::singleShot(0, this, &X11KeyGrabber::readEvents);
    return status;
}

// Uses the lock variants of the keymap loaded now, so it fits only grabs made under that keymap;
// reloadKeymap() releases older ones itself.
void X11KeyGrabber::releaseGrab(const Grab& grab)
{
    if (!isConnected())
        return;
    for (quint8 code : grab.keycodes)
        for (quint16 variant : lockVariants())
            xcb_ungrab_key(connection_, code, root_, quint16(grab.realModifiers | variant));
    // A round trip, so another client may take the combination right after.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// An id has one combination at a time. The old one is released first and does not come back if the
// new one fails.
X11GrabStatus X11KeyGrabber::grab(quint32 id, quint32 keysym, quint8 modifiers)
{
    ungrab(id);
    Grab grab;
    grab.keysym = keysym;
    grab.modifiers = modifiers;
    const X11GrabStatus status = applyGrab(grab);
    // Failed grabs are remembered too, so a keymap change can try again.
    grabs_[id] = grab;
    return status;
}

// An unknown id is ignored. If the shortcut is held, it is forgotten without a released() signal.
void X11KeyGrabber::ungrab(quint32 id)
{
    const auto found = grabs_.find(id);
    if (found == grabs_.end())
        return;
    releaseGrab(found->second);
    grabs_.erase(found);
    down_.erase(id);
}

void X11KeyGrabber::ungrabAll()
{
    for (const auto& [id, grab] : grabs_)
        releaseGrab(grab);
    grabs_.clear();
    down_.clear();
}

void X11KeyGrabber::reloadKeymap()
{
    // Taken before the load replaces the keymap, because the old grabs can be released only with
    // the modifiers they were made with.
    const std::vector<quint16> oldVariants = lockVariants();
    const X11ModifierMasks oldMasks = keymap_->modifierMasks();
    if (!keymap_->load(connection_))
        return;
    // The server also announces a new keyboard each time another input device
    // types (xdotool, a second keyboard); only grabs whose keys or masks
    // really moved are renewed, so a held shortcut keeps its grab.
    const bool variantsMoved = lockVariants() != oldVariants || keymap_->modifierMasks() != oldMasks;
    bool changed = false;
    bool allRestored = true;
    for (auto& [id, grab] : grabs_) {
        Grab renewed;
        renewed.keysym = grab.keysym;
        renewed.modifiers = grab.modifiers;
        renewed.keycodes = keymap_->keycodesFor(grab.keysym);
        if (!variantsMoved && renewed.keycodes == grab.keycodes && !grab.keycodes.empty())
            continue;
        changed = true;
        for (quint8 code : grab.keycodes)
            for (quint16 variant : oldVariants)
                xcb_ungrab_key(connection_, code, root_, quint16(grab.realModifiers | variant));
        down_.erase(id);
        // applyGrab() stands left of the && so that it runs even after an earlier grab has failed.
        allRestored = applyGrab(renewed) == X11GrabStatus::ok && allRestored;
        grab = renewed;
    }
    if (!changed)
        return;
    TROVLOG_INFO(Trovlog::general, "X11KeyGrabber: keymap changed; grabs renewed=%{bool}d", allRestored);
    Q_EMIT keymapChanged(allRestored);
}

void X11KeyGrabber::readEvents()
{
    if (!connection_)
        return;
    bool keymapChangedNow = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY
            || (xkbEventBase_ != 0 && type == xkbEventBase_
                && (event->pad0 == XCB_XKB_NEW_KEYBOARD_NOTIFY || event->pad0 == XCB_XKB_MAP_NOTIFY)))
            keymapChangedNow = true;
        else
            handleEvent(event);
        std::free(event);
    }
    if (xcb_connection_has_error(connection_)) {
        // A dead socket stays readable and would fire the notifier without end. Held shortcuts get
        // no released() here; connectionLost() stands for it.
        notifier_->setEnabled(false);
        down_.clear();
        TROVLOG_ERROR(Trovlog::general, "X11KeyGrabber: display connection lost");
        Q_EMIT connectionLost();
        return;
    }
    // Waits until the queue is empty, so several announcements cause one reload and key events
    // already queued are matched against the grabs that caught them.
    if (keymapChangedNow)
        reloadKeymap();
}

void X11KeyGrabber::handleEvent(void* xcbEvent)
{
    auto* event = static_cast<xcb_generic_event_t*>(xcbEvent);
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        const quint16 numLock = keymap_->modifierMasks().numLock;
        // Drops button and lock bits: with NumLock on 0x10, Control with both locks on arrives as
        // 0x16 and becomes 0x04, which equals realModifiers.
        const quint16 state = quint16(press->state & 0xff & ~(kIgnoredForMatch | numLock));
        for (const auto& [id, grab] : grabs_) {
            bool codeMatches = false;
            for (quint8 code : grab.keycodes)
                codeMatches = codeMatches || code == press->detail;
            if (!codeMatches || state != grab.realModifiers)
                continue;
            // A repeated press of a held key (detectable auto-repeat) is no new press.
            if (down_.insert(id).second)
                Q_EMIT pressed(id);
            // Leaves the loop right after the signal, since a slot may have changed `grabs_`
            // through grab() or ungrab().
            return;
        }
    } else if (type == XCB_KEY_RELEASE) {
        const auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
        // Modifiers are not compared here: after Control+V the user may let go of Control first,
        // and V's release then arrives without it. Being in `down_` is what ties the release to
        // its press.
        for (const auto& [id, grab] : grabs_) {
            bool codeMatches = false;
            for (quint8 code : grab.keycodes)
                codeMatches = codeMatches || code == release->detail;
            if (codeMatches && down_.erase(id) > 0) {
                Q_EMIT released(id);
                return;
            }
        }
    }
}

} // namespace velmora
