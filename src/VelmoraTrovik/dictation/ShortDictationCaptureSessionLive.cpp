// The capture session's live text and the live session's errors.

#include "VelmoraTrovik/dictation/ShortDictationCaptureSession.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/TranscriptAccumulatorProtocol.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"
#include "VelmoraTrovik/recognition/ShortDictationClauseJoiner.h"
#include "VelmoraTrovik/recognition/ShortDictationIncrementalRecognition.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/RecognitionLanguageScript.h"

namespace velmora {

namespace {

bool isBlank(const QString& text)
{
    // Spaces and line breaks alone count as blank, so such a text neither marks the preview as
    // covered nor keeps incremental text off the display.
    return text.trimmed().isEmpty();
}

} // namespace

// ---- Live transcript

void ShortDictationCaptureSession::handleAccumulatorTextUpdate(const QString& text, const QUuid& sessionID)
{
    // Drops a late update of an earlier session, and text that comes before capture-ready.
    if (sessionID != m_activeSessionID || !m_hasReachedCaptureReady)
        return;
    // The first visible words tell the incremental recognition that the preview covers the speech.
    // A blank update doesn't take this back; handleSessionError does when the preview fails.
    if (!isBlank(text) && m_activeIncrementalRecognition && !m_activeIncrementalRecognition->livePreviewCovered())
        m_activeIncrementalRecognition->setLivePreviewCovered(true);
    updateLiveTranscript(text);
}

void ShortDictationCaptureSession::handleIncrementalUpdate(const QUuid& sessionID)
{
    if (sessionID != m_activeSessionID || !m_hasReachedCaptureReady)
        return;
    updateLiveTranscript(m_accumulator->lockedText() + m_accumulator->currentText());
}

// The accumulator's text is the fallback. With a platform preview, the committed text replaces its
// start once audio is committed; without one, or while it is blank, committed and partial text are
// shown instead.
void ShortDictationCaptureSession::updateLiveTranscript(const QString& text)
{
    QString display = text;
    qint64 locked = TextMetrics::graphemeCount(m_accumulator->lockedText());
    if (m_activeIncrementalRecognition && m_activeIncrementalPreviewAllowed) {
        const ShortDictationIncrementalRecognition& incremental = *m_activeIncrementalRecognition;
        const auto& commits = incremental.commits();
        const bool audioCommitted = !commits.empty() && commits.back().committedFrameOffset > 0;
        // 48000 committed frames at 16000 Hz give 3.0 seconds. A sample rate of zero gives 0.0
        // rather than a division by zero.
        const double committedSeconds = !commits.empty() && commits.back().sampleRate > 0
            ? double(commits.back().committedFrameOffset) / commits.back().sampleRate
            : 0.0;
        const QString committedText = incremental.committedPublishedText();
        if (m_activeAppleLivePreview && !isBlank(text)) {
            if (audioCommitted) {
                // Without a remainder for that time, the accumulator's text and its locked length
                // both stay, so the two still belong together.
                if (const std::optional<QString> tail = m_activePreviewTimeline.remainder(committedSeconds)) {
                    display = ShortDictationClauseJoiner::joinLivePreview(committedText, *tail);
                    locked = TextMetrics::graphemeCount(committedText);
                }
            }
        } else {
            const QString prefix = audioCommitted ? committedText : QString();
            const QString suffix = incremental.activePartialText().trimmed();
            // When both parts are empty, the accumulator's text is kept instead of clearing the
            // display.
            if (!prefix.isEmpty() || !suffix.isEmpty()) {
                display = ShortDictationClauseJoiner::joinLivePreview(prefix, suffix);
                locked = TextMetrics::graphemeCount(prefix);
            }
        }
    }
    if (m_state) {
        // Shown in the script the paste will have.
        if (m_activeRecognitionLanguage)
            display = inRecognitionLanguageScript(*m_activeRecognitionLanguage, display);
        m_state->setTranscriptText(display);
        m_state->setLockedTextLength(locked);
    }
}

// ---- Live-session errors

QCoro::Task<> ShortDictationCaptureSession::handleSessionError(const TrovikError& sessionError)
{
    // The coroutine frame holds only a reference to the parameter, so the error is copied before
    // the first suspension.
    const TrovikError error = sessionError;
    QPointer<ShortDictationCaptureSession> self(this);
    if (m_stopRecordingTask) {
        TROVLOG_INFO(Trovlog::general, "Coordinator: ignoring session error during intentional stop");
        co_return;
    }
    if (!m_activeAppleLivePreview) {
        TROVLOG_INFO(Trovlog::general,
            "Coordinator: ignoring platform speech session error during capture-only recording");
        co_return;
    }
    if (!isCapturing())
        co_return;
    const RecognizerPtr recognizer = m_activeShortDictationRecognizer;
    if (recognizer && canCaptureWithoutAppleLivePreview(*recognizer)) {
        TROVLOG_ERROR(Trovlog::general,
            "Coordinator: platform live preview failed mid-recording (%{public}s); continuing capture-only "
            "with local recognizer",
            error.description(AppLanguage::en));
        // Cleared before the wait below, so a second session error meanwhile ends at the
        // capture-only check above, and installCaptureSink would choose the capture-only sink.
        m_activeAppleLivePreview = false;
        m_supervisor->stopPeriodicRebuild();
        // Only the sink is exchanged; the pipeline isn't stopped, so the recording goes on.
        if (m_pipeline)
            installCaptureOnlySink(*m_pipeline);
        if (m_activeIncrementalRecognition && m_activeIncrementalRecognition->livePreviewCovered())
            m_activeIncrementalRecognition->setLivePreviewCovered(false);
        // The local pointer keeps the session manager alive across the wait, even if this object
        // is destroyed meanwhile.
        const std::shared_ptr<SessionManagerProtocol> sessionManager = m_sessionManager;
        (void)co_await sessionManager->stopSession();
        if (!self)
            co_return;
        // The periodic rebuild was stopped above, so a state left at rebuilding is set back here.
        if (m_state && m_state->recordingState() == SessionStatus::rebuilding)
            m_state->setRecordingState(SessionStatus::active);
        // With the preview flag cleared, this redraw shows the committed and partial text of the
        // local recogniser.
        updateLiveTranscript(m_accumulator->lockedText() + m_accumulator->currentText());
        co_return;
    }
    TROVLOG_ERROR(Trovlog::general, "Session error — stopping recording: %{public}s", error.description(AppLanguage::en));
    // The recording is stopped before the message is shown, and the session may be gone by then.
    co_await stopRecording();
    if (!self)
        co_return;
    tellUser(userFacingSessionErrorMessage(error, m_environment.interfaceLanguage()));
}

} // namespace velmora
