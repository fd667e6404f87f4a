#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/audio/SystemAudioTapOperations.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AudioPipeline;
class LongSessionMeetingMixer;

// How the capture learns that the default output changed.
struct DefaultOutputOperations {
    // The current default output; none when it cannot be read or there is none.
    std::function<std::optional<QString>()> read;
    // Calls `changed` with the default output read again after every change
    // (on the server's notification thread); false when it cannot be watched.
    std::function<bool(std::function<void(std::optional<QString>)> changed)> observe;
    // No `changed` call after it returns.
    std::function<void()> stopObserving;
};

// Records a meeting: the microphone pipeline and the computer's audio,
// both routed into the meeting mixer once everything runs.
//
// start() is a coroutine for the owner's (main) thread; its blocking steps
// run on the serial queue "Velmora.MeetingAudio.control", as does stop(),
// which blocks until the tap, the microphone and the mixer have finished, so
// the last mixed audio has been delivered when it returns. A capture runs
// once: after a stop, or a failed or cancelled start, a new one is built.
class LongSessionMeetingCapture {
public:
    struct Environment {
        SystemAudioTapOperations tap;
        DefaultOutputOperations defaultOutput;
    };

    LongSessionMeetingCapture(std::shared_ptr<AudioPipeline> microphone,
        std::shared_ptr<LongSessionMeetingMixer> mixer, Environment environment);
    ~LongSessionMeetingCapture();

    LongSessionMeetingCapture(const LongSessionMeetingCapture&) = delete;
    LongSessionMeetingCapture& operator=(const LongSessionMeetingCapture&) = delete;

    // Starts the microphone, checks that it delivers, starts the computer
    // audio and the output watch, then routes both into the mixer and arms
    // its health monitor. Errors: a cancellation when stopped meanwhile, the
    // microphone pipeline's own start error, or MeetingAudioFailure::capture.
    QCoro::Task<Result<void>> start();
    // Only the first call acts.
    void stop();

private:
    class Core;
    std::shared_ptr<Core> m_core;
};

} // namespace velmora
