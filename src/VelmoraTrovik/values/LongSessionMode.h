#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace velmora {

// What a long session records: the microphone live, or an imported file.
enum class LongSessionMode { live, file };

inline constexpr std::array<LongSessionMode, 2> kAllLongSessionModes { LongSessionMode::live,
    LongSessionMode::file };

// Raw values "live", "file".
inline QString toString(LongSessionMode mode)
{
    switch (mode) {
    case LongSessionMode::live:
        return QStringLiteral("live");
    case LongSessionMode::file:
        return QStringLiteral("file");
    }
    return QStringLiteral("live");
}

// Exact, case-sensitive match of a raw value.
inline std::optional<LongSessionMode> longSessionModeFromString(QStringView raw)
{
    for (LongSessionMode mode : kAllLongSessionModes) {
        if (toString(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

} // namespace velmora
