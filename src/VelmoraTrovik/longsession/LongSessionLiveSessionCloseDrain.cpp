// The end of a drained live session: whether it holds text and whether every
// segment was recognised, the terminal mark of its store, the runtimes and
// the lease given back, the final phase and the insight follow-up.

#include "VelmoraTrovik/longsession/LongSessionAutomaticCleanUp.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"

#include "VelmoraTrovik/longsession/LongSessionLiveCaptureStart.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecordingContext.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSessionClose.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSessionEnded.h"
#include "VelmoraTrovik/longsession/LongSessionLiveStoredEnd.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportPreparation.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QDir>
#include <QPointer>

namespace velmora {

namespace {

using namespace std::chrono_literals;

// How often a session whose end could not be written tries again.
constexpr auto kUnsavedEndRetryInterval = 5s;

std::optional<QString> cleanDirectory(const std::optional<LongSessionTranscriptStore>& store)
{
    if (!store)
        return std::nullopt;
    return QDir::cleanPath(store->directory());
}

// The visible characters of the text the session holds: what its store
// shows (the transcript file once the user edited it, else the published
// segments) and the records still waiting for the store.
qint64 heldCharacters(const std::optional<LongSessionStoreWriter::ShownTranscript>& shown,
    const QList<LongSessionTranscriptStore::SegmentRecord>& pending)
{
    qint64 chars = 0;
    if (shown) {
        const QString& text = shown->segments.rawEdited ? shown->rawText.value_or(QString())
                                                        : shown->segments.published.text;
        chars += qint64(TextMetrics::nonBlankScalarCount(text));
    }
    for (const LongSessionTranscriptStore::SegmentRecord& record : pending)
        chars += qint64(TextMetrics::nonBlankScalarCount(record.publishedText()));
    return chars;
}

} // namespace

// A continuation is closed through its own completion. A new session is
// measured on screen and on disk, discarded when it holds nothing, else
// marked terminal; the engines and the lease are given back before the
// final phase is shown.
QCoro::Task<> LongSessionLiveSessionClose::completeLiveSessionAfterDrain(AppLanguage lang)
{
    m_calls.resetLiveSubtitles();
    if (m_binding.continuation()) {
        co_await completeContinuationAfterDrain(lang, true);
        co_return;
    }
    const QUuid generation = m_binding.boundSessionGeneration();
    // A completion of this session is already running.
    if (m_liveFinishingGeneration == generation)
        co_return;
    m_liveFinishingGeneration = generation;
    QPointer<LongSessionLiveSessionClose> self(this);
    struct FinishingGuard {
        QPointer<LongSessionLiveSessionClose> self;
        QUuid generation;
        ~FinishingGuard()
        {
            if (self && self->m_liveFinishingGeneration == generation)
                self->m_liveFinishingGeneration.reset();
        }
    } guard { self, generation };

    const std::optional<QString> directory = cleanDirectory(m_binding.transcriptStore());
    const auto stillSameSession = [&] {
        return self && m_binding.boundSessionGeneration() == generation
            && cleanDirectory(m_binding.transcriptStore()) == directory;
    };
    // The last batch is awaited on the store's writer, and what it leaves
    // brings the screen up to date.
    std::optional<LongSessionStoreWriter::StoredSegments> flushed;
    if (m_segments.pendingLiveSegmentWrite()) {
        flushed = co_await writePendingLiveSegments();
        if (!self)
            co_return;
    } else {
        m_segments.closeSettledSegmentJournal();
    }
    // What the store holds now, read on the store's writer too, behind
    // every write asked for: the session's text is measured from it, not
    // from what the screen happens to show.
    std::optional<LongSessionStoreWriter::ShownTranscript> shown;
    if (m_binding.transcriptStore()) {
        QCoro::Task<std::optional<LongSessionStoreWriter::ShownTranscript>> reading
            = m_storeWriter.readShown(*m_binding.transcriptStore());
        shown = co_await std::move(reading);
        if (!self)
            co_return;
        if (!stillSameSession())
            shown.reset();
    }
    if (flushed) {
        resyncRawUIFromDiskIfNeeded(flushed, shown ? shown->rawText : std::nullopt);
    } else if (shown) {
        // A blank or unreadable transcript file leaves the screen as it is.
        if (shown->rawText || !shown->segments.rawEdited)
            resyncRawUIFromDiskIfNeeded(shown->segments, shown->rawText);
    }

    // A session without a store has nothing but what it showed.
    const qint64 uiChars = m_binding.transcriptStore()
        ? heldCharacters(shown, m_segments.pendingLiveSegmentPersists())
        : qint64(TextMetrics::nonBlankScalarCount(m_sessionModel.rawText()));
    const bool persistsPending = m_segments.hasPendingLiveSegmentPersists();
    const bool unrecognisedPending = std::any_of(m_segments.pendingLiveSegmentPersists().cbegin(),
        m_segments.pendingLiveSegmentPersists().cend(),
        [](const LongSessionTranscriptStore::SegmentRecord& record) { return !record.isAcceptable(); });
    const bool pendingText = std::any_of(m_segments.pendingLiveSegmentPersists().cbegin(),
        m_segments.pendingLiveSegmentPersists().cend(),
        [](const LongSessionTranscriptStore::SegmentRecord& record) {
            return !TextTrimming::isBlank(record.publishedText());
        });
    // A session that holds a segment that was not recognised keeps its
    // record even without text, so its audio can be tried again.
    const auto keepsSession = [unrecognisedPending, pendingText](const LiveSessionEnd& end) {
        return end.chars > 0 || end.unrecognised || unrecognisedPending || pendingText;
    };
    std::optional<double> duration;
    if (m_sessionModel.elapsedSeconds() > 0)
        duration = m_sessionModel.elapsedSeconds();
    else if (m_recordingStartedAt)
        duration = std::chrono::duration<double>(m_clock.monotonicNow() - *m_recordingStartedAt).count();
    const QDateTime endedAt = m_clock.wallNow();

    // Measured on disk and closed in one job on the store's writer, behind
    // every segment write: nothing of the store is read or written here.
    const LongSessionLiveStoredEnd stored = co_await endStoredSession(
        m_storeWriter, m_binding.transcriptStore(), uiChars, persistsPending, keepsSession, endedAt, duration);
    if (!self)
        co_return;
    const LiveSessionEnd end = stored.end;
    const qint64 diskChars = end.diskChars;
    const qint64 chars = end.chars;
    if (!keepsSession(end)) {
        co_await m_context.discardEmptySession(lang);
        if (self)
            m_calls.sessionEnded({ directory.value_or(QString()), generation, false,
                LongSessionLiveSessionEnded::Outcome::discarded });
        co_return;
    }
    std::optional<QString> unrecognisedMessage;
    if (chars == 0 && end.unrecognisedError && !TextTrimming::isBlank(*end.unrecognisedError))
        unrecognisedMessage = end.unrecognisedError;

    m_elapsedAccumulatedBeforeRun = 0;
    const bool isComplete = stored.complete;
    // The record is handed over now, in order with the session's later
    // hand-offs, and made on the records' own queue; the screen does not
    // wait for it to say how the session ended.
    std::optional<QCoro::Task<>> handingOver;
    if (directory)
        handingOver.emplace(m_context.publishFinishedRecord(*directory));

    m_transcript.editingAllowed(chars > 0);
    // As when a stored session is opened: only what is not complete can be
    // taken up again.
    m_binding.resumableSessionFound(isComplete ? std::nullopt : directory);
    m_transcript.previewEnded();
    m_transcript.throughputCleared();
    m_engines.flushPartialText();
    // What the close read back on the writer's thread.
    resyncRawUIFromDiskIfNeeded(stored.shown, stored.editedRaw);

    co_await releaseRecognitionRuntimes();
    if (!self)
        co_return;
    co_await releaseLongLease();
    if (!stillSameSession())
        co_return;

    // Records or a close that could not be written: the screen keeps saying
    // so (the segments road told of the records), and they are written once
    // there is room again.
    const bool unsaved = persistsPending || stored.closeError.has_value();
    {
        // The screen hears of the ending and what it left at once.
        const LongSessionSessionModel::ChangeBatch screenChange(m_sessionModel);
        if (!m_sessionModel.advancePhase(isComplete ? LongSessionPhaseEvent::recordingEndedComplete
                                                    : LongSessionPhaseEvent::recordingEndedIncomplete)) {
            // The session is closed on disk and its lease gone: its error
            // lines, the retry of what was not written and the roads that
            // hear of its end still follow.
        }
        if (unrecognisedMessage && !unsaved)
            m_binding.errorReported(
                LongSessionMessage::of<&LongSessionL10n::liveSegmentFailure>(*unrecognisedMessage));
        if (stored.closeError && directory)
            showCloseFailure(*stored.closeError, *directory);
    }
    if (unsaved && directory)
        scheduleUnsavedEndRetry(generation, *directory, endedAt, duration, isComplete);
    // The history lists the session with its record.
    if (handingOver) {
        co_await std::move(*handingOver);
        if (!stillSameSession())
            co_return;
    }
    const TaskHandle reload = m_historyPaging.reloadAsked();
    co_await reload.finished();
    if (!stillSameSession())
        co_return;

    if (isComplete) {
        co_await followUpCompletion();
        if (!stillSameSession())
            co_return;
    }

    // The insights of an incomplete session are finished and the history
    // lists the session as it ended, by the roads that listen.
    m_calls.sessionEnded({ directory.value_or(QString()), generation, false,
        isComplete ? LongSessionLiveSessionEnded::Outcome::complete
                   : LongSessionLiveSessionEnded::Outcome::incomplete });
    m_binding.statusChanged();
    m_memoryGuard.stop();
    if (m_captureStart.opensDevices())
        StructureWarmup::resumeAfterLongSession();
    TROVLOG_INFO(Trovlog::general(), "LongSession: live stopped elapsed=%f uiChars=%ld diskChars=%ld complete=%d",
        m_sessionModel.elapsedSeconds(), uiChars, diskChars, isComplete);
}

QCoro::Task<std::optional<LongSessionStoreWriter::StoredSegments>>
LongSessionLiveSessionClose::writePendingLiveSegments()
{
    const std::optional<LongSessionStoreWriter::SegmentWrite> write = m_segments.pendingLiveSegmentWrite();
    if (!write)
        co_return std::nullopt;
    QPointer<LongSessionLiveSessionClose> self(this);
    QCoro::Task<Result<LongSessionStoreWriter::StoredSegments>> writing = m_storeWriter.upsertSegments(*write);
    Result<LongSessionStoreWriter::StoredSegments> written = co_await std::move(writing);
    if (!self)
        co_return std::nullopt;
    co_return m_segments.settleLiveSegmentWrite(*write, std::move(written));
}

QCoro::Task<> LongSessionLiveSessionClose::followUpCompletion()
{
    // The automatic clean-up runs on its own; completion does not wait for it.
    (void)startAutomaticCleanUpWhenDue();
    co_await m_context.finalizeRollingInsights();
}

QCoro::Task<> LongSessionLiveSessionClose::startAutomaticCleanUpWhenDue()
{
    QPointer<LongSessionLiveSessionClose> self(this);
    auto deciding = automaticCleanUpStillDue(self.get(), m_sessionModel, m_binding, m_settings);
    if (co_await std::move(deciding) && self)
        m_calls.automaticCleanUpDue();
}

void LongSessionLiveSessionClose::scheduleUnsavedEndRetry(QUuid generation, QString directory,
    QDateTime endedAt, std::optional<double> duration, bool followedUp)
{
    if (m_unsavedEndRetry)
        m_clock.cancel(*m_unsavedEndRetry);
    m_unsavedEndRetry = m_clock.callAfter(kUnsavedEndRetryInterval, this,
        [this, generation, directory = std::move(directory), endedAt, duration, followedUp] {
            m_unsavedEndRetry.reset();
            QPointer<LongSessionLiveSessionClose> self(this);
            (void)spawnTask([self, generation, directory, endedAt, duration, followedUp](
                                CancellationToken) -> QCoro::Task<> {
                if (self)
                    co_await self->retryUnsavedEnd(generation, directory, endedAt, duration, followedUp);
            });
        });
}

QCoro::Task<> LongSessionLiveSessionClose::retryUnsavedEnd(QUuid generation, QString directory,
    QDateTime endedAt, std::optional<double> duration, bool followedUp)
{
    QPointer<LongSessionLiveSessionClose> self(this);
    // Another session, a new recording or a continuation of this one takes
    // over what waits; the segment journal keeps the records for the repair
    // at the next open.
    const auto stillShown = [&] {
        return self && m_binding.boundSessionGeneration() == generation
            && cleanDirectory(m_binding.transcriptStore()) == directory
            && !m_sessionModel.isLiveActive() && !m_binding.continuation();
    };
    if (!stillShown())
        co_return;
    // The close that found the failure is still running.
    if (m_liveFinishingGeneration == generation) {
        scheduleUnsavedEndRetry(generation, directory, endedAt, duration, followedUp);
        co_return;
    }
    std::optional<LongSessionStoreWriter::StoredSegments> flushed;
    if (m_segments.pendingLiveSegmentWrite()) {
        flushed = co_await writePendingLiveSegments();
        if (!stillShown())
            co_return;
        if (m_segments.hasPendingLiveSegmentPersists()) {
            scheduleUnsavedEndRetry(generation, directory, endedAt, duration, followedUp);
            co_return;
        }
    }
    QCoro::Task<std::optional<LongSessionStoreWriter::ShownTranscript>> reading
        = m_storeWriter.readShown(*m_binding.transcriptStore());
    const std::optional<LongSessionStoreWriter::ShownTranscript> shown = co_await std::move(reading);
    if (!stillShown())
        co_return;
    if (flushed)
        resyncRawUIFromDiskIfNeeded(flushed, shown ? shown->rawText : std::nullopt);

    const qint64 uiChars = heldCharacters(shown, m_segments.pendingLiveSegmentPersists());
    const auto keepsSession = [](const LiveSessionEnd& end) { return end.chars > 0 || end.unrecognised; };
    const LongSessionLiveStoredEnd stored = co_await endStoredSession(
        m_storeWriter, m_binding.transcriptStore(), uiChars, false, keepsSession, endedAt, duration);
    if (!stillShown())
        co_return;
    if (!stored.closed) {
        if (stored.closeError) {
            showCloseFailure(*stored.closeError, directory);
            scheduleUnsavedEndRetry(generation, directory, endedAt, duration, followedUp);
        }
        co_return;
    }
    clearCloseFailure();
    resyncRawUIFromDiskIfNeeded(stored.shown, stored.editedRaw);
    m_transcript.editingAllowed(stored.end.chars > 0);
    m_binding.resumableSessionFound(stored.complete ? std::nullopt : std::optional(directory));
    if (!m_sessionModel.advancePhase(stored.complete ? LongSessionPhaseEvent::recordingEndedComplete
                                                     : LongSessionPhaseEvent::recordingEndedIncomplete)) {
        // The session is closed on disk now: the history lists it and a
        // completion is followed up whatever the phase shows.
    }
    m_binding.statusChanged();
    (void)m_historyPaging.reloadAsked();
    TROVLOG_INFO(Trovlog::general(),
        "LongSession: live session written after its end waited diskChars=%ld complete=%d",
        stored.end.diskChars, stored.complete);
    // A session that completes only now is followed up as a completion at
    // its stop is; one that was complete then already was.
    if (stored.complete && !followedUp)
        co_await followUpCompletion();
}

void LongSessionLiveSessionClose::showCloseFailure(const Error& error, const QString& directory)
{
    m_shownCloseFailure = LongSessionFileImportPreparation::storeWriteFailureMessage(error, directory);
    m_binding.errorReported(m_shownCloseFailure);
}

void LongSessionLiveSessionClose::clearCloseFailure()
{
    if (!m_shownCloseFailure)
        return;
    if (m_sessionModel.errorMessageValue() == m_shownCloseFailure)
        m_binding.errorCleared();
    m_shownCloseFailure.reset();
}

} // namespace velmora
