#include "VelmoraPlatform/delivery/AtspiAccessibility.h"
#include "VelmoraPlatform/delivery/X11Desktop.h"
#include "VelmoraTrovik/adapters/capture/X11WeChatDesktop.h"
#include "VelmoraTrovik/app/PermissionManager.h"
#include "VelmoraTrovik/app/WeChatCaptureBindings.h"

#include "support/PrivateX11Desktop.h"
#include "support/WeChatCapturePrinters.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// These tests run on a private X11 desktop (see PrivateX11Desktop): the outer
// test starts it with a device pixel ratio of 2, the fixture's tests list
// windows there that another client of the server creates, and a stand-in
// client (this executable in the window role) that publishes its window on
// the accessibility bus.

namespace velmora {

namespace {

using test::PrivateX11Desktop;
using test::waitUntil;

// Another client of the X server: its own connection, creating top-level
// windows and setting their properties as an application's toolkit would.
class XcbClient {
public:
    XcbClient()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        m_screen = it.rem ? it.data : nullptr;
    }
    ~XcbClient() { xcb_disconnect(m_connection); }
    XcbClient(const XcbClient&) = delete;
    XcbClient& operator=(const XcbClient&) = delete;

    bool isConnected() const { return m_screen && !xcb_connection_has_error(m_connection); }

    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    struct Window {
        QRect geometry;
        // WM_CLASS instance and class.
        QByteArray instance = "wechat";
        QByteArray className = "wechat";
        std::optional<QString> netTitle;
        std::optional<QByteArray> legacyTitle;
        std::vector<const char*> types;
    };

    // Creates the window with its properties, unmapped. The size hints and
    // the missing decorations let the window manager put the window exactly
    // where it asks to be.
    xcb_window_t create(const Window& w)
    {
        const xcb_window_t id = xcb_generate_id(m_connection);
        const uint32_t background = m_screen->white_pixel;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, id, m_screen->root,
            static_cast<int16_t>(w.geometry.x()), static_cast<int16_t>(w.geometry.y()),
            static_cast<uint16_t>(w.geometry.width()), static_cast<uint16_t>(w.geometry.height()), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, XCB_CW_BACK_PIXEL, &background);
        const QByteArray wmClass = w.instance + '\0' + w.className + '\0';
        change(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.size(), wmClass.constData());
        const uint32_t pid = static_cast<uint32_t>(QCoreApplication::applicationPid());
        change(id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (w.netTitle) {
            const QByteArray utf8 = w.netTitle->toUtf8();
            change(id, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, utf8.size(), utf8.constData());
        }
        if (w.legacyTitle)
            change(
                id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, w.legacyTitle->size(), w.legacyTitle->constData());
        if (!w.types.empty()) {
            std::vector<xcb_atom_t> atoms;
            for (const char* type : w.types)
                atoms.push_back(atom(type));
            change(id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, atoms.size(), atoms.data());
        }
        // WM_SIZE_HINTS: flags (USPosition | USSize | PPosition | PSize), then
        // the position and size.
        uint32_t hints[18] = {};
        hints[0] = 1 | 2 | 4 | 8;
        hints[1] = static_cast<uint32_t>(w.geometry.x());
        hints[2] = static_cast<uint32_t>(w.geometry.y());
        hints[3] = static_cast<uint32_t>(w.geometry.width());
        hints[4] = static_cast<uint32_t>(w.geometry.height());
        change(id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        // _MOTIF_WM_HINTS: decorations given (flag 2), none of them.
        const uint32_t motif[5] = { 2, 0, 0, 0, 0 };
        const xcb_atom_t motifAtom = atom("_MOTIF_WM_HINTS");
        change(id, motifAtom, motifAtom, 32, 5, motif);
        xcb_flush(m_connection);
        return id;
    }

    void map(xcb_window_t window)
    {
        xcb_map_window(m_connection, window);
        xcb_flush(m_connection);
    }

    // Asks the window manager to minimise the window (ICCCM's iconic state).
    void minimise(xcb_window_t window)
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_CHANGE_STATE");
        event.data.data32[0] = 3; // IconicState
        xcb_send_event(m_connection, 0, m_screen->root,
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
    }

private:
    void change(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format, size_t count,
        const void* data)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, property, type, format,
            static_cast<uint32_t>(count), data);
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
};

XcbClient::Window window(QRect geometry, const QByteArray& className, std::optional<QString> title)
{
    XcbClient::Window w;
    w.geometry = geometry;
    w.instance = className.toLower();
    w.className = className;
    w.netTitle = std::move(title);
    return w;
}

// ---- the "desktop" role -----------------------------------------------------

class LiveWeChatDesktop : public ::testing::Test {
protected:
    X11Desktop desktop;
    XcbClient client;
    QStringList openedSettings;
    PermissionManager permissions { { [] { return true; }, [] { return AtspiAccessibility::isEnabled(); },
        [] { return true; },
        [this](const QUrl& url) {
            openedSettings.append(url.toString());
            return true;
        },
        [](const QUrl&) { return true; } } };

    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that LiveWeChatWindows starts";
        ASSERT_TRUE(desktop.isConnected());
        ASSERT_TRUE(client.isConnected());
        ASSERT_TRUE(waitUntil([&] { return desktop.windowsFrontToBack().has_value(); }))
            << "the window manager publishes its window list";
    }

    // The given windows in the window manager's order, topmost first.
    QList<quint32> stackingOf(const QList<quint32>& windows) const
    {
        QList<quint32> order;
        for (const quint32 window : desktop.windowsFrontToBack().value_or(QList<quint32>()))
            if (windows.contains(window))
                order.append(window);
        return order;
    }
};

TEST_F(LiveWeChatDesktop, MappedWeChatWindowsAreListedTopmostFirstWithTheirBoundsAndTitles)
{
    const qint32 pid = static_cast<qint32>(QCoreApplication::applicationPid());
    const xcb_window_t chat
        = client.create(window(QRect(40, 50, 640, 620), "wechat", QStringLiteral("聊天 Ann")));
    // A toolkit's own type before the standard one.
    XcbClient::Window groupWindow = window(QRect(300, 100, 700, 640), "wechat", QStringLiteral("Group chat"));
    groupWindow.types = { "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_NORMAL" };
    const xcb_window_t group = client.create(groupWindow);
    // Only the older title.
    XcbClient::Window legacyWindow = window(QRect(200, 120, 610, 612), "WeChat", std::nullopt);
    legacyWindow.legacyTitle = QByteArray("Caf\xe9 client"); // Latin-1, as ICCCM has it
    const xcb_window_t legacy = client.create(legacyWindow);
    XcbClient::Window dialogWindow = window(QRect(100, 60, 700, 700), "wechat", QStringLiteral("Settings"));
    dialogWindow.types = { "_NET_WM_WINDOW_TYPE_DIALOG" };
    const xcb_window_t dialog = client.create(dialogWindow);
    const xcb_window_t notes
        = client.create(window(QRect(150, 40, 700, 700), "Notes", QStringLiteral("Notes")));
    // 295 high once converted, though 590 device pixels.
    const xcb_window_t small
        = client.create(window(QRect(10, 10, 900, 590), "wechat", QStringLiteral("Tip")));
    const xcb_window_t minimised
        = client.create(window(QRect(120, 80, 700, 640), "wechat", QStringLiteral("Minimised")));
    const xcb_window_t unmapped
        = client.create(window(QRect(60, 60, 700, 700), "wechat", QStringLiteral("Hidden")));
    const QList<quint32> mapped { chat, group, legacy, dialog, notes, small, minimised };
    for (const quint32 window : mapped)
        client.map(window);
    ASSERT_TRUE(waitUntil([&] { return stackingOf(mapped).size() == mapped.size(); }))
        << "the window manager manages every mapped window: " << stackingOf(mapped).size() << " of "
        << mapped.size() << ", " << desktop.windowsFrontToBack().value_or(QList<quint32>()).size()
        << " in all";

    // A minimised window stays a client of the window manager.
    client.minimise(minimised);
    ASSERT_TRUE(waitUntil([&] { return desktop.isWindowHidden(minimised); })) << "the window is minimised";
    ASSERT_TRUE(stackingOf(mapped).contains(minimised));

    WeChatChatCaptureService service(weChatCaptureOperations(permissions), [] { return AppLanguage::en; });
    EXPECT_TRUE(service.hasScreenRecordingPermission());

    // The frames in device-independent pixels: the session runs at a ratio of 2.
    const WeChatWindowCandidate chatCandidate { chat, pid, QStringLiteral("wechat"),
        QStringLiteral("聊天 Ann"), QRectF(20, 25, 320, 310) };
    const WeChatWindowCandidate groupCandidate { group, pid, QStringLiteral("wechat"),
        QStringLiteral("Group chat"), QRectF(150, 50, 350, 320) };
    const WeChatWindowCandidate legacyCandidate { legacy, pid, QStringLiteral("WeChat"),
        QStringLiteral("Café client"), QRectF(100, 60, 305, 306) };

    for (const quint32 raised : { chat, legacy, group }) {
        ASSERT_TRUE(desktop.activateWindow(raised));
        ASSERT_TRUE(waitUntil([&] { return stackingOf(mapped).value(0) == raised; })) << "window " << raised;
        const QList<quint32> order = stackingOf({ chat, group, legacy });
        QList<WeChatWindowCandidate> expected;
        for (const quint32 window : order)
            expected.append(window == chat ? chatCandidate
                    : window == group      ? groupCandidate
                                           : legacyCandidate);
        const QList<WeChatWindowCandidate> listed = service.refreshAvailableWindows();
        EXPECT_EQ(listed, expected) << "after raising " << raised;
        EXPECT_EQ(listed.value(0).windowID, raised) << "the window raised last comes first";
        EXPECT_EQ(service.availableWindows(), listed);
    }
    for (const WeChatWindowCandidate& candidate : service.availableWindows()) {
        EXPECT_NE(candidate.windowID, unmapped);
        EXPECT_NE(candidate.windowID, minimised);
    }
}

TEST_F(LiveWeChatDesktop, AnUntitledWindowOfTheRunningClientTakesItsTitleFromTheAccessibilityBus)
{
    // Applications read the switch when they start.
    ASSERT_TRUE(PrivateX11Desktop::enableAccessibility()) << "the accessibility bus launcher answers";
    ASSERT_TRUE(AtspiAccessibility::isEnabled());
    AtspiAccessibility::setTimeout(std::chrono::seconds(2));

    // The stand-in client is this executable started under the client's
    // process name, at a device pixel ratio of 1.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("wechat"));
    ASSERT_TRUE(QFile::link(QCoreApplication::applicationFilePath(), program));
    QProcessEnvironment environment = PrivateX11Desktop::windowRoleEnvironment();
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    QProcess client;
    client.setProcessEnvironment(environment);
    QByteArray output;
    QObject::connect(
        &client, &QProcess::readyReadStandardOutput, [&] { output += client.readAllStandardOutput(); });
    client.start(program, { QStringLiteral("--gtest_filter=LiveWeChatClientWindow.*") });
    ASSERT_TRUE(client.waitForStarted(5000));
    const auto stop = qScopeGuard([&] {
        client.closeWriteChannel();
        if (!client.waitForFinished(5000)) {
            client.kill();
            client.waitForFinished(2000);
        }
    });
    const qint32 pid = static_cast<qint32>(client.processId());
    ASSERT_TRUE(waitUntil([&] { return output.contains("ready\n"); })) << output.toStdString();
    ASSERT_TRUE(X11WeChatDesktop::runningWeChatProcesses().contains(pid));

    WeChatChatCaptureService service(weChatCaptureOperations(permissions), [] { return AppLanguage::en; });
    EXPECT_TRUE(service.hasAccessibilityPermission());
    // The client publishes its window on the bus, and learns where the
    // window manager put it, a moment after it shows it.
    const auto clientWindow = [&]() -> std::optional<WeChatWindowCandidate> {
        for (const WeChatWindowCandidate& candidate : service.refreshAvailableWindows())
            if (candidate.ownerPID == pid)
                return candidate;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] {
        const auto window = clientWindow();
        return window && window->windowTitle == QStringLiteral("Chat with Ann");
    })) << "listed as "
        << testing::PrintToString(clientWindow());
    const std::optional<WeChatWindowCandidate> found = clientWindow();
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->ownerName.isEmpty());
    EXPECT_EQ(found->bounds.size(), QSizeF(350, 325)) << "its frame in this session's pixels";
}

// ---- the "window" role ------------------------------------------------------

TEST(LiveWeChatClientWindow, ServesAWindowNamedOnlyOnTheAccessibilityBus)
{
    if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::window)
        GTEST_SKIP() << "runs only as the stand-in client of the live WeChat listing";
    QWidget window;
    // Blank for the window manager; the chat's name is the accessible one.
    window.setWindowTitle(QStringLiteral("   "));
    window.setAccessibleName(QStringLiteral("Chat with Ann"));
    // Away from the screen's origin, where frames in device and in
    // device-independent pixels lie far apart.
    window.setGeometry(300, 100, 700, 650);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    QFile out;
    ASSERT_TRUE(out.open(stdout, QIODevice::WriteOnly));
    out.write("ready\n");
    out.flush();

    PrivateX11Desktop::serveUntilInputCloses();
}

// ---- the outer test ---------------------------------------------------------

TEST(LiveWeChatWindows, ListsWeChatWindowsOnAPrivateX11Desktop)
{
    // The inner run converts frames at a device pixel ratio of 2.
    const QByteArray savedScale = qgetenv("QT_SCALE_FACTOR");
    const bool hadScale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR");
    qputenv("QT_SCALE_FACTOR", "2");
    const auto restore = qScopeGuard([&] {
        if (hadScale)
            qputenv("QT_SCALE_FACTOR", savedScale);
        else
            qunsetenv("QT_SCALE_FACTOR");
    });
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("LiveWeChatDesktop.*"), 2);
}

} // namespace
} // namespace velmora
