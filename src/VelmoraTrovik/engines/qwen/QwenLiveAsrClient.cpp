/*
 * Launches, readies, keeps warm and stops the Python helper behind the client. ensureReady() goes
 * through startIfNeeded(), which first waits out helpers that are being retired and then lets
 * launchIfNeeded() spawn one; the caller then waits in m_readyWaiters until it is released with
 * the helper's id or with nothing. Exit, timeout and shutdown all pass through cleanupLocked(),
 * which empties the shared state under m_lock and raises the generations that make older work
 * stale. Methods ending in Locked need m_lock held; waiters and the pending request are resumed
 * only after it is released, because their continuations may take it again.
 */
#include "VelmoraTrovik/engines/qwen/QwenLiveAsrClient.h"

#include "VelmoraTrovik/engines/qwen/QwenLiveAsrClientInternal.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveHelperScript.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QFileInfo>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <thread>

#include <unistd.h>

namespace velmora {

using namespace qwen_live_detail;

namespace {

// Upper bound on one wait for readiness, whatever the caller asks: a deadline 200 seconds away is
// cut to 180, while one 5 seconds away stays at 5.
constexpr double kReadyLimitSeconds = 180;
// Handed to monitorRequestTimeout() for the warm-up request, so that a touch whose helper falls
// silent does not keep its waiters for good.
constexpr double kTouchInactivitySeconds = 60;
// Both exit waits look again at this interval, so they can overrun their limit by about one step:
// with a timeout of 50 ms the looks come at about 0, 20, 40 and 60 ms, and the last one ends the
// wait.
constexpr auto kExitPollInterval = std::chrono::milliseconds(20);

// The helper gets a fixed environment: what Python and the model libraries
// need to find their files and decode paths, and nothing else of ours.
QMap<QString, QString> helperEnvironment()
{
    return ProcessLaunch::currentEnvironment({ QStringLiteral("PATH"), QStringLiteral("HOME"),
        QStringLiteral("LANG"), QStringLiteral("LC_ALL"), QStringLiteral("LC_CTYPE"),
        QStringLiteral("TMPDIR"), QStringLiteral("HF_HOME"), QStringLiteral("HF_HUB_OFFLINE") });
}

void deleteProcess(ProcessSupervisor* process)
{
    // Deleting a supervisor waits for its I/O thread, which may be the very
    // thread that drops the last reference (its exit callback); so the
    // deletion always runs on a worker.
    if (QThreadPool* pool = QThreadPool::globalInstance()) {
        pool->start([process] { delete process; });
        return;
    }
    // Without a global pool there is no worker to hand the deletion to, so it happens on the
    // calling thread.
    delete process;
}

} // namespace

// A client has to be owned by a shared_ptr: ensureReady() and the other coroutines call
// shared_from_this(), and the process and timer callbacks hold weak references obtained the same
// way.
std::shared_ptr<QwenLiveAsrClient> QwenLiveAsrClient::create(
    Configuration configuration, AppFolders folders, Clock& clock, GateFileManager& files)
{
    return std::shared_ptr<QwenLiveAsrClient>(
        new QwenLiveAsrClient(std::move(configuration), std::move(folders), clock, files));
}

// Without a configured script path the name carries a fresh UUID, so two clients sharing the
// temporary folder do not overwrite or remove each other's script.
QwenLiveAsrClient::QwenLiveAsrClient(
    Configuration configuration, AppFolders folders, Clock& clock, GateFileManager& files)
    : m_configuration(std::move(configuration))
    , m_folders(std::move(folders))
    , m_clock(clock)
    , m_files(files)
    , m_scriptName(m_configuration.scriptPath.isEmpty()
              ? QStringLiteral("velmora-qwen-live-helper-") + upperUuid() + QStringLiteral(".py")
              : QFileInfo(m_configuration.scriptPath).fileName())
    , m_timerContext(new QObject())
{
    // Only the file name of a configured path is used: "/some/folder/helper.py" becomes
    // "helper.py" inside the private temporary folder.
    m_scriptPath = m_folders.privateTemporaryFolderPath() + QLatin1Char('/') + m_scriptName;
    // A write to a helper that has gone fails with EPIPE instead of ending
    // the application.
    std::signal(SIGPIPE, SIG_IGN);
}

QwenLiveAsrClient::~QwenLiveAsrClient()
{
    // No strong reference is left at this point, so the weak references in the callbacks no longer
    // lock; a touch still waiting is nevertheless woken, because its completion signals even when
    // the client is gone.
    shutdown();
    {
        std::lock_guard lock(m_lock);
        // shutdown() keeps the terminated helpers on this list for a later wait. Dropping them
        // here gives up the client's references, and the last reference to each one runs
        // deleteProcess().
        m_retiringProcesses.clear();
    }
    // A QObject may be deleted directly only on the thread it belongs to; from any other thread
    // the deletion is posted to that thread's event loop.
    if (m_timerContext->thread() == QThread::currentThread())
        delete m_timerContext;
    else
        m_timerContext->deleteLater();
}

// ---- Readiness and launch ----

QCoro::Task<std::optional<QUuid>> QwenLiveAsrClient::ensureReady(
    std::optional<double> deadlineUptime, CancellationToken cancel)
{
    // Keeps the client alive across the suspensions below, even if the caller drops its own
    // reference meanwhile.
    auto self = shared_from_this();
    const QUuid waiterID = QUuid::createUuid();
    quint64 expectedLifecycle = 0;
    {
        std::lock_guard lock(m_lock);
        // Remembered before anything is awaited. A shutdown or a helper's exit raises the number,
        // and this call then gives up instead of launching a helper after the shutdown.
        expectedLifecycle = m_lifecycleGeneration;
    }
    const double effectiveDeadline = std::min(
        deadlineUptime.value_or(std::numeric_limits<double>::infinity()), now() + kReadyLimitSeconds);
    // Registered before the waiter exists. A cancel that comes too early finds nothing to release,
    // but is seen by the isCancelled() checks below; one that comes after the check under the lock
    // has to wait for that lock and then finds the waiter.
    CancellationRegistration registration
        = cancel.onCancel([this, waiterID] { cancelReadyWaiter(waiterID); });
    // Written as a negated comparison so that a NaN deadline also counts as expired.
    if (cancel.isCancelled() || !(effectiveDeadline > now()))
        co_return std::nullopt;
    auto starting = startIfNeeded(expectedLifecycle, cancel);
    co_await std::move(starting);

    OneShot<std::optional<QUuid>> continuation;
    {
        // startIfNeeded() reports no result, so everything is examined again here: a failed launch
        // shows as a missing process, and a shutdown during the wait shows as a changed lifecycle.
        std::lock_guard lock(m_lock);
        const double at = now();
        if (cancel.isCancelled() || m_lifecycleGeneration != expectedLifecycle || !(effectiveDeadline > at)
            || !m_process || !m_process->process->isRunning())
            co_return std::nullopt;
        // The id, rather than a plain yes, lets the caller notice later that the helper it was
        // promised has been replaced.
        if (m_isReady)
            co_return m_process->id;
        const QUuid processID = m_process->id;
        ReadyWaiter waiter { processID, continuation, std::nullopt };
        std::weak_ptr<QwenLiveAsrClient> weak = weak_from_this();
        // The timer holds only a weak reference, so a pending deadline does not prolong the
        // client's life. It is armed under the same lock that stores the waiter, and
        // timeoutReady() takes that lock first, so it cannot look for the waiter before it is
        // there.
        waiter.timer = m_clock.callAfter(
            toDuration(effectiveDeadline - at), m_timerContext, [weak, waiterID, processID] {
                if (auto client = weak.lock())
                    client->timeoutReady(waiterID, processID);
            });
        m_readyWaiters.emplace(waiterID, std::move(waiter));
    }
    auto waiting = continuation.wait();
    const std::optional<QUuid> identity = co_await std::move(waiting);
    co_return identity;
}

// A new helper is launched only once the retiring ones have exited, so that two of them do not
// hold the model at the same time. The loop repeats because another helper can be retired while
// this one waits.
QCoro::Task<> QwenLiveAsrClient::startIfNeeded(quint64 expectedLifecycle, CancellationToken cancel)
{
    for (;;) {
        const std::vector<Helper> retired = runningRetiringProcesses();
        if (!retired.empty()) {
            auto stopping = stopAndWaitForExit(retired, m_configuration.retiringProcessExitTimeout);
            co_await std::move(stopping);
            // Removes just the helpers that were waited for; one retired in the meantime stays
            // listed and is handled by the next pass.
            forgetRetiringProcesses(retired);
            if (cancel.isCancelled())
                co_return;
            continue;
        }
        if (cancel.isCancelled())
            co_return;
        if (launchIfNeeded(expectedLifecycle, cancel))
            co_return;
    }
}

// The result says whether the caller may stop looping, not whether a helper runs: true also covers
// a stale generation, missing paths and a failed spawn. False means only that a retiring helper is
// still running.
bool QwenLiveAsrClient::launchIfNeeded(quint64 startupGeneration, const CancellationToken& cancel)
{
    std::unique_lock lock(m_lock);
    if (m_lifecycleGeneration != startupGeneration || cancel.isCancelled())
        return true;
    if (m_process && m_process->process->isRunning())
        return true;
    // Clearing the remains raises the lifecycle generation, so the ensureReady() that led here
    // returns nothing; the next call launches afresh. The resume function is copied first because
    // cleanupLocked() drops m_pending.
    if (m_process) {
        // Exited, and its exit not handled yet.
        std::function<void(LiveResult)> resume = m_pending ? m_pending->resume : nullptr;
        std::vector<ReadyWaiter> waiters = cleanupLocked();
        lock.unlock();
        releaseWaiters(std::move(waiters), std::nullopt);
        if (resume)
            resume(LiveResult::of(Kind::transportFailure));
        return true;
    }
    std::erase_if(m_retiringProcesses, [](const Helper& helper) { return !helper.process->isRunning(); });
    if (!m_retiringProcesses.empty())
        return false;

    // Both providers run with m_lock held, so a slow one delays every query that takes the lock.
    const std::optional<QString> python = m_configuration.pythonPathProvider
        ? m_configuration.pythonPathProvider()
        : QwenAsrService::resolvePython();
    const std::optional<QString> model
        = m_configuration.modelPathProvider ? m_configuration.modelPathProvider() : std::nullopt;
    if (!python || !model) {
        TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: python/model missing");
        return true;
    }
    QString scriptError;
    if (!writeScriptLocked(scriptError)) {
        TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: cannot write helper script: %s", scriptError);
        return true;
    }

    ProcessLaunch launch;
    launch.program = *python;
    // Python runs the first argument as the script and passes the second on to it, so the helper
    // finds the model path in sys.argv[1].
    launch.arguments = { m_scriptPath, *model };
    launch.environment = helperEnvironment();
    // Requests are written to standard input for as long as the helper lives, so it has to stay
    // open after the launch.
    launch.keepStandardInputOpen = true;
    // Standard error is read and dropped; standard output goes to ingest().
    launch.outputLimit = 0;
    launch.terminateGrace = kTerminateBackstop;

    // Nothing of the previous helper may carry over: half a line left in the buffer would be
    // joined to the first output of the new one.
    m_stdoutBuffer.clear();
    m_isReady = false;
    m_helperLoadMs.reset();
    m_lastModelActivityUptime.reset();
    m_activeResidentTouchTask.reset();
    m_activeRequestID.reset();
    m_activePipeDispatchState = PipeDispatchState::notStarted;
    m_activeRequestStartedUptime.reset();
    m_activeReadyCompletedUptime.reset();
    m_activeRequestSentUptime.reset();
    m_activeLastProgressUptime.reset();
    m_activeSendMs.reset();
    m_activeHelperGenerateMs.reset();
    ++m_generation;

    const QUuid processID = QUuid::createUuid();
    // Shared by the callbacks and the Helper entry. cleanupLocked() sets it to false, after which
    // late output or a late exit of a helper that was given up is ignored.
    auto attached = std::make_shared<std::atomic<bool>>(true);
    std::weak_ptr<QwenLiveAsrClient> weak = weak_from_this();
    ProcessCallbacks callbacks;
    callbacks.onStandardOutput = [weak, processID, attached](const QByteArray& chunk) {
        if (!attached->load() || chunk.isEmpty())
            return;
        if (auto client = weak.lock())
            client->ingest(chunk, processID);
    };
    callbacks.onStandardError = [](const QByteArray&) {};
    callbacks.onFinished = [weak, processID, attached](const ProcessResult&) {
        if (!attached->load())
            return;
        if (auto client = weak.lock())
            client->handleTermination(processID);
    };
    // The lock is held from here until m_process is set, so an exit reported from another thread
    // waits in handleTermination() and then finds the helper it belongs to.
    auto started = ProcessSupervisor::start(std::move(launch), std::move(callbacks), m_clock);
    if (!started) {
        attached->store(false);
        TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: spawn failed %s",
            errorMessage(started.error(), AppLanguage::en));
        return true;
    }
    Process process(started->release(), &deleteProcess);
    const qint64 pid = process->pid();
    m_process = Helper { std::move(process), processID, attached };
    TROVLOG_INFO(Trovlog::session(), "QwenLiveAsr: helper spawned pid=%d", pid);
    return true;
}

// Runs on every launch, since shutdown removes the script. The error text is set only when the
// result is false.
bool QwenLiveAsrClient::writeScriptLocked(QString& error)
{
    const std::expected<QString, FileError> folder = m_folders.privateTemporaryFolder();
    if (!folder) {
        error = folder.error().logDescription();
        return false;
    }
    // Written whole beside the script and moved over it, so a start never
    // runs a half-written script.
    if (auto written = AtomicFile::replace(m_scriptPath, qwenLiveHelperScriptText().toUtf8()); !written) {
        error = written.error().logDescription();
        return false;
    }
    return true;
}

void QwenLiveAsrClient::handleTermination(const QUuid& processID)
{
    std::unique_lock lock(m_lock);
    // The exit callback may have passed its attached check just before the helper was retired or
    // replaced. Such an exit must not disturb the current helper, so it only takes its own entry
    // off the retiring list.
    if (!m_process || m_process->id != processID) {
        std::erase_if(m_retiringProcesses, [&](const Helper& helper) { return helper.id == processID; });
        return;
    }
    std::function<void(LiveResult)> resume = m_pending ? m_pending->resume : nullptr;
    std::vector<ReadyWaiter> waiters = cleanupLocked();
    lock.unlock();
    TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: helper exited");
    releaseWaiters(std::move(waiters), std::nullopt);
    if (resume)
        resume(LiveResult::of(Kind::transportFailure));
}

// Ends one wait, and gives up the helper only if nobody else is waiting for it. With waiters due
// after 5 and 180 seconds, the first leaves with nothing while the helper goes on loading; the
// second, as the last one, retires it.
void QwenLiveAsrClient::timeoutReady(const QUuid& waiterID, const QUuid& processID)
{
    std::unique_lock lock(m_lock);
    if (!m_process || m_process->id != processID)
        return;
    auto it = m_readyWaiters.find(waiterID);
    // Whoever removes a waiter from the map under the lock is the one to fulfil it, so a timeout,
    // a cancel and a clean-up cannot release the same waiter twice.
    if (it == m_readyWaiters.end() || it->second.processID != processID)
        return;
    std::vector<ReadyWaiter> released;
    released.push_back(std::move(it->second));
    m_readyWaiters.erase(it);
    Process givenUp;
    if (m_readyWaiters.empty() && !m_isReady) {
        // The reference is taken and the helper put on the retiring list before cleanupLocked(),
        // which resets m_process; the next start then waits for this helper to exit.
        givenUp = m_process->process;
        retireActiveProcessLocked();
        for (ReadyWaiter& waiter : cleanupLocked())
            released.push_back(std::move(waiter));
    }
    lock.unlock();
    TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: ready timed out");
    releaseWaiters(std::move(released), std::nullopt);
    if (givenUp)
        givenUp->terminate(kTerminateBackstop);
}

// Unlike a timeout, a cancel leaves the helper loading even when this was the last waiter, so a
// later caller can still use it.
void QwenLiveAsrClient::cancelReadyWaiter(const QUuid& waiterID)
{
    std::vector<ReadyWaiter> released;
    {
        std::lock_guard lock(m_lock);
        auto it = m_readyWaiters.find(waiterID);
        if (it == m_readyWaiters.end())
            return;
        released.push_back(std::move(it->second));
        m_readyWaiters.erase(it);
    }
    releaseWaiters(std::move(released), std::nullopt);
}

std::vector<QwenLiveAsrClient::Helper> QwenLiveAsrClient::runningRetiringProcesses()
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_retiringProcesses, [](const Helper& helper) { return !helper.process->isRunning(); });
    // The returned copies share ownership of the processes, so the caller can wait on them without
    // holding the lock.
    return m_retiringProcesses;
}

void QwenLiveAsrClient::forgetRetiringProcesses(const std::vector<Helper>& processes)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_retiringProcesses, [&](const Helper& helper) {
        return std::any_of(
            processes.begin(), processes.end(), [&](const Helper& gone) { return gone.id == helper.id; });
    });
}

QCoro::Task<> QwenLiveAsrClient::stopAndWaitForExit(std::vector<Helper> processes, double timeout)
{
    if (processes.empty())
        co_return;
    // The loop sleeps and blocks, so it runs as blocking work with its own copies of the helpers,
    // timed by the steady clock.
    auto work = [processes, timeout] {
        for (const Helper& helper : processes) {
            if (helper.process->isRunning())
                helper.process->terminate(kTerminateBackstop);
        }
        // A negative timeout counts as zero: whatever is still running after the terminate request
        // is killed at once.
        const auto limit = std::chrono::steady_clock::now() + toDuration(std::max(timeout, 0.0));
        const auto anyRunning = [&] {
            return std::any_of(
                processes.begin(), processes.end(), [](const Helper& h) { return h.process->isRunning(); });
        };
        while (anyRunning() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(kExitPollInterval);
        std::vector<Helper> stubborn;
        for (const Helper& helper : processes) {
            if (helper.process->isRunning())
                stubborn.push_back(helper);
        }
        if (stubborn.empty())
            return;
        TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: retiring helper ignored terminate; forcing exit");
        for (const Helper& helper : stubborn) {
            const qint64 pid = helper.process->pid();
            // kill() also fails when the process has ended in the meantime, so the failure is
            // logged only if it still runs.
            if (::kill(pid_t(pid), SIGKILL) != 0 && helper.process->isRunning())
                TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: SIGKILL failed pid=%d errno=%d", pid, errno);
        }
        // The bound of a year means waiting for as long as it takes: startIfNeeded() relies on
        // these helpers being gone when this returns.
        for (const Helper& helper : stubborn)
            helper.process->waitForFinished(std::chrono::hours(24 * 365));
    };
    co_await runBlocking(std::move(work));
}

// ---- Clean-up, retirement and shutdown ----

std::vector<QwenLiveAsrClient::ReadyWaiter> QwenLiveAsrClient::takeReadyWaitersLocked(
    const std::optional<QUuid>& processID)
{
    // With no id given, every waiter is taken. Their timers are still armed; releaseWaiters()
    // cancels them, and one that fires earlier finds no entry in the map.
    std::vector<ReadyWaiter> taken;
    for (auto it = m_readyWaiters.begin(); it != m_readyWaiters.end();) {
        if (!processID || it->second.processID == *processID) {
            taken.push_back(std::move(it->second));
            it = m_readyWaiters.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// Drops the pending request without resuming it. The caller copies its resume function beforehand
// and, once the lock is released, calls it and releases the returned waiters; otherwise their
// coroutines would stay suspended.
std::vector<QwenLiveAsrClient::ReadyWaiter> QwenLiveAsrClient::cleanupLocked()
{
    std::vector<ReadyWaiter> waiters = takeReadyWaitersLocked(std::nullopt);
    if (m_process)
        m_process->attached->store(false);
    m_process.reset();
    m_isReady = false;
    m_stdoutBuffer.clear();
    m_pending.reset();
    m_activeRequestGeneration.reset();
    m_activeRequestID.reset();
    m_activePipeDispatchState = PipeDispatchState::notStarted;
    m_activeLastProgressUptime.reset();
    m_activeResidentTouchTask.reset();
    m_lastModelActivityUptime.reset();
    ++m_generation;
    // Makes every ensureReady() that began before this point give up instead of launching or
    // returning a helper.
    ++m_lifecycleGeneration;
    return waiters;
}

void QwenLiveAsrClient::retireActiveProcessLocked()
{
    if (!m_process || !m_process->process->isRunning())
        return;
    const QUuid id = m_process->id;
    if (std::none_of(m_retiringProcesses.begin(), m_retiringProcesses.end(),
            [&](const Helper& h) { return h.id == id; }))
        m_retiringProcesses.push_back(*m_process);
}

void QwenLiveAsrClient::releaseWaiters(std::vector<ReadyWaiter> waiters, std::optional<QUuid> value)
{
    for (ReadyWaiter& waiter : waiters) {
        // The timer goes first, so a finished wait leaves no deadline behind.
        if (waiter.timer)
            m_clock.cancel(*waiter.timer);
        waiter.continuation.fulfil(value);
    }
}

bool QwenLiveAsrClient::processRunningLocked() const
{
    return m_process && m_process->process->isRunning();
}

// With keepForLaterWait the helpers stay on the retiring list, and the next start waits for them;
// without it the list is emptied and the caller does the waiting from the snapshot. The active
// helper and the resume function are copied before cleanupLocked() resets both.
QwenLiveAsrClient::ShutdownSnapshot QwenLiveAsrClient::detachProcessesForShutdown(bool keepForLaterWait)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_retiringProcesses, [](const Helper& helper) { return !helper.process->isRunning(); });
    ShutdownSnapshot snapshot;
    snapshot.processes = m_retiringProcesses;
    if (m_process) {
        const QUuid id = m_process->id;
        if (std::none_of(snapshot.processes.begin(), snapshot.processes.end(),
                [&](const Helper& h) { return h.id == id; }))
            snapshot.processes.push_back(*m_process);
    }
    m_retiringProcesses = keepForLaterWait ? snapshot.processes : std::vector<Helper>();
    snapshot.resume = m_pending ? m_pending->resume : nullptr;
    snapshot.waiters = cleanupLocked();
    return snapshot;
}

// Does not wait for the exit. The pending request ends as cancelled rather than as a transport
// failure, so a deliberate stop is not taken for a broken helper.
void QwenLiveAsrClient::shutdown()
{
    ShutdownSnapshot snapshot = detachProcessesForShutdown(true);
    releaseWaiters(std::move(snapshot.waiters), std::nullopt);
    if (snapshot.resume)
        snapshot.resume(LiveResult::makeCancelled());
    for (const Helper& helper : snapshot.processes) {
        if (helper.process->isRunning())
            helper.process->terminate(kTerminateBackstop);
    }
    removeScriptFile();
}

QCoro::Task<> QwenLiveAsrClient::shutdownAndWaitForExit(double timeout)
{
    auto self = shared_from_this();
    ShutdownSnapshot snapshot = detachProcessesForShutdown(false);
    releaseWaiters(std::move(snapshot.waiters), std::nullopt);
    if (snapshot.resume)
        snapshot.resume(LiveResult::makeCancelled());
    const std::vector<Helper> processes = std::move(snapshot.processes);
    if (!processes.empty()) {
        for (const Helper& helper : processes) {
            if (helper.process->isRunning())
                helper.process->terminate(kTerminateBackstop);
        }
        // This wait suspends on the client's clock between looks instead of blocking, so the
        // calling thread stays free; only the final wait after SIGKILL goes through runBlocking().
        const auto anyRunning = [&] {
            return std::any_of(
                processes.begin(), processes.end(), [](const Helper& h) { return h.process->isRunning(); });
        };
        const double limit = now() + std::max(timeout, 0.0);
        while (anyRunning() && now() < limit) {
            auto pause = sleepFor(m_clock, kExitPollInterval);
            (void)co_await std::move(pause);
        }
        std::vector<Helper> stubborn;
        for (const Helper& helper : processes) {
            if (helper.process->isRunning())
                stubborn.push_back(helper);
        }
        if (!stubborn.empty()) {
            TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: helper ignored terminate; forcing exit");
            for (const Helper& helper : stubborn) {
                const qint64 pid = helper.process->pid();
                if (::kill(pid_t(pid), SIGKILL) != 0 && helper.process->isRunning())
                    TROVLOG_ERROR(
                        Trovlog::session(), "QwenLiveAsr: SIGKILL failed pid=%d errno=%d", pid, errno);
            }
            auto waitAll = [stubborn] {
                for (const Helper& helper : stubborn)
                    helper.process->waitForFinished(std::chrono::hours(24 * 365));
            };
            co_await runBlocking(std::move(waitAll));
        }
    }
    removeScriptFile();
}

void QwenLiveAsrClient::removeScriptFile()
{
    // The gate publishes a receipt either way; the next launch writes the
    // script again.
    ExecuteSafetyGate::removePermanently(m_scriptPath, m_files);
}

// ---- Queries ----

QwenLiveAsr::ProcessState QwenLiveAsrClient::readProcessState() const
{
    std::lock_guard lock(m_lock);
    // The running check matters beside m_isReady, which stays true between the helper's exit and
    // the handling of that exit.
    return { m_isReady, processRunningLocked(), m_activeResidentTouchTask.has_value() };
}

bool QwenLiveAsrClient::needsResidentWeightTouch(double minIdleSeconds) const
{
    std::lock_guard lock(m_lock);
    // The limit itself counts as idle: with 300 seconds asked and the last activity at 1000, the
    // answer is false at 1299 and true at 1300.
    return m_isReady && processRunningLocked() && !m_pending && !m_activeResidentTouchTask
        && (!m_lastModelActivityUptime || now() - *m_lastModelActivityUptime >= minIdleSeconds);
}

std::optional<QwenLiveAsr::Timing> QwenLiveAsrClient::lastTiming() const
{
    std::lock_guard lock(m_lock);
    return m_lastTiming;
}

std::optional<QUuid> QwenLiveAsrClient::activeProcessID() const
{
    std::lock_guard lock(m_lock);
    // Still gives the id of a helper that has exited but whose exit is not handled yet;
    // helperPid() gives nothing in that state.
    return m_process ? std::optional(m_process->id) : std::nullopt;
}

std::optional<qint64> QwenLiveAsrClient::helperPid() const
{
    std::lock_guard lock(m_lock);
    if (!processRunningLocked())
        return std::nullopt;
    return m_process->process->pid();
}

bool QwenLiveAsrClient::helperTakesInput() const
{
    std::lock_guard lock(m_lock);
    return processRunningLocked() && m_process->process->acceptsStandardInput();
}

int QwenLiveAsrClient::retiredHelperCount() const
{
    // Exited helpers can stay on the list until the next start or shutdown prunes it, so only the
    // running ones are counted.
    std::lock_guard lock(m_lock);
    return int(std::count_if(m_retiringProcesses.begin(), m_retiringProcesses.end(),
        [](const Helper& helper) { return helper.process->isRunning(); }));
}

// ---- Resident weights ----

QCoro::Task<bool> QwenLiveAsrClient::prepareForUse()
{
    // With no deadline given, the wait is bounded by kReadyLimitSeconds alone.
    auto readying = ensureReady(std::nullopt);
    const std::optional<QUuid> identity = co_await std::move(readying);
    co_return identity.has_value();
}

QCoro::Task<bool> QwenLiveAsrClient::prepareOrTouchResidentWeights(
    double minIdleSeconds, CancellationToken cancel)
{
    auto self = shared_from_this();
    auto readying = ensureReady(std::nullopt, cancel);
    const std::optional<QUuid> identity = co_await std::move(readying);
    if (!identity)
        co_return false;
    // The helper is ready, which is what the result reports; the cancel only skips the touch.
    if (cancel.isCancelled())
        co_return true;
    std::optional<TaskHandle> touch;
    {
        std::lock_guard lock(m_lock);
        // The helper may have exited or been replaced since ensureReady() resumed; a touch is then
        // left out, though the result stays true.
        if (m_process && m_process->id == *identity && m_isReady && processRunningLocked()) {
            // Callers that arrive during a touch share it instead of queueing a second warm-up
            // request.
            if (m_activeResidentTouchTask) {
                touch = m_activeResidentTouchTask;
            } else if (!m_pending
                && !(m_lastModelActivityUptime && now() - *m_lastModelActivityUptime < minIdleSeconds)) {
                std::weak_ptr<QwenLiveAsrClient> weak = weak_from_this();
                const QUuid expected = *identity;
                touch = spawnTask([weak, expected](CancellationToken) -> QCoro::Task<> {
                    auto client = weak.lock();
                    if (!client)
                        co_return;
                    auto touching = client->performResidentWeightTouch(expected);
                    co_await std::move(touching);
                });
                // Stored under the lock that performResidentWeightTouch() needs before it clears
                // the handle, so a touch that ends quickly cannot be followed by a stale handle.
                m_activeResidentTouchTask = touch;
            }
        }
    }
    // The caller's cancellation does not end the touch, and the caller still
    // waits for it; the touch's own watchdog bounds the wait.
    if (touch)
        co_await touch->finished();
    co_return true;
}

QCoro::Task<> QwenLiveAsrClient::performResidentWeightTouch(QUuid expectedProcessID)
{
    const QString requestID = QStringLiteral("warmup-") + upperUuid();
    const std::optional<QByteArray> body = warmupRequestData(requestID);
    if (!body) {
        std::lock_guard lock(m_lock);
        // The handle must be cleared on this early way out too: while it is set,
        // readProcessReady() reports false and later callers join a touch that has ended.
        if (m_process && m_process->id == expectedProcessID)
            m_activeResidentTouchTask.reset();
        co_return;
    }
    OneShot<std::monostate> done;
    // A plain bool is enough, since it is read and set under m_lock. It makes a second completion
    // return before it signals again.
    auto resumed = std::make_shared<bool>(false);
    // Shared because the completion is built before the request has its generation; the number is
    // filled in below.
    auto touchGeneration = std::make_shared<quint64>(0);
    std::weak_ptr<QwenLiveAsrClient> weak = weak_from_this();
    auto completion = [weak, done, resumed, touchGeneration, expectedProcessID](LiveResult result) {
        if (auto client = weak.lock()) {
            std::lock_guard lock(client->m_lock);
            if (*resumed)
                return;
            *resumed = true;
            // After an exit or a shutdown, cleanupLocked() has already reset everything, so only
            // the signal at the end remains to be done.
            if (client->m_process && client->m_process->id == expectedProcessID) {
                // If another request has taken over, its state must be left alone: a touch of
                // generation 7 that completes while 8 is active clears only its own handle.
                const bool stillInFlight = !client->m_activeRequestGeneration
                    || *client->m_activeRequestGeneration == *touchGeneration;
                if (client->m_isReady && stillInFlight) {
                    // A failed touch does not count as activity, so the helper still looks idle
                    // and the next caller may try again.
                    if (isTextOrEmpty(result))
                        client->m_lastModelActivityUptime = client->now();
                    client->clearRequestLocked();
                }
                client->m_activeResidentTouchTask.reset();
            }
        }
        done.fulfil(std::monostate {});
    };
    quint64 generation = 0;
    {
        std::lock_guard lock(m_lock);
        // The touch starts after its caller decided on it, so the conditions are checked again.
        // There is one pending slot, and a request that took it in the meantime keeps it.
        if (!m_process || m_process->id != expectedProcessID || !m_isReady || m_pending
            || !processRunningLocked()) {
            if (m_process && m_process->id == expectedProcessID)
                m_activeResidentTouchTask.reset();
            co_return;
        }
        generation = ++m_generation;
        *touchGeneration = generation;
        // Partial results of the warm-up request are dropped; only its completion matters.
        m_pending = Pending { completion, [](const RecognitionCandidate&) {} };
        m_activeRequestGeneration = generation;
        m_activeRequestID = requestID;
        // No notStarted phase: cancelling a touch always retires the helper.
        m_activePipeDispatchState = PipeDispatchState::writing;
        m_activeRequestSentUptime.reset();
        m_activeLastProgressUptime.reset();
        m_activeHelperGenerateMs.reset();
    }
    // The added line feed ends the request in the line protocol; the body itself holds none.
    if (writeRequestLine(*body + '\n', generation)) {
        {
            std::lock_guard lock(m_lock);
            // The write runs without the lock, so the answer or an exit may already have been
            // handled; the dispatch state is then no longer this request's to change.
            if (m_activeRequestGeneration == generation) {
                m_activePipeDispatchState = PipeDispatchState::written;
                m_activeRequestSentUptime = now();
                m_activeLastProgressUptime = m_activeRequestSentUptime;
            }
        }
        monitorRequestTimeout(generation, kTouchInactivitySeconds);
    }
    // Whether or not the write succeeded, this wait ends only when the completion above has run.
    auto finishing = done.wait();
    co_await std::move(finishing);
}

} // namespace velmora
