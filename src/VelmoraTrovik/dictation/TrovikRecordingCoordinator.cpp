#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/TranscriptAccumulatorProtocol.h"
#include "VelmoraTrovik/dictation/DeliverableRequestState.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QThread>

namespace velmora {

namespace {

// Refuses an environment that lacks an operation a dictation cannot do
// without: the application gives every one of them.
TrovikRecordingCoordinator::Environment requireComplete(TrovikRecordingCoordinator::Environment env)
{
    const std::pair<bool, const char*> required[] = {
        {env.clock != nullptr, "clock"},
        {env.files != nullptr, "files"},
        {bool(env.requestSpeechPermission), "requestSpeechPermission"},
        {bool(env.requestMicrophonePermission), "requestMicrophonePermission"},
        {bool(env.readInputFormat), "readInputFormat"},
        {bool(env.pipelineFactory), "pipelineFactory"},
        {bool(env.deviceWaitMonitorFactory), "deviceWaitMonitorFactory"},
        {bool(env.preparePronunciationResources), "preparePronunciationResources"},
        {bool(env.correctionSnapshot), "correctionSnapshot"},
        {bool(env.healLocalSelection), "healLocalSelection"},
        {bool(env.makeVoiceActivityDetector), "makeVoiceActivityDetector"},
        {bool(env.relieveStructureModelResidency), "relieveStructureModelResidency"},
        {bool(env.kickStructureWarmup), "kickStructureWarmup"},
        {bool(env.presentFailureMessage), "presentFailureMessage"},
        {bool(env.interfaceLanguage), "interfaceLanguage"},
        {bool(env.deleteDeliveryAudio), "deleteDeliveryAudio"},
        {bool(env.warmupPlatformSpeech), "warmupPlatformSpeech"},
        {bool(env.analyzeSpeechEvidence), "analyzeSpeechEvidence"},
    };
    for (const auto& [given, name] : required) {
        if (!given) {
            TROVLOG_ERROR(Trovlog::general, "Coordinator: environment lacks %{public}s", name);
            qFatal("TrovikRecordingCoordinator: the environment lacks %s", name);
        }
    }
    return env;
}

} // namespace

TrovikRecordingCoordinator::TrovikRecordingCoordinator(std::shared_ptr<SessionManagerProtocol> sessionManager,
    std::shared_ptr<TranscriptAccumulatorProtocol> accumulator, MemoryMonitor& monitor,
    std::shared_ptr<SystemMemoryPressureGuard> memoryPressureGuard, RecordingSessionState& state,
    AppSettings& appSettings, Environment environment, ShortDictationCaptureSession::Settings captureSettings,
    QObject* parent)
    : QObject(parent)
    , m_environment(requireComplete(std::move(environment)))
    , m_appSettings(appSettings)
    , m_state(&state)
    , m_finalRecognition(finalRecognitionOperations(), m_decision, appSettings, state)
    , m_capture(std::move(sessionManager), std::move(accumulator), monitor, std::move(memoryPressureGuard),
          state, appSettings, m_finalRecognition, m_environment, std::move(captureSettings))
{
}

TrovikRecordingCoordinator::~TrovikRecordingCoordinator() = default;

ShortDictationDeliveryDecision::Operations TrovikRecordingCoordinator::decisionOperations()
{
    ShortDictationDeliveryDecision::Operations operations;
    operations.requestState = [this](const std::optional<QString>& requestID) {
        return m_finalRecognition.requestState(requestID);
    };
    operations.journal = [this](const QString& event, const std::optional<QString>& requestID,
                             const std::optional<QString>& sampleDirectory, const JsonObject& payload) {
        // Without a sample folder the journal has nowhere to write.
        if (sampleDirectory)
            m_environment.sampleRecorder->emit(event, requestID, sampleDirectory, payload);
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
    return operations;
}

void TrovikRecordingCoordinator::assertMainThread() const
{
    Q_ASSERT(QThread::currentThread() == thread());
}

// ---- Start and stop

QCoro::Task<Result<void>> TrovikRecordingCoordinator::startRecording()
{
    return m_capture.startRecording();
}

QCoro::Task<> TrovikRecordingCoordinator::stopRecording()
{
    return m_capture.stopRecording();
}

QString TrovikRecordingCoordinator::pasteTranscriptSnapshot() const
{
    if (m_state) {
        const std::optional<RecordingSessionState::DeliveryObservationContext>& context
            = m_state->deliveryObservationContext();
        if (const auto selection = m_state->deliverySelection(context))
            return selection->text;
        if (context) {
            if (const auto state = m_finalRecognition.requestState(context->requestID);
                state && state->candidate && !TextTrimming::isBlank(*state->candidate))
                return *state->candidate;
        }
    }
    const QString live = m_capture.accumulator().lockedText() + m_capture.accumulator().currentText();
    if (!TextTrimming::isBlank(live))
        return live;
    return m_capture.lastPasteSnapshot();
}

} // namespace velmora
