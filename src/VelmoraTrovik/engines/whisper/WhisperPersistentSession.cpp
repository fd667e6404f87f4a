#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraTrovik/engines/whisper/WhisperDecodeLimits.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentLogBuffer.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerExchange.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerRecords.h"
#include "VelmoraTrovik/engines/whisper/WhisperTimelineEvidence.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace velmora {

using Session = WhisperPersistentSession;
using Process = Session::Process;
using Kind = WhisperExecutionFailureKind;

namespace {

constexpr qsizetype kAnswerTailBytes = 1000;

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

void appendUnique(std::vector<Process>& list, const Process& process)
{
    if (process && std::find(list.begin(), list.end(), process) == list.end())
        list.push_back(process);
}

Kind metalFailureKind(const QString& text, WhisperExecutionBackend backend)
{
    return backend == WhisperExecutionBackend::metal
                   && WhisperProcessRunner::stderrIndicatesExplicitMetalFailure(text, backend)
               ? Kind::metalInitializationOrCompute
               : Kind::other;
}

// Sends a server its SIGTERM, once: whisper-server takes a second one as an
// emergency exit (status 1) instead of its graceful shutdown. Several ways
// may stop the same server (a cancelled request, the session's shutdown, a
// drain); the first one signals and arms the kill after `grace`, the others
// only wait (and kill what still runs after their own time-out).
void terminateOnce(const Process& process, Clock::Duration grace)
{
    struct Signalled {
        std::mutex mutex;
        std::vector<std::weak_ptr<ProcessSupervisor>> processes;
    };
    // Never destroyed: a session may still stop its server during the process's exit.
    static auto* signalled = new Signalled;
    {
        std::lock_guard lock(signalled->mutex);
        std::erase_if(signalled->processes,
                      [](const std::weak_ptr<ProcessSupervisor>& held) { return held.expired(); });
        for (const std::weak_ptr<ProcessSupervisor>& held : signalled->processes) {
            if (held.lock() == process)
                return;
        }
        signalled->processes.push_back(process);
    }
    process->terminate(grace);
}

// SIGTERM now, SIGKILL after the grace. A worker keeps the last reference
// until the child is gone, so whoever drops the process never blocks on it.
void stop(const Process& process)
{
    if (!process || !process->isRunning())
        return;
    terminateOnce(process, Session::kStopGrace);
    QThreadPool::globalInstance()->start([process] {
        while (!process->waitForFinished(std::chrono::hours(1))) {
        }
    });
}

} // namespace

// Everything the session guards, shared with its launch coroutines, which hold
// it only weakly across their waits.
struct WhisperPersistentSession::State : std::enable_shared_from_this<State> {
    struct ActiveServer {
        Configuration configuration;
        Process process;
        QUrl endpoint;
        quint64 generation = 0;
        std::shared_ptr<WhisperPersistentLogBuffer> log;
        bool isReady = false;
        WhisperDecoderSetting decoder;
    };
    struct PreparingServer {
        Configuration configuration;
        OneShot<PreparationResult> result;
        CancellationToken token;
        quint64 generation = 0;
    };
    // A one-thread server beside a roomy active one, in a session of its own
    // (see WhisperPersistentSession::secondLaneWinCount).
    struct SecondLane {
        Process process;
        QUrl endpoint;
        quint64 generation = 0; // the active server's it runs beside
        std::shared_ptr<WhisperPersistentLogBuffer> log;
        bool isReady = false;
    };
    enum class Lane { active, second };
    struct Ticket {
        std::optional<PreparationResult> immediate;
        std::optional<OneShot<PreparationResult>> task;
        std::optional<quint64> generation;
    };

    State(Clock& c, HttpClient& h, Clock::Duration drain, AddressSource source,
        std::shared_ptr<WhisperServerRecords> records, MachineProbe probe)
        : clock(c)
        , http(h)
        , drainTimeout(drain)
        , addressSource(source ? std::move(source) : AddressSource(&WhisperServerWire::randomAddress))
        , serverRecords(std::move(records))
        , machineProbe(std::move(probe))
    {
    }

    Clock& clock;
    HttpClient& http;
    const Clock::Duration drainTimeout;
    const AddressSource addressSource;
    const std::shared_ptr<WhisperServerRecords> serverRecords;
    const MachineProbe machineProbe;

    mutable std::mutex mutex;
    std::optional<ActiveServer> active;
    std::optional<PreparingServer> preparing;
    std::optional<SecondLane> second;
    // The active server beside which a second lane was last launched: one
    // launch for each, whether it gets ready or not.
    std::optional<quint64> secondLaunchedBeside;
    // What the last look found the system could give.
    std::optional<quint64> availableMemory;
    int secondLaneWins = 0;
    std::vector<Process> drainingProcesses;
    quint64 generation = 0;
    int launchCount = 0;
    int completedRequestCount = 0;
    int preparedRequestCount = 0;
    WhisperDecoderTuning tuning { WhisperProcessRunner::decoderThreads() };
    // Requests between their start and their answer, on any server.
    int requestsInFlight = 0;

    quint64 currentGeneration() const
    {
        std::lock_guard lock(mutex);
        return generation;
    }

    // Whether a server launched with `decoder` gets a second lane: only on
    // the processors, with the roomy spin (a processor to spare beyond the
    // server's threads), and where the system can give another copy of the
    // model and more. Under the mutex.
    bool wantsSecondLane(const Configuration& configuration, const WhisperDecoderSetting& decoder) const
    {
        if (!machineProbe || configuration.backend != WhisperExecutionBackend::cpu || decoder.threads < 2
            || decoder.spinCount != WhisperProcessRunner::kRoomySpinCount || !availableMemory)
            return false;
        const qint64 model = QFileInfo(configuration.modelPath).size();
        return model > 0 && *availableMemory >= quint64(model) * kSecondLaneMemoryShare;
    }

    // Under the mutex: the second lane goes with its server.
    void retireSecondLane()
    {
        if (second)
            appendUnique(drainingProcesses, second->process);
        second.reset();
    }

    // Whether a second lane is to be launched beside the ready server of
    // `beside` now; if so, it is counted as launched.
    bool claimSecondLane(quint64 beside)
    {
        std::lock_guard lock(mutex);
        if (!active || active->generation != beside || !active->isReady || secondLaunchedBeside == beside
            || !wantsSecondLane(active->configuration, active->decoder))
            return false;
        retireSecondLane();
        secondLaunchedBeside = beside;
        return true;
    }

    // Launches the second lane beside the ready server of `beside` when it
    // wants one. Not under the mutex: the launch runs on this thread until
    // its first wait.
    void launchSecondLaneIfWanted(const Configuration& configuration, quint64 beside)
    {
        if (!claimSecondLane(beside))
            return;
        (void)secondLaneTask(weak_from_this(), configuration, beside, addressSource, clock, http);
    }

    // The second lane of `serverGeneration`, ready and running, if there is one.
    std::optional<SecondLane> secondLaneOf(quint64 serverGeneration) const
    {
        std::lock_guard lock(mutex);
        if (second && second->generation == serverGeneration && second->isReady && second->process->isRunning())
            return second;
        return std::nullopt;
    }

    // A second lane that failed a request, or never got ready, goes.
    void dropSecondLane(const Process& process)
    {
        {
            std::lock_guard lock(mutex);
            if (second && second->process == process)
                second.reset();
        }
        stop(process);
    }

    // `followDecoder`: a ready server with another decoder setting than the
    // one wanted now is relaunched, when no request is on its way to it.
    Ticket makeTicket(const Configuration& configuration, bool followDecoder)
    {
        Ticket ticket;
        std::vector<Process> draining;
        std::optional<CancellationToken> superseded;
        CancellationToken token;
        quint64 launchGeneration = 0;
        WhisperDecoderSetting decoder;
        std::optional<WhisperDecoderSetting> relaunchedFrom;
        std::optional<quint64> keptGeneration;
        {
            std::lock_guard lock(mutex);
            decoder = tuning.current();
            if (active && active->configuration == configuration && active->isReady && active->process->isRunning()
                && (!followDecoder || active->decoder == decoder || requestsInFlight > 0)) {
                ticket.immediate = PreparationResult::ready(
                    ReadyServer{active->endpoint, active->generation, active->log, active->decoder});
                keptGeneration = active->generation;
            }
        }
        if (keptGeneration) {
            // A second lane memory did not allow at the server's launch comes
            // with a look that finds room for it.
            if (followDecoder)
                launchSecondLaneIfWanted(configuration, *keptGeneration);
            return ticket;
        }
        {
            std::lock_guard lock(mutex);
            // A launch under way is joined whatever its setting: superseding it
            // would fail a request that waits for it.
            if (preparing && preparing->configuration == configuration) {
                ticket.task = preparing->result;
                return ticket;
            }
            if (active && active->configuration == configuration && active->decoder != decoder)
                relaunchedFrom = active->decoder;
            // A server that is ready but dead, serves another configuration or
            // another decoder setting, is retired here; the new launch stops it
            // before it starts.
            if (active)
                appendUnique(drainingProcesses, active->process);
            retireSecondLane();
            draining = drainingProcesses;
            if (preparing)
                superseded = preparing->token;
            active.reset();
            preparing.reset();
            launchGeneration = ++generation;
            OneShot<PreparationResult> result;
            preparing = PreparingServer{configuration, result, token, launchGeneration};
            ticket.task = result;
            ticket.generation = launchGeneration;
        }
        if (superseded)
            superseded->cancel();
        if (relaunchedFrom)
            TROVLOG_INFO(Trovlog::session,
                "WhisperPersistentSession: relaunching for the machine threads=%d->%d spin=%d->%d",
                relaunchedFrom->threads, decoder.threads, relaunchedFrom->spinCount.value_or(-1),
                decoder.spinCount.value_or(-1));
        // Started outside the lock: the launch runs on this thread until its first wait.
        (void)launchTask(weak_from_this(), configuration, decoder, std::move(draining), launchGeneration, token,
            *ticket.task, drainTimeout, addressSource, clock, http);
        return ticket;
    }

    void finishPreparation(quint64 ticketGeneration)
    {
        std::lock_guard lock(mutex);
        if (preparing && preparing->generation == ticketGeneration)
            preparing.reset();
    }

    std::vector<Process> detach()
    {
        std::optional<CancellationToken> launch;
        std::vector<Process> processes;
        {
            std::lock_guard lock(mutex);
            ++generation;
            if (preparing)
                launch = preparing->token;
            preparing.reset();
            if (active)
                appendUnique(drainingProcesses, active->process);
            active.reset();
            retireSecondLane();
            processes = drainingProcesses;
        }
        if (launch)
            launch->cancel();
        return processes;
    }

    void forget(const std::vector<Process>& processes)
    {
        std::lock_guard lock(mutex);
        std::erase_if(drainingProcesses, [&](const Process& held) {
            return std::find(processes.begin(), processes.end(), held) != processes.end();
        });
    }

    void shutdown()
    {
        for (const Process& process : detach())
            stop(process);
    }

    // Resumes once the server of `serverGeneration`, while it is the active one,
    // has had its output read into its log up to now.
    QCoro::Task<> outputReadOf(quint64 serverGeneration) const
    {
        Process process;
        {
            std::lock_guard lock(mutex);
            if (active && active->generation == serverGeneration)
                process = active->process;
        }
        if (!process)
            co_return;
        auto read = process->outputRead();
        // The wait holds nothing of the server: a drain may end it meanwhile.
        process.reset();
        co_await std::move(read);
    }

    void clearIfCurrent(quint64 launchGeneration, const Process& process)
    {
        std::lock_guard lock(mutex);
        if (active && active->generation == launchGeneration && active->process == process) {
            appendUnique(drainingProcesses, process);
            active.reset();
            retireSecondLane();
        }
    }

    static quint64 generationOf(const std::weak_ptr<State>& weak)
    {
        const std::shared_ptr<State> state = weak.lock();
        // A released session counts as moved on.
        return state ? state->currentGeneration() : 0;
    }

    static QCoro::Task<> launchTask(std::weak_ptr<State> weak, Configuration configuration,
        WhisperDecoderSetting decoder, std::vector<Process> draining, quint64 launchGeneration, CancellationToken token,
        OneShot<PreparationResult> result, Clock::Duration drainTimeout, AddressSource addressSource,
        Clock& clock, HttpClient& http)
    {
        PreparationResult outcome = PreparationResult::unavailable(kHelperReleased);
        if (!weak.expired()) {
            // The old server is gone before the new one binds a port and loads a model.
            auto stopping = stopAndWaitForExit(draining, drainTimeout);
            co_await std::move(stopping);
            if (auto state = weak.lock())
                state->forget(draining);
            if (token.isCancelled() || generationOf(weak) != launchGeneration) {
                outcome = PreparationResult::failed(Kind::cancelled);
            } else {
                auto launching = launchAndWait(weak, configuration, decoder, launchGeneration, token,
                    std::move(addressSource), clock, http, Lane::active);
                outcome = co_await std::move(launching);
                if (outcome.readyServer()) {
                    if (const std::shared_ptr<State> state = weak.lock())
                        state->launchSecondLaneIfWanted(configuration, launchGeneration);
                }
            }
        }
        result.fulfil(std::move(outcome));
    }

    // The second lane's launch, beside the server of `beside`: one thread,
    // in a session of its own. It ends with that server.
    static QCoro::Task<> secondLaneTask(std::weak_ptr<State> weak, Configuration configuration, quint64 beside,
        AddressSource addressSource, Clock& clock, HttpClient& http)
    {
        const WhisperDecoderSetting decoder { 1, WhisperProcessRunner::kDecoderSpinCount };
        auto launching = launchAndWait(
            weak, configuration, decoder, beside, CancellationToken(), std::move(addressSource), clock, http, Lane::second);
        const PreparationResult outcome = co_await std::move(launching);
        if (!outcome.readyServer())
            TROVLOG_INFO(Trovlog::session, "WhisperPersistentSession: no second lane beside generation %llu",
                static_cast<unsigned long long>(beside));
    }

    // Launches a server and waits until it answers its health probe. The
    // active one becomes `active`; a second lane runs beside the active
    // server of `launchGeneration` and goes with it.
    static QCoro::Task<PreparationResult> launchAndWait(std::weak_ptr<State> weak,
        Configuration configuration, WhisperDecoderSetting decoder, quint64 launchGeneration, CancellationToken token,
        AddressSource addressSource, Clock& clock, HttpClient& http, Lane lane)
    {
        if (!isExecutableFile(configuration.serverBinary) || !isExecutableFile(configuration.cliBinary)
            || !QFileInfo::exists(configuration.modelPath))
            co_return PreparationResult::unavailable(kManagedHelperUnavailable);

        for (int portAttempt = 1;; ++portAttempt) {
            const WhisperServerWire::Address address = addressSource();
            auto log = std::make_shared<WhisperPersistentLogBuffer>();
            // Standard error alone, for the reason a server never got ready.
            auto errors = std::make_shared<WhisperPersistentLogBuffer>();

            ProcessLaunch launch;
            launch.program = configuration.serverBinary;
            launch.arguments = WhisperServerWire::serverArguments(configuration.modelPath, configuration.backend,
                                                                  configuration.disableFlashAttention, address.port,
                                                                  address.requestPath, decoder.threads);
            const QProcessEnvironment ours = QProcessEnvironment::systemEnvironment();
            for (const QString& key : ours.keys())
                launch.environment.insert(key, ours.value(key));
            WhisperProcessRunner::configureManagedRuntime(launch, configuration.cliBinary);
            WhisperProcessRunner::configureDecoderWaits(launch, decoder.spinCount);
            // Its share of the processors is then its own where the kernel
            // shares them between sessions first: racing the active server's
            // threads in their group, it would take its turns from theirs.
            launch.sessionOfItsOwn = lane == Lane::second;
            launch.terminateGrace = kStopGrace;
            // The log buffer keeps the recent output; the result need not hoard it.
            launch.outputLimit = 0;
            ProcessCallbacks callbacks;
            callbacks.onStandardOutput = [log](const QByteArray& data) { log->append(data); };
            callbacks.onStandardError = [log, errors](const QByteArray& data) {
                log->append(data);
                errors->append(data);
            };
            // The server is noted in the runtime folder while it runs, so that a
            // start after a crash of ours can end it.
            std::shared_ptr<WhisperServerRecords> records;
            if (const std::shared_ptr<State> holder = weak.lock())
                records = holder->serverRecords;

            Process process;
            bool superseded = false;
            {
                const std::shared_ptr<State> state = weak.lock();
                if (!state) {
                    superseded = true;
                } else {
                    std::lock_guard lock(state->mutex);
                    const bool laneGone = lane == Lane::second
                        && (!state->active || state->active->generation != launchGeneration
                            || state->secondLaunchedBeside != launchGeneration);
                    if (state->generation != launchGeneration || token.isCancelled() || laneGone) {
                        superseded = true;
                    } else if (auto started = ProcessSupervisor::start(std::move(launch), std::move(callbacks), clock)) {
                        ProcessSupervisor* const supervisor = started->release();
                        process = Process(supervisor, [records, pid = supervisor->pid()](ProcessSupervisor* ended) {
                            // Destroying the supervisor reaps the server; its note goes after it.
                            delete ended;
                            if (records)
                                records->noteEnded(pid);
                        });
                        if (lane == Lane::second) {
                            state->second = SecondLane { process, address.inferenceUrl(), launchGeneration, log, false };
                        } else {
                            state->active = ActiveServer{configuration, process, address.inferenceUrl(),
                                                         launchGeneration, log, false, decoder};
                            ++state->launchCount;
                        }
                    }
                }
            }
            if (!process)
                co_return PreparationResult::unavailable(superseded ? kHelperSuperseded : kHelperLaunchFailed);
            if (records)
                records->noteStarted(process->pid());

            const QUrl health = address.healthUrl();
            const Clock::TimePoint start = clock.monotonicNow();
            bool healthy = false;
            bool foreign = false;
            while (process->isRunning() && clock.monotonicNow() - start < kHealthDeadline && !token.isCancelled()
                   && generationOf(weak) == launchGeneration) {
                auto probe = WhisperServerWire::probeHealth(http, health);
                const WhisperServerWire::Health answer = co_await std::move(probe);
                if (answer == WhisperServerWire::Health::ready) {
                    healthy = true;
                    break;
                }
                if (answer == WhisperServerWire::Health::foreign) {
                    foreign = true;
                    break;
                }
                const Result<void> slept = co_await sleepFor(clock, kHealthInterval, token);
                if (!slept)
                    break;
            }

            if (healthy && process->isRunning() && !token.isCancelled()) {
                TROVLOG_INFO(Trovlog::session,
                    "WhisperPersistentSession: ready backend=%{public}s threads=%d spin=%d%{public}s",
                    toString(configuration.backend), decoder.threads, decoder.spinCount.value_or(-1),
                    lane == Lane::second ? " (second lane)" : "");
                if (const std::shared_ptr<State> state = weak.lock()) {
                    std::lock_guard lock(state->mutex);
                    if (lane == Lane::second) {
                        if (state->second && state->second->process == process)
                            state->second->isReady = true;
                    } else if (state->active && state->active->generation == launchGeneration
                        && state->active->process == process) {
                        state->active->isReady = true;
                    }
                }
                // Handed out even if the session moved on; the request then sees a stale generation.
                co_return PreparationResult::ready(ReadyServer{address.inferenceUrl(), launchGeneration, log, decoder});
            }

            if (const std::shared_ptr<State> state = weak.lock()) {
                if (lane == Lane::second)
                    state->dropSecondLane(process);
                else
                    state->clearIfCurrent(launchGeneration, process);
            }
            stop(process);
            if (token.isCancelled() || (!healthy && generationOf(weak) != launchGeneration))
                co_return PreparationResult::failed(Kind::cancelled);
            if (foreign && portAttempt < kPortAttempts) {
                // Something else answers on this port (whisper-server lets another
                // one of the same user share it): ours would get only part of the requests.
                TROVLOG_ERROR(Trovlog::session,
                              "WhisperPersistentSession: another program answers on port %d; trying another",
                              int(address.port));
                continue;
            }
            // The verdict reads what the server wrote: wait until it has ended
            // and its output is all read (stop() ends it within the grace).
            auto ending = process->finished();
            (void)co_await std::move(ending);
            logNotReady(*process, *errors, foreign);
            co_return PreparationResult::failed(metalFailureKind(log->string(), configuration.backend));
        }
    }

    // whisper-server exits with status 0 on an argument or a language it does
    // not know (an older build, say) and explains only on standard error.
    static void logNotReady(const ProcessSupervisor& process, const WhisperPersistentLogBuffer& errors, bool foreign)
    {
        const std::optional<ProcessResult> ended = process.waitForFinished(Clock::Duration::zero());
        const int status = ended ? ended->exitCode.value_or(ended->signal ? 128 + *ended->signal : -1) : -1;
        TROVLOG_ERROR(Trovlog::session,
                      "WhisperPersistentSession: server not ready exited=%{bool}d status=%d foreign=%{bool}d "
                      "stderr tail: %s",
                      ended.has_value(), status, foreign,
                      WhisperProcessRunner::diagnosticTail(errors.string()));
    }
};

QString WhisperPersistentSession::FailureStage::diagnosticCode() const
{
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
    return transport && transport->code == kTimedOutCode;
}

bool WhisperPersistentSession::FailureStage::isClientError() const
{
    const auto* http = std::get_if<HttpStatus>(&value);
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
    m_state->shutdown();
}

namespace {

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
    const std::shared_ptr<State> state = m_state;
    if (state->machineProbe) {
        auto look = [probe = state->machineProbe] { return probe(); };
        const WhisperMachineState machine = co_await runBlocking(std::move(look));
        WhisperDecoderSetting chosen;
        {
            std::lock_guard lock(state->mutex);
            chosen = state->tuning.follow(machine);
            state->availableMemory = machine.availableMemoryBytes;
        }
        TROVLOG_INFO(Trovlog::session,
            "WhisperPersistentSession: machine allowed=%d free=%.2f -> threads=%d spin=%d",
            machine.allowedProcessors, machine.freeProcessors, chosen.threads, chosen.spinCount.value_or(-1));
    }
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
        const Clock::Duration allowed = std::max(timeout, Clock::Duration::zero());
        for (const Process& process : processes) {
            if (process->isRunning())
                terminateOnce(process, allowed);
        }
        const auto deadline = std::chrono::steady_clock::now() + allowed;
        for (const Process& process : processes) {
            const auto left = std::max<Clock::Duration>(deadline - std::chrono::steady_clock::now(), {});
            process->waitForFinished(left);
        }
        for (const Process& process : processes) {
            if (process->isRunning())
                process->kill();
        }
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
    return m_state->active && m_state->second && m_state->second->generation == m_state->active->generation
        && m_state->second->isReady && m_state->second->process->isRunning();
}

int WhisperPersistentSession::preparedRequestCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->preparedRequestCount;
}

quint64 WhisperPersistentSession::generation() const
{
    return m_state->currentGeneration();
}

namespace {

// One request sent to a server and its second lane at once.
struct LaneRace {
    enum Lane { active = 0, second = 1 };
    // Which answer is taken: the active server's, whatever it is, or the
    // second lane's when it is an answer with a good status.
    OneShot<int> settled;
    std::atomic<bool> activeDropped { false };
    std::atomic<bool> secondDropped { false };
    std::optional<WhisperServerExchange::Result> results[2];
    // Called when the second lane fails on its own (not by its drop),
    // whenever that is.
    std::function<void()> secondFailed;
};

QCoro::Task<> runLane(QCoro::Task<WhisperServerExchange::Result> exchange, std::shared_ptr<LaneRace> race,
    LaneRace::Lane lane)
{
    WhisperServerExchange::Result result = co_await std::move(exchange);
    const bool answered = result && result->status >= 200 && result->status <= 299;
    const bool dropped = !result && result.error() == QNetworkReply::OperationCanceledError;
    race->results[lane] = std::move(result);
    if (lane == LaneRace::active || answered)
        race->settled.fulfil(lane);
    else if (!dropped)
        race->secondFailed();
}

} // namespace

QCoro::Task<Session::AttemptResult> WhisperPersistentSession::sendInference(InferenceRequest request)
{
    const std::shared_ptr<State> state = m_state;
    AttemptResult result;
    result.reusedPreparedProcess = request.reusedPreparedProcess;
    result.prepareMilliseconds = request.prepareMilliseconds;
    result.serverGeneration = request.ready.generation;

    const WhisperProcessControl* control = request.processControl;
    const CancellationToken cancellation = request.cancellation;
    const auto cancelled = [control, cancellation] {
        return (control && control->isCancelled()) || cancellation.isCancelled();
    };

    // A slice's audio is read whole and made into the upload on a worker: a
    // long slice, or a disk that is slow to answer, does not hold up the
    // thread that asked.
    struct Upload {
        QString boundary;
        QByteArray body;
        Clock::Duration overallBound {};
        std::optional<double> audioMilliseconds;
    };
    auto readUpload = [path = request.audioPath, language = request.language, prompt = request.initialPrompt,
                          timestamps = request.enforceAudioTimelineBounds ? WhisperTimestamps::segmentsAndTokens
                              : request.segmentTimestamps                 ? WhisperTimestamps::segments
                                                                          : WhisperTimestamps::none]()
                          -> std::optional<Upload> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray audio = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        file.close();
        Upload upload;
        upload.audioMilliseconds = WhisperDecodeLimits::wavMilliseconds(audio);
        upload.overallBound = WhisperDecodeLimits::overallBound(upload.audioMilliseconds, audio.size());
        upload.boundary = WhisperServerWire::newBoundary();
        upload.body = WhisperServerWire::multipartBody(audio, language, prompt, upload.boundary, timestamps);
        return upload;
    };
    const std::optional<Upload> upload = co_await runBlocking(std::move(readUpload));
    if (!upload) {
        result.outcome = WhisperCandidateAttemptOutcome::failed(Kind::other);
        result.failureStage = FailureStage::inputUnavailable();
        co_return result;
    }
    // Cancelled while the audio was read: nothing has reached the server, which stays as it was.
    if (cancelled()) {
        result.outcome = WhisperCandidateAttemptOutcome::failed(Kind::cancelled);
        co_return result;
    }
    const QString& boundary = upload->boundary;
    const QByteArray& body = upload->body;

    // On its way from here to its answer: a look at the machine does not
    // relaunch the server under it.
    struct InFlight {
        explicit InFlight(std::shared_ptr<State> held)
            : state(std::move(held))
        {
            std::lock_guard lock(state->mutex);
            ++state->requestsInFlight;
        }
        ~InFlight()
        {
            std::lock_guard lock(state->mutex);
            --state->requestsInFlight;
        }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
        std::shared_ptr<State> state;
    };
    const InFlight inFlight(state);
    const Clock::TimePoint sentAt = state->clock.monotonicNow();
    const Clock::Duration timeout
        = std::max(request.inferenceTimeout.value_or(kDefaultInferenceTimeout), kMinimumInferenceTimeout);

    const std::shared_ptr<WhisperPersistentLogBuffer> log
        = request.ready.log ? request.ready.log : std::make_shared<WhisperPersistentLogBuffer>();
    const qint64 logPosition = log->totalByteCount();

    // A cancelled call abandons the upload instead of waiting for the answer.
    // The server prints a progress line as it decodes (every few per cent):
    // the time-out counts from the last one, so a slow machine's long slice
    // is waited for and a stalled server is not, whatever else it prints.
    // However it moves, the request ends by the overall bound of its audio.
    const auto movedOn = [log, seen = log->progressLineCount()]() mutable {
        const qint64 printed = log->progressLineCount();
        if (printed == seen)
            return false;
        seen = printed;
        return true;
    };
    Clock& clock = state->clock;
    const auto overdue = [&clock, deadline = clock.monotonicNow() + upload->overallBound] {
        return clock.monotonicNow() >= deadline;
    };
    const QByteArray contentType = QByteArray("multipart/form-data; boundary=") + boundary.toUtf8();
    const auto idleTimeout = std::chrono::ceil<std::chrono::milliseconds>(timeout);
    const std::optional<State::SecondLane> lane = state->secondLaneOf(request.ready.generation);
    WhisperServerExchange::Result exchanged;
    bool secondAnswered = false;
    const bool raced = lane.has_value();
    if (!lane) {
        auto exchange = WhisperServerExchange::post(
            request.ready.endpoint, contentType, body, idleTimeout, cancelled, movedOn, overdue);
        exchanged = co_await std::move(exchange);
    } else {
        // Both at once; the request the other answer makes needless is
        // dropped, which ends its decode. A dropped request is asked about
        // its drop first: its poll may come after this call has returned,
        // when the caller's process control may be gone.
        const auto race = std::make_shared<LaneRace>();
        race->secondFailed = [weak = std::weak_ptr<State>(state), process = lane->process] {
            if (const std::shared_ptr<State> held = weak.lock())
                held->dropSecondLane(process);
        };
        (void)runLane(WhisperServerExchange::post(request.ready.endpoint, contentType, body, idleTimeout,
                          [cancelled, race] { return race->activeDropped || cancelled(); }, movedOn, overdue),
            race, LaneRace::active);
        const auto laneMovedOn = [laneLog = lane->log, seen = lane->log->progressLineCount()]() mutable {
            const qint64 printed = laneLog->progressLineCount();
            if (printed == seen)
                return false;
            seen = printed;
            return true;
        };
        (void)runLane(WhisperServerExchange::post(lane->endpoint, contentType, body, idleTimeout,
                          [cancelled, race] { return race->secondDropped || cancelled(); }, laneMovedOn, overdue),
            race, LaneRace::second);
        const int first = co_await race->settled.wait();
        secondAnswered = first == LaneRace::second;
        (secondAnswered ? race->activeDropped : race->secondDropped) = true;
        exchanged = std::move(*race->results[first]);
        if (secondAnswered)
            TROVLOG_INFO(Trovlog::session, "WhisperPersistentSession: the second lane answered first");
    }
    // The server's output reaches its log on a thread of its own: what it wrote
    // before it answered or went away (a GPU in use, a failed compute) is read
    // in before the log decides the verdict.
    if (!secondAnswered) {
        auto outputRead = state->outputReadOf(request.ready.generation);
        co_await std::move(outputRead);
    }

    const bool metalSeen = !secondAnswered && WhisperServerWire::actualMetalUse(log->string());
    if (!exchanged) {
        const QNetworkReply::NetworkError error = exchanged.error();
        const bool timedOut = error == QNetworkReply::TimeoutError;
        const bool isCancelled = error == QNetworkReply::OperationCanceledError || cancelled();
        // A server that made no progress, or a request given up, takes the whole session with it.
        if (timedOut || isCancelled)
            state->shutdown();
        result.metalUsed = metalSeen;
        if (isCancelled) {
            result.outcome = WhisperCandidateAttemptOutcome::failed(Kind::cancelled);
            co_return result;
        }
        result.outcome = WhisperCandidateAttemptOutcome::failed(
            metalFailureKind(log->string(logPosition), request.configuration.backend));
        result.failureStage = timedOut ? FailureStage::timedOut()
                                       : FailureStage::transport(FailureStage::kTransportDomain, int(error));
        co_return result;
    }

    QByteArray answer = std::move(exchanged->body);
    if (cancelled() || state->currentGeneration() != request.ready.generation) {
        result.outcome = WhisperCandidateAttemptOutcome::failed(Kind::cancelled);
        co_return result;
    }
    const int status = exchanged->status;
    if (status < 200 || status > 299) {
        const QString text = log->string(logPosition) + QLatin1Char('\n') + QString::fromUtf8(answer.right(kAnswerTailBytes));
        result.outcome = WhisperCandidateAttemptOutcome::failed(metalFailureKind(text, request.configuration.backend));
        result.metalUsed = metalSeen;
        result.failureStage = FailureStage::httpStatus(status);
        co_return result;
    }
    result.metalUsed = metalSeen;
    // The answer of a long slice runs to megabytes of JSON: it is read on a
    // worker, so the thread that asked keeps turning meanwhile.
    struct Parsed {
        bool timelineUsable = true;
        std::optional<WhisperCandidateAttemptOutcome> outcome;
    };
    auto parse = [answer = std::move(answer), language = request.language,
                     bounds = request.enforceAudioTimelineBounds,
                     duration = request.audioDurationMilliseconds]() mutable {
        Parsed read;
        if (bounds && !WhisperTimelineEvidence::hasUsableTimelineEvidence(answer, duration)) {
            read.timelineUsable = false;
            return read;
        }
        read.outcome = WhisperServerWire::parseResponse(answer, language, bounds ? duration : std::nullopt);
        return read;
    };
    const Parsed read = co_await runBlocking(std::move(parse));
    if (!read.timelineUsable) {
        result.outcome = WhisperCandidateAttemptOutcome::failed(Kind::other);
        result.failureStage = FailureStage::timelineMetadataUnavailable();
        co_return result;
    }
    const std::optional<WhisperCandidateAttemptOutcome>& parsed = read.outcome;
    if (!parsed) {
        result.outcome = WhisperCandidateAttemptOutcome::failed(Kind::other);
        result.failureStage = FailureStage::responseParse(status);
        co_return result;
    }
    result.outcome = *parsed;
    result.metalUsed = request.configuration.backend == WhisperExecutionBackend::metal && metalSeen;
    TROVLOG_INFO(Trovlog::session, "WhisperPersistentSession: completed reused=%{bool}d metalUsed=%{bool}d",
                 request.reusedPreparedProcess, *result.metalUsed);
    {
        std::lock_guard lock(state->mutex);
        ++state->completedRequestCount;
        if (request.reusedPreparedProcess)
            ++state->preparedRequestCount;
        if (secondAnswered)
            ++state->secondLaneWins;
        // The decode's speed tells the next look at the machine what load it
        // met. Not where the second lane raced it: load that came during the
        // decode is then the lane's to meet, and the roomy setting that
        // keeps the lane stays.
        if (upload->audioMilliseconds && !raced)
            state->tuning.noteDecode(request.ready.decoder, *upload->audioMilliseconds / 1000.0,
                std::chrono::duration<double>(state->clock.monotonicNow() - sentAt).count());
    }
    co_return result;
}

} // namespace velmora
