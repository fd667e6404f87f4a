#pragma once

#include "VelmoraTrovik/audio/SessionStatus.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace velmora {

class CapturePipeline;

// The capture a CaptureSupervisor watches over, as its owner presents it:
// what the capture is doing now, how it stops, and where the supervisor's
// findings go. The owner outlives its supervisor. Main thread only.
class CaptureSupervisionTarget {
public:
    virtual ~CaptureSupervisionTarget() = default;

    // ---- What the capture is doing

    // The published recording state; idle when nothing is published.
    virtual SessionStatus recordingState() const = 0;
    // Whether the platform's live preview runs beside the capture.
    virtual bool hasLivePreview() const = 0;
    // The microphone pipeline of the capture under way, if any.
    virtual std::shared_ptr<CapturePipeline> capturePipeline() const = 0;
    // The number of the arm under way; it changes with every arm and abort.
    virtual quint64 captureGeneration() const = 0;

    // ---- How it stops

    // Stops the capture, or joins the stop in flight.
    virtual QCoro::Task<> stopCapture() = 0;

    // ---- What the supervisor reports

    // The speaker spoke again after a pause.
    virtual void noteSilenceEnded() = 0;
    // Seconds since capture-ready, once a second.
    virtual void publishElapsedTime(double seconds) = 0;
    // A wait for a usable microphone began.
    virtual void enterDeviceWait() = 0;
    // The capture was stopped automatically; `message` tells the user why.
    virtual void reportAutomaticStop(const QString& message) = 0;
    // The microphone was lost mid-capture and the capture stopped.
    virtual void reportCaptureLost(StartFailureCategory category) = 0;
    // Critical memory pressure stopped the capture.
    virtual void reportMemoryEmergency() = 0;
};

} // namespace velmora
