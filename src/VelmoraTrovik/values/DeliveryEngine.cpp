/*
 * Maps each delivery engine to a fixed text and back, and to a display name in the given language.
 */
#include "VelmoraTrovik/values/DeliveryEngine.h"

#include "VelmoraTrovik/values/ValueTexts.h"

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
    return QStringLiteral("apple");
}

std::optional<DeliveryEngine> deliveryEngineFromString(const QString& raw)
{
    // Searching through toString keeps both directions in step: a new engine needs its case there
    // and an entry in kAllDeliveryEngines, or its text is not read back. The match is exact, so
    // "Whisper" gives nothing.
    for (DeliveryEngine engine : kAllDeliveryEngines) {
        if (toString(engine) == raw)
            return engine;
    }
    return std::nullopt;
}

} // namespace velmora

namespace velmora {

QString displayName(DeliveryEngine engine, AppLanguage language)
{
    switch (engine) {
    case DeliveryEngine::qwen3Asr:
        return ValueTexts::qwen3AsrEngine(language);
    case DeliveryEngine::whisper:
        return ValueTexts::whisperEngine(language);
    case DeliveryEngine::apple:
        return ValueTexts::systemEngine(language);
    }
    // Only a value that is none of the three engines gets here; its name is empty, whereas
    // toString gives "apple" for it.
    return {};
}

} // namespace velmora
