// The delivery request of a stopped dictation and its final recognition:
// the silence gate, the incremental tail, the heavy-work lane and the
// prepared warm session.

#include "VelmoraTrovik/dictation/ShortDictationFinalRecognition.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/dictation/DeliverableRequestState.h"
#include "VelmoraTrovik/dictation/DeliveryRequestInput.h"
#include "VelmoraTrovik/dictation/DeliveryRequestRules.h"
#include "VelmoraTrovik/dictation/ShortDictationDeliveryDecision.h"
#include "VelmoraTrovik/recognition/ShortDictationIncrementalRecognition.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace velmora {

namespace {

using Rules = DeliveryRequestRules;

// The lane's operation has to return a task of a Result; this turns the plain value of a task into
// a successful one.
template <class T> QCoro::Task<Result<T>> asResult(QCoro::Task<T> task)
{
    co_return co_await std::move(task);
}

} // namespace

// What the final-recognition task carries: everything it needs after the
// recognition may be gone, so that its resources are always released and
// its work item always ended.
struct ShortDictationFinalRecognition::FinalRecognitionJob {
    QString requestID;
    // A copy, so the recogniser, the prepared session and the paths stay available when the
    // caller's input is gone.
    DeliveryRequestInput input;
    // Shared with the request table, so what the task writes here is seen by later lookups of the
    // request.
    std::shared_ptr<DeliverableRequestState> state;
    QPointer<RecordingSessionState> sessionState;
    QUuid workID;
    // The services are not owned. The task may still use them after the recognition object is
    // destroyed, so they have to outlive the task.
    Clock* clock = nullptr;
    SessionSampleRecorder* recorder = nullptr;
    LocalHeavyTaskScheduler* scheduler = nullptr;
    ShortDictationWarmRecognizerPool* warmPool = nullptr;
    std::function<bool(const QString&)> deleteAudio;
    std::function<QCoro::Task<ShortCaptureSpeechEvidence>(QString)> analyzeSpeechEvidence;
    // Fulfilled by end; the task registered in the request state carries the same one-shot.
    OneShot<RecognitionOutcome> result;
    // The prepared session has been finished or shut down on this run.
    bool preparedSettled = false;
    bool workEnded = false;

    // The same monotonic scale, in seconds, that the request's deadlines are compared on.
    double now() const { return clock->monotonicSeconds(); }

    // Goes straight to the recorder and not through the recognition's own journal helpers, because
    // it is also called when the recognition is gone.
    void note(const JsonObject& batch) const
    {
        if (input.sampleDirectory)
            recorder->noteBatch(batch, input.sampleDirectory);
    }
    void emitEvent(const QString& event, const JsonObject& payload) const
    {
        if (input.sampleDirectory)
            recorder->emit(event, requestID, input.sampleDirectory, payload);
    }

    // True while the published state still follows this request. Once a newer dictation is
    // observed, the finalizing flag and the error message belong to that one, and this job must
    // leave them alone.
    bool isObserved() const
    {
        return sessionState && sessionState->deliveryObservationContext()
            && sessionState->deliveryObservationContext()->requestID == requestID;
    }
    void lowerFinalizingIfObserved() const
    {
        if (isObserved())
            sessionState->setIsFinalizingDeliverable(false);
    }

    // Cancels the clause recognition, shuts the prepared session down unless
    // it is settled, and deletes the recording. A recognition that went with
    // the application keeps it: a quit saves what was captured.
    void releaseResources(bool recognitionGone = false)
    {
        if (input.incrementalRecognition)
            input.incrementalRecognition->cancel();
        // A prepared session is settled once: either a recognition path finished it and set the
        // flag, or it is shut down here. Setting the flag makes a second call skip it.
        if (input.preparedRecognitionSession && !preparedSettled) {
            input.preparedRecognitionSession->shutdown();
            preparedSettled = true;
        }
        // The recording goes last, after the clause recognition and the prepared session that may
        // be using it have been told to stop.
        if (input.audioFileURL && deleteAudio && !recognitionGone)
            deleteAudio(*input.audioFileURL);
    }

    // The last act on every path.
    void end(const RecognitionOutcome& outcome)
    {
        // The work item ends before the result is fulfilled, so whoever receives the outcome finds
        // it already ended. The flag keeps a repeated call from ending it twice.
        if (!workEnded) {
            workEnded = true;
            if (sessionState)
                sessionState->endShortDeliveryWork(workID);
        }
        result.fulfil(outcome);
    }

    // The part shared by the silence gate and the normal end. recordedDurationMs is the length of
    // the recording; the durationMs that each caller adds is the time spent on recognition, which
    // is 0 for the silence gate.
    JsonObject terminalPayload(const QString& path, bool preparedFallback) const
    {
        return JsonObject { { QStringLiteral("path"), path },
            { QStringLiteral("preparedFallback"), preparedFallback },
            { QStringLiteral("preparedStateAtAudioClose"),
                Rules::preparedStateAtAudioClose(input.preparedReadyAtAudioClose) },
            { QStringLiteral("recordedDurationMs"), Rules::wholeMilliseconds(input.duration) },
            { QStringLiteral("deliveryEngine"), input.recognizer->identifier() },
            { QStringLiteral("deliveryModel"), input.recognizer->modelIdentity() } };
    }

    // The task was cancelled, or the recognition went away meanwhile: no
    // outcome and no fallback here; the deliverable choice decides later.
    void recordCancelled(ShortDictationFinalRecognition* recognition)
    {
        // Cleared before end fulfils the result, so a waiter that resumes there no longer finds a
        // running task on the request.
        state->task.reset();
        // A null recognition means its owner was destroyed, and then the recording has to stay on
        // disk.
        releaseResources(recognition == nullptr);
        note(JsonObject {
            { QStringLiteral("deliverySkip"), QStringLiteral("task-cancelled-or-incomplete") } });
        // The engine's end is recorded through the recognition object, so without one only the
        // note above is written.
        if (recognition) {
            recognition->attachEngineTerminal(std::nullopt, QStringLiteral("fallback-cancelled"),
                input.sampleDirectory, requestID, QStringLiteral("cancelled"),
                QStringLiteral("task-cancelled-or-incomplete"));
        }
        lowerFinalizingIfObserved();
        // A waiter still gets an answer, but state->recognitionOutcome stays unset, so the
        // cancellation does not pass for something the engine reported.
        end(RecognitionOutcome::failed());
    }
};

namespace {

// Refuses operations without a service or an operation the recognition
// cannot do without.
ShortDictationFinalRecognitionOperations requireComplete(ShortDictationFinalRecognitionOperations operations)
{
    // Pairs each check with the name to report; the first one missing ends the program through
    // qFatal. presentToast is not listed because it is optional and tested before it is called.
    const std::pair<bool, const char*> required[] = {
        {operations.clock != nullptr, "clock"},
        {operations.sampleRecorder != nullptr, "sampleRecorder"},
        {operations.scheduler != nullptr, "scheduler"},
        {operations.warmPool != nullptr, "warmPool"},
        {bool(operations.deleteDeliveryAudio), "deleteDeliveryAudio"},
        {bool(operations.analyzeSpeechEvidence), "analyzeSpeechEvidence"},
    };
    for (const auto& [given, name] : required) {
        if (!given)
            qFatal("ShortDictationFinalRecognition: the operations lack %s", name);
    }
    return operations;
}

} // namespace

// The operations are checked while they are taken over, so the methods below can dereference the
// services without testing them again.
ShortDictationFinalRecognition::ShortDictationFinalRecognition(Operations operations,
    DeliverableRequests& requests, ShortDictationDeliveryDecision& decision, const AppSettings& appSettings,
    RecordingSessionState& state, Settings settings, QObject* parent)
    : QObject(parent)
    , m_operations(requireComplete(std::move(operations)))
    , m_settings(settings)
    , m_requests(requests)
    , m_decision(decision)
    , m_appSettings(appSettings)
    , m_state(&state)
{
}

ShortDictationFinalRecognition::~ShortDictationFinalRecognition() = default;

void ShortDictationFinalRecognition::assertMainThread() const
{
    // The main thread here is the thread this object lives in. Q_ASSERT does nothing in builds
    // that define QT_NO_DEBUG, so this does not guard a release build.
    Q_ASSERT(QThread::currentThread() == thread());
}

void ShortDictationFinalRecognition::journalEmit(const QString& event,
    const std::optional<QString>& requestID, const std::optional<QString>& sampleDirectory,
    const JsonObject& payload) const
{
    // Without a sample folder the journal has nowhere to write.
    if (sampleDirectory)
        m_operations.sampleRecorder->emit(event, requestID, sampleDirectory, payload);
}

void ShortDictationFinalRecognition::journalNote(
    const JsonObject& batch, const std::optional<QString>& sampleDirectory) const
{
    if (sampleDirectory)
        m_operations.sampleRecorder->noteBatch(batch, sampleDirectory);
}

// Drops only the remembered ID and folder; the request stays in the table and a running
// recognition goes on.
void ShortDictationFinalRecognition::forgetLastRequest()
{
    m_lastDeliverySampleDirectory.reset();
    m_lastDeliveryRequestID.reset();
}

bool ShortDictationFinalRecognition::attachEngineTerminal(const std::optional<QString>& text,
    const QString& usedSource, const std::optional<QString>& sampleDirectory,
    const std::optional<QString>& requestID, const std::optional<QString>& engineOutcome,
    const std::optional<QString>& engineSkipReason)
{
    // The once-per-request check is made by the decision. The callers in the final-recognition
    // task ignore the returned value.
    return m_decision.attachEngineTerminal(
        text, usedSource, sampleDirectory, requestID, engineOutcome, engineSkipReason);
}

QString ShortDictationFinalRecognition::commitDeliveryDecision(DeliverySource source,
    DeliveryDecisionReason reason, const QString& text, const ObservationContext& context, qint64 waitMs)
{
    assertMainThread();
    return m_decision.commit(source, reason, text, context, waitMs);
}

RecordingSessionState::StructureInputSnapshot ShortDictationFinalRecognition::contextualStructureInput(
    const QString& text, const QString& source, const ObservationContext& context)
{
    return m_decision.structureInput(text, source, context);
}

// ---- Creating the request

void ShortDictationFinalRecognition::kickOffReRecognition(const DeliveryRequestInput& input)
{
    // The order below matters: the observation is published, the state is added to the table, and
    // only then is an engine end recorded or the task started, because attachEngineTerminal
    // refuses a request it cannot find in the table.
    assertMainThread();
    // scheduleRecognition parses this string back into a QUuid for the lane, so it has to remain a
    // valid UUID; the upper case and the absent braces do not disturb the parsing.
    const QString requestID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const RecognizerPtr& recognizer = input.recognizer;

    // The published state follows this request from now on.
    RecordingSessionState::DeliveryObservationContext context;
    // The same context is stored in the request state, where the structure input is later compared
    // with it; a context that differs gets no corrected input.
    context.sampleDirectory = input.sampleDirectory;
    context.requestID = requestID;
    context.sessionID = input.sessionID;
    context.postDictationAction = input.postDictationAction;
    m_lastDeliverySampleDirectory = input.sampleDirectory;
    m_lastDeliveryRequestID = requestID;
    if (m_state)
        m_state->beginDeliveryObservation(context);

    journalNote(
        JsonObject { { QStringLiteral("deliveryEngine"), recognizer->identifier() } }, input.sampleDirectory);
    journalNote(JsonObject { { QStringLiteral("deliveryModel"), recognizer->modelIdentity() } },
        input.sampleDirectory);
    journalNote(JsonObject { { QStringLiteral("deliveryRequestID"), requestID } }, input.sampleDirectory);
    // The digest is written as an explicit null when no correction was frozen, so the key is
    // present in either case.
    journalEmit(QStringLiteral("delivery.request.created"), requestID, input.sampleDirectory,
        JsonObject { { QStringLiteral("deliveryEngine"), recognizer->identifier() },
            { QStringLiteral("deliveryModel"), recognizer->modelIdentity() },
            { QStringLiteral("policy"),
                input.folderCorrection ? QStringLiteral("short-dictation-folder-correction-v1")
                                       : QStringLiteral("selected-model-verbatim-v1") },
            { QStringLiteral("folderCorrectionDigest"),
                input.folderCorrection ? JsonValue(input.folderCorrection->digest) : JsonValue(nullptr) },
            { QStringLiteral("waitPolicy"),
                input.postDictationAction == PostDictationAction::structureThenPaste
                    ? QStringLiteral("raw-three-seconds-keep-background")
                    : QStringLiteral("until-model-terminal") } });

    auto state = std::make_shared<DeliverableRequestState>();
    state->sequence = m_requests.nextSequence();
    state->observation = context;
    state->frozenStreaming = input.frozenStreaming;
    state->duration = input.duration;
    state->recognizerID = recognizer->identifier();
    state->recognizerModelIdentity = recognizer->modelIdentity();
    state->recognitionLanguage = input.recognitionLanguage;
    state->audioFileURL = input.audioFileURL;
    state->appleFallbackSource = input.appleFallbackSource;
    // Counted from the start of the wait and not from now, so time already spent is used up. With
    // a start at 100 s and a wait of 3 s the deadline is 103 s, even when this line runs at 101 s.
    state->rawDeliveryDeadlineUptime = input.rawDeliveryWaitStartedAt + m_settings.rawDeliveryWaitSeconds;
    // The start of the wait plus the recogniser's time limit plus a grace period. The task may
    // move this deadline later once the recognition really begins, but not earlier.
    state->finalRecognitionWaitDeadlineUptime = input.rawDeliveryWaitStartedAt
        + Rules::effectiveRecognitionTimeLimit(
            recognizer->recognitionTimeLimit(), recognizer->identifier(), input.duration)
        + Rules::kFinalRecognitionWaitGraceSeconds;
    state->contextualCorrection = input.contextualCorrection;
    state->folderCorrection = input.folderCorrection;
    state->recognitionPhrases = input.recognitionPhrases;
    // Has to come before the branch for a missing recording, which already looks the request up
    // through attachEngineTerminal.
    m_requests.add(requestID, state, m_state ? m_state->protectedDeliveryRequestIDs() : QSet<QString> {});

    // Without a recording there is nothing to recognise: the live text is
    // the deliverable at once.
    const bool fileExists = input.audioFileURL && QFileInfo::exists(*input.audioFileURL);
    // Covers a dictation that never had a file and one whose file is no longer on disk. No job
    // exists yet, so this branch releases the clause recognition, the prepared session and the
    // audio path by itself, and no work item is begun.
    if (!fileExists) {
        if (input.incrementalRecognition)
            input.incrementalRecognition->cancel();
        if (input.preparedRecognitionSession)
            input.preparedRecognitionSession->shutdown();
        const QString skipReason
            = input.audioFileURL ? QStringLiteral("audio-missing-on-disk") : QStringLiteral("no-audio-file");
        if (input.audioFileURL) {
            TROVLOG_ERROR(Trovlog::general, "Coordinator: session audio missing on disk — %s",
                QFileInfo(*input.audioFileURL).fileName());
        } else {
            TROVLOG_ERROR(
                Trovlog::general, "Coordinator: no session audio file — deliverable fallback streaming");
        }
        state->fallbackUsedSource = DeliveryFallback::noAudio;
        journalNote(JsonObject { { QStringLiteral("deliverySkip"), skipReason } }, input.sampleDirectory);
        attachEngineTerminal(std::nullopt, QStringLiteral("fallback-streaming"), input.sampleDirectory,
            requestID, QStringLiteral("empty"), skipReason);
        // Comes after the engine's end has been recorded, the same order the task keeps on its
        // fallback paths.
        selectEarlyDeliveryFallback(requestID, DeliveryFallback::noAudio);
        if (input.audioFileURL)
            m_operations.deleteDeliveryAudio(*input.audioFileURL);
        if (m_state)
            m_state->setIsFinalizingDeliverable(false);
        return;
    }

    // Raised before the task starts, because the task may finish at once and lower it again.
    if (m_state)
        m_state->setIsFinalizingDeliverable(true);
    auto job = std::make_shared<FinalRecognitionJob>();
    job->requestID = requestID;
    job->input = input;
    job->state = state;
    job->sessionState = m_state;
    // Begun before the task starts, since end needs the ID. It is null without a published state,
    // and end then has no state to call.
    job->workID = m_state ? m_state->beginShortDeliveryWork() : QUuid();
    job->clock = &clock();
    job->recorder = m_operations.sampleRecorder;
    job->scheduler = m_operations.scheduler;
    job->warmPool = m_operations.warmPool;
    job->deleteAudio = m_operations.deleteDeliveryAudio;
    job->analyzeSpeechEvidence = m_operations.analyzeSpeechEvidence;
    // The task is registered before it starts: it may run to its end at once.
    state->task = FinalRecognitionTask { TaskHandle {}, job->result };
    const QPointer<ShortDictationFinalRecognition> weak(this);
    const TaskHandle handle = m_tasks.start(
        [weak, job](CancellationToken token) { return runFinalRecognition(weak, job, token); });
    // A task that ran to its end inside start has already cleared state->task; there is then
    // nothing left to cancel and no place to keep the handle.
    if (state->task)
        state->task->handle = handle;
}

// ---- The final-recognition task

QCoro::Task<> ShortDictationFinalRecognition::runFinalRecognition(
    QPointer<ShortDictationFinalRecognition> weak, std::shared_ptr<FinalRecognitionJob> job,
    CancellationToken token)
{
    // Refers into the job, which this coroutine's own shared pointer keeps alive across the
    // awaits.
    const DeliveryRequestInput& input = job->input;
    const RecognizerPtr recognizer = input.recognizer;
    // Needs no test: the task is started only when the input names a recording that exists.
    const QString audioPath = *input.audioFileURL;
    const PreparedSessionPtr prepared = input.preparedRecognitionSession;
    const std::shared_ptr<DeliverableRequestState> state = job->state;

    // The recognition went away before the task ran.
    if (!weak) {
        // The engine's end and the fallback need the recognition object, so this path only notes
        // the skip, keeps the recording and answers the waiter.
        state->task.reset();
        job->releaseResources(true);
        job->note(JsonObject {
            { QStringLiteral("deliverySkip"), QStringLiteral("task-cancelled-or-incomplete") } });
        job->end(RecognitionOutcome::failed());
        co_return;
    }

    // A recording without live text may be silence; with live text the
    // user certainly spoke.
    if (TextTrimming::isBlank(input.frozenStreaming)) {
        auto analysis = job->analyzeSpeechEvidence(audioPath);
        const ShortCaptureSpeechEvidence evidence = co_await std::move(analysis);
        // While this coroutine was suspended the request may have been cancelled and the
        // recognition destroyed, so both are tested again before `weak` is used.
        if (token.isCancelled() || !weak) {
            job->recordCancelled(weak.data());
            co_return;
        }
        JsonObject payload { { QStringLiteral("verdict"), toString(evidence.verdict) },
            { QStringLiteral("durationMs"), qint64(evidence.durationMs) },
            { QStringLiteral("speechLikeDurationMs"), qint64(evidence.speechLikeDurationMs) },
            { QStringLiteral("streamingTextPresent"), false } };
        // The three levels are written only when they were measured; a missing key therefore means
        // no value, not a level of zero.
        if (evidence.integratedRMSDBFS)
            payload.insert(QStringLiteral("integratedRMSDBFS"), *evidence.integratedRMSDBFS);
        if (evidence.noiseFloorDBFS)
            payload.insert(QStringLiteral("noiseFloorDBFS"), *evidence.noiseFloorDBFS);
        if (evidence.maxFrameRMSDBFS)
            payload.insert(QStringLiteral("maxFrameRMSDBFS"), *evidence.maxFrameRMSDBFS);
        job->emitEvent(QStringLiteral("delivery.capture.speech_evidence"), payload);

        // The silence gate: a confirmed-silent capture is never recognised.
        if (evidence.verdict == ShortCaptureSilenceVerdict::confirmedSilence) {
            TROVLOG_INFO(
                Trovlog::general, "Coordinator: confirmed silent capture — skipping selected recognizer");
            job->note(JsonObject {
                { QStringLiteral("deliverySkip"), QStringLiteral("capture-confirmed-silence") } });
            // Stored as empty and not as failed: the request is complete, there is just no text in
            // it. The fallback source is set beside it before the fallback is selected below.
            state->recognitionOutcome = RecognitionOutcome::empty();
            state->recognitionCompletedAtUptime = job->now();
            state->fallbackUsedSource = DeliveryFallback::silentCapture;
            JsonObject terminal = job->terminalPayload(QStringLiteral("capture-silence-gate"), false);
            terminal.insert(QStringLiteral("durationMs"), qint64(0));
            job->emitEvent(QStringLiteral("delivery.recognition.terminal"), terminal);
            weak->attachEngineTerminal(std::nullopt, QStringLiteral("none"), input.sampleDirectory,
                job->requestID, QStringLiteral("empty"), QStringLiteral("capture-confirmed-silence"));
            weak->selectEarlyDeliveryFallback(job->requestID, DeliveryFallback::silentCapture);
            if (prepared) {
                // Marked before the wait so that releaseResources below does not shut down a
                // session that is already being finished. After this wait `weak` is no longer
                // used, so the recognition may disappear meanwhile.
                job->preparedSettled = true;
                auto finishing = prepared->finishRecognition(input.keepPreparedWarm && !token.isCancelled());
                co_await std::move(finishing);
            }
            state->task.reset();
            job->lowerFinalizingIfObserved();
            job->releaseResources();
            job->end(RecognitionOutcome::empty());
            co_return;
        }
    } else {
        // Nothing was awaited on this branch, so `weak` is still known to be alive and only the
        // token has to be asked.
        if (token.isCancelled()) {
            job->recordCancelled(weak.data());
            co_return;
        }
        // No analysis ran here: the verdict follows from the live text, the duration is that of
        // the input, and the speech-like duration of 0 stands for unmeasured. streamingTextPresent
        // tells such an entry from an analysed one.
        job->emitEvent(QStringLiteral("delivery.capture.speech_evidence"),
            JsonObject { { QStringLiteral("verdict"), toString(ShortCaptureSilenceVerdict::notSilent) },
                { QStringLiteral("durationMs"), Rules::wholeMilliseconds(input.duration) },
                { QStringLiteral("speechLikeDurationMs"), qint64(0) },
                { QStringLiteral("streamingTextPresent"), true } });
    }

    // Every recognition has a deadline; the engine's default stands in
    // when the recogniser names none.
    const double startUptime = job->now();
    // `weak` needs no test here: it was checked after the last await, or no await has happened
    // since the start.
    if (weak->m_state)
        weak->m_state->markDictationStage(DictationStage::recognitionStarted);
    const double timeLimit = Rules::effectiveRecognitionTimeLimit(
        recognizer->recognitionTimeLimit(), recognizer->identifier(), input.duration);
    ShortDictationRecognitionRequest request;
    request.audioFilePath = audioPath;
    request.sampleDirectory = input.sampleDirectory;
    request.requestID = job->requestID;
    request.deadlineUptime = startUptime + timeLimit;
    // The recognition's deadline runs from its real start, so the wait may have to grow with it.
    // With a wait from 100 s, a limit of 20 s and a grace of 2 s the first value is 122; a start
    // at 105 gives 105 + 20 + 2 = 127. The larger value is kept, so waiters do not give up while
    // the recogniser still has time.
    state->finalRecognitionWaitDeadlineUptime = std::max(state->finalRecognitionWaitDeadlineUptime,
        *request.deadlineUptime + Rules::kFinalRecognitionWaitGraceSeconds);

    // The clauses recognised while the user spoke, plus the tail.
    std::optional<ScheduledRecognitionExecution> execution;
    if (const std::shared_ptr<ShortDictationIncrementalRecognition> incremental
        = input.incrementalRecognition) {
        incremental->stopCapture();
        // The flag is taken before the first await, so one run completes the clauses; a run that
        // finds it set goes on to the whole recording.
        if (!incremental->isFinishing()) {
            incremental->setFinishing(true);
            auto completion = incremental->completeIncrementalIfPossible(request, token);
            // No value means the clauses could not be completed, and the whole recording is
            // recognised below. A value settles the request, even when it is not a usable text.
            const std::optional<RecognitionOutcome> tail = co_await std::move(completion);
            // Done whether or not a tail came, and before the cleanup, so that outstanding clause
            // recognition has ended when the capture is cleaned up and before the whole recording
            // may be started.
            auto draining = incremental->drainOutstandingRecognition();
            co_await std::move(draining);
            incremental->capture().cleanup();
            if (tail) {
                // This path does not reach executeRecognition, so the prepared session has to be
                // settled here. It may stay warm only after a usable answer that was not
                // cancelled.
                if (prepared) {
                    job->preparedSettled = true;
                    auto finishing = prepared->finishRecognition(
                        Rules::isUsable(*tail) && input.keepPreparedWarm && !token.isCancelled());
                    co_await std::move(finishing);
                }
                // The values after the path say that there was no prepared fallback, that the
                // prepared session is settled, and that no time was spent queueing, since the lane
                // was not entered.
                execution = ScheduledRecognitionExecution { *tail,
                    QStringLiteral("prepared-incremental-tail"), false, true, 0 };
            }
        }
    }
    // The whole recording.
    if (!execution) {
        auto scheduled = scheduleRecognition(job, request, token);
        execution = co_await std::move(scheduled);
        // Tells releaseResources that executeRecognition has already settled the prepared session.
        // When the lane turned the request away, the value is false and releaseResources shuts the
        // session down.
        if (execution->didShutdownPrepared)
            job->preparedSettled = true;
    }
    if (weak && weak->m_state)
        weak->m_state->markDictationStage(DictationStage::recognitionAnswered);

    // Record the outcome.
    JsonObject terminal = job->terminalPayload(execution->path, execution->preparedFallback);
    const RecognitionRuntimeProfile profile = recognizer->runtimeProfile();
    terminal.insert(QStringLiteral("runtimeIdentity"), profile.runtimeIdentity);
    terminal.insert(QStringLiteral("runtimeResource"), toString(profile.resourceType));
    terminal.insert(QStringLiteral("queueMs"), execution->queueMs);
    // Runs from the start of the recognition and so includes the wait for the lane: 400 ms queued
    // and 900 ms of recognising give about 1300 here, next to a queueMs of 400.
    terminal.insert(QStringLiteral("durationMs"), Rules::wholeMilliseconds(job->now() - startUptime));
    job->emitEvent(QStringLiteral("delivery.recognition.terminal"), terminal);
    // Tested only after the terminal event was written, so a cancelled run still leaves its path
    // and timings in the journal, while its outcome is dropped and does not reach the request
    // state.
    if (token.isCancelled() || !weak) {
        job->recordCancelled(weak.data());
        co_return;
    }

    const RecognitionOutcome outcome = execution->outcome;
    // The outcome is in the state before the engine's end is recorded or a fallback selected, so
    // steps that read the state from there on find it.
    state->recognitionOutcome = outcome;
    state->recognitionCompletedAtUptime = job->now();
    if (Rules::isDeliverableText(outcome)) {
        state->candidate = outcome.text;
        TROVLOG_INFO(Trovlog::general, "Coordinator: deliverable ready chars=%ld recognizer=%{public}s",
            long(Graphemes::count(outcome.text)), recognizer->identifier());
        weak->attachEngineTerminal(outcome.text, QStringLiteral("selectedModel"), input.sampleDirectory,
            job->requestID, QStringLiteral("ready"), std::nullopt);
    } else {
        TROVLOG_ERROR(Trovlog::general,
            "Coordinator: deliverable empty/failed recognizer=%{public}s, keep streaming",
            recognizer->identifier());
        const QString fallbackName = toString(input.appleFallbackSource);
        if (outcome.kind == RecognitionOutcome::Kind::text) {
            // A blank text is reported as it came; only its delivery falls back.
            weak->attachEngineTerminal(outcome.text, fallbackName, input.sampleDirectory, job->requestID,
                QStringLiteral("ready"), std::nullopt);
        } else {
            // The name serves twice, as the recorded outcome and, with "engine-" in front, as the
            // skip reason.
            const QString name = outcomeName(outcome.kind, OutcomeNaming::engineTerminal);
            weak->attachEngineTerminal(std::nullopt, fallbackName, input.sampleDirectory, job->requestID,
                name, QStringLiteral("engine-") + name);
        }
        // Dereferenced without a test, so fallbackFor has to name a fallback for every outcome
        // that isDeliverableText turns down.
        weak->selectEarlyDeliveryFallback(job->requestID, *Rules::fallbackFor(outcome));
    }
    state->task.reset();
    if (job->isObserved()) {
        job->sessionState->setIsFinalizingDeliverable(false);
        // Live text of nothing but white space does not count as a fallback. recoveryMessage is
        // told which case holds and may return no message at all.
        const bool hasFallback
            = !TextTrimming::trimmedWhitespacesAndNewlines(input.frozenStreaming).isEmpty();
        if (const std::optional<QString> message
            = outcome.recoveryMessage(weak->m_appSettings.appLanguage(), hasFallback)) {
            job->sessionState->setLastErrorMessage(*message);
            if (weak->m_operations.presentToast)
                weak->m_operations.presentToast(*message, 6.0);
        }
    }
    // Resources are released before the result goes out, so a waiter that resumes in end does not
    // run ahead of the cleanup.
    job->releaseResources();
    job->end(outcome);
}

QCoro::Task<ScheduledRecognitionExecution> ShortDictationFinalRecognition::scheduleRecognition(
    std::shared_ptr<FinalRecognitionJob> job, ShortDictationRecognitionRequest request,
    CancellationToken token)
{
    // Queue time counts from here; executeRecognition subtracts this value once the lane lets it
    // run.
    const double enqueueUptime = job->now();
    // Recognisers that are not local heavy models skip the lane: they start at once, report a
    // queue time of 0 and obey only this task's token.
    if (job->input.recognizer->runtimeProfile().resourceType
        != RecognitionRuntimeResourceType::localHeavyModel) {
        auto direct = executeRecognition(
            job, std::move(request), enqueueUptime, false, [token] { return token.isCancelled(); });
        co_return co_await std::move(direct);
    }

    // A local model runs in the one heavy-work lane, first in line and never
    // preempted; cancelling this task withdraws the request.
    QUuid schedulerID = QUuid::fromString(job->requestID);
    // The IDs made by kickOffReRecognition parse, so the lane uses the request's own ID; a string
    // that does not parse gets a new one, because a null ID could not tell requests apart.
    if (schedulerID.isNull())
        schedulerID = QUuid::createUuid();
    // Captures copies, because the operation may run long after this point; the shared job keeps
    // the recogniser and the prepared session alive until then.
    LocalHeavyTaskScheduler::Operation<ScheduledRecognitionExecution> operation
        = [job, request, enqueueUptime, token](CancellationToken laneToken) {
              // Either token stops the work: the task's own, or the one the lane hands to the
              // running operation.
              return asResult(executeRecognition(job, request, enqueueUptime, true,
                  [token, laneToken] { return token.isCancelled() || laneToken.isCancelled(); }));
          };
    auto running = job->scheduler->run<ScheduledRecognitionExecution>(schedulerID,
        LocalHeavyWorkload::deliveryASR, LocalHeavyTaskDeadlines {},
        LocalHeavyTaskInterruptionPolicy::finishCurrent, {}, std::move(operation), token);
    const Result<ScheduledRecognitionExecution> laneResult = co_await std::move(running);
    if (laneResult)
        co_return *laneResult;
    // Whatever the lane's reason, the recogniser did not run for this request.
    co_return ScheduledRecognitionExecution { RecognitionOutcome::failed(),
        QStringLiteral("heavy-scheduler-cancelled"), false, false,
        Rules::wholeMilliseconds(job->now() - enqueueUptime) };
}

// Tries the prepared session first and the cold recogniser second, and reports which path gave the
// outcome. Whenever there is a prepared session, it has been finished or shut down by the time
// this returns, and the fourth value of the result says so to runFinalRecognition.
QCoro::Task<ScheduledRecognitionExecution> ShortDictationFinalRecognition::executeRecognition(
    std::shared_ptr<FinalRecognitionJob> job, ShortDictationRecognitionRequest request, double enqueueUptime,
    bool inLane, std::function<bool()> isCancelled)
{
    const RecognizerPtr recognizer = job->input.recognizer;
    const PreparedSessionPtr prepared = job->input.preparedRecognitionSession;
    const bool keepPreparedWarm = job->input.keepPreparedWarm;
    // Taken before the long-session runtimes are asked to yield, so the time that takes is not
    // counted as queueing.
    const qint64 queueMs = inLane ? Rules::wholeMilliseconds(job->now() - enqueueUptime) : 0;

    // A long session's heavy runtime gives way before a local model loads.
    if (recognizer->runtimeProfile().resourceType == RecognitionRuntimeResourceType::localHeavyModel
        && job->warmPool) {
        auto yielding = job->warmPool->yieldLongSessionRuntimes();
        co_await std::move(yielding);
    }

    // Cancellation may have come while the request was queued or the other runtimes were yielding;
    // testing here avoids starting a recognition nobody waits for.
    if (isCancelled()) {
        if (prepared) {
            auto exiting = prepared->shutdownAndWaitForExit();
            co_await std::move(exiting);
        }
        co_return ScheduledRecognitionExecution { RecognitionOutcome::failed(),
            QStringLiteral("cancelled-before-runtime"), false, prepared != nullptr, queueMs };
    }

    if (prepared) {
        // The empty callback means no partial texts are asked for; only the final answer counts
        // here.
        auto recognition
            = prepared->recognize(request, ShortDictationPreparedRecognitionSession::PartialCallback {});
        const ShortDictationPreparedRecognitionResult answer = co_await std::move(recognition);
        // A terminal answer is taken as it is, even a failed or empty one: the cold recogniser is
        // not tried after it. It only decides whether the session may stay warm.
        if (answer.kind == ShortDictationPreparedRecognitionResult::Kind::terminal) {
            auto finishing = prepared->finishRecognition(
                Rules::isUsable(answer.outcome) && keepPreparedWarm && !isCancelled());
            co_await std::move(finishing);
            co_return ScheduledRecognitionExecution { answer.outcome, QStringLiteral("prepared-complete-wav"),
                false, true, queueMs };
        }
        // Waits until the prepared session has exited, so that it and the cold recogniser do not
        // run side by side.
        auto exiting = prepared->shutdownAndWaitForExit();
        co_await std::move(exiting);
        if (isCancelled()) {
            co_return ScheduledRecognitionExecution { RecognitionOutcome::failed(),
                QStringLiteral("prepared-fallback-cancelled"), true, true, queueMs };
        }
        // The cold path only while the recogniser's time budget lasts.
        if (!request.deadlineUptime || *request.deadlineUptime > job->now()) {
            auto cold = recognizer->recognize(request);
            const RecognitionOutcome outcome = co_await std::move(cold);
            co_return ScheduledRecognitionExecution { outcome,
                QStringLiteral("prepared-fallback-cold-complete-wav"), true, true, queueMs };
        }
        co_return ScheduledRecognitionExecution { RecognitionOutcome::timeout(),
            QStringLiteral("prepared-fallback-budget-expired"), true, true, queueMs };
    }

    // Reached only without a prepared session, so there is nothing to settle and the fourth value
    // is false.
    auto cold = recognizer->recognize(request);
    const RecognitionOutcome outcome = co_await std::move(cold);
    co_return ScheduledRecognitionExecution { outcome, QStringLiteral("cold-complete-wav"), false, false,
        queueMs };
}

} // namespace velmora
