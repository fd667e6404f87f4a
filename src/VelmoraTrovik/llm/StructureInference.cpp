#include "VelmoraTrovik/llm/StructureInference.h"

namespace velmora {

QString toString(StructureInferencePhase phase)
{
    switch (phase) {
    case StructureInferencePhase::created:
        return QStringLiteral("created");
    case StructureInferencePhase::validatingInput:
        return QStringLiteral("validatingInput");
    case StructureInferencePhase::admissionWaiting:
        return QStringLiteral("admissionWaiting");
    case StructureInferencePhase::queued:
        return QStringLiteral("queued");
    case StructureInferencePhase::loadingOrStarting:
        return QStringLiteral("loadingOrStarting");
    case StructureInferencePhase::generating:
        return QStringLiteral("generating");
    case StructureInferencePhase::completed:
        return QStringLiteral("completed");
    case StructureInferencePhase::failed:
        return QStringLiteral("failed");
    case StructureInferencePhase::deadline:
        return QStringLiteral("deadline");
    case StructureInferencePhase::cancelled:
        return QStringLiteral("cancelled");
    case StructureInferencePhase::coalesced:
        return QStringLiteral("coalesced");
    }
    return QStringLiteral("created");
}

QString toString(StructureInferenceTaskKind kind)
{
    switch (kind) {
    case StructureInferenceTaskKind::shortDelivery:
        return QStringLiteral("shortDelivery");
    case StructureInferenceTaskKind::userStructure:
        return QStringLiteral("userStructure");
    case StructureInferenceTaskKind::warmup:
        return QStringLiteral("warmup");
    }
    return QStringLiteral("shortDelivery");
}

QString toString(StructureDeadlineStage stage)
{
    return stage == StructureDeadlineStage::queue ? QStringLiteral("queue") : QStringLiteral("provider");
}

} // namespace velmora
