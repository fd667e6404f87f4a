#pragma once

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"

#include <QUuid>

#include <atomic>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace velmora {

class GateFileManager;
class ProcessSupervisor;

// The live helper client: one Python helper per instance, started on demand,
// kept loaded between requests, and retired (terminated, then replaced on the
// next request) when it stops answering, loops, or a written request is given
// up. One lock guards all state; completions, partial callbacks and process
// signals run after it is released. Create it with create(): the helper's
// callbacks hold the client weakly.
class QwenLiveAsrClient final : public QwenLiveAsr, public std::enable_shared_from_this<QwenLiveAsrClient> {
public:
    // The helper's timers, watchdog and exit polls run on `clock`; its script
    // is removed through the deletion gate over `files`. Both outlive the client.
    static std::shared_ptr<QwenLiveAsrClient> create(
        Configuration configuration, AppFolders folders, Clock& clock, GateFileManager& files);
    ~QwenLiveAsrClient() override;

    ProcessState readProcessState() const override;
    bool needsResidentWeightTouch(double minIdleSeconds) const override;
    QCoro::Task<bool> prepareOrTouchResidentWeights(double minIdleSeconds, CancellationToken cancel) override;
    QCoro::Task<TranscribeResult> transcribe(
        TranscribeRequest request, PartialHandler onPartial, CancellationToken cancel) override;
    std::optional<Timing> lastTiming() const override;
    void shutdown() override;
    QCoro::Task<> shutdownAndWaitForExit(double timeout) override;

    // The identity of a ready helper, launching one when needed; nothing when
    // none became ready by the deadline (at most 180 seconds away), the
    // helper went away meanwhile, or `cancel` fired.
    QCoro::Task<std::optional<QUuid>> ensureReady(
        std::optional<double> deadlineUptime, CancellationToken cancel = {});
    QCoro::Task<bool> prepareForUse();
    // Ends the request in flight with a cancelled `empty`. A request whose
    // line may have reached the helper retires the helper: the protocol has
    // no cancel message.
    void cancelInFlightRequest();
    // Bytes from the standard output of the helper `processID`.
    void ingest(const QByteArray& chunk, const QUuid& processID);

    QString scriptPath() const { return m_scriptPath; }
    // The identity the current helper's output is tagged with.
    std::optional<QUuid> activeProcessID() const;
    // The current helper's process id, when one runs.
    std::optional<qint64> helperPid() const;
    // Whether the current helper still takes request lines: false once it
    // stopped reading them, and when none runs.
    bool helperTakesInput() const;
    // Retired helpers not yet known to have exited.
    int retiredHelperCount() const;

private:
    using Process = std::shared_ptr<ProcessSupervisor>;

    struct Helper {
        Process process;
        QUuid id;
        // Cleared when the client forgets the helper: its output and exit
        // are no longer delivered.
        std::shared_ptr<std::atomic<bool>> attached;
    };
    struct ReadyWaiter {
        QUuid processID;
        OneShot<std::optional<QUuid>> continuation;
        std::optional<Clock::CallId> timer;
    };
    struct Pending {
        std::function<void(TranscribeResult)> resume;
        PartialHandler onPartial;
    };
    struct ShutdownSnapshot {
        std::vector<Helper> processes;
        std::vector<ReadyWaiter> waiters;
        std::function<void(TranscribeResult)> resume;
    };
    struct Retirement {
        std::vector<ReadyWaiter> waiters;
        std::function<void(TranscribeResult)> resume;
        std::optional<Helper> retired;
    };

    QwenLiveAsrClient(Configuration configuration, AppFolders folders, Clock& clock, GateFileManager& files);

    double now() const { return m_clock.monotonicSeconds(); }

    QCoro::Task<> startIfNeeded(quint64 expectedLifecycle, CancellationToken cancel);
    bool launchIfNeeded(quint64 startupGeneration, const CancellationToken& cancel);
    bool writeScriptLocked(QString& error);
    void handleTermination(const QUuid& processID);
    void timeoutReady(const QUuid& waiterID, const QUuid& processID);
    void cancelReadyWaiter(const QUuid& waiterID);
    std::vector<Helper> runningRetiringProcesses();
    void forgetRetiringProcesses(const std::vector<Helper>& processes);
    ShutdownSnapshot detachProcessesForShutdown(bool keepForLaterWait);
    static QCoro::Task<> stopAndWaitForExit(std::vector<Helper> processes, double timeout);
    void removeScriptFile();

    std::vector<ReadyWaiter> takeReadyWaitersLocked(const std::optional<QUuid>& processID);
    std::vector<ReadyWaiter> cleanupLocked();
    void retireActiveProcessLocked();
    void releaseWaiters(std::vector<ReadyWaiter> waiters, std::optional<QUuid> value);
    bool processRunningLocked() const;

    // Request side.
    void clearRequestLocked();
    void monitorRequestTimeout(quint64 generation, double inactivityTimeout);
    void timeoutRequest(quint64 generation);
    void abortAbnormalOutput(quint64 generation, int characterCount);
    Retirement retireForRequestLocked();
    void finishRetirement(Retirement retirement, const TranscribeResult& result);
    QCoro::Task<bool> awaitResidentTouchBeforeTranscribe(
        TaskHandle touch, std::optional<double> deadlineUptime, CancellationToken cancel);
    QCoro::Task<> performResidentWeightTouch(QUuid expectedProcessID);
    // False when the line could not be handed to the helper; the request is
    // then completed and the helper retired.
    bool writeRequestLine(const QByteArray& line, quint64 generation);

    // Output routing.
    void handleLine(const QString& line, const QUuid& processID);
    std::optional<std::pair<Pending, quint64>> activePendingSnapshotLocked(
        const QUuid& processID, const std::optional<QString>& lineRequestID) const;
    void storeGenerateMs(const QString& line, quint64 generation);

    // Supervisors are destroyed off the lock and off their own I/O thread.
    static void disposeProcesses(std::vector<Process> processes);

    const Configuration m_configuration;
    const AppFolders m_folders;
    Clock& m_clock;
    GateFileManager& m_files;
    const QString m_scriptName;
    QString m_scriptPath;
    // Timers of the ready waiters and watchdogs run on the creating thread.
    QObject* m_timerContext = nullptr;

    mutable std::mutex m_lock;
    std::optional<Helper> m_process;
    std::vector<Helper> m_retiringProcesses;
    QByteArray m_stdoutBuffer;
    bool m_isReady = false;
    std::optional<qint64> m_helperLoadMs;
    std::optional<double> m_activeRequestStartedUptime;
    std::optional<double> m_activeReadyCompletedUptime;
    std::optional<double> m_activeRequestSentUptime;
    std::optional<double> m_activeLastProgressUptime;
    std::optional<qint64> m_activeSendMs;
    std::optional<qint64> m_activeHelperGenerateMs;
    std::optional<Timing> m_lastTiming;
    quint64 m_generation = 0;
    std::map<QUuid, ReadyWaiter> m_readyWaiters;
    std::optional<Pending> m_pending;
    std::optional<quint64> m_activeRequestGeneration;
    std::optional<QString> m_activeRequestID;
    PipeDispatchState m_activePipeDispatchState = PipeDispatchState::notStarted;
    std::optional<double> m_lastModelActivityUptime;
    std::optional<TaskHandle> m_activeResidentTouchTask;
    quint64 m_lifecycleGeneration = 0;
};

} // namespace velmora
