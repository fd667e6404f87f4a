#pragma once

#include <QString>

#include <optional>

namespace velmora {

// A long session's transcription status, stored by its raw value (the case
// name). The integrity check yields complete or incomplete; the coordinator
// sets the others.
enum class LongSessionTranscriptionStatus { running, complete, incomplete, failed };

inline QString toString(LongSessionTranscriptionStatus status)
{
    switch (status) {
    case LongSessionTranscriptionStatus::running:
        return QStringLiteral("running");
    case LongSessionTranscriptionStatus::complete:
        return QStringLiteral("complete");
    case LongSessionTranscriptionStatus::incomplete:
        return QStringLiteral("incomplete");
    case LongSessionTranscriptionStatus::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

inline std::optional<LongSessionTranscriptionStatus> longSessionTranscriptionStatusFromString(
    const QString& raw)
{
    for (LongSessionTranscriptionStatus s :
        { LongSessionTranscriptionStatus::running, LongSessionTranscriptionStatus::complete,
            LongSessionTranscriptionStatus::incomplete, LongSessionTranscriptionStatus::failed })
        if (toString(s) == raw)
            return s;
    return std::nullopt;
}

} // namespace velmora
