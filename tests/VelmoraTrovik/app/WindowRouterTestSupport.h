#pragma once

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/app/ShortDictationGlassRefreshing.h"
#include "VelmoraTrovik/app/WindowRouter.h"

#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace velmora::test {

// Panel content that counts how often its surface was refreshed.
class CountingPanelContent : public QWidget, public ShortDictationGlassRefreshing {
public:
    void refreshLiquidGlass() override { ++refreshes; }
    int refreshes = 0;
};

// Screens, mouse and screen-change notices under the test's control.
struct FakeScreenDesktop {
    QList<ScreenGeometry> screens;
    std::optional<QPoint> cursor;
    std::optional<int> mainScreen = 0;
    int observers = 0;
    int cursorReads = 0;
    std::function<void()> onScreenChange;

    WindowRouter::Desktop desktop()
    {
        WindowRouter::Desktop d;
        d.screens = [this] { return screens; };
        d.cursorPosition = [this] {
            ++cursorReads;
            return cursor;
        };
        d.mainScreen = [this] { return mainScreen; };
        d.observeScreenChanges = [this](QObject*, std::function<void()> fn) {
            ++observers;
            onScreenChange = std::move(fn);
        };
        return d;
    }
};

// A router over a fake clock, fresh defaults and a fake desktop whose first
// screen is 1440 × 900 with a 70-point dock at the bottom.
struct RouterFixture {
    RouterFixture()
    {
        desktop.screens = { ScreenGeometry { "A", QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 805) } };
        desktop.cursor = QPoint(700, 400);
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"), clock);
        routerContent.mainPanelFactory = [this] {
            ++panelFactoryCalls;
            content = new CountingPanelContent;
            return content;
        };
        makeRouter();
    }

    // A new router with `routerContent`, which a test may change first.
    void makeRouter()
    {
        router.reset();
        router = std::make_unique<WindowRouter>(clock, *defaults, desktop.desktop(), routerContent);
    }

    static void settle() { QCoreApplication::processEvents(); }
    void advance(double seconds)
    {
        clock.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
    }
    QWidget* panel() const { return router->mainPanelWindow(); }

    QTemporaryDir dir;
    FakeClock clock;
    FakeScreenDesktop desktop;
    std::unique_ptr<UserDefaults> defaults;
    WindowRouter::Content routerContent;
    std::unique_ptr<WindowRouter> router;
    int panelFactoryCalls = 0;
    CountingPanelContent* content = nullptr;
};

} // namespace velmora::test
