#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// The kind under which an insight card is shown: an agreed outcome, an
// assigned or committed task, an open question, or anything else of substance.
enum class LongSessionInsightKind { decision, action, pending, discussion };

inline constexpr std::array<LongSessionInsightKind, 4> kAllLongSessionInsightKinds {
    LongSessionInsightKind::decision, LongSessionInsightKind::action, LongSessionInsightKind::pending,
    LongSessionInsightKind::discussion
};

// Raw values "decision", "action", "pending", "discussion".
inline QString toString(LongSessionInsightKind kind)
{
    switch (kind) {
    case LongSessionInsightKind::decision:
        return QStringLiteral("decision");
    case LongSessionInsightKind::action:
        return QStringLiteral("action");
    case LongSessionInsightKind::pending:
        return QStringLiteral("pending");
    case LongSessionInsightKind::discussion:
        break;
    }
    return QStringLiteral("discussion");
}

// Exact, case-sensitive match of a raw value.
inline std::optional<LongSessionInsightKind> longSessionInsightKindFromString(const QString& raw)
{
    for (LongSessionInsightKind kind : kAllLongSessionInsightKinds) {
        if (toString(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

} // namespace velmora
