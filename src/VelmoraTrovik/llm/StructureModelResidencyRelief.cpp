#include "VelmoraTrovik/llm/StructureModelResidencyRelief.h"

namespace velmora {

QString toString(ModelResidencyDecision decision)
{
    switch (decision) {
    case ModelResidencyDecision::noActionFits:
        return QStringLiteral("noActionFits");
    case ModelResidencyDecision::noActionUnknownInputs:
        return QStringLiteral("noActionUnknownInputs");
    case ModelResidencyDecision::noActionNotAttributable:
        return QStringLiteral("noActionNotAttributable");
    case ModelResidencyDecision::releaseStructureModel:
        return QStringLiteral("releaseStructureModel");
    case ModelResidencyDecision::deferStructureWarmup:
        return QStringLiteral("deferStructureWarmup");
    }
    return QStringLiteral("noActionUnknownInputs");
}

QCoro::Task<std::optional<StructureModelResidencyRelief::Outcome>> StructureModelResidencyRelief::prepareForRecognition(
    const AppSettings&, std::optional<quint64>)
{
    Outcome outcome;
    outcome.decision = ModelResidencyDecision::noActionUnknownInputs;
    outcome.payload.insert(QStringLiteral("decision"), JsonValue(toString(outcome.decision)));
    outcome.payload.insert(QStringLiteral("released"), JsonValue(false));
    co_return outcome;
}

} // namespace velmora
