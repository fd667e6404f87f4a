#pragma once

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/correction/ContextualCorrectionSession.h"
#include "VelmoraTrovik/dictation/DeliveryFallback.h"
#include "VelmoraTrovik/dictation/RecordingSessionState.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshotResolver.h"
#include "VelmoraTrovik/recognition/DeliveryDecision.h"
#include "VelmoraTrovik/recognition/RecognitionOutcome.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace velmora {

// The running final recognition of one request: cancel it through `handle`,
// await its outcome through `result` (always given, also on cancellation).
struct FinalRecognitionTask {
    TaskHandle handle;
    OneShot<RecognitionOutcome> result;
};

// The coordinator's record of one delivery request, from the stop that made
// it until it is pruned. `decision` and `engineTerminalOutcome` are written
// once; `task` is present exactly while the final recognition runs.
struct DeliverableRequestState {
    // 1 for the coordinator's first request.
    quint64 sequence = 0;
    RecordingSessionState::DeliveryObservationContext observation;
    // The live transcript frozen at the stop, trimmed.
    QString frozenStreaming;
    double duration = 0;
    QString recognizerID;
    QString recognizerModelIdentity;
    // The dictation's recognition language: the decision and the structure
    // input put every recognised text, the live one included, into its
    // Chinese script.
    RecognitionLanguage recognitionLanguage = RecognitionLanguage::automatic;
    std::optional<QString> audioFileURL;
    DeliverySource appleFallbackSource = DeliverySource::appleLatestPartial;
    // Monotonic seconds: the stop's start plus the raw-delivery wait.
    double rawDeliveryDeadlineUptime = 0;
    // Monotonic seconds after which nobody waits for the final recognition
    // any longer; moved once the recognition request has its own deadline.
    double finalRecognitionWaitDeadlineUptime = 0;
    DeliveryFallback fallbackUsedSource = DeliveryFallback::streaming;
    // The recognised text when it is not blank, untrimmed.
    std::optional<QString> candidate;
    std::optional<RecognitionOutcome> recognitionOutcome;
    std::optional<double> recognitionCompletedAtUptime;
    std::optional<FinalRecognitionTask> task;
    std::optional<DeliveryDecision> decision;
    std::optional<ContextualCorrectionSession> contextualCorrection;
    std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot> folderCorrection;
    QStringList recognitionPhrases;
    // Keyed by source label, "|" and the text's content hash.
    std::map<QString, RecordingSessionState::StructureInputSnapshot> structureInputs;
    std::optional<QString> engineTerminalOutcome;
};

// The delivery requests of a coordinator, by identifier: the final
// recognition adds each one and the delivery decision reads them. Keeps the
// recent history only (see DeliveryRequestRules::kRequestHistoryLimit).
// Main thread only.
class DeliverableRequests {
public:
    // Numbers a new request: 1 for the first one.
    quint64 nextSequence() { return ++m_nextSequence; }
    // Adds a request, then drops the oldest ones over the limit that are
    // neither running nor protected.
    void add(const QString& requestID, std::shared_ptr<DeliverableRequestState> state,
        const QSet<QString>& protectedIDs);

    // The request; null when there is none.
    std::shared_ptr<DeliverableRequestState> find(const std::optional<QString>& requestID) const;
    std::size_t size() const { return m_requests.size(); }

private:
    std::map<QString, std::shared_ptr<DeliverableRequestState>> m_requests;
    quint64 m_nextSequence = 0;
};

} // namespace velmora
