#pragma once

#include "VelmoraTrovik/llm/LLMProviderMetrics.h"
#include "VelmoraTrovik/llm/StructureInference.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// The timings of one structure request.
struct StructureDiagnostics {
    QUuid requestID;
    qint64 queueMs = 0;
    qint64 providerRunMs = 0;
    qint64 totalMs = 0;
    LLMProviderMetrics providerMetrics;
    LLMFinishReason finishReason;
    QList<StructurePhaseSnapshot> phases;

    bool operator==(const StructureDiagnostics&) const = default;
};

// The answer of one structure run. A finish reason of "truncated_input"
// marks an input the pipeline had to cut.
struct StructureResult {
    QString structuredText;
    QString modeId;
    QString providerId;
    qint64 latencyMs = 0;
    std::optional<QString> finishReason;
    std::optional<StructureDiagnostics> diagnostics;

    bool operator==(const StructureResult&) const = default;
};

} // namespace velmora
