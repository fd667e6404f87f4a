// Closing a continuation once its recognition queue has drained: the commit
// into the record it continues, the runtimes and the lease given back, the
// transcript and insights shown again and the follow-up summary.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSessionClose.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureStart.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecordingContext.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSessionEnded.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>
#include <QFile>
#include <QPointer>

namespace velmora {

namespace {

// The same text in every language.
const QString kContinuationSaveFailed
    = QStringLiteral("续录尚未保存完成，原文和新增文字已保留，请重试保存。");

std::optional<QString> readUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// What the commit of a continuation found and left.
struct ContinuationCommit {
    bool addedText = false;
    LongSessionTranscriptStore::Manifest manifest;
};

} // namespace

QCoro::Task<> LongSessionLiveSessionClose::completeContinuationAfterDrain(
    AppLanguage lang, bool allowAutomaticInsights)
{
    m_calls.resetLiveSubtitles();
    if (!m_binding.continuation() || !m_binding.transcriptStore())
        co_return;
    const LongSessionTranscriptStore::ContinuationContext context = *m_binding.continuation();
    const LongSessionTranscriptStore store = *m_binding.transcriptStore();
    // A close of this continuation is already running.
    if (m_continuationFinishingID == context.id)
        co_return;
    m_continuationFinishingID = context.id;
    QPointer<LongSessionLiveSessionClose> self(this);
    struct FinishingGuard {
        QPointer<LongSessionLiveSessionClose> self;
        QUuid id;
        ~FinishingGuard()
        {
            if (self && self->m_continuationFinishingID == id)
                self->m_continuationFinishingID.reset();
        }
    } guard { self, context.id };

    const QUuid generation = m_binding.boundSessionGeneration();
    const bool insightsEnabled = m_sessionModel.liveInsightsEnabled();
    co_await checkpointContinuationCapture();
    if (!self)
        co_return;
    // The commit below works on the copies taken above.
    co_await m_segments.flushLiveSegmentPersists();
    if (!self)
        co_return;

    std::optional<LongSessionTranscriptStore::Manifest> manifest;
    bool addedText = false;
    std::optional<QString> failure;
    if (m_segments.hasPendingLiveSegmentPersists()) {
        // Committing now would close the continuation without those segments.
        failure = QStringLiteral("%1 recognised segments are not written")
                      .arg(m_segments.pendingLiveSegmentPersists().size());
    } else {
        const QDateTime endedAt = m_liveCaptureEndedAt.value_or(m_clock.wallNow());
        const double batchDuration
            = std::max(0.0, m_sessionModel.elapsedSeconds() - context.baseDurationSeconds);
        // The check and the commit run as one job on the store's writer,
        // behind the segments just written; the main thread keeps turning.
        auto commit = [store, endedAt, batchDuration]() -> Result<ContinuationCommit> {
            const Result<bool> added = store.continuationHasAddedText();
            if (!added)
                return std::unexpected(added.error());
            Result<LongSessionTranscriptStore::Manifest> finished
                = store.finishContinuation(endedAt, batchDuration, std::nullopt);
            if (!finished)
                return std::unexpected(finished.error());
            return ContinuationCommit { *added, std::move(*finished) };
        };
        Result<ContinuationCommit> committed = co_await m_storeWriter.run(std::move(commit));
        if (!self)
            co_return;
        if (committed) {
            addedText = committed->addedText;
            manifest = std::move(committed->manifest);
        } else {
            failure = committed.error().message(lang);
        }
    }
    if (failure) {
        m_binding.errorReported(kContinuationSaveFailed);
        TROVLOG_ERROR(Trovlog::general(), "LongSession: continuation finish failed: %{public}s", *failure);
    }

    // Given up whatever the commit's outcome: a retry needs neither.
    co_await releaseRecognitionRuntimes();
    if (!self)
        co_return;
    co_await releaseLongLease();
    if (!self || m_binding.boundSessionGeneration() != generation || !m_binding.continuation()
        || m_binding.continuation()->id != context.id)
        co_return;

    m_memoryGuard.stop();
    if (m_captureStart.opensDevices())
        StructureWarmup::resumeAfterLongSession();

    if (!manifest) {
        // The continuation and its journal stay: a pending save to retry.
        if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::continuationNotSaved)) {
            // The save has failed whatever the phase shows: the transcript
            // stays locked and the status says so.
        }
        m_transcript.editingAllowed(false);
        m_binding.statusChanged();
        co_return;
    }

    // Repairs whatever interrupted write is left (the result is not needed)
    // and reads the committed transcript, on the store's writer.
    auto readCommitted = [store]() -> std::optional<QString> {
        (void)store.load();
        return readUtf8(LongSessionTranscriptStore::preferredRawURL(store.directory()));
    };
    const std::optional<QString> read = co_await m_storeWriter.run(std::move(readCommitted));
    if (!self || m_binding.boundSessionGeneration() != generation || !m_binding.continuation()
        || m_binding.continuation()->id != context.id)
        co_return;
    QString text = m_sessionModel.rawText();
    if (read && !TextTrimming::isBlank(*read))
        text = *read;

    m_binding.continuationEnded();
    const bool complete = manifest->isTranscriptionComplete();
    {
        // The screen hears of the whole ending at once: the phase, the editable
        // transcript and the insights lay the page out once, not once a write.
        const LongSessionSessionModel::ChangeBatch screenChange(m_sessionModel);
        m_elapsedAccumulatedBeforeRun = 0;
        m_binding.continuationTimeSaved(manifest->durationSeconds.value_or(context.baseDurationSeconds));
        if (!m_sessionModel.advancePhase(complete ? LongSessionPhaseEvent::recordingEndedComplete
                                                  : LongSessionPhaseEvent::recordingEndedIncomplete)) {
            // The continuation is committed to its record and ended: the
            // screen shows the committed text whatever the phase says.
        }
        m_transcript.textTaken(text);
        m_transcript.editingAllowed(true);
        m_transcript.previewEnded();
        m_transcript.throughputCleared();
        m_binding.errorCleared();
        m_insightsState.storedInsightsShown(
            manifest->insights, text, manifest->insightsSourceStale.value_or(false));
        m_calls.continuationCommitted(manifest->insights, text);
        if (manifest->structureSourceStale.value_or(false))
            m_calls.continuationCommittedOverStaleDraft();
        m_insightsState.liveInsightsSwitched(insightsEnabled);
        m_binding.statusChanged();
    }

    co_await m_context.publishFinishedRecord(store.directory());
    if (!self)
        co_return;
    const TaskHandle reload = m_historyPaging.reloadAsked();
    co_await reload.finished();
    if (!self)
        co_return;

    const bool sameStore = m_binding.transcriptStore()
        && QDir::cleanPath(m_binding.transcriptStore()->directory()) == QDir::cleanPath(store.directory());
    if (m_binding.boundSessionGeneration() == generation && !m_sessionModel.isLiveActive() && sameStore
        && addedText
        && insightsEnabled && allowAutomaticInsights && complete)
        m_calls.finalInsightSummaryDue();
    if (m_binding.boundSessionGeneration() == generation)
        m_calls.sessionEnded({ QDir::cleanPath(store.directory()), generation, true,
            complete ? LongSessionLiveSessionEnded::Outcome::complete
                     : LongSessionLiveSessionEnded::Outcome::incomplete });
}

} // namespace velmora
