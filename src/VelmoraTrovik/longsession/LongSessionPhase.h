/*
 * Turns the screen's phases into text and back; the parser compares against toString, so both
 * directions share one set of names. A new phase goes into the enum, the switch and the parser's
 * list, and before `cancelled`, because LongSessionPhaseSet::all() takes its bits up to that one.
 */
#pragma once

#include <QString>

#include <optional>

namespace velmora {

// Where the long-session screen stands; the raw values are the case names.
enum class LongSessionPhase { idle, recording, paused, draining, completed, incomplete, failed, cancelled };

inline QString toString(LongSessionPhase phase)
{
    switch (phase) {
    case LongSessionPhase::idle:
        return QStringLiteral("idle");
    case LongSessionPhase::recording:
        return QStringLiteral("recording");
    case LongSessionPhase::paused:
        return QStringLiteral("paused");
    case LongSessionPhase::draining:
        return QStringLiteral("draining");
    case LongSessionPhase::completed:
        return QStringLiteral("completed");
    case LongSessionPhase::incomplete:
        return QStringLiteral("incomplete");
    case LongSessionPhase::failed:
        return QStringLiteral("failed");
    case LongSessionPhase::cancelled:
        return QStringLiteral("cancelled");
    }
    // Reached only by a value outside the enum, such as one cast from a number; it reads as idle.
    return QStringLiteral("idle");
}

inline std::optional<LongSessionPhase> longSessionPhaseFromString(const QString& raw)
{
    // The match is exact and case-sensitive: "paused" gives paused, while "Paused" or an empty
    // text gives none.
    for (LongSessionPhase p : { LongSessionPhase::idle, LongSessionPhase::recording, LongSessionPhase::paused,
             LongSessionPhase::draining, LongSessionPhase::completed, LongSessionPhase::incomplete,
             LongSessionPhase::failed, LongSessionPhase::cancelled })
        if (toString(p) == raw)
            return p;
    return std::nullopt;
}

} // namespace velmora
