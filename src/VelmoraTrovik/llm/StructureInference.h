#pragma once

#include "VelmoraTrovik/llm/LLMProviderMetrics.h"
#include "VelmoraTrovik/llm/StructureError.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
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

// Exact, case-sensitive matches of the raw values (the case names).
std::optional<StructureInferencePhase> structureInferencePhaseFromString(const QString& raw);
std::optional<StructureInferenceTaskKind> structureInferenceTaskKindFromString(const QString& raw);
std::optional<StructureDeadlineStage> structureDeadlineStageFromString(const QString& raw);

// Completed, failed, deadline, cancelled and coalesced end a request's reports.
bool isTerminal(StructureInferencePhase phase);

// A whole number of milliseconds of a monotonic interval; negative (clock
// readings out of order) counts as 0.
qint64 nonNegativeMilliseconds(qint64 startNs, qint64 endNs);

// The deadlines a caller gives one local request.
struct StructureDeadlineBudget {
    std::optional<double> queueSeconds; // absent: no queue deadline
    double totalSeconds = 0;

    bool operator==(const StructureDeadlineBudget&) const = default;
};

// One progress report of a structure request.
struct StructurePhaseSnapshot {
    QUuid requestID;
    StructureInferenceTaskKind taskKind = StructureInferenceTaskKind::shortDelivery;
    StructureInferencePhase phase = StructureInferencePhase::created;
    std::optional<qint64> queuePosition;
    std::optional<StructureInferenceTaskKind> busyBy;
    std::optional<qint64> queueMs;
    std::optional<qint64> totalMs;
    std::optional<StructureFailureKind> failureKind;
    std::optional<StructureDeadlineStage> deadlineStage;
    std::optional<QUuid> warmupLeaderRequestID;

    bool operator==(const StructurePhaseSnapshot&) const = default;
};

// What a successful model request hands back to the pipeline.
struct StructureScheduledCompletion {
    LLMCompletion completion;
    qint64 queueMs = 0;
    qint64 providerRunMs = 0;
    qint64 totalMs = 0;
    QList<StructurePhaseSnapshot> phases; // oldest first, ending with completed

    bool operator==(const StructureScheduledCompletion&) const = default;
};

} // namespace velmora
