/*
 * Reads and writes the clipboard through Qt, while a separate X connection watches who owns the
 * selection. On the xcb platform the constructor asks XFixes for owner changes, and drainEvents
 * counts them, run both by the socket notifier and by changeCount after a round trip. When that
 * set-up is not possible, Qt's change signal drives the same counter and connection_ stays null,
 * which also makes waitForDataRequest return false at once. The wait itself filters events of Qt's
 * connection, since Qt is the side that serves the data.
 */
#include "VelmoraPlatform/delivery/SystemClipboard.h"

#include "VelmoraPlatform/x11/X11Display.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace velmora {

namespace {

// xcb replies are allocated with malloc and must be released with free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

QClipboard* clipboard() { return QGuiApplication::clipboard(); }

bool ownsWrite(QClipboard* board)
{
    // Only the xcb plugin can lose the selection at once; elsewhere the write
    // always holds.
    return QGuiApplication::platformName() != QLatin1String("xcb") || board->ownsClipboard();
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Sees the selection requests that reach Qt's own connection, before Qt
// answers them in the same dispatch.
class DataRequestFilter final : public QAbstractNativeEventFilter {
public:
    xcb_atom_t clipboard = XCB_ATOM_NONE;
    xcb_atom_t targets = XCB_ATOM_NONE;
    xcb_atom_t timestamp = XCB_ATOM_NONE;
    QEventLoop* loop = nullptr;
    // Set by the first real fetch and is the result of the wait; later requests are then ignored.
    bool seen = false;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        // Every path returns false, so Qt still handles the event and answers the request itself.
        if (seen || eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks an event sent by another client, so it is masked off before
        // comparing.
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        // Asking which formats there are, or since when, is not the fetch.
        if (request->selection != clipboard || request->target == targets || request->target == timestamp)
            return false;
        seen = true;
        // The loop ends after this dispatch, so Qt has answered by then.
        loop->quit();
        return false;
    }
};

} // namespace

SystemClipboard::SystemClipboard(QObject* parent)
    : QObject(parent)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (const std::optional<X11Display> display = X11Display::open()) {
            xcb_connection_t* connection = display->connection;
            // The record belongs to the connection's own cache: it must not be freed and is read
            // only while the connection is open.
            const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xfixes_id);
            std::unique_ptr<xcb_xfixes_query_version_reply_t, FreeDeleter> version;
            // XFixes expects a client to negotiate the version before its other requests, so this
            // comes before the selection is watched.
            if (extension && extension->present)
                version.reset(xcb_xfixes_query_version_reply(connection,
                    xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
            const char name[] = "CLIPBOARD";
            std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> atom(
                xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr));
            if (version && atom) {
                // Besides a new owner, the selection also changes hands when its owner's window is
                // destroyed or its client disconnects; all three move the counter.
                xcb_xfixes_select_selection_input(connection, display->root, atom->atom,
                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                        | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                        | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
                xcb_flush(connection);
                connection_ = connection;
                xfixesEventBase_ = extension->first_event;
            } else {
                xcb_disconnect(connection);
            }
        }
    }
    if (connection_) {
        // Events also arrive between queries, so the counter stays current
        // for observers that only look at it now and then.
        notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &SystemClipboard::drainEvents);
        // Waiting for the replies above may already have moved events from the socket into xcb's
        // queue, where the notifier cannot see them. This call counts them.
        changeCount();
    } else if (QClipboard* board = clipboard()) {
        connect(board, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard)
                ++changeCount_;
        });
    }
}

SystemClipboard::~SystemClipboard()
{
    // Must go before the disconnect, which closes the descriptor it watches. As a child object it
    // would otherwise be deleted only after this destructor has run.
    delete notifier_;
    if (connection_)
        xcb_disconnect(connection_);
}

bool SystemClipboard::watchesOtherApplications() const { return connection_ != nullptr; }

void SystemClipboard::drainEvents()
{
    if (!connection_)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // XFixes events are numbered from a base the server assigns. With a base of 87, a type
        // byte of 0xd7 is masked to 0x57, which is 87, and counts.
        if ((event->response_type & 0x7f) == xfixesEventBase_ + XCB_XFIXES_SELECTION_NOTIFY)
            ++changeCount_;
        std::free(event);
    }
}

qint64 SystemClipboard::changeCount()
{
    if (connection_) {
        // The reply comes after every event the server sent before it.
        std::unique_ptr<xcb_get_input_focus_reply_t, FreeDeleter> sync(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        // Events read from the socket while waiting for the reply sit in xcb's queue, so they are
        // drained here and not left to the notifier.
        drainEvents();
    }
    return changeCount_;
}

QStringList SystemClipboard::formats() const
{
    QClipboard* board = clipboard();
    const QMimeData* mime = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    return mime ? mime->formats() : QStringList();
}

std::optional<QByteArray> SystemClipboard::data(const QString& mimeType) const
{
    QClipboard* board = clipboard();
    const QMimeData* mime = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    // Keeps a missing format (absent) apart from a format that is present with no bytes (an empty
    // array).
    if (!mime || !mime->hasFormat(mimeType))
        return std::nullopt;
    return mime->data(mimeType);
}

QList<ClipboardFormat> SystemClipboard::snapshot() const
{
    QList<ClipboardFormat> formats;
    QClipboard* board = clipboard();
    const QMimeData* mime = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    if (!mime)
        return formats;
    // Fetches the bytes of each format now, because the QMimeData belongs to the clipboard and
    // does not outlast a change of its contents.
    for (const QString& type : mime->formats())
        formats.append({ type, mime->data(type) });
    return formats;
}

bool SystemClipboard::write(const QList<ClipboardFormat>& formats)
{
    QClipboard* board = clipboard();
    if (!board)
        return false;
    if (formats.isEmpty()) {
        board->clear(QClipboard::Clipboard);
        return true;
    }
    auto* mime = new QMimeData;
    for (const ClipboardFormat& format : formats)
        mime->setData(format.mimeType, format.data);
    // The clipboard takes ownership of the object. All formats go in with one call, so observers
    // see one change and never a partial set.
    board->setMimeData(mime, QClipboard::Clipboard);
    return ownsWrite(board);
}

void SystemClipboard::clear()
{
    if (QClipboard* board = clipboard())
        board->clear(QClipboard::Clipboard);
}

std::optional<QString> SystemClipboard::text() const
{
    QClipboard* board = clipboard();
    const QMimeData* mime = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    if (!mime || !mime->hasText())
        return std::nullopt;
    return mime->text();
}

bool SystemClipboard::setText(const QString& text)
{
    QClipboard* board = clipboard();
    if (!board)
        return false;
    auto* mime = new QMimeData;
    mime->setText(text);
    board->setMimeData(mime, QClipboard::Clipboard);
    return ownsWrite(board);
}

bool SystemClipboard::waitForDataRequest(std::chrono::milliseconds timeout)
{
    if (!connection_ || !QCoreApplication::instance())
        return false;
    QEventLoop loop;
    DataRequestFilter filter;
    // Atoms are the same for every client of the server, so those interned on this connection
    // match the ones in Qt's events.
    filter.clipboard = internAtom(connection_, "CLIPBOARD");
    filter.targets = internAtom(connection_, "TARGETS");
    filter.timestamp = internAtom(connection_, "TIMESTAMP");
    filter.loop = &loop;
    if (filter.clipboard == XCB_ATOM_NONE)
        return false;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The filter lives on the stack, so it has to be removed before returning. While the loop
    // runs, other events of the application are handled too, and their handlers may call back into
    // this object.
    QCoreApplication::instance()->installNativeEventFilter(&filter);
    timer.start(timeout);
    loop.exec();
    QCoreApplication::instance()->removeNativeEventFilter(&filter);
    // For a paste that asks for TARGETS and then UTF8_STRING, the first request leaves this false
    // and the second sets it and ends the loop. When the timer ends the loop, it is still false.
    return filter.seen;
}

} // namespace velmora
