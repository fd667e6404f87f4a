/*
 * Runs a meeting capture as a chain of steps on one serial queue, with a shared Core holding the
 * state. start() starts the microphone, waits until it delivers, then starts the tap and the
 * output watch and arms the routing; buffers that come earlier are dropped. A stop uses the same
 * queue, so it lands between two steps, and the next step finds `stopped` set and answers with a
 * cancellation. Trouble during the recording goes to the mixer as a named failure.
 */
#include "VelmoraTrovik/audio/LongSessionMeetingCapture.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/audio/LongSessionMeetingMixer.h"
#include "VelmoraTrovik/audio/MeetingAudioFailure.h"
#include "VelmoraTrovik/audio/QuorralSystemAudioTap.h"

#include <mutex>

namespace velmora {

// Buffers reach the mixer only while armed. Held by the routing callbacks
// apart from the capture, so a buffer that arrives after the capture is gone
// finds nothing to route to.
struct MeetingRouting {
    // Guards `armed` alone. `mixer` is set once in Core's constructor, before anything can arm the
    // routing, so the callbacks read it without the lock.
    std::mutex gate;
    bool armed = false;
    std::shared_ptr<LongSessionMeetingMixer> mixer;

    bool isArmed()
    {
        std::lock_guard lock(gate);
        return armed;
    }
    void setArmed(bool value)
    {
        std::lock_guard lock(gate);
        armed = value;
    }
};

// Shared by the capture and by each step under way, so it lives until the last of them lets go.
class LongSessionMeetingCapture::Core {
public:
    // Called on the tap's capture thread.
    static QuorralSystemAudioTap::Outputs tapOutputs(
        const std::shared_ptr<MeetingRouting>& routing, const std::shared_ptr<LongSessionMeetingMixer>& mixer)
    {
        std::weak_ptr<MeetingRouting> weak = routing;
        return {
            .onAudio =
                [weak](const AudioPcmBuffer& buffer, quint64 hostTime) {
                    if (auto r = weak.lock(); r && r->isArmed())
                        r->mixer->append(buffer, LongSessionMeetingMixer::Source::system, hostTime);
                },
            .onReadError = [mixer] { mixer->reportCaptureFailure(QStringLiteral("tap_read_error")); },
        };
    }

    Core(std::shared_ptr<AudioPipeline> microphone, std::shared_ptr<LongSessionMeetingMixer> mixer,
        Environment environment)
        : control(QStringLiteral("Velmora.MeetingAudio.control"))
        , routing(std::make_shared<MeetingRouting>())
        , tap(std::move(environment.tap), tapOutputs(routing, mixer))
        , defaultOutput(std::move(environment.defaultOutput))
        , microphone(std::move(microphone))
        , mixer(mixer)
    {
        routing->mixer = this->mixer;
        // Weak, because the microphone is shared and may keep this callback longer than the
        // capture lives; a strong reference would keep the routing and its mixer alive with it.
        std::weak_ptr<MeetingRouting> weak = routing;
        // The parameter of the same name was moved from in the initializer list, so `this->` is
        // needed to reach the member.
        this->microphone->setOnTimedAudioBuffer(
            [weak](const AudioPcmBuffer& buffer, const AudioCaptureTime& time) {
                auto r = weak.lock();
                if (!r || !r->isArmed())
                    return;
                const quint64 hostTime = LongSessionMeetingMixer::hostTime(time.hostTime);
                // A time of 0 cannot be placed against the system audio, so the buffer is reported
                // as a failure and not mixed.
                if (hostTime != 0)
                    r->mixer->append(buffer, LongSessionMeetingMixer::Source::microphone, hostTime);
                else
                    r->mixer->reportCaptureFailure(QStringLiteral("invalid_mic_host_time"));
            });
    }

    // On `control`.
    void stopSteps()
    {
        // The destructor calls stop() again after an explicit one; this makes the second call do
        // nothing. A stop before start() also sets the flag, so the capture can no longer start.
        if (stopped)
            return;
        stopped = true;
        // Disarmed first, so buffers that arrive while the sources wind down are dropped. The
        // mixer finishes last, once both sources have been stopped.
        routing->setArmed(false);
        if (listening) {
            defaultOutput.stopObserving();
            listening = false;
        }
        tap.stop();
        microphone->stop();
        mixer->finish();
    }

    // The first step of a start, on `control`.
    Result<void> startMicrophone()
    {
        if (stopped)
            return std::unexpected(Error::cancelled());
        return microphone->start();
    }

    // The last step of a start, once the microphone delivers; on `control`.
    Result<void> startSystemAudio()
    {
        if (stopped) {
            // The recovery wait in start() does not go through `control`, so the microphone is
            // stopped again here in case it came back after stopSteps().
            microphone->stop();
            return std::unexpected(Error::cancelled());
        }
        if (auto started = tap.start(); !started) {
            microphone->stop();
            TROVLOG_ERROR(Trovlog::audio, "Meeting system tap start failed: %{public}s",
                started.error().message(AppLanguage::en));
            // The caller gets the general capture failure; the tap's own error is only in the log.
            // `stopped` stays false on this path, so the mixer is finished by the later stop() or
            // the destructor.
            return std::unexpected(Error(MeetingAudioFailure::capture));
        }
        // The reading that later ones are compared with: if it was A, a notification that still
        // reads A is ignored, while B or none is reported.
        const std::optional<QString> initial = defaultOutput.read();
        const bool observing = defaultOutput.observe([initial, m = mixer](std::optional<QString> current) {
            // A device appearing or going away counts as a change too.
            if (current != initial)
                m->reportCaptureFailure(QStringLiteral("default_output_changed"));
        });
        if (!observing) {
            TROVLOG_ERROR(Trovlog::audio, "Meeting capture did not start: the default output watch was refused");
            tap.stop();
            microphone->stop();
            return std::unexpected(Error(MeetingAudioFailure::capture));
        }
        listening = true;
        // Comes after everything that can fail, so a failed start has sent no audio to the mixer.
        routing->setArmed(true);
        mixer->armHealthMonitor();
        return {};
    }

    SerialExecutor control;
    // Must stay declared before `tap`, whose initializer already uses it; members are built in
    // declaration order.
    std::shared_ptr<MeetingRouting> routing;
    QuorralSystemAudioTap tap;
    DefaultOutputOperations defaultOutput;
    std::shared_ptr<AudioPipeline> microphone;
    std::shared_ptr<LongSessionMeetingMixer> mixer;
    // On `control` only.
    bool stopped = false;
    bool listening = false;
};

LongSessionMeetingCapture::LongSessionMeetingCapture(std::shared_ptr<AudioPipeline> microphone,
    std::shared_ptr<LongSessionMeetingMixer> mixer, Environment environment)
    : m_core(std::make_shared<Core>(std::move(microphone), std::move(mixer), std::move(environment)))
{
}

LongSessionMeetingCapture::~LongSessionMeetingCapture()
{
    stop();
}

void LongSessionMeetingCapture::stop()
{
    std::shared_ptr<Core> core = m_core;
    core->control.sync([core] { core->stopSteps(); });
}

QCoro::Task<Result<void>> LongSessionMeetingCapture::start()
{
    // The core, not the capture, is what the steps below touch, so a capture
    // destroyed while this waits leaves nothing dangling.
    std::shared_ptr<Core> core = m_core;

    // Capturing `core` by reference in the inner function relies on sync() returning only after
    // the step has run.
    auto startMicrophone = [core] { return core->control.sync([&core] { return core->startMicrophone(); }); };
    Result<void> microphone = co_await runBlocking(std::move(startMicrophone));
    if (!microphone)
        co_return microphone;

    const bool flowing = co_await core->microphone->recoverIfNotReceivingAudio(true);
    if (!flowing) {
        // Read before the stop below, which starts the count anew.
        const int buffers = core->microphone->buffersReceivedSinceStart();
        auto stopAll = [core] {
            return core->control.sync([&core] {
                // Read before stopSteps(), which sets the flag itself; read afterwards it would be
                // true every time and each silent microphone would pass for a cancellation.
                const bool wasStopped = core->stopped;
                core->stopSteps();
                return wasStopped;
            });
        };
        const bool stoppedMeanwhile = co_await runBlocking(std::move(stopAll));
        // A stop during the wait is what silenced the microphone.
        if (stoppedMeanwhile)
            co_return std::unexpected(Error::cancelled());
        TROVLOG_ERROR(Trovlog::audio,
            "Meeting capture did not start: no audio from the microphone after a restart (buffers=%d)", buffers);
        co_return std::unexpected(Error(MeetingAudioFailure::capture));
    }

    auto startSystem = [core] { return core->control.sync([&core] { return core->startSystemAudio(); }); };
    co_return co_await runBlocking(std::move(startSystem));
}

} // namespace velmora
