// The capture session's construction, its main-thread plumbing and the
// helpers its parts share.

#include "VelmoraTrovik/dictation/ShortDictationCaptureSession.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/audio/DeviceAvailabilityMonitor.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/SpeechTranscriptionSelector.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"
#include "VelmoraTrovik/dictation/DeliveryRequestInput.h"
#include "VelmoraTrovik/dictation/DeliveryRequestRules.h"
#include "VelmoraTrovik/dictation/DictationTexts.h"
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

// Returns the name of the first missing member in table order, or null when all the listed ones
// are set. The names are string literals, so the pointer stays valid after the operations object
// is gone.
const char* ShortDictationCaptureSessionOperations::missingMember() const
{
    // Pointers and std::function members are both reduced to a bool, so one loop can test them. A
    // new required operation needs a row here, or its absence goes unnoticed until it is called.
    const std::pair<bool, const char*> required[] = {
        {clock != nullptr, "clock"},
        {lease != nullptr, "lease"},
        {sampleRecorder != nullptr, "sampleRecorder"},
        {scheduler != nullptr, "scheduler"},
        {warmPool != nullptr, "warmPool"},
        {files != nullptr, "files"},
        {bool(requestSpeechPermission), "requestSpeechPermission"},
        {bool(requestMicrophonePermission), "requestMicrophonePermission"},
        {bool(readInputFormat), "readInputFormat"},
        {bool(preparePronunciationResources), "preparePronunciationResources"},
        {bool(correctionSnapshot), "correctionSnapshot"},
        {bool(healLocalSelection), "healLocalSelection"},
        {bool(makeVoiceActivityDetector), "makeVoiceActivityDetector"},
        {bool(relieveStructureModelResidency), "relieveStructureModelResidency"},
        {bool(kickStructureWarmup), "kickStructureWarmup"},
        {bool(presentFailureMessage), "presentFailureMessage"},
        {bool(interfaceLanguage), "interfaceLanguage"},
        {bool(deleteDeliveryAudio), "deleteDeliveryAudio"},
        {bool(warmupPlatformSpeech), "warmupPlatformSpeech"},
        {bool(sleep), "sleep"},
        {bool(shortDictationRecognizerResolver), "shortDictationRecognizerResolver"},
        {bool(pipelineFactory), "pipelineFactory"},
        {bool(deviceWaitMonitorFactory), "deviceWaitMonitorFactory"},
    };
    for (const auto& [given, name] : required) {
        if (!given)
            return name;
    }
    return nullptr;
}

namespace {

// Refuses a session without a service or an operation it cannot do without.
ShortDictationCaptureSessionOperations requireComplete(ShortDictationCaptureSessionOperations operations,
    const std::shared_ptr<SessionManagerProtocol>& sessionManager,
    const std::shared_ptr<TranscriptAccumulatorProtocol>& accumulator,
    const std::shared_ptr<SystemMemoryPressureGuard>& memoryPressureGuard)
{
    // Gaps in the operations are reported before missing services, and each later test runs just
    // while nothing was found, so the message names the first gap.
    const char* missing = operations.missingMember();
    if (!missing && !sessionManager)
        missing = "sessionManager";
    if (!missing && !accumulator)
        missing = "accumulator";
    if (!missing && !memoryPressureGuard)
        missing = "memoryPressureGuard";
    // qFatal ends the program, so construction does not go on with an incomplete set.
    if (missing)
        qFatal("ShortDictationCaptureSession: the operations lack %s", missing);
    return operations;
}

} // namespace

// Members are initialised in declaration order, whatever the order of this list. m_environment has
// to come before m_sessionManager, m_accumulator and m_memoryPressureGuard, because
// requireComplete tests the parameters that those members then move from; after the move they
// would look missing. m_inputLevelHopThrottle has to follow m_environment, whose clock it
// dereferences.
ShortDictationCaptureSession::ShortDictationCaptureSession(
    std::shared_ptr<SessionManagerProtocol> sessionManager,
    std::shared_ptr<TranscriptAccumulatorProtocol> accumulator, MemoryMonitor& monitor,
    std::shared_ptr<SystemMemoryPressureGuard> memoryPressureGuard, RecordingSessionState& state,
    AppSettings& appSettings, ShortDictationFinalRecognition& finalRecognition, Operations operations,
    Settings settings, QObject* parent)
    : QObject(parent)
    , m_environment(requireComplete(std::move(operations), sessionManager, accumulator, memoryPressureGuard))
    , m_settings(std::move(settings))
    , m_finalRecognition(finalRecognition)
    , m_sessionManager(std::move(sessionManager))
    , m_accumulator(std::move(accumulator))
    , m_monitor(monitor)
    , m_memoryPressureGuard(std::move(memoryPressureGuard))
    , m_appSettings(appSettings)
    , m_state(&state)
    , m_inputLevelHopThrottle(*m_environment.clock)
{
    // The supervisor is built from the members, since the constructor parameters have been moved
    // from by now. It calls back into this session through the CaptureSupervisionTarget interface.
    m_supervisor = std::make_unique<CaptureSupervisor>(static_cast<CaptureSupervisionTarget&>(*this), m_sessionManager,
        m_appSettings, clock(), *m_memoryPressureGuard, m_environment.deviceWaitMonitorFactory, m_settings.supervision);
    wireModuleCallbacks();

    // Warm the platform recogniser once, without waiting for it.
    const DeliveryEngine engine = m_appSettings.deliveryEngine();
    // Engine and locale are read here, so the queued warm-up uses the settings as they were at
    // construction, even if they change before it runs.
    const QString locale = speechLocaleIdentifier(
        parseRecognitionLanguage(m_appSettings.recognitionLanguage()), m_appSettings.appLanguage());
    QPointer<ShortDictationCaptureSession> self(this);
    // A queued call runs in a later turn of the event loop, after the constructor has returned,
    // and Qt drops it if the session is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [self, engine, locale] {
            if (self)
                self->m_environment.warmupPlatformSpeech(engine, locale);
        },
        Qt::QueuedConnection);
}

ShortDictationCaptureSession::~ShortDictationCaptureSession() = default;

// The connections are direct, so each slot runs inside the emit. A started rebuild is published at
// once, while its completion and errors are posted to this session's thread. A start followed by a
// completion therefore shows rebuilding first and active in a later turn.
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
            // The session can be deleted between the emit and the posted call, so the pointers are
            // tested again inside it.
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
            // The error is copied into the posted call, because the signal's reference need not
            // outlive the emit. Its handling is a coroutine, so it is started through m_tasks and
            // the posted call does not wait for it.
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
    // Compares with the thread this object lives in. Q_ASSERT vanishes from builds without
    // assertions, so the check must not be relied on for control flow.
    Q_ASSERT(QThread::currentThread() == thread());
}

// Lets work already posted to the application's thread run first: Qt delivers posted events of
// equal priority in order, so the turn is fulfilled after those queued before it.
QCoro::Task<> ShortDictationCaptureSession::hopThroughEventLoop()
{
    OneShot<bool> turn;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [turn] { turn.fulfil(true); }, Qt::QueuedConnection);
    co_await turn.wait();
}

QCoro::Task<Result<void>> ShortDictationCaptureSession::sleepFor(Clock::Duration duration)
{
    return m_environment.sleep(duration);
}

// The settings are read at each call, so a changed language or phrase list takes effect with the
// next configuration that is made.
SessionConfig ShortDictationCaptureSession::makeSessionConfig() const
{
    SessionConfig config;
    config.rebuildInterval = 300;
    config.cooldownSeconds = 2;
    config.forcedSilenceThreshold = 8;
    config.recognitionLanguage = speechLocaleIdentifier(
        parseRecognitionLanguage(m_appSettings.recognitionLanguage()), m_appSettings.appLanguage());
    config.shouldReportPartialResults = true;
    // The contextual strings depend on the recognition language, so config.recognitionLanguage has
    // to be set before this call.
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

// Both conditions are needed: a heavy local model that is not available gives false, and so does
// an available recogniser of another resource type.
bool ShortDictationCaptureSession::canCaptureWithoutAppleLivePreview(
    const ShortDictationRecognizer& recognizer)
{
    return recognizer.runtimeProfile().resourceType == RecognitionRuntimeResourceType::localHeavyModel
        && recognizer.isAvailableForRecognition();
}

// No value means the recogniser can be used. A null recogniser is accepted and reported as an
// unavailable model, since there is no object to ask about its runtime.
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

// The result is not null: an identifier the registry cannot resolve yields a placeholder that
// keeps the identifier. Callers can query its availability without a null test.
RecognizerPtr ShortDictationCaptureSession::resolveRecognizer(
    const ShortDictationRecognizerRegistry& registry, const AppSettings& settings)
{
    const QString identifier = settings.shortDictationRecognizerID();
    if (RecognizerPtr recognizer = registry.resolve(identifier, settings))
        return recognizer;
    return std::make_shared<UnavailableShortDictationRecognizer>(identifier);
}

// Interruptions start with the shared prefix, followed by the reason in the given language. The
// switch has no default, so a kind without a case here falls through to the empty string at the
// end.
QString ShortDictationCaptureSession::userFacingSessionErrorMessage(const TrovikError& error, AppLanguage language)
{
    const QString prefix = DictationTexts::recordingInterruptedPrefix(language);
    using Kind = TrovikError::Kind;
    switch (error.kind) {
    // An audio failure is first classified by the start-failure categories, so it is worded by the
    // same rules as a failed start.
    case Kind::audioSessionFailed:
        return prefix
            + StartFailureCategories::userMessage(StartFailureCategories::classify(Error(error)), language);
    case Kind::memoryEmergency:
        return prefix + DictationTexts::memoryPressureStayedCritical(language);
    // A failed export did not interrupt the recording, so it has its own prefix, and error.text is
    // appended as it is, whatever the language.
    case Kind::exportFailed:
        return DictationTexts::actionFailedPrefix(language) + error.text;
    case Kind::onDeviceRecognitionUnavailable:
        return prefix + TrovikError::languagePackMissingText(language);
    case Kind::speechRecognizerNotAuthorized:
        return prefix + TrovikError::microphoneNotAuthorizedText(language);
    case Kind::sessionTeardownTimeout:
        return prefix + DictationTexts::sessionCleanupTimedOut(language);
    case Kind::recognizerCreationFailed:
        return prefix + DictationTexts::speechSessionRebuildFailed(language);
    // These kinds describe themselves in full, so no interruption prefix is added.
    case Kind::selectedRecognitionModelUnavailable:
    case Kind::recognitionRuntimeNotInstalled:
    case Kind::longSessionBlocksShortDictation:
    case Kind::shortDictationBlocksLongSession:
        return error.description(language);
    case Kind::armSuperseded:
        return DictationTexts::recordingArmCancelled(language);
    }
    return {};
}

bool ShortDictationCaptureSession::isCapturing() const
{
    // Rebuilding counts as capturing, so a session being renewed is not taken for a stopped one.
    // Waiting for a device does not count.
    const SessionStatus state = recordingState();
    return state == SessionStatus::active || state == SessionStatus::rebuilding;
}

// ---- What the supervisor sees and reports

SessionStatus ShortDictationCaptureSession::recordingState() const
{
    // Once the state is gone the session reads as idle, which makes isCapturing false as well.
    return m_state ? m_state->recordingState() : SessionStatus::idle;
}

void ShortDictationCaptureSession::noteSilenceEnded()
{
    if (!m_state)
        return;
    // The statistics are copied, counted up and written back whole, so the change goes through the
    // state's setter.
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
    // The arming flag is set even without a state. With one, the status becomes waitingForDevice,
    // so isCapturing stays false during the wait, and the elapsed time restarts at 0.
    m_isArmingCapture = true;
    if (m_state) {
        m_state->setRecordingState(SessionStatus::waitingForDevice);
        m_state->setElapsedTime(0);
    }
}

void ShortDictationCaptureSession::reportAutomaticStop(const QString& message)
{
    // Unlike tellUser, this leaves the recording state alone: an automatic stop is explained to
    // the user but not published as an error.
    if (m_state) {
        m_state->setLastErrorMessage(message);
        m_state->setShowUserMessageAlert(false);
    }
    m_environment.presentFailureMessage(message);
}

void ShortDictationCaptureSession::reportCaptureLost(StartFailureCategory category)
{
    // The language is asked for at the moment of the report, and tellUser then moves the recording
    // state to error.
    tellUser(StartFailureCategories::userMessage(category, m_environment.interfaceLanguage()));
}

void ShortDictationCaptureSession::reportMemoryEmergency()
{
    // Raises the alert flag and nothing else; the recording state is not changed here.
    if (m_state)
        m_state->setShowMemoryEmergencyAlert(true);
}

void ShortDictationCaptureSession::tellUser(const QString& message)
{
    // The state is updated before the message is presented, so whatever the presenter triggers
    // already finds the error status and text. The alert flag is cleared because the message goes
    // out through presentFailureMessage, which is called even when the state is gone.
    if (m_state) {
        m_state->setRecordingState(SessionStatus::error);
        m_state->setLastErrorMessage(message);
        m_state->setShowUserMessageAlert(false);
    }
    m_environment.presentFailureMessage(message);
}

} // namespace velmora
