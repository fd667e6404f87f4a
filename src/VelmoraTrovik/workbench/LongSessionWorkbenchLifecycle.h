#pragma once

#include "VelmoraBase/concurrency/InFlightWork.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/settings/LongSessionDisplayMode.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
class QWidget;

namespace velmora {

class AppSettings;
class LongRecordSubmitter;
class LongSessionRecordFileWatch;
class LongSessionCommands;
class LongSessionViewModel;
class LongSessionWorkbenchDialogs;
class LongSessionWorkbenchDrafts;
class LongSessionWorkbenchHandOffs;
class LongSessionWorkbenchState;
class NotificationCenter;
class RecordsSyncController;
namespace LongSessionRecordArchive {
struct FolderOperationEnvironment;
}

// The workbench window's lifecycle: it keeps the open record's drafts in
// step with the session on screen, saves and checkpoints the user's edits at
// every moment the user may be leaving (focus loss, deactivation, every 2
// seconds, every minute, another session, the window's close, going home,
// quit), keeps the folder list fresh and settles the processing pill. The
// automatic hand-offs of the open record (its source final, a derived
// result complete) are its LongSessionWorkbenchHandOffs.
//
// It starts when the view is first shown and follows the view's show and
// hide events; value changes are acted on only after the view was shown,
// never for the values it started with. The closing of the view's own
// top-level window is seen through an event filter; other windows closing
// are ignored. Main thread only; everything in the environment outlives it.
class LongSessionWorkbenchLifecycle final : public QObject {
    Q_OBJECT

public:
    struct Environment {
        QWidget& view;
        LongSessionWorkbenchState& state;
        const LongSessionViewModel& screen;
        LongSessionCommands& commands;
        LongRecordSubmitter& submitter;
        LongSessionWorkbenchDrafts& drafts;
        LongSessionWorkbenchDialogs& dialogs;
        AppSettings& settings;
        NotificationCenter& notifications;
        // Runs the autosave and the pill's dismissal.
        Clock& clock;
        const WorkbenchNavigation& navigation;
        // The long-session folder ("Velmora/LongSessions" in the data folder).
        QString sessionsBaseDirectory;
        // The background update check, throttled by its owner; none: none.
        std::function<void()> refreshUpdate {};
        // Whether to offer an existing cloud library; none: the records
        // sync's own check, when there is one.
        std::function<void()> refreshCloudLibraryPrompt {};
        // Whether animations are off.
        std::function<bool()> reduceMotion {};
        // The records root and the archive, for the starter folders; none:
        // no starter folders.
        const LongSessionRecordArchive::FolderOperationEnvironment* records = nullptr;
        // The records sync, whose start-up the starter folders wait for;
        // none: nothing to wait for.
        RecordsSyncController* recordsSync = nullptr;
        // Sets the display mode of the workbench window, which then redraws
        // its surface and chrome; none: nothing is applied.
        std::function<void(LongSessionDisplayMode)> applyWindowDisplayMode {};
        // Whether embedded settings are requested now; none: never.
        std::function<bool()> settingsOverlayRequested {};
        // Whether the open record supports the simple mode now.
        std::function<bool()> supportsMinimalLongSession {};
        // Closes the short-dictation onboarding card and its idle panel;
        // none: there is none.
        std::function<void()> dismissShortDictationOnboarding {};
        // The first-use tour and what the window shows of the tour's
        // concern; none: no tour.
        QPointer<LongSessionCoachmarks> coachmarks {};
        std::function<LongSessionCoachmarks::Screen()> coachmarkScreen {};
        // The application's executable, whose replacement restarts the
        // usage guide; none: the guide is never reset.
        QString executablePath {};
    };

    explicit LongSessionWorkbenchLifecycle(Environment environment, QObject* parent = nullptr);
    ~LongSessionWorkbenchLifecycle() override;

    // The save sequence: the raw draft, then (only when that was saved) the
    // AI draft and a checkpoint.
    void runSaveSequence();
    // Everything a leave does, for the close and go-home moments.
    void persistBeforeLeaving();

    // Drops the processing pill's outcome and its pending dismissal.
    void clearProcessingOutcome();

    // The embedded-settings request came or went.
    void settingsOverlayChanged() { scheduleEvaluate(); }

    bool isShown() const { return m_shown; }
    // The timers and the autosave while shown (tests look at them).
    QTimer* checkpointTimer() const { return m_checkpointTimer; }
    QTimer* updateTimer() const { return m_updateTimer; }
    const std::optional<TaskHandle>& autosaveTask() const { return m_autosave; }
    const std::optional<TaskHandle>& starterFolderTask() const { return m_starterFolders; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Snapshot {
        std::optional<QString> activeSessionDirectory;
        QString rawText;
        QString structuredText;
        LongSessionPhase phase = LongSessionPhase::idle;
        StructureUIPhase structurePhase = StructureUIPhase::idle;
        LongSessionInsightPhase insightPhase = LongSessionInsightPhase::idle;
        bool insightGenerationInFlight = false;
        bool showingHistory = false;
        WorkbenchPage page = WorkbenchPage::home;
        QString rawEditDraft;
        bool rawEditorFocused = false;
        bool structuredEditorFocused = false;
        QString configuredFolder;
        bool liveInsightsEnabled = false;
        LongSessionDisplayMode displayMode = LongSessionDisplayMode::minimal;
        bool settingsOverlayRequested = false;
        bool isLoadingHistory = false;
        bool usageGuidePresented = false;
    };

    Snapshot read() const;
    void onShown();
    void onHidden();
    // Compares with the last values and runs the handlers of what changed.
    void evaluate();
    void scheduleEvaluate();
    void handleSessionChange(const std::optional<QString>& directory);
    void handlePhaseChange(LongSessionPhase phase);
    void handleStructureChange(StructureUIPhase phase);
    void handleFolderChange(const QString& name);
    void settleInsightPill();
    void settleStructurePill();
    void presentProcessingOutcome(int outcome);
    void reconcileRecordMappings();
    // The record on screen (a finished session on the workspace page) has
    // its file watched; `resolveAgain` looks up where its file is now.
    void watchShownRecord(bool resolveAgain);
    void shownRecordFileChanged();
    // A publication of the session met edits made outside (see
    // LongRecordSubmitter::OutsideEditsNotice): the record on screen is
    // shown again, and an edit kept aside is said.
    void recordMetOutsideEdits(const QString& sessionDirectory, bool editKeptAside);
    // The person holds typed text or a title not yet handed over.
    bool holdsUnsavedEdit() const;
    void refreshCloudLibraryPrompt();
    void dismissOnboarding();
    LongSessionDisplayMode storedDisplayMode() const;
    void applyDisplayMode();
    void resetSplitToDefault();
    QCoro::Task<> runAutosave(CancellationToken token);
    QCoro::Task<> runStarterFolders(CancellationToken token);
    void watchWindow();
    // The tour: what a change of page, phase, settings, display mode,
    // history load or usage guide asks of it, and presentations on the
    // next event-loop turn, which look at the screen as it stands then.
    void handleCoachmarkChanges(const Snapshot& before, const Snapshot& now);
    void presentCoachmarksLater(bool afterGuideFirst);
    void presentHomeCoachmarksAfterGuideLater();
    void refreshUsageGuide();

    Environment m_env;
    bool m_shown = false;
    bool m_everShown = false;
    bool m_evaluationScheduled = false;
    bool m_syncEnabled = false;
    Snapshot m_last;
    QTimer* m_checkpointTimer = nullptr;
    QTimer* m_updateTimer = nullptr;
    std::optional<TaskHandle> m_autosave;
    std::optional<TaskHandle> m_starterFolders;
    // The seeding on a worker uses the settings' defaults and the record
    // folders' environment: the lifecycle does not go before it has ended.
    std::shared_ptr<InFlightWork> m_seeding = InFlightWork::make();
    std::optional<Clock::CallId> m_pillDismissal;
    QPointer<QWidget> m_window;
    std::vector<NotificationObservation> m_observations;
    LongSessionWorkbenchHandOffs* m_handOffs = nullptr;
    std::unique_ptr<LongSessionRecordFileWatch> m_recordWatch;
    // The session whose record file is watched.
    std::optional<QString> m_watchedSession;
};

} // namespace velmora
