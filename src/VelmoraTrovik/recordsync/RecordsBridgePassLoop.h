#pragma once

#include "VelmoraBase/concurrency/Debouncer.h"
#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/SingleFlight.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace velmora {

// When the passes of one configuration bridge run. Requests (defaults
// changes, library events, the owner's calls) are folded so that:
//
// - schedule() waits until requests have been quiet for 150 ms on the
//   monotonic clock, then runs a pass;
// - only one run of passes is in progress at a time; a request that comes
//   while it runs books one more run after it, and every caller that asked
//   meanwhile shares that run's outcome;
// - a pass may ask for another pass of the same run (anotherPassRequested),
//   for a local change it saw while it was running; the run then reports the
//   outcome of its last pass, dropping the errors of the earlier ones;
// - stop() cancels the pending debounce and releases every waiting caller at
//   once with success; a pass in flight is left to notice isStopped() at its
//   checkpoints. start() undoes stop().
//
// Confined to the thread that made it (the main thread), whose event loop
// runs the debounce and the passes. The pass must not outlive its owner's
// checks: it is called only while this object lives.
class RecordsBridgePassLoop {
public:
    using Pass = std::function<QCoro::Task<Result<void>>()>;

    static constexpr Clock::Duration kDebounce = std::chrono::milliseconds(150);

    RecordsBridgePassLoop(Clock& clock, Pass pass);
    ~RecordsBridgePassLoop();

    RecordsBridgePassLoop(const RecordsBridgePassLoop&) = delete;
    RecordsBridgePassLoop& operator=(const RecordsBridgePassLoop&) = delete;

    void start();
    void stop();
    bool isStopped() const { return m_stopped; }
    // A run is in progress.
    bool isRunning() const { return m_flight.isRunning(); }

    // A pass after the debounce; nothing while stopped.
    void schedule();
    // The outcome of a run that began after this call; success at once while
    // stopped, and success when stop() comes first.
    QCoro::Task<Result<void>> synchronize();
    // From inside a pass: run one more pass in this run.
    void requestAnotherPass() { m_requested = true; }

private:
    QCoro::Task<Result<void>> runPasses();

    Pass m_pass;
    bool m_stopped = false;
    bool m_requested = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<OneShot<Result<void>>> m_waiters;
    SingleFlight<Result<void>> m_flight;
    Debouncer m_debouncer;
};

} // namespace velmora
