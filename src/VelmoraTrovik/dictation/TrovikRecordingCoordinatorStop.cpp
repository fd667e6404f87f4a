// The stop of a short dictation, the raw-delivery wait and the choice of the
// deliverable text.

#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/TranscriptAccumulatorProtocol.h"
#include "VelmoraTrovik/dictation/CapturePipeline.h"
#include "VelmoraTrovik/dictation/DeliverableRequestState.h"
#include "VelmoraTrovik/dictation/DeliveryRequestInput.h"
#include "VelmoraTrovik/dictation/DeliveryRequestRules.h"
#include "VelmoraTrovik/resources/MemoryMonitor.h"
#include "VelmoraTrovik/recognition/ShortDictationIncrementalRecognition.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace velmora {

namespace {

using Rules = DeliveryRequestRules;

// Negative input becomes a zero wait, so a deadline that passes just before the call can't produce
// a negative duration. The cast drops whatever is smaller than one clock tick.
Clock::Duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(value, 0.0)));
}

} // namespace

// Hands out a borrowed pointer, null for an unknown ID. pruneDeliverableRequestHistory() may erase
// the entry, so the pointer must not be kept across a co_await; code that suspends takes the
// shared owner from requestState() instead.
const DeliverableRequestState* TrovikRecordingCoordinator::deliverableRequest(const QString& requestID) const
{
    const auto it = m_deliverableRequests.find(requestID);
    return it == m_deliverableRequests.end() ? nullptr : it->second.get();
}

// Gives shared ownership, so a coroutine that holds the result can go on using the state after the
// history has dropped its entry. A missing ID and an unknown ID both give null, and callers have
// to test for it.
std::shared_ptr<DeliverableRequestState> TrovikRecordingCoordinator::requestState(
    const std::optional<QString>& requestID) const
{
    if (!requestID)
        return nullptr;
    const auto it = m_deliverableRequests.find(*requestID);
    return it == m_deliverableRequests.end() ? nullptr : it->second;
}

// The payload is built by the caller before the folder is tested, so its expressions run even when
// nothing is written and should have no side effects the dictation depends on.
void TrovikRecordingCoordinator::journalEmit(const QString& event, const std::optional<QString>& requestID,
    const std::optional<QString>& sampleDirectory, const JsonObject& payload) const
{
    // Without a sample folder the journal has nowhere to write.
    if (sampleDirectory)
        m_environment.sampleRecorder->emit(event, requestID, sampleDirectory, payload);
}

void TrovikRecordingCoordinator::journalNote(
    const JsonObject& batch, const std::optional<QString>& sampleDirectory) const
{
    if (sampleDirectory)
        m_environment.sampleRecorder->noteBatch(batch, sampleDirectory);
}

// ---- Stopping a dictation

QCoro::Task<> TrovikRecordingCoordinator::performStopRecording()
{
    // The members below are read and reset without a lock. Staying on the main thread means other
    // coordinator work can only come in between at a co_await.
    assertMainThread();
    // Turns null when the coordinator is destroyed during a wait. It has to be tested after a
    // co_await before the next member is touched.
    QPointer<TrovikRecordingCoordinator> self(this);

    // The raw-delivery wait counts from here.
    const double stopStartedAt = uptime();
    // Only the lease held when the stop began is released at its end, never
    // one a newer dictation took meanwhile.
    const std::optional<ProductSessionLeaseToken> stopLease = m_shortLeaseToken;

    // Nothing was captured yet: the arm is abandoned instead.
    const bool waitingForDeviceState
        = m_state && m_state->recordingState() == SessionStatus::waitingForDevice;
    // Reaching capture-ready outweighs the three waiting flags: from then on there may be audio to
    // deliver, so the full stop runs. The abort path returns before a member is taken over and
    // before a delivery request is made.
    if ((m_isArmingCapture || m_isWaitingForDevice || waitingForDeviceState) && !m_hasReachedCaptureReady) {
        co_await abortArmingCapture(QStringLiteral("user-cancel-before-capture"));
        co_return;
    }

    // Take the dictation's live objects out of the coordinator.
    const QUuid lifecycleAtStop = m_recordingLifecycleID;
    // The locals keep these objects alive once the members are cleared. Copying and clearing both
    // finish before the first co_await of the full stop, so a dictation that starts during a wait
    // finds the members free and this stop goes on with its own objects.
    const std::shared_ptr<CapturePipeline> pipeline = m_pipeline;
    const PostDictationAction action = m_activePostDictationAction;
    const std::optional<OneShot<ShortDictationCorrectionSnapshotResolver::Snapshot>> pendingCorrection
        = m_activeFolderCorrection;
    const QStringList recognitionPhrases = m_activeRecognitionPhrases;
    const PreparedSessionPtr prepared = m_activePreparedRecognitionSession;
    const bool keepPreparedWarm = m_activePreparedMayRemainWarm;
    const std::shared_ptr<ShortDictationIncrementalRecognition> incremental = m_activeIncrementalRecognition;
    m_activeIncrementalRecognition.reset();
    // Read before the member is cleared below; the journal entries still need to know whether a
    // preview ran.
    const bool livePreviewWasActive = m_activeAppleLivePreview;
    m_activeIncrementalPreviewAllowed = false;
    m_activePreviewTimeline = ShortDictationPreviewTimeline {};
    if (m_pipeline == pipeline)
        m_pipeline.reset();
    m_activePreparedRecognitionSession.reset();
    m_activePreparedRecognitionArmGeneration.reset();
    m_activeAppleLivePreview = false;
    m_isArmingCapture = false;

    // No capture-ready and no timers after this point.
    if (pipeline)
        pipeline->setOnFirstConsumableBuffer({});
    invalidateElapsedTimeTimer();
    invalidateRebuildScheduleTimer();
    cancelAutoStopTask();

    // Measured before the microphone stops and the file closes, so the time spent on those steps
    // is not counted as speech. The monotonic clock keeps a change of the system time out of the
    // result.
    if (m_recordingStartedAt) {
        m_lastRecordingDuration
            = std::chrono::duration<double>(clock().monotonicNow() - *m_recordingStartedAt).count();
    }
    m_recordingStartedAt.reset();

    // Stop the microphone, then close the recording.
    if (pipeline) {
        // The order runs from source to file: the pipeline stops, its sink provider goes, the
        // incremental recognition learns that capture is over, and only then is the session file
        // closed. Closing the file first would end it while the pipeline could still be producing
        // audio.
        pipeline->stop();
        pipeline->setSinkProvider({});
    }
    if (m_state)
        m_state->markDictationStage(DictationStage::captureClosed);
    if (incremental)
        incremental->stopCapture();
    // Empty when there was no pipeline or it had no file to give. The delivery request below is
    // still made then, without an audio path.
    const std::optional<QString> audioFile = pipeline ? pipeline->stopSessionFile() : std::nullopt;
    if (m_state)
        m_state->markDictationStage(DictationStage::audioFileComplete);

    // Three answers: empty means there was no prepared session, otherwise whether it was ready at
    // this moment. It is sampled before the wait for the live session, because readiness may
    // change during that wait.
    std::optional<bool> preparedReadyAtAudioClose;
    if (prepared)
        preparedReadyAtAudioClose = prepared->isReadyForRecognition();

    // The journal keeps no sample sessions here, so there is no sample
    // folder to file this dictation under.
    const std::optional<QString> sampleDirectory;
    const std::optional<QString> sampleSessionID = m_environment.sampleRecorder->sessionID(sampleDirectory);
    // Only a file lying directly in the sample folder counts. For the folder /a/s, /a/s/x.wav
    // matches but /a/s/t/x.wav does not. Without a folder or a file the answer is false.
    const bool audioInSampleFolder = audioFile && sampleDirectory
        && QFileInfo(*audioFile).absolutePath() == QFileInfo(*sampleDirectory).absoluteFilePath();
    journalNote(JsonObject { { QStringLiteral("audioArtifactKind"),
                    audioInSampleFolder ? QStringLiteral("diagnostic-sample")
                                        : QStringLiteral("temporary-delivery") } },
        sampleDirectory);
    if (audioFile) {
        const QFileInfo info(*audioFile);
        if (info.exists()) {
            journalEmit(QStringLiteral("session.audio.closed"), std::nullopt, sampleDirectory,
                JsonObject {
                    { QStringLiteral("durationMs"), Rules::wholeMilliseconds(m_lastRecordingDuration) },
                    { QStringLiteral("size"), qint64(info.size()) },
                    { QStringLiteral("pathSuffix"), info.fileName() } });
        }
    }
    journalEmit(QStringLiteral("delivery.teardown.started"), std::nullopt, sampleDirectory,
        JsonObject { { QStringLiteral("liveEngine"),
            livePreviewWasActive ? QStringLiteral("SFSpeech") : QStringLiteral("capture-only") } });

    // Let the live recogniser deliver its last words.
    const double sessionStopStartedAt = uptime();
    // A local owner, so the session manager outlives the suspended stopSession() call even if the
    // coordinator goes away meanwhile.
    const std::shared_ptr<SessionManagerProtocol> sessionManager = m_sessionManager;
    // First suspension of the full stop. The event loop runs here, so the user may start another
    // dictation or the coordinator may be destroyed before the next line.
    const SessionStopOutcome stopOutcome = co_await sessionManager->stopSession();
    if (!self)
        co_return;
    if (m_state)
        m_state->markDictationStage(DictationStage::liveSessionStopped);
    // The correction froze beside the capture once the pronunciation lexicon
    // had loaded; a dictation shorter than that load waits for it here.
    std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot> folderCorrection;
    // A dictation without a pending correction skips the wait and hands on an empty one.
    if (pendingCorrection) {
        folderCorrection = co_await pendingCorrection->wait();
        if (!self)
            co_return;
    }

    // Freeze the live text. No live recogniser runs on this platform, so
    // when the live text is empty the clauses recognised while the user spoke
    // stand in for it wherever the live text is the fallback.
    m_accumulator->commitSegment();
    // Locked and current text are joined after the segment is committed and then trimmed, so text
    // made of white space alone counts as empty and lets the incremental clauses stand in.
    const QString liveText = TextTrimming::trimmedWhitespacesAndNewlines(
        m_accumulator->lockedText() + m_accumulator->currentText());
    const QString incrementalText = incremental
        ? TextTrimming::trimmedWhitespacesAndNewlines(incremental->committedPublishedText())
        : QString();
    // From here on this is the text a delivery falls back to. The copy in m_lastPasteSnapshot lets
    // pasteTranscriptSnapshot() still find it when the accumulator holds nothing.
    const QString frozenStreaming = liveText.isEmpty() ? incrementalText : liveText;
    m_lastPasteSnapshot = frozenStreaming;

    // Publish the transcript.
    if (m_state) {
        // Incremental clauses are published as locked in full, while live text is locked only as
        // far as the accumulator has locked it. Lengths count graphemes, so a character built from
        // several code points counts once. When both texts are empty, the second branch publishes
        // the empty one.
        if (liveText.isEmpty() && !incrementalText.isEmpty()) {
            m_state->setTranscriptText(incrementalText);
            m_state->setLockedTextLength(Graphemes::count(incrementalText));
        } else {
            m_state->setTranscriptText(liveText);
            m_state->setLockedTextLength(Graphemes::count(m_accumulator->lockedText()));
        }
    }

    m_activeSessionID = QUuid::createUuid();
    m_environment.sampleRecorder->endSession(frozenStreaming);
    journalEmit(QStringLiteral("delivery.teardown.terminal"), std::nullopt, sampleDirectory,
        JsonObject { { QStringLiteral("outcome"),
                         stopOutcome.receivedTerminalResult ? QStringLiteral("terminal-received")
                                                            : QStringLiteral("terminal-grace-expired") },
            { QStringLiteral("speechTerminalWaited"), livePreviewWasActive },
            { QStringLiteral("durationMs"), Rules::wholeMilliseconds(uptime() - sessionStopStartedAt) } });

    // The recogniser already chosen for this dictation wins. Only without one is it resolved from
    // the current settings, by the environment's resolver if there is one and by the default
    // otherwise.
    RecognizerPtr recognizer = m_activeShortDictationRecognizer;
    if (!recognizer) {
        recognizer = m_environment.shortDictationRecognizerResolver
            ? m_environment.shortDictationRecognizerResolver(m_appSettings)
                                                      : defaultRecognizerResolver(m_appSettings);
    }
    // Filled from the locals rather than from the cleared members, so the request describes the
    // dictation being stopped. The exception is the duration, which was measured above.
    DeliveryRequestInput input;
    input.sampleDirectory = sampleDirectory;
    input.sessionID = sampleSessionID;
    input.recognizer = recognizer;
    input.frozenStreaming = frozenStreaming;
    // This only labels where the fallback text came from; the text itself is frozenStreaming. A
    // final result made of white space alone counts as none, and the label is then the latest
    // partial.
    const bool hasFinalText = stopOutcome.latestFinalRecognitionText
        && !TextTrimming::isBlank(*stopOutcome.latestFinalRecognitionText);
    input.appleFallbackSource
        = hasFinalText ? DeliverySource::appleFinal : DeliverySource::appleLatestPartial;
    input.duration = m_lastRecordingDuration;
    input.audioFileURL = audioFile;
    input.postDictationAction = action;
    // The start is the moment the stop began, not this line, so the teardown uses up part of the
    // raw wait: if it took 0.3 s, the raw delivery has 0.3 s less left.
    input.rawDeliveryWaitStartedAt = stopStartedAt;
    input.preparedRecognitionSession = prepared;
    input.preparedReadyAtAudioClose = preparedReadyAtAudioClose;
    input.folderCorrection = folderCorrection;
    input.recognitionPhrases = recognitionPhrases;
    input.keepPreparedWarm = keepPreparedWarm;
    input.incrementalRecognition = incremental;

    // There is no co_await between freezing the live text and this call, so the published
    // transcript, the paste snapshot and the request all carry the same text.
    kickOffReRecognition(input);
    m_monitor.stopMonitoring();
    if (m_memoryPressureGuard)
        m_memoryPressureGuard->stop();
    buildRecordingStats();

    // A dictation armed meanwhile keeps its own state.
    co_await hopThroughEventLoop();
    if (!self)
        co_return;
    // A changed ID means a newer dictation owns the state. Marking it stopped would be wrong, and
    // clearing its capture-ready flag could send its own stop down the abort path above.
    if (m_recordingLifecycleID == lifecycleAtStop) {
        if (m_state)
            m_state->setRecordingState(SessionStatus::stopped);
        m_hasReachedCaptureReady = false;
    }

    if (stopLease)
        co_await releaseShortLease(stopLease);
    if (!self)
        co_return;

    // Only the length is logged, which keeps the dictated words out of the log.
    TROVLOG_INFO(Trovlog::general, "Coordinator: recording stopped pasteChars=%ld",
        long(Graphemes::count(frozenStreaming)));
}

// Works on a copy of the current statistics and writes it back whole, so fields not set here keep
// their values. It reads the accumulator and the session state, so it has to run before a new
// session replaces them.
void TrovikRecordingCoordinator::buildRecordingStats()
{
    if (!m_state)
        return;
    RecordingStats stats = m_state->recordingStats();
    const SessionState& state = m_sessionManager->state();
    // A session that never got a start time counts as 0 s, and the result is never negative.
    stats.totalDuration = state.sessionStartTime
        ? std::max(
            0.0, std::chrono::duration<double>(clock().monotonicNow() - *state.sessionStartTime).count())
        : 0.0;
    stats.totalCharacters = Graphemes::count(m_accumulator->lockedText() + m_accumulator->currentText());
    // Half the grapheme count divided by the minutes: 120 characters in 30 s give 60 / 0.5 = 120.
    // A duration of zero gives 0 instead of a division by zero.
    stats.averageWordsPerMinute
        = stats.totalDuration > 0 ? double(stats.totalCharacters) * 0.5 / (stats.totalDuration / 60.0) : 0.0;
    // The shift divides by 1,048,576 and drops the rest, so 1,572,864 becomes 1.
    stats.peakMemoryMB = m_monitor.peakMemoryUsage() >> 20;
    stats.rebuildCount = state.rebuildCount;
    m_state->setRecordingStats(stats);
}

// Looks for text from the most settled source to the least: the selection made for the observed
// delivery, the candidate of its request, the live text, and last the snapshot frozen at the
// previous stop.
QString TrovikRecordingCoordinator::pasteTranscriptSnapshot() const
{
    if (m_state) {
        const std::optional<RecordingSessionState::DeliveryObservationContext>& context
            = m_state->deliveryObservationContext();
        // A selection is returned as it stands, even if blank, because the delivery has been
        // decided. The sources after it have to hold more than white space.
        if (const auto selection = m_state->deliverySelection(context))
            return selection->text;
        if (context) {
            if (const auto state = requestState(context->requestID);
                state && state->candidate && !TextTrimming::isBlank(*state->candidate))
                return *state->candidate;
        }
    }
    // The accumulator never receives the incremental clauses, so after a stop without live text
    // only m_lastPasteSnapshot can supply them.
    const QString live = m_accumulator->lockedText() + m_accumulator->currentText();
    if (!TextTrimming::isBlank(live))
        return live;
    return m_lastPasteSnapshot;
}

// ---- Choosing the deliverable text

QCoro::Task<QString> TrovikRecordingCoordinator::deliverableText(
    std::optional<RecordingSessionState::DeliveryObservationContext> observation, QString fallback)
{
    // Collects the facts about the request, lets the rules name one step, waits if that step asks
    // for it, and commits the text it settles on. A caller always gets a text back; when the
    // coordinator disappears during a wait, that is the fallback.
    assertMainThread();
    QPointer<TrovikRecordingCoordinator> self(this);
    // Without a request there is nothing to record a decision on, so the fallback goes back
    // uncommitted.
    if (!observation || !observation->requestID)
        co_return fallback;
    const RecordingSessionState::DeliveryObservationContext context = *observation;
    const QString requestID = *context.requestID;
    // The shared owner keeps the request readable through the waits below, even if pruning erases
    // it from the map.
    std::shared_ptr<DeliverableRequestState> state = requestState(requestID);
    // The whole context has to match, not just the ID. Otherwise a decision could be filed under
    // an observation that belongs to another delivery.
    if (!state || !(state->observation == context)) {
        TROVLOG_ERROR(Trovlog::general, "Coordinator: rejected delivery context mismatch request=%{public}s",
            requestID);
        co_return fallback;
    }
    // A context that names no action is treated as a plain paste.
    const PostDictationAction action = context.postDictationAction.value_or(PostDictationAction::pasteRaw);
    const double waitStarted = uptime();

    // The plan is made from values copied at this moment. A blank candidate counts as none, and
    // recognition counts as running for as long as the state holds a task.
    Rules::DeliverableFacts facts;
    facts.hasDecision = state->decision.has_value();
    facts.hasCandidate = state->candidate && !TextTrimming::isBlank(*state->candidate);
    facts.recognitionCompletedAtUptime = state->recognitionCompletedAtUptime;
    facts.recognitionRunning = state->task.has_value();
    facts.rawDeliveryDeadlineUptime = state->rawDeliveryDeadlineUptime;

    std::optional<RecognitionOutcome> outcome;
    switch (Rules::planDeliverable(facts, action, fallback, waitStarted)) {
    // A decision that exists is returned unchanged, so asking again for the same request gives the
    // same text.
    case Rules::DeliverableStep::returnDecision:
        co_return state->decision->text;
    // The recognised text is already there, so the recorded wait is 0.
    case Rules::DeliverableStep::commitCandidate:
        co_return commitDeliveryDecision(DeliverySource::selectedModel,
            DeliveryDecisionReason::selectedModelCompleted, *state->candidate, context, 0);
    case Rules::DeliverableStep::rawWaitExpired:
        co_return selectRawWaitExpired(requestID, action, fallback, context, waitStarted);
    // An empty outcome means that no result arrived in time for the raw paste, not that
    // recognition failed. The action passed on is used only for the journal entry.
    case Rules::DeliverableStep::waitWithinRawDeadline:
        outcome = co_await recognitionOutcomeBeforeRawDeadline(requestID, state->rawDeliveryDeadlineUptime);
        if (!self)
            co_return fallback;
        if (!outcome)
            co_return selectRawWaitExpired(
                requestID, PostDictationAction::structureThenPaste, fallback, context, waitStarted);
        break;
    case Rules::DeliverableStep::waitForRecognition:
        outcome = co_await finalRecognitionOutcome(requestID);
        if (!self)
            co_return fallback;
        // The wait has a bound: a recogniser that never answers counts as
        // one that timed out.
        if (!outcome)
            outcome = RecognitionOutcome::timeout();
        break;
    // Recognition has already ended without usable text; the kind of failure kept in the state
    // gives the reason for the fallback.
    case Rules::DeliverableStep::commitRecordedFallback:
        co_return commitFallback(requestID, state->fallbackUsedSource, fallback, context, 0);
    }

    // Covers the time spent suspended in either wait, measured from the entry into this choice and
    // not from the stop.
    const qint64 waitMs = Rules::wholeMilliseconds(uptime() - waitStarted);
    // The two rules have to agree: fallbackFor() must return a value for each outcome that
    // isDeliverableText() turns down, because the result is dereferenced without a test.
    if (Rules::isDeliverableText(*outcome)) {
        co_return commitDeliveryDecision(DeliverySource::selectedModel,
            DeliveryDecisionReason::selectedModelCompleted, outcome->text, context, waitMs);
    }
    co_return commitFallback(requestID, *Rules::fallbackFor(*outcome), fallback, context, waitMs);
}

// Polls the request until it has an outcome or the deadline passes. The ID is taken by value
// because a reference could dangle while the coroutine sleeps. Empty covers a late result, an
// expired wait, a failed sleep and a destroyed coordinator alike.
QCoro::Task<std::optional<RecognitionOutcome>>
TrovikRecordingCoordinator::recognitionOutcomeBeforeRawDeadline(QString requestID, double deadlineUptime)
{
    QPointer<TrovikRecordingCoordinator> self(this);
    for (;;) {
        if (!self)
            co_return std::nullopt;
        // Looked up anew in each round, since the entry may be pruned during a sleep. The outcome
        // is tested before the remaining time, so one that arrives during the last sleep is still
        // seen; the rules then decide whether it was completed early enough.
        if (const auto state = requestState(requestID); state && state->recognitionOutcome) {
            if (Rules::completedWithinDeadline(state->recognitionCompletedAtUptime, deadlineUptime, uptime()))
                co_return state->recognitionOutcome;
            co_return std::nullopt;
        }
        const double remaining = deadlineUptime - uptime();
        if (remaining <= 0)
            co_return std::nullopt;
        // Sleeps 10 ms at most and never plans past the deadline: with 4 ms left it asks for 4 ms.
        const Result<void> slept = co_await velmora::sleepFor(clock(), seconds(std::min(remaining, 0.01)));
        if (!slept)
            co_return std::nullopt;
    }
}

// Waits for the running recognition in slices, so that a deadline which moves meanwhile is
// noticed. Empty means the request is unknown, the wait ran out or the coordinator is gone.
QCoro::Task<std::optional<RecognitionOutcome>> TrovikRecordingCoordinator::finalRecognitionOutcome(
    QString requestID)
{
    QPointer<TrovikRecordingCoordinator> self(this);
    std::shared_ptr<DeliverableRequestState> state = requestState(requestID);
    if (!state)
        co_return std::nullopt;
    // With no task left there is nothing to wait for. The recorded outcome is returned, and
    // deliverableText() treats an empty one as a timeout.
    if (!state->task)
        co_return state->recognitionOutcome;
    // Held apart from state->task, which may be cleared while this coroutine is suspended.
    const OneShot<RecognitionOutcome> result = state->task->result;
    double deadline = state->finalRecognitionWaitDeadlineUptime;
    for (;;) {
        const double remaining = deadline - uptime();
        if (remaining <= 0) {
            TROVLOG_ERROR(Trovlog::general,
                "Coordinator: final recognition wait expired request=%{public}s recognizer=%{public}s",
                requestID, state->recognizerID);
            co_return std::nullopt;
        }
        // A deadline 2.5 s away gives waits of 1, 1 and 0.5 s. An outcome is returned before self
        // is tested, because it is a local value and needs no member; the next round does, since
        // it calls uptime().
        const std::optional<RecognitionOutcome> outcome
            = co_await result.waitFor(clock(), seconds(std::min(remaining, 1.0)));
        if (outcome)
            co_return outcome;
        if (!self)
            co_return std::nullopt;
        // The deadline moves once the recognition has built its request.
        deadline = state->finalRecognitionWaitDeadlineUptime;
    }
}

// Journals the expiry, then settles the delivery with the fallback text. The journal gets the
// configured limit, while the decision gets the time this caller really waited, which is a
// different figure.
QString TrovikRecordingCoordinator::selectRawWaitExpired(const QString& requestID, PostDictationAction action,
    const QString& fallback, const RecordingSessionState::DeliveryObservationContext& context,
    double waitStarted)
{
    journalEmit(QStringLiteral("delivery.raw_wait.expired"), requestID, context.sampleDirectory,
        JsonObject { { QStringLiteral("postDictationAction"), toString(action) },
            { QStringLiteral("recognizerCancelled"), false },
            { QStringLiteral("rawWaitMs"), Rules::wholeMilliseconds(rawDeliveryWaitSeconds) } });
    const qint64 waitMs = Rules::wholeMilliseconds(uptime() - waitStarted);
    // The recognition runs on: the structure step still waits for its text.
    return commitFallback(requestID, DeliveryFallback::rawWaitExpired, fallback, context, waitMs);
}

// Every fallback decision made here goes through this method, so source and reason follow the same
// rules. If the request is gone, no stored source is passed and the rules choose without it.
QString TrovikRecordingCoordinator::commitFallback(const QString& requestID, DeliveryFallback fallbackKind,
    const QString& fallback, const RecordingSessionState::DeliveryObservationContext& context, qint64 waitMs)
{
    const std::shared_ptr<DeliverableRequestState> state = requestState(requestID);
    const DeliverySource source = Rules::fallbackSource(
        fallback, state ? std::optional<DeliverySource>(state->appleFallbackSource) : std::nullopt);
    return commitDeliveryDecision(source, Rules::fallbackReason(fallbackKind), fallback, context, waitMs);
}

// Settles a request at once with the live text frozen at the stop, for cases where no caller has
// waited; hence the wait of 0. An unknown request is ignored.
void TrovikRecordingCoordinator::selectEarlyDeliveryFallback(
    const QString& requestID, DeliveryFallback usedSource)
{
    const std::shared_ptr<DeliverableRequestState> state = requestState(requestID);
    if (!state)
        return;
    // A copy, so the context stays the same whatever the commit does to the state.
    const RecordingSessionState::DeliveryObservationContext context = state->observation;
    (void)commitFallback(requestID, usedSource, state->frozenStreaming, context, 0);
}

// Keeps the request history bounded. Erasing drops only the map's share: a coroutine that holds a
// state keeps it, but later lookups by that ID find nothing.
void TrovikRecordingCoordinator::pruneDeliverableRequestHistory()
{
    if (m_deliverableRequests.size() <= Rules::kRequestHistoryLimit)
        return;
    // The session state names the requests it still needs. Without a session state none is
    // protected this way.
    const QSet<QString> protectedIDs = m_state ? m_state->protectedDeliveryRequestIDs() : QSet<QString> {};
    // Each entry carries its sequence number and whether a task is still attached, which is what
    // the rules get to choose by.
    std::vector<Rules::PruneEntry> entries;
    entries.reserve(m_deliverableRequests.size());
    for (const auto& [requestID, state] : m_deliverableRequests)
        entries.push_back({ requestID, state->sequence, state->task.has_value() });
    // The IDs to remove are collected first and erased afterwards, so the map is not changed while
    // it is being walked.
    const QStringList removed = Rules::requestsToPrune(
        std::move(entries), [&](const QString& id) { return protectedIDs.contains(id); });
    for (const QString& requestID : removed)
        m_deliverableRequests.erase(requestID);
}

} // namespace velmora
