/*
 * Defines the states of a session and converts them to and from text. The two functions share one
 * spelling table, since parsing compares the input with the output of the formatter.
 */
#pragma once

#include <QString>

#include <optional>

namespace velmora {

enum class SessionStatus { idle, waitingForDevice, active, rebuilding, stopped, error };

inline QString toString(SessionStatus status)
{
    switch (status) {
    case SessionStatus::idle:
        return QStringLiteral("idle");
    case SessionStatus::waitingForDevice:
        return QStringLiteral("waitingForDevice");
    case SessionStatus::active:
        return QStringLiteral("active");
    case SessionStatus::rebuilding:
        return QStringLiteral("rebuilding");
    case SessionStatus::stopped:
        return QStringLiteral("stopped");
    case SessionStatus::error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enumerators, which then reads as idle.
    return QStringLiteral("idle");
}

inline std::optional<SessionStatus> sessionStatusFromString(const QString& raw)
{
    // A new enumerator must be added to this list as well, or its text will not parse back. The
    // match is exact and case-sensitive: "active" parses, "Active" gives nullopt.
    for (SessionStatus s : {SessionStatus::idle, SessionStatus::waitingForDevice, SessionStatus::active,
                            SessionStatus::rebuilding, SessionStatus::stopped, SessionStatus::error})
        if (toString(s) == raw)
            return s;
    return std::nullopt;
}

} // namespace velmora
