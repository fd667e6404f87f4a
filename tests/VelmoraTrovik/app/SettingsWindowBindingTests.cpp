/*
 * Runs the settings view, the workbench and the usage guide with the bindings the application
 * uses. Most tests put a window factory into routerContent, open the window through the router and
 * find its widgets by type or name; the Whisper verification test builds a SettingsView directly.
 * The tests then click or report through the screen's owners and check what reached the settings,
 * the defaults and the models. Fades, history loads and model checks finish later, so these are
 * awaited with waitUntil.
 */
#include "WindowRouterTestSupport.h"

#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/app/LaunchAtLoginController.h"
#include "VelmoraTrovik/app/SettingsWindowBinding.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeError.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/onboarding/UsageGuideOverlay.h"
#include "VelmoraTrovik/onboarding/UsageGuideState.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/whispermodels/ModelBytes.h"

#include "support/FakeExecutable.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionScreenEnvironment.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct SettingsWindowFixture : test::RouterFixture {
    SettingsWindowFixture()
    {
        PermissionManager::Operations permissions;
        permissions.audioServerReachable = [] { return true; };
        permissions.accessibilityBusEnabled = [] { return true; };
        permissions.inputMonitoringAvailable = [] { return false; };
        permissions.openURL = [](const QUrl&) { return false; };
        // The permissions are captured by value because the local variable ends with the
        // constructor. The router is looked up when the factory runs, as makeRouter() comes only
        // afterwards.
        routerContent.longSessionWindowFactory = [this, permissions](LongSessionDisplayMode) {
            return SettingsWindowBinding::makeWorkbench(*router, settings,
                SettingsWindowBinding::services(
                    launchAtLogin, permissions, nullptr, *defaults, notifications, clock),
                {}, [this] { return settings.appLanguage(); });
        };
        makeRouter();
    }

    // The router lives in the base and would otherwise outlast the settings, notifications and
    // launch controller below, which its window still uses.
    ~SettingsWindowFixture() { router.reset(); }

    // The settings on the workbench's settings card; a card fading out
    // after its request was replaced or withdrawn is no longer it.
    SettingsView* shownSettings() const
    {
        QWidget* window = router->longSessionWindow();
        auto* workbench = window ? window->findChild<LongSessionWorkbenchView*>() : nullptr;
        QWidget* card = workbench ? workbench->embeddedSettingsCard() : nullptr;
        SettingsView* view = card ? card->findChild<SettingsView*>() : nullptr;
        // Null covers each missing link, be it window, workbench, card or view, and also a view
        // that exists but is hidden.
        return view && view->isVisible() ? view : nullptr;
    }

    NotificationCenter notifications;
    AppSettings settings { *defaults };
    LaunchAtLoginController launchAtLogin { std::make_unique<NoOpLaunchAtLoginService>(
                                                LaunchAtLoginServiceStatus::notRegistered),
        *defaults, false };
};

// The first call delivers ordinary events, which may themselves call deleteLater(). Qt can hold
// deferred deletes back from such a plain call, so the second asks for them by type. This lets a
// test watch a QPointer turn null.
void deletePending()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(SettingsWindowBindingTest, EachSettingsRequestShowsANewEmbeddedSettingsViewInTheWorkbench)
{
    SettingsWindowFixture f;
    f.router->showSettingsWindow();
    // The QPointer turns null when the view is destroyed, which is how the test later sees that
    // the replaced card is gone.
    QPointer<SettingsView> first = f.shownSettings();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->selectedSection(), SettingsSection::general);
    // The two true entries match the audio server and the accessibility bus, which the fixture
    // reports as on; it reports input monitoring as off.
    EXPECT_EQ(first->permissions(), (SettingsPermissionStates { true, false, true, false }));

    f.router->showSettingsWindow(SettingsNavigationDestination::structure);
    SettingsView* second = f.shownSettings();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_EQ(second->selectedSection(), SettingsSection::structure);
    // A replaced card fades out and goes with its view.
    ASSERT_TRUE(test::waitUntil([&] {
        // Each poll delivers the deferred deletes itself, so a view that was handed to
        // deleteLater() really goes during the wait.
        deletePending();
        return first.isNull();
    }));

    // Closing the window withdraws the request: the home page shows again
    // once the card has faded.
    QPointer<SettingsView> last = second;
    f.router->longSessionWindow()->close();
    // The view no longer counts as shown right after the close, even if its card is still fading.
    EXPECT_EQ(f.shownSettings(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] {
        deletePending();
        return last.isNull();
    }));
    // The router keeps the window after close(), so it can still be searched here for leftover
    // settings views.
    EXPECT_TRUE(f.router->longSessionWindow()->findChildren<SettingsView*>().isEmpty());
}

// The router's workbench keeps its display mode and reads the usage guide's
// key in the settings' defaults: the stored "minimal" of a fresh install
// gives an open record the simple layout, the toggle stores "standard", the
// router's window takes the mode, and the guide shows over home until its
// introduction was seen.
TEST(SettingsWindowBindingTest, TheWorkbenchKeepsItsDisplayModeAndAFreshHomeIsNotBlocked)
{
    SettingsWindowFixture f;
    QTemporaryDir history;
    test::ProjectedLongSessionModel screen(history.path(), test::longSessionScreenEnvironment(f.settings, f.clock));
    WorkbenchNavigation navigation;
    // The fixture's factory knows neither this screen nor this navigation. It is replaced here and
    // makeRouter() is called again, so that the new router works with the new factory.
    f.routerContent.longSessionWindowFactory = [&](LongSessionDisplayMode) {
        return SettingsWindowBinding::makeWorkbench(
            *f.router, f.settings, {}, {}, [&f] { return f.settings.appLanguage(); }, &screen.screen(), &navigation);
    };
    f.makeRouter();
    f.router->showLongSessionWindow();
    auto* workbench = f.router->longSessionWindow()->findChild<LongSessionWorkbenchView*>();
    ASSERT_NE(workbench, nullptr);
    using Overlay = LongSessionWorkbenchPredicates::Overlay;

    // Home after the first history load, the introduction unseen: the guide
    // shows its card over the page; "Later" closes it for good and the home
    // page is usable, with no empty layer left over it.
    test::owners(screen).history().reloadAsked(history.path());
    // Both flags are needed: the first says that a load has finished at some time, the second that
    // none is running now.
    ASSERT_TRUE(test::waitUntil([&] {
        return screen.history().historyBrowsing().hasFinishedInitialHistoryLoad
            && !screen.history().historyBrowsing().isLoadingHistory;
    }));
    QWidget* layer = workbench->overlaySlot(Overlay::usageGuide);
    auto* guide = layer->findChild<UsageGuideOverlay*>();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(workbench->isPageBlocked());
    QPushButton* later = nullptr;
    // An earlier match is kept when the names that follow differ, and a null at the end means that
    // no button had the name.
    for (QPushButton* button : guide->buttons())
        later = button->objectName() == QStringLiteral("usageGuide.first") ? button : later;
    ASSERT_NE(later, nullptr);
    // The pointer reaches the card's buttons through the window.
    QWidget* window = workbench->window();
    // The window is sized before the button's centre is mapped, since that position depends on the
    // layout.
    window->resize(900, 700);
    // childAt() returns the topmost visible child at the point, so a layer lying over the button
    // would be returned in its place.
    QWidget* hit = window->childAt(later->mapTo(window, later->rect().center()));
    EXPECT_EQ(hit, later) << (hit ? hit->objectName().toStdString() + " " + hit->metaObject()->className() : "none");
    later->click();
    // Read through a new storage object, so the flag must have been written to the defaults and
    // not only kept by the guide.
    EXPECT_TRUE(UsageGuideStorage(*f.defaults).introSeen());
    EXPECT_FALSE(workbench->isPageBlocked());
    // The page is free right after the click, but the layer may take longer to hide, so only this
    // is awaited.
    ASSERT_TRUE(test::waitUntil([&] { return !layer->isVisible(); }));

    navigation.setPage(WorkbenchPage::workspace);
    // The record layouts need an open record: the page is switched, a session is bound and its
    // phase is driven to completed before the layout is checked.
    test::owners(screen).binding().sessionShownBound(QStringLiteral("/tmp/velmora-record"), std::nullopt);
    test::drivePhase(screen, LongSessionPhase::completed);
    EXPECT_EQ(LongSessionSettings(*f.defaults).displayModeStorage(), QStringLiteral("minimal"));
    EXPECT_TRUE(workbench->minimalPage()->isVisible());
    // Connected just before the click, so only changes caused by the toggle are counted, and one
    // click must announce exactly one.
    int announced = 0;
    QObject::connect(&f.settings, &AppSettings::objectWillChange, workbench, [&] { ++announced; });
    workbench->documentTitlebar()->actions()->displayToggle()->click();
    // The mode shows in three places that must agree after the click: the stored string, the
    // router's mode and the page that is visible.
    EXPECT_EQ(LongSessionSettings(*f.defaults).displayModeStorage(), QStringLiteral("standard"));
    EXPECT_EQ(f.router->longSessionDisplayMode(), LongSessionDisplayMode::standard);
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(workbench->minimalPage()->isVisible());
    EXPECT_TRUE(workbench->workspaceHeader()->isVisible());
}

// The bound models reach the view's start-up check: the installed Whisper
// files it lists are verified, so their rows stop saying the check is pending.
TEST(SettingsWindowBindingTest, TheShownViewVerifiesTheInstalledWhisperModels)
{
    SettingsWindowFixture f;
    const QByteArray bytes = test::modelBytes(4096);
    GateFileManager files([] { return AppLanguage::en; });
    // The expected identity is computed from the same bytes that are written below, so checking
    // the medium file must succeed. The lambda ignores the tier and returns this identity for each
    // one.
    WhisperModelManager whisper(f.dir.filePath(QStringLiteral("whisper-models")),
        [identity = test::identityOf(bytes)](WhisperModelTier) { return identity; },
        WhisperModelManager::Environment::standard([] { return AppLanguage::en; }, f.clock, files));
    ASSERT_TRUE(QDir().mkpath(whisper.modelsDirectory()));
    ASSERT_TRUE(test::writeBytes(whisper.modelPath(WhisperModelTier::medium), bytes));
    // The file is present but its content has not been compared yet. Without this check, a file
    // already verified earlier would let the test pass without the view doing anything.
    ASSERT_EQ(whisper.installationState(WhisperModelTier::medium), WhisperModelIntegrity::State::unchecked);

    PermissionManager::Operations permissions;
    permissions.audioServerReachable = [] { return true; };
    SettingsViewServices services = SettingsWindowBinding::services(
        f.launchAtLogin, permissions, nullptr, *f.defaults, f.notifications, f.clock);
    // The models have to be bound before the services are moved into the view. Only the Whisper
    // manager is given; the other three pointers are null.
    SettingsWindowBinding::bindModels(services, { &whisper, nullptr, nullptr, nullptr });
    SettingsView view(
        f.settings, std::move(services), true, SettingsNavigationDestination::recognition, false);
    // Nothing is clicked after this: showing the view on the recognition section must be enough to
    // start the check.
    view.show();
    EXPECT_TRUE(test::waitUntil([&] {
        return whisper.installationState(WhisperModelTier::medium) == WhisperModelIntegrity::State::verified;
    }));
    // No file was written for this tier, and verifying the medium one must not change what is
    // reported for it.
    EXPECT_EQ(whisper.installationState(WhisperModelTier::small), WhisperModelIntegrity::State::missing);
}

// A model the usage guide makes ready becomes the long-session screen's
// engine: "Use" on the installed large-v3-turbo row of the card over home
// selects Whisper there, clears the screen's error and puts the phase's own
// line back in its place.
TEST(SettingsWindowBindingTest, AModelTheGuideMakesReadyBecomesTheScreensEngine)
{
    SettingsWindowFixture f;
    QTemporaryDir history;
    test::ProjectedLongSessionModel screen(history.path(), test::longSessionScreenEnvironment(f.settings, f.clock));
    WorkbenchNavigation navigation;
    const QByteArray bytes = test::modelBytes(4096);
    GateFileManager files([] { return AppLanguage::en; });
    WhisperModelManager whisper(f.dir.filePath(QStringLiteral("whisper-models")),
        [identity = test::identityOf(bytes)](WhisperModelTier) { return identity; },
        WhisperModelManager::Environment::standard([] { return AppLanguage::en; }, f.clock, files));
    ASSERT_TRUE(QDir().mkpath(whisper.modelsDirectory()));
    ASSERT_TRUE(test::writeBytes(whisper.modelPath(WhisperModelTier::largeV3Turbo), bytes));
    const QString bin = f.dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // A real script on disk gives the runtime manager below an existing program path to report.
    const QString cli = test::FakeExecutable::write(bin, QStringLiteral("whisper-cli"), QStringLiteral("exit 0"));
    ASSERT_FALSE(cli.isEmpty());
    // The program is found through the lambda that returns the script's path. The coroutine with
    // the progress callback only returns an error, so the test cannot pass by means of it.
    WhisperRuntimeManager runtime([] { return AppLanguage::en; }, [cli] { return std::optional<QString>(cli); },
        [](WhisperRuntimeManager::ProgressCallback, CancellationToken) -> QCoro::Task<Result<QString>> {
            co_return std::unexpected(Error(WhisperRuntimeError::unsupportedPlatform()));
        });
    // Starts from a different engine, so that finding Whisper selected later proves a change.
    f.settings.setLongSessionDeliveryEngineStorage(QStringLiteral("qwen3Asr"));
    // Stored before the window is built, so the guide opens at the step that holds the model rows.
    UsageGuideStorage(*f.defaults).setStep(1);
    f.routerContent.longSessionWindowFactory = [&](LongSessionDisplayMode) {
        return SettingsWindowBinding::makeWorkbench(
            *f.router, f.settings, {}, {}, [] { return AppLanguage::en; }, &screen.screen(), &navigation,
            nullptr, nullptr,
            [&](LongSessionWorkbenchView::Dependencies& dependencies) {
                // The callback at the end carries the guide's choice to the screen's binding. It
                // captures the screen by reference, so the screen must outlive the window.
                SettingsWindowBinding::bindUsageGuide(dependencies, *f.router, f.settings,
                    { &whisper, nullptr, &runtime, {}, [&screen](LongSessionEngine engine) {
                         test::owners(screen).binding().engineChosen(engine);
                     } });
            });
    };
    f.makeRouter();
    f.router->showLongSessionWindow();
    test::owners(screen).history().reloadAsked(history.path());
    UsageGuideOverlay* guide = nullptr;
    // Window and guide are looked up again on each poll, so the pointer left at the end belongs to
    // the guide that is visible.
    ASSERT_TRUE(test::waitUntil([&] {
        QWidget* window = f.router->longSessionWindow();
        guide = window ? window->findChild<UsageGuideOverlay*>() : nullptr;
        return guide && guide->isVisible();
    }));

    const QString failure = QStringLiteral("The last recording could not be transcribed");
    test::drivePhase(screen, LongSessionPhase::failed);
    test::owners(screen).binding().errorReported(LongSessionMessage(failure));
    test::owners(screen).binding().statusChanged();
    // The failure text has to be on show before the click, or the later check that it is gone
    // would prove nothing.
    ASSERT_EQ(screen.statusDetail(), failure);
    QWidget* row = guide->findChild<QWidget*>(
        QStringLiteral("usageGuide.model.whisper.") + toString(WhisperModelTier::largeV3Turbo));
    ASSERT_NE(row, nullptr);
    // Searched inside the row, because the button's own name does not tell which model it belongs
    // to.
    auto* use = row->findChild<QPushButton*>(QStringLiteral("usageGuide.modelButton"));
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->text(), QStringLiteral("Use"));
    use->click();

    // The engine may change some time after the click, so it is awaited; the checks that follow
    // rely on the change having happened.
    ASSERT_TRUE(test::waitUntil([&] { return screen.selectedEngine() == LongSessionEngine::whisper; }));
    EXPECT_EQ(f.settings.longSessionDeliveryEngine(), LongSessionEngine::whisper);
    // The tier is stored along with the engine, so the settings name the very model whose row was
    // clicked.
    EXPECT_EQ(f.settings.longSessionWhisperModelTierStorage(), toString(WhisperModelTier::largeV3Turbo));
    EXPECT_FALSE(screen.errorMessage());
    // Differing from the failure is not enough, as an empty line would do that too; the next check
    // requires that some text has taken its place.
    EXPECT_NE(screen.statusDetail(), failure);
    EXPECT_FALSE(screen.statusDetail().isEmpty());
    // The window goes before the managers and the screen it shows.
    f.router.reset();
}

} // namespace
} // namespace velmora
