#pragma once

#include "VelmoraTrovik/audio/CaptureSupervisionTarget.h"
#include "VelmoraTrovik/audio/CaptureSupervisor.h"

#include <QUuid>

#include <memory>

namespace velmora {

class AudioPipeline;
class LongSessionLiveRecording;

// One microphone capture of a live long session as its CaptureSupervisor
// sees it, and the supervisor itself. The supervisor restarts the engine
// after an audio route change and reacts to the coordinator's memory guard;
// a long session has no live preview, no recording limit and no silence
// auto-stop, and its microphone start makes no wait for a device.
//
// What the supervisor finds becomes the session's own road: a microphone
// that does not come back pauses the session with the reason shown (the
// recorded audio stays), a memory emergency or an automatic stop stops it.
// The reactions run as queued calls on the coordinator, after the
// supervisor's own work has ended, and do nothing once the session changed.
//
// Made by the coordinator for each microphone capture that started, and
// dropped with that capture's audio. Main thread only; the coordinator
// outlives it.
class LongSessionCaptureSupervision final : public CaptureSupervisionTarget {
public:
    // `pipeline` is the capture's microphone, running; `sessionGeneration`
    // the session run it records for.
    LongSessionCaptureSupervision(LongSessionLiveRecording& coordinator, QUuid captureID,
        QUuid sessionGeneration, std::shared_ptr<AudioPipeline> pipeline);
    ~LongSessionCaptureSupervision() override;

    LongSessionCaptureSupervision(const LongSessionCaptureSupervision&) = delete;
    LongSessionCaptureSupervision& operator=(const LongSessionCaptureSupervision&) = delete;

    // What a long session asks of its supervisor.
    static CaptureSupervisor::Settings supervision();

    // Whether the supervised capture records now, so that the supervisor
    // is the one to answer a memory emergency.
    bool isCapturing() const { return recordingState() == SessionStatus::active; }
    const CaptureSupervisor& supervisor() const { return *m_supervisor; }

    SessionStatus recordingState() const override;
    bool hasLivePreview() const override { return false; }
    std::shared_ptr<CapturePipeline> capturePipeline() const override;
    quint64 captureGeneration() const override;
    // The capture's audio stops now; the pause or stop of the session
    // follows with the report.
    QCoro::Task<> stopCapture() override;
    void noteSilenceEnded() override { }
    // The coordinator's own timer shows the time across pauses.
    void publishElapsedTime(double) override { }
    void enterDeviceWait() override { }
    void reportAutomaticStop(const QString& message) override;
    void reportCaptureLost(StartFailureCategory category) override;
    void reportMemoryEmergency() override;

private:
    // Whether the coordinator still runs this capture over this pipeline.
    bool servesCapture() const;

    LongSessionLiveRecording& m_coordinator;
    const QUuid m_captureID;
    const QUuid m_sessionGeneration;
    const std::shared_ptr<AudioPipeline> m_audioPipeline;
    const std::shared_ptr<CapturePipeline> m_pipeline;
    // Last: it goes first, while what it watches is still here.
    std::unique_ptr<CaptureSupervisor> m_supervisor;
};

} // namespace velmora
