#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"
#include "VelmoraTrovik/audio/SessionStatus.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class NotificationCenter;
class RecordingViewModel;

namespace GracefulQuitPolicy {
// Whether a quit must be confirmed because something is still recording.
bool shouldConfirmBeforeQuit(SessionStatus shortState, LongSessionPhase longPhase);
// A short dictation that holds the microphone: waiting for it, active or
// rebuilding.
bool isLiveShortState(SessionStatus state);
// A long session still recording, paused or draining.
bool isBusyLongPhase(LongSessionPhase phase);
} // namespace GracefulQuitPolicy

// Decides how the application quits while work is under way and runs the
// teardown. Every quit source (tray Quit, Ctrl+Q, SIGTERM/SIGINT, session
// logout) ends in handleShouldTerminate(); a deferred or confirmed quit
// answers later through terminationReplied().
//
// A quit the system asks for (a signal, the session ending) cannot wait on a
// dialog: nobody may be there to answer it, and whoever sent it kills the
// process soon after. It is never confirmed, and a teardown still running
// after kSystemQuitGraceSeconds is cut short without the pending-quit alert;
// what was captured is still flushed at will-terminate.
//
// Main thread only. The alerts never run a nested event loop: the deferred
// quit is driven by the injected clock and by the alerts' answers.
class GracefulQuitController : public QObject {
    Q_OBJECT

public:
    // The platform's answer to a termination request.
    enum class TerminateReply { terminateCancel, terminateNow, terminateLater };

    enum class PendingQuitChoice { keepWaiting, cancelQuit, discardAndQuit };

    // Who asked for the quit: the user's own Quit, or the system (a signal,
    // the session ending).
    enum class QuitSource { user, system };

    // How long a system quit waits for the teardown before it quits anyway,
    // well inside the time a session manager gives before it kills.
    static constexpr double kSystemQuitGraceSeconds = 5;
    // How long a user's quit waits for the teardown before it asks the user.
    static constexpr double kTeardownWatchdogSeconds = 15;

    // A prepared update waiting to be handed to its installer at quit.
    struct PendingUpdateHandoff {
        // Starts the update's installer.
        std::function<Result<void>()> launchInstaller;
        // Undoes the preparation when the quit does not happen or the
        // installer cannot start.
        std::function<void()> cancelCleanup;
    };

    // What a quit reads and asks of the short dictation. The application
    // binds the recording view model through forViewModel().
    class ShortDictation {
    public:
        virtual ~ShortDictation() = default;
        virtual SessionStatus recordingState() const = 0;
        virtual bool isPreparingRecording() const = 0;
        virtual bool isFinalizingDeliverable() const = 0;
        virtual bool isStructuring() const = 0;
        virtual bool hasOpenShortDeliveryWork() const = 0;
        virtual bool hasPendingShortDelivery() const = 0;
        virtual std::optional<DeliverySessionToken> deliverySessionToken() const = 0;
        virtual bool suppressAutomaticStopOutputHandling() const = 0;
        virtual void setIsQuitPending(bool pending) = 0;
        virtual bool isQuitPending() const = 0;
        // False once the view model it reads is gone.
        virtual bool isAttached() const = 0;
        virtual QCoro::Task<> stopRecording() = 0;
        virtual void markSessionCaptureAborted() = 0;
    };

    // What a quit reads and asks of the long-session coordinator.
    class LongSession {
    public:
        virtual ~LongSession() = default;
        virtual bool hasPendingFileTranscription() const = 0;
        virtual bool hasPendingContinuationSave() const = 0;
        // Finished live segments not yet written, with no capture left to
        // write them.
        virtual bool hasUnwrittenRecordsWithoutCapture() const = 0;
        // Insights, clean-up or structure runs of a session still going.
        virtual bool hasPendingBackgroundAnalysisWork() const = 0;
        virtual LongSessionPhase phase() const = 0;
        // Work that may still write into the records root: file
        // transcription, a continuation save, background analysis, live
        // capture or an open continuation.
        virtual bool hasPendingRecordsRootWork() const = 0;
        // False once the coordinator it reads is gone.
        virtual bool isAttached() const = 0;
        // The quit hook: stops live capture and file work and releases the
        // session lease.
        virtual QCoro::Task<> handleWindowWillClose(bool isApplicationQuit) = 0;
        virtual void cancelRecordArchiveMonitoring() = 0;
    };

    // Services of other subsystems, given by the application. An empty slot
    // has nothing to report, wait for, flush or stop.
    struct Services {
        // Where the will-flush notice goes; none is posted without one.
        NotificationCenter* notificationCenter = nullptr;

        // The warm recogniser pool: a pooled session or a drain in flight.
        std::function<bool()> warmRecognizerBusy;
        // Starts evicting the pooled session; returns at once.
        std::function<void()> beginWarmRecognizerEviction;
        // Evicts the pooled session, if any, and waits for the drain.
        std::function<QCoro::Task<>()> evictWarmRecognizerAndWait;
        // Stops the recogniser programs still running; returns at once.
        std::function<void()> stopRecognizerProcesses;

        std::function<void()> flushSampleJournal;
        std::function<QCoro::Task<>()> flushSampleJournalAsync;
        // Blocking; safe off the main thread.
        std::function<void()> flushShortRecordOutbox;
        std::function<void()> flushLongRecordSubmitter;
        // Stops the start-up's file work (the records start-up's passes and
        // backfills) at its next item; returns at once. A quit never waits
        // for what the start-up has left to write: the next start goes on.
        std::function<void()> stopStartupWrites;

        std::function<bool(const DeliverySessionToken&)> hasPendingAutomaticDelivery;
        std::function<void()> relinquishHotKeyOwnership;
        // Asks every language-model daemon the application started to stop;
        // one that is still running `killAfter` later is killed.
        std::function<void(Clock::Duration killAfter)> shutdownManagedDaemons;
        // Blocks until the daemons asked to stop have ended, killing those
        // whose time has run out. Used at the last moment only.
        std::function<void()> reapManagedDaemons;
        // At shutdown with no update hand-over pending: drops a prepared
        // update nothing has committed to install.
        std::function<void()> discardUncommittedPreparedUpdate;
    };

    // The watchdog runs on `clock`.
    GracefulQuitController(Clock& clock, Services services, QObject* parent = nullptr);
    ~GracefulQuitController() override;

    // An adapter over the recording view model that holds it weakly.
    static std::shared_ptr<ShortDictation> forViewModel(RecordingViewModel* viewModel);

    // Binds the running sessions (any may be null) and resets the quit
    // state. `detachStatusBar` removes the tray item.
    void bind(std::shared_ptr<ShortDictation> shortDictation, std::function<void()> detachStatusBar,
        std::shared_ptr<LongSession> longSession);
    void bind(RecordingViewModel* viewModel, std::function<void()> detachStatusBar,
        std::shared_ptr<LongSession> longSession);

    TerminateReply handleShouldTerminate(QuitSource source = QuitSource::user);
    // The last moment before the process ends.
    void handleWillTerminate();
    // The teardown of a deferred quit; stops at the next check once `token`
    // is cancelled.
    QCoro::Task<> performTeardown(CancellationToken token);

    // ---- Fields other components and the start-up read or set

    // The sessions bound last; null when none was bound.
    const std::shared_ptr<ShortDictation>& shortDictation() const { return m_shortDictation; }
    const std::shared_ptr<LongSession>& longSession() const { return m_longSession; }

    const std::optional<PendingUpdateHandoff>& pendingUpdateHandoff() const { return m_pendingUpdateHandoff; }
    // Calls the cleanup of a hand-off already pending before storing.
    void setPendingUpdateHandoff(std::optional<PendingUpdateHandoff> handoff);

    // Replaces the confirmation alert; true means quit.
    std::function<bool()> confirmHandler;
    // Replaces the pending-quit alert.
    std::function<QCoro::Task<PendingQuitChoice>()> pendingQuitChoiceHandler;
    // Replaces the default flush steps of the teardown.
    std::function<QCoro::Task<>()> flushHandler;
    // Replaces the default daemon shutdown at resolution.
    std::function<void()> shutdownHandler;
    bool repliesToApplicationTerminate = true;
    double teardownWatchdogSeconds = kTeardownWatchdogSeconds;

    bool allowTerminate() const { return m_allowTerminate; }
    bool isRunning() const { return m_isRunning; }
    bool isConfirming() const { return m_isConfirming; }
    bool discardedPendingResult() const { return m_discardedPendingResult; }
    // The pending-quit alert is waiting for the user.
    bool isAwaitingChoice() const { return m_awaitingChoice; }
    // The quit under way was asked for by the system.
    bool isSystemQuit() const { return m_systemQuit; }

    static QString willFlushForQuitNotification();

Q_SIGNALS:
    // The answer to a termination that was answered terminateLater.
    void terminationReplied(bool shouldTerminate);
    // A deferred quit resolved to quitting.
    void teardownCompleted();
    // The outcome of every deferred quit.
    void quitResolved(bool quit);

private:
    Clock& clock() const { return m_clock; }
    SessionStatus shortState() const;
    LongSessionPhase effectiveLongPhase() const;
    bool warmRecognizerBusy() const;
    void setQuitPending(bool pending);

    TerminateReply decideAfterConfirmation();
    void askForConfirmation();
    void onConfirmationAnswered(bool quit);
    void startDeferredQuit();
    void armWatchdog(quint64 generation);
    void onWatchdogFired(quint64 generation);
    void onTeardownFinished(quint64 generation);
    void askForPendingChoice(quint64 generation);
    void onPendingChoice(quint64 generation, PendingQuitChoice choice);
    TerminateReply takeOverForSystem();
    void cutShortForSystem();
    void dismissAlert();
    Clock::Duration daemonKillAfter() const;
    void resolveQuit(bool quit);
    void cancelPendingUpdateHandoff();
    void commitPendingUpdateHandoffIfNeeded();
    void postWillFlush();
    void stopStartupWrites();
    void flushJournalsSynchronously();
    void shutdown();
    void detachStatusBar();

    Clock& m_clock;
    const Services m_services;
    std::shared_ptr<ShortDictation> m_shortDictation;
    std::shared_ptr<LongSession> m_longSession;
    std::function<void()> m_detachStatusBar;

    bool m_allowTerminate = false;
    bool m_isRunning = false;
    bool m_isConfirming = false;
    bool m_discardedPendingResult = false;
    bool m_awaitingChoice = false;
    bool m_systemQuit = false;
    // The flush notification went out during the quit under way.
    bool m_flushAnnounced = false;
    // The alert of the quit under way, closed when the system takes over.
    QPointer<QObject> m_alert;
    std::optional<PendingUpdateHandoff> m_pendingUpdateHandoff;

    // One deferred quit at a time; a stale callback compares generations.
    quint64 m_generation = 0;
    std::optional<TaskHandle> m_teardown;
    bool m_teardownFinished = false;
    std::optional<Clock::CallId> m_watchdog;
};

} // namespace velmora
