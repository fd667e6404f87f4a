// The capture session's construction, its main-thread plumbing and the
// helpers its parts share.

#include "VelmoraTrovik/dictation/ShortDictationCaptureSession.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"
#include "VelmoraTrovik/audio/DeviceAvailabilityMonitor.h"
#include "VelmoraTrovik/audio/SessionManager.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/SpeechTranscriptionSelector.h"
#include "VelmoraTrovik/audio/TranscriptAccumulator.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"
#include "VelmoraTrovik/dictation/DeliveryRequestInput.h"
#include "VelmoraTrovik/dictation/DeliveryRequestRules.h"
#include "VelmoraTrovik/dictation/ShortDictationFinalRecognition.h"
#include "VelmoraTrovik/recognition/ShortDictationIncrementalRecognition.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizerRegistry.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/recognition/UnavailableShortDictationRecognizer.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/resources/MemoryMonitor.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"

#include <QCoreApplication>
#include <QThread>

namespace velmora {

ShortDictationCaptureSession::ShortDictationCaptureSession(
    std::shared_ptr<SessionManagerProtocol> sessionManager,
    std::shared_ptr<TranscriptAccumulatorProtocol> accumulator, MemoryMonitor& monitor,
    std::shared_ptr<SystemMemoryPressureGuard> memoryPressureGuard, RecordingSessionState& state,
    AppSettings& appSettings, ShortDictationFinalRecognition& finalRecognition, Operations operations,
    Settings settings, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(operations))
    , m_settings(std::move(settings))
    , m_finalRecognition(finalRecognition)
    , m_monitor(monitor)
    , m_memoryPressureGuard(std::move(memoryPressureGuard))
    , m_appSettings(appSettings)
    , m_state(&state)
    , m_inputLevelHopThrottle(*m_environment.clock)
{
    if (sessionManager)
        m_sessionManager = std::move(sessionManager);
    else if (m_environment.speechBackend)
        m_sessionManager = std::make_shared<SessionManager>(*m_environment.clock, *m_environment.speechBackend);
    else
        m_sessionManager = std::make_shared<SessionManager>(*m_environment.clock,
            SessionManager::AuthorizationStatusProvider {}, SessionManager::RecognizerFactory {});
    m_accumulator = accumulator ? std::move(accumulator)
                                : std::make_shared<TranscriptAccumulator>(*m_environment.sampleRecorder);
    if (!m_memoryPressureGuard)
        m_memoryPressureGuard = std::make_shared<SystemMemoryPressureGuard>(
            clock(), &SystemMemoryPressureGuard::readSystemPressure);
    m_supervisor = std::make_unique<CaptureSupervisor>(static_cast<CaptureSupervisionTarget&>(*this), m_sessionManager,
        m_appSettings, clock(), *m_memoryPressureGuard, m_environment.deviceWaitMonitorFactory, m_settings.supervision);
    if (!m_environment.shortDictationRecognizerResolver)
        m_environment.shortDictationRecognizerResolver
            = [this](const AppSettings& settings) { return defaultRecognizerResolver(settings); };
    wireModuleCallbacks();

    // Warm the platform recogniser once, without waiting for it.
    const DeliveryEngine engine = m_appSettings.deliveryEngine();
    const QString locale = speechLocaleIdentifier(
        parseRecognitionLanguage(m_appSettings.recognitionLanguage()), m_appSettings.appLanguage());
    QPointer<ShortDictationCaptureSession> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, engine, locale] {
            if (self)
                self->m_environment.warmupPlatformSpeech(engine, locale);
        },
        Qt::QueuedConnection);
}

ShortDictationCaptureSession::~ShortDictationCaptureSession() = default;

void ShortDictationCaptureSession::wireModuleCallbacks()
{
    QPointer<ShortDictationCaptureSession> self(this);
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
}

void ShortDictationCaptureSession::assertMainThread() const
{
    Q_ASSERT(QThread::currentThread() == thread());
}

QCoro::Task<> ShortDictationCaptureSession::hopThroughEventLoop()
{
    OneShot<bool> turn;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [turn] { turn.fulfil(true); }, Qt::QueuedConnection);
    co_await turn.wait();
}

QCoro::Task<Result<void>> ShortDictationCaptureSession::sleepFor(Clock::Duration duration)
{
    if (m_environment.sleep)
        co_return co_await m_environment.sleep(duration);
    co_return co_await velmora::sleepFor(clock(), duration);
}

SessionConfig ShortDictationCaptureSession::makeSessionConfig() const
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

void ShortDictationCaptureSession::kickOffReRecognition(const DeliveryRequestInput& input)
{
    m_finalRecognition.kickOffReRecognition(input);
}

bool ShortDictationCaptureSession::canCaptureWithoutAppleLivePreview(
    const ShortDictationRecognizer& recognizer)
{
    return recognizer.runtimeProfile().resourceType == RecognitionRuntimeResourceType::localHeavyModel
        && recognizer.isAvailableForRecognition();
}

std::optional<TrovikError> ShortDictationCaptureSession::recognizerUnavailableError(
    const ShortDictationRecognizer* recognizer)
{
    if (recognizer && recognizer->isAvailableForRecognition())
        return std::nullopt;
    // Without the runtime no model can help, so that is what the user hears first.
    if (recognizer && !recognizer->isRuntimeInstalled())
        return TrovikError::of(TrovikError::Kind::recognitionRuntimeNotInstalled);
    return TrovikError::of(TrovikError::Kind::selectedRecognitionModelUnavailable);
}

RecognizerPtr ShortDictationCaptureSession::defaultRecognizerResolver(const AppSettings& settings) const
{
    const QString identifier = settings.shortDictationRecognizerID();
    if (m_environment.recognizers) {
        if (RecognizerPtr recognizer = m_environment.recognizers->resolve(identifier, settings))
            return recognizer;
    }
    return std::make_shared<UnavailableShortDictationRecognizer>(identifier);
}

QString ShortDictationCaptureSession::userFacingSessionErrorMessage(const TrovikError& error, AppLanguage language)
{
    const QString prefix
        = localizedLiteral(language, "录音已中断：", "錄音已中斷：", "Recording interrupted: ");
    using Kind = TrovikError::Kind;
    switch (error.kind) {
    case Kind::audioSessionFailed:
        return prefix
            + StartFailureCategories::userMessage(StartFailureCategories::classify(Error(error)), language);
    case Kind::memoryEmergency:
        return prefix
            + localizedLiteral(language, "系统内存压力持续紧张。", "系統記憶體壓力持續緊張。",
                "System memory pressure stayed critical.");
    case Kind::exportFailed:
        return localizedLiteral(language, "操作失败：", "操作失敗：", "Action failed: ") + error.text;
    case Kind::onDeviceRecognitionUnavailable:
        return prefix + TrovikError::languagePackMissingText(language);
    case Kind::speechRecognizerNotAuthorized:
        return prefix + TrovikError::microphoneNotAuthorizedText(language);
    case Kind::sessionTeardownTimeout:
        return prefix
            + localizedLiteral(language, "会话清理超时，请重新开始录音。",
                "工作階段清理逾時，請重新開始錄音。", "Session cleanup timed out — start again.");
    case Kind::recognizerCreationFailed:
        return prefix
            + localizedLiteral(language, "语音识别重建失败，请重新开始录音。",
                "語音辨識重建失敗，請重新開始錄音。", "Speech session rebuild failed — start again.");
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

bool ShortDictationCaptureSession::isCapturing() const
{
    const SessionStatus state = recordingState();
    return state == SessionStatus::active || state == SessionStatus::rebuilding;
}

// ---- What the supervisor sees and reports

SessionStatus ShortDictationCaptureSession::recordingState() const
{
    return m_state ? m_state->recordingState() : SessionStatus::idle;
}

void ShortDictationCaptureSession::noteSilenceEnded()
{
    if (!m_state)
        return;
    RecordingStats stats = m_state->recordingStats();
    ++stats.silenceCount;
    m_state->setRecordingStats(stats);
}

void ShortDictationCaptureSession::publishElapsedTime(double seconds)
{
    if (m_state)
        m_state->setElapsedTime(seconds);
}

void ShortDictationCaptureSession::enterDeviceWait()
{
    m_isArmingCapture = true;
    if (m_state) {
        m_state->setRecordingState(SessionStatus::waitingForDevice);
        m_state->setElapsedTime(0);
    }
}

void ShortDictationCaptureSession::reportAutomaticStop(const QString& message)
{
    if (m_state) {
        m_state->setLastErrorMessage(message);
        m_state->setShowUserMessageAlert(false);
    }
    m_environment.presentFailureMessage(message);
}

void ShortDictationCaptureSession::reportCaptureLost(StartFailureCategory category)
{
    tellUser(StartFailureCategories::userMessage(category, m_environment.interfaceLanguage()));
}

void ShortDictationCaptureSession::reportMemoryEmergency()
{
    if (m_state)
        m_state->setShowMemoryEmergencyAlert(true);
}

void ShortDictationCaptureSession::tellUser(const QString& message)
{
    if (m_state) {
        m_state->setRecordingState(SessionStatus::error);
        m_state->setLastErrorMessage(message);
        m_state->setShowUserMessageAlert(false);
    }
    m_environment.presentFailureMessage(message);
}

} // namespace velmora
