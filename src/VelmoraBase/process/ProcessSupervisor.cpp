#include "VelmoraBase/process/ProcessSupervisor.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/SpawnedChild.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <coroutine>
#include <csignal>
#include <mutex>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace processdetail {
namespace {

// One read() at a time; a readable pipe gets several per wake-up so that a
// flood is drained quickly, but not without bound, so the other pipe and
// stdin get their turn.
constexpr qsizetype kReadSize = 64 * 1024;
constexpr qsizetype kReadBudget = 1024 * 1024;
// After the child is reaped its pipes hold at most what it wrote before it
// ended; anything beyond this comes from something it left running.
constexpr qsizetype kFinalDrainBudget = 4 * 1024 * 1024;
// A "line" that never ends is passed on in pieces of this size, so that a
// child without newlines cannot grow the buffer without bound.
constexpr qsizetype kMaxLineBytes = 4 * 1024 * 1024;
// Beyond this a blocking wait waits without a deadline; it keeps the
// condition variable's arithmetic from overflowing.
constexpr Clock::Duration kForever = std::chrono::hours(24 * 365);

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A write to a pipe whose reader has gone raises SIGPIPE in the writing
// thread; the I/O thread blocks it, and here takes it off the pending set.
void discardPendingSigpipe()
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    const timespec noWait { 0, 0 };
    while (::sigtimedwait(&pipeOnly, nullptr, &noWait) > 0) { }
}

} // namespace

struct Waiter {
    // Lives on the awaiting thread; the resume is posted to it.
    QObject* relay = nullptr;
    std::coroutine_handle<> handle;
};

// Shared by the supervisor, its I/O worker, the clock's scheduled calls and
// awaiting coroutines; whichever of them lasts longest frees it.
struct RunState : std::enable_shared_from_this<RunState> {
    RunState(pid_t childPid, Clock& runClock, Clock::Duration grace, QString name)
        : pid(childPid), clock(runClock), terminateGrace(grace), programName(std::move(name))
    {
    }

    const pid_t pid;
    Clock& clock;
    const Clock::Duration terminateGrace;
    const QString programName;
    // Context for the clock's calls: the I/O worker, on the I/O thread.
    QObject* clockContext = nullptr;

    std::mutex mutex;
    std::condition_variable finishedCondition;
    std::optional<ProcessResult> result;
    // Set in the same locked step as the waitpid() that frees the pid, so no
    // signal is ever sent to a pid that may belong to someone else by now.
    bool reaped = false;
    bool stopRequested = false;
    bool timedOut = false;
    std::optional<Clock::CallId> timeoutCall;
    std::optional<Clock::CallId> killCall;
    Clock::TimePoint killDue {};
    QByteArray stdinQueued;
    bool stdinAccepting = false;
    bool stdinCloseRequested = false;
    std::vector<Waiter> waiters;
    // Callers of outputRead() whose catch-up read has not run yet.
    std::vector<OneShot<bool>> outputReads;
    std::atomic<bool> callbacksDropped { false };

    // With `mutex` held and the child not reaped.
    void signalLocked(int signal)
    {
        // Signal the whole group when the child still leads it, so that what
        // it started stops with it.
        if (::getpgid(pid) == pid)
            ::kill(-pid, signal);
        else
            ::kill(pid, signal);
    }

    void requestTerminate(Clock::Duration grace, bool fromTimeout)
    {
        std::lock_guard lock(mutex);
        if (reaped)
            return;
        if (fromTimeout)
            timedOut = true;
        stopRequested = true;
        signalLocked(SIGTERM);
        const Clock::TimePoint due = clock.monotonicNow() + grace;
        if (killCall && killDue <= due)
            return;
        if (killCall)
            clock.cancel(*killCall);
        killDue = due;
        killCall = clock.callAfter(grace, clockContext, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->requestKill();
        });
    }

    void requestKill()
    {
        std::lock_guard lock(mutex);
        if (reaped)
            return;
        stopRequested = true;
        signalLocked(SIGKILL);
    }

    void cancelClockCalls()
    {
        std::optional<Clock::CallId> timeout, kill;
        {
            std::lock_guard lock(mutex);
            timeout = std::exchange(timeoutCall, std::nullopt);
            kill = std::exchange(killCall, std::nullopt);
        }
        if (timeout)
            clock.cancel(*timeout);
        if (kill)
            clock.cancel(*kill);
    }
};

// Runs callbacks where the caller asked: directly on the I/O thread, or
// queued to a context object as long as it lives.
class CallbackGate {
public:
    CallbackGate(QObject* context, std::shared_ptr<RunState> state)
        : m_context(context), m_state(std::move(state))
    {
    }

    ~CallbackGate() { QObject::disconnect(m_watch); }

    static std::shared_ptr<CallbackGate> make(QObject* context, std::shared_ptr<RunState> state)
    {
        auto gate = std::make_shared<CallbackGate>(context, std::move(state));
        if (context) {
            // Runs on the destroying thread, before Qt drops the context's
            // queued calls; after it nothing more is posted to the context.
            gate->m_watch = QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr(gate)] {
                if (auto self = weak.lock()) {
                    std::lock_guard lock(self->m_mutex);
                    self->m_contextGone = true;
                }
            });
        }
        return gate;
    }

    void post(std::function<void()> call)
    {
        if (m_state->callbacksDropped.load())
            return;
        if (!m_context) {
            call();
            return;
        }
        std::lock_guard lock(m_mutex);
        if (m_contextGone)
            return;
        QMetaObject::invokeMethod(
            m_context,
            [state = m_state, call = std::move(call)] {
                if (!state->callbacksDropped.load())
                    call();
            },
            Qt::QueuedConnection);
    }

private:
    QObject* const m_context;
    const std::shared_ptr<RunState> m_state;
    std::mutex m_mutex;
    bool m_contextGone = false;
    QMetaObject::Connection m_watch;
};

// Everything that touches the child's descriptors, on the I/O thread.
class IoWorker final : public QObject {
public:
    IoWorker(std::shared_ptr<RunState> state, const SpawnedChild& child, const ProcessLaunch& launch,
        ProcessCallbacks callbacks)
        : m_state(std::move(state))
        , m_callbacks(std::make_shared<const ProcessCallbacks>(std::move(callbacks)))
        , m_gate(CallbackGate::make(m_callbacks->context, m_state))
        , m_outputLimit(launch.outputLimit)
        , m_pidfd(child.pidfd)
        , m_stdinFd(child.stdinFd)
    {
        m_out.fd = child.stdoutFd;
        m_out.onChunk = &ProcessCallbacks::onStandardOutput;
        m_out.onLine = &ProcessCallbacks::onStandardOutputLine;
        m_err.fd = child.stderrFd;
        m_err.onChunk = &ProcessCallbacks::onStandardError;
        m_err.onLine = &ProcessCallbacks::onStandardErrorLine;
    }

    // On the I/O thread, before its event loop starts.
    void begin()
    {
        watchOutput(m_out);
        watchOutput(m_err);
        if (m_stdinFd >= 0) {
            m_stdinNotifier = new QSocketNotifier(m_stdinFd, QSocketNotifier::Write, this);
            m_stdinNotifier->setEnabled(false);
            connect(m_stdinNotifier, &QSocketNotifier::activated, this, [this] { pumpStandardInput(); });
            pumpStandardInput();
        }
        if (m_pidfd >= 0) {
            // A pidfd turns readable when the child ends.
            m_exitNotifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
            connect(m_exitNotifier, &QSocketNotifier::activated, this, [this] { tryReap(); });
        } else {
            // Kernels without pidfds: look now and then. Never waitpid(-1),
            // which would take other children's statuses from their owners.
            m_exitPoll = new QTimer(this);
            m_exitPoll->setInterval(std::chrono::milliseconds(10));
            connect(m_exitPoll, &QTimer::timeout, this, [this] { tryReap(); });
            m_exitPoll->start();
        }
    }

    // On the I/O thread, after its event loop has ended.
    void end()
    {
        stopWatchingExit();
        closeStandardInputPipe();
        closeOutput(m_out);
        closeOutput(m_err);
    }

    void pumpStandardInput()
    {
        if (m_stdinFd < 0)
            return;
        bool closeWhenWritten = false;
        {
            std::lock_guard lock(m_state->mutex);
            m_stdinBuffer += std::exchange(m_state->stdinQueued, QByteArray());
            closeWhenWritten = m_state->stdinCloseRequested;
        }
        while (m_stdinOffset < m_stdinBuffer.size()) {
            const ssize_t n = ::write(m_stdinFd, m_stdinBuffer.constData() + m_stdinOffset,
                size_t(m_stdinBuffer.size() - m_stdinOffset));
            if (n >= 0) {
                m_stdinOffset += n;
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                // Drop what is written once it is most of the buffer, so a
                // large input is not copied again on every wake-up.
                if (m_stdinOffset * 2 > m_stdinBuffer.size()) {
                    m_stdinBuffer.remove(0, m_stdinOffset);
                    m_stdinOffset = 0;
                }
                m_stdinNotifier->setEnabled(true);
                return;
            }
            // The child closed its stdin or ended: nothing more reaches it.
            if (errno == EPIPE)
                discardPendingSigpipe();
            closeStandardInputPipe();
            return;
        }
        m_stdinBuffer.clear();
        m_stdinOffset = 0;
        m_stdinNotifier->setEnabled(false);
        if (closeWhenWritten)
            closeStandardInputPipe();
    }

    void onTimeout()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->timeoutCall.reset();
        }
        m_state->requestTerminate(m_state->terminateGrace, true);
    }

    // Reads what the pipes hold now for those who asked before this turn;
    // a later caller's read is queued behind this one.
    void catchUpOutput()
    {
        std::vector<OneShot<bool>> reads;
        {
            std::lock_guard lock(m_state->mutex);
            reads.swap(m_state->outputReads);
        }
        if (!m_completed) {
            readAvailable(m_out, kFinalDrainBudget);
            readAvailable(m_err, kFinalDrainBudget);
        }
        for (const OneShot<bool>& read : reads)
            read.fulfil(true);
    }

    // The supervisor was destroyed from a callback on this thread: finish
    // here and free the worker and its thread once the result is recorded.
    void orphan()
    {
        m_orphaned = true;
        QThread* ioThread = thread();
        connect(ioThread, &QThread::finished, this, &QObject::deleteLater);
        connect(ioThread, &QThread::finished, ioThread, &QObject::deleteLater);
        if (m_completed)
            ioThread->quit();
    }

private:
    struct Output {
        int fd = -1;
        QSocketNotifier* notifier = nullptr;
        QByteArray kept;
        bool truncated = false;
        QByteArray partialLine;
        std::function<void(const QByteArray&)> ProcessCallbacks::*onChunk = nullptr;
        std::function<void(const QByteArray&)> ProcessCallbacks::*onLine = nullptr;
    };

    void watchOutput(Output& output)
    {
        output.notifier = new QSocketNotifier(output.fd, QSocketNotifier::Read, this);
        connect(output.notifier, &QSocketNotifier::activated, this,
            [this, &output] { readAvailable(output, kReadBudget); });
    }

    void closeOutput(Output& output)
    {
        delete std::exchange(output.notifier, nullptr);
        closeFd(output.fd);
    }

    // Reads until the pipe is empty, at its end, or `budget` is used up.
    void readAvailable(Output& output, qsizetype budget)
    {
        while (output.fd >= 0 && budget > 0) {
            const ssize_t n = ::read(output.fd, m_readBuffer, sizeof m_readBuffer);
            if (n > 0) {
                budget -= n;
                accept(output, m_readBuffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            closeOutput(output);
        }
    }

    void accept(Output& output, const char* data, qsizetype size)
    {
        // After the result is recorded the pipes are still read, for anything
        // the child left running that holds them, but nothing is kept.
        if (m_completed)
            return;
        qsizetype keep = size;
        if (m_outputLimit)
            keep = std::clamp<qsizetype>(*m_outputLimit - output.kept.size(), 0, size);
        output.kept.append(data, keep);
        if (keep < size)
            output.truncated = true;

        const ProcessCallbacks& callbacks = *m_callbacks;
        if (callbacks.*output.onChunk)
            deliver(output.onChunk, QByteArray(data, size));
        if (!(callbacks.*output.onLine))
            return;
        output.partialLine.append(data, size);
        qsizetype start = 0;
        for (;;) {
            const qsizetype newline = output.partialLine.indexOf('\n', start);
            if (newline < 0)
                break;
            qsizetype end = newline;
            if (end > start && output.partialLine.at(end - 1) == '\r')
                --end;
            deliver(output.onLine, output.partialLine.mid(start, end - start));
            start = newline + 1;
        }
        output.partialLine.remove(0, start);
        while (output.partialLine.size() >= kMaxLineBytes) {
            deliver(output.onLine, output.partialLine.left(kMaxLineBytes));
            output.partialLine.remove(0, kMaxLineBytes);
        }
    }

    void deliver(std::function<void(const QByteArray&)> ProcessCallbacks::*which, QByteArray bytes)
    {
        m_gate->post(
            [callbacks = m_callbacks, which, bytes = std::move(bytes)] { ((*callbacks).*which)(bytes); });
    }

    void flushPartialLine(Output& output)
    {
        if (!output.partialLine.isEmpty() && (*m_callbacks).*output.onLine)
            deliver(output.onLine, std::exchange(output.partialLine, QByteArray()));
    }

    void closeStandardInputPipe()
    {
        delete std::exchange(m_stdinNotifier, nullptr);
        closeFd(m_stdinFd);
        m_stdinBuffer.clear();
        m_stdinOffset = 0;
        std::lock_guard lock(m_state->mutex);
        m_state->stdinAccepting = false;
        m_state->stdinQueued.clear();
    }

    void stopWatchingExit()
    {
        delete std::exchange(m_exitNotifier, nullptr);
        delete std::exchange(m_exitPoll, nullptr);
        closeFd(m_pidfd);
    }

    void tryReap()
    {
        int status = 0;
        pid_t reaped = 0;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->reaped)
                return;
            do {
                reaped = ::waitpid(m_state->pid, &status, WNOHANG);
            } while (reaped < 0 && errno == EINTR);
            if (reaped == 0)
                return;
            m_state->reaped = true;
        }
        if (reaped != m_state->pid) {
            // Only possible when SIGCHLD is ignored process-wide and the
            // kernel reaped it for us: it is gone, its status unknown.
            TROVLOG_WARNING(Trovlog::general, "ProcessSupervisor: %{public}s pid=%d was reaped elsewhere",
                m_state->programName, int(m_state->pid));
            complete(std::nullopt);
            return;
        }
        complete(status);
    }

    void complete(std::optional<int> status)
    {
        stopWatchingExit();
        readAvailable(m_out, kFinalDrainBudget);
        readAvailable(m_err, kFinalDrainBudget);
        flushPartialLine(m_out);
        flushPartialLine(m_err);
        closeStandardInputPipe();

        ProcessResult result;
        result.pid = m_state->pid;
        if (status && WIFEXITED(*status))
            result.exitCode = WEXITSTATUS(*status);
        else if (status && WIFSIGNALED(*status))
            result.signal = WTERMSIG(*status);
        result.standardOutput = std::move(m_out.kept);
        result.standardError = std::move(m_err.kept);
        result.standardOutputTruncated = m_out.truncated;
        result.standardErrorTruncated = m_err.truncated;
        // Nothing schedules a new call once `reaped` is set, so after this
        // the clock holds nothing of ours by the time anyone sees the result.
        m_state->cancelClockCalls();
        std::vector<OneShot<bool>> reads;
        {
            std::lock_guard lock(m_state->mutex);
            result.timedOut = m_state->timedOut;
            result.stopRequested = m_state->stopRequested;
            m_state->result = result;
            reads.swap(m_state->outputReads);
        }
        m_state->finishedCondition.notify_all();
        // Everything is read; a catch-up still queued finds nothing to do.
        for (const OneShot<bool>& read : reads)
            read.fulfil(true);
        m_completed = true;

        TROVLOG_INFO(Trovlog::general,
            "ProcessSupervisor: %{public}s pid=%d ended exit=%d signal=%d timedOut=%d stopped=%d",
            m_state->programName, int(result.pid), result.exitCode.value_or(-1), result.signal.value_or(0),
            result.timedOut, result.stopRequested);

        // The callback first, so that on a shared thread it has run by the
        // time an awaiting coroutine resumes.
        if (m_callbacks->onFinished)
            m_gate->post([callbacks = m_callbacks, result] { callbacks->onFinished(result); });
        {
            std::lock_guard lock(m_state->mutex);
            // Posted while the lock keeps each relay alive; see ResultAwaiter.
            for (const Waiter& waiter : m_state->waiters)
                QMetaObject::invokeMethod(
                    waiter.relay, [handle = waiter.handle] { handle.resume(); }, Qt::QueuedConnection);
            m_state->waiters.clear();
        }
        if (m_orphaned)
            thread()->quit();
    }

    const std::shared_ptr<RunState> m_state;
    const std::shared_ptr<const ProcessCallbacks> m_callbacks;
    const std::shared_ptr<CallbackGate> m_gate;
    const std::optional<qint64> m_outputLimit;
    int m_pidfd = -1;
    int m_stdinFd = -1;
    Output m_out;
    Output m_err;
    QSocketNotifier* m_stdinNotifier = nullptr;
    QSocketNotifier* m_exitNotifier = nullptr;
    QTimer* m_exitPoll = nullptr;
    QByteArray m_stdinBuffer;
    qsizetype m_stdinOffset = 0;
    bool m_completed = false;
    bool m_orphaned = false;
    char m_readBuffer[kReadSize];
};

class IoThread final : public QThread {
public:
    explicit IoThread(IoWorker* worker) : m_worker(worker) { }

protected:
    void run() override
    {
        // Writing to a child that closed its stdin must fail with EPIPE, not
        // end our whole process.
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
        m_worker->begin();
        exec();
        m_worker->end();
    }

private:
    IoWorker* const m_worker;
};

// co_await-able result. The coroutine is resumed by a call posted to a relay
// object on the awaiting thread. The relay is deleted later rather than at
// once, because the resumed coroutine may end, and drop the relay, while the
// relay is still delivering that call. Copies share one relay.
class ResultAwaiter {
public:
    explicit ResultAwaiter(std::shared_ptr<RunState> state) : m_state(std::move(state)) { }

    bool await_ready() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->result.has_value();
    }

    bool await_suspend(std::coroutine_handle<> handle)
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->result)
            return false;
        m_relay = std::shared_ptr<QObject>(new QObject, [state = m_state](QObject* relay) {
            {
                std::lock_guard lock(state->mutex);
                std::erase_if(state->waiters, [relay](const Waiter& w) { return w.relay == relay; });
            }
            relay->deleteLater();
        });
        m_state->waiters.push_back({ m_relay.get(), handle });
        return true;
    }

    ProcessResult await_resume() const
    {
        std::lock_guard lock(m_state->mutex);
        return *m_state->result;
    }

private:
    std::shared_ptr<RunState> m_state;
    std::shared_ptr<QObject> m_relay;
};

} // namespace processdetail

using namespace processdetail;

std::expected<std::unique_ptr<ProcessSupervisor>, ProcessStartError> ProcessSupervisor::start(
    ProcessLaunch launch, ProcessCallbacks callbacks, Clock& clock)
{
    const QString name = QFileInfo(launch.program).fileName();
    auto child = spawnChild(launch);
    if (!child) {
        TROVLOG_WARNING(Trovlog::general, "ProcessSupervisor: could not start %{public}s (kind=%d errno=%d)",
            name, errorCode(child.error()), child.error().systemError);
        return std::unexpected(child.error());
    }
    TROVLOG_INFO(Trovlog::general, "ProcessSupervisor: started %{public}s pid=%d", name, child->pid);

    auto state = std::make_shared<RunState>(child->pid, clock, launch.terminateGrace, name);
    if (child->stdinFd >= 0) {
        state->stdinQueued = launch.standardInput.value_or(QByteArray());
        state->stdinAccepting = launch.keepStandardInputOpen;
        state->stdinCloseRequested = !launch.keepStandardInputOpen;
    }

    std::unique_ptr<ProcessSupervisor> supervisor(new ProcessSupervisor);
    supervisor->m_state = state;
    supervisor->m_worker = new IoWorker(state, *child, launch, std::move(callbacks));
    supervisor->m_thread = new IoThread(supervisor->m_worker);
    supervisor->m_thread->setObjectName(QStringLiteral("Velmora.ProcessSupervisor"));
    supervisor->m_worker->moveToThread(supervisor->m_thread);
    state->clockContext = supervisor->m_worker;
    if (launch.timeout) {
        // Scheduled before start() returns, so that the time-out counts from
        // here on whichever clock the caller gave.
        IoWorker* worker = supervisor->m_worker;
        const Clock::CallId call
            = clock.callAfter(*launch.timeout, worker, [worker] { worker->onTimeout(); });
        std::lock_guard lock(state->mutex);
        state->timeoutCall = call;
    }
    supervisor->m_thread->start();
    return supervisor;
}

ProcessSupervisor::~ProcessSupervisor()
{
    m_state->callbacksDropped.store(true);
    if (QThread::currentThread() == m_thread) {
        // Destroyed from one of its own callbacks: the I/O thread cannot wait
        // for itself, so the child is killed and the worker reaps it and then
        // frees itself and the thread.
        m_state->requestKill();
        m_worker->orphan();
        return;
    }
    if (!waitForFinished(Clock::Duration::zero())) {
        m_state->requestTerminate(m_state->terminateGrace, false);
        // The real clock here: an injected clock might never move again.
        if (!waitForFinished(m_state->terminateGrace)) {
            m_state->requestKill();
            waitForFinished(kForever);
        }
    }
    m_state->cancelClockCalls();
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

qint64 ProcessSupervisor::pid() const
{
    return m_state->pid;
}

bool ProcessSupervisor::isRunning() const
{
    std::lock_guard lock(m_state->mutex);
    return !m_state->result;
}

bool ProcessSupervisor::writeStandardInput(const QByteArray& data)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->stdinAccepting)
            return false;
        m_state->stdinQueued += data;
    }
    IoWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->pumpStandardInput(); }, Qt::QueuedConnection);
    return true;
}

bool ProcessSupervisor::acceptsStandardInput() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->stdinAccepting;
}

void ProcessSupervisor::closeStandardInput()
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->stdinAccepting)
            return;
        m_state->stdinAccepting = false;
        m_state->stdinCloseRequested = true;
    }
    IoWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->pumpStandardInput(); }, Qt::QueuedConnection);
}

void ProcessSupervisor::terminate()
{
    m_state->requestTerminate(m_state->terminateGrace, false);
}

void ProcessSupervisor::terminate(Clock::Duration grace)
{
    m_state->requestTerminate(grace, false);
}

void ProcessSupervisor::kill()
{
    m_state->requestKill();
}

QCoro::Task<ProcessResult> ProcessSupervisor::finished() const
{
    // The state, not the supervisor, is kept: the supervisor may be
    // destroyed while the caller awaits, and the result still arrives.
    ResultAwaiter awaiter(m_state);
    co_return co_await awaiter;
}

QCoro::Task<> ProcessSupervisor::outputRead() const
{
    // Only the state and the slot are kept across the wait: the supervisor may
    // be destroyed meanwhile, and its end then answers the wait.
    OneShot<bool> read;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->result)
            co_return;
        m_state->outputReads.push_back(read);
    }
    IoWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->catchUpOutput(); }, Qt::QueuedConnection);
    (void)co_await read.wait();
}

std::optional<ProcessResult> ProcessSupervisor::waitForFinished(Clock::Duration timeout) const
{
    std::unique_lock lock(m_state->mutex);
    const auto done = [this] { return m_state->result.has_value(); };
    if (timeout >= kForever)
        m_state->finishedCondition.wait(lock, done);
    else
        m_state->finishedCondition.wait_for(lock, timeout, done);
    return m_state->result;
}

} // namespace velmora
