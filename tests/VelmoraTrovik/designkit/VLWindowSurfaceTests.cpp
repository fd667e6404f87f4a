/*
 * Checks how a managed window switches between real translucency and an opaque background cut to
 * shape by a mask. FakeCompositor hands install() two closures: one reports the running flag, the
 * other records change callbacks, which set() later runs synchronously. Both closures point back
 * at the compositor, so it is declared before the window and outlives it.
 */
#include "VelmoraTrovik/designkit/VLWindowSurface.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmora {
namespace {

// A compositor that the test starts and stops.
struct FakeCompositor {
    bool running = false;
    // The guarded pointer turns null when its context object is destroyed, so set() skips
    // callbacks whose owner is gone.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> observers;

    VLCompositing record()
    {
        VLCompositing compositing;
        compositing.isActive = [this] { return running; };
        compositing.observe = [this](QObject* context, std::function<void()> onChange) {
            observers.emplace_back(context, std::move(onChange));
        };
        return compositing;
    }
    void set(bool value)
    {
        // The flag changes before the callbacks run, because they may read it back through
        // isActive.
        running = value;
        for (auto& [context, onChange] : observers) {
            if (context)
                onChange();
        }
    }
};

std::unique_ptr<QWidget> roundedWindow(FakeCompositor& compositor)
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground, true);
    VLWindowSurface::install(window.get(), compositor.record(), 10);
    window->resize(200, 100);
    return window;
}

bool cornersCut(const QWidget& window)
{
    const QRegion mask = window.mask();
    // Tied to the 200 by 100 size from roundedWindow(), whose last pixel is (199, 99). An unset
    // mask reads as an empty region, hence the first test. The edge midpoints must stay inside, so
    // a mask that is merely inset fails too.
    return !mask.isEmpty() && !mask.contains(QPoint(0, 0)) && !mask.contains(QPoint(199, 99))
        && mask.contains(QPoint(100, 50)) && mask.contains(QPoint(100, 0)) && mask.contains(QPoint(0, 50));
}

TEST(VLWindowSurface, WithoutACompositorTheWindowIsOpaqueAndShapedByItsMask)
{
    FakeCompositor compositor;
    const auto window = roundedWindow(compositor);
    window->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(VLWindowSurface::isTranslucent(window.get()));
    EXPECT_TRUE(cornersCut(*window));

    // The mask follows the window's size.
    window->resize(300, 120);
    QCoreApplication::processEvents();
    // (290, 60) lies beyond the old width of 200, so a mask left over from the first size would
    // fail here.
    EXPECT_TRUE(window->mask().contains(QPoint(290, 60)));
    EXPECT_FALSE(window->mask().contains(QPoint(299, 119)));

    // A compositor that starts later cannot make a window without an alpha
    // channel see-through: it keeps its mask.
    compositor.set(true);
    EXPECT_FALSE(VLWindowSurface::isTranslucent(window.get()));
    EXPECT_FALSE(window->mask().isEmpty());
}

TEST(VLWindowSurface, FollowsACompositorThatStopsAndStartsAgain)
{
    FakeCompositor compositor;
    compositor.running = true;
    const auto window = roundedWindow(compositor);
    window->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(VLWindowSurface::isTranslucent(window.get()));
    EXPECT_TRUE(window->mask().isEmpty());

    compositor.set(false);
    // No events are processed after set(): the switch has to be complete when the callback
    // returns.
    EXPECT_FALSE(VLWindowSurface::isTranslucent(window.get()));
    EXPECT_TRUE(cornersCut(*window));

    compositor.set(true);
    EXPECT_TRUE(VLWindowSurface::isTranslucent(window.get()));
    EXPECT_TRUE(window->mask().isEmpty());
}

TEST(VLWindowSurface, WindowsWithoutASurfaceCountAsTranslucent)
{
    QWidget window;
    QWidget child(&window);
    EXPECT_TRUE(VLWindowSurface::isTranslucent(&child));
    EXPECT_TRUE(VLWindowSurface::isTranslucent(nullptr));
}

} // namespace
} // namespace velmora
