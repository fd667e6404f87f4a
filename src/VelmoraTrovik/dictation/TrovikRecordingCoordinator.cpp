/*
 * Assembles the dictation from its environment and forwards start and stop to the capture session.
 * Construction checks the environment first, then wires the request store, decision, final
 * recognition and capture in that order, since later parts take references to earlier ones. The
 * same file picks the text to paste at any moment, preferring a recorded delivery choice over
 * recognised text and live text.
 */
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
    // Just one missing name is reported: the environment's own check goes first, and
    // analyzeSpeechEvidence is tested separately when that check finds nothing.
    const char* missing = env.missingMember();
    if (!missing && !env.analyzeSpeechEvidence)
        missing = "analyzeSpeechEvidence";
    if (missing) {
        TROVLOG_ERROR(Trovlog::general, "Coordinator: environment lacks %{public}s", missing);
        // qFatal ends the process, so the return below is reached with a complete environment; the
        // log entry must come before it.
        qFatal("TrovikRecordingCoordinator: the environment lacks %s", missing);
    }
    return env;
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here.
// m_environment must stay declared first, because finalRecognitionOperations() and the decision
// already read it while the object is still being built.
TrovikRecordingCoordinator::TrovikRecordingCoordinator(std::shared_ptr<SessionManagerProtocol> sessionManager,
    std::shared_ptr<TranscriptAccumulatorProtocol> accumulator, MemoryMonitor& monitor,
    std::shared_ptr<SystemMemoryPressureGuard> memoryPressureGuard, RecordingSessionState& state,
    AppSettings& appSettings, Environment environment, ShortDictationCaptureSession::Settings captureSettings,
    QObject* parent)
    : QObject(parent)
    , m_environment(requireComplete(std::move(environment)))
    , m_appSettings(appSettings)
    , m_state(&state)
    , m_decision(m_requests, *m_environment.sampleRecorder, state)
    , m_finalRecognition(finalRecognitionOperations(), m_requests, m_decision, appSettings, state)
    , m_capture(std::move(sessionManager), std::move(accumulator), monitor, std::move(memoryPressureGuard),
          state, appSettings, m_finalRecognition, m_environment, std::move(captureSettings))
{
}

TrovikRecordingCoordinator::~TrovikRecordingCoordinator() = default;

// Runs inside the constructor's initialiser list, before m_finalRecognition and m_capture exist,
// so it may read m_environment but not those later members.
ShortDictationFinalRecognition::Operations TrovikRecordingCoordinator::finalRecognitionOperations() const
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
    // Q_ASSERT is compiled out when QT_NO_DEBUG is defined, so such builds do not check the thread
    // at all.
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

// Tries four sources in falling order of authority: the recorded selection, the request's
// candidate, the accumulator's live text, and the last paste snapshot. The first two need the
// state; the last two work without it.
QString TrovikRecordingCoordinator::pasteTranscriptSnapshot() const
{
    if (m_state) {
        const std::optional<RecordingSessionState::DeliveryObservationContext>& context
            = m_state->deliveryObservationContext();
        // A recorded selection wins even if its text is blank, unlike the candidate and live text
        // below, which are skipped when blank.
        if (const auto selection = m_state->deliverySelection(context))
            return selection->text;
        if (context) {
            if (const auto state = m_requests.find(context->requestID);
                state && state->candidate && !TextTrimming::isBlank(*state->candidate))
                return *state->candidate;
        }
    }
    // The two parts are joined with no separator: locked "Send the " and current "report" give
    // "Send the report". Any space must already be in one of them.
    const QString live = m_capture.accumulator().lockedText() + m_capture.accumulator().currentText();
    if (!TextTrimming::isBlank(live))
        return live;
    return m_capture.lastPasteSnapshot();
}

} // namespace velmora
