// What runs beside a live recording for its whole length: the handlers
// that trade background work for the safety of the recording when memory
// gets tight, and the shown elapsed time.

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraTrovik/longsession/LongSessionCaptureSupervision.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleStream.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QPointer>

#include <chrono>

namespace velmora {

namespace {

constexpr Clock::Duration kElapsedTickInterval = std::chrono::seconds(1);

} // namespace

// Starting again while a timer is pending is allowed: the pending call is cancelled first. Without
// that, the earlier call would keep rescheduling itself beside the new one, and its handle would
// be overwritten and lost.
void LongSessionLiveRecording::startElapsedTimer()
{
    invalidateElapsedTimer();
    scheduleElapsedTick();
}

// Does nothing when no tick is pending, so the paths that end a run can call it without checking.
// The accumulated time is left as it is.
void LongSessionLiveRecording::invalidateElapsedTimer()
{
    if (!m_elapsedTimer)
        return;
    m_clock.cancel(*m_elapsedTimer);
    m_elapsedTimer.reset();
}

// Clears both parts of the elapsed time, the current run and the total of earlier runs. The
// binding is not told, so the shown value does not change here.
void LongSessionLiveRecording::resetElapsedTime()
{
    invalidateElapsedTimer();
    m_recordingStartedAt.reset();
    m_elapsedAccumulatedBeforeRun = 0;
}

void LongSessionLiveRecording::stopLiveSubtitleStream()
{
    // The member is emptied before stop() runs, so a second call, or one made from within the
    // stop, finds nothing to do.
    if (m_liveSubtitleStream)
        std::exchange(m_liveSubtitleStream, nullptr)->stop();
}

void LongSessionLiveRecording::resetLiveSubtitles()
{
    stopLiveSubtitleStream();
    // The fresh state begins at the index the next segment will get, so it must be built after the
    // old stream has stopped and not carried over.
    m_liveSubtitleState = LongSessionLiveSubtitleState(m_segments.nextSegmentIndex());
    m_engines.discardPendingPartialText();
    m_transcript.previewEnded();
}

void LongSessionLiveRecording::scheduleElapsedTick()
{
    // The call runs on the coordinator's thread and not at all once the
    // coordinator is gone.
    m_elapsedTimer = m_clock.callAfter(kElapsedTickInterval, this, [this] {
        // Scheduled before the check below, so ticks go on through a stretch without a running
        // start time and end only in invalidateElapsedTimer(). It also replaces the handle of the
        // call now running with that of the next one, which is the one a cancel must reach.
        scheduleElapsedTick();
        // Paused or stopped: the shown time holds.
        if (!m_recordingStartedAt)
            return;
        // Measured from the clock rather than counted in ticks, so a late tick causes no drift.
        // With 120 s accumulated and a run begun 30.4 s ago, 150.4 is reported.
        const double run
            = std::chrono::duration<double>(m_clock.monotonicNow() - *m_recordingStartedAt).count();
        m_binding.elapsedMeasured(m_elapsedAccumulatedBeforeRun + run);
    });
}

void LongSessionLiveRecording::installMemoryPressureHandlers()
{
    // The guard reports on its own thread; each report becomes a queued call
    // on the coordinator's thread, dropped when the coordinator is gone.
    for (const QMetaObject::Connection& connection : std::as_const(m_memoryPressureConnections))
        disconnect(connection);
    // The earlier connections are cut above, so installing twice does not deliver a report twice.
    m_memoryPressureConnections = {
        connect(&m_memoryGuard, &SystemMemoryPressureGuard::warningReported, this,
            &LongSessionLiveRecording::handleMemoryWarning, Qt::QueuedConnection),
        connect(&m_memoryGuard, &SystemMemoryPressureGuard::criticalReported, this,
            &LongSessionLiveRecording::handleMemoryCritical, Qt::QueuedConnection),
        connect(&m_memoryGuard, &SystemMemoryPressureGuard::emergencyReported, this,
            &LongSessionLiveRecording::handleMemoryEmergency, Qt::QueuedConnection),
    };
}

void LongSessionLiveRecording::handleMemoryWarning()
{
    m_transcript.throughputReported(LongSessionL10n::memoryPressureWarningStatus());
}

void LongSessionLiveRecording::handleMemoryCritical()
{
    m_transcript.throughputReported(LongSessionL10n::memoryPressureCriticalStatus());
    Q_EMIT memoryPressureCritical();
}

void LongSessionLiveRecording::handleMemoryEmergency()
{
    // A recording microphone capture answers through its supervisor.
    if (m_captureSupervision && m_captureSupervision->isCapturing())
        return;
    // Any other phase is left alone, including draining, where a stop is already under way.
    const LongSessionPhase phase = m_sessionModel.phase();
    if (phase != LongSessionPhase::recording && phase != LongSessionPhase::paused)
        return;
    m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::memoryPressureEmergencyStopped>());
    // The stop runs as its own task and nobody waits for it here. The object may be gone by the
    // time the task begins, hence the guarded pointer.
    QPointer<LongSessionLiveRecording> self(this);
    (void)spawnTask([self](CancellationToken) -> QCoro::Task<> {
        if (self)
            co_await self->stopLive();
    });
}

// Picks the text from the model's counts at the time of the call. With 12 segments completed and a
// queue depth of 3 it gives the queue progress; with a depth of 0 it gives the character count;
// with nothing completed either, the fixed text.
LongSessionMessage LongSessionLiveRecording::drainProgressLabel() const
{
    if (m_sessionModel.queueDepth() >= 1)
        return LongSessionMessage::of<&LongSessionL10n::drainQueueProgress>(
            m_sessionModel.completedSegmentCount(), m_sessionModel.queueDepth());
    if (m_sessionModel.completedSegmentCount() >= 1)
        return LongSessionMessage::of<&LongSessionL10n::transcribedChars>(
            qint64(TextMetrics::nonBlankScalarCount(m_sessionModel.rawText())));
    return LocalizedText { QStringLiteral("正在识别，文字会显示在上方"),
        QStringLiteral("正在辨識，文字會顯示在上方"), QStringLiteral("Recognizing — text appears above") };
}

} // namespace velmora
