/*
 * Starts the whole application in a private home and tries its own workbench window with the
 * desktop's mouse. A record is first written through the transcript store, then read back as a
 * history item and opened by the coordinator. On that window the test drags the column divider
 * down to the rail, clicks the rail to get the columns back, and triggers the tray's Settings
 * entry. The home and the defaults come before the application, and the record must exist on disk
 * before the coordinator can open it.
 */
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/StatusBarController.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceColumns.h"

#include "VelmoraTrovik/app/StandInAppOptions.h"
#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"
#include "support/ScopedTestHome.h"
#include "support/TrovikAppTestAccess.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QUuid>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::waitUntil;

// Succeeds if xdotool ends within 10 seconds with exit code 0. The event loop does not run
// meanwhile, so the widgets react later, in the waits.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Moves the pointer without a click, so that a drag can be put together from a press, several
// moves and a release. The point is mapped anew on every call and follows a widget that has moved.
bool moveTo(QWidget* widget, QPoint local)
{
    const QPoint point = widget->mapToGlobal(local);
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()) });
}

// Takes the whole screen and not one widget's own drawing, so the picture shows what is really on
// the desktop, with whatever lies above the window.
void saveScreen(const QString& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    screen->grabWindow(0).save(test::galleryFolder(QStringLiteral("workbench")) + u'/' + name);
}

class WorkbenchRouterLive : public ::testing::Test {
protected:
    // Outside the private desktop the test is skipped before the application is built.
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that WorkbenchRouterLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};

// The application's own workbench window, from the router, over a record
// the store wrote in a private home and the coordinator opened.
TEST_F(WorkbenchRouterLive, AStoredRecordInTheRoutersWindowAndTheTraysSettingsAboveIt)
{
    // Declared first, so it is in place before the defaults are touched and is destroyed last,
    // after the application.
    test::ScopedTestHome home;
    UserDefaults& defaults = UserDefaults::standard();
    // The language is fixed because the menu entry is looked up by its English title further down.
    ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("en")).has_value());
    LongSessionSettings(defaults).setDisplayModeStorage(QStringLiteral("standard"));
    TrovikApp app(test::standInAppOptions());
    LongSessionSessionModel& screen = TrovikAppTestAccess::longSessionModel(app);

    // A finished session as the store writes it, in a folder named by its
    // identity as every session's is.
    const LongSessionNoRecordPresentation noRecord;
    const LongSessionTranscriptStore::Environment environment { Clock::system(), *app.services().files,
        noRecord };
    const QString directory = QDir(screen.historyBaseDirectory())
                                  .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    LongSessionTranscriptStore store(directory, environment);
    // The session began an hour ago and is marked as ended 600 seconds later, so it lies wholly in
    // the past: start at 12:00, end at 12:10, now 13:00.
    const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-3600);
    ASSERT_TRUE(store.create(started, std::nullopt, LongSessionAudioSource::microphone));
    LongSessionTranscriptStore::SegmentRecord segment;
    segment.index = 0;
    segment.text = QStringLiteral("We agreed to ship the frame on Friday.");
    segment.status = LongSessionTranscriptStore::segmentStatusFromName(QStringLiteral("completed"));
    segment.queuedAt = started;
    ASSERT_TRUE(store.upsertSegments({ segment }));
    ASSERT_TRUE(store.markTerminal(started.addSecs(600), 600, 1, QStringLiteral("complete")));
    // Read back from the folder, so the coordinator gets what the store has on disk and not the
    // values set above.
    const std::optional<LongSessionTranscriptStore::HistoryItem> item
        = LongSessionTranscriptStore::historyItem(directory, true, false, environment);
    ASSERT_TRUE(item.has_value());

    app.windowRouter().showLongSessionWindow();
    QWidget* window = app.windowRouter().longSessionWindow();
    ASSERT_NE(window, nullptr);
    auto* workbench = window->findChild<LongSessionWorkbenchView*>();
    ASSERT_NE(workbench, nullptr);
    window->move(0, 0);
    // From the tray the window opens on the home page's frame.
    ASSERT_TRUE(waitUntil([&] { return window->isVisible() && workbench->homeView()->isVisible(); }));

    app.longSessionCoordinator().openHistoricalSessionFromHistoryCard(*item, false, false);
    LongSessionWorkspaceColumns* columns = workbench->workspaceColumns();
    // The drag below begins at x = 400 inside the columns, so they must be wider than that before
    // it starts.
    ASSERT_TRUE(waitUntil([&] { return screen.sessionBound() && columns->isVisible() && columns->width() > 400; }));
    ASSERT_TRUE(xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->winId()) }));

    // Drag the divider to 60 points: the rail shows.
    const int y = columns->height() / 2;
    // The press lands 5 pixels into the divider, halfway down the columns.
    ASSERT_TRUE(moveTo(columns->divider(), QPoint(5, y)));
    ASSERT_TRUE(xdotool({ QStringLiteral("mousedown"), QStringLiteral("1") }));
    // The moves are measured from the columns and not from the divider, which shifts during the
    // drag. Going there in four steps gives the divider a run of move events, as a hand would.
    for (const int x : { 400, 200, 100, 60 })
        ASSERT_TRUE(moveTo(columns, QPoint(x, y)));
    ASSERT_TRUE(xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") }));
    ASSERT_TRUE(waitUntil([&] { return columns->rail()->isVisible(); }));
    // The drag to the rail must leave the remembered share alone, as the click on the rail takes
    // its width from there.
    EXPECT_EQ(workbench->state().fields().workspaceSplitRestoredLeft, 0.54);
    saveScreen(QStringLiteral("desktop-router-rail.png"));
    // A click on the rail restores 0.54.
    ASSERT_TRUE(moveTo(columns->rail(), QPoint(18, 100)));
    ASSERT_TRUE(xdotool({ QStringLiteral("click"), QStringLiteral("1") }));
    ASSERT_TRUE(waitUntil([&] { return columns->primaryPane()->isVisible(); }));
    EXPECT_EQ(workbench->state().fields().workspaceSplitLeft, 0.54);

    // The tray's Settings entry opens the settings inside this window,
    // above the frame, which takes no input meanwhile.
    // The tray's own menu rows, filled as the tray fills its menu.
    QMenu menu;
    app.statusBar().populateMenu(&menu);
    QAction* settingsEntry = nullptr;
    for (QAction* action : menu.actions()) {
        // Compared with the title the controller itself gives for the row, so a new wording does
        // not break the search. If no row matches, the pointer stays null and the assertion below
        // stops the test.
        if (action->text() == StatusBarController::title(StatusBarController::MenuRow::settings, AppLanguage::en))
            settingsEntry = action;
    }
    ASSERT_NE(settingsEntry, nullptr);
    settingsEntry->trigger();
    // The settings lie on a card, a layer of the workbench of its own.
    const auto layerOf = [&](QWidget* widget) {
        // Climbs from a widget to its ancestor that is a direct child of the workbench. For a
        // widget outside the workbench the climb ends at null.
        while (widget && widget->parentWidget() != workbench)
            widget = widget->parentWidget();
        return widget;
    };
    // The overlay may not exist yet, so each pointer is tested before use. A layer without a
    // graphics effect has finished its fade.
    ASSERT_TRUE(waitUntil([&] {
        SettingsView* settings = workbench->embeddedSettingsOverlay();
        QWidget* layer = settings ? layerOf(settings) : nullptr;
        return settings && settings->isVisible() && layer && layer->graphicsEffect() == nullptr;
    }));
    // Still the same window: the settings are a layer in it and did not replace it.
    EXPECT_EQ(app.windowRouter().longSessionWindow(), window);
    EXPECT_TRUE(workbench->isPageBlocked());
    // Qt paints later siblings above earlier ones, so the smaller index of the page area means
    // that the settings' layer lies on top.
    const QObjectList& layers = workbench->children();
    EXPECT_LT(layers.indexOf(workbench->pageArea()), layers.indexOf(layerOf(workbench->embeddedSettingsOverlay())));
    // A hit test at the middle of the columns must find the settings or something inside them;
    // finding the columns would mean that clicks still reach the page.
    const QPoint middle = columns->mapTo(window, columns->rect().center());
    QWidget* hit = window->childAt(middle);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == workbench->embeddedSettingsOverlay() || workbench->embeddedSettingsOverlay()->isAncestorOf(hit));
    // The last frame of the fade may still be on the screen: paint it now.
    window->repaint();
    QCoreApplication::processEvents();
    saveScreen(QStringLiteral("desktop-router-settings.png"));
    window->close();
}

TEST(WorkbenchRouterLiveRun, TheRoutersWorkbenchOnAPrivateX11Desktop)
{
    // The dot in the filter keeps this test out of the inner run, since its own suite name ends in
    // Run.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("WorkbenchRouterLive.*"), 1);
}

} // namespace
} // namespace velmora
