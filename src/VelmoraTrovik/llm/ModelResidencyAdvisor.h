#pragma once

#include <QString>

#include <optional>

namespace velmora {

// Whether the configured local structure model is loaded, and whether this
// application's own last use explains it.
enum class StructureModelResidencyState { residentReleasable, residentNotReleasable, notResident };

// The case name, as written into diagnostics.
QString toString(StructureModelResidencyState state);

enum class ModelResidencyDecision {
    noActionFits,
    noActionUnknownInputs,
    noActionNotAttributable,
    releaseStructureModel,
    deferStructureWarmup,
};

// "fits", "unknown-inputs", "not-attributable", "release", "defer-warmup".
QString payloadText(ModelResidencyDecision decision);

// The figures one decision is made from, in bytes.
struct ModelResidencyInputs {
    quint64 gpuBudgetBytes = 0; // on Linux: the machine's memory
    quint64 wiredBytes = 0; // memory already in use
    quint64 recognizerPeakBytes = 0;
    StructureModelResidencyState structureState = StructureModelResidencyState::notResident;
    std::optional<quint64> structureEstimateBytes;
    quint64 compressedBytes = 0;

    bool operator==(const ModelResidencyInputs&) const = default;
};

// Pure sizing and decision rules for a local model beside a recogniser.
class ModelResidencyAdvisor {
public:
    // The total size of the regular files directly in the model folder
    // (hidden ones skipped) times `peakFactor`; nothing when the folder
    // cannot be listed or holds no bytes.
    static std::optional<quint64> estimatedPeakResidentBytes(
        const QString& modelDirectory, double peakFactor);

    // An Ollama keep-alive ("30m", "1h", "45s", "300") in seconds; nothing
    // for a negative, unsuffixed-garbage or other unreadable value.
    static std::optional<double> parseKeepAliveSeconds(const QString& text);

    static ModelResidencyDecision decide(const ModelResidencyInputs& inputs);
};

} // namespace velmora
