// The error road of a live start whose audio capture did not start: the
// capture is torn down without losing what it already cut into segments,
// and unless a newer start or stop took over, the session ends failed (a
// continuation is first closed with what it recorded).
//
// The failures of a running capture: a segment it could not write is shown,
// and a meeting capture that failed pauses the recording with its reason.

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"
#include "VelmoraTrovik/longsession/LongSessionCaptureStartError.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureLifecycle.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSerialTaskQueue.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QDir>
#include <QPointer>
#include <QTimer>

namespace velmora {

namespace {

// The same prefix in every language.
QString microphoneStartFailure(AppLanguage, const QString& reason)
{
    return QStringLiteral("无法启动麦克风：") + reason;
}

} // namespace

LongSessionMessage LongSessionLiveRecording::captureStartFailureMessage(const CaptureStartError& error)
{
    if (error.kind == CaptureStartError::Kind::meeting)
        return LongSessionMessage::of<&meetingAudioFailureMessage>(error.meetingFailure);
    const StartFailureCategory category = error.kind == CaptureStartError::Kind::cancelled
        ? StartFailureCategory::unknownHardware
        : error.category;
    return LongSessionMessage::of<&StartFailureCategories::userMessage>(category);
}

LongSessionLiveRecording::CaptureEnd LongSessionLiveRecording::endOfFailedCapture(QUuid generation)
{
    const auto directory = [this]() -> std::optional<QString> {
        if (!m_binding.transcriptStore())
            return std::nullopt;
        return QDir::cleanPath(m_binding.transcriptStore()->directory());
    };
    // Another session, another store, another writer or a capture started
    // meanwhile owns what is left.
    auto stillOurs = [this, generation, directory, storeDirectory = directory()](
                         const std::shared_ptr<LongSessionSegmentWriter>& closed) {
        return m_binding.boundSessionGeneration() == generation && directory() == storeDirectory
            && m_segmentWriter == closed && !m_liveCaptureLifecycle.isActive();
    };
    return { CaptureEnd::LastSegment::recognisedThenChecked, std::move(stillOurs), std::nullopt };
}

QCoro::Task<> LongSessionLiveRecording::handleCaptureStartFailure(
    CaptureStartError error, QUuid captureID, AppLanguage lang)
{
    QPointer<LongSessionLiveRecording> self(this);
    if (error.kind == CaptureStartError::Kind::cancelled) {
        // The normal stop tears everything down.
        if (m_liveCaptureLifecycle.isCurrent(captureID))
            co_await stopLive();
        co_return;
    }
    // The stop or start that replaced this capture owns the teardown.
    if (!m_liveCaptureLifecycle.isCurrent(captureID))
        co_return;

    m_liveCaptureLifecycle.cancel();
    const QUuid generation = m_binding.boundSessionGeneration();
    // What was captured before the failure still reaches recognition.
    QCoro::Task<bool> ending = endCapture(endOfFailedCapture(generation));
    if (!co_await std::move(ending))
        co_return;

    if (m_binding.continuation()) {
        m_liveCaptureEndedAt = m_clock.wallNow();
        if (m_recordingStartedAt) {
            m_elapsedAccumulatedBeforeRun
                += std::chrono::duration<double>(m_clock.monotonicNow() - *m_recordingStartedAt).count();
            m_binding.elapsedMeasured(m_elapsedAccumulatedBeforeRun);
        }
        invalidateElapsedTimer();
        m_recordingStartedAt.reset();
        if (const std::optional<TaskHandle> tail = m_transcriptionQueue.tail()) {
            co_await tail->finished();
            // A discard or a newer session while the queue drained owns the
            // screen now; its phase is not overwritten.
            if (!self || m_binding.boundSessionGeneration() != generation)
                co_return;
        }
        co_await completeContinuationAfterDrain(lang, false);
        if (!self || m_binding.boundSessionGeneration() != generation)
            co_return;
    }

    if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::captureStartFailed)) {
        // The capture has failed all the same: its error line stands, the
        // structuring warm-up resumes and the lease goes.
    }
    if (error.kind == CaptureStartError::Kind::meeting)
        m_binding.errorReported(captureStartFailureMessage(error));
    else
        m_binding.errorReported(
            LongSessionMessage::of<&microphoneStartFailure>(captureStartFailureMessage(error)));
    m_binding.statusChanged();
    StructureWarmup::resumeAfterLongSession();
    co_await releaseLongLease();
}

void LongSessionLiveRecording::handleLiveWriteError(
    const QUuid& generation, const LongSessionTranscriptStore& store)
{
    // Old captures of the same session still count: their audio is missing too.
    if (!isCurrentLiveSession(generation, store))
        return;
    m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::liveAudioWriteFailed>());
}

QCoro::Task<> LongSessionLiveRecording::handleMeetingFailure(
    QUuid captureID, QUuid generation, LongSessionTranscriptStore store, MeetingAudioFailure failure)
{
    if (!m_liveCaptureLifecycle.isCurrent(captureID) || !isCurrentLiveSession(generation, store))
        co_return;
    QPointer<LongSessionLiveRecording> self(this);
    co_await pauseLive();
    if (!self || !isCurrentLiveSession(generation, store) || m_liveCaptureLifecycle.isActive()
        || m_sessionModel.phase() != LongSessionPhase::paused)
        co_return;
    m_binding.errorReported(LongSessionMessage::of<&meetingAudioFailureMessage>(failure));
    m_binding.statusChanged();
}

} // namespace velmora
