/*
 * Gathers the running application's state into one JSON object, from launch and tray through to
 * the museum and records sync. The snapshot is built afresh on each call from the objects the
 * application holds and from Qt's own widget lists, so nothing is cached between calls. Small
 * helpers turn enum values into fixed names and find a visible widget by its type. Sections that
 * depend on an optional part are left out while that part does not exist, whereas the workbench,
 * windows and museum sections are written every time. Because it walks widgets, it has to run on
 * the GUI thread.
 */
#include "VelmoraTrovik/app/TrovikApp.h"

#include "VelmoraTrovik/app/StatusBarController.h"
#include "VelmoraTrovik/app/VelmoraAppDelegate.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/audio/SessionStatus.h"
#include "VelmoraTrovik/dictation/RecordingSessionState.h"
#include "VelmoraTrovik/dictation/RecordingStatus.h"
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/museum/model/DiziRedizoModel.h"
#include "VelmoraTrovik/museum/page/DiziRedizoView.h"
#include "VelmoraTrovik/onboarding/UsageGuideOverlay.h"
#include "VelmoraTrovik/onboarding/UsageGuideState.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/home/LongSessionRecordStartDialog.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmark.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QApplication>
#include <QJsonArray>
#include <QWidget>

// What a desktop test waits for, read from the objects that hold it.

namespace velmora {

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a page is added.
QString pageName(WorkbenchPage page)
{
    switch (page) {
    case WorkbenchPage::home:
        return QStringLiteral("home");
    case WorkbenchPage::recordingConfirmation:
        return QStringLiteral("recordingConfirmation");
    case WorkbenchPage::importFile:
        return QStringLiteral("importFile");
    case WorkbenchPage::workspace:
        return QStringLiteral("workspace");
    }
    // Reached only by a value outside the cases above; the null string ends up in the JSON as an
    // empty one.
    return {};
}

QString originName(LongSessionSessionOrigin origin)
{
    switch (origin) {
    case LongSessionSessionOrigin::live:
        return QStringLiteral("live");
    case LongSessionSessionOrigin::file:
        return QStringLiteral("file");
    case LongSessionSessionOrigin::unknown:
        // Leaves the switch for the shared return, so a value outside the enum also reads as
        // "unknown".
        break;
    }
    return QStringLiteral("unknown");
}

// The first shown widget of type T among the application's widgets.
template <typename T> T* shownWidget()
{
    // Qt promises no order for this list, so with two visible widgets of type T either may be
    // returned. A widget counts as visible only when its parents are shown too, though one covered
    // by another window still counts. The cast relies on T carrying Q_OBJECT.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

} // namespace

// Each optional part is tested before it is read, so a missing key means the part does not exist,
// which differs from a key that holds false.
QJsonObject TrovikApp::stateSnapshot() const
{
    QJsonObject state { { QStringLiteral("pid"), QCoreApplication::applicationPid() } };
    // Used without a test, unlike the parts below, so the delegate has to exist before a snapshot
    // is taken.
    const VelmoraAppDelegate& delegate = appDelegate();
    state[QStringLiteral("launch")]
        = QJsonObject { { QStringLiteral("finished"), delegate.didFinishLaunching() },
              { QStringLiteral("atLogin"), delegate.launchedAtLogin() },
              { QStringLiteral("forwarded"), delegate.forwardedLaunchCount() } };
    if (m_controls.statusBar)
        state[QStringLiteral("tray")]
            = QJsonObject { { QStringLiteral("attached"), m_controls.statusBar->isAttached() },
                  { QStringLiteral("visible"), m_controls.statusBar->isItemVisible() } };
    // True as soon as one identifier is registered; it does not say which.
    if (m_controls.hotKeyService)
        state[QStringLiteral("shortcut")] = QJsonObject { { QStringLiteral("registered"),
            !m_controls.hotKeyService->registeredHotKeyIdentifiers().isEmpty() } };
    if (m_dictation.sessionState) {
        const RecordingSessionState& dictation = *m_dictation.sessionState;
        state[QStringLiteral("dictation")]
            = QJsonObject { { QStringLiteral("session"), toString(dictation.recordingState()) },
                  { QStringLiteral("status"), toString(dictation.status()) },
                  { QStringLiteral("captureReady"), dictation.lastSessionReachedCaptureReady() } };
    }

    QJsonObject workbench;
    if (m_longSessionStore.navigation)
        workbench[QStringLiteral("page")] = pageName(m_longSessionStore.navigation->page());
    // Tells whether a settings request is set in the router, not whether anything is drawn yet.
    if (m_windows.router)
        workbench[QStringLiteral("settings")] = m_windows.router->settingsOverlayRequest().has_value();
    // The key is present only while the dialog is visible: absent means no dialog, and false
    // inside it means a dialog still without an answer.
    if (const auto* dialog = shownWidget<LongSessionRecordStartDialog>())
        workbench[QStringLiteral("recordStart")]
            = QJsonObject { { QStringLiteral("systemAudioAnswered"), dialog->hasSystemAudioAnswer() } };
    state[QStringLiteral("workbench")] = workbench;

    // The windows that show, by class: none while the application is in the
    // tray alone (Qt draws the tray item of an X11 tray in a window of its
    // own, which is the tray's, not one of the application's).
    QJsonArray windows;
    // Qt lists hidden top-level widgets as well, hence the visibility test. The tray's class is
    // private to Qt and can only be matched by name. The class names written carry their
    // namespace, and a class without Q_OBJECT appears under its nearest base that has it.
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->isVisible() && !widget->inherits("QSystemTrayIconSys"))
            windows.append(QString::fromLatin1(widget->metaObject()->className()));
    }
    state[QStringLiteral("windows")] = windows;

    // With no active session directory the field is an empty string, so the record's keys stay the
    // same whether or not a session is open. Loading is true while either the catalog task exists
    // or the browsing history loads, so a reader has to see it false before trusting the count.
    if (m_longSessionStore.viewModel) {
        const LongSessionViewModel& screen = *m_longSessionStore.viewModel;
        state[QStringLiteral("longSession")] = QJsonObject {
            { QStringLiteral("phase"), toString(screen.phase()) },
            { QStringLiteral("record"),
                QJsonObject { { QStringLiteral("bound"), screen.sessionBound() },
                    { QStringLiteral("title"), screen.sessionTitle() },
                    { QStringLiteral("directory"), screen.activeSessionDirectory().value_or(QString()) },
                    { QStringLiteral("origin"), originName(screen.sessionOrigin()) },
                    { QStringLiteral("opened"), screen.historicalSessionOpenCount() } } },
            { QStringLiteral("history"),
                QJsonObject { { QStringLiteral("count"), qint64(screen.history().historyItems().size()) },
                    { QStringLiteral("loading"),
                        screen.history().historyCatalogLoadTask().has_value()
                            || screen.history().isLoadingBrowsingHistory() } } }
        };
    }

    // The copied shared pointer keeps the tour alive until the block ends.
    if (const std::shared_ptr<LongSessionCoachmarks> tour = m_windows.coachmarks) {
        QJsonObject coachmarks;
        // No active key is written between steps, while the completed list below is written even
        // when empty.
        if (const std::optional<LongSessionCoachmark> step = tour->activeCoachmark())
            coachmarks[QStringLiteral("active")]
                = QJsonObject { { QStringLiteral("flow"), identifier(flowOf(*step)) },
                      { QStringLiteral("step"), toString(*step) } };
        QJsonArray completed;
        for (const QString& flow :
            LongSessionCoachmarks::completedFlowIdentifiers(tour->completedCoachmarkFlows()))
            completed.append(flow);
        coachmarks[QStringLiteral("completed")] = completed;
        coachmarks[QStringLiteral("newInstallation")] = tour->restartedUsageGuideForNewInstallation();
        state[QStringLiteral("coachmarks")] = coachmarks;
    }

    if (m_shell.appSettings) {
        const UsageGuideStorage stored(m_shell.appSettings->defaults());
        QJsonObject guide { { QStringLiteral("seen"), stored.introSeen() } };
        const auto* overlay = shownWidget<UsageGuideOverlay>();
        guide[QStringLiteral("shown")] = overlay != nullptr;
        // A visible overlay knows the step it is on, so its value wins; the stored step is used
        // only when no overlay shows.
        guide[QStringLiteral("step")] = overlay ? overlay->rawStep() : stored.step();
        if (overlay && overlay->card()) {
            // In its window's coordinates, beside that window's size.
            const QWidget* card = overlay->card();
            // Maps the card's own top left corner through its parents. A card at (40, 30) in an
            // overlay that sits at (0, 50) in the window gives (40, 80).
            const QPoint at = card->mapTo(card->window(), QPoint());
            guide[QStringLiteral("card")] = QJsonObject { { QStringLiteral("x"), at.x() },
                { QStringLiteral("y"), at.y() }, { QStringLiteral("width"), card->width() },
                { QStringLiteral("height"), card->height() } };
            guide[QStringLiteral("window")]
                = QJsonObject { { QStringLiteral("width"), card->window()->width() },
                      { QStringLiteral("height"), card->window()->height() } };
        }
        state[QStringLiteral("usageGuide")] = guide;
    }

    QJsonObject museum;
    // The model is reached through the visible page, so while the page is closed the section holds
    // only open as false.
    const auto* page = shownWidget<DiziRedizoView>();
    museum[QStringLiteral("open")] = page != nullptr;
    if (page) {
        const DiziRedizoModel& model = page->model();
        // A snapshot that is being refreshed does not count as loaded, so this can go from true
        // back to false.
        museum[QStringLiteral("loaded")] = model.loadedSnapshot() && !model.loading() && !model.refreshing();
        museum[QStringLiteral("keywordLibrary")] = page->showsVocabulary();
        // Zero is written as a number, which keeps a search that found nothing apart from no
        // listed search at all, where the key is absent.
        if (const std::optional<qsizetype> listed = page->listedSearchResults())
            museum[QStringLiteral("searchListed")] = qint64(*listed);
    }
    state[QStringLiteral("museum")] = museum;

    // Both values come from the controller as it stands now; without a controller the section is
    // absent.
    if (m_records.sync)
        state[QStringLiteral("recordsSync")] = QJsonObject { { QStringLiteral("enabled"),
                                                                 m_records.sync->isEnabled() },
            { QStringLiteral("offersCloudLibrary"), m_records.sync->hasDetectedExistingCloudLibrary() } };
    return state;
}

} // namespace velmora
