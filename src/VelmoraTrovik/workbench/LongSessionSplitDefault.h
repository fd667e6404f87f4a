#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// How an open record first splits its transcript and draft panels.
enum class LongSessionSplitDefault { half, expanded, collapsed };

inline constexpr std::array<LongSessionSplitDefault, 3> kAllLongSessionSplitDefaults{LongSessionSplitDefault::half, LongSessionSplitDefault::expanded, LongSessionSplitDefault::collapsed};

// Raw values "half", "expanded", "collapsed".
inline QString toString(LongSessionSplitDefault value)
{
    switch (value) {
    case LongSessionSplitDefault::half:
        return QStringLiteral("half");
    case LongSessionSplitDefault::expanded:
        return QStringLiteral("expanded");
    case LongSessionSplitDefault::collapsed:
        return QStringLiteral("collapsed");
    }
    return QStringLiteral("half");
}

// Exact, case-sensitive match of a raw value.
inline std::optional<LongSessionSplitDefault> longSessionSplitDefaultFromString(const QString& raw)
{
    for (LongSessionSplitDefault value : kAllLongSessionSplitDefaults) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace velmora
