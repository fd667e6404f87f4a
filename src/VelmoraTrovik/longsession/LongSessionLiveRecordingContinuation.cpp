// The close of a drained live session, which the session's close object
// runs, and the retry of a continuation's close that failed.

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSessionClose.h"

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSegmentWrite.h"

namespace velmora {

QCoro::Task<> LongSessionLiveRecording::checkpointContinuationCapture()
{
    // The close object's task is returned as it is, with no coroutine of its own around it, so the
    // caller awaits the close's work directly.
    return m_sessionClose->checkpointContinuationCapture();
}

std::optional<LongSessionStoreContinuationCapture>
LongSessionLiveRecording::continuationCaptureCheckpoint() const
{
    return m_sessionClose->continuationCaptureCheckpoint();
}

QCoro::Task<> LongSessionLiveRecording::completeLiveSessionAfterDrain(AppLanguage lang)
{
    return m_sessionClose->completeLiveSessionAfterDrain(lang);
}

QCoro::Task<> LongSessionLiveRecording::completeContinuationAfterDrain(
    AppLanguage lang, bool allowAutomaticInsights)
{
    return m_sessionClose->completeContinuationAfterDrain(lang, allowAutomaticInsights);
}

void LongSessionLiveRecording::forgetContinuationFinishing()
{
    m_sessionClose->forgetContinuationFinishing();
}

void LongSessionLiveRecording::forgetDiscardedSession()
{
    resetLiveSubtitles();
    forgetContinuationFinishing();
}

// Both guards come before the phase is advanced, so a retry refused by them leaves the phase
// untouched.
QCoro::Task<> LongSessionLiveRecording::retryContinuationSave()
{
    if (m_sessionModel.isDeletingSession())
        co_return;
    if (!hasPendingContinuationSave())
        co_return;
    // The retry is the completion of a drain: a phase that cannot drain
    // leaves the save pending.
    if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::continuationSaveRetried))
        co_return;
    // Here automatic insights are allowed, whereas handleCaptureStartFailure passes false when it
    // closes a continuation after a failed start.
    co_await completeContinuationAfterDrain(appLanguage(), true);
}

// A continuation alone is enough: in phase failed with no capture resources left, this still
// answers true while the continuation stays bound. A paused session without capture resources or a
// continuation answers false.
bool LongSessionLiveRecording::hasLiveSessionWork() const
{
    return hasLiveCaptureResources() || m_sessionModel.phase() == LongSessionPhase::recording
        || m_binding.continuation();
}

// Capture resources rule out a pending save, because the audio they still hold has to be ended
// first. A continuation in phase paused does not count either; only failed and incomplete do.
bool LongSessionLiveRecording::hasPendingContinuationSave() const
{
    const LongSessionPhase phase = m_sessionModel.phase();
    return m_binding.continuation() && !hasLiveCaptureResources()
        && (phase == LongSessionPhase::failed || phase == LongSessionPhase::incomplete);
}

} // namespace velmora
