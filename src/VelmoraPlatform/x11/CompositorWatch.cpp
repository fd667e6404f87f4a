/*
 * Follows the owner of the compositor selection over an X connection of its own. The constructor
 * subscribes to owner changes, reads the first state and lets a socket notifier drive the event
 * reader, which asks for the owner again after a change and signals only when the answer differs.
 * If setup fails, the connection stays null and the active state keeps its default.
 */
#include "VelmoraPlatform/x11/CompositorWatch.h"

#include "VelmoraPlatform/x11/X11Display.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>

namespace velmora {

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

CompositorWatch::CompositorWatch(QObject* parent) : QObject(parent)
{
    // From here the connection is ours to close: on a failed setup below, otherwise in the
    // destructor.
    const std::optional<X11Display> display = X11Display::open();
    if (!display)
        return;
    xcb_connection_t* connection = display->connection;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xfixes_id);
    // XFixes expects a client to negotiate the version before its other requests. A null reply
    // also stands for a missing extension, which is why the extension can be used unchecked
    // further down.
    std::unique_ptr<xcb_xfixes_query_version_reply_t, FreeDeleter> version;
    if (extension && extension->present)
        version.reset(xcb_xfixes_query_version_reply(connection,
            xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(display->screen);
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> atom(xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr));
    if (!version || !atom) {
        xcb_disconnect(connection);
        return;
    }
    // Selected before the first query, so an owner that comes in between is
    // reported as well.
    xcb_xfixes_select_selection_input(connection, display->root, atom->atom,
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(connection);
    m_connection = connection;
    m_selection = atom->atom;
    m_xfixesEventBase = extension->first_event;
    // Needs the connection and the selection set just above.
    m_active = queryOwner();
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CompositorWatch::readEvents);
}

CompositorWatch::~CompositorWatch()
{
    // The notifier must go before the connection: disconnecting closes the descriptor it watches,
    // and as a child object it would otherwise live until the base destructor.
    delete m_notifier;
    if (m_connection)
        xcb_disconnect(m_connection);
}

// A blocking round trip to the server; a failed reply counts as no owner.
bool CompositorWatch::queryOwner()
{
    std::unique_ptr<xcb_get_selection_owner_reply_t, FreeDeleter> owner(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr));
    return owner && owner->owner != XCB_NONE;
}

void CompositorWatch::readEvents()
{
    if (!m_connection)
        return;
    // Kept apart from the member until the loop ends, so that an answer lost to a broken
    // connection is dropped by the error check of the next round.
    bool active = m_active;
    for (;;) {
        bool ownerChanged = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // The mask strips the bit that marks events sent by another client.
            if ((event->response_type & 0x7f) == m_xfixesEventBase + XCB_XFIXES_SELECTION_NOTIFY)
                ownerChanged = true;
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection)) {
            // The server went away: nothing more to watch.
            m_notifier->setEnabled(false);
            return;
        }
        if (!ownerChanged)
            break;
        // The owner as it is now. Events that came in while waiting for the
        // answer are already read off the socket, so look at them too.
        active = queryOwner();
    }
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged(active);
}

} // namespace velmora
