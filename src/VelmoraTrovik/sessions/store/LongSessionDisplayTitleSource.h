#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// Who set a session's title: the system's default, a model, or the user.
enum class LongSessionDisplayTitleSource { system, ai, user };

inline constexpr std::array<LongSessionDisplayTitleSource, 3> kAllLongSessionDisplayTitleSources {
    LongSessionDisplayTitleSource::system, LongSessionDisplayTitleSource::ai,
    LongSessionDisplayTitleSource::user
};

// Raw values "system", "ai", "user".
inline QString toString(LongSessionDisplayTitleSource value)
{
    switch (value) {
    case LongSessionDisplayTitleSource::system:
        return QStringLiteral("system");
    case LongSessionDisplayTitleSource::ai:
        return QStringLiteral("ai");
    case LongSessionDisplayTitleSource::user:
        return QStringLiteral("user");
    }
    return QStringLiteral("system");
}

// Exact, case-sensitive match of a raw value.
inline std::optional<LongSessionDisplayTitleSource> longSessionDisplayTitleSourceFromString(
    const QString& raw)
{
    for (LongSessionDisplayTitleSource value : kAllLongSessionDisplayTitleSources) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace velmora
