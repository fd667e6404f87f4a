#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/LongSessionBindings.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/app/VelmoraAppDelegate.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/dictation/ShortDictationController.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/delivery/DeliveryFakes.h"
#include "VelmoraTrovik/hotkeys/FakeHotKeyPlatform.h"

#include "VelmoraTrovik/app/StandInAppOptions.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "support/AppStandIns.h"
#include "support/FakeClock.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/ScopedTestHome.h"
#include "support/TrovikAppTestAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"

namespace velmora {
namespace {

using Page = WorkbenchPage;

// The whole application over stand-ins, in a private home, on a fake clock.
class TrovikAppLongSession : public ::testing::Test {
protected:
    TrovikAppLongSession()
    {
        TrovikApp::Options options = test::standInAppOptions(clock);
        app = std::make_unique<TrovikApp>(std::move(options));
        homeNotice = app->services().notifications->addObserver(
            TrovikApp::willNavigateWorkbenchToHomeNotification(), &receiver,
            [this](const Notification&) { ++homeNotices; });
    }

    LongSessionSessionModel& screen() const { return TrovikAppTestAccess::longSessionModel(*app); }
    WorkbenchNavigation& navigation() const { return app->workbenchNavigation(); }
    QWidget* workbench() const { return app->windowRouter().longSessionWindow(); }
    void settle() { QCoreApplication::processEvents(); }

    // The screen as a user left it: a session open on the workspace with the
    // history beside it.
    void leaveOnWorkspace()
    {
        navigation().setPage(Page::workspace);
        navigation().setShowingHistory(true);
    }

    // A session created by the store in the long-session folder, filed in
    // `folder` when given.
    QString makeSession(const QString& name, const std::optional<QString>& folder)
    {
        const QString directory = QDir(screen().historyBaseDirectory()).filePath(name);
        const LongSessionTranscriptStore::Environment environment { clock, *app->services().files, noRecord };
        EXPECT_TRUE(LongSessionTranscriptStore(directory, environment)
                        .create(clock.wallNow(), folder, LongSessionAudioSource::microphone));
        return directory;
    }

    test::ScopedTestHome home;
    test::FakeClock clock;
    const LongSessionNoRecordPresentation noRecord;
    std::unique_ptr<TrovikApp> app;
    QObject receiver;
    NotificationObservation homeNotice;
    int homeNotices = 0;
};

TEST_F(TrovikAppLongSession, AManualLaunchOpensTheWorkbenchOnItsHomePageWithTheHistoryClosed)
{
    leaveOnWorkspace();
    app->appDelegate().applicationDidFinishLaunching();
    settle();
    EXPECT_EQ(navigation().page(), Page::home);
    EXPECT_FALSE(navigation().showingHistory());
}

// A reopen goes home only when the workbench is out of sight and no live
// session runs; in every case the workbench window shows afterwards.
TEST_F(TrovikAppLongSession, AReopenGoesHomeOnlyFromAClosedWindowWithoutALiveSession)
{
    enum class Window { closed, shown, minimised };
    struct Case {
        const char* name;
        Window window;
        LongSessionPhase phase;
        bool goesHome;
    };
    const Case cases[] = {
        { "closed, idle", Window::closed, LongSessionPhase::idle, true },
        { "closed, finished session", Window::closed, LongSessionPhase::completed, true },
        { "shown", Window::shown, LongSessionPhase::idle, false },
        { "minimised", Window::minimised, LongSessionPhase::idle, false },
        { "closed while recording", Window::closed, LongSessionPhase::recording, false },
        { "closed while paused", Window::closed, LongSessionPhase::paused, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->windowRouter().showLongSessionWindow();
        settle();
        ASSERT_NE(workbench(), nullptr);
        if (c.window == Window::closed)
            workbench()->hide();
        else if (c.window == Window::minimised)
            workbench()->showMinimized();
        settle();
        test::drivePhase(screen(), c.phase);
        leaveOnWorkspace();
        const int noticesBefore = homeNotices;

        Q_EMIT app->appDelegate().reopenApplication(false);
        settle();

        EXPECT_EQ(navigation().page(), c.goesHome ? Page::home : Page::workspace);
        EXPECT_EQ(navigation().showingHistory(), !c.goesHome);
        EXPECT_EQ(homeNotices - noticesBefore, c.goesHome ? 1 : 0);
        EXPECT_TRUE(workbench()->isVisible());
        EXPECT_FALSE(workbench()->isMinimized());
        test::drivePhase(screen(), LongSessionPhase::idle);
    }
}

// The records folder of a short dictation follows the session the workbench
// shows in front of the user.
TEST_F(TrovikAppLongSession, AShortDictationTakesTheFolderOfTheSessionInFront)
{
    const QString filed = makeSession(QStringLiteral("filed"), QStringLiteral("Personal"));
    const QString unfiled = makeSession(QStringLiteral("unfiled"), std::nullopt);
    const QString unreadable = QDir(screen().historyBaseDirectory()).filePath(QStringLiteral("missing"));

    struct Case {
        const char* name;
        bool windowShown;
        Page page;
        std::optional<QString> directory;
        std::optional<QString> folder;
    };
    const Case cases[] = {
        { "window hidden", false, Page::workspace, filed, std::nullopt },
        { "filed session", true, Page::workspace, filed, QStringLiteral("Personal") },
        { "untracked session without a folder", true, Page::workspace, unfiled, QString() },
        { "session without a manifest", true, Page::workspace, unreadable, QString() },
        { "workspace without a session", true, Page::workspace, std::nullopt, std::nullopt },
        { "home page", true, Page::home, filed, std::nullopt },
        { "import page", true, Page::importFile, filed, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->windowRouter().showLongSessionWindow();
        if (!c.windowShown)
            workbench()->hide();
        settle();
        navigation().setPage(c.page);
        if (c.directory)
            test::owners(screen()).binding().sessionShownBound(*c.directory, std::nullopt);
        else
            test::owners(screen()).binding().sessionLetGo();
        EXPECT_EQ(app->activeRecordFolder(), c.folder);
    }
}

// What a quit reads of the long session, through the same adapter the quit
// controller is bound with.
TEST_F(TrovikAppLongSession, TheQuitControllerReadsTheLongSessionThroughTheAdapter)
{
    LongSessionBindings::QuitAdapter adapter(&app->longSessionCoordinator());
    EXPECT_FALSE(adapter.hasPendingFileTranscription());
    EXPECT_FALSE(adapter.hasPendingContinuationSave());
    EXPECT_FALSE(adapter.hasUnwrittenRecordsWithoutCapture());
    for (LongSessionPhase phase :
        { LongSessionPhase::recording, LongSessionPhase::draining, LongSessionPhase::failed }) {
        test::drivePhase(screen(), phase);
        EXPECT_EQ(adapter.phase(), phase);
    }

    // Once the coordinator is gone nothing is pending and the phase is idle.
    app.reset();
    EXPECT_EQ(adapter.phase(), LongSessionPhase::idle);
    EXPECT_FALSE(adapter.hasUnwrittenRecordsWithoutCapture());
    EXPECT_FALSE(adapter.hasPendingContinuationSave());
}

// A quit with a live session reaches the session's quit hook: the structure
// run on screen is cancelled before anything else of the teardown waits.
TEST_F(TrovikAppLongSession, AQuitStopsTheLongSessionThroughItsQuitHook)
{
    test::drivePhase(screen(), LongSessionPhase::recording);
    // Something was recognised, so the stopped session stays on screen.
    test::owners(screen()).transcript().textTaken(QStringLiteral("已识别的文字"));
    LongSessionSessionOwners owners = test::owners(screen());
    LongSessionStructureState& structure = owners.structure();
    structure.runStarted(false);
    CancellationToken cancel;
    auto teardown = app->quitController().performTeardown(cancel);
    settle();
    EXPECT_EQ(screen().structurePhase(), StructureUIPhase::cancelled);
    cancel.cancel();
    clock.advance(std::chrono::seconds(30));
    settle();
}

// While a live session records, the dictation shortcut is refused and the
// long session keeps its lease.
TEST_F(TrovikAppLongSession, AShortcutPressWhileALiveSessionRecordsIsRefusedAndKeepsTheLease)
{
    ProductSessionLease& lease = *app->services().lease;
    const auto token = lease.tryAcquire(ProductSessionOwner::longSession);
    ASSERT_TRUE(token.has_value());
    test::drivePhase(screen(), LongSessionPhase::recording);

    EXPECT_TRUE(app->shortDictation().refuseStartForLongSession());
    ASSERT_TRUE(lease.holder().has_value());
    EXPECT_EQ(*lease.holder(), *token);

    // A lease the long session left behind without recording is stale: the
    // shortcut takes the microphone back.
    test::drivePhase(screen(), LongSessionPhase::completed);
    EXPECT_FALSE(app->shortDictation().refuseStartForLongSession());
    EXPECT_FALSE(lease.holder().has_value());
}

} // namespace
} // namespace velmora
