#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/dictation/DeliverableRequestState.h"
#include "VelmoraTrovik/dictation/DeliveryFallback.h"
#include "VelmoraTrovik/dictation/RecordingSessionState.h"
#include "VelmoraTrovik/dictation/ScheduledRecognitionExecution.h"
#include "VelmoraTrovik/recognition/DeliveryDecision.h"
#include "VelmoraTrovik/recognition/ShortCaptureSpeechEvidence.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognitionRequest.h"
#include "VelmoraTrovik/values/PostDictationAction.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class LocalHeavyTaskScheduler;
class SessionSampleRecorder;
class ShortDictationDeliveryDecision;
class ShortDictationWarmRecognizerPool;
struct DeliveryRequestInput;

// What the final recognition reaches outside itself. The services must
// outlive it; every member must be set, except `presentToast` (shows
// nothing): the final recognition refuses to be built without one.
struct ShortDictationFinalRecognitionOperations {
    using ObservationContext = RecordingSessionState::DeliveryObservationContext;

    Clock* clock = nullptr;
    SessionSampleRecorder* sampleRecorder = nullptr;
    LocalHeavyTaskScheduler* scheduler = nullptr;
    ShortDictationWarmRecognizerPool* warmPool = nullptr;
    // Deletes a leftover dictation recording when the deletion rules allow it.
    std::function<bool(const QString&)> deleteDeliveryAudio;
    // The loudness verdict of a recording.
    std::function<QCoro::Task<ShortCaptureSpeechEvidence>(QString audioPath)> analyzeSpeechEvidence;
    // The transient notice (text, seconds); none shows nothing.
    std::function<void(const QString& text, double seconds)> presentToast;
};

// How the final recognition waits; fixed for its life.
struct ShortDictationFinalRecognitionSettings {
    // Seconds a paste waits for the recognition before the live text goes.
    double rawDeliveryWaitSeconds = 3.0;
};

// The delivery requests of stopped dictations: creates each request, runs
// its final recognition (the silence gate, the incremental tail, the
// heavy-work lane and the prepared warm session) without making the stop
// wait, and answers which text a request delivers, waiting for the
// recognition within the request's bounds.
//
// Main thread only. The recognition task holds this object weakly and
// carries what it needs to release its resources after this object is gone.
class ShortDictationFinalRecognition : public QObject {
public:
    using Operations = ShortDictationFinalRecognitionOperations;
    using Settings = ShortDictationFinalRecognitionSettings;
    using ObservationContext = RecordingSessionState::DeliveryObservationContext;

    // The final recognition keeps each request in `requests`, publishes the
    // request it follows into `state` and leaves each request's decision to
    // `decision`; all of them must outlive it, as must `appSettings`.
    ShortDictationFinalRecognition(Operations operations, DeliverableRequests& requests,
        ShortDictationDeliveryDecision& decision, const AppSettings& appSettings, RecordingSessionState& state,
        Settings settings = {}, QObject* parent = nullptr);
    ~ShortDictationFinalRecognition() override;

    ShortDictationFinalRecognition(const ShortDictationFinalRecognition&) = delete;
    ShortDictationFinalRecognition& operator=(const ShortDictationFinalRecognition&) = delete;

    // Creates the delivery request of a stopped dictation and starts its
    // final recognition without waiting for it.
    void kickOffReRecognition(const DeliveryRequestInput& input);
    // Commits the request's frozen live text as its decision, at once.
    void selectEarlyDeliveryFallback(const QString& requestID, DeliveryFallback usedSource);
    // Records once per request how the engine ended; false when refused.
    bool attachEngineTerminal(const std::optional<QString>& text, const QString& usedSource,
        const std::optional<QString>& sampleDirectory, const std::optional<QString>& requestID,
        const std::optional<QString>& engineOutcome, const std::optional<QString>& engineSkipReason);

    // The text to deliver for a request, waiting for the recognition as the
    // dictation's action allows; `fallback` when the request is not known.
    QCoro::Task<QString> deliverableText(std::optional<ObservationContext> observation, QString fallback);
    // The structure step's input, waiting for the recognition within its
    // own bound rather than the raw-delivery wait.
    QCoro::Task<RecordingSessionState::StructureInputSnapshot> finalDeliverableForStructure(
        std::optional<ObservationContext> observation, QString fallback);

    // The request state of a delivery request; null when there is none.
    const DeliverableRequestState* deliverableRequest(const QString& requestID) const;
    std::shared_ptr<DeliverableRequestState> requestState(const std::optional<QString>& requestID) const;
    std::size_t deliverableRequestCount() const { return m_requests.size(); }
    const std::optional<QString>& lastDeliveryRequestID() const { return m_lastDeliveryRequestID; }
    // Forgets which request was the last one (a new dictation arms).
    void forgetLastRequest();

private:
    // Everything the final-recognition task carries with it.
    struct FinalRecognitionJob;

    QCoro::Task<std::optional<RecognitionOutcome>> recognitionOutcomeBeforeRawDeadline(
        QString requestID, double deadlineUptime);
    // Waits for the final recognition, bounded by the request's wait deadline.
    QCoro::Task<std::optional<RecognitionOutcome>> finalRecognitionOutcome(QString requestID);
    QString selectRawWaitExpired(const QString& requestID, PostDictationAction action,
        const QString& fallback, const ObservationContext& context, double waitStarted);
    QString commitFallback(const QString& requestID, DeliveryFallback fallbackKind, const QString& fallback,
        const ObservationContext& context, qint64 waitMs);
    QString commitDeliveryDecision(DeliverySource source, DeliveryDecisionReason reason, const QString& text,
        const ObservationContext& context, qint64 waitMs);
    RecordingSessionState::StructureInputSnapshot contextualStructureInput(
        const QString& text, const QString& source, const ObservationContext& context);
    Clock& clock() const { return *m_operations.clock; }
    double uptime() const { return clock().monotonicSeconds(); }
    void journalEmit(const QString& event, const std::optional<QString>& requestID,
        const std::optional<QString>& sampleDirectory, const JsonObject& payload) const;
    void journalNote(const JsonObject& batch, const std::optional<QString>& sampleDirectory) const;
    void assertMainThread() const;

    static QCoro::Task<> runFinalRecognition(QPointer<ShortDictationFinalRecognition> weak,
        std::shared_ptr<FinalRecognitionJob> job, CancellationToken token);
    static QCoro::Task<ScheduledRecognitionExecution> scheduleRecognition(
        std::shared_ptr<FinalRecognitionJob> job, ShortDictationRecognitionRequest request,
        CancellationToken token);
    static QCoro::Task<ScheduledRecognitionExecution> executeRecognition(
        std::shared_ptr<FinalRecognitionJob> job, ShortDictationRecognitionRequest request,
        double enqueueUptime, bool inLane, std::function<bool()> isCancelled);

    Operations m_operations;
    const Settings m_settings;
    DeliverableRequests& m_requests;
    ShortDictationDeliveryDecision& m_decision;
    const AppSettings& m_appSettings;
    QPointer<RecordingSessionState> m_state;
    std::optional<QString> m_lastDeliverySampleDirectory;
    std::optional<QString> m_lastDeliveryRequestID;
    // The recognition tasks; cancelled when this object goes.
    TaskKeeper m_tasks;
};

} // namespace velmora
