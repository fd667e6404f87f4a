#pragma once

#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorRequests.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace velmora {

struct LongSessionCoordinatorDependencies;
struct LongSessionCoordinatorOperations;
class LongSessionSessionModel;

// Runs the long-session lifecycle on the main thread: live start and stop,
// continuation, the transition guard that switches background work off,
// engine warm-up and the runtime it shares with short dictation, and the
// read-only questions about live resources and pending work that the quit
// controller, the updater, the records-root switch and the workbench ask.
// It publishes nothing itself: every change the screen shows goes, through
// the owners of the session's state, into the session model it is given.
//
// The window reaches it as LongSessionCommands; the composition root, which
// builds it once for the life of the process, also starts the record
// archive monitor and hands it to the quit controller. Its dependencies are
// in LongSessionCoordinatorDependencies.h.
//
// Thread rule: main thread only. Callbacks from other threads reach it
// through queued calls; coroutines re-check the coordinator and the
// identity they started under after every suspension.
class LongSessionCoordinator : public QObject, public LongSessionCommands {
    Q_OBJECT

public:
    using Dependencies = LongSessionCoordinatorDependencies;
    using Operations = LongSessionCoordinatorOperations;

    using LiveStartRefusal = LongSessionLiveStartRefusal;
    using WhisperWarmupRequest = LongSessionWhisperWarmupRequest;

    // Stops the process when a required dependency is missing.
    static std::unique_ptr<LongSessionCoordinator> create(Dependencies dependencies);
    ~LongSessionCoordinator() override = default;

    // The view model every change is published to; it outlives the coordinator.
    // Views read it; only the coordinator writes.
    virtual const LongSessionSessionModel& sessionModel() const = 0;

    // Pending work the quit controller and the updater ask about, beside
    // LongSessionCommands' own questions.
    // Finished live segments not yet written to their session, with no
    // capture left to write them.
    virtual bool hasUnwrittenRecordsWithoutCapture() const = 0;
    virtual bool hasPendingRecordsRootWork() const = 0;

    // The long-session window is closing, or the application quits: live
    // capture and file work stop and the session lease is given back.
    virtual QCoro::Task<> handleWindowWillClose(bool isApplicationQuit) = 0;

    // Runs a pass that keeps the sessions in step with their records every
    // `intervalSeconds` (at least 0.05 s) on the monotonic clock, the first
    // one interval after the start; once per coordinator. Without a base
    // directory the records sync's change callback also asks for passes.
    virtual void startRecordArchiveMonitoring(
        double intervalSeconds, std::optional<QString> baseDirectory, QString sessionsBaseDirectory)
        = 0;
    // Ends the periodic pass.
    virtual void cancelRecordArchiveMonitoring() = 0;
    // The start-up found the records root missing while sessions still
    // track records in it (`unavailable`), or not.
    virtual void recordsRootChecked(bool unavailable) = 0;

    // Start-up housekeeping: what imports interrupted by a crash left behind
    // goes through the deletion gate, or stays listed for a resume when the
    // session holds its copy of the source. Does nothing while a session or
    // an import runs.
    virtual QCoro::Task<> tidyInterruptedImports() = 0;

protected:
    LongSessionCoordinator() = default;
};

} // namespace velmora
