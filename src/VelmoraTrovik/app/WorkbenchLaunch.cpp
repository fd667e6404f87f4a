/*
 * Decides what the user sees when the application starts or is started again, and lets the
 * first-use tour act on windows through the router. At launch the tour is consulted first; if its
 * dictation card shows, a one-time listener on the tour opens the workbench window later, and
 * otherwise the window opens directly. A repeated start brings forward an existing window, or else
 * goes to the home page first unless a live session runs.
 */
#include "VelmoraTrovik/app/WorkbenchLaunch.h"

#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QPointer>

namespace velmora::WorkbenchLaunch {

// Each callback holds its own guarded pointer to the router and does nothing once the router is
// gone.
LongSessionCoachmarks::Services coachmarkServices(WindowRouter& router)
{
    LongSessionCoachmarks::Services services;
    QPointer<WindowRouter> weak(&router);
    services.showShortDictationOnboarding
        = [weak](const QString& title, const QString& message, const QString& skipTitle,
              const QString& nextTitle, AppLanguage language, std::function<void()> onSkip,
              std::function<void()> onNext) {
              if (weak)
                  weak->showShortDictationOnboarding(
                      title, message, skipTitle, nextTitle, language, std::move(onSkip), std::move(onNext));
          };
    services.dismissShortDictationOnboarding = [weak](bool closeIdlePanel, bool clearCallbacks) {
        if (weak)
            weak->dismissShortDictationOnboarding(closeIdlePanel, clearCallbacks);
    };
    services.showRecognitionSettings = [weak] {
        if (weak)
            weak->showSettingsWindow(SettingsNavigationDestination::recognition);
    };
    return services;
}

// Only the settings overlay request is read from the router. The other values are fixed to
// describe a home page at rest: history loaded, no live capture and no usage guide.
LongSessionCoachmarks::Screen homeScreen(const WindowRouter& router)
{
    LongSessionCoachmarks::Screen screen;
    screen.hasFinishedInitialHistoryLoad = true;
    screen.isLoadingHistory = false;
    screen.page = WorkbenchPage::home;
    screen.isLiveCaptureActive = false;
    screen.hasSettingsOverlayRequest = router.settingsOverlayRequest().has_value();
    screen.isUsageGuidePresented = false;
    return screen;
}

namespace {

void goHome(WorkbenchNavigation* navigation)
{
    if (!navigation)
        return;
    navigation->setPage(WorkbenchPage::home);
    navigation->setShowingHistory(false);
}

} // namespace

void openAfterLaunch(bool launchedAtLogin, WindowRouter& router,
    std::weak_ptr<LongSessionCoachmarks> coachmarks, WorkbenchNavigation* navigation)
{
    // A login launch returns before the navigation or the tour is touched, so a first-use card
    // still waits for the next ordinary start.
    if (launchedAtLogin)
        return;
    goHome(navigation);
    // A first start shows the first-use card beside the dictation panel in
    // place of the workbench window; any later one the workbench's home.
    if (const std::shared_ptr<LongSessionCoachmarks> tour = coachmarks.lock()) {
        // The tour has to be given the screen before it is asked for its active step, since the
        // choice below rests on the answer.
        tour->presentCoachmarksForCurrentScreen(homeScreen(router));
        if (tour->activeCoachmark() == LongSessionCoachmark::shortDictation) {
            // "Next" on the card leads into the workbench, where the tour
            // goes on at the record card, or after the usage guide when that
            // shows first; a skip ends it there.
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = QObject::connect(tour.get(), &LongSessionCoachmarks::changed, &router,
                [connection, weak = QPointer(&router), tour = tour.get()] {
                    const std::optional<LongSessionCoachmark> step = tour->activeCoachmark();
                    // The tour may signal changes while the dictation card is still up; the
                    // listener stays connected through those.
                    if (step == LongSessionCoachmark::shortDictation)
                        return;
                    QObject::disconnect(*connection);
                    // For example, a step of longRecording opens the window, and so does no step
                    // with the home cards due after the guide. No step and nothing due, as after a
                    // skip, leaves it closed.
                    const bool goesOn = step == LongSessionCoachmark::longRecording
                        || (!step && tour->shouldShowHomeCoachmarksAfterGuide());
                    if (weak && goesOn)
                        weak->showLongSessionWindow();
                });
            return;
        }
        if (tour->activeCoachmark())
            return;
    }
    // Reached when the tour no longer exists or has no active step.
    router.showLongSessionWindow();
}

void reopen(WindowRouter& router, const LongSessionViewModel* viewModel, WorkbenchNavigation* navigation,
    NotificationCenter& notifications)
{
    // A minimised window counts as open even if it is not visible. One that exists but is hidden
    // falls through to the home page path.
    if (const QWidget* window = router.longSessionWindow();
        window && (window->isVisible() || window->isMinimized())) {
        router.showLongSessionWindow();
        return;
    }
    // A running live session keeps its page.
    if (!viewModel || !viewModel->isLiveActive()) {
        notifications.post(TrovikApp::willNavigateWorkbenchToHomeNotification());
        goHome(navigation);
    }
    router.showLongSessionWindow();
}

} // namespace velmora::WorkbenchLaunch
