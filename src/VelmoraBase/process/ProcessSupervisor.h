#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/process/ProcessCallbacks.h"
#include "VelmoraBase/process/ProcessLaunch.h"
#include "VelmoraBase/process/ProcessResult.h"
#include "VelmoraBase/process/ProcessStartError.h"

#include <QCoro/QCoroTask>

#include <expected>
#include <memory>
#include <optional>

namespace velmora {

namespace processdetail {
struct RunState;
class IoWorker;
class IoThread;
} // namespace processdetail

// One child process, from start to reaping. Its stdout and stderr are read
// concurrently on an I/O thread of its own, so a child that floods either
// pipe never blocks. The result is recorded exactly once, when the child has
// been reaped, and then reaches every way of waiting for it.
//
// Every member may be called from any thread. Time-outs and the grace period
// before a kill run on the injected clock. The child is always reaped: the
// destructor stops a child that still runs (terminate, then kill after the
// grace period, on the real clock) and waits for it. Callbacks that have not
// run yet are dropped once destruction begins; awaiting coroutines and
// blocking waits still get the result.
class ProcessSupervisor final {
public:
    static std::expected<std::unique_ptr<ProcessSupervisor>, ProcessStartError> start(
        ProcessLaunch launch, ProcessCallbacks callbacks, Clock& clock);

    ~ProcessSupervisor();
    ProcessSupervisor(const ProcessSupervisor&) = delete;
    ProcessSupervisor& operator=(const ProcessSupervisor&) = delete;

    qint64 pid() const;
    // Until the result is recorded.
    bool isRunning() const;

    // Queues data for the child's stdin. False when stdin is not open for
    // writing: not kept open, closed, refused by the child, or it ended.
    bool writeStandardInput(const QByteArray& data);
    // Whether writeStandardInput() would queue data now. Turns false also on
    // its own, once the I/O thread meets a child that stopped reading.
    bool acceptsStandardInput() const;
    // Closes stdin once everything queued has been written.
    void closeStandardInput();

    // SIGTERM to the child's process group now, SIGKILL once `grace` has
    // passed if it still runs. A later call never postpones a planned kill.
    void terminate();
    void terminate(Clock::Duration grace);
    // SIGKILL to the child's process group now.
    void kill();

    // Resumes on the awaiting thread (which must run an event loop) with the
    // result; at once when it is already there.
    QCoro::Task<ProcessResult> finished() const;
    // Blocks for at most `timeout` on the real clock; no value if the child
    // has not ended by then.
    std::optional<ProcessResult> waitForFinished(Clock::Duration timeout) const;
    // Resumes on the awaiting thread (which must run an event loop) once
    // everything the child had written to its stdout and stderr by this call
    // has been read and handed to the callbacks (queued to their context, when
    // they have one, before the resume); at once when the child has ended. A
    // reader of what the callbacks gathered sees there all that the child wrote
    // before some event the caller saw of it: an answer, a closed connection.
    QCoro::Task<> outputRead() const;

private:
    ProcessSupervisor() = default;

    std::shared_ptr<processdetail::RunState> m_state;
    processdetail::IoWorker* m_worker = nullptr;
    processdetail::IoThread* m_thread = nullptr;
};

} // namespace velmora
