#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// The engine that recognises a short dictation.
enum class DeliveryEngine { qwen3Asr, whisper, apple };

inline constexpr std::array<DeliveryEngine, 3> kAllDeliveryEngines{
    DeliveryEngine::qwen3Asr, DeliveryEngine::whisper, DeliveryEngine::apple};

// Raw values "qwen3Asr", "whisper", "apple".
QString toString(DeliveryEngine engine);
// Exact, case-sensitive match of a raw value.
std::optional<DeliveryEngine> deliveryEngineFromString(const QString& raw);
// The settings label in the interface language.
QString displayName(DeliveryEngine engine, AppLanguage language);

} // namespace velmora
