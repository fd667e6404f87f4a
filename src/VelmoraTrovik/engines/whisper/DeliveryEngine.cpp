/*
 * Converts delivery engines to text and back; parsing compares against toString(), so the two
 * directions cannot disagree.
 */
#include "VelmoraTrovik/engines/whisper/DeliveryEngine.h"

namespace velmora {

QString toString(DeliveryEngine engine)
{
    switch (engine) {
    case DeliveryEngine::qwen3Asr:
        return QStringLiteral("qwen3Asr");
    case DeliveryEngine::whisper:
        return QStringLiteral("whisper");
    case DeliveryEngine::apple:
        return QStringLiteral("apple");
    }
    // Reached only by a value outside the named cases.
    return QStringLiteral("apple");
}

std::optional<DeliveryEngine> deliveryEngineFromString(const QString& raw)
{
    for (DeliveryEngine engine : kAllDeliveryEngines) {
        if (toString(engine) == raw)
            return engine;
    }
    // Matching is exact, so "Whisper" gives none.
    return std::nullopt;
}

} // namespace velmora
