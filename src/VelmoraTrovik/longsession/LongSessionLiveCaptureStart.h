#pragma once

#include "VelmoraTrovik/longsession/LongSessionCaptureStartResult.h"

#include <QCoro/QCoroTask>
#include <QUuid>

namespace velmora {

// Starts the audio capture of a live recording.
class LongSessionLiveCaptureStart {
public:
    virtual ~LongSessionLiveCaptureStart() = default;
    // One attempt for the capture `captureID`.
    virtual QCoro::Task<LongSessionCaptureStartResult> start(QUuid captureID) = 0;
    // Whether the start opens the audio devices: only then is a failed first
    // start retried, the structure warm-up suspended while it records and
    // the recogniser warmed up once it runs.
    virtual bool opensDevices() const = 0;
};

} // namespace velmora
