#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// How the recording shortcut drives recording: press to start and again to stop, or record while held.
enum class RecordingTriggerMode { toggle, hold };

inline constexpr std::array<RecordingTriggerMode, 2> kAllRecordingTriggerModes{RecordingTriggerMode::toggle, RecordingTriggerMode::hold};

// Raw values "toggle", "hold".
inline QString toString(RecordingTriggerMode value)
{
    switch (value) {
    case RecordingTriggerMode::toggle:
        return QStringLiteral("toggle");
    case RecordingTriggerMode::hold:
        return QStringLiteral("hold");
    }
    return QStringLiteral("toggle");
}

// Exact, case-sensitive match of a raw value.
inline std::optional<RecordingTriggerMode> recordingTriggerModeFromString(const QString& raw)
{
    for (RecordingTriggerMode value : kAllRecordingTriggerModes) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace velmora
