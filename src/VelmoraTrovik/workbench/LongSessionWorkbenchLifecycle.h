#pragma once

#include "VelmoraBase/concurrency/InFlightWork.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/core/LocalizedMessage.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/settings/LongSessionDisplayMode.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchTurn.h"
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
class LongSessionCommands;
class LongSessionViewModel;
class LongSessionWorkbenchDialogs;
class LongSessionWorkbenchDrafts;
class LongSessionWorkbenchHandOffs;
class LongSessionWorkbenchPages;
class LongSessionWorkbenchPill;
class LongSessionWorkbenchRecordFolder;
class LongSessionWorkbenchRecordWatch;
class LongSessionWorkbenchTour;
class LongSessionWorkbenchWindowMode;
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
// quit), keeps the folder list fresh and runs what the window does when it
// is shown, hidden or closed. Its other concerns are controllers of their
// own, each on the notifiers it follows: the window's mode
// (LongSessionWorkbenchWindowMode), the page (LongSessionWorkbenchPages),
// the folder for new sessions (LongSessionWorkbenchRecordFolder), the
// processing pill
// (LongSessionWorkbenchPill), the watch of the record on screen
// (LongSessionWorkbenchRecordWatch), the tour (LongSessionWorkbenchTour) and
// the automatic hand-offs of the open record (LongSessionWorkbenchHandOffs).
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
    // AI draft and a checkpoint, with the store's part on the store's
    // writer (LongSessionWorkbenchDrafts::saveSequenceAsync()).
    void runSaveSequence();
    // Everything a leave does, for the close and go-home moments.
    void persistBeforeLeaving();

    // Drops the processing pill's outcome and its pending dismissal.
    void clearProcessingOutcome();

    // The embedded-settings request came or went.
    void settingsOverlayChanged();

    bool isShown() const { return m_shown; }
    // The timers and the autosave while shown (tests look at them).
    QTimer* checkpointTimer() const { return m_checkpointTimer; }
    QTimer* updateTimer() const { return m_updateTimer; }
    const std::optional<TaskHandle>& autosaveTask() const { return m_autosave; }
    const std::optional<TaskHandle>& starterFolderTask() const { return m_starterFolders; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the drafts follow, beside the two texts (followed by their
    // notifiers).
    struct Snapshot {
        std::optional<QString> activeSessionDirectory;
        LongSessionPhase phase = LongSessionPhase::idle;
        StructureUIPhase structurePhase = StructureUIPhase::idle;
        QString rawEditDraft;
        bool rawEditorFocused = false;
        bool structuredEditorFocused = false;
    };

    Snapshot read() const;
    void onShown();
    void onHidden();
    // Compares with the last values and runs the handlers of what changed.
    void evaluate();
    // The texts' changes seen so far are not acted on.
    void clearTextChanges();
    void handleSessionChange(const std::optional<QString>& directory);
    void handlePhaseChange(LongSessionPhase phase);
    void handleStructureChange(StructureUIPhase phase);
    void reconcileRecordMappings();
    // A publication of the session met edits made outside (see
    // LongRecordSubmitter::OutsideEditsNotice): the record on screen is
    // shown again, and an edit kept aside is said.
    void recordMetOutsideEdits(const QString& sessionDirectory, bool editKeptAside);
    // A publication of the session was refused by its record file (see
    // LongRecordSubmitter::ArchiveRefusalNotice): said on the record when it
    // is on screen, else where the workbench says archive errors.
    void recordArchiveRefused(const QString& sessionDirectory, const Error& error);
    // The title of the record in `sessionDirectory` (standardized) as its
    // card shows it; its folder's name when it has no card.
    QString recordTitle(const QString& sessionDirectory) const;
    // The alert's message: `notice`, with the records it is about.
    LocalizedMessage alertNaming(const LocalizedMessage& notice) const;
    // That refusal is over: neither the card nor the record says it.
    void recordArchiveRefusalEnded(const QString& sessionDirectory);
    // The record was made again after its journal did not read.
    void sayRecordRebuilt(const QString& sessionDirectory);
    // The record opened (again, or after a restart) while a refusal lasts:
    // its card says it, and its page too, or, when the editor does not hold
    // the words the file turned down, where they were kept.
    void sayLastingRefusal(const QString& sessionDirectory);
    // While the record's file turns the person's words down and the record
    // is on screen, its page shows what the file holds (its transcript, and
    // its title where it differs from the page's); else nothing of it.
    void showRefusingFileVersion(const QString& sessionDirectory);
    void refreshCloudLibraryPrompt();
    void resetSplitToDefault();
    QCoro::Task<> runAutosave(CancellationToken token);
    QCoro::Task<> runStarterFolders(CancellationToken token);
    void watchWindow();

    Environment m_env;
    bool m_shown = false;
    bool m_everShown = false;
    // The message sayLastingRefusal() put on the page last.
    std::optional<LocalizedMessage> m_saidRefusal;
    // The records not on screen that "Couldn’t save record" is about while
    // it is up, by standardized session folder, each with its title.
    std::vector<std::pair<QString, QString>> m_alertRecords;
    std::optional<LocalizedMessage> m_saidAlert;
    LongSessionWorkbenchTurn m_turn { this, [this] { evaluate(); } };
    bool m_syncEnabled = false;
    Snapshot m_last;
    // The screen's transcript or AI draft changed since the last turn.
    bool m_rawTextChanged = false;
    bool m_structuredTextChanged = false;
    QTimer* m_checkpointTimer = nullptr;
    QTimer* m_updateTimer = nullptr;
    std::optional<TaskHandle> m_autosave;
    std::optional<TaskHandle> m_starterFolders;
    // The seeding on a worker uses the settings' defaults and the record
    // folders' environment: the lifecycle does not go before it has ended.
    std::shared_ptr<InFlightWork> m_seeding = InFlightWork::make();
    QPointer<QWidget> m_window;
    std::vector<NotificationObservation> m_observations;
    LongSessionWorkbenchWindowMode* m_windowMode = nullptr;
    LongSessionWorkbenchPages* m_pages = nullptr;
    LongSessionWorkbenchRecordFolder* m_recordFolder = nullptr;
    LongSessionWorkbenchPill* m_pill = nullptr;
    LongSessionWorkbenchRecordWatch* m_recordWatch = nullptr;
    LongSessionWorkbenchTour* m_tour = nullptr;
    LongSessionWorkbenchHandOffs* m_handOffs = nullptr;
};

} // namespace velmora
