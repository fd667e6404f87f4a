// The two starts of a live capture's devices: the meeting capture of
// microphone and computer audio with its mixer, and the microphone pipeline
// with its health check and one restart of a silent microphone. Each feeds
// the segment writer the capture installed.

#include "VelmoraTrovik/longsession/LongSessionCoordinatorOperations.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/audio/LongSessionMeetingCapture.h"
#include "VelmoraTrovik/audio/LongSessionMeetingMixer.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/audio/TrovikError.h"
#include "VelmoraTrovik/longsession/LongSessionCaptureStartError.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureLifecycle.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentWriter.h"

#include <QCoreApplication>

namespace velmora {

namespace {

using namespace std::chrono_literals;

// The pause before the one restart of a silent microphone.
constexpr auto kSilentMicrophoneRestartPause = 350ms;

// Runs `work` on the main thread; from any thread.
template <class F> void onMainThread(F work)
{
    // A queued call with the application object as its context runs later from the main thread's
    // event loop, even when the caller is already on the main thread, so the work never runs
    // inside the caller's own stack.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// The tests run from the specific to the general. A TrovikError of kind armSuperseded counts as
// cancelled, so handleCaptureStartFailure takes its stop path and not its error path. Whatever
// matches none of the tests is classified, and captureStartFailureMessage later builds the user's
// message from that category.
LongSessionLiveRecording::CaptureStartError captureError(const Error& error)
{
    using CaptureStartError = LongSessionLiveRecording::CaptureStartError;
    if (error.isCancelled())
        return CaptureStartError::cancelled();
    if (const auto* meeting = error.as<MeetingAudioFailure>())
        return CaptureStartError::meeting(*meeting);
    if (const auto* trovik = error.as<TrovikError>(); trovik && trovik->kind == TrovikError::Kind::armSuperseded)
        return CaptureStartError::cancelled();
    return CaptureStartError::other(StartFailureCategories::classify(error), error.message(AppLanguage::en));
}

} // namespace

// Success means that the devices started and captureID is still current. Once the capture object
// exists, every other exit stops it before returning.
QCoro::Task<LongSessionLiveRecording::CaptureStartResult> LongSessionLiveRecording::startMeetingCapture(
    QUuid captureID, std::function<void(float)> levelHandler, QUuid generation,
    LongSessionTranscriptStore store)
{
    QPointer<LongSessionLiveRecording> self(this);
    const std::shared_ptr<AudioPipeline> pipeline = m_audioPipeline;
    // The mixer's callback holds this writer itself, so the audio of this capture keeps going to
    // the writer it began with even if m_segmentWriter is replaced later.
    const std::shared_ptr<LongSessionSegmentWriter> writer = m_segmentWriter;
    // The mixer reports the level of the mixed audio instead.
    pipeline->setOnInputLevel(nullptr);
    auto mixer = std::make_shared<LongSessionMeetingMixer>(
        m_clock, [writer](const AudioPcmBuffer& buffer) { writer->append(buffer); }, std::move(levelHandler),
        [self, captureID, generation, store](MeetingAudioFailure failure) {
            // The pointer to the recording is tested only after the hop to the main thread, and
            // once more inside the task, because the recording may be destroyed between the two.
            onMainThread([self, captureID, generation, store, failure] {
                if (!self)
                    return;
                auto work = [self, captureID, generation, store, failure](CancellationToken) -> QCoro::Task<> {
                    if (self)
                        co_await self->handleMeetingFailure(captureID, generation, store, failure);
                };
                spawnTask(std::move(work));
            });
        });
    const std::shared_ptr<LongSessionMeetingCapture> capture = m_operations.makeMeetingCapture(pipeline, mixer);
    if (!capture)
        co_return std::unexpected(CaptureStartError::meeting(MeetingAudioFailure::unavailable));
    m_stopMeetingCapture = [capture] { capture->stop(); };
    if (!m_liveCaptureLifecycle.isCurrent(captureID)) {
        capture->stop();
        co_return std::unexpected(CaptureStartError::cancelled());
    }
    // Installed before the start is awaited, so the lifecycle already holds a way to stop this
    // capture while the start is still pending.
    m_liveCaptureLifecycle.installStopDriver([capture] { capture->stop(); });
    const Result<void> started = co_await capture->start();
    // The recording may be destroyed during the await, so this test comes before a member is read
    // again. The local shared pointer keeps the capture alive long enough to be stopped.
    if (!self) {
        capture->stop();
        co_return std::unexpected(CaptureStartError::cancelled());
    }
    if (!started) {
        capture->stop();
        if (m_liveCaptureLifecycle.isCurrent(captureID))
            m_liveCaptureLifecycle.installStopDriver(nullptr);
        co_return std::unexpected(captureError(started.error()));
    }
    // A start can succeed after its capture was cancelled or replaced; its audio is then unwanted,
    // and the caller sees a cancellation instead of a success.
    if (!m_liveCaptureLifecycle.isCurrent(captureID)) {
        capture->stop();
        co_return std::unexpected(CaptureStartError::cancelled());
    }
    co_return CaptureStartResult {};
}

// Owns the cleanup for startMicrophoneWithHealthCheck, which may return an error with the pipeline
// still running. Each failing path here stops the pipeline after that call.
QCoro::Task<LongSessionLiveRecording::CaptureStartResult>
LongSessionLiveRecording::startMicrophoneCapture(QUuid captureID)
{
    QPointer<LongSessionLiveRecording> self(this);
    const std::shared_ptr<AudioPipeline> pipeline = m_audioPipeline;
    const std::shared_ptr<LongSessionSegmentWriter> writer = m_segmentWriter;
    pipeline->setOnAudioBuffer([writer](const AudioPcmBuffer& buffer) { writer->append(buffer); });
    if (!m_liveCaptureLifecycle.isCurrent(captureID)) {
        pipeline->stop();
        co_return std::unexpected(CaptureStartError::cancelled());
    }
    m_liveCaptureLifecycle.installStopDriver([pipeline] { pipeline->stop(); });
    const CaptureStartResult started = co_await startMicrophoneWithHealthCheck(captureID);
    if (!self) {
        pipeline->stop();
        co_return std::unexpected(CaptureStartError::cancelled());
    }
    const bool current = m_liveCaptureLifecycle.isCurrent(captureID);
    if (!started || !current) {
        pipeline->stop();
        // A newer capture's stop driver is never cleared from here.
        if (current)
            m_liveCaptureLifecycle.installStopDriver(nullptr);
        // A start that succeeded for a capture no longer current comes back as cancelled, while a
        // start that failed keeps its own error, for example microphoneSilent.
        co_return started ? std::unexpected(CaptureStartError::cancelled()) : started;
    }
    // Supervision begins only once audio was seen to flow and the capture is still current; a
    // supervisor left from an earlier capture is dropped by this call.
    superviseMicrophoneCapture(captureID);
    co_return CaptureStartResult {};
}

QCoro::Task<LongSessionLiveRecording::CaptureStartResult>
LongSessionLiveRecording::startMicrophoneWithHealthCheck(QUuid captureID)
{
    const std::shared_ptr<AudioPipeline> pipeline = m_audioPipeline;
    QPointer<LongSessionLiveRecording> self(this);
    // The pointer is tested first, so the lifecycle member is not read once the recording is gone.
    // It must be asked after an await before the work goes on, since the capture can be replaced
    // at each suspension.
    const auto current = [&] { return self && m_liveCaptureLifecycle.isCurrent(captureID); };
    // For a microphone that stays silent, pass 0 starts, finds no audio, stops and waits 350 ms;
    // pass 1 starts again, finds no audio and leaves the loop without another stop or pause. A
    // start that fails outright returns at once and is not repeated.
    for (int pass = 0; pass < 2; ++pass) {
        // The start blocks while the engine comes up; the main thread stays free.
        // Named: a temporary in the awaited expression would be destroyed twice.
        auto start = [pipeline] { return pipeline->start(); };
        const Result<void> started = co_await runBlocking(std::move(start));
        if (!started)
            co_return std::unexpected(captureError(started.error()));
        if (!current())
            co_return std::unexpected(CaptureStartError::cancelled());
        const bool flows = co_await pipeline->recoverIfNotReceivingAudio(false);
        if (!current())
            co_return std::unexpected(CaptureStartError::cancelled());
        if (flows)
            co_return CaptureStartResult {};
        if (pass == 1)
            break;
        TROVLOG_ERROR(Trovlog::general(), "LongSession: mic unhealthy after start; one recover cycle");
        pipeline->stop();
        const Result<void> slept = co_await sleepFor(m_clock, kSilentMicrophoneRestartPause);
        if (!slept || !current())
            co_return std::unexpected(CaptureStartError::cancelled());
    }
    // Reached only from the break of the second pass, so this error means that both starts
    // succeeded and neither brought audio.
    co_return std::unexpected(CaptureStartError::own(OwnStartFailure::microphoneSilent));
}

} // namespace velmora
