/*
 * Starts, replaces and stops the session's local servers. makeTicket answers with the ready
 * server, joins a launch under way, or starts launchTask, which stops the old servers first,
 * launches a new one and polls its health. Each new launch and each detach raises `generation`; a
 * coroutine back from a wait compares its own number with it to learn whether it was superseded.
 * Servers replaced by a newer launch pass through `drainingProcesses`, so that whoever launches or
 * shuts down next can find them. The mutex is not recursive: functions that lock it themselves
 * must be called without it.
 */
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSessionInternal.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentLogBuffer.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerRecords.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThreadPool>

#include <algorithm>

namespace velmora::whisper_session_detail {

// Compares by identity, so a server that is retired by two paths is listed once. A null process is
// ignored.
void appendUnique(std::vector<Process>& list, const Process& process)
{
    if (process && std::find(list.begin(), list.end(), process) == list.end())
        list.push_back(process);
}

// The backend is tested first: the output of a server on the processors is not searched for Metal
// messages.
WhisperExecutionFailureKind metalFailureKind(const QString& text, WhisperExecutionBackend backend)
{
    return backend == WhisperExecutionBackend::metal
                   && WhisperProcessRunner::stderrIndicatesExplicitMetalFailure(text, backend)
               ? WhisperExecutionFailureKind::metalInitializationOrCompute
               : WhisperExecutionFailureKind::other;
}

void terminateOnce(const Process& process, Clock::Duration grace)
{
    // One list for the whole program, since different sessions and threads may stop servers at
    // once. The entries are weak, so having been signalled keeps no supervisor alive.
    struct Signalled {
        std::mutex mutex;
        std::vector<std::weak_ptr<ProcessSupervisor>> processes;
    };
    // Never destroyed: a session may still stop its server during the process's exit.
    static auto* signalled = new Signalled;
    {
        std::lock_guard lock(signalled->mutex);
        // Entries of destroyed supervisors go on each call; otherwise the list would grow by one
        // with each server ever stopped.
        std::erase_if(signalled->processes,
                      [](const std::weak_ptr<ProcessSupervisor>& held) { return held.expired(); });
        for (const std::weak_ptr<ProcessSupervisor>& held : signalled->processes) {
            if (held.lock() == process)
                return;
        }
        // Noted before the signal and under the same lock as the search: of two threads stopping
        // one server, only the first gets past it. The other may return shortly before the signal
        // is sent.
        signalled->processes.push_back(process);
    }
    // Signals outside the lock, so that stopping one server does not hold up the stop of another.
    process->terminate(grace);
}

// Returns without waiting for the exit. A null process, or one that has ended, needs nothing.
void stop(const Process& process)
{
    if (!process || !process->isRunning())
        return;
    terminateOnce(process, WhisperPersistentSession::kStopGrace);
    // The captured copy is the reference that outlives the caller's. An hour that runs out only
    // starts the next wait, so the worker lets go no sooner than the exit.
    QThreadPool::globalInstance()->start([process] {
        while (!process->waitForFinished(std::chrono::hours(1))) {
        }
    });
}

} // namespace velmora::whisper_session_detail

namespace velmora {

using Session = WhisperPersistentSession;
using Process = Session::Process;
using Kind = WhisperExecutionFailureKind;
using whisper_session_detail::appendUnique;
using whisper_session_detail::metalFailureKind;
using whisper_session_detail::stop;

namespace {

bool isExecutableFile(const QString& path)
{
    // A directory usually has the executable bit too, hence the test for a file.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

// Locks the mutex, so code that already holds it must read `generation` directly.
quint64 Session::State::currentGeneration() const
{
    std::lock_guard lock(mutex);
    return generation;
}

bool Session::State::wantsSecondLane(const Configuration& configuration, const WhisperDecoderSetting& decoder) const
{
    if (!machineProbe || configuration.backend != WhisperExecutionBackend::cpu || decoder.threads < 2
        || decoder.spinCount != WhisperProcessRunner::kRoomySpinCount || !availableMemory)
        return false;
    // A missing model file has size 0, which would put the memory threshold at 0 and let any
    // machine pass; it is refused instead.
    const qint64 model = QFileInfo(configuration.modelPath).size();
    return model > 0 && *availableMemory >= quint64(model) * kSecondLaneMemoryShare;
}

// Signals nothing: the process waits in `drainingProcesses` for whoever takes that list next. The
// caller holds the mutex.
void Session::State::retireSecondLane()
{
    if (second)
        appendUnique(drainingProcesses, second->process);
    second.reset();
}

// Test and mark share one lock, so two callers cannot both launch. Once generation 7 is marked, a
// later call for 7 returns false even if its lane has died. A refusal for want of memory leaves no
// mark, so a later look may still succeed.
bool Session::State::claimSecondLane(quint64 beside)
{
    std::lock_guard lock(mutex);
    if (!active || active->generation != beside || !active->isReady || secondLaunchedBeside == beside
        || !wantsSecondLane(active->configuration, active->decoder))
        return false;
    // The coming launch assigns `second`; a process still held there must be listed first, or it
    // would drop out of those to be stopped.
    retireSecondLane();
    secondLaunchedBeside = beside;
    return true;
}

void Session::State::launchSecondLaneIfWanted(const Configuration& configuration, quint64 beside)
{
    if (!claimSecondLane(beside))
        return;
    (void)secondLaneTask(weak_from_this(), configuration, beside, addressSource, clock, http);
}

// Returns a copy, whose reference keeps the supervisor alive even if the lane is dropped
// meanwhile. Matching the generation keeps a request from the lane of another server.
std::optional<Session::State::SecondLane> Session::State::secondLaneOf(quint64 serverGeneration) const
{
    std::lock_guard lock(mutex);
    if (second && second->generation == serverGeneration && second->isReady && second->process->isRunning())
        return second;
    return std::nullopt;
}

void Session::State::dropSecondLane(const Process& process)
{
    {
        std::lock_guard lock(mutex);
        // Compared by process, so a late failure of an old lane does not remove its successor.
        // `secondLaunchedBeside` stays set: the same active server gets no other lane.
        if (second && second->process == process)
            second.reset();
    }
    stop(process);
}

// Gives one of three answers: `immediate` for a server ready now, `task` alone for a launch
// joined, or `task` with `generation` for a launch begun here. Only the caller that began it gets
// the generation.
Session::State::Ticket Session::State::makeTicket(const Configuration& configuration, bool followDecoder)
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
        // With a server ready at 4 threads and the tuning now at 6, a caller that follows the
        // decoder relaunches it only while no request is in flight; one request on its way keeps
        // the server at 4. A caller that does not follow takes it as it is.
        if (active && active->configuration == configuration && active->isReady && active->process->isRunning()
            && (!followDecoder || active->decoder == decoder || requestsInFlight > 0)) {
            ticket.immediate = PreparationResult::ready(
                ReadyServer{active->endpoint, active->generation, active->log, active->decoder});
            keptGeneration = active->generation;
        }
    }
    // Handled after the lock is released, because claiming the second lane takes the same mutex.
    if (keptGeneration) {
        // A second lane memory did not allow at the server's launch comes
        // with a look that finds room for it.
        if (followDecoder)
            launchSecondLaneIfWanted(configuration, *keptGeneration);
        return ticket;
    }
    {
        // The lock was let go in between, so another caller may have begun a launch. While a
        // server loads, it is both `active`, not yet ready, and `preparing`; the entry in
        // `preparing` is what lets others join it.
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
        // A copy: the list keeps its entries until `forget`, so a shutdown during the drain still
        // finds these servers.
        draining = drainingProcesses;
        if (preparing)
            superseded = preparing->token;
        active.reset();
        preparing.reset();
        // With the number going from 3 to 4, the coroutine of launch 3 finds 4 at its next check
        // and gives up, even if it has not yet seen its token cancelled.
        launchGeneration = ++generation;
        OneShot<PreparationResult> result;
        // The launch, the ticket and later joiners use the same result, so one fulfilment answers
        // them all.
        preparing = PreparingServer{configuration, result, token, launchGeneration};
        ticket.task = result;
        ticket.generation = launchGeneration;
    }
    // Cancelled outside the lock, so that whatever this wakes is free to take the mutex.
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

void Session::State::finishPreparation(quint64 ticketGeneration)
{
    std::lock_guard lock(mutex);
    // A newer launch may have replaced the entry: finishing 4 while 5 is being prepared leaves 5
    // in place.
    if (preparing && preparing->generation == ticketGeneration)
        preparing.reset();
}

// Leaves the session without a server and returns those the caller has to stop. They stay listed
// until `forget`, so a second call may return them again; terminateOnce keeps that from becoming a
// second signal.
std::vector<Process> Session::State::detach()
{
    std::optional<CancellationToken> launch;
    std::vector<Process> processes;
    {
        std::lock_guard lock(mutex);
        // Raised even when nothing runs, so a launch still draining or about to start its server
        // sees that it is superseded.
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

// The caller's vector still holds these processes, so erasing them here cannot destroy a
// supervisor under the mutex.
void Session::State::forget(const std::vector<Process>& processes)
{
    std::lock_guard lock(mutex);
    std::erase_if(drainingProcesses, [&](const Process& held) {
        return std::find(processes.begin(), processes.end(), held) != processes.end();
    });
}

// Signals each server and returns; the exits are awaited on pool threads.
void Session::State::shutdown()
{
    for (const Process& process : detach())
        stop(process);
}

// Returns at once when that server is no longer the active one. Nothing of the session is touched
// after the wait, so the session may be released during it.
QCoro::Task<> Session::State::outputReadOf(quint64 serverGeneration) const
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

void Session::State::clearIfCurrent(quint64 launchGeneration, const Process& process)
{
    std::lock_guard lock(mutex);
    // A retry on another port keeps the generation, so the number alone does not identify the
    // server; the process is compared too. Its entry in `drainingProcesses` makes the next launch
    // wait for its exit.
    if (active && active->generation == launchGeneration && active->process == process) {
        appendUnique(drainingProcesses, process);
        active.reset();
        retireSecondLane();
    }
}

// The 0 for a released session matches no launch, because `generation` is raised before its first
// use and launches start at 1.
quint64 Session::State::generationOf(const std::weak_ptr<State>& weak)
{
    const std::shared_ptr<State> state = weak.lock();
    // A released session counts as moved on.
    return state ? state->currentGeneration() : 0;
}

// Each branch leads to the fulfilment at the end, so callers that wait on the result get an answer
// when the launch was cancelled or the session released, too. The arguments are copies because the
// coroutine outlives the call; `clock` and `http` are references and must outlive it.
QCoro::Task<> Session::State::launchTask(std::weak_ptr<State> weak, Configuration configuration,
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
        // Much can happen during the drain: if launch 4 finds the generation at 5 here, it answers
        // cancelled without starting a process.
        if (token.isCancelled() || generationOf(weak) != launchGeneration) {
            outcome = PreparationResult::failed(Kind::cancelled);
        } else {
            auto launching = launchAndWait(weak, configuration, decoder, launchGeneration, token,
                std::move(addressSource), clock, http, Lane::active);
            outcome = co_await std::move(launching);
            // Only a ready server gets a second lane. Its launch runs up to its first wait before
            // the result below is fulfilled.
            if (outcome.readyServer()) {
                if (const std::shared_ptr<State> state = weak.lock())
                    state->launchSecondLaneIfWanted(configuration, launchGeneration);
            }
        }
    }
    result.fulfil(std::move(outcome));
}

// Takes the active server's generation as its own and raises none. Nobody else holds its token, so
// it is superseded through the generation. A failure is only logged, since the active server goes
// on serving.
QCoro::Task<> Session::State::secondLaneTask(std::weak_ptr<State> weak, Configuration configuration, quint64 beside,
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

// Each round starts a server on a fresh address, publishes it in the state while it is not yet
// ready, then polls its health. It ends as ready, cancelled or failed, or goes round again when
// another program answered on the port.
QCoro::Task<Session::PreparationResult> Session::State::launchAndWait(std::weak_ptr<State> weak,
    Configuration configuration, WhisperDecoderSetting decoder, quint64 launchGeneration, CancellationToken token,
    AddressSource addressSource, Clock& clock, HttpClient& http, Lane lane)
{
    if (!isExecutableFile(configuration.serverBinary) || !isExecutableFile(configuration.cliBinary)
        || !QFileInfo::exists(configuration.modelPath))
        co_return PreparationResult::unavailable(kManagedHelperUnavailable);

    // Has no condition of its own: every round returns except one with a foreign answer and
    // attempts left. If kPortAttempts were 3, rounds 1 and 2 could go on and round 3 would return
    // a failure.
    for (int portAttempt = 1;; ++portAttempt) {
        const WhisperServerWire::Address address = addressSource();
        // New buffers for each attempt, so the verdict on one server does not read the output of
        // the one before.
        auto log = std::make_shared<WhisperPersistentLogBuffer>();
        // Standard error alone, for the reason a server never got ready.
        auto errors = std::make_shared<WhisperPersistentLogBuffer>();

        ProcessLaunch launch;
        launch.program = configuration.serverBinary;
        launch.arguments = WhisperServerWire::serverArguments(configuration.modelPath, configuration.backend,
                                                              configuration.disableFlashAttention, address.port,
                                                              address.requestPath, decoder.threads);
        // Our environment goes in first, so that what the two calls below set in it stands over an
        // inherited value.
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
        // Taken as a reference of its own, since the process's deleter may run after the session's
        // state is gone.
        if (const std::shared_ptr<State> holder = weak.lock())
            records = holder->serverRecords;

        Process process;
        bool superseded = false;
        {
            const std::shared_ptr<State> state = weak.lock();
            if (!state) {
                superseded = true;
            } else {
                // Held from the check through the start to the assignment. Otherwise a detach or a
                // newer launch could come in between and miss a server that has just been started.
                std::lock_guard lock(state->mutex);
                // A lane also needs its active server still in place: that one can be cleared
                // without the generation changing.
                const bool laneGone = lane == Lane::second
                    && (!state->active || state->active->generation != launchGeneration
                        || state->secondLaunchedBeside != launchGeneration);
                if (state->generation != launchGeneration || token.isCancelled() || laneGone) {
                    superseded = true;
                } else if (auto started = ProcessSupervisor::start(std::move(launch), std::move(callbacks), clock)) {
                    ProcessSupervisor* const supervisor = started->release();
                    // The pid is read now, because the deleter needs it after the supervisor has
                    // been destroyed.
                    process = Process(supervisor, [records, pid = supervisor->pid()](ProcessSupervisor* ended) {
                        // Destroying the supervisor reaps the server; its note goes after it.
                        delete ended;
                        if (records)
                            records->noteEnded(pid);
                    });
                    if (lane == Lane::second) {
                        state->second = SecondLane { process, address.inferenceUrl(), launchGeneration, log, false };
                    } else {
                        // Published before it is ready, so that a shutdown can find and stop it
                        // while it loads; `isReady` false keeps makeTicket from handing it out.
                        state->active = ActiveServer{configuration, process, address.inferenceUrl(),
                                                     launchGeneration, log, false, decoder};
                        ++state->launchCount;
                    }
                }
            }
        }
        if (!process)
            co_return PreparationResult::unavailable(superseded ? kHelperSuperseded : kHelperLaunchFailed);
        // `process` is still held here, so the deleter's note of the end cannot come before this
        // note of the start.
        if (records)
            records->noteStarted(process->pid());

        const QUrl health = address.healthUrl();
        const Clock::TimePoint start = clock.monotonicNow();
        bool healthy = false;
        bool foreign = false;
        // The deadline is looked at between probes, so a probe begun just before it may run past
        // it.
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

        // Asked again after the wait: the server may have exited, or the launch been cancelled,
        // while the healthy answer was on its way.
        if (healthy && process->isRunning() && !token.isCancelled()) {
            TROVLOG_INFO(Trovlog::session,
                "WhisperPersistentSession: ready backend=%{public}s threads=%d spin=%d%{public}s",
                toString(configuration.backend), decoder.threads, decoder.spinCount.value_or(-1),
                lane == Lane::second ? " (second lane)" : "");
            if (const std::shared_ptr<State> state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                if (lane == Lane::second) {
                    // The lane may have been retired while it loaded; only the entry that still
                    // holds this process is marked.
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
        // Comes before the retry, so a cancelled or superseded launch tries no other port. A
        // server that answered healthy and then died is not counted as superseded: it goes on to
        // the failure below.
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
        // Searches both output streams, while the log line above shows standard error alone.
        co_return PreparationResult::failed(metalFailureKind(log->string(), configuration.backend));
    }
}

void Session::State::logNotReady(const ProcessSupervisor& process, const WhisperPersistentLogBuffer& errors, bool foreign)
{
    // A zero wait only asks whether the process has ended.
    const std::optional<ProcessResult> ended = process.waitForFinished(Clock::Duration::zero());
    // An exit code is shown as it is; an end by signal 9 becomes 128 + 9 = 137, as shells report
    // it. A process still running, or one with neither value, gives -1.
    const int status = ended ? ended->exitCode.value_or(ended->signal ? 128 + *ended->signal : -1) : -1;
    TROVLOG_ERROR(Trovlog::session,
                  "WhisperPersistentSession: server not ready exited=%{bool}d status=%d foreign=%{bool}d "
                  "stderr tail: %s",
                  ended.has_value(), status, foreign,
                  WhisperProcessRunner::diagnosticTail(errors.string()));
}

} // namespace velmora
