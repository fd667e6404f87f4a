#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// How much the long-session window shows while recording.
enum class LongSessionDisplayMode { standard, minimal };

inline constexpr std::array<LongSessionDisplayMode, 2> kAllLongSessionDisplayModes{LongSessionDisplayMode::standard, LongSessionDisplayMode::minimal};

// Raw values "standard", "minimal".
inline QString toString(LongSessionDisplayMode value)
{
    switch (value) {
    case LongSessionDisplayMode::standard:
        return QStringLiteral("standard");
    case LongSessionDisplayMode::minimal:
        return QStringLiteral("minimal");
    }
    return QStringLiteral("standard");
}

// Exact, case-sensitive match of a raw value.
inline std::optional<LongSessionDisplayMode> longSessionDisplayModeFromString(const QString& raw)
{
    for (LongSessionDisplayMode value : kAllLongSessionDisplayModes) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace velmora
