#pragma once

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/correction/ContextualCorrectionSession.h"
#include "VelmoraTrovik/dictation/DeliveryFallback.h"
#include "VelmoraTrovik/dictation/RecordingSessionState.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshotResolver.h"
#include "VelmoraTrovik/recognition/DeliveryDecision.h"
#include "VelmoraTrovik/recognition/RecognitionOutcome.h"

#include <QString>
#include <QStringList>

#include <map>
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

} // namespace velmora
