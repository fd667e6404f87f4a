/*
 * Drives a WindowRouter against a simulated desktop and checks the life of the workbench window:
 * the stored display mode it starts from, where it is placed, what closing it does, and how
 * settings requests, the idle panel, screen changes, appearance and keyboard focus act on it. The
 * fixture fills routerContent with a window factory and a close callback and then makes the
 * router; the tests call the router and read back the window, the recorded modes and the close
 * count. Handlers are set before the router is made, and a test that changes one afterwards makes
 * the router again.
 */
#include "GeometryPrinters.h"
#include "WindowRouterTestSupport.h"

#include "VelmoraTrovik/app/DocumentGlassHostingController.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/longsession/views/LongSessionTitlebarAccessory.h"
#include "VelmoraTrovik/longsession/views/WindowTitlebarHost.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

struct WorkbenchFixture : RouterFixture {
    WorkbenchFixture()
    {
        // Notes the mode at each build, so the list tells both how often the window was built and
        // with which mode.
        routerContent.longSessionWindowFactory = [this](LongSessionDisplayMode mode) {
            factoryModes.push_back(mode);
            return new QWidget;
        };
        routerContent.longSessionWindowWillClose = [this] { ++willCloseCalls; };
        makeRouter();
    }
    QList<LongSessionDisplayMode> factoryModes;
    int willCloseCalls = 0;
};

} // namespace

// The stored text is matched exactly: "Standard" with a capital falls back to minimal, just as an
// absent value does.
TEST(WindowRouterWorkbenchTest, DisplayModeStartsFromTheStoredChoice)
{
    struct Case {
        std::optional<QString> stored;
        LongSessionDisplayMode expected;
    };
    for (const Case& c : { Case { std::nullopt, LongSessionDisplayMode::minimal },
             Case { QStringLiteral("standard"), LongSessionDisplayMode::standard },
             Case { QStringLiteral("minimal"), LongSessionDisplayMode::minimal },
             Case { QStringLiteral("Standard"), LongSessionDisplayMode::minimal } }) {
        SCOPED_TRACE(c.stored.value_or("(absent)").toStdString());
        RouterFixture f;
        if (c.stored) {
            ASSERT_TRUE(f.defaults->set(QStringLiteral("longSessionDisplayMode"), *c.stored).has_value());
        }
        // Made after the defaults are written, so that the router starts with the stored choice
        // already there.
        f.makeRouter();
        EXPECT_EQ(f.router->longSessionDisplayMode(), c.expected);
    }
}

TEST(WindowRouterWorkbenchTest, WindowIsBuiltOnceWithTheModeOfTheMomentAndCloseOnlyHidesIt)
{
    WorkbenchFixture f;
    f.router->showLongSessionWindow();
    QWidget* window = f.router->longSessionWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Velmora"));
    EXPECT_EQ(window->minimumSize(), QSize(760, 640));
    // 800 × 880 does not fit the 805-point-high visible frame.
    EXPECT_EQ(window->geometry(), QRect(320, 25, 800, 805));

    // The window exists by now, so this change does not reach the factory. The single minimal
    // entry checked at the end shows that neither this call nor the second show built another
    // window.
    f.router->updateLongSessionDisplayMode(LongSessionDisplayMode::standard);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(f.willCloseCalls, 1);

    f.router->showLongSessionWindow();
    EXPECT_EQ(f.router->longSessionWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(f.factoryModes, QList<LongSessionDisplayMode> { LongSessionDisplayMode::minimal });
}

TEST(WindowRouterWorkbenchTest, SameSettingsPageAskedTwiceIsTwoRequests)
{
    WorkbenchFixture f;
    QSignalSpy changes(f.router.get(), &WindowRouter::settingsOverlayRequestChanged);
    f.router->showSettingsWindow(SettingsNavigationDestination::recognition);
    const auto first = f.router->settingsOverlayRequest();
    f.router->showSettingsWindow(SettingsNavigationDestination::recognition);
    const auto second = f.router->settingsOverlayRequest();
    ASSERT_TRUE(first && second);
    // The page is the same, but a fresh id marks the second request as new, and the signal is sent
    // for both.
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(second->destination, SettingsNavigationDestination::recognition);
    EXPECT_EQ(changes.count(), 2);
    // This fixture stores no mode, so the router began in minimal; asking for settings moved it to
    // standard.
    EXPECT_EQ(f.router->longSessionDisplayMode(), LongSessionDisplayMode::standard);

    // Without an argument there is still a request, but it names no page.
    f.router->showSettingsWindow();
    EXPECT_EQ(f.router->settingsOverlayRequest()->destination, std::nullopt);
}

TEST(WindowRouterWorkbenchTest, ClosingTheWorkbenchClearsAPendingSettingsRequest)
{
    WorkbenchFixture f;
    f.router->showSettingsWindow(SettingsNavigationDestination::structure);
    ASSERT_TRUE(f.router->settingsOverlayRequest().has_value());
    // Asking for settings has already created the workbench window, so there is one to close
    // without showLongSessionWindow().
    f.router->longSessionWindow()->close();
    EXPECT_EQ(f.router->settingsOverlayRequest(), std::nullopt);
    EXPECT_EQ(f.willCloseCalls, 1);
}

TEST(WindowRouterWorkbenchTest, OpeningTheWorkbenchHidesOnlyAnIdlePanel)
{
    for (bool active : { false, true }) {
        SCOPED_TRACE(active);
        WorkbenchFixture f;
        f.routerContent.shortPanelActivityProvider = [active] { return active; };
        // The fixture's constructor made a router before this provider was set, so it is made
        // again here.
        f.makeRouter();
        f.router->showMainWindow(false);
        f.settle();
        f.router->showLongSessionWindow();
        // Idle (false) expects the panel hidden and active (true) expects it still visible, so one
        // comparison covers both cases.
        EXPECT_EQ(f.router->isMainPanelVisible(), active);
    }
}

TEST(WindowRouterWorkbenchTest, OffScreenWindowIsBroughtBackWhenTheScreensChange)
{
    WorkbenchFixture f;
    f.router->showLongSessionWindow();
    QWidget* window = f.router->longSessionWindow();

    // Partly off the right edge: pushed back inside and kept at its size.
    window->setGeometry(QRect(1240, 25, 800, 700));
    // The right edge is at 1440 and 1240 + 800 = 2040 runs past it, so x becomes 1440 - 800 = 640.
    f.desktop.onScreenChange();
    EXPECT_EQ(window->geometry(), QRect(640, 25, 800, 700));

    // The screen it was on went away: re-centred on the one under the mouse.
    window->setGeometry(QRect(3000, 25, 800, 880));
    f.desktop.screens[0] = ScreenGeometry { "A", QRect(0, 0, 1280, 800), QRect(0, 25, 1280, 775) };
    // On the smaller screen x is (1280 - 800) / 2 = 240. The height of 880 is cut to 735, which is
    // 775 less 20 at the top and 20 at the bottom, so y is 25 + 20 = 45.
    f.desktop.onScreenChange();
    EXPECT_EQ(window->geometry(), QRect(240, 45, 800, 735));
}

TEST(WindowRouterWorkbenchTest, AppearanceRefreshRepaintsWindowAndDocumentPage)
{
    RouterFixture f;
    DocumentGlassHostingController* page = nullptr;
    // Keeps a pointer to the page it builds, because the page's palette is checked apart from the
    // window's.
    f.routerContent.longSessionWindowFactory = [&page](LongSessionDisplayMode) {
        page = new DocumentGlassHostingController(new QWidget, false, false);
        return page;
    };
    f.makeRouter();
    f.router->showLongSessionWindow();
    QWidget* window = f.router->longSessionWindow();
    ASSERT_NE(page, nullptr);

    // Dark and then light: the second pass cannot succeed on colours left over from the first.
    for (VLAppearance appearance : { VLAppearance::dark, VLAppearance::light }) {
        const QColor expected = appearance == VLAppearance::dark ? QColor(Qt::black) : QColor(Qt::white);
        VLAppKitTheme::setWindowAppearance(window, appearance);
        // The router hands out a plain QWidget, so the refresh interface is found by a run-time
        // cast, which gives null for a window that lacks it.
        auto* refreshing = dynamic_cast<DocumentGlassAppearanceRefreshing*>(window);
        ASSERT_NE(refreshing, nullptr);
        refreshing->refreshDocumentGlassAppearance();
        EXPECT_EQ(window->palette().color(QPalette::Window), expected);
        EXPECT_EQ(page->palette().color(QPalette::Window), expected);
    }
}

TEST(WindowRouterWorkbenchTest, FocusReturnsToTheWorkbenchOnlyWhenNothingElseHoldsIt)
{
    WorkbenchFixture f;
    f.router->showLongSessionWindow();
    QWidget* window = f.router->longSessionWindow();
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::processEvents();
    // Without this the next check would prove nothing, since there would be no other window to
    // take the focus from.
    ASSERT_EQ(QApplication::activeWindow(), &other);

    // Another window has the focus: it keeps it.
    f.router->restoreDocumentWindowFocusOnAppActivateIfNeeded();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &other);

    // A sheet on the workbench keeps it too.
    other.hide();
    QApplication::processEvents();
    QDialog sheet(window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    QApplication::processEvents();
    f.router->restoreDocumentWindowFocusOnAppActivateIfNeeded();
    QApplication::processEvents();
    EXPECT_NE(QApplication::activeWindow(), window);

    // The other window was hidden earlier, so with the sheet gone nothing holds the focus and the
    // same call now activates the workbench.
    sheet.hide();
    QApplication::processEvents();
    f.router->restoreDocumentWindowFocusOnAppActivateIfNeeded();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), window);
}

TEST(WindowRouterWorkbenchTest, APageStripMountsAboveTheContent)
{
    WorkbenchFixture f;
    f.router->showLongSessionWindow();
    QWidget* window = f.router->longSessionWindow();
    ASSERT_NE(window, nullptr);
    // The content is the last item of the window's layout; whatever is mounted above it comes
    // earlier.
    QWidget* content = window->layout()->itemAt(window->layout()->count() - 1)->widget();
    ASSERT_NE(content, nullptr);
    const int contentTop = content->geometry().top();

    auto* accessory = new LongSessionTitlebarAccessory(
        new QWidget(content), new QLabel(QStringLiteral("page controls")), WindowToolbarRecord::none());
    accessory->update(true, 40, false);
    // The strip may be mounted after update() returns, so the test waits until the content has
    // moved down by the 40 asked for.
    EXPECT_TRUE(waitUntil([&] {
        const WindowTitlebarHost* host = WindowTitlebarHost::existingHost(window);
        return host && host->strip() && content->geometry().top() == contentTop + 40;
    }));
    const WindowTitlebarHost* host = WindowTitlebarHost::existingHost(window);
    // The strip is 96 narrower than the window: a window 800 wide gives 704.
    EXPECT_EQ(host->strip()->width(), window->width() - 80 - 16);

    accessory->update(false, 40, false);
    // The host stays when its strip goes, and the content returns to where it began.
    EXPECT_TRUE(waitUntil([&] { return !host->strip() && content->geometry().top() == contentTop; }));
}
