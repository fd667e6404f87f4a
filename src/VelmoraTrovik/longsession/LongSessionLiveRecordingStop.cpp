// Ending live recording: the stop that drains the recognition queue before
// the session is completed, the capture teardown shared by every path that
// ends a capture, the lease release, and the capture start with its one silent
// microphone retry.

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/longsession/LongSessionCaptureStartError.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureLifecycle.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentWriter.h"
#include "VelmoraTrovik/longsession/LongSessionSerialTaskQueue.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <QDir>
#include <QPointer>
#include <QTimer>

namespace velmora {

namespace {

using namespace std::chrono_literals;

// The pause before the one retry of a microphone start.
constexpr auto kMicrophoneRetryPause = 400ms;

QString describe(const LongSessionLiveRecording::CaptureStartError& error)
{
    using Kind = LongSessionLiveRecording::CaptureStartError::Kind;
    switch (error.kind) {
    case Kind::cancelled:
        return QStringLiteral("cancelled");
    case Kind::meeting:
        return meetingAudioFailureName(error.meetingFailure);
    case Kind::other:
        break;
    }
    return error.detail;
}

} // namespace

QCoro::Task<> LongSessionLiveRecording::stopLive()
{
    if (co_await waitForLiveStartOnDisk())
        co_return;
    if (m_sessionModel.isDeletingSession())
        co_return;
    const QUuid generation = m_binding.boundSessionGeneration();
    // A file transcription is never stopped here.
    if (m_sessionModel.mode() == LongSessionMode::file && !hasLiveCaptureResources())
        co_return;
    const AppLanguage lang = appLanguage();
    const bool captureExisted = m_audioPipeline || m_segmentWriter;
    // A start still under way sees this at its next identity check.
    m_liveCaptureLifecycle.cancel();
    // Capture objects left behind are torn down by the recording branch,
    // whatever the screen showed.
    if (captureExisted && (m_sessionModel.phase() == LongSessionPhase::paused || !m_sessionModel.isLiveActive())
        && !m_sessionModel.advancePhase(LongSessionPhaseEvent::stopFoundCaptureLeft)) {
        // Were the step refused, the stop goes on by the phase shown, which
        // it reads below.
    }

    QPointer<LongSessionLiveRecording> self(this);
    const LongSessionPhase phase = m_sessionModel.phase();
    if (phase == LongSessionPhase::draining) {
        TROVLOG_INFO(
            Trovlog::general(), "LongSession: stopLive re-entry while draining — await queue then complete");
    } else if (phase == LongSessionPhase::paused) {
        if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::stopWhilePaused)) {
            // Taken from the paused phase this branch is in. Were it refused,
            // a lease a resume took still goes below; the completion, which
            // waits for a draining phase, is not run.
        }
        m_transcript.throughputReported(drainProgressLabel());
        m_binding.statusChanged();
    } else if (phase == LongSessionPhase::recording) {
        // A discard or a newer session during the wait owns the state now.
        if (!co_await endLiveCaptureStretch(generation))
            co_return;
        if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::captureStoppedForDrain)) {
            // The capture has ended all the same: its lease goes below, and
            // the completion, which waits for a draining phase, is not run.
        }
        m_transcript.throughputReported(drainProgressLabel());
        m_binding.statusChanged();
    } else {
        co_return;
    }

    co_await releaseLongLease();
    if (!self)
        co_return;
    if (const std::optional<TaskHandle> tail = m_transcriptionQueue.tail()) {
        co_await tail->finished();
        if (!self)
            co_return;
    }
    // A stop that re-entered while draining finds the session completed by
    // the first one; completing it again would mark a closed continuation
    // terminal as a new session, over its stored end and duration.
    if (m_binding.boundSessionGeneration() == generation
        && m_sessionModel.phase() == LongSessionPhase::draining)
        co_await completeLiveSessionAfterDrain(lang);
}

QCoro::Task<bool> LongSessionLiveRecording::waitForLiveStartOnDisk()
{
    const std::optional<TaskHandle> onDisk = m_liveStartOnDisk;
    if (!onDisk)
        co_return false;
    // The start's session is made (or its continuation begun) on the store's
    // writer; what ends the capture finds it as it was made.
    QPointer<LongSessionLiveRecording> self(this);
    co_await onDisk->finished();
    co_return !self;
}

void LongSessionLiveRecording::stopLiveAudioCapture()
{
    dropCaptureSupervision();
    if (m_stopMeetingCapture) {
        const auto stop = std::exchange(m_stopMeetingCapture, nullptr);
        stop();
    }
    if (m_audioPipeline) {
        const auto pipeline = std::exchange(m_audioPipeline, nullptr);
        pipeline->stop();
    }
    stopLiveSubtitleStream();
}

QCoro::Task<> LongSessionLiveRecording::releaseLongLease()
{
    if (!m_longLeaseToken)
        co_return;
    // Taken first, so a second call finds nothing to release.
    const ProductSessionLeaseToken token = *std::exchange(m_longLeaseToken, std::nullopt);
    // False when another token holds the lease: nothing of ours to free.
    (void)m_lease.release(token);
}

QCoro::Task<std::optional<QString>> LongSessionLiveRecording::finishSegmentWriter(
    std::shared_ptr<LongSessionSegmentWriter> writer)
{
    // The last segment is closed on the writer's thread; the deliveries
    // wait behind it.
    std::optional<QString> lastSegment = co_await writer->finish();
    co_await writer->waitForDeliveries();
    co_return lastSegment;
}

QCoro::Task<bool> LongSessionLiveRecording::endLiveCaptureStretch(QUuid generation)
{
    if (m_recordingStartedAt) {
        m_elapsedAccumulatedBeforeRun
            += std::chrono::duration<double>(m_clock.monotonicNow() - *m_recordingStartedAt).count();
        m_binding.elapsedMeasured(m_elapsedAccumulatedBeforeRun);
    }
    invalidateElapsedTimer();
    m_recordingStartedAt.reset();
    m_liveCaptureEndedAt = m_clock.wallNow();
    // Synced on the store's writer while the capture stops.
    CaptureEnd end { CaptureEnd::LastSegment::recognisedIfStillOurs,
        [this, generation](const std::shared_ptr<LongSessionSegmentWriter>&) {
            return m_binding.boundSessionGeneration() == generation;
        },
        checkpointContinuationCapture() };
    QCoro::Task<bool> ending = endCapture(std::move(end));
    co_return co_await std::move(ending);
}

QCoro::Task<bool> LongSessionLiveRecording::endCapture(CaptureEnd end)
{
    stopLiveAudioCapture();
    QPointer<LongSessionLiveRecording> self(this);
    if (end.lastSegment == CaptureEnd::LastSegment::dropped) {
        const std::shared_ptr<LongSessionSegmentWriter> writer = std::exchange(m_segmentWriter, nullptr);
        m_liveSegmentDelivery = nullptr;
        if (writer)
            (void)co_await finishSegmentWriter(writer);
        co_return bool(self);
    }
    const std::shared_ptr<LongSessionSegmentWriter> writer = m_segmentWriter;
    const auto delivery = m_liveSegmentDelivery;
    std::optional<QString> lastSegment;
    if (writer)
        lastSegment = co_await finishSegmentWriter(writer);
    if (end.alongside)
        co_await std::move(*end.alongside);
    if (!self)
        co_return false;
    const bool recognisedFirst = end.lastSegment == CaptureEnd::LastSegment::recognisedThenChecked;
    if (recognisedFirst && lastSegment && delivery)
        delivery(*lastSegment);
    if (end.stillOurs && !end.stillOurs(writer))
        co_return false;
    if (!recognisedFirst && lastSegment && delivery)
        delivery(*lastSegment);
    m_segmentWriter.reset();
    m_liveSegmentDelivery = nullptr;
    co_return true;
}

QCoro::Task<bool> LongSessionLiveRecording::discardCapture()
{
    m_liveCaptureLifecycle.cancel();
    resetElapsedTime();
    QPointer<LongSessionLiveRecording> self(this);
    // What the writer still closes is not recognised: the session goes.
    CaptureEnd end { CaptureEnd::LastSegment::dropped, nullptr, std::nullopt };
    QCoro::Task<bool> ending = endCapture(std::move(end));
    if (!co_await std::move(ending))
        co_return false;
    co_await releaseLongLease();
    co_return bool(self);
}

QCoro::Task<LongSessionLiveRecording::CaptureStartResult>
LongSessionLiveRecording::attemptAudioCaptureStart(QUuid captureID)
{
    if (!m_liveCaptureLifecycle.isCurrent(captureID))
        co_return std::unexpected(CaptureStartError::cancelled());
    co_return co_await m_captureStart.start(captureID);
}

QCoro::Task<LongSessionLiveRecording::CaptureStartResult>
LongSessionLiveRecording::startAudioCaptureWithRetry(QUuid captureID)
{
    QPointer<LongSessionLiveRecording> self(this);
    const CaptureStartResult first = co_await attemptAudioCaptureStart(captureID);
    if (first)
        co_return first;
    if (!self || first.error().kind == CaptureStartError::Kind::cancelled
        || !m_liveCaptureLifecycle.isCurrent(captureID))
        co_return std::unexpected(CaptureStartError::cancelled());
    // A meeting capture is never retried.
    if (m_liveAudioSource == LongSessionAudioSource::microphoneAndSystem)
        co_return first;

    TROVLOG_ERROR(Trovlog::general(), "LongSession: mic start pass-1 failed (%{public}s); silent retry",
        describe(first.error()));
    // What the first attempt already captured is recognised.
    CaptureEnd end { CaptureEnd::LastSegment::recognisedThenChecked,
        [this, captureID](const std::shared_ptr<LongSessionSegmentWriter>&) {
            return m_liveCaptureLifecycle.isCurrent(captureID);
        },
        std::nullopt };
    QCoro::Task<bool> ending = endCapture(std::move(end));
    if (!co_await std::move(ending))
        co_return std::unexpected(CaptureStartError::cancelled());

    const Result<void> slept = co_await sleepFor(m_clock, kMicrophoneRetryPause);
    if (!self || !slept)
        co_return std::unexpected(CaptureStartError::cancelled());
    // A stop during the pause makes this attempt find its identity stale.
    co_return co_await attemptAudioCaptureStart(captureID);
}

QCoro::Task<> LongSessionLiveRecording::releaseRecognitionRuntimes()
{
    co_await m_engines.releaseRecognitionRuntimes();
}

} // namespace velmora
