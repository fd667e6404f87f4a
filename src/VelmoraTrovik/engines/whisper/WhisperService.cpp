/*
 * Transcribes one audio file with whisper and reports the outcome together with the backend that
 * did the work. A worker thread first looks up the binaries and lets the policy pick a backend;
 * the attempt then goes through the persistent server when the request has a session and a server
 * binary was found, else straight to whisper-cli. A Metal failure is tried once more on the CPU.
 * One process control is shared by both attempts and carries cancellation into them. Blocking jobs
 * are counted for the whole process, so a caller can wait for them before it destroys the objects
 * they point to.
 */
#include "VelmoraTrovik/engines/whisper/WhisperService.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/engines/whisper/WhisperDecodeLimits.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerAttempt.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerWire.h"
#include "VelmoraTrovik/engines/whisper/WhisperTimelineEvidence.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUuid>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace velmora {

namespace {

using Outcome = WhisperCandidateAttemptOutcome;
using Kind = WhisperExecutionFailureKind;

// For runs that end before any backend was tried. The CPU named here is a placeholder for the
// required field; selectionReason and failureKind tell what happened.
WhisperService::SelectedBackendCandidateResult unavailableResult(Kind kind)
{
    WhisperService::SelectedBackendCandidateResult result;
    result.outcome = WhisperService::CandidateTranscribeOutcome::failed();
    result.requestedBackend = WhisperExecutionBackend::cpu;
    result.selectionReason = WhisperService::kRuntimeUnavailableReason;
    result.failureKind = kind;
    return result;
}

bool isFailure(const Outcome& outcome, Kind kind)
{
    // get_if gives null when the outcome holds a candidate or is empty, so both count as no
    // failure of this kind.
    const Kind* failed = std::get_if<Kind>(&outcome.value);
    return failed && *failed == kind;
}

// Removes both output files of one run, whichever way the run ends.
class OutputFiles {
public:
    // The suffixes must match what whisper-cli appends to the base it gets with "-of"; otherwise
    // the reads find nothing and the real files stay behind. The file manager is kept by reference
    // and has to outlive this object.
    OutputFiles(const QString& base, GateFileManager& files)
        : text(base + QStringLiteral(".txt")), json(base + QStringLiteral(".json")), m_files(files)
    {
    }
    ~OutputFiles()
    {
        // The gate publishes a receipt either way; a refusal changes nothing here.
        ExecuteSafetyGate::removePermanently(text, m_files);
        ExecuteSafetyGate::removePermanently(json, m_files);
    }
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    const QString text;
    const QString json;

private:
    GateFileManager& m_files;
};

// The blocking work of every service handed to worker threads and not ended.
struct BlockingWork {
    std::mutex mutex;
    std::condition_variable ended;
    // Guarded by mutex. It counts jobs of all services together, so one service's wait also covers
    // the work of the others.
    int inFlight = 0;
};

BlockingWork& blockingWork()
{
    // Allocated once and never deleted, so a worker that ends while the process is already tearing
    // down its statics still finds a live mutex.
    static auto* work = new BlockingWork;
    return *work;
}

// Counts one piece of blocking work from its hand-over to the pool (a job
// still queued counts too) until the work, captured with it, is released
// on the worker.
class BlockingWorkInFlight {
public:
    BlockingWorkInFlight()
    {
        std::lock_guard lock(blockingWork().mutex);
        ++blockingWork().inFlight;
    }
    // Moving hands the count over instead of adding to it: however often the closure is moved on
    // its way to the worker, one job stays one, and the emptied sources do nothing when destroyed.
    BlockingWorkInFlight(BlockingWorkInFlight&& other) noexcept
        : m_counted(std::exchange(other.m_counted, false))
    {
    }
    BlockingWorkInFlight(const BlockingWorkInFlight&) = delete;
    BlockingWorkInFlight& operator=(const BlockingWorkInFlight&) = delete;
    BlockingWorkInFlight& operator=(BlockingWorkInFlight&&) = delete;
    ~BlockingWorkInFlight() { end(); }

    // Once the work no longer touches what the service was given.
    void end()
    {
        // The exchange makes a second call do nothing, so a job that ended itself by hand is not
        // subtracted again by the destructor. A job that is dropped unrun or throws is still
        // subtracted there.
        if (!std::exchange(m_counted, false))
            return;
        BlockingWork& work = blockingWork();
        std::lock_guard lock(work.mutex);
        // Waiters are woken only at zero: with two jobs in flight, the first to end leaves 1 and
        // wakes nobody.
        if (--work.inFlight == 0)
            work.ended.notify_all();
    }

private:
    bool m_counted = true;
};

// None means the file could not be opened; a file that exists but is empty gives an empty array.
std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::optional<QString> readUtf8(const QString& path)
{
    const std::optional<QByteArray> bytes = readAll(path);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion to QString is what runs the decoder, so hasError() has to be asked after this
    // line. Malformed text is refused as a whole rather than returned with replacement characters.
    QString text = decoder(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

// Keeps pointers to all three arguments without owning them. Copies of the service, such as those
// captured by worker jobs, share them, so they must outlive every job still in flight. The two
// providers start as the real lookups and can be replaced.
WhisperService::WhisperService(WhisperBackendPolicy& policy, Clock& clock, GateFileManager& files)
    : binaryPathProvider(&WhisperService::resolveWhisperBinary)
    , audioDurationMillisecondsProvider(&WhisperService::audioDurationMilliseconds)
    , backendPolicy(&policy)
    , clock(&clock)
    , files(&files)
{
}

// Returns true as soon as nothing is in flight, at once if that is already so, and false when the
// limit passes first. New work can still be handed over afterwards, so the caller has to stop
// starting runs before it relies on the answer.
bool WhisperService::waitForBlockingWorkToEnd(std::chrono::milliseconds limit)
{
    BlockingWork& work = blockingWork();
    std::unique_lock lock(work.mutex);
    return work.ended.wait_for(lock, limit, [&work] { return work.inFlight == 0; });
}

std::optional<QString> WhisperService::resolveWhisperBinary()
{
    return WhisperRuntimeManager::resolveWhisperCli(
        std::nullopt, WhisperRuntimeManager::currentCpuArchitecture());
}

// Divides frames by the rate: 48000 frames at 16000 Hz give 3000 ms. A header that cannot be read,
// or a rate or frame count of zero or less, gives none, which also keeps the division from a zero
// rate.
std::optional<double> WhisperService::audioDurationMilliseconds(const QString& audioPath)
{
    const Result<WavFileInfo> info = readWavInfo(audioPath);
    if (!info || info->sampleRate <= 0 || info->frames <= 0)
        return std::nullopt;
    return double(info->frames) / double(info->sampleRate) * 1000.0;
}

// Trusts the error's own classification only after a Metal attempt. A CPU run or one without a
// named backend always gives other, so it cannot be taken for a Metal failure and set off the CPU
// retry.
WhisperExecutionFailureKind WhisperService::executionFailureKind(
    const Error& error, std::optional<WhisperExecutionBackend> attemptedBackend)
{
    if (attemptedBackend != WhisperExecutionBackend::metal)
        return Kind::other;
    if (const auto* execution = error.as<WhisperProcessExecutionError>())
        return execution->classifiedFailure;
    return Kind::other;
}

// Selects, attempts, retries on the CPU if Metal itself failed, then sums up. Failures come back
// inside the result, with failureKind set.
QCoro::Task<WhisperService::SelectedBackendCandidateResult>
WhisperService::transcribeCandidateUsingSelectedBackend(Request request, CancellationToken cancellation) const
{
    // The coroutine works on its own copy from here on, so its suspended steps do not reach back
    // into this object. The objects behind the copied pointers must still live.
    const WhisperService self = *this;
    auto control = std::make_shared<WhisperProcessControl>();
    // The work sees the caller's cancellation only through the control and the session.
    WhisperPersistentSession* const session = request.persistentSession;
    // Registered before the first check, so a cancellation that arrives at any later step reaches
    // both the running child and the session. The session is a bare pointer and has to outlive
    // this run.
    CancellationRegistration registration = cancellation.onCancel([control, session] {
        control->cancel();
        if (session)
            session->shutdown();
    });

    if (control->isCancelled())
        co_return unavailableResult(Kind::cancelled);

    // Without a binary the other fields keep their defaults, so binary has to be checked before
    // the selection is used.
    struct Selected {
        std::optional<QString> binary;
        std::optional<QString> server;
        WhisperBackendPolicy::Selection selection;
        int selectionMs = 0;
    };
    // The lookup touches the disk and the policy may hash the model: not on the caller's thread.
    auto select = [self, request, inFlight = BlockingWorkInFlight()]() mutable {
        // The inner lambda lets the early return for a missing binary leave the lookup and still
        // pass through end() below.
        Selected selected = [&] {
            Selected found;
            found.binary = self.binaryPathProvider ? self.binaryPathProvider() : std::nullopt;
            if (!found.binary)
                return found;
            if (request.persistentSession)
                found.server = WhisperRuntimeManager::resolveServer(*found.binary);
            // Gives server runs an ID of their own, so the policy can keep them apart from
            // command-line runs of the same model and language.
            const QString contractID = found.server
                ? request.invocationContractID + kPersistentServerContractSuffix
                : request.invocationContractID;
            // The clock starts after the binaries were found, so selectionMs holds the policy's
            // time alone and not the disk lookup.
            const Clock::TimePoint start = self.clock->monotonicNow();
            found.selection = self.backendPolicy->select(
                *found.binary, request.modelPath, request.language, request.initialPrompt, contractID);
            found.selectionMs = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(self.clock->monotonicNow() - start)
                    .count());
            return found;
        }();
        inFlight.end();
        return selected;
    };
    const Selected selected = co_await runBlocking(std::move(select));
    // Cancellation is asked first, so a run the caller stopped is not reported as a missing
    // binary.
    if (!selected.binary)
        co_return unavailableResult(control->isCancelled() ? Kind::cancelled : Kind::other);

    const WhisperBackendPolicy::Selection& selection = selected.selection;
    WhisperExecutionBackend attemptBackend = selection.backend;
    auto attempt = self.transcribeCandidateAttempt(
        request, *selected.binary, selected.server, attemptBackend, control);
    Outcome outcome = co_await std::move(attempt);

    bool usedCPUFallback = false;
    // The retry happens at most once, and only for a failure of Metal itself: a missing model or a
    // failed CPU run would fail the same way again. It reuses the binaries found above and the
    // same control, so cancelling still works during it.
    if (isFailure(outcome, Kind::metalInitializationOrCompute)
        && selection.backend == WhisperExecutionBackend::metal && !control->isCancelled()) {
        attemptBackend = WhisperExecutionBackend::cpu;
        auto onCpu = self.transcribeCandidateAttempt(
            request, *selected.binary, selected.server, attemptBackend, control);
        outcome = co_await std::move(onCpu);
        usedCPUFallback = true;
    }
    // Overrides even a finished transcript: a caller that cancelled gets cancelled, never a late
    // candidate.
    if (control->isCancelled())
        outcome = Outcome::failed(Kind::cancelled);

    SelectedBackendCandidateResult result;
    if (const auto* candidate = std::get_if<RecognitionCandidate>(&outcome.value)) {
        result.outcome = CandidateTranscribeOutcome::candidate(*candidate);
    } else if (const auto* kind = std::get_if<Kind>(&outcome.value)) {
        result.outcome = CandidateTranscribeOutcome::failed();
        result.failureKind = *kind;
    } else {
        // The remaining case is a run that worked but found no speech; it carries no failureKind.
        result.outcome = CandidateTranscribeOutcome::empty();
    }
    // Keeps the policy's choice, not the last attempt's. When Metal fails and the CPU retry
    // succeeds, this stays metal while usedCPUFallback is true.
    result.requestedBackend = selection.backend;
    result.metalUsed = control->observedMetal();
    // What was seen of the process outranks what was asked for. With nothing seen, a successful
    // CPU attempt may be reported as cpu, but a Metal attempt leaves effectiveBackend unassigned,
    // since asking for Metal does not prove it was used.
    if (result.metalUsed) {
        result.effectiveBackend
            = *result.metalUsed ? WhisperExecutionBackend::metal : WhisperExecutionBackend::cpu;
    } else if (attemptBackend == WhisperExecutionBackend::cpu && !result.outcome.isFailed()) {
        result.effectiveBackend = WhisperExecutionBackend::cpu;
    }
    result.selectionReason = selection.reason;
    result.profileID = selection.profileID;
    result.selectionMs = selected.selectionMs;
    result.usedCPUFallback = usedCPUFallback;
    co_return result;
}

// Takes its arguments by value because the coroutine and the jobs it starts go on after the
// caller's expression has ended.
QCoro::Task<WhisperCandidateAttemptOutcome> WhisperService::transcribeCandidateAttempt(Request request,
    QString binary, std::optional<QString> server, std::optional<WhisperExecutionBackend> executionBackend,
    std::shared_ptr<WhisperProcessControl> control) const
{
    const WhisperService self = *this;
    // whisper-cli blocks its thread until the child exits.
    WhisperServerAttempt::CommandLineRun commandLine =
        [self, request, binary, executionBackend, control]() -> QCoro::Task<WhisperCandidateAttemptOutcome> {
        auto run = [self, request, binary, executionBackend, control,
                       inFlight = BlockingWorkInFlight()]() mutable {
            WhisperCandidateAttemptOutcome outcome
                = self.commandLineRun(request, binary, executionBackend, *control);
            // Ended after the last use of self's pointers; the closure itself may be released
            // somewhat later.
            inFlight.end();
            return outcome;
        };
        auto blocking = runBlocking(std::move(run));
        co_return co_await std::move(blocking);
    };
    // Both are needed: a session without a server binary has nothing to launch, and a server
    // binary without a session has no one to keep it running.
    if (!request.persistentSession || !server) {
        auto running = commandLine();
        co_return co_await std::move(running);
    }

    WhisperServerAttempt::Input input;
    input.audioPath = request.audioPath;
    input.language = request.language;
    input.initialPrompt = request.initialPrompt;
    input.cliBinary = binary;
    input.serverBinary = *server;
    input.modelPath = request.modelPath;
    input.executionBackend = executionBackend;
    input.disableFlashAttention = request.disableFlashAttention;
    input.enforceAudioTimelineBounds = request.enforceAudioTimelineBounds;
    input.segmentTimestamps = request.segmentTimestamps;
    input.inferenceTimeout = request.persistentInferenceTimeout;
    // The same control as the command-line path, so one cancel reaches whichever of the two is at
    // work.
    input.control = control;
    auto attempt = WhisperServerAttempt::run(WhisperServerAttempt::Operations::of(*request.persistentSession),
        std::move(input), self.audioDurationMillisecondsProvider, std::move(commandLine), *self.clock);
    co_return co_await std::move(attempt);
}

// Builds the whisper-cli call whose files OutputFiles expects: "-otxt" for the transcript and a
// JSON file for timeline and language, both named after outputBase.
QStringList WhisperService::commandLineArguments(const Request& request, const QString& outputBase,
    std::optional<WhisperExecutionBackend> executionBackend) const
{
    QStringList arguments { QStringLiteral("-m"), request.modelPath, QStringLiteral("-f"), request.audioPath,
        QStringLiteral("-l"), request.language, QStringLiteral("-t"),
        QString::number(WhisperProcessRunner::decoderThreads()) };
    // The text file holds no timestamps either way; without "-nt" the
    // decoder follows the speech from window to window.
    if (!request.segmentTimestamps)
        arguments << QStringLiteral("-nt");
    // Progress lines while it decodes: the sign of work its idle limit waits on.
    arguments << QStringLiteral("-pp") << QStringLiteral("-otxt")
              << (request.enforceAudioTimelineBounds ? QStringLiteral("-ojf") : QStringLiteral("-oj"))
              << QStringLiteral("-of") << outputBase;
    // An executionBackend of none compares unequal to cpu, so the tool then keeps its own default
    // device.
    if (executionBackend == WhisperExecutionBackend::cpu)
        arguments << QStringLiteral("-ng");
    if (request.disableFlashAttention)
        arguments << QStringLiteral("-nfa");
    if (request.initialPrompt) {
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*request.initialPrompt);
        // Cuts by whole visible characters, so an emoji or accented letter at the limit is not
        // split. A blank prompt adds no option, since "--prompt" needs a value after it.
        if (!trimmed.isEmpty())
            arguments << QStringLiteral("--prompt") << Graphemes::prefix(trimmed, kMaximumPromptLength);
    }
    return arguments;
}

// Blocks the calling thread until the child has ended, so it belongs on a worker. The checks go
// from cheap to costly, and cancellation is asked again around each long step. Missing files and a
// missing binary give other, which never leads to a CPU retry.
WhisperCandidateAttemptOutcome WhisperService::commandLineRun(const Request& request,
    const std::optional<QString>& binary, std::optional<WhisperExecutionBackend> executionBackend,
    WhisperProcessControl& control) const
{
    if (control.isCancelled())
        return Outcome::failed(Kind::cancelled);
    if (!binary) {
        TROVLOG_ERROR(Trovlog::session, "WhisperService: whisper-cli not found");
        return Outcome::failed(Kind::other);
    }
    if (!QFileInfo::exists(request.modelPath)) {
        TROVLOG_ERROR(
            Trovlog::session, "WhisperService: model missing %s", QFileInfo(request.modelPath).fileName());
        return Outcome::failed(Kind::other);
    }
    if (!QFileInfo::exists(request.audioPath)) {
        TROVLOG_ERROR(Trovlog::session, "WhisperService: audio missing");
        return Outcome::failed(Kind::other);
    }
    // The tool writes the transcript beside this base; the private folder (0700)
    // keeps other users from reading it or planting files under its name.
    const std::expected<QString, FileError> folder
        = AppFolders(AppFolderRoots::fromSystem()).privateTemporaryFolder();
    if (!folder) {
        TROVLOG_ERROR(Trovlog::session, "WhisperService: no private temporary folder");
        return Outcome::failed(Kind::other);
    }
    // A new UUID for each run keeps parallel runs from writing over each other's output, and from
    // deleting it when they end.
    const QString outputBase
        = *folder + QStringLiteral("/velmora-whisper-") + UuidText::format(QUuid::createUuid());
    // Declared before the process starts, so each return below removes the files, including those
    // a failed or cancelled run left half written.
    const OutputFiles outputs(outputBase, *files);

    const QStringList arguments = commandLineArguments(request, outputBase, executionBackend);
    if (control.isCancelled())
        return Outcome::failed(Kind::cancelled);

    // Two limits work together: the idle one ends a child that has gone quiet, the overall one a
    // child that keeps reporting but never finishes. The audio's length may be unknown, so the
    // file size is passed as well.
    const WhisperProcessRunner::Limits limits { kCommandLineIdleTimeout,
        WhisperDecodeLimits::overallBound(
            audioDurationMillisecondsProvider ? audioDurationMillisecondsProvider(request.audioPath) : std::nullopt,
            QFileInfo(request.audioPath).size()) };
    // A processRunner that was set replaces the real process. It gets neither the control nor the
    // limits, so a cancellation during it is noticed only after it returns.
    const Result<QString> ran = processRunner ? processRunner(*binary, arguments)
                                              : WhisperProcessRunner::runProcess(*binary, arguments, &control,
                                                  executionBackend, limits, *clock);
    if (!ran) {
        TROVLOG_ERROR(
            Trovlog::session, "WhisperService: process failed %s", ran.error().message(AppLanguage::en));
        // Checked before the classification, so a child that ended because the caller stopped it
        // does not count as a Metal failure.
        if (control.isCancelled() || ran.error().isCancelled())
            return Outcome::failed(Kind::cancelled);
        return Outcome::failed(executionFailureKind(ran.error(), executionBackend));
    }
    if (control.isCancelled())
        return Outcome::failed(Kind::cancelled);

    // Both files are read here, while outputs still keeps them. The text is required and the JSON
    // is not: without JSON the run goes on, with less to check the timeline and language against.
    const std::optional<QString> rawText = readUtf8(outputs.text);
    const std::optional<QByteArray> json = readAll(outputs.json);
    if (!QFileInfo::exists(outputs.text) || !json) {
        // whisper.cpp exits with status 0 on an argument or a language it does
        // not know (an older build, say) and explains only on standard error.
        TROVLOG_ERROR(Trovlog::session,
            "WhisperService: whisper-cli left no %{public}s output; stderr tail: %s",
            QFileInfo::exists(outputs.text) ? "json" : "txt", control.standardErrorTail());
    }
    // Also reached when the file exists but is not valid UTF-8.
    if (!rawText) {
        TROVLOG_ERROR(Trovlog::session, "WhisperService: no output txt");
        return Outcome::failed(Kind::other);
    }

    QString text = *rawText;
    // Works on the raw text, before normalizing, so that the text still matches the segments in
    // the JSON. A missing duration or JSON is passed on as none.
    if (request.enforceAudioTimelineBounds) {
        const std::optional<double> duration = audioDurationMillisecondsProvider
            ? audioDurationMillisecondsProvider(request.audioPath)
            : std::nullopt;
        const WhisperTimelineEvidence::TimelineValidationResult bounded
            = WhisperTimelineEvidence::transcriptWithinAudioTimeline(*rawText, json, duration);
        text = bounded.text;
        if (bounded.discardedSegmentCount > 0) {
            TROVLOG_ERROR(Trovlog::session,
                "WhisperService: discarded out-of-range trailing segments count=%ld",
                bounded.discardedSegmentCount);
        }
    }
    text = WhisperTimelineEvidence::normalizedTranscript(text);
    // Looked up in the raw text because normalizing may change it. This only logs; comparing the
    // two counts shows how much text was left.
    if (rawText->contains(QLatin1String("[BLANK_AUDIO]"))) {
        TROVLOG_INFO(Trovlog::session, "WhisperService: blank_audio_marker=true rawChars=%ld textChars=%ld",
            Graphemes::count(*rawText), Graphemes::count(text));
    }
    // Silence is a result and not a failure, so it does not cause a CPU retry.
    if (text.isEmpty())
        return Outcome::empty();

    std::optional<QString> detected
        = json ? WhisperTimelineEvidence::detectedLanguageIdentifier(*json) : std::nullopt;
    // The requested language stands in only when it names one: a request for "de" without
    // detection reports "de", while "auto" leaves the language unknown.
    if (!detected && request.language != QLatin1String("auto"))
        detected = request.language;
    // Logs the length and the model's file name, but neither the transcript nor the full path.
    TROVLOG_INFO(Trovlog::session, "WhisperService: ok chars=%ld model=%s", Graphemes::count(text),
        QFileInfo(request.modelPath).fileName());
    return Outcome::candidate(RecognitionCandidate { text, detected, {}, true });
}

} // namespace velmora
