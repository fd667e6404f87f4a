#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// The engine that recognises a long session's audio.
enum class LongSessionEngine { qwen3Asr, whisper };

inline constexpr std::array<LongSessionEngine, 2> kAllLongSessionEngines{LongSessionEngine::qwen3Asr, LongSessionEngine::whisper};

// Raw values "qwen3Asr", "whisper".
inline QString toString(LongSessionEngine value)
{
    switch (value) {
    case LongSessionEngine::qwen3Asr:
        return QStringLiteral("qwen3Asr");
    case LongSessionEngine::whisper:
        return QStringLiteral("whisper");
    }
    return QStringLiteral("qwen3Asr");
}

// Exact, case-sensitive match of a raw value.
inline std::optional<LongSessionEngine> longSessionEngineFromString(const QString& raw)
{
    for (LongSessionEngine value : kAllLongSessionEngines) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace velmora
