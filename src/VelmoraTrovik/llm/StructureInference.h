#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

enum class StructureInferencePhase {
    created,
    validatingInput,
    admissionWaiting,
    queued,
    loadingOrStarting,
    generating,
    completed,
    failed,
    deadline,
    cancelled,
    coalesced,
};

enum class StructureInferenceTaskKind { shortDelivery, userStructure, warmup };

enum class StructureDeadlineStage { queue, provider };

QString toString(StructureInferencePhase phase);
QString toString(StructureInferenceTaskKind kind);
QString toString(StructureDeadlineStage stage);

// One progress report of a structure request.
struct StructurePhaseSnapshot {
    QUuid requestID;
    StructureInferenceTaskKind taskKind = StructureInferenceTaskKind::shortDelivery;
    StructureInferencePhase phase = StructureInferencePhase::created;
    std::optional<qint64> queuePosition;
    std::optional<StructureInferenceTaskKind> busyBy;
    std::optional<qint64> queueMs;
    std::optional<qint64> totalMs;
    std::optional<QString> failureKind;
    std::optional<StructureDeadlineStage> deadlineStage;
    std::optional<QUuid> warmupLeaderRequestID;

    bool operator==(const StructurePhaseSnapshot&) const = default;
};

} // namespace velmora
