#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/audio/DeviceAvailabilityMonitor.h"
#include "VelmoraTrovik/audio/SessionManager.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/SpeechTranscriptionSelector.h"
#include "VelmoraTrovik/audio/TranscriptAccumulator.h"
#include "VelmoraTrovik/correction/ASRPronunciationResources.h"
#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/dictation/AudioCapturePipeline.h"
#include "VelmoraTrovik/dictation/CapturePipeline.h"
#include "VelmoraTrovik/dictation/DeliveryRequestRules.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshot.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/resources/MemoryMonitor.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"
#include "VelmoraTrovik/recognition/ShortDictationIncrementalRecognition.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizerRegistry.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/recognition/UnavailableShortDictationRecognizer.h"
#include "VelmoraTrovik/safety/PathGate.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QCoreApplication>
#include <QThread>

namespace velmora {

namespace {

QCoro::Task<bool> readyAnswer(bool answer)
{
    co_return answer;
}

void fillEnvironmentDefaults(TrovikRecordingCoordinator::Environment& env)
{
    if (!env.clock)
        env.clock = &Clock::system();
    // Linux has no platform speech service to ask and no microphone
    // permission prompt.
    if (!env.requestSpeechPermission) {
        // The answer is read before the task starts: the task keeps no capture.
        env.requestSpeechPermission = [backend = env.speechBackend] {
            return readyAnswer(
                backend && backend->authorizationStatus() == SpeechAuthorizationStatus::authorized);
        };
    }
    if (!env.requestMicrophonePermission) {
        env.requestMicrophonePermission = []() -> QCoro::Task<bool> {
            TROVLOG_INFO(Trovlog::general, "Microphone permission requested at record start; granted=%{bool}d", true);
            co_return true;
        };
    }
    if (!env.preparePronunciationResources)
        env.preparePronunciationResources = [] { return ASRPronunciationResources::prepare(); };
    if (!env.correctionSnapshot) {
        env.correctionSnapshot = [](const AppSettings& settings, const std::optional<QString>& activeFolder) {
            return shortDictationCorrectionSnapshot(
                settings, ShortDictationCorrectionSources::settingsOnly(), activeFolder, std::nullopt, {});
        };
    }
    if (!env.healLocalSelection) {
        env.healLocalSelection = [](const AppSettings& settings) {
            return LocalASRSelectionHeal::healMissingEnabledSelection(settings, {});
        };
    }
    if (!env.makeVoiceActivityDetector) {
        env.makeVoiceActivityDetector = [](const VADConfig& config) -> std::shared_ptr<VoiceActivityDetectorProtocol> {
            return std::make_shared<VoiceActivityDetector>(config);
        };
    }
    if (!env.relieveStructureModelResidency)
        env.relieveStructureModelResidency = &StructureModelResidencyRelief::prepareForRecognition;
    if (!env.kickStructureWarmup)
        env.kickStructureWarmup = [](const AppSettings&) { };
    if (!env.presentFailureMessage) {
        env.presentFailureMessage = [](const QString& message) {
            TROVLOG_INFO(Trovlog::general, "Coordinator: failure sheet chars=%ld", message.size());
        };
    }
    if (!env.deleteDeliveryAudio)
        env.deleteDeliveryAudio = [](const QString& path) { return PathGate::permanentlyDeleteDeliveryAudioIfAllowed(path); };
    if (!env.warmupPlatformSpeech) {
        env.warmupPlatformSpeech
            = [backend = env.speechBackend](DeliveryEngine engine, const QString& locale) {
                  if (backend)
                      SessionManager::warmupAppleSpeechIfNeeded(engine, locale, *backend);
              };
    }
}

TrovikRecordingCoordinator::Environment withDefaults(TrovikRecordingCoordinator::Environment env)
{
    fillEnvironmentDefaults(env);
    return env;
}

} // namespace

TrovikRecordingCoordinator::TrovikRecordingCoordinator(std::shared_ptr<SessionManagerProtocol> sessionManager,
    std::shared_ptr<TranscriptAccumulatorProtocol> accumulator, MemoryMonitor& monitor,
    std::shared_ptr<SystemMemoryPressureGuard> memoryPressureGuard, RecordingSessionState& state,
    AppSettings& appSettings, Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(withDefaults(std::move(environment)))
    , m_monitor(monitor)
    , m_memoryPressureGuard(std::move(memoryPressureGuard))
    , m_appSettings(appSettings)
    , m_state(&state)
    , m_inputLevelHopThrottle(*m_environment.clock)
    , m_finalRecognition(finalRecognitionOperations(), state)
{
    if (sessionManager)
        m_sessionManager = std::move(sessionManager);
    else if (m_environment.speechBackend)
        m_sessionManager
            = std::make_shared<SessionManager>(*m_environment.clock, *m_environment.speechBackend);
    else
        m_sessionManager = std::make_shared<SessionManager>(*m_environment.clock,
            SessionManager::AuthorizationStatusProvider {}, SessionManager::RecognizerFactory {});
    m_accumulator = accumulator ? std::move(accumulator)
                                : std::make_shared<TranscriptAccumulator>(*m_environment.sampleRecorder);
    if (!m_memoryPressureGuard)
        m_memoryPressureGuard
            = std::make_shared<SystemMemoryPressureGuard>(clock(), &SystemMemoryPressureGuard::readSystemPressure);
    if (!m_environment.shortDictationRecognizerResolver)
        m_environment.shortDictationRecognizerResolver
            = [this](const AppSettings& settings) { return defaultRecognizerResolver(settings); };
    wireModuleCallbacks();

    // Warm the platform recogniser once, without waiting for it.
    const DeliveryEngine engine = m_appSettings.deliveryEngine();
    const QString locale = speechLocaleIdentifier(
        parseRecognitionLanguage(m_appSettings.recognitionLanguage()), m_appSettings.appLanguage());
    QPointer<TrovikRecordingCoordinator> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, engine, locale] {
            if (self)
                self->m_environment.warmupPlatformSpeech(engine, locale);
        },
        Qt::QueuedConnection);
}

ShortDictationDeliveryDecision::Operations TrovikRecordingCoordinator::decisionOperations()
{
    ShortDictationDeliveryDecision::Operations operations;
    operations.requestState = [this](const std::optional<QString>& requestID) {
        return m_finalRecognition.requestState(requestID);
    };
    operations.journal = [this](const QString& event, const std::optional<QString>& requestID,
                             const std::optional<QString>& sampleDirectory, const JsonObject& payload) {
        journalEmit(event, requestID, sampleDirectory, payload);
    };
    operations.recordSelection = [this](const QString& usedSource, const QString& text,
                                     const std::optional<QString>& sampleDirectory,
                                     const std::optional<QString>& requestID, qint64 waitMs) {
        (void)m_environment.sampleRecorder->recordDeliverySelection(
            usedSource, text, sampleDirectory, requestID, waitMs);
    };
    operations.attachDeliverable
        = [this](const std::optional<QString>& text, const QString& usedSource,
              const std::optional<QString>& sampleDirectory, const std::optional<QString>& requestID,
              const QString& outcome, const std::optional<QString>& skipReason) {
              m_environment.sampleRecorder->attachDeliverable(
                  text, usedSource, sampleDirectory, requestID, outcome, skipReason);
          };
    operations.publishSelection = [this](const QString& label, const QString& text,
                                      const RecordingSessionState::DeliveryObservationContext& context) {
        if (m_state)
            m_state->noteLastDeliverySelectedSource(label, text, context);
    };
    return operations;
}

ShortDictationFinalRecognition::Operations TrovikRecordingCoordinator::finalRecognitionOperations()
{
    ShortDictationFinalRecognition::Operations operations;
    operations.clock = m_environment.clock;
    operations.sampleRecorder = m_environment.sampleRecorder;
    operations.scheduler = m_environment.scheduler;
    operations.warmPool = m_environment.warmPool;
    operations.deleteDeliveryAudio = m_environment.deleteDeliveryAudio;
    operations.analyzeSpeechEvidence = m_environment.analyzeSpeechEvidence;
    operations.presentToast = m_environment.presentToast;
    operations.appLanguage = [this] { return m_appSettings.appLanguage(); };
    operations.commitDecision = [this](DeliverySource source, DeliveryDecisionReason reason, const QString& text,
                                    const RecordingSessionState::DeliveryObservationContext& context,
                                    qint64 waitMs) { return m_decision.commit(source, reason, text, context, waitMs); };
    operations.attachEngineTerminal
        = [this](const std::optional<QString>& text, const QString& usedSource,
              const std::optional<QString>& sampleDirectory, const std::optional<QString>& requestID,
              const std::optional<QString>& engineOutcome, const std::optional<QString>& engineSkipReason) {
              return m_decision.attachEngineTerminal(
                  text, usedSource, sampleDirectory, requestID, engineOutcome, engineSkipReason);
          };
    operations.structureInput = [this](const QString& text, const QString& source,
                                    const RecordingSessionState::DeliveryObservationContext& context) {
        return m_decision.structureInput(text, source, context);
    };
    return operations;
}

TrovikRecordingCoordinator::~TrovikRecordingCoordinator()
{
    // Timers and tasks that hold this object weakly end without effect.
    if (m_elapsedTimeTimer)
        clock().cancel(m_elapsedTimeTimer);
    if (m_rebuildScheduleTimer)
        clock().cancel(m_rebuildScheduleTimer);
    if (m_autoStopTask)
        m_autoStopTask->cancel();
}

void TrovikRecordingCoordinator::wireModuleCallbacks()
{
    QPointer<TrovikRecordingCoordinator> self(this);
    SessionManagerProtocol* const session = m_sessionManager.get();
    connect(
        session, &SessionManagerProtocol::rebuildStarted, this,
        [self] {
            if (!self || !self->m_state)
                return;
            self->m_state->setRecordingState(SessionStatus::rebuilding);
        },
        Qt::DirectConnection);
    connect(
        session, &SessionManagerProtocol::rebuildCompleted, this,
        [self] {
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self && self->m_state)
                        self->m_state->setRecordingState(SessionStatus::active);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    connect(
        session, &SessionManagerProtocol::errorOccurred, this,
        [self](const TrovikError& error) {
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, error] {
                    if (self)
                        self->m_tasks.start([self, error]() -> QCoro::Task<> {
                            if (self)
                                co_await self->handleSessionError(error);
                        });
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // Reported on the guard's thread; the reaction runs on this one.
    connect(m_memoryPressureGuard.get(), &SystemMemoryPressureGuard::emergencyReported, this,
        reactOnMainThread(&TrovikRecordingCoordinator::handleSystemMemoryPressureEmergency),
        Qt::DirectConnection);
}

std::function<void()> TrovikRecordingCoordinator::reactOnMainThread(
    QCoro::Task<> (TrovikRecordingCoordinator::*reaction)())
{
    QPointer<TrovikRecordingCoordinator> self(this);
    return [self, reaction] {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, reaction] {
                if (self)
                    self->m_tasks.start([self, reaction]() -> QCoro::Task<> {
                        if (self)
                            co_await (self.data()->*reaction)();
                    });
            },
            Qt::QueuedConnection);
    };
}

void TrovikRecordingCoordinator::assertMainThread() const
{
    Q_ASSERT(QThread::currentThread() == thread());
}

QCoro::Task<> TrovikRecordingCoordinator::hopThroughEventLoop()
{
    OneShot<bool> turn;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [turn] { turn.fulfil(true); }, Qt::QueuedConnection);
    co_await turn.wait();
}

QCoro::Task<Result<void>> TrovikRecordingCoordinator::sleepFor(Clock::Duration duration)
{
    if (m_environment.sleep)
        co_return co_await m_environment.sleep(duration);
    co_return co_await velmora::sleepFor(clock(), duration);
}

SessionConfig TrovikRecordingCoordinator::makeSessionConfig() const
{
    SessionConfig config;
    config.rebuildInterval = 300;
    config.cooldownSeconds = 2;
    config.forcedSilenceThreshold = 8;
    config.recognitionLanguage = speechLocaleIdentifier(
        parseRecognitionLanguage(m_appSettings.recognitionLanguage()), m_appSettings.appLanguage());
    config.shouldReportPartialResults = true;
    config.contextualStrings = SpeechTranscriptionSelector::contextualStrings(
        SpeechTranscriptionSelector::parseUserPhrases(m_appSettings.customRecognitionPhrases()),
        config.recognitionLanguage, 80);
    config.finalResultGraceSeconds = 0.3;
    return config;
}

bool TrovikRecordingCoordinator::canCaptureWithoutAppleLivePreview(const ShortDictationRecognizer& recognizer)
{
    return recognizer.runtimeProfile().resourceType == RecognitionRuntimeResourceType::localHeavyModel
        && recognizer.isAvailableForRecognition();
}

std::optional<TrovikError> TrovikRecordingCoordinator::recognizerUnavailableError(
    const ShortDictationRecognizer* recognizer)
{
    if (recognizer && recognizer->isAvailableForRecognition())
        return std::nullopt;
    // Without the runtime no model can help, so that is what the user hears first.
    if (recognizer && !recognizer->isRuntimeInstalled())
        return TrovikError::of(TrovikError::Kind::recognitionRuntimeNotInstalled);
    return TrovikError::of(TrovikError::Kind::selectedRecognitionModelUnavailable);
}

RecognizerPtr TrovikRecordingCoordinator::defaultRecognizerResolver(const AppSettings& settings) const
{
    const QString identifier = settings.shortDictationRecognizerID();
    if (m_environment.recognizers) {
        if (RecognizerPtr recognizer = m_environment.recognizers->resolve(identifier, settings))
            return recognizer;
    }
    return std::make_shared<UnavailableShortDictationRecognizer>(identifier);
}

QString TrovikRecordingCoordinator::userFacingSessionErrorMessage(const TrovikError& error)
{
    const AppLanguage language = SettingsL10n::currentAppLanguage();
    const QString prefix = localizedLiteral(language, "录音已中断：", "錄音已中斷：", "Recording interrupted: ");
    using Kind = TrovikError::Kind;
    switch (error.kind) {
    case Kind::audioSessionFailed:
        return prefix
            + StartFailureCategories::userMessage(StartFailureCategories::classify(Error(error)), language);
    case Kind::memoryEmergency:
        return prefix + localizedLiteral(language, "系统内存压力持续紧张。", "系統記憶體壓力持續緊張。",
                            "System memory pressure stayed critical.");
    case Kind::exportFailed:
        return localizedLiteral(language, "操作失败：", "操作失敗：", "Action failed: ") + error.text;
    case Kind::onDeviceRecognitionUnavailable:
        return prefix
            + localizedLiteral(language,
                "本机未安装当前语言的离线语音识别包。请在系统设置 → 键盘 / 听写 中下载对应语言（Velmora "
                "仅使用本地识别，不会改走云端）。",
                "本機未安裝目前語言的離線語音辨識包。請在系統設定 → 鍵盤 / 聽寫 中下載對應語言（Velmora "
                "僅使用本機辨識）。",
                "On-device speech language pack missing. Download it in System Settings → Keyboard / Dictation "
                "(Velmora uses on-device recognition only).");
    case Kind::speechRecognizerNotAuthorized:
        return prefix + localizedLiteral(language, "麦克风权限未授予，请在系统设置中开启", "麥克風權限未授予，請在系統設定中開啟",
                            "Microphone permission not granted — enable it in System Settings");
    case Kind::sessionTeardownTimeout:
        return prefix + localizedLiteral(language, "会话清理超时，请重新开始录音。", "工作階段清理逾時，請重新開始錄音。",
                            "Session cleanup timed out — start again.");
    case Kind::recognizerCreationFailed:
        return prefix + localizedLiteral(language, "语音识别重建失败，请重新开始录音。", "語音辨識重建失敗，請重新開始錄音。",
                            "Speech session rebuild failed — start again.");
    case Kind::selectedRecognitionModelUnavailable:
    case Kind::recognitionRuntimeNotInstalled:
    case Kind::longSessionBlocksShortDictation:
    case Kind::shortDictationBlocksLongSession:
        return error.description(language);
    case Kind::armSuperseded:
        return localizedLiteral(language, "录音准备已取消", "錄音準備已取消", "Recording arm cancelled");
    }
    return {};
}

bool TrovikRecordingCoordinator::isCapturing() const
{
    if (!m_state)
        return false;
    const SessionStatus state = m_state->recordingState();
    return state == SessionStatus::active || state == SessionStatus::rebuilding;
}

void TrovikRecordingCoordinator::tellUser(const QString& message)
{
    if (m_state) {
        m_state->setRecordingState(SessionStatus::error);
        m_state->setLastErrorMessage(message);
        m_state->setShowUserMessageAlert(false);
    }
    m_environment.presentFailureMessage(message);
}

} // namespace velmora
