/*
 * Plain value snapshot of a session: its status, start and rebuild times, rebuild count and
 * current error, compared field by field so that a holder can detect a change.
 */
#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/audio/SessionStatus.h"
#include "VelmoraTrovik/audio/TrovikError.h"

#include <optional>

namespace velmora {

struct SessionState {
    SessionStatus status = SessionStatus::idle;
    std::optional<Clock::TimePoint> sessionStartTime;
    std::optional<Clock::TimePoint> lastRebuildTime;
    qint64 rebuildCount = 0;
    std::optional<TrovikError> currentError;

    bool operator==(const SessionState&) const = default;
};

} // namespace velmora
