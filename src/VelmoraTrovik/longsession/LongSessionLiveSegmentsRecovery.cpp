// A live recording a crash cut short, opened again: the segments the crash
// left unrecognised, whose audio the next start kept in the session folder,
// are recognised as the live road would have recognised them, and the
// session is complete once none waits. A live recording has no source file,
// so nothing here speaks of one.

#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionResult.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QPointer>

#include <algorithm>

namespace velmora {

namespace {

using Store = LongSessionTranscriptStore;
using Record = Store::SegmentRecord;

qint64 acceptableCount(const QList<Record>& segments)
{
    return std::count_if(
        segments.cbegin(), segments.cend(), [](const Record& segment) { return segment.isAcceptable(); });
}

// Closes the session as complete once every segment is acceptable; the
// manifest as it then is.
Result<Store::Manifest> completeIfSettled(const Store& store)
{
    Result<Store::Manifest> manifest = store.load();
    if (!manifest || manifest->terminal || acceptableCount(manifest->segments) != manifest->segments.size())
        return manifest;
    if (auto closed = store.markTerminal(manifest->endedAt.value_or(manifest->updatedAt),
            manifest->durationSeconds, manifest->rawCharacterCount, QStringLiteral("complete"));
        !closed)
        return std::unexpected(closed.error());
    return store.load();
}

} // namespace

void LongSessionLiveSegments::recogniseInterruptedLiveSegmentsIfAny(
    const Store& store, const Store::Manifest& manifest)
{
    if (!m_context.beginFileTranscriptionTask || interruptedLiveSegments(manifest, store.directory()).isEmpty())
        return;
    m_context.beginFileTranscriptionTask([self = QPointer(this), store]() -> QCoro::Task<> {
        if (self)
            co_await self->recogniseInterruptedLiveSegments(store, false);
    });
}

QCoro::Task<> LongSessionLiveSegments::recogniseInterruptedLiveSegments(Store store, bool askForEngine)
{
    QPointer self(this);
    const CancellationToken cancel = currentFileTranscriptionToken();
    const QUuid generation = m_binding.boundSessionGeneration();
    if (m_sessionModel.isLiveActive() || m_binding.continuation() || !isCurrentLiveSession(generation, store))
        co_return;
    auto load = [store] { return store.load(); };
    const Result<Store::Manifest> manifest = co_await runBlocking(std::move(load));
    if (!self || !manifest || !isCurrentLiveSession(generation, store))
        co_return;
    const QList<Record> waiting = interruptedLiveSegments(*manifest, store.directory());
    if (waiting.isEmpty())
        co_return;

    if (!adoptRecoveryConfiguration(askForEngine))
        co_return;
    if (!co_await prepareTranscriptRevisionGlossary(store, *manifest) || !self)
        co_return;
    // Nothing of another session carries into these segments.
    m_binding.liveTextCutOff();
    m_consecutiveVoicedEmptySegments = 0;
    TROVLOG_INFO(Trovlog::session(), "LongSession: recognising interrupted live segments count=%ld",
        qint64(waiting.size()));

    qint64 done = acceptableCount(manifest->segments);
    qint64 remaining = waiting.size();
    const auto showProgress = [&] {
        m_transcript.segmentsWaiting(int(remaining));
        m_transcript.throughputReported(remaining > 0
                ? LongSessionMessage::of<&LongSessionL10n::drainQueueProgress>(done, remaining)
                : LongSessionMessage());
    };
    showProgress();
    for (const Record& cut : waiting) {
        if (cancel.isCancelled())
            break;
        const QDateTime recognitionStartedAt = m_clock.wallNow();
        QCoro::Task<SegmentOutcome> recognition = m_recognition.recognise(*cut.audioPath, cut.index, cancel);
        const SegmentOutcome recognised = co_await std::move(recognition);
        // A cancelled recognition leaves the segment waiting for the next open.
        if (!self || cancel.isCancelled())
            co_return;

        Record record;
        record.index = cut.index;
        record.queuedAt = cut.queuedAt;
        record.recognitionStartedAt = recognitionStartedAt;
        record.continuousSeriesID = cut.continuousSeriesID;
        record.overlapWithPreviousMilliseconds = cut.overlapWithPreviousMilliseconds;
        (void)recordLiveSegmentOutcome(record, recognised, std::nullopt);
        record.completedAt = m_clock.wallNow();
        // Audio that may be recognised again stays; the rest goes once the
        // record holding its text is stored.
        QStringList settled = settleRecoveredAudio(record, cut);
        QCoro::Task<Result<LongSessionStoreWriter::StoredSegments>> writing
            = m_storeWriter.upsertSegments({ store, { record }, std::nullopt, settled });
        const Result<LongSessionStoreWriter::StoredSegments> written = co_await std::move(writing);
        if (!self)
            co_return;
        const bool onScreen = isCurrentLiveSession(generation, store);
        if (!written) {
            TROVLOG_ERROR(Trovlog::session(), "LongSession: interrupted live segment not saved index=%ld: %s",
                qint64(cut.index), written.error().typeName());
            if (onScreen) {
                remaining = 0;
                showProgress();
                showStoreWriteFailure(written.error(), store.directory());
                m_binding.statusChanged();
            }
            co_return;
        }
        // Another session took the screen: the rest waits for the next open.
        if (!onScreen)
            co_return;
        done += record.isAcceptable() ? 1 : 0;
        --remaining;
        Q_EMIT segmentsWritten(*written);
        m_transcript.segmentsDone(int(done));
        showProgress();
    }
    if (!isCurrentLiveSession(generation, store))
        co_return;

    auto close = [store] { return completeIfSettled(store); };
    const Result<Store::Manifest> closed = co_await runBlocking(std::move(close));
    if (!self || !isCurrentLiveSession(generation, store))
        co_return;
    remaining = 0;
    showProgress();
    // The record is complete on disk either way; a live phase on screen,
    // which refuses the step, is not made editable or cleared.
    if (closed && closed->isTranscriptionComplete()
        && m_sessionModel.advancePhase(LongSessionPhaseEvent::cutOffSegmentsRecognised)) {
        m_transcript.editingAllowed(true);
        m_binding.resumableSessionFound(std::nullopt);
        m_binding.errorCleared();
        m_binding.elapsedMeasured(closed->durationSeconds.value_or(0));
    }
    m_binding.statusChanged();
    Q_EMIT interruptedSegmentsRecognised();
}

} // namespace velmora
