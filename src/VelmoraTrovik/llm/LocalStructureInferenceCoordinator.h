#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/llm/LLMProviderMetrics.h"
#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructureInference.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace velmora {

class LocalHeavyTaskScheduler;

// The one lane for language-model requests on a local model: at most one
// runs; short deliveries go first (but after two of them in a row while a
// user-structure request waits, that request goes next), warm-ups last.
// A running warm-up yields to any other newcomer, duplicate warm-ups for one
// model are merged, and every step is reported as a phase snapshot. The
// request that runs is handed on to the heavy-task scheduler, where it meets
// speech recognition: a warm-up or a short delivery stops for it there.
// Every stop, deadline and cancel reaches the worker's token, so the lane is
// free as soon as the provider gives the request up.
//
// Thread rule: lives on one thread (the main thread for the application's);
// every call is made there and none of them suspends. A caller's early
// answer (cancel, total deadline) never frees the lane: only the worker's end
// does.
class LocalStructureInferenceCoordinator final : public QObject {
public:
    using Operation = std::function<QCoro::Task<Result<LLMCompletion>>(CancellationToken)>;
    using Observer = std::function<void(const StructurePhaseSnapshot&)>;
    using Answer = std::expected<StructureScheduledCompletion, StructureError>;

    // Short deliveries that may start in a row while a user-structure request waits.
    static constexpr int kShortDeliveryBurstLimit = 2;
    // Context lengths at or below this are never remembered for a resident model.
    static constexpr qint64 kRememberedNumCtxFloor = 4096;

    // `interfaceLanguage` (required) is asked for the language of a failure
    // the lane describes itself.
    LocalStructureInferenceCoordinator(
        LocalHeavyTaskScheduler& scheduler, Clock& clock, LanguageProvider interfaceLanguage);
    ~LocalStructureInferenceCoordinator() override;

    // The context length a local call should ask for, so that a resident
    // model is not reloaded smaller; remembers lengths above 4096 for
    // `ttlSeconds`.
    qint64 effectiveResidentNumCtx(
        qint64 requested, const QString& resourceKey, double ttlSeconds, const QDateTime& now);

    // Runs one short-delivery or user-structure request through the lane.
    // Cancelling `caller` cancels the request.
    QCoro::Task<Answer> runUser(QUuid requestID, QString resourceKey, StructureInferenceTaskKind taskKind,
        StructureDeadlineBudget budget, Observer observer, Operation operation,
        CancellationToken caller = {});

    // Queues a warm-up (true), or merges it into the one already running or
    // waiting for the same resource (false; its operation is dropped).
    bool submitWarmup(
        QUuid requestID, QString resourceKey, double totalSeconds, Observer observer, Operation operation);

    // Cancels a waiting or running request; an unknown ID is ignored.
    void cancel(const QUuid& requestID);
    // Cancels every waiting warm-up and stops the running one.
    void cancelWarmups();

    bool isBusy() const;
    // A hold under which nothing starts; none while anything runs or waits.
    std::optional<QUuid> beginIdleMaintenance();
    void endIdleMaintenance(const QUuid& token);

    // When a request for that resource last finished (wall clock).
    std::optional<QDateTime> lastCompletion(const QString& resourceKey) const;

    QList<StructurePhaseSnapshot> snapshot(const QUuid& requestID) const;
    // The latest report of the running request.
    std::optional<StructurePhaseSnapshot> currentSnapshot() const;

    // The burst counter, for tests of the start order.
    int consecutiveShortDeliveryStarts() const { return m_consecutiveShortDeliveryStarts; }

private:
    struct Pending {
        QUuid requestID;
        QString resourceKey;
        StructureInferenceTaskKind taskKind = StructureInferenceTaskKind::userStructure;
        quint64 sequence = 0;
        Clock::TimePoint submittedAt;
        StructureDeadlineBudget budget;
        Operation operation;
        Observer observer;
        std::optional<OneShot<Answer>> continuation;
    };

    struct Running {
        Pending pending;
        // When the lane started it; when its operation started, once it has.
        Clock::TimePoint startedAt;
        TaskHandle task;
        bool callerTerminalDelivered = false;
        bool preemptionRequested = false;
        bool operationStarted = false;
    };

    struct ResidentNumCtx {
        qint64 numCtx = 0;
        QDateTime expiresAt;
    };

    void enqueue(QUuid requestID, QString resourceKey, StructureInferenceTaskKind taskKind,
        StructureDeadlineBudget budget, Observer observer, std::optional<OneShot<Answer>> continuation,
        Operation operation);
    std::vector<std::size_t> orderedQueueIndices() const;
    std::optional<QUuid> warmupLeader(const QString& resourceKey) const;
    void preemptWarmupIfNeeded();
    void startNextIfIdle();
    // The heavy-task lane runs the request's operation now.
    void operationStarted(const QUuid& requestID);
    void workerFinished(const QUuid& requestID, Result<LLMCompletion> result);
    void scheduleDeadlines(const Pending& pending);
    std::optional<Pending> takeWaiting(const QUuid& requestID);
    // Answers a request that leaves the queue at a deadline.
    void endWaitingAtDeadline(Pending& pending, StructureError::Kind error);
    void expireQueue(const QUuid& requestID);
    void expireTotal(const QUuid& requestID);
    void refreshQueuePositions();
    StructureError normalize(const Error& error) const;

    void record(const Pending& pending, StructurePhaseSnapshot snapshot);
    StructurePhaseSnapshot makeSnapshot(const Pending& pending, StructureInferencePhase phase) const;
    std::optional<std::size_t> queueIndex(const QUuid& requestID) const;
    qint64 millisecondsSince(Clock::TimePoint start) const;
    // Until its operation starts, a running request is still waiting.
    qint64 queueTime(const Running& running) const;
    static qint64 wholeMilliseconds(double seconds);

    static QCoro::Task<> driveWorker(QPointer<LocalStructureInferenceCoordinator> self,
        LocalHeavyTaskScheduler& scheduler, Pending pending, TaskHandle handle);

    LocalHeavyTaskScheduler& m_scheduler;
    Clock& m_clock;
    const LanguageProvider m_interfaceLanguage;
    quint64 m_nextSequence = 0;
    std::vector<Pending> m_queue;
    std::optional<Running> m_running;
    std::optional<QUuid> m_idleMaintenance;
    std::map<QUuid, QList<StructurePhaseSnapshot>> m_histories;
    QHash<QString, QDateTime> m_lastCompletionByResource;
    QHash<QString, ResidentNumCtx> m_residentNumCtxByResource;
    int m_consecutiveShortDeliveryStarts = 0;
};

} // namespace velmora
