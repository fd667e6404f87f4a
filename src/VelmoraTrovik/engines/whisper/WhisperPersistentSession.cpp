/*
 * Answers callers about one warm whisper-server and stops its processes; launching and the rules
 * for retiring servers are left to the shared State. Both prepare() and followMachine() end in
 * awaitTicket(), which either has an answer at once or waits for a launch. The queries lock the
 * State's mutex, copy what they need and let go before anything is awaited. To drain, the list
 * from detachProcesses() goes through stopAndWaitForExit() and then to forgetDrained().
 */
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSessionInternal.h"

#include <algorithm>
#include <mutex>

namespace velmora {

using Session = WhisperPersistentSession;
using Process = Session::Process;

QString WhisperPersistentSession::FailureStage::diagnosticCode() const
{
    // One overload for each alternative of the variant: std::visit does not compile when a new
    // failure stage has no text here.
    struct Visitor {
        QString operator()(const PreparationUnavailable& stage) const
        {
            return QStringLiteral("prepare-unavailable:") + stage.reason;
        }
        QString operator()(const HttpStatus& stage) const
        {
            return QStringLiteral("http-status:") + QString::number(stage.status);
        }
        QString operator()(const ResponseParse& stage) const
        {
            return QStringLiteral("response-parse:") + QString::number(stage.status);
        }
        QString operator()(const Transport& stage) const
        {
            return QStringLiteral("transport:") + stage.domain + QLatin1Char(':') + QString::number(stage.code);
        }
        QString operator()(const InputUnavailable&) const { return QStringLiteral("input-unavailable"); }
        QString operator()(const PreparationFailed&) const { return QStringLiteral("prepare-failed"); }
        QString operator()(const TimelineMetadataUnavailable&) const
        {
            return QStringLiteral("timeline-metadata-unavailable");
        }
    };
    return std::visit(Visitor{}, value);
}

bool WhisperPersistentSession::FailureStage::isNoProgressTimeout() const
{
    const auto* transport = std::get_if<Transport>(&value);
    // The domain is not compared. sendInference() turns Qt's TimeoutError into kTimedOutCode
    // through timedOut(), so a transport failure that carries Qt's own number for it would not
    // count.
    return transport && transport->code == kTimedOutCode;
}

bool WhisperPersistentSession::FailureStage::isClientError() const
{
    const auto* http = std::get_if<HttpStatus>(&value);
    // For example 400 and 413 count, 404 and 500 do not.
    return http && http->status >= 400 && http->status <= 499 && http->status != 404;
}

WhisperPersistentSession::WhisperPersistentSession(Clock& clock, HttpClient& http,
    Clock::Duration drainTimeout, AddressSource addressSource,
    std::shared_ptr<WhisperServerRecords> serverRecords, MachineProbe machineProbe)
    : m_state(std::make_shared<State>(clock, http, drainTimeout, std::move(addressSource),
        std::move(serverRecords), std::move(machineProbe)))
{
}

WhisperPersistentSession::~WhisperPersistentSession()
{
    // Dropping m_state alone may not end the State, since coroutines still under way hold shared
    // pointers to it; so the servers are stopped explicitly.
    m_state->shutdown();
}

namespace {

// A free function that takes the state by value: the coroutine's frame then owns a share of it,
// and a launch can finish after the session object is gone.
QCoro::Task<Session::PreparationResult> awaitTicket(std::shared_ptr<Session::State> state,
    Session::Configuration configuration, bool followDecoder)
{
    Session::State::Ticket ticket = state->makeTicket(configuration, followDecoder);
    if (ticket.immediate)
        co_return *ticket.immediate;
    Session::PreparationResult result = co_await ticket.task->wait();
    // Only the caller that started the launch clears it; joiners leave it alone.
    if (ticket.generation)
        state->finishPreparation(*ticket.generation);
    co_return result;
}

} // namespace

QCoro::Task<Session::PreparationResult> WhisperPersistentSession::prepare(Configuration configuration)
{
    return awaitTicket(m_state, std::move(configuration), false);
}

QCoro::Task<Session::PreparationResult> WhisperPersistentSession::followMachine(Configuration configuration)
{
    // Held locally because the session may be destroyed while the probe runs; nothing after the
    // first co_await touches `this`.
    const std::shared_ptr<State> state = m_state;
    if (state->machineProbe) {
        auto look = [probe = state->machineProbe] { return probe(); };
        const WhisperMachineState machine = co_await runBlocking(std::move(look));
        WhisperDecoderSetting chosen;
        {
            // The lock ends with this block, before the launch is awaited. The setting and the
            // free memory are stored under the same lock, so no reader holding it sees one without
            // the other.
            std::lock_guard lock(state->mutex);
            chosen = state->tuning.follow(machine);
            state->availableMemory = machine.availableMemoryBytes;
        }
        TROVLOG_INFO(Trovlog::session,
            "WhisperPersistentSession: machine allowed=%d free=%.2f -> threads=%d spin=%d",
            machine.allowedProcessors, machine.freeProcessors, chosen.threads, chosen.spinCount.value_or(-1));
    }
    // Without a probe the flag is false, and this does just what prepare() does.
    auto preparing = awaitTicket(state, std::move(configuration), state->machineProbe != nullptr);
    co_return co_await std::move(preparing);
}

WhisperDecoderSetting WhisperPersistentSession::decoderSetting() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->tuning.current();
}

bool WhisperPersistentSession::hasMatchingProcessOrPreparation(const Configuration& configuration) const
{
    std::lock_guard lock(m_state->mutex);
    return (m_state->active && m_state->active->configuration == configuration && m_state->active->process->isRunning())
           || (m_state->preparing && m_state->preparing->configuration == configuration);
}

bool WhisperPersistentSession::hasReadyServer() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->active && m_state->active->process->isRunning() && m_state->active->isReady;
}

std::optional<Session::ReadyServer> WhisperPersistentSession::readyServer(const Configuration& configuration,
                                                                           quint64 generation) const
{
    std::lock_guard lock(m_state->mutex);
    const auto& active = m_state->active;
    // An equal configuration is not enough: a caller that holds generation 3 gets nothing once the
    // active server carries 4. Checks and copy share one lock, so endpoint, log and decoder belong
    // to the same server.
    if (!active || active->configuration != configuration || !active->isReady || active->generation != generation
        || !active->process->isRunning())
        return std::nullopt;
    return ReadyServer{active->endpoint, active->generation, active->log, active->decoder};
}

QCoro::Task<bool> WhisperPersistentSession::healthIsReady(QUrl url) const
{
    return WhisperServerWire::healthIsReady(m_state->http, std::move(url));
}

std::vector<Process> WhisperPersistentSession::detachProcesses()
{
    return m_state->detach();
}

void WhisperPersistentSession::forgetDrained(const std::vector<Process>& processes)
{
    m_state->forget(processes);
}

void WhisperPersistentSession::shutdown()
{
    m_state->shutdown();
}

QCoro::Task<> WhisperPersistentSession::stopAndWaitForExit(std::vector<Process> processes, Clock::Duration timeout)
{
    if (processes.empty())
        co_return;
    auto work = [processes = std::move(processes), timeout] {
        // A negative timeout counts as zero: whatever still runs after the request to stop is then
        // killed without a wait.
        const Clock::Duration allowed = std::max(timeout, Clock::Duration::zero());
        // Every server is asked to stop before the first wait, so they shut down side by side.
        for (const Process& process : processes) {
            if (process->isRunning())
                whisper_session_detail::terminateOnce(process, allowed);
        }
        // One deadline for all: with 2 s allowed and a first server that takes 1.5 s, the second
        // has 0.5 s left, and the wait does not grow with the number of servers.
        const auto deadline = std::chrono::steady_clock::now() + allowed;
        for (const Process& process : processes) {
            const auto left = std::max<Clock::Duration>(deadline - std::chrono::steady_clock::now(), {});
            process->waitForFinished(left);
        }
        for (const Process& process : processes) {
            if (process->isRunning())
                process->kill();
        }
        // Goes on until each process has exited, killed or not; the hour only bounds a single
        // wait, not the loop.
        for (const Process& process : processes) {
            while (!process->waitForFinished(std::chrono::hours(1))) {
            }
        }
    };
    co_await runBlocking(std::move(work));
}

int WhisperPersistentSession::launchCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->launchCount;
}

int WhisperPersistentSession::completedRequestCount() const
{
    std::lock_guard lock(m_state->mutex);
    // sendInference() raises this only after the answer was parsed, so failed and cancelled
    // requests are left out.
    return m_state->completedRequestCount;
}

int WhisperPersistentSession::secondLaneWinCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->secondLaneWins;
}

bool WhisperPersistentSession::hasSecondLane() const
{
    std::lock_guard lock(m_state->mutex);
    // A lane left from another generation does not count, even while its process still runs.
    return m_state->active && m_state->second && m_state->second->generation == m_state->active->generation
        && m_state->second->isReady && m_state->second->process->isRunning();
}

int WhisperPersistentSession::preparedRequestCount() const
{
    std::lock_guard lock(m_state->mutex);
    // Raised together with completedRequestCount, for requests marked reusedPreparedProcess.
    return m_state->preparedRequestCount;
}

quint64 WhisperPersistentSession::generation() const
{
    return m_state->currentGeneration();
}

} // namespace velmora
