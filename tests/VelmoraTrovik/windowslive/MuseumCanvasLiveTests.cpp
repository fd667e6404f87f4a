/*
 * Sends real pointer, wheel and key input to the museum network canvas through xdotool, and
 * presses one of its nodes through AT-SPI, on a private X11 desktop. The outer test at the end
 * names the fixture's tests by filter, and the role check in SetUp skips them outside that
 * desktop. The accessibility test starts this same binary once more in the window role and follows
 * it through short lines on its standard output. Both roles build the same LivePage, whose window
 * size and fixed graph the expected coordinates rely on.
 */
#include "VelmoraBase/core/Clock.h"
#include "VelmoraPlatform/delivery/AtspiAccessibility.h"
#include "VelmoraPlatform/delivery/AtspiElement.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/museum/canvas/MuseumNetworkView.h"

#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"

#include <atspi/atspi.h>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::waitUntil;

// Gives false when the program cannot start, runs past 10 seconds, crashes or exits with a code
// other than 0. The wait blocks this thread without running the event loop, so the canvas handles
// the input later, in waitUntil or processEvents.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// The local point is rounded to whole pixels before it is mapped, so the pointer can sit up to
// half a pixel off on either axis. The position checks below leave room for that.
bool pointerTo(QWidget* widget, QPointF local)
{
    const QPoint p = widget->mapToGlobal(local.toPoint());
    return xdotool({ QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()) });
}

MuseumGraphNode node(const QString& id, MuseumGraphNode::Kind kind, const QString& title)
{
    MuseumGraphNode n;
    n.id = id;
    n.title = title;
    n.kind = kind;
    // Fits fixtureHost, where the two keywords and two records are fully linked and a node
    // therefore has two neighbours.
    n.degree = 2;
    n.projectFolder = kind == MuseumGraphNode::Kind::record ? QStringLiteral("Work") : QString();
    return n;
}

// Keywords a and b and records x and y, every keyword in every record.
MuseumCanvasHostState fixtureHost()
{
    MuseumCanvasHostState host;
    host.language = AppLanguage::en;
    const auto keyword = MuseumGraphNode::Kind::keyword;
    const auto record = MuseumGraphNode::Kind::record;
    host.graph.nodes = { node(QStringLiteral("k:a"), keyword, QStringLiteral("memory")),
        node(QStringLiteral("k:b"), keyword, QStringLiteral("latency")),
        node(QStringLiteral("r:x"), record, QStringLiteral("Notes on caching")),
        node(QStringLiteral("r:y"), record, QStringLiteral("Meeting with the platform team")) };
    // Gives four edges, and fills neighbors in both directions: k:a gets r:x and r:y, while r:x
    // gets k:a and k:b. Edges and neighbors must agree when a node is added here.
    for (const char* k : { "k:a", "k:b" }) {
        for (const char* r : { "r:x", "r:y" }) {
            MuseumGraphEdge edge;
            edge.keyword = QString::fromLatin1(k);
            edge.record = QString::fromLatin1(r);
            host.graph.edges.append(edge);
            host.graph.neighbors[edge.keyword].insert(edge.record);
            host.graph.neighbors[edge.record].insert(edge.keyword);
        }
    }
    // Canvas coordinates, measured from the middle of the view. With a scale of 1 and no offset,
    // k:a at (-160, -60) shows at (290, 240) in the 900 by 600 window.
    host.workspace.positions
        = { { QStringLiteral("k:a"), { -160, -60 } }, { QStringLiteral("k:b"), { 160, -60 } },
              { QStringLiteral("r:x"), { -160, 90 } }, { QStringLiteral("r:y"), { 160, 90 } } };
    host.workspace.hasCamera = true;
    return host;
}

// A page stand-in: shows the canvas and feeds its selections back to it, as
// the museum page does.
struct LivePage {
    LivePage()
        : owned(std::make_unique<MuseumNetworkView>(Clock::system(), appearance, AppLanguage::en))
        , view(*owned)
    {
        host = fixtureHost();
        // Selection makes a round trip: the canvas reports it, the page stores it in host, and the
        // scheduled host state brings it back to the canvas. Tests can therefore wait for
        // canvas.selected to match the last report.
        host.callbacks.onSelect = [this](const std::optional<QString>& id) {
            selects.push_back(id);
            host.selected = id;
            view.scheduleHostState(host);
        };
        host.callbacks.onChange = [this](const MuseumWorkspace& workspace) { reports.push_back(workspace); };
        host.callbacks.onExpand = [](const QString&) {};
        host.callbacks.onEdge = [](const MuseumGraphEdge&) {};
        host.callbacks.onDeleteKeyword = [](const QString&) {};
        view.setWindowTitle(QStringLiteral("Idea network"));
        // The size matters: the tests take (450, 300) as the centre of the view, so another size
        // needs new numbers there.
        view.setGeometry(60, 60, 900, 600);
        view.show();
        view.applyHostState(host);
    }
    // Closing the canvas reports its last workspace on the event loop; that
    // report is taken while the page still lives.
    ~LivePage()
    {
        // Members are destroyed in reverse order, so without this reset the reports vector would
        // go before the canvas. Sending the posted events afterwards runs the last onChange while
        // the vector it appends to still exists. From here on the view reference must not be used.
        owned.reset();
        QCoreApplication::sendPostedEvents();
    }
    // The id must have an active position in the canvas, because the optional is dereferenced
    // without a check. The result is in view pixels and changes with camera and node movement, so
    // callers fetch it when things are still.
    QPointF viewPointOf(const QString& id)
    {
        return view.canvas().viewPoint(*view.canvas().activePosition(id));
    }

    // The order of declaration counts: the view is built from appearance, and the view reference
    // is bound to what owned holds, so both must come after what they use.
    VLSystemAppearance appearance;
    std::unique_ptr<MuseumNetworkView> owned;
    MuseumNetworkView& view;
    MuseumCanvasHostState host;
    std::vector<std::optional<QString>> selects;
    std::vector<MuseumWorkspace> reports;
};

QImage grabScreen(const QString& name)
{
    // Lets pending paints run before the picture is taken. With no primary screen the result is a
    // null image, and a failed save does not fail the test.
    QCoreApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage shot = screen ? screen->grabWindow(0).toImage() : QImage();
    shot.save(test::galleryFolder(QStringLiteral("museum")) + QStringLiteral("/canvas-live-") + name);
    return shot;
}

class MuseumCanvasLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the test body does not run, so an ordinary run of the
        // binary reports these tests as skipped.
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that MuseumCanvasLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};

// One page serves the whole walk, and a later step starts from the camera, node positions and
// selection that the earlier ones left. The steps cannot be reordered freely.
TEST_F(MuseumCanvasLive, HoverDragScrollKeysAndMenuAsAPersonUsesThem)
{
    LivePage page;
    ASSERT_TRUE(waitUntil([&] { return page.view.windowHandle() && page.view.windowHandle()->isExposed(); }));
    page.view.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return page.view.isActiveWindow(); }));
    MuseumCanvasState& canvas = page.view.canvas();
    // The entrance fade ends with a first report.
    ASSERT_TRUE(waitUntil([&] { return !canvas.wantsFrames(); }));
    // Drops the entrance report, so that a non-empty list after the drag means the drag itself was
    // reported.
    page.reports.clear();

    // Hover: the tool tip and the fade of the other nodes.
    const QPointF other = page.viewPointOf(QStringLiteral("k:b"));
    const QImage before = grabScreen(QStringLiteral("before-hover.png"));
    ASSERT_TRUE(pointerTo(&page.view, page.viewPointOf(QStringLiteral("k:a"))));
    ASSERT_TRUE(waitUntil([&] { return canvas.hover == QStringLiteral("k:a") && QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), MuseumNetworkView::plainToolTip(QStringLiteral("memory")));
    ASSERT_TRUE(waitUntil([&] { return !canvas.selectionFrom.has_value(); }));
    page.view.repaint();
    const QImage hovered = grabScreen(QStringLiteral("hover.png"));
    // The grab covers the whole screen, so the pixel is looked up by global position and not by
    // its place in the window.
    const QPoint otherOnScreen = page.view.mapToGlobal(other.toPoint());
    EXPECT_NE(before.pixel(otherOnScreen), hovered.pixel(otherOnScreen)) << "the other keyword fades";

    // Drag the node 80 pixels to the right: it moves and is pinned.
    const QPointF start = page.viewPointOf(QStringLiteral("k:a"));
    // A copy taken before the press, as the canvas position changes during the drag.
    const MuseumPoint origin = *canvas.activePosition(QStringLiteral("k:a"));
    ASSERT_TRUE(xdotool({ QStringLiteral("mousedown"), QStringLiteral("1") }));
    // Eight moves of 10 pixels, with the events handled in between, so the canvas sees a drag and
    // not one jump. Targets are counted from the fixed start, since the node itself travels with
    // the pointer.
    for (int step = 1; step <= 8; ++step) {
        ASSERT_TRUE(pointerTo(&page.view, start + QPointF(10 * step, 0)));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") }));
    ASSERT_TRUE(waitUntil([&] { return !page.reports.empty() && !canvas.motion; }));
    const MuseumWorkspace dragged = page.reports.back();
    EXPECT_TRUE(dragged.pinned.contains(QStringLiteral("k:a")));
    // View pixels become canvas units by dividing by the scale: at a scale of 0.8 the 80 pixels
    // would be 100 units. The tolerance absorbs the rounding of the pointer to whole pixels.
    EXPECT_NEAR(dragged.positions.at(QStringLiteral("k:a")).x, origin.x + 80 / canvas.state.scale, 1.01);
    EXPECT_NEAR(dragged.positions.at(QStringLiteral("k:a")).y, origin.y, 1.01);

    // Three notches of the wheel zoom about the pointer.
    const QPointF pointer(450, 420);
    ASSERT_TRUE(pointerTo(&page.view, pointer));
    const double scale = canvas.state.scale;
    // Undoes the camera: subtract the view centre and the offset, then divide by the scale. With
    // no offset and a scale of 1, (450, 420) gives (0, 120). It reads the live state, so the same
    // call before and after the zoom shows whether the point under the pointer stayed put.
    auto canvasPointAt = [&](QPointF v) {
        return QPointF((v.x() - 450 - canvas.state.offset.x) / canvas.state.scale,
            (v.y() - 300 - canvas.state.offset.y) / canvas.state.scale);
    };
    const QPointF under = canvasPointAt(pointer);
    // X11 delivers a wheel notch upwards as a click of button 4.
    ASSERT_TRUE(xdotool({ QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
        QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("4") }));
    // Two notches give exp(0.05), about 1.051, and three give exp(0.075), about 1.078. A threshold
    // of 1.07 is therefore passed at the third notch, and the exact check below does not run too
    // early.
    ASSERT_TRUE(waitUntil([&] { return canvas.state.scale > scale * 1.07; }));
    EXPECT_NEAR(canvas.state.scale, scale * std::exp(3 * 0.025), 1e-9);
    EXPECT_NEAR(canvasPointAt(pointer).x(), under.x(), 1.0);
    EXPECT_NEAR(canvasPointAt(pointer).y(), under.y(), 1.0);

    // Tab, Tab, Return: the second node is selected.
    page.selects.clear();
    // Starts the walk with nothing selected, so that the first Tab lands on k:a and the second on
    // k:b.
    page.host.selected.reset();
    page.view.applyHostState(page.host);
    page.view.setFocus();
    for (const char* keys : { "Tab", "Tab", "Return" }) {
        // A key counts as handled once it has produced a new report and the canvas shows that
        // selection. Sending the next key sooner could make it step from the old selection.
        const size_t seen = page.selects.size();
        ASSERT_TRUE(xdotool({ QStringLiteral("key"), QString::fromLatin1(keys) }));
        ASSERT_TRUE(
            waitUntil([&] { return page.selects.size() > seen && canvas.selected == page.selects.back(); }));
    }
    EXPECT_EQ(page.selects.back(), QStringLiteral("k:b"));
    EXPECT_EQ(canvas.selected, QStringLiteral("k:b"));

    // A right click opens the node's menu.
    ASSERT_TRUE(waitUntil([&] { return !canvas.wantsFrames(); }));
    ASSERT_TRUE(pointerTo(&page.view, page.viewPointOf(QStringLiteral("r:y"))));
    ASSERT_TRUE(xdotool({ QStringLiteral("click"), QStringLiteral("3") }));
    ASSERT_TRUE(
        waitUntil([&] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_EQ(menu->objectName(), QStringLiteral("museum.canvas.menu"));
    EXPECT_EQ(menu->actions().size(), 2);
    // The right click selects the node as well as opening its menu.
    EXPECT_EQ(page.selects.back(), QStringLiteral("r:y"));
    grabScreen(QStringLiteral("menu.png"));
    menu->close();
}

// Searches depth first and returns the first element whose name matches exactly. The depth counts
// levels below the root, so 8 covers the root and eight levels under it. A null root yields null,
// which lets callers poll before the application has registered.
AtspiElementRef findByName(const AtspiElementRef& root, const QString& name, int depth)
{
    if (!root || depth < 0)
        return nullptr;
    if (root->name() == name)
        return root;
    for (const AtspiElementRef& child : root->children(64))
        if (AtspiElementRef found = findByName(child, name, depth - 1))
            return found;
    return nullptr;
}

TEST_F(MuseumCanvasLive, AScreenReaderFindsANodeButtonAndPressesIt)
{
    ASSERT_TRUE(PrivateX11Desktop::enableAccessibility()) << "the accessibility bus launcher answers";
    ASSERT_TRUE(AtspiAccessibility::isEnabled());
    AtspiAccessibility::setTimeout(std::chrono::seconds(3));
    QProcess canvasApp;
    canvasApp.setProcessEnvironment(PrivateX11Desktop::windowRoleEnvironment());
    QByteArray output;
    // Connected before the start so that early output is kept. The lines pile up in one buffer,
    // and the waits below search it from the beginning.
    QObject::connect(
        &canvasApp, &QProcess::readyReadStandardOutput, [&] { output += canvasApp.readAllStandardOutput(); });
    canvasApp.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=MuseumCanvasLiveWindow.*") });
    ASSERT_TRUE(canvasApp.waitForStarted(5000));
    // Closing the input ends serveUntilInputCloses in the child, and kill is the fallback after 5
    // seconds. The guard also runs when an ASSERT returns early, and it is declared after output,
    // so the child has been stopped while the buffer still exists.
    const auto stop = qScopeGuard([&] {
        canvasApp.closeWriteChannel();
        if (!canvasApp.waitForFinished(5000)) {
            canvasApp.kill();
            canvasApp.waitForFinished(2000);
        }
    });
    ASSERT_TRUE(waitUntil([&] { return output.contains("ready\n"); })) << output.toStdString();
    const qint32 pid = qint32(canvasApp.processId());

    AtspiElementRef button;
    ASSERT_TRUE(waitUntil([&] {
        // The application element is fetched again on each poll, as the child may join the bus
        // some time after it prints ready.
        button
            = findByName(AtspiAccessibility::applicationElement(pid), QStringLiteral("Keyword latency"), 8);
        return button != nullptr;
    })) << "the node button is on the bus";
    EXPECT_EQ(button->roleName(), QStringLiteral("push button"));
    // The call hands back a reference of its own, which is released with g_object_unref below; the
    // button keeps its own handle.
    AtspiAction* action = atspi_accessible_get_action_iface(button->handle());
    ASSERT_NE(action, nullptr);
    GError* error = nullptr;
    const gboolean pressed = atspi_action_do_action(action, 0, &error);
    if (error)
        g_error_free(error);
    g_object_unref(action);
    EXPECT_TRUE(pressed);
    ASSERT_TRUE(waitUntil([&] {
        return output.contains("selected:k:b\n") && output.contains("centred:k:b\n");
    })) << output.toStdString();
}

// ---- the "window" role ------------------------------------------------------

TEST(MuseumCanvasLiveWindow, ServesTheCanvasOnTheAccessibilityBus)
{
    // Prints three kinds of line for the accessibility test: ready, selected: and centred:. The
    // parent matches them with their line ends, so the wording on both sides must change together.
    if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::window)
        GTEST_SKIP() << "runs only as the canvas application of the live accessibility test";
    LivePage page;
    QFile out;
    ASSERT_TRUE(out.open(stdout, QIODevice::WriteOnly));
    // Replaces the handler that LivePage installed, so page.selects stays empty here. The new one
    // reaches the view through the applyHostState call below.
    page.host.callbacks.onSelect = [&](const std::optional<QString>& id) {
        out.write("selected:" + id.value_or(QString()).toUtf8() + "\n");
        // Standard output is a pipe here, so without the flush the line could stay in a buffer
        // while the parent waits for it.
        out.flush();
        page.host.selected = id;
        page.view.scheduleHostState(page.host);
    };
    page.view.applyHostState(page.host);
    ASSERT_TRUE(waitUntil([&] { return page.view.windowHandle() && page.view.windowHandle()->isExposed(); }));
    // Tells the test when the pressed node has come to the centre.
    QTimer watch;
    // Checks every 50 ms. While cameraTo is set the camera is still travelling, so a node that
    // merely passes the centre is not reported. Stopping the timer keeps the line from being
    // printed twice.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto& selected = page.view.canvas().selected;
        if (!selected || page.view.canvas().cameraTo)
            return;
        const QPointF at = page.viewPointOf(*selected);
        if (std::abs(at.x() - 450) < 0.5 && std::abs(at.y() - 300) < 0.5) {
            out.write("centred:" + selected->toUtf8() + "\n");
            out.flush();
            watch.stop();
        }
    });
    watch.start(50);
    // Printed after the window is exposed and the timer runs, so a press that follows it finds
    // both in place.
    out.write("ready\n");
    out.flush();
    PrivateX11Desktop::serveUntilInputCloses();
}

// ---- the outer test ---------------------------------------------------------

TEST(MuseumCanvasLiveRun, TheCanvasOnAPrivateX11Desktop)
{
    // The dot in the filter keeps out MuseumCanvasLiveWindow, which needs the other role. The 2 is
    // the number of tests in the fixture and must follow when one is added or removed.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("MuseumCanvasLive.*"), 2);
}

} // namespace
} // namespace velmora
