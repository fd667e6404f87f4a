/*
 * Arms the microphone for a dictation, connecting the consumers of its audio before the first
 * start and then checking that sound really arrives. Buffers go from the pipeline to a sink,
 * either the platform recogniser's current request or a capture-only one, and also to the
 * incremental recognition when a prepared session exists. Results return to the session's thread
 * as text updates and the capture-ready commit. Because a newer arm or the session's destruction
 * can come during any suspension, the arm number and the guarded self pointer are tested again as
 * the steps resume.
 */
#include "VelmoraTrovik/dictation/ShortDictationCaptureSession.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/audio/DeviceAvailabilityMonitor.h"
#include "VelmoraTrovik/audio/SessionManager.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/TranscriptAccumulator.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshotResolver.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/resources/MemoryMonitor.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"
#include "VelmoraTrovik/recognition/ShortDictationIncrementalRecognition.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/audio/ShortDictationTimedPreview.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

namespace velmora {

namespace {

using Kind = TrovikError::Kind;

// Returned both when a newer arm has taken over and when the session object was destroyed during a
// wait, so the caller sees one kind of error for either.
Error superseded()
{
    return TrovikError::of(Kind::armSuperseded);
}

} // namespace

// Reads the session manager's configuration and the active post-dictation action, so both must be
// set for this arm before the call.
JsonObject ShortDictationCaptureSession::sampleSettingsSnapshot(const ArmConfiguration& config, bool hasPreparedSession) const
{
    JsonObject snapshot;
    auto put = [&snapshot](const char* key, const QString& value) {
        snapshot.insert(QString::fromLatin1(key), JsonValue(value));
    };
    // This tells whether speech access was granted, not whether the preview started: the snapshot
    // is taken before startNewSession. A later fall back to capture-only is noted separately as
    // the appleLivePreview fact.
    put("liveEngine", config.speechGranted ? QStringLiteral("platform-recognizer") : QStringLiteral("capture-only"));
    put("deliveryEngine", config.recognizer->identifier());
    put("deliveryModel", config.recognizer->modelIdentity());
    put("deliveryPreparation", hasPreparedSession ? QStringLiteral("qwen-complete-wav-prewarm-v1") : QStringLiteral("none"));
    put("recognitionLanguage", toString(parseRecognitionLanguage(m_appSettings.recognitionLanguage())));
    put("appleLiveLocale", m_sessionManager->config.recognitionLanguage);
    put("appLanguage", toString(m_appSettings.appLanguage()));
    put("postDictationAction", toString(m_activePostDictationAction));
    put("structureProvider", toString(m_appSettings.structureProvider()));
    put("structureModel", m_appSettings.structureLocalHTTPModel());
    snapshot.insert(QStringLiteral("rawSamplingEnabled"), JsonValue(m_appSettings.diagnosticsSessionSamplingEnabled()));
    return snapshot;
}

// The start runs through runBlocking so that it doesn't hold up the calling thread. The lambda
// shares ownership of the pipeline, but the clock and `startedAt` are borrowed and must stay valid
// until this resumes. `startedAt` may be null.
QCoro::Task<Result<void>> ShortDictationCaptureSession::startPipelineOffMainThread(
    std::shared_ptr<CapturePipeline> pipeline, Clock::TimePoint* startedAt)
{
    // `startedAt` is written before this resumes, on the thread that started.
    auto start = [pipeline, startedAt, &clock = clock()] {
        Result<void> started = pipeline->start();
        // Taken right after the start returns, so the time waiting to resume isn't counted. It is
        // written after a failed start too, and a retry overwrites it.
        if (startedAt)
            *startedAt = clock.monotonicNow();
        return started;
    };
    co_return co_await runBlocking(std::move(start));
}

// The provider owns a share of the sink and doesn't refer to the session, so it still works if the
// session goes first.
void ShortDictationCaptureSession::installCaptureOnlySink(CapturePipeline& pipeline)
{
    std::shared_ptr<CaptureOnlyAudioSink> sink = m_captureOnlyAudioSink;
    pipeline.setSinkProvider([sink]() -> std::shared_ptr<AudioBufferSink> { return sink; });
}

void ShortDictationCaptureSession::installCaptureSink(CapturePipeline& pipeline)
{
    if (!m_activeAppleLivePreview) {
        installCaptureOnlySink(pipeline);
        return;
    }
    // A weak pointer, so the pipeline's provider doesn't keep the session manager alive. Once the
    // manager is gone the provider gives null.
    std::weak_ptr<SessionManagerProtocol> sessionManager = m_sessionManager;
    pipeline.setSinkProvider([sessionManager]() -> std::shared_ptr<AudioBufferSink> {
        // The request is looked up at each call rather than captured once, so a replaced request
        // is found without installing the sink again.
        const std::shared_ptr<SessionManagerProtocol> strong = sessionManager.lock();
        return strong ? strong->recognitionRequest() : nullptr;
    });
}

// Runs steps 8 to 17 of the arm. `config` and `builtPipeline` are references used across
// suspensions, so the caller must keep both alive until the task ends. An error is returned
// without undoing the wiring done so far.
QCoro::Task<Result<void>> ShortDictationCaptureSession::buildStartAndCheckCapture(
    quint64 thisArm, const ArmConfiguration& config, std::shared_ptr<CapturePipeline>& builtPipeline)
{
    QPointer<ShortDictationCaptureSession> self(this);

    // 8. Build and wire the pipeline, without suspending.
    m_sessionManager->config = makeSessionConfig();
    m_monitor.startMonitoring();
    if (m_settings.listensToSystemMemoryPressure)
        m_memoryPressureGuard->start();

    const std::shared_ptr<CapturePipeline> pipeline
        = m_environment.pipelineFactory();
    // Handed out at once, so the caller holds the pipeline even when a later step fails or the arm
    // is superseded before m_pipeline is set.
    builtPipeline = pipeline;
    pipeline->setSessionFileWritingEnabled(true);

    // A stored value that can't be read as an action becomes pasteRaw. This must come before the
    // relief choice and the sample snapshot, which both use it.
    m_activePostDictationAction
        = postDictationActionFromString(m_appSettings.postDictationActionStorage()).value_or(PostDictationAction::pasteRaw);
    m_activeFolderCorrection = config.correction;
    m_activeRecognitionPhrases = config.recognitionPhrases;
    m_activeShortDictationRecognizer = config.recognizer;
    m_activeRecognitionLanguage = config.recognitionLanguage;

    // May be null. The arm then goes on without incremental recognition and without the warm-up of
    // step 11.
    const PreparedSessionPtr prepared = config.recognizer->makePreparedRecognitionSession();
    m_activePreparedRecognitionSession = prepared;
    const StructureProviderKind provider = m_appSettings.structureProvider();
    // Memory is freed for the recogniser only when the structure step will
    // load a local or on-device model.
    const bool relief = m_activePostDictationAction != PostDictationAction::pasteRaw
        && (provider == StructureProviderKind::foundationModels || provider == StructureProviderKind::localHTTP);
    // A first answer that step 11 may change. For example, pasteRaw with localHTTP needs no
    // relief, so the session may stay warm; another action with localHTTP starts at false.
    m_activePreparedMayRemainWarm = !relief;
    // Ties the prepared session to this arm; step 11 warms it only while the numbers still match.
    m_activePreparedRecognitionArmGeneration = prepared ? std::optional<quint64>(thisArm) : std::nullopt;

    SessionSampleRecorder& recorder = *m_environment.sampleRecorder;
    const std::optional<QString> sampleDirectory = recorder.beginSession(
        sampleSettingsSnapshot(config, prepared != nullptr),
        SessionSampleRecorder::reliabilityFlagVector(m_activePostDictationAction));
    pipeline->setSessionFilePreferredDirectory(sampleDirectory);

    // Tested before m_pipeline is set, so a superseded arm can't replace the pipeline of a newer
    // one.
    if (m_captureArmGeneration != thisArm)
        co_return std::unexpected(superseded());

    m_pipeline = pipeline;
    m_recordingLifecycleID = QUuid::createUuid();

    Clock* captureClock = &clock();
    pipeline->setOnFirstConsumableBuffer([self, thisArm, captureClock] {
        if (!self)
            return;
        // The arrival time is taken before the queued call, so a busy event loop doesn't make the
        // first audio look later than it was.
        const Clock::TimePoint arrived = captureClock->monotonicNow();
        QMetaObject::invokeMethod(
            self.data(),
            [self, thisArm, arrived] {
                if (!self)
                    return;
                // The object can be gone or armed again by the time the queued call runs. The
                // stage is marked only for the same arm, and commitCaptureReady is given the arm
                // number too.
                if (self->m_state && self->m_captureArmGeneration == thisArm)
                    self->m_state->markStartStage(DictationStartStage::firstAudio, arrived);
                self->commitCaptureReady(thisArm);
            },
            Qt::QueuedConnection);
    });

    const std::shared_ptr<VoiceActivityDetectorProtocol> vad = m_environment.makeVoiceActivityDetector(m_settings.vadConfig);
    pipeline->setVoiceActivityDetector(vad);
    pipeline->setOnInputLevel([self, throttle = &m_inputLevelHopThrottle](float level) {
        // Throttled before the call is queued, so frequent levels don't fill the event loop.
        if (!throttle->shouldPass())
            return;
        // Posted to the application object, so `self` is tested where the call runs and not on the
        // thread that delivers the level.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, level] {
                // The state takes the time in seconds: 1500 ms becomes 1.5.
                if (self && self->m_state)
                    self->m_state->ingestAudioLevel(
                        level, self->clock().wallNow().toMSecsSinceEpoch() / 1000.0);
            },
            Qt::QueuedConnection);
    });
    // The pipeline, the session manager and the supervisor share this one detector, so they work
    // from the same voice activity.
    m_sessionManager->vad = vad;
    m_supervisor->superviseVoiceActivity(vad);
    m_sessionManager->accumulator = m_accumulator;

    // Live preview of the platform recogniser, when it may run.
    if (config.speechGranted) {
        const std::expected<void, TrovikError> started = m_sessionManager->startNewSession();
        if (started) {
            m_activeAppleLivePreview = true;
        } else {
            const Kind kind = started.error().kind;
            // Only these three failures concern the preview alone and can leave a capture-only
            // dictation. Any other kind ends the arm even when capture without a preview is
            // allowed, and these three end it when it isn't.
            const bool captureOnlyCase = kind == Kind::onDeviceRecognitionUnavailable
                || kind == Kind::speechRecognizerNotAuthorized || kind == Kind::recognizerCreationFailed;
            if (!config.captureWithoutLivePreviewAllowed || !captureOnlyCase)
                co_return std::unexpected(Error(started.error()));
            m_activeAppleLivePreview = false;
            TROVLOG_INFO(
                Trovlog::general, "Coordinator: platform live preview unavailable; continuing capture-only");
            JsonObject fact;
            fact.insert(QStringLiteral("appleLivePreview"), JsonValue(QStringLiteral("unavailable-capture-only")));
            recorder.noteBatch(fact, std::nullopt);
        }
    }
    // Must follow the preview start, because the sink is chosen by m_activeAppleLivePreview, which
    // may just have changed.
    installCaptureSink(*pipeline);
    if (m_activeAppleLivePreview)
        m_supervisor->startPeriodicRebuild();
    else
        m_supervisor->stopPeriodicRebuild();

    // Copied for the handlers below, so that an update of this session is recognised as stale once
    // another session is active.
    const QUuid sessionID = m_activeSessionID;
    // Only the concrete accumulator has the signal; with another implementation no text connection
    // is made here.
    if (auto* accumulator = dynamic_cast<TranscriptAccumulator*>(m_accumulator.get())) {
        // Without this, each arm would add a connection and one change of text would be handled
        // several times.
        disconnect(m_accumulatorTextConnection);
        m_accumulatorTextConnection = connect(
            accumulator, &TranscriptAccumulator::textUpdated, this,
            [self, sessionID](const QString& text) {
                if (!self)
                    return;
                // The direct connection runs on the thread that emits. On the session's own thread
                // the text is applied at once; from another thread it is queued, since the display
                // state belongs to the session's thread.
                if (QThread::currentThread() == self->thread()) {
                    self->handleAccumulatorTextUpdate(text, sessionID);
                    return;
                }
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, sessionID, text] {
                        if (self)
                            self->handleAccumulatorTextUpdate(text, sessionID);
                    },
                    Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    }

    // Starts empty, so timings of the previous dictation can't be cut against this one's committed
    // audio.
    m_activePreviewTimeline = ShortDictationPreviewTimeline {};
    // Incremental text may be shown when there is a platform preview to extend or a prepared
    // session to produce it.
    m_activeIncrementalPreviewAllowed = m_activeAppleLivePreview || prepared != nullptr;

    if (auto platform = std::dynamic_pointer_cast<SessionManager>(m_sessionManager)) {
        std::weak_ptr<SessionManager> weakPlatform = platform;
        // The timeline start is noted together with its sink, so the anchor can tell which sink a
        // start belongs to.
        pipeline->setOnSinkTimelineStart([weakPlatform](const AudioBufferSink* sink, std::optional<double> start) {
            if (const auto strong = weakPlatform.lock())
                strong->audioTimelineAnchor().note(sink, start);
        });
        disconnect(m_timedPreviewConnection);
        m_timedPreviewConnection = connect(
            platform.get(), &SessionManager::timedPreviewReady, this,
            [self, sessionID](const ShortDictationTimedPreview& preview) {
                // Timed previews count only for this session and while the platform preview is
                // active; after a fall back to capture-only they are ignored.
                if (self && self->m_activeSessionID == sessionID && self->m_activeAppleLivePreview)
                    self->m_activePreviewTimeline.update(preview);
            },
            Qt::DirectConnection);
    }

    if (prepared) {
        const QString lockedAndCurrent = m_accumulator->lockedText() + m_accumulator->currentText();
        const bool livePreviewCovered = m_activeAppleLivePreview && !lockedAndCurrent.trimmed().isEmpty();
        const OneShot<ShortDictationCorrectionSnapshotResolver::Snapshot> correction = config.correction;
        // Peeking doesn't wait for the correction, so recognition of a clause isn't held up by it.
        auto revise = [correction](const QString& clause) {
            // Revised clauses only serve the live display: one recognised
            // before the correction froze is shown as heard.
            const auto* frozen = correction.peek();
            if (!frozen)
                return clause;
            return LongSessionTranscriptRevisionPipeline::projectBaseline(
                clause, LongSessionTranscriptRevisionEdit::InputStage::engineText, frozen->projection)
                .text;
        };
        // Partial texts and commits share this handler. Their arguments are dropped because
        // updateLiveTranscript reads the current state from the incremental recognition itself.
        auto onUpdate = [self, sessionID] {
            if (self)
                self->handleIncrementalUpdate(sessionID);
        };
        auto incremental = std::make_shared<ShortDictationIncrementalRecognition>(prepared,
            config.recognizer->runtimeProfile().resourceType == RecognitionRuntimeResourceType::localHeavyModel,
            config.recognizer->recognitionTimeLimit(), m_activePostDictationAction == PostDictationAction::pasteRaw,
            livePreviewCovered, std::nullopt, *m_environment.scheduler, std::move(revise),
            [onUpdate](const QString&) { onUpdate(); },
            [onUpdate](const ShortDictationIncrementalRecognition::Commit&) { onUpdate(); }, *m_environment.warmPool,
            clock(), *m_environment.files);
        m_activeIncrementalRecognition = incremental;
        std::weak_ptr<ShortDictationIncrementalRecognition> weakIncremental = incremental;
        // Installed before the start, so the first buffers reach the incremental recognition. The
        // weak pointer keeps the pipeline from extending its life.
        pipeline->setOnAudioBuffer([weakIncremental](const AudioPcmBuffer& buffer) {
            if (const auto strong = weakIncremental.lock())
                strong->capture().append(buffer);
        });
    }

    // 9. Start the microphone off the main thread, with one silent retry.
    Clock::TimePoint startedAt {};
    Result<void> started = co_await startPipelineOffMainThread(pipeline, &startedAt);
    if (!self)
        co_return std::unexpected(superseded());
    if (!started) {
        TROVLOG_ERROR(Trovlog::general, "Coordinator: mic start pass-1 failed (%{public}s); silent retry after settle",
            started.error().message(AppLanguage::en));
        // The failed pipeline is stopped and given 400 ms before the same object is started again,
        // so the wiring above stays in use.
        pipeline->stop();
        const Result<void> settled = co_await sleepFor(std::chrono::milliseconds(400));
        if (!self)
            co_return std::unexpected(superseded());
        if (!settled)
            co_return std::unexpected(settled.error());
        // A newer arm can begin during the pause; without this test the old one would open the
        // microphone again.
        if (m_captureArmGeneration != thisArm)
            co_return std::unexpected(superseded());
        started = co_await startPipelineOffMainThread(pipeline, &startedAt);
        if (!self)
            co_return std::unexpected(superseded());
        if (!started)
            co_return started;
    }

    // 10. Started.
    if (m_captureArmGeneration != thisArm)
        co_return std::unexpected(superseded());
    // Uses the time recorded by the successful start, which is the retry's when the first pass
    // failed.
    if (m_state)
        m_state->markStartStage(DictationStartStage::microphoneStarted, startedAt);

    // 11. Warm the prepared session.
    bool skipWarmup = false;
    if (prepared && m_activePreparedRecognitionArmGeneration == thisArm) {
        auto emitPrewarm = [this, &config] {
            JsonObject payload;
            payload.insert(QStringLiteral("mode"), JsonValue(QStringLiteral("complete-wav-after-stop")));
            payload.insert(QStringLiteral("deliveryEngine"), JsonValue(config.recognizer->identifier()));
            m_environment.sampleRecorder->emit(
                QStringLiteral("delivery.prewarm.started"), std::nullopt, std::nullopt, payload);
        };
        if (relief) {
            // The relief comes before warmUp, so the decision about the structure model's memory
            // is made before the recogniser starts to load.
            const std::optional<StructureModelResidencyRelief::Outcome> outcome
                = co_await m_environment.relieveStructureModelResidency(
                    m_appSettings, prepared->estimatedPeakResidentBytes());
            if (!self)
                co_return std::unexpected(superseded());
            if (outcome) {
                if (m_captureArmGeneration != thisArm)
                    co_return std::unexpected(superseded());
                // Only noActionFits lets the session stay warm after the dictation. Without an
                // outcome the value stays false, as set in step 8.
                m_activePreparedMayRemainWarm = outcome->decision == ModelResidencyDecision::noActionFits;
                // The hold passes to the prepared session, which puts off the structure warm-up
                // until its exit.
                if (outcome->warmupHold)
                    prepared->deferStructureWarmupUntilExit(outcome->warmupHold);
                m_environment.sampleRecorder->emit(
                    QStringLiteral("delivery.memory.residency"), std::nullopt, std::nullopt, outcome->payload);
                if (m_captureArmGeneration != thisArm)
                    co_return std::unexpected(superseded());
                // Keeps step 16 from loading the structure model again after its memory was
                // released or its warm-up put off. With noActionFits and nothing released this
                // stays false, and the warm-up goes ahead.
                skipWarmup = outcome->released || outcome->decision == ModelResidencyDecision::noActionNotAttributable
                    || outcome->decision == ModelResidencyDecision::releaseStructureModel
                    || outcome->decision == ModelResidencyDecision::deferStructureWarmup;
            }
        }
        prepared->warmUp();
        emitPrewarm();
    }

    // 12. Check that audio flows.
    bool healthy = true;
    if (!m_settings.skipAudioHealthRecovery) {
        // Capture-ready already shows that audio arrived, so the check and its possible recovery
        // are left out.
        if (m_hasReachedCaptureReady) {
            TROVLOG_INFO(Trovlog::general, "Coordinator: skip health recovery — capture-ready already live");
        } else {
            const bool flows = co_await pipeline->recoverIfNotReceivingAudio(true);
            if (!self || m_captureArmGeneration != thisArm)
                co_return std::unexpected(superseded());
            // Capture-ready can be committed during the wait, and then counts as healthy even if
            // the check itself reported no flow.
            healthy = m_hasReachedCaptureReady || flows;
        }
    }

    // 13. One more full recover cycle.
    if (!healthy) {
        TROVLOG_ERROR(Trovlog::general, "Coordinator: mic unhealthy after start; one more full recover cycle");
        pipeline->stop();
        const Result<void> settled = co_await sleepFor(std::chrono::milliseconds(350));
        if (!self)
            co_return std::unexpected(superseded());
        if (!settled)
            co_return std::unexpected(settled.error());
        if (m_captureArmGeneration != thisArm)
            co_return std::unexpected(superseded());
        // No start time is passed, so the microphone stage keeps the time of the earlier start.
        const Result<void> restarted = co_await startPipelineOffMainThread(pipeline);
        if (!self)
            co_return std::unexpected(superseded());
        if (!restarted)
            co_return restarted;
        if (m_captureArmGeneration != thisArm)
            co_return std::unexpected(superseded());
        const bool flows = co_await pipeline->recoverIfNotReceivingAudio(true);
        if (!self || m_captureArmGeneration != thisArm)
            co_return std::unexpected(superseded());
        healthy = m_hasReachedCaptureReady || flows;
        if (!healthy) {
            // With this setting a silent microphone fails the arm. Otherwise the arm completes
            // with healthy false and the pipeline left running.
            if (m_settings.abortOnUnhealthyAudioStart)
                co_return std::unexpected(Error(TrovikError::audioSessionFailed(
                    StartFailureCategories::categoryOf(OwnStartFailure::microphoneSilent),
                    StartFailureCategories::detailOf(OwnStartFailure::microphoneSilent))));
            TROVLOG_ERROR(Trovlog::general,
                "Coordinator: audio pipeline still weak after recovery; continuing so a later retry can succeed");
        }
    }

    // 14. Commit capture-ready now when buffers already arrived.
    if (pipeline->buffersReceivedSinceStart() > 0) {
        // Gives the event loop a turn, in which a queued first-buffer call can run and mark its
        // stage before the commit below.
        co_await hopThroughEventLoop();
        if (!self)
            co_return std::unexpected(superseded());
        commitCaptureReady(thisArm);
    }

    // 15. Route changes restart the engine.
    m_supervisor->superviseRouteChanges(*pipeline);

    // 16. Structure warm-up.
    if (!skipWarmup)
        m_environment.kickStructureWarmup(m_appSettings);

    // 17. Done.
    TROVLOG_INFO(Trovlog::general, "Coordinator: recording arm complete healthy=%{bool}d captureReady=%{bool}d", healthy,
        m_hasReachedCaptureReady);
    // Success means the arm ran to its end, not that sound was heard: capture-ready may still be
    // false and can follow from the first-buffer callback.
    co_return {};
}

} // namespace velmora
