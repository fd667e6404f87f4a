/*
 * Takes one audio request through a ladder of tries and ends it on a single outcome.
 * prepareAndSend does the work shared by the first pass and the restarted pass, and its Step
 * result says whether the attempt is over, preparation failed or an inference result must be
 * judged. run and judgeFirst pick the next rung after the first pass, while restart judges the
 * second. Every way to the command-line run leads through fallBack, which drains the session
 * first. A Ladder serves one run, and its coroutines share the input, configuration and audio
 * duration as members.
 */
#include "VelmoraTrovik/engines/whisper/WhisperServerAttempt.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"

#include <QFileInfo>

#include <variant>

namespace velmora {

namespace {

using Session = WhisperPersistentSession;
using Outcome = WhisperCandidateAttemptOutcome;
using Kind = WhisperExecutionFailureKind;
using Stage = Session::FailureStage;

// False for a success and for a failure of another kind. The ladder asks it about Kind::other, the
// one kind that lets it try again; a cancellation, for example, ends the attempt.
bool isFailure(const Outcome& outcome, Kind kind)
{
    const Kind* failed = std::get_if<Kind>(&outcome.value);
    return failed && *failed == kind;
}

// Needs a sign that the process still answers: an HTTP status or a body that could not be parsed.
// A 500 qualifies, a 4xx does not, and a transport failure does not either, as it shows no answer.
bool isSameProcessRetryable(const std::optional<Stage>& stage)
{
    return stage && !stage->isClientError()
        && (std::holds_alternative<Stage::HttpStatus>(stage->value)
            || std::holds_alternative<Stage::ResponseParse>(stage->value));
}

// Builds the results of passes that stop before any inference is sent; send hands on the session's
// own result instead. The stage stays empty for a cancellation, which has no failure to diagnose.
Session::AttemptResult resultOf(
    Outcome outcome, bool reused, qint64 prepareMs, std::optional<Stage> stage = {})
{
    Session::AttemptResult result;
    result.outcome = std::move(outcome);
    result.reusedPreparedProcess = reused;
    result.prepareMilliseconds = prepareMs;
    result.failureStage = std::move(stage);
    return result;
}

QString diagnosticCode(const std::optional<Stage>& stage)
{
    return stage ? stage->diagnosticCode() : QStringLiteral("unknown");
}

// The server refused the request itself (logged here): it is fine and stays
// warm, and no other way would get a different answer.
bool isRefused(const Session::AttemptResult& result)
{
    if (!result.failureStage || !result.failureStage->isClientError())
        return false;
    TROVLOG_ERROR(Trovlog::session, "WhisperService: execution=helper refused reason=%{public}s",
        result.failureStage->diagnosticCode());
    return true;
}

// The state of one run of the ladder.
class Ladder {
public:
    Ladder(WhisperServerAttempt::Operations operations, WhisperServerAttempt::Input input,
        WhisperServerAttempt::AudioDurationProvider audioDuration,
        WhisperServerAttempt::CommandLineRun commandLineRun, Clock& clock)
        : m_ops(std::move(operations))
        , m_input(std::move(input))
        , m_audioDuration(std::move(audioDuration))
        , m_commandLineRun(std::move(commandLineRun))
        , m_clock(clock)
    {
        // Built once, because the reuse check, the preparation, the request and the ready-server
        // lookup must all speak of the same configuration.
        m_configuration.cliBinary = m_input.cliBinary;
        m_configuration.serverBinary = m_input.serverBinary;
        m_configuration.modelPath = m_input.modelPath;
        m_configuration.backend = m_input.executionBackend.value_or(WhisperExecutionBackend::cpu);
        m_configuration.disableFlashAttention = m_input.disableFlashAttention;
    }

    QCoro::Task<Outcome> run()
    {
        auto stepping = prepareAndSend();
        Step step = co_await std::move(stepping);
        if (const auto* ended = std::get_if<Outcome>(&step))
            co_return *ended;
        if (const auto* failed = std::get_if<PreparationFailed>(&step)) {
            // fallBack serves a cancelled attempt too: it drains the session, sees the
            // cancellation and returns without starting the command line.
            if (cancelled())
                co_return co_await fallBack(failed->result);
            co_return co_await restart(*failed->result.failureStage);
        }
        co_return co_await judgeFirst(std::get<Session::AttemptResult>(step));
    }

private:
    // Without a control the attempt can't be cancelled. The answer can change at every co_await,
    // so it is asked again after the suspensions.
    bool cancelled() const { return m_input.control && m_input.control->isCancelled(); }

    qint64 millisecondsSince(Clock::TimePoint start) const
    {
        // Cuts off the fraction: 1.9 ms counts as 1.
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.monotonicNow() - start).count();
    }

    // The duration comes from the audio file's header, read on a worker.
    QCoro::Task<> refreshDuration()
    {
        // Clears the value of an earlier pass, so that a request without timeline bounds carries
        // no duration.
        if (!m_input.enforceAudioTimelineBounds || !m_audioDuration) {
            m_duration = std::nullopt;
            co_return;
        }
        // The job owns copies of the provider and the path, so the worker thread reads no member
        // of this object.
        auto read = [duration = m_audioDuration, path = m_input.audioPath] { return duration(path); };
        auto reading = runBlocking(std::move(read));
        m_duration = co_await std::move(reading);
    }

    // An ordinary preparation failure: the first try restarts after it, a restart falls back.
    struct PreparationFailed {
        // Its failureStage is always set, which is why run may dereference it without a check.
        Session::AttemptResult result;
    };
    // Either the outcome that ends the attempt, a preparation failure to act on, or the
    // inference result to judge.
    using Step = std::variant<Outcome, PreparationFailed, Session::AttemptResult>;

    // Prepares (or reuses) the server and sends the audio once.
    QCoro::Task<Step> prepareAndSend()
    {
        auto measuring = refreshDuration();
        co_await std::move(measuring);
        // Taken after the duration is read, so that prepareMs doesn't include the time spent on
        // the audio header.
        const Clock::TimePoint start = m_clock.monotonicNow();
        if (cancelled())
            co_return Step(returned(resultOf(Outcome::failed(Kind::cancelled), false, 0)));
        // A missing file never reaches the server. The fallback's outcome comes back as the ending
        // Outcome, so neither run nor restart starts the command line a second time.
        if (!QFileInfo::exists(m_input.audioPath)) {
            const Session::AttemptResult missing
                = resultOf(Outcome::failed(Kind::other), false, 0, Stage::inputUnavailable());
            Outcome fellBack = co_await fallBack(missing);
            co_return Step(std::move(fellBack));
        }

        // Asked before prepare, so that it tells of a process or preparation that was already
        // there and not of one this pass starts.
        const bool reused = m_ops.hasMatchingProcessOrPreparation(m_configuration);
        auto preparing = m_ops.prepare(m_configuration);
        const Session::PreparationResult preparation = co_await std::move(preparing);
        const qint64 prepareMs = millisecondsSince(start);
        // A cancellation during the preparation ends the attempt without a drain, and the session
        // keeps what it prepared.
        if (cancelled())
            co_return Step(returned(resultOf(Outcome::failed(Kind::cancelled), reused, prepareMs)));

        // An unavailable preparation goes straight to the command line; only an ordinary
        // preparation failure leads to a restart.
        if (const auto* unavailable
            = std::get_if<Session::PreparationResult::Unavailable>(&preparation.value)) {
            const Session::AttemptResult failed = resultOf(Outcome::failed(Kind::other), reused, prepareMs,
                Stage::preparationUnavailable(unavailable->reason));
            Outcome fellBack = co_await fallBack(failed);
            co_return Step(std::move(fellBack));
        }
        if (const auto* kind = std::get_if<Kind>(&preparation.value)) {
            Session::AttemptResult failed
                = resultOf(Outcome::failed(*kind), reused, prepareMs, Stage::preparationFailed());
            // Any kind but Kind::other, such as a cancellation, is final and is returned as it is.
            if (*kind != Kind::other)
                co_return Step(returned(failed));
            PreparationFailed ordinary { std::move(failed) };
            co_return Step(std::move(ordinary));
        }
        // Both failure cases have returned above, so a ready server is what remains. The reference
        // points into preparation, which stays in this coroutine's frame until send is done.
        Session::AttemptResult sent = co_await send(*preparation.readyServer(), reused, prepareMs);
        co_return Step(std::move(sent));
    }

    // Every helper below takes references: the caller's objects live until the awaited call ends.
    QCoro::Task<Session::AttemptResult> send(
        const Session::ReadyServer& server, bool reused, qint64 prepareMs)
    {
        Session::InferenceRequest request;
        request.audioPath = m_input.audioPath;
        request.language = m_input.language;
        request.initialPrompt = m_input.initialPrompt;
        request.ready = server;
        request.configuration = m_configuration;
        // A plain pointer, null when there is no control; the shared pointer in m_input keeps the
        // object alive during the call.
        request.processControl = m_input.control.get();
        request.reusedPreparedProcess = reused;
        request.prepareMilliseconds = prepareMs;
        request.inferenceTimeout = m_input.inferenceTimeout;
        request.enforceAudioTimelineBounds = m_input.enforceAudioTimelineBounds;
        request.segmentTimestamps = m_input.segmentTimestamps;
        request.audioDurationMilliseconds = m_duration;
        auto sending = m_ops.sendInference(std::move(request));
        Session::AttemptResult result = co_await std::move(sending);
        // When metalUsed is not set, the control keeps what it observed before.
        if (m_input.control && result.metalUsed)
            m_input.control->setObservedMetal(result.metalUsed);
        co_return result;
    }

    // Ends the attempt on the server's own outcome.
    Outcome returned(const Session::AttemptResult& result) const
    {
        TROVLOG_INFO(Trovlog::session,
            "WhisperService: execution=helper reused=%{bool}d prepareMs=%ld fallback=none",
            result.reusedPreparedProcess, result.prepareMilliseconds);
        return result.outcome;
    }

    // The order of the checks matters: final results leave first, so that past the Kind::other and
    // refusal checks only ordinary failures are left to retry.
    QCoro::Task<Outcome> judgeFirst(const Session::AttemptResult& first)
    {
        if (first.failureStage && first.failureStage->isNoProgressTimeout()) {
            // The server stalled; another wait would only double the delay.
            TROVLOG_ERROR(
                Trovlog::session, "WhisperService: persistent inference made no progress before timeout");
            co_return first.outcome;
        }
        // Success leaves here too, along with the failures that no retry may follow.
        if (!isFailure(first.outcome, Kind::other))
            co_return returned(first);
        if (isRefused(first))
            co_return returned(first);
        // The generation is needed to find the same process again. A 500 with a generation is
        // resent there, and a 500 without one goes on to a restart. After a cancellation it
        // reaches fallBack below, which drains and reports it.
        if (isSameProcessRetryable(first.failureStage) && first.serverGeneration && !cancelled())
            co_return co_await sameProcessRetry(first);
        if (first.failureStage && WhisperServerAttempt::isRestartable(*first.failureStage)) {
            if (cancelled())
                co_return co_await fallBack(first);
            co_return co_await restart(*first.failureStage);
        }
        // Reached by failures with no stage or with one that a restart can't help.
        co_return co_await fallBack(first);
    }

    QCoro::Task<Outcome> sameProcessRetry(const Session::AttemptResult& first)
    {
        TROVLOG_ERROR(Trovlog::session,
            "WhisperService: execution=helper sameProcessRetry=1 reason=%{public}s",
            diagnosticCode(first.failureStage));
        auto measuring = refreshDuration();
        co_await std::move(measuring);
        // Ties the retry to the process that gave the first answer, so a server started since then
        // is not mistaken for it.
        const quint64 generation = *first.serverGeneration;
        const std::optional<Session::ReadyServer> server = m_ops.readyServer(m_configuration, generation);
        if (server) {
            auto probing = m_ops.healthIsReady(WhisperServerAttempt::healthUrl(server->endpoint));
            const bool healthy = co_await std::move(probing);
            // Looked up again because the process may have ended or been replaced while the probe
            // was awaited.
            if (healthy && m_ops.readyServer(m_configuration, generation)) {
                // Nothing was prepared for this send, hence reused and 0 ms.
                const Session::AttemptResult second = co_await send(*server, true, 0);
                if (!isFailure(second.outcome, Kind::other) || isRefused(second))
                    co_return returned(second);
                if (second.failureStage && WhisperServerAttempt::isRestartable(*second.failureStage)
                    && !cancelled())
                    co_return co_await restart(*second.failureStage);
                co_return co_await fallBack(second);
            }
        }
        // The process is gone or not healthy, so no second send took place and the first failure
        // remains the cause.
        co_return co_await restart(*first.failureStage);
    }

    // Reached at most once in a run, since nothing it calls leads back to it; that bounds the
    // ladder. The cause belongs to the caller's result, which outlives the await.
    QCoro::Task<Outcome> restart(const Stage& cause)
    {
        // Must precede prepareAndSend, which could otherwise reuse the process that has just
        // failed.
        auto draining = m_ops.drain();
        co_await std::move(draining);
        TROVLOG_ERROR(Trovlog::session, "WhisperService: execution=helper restartRetry=1 reason=%{public}s",
            cause.diagnosticCode());
        auto stepping = prepareAndSend();
        Step step = co_await std::move(stepping);
        if (const auto* ended = std::get_if<Outcome>(&step))
            co_return *ended;
        // A second preparation failure falls back instead of restarting again.
        if (const auto* failed = std::get_if<PreparationFailed>(&step))
            co_return co_await fallBack(failed->result);
        const Session::AttemptResult& again = std::get<Session::AttemptResult>(step);
        if (isFailure(again.outcome, Kind::other) && !isRefused(again))
            co_return co_await fallBack(again);
        co_return returned(again);
    }

    QCoro::Task<Outcome> fallBack(const Session::AttemptResult& current)
    {
        // Drains before looking at the cancellation, so a cancelled attempt also stops its server,
        // and a cancellation that arrives during the drain still keeps the command line from
        // starting.
        auto draining = m_ops.drain();
        co_await std::move(draining);
        if (cancelled())
            co_return Outcome::failed(Kind::cancelled);
        TROVLOG_ERROR(Trovlog::session, "WhisperService: execution=cli helperFallback=%{public}s",
            diagnosticCode(current.failureStage));
        auto running = m_commandLineRun();
        co_return co_await std::move(running);
    }

    WhisperServerAttempt::Operations m_ops;
    WhisperServerAttempt::Input m_input;
    WhisperServerAttempt::AudioDurationProvider m_audioDuration;
    WhisperServerAttempt::CommandLineRun m_commandLineRun;
    Clock& m_clock;
    Session::Configuration m_configuration;
    // Read anew before each send; empty when bounds are not enforced or there is no provider.
    std::optional<double> m_duration;
};

} // namespace

WhisperServerAttempt::Operations WhisperServerAttempt::Operations::of(Session& session)
{
    Operations ops;
    ops.hasMatchingProcessOrPreparation = [&session](const Session::Configuration& configuration) {
        return session.hasMatchingProcessOrPreparation(configuration);
    };
    ops.prepare = [&session](Session::Configuration configuration) {
        return session.prepare(std::move(configuration));
    };
    ops.sendInference
        = [&session](Session::InferenceRequest request) { return session.sendInference(std::move(request)); };
    ops.readyServer = [&session](const Session::Configuration& configuration, quint64 generation) {
        return session.readyServer(configuration, generation);
    };
    ops.healthIsReady = [&session](QUrl url) { return session.healthIsReady(std::move(url)); };
    // This lambda is a coroutine that uses its capture after the wait, so the std::function
    // holding it must live until the task ends. The Ladder's m_ops does.
    ops.drain = [&session]() -> QCoro::Task<> {
        // The same list serves the stop and the forgetting, so a process started during the wait
        // is not forgotten with the old ones.
        const std::vector<Session::Process> processes = session.detachProcesses();
        auto stopping = Session::stopAndWaitForExit(processes, kDrainTimeout);
        co_await std::move(stopping);
        session.forgetDrained(processes);
    };
    return ops;
}

bool WhisperServerAttempt::isRestartable(const Session::FailureStage& stage)
{
    if (std::holds_alternative<Stage::Transport>(stage.value))
        return !stage.isNoProgressTimeout();
    // Must come before the HttpStatus test, because a refusal is an HTTP status as well: 404 gives
    // false here, 503 gives true below. Unavailable input or preparation matches nothing and gives
    // false.
    if (stage.isClientError())
        return false;
    return std::holds_alternative<Stage::HttpStatus>(stage.value)
        || std::holds_alternative<Stage::ResponseParse>(stage.value)
        || std::holds_alternative<Stage::PreparationFailed>(stage.value);
}

QUrl WhisperServerAttempt::healthUrl(const QUrl& inferenceEndpoint)
{
    QUrl url = inferenceEndpoint;
    QString path = url.path();
    // Replaces the last path segment and keeps the rest of the URL: "/v1/inference" becomes
    // "/v1/health", "/inference" becomes "/health", and an empty path also gives "/health".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    path = (slash < 0 ? QString() : path.left(slash)) + QStringLiteral("/health");
    url.setPath(path);
    return url;
}

QCoro::Task<WhisperCandidateAttemptOutcome> WhisperServerAttempt::run(Operations operations, Input input,
    AudioDurationProvider audioDuration, CommandLineRun commandLineRun, Clock& clock)
{
    // Lives in this coroutine's frame, so the member coroutines can use it until the last one
    // ends. The clock is held by reference and must outlive the run.
    Ladder ladder(
        std::move(operations), std::move(input), std::move(audioDuration), std::move(commandLineRun), clock);
    auto running = ladder.run();
    co_return co_await std::move(running);
}

} // namespace velmora
