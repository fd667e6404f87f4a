#pragma once

#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velmora {

class AppSettings;

enum class ModelResidencyDecision {
    noActionFits,
    noActionUnknownInputs,
    noActionNotAttributable,
    releaseStructureModel,
    deferStructureWarmup,
};

QString toString(ModelResidencyDecision decision);

// Frees memory held by a resident local structure model before a local
// recogniser warms up, when both would not fit together.
class StructureModelResidencyRelief {
public:
    struct Outcome {
        ModelResidencyDecision decision = ModelResidencyDecision::noActionUnknownInputs;
        bool released = false;
        qint64 elapsedMs = 0;
        std::shared_ptr<StructureWarmup::RecognitionHold> warmupHold;
        JsonObject payload;
    };

    // The memory budget of a resident structure model cannot be read on this
    // system yet, so the answer is always to leave it alone.
    static QCoro::Task<std::optional<Outcome>> prepareForRecognition(
        const AppSettings& settings, std::optional<quint64> recognizerPeakBytes);
};

} // namespace velmora
