// The live session's close: its construction, the live road's calls it
// makes, and the journal checkpoint of how far a continuation has recorded.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSessionClose.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

namespace velmora {

// Ties the close to the road's live state and works out how far a continuation has got. RoadState
// is passed by value but holds references, so the members bound from it alias the road's own
// variables, and resetting the elapsed time here resets it there. The checkpoint is computed from
// that state on the calling thread, then written by a job on the store's writer. The
// continuation's close awaits this checkpoint before it flushes segments and commits.
LongSessionLiveSessionClose::LongSessionLiveSessionClose(LongSessionSessionBinding& binding,
    LongSessionLiveSegments& segments, LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
    const LongSessionLiveRecordingContext& context, LongSessionSessionModel& sessionModel,
    LongSessionHistoryPaging& historyPaging, LongSessionTranscript& transcript,
    LongSessionInsights& insightsState, AppSettings& settings, SystemMemoryPressureGuard& memoryGuard,
    Clock& clock, const LongSessionLiveCaptureStart& captureStart, RoadState state, RoadCalls calls)
    : m_context(context)
    , m_sessionModel(sessionModel)
    , m_historyPaging(historyPaging)
    , m_transcript(transcript)
    , m_insightsState(insightsState)
    , m_settings(settings)
    , m_memoryGuard(memoryGuard)
    , m_clock(clock)
    , m_captureStart(captureStart)
    , m_calls(std::move(calls))
    , m_binding(binding)
    , m_storeWriter(storeWriter)
    , m_engines(engines)
    , m_segments(segments)
    , m_recordingStartedAt(state.recordingStartedAt)
    , m_elapsedAccumulatedBeforeRun(state.elapsedAccumulatedBeforeRun)
    , m_liveCaptureEndedAt(state.liveCaptureEndedAt)
    , m_liveFinishingGeneration(state.liveFinishingGeneration)
{
}

LongSessionLiveSessionClose::~LongSessionLiveSessionClose()
{
    // The id is set only while a retry is waiting, and the timer's callback uses this object
    // before it takes a QPointer, so a waiting retry must not outlive it.
    if (m_unsavedEndRetry)
        m_clock.cancel(*m_unsavedEndRetry);
}

void LongSessionLiveSessionClose::resyncRawUIFromDiskIfNeeded(
    const std::optional<LongSessionStoreStoredSegments>& stored, const std::optional<QString>& editedRaw)
{
    m_calls.resyncRawUIFromDiskIfNeeded(stored, editedRaw);
}

// Not a coroutine: the road's own task goes straight to the caller, which checks after awaiting it
// that this object still exists.
QCoro::Task<> LongSessionLiveSessionClose::releaseRecognitionRuntimes()
{
    return m_calls.releaseRecognitionRuntimes();
}

QCoro::Task<> LongSessionLiveSessionClose::releaseLongLease()
{
    return m_calls.releaseLongLease();
}

QCoro::Task<> LongSessionLiveSessionClose::checkpointContinuationCapture()
{
    const std::optional<LongSessionStoreWriter::ContinuationCapture> capture
        = continuationCaptureCheckpoint();
    if (!capture)
        co_return;
    // Synced on the store's writer, in order with the segment writes.
    auto checkpoint = [store = *m_binding.transcriptStore(), capture = *capture] {
        // A failed write is only logged: the closing commit passes its own end time and duration,
        // so it does not depend on this one.
        if (!store.updateContinuationCapture(capture.endedAt, capture.batchDurationSeconds))
            TROVLOG_ERROR(
                Trovlog::general(), "LongSession: continuation checkpoint failed; keeping pending state");
    };
    // The job owns copies of the store and the capture, and no member is used after this wait.
    co_await m_storeWriter.run(std::move(checkpoint));
}

std::optional<LongSessionStoreWriter::ContinuationCapture>
LongSessionLiveSessionClose::continuationCaptureCheckpoint() const
{
    if (!m_binding.continuation() || !m_binding.transcriptStore())
        return std::nullopt;
    // Monotonic time keeps a changed system clock out of the duration; between runs this part is
    // zero.
    const double currentRun = m_recordingStartedAt
        ? std::chrono::duration<double>(m_clock.monotonicNow() - *m_recordingStartedAt).count()
        : 0.0;
    const QDateTime endedAt = m_liveCaptureEndedAt.value_or(m_clock.wallNow());
    // With 600 s accumulated, 30 s in this run and a base of 580 s, the batch is 50 s; a base of
    // 640 s would give -10 s, stored as 0. The negated comparison below also turns NaN into 0.
    double batchDuration
        = m_elapsedAccumulatedBeforeRun + currentRun - m_binding.continuation()->baseDurationSeconds;
    // Only the audio recorded since the continuation began counts.
    if (!(batchDuration >= 0))
        batchDuration = 0;
    return LongSessionStoreWriter::ContinuationCapture { endedAt, batchDuration };
}

} // namespace velmora
