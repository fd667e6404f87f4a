#include "VelmoraTrovik/engines/qwen/QwenLiveAsrClient.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/Utf8Decoder.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveHelperScript.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QFileInfo>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace {

using LiveResult = QwenLiveAsr::TranscribeResult;
using Kind = QwenLiveAsr::TranscribeResult::Kind;

constexpr double kReadyLimitSeconds = 180;
constexpr double kTouchInactivitySeconds = 60;
constexpr double kMinimumWatchdogSleep = 0.01;
constexpr auto kExitPollInterval = std::chrono::milliseconds(20);
// A helper asked to terminate is killed after this if nothing else has
// stopped it, so a helper ignoring SIGTERM cannot outlive its client for long.
constexpr auto kTerminateBackstop = std::chrono::seconds(5);
constexpr int kLoopMinCoreCount = 16;
constexpr double kLoopDominantRatio = 0.94;

Clock::Duration toDuration(double seconds)
{
    const double bounded = std::clamp(seconds, 0.0, 1e6);
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(bounded));
}

QString upperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool isTextOrEmpty(const LiveResult& result)
{
    return result.kind == Kind::text || result.kind == Kind::empty;
}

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
    delete process;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + offset, size_t(bytes.size() - offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        offset += n;
    }
    return true;
}

} // namespace

std::shared_ptr<QwenLiveAsrClient> QwenLiveAsrClient::create(
    Configuration configuration, AppFolders folders, Clock& clock, GateFileManager& files)
{
    return std::shared_ptr<QwenLiveAsrClient>(
        new QwenLiveAsrClient(std::move(configuration), std::move(folders), clock, files));
}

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
    m_scriptPath = m_folders.privateTemporaryFolderPath() + QLatin1Char('/') + m_scriptName;
    // A write to a helper that has gone fails with EPIPE instead of ending
    // the application.
    std::signal(SIGPIPE, SIG_IGN);
}

QwenLiveAsrClient::~QwenLiveAsrClient()
{
    shutdown();
    {
        std::lock_guard lock(m_lock);
        m_retiringProcesses.clear();
    }
    if (m_timerContext->thread() == QThread::currentThread())
        delete m_timerContext;
    else
        m_timerContext->deleteLater();
}

// ---- Readiness and launch ----

QCoro::Task<std::optional<QUuid>> QwenLiveAsrClient::ensureReady(
    std::optional<double> deadlineUptime, CancellationToken cancel)
{
    auto self = shared_from_this();
    const QUuid waiterID = QUuid::createUuid();
    quint64 expectedLifecycle = 0;
    {
        std::lock_guard lock(m_lock);
        expectedLifecycle = m_lifecycleGeneration;
    }
    const double effectiveDeadline = std::min(
        deadlineUptime.value_or(std::numeric_limits<double>::infinity()), now() + kReadyLimitSeconds);
    CancellationRegistration registration
        = cancel.onCancel([this, waiterID] { cancelReadyWaiter(waiterID); });
    if (cancel.isCancelled() || !(effectiveDeadline > now()))
        co_return std::nullopt;
    auto starting = startIfNeeded(expectedLifecycle, cancel);
    co_await std::move(starting);

    OneShot<std::optional<QUuid>> continuation;
    {
        std::lock_guard lock(m_lock);
        const double at = now();
        if (cancel.isCancelled() || m_lifecycleGeneration != expectedLifecycle || !(effectiveDeadline > at)
            || !m_process || !m_process->process->isRunning())
            co_return std::nullopt;
        if (m_isReady)
            co_return m_process->id;
        const QUuid processID = m_process->id;
        ReadyWaiter waiter { processID, continuation, std::nullopt };
        std::weak_ptr<QwenLiveAsrClient> weak = weak_from_this();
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

QCoro::Task<> QwenLiveAsrClient::startIfNeeded(quint64 expectedLifecycle, CancellationToken cancel)
{
    for (;;) {
        const std::vector<Helper> retired = runningRetiringProcesses();
        if (!retired.empty()) {
            auto stopping = stopAndWaitForExit(retired, m_configuration.retiringProcessExitTimeout);
            co_await std::move(stopping);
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

bool QwenLiveAsrClient::launchIfNeeded(quint64 startupGeneration, const CancellationToken& cancel)
{
    std::unique_lock lock(m_lock);
    if (m_lifecycleGeneration != startupGeneration || cancel.isCancelled())
        return true;
    if (m_process && m_process->process->isRunning())
        return true;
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
    launch.arguments = { m_scriptPath, *model };
    launch.environment = helperEnvironment();
    launch.keepStandardInputOpen = true;
    // Standard error is read and dropped; standard output goes to ingest().
    launch.outputLimit = 0;
    launch.terminateGrace = kTerminateBackstop;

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

bool QwenLiveAsrClient::writeScriptLocked(QString& error)
{
    const std::expected<QString, FileError> folder = m_folders.privateTemporaryFolder();
    if (!folder) {
        error = folder.error().logDescription();
        return false;
    }
    // Written whole beside the script and renamed over it, so a start never
    // runs a half-written script.
    const QString partName = m_scriptName + QLatin1Char('.') + upperUuid() + QStringLiteral(".part");
    std::expected<PrivateFile, FileError> part = m_folders.createPrivateTemporaryFile(partName);
    if (!part) {
        error = part.error().logDescription();
        return false;
    }
    const bool written = writeAll(part->fd.get(), qwenLiveHelperScriptText().toUtf8());
    const int writeErrno = errno;
    part->fd.reset();
    if (!written
        || ::rename(QFile::encodeName(part->path).constData(), QFile::encodeName(m_scriptPath).constData())
            != 0) {
        error = QString::fromLocal8Bit(std::strerror(written ? errno : writeErrno));
        ::unlink(QFile::encodeName(part->path).constData());
        return false;
    }
    return true;
}

void QwenLiveAsrClient::handleTermination(const QUuid& processID)
{
    std::unique_lock lock(m_lock);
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

void QwenLiveAsrClient::timeoutReady(const QUuid& waiterID, const QUuid& processID)
{
    std::unique_lock lock(m_lock);
    if (!m_process || m_process->id != processID)
        return;
    auto it = m_readyWaiters.find(waiterID);
    if (it == m_readyWaiters.end() || it->second.processID != processID)
        return;
    std::vector<ReadyWaiter> released;
    released.push_back(std::move(it->second));
    m_readyWaiters.erase(it);
    Process givenUp;
    if (m_readyWaiters.empty() && !m_isReady) {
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
    auto work = [processes, timeout] {
        for (const Helper& helper : processes) {
            if (helper.process->isRunning())
                helper.process->terminate(kTerminateBackstop);
        }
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
            if (::kill(pid_t(pid), SIGKILL) != 0 && helper.process->isRunning())
                TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: SIGKILL failed pid=%d errno=%d", pid, errno);
        }
        for (const Helper& helper : stubborn)
            helper.process->waitForFinished(std::chrono::hours(24 * 365));
    };
    co_await runBlocking(std::move(work));
}

// ---- Clean-up, retirement and shutdown ----

std::vector<QwenLiveAsrClient::ReadyWaiter> QwenLiveAsrClient::takeReadyWaitersLocked(
    const std::optional<QUuid>& processID)
{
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
        if (waiter.timer)
            m_clock.cancel(*waiter.timer);
        waiter.continuation.fulfil(value);
    }
}

bool QwenLiveAsrClient::processRunningLocked() const
{
    return m_process && m_process->process->isRunning();
}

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
    return { m_isReady, processRunningLocked(), m_activeResidentTouchTask.has_value() };
}

bool QwenLiveAsrClient::needsResidentWeightTouch(double minIdleSeconds) const
{
    std::lock_guard lock(m_lock);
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
    std::lock_guard lock(m_lock);
    return int(std::count_if(m_retiringProcesses.begin(), m_retiringProcesses.end(),
        [](const Helper& helper) { return helper.process->isRunning(); }));
}

// ---- Resident weights ----

QCoro::Task<bool> QwenLiveAsrClient::prepareForUse()
{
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
    if (cancel.isCancelled())
        co_return true;
    std::optional<TaskHandle> touch;
    {
        std::lock_guard lock(m_lock);
        if (m_process && m_process->id == *identity && m_isReady && processRunningLocked()) {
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
        if (m_process && m_process->id == expectedProcessID)
            m_activeResidentTouchTask.reset();
        co_return;
    }
    OneShot<std::monostate> done;
    auto resumed = std::make_shared<bool>(false);
    auto touchGeneration = std::make_shared<quint64>(0);
    std::weak_ptr<QwenLiveAsrClient> weak = weak_from_this();
    auto completion = [weak, done, resumed, touchGeneration, expectedProcessID](LiveResult result) {
        if (auto client = weak.lock()) {
            std::lock_guard lock(client->m_lock);
            if (*resumed)
                return;
            *resumed = true;
            if (client->m_process && client->m_process->id == expectedProcessID) {
                const bool stillInFlight = !client->m_activeRequestGeneration
                    || *client->m_activeRequestGeneration == *touchGeneration;
                if (client->m_isReady && stillInFlight) {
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
        if (!m_process || m_process->id != expectedProcessID || !m_isReady || m_pending
            || !processRunningLocked()) {
            if (m_process && m_process->id == expectedProcessID)
                m_activeResidentTouchTask.reset();
            co_return;
        }
        generation = ++m_generation;
        *touchGeneration = generation;
        m_pending = Pending { completion, [](const RecognitionCandidate&) {} };
        m_activeRequestGeneration = generation;
        m_activeRequestID = requestID;
        // No notStarted phase: cancelling a touch always retires the helper.
        m_activePipeDispatchState = PipeDispatchState::writing;
        m_activeRequestSentUptime.reset();
        m_activeLastProgressUptime.reset();
        m_activeHelperGenerateMs.reset();
    }
    if (writeRequestLine(*body + '\n', generation)) {
        {
            std::lock_guard lock(m_lock);
            if (m_activeRequestGeneration == generation) {
                m_activePipeDispatchState = PipeDispatchState::written;
                m_activeRequestSentUptime = now();
                m_activeLastProgressUptime = m_activeRequestSentUptime;
            }
        }
        monitorRequestTimeout(generation, kTouchInactivitySeconds);
    }
    auto finishing = done.wait();
    co_await std::move(finishing);
}

// ---- Requests ----

QCoro::Task<QwenLiveAsr::TranscribeResult> QwenLiveAsrClient::transcribe(
    TranscribeRequest request, PartialHandler onPartial, CancellationToken cancel)
{
    auto self = shared_from_this();
    {
        std::lock_guard lock(m_lock);
        m_lastTiming.reset();
    }
    const double start = now();
    // Endings before anything is installed record their own timing.
    const auto endEarly = [this, start](double readyTime, LiveResult result) {
        std::lock_guard lock(m_lock);
        m_lastTiming = Timing { milliseconds(start, readyTime).value_or(0), std::nullopt, std::nullopt,
            m_helperLoadMs, std::nullopt, milliseconds(start, now()).value_or(0), outcomeName(result) };
        return result;
    };

    auto readying = ensureReady(request.deadlineUptime, cancel);
    std::optional<QUuid> readyProcess = co_await std::move(readying);
    if (!readyProcess)
        co_return endEarly(now(), LiveResult::of(Kind::transportFailure));
    std::optional<TaskHandle> touch;
    {
        std::lock_guard lock(m_lock);
        if (m_process && m_process->id == *readyProcess)
            touch = m_activeResidentTouchTask;
    }
    if (touch) {
        auto waiting = awaitResidentTouchBeforeTranscribe(*touch, request.deadlineUptime, cancel);
        const bool mayGoOn = co_await std::move(waiting);
        if (!mayGoOn)
            co_return endEarly(now(),
                cancel.isCancelled() ? LiveResult::makeCancelled() : LiveResult::of(Kind::transportFailure));
        bool sameHelper = false;
        {
            std::lock_guard lock(m_lock);
            sameHelper = m_process && m_process->id == *readyProcess && m_isReady && processRunningLocked();
        }
        if (!sameHelper) {
            auto again = ensureReady(request.deadlineUptime, cancel);
            readyProcess = co_await std::move(again);
            if (!readyProcess)
                co_return endEarly(now(), LiveResult::of(Kind::transportFailure));
        }
    }
    const double readyTime = now();
    if (cancel.isCancelled())
        co_return endEarly(readyTime, LiveResult::makeCancelled());

    std::optional<double> window;
    const double windowStart = now();
    if (request.timeout && request.deadlineUptime) {
        double untilDeadline = *request.deadlineUptime - windowStart;
        if (!(untilDeadline >= 0))
            untilDeadline = 0;
        window = std::min(*request.timeout, untilDeadline);
    } else if (request.deadlineUptime) {
        window = std::max(0.0, *request.deadlineUptime - windowStart);
    } else if (request.timeout) {
        window = *request.timeout;
    }
    if (window && !(*window > 0))
        co_return endEarly(readyTime, LiveResult::of(Kind::transportFailure));
    if (!QFileInfo::exists(request.audioPath))
        co_return endEarly(readyTime, LiveResult::of(Kind::inferenceFailure));
    const QString requestID = upperUuid();
    const std::optional<QByteArray> body = requestData(request.audioPath, request.language,
        request.streamPartials, request.context, request.maxTokens, requestID);
    if (!body)
        co_return endEarly(readyTime, LiveResult::of(Kind::transportFailure));

    CancellationRegistration onCancel = cancel.onCancel([this] { cancelInFlightRequest(); });
    OneShot<LiveResult> done;
    auto resumed = std::make_shared<bool>(false);
    auto requestGeneration = std::make_shared<quint64>(0);
    std::weak_ptr<QwenLiveAsrClient> weak = weak_from_this();
    const QUuid dispatchedTo = *readyProcess;
    auto completion = [weak, done, resumed, requestGeneration, dispatchedTo](LiveResult result) {
        if (auto client = weak.lock()) {
            std::lock_guard lock(client->m_lock);
            if (*resumed)
                return;
            *resumed = true;
            const double at = client->now();
            if (client->m_process && client->m_process->id == dispatchedTo && client->m_isReady
                && isTextOrEmpty(result))
                client->m_lastModelActivityUptime = at;
            // Another request may have been installed since a clean-up
            // ended this one; its state is not ours to read or clear.
            if (!client->m_activeRequestGeneration
                || *client->m_activeRequestGeneration == *requestGeneration) {
                client->m_lastTiming = Timing { milliseconds(client->m_activeRequestStartedUptime,
                                                    client->m_activeReadyCompletedUptime)
                                                    .value_or(0),
                    client->m_activeSendMs, milliseconds(client->m_activeRequestSentUptime, at),
                    client->m_helperLoadMs, client->m_activeHelperGenerateMs,
                    milliseconds(client->m_activeRequestStartedUptime, at).value_or(0), outcomeName(result) };
                client->clearRequestLocked();
            }
        }
        done.fulfil(result);
    };
    quint64 generation = 0;
    {
        std::unique_lock lock(m_lock);
        if (cancel.isCancelled() || !m_process || m_process->id != dispatchedTo || !m_isReady || m_pending
            || !processRunningLocked()) {
            m_lastTiming = Timing { milliseconds(start, readyTime).value_or(0), std::nullopt, std::nullopt,
                m_helperLoadMs, std::nullopt, milliseconds(start, now()).value_or(0),
                outcomeName(LiveResult::of(Kind::transportFailure)) };
            co_return LiveResult::of(Kind::transportFailure);
        }
        generation = ++m_generation;
        *requestGeneration = generation;
        m_pending = Pending { completion, onPartial };
        m_activeRequestGeneration = generation;
        m_activeRequestID = requestID;
        m_activePipeDispatchState = PipeDispatchState::notStarted;
        m_activeRequestStartedUptime = start;
        m_activeReadyCompletedUptime = readyTime;
        m_activeRequestSentUptime.reset();
        m_activeLastProgressUptime.reset();
        m_activeSendMs.reset();
        m_activeHelperGenerateMs.reset();
    }
    bool proceed = false;
    {
        std::lock_guard lock(m_lock);
        proceed = m_activeRequestGeneration == generation && !cancel.isCancelled();
        if (proceed)
            m_activePipeDispatchState = PipeDispatchState::writing;
    }
    if (!proceed) {
        cancelInFlightRequest();
    } else {
        const double sendStart = now();
        if (writeRequestLine(*body + '\n', generation)) {
            {
                std::lock_guard lock(m_lock);
                if (m_activeRequestGeneration == generation) {
                    const double sent = now();
                    m_activePipeDispatchState = PipeDispatchState::written;
                    m_activeRequestSentUptime = sent;
                    m_activeLastProgressUptime = sent;
                    m_activeSendMs = milliseconds(sendStart, sent);
                }
            }
            if (window)
                monitorRequestTimeout(generation, *window);
        }
    }
    auto finishing = done.wait();
    const LiveResult result = co_await std::move(finishing);
    onCancel.reset();
    co_return result;
}

bool QwenLiveAsrClient::writeRequestLine(const QByteArray& line, quint64 generation)
{
    Process process;
    {
        std::lock_guard lock(m_lock);
        if (m_activeRequestGeneration != generation)
            return false; // ended meanwhile
        if (m_process)
            process = m_process->process;
    }
    // The supervisor writes the whole line, over short writes and EINTR; it
    // refuses once the helper's standard input is closed.
    if (process && process->writeStandardInput(line))
        return true;
    TROVLOG_ERROR(
        Trovlog::session(), "QwenLiveAsr: write failed %s", QStringLiteral("standard input closed"));
    // Part of the line may have reached the helper: it cannot serve another
    // request reliably, so it is retired like a cancelled written request.
    Retirement retirement;
    {
        std::lock_guard lock(m_lock);
        if (m_activeRequestGeneration != generation || !m_pending)
            return false;
        retirement = retireForRequestLocked();
    }
    finishRetirement(std::move(retirement), LiveResult::of(Kind::transportFailure));
    return false;
}

void QwenLiveAsrClient::clearRequestLocked()
{
    m_pending.reset();
    m_activeRequestGeneration.reset();
    m_activeRequestID.reset();
    m_activePipeDispatchState = PipeDispatchState::notStarted;
    m_activeRequestStartedUptime.reset();
    m_activeReadyCompletedUptime.reset();
    m_activeRequestSentUptime.reset();
    m_activeLastProgressUptime.reset();
    m_activeSendMs.reset();
    m_activeHelperGenerateMs.reset();
}

QwenLiveAsrClient::Retirement QwenLiveAsrClient::retireForRequestLocked()
{
    Retirement retirement;
    retirement.resume = m_pending ? m_pending->resume : nullptr;
    if (m_process && m_process->process->isRunning())
        retirement.retired = *m_process;
    retireActiveProcessLocked();
    retirement.waiters = cleanupLocked();
    return retirement;
}

void QwenLiveAsrClient::finishRetirement(Retirement retirement, const LiveResult& result)
{
    releaseWaiters(std::move(retirement.waiters), std::nullopt);
    if (retirement.resume)
        retirement.resume(result);
    if (retirement.retired)
        retirement.retired->process->terminate(kTerminateBackstop);
}

void QwenLiveAsrClient::monitorRequestTimeout(quint64 generation, double inactivityTimeout)
{
    double remaining = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_activeRequestGeneration != generation)
            return;
        const double at = now();
        const double lastProgress
            = m_activeLastProgressUptime.value_or(m_activeRequestSentUptime.value_or(at));
        remaining = std::max(inactivityTimeout, 0.0) - (at - lastProgress);
    }
    if (!(remaining > 0)) {
        timeoutRequest(generation);
        return;
    }
    std::weak_ptr<QwenLiveAsrClient> weak = weak_from_this();
    m_clock.callAfter(toDuration(std::max(remaining, kMinimumWatchdogSleep)), m_timerContext,
        [weak, generation, inactivityTimeout] {
            if (auto client = weak.lock())
                client->monitorRequestTimeout(generation, inactivityTimeout);
        });
}

void QwenLiveAsrClient::timeoutRequest(quint64 generation)
{
    Retirement retirement;
    {
        std::lock_guard lock(m_lock);
        if (m_generation != generation || !m_pending)
            return;
        retirement = retireForRequestLocked();
    }
    TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: request timed out; restarting helper");
    finishRetirement(std::move(retirement), LiveResult::of(Kind::transportFailure));
}

void QwenLiveAsrClient::abortAbnormalOutput(quint64 generation, int characterCount)
{
    Retirement retirement;
    {
        std::lock_guard lock(m_lock);
        if (m_activeRequestGeneration != generation || !m_pending)
            return;
        retirement = retireForRequestLocked();
    }
    TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: abnormal repeated output chars=%ld; restarting helper",
        static_cast<long>(characterCount));
    finishRetirement(std::move(retirement), LiveResult::of(Kind::abnormalOutput));
}

void QwenLiveAsrClient::cancelInFlightRequest()
{
    Retirement retirement;
    bool retiring = false;
    {
        std::lock_guard lock(m_lock);
        if (!m_pending)
            return;
        retiring = m_activePipeDispatchState != PipeDispatchState::notStarted;
        if (retiring) {
            retirement = retireForRequestLocked();
        } else {
            retirement.resume = m_pending->resume;
            ++m_generation;
            m_pending.reset();
            m_activeRequestGeneration.reset();
            m_activeRequestID.reset();
            m_activePipeDispatchState = PipeDispatchState::notStarted;
        }
    }
    TROVLOG_INFO(
        Trovlog::session(), "QwenLiveAsr: in-flight request cancelled by user (retiringHelper=%d)", retiring);
    finishRetirement(std::move(retirement), LiveResult::makeCancelled());
}

QCoro::Task<bool> QwenLiveAsrClient::awaitResidentTouchBeforeTranscribe(
    TaskHandle touch, std::optional<double> deadlineUptime, CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return false;
    if (!deadlineUptime) {
        CancellationRegistration onCancel = cancel.onCancel([this] { cancelInFlightRequest(); });
        co_await touch.finished();
        co_return !cancel.isCancelled();
    }
    const double remaining = *deadlineUptime - now();
    if (!(remaining > 0))
        co_return false; // the touch goes on undisturbed
    CancellationRegistration onCancel = cancel.onCancel([this] { cancelInFlightRequest(); });
    OneShot<bool> finished;
    spawnTask([touch, finished](CancellationToken) -> QCoro::Task<> {
        co_await touch.finished();
        finished.fulfil(true);
    });
    auto racing = finished.waitFor(m_clock, toDuration(remaining));
    const std::optional<bool> touchDone = co_await std::move(racing);
    if (!touchDone) {
        cancelInFlightRequest();
        co_return false;
    }
    co_return !cancel.isCancelled();
}

// ---- Output routing ----

void QwenLiveAsrClient::ingest(const QByteArray& chunk, const QUuid& processID)
{
    std::vector<QString> lines;
    {
        std::lock_guard lock(m_lock);
        if (!m_process || m_process->id != processID)
            return;
        m_stdoutBuffer += chunk;
        qsizetype newline = -1;
        while ((newline = m_stdoutBuffer.indexOf('\n')) >= 0) {
            const QByteArray raw = m_stdoutBuffer.left(newline);
            m_stdoutBuffer.remove(0, newline + 1);
            const std::expected<QString, Utf8DecodeError> decoded = Utf8Decoder::decode(raw);
            if (!decoded)
                continue;
            QString line = TextTrimming::trimmedWhitespacesAndNewlines(*decoded);
            if (!line.isEmpty())
                lines.push_back(std::move(line));
        }
    }
    for (const QString& line : lines)
        handleLine(line, processID);
}

std::optional<std::pair<QwenLiveAsrClient::Pending, quint64>> QwenLiveAsrClient::activePendingSnapshotLocked(
    const QUuid& processID, const std::optional<QString>& lineRequestID) const
{
    if (!m_process || m_process->id != processID || !m_pending || !m_activeRequestGeneration)
        return std::nullopt;
    if (lineRequestID && m_activeRequestID && *lineRequestID != *m_activeRequestID)
        return std::nullopt; // a late answer to a request that has ended
    return std::pair { *m_pending, *m_activeRequestGeneration };
}

void QwenLiveAsrClient::storeGenerateMs(const QString& line, quint64 generation)
{
    const std::optional<qint64> generateMs = timingMilliseconds(QStringLiteral("generate_ms"), line);
    if (!generateMs)
        return;
    std::lock_guard lock(m_lock);
    if (m_activeRequestGeneration == generation)
        m_activeHelperGenerateMs = generateMs;
}

void QwenLiveAsrClient::handleLine(const QString& line, const QUuid& processID)
{
    const std::optional<Event> event = parseEvent(line);
    if (!event) {
        // Helper lines may carry recognised text: only their shape is logged.
        TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: unparsed helper line: %{public}s",
            logTextSummary(line.left(200)));
        return;
    }
    if (event->kind == Event::Kind::ready) {
        std::vector<ReadyWaiter> waiters;
        {
            std::lock_guard lock(m_lock);
            if (!m_process || m_process->id != processID)
                return;
            m_isReady = true;
            m_lastModelActivityUptime = now();
            m_helperLoadMs = timingMilliseconds(QStringLiteral("load_ms"), line);
            waiters = takeReadyWaitersLocked(processID);
        }
        TROVLOG_INFO(Trovlog::session(), "QwenLiveAsr: model ready");
        releaseWaiters(std::move(waiters), processID);
        return;
    }
    const std::optional<QString> lineRequestID = eventRequestID(line);
    std::optional<std::pair<Pending, quint64>> snapshot;
    {
        std::lock_guard lock(m_lock);
        snapshot = activePendingSnapshotLocked(processID, lineRequestID);
    }
    if (!snapshot)
        return;
    const auto& [pending, generation] = *snapshot;
    switch (event->kind) {
    case Event::Kind::failure:
        storeGenerateMs(line, generation);
        TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: inference failed %s", event->error);
        pending.resume(LiveResult::of(Kind::inferenceFailure));
        return;
    case Event::Kind::finalText: {
        const QString& text = event->candidate.text;
        if (isSingleCharacterDecoderLoop(text, kLoopMinCoreCount, kLoopDominantRatio)) {
            abortAbnormalOutput(generation, int(text.size()));
            return;
        }
        storeGenerateMs(line, generation);
        if (const std::optional<QString> summary = diagnosticSummary(line))
            TROVLOG_INFO(Trovlog::session(), "QwenLiveAsr: final %{public}s", *summary);
        pending.resume(text.isEmpty() ? LiveResult::of(Kind::empty)
                                      : LiveResult::makeText(event->candidate, event->hitTokenLimit));
        return;
    }
    case Event::Kind::partial: {
        {
            std::lock_guard lock(m_lock);
            if (m_activeRequestGeneration == generation)
                m_activeLastProgressUptime = now();
        }
        const QString& text = event->candidate.text;
        if (isSingleCharacterDecoderLoop(text, kLoopMinCoreCount, kLoopDominantRatio)) {
            abortAbnormalOutput(generation, int(text.size()));
            return;
        }
        if (pending.onPartial)
            pending.onPartial(event->candidate);
        return;
    }
    case Event::Kind::ready:
        return;
    }
}

} // namespace velmora
