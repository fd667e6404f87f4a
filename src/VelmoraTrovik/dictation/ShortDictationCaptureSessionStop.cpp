// The stop of a short dictation's capture, up to the hand-over to its final
// recognition.

#include "VelmoraTrovik/dictation/ShortDictationCaptureSession.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/TranscriptAccumulatorProtocol.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"
#include "VelmoraTrovik/dictation/DeliverableRequestState.h"
#include "VelmoraTrovik/dictation/DeliveryRequestInput.h"
#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"
#include "VelmoraTrovik/dictation/DeliveryRequestRules.h"
#include "VelmoraTrovik/dictation/ShortDeliveryWork.h"
#include "VelmoraTrovik/dictation/ShortDictationFinalRecognition.h"
#include "VelmoraTrovik/resources/MemoryMonitor.h"
#include "VelmoraTrovik/recognition/ShortDictationIncrementalRecognition.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/RecognitionLanguageScript.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace velmora {

namespace {

using Rules = DeliveryRequestRules;

} // namespace

// Callers may emit without testing the folder first; with an empty sampleDirectory the event is
// dropped here, so the dictation itself never depends on the journal.
void ShortDictationCaptureSession::journalEmit(const QString& event, const std::optional<QString>& requestID,
    const std::optional<QString>& sampleDirectory, const JsonObject& payload) const
{
    // Without a sample folder the journal has nowhere to write.
    if (sampleDirectory)
        m_environment.sampleRecorder->emit(event, requestID, sampleDirectory, payload);
}

void ShortDictationCaptureSession::journalNote(
    const JsonObject& batch, const std::optional<QString>& sampleDirectory) const
{
    if (sampleDirectory)
        m_environment.sampleRecorder->noteBatch(batch, sampleDirectory);
}

// ---- Stopping a dictation

QCoro::Task<> ShortDictationCaptureSession::stopRecording()
{
    // m_stopRecordingTask is tested and set without a lock, so the join below holds only while
    // callers stay on the main thread.
    assertMainThread();
    QPointer<ShortDictationCaptureSession> self(this);
    // Placed before the join test, so a second stop request made during a running stop also passes
    // on the clipboard count of its own moment.
    if (m_state && m_state->deliverySessionToken()) {
        m_state->commitCoordinator().captureStopClipboard(
            *m_state->deliverySessionToken(), m_state->clipboardChangeCount());
    }
    ShortDeliveryWork work(m_state);
    TROVLOG_INFO(Trovlog::general, "Coordinator: stopRecording requested");
    // A second request waits for the stop already under way instead of starting another, so the
    // capture is torn down once and both callers resume after it has finished.
    if (m_stopRecordingTask) {
        TROVLOG_INFO(Trovlog::general, "Coordinator: stopRecording joining in-flight stop");
        // A copy of the handle, because the caller that started the stop may reset the member
        // while this one is still waiting.
        const TaskHandle running = *m_stopRecordingTask;
        co_await running.finished();
        co_return;
    }
    const TaskHandle stop = m_tasks.start([self]() -> QCoro::Task<> {
        if (self)
            co_await self->performStopRecording();
    });
    // The body may run through to its end inside start when nothing in it has to wait; then there
    // is no stop left to join and no handle is kept.
    if (!stop.isFinished())
        m_stopRecordingTask = stop;
    co_await stop.finished();
    // The isFinished test leaves a stored handle alone if it belongs to a stop that is still
    // running.
    if (self && m_stopRecordingTask && m_stopRecordingTask->isFinished())
        m_stopRecordingTask.reset();
}

// Works in a fixed order: move the live objects into locals, close microphone and file, wait for
// the live session to end, freeze the text, hand everything to kickOffReRecognition, then publish
// the stopped state and release the lease. Another dictation can be armed during the waits, which
// is why the pipeline, phrases, language and prepared session are read into locals before the
// first of them.
QCoro::Task<> ShortDictationCaptureSession::performStopRecording()
{
    assertMainThread();
    QPointer<ShortDictationCaptureSession> self(this);

    // The raw-delivery wait counts from here.
    const double stopStartedAt = uptime();
    // Only the lease held when the stop began is released at its end, never
    // one a newer dictation took meanwhile.
    const std::optional<ProductSessionLeaseToken> stopLease = m_shortLeaseToken;

    // Nothing was captured yet: the arm is abandoned instead.
    const bool waitingForDeviceState
        = m_state && m_state->recordingState() == SessionStatus::waitingForDevice;
    // Once capture was ready, waiting for a device no longer means an abort: if the microphone
    // vanishes after ten seconds of speech, the full stop below runs and those ten seconds still
    // reach the final recognition.
    if ((m_isArmingCapture || m_supervisor->isWaitingForDevice() || waitingForDeviceState) && !m_hasReachedCaptureReady) {
        co_await abortArmingCapture(QStringLiteral("user-cancel-before-capture"));
        co_return;
    }

    // Take the dictation's live objects out of the session.
    const QUuid lifecycleAtStop = m_recordingLifecycleID;
    const std::shared_ptr<CapturePipeline> pipeline = m_pipeline;
    const PostDictationAction action = m_activePostDictationAction;
    const std::optional<OneShot<ShortDictationCorrectionSnapshotResolver::Snapshot>> pendingCorrection
        = m_activeFolderCorrection;
    const QStringList recognitionPhrases = m_activeRecognitionPhrases;
    const std::optional<RecognitionLanguage> armedLanguage = m_activeRecognitionLanguage;
    const PreparedSessionPtr prepared = m_activePreparedRecognitionSession;
    const bool keepPreparedWarm = m_activePreparedMayRemainWarm;
    const std::shared_ptr<ShortDictationIncrementalRecognition> incremental = m_activeIncrementalRecognition;
    // With the member empty, updateLiveTranscript no longer mixes clauses into the shown text. The
    // local pointer keeps the object alive for stopCapture and for the request.
    m_activeIncrementalRecognition.reset();
    const bool livePreviewWasActive = m_activeAppleLivePreview;
    m_activeIncrementalPreviewAllowed = false;
    m_activePreviewTimeline = ShortDictationPreviewTimeline {};
    if (m_pipeline == pipeline)
        m_pipeline.reset();
    m_activePreparedRecognitionSession.reset();
    m_activePreparedRecognitionArmGeneration.reset();
    // From here on handleSessionError ignores errors of the platform session, and a new silence no
    // longer starts the rebuild monitor. The old value was read above because the journal still
    // needs it.
    m_activeAppleLivePreview = false;
    m_isArmingCapture = false;

    // No capture-ready and no timers after this point.
    if (pipeline)
        pipeline->setOnFirstConsumableBuffer({});
    const std::optional<double> captured = m_supervisor->stopElapsedTime();
    m_supervisor->stopPeriodicRebuild();
    m_supervisor->cancelAutoStop();
    if (captured)
        m_lastRecordingDuration = *captured;

    // Stop the microphone, then close the recording.
    if (pipeline) {
        // The microphone stops before the sink is taken away, and the file is closed last, after
        // the incremental recogniser has been told that capture is over.
        pipeline->stop();
        pipeline->setSinkProvider({});
    }
    if (m_state)
        m_state->markDictationStage(DictationStage::captureClosed);
    if (incremental)
        incremental->stopCapture();
    // Without a pipeline there is no file; the stop still goes on and the request carries an empty
    // audio path.
    const std::optional<QString> audioFile = pipeline ? pipeline->stopSessionFile() : std::nullopt;
    if (m_state)
        m_state->markDictationStage(DictationStage::audioFileComplete);

    // Has three values: empty without a prepared session, otherwise whether it was ready at this
    // moment. It is sampled here because the session could become ready during the waits below,
    // which would hide that it was late.
    std::optional<bool> preparedReadyAtAudioClose;
    if (prepared)
        preparedReadyAtAudioClose = prepared->isReadyForRecognition();

    // The journal keeps no sample sessions here, so there is no sample
    // folder to file this dictation under.
    const std::optional<QString> sampleDirectory;
    const std::optional<QString> sampleSessionID = m_environment.sampleRecorder->sessionID(sampleDirectory);
    // Compares the file's own folder in absolute form, so a relative and an absolute spelling
    // match, while a file in a subfolder does not count.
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
            livePreviewWasActive ? QStringLiteral("platform-recognizer") : QStringLiteral("capture-only") } });

    // Let the live recogniser deliver its last words.
    const double sessionStopStartedAt = uptime();
    // The local pointer keeps the manager alive through the wait even if this session is destroyed
    // meanwhile.
    const std::shared_ptr<SessionManagerProtocol> sessionManager = m_sessionManager;
    const SessionStopOutcome stopOutcome = co_await sessionManager->stopSession();
    if (!self)
        co_return;
    if (m_state)
        m_state->markDictationStage(DictationStage::liveSessionStopped);
    // The correction froze beside the capture once the pronunciation lexicon
    // had loaded; a dictation shorter than that load waits for it here.
    std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot> folderCorrection;
    if (pendingCorrection) {
        folderCorrection = co_await pendingCorrection->wait();
        if (!self)
            co_return;
    }

    // Freeze the live text. No live recogniser runs on this platform, so
    // when the live text is empty the clauses recognised while the user spoke
    // stand in for it wherever the live text is the fallback.
    m_accumulator->commitSegment();
    const QString liveText = TextTrimming::trimmedWhitespacesAndNewlines(
        m_accumulator->lockedText() + m_accumulator->currentText());
    const QString incrementalText = incremental
        ? TextTrimming::trimmedWhitespacesAndNewlines(incremental->committedPublishedText())
        : QString();
    // With empty live text and the clauses "good morning", the frozen text is "good morning"; with
    // live text "hello" the clauses are left out altogether.
    const QString frozenStreaming = liveText.isEmpty() ? incrementalText : liveText;
    m_lastPasteSnapshot = frozenStreaming;

    // Publish the transcript, in the script the preview had.
    const auto shown = [&](const QString& text) {
        // Only the displayed text is converted. The frozen text in the request and in
        // m_lastPasteSnapshot stays as recognised.
        return armedLanguage ? inRecognitionLanguageScript(*armedLanguage, text) : text;
    };
    if (m_state) {
        if (liveText.isEmpty() && !incrementalText.isEmpty()) {
            m_state->setTranscriptText(shown(incrementalText));
            // Published clauses are already committed, so the whole text counts as locked; in the
            // other branch just the accumulator's locked part does. Lengths are in graphemes, not
            // QString units, so an emoji made of several units counts as one.
            m_state->setLockedTextLength(Graphemes::count(incrementalText));
        } else {
            m_state->setTranscriptText(shown(liveText));
            m_state->setLockedTextLength(Graphemes::count(m_accumulator->lockedText()));
        }
    }

    // A fresh id cuts off late updates: handleAccumulatorTextUpdate and handleIncrementalUpdate
    // drop text that arrives under the old one, which would otherwise overwrite the transcript
    // just published.
    m_activeSessionID = QUuid::createUuid();
    m_environment.sampleRecorder->endSession(frozenStreaming);
    journalEmit(QStringLiteral("delivery.teardown.terminal"), std::nullopt, sampleDirectory,
        JsonObject { { QStringLiteral("outcome"),
                         stopOutcome.receivedTerminalResult ? QStringLiteral("terminal-received")
                                                            : QStringLiteral("terminal-grace-expired") },
            { QStringLiteral("speechTerminalWaited"), livePreviewWasActive },
            { QStringLiteral("durationMs"), Rules::wholeMilliseconds(uptime() - sessionStopStartedAt) } });

    RecognizerPtr recognizer = m_activeShortDictationRecognizer;
    // The armed recogniser wins, so a settings change made while the user spoke does not switch
    // the recogniser of this dictation.
    if (!recognizer) {
        recognizer = m_environment.shortDictationRecognizerResolver(m_appSettings);
    }
    DeliveryRequestInput input;
    input.sampleDirectory = sampleDirectory;
    input.sessionID = sampleSessionID;
    input.recognizer = recognizer;
    // The language read with the armed recogniser; the settings' one when
    // the recogniser is resolved here.
    input.recognitionLanguage
        = armedLanguage.value_or(parseRecognitionLanguage(m_appSettings.recognitionLanguage()));
    input.frozenStreaming = frozenStreaming;
    // A final result holding nothing but whitespace is treated like a missing one, and the source
    // is then marked as the latest partial.
    const bool hasFinalText = stopOutcome.latestFinalRecognitionText
        && !TextTrimming::isBlank(*stopOutcome.latestFinalRecognitionText);
    input.appleFallbackSource
        = hasFinalText ? DeliverySource::appleFinal : DeliverySource::appleLatestPartial;
    input.duration = m_lastRecordingDuration;
    input.audioFileURL = audioFile;
    input.postDictationAction = action;
    // Taken before the teardown, so time spent there counts towards the wait: if closing the
    // session took 0.4 s, 0.4 s have already passed when the request starts.
    input.rawDeliveryWaitStartedAt = stopStartedAt;
    input.preparedRecognitionSession = prepared;
    input.preparedReadyAtAudioClose = preparedReadyAtAudioClose;
    input.folderCorrection = folderCorrection;
    input.recognitionPhrases = recognitionPhrases;
    input.keepPreparedWarm = keepPreparedWarm;
    input.incrementalRecognition = incremental;

    // Not awaited, and called before this stop publishes the stopped state or releases its lease.
    // The request has to be complete by now, since nothing is added to it afterwards.
    kickOffReRecognition(input);
    m_monitor.stopMonitoring();
    if (m_memoryPressureGuard)
        m_memoryPressureGuard->stop();
    // Runs after monitoring has stopped, so the peak memory it reads no longer moves.
    buildRecordingStats();

    // A dictation armed meanwhile keeps its own state.
    co_await hopThroughEventLoop();
    if (!self)
        co_return;
    if (m_recordingLifecycleID == lifecycleAtStop) {
        if (m_state)
            m_state->setRecordingState(SessionStatus::stopped);
        // Text updates are ignored again until the next capture is ready, and a stop that comes
        // while the next dictation is still arming takes the abort path at the top.
        m_hasReachedCaptureReady = false;
    }

    if (stopLease)
        co_await releaseShortLease(stopLease);
    if (!self)
        co_return;

    TROVLOG_INFO(Trovlog::general, "Coordinator: recording stopped pasteChars=%ld",
        long(Graphemes::count(frozenStreaming)));
}

// Starts from the stats already in the state and replaces single fields, so the silenceCount
// gathered by handleVADStateChange survives.
void ShortDictationCaptureSession::buildRecordingStats()
{
    if (!m_state)
        return;
    RecordingStats stats = m_state->recordingStats();
    const SessionState& state = m_sessionManager->state();
    // No start time gives a duration of 0, which the rate below tests for so that it never divides
    // by zero.
    stats.totalDuration = state.sessionStartTime
        ? std::max(
            0.0, std::chrono::duration<double>(clock().monotonicNow() - *state.sessionStartTime).count())
        : 0.0;
    stats.totalCharacters = Graphemes::count(m_accumulator->lockedText() + m_accumulator->currentText());
    // Counts half a word per character: 300 characters in 90 s are 150 words in 1.5 minutes, so
    // 100 per minute.
    stats.averageWordsPerMinute
        = stats.totalDuration > 0 ? double(stats.totalCharacters) * 0.5 / (stats.totalDuration / 60.0) : 0.0;
    // The shift divides by 1,048,576 and drops the remainder: 157,286,400 becomes 150.
    stats.peakMemoryMB = m_monitor.peakMemoryUsage() >> 20;
    stats.rebuildCount = state.rebuildCount;
    m_state->setRecordingStats(stats);
}

} // namespace velmora
