#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// Where rolling insight generation of a session stands. The insight state
// keeps it as its raw text.
enum class LongSessionInsightPhase { idle, running, paused, completed, failed };

inline constexpr std::array<LongSessionInsightPhase, 5> kAllLongSessionInsightPhases {
    LongSessionInsightPhase::idle, LongSessionInsightPhase::running, LongSessionInsightPhase::paused,
    LongSessionInsightPhase::completed, LongSessionInsightPhase::failed
};

// Raw values "idle", "running", "paused", "completed", "failed".
inline QString toString(LongSessionInsightPhase phase)
{
    switch (phase) {
    case LongSessionInsightPhase::idle:
        return QStringLiteral("idle");
    case LongSessionInsightPhase::running:
        return QStringLiteral("running");
    case LongSessionInsightPhase::paused:
        return QStringLiteral("paused");
    case LongSessionInsightPhase::completed:
        return QStringLiteral("completed");
    case LongSessionInsightPhase::failed:
        break;
    }
    return QStringLiteral("failed");
}

inline std::optional<LongSessionInsightPhase> longSessionInsightPhaseFromString(const QString& raw)
{
    for (LongSessionInsightPhase phase : kAllLongSessionInsightPhases) {
        if (toString(phase) == raw)
            return phase;
    }
    return std::nullopt;
}

} // namespace velmora
