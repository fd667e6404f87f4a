#pragma once

#include <QString>

namespace velmora {

// The coarse status of the panel and the menu-bar item, derived from the
// dictation's SessionStatus. The derivation never yields `paused`.
enum class RecordingStatus { idle, recording, paused };

inline QString toString(RecordingStatus status)
{
    switch (status) {
    case RecordingStatus::idle:
        return QStringLiteral("idle");
    case RecordingStatus::recording:
        return QStringLiteral("recording");
    case RecordingStatus::paused:
        return QStringLiteral("paused");
    }
    return QStringLiteral("idle");
}

} // namespace velmora
