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

    // A provider's reason: stop, length and cancelled (or canceled) in any
    // letter case map to their cases; anything else, kept unchanged, is
    // unknown; no reason is unknown without text.
    static LLMFinishReason fromRawValue(const std::optional<QString>& raw)
    {
        if (!raw)
            return {};
        const QString lower = raw->toLower();
        if (lower == u"stop")
            return {Kind::stop, std::nullopt};
        if (lower == u"length")
            return {Kind::length, std::nullopt};
        if (lower == u"cancelled" || lower == u"canceled")
            return {Kind::cancelled, std::nullopt};
        return {Kind::unknown, *raw};
    }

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

// The answer of one model call.
struct LLMCompletion {
    QString text;
    LLMFinishReason finishReason;
    LLMProviderMetrics metrics;

    bool operator==(const LLMCompletion&) const = default;
};

} // namespace velmora
