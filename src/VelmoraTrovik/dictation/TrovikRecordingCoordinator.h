#pragma once

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/audio/SessionConfig.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/audio/TrovikError.h"
#include "VelmoraTrovik/dictation/DeliverableRequestState.h"
#include "VelmoraTrovik/dictation/DeliveryFallback.h"
#include "VelmoraTrovik/dictation/RecordingSessionState.h"
#include "VelmoraTrovik/dictation/ShortDictationCaptureSession.h"
#include "VelmoraTrovik/dictation/ShortDictationDeliveryDecision.h"
#include "VelmoraTrovik/dictation/ShortDictationFinalRecognition.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinatorEnvironment.h"
#include "VelmoraTrovik/recognition/DeliveryDecision.h"
#include "VelmoraTrovik/values/PostDictationAction.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>


namespace velmora {

class MemoryMonitor;
class SessionManagerProtocol;
class ShortDictationStructureStep;
class StructurePipeline;
class ShortDictationIncrementalRecognition;
class SystemMemoryPressureGuard;
class TranscriptAccumulatorProtocol;
struct DeliveryRequestInput;

// Runs one short dictation at a time, from the start request to the
// deliverable text, by composing its three parts: the capture session
// (lease, arm, capture and its supervision, the stop of the capture), the
// final recognition of each delivery request, and the delivery decision.
// Keeps the faces the view model, the dictation controller and the panel's
// delivery call; the delivery paths read the dictation and run its
// structure step here, and keep their bookkeeping in the state through it.
//
// Main thread only.
class TrovikRecordingCoordinator : public QObject {
public:
    using Environment = TrovikRecordingCoordinatorEnvironment;

    using RecognizerResolver = std::function<RecognizerPtr(const AppSettings&)>;
    using PipelineFactory = std::function<std::shared_ptr<CapturePipeline>()>;
    using DeviceMonitorFactory = std::function<std::unique_ptr<DeviceAvailabilityMonitor>()>;

    // Every service and operation is required: a missing one is refused
    // here. The coordinator writes the dictation's published state into
    // `state`, which must outlive the coordinator's use of it.
    TrovikRecordingCoordinator(std::shared_ptr<SessionManagerProtocol> sessionManager,
        std::shared_ptr<TranscriptAccumulatorProtocol> accumulator, MemoryMonitor& monitor,
        std::shared_ptr<SystemMemoryPressureGuard> memoryPressureGuard, RecordingSessionState& state,
        AppSettings& appSettings, Environment environment,
        ShortDictationCaptureSession::Settings captureSettings = {}, QObject* parent = nullptr);
    ~TrovikRecordingCoordinator() override;

    TrovikRecordingCoordinator(const TrovikRecordingCoordinator&) = delete;
    TrovikRecordingCoordinator& operator=(const TrovikRecordingCoordinator&) = delete;

    // The capture session, read-only, for those who watch a whole
    // application's dictation (the live tests, the bench).
    const ShortDictationCaptureSession& captureSession() const { return m_capture; }

    // ---- Operations the view model calls

    // Arms a dictation. Succeeds when armed, when a newer start or a stop
    // took over, or when a quit is pending; armSuperseded never leaves it.
    virtual QCoro::Task<Result<void>> startRecording();
    // Stops the running dictation, or joins the stop in flight.
    virtual QCoro::Task<> stopRecording();

    // The text to paste now (see the stop path).
    virtual QString pasteTranscriptSnapshot() const;
    virtual QCoro::Task<QString> deliverableText(
        std::optional<RecordingSessionState::DeliveryObservationContext> observation, QString fallback);
    virtual QCoro::Task<RecordingSessionState::StructureInputSnapshot> finalDeliverableForStructure(
        std::optional<RecordingSessionState::DeliveryObservationContext> observation, QString fallback);
    virtual std::optional<QStringList> frozenStructureHotwords(const std::optional<QString>& requestID) const;
    virtual std::optional<QStringList> frozenStructureGlossary(const std::optional<QString>& requestID) const;
    virtual std::optional<QStringList> frozenRecognitionPhrases(const std::optional<QString>& requestID) const;

    // ---- The delivery's side of the dictation

    // The text to paste now, else the published transcript.
    QString pasteTranscriptForExport() const;
    // The text to deliver: the request's recorded selection, else its
    // decision (`observation` defaults to the current one, `frozenStreaming`
    // to the text to paste now).
    QCoro::Task<QString> deliverableForExport(
        std::optional<RecordingSessionState::DeliveryObservationContext> observation,
        std::optional<QString> frozenStreaming);
    // The text a structure step starts from, read the same way.
    QCoro::Task<RecordingSessionState::StructureInputSnapshot> structureInputForExport(
        std::optional<RecordingSessionState::DeliveryObservationContext> observation,
        std::optional<QString> frozenStreaming);
    // Rewrites the text with the configured model when the post-dictation
    // action asks for it, and returns the text to deliver: the caller's own
    // text in every case but a checked, committed structure.
    QCoro::Task<QString> structuredTextForExport(QString from, AppSettings* settings,
        std::optional<QString> inputSource, std::optional<QString> sampleDirectory,
        std::optional<QString> deliveryRequestID, std::optional<DeliverySessionToken> deliveryToken,
        std::optional<DeliveryCommitOwner> deliveryOwner, std::shared_ptr<StructurePipeline> pipeline,
        std::function<void(const QString&)> onValidatedStructure = {});

    // The delivery bookkeeping a delivery path writes into the state.
    void setSuppressAutomaticStopOutputHandling(bool value);
    // Whether a refused start asked to close the panel; the request is taken.
    bool takePendingCloseMainPanelAfterBlockedStart();
    QUuid beginShortDeliveryWork();
    void endShortDeliveryWork(const QUuid& id);
    AccessibilityWriter::AutomaticDeliveryGuard automaticDeliveryGuard(const DeliverySessionToken& token,
        DeliveryCommitOwner owner, std::function<bool()> permitsPaste, std::function<bool()> permitsWrite);
    void retainUndeliveredClipboardText(const QString& text, const AccessibilityWriter::PasteResult& result,
        const DeliverySessionToken& token);

    // The stage times of the dictation: a stage of the start or the stop
    // passed now; the stop's record closes, is journalled in
    // `sampleDirectory` and returns its summary (nothing when none is open).
    void markStartStage(DictationStartStage stage);
    void markDictationStage(DictationStage stage);
    std::optional<QString> closeStopStageTimes(const std::optional<QString>& sampleDirectory);

    // The user stops waiting for the running AI clean-up; its dictated text
    // is pasted at once. False when none runs.
    bool cancelStructureWait();

private:
    // The language-model step over the state, made on first use.
    ShortDictationStructureStep& structureStep();

    // The final recognition's operations, from this coordinator's environment.
    ShortDictationFinalRecognition::Operations finalRecognitionOperations() const;
    void assertMainThread() const;

    Environment m_environment;
    AppSettings& m_appSettings;
    QPointer<RecordingSessionState> m_state;
    // The delivery requests, which the final recognition adds and the
    // decision reads.
    DeliverableRequests m_requests;
    // Decides what each delivery request delivers.
    ShortDictationDeliveryDecision m_decision;
    // Runs each request's final recognition; declared after the decision,
    // which it calls, so that it goes first.
    ShortDictationFinalRecognition m_finalRecognition;
    // Arms, supervises and stops the capture; it hands each stop to the
    // final recognition, so it goes before it.
    ShortDictationCaptureSession m_capture;
    ShortDictationStructureStep* m_structureStep = nullptr; // owned as a child
};

} // namespace velmora
