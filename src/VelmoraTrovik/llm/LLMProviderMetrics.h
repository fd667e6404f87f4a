#pragma once

#include <QString>

#include <optional>

namespace velmora {

// A provider's timings of one call (milliseconds or token counts).
struct LLMProviderMetrics {
    std::optional<qint64> totalMs;
    std::optional<qint64> loadMs;
    std::optional<qint64> promptEvalMs;
    std::optional<qint64> promptEvalCount;
    std::optional<qint64> generationMs;
    std::optional<qint64> evalCount;
    std::optional<QString> metricUnavailableReason;

    bool operator==(const LLMProviderMetrics&) const = default;
};

// Why a provider stopped generating.
struct LLMFinishReason {
    enum class Kind { unknown, stop, length, cancelled };
    Kind kind = Kind::unknown;
    std::optional<QString> text; // unknown only

    bool operator==(const LLMFinishReason&) const = default;

    // "stop", "length", "cancelled", or the text of an unknown reason.
    std::optional<QString> displayText() const
    {
        switch (kind) {
        case Kind::stop:
            return QStringLiteral("stop");
        case Kind::length:
            return QStringLiteral("length");
        case Kind::cancelled:
            return QStringLiteral("cancelled");
        case Kind::unknown:
            return text;
        }
        return std::nullopt;
    }
};

} // namespace velmora
