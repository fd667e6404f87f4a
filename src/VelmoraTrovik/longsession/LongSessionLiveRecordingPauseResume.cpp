// Pausing and resuming a live recording. A pause stops the capture, hands
// the half-written segment to recognition and gives the lease back so that
// short dictation can run; the store, the transcript, the queue and the
// elapsed time stay bound. A resume takes the lease again and restarts the
// capture for the same session.

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionCaptureStartError.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureLifecycle.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include <QDir>
#include <QPointer>

namespace velmora {

namespace {

// The same prefix in every language.
QString resumeFailure(AppLanguage, const QString& reason)
{
    return QStringLiteral("无法继续录音：") + reason;
}

QString shortDictationHoldsLease(AppLanguage lang)
{
    return localizedLiteral(lang, "短录音进行中，请先结束后再开始长录音", "短錄音進行中，請先結束後再開始長錄音",
        "Finish short dictation before starting a long session.");
}

} // namespace

QCoro::Task<> LongSessionLiveRecording::pauseLive()
{
    if (co_await waitForLiveStartOnDisk())
        co_return;
    if (m_sessionModel.isDeletingSession())
        co_return;
    const QUuid generation = m_binding.boundSessionGeneration();
    const LongSessionPhase phase = m_sessionModel.phase();
    // A paused screen may still hold a capture: a resume whose start is
    // under way or was cancelled.
    if (!(phase == LongSessionPhase::recording || (phase == LongSessionPhase::paused && hasLiveCaptureResources())))
        co_return;

    m_liveCaptureLifecycle.cancel();
    QPointer<LongSessionLiveRecording> self(this);
    // The last segment is recognised while paused: the queue keeps running.
    // Another session bound meanwhile keeps its writer, phase and lease.
    if (!co_await endLiveCaptureStretch(generation))
        co_return;
    if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::capturePaused)) {
        // The capture has ended all the same: the lease goes below.
    }
    // A paused screen shows the whole transcript laid out.
    m_transcript.capturePaused();
    co_await releaseLongLease();
    if (!self)
        co_return;
    m_binding.statusChanged();
    TROVLOG_INFO(Trovlog::general(), "LongSession: paused elapsed=%f queue=%ld leaseReleased=true",
        m_sessionModel.elapsedSeconds(), qint64(m_sessionModel.queueDepth()));
}

QCoro::Task<> LongSessionLiveRecording::resumeLive()
{
    const AppLanguage lang = appLanguage();
    if (m_sessionModel.isDeletingSession())
        co_return;
    if (m_sessionModel.phase() != LongSessionPhase::paused || hasLiveCaptureResources())
        co_return;

    const QUuid captureID = m_liveCaptureLifecycle.begin();
    const auto endAttempt = [this, captureID] {
        if (m_liveCaptureLifecycle.isCurrent(captureID))
            m_liveCaptureLifecycle.cancel();
    };
    m_binding.errorCleared();

    if (!m_longLeaseToken) {
        auto granted = m_lease.tryAcquire(ProductSessionOwner::longSession);
        if (!m_liveCaptureLifecycle.isCurrent(captureID)) {
            if (granted)
                (void)m_lease.release(*granted);
            endAttempt();
            co_return;
        }
        if (granted) {
            m_longLeaseToken = *granted;
        } else if (granted.error() == SessionAdmissionError::busyLong) {
            TROVLOG_ERROR(Trovlog::general(), "LongSession: resume saw busyLong with nil local token");
        } else {
            m_binding.errorReported(LongSessionMessage::of<&shortDictationHoldsLease>());
            m_binding.statusChanged();
            TROVLOG_INFO(Trovlog::general(), "LongSession: resume blocked — short dictation holds lease");
            endAttempt();
            co_return;
        }
    }

    QPointer<LongSessionLiveRecording> self(this);
    const CaptureStartResult started = co_await startAudioCaptureWithRetry(captureID);
    if (!self)
        co_return;
    if (started) {
        // A newer attempt or a stop owns the capture otherwise.
        if (!m_liveCaptureLifecycle.isCurrent(captureID))
            co_return;
        m_recordingStartedAt = m_clock.monotonicNow();
        m_liveCaptureEndedAt.reset();
        startElapsedTimer();
        if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::captureResumed)) {
            // The capture runs all the same: a stop tears down a capture
            // left under a paused or ended screen.
        }
        m_binding.statusChanged();
        TROVLOG_INFO(Trovlog::general(), "LongSession: resumed elapsedBase=%f", m_elapsedAccumulatedBeforeRun);
        co_return;
    }

    const CaptureStartError& error = started.error();
    if (error.kind == CaptureStartError::Kind::cancelled) {
        // The attempt still counts as a capture resource, so the pause runs
        // and removes whatever the start had set up, lease included.
        if (m_liveCaptureLifecycle.isCurrent(captureID)) {
            co_await pauseLive();
            if (!self)
                co_return;
        }
        endAttempt();
        co_return;
    }
    if (!m_liveCaptureLifecycle.isCurrent(captureID))
        co_return;

    endAttempt();
    QCoro::Task<bool> ending = endCapture(endOfFailedCapture(m_binding.boundSessionGeneration()));
    if (!co_await std::move(ending)) {
        if (self)
            endAttempt();
        co_return;
    }
    const LongSessionMessage reason = captureStartFailureMessage(error);
    if (error.kind == CaptureStartError::Kind::meeting)
        m_binding.errorReported(reason);
    else
        m_binding.errorReported(LongSessionMessage::of<&resumeFailure>(reason));
    if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::captureResumeFailed)) {
        // The capture has ended all the same: its error line stands and the
        // lease goes below.
    }
    co_await releaseLongLease();
    if (!self)
        co_return;
    m_binding.statusChanged();
    TROVLOG_ERROR(Trovlog::general(), "LongSession: resume failed %s", reason.text(lang));
    endAttempt();
}

} // namespace velmora
