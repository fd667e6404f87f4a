#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// When a finished long-session transcript is cleaned by a model without being asked.
enum class LongSessionAutoCleanPolicy { localOnly, always, off };

inline constexpr std::array<LongSessionAutoCleanPolicy, 3> kAllLongSessionAutoCleanPolicys{LongSessionAutoCleanPolicy::localOnly, LongSessionAutoCleanPolicy::always, LongSessionAutoCleanPolicy::off};

// Raw values "local_only", "always", "off".
inline QString toString(LongSessionAutoCleanPolicy value)
{
    switch (value) {
    case LongSessionAutoCleanPolicy::localOnly:
        return QStringLiteral("local_only");
    case LongSessionAutoCleanPolicy::always:
        return QStringLiteral("always");
    case LongSessionAutoCleanPolicy::off:
        return QStringLiteral("off");
    }
    return QStringLiteral("local_only");
}

// Exact, case-sensitive match of a raw value.
inline std::optional<LongSessionAutoCleanPolicy> longSessionAutoCleanPolicyFromString(const QString& raw)
{
    for (LongSessionAutoCleanPolicy value : kAllLongSessionAutoCleanPolicys) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace velmora
