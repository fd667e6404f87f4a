#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QtGlobal>

namespace velmora {

// When a buffer was captured: its first frame's place on the monotonic clock
// and on the capture's own frame count.
struct AudioCaptureTime {
    Clock::TimePoint hostTime;
    qint64 sampleTime = 0;
    double sampleRate = 0;

    bool operator==(const AudioCaptureTime&) const = default;
};

} // namespace velmora
