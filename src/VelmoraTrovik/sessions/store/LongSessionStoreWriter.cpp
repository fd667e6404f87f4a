/*
 * Runs the file work of session stores as jobs on one SerialExecutor, so a caller suspends instead
 * of blocking on the disk. An awaitable call moves its arguments into a closure, hands that to
 * run() and resumes with what the closure returned; closeJournal instead posts its job and goes
 * on. The jobs work through LongSessionTranscriptStore and reduce the manifest it hands back to
 * what a screen shows. Two atomic counters, reached by pointer from inside the jobs, follow
 * journal closes and waits that are still queued.
 */
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSessionEnd.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"

#include <QFileInfo>

namespace velmora {

namespace {

using Store = LongSessionTranscriptStore;

// A blank file and an unreadable one both give none, so callers cannot tell the two apart.
std::optional<QString> rawText(const Store& store)
{
    Result<QString> text = longsession_store::readUtf8File(Store::preferredRawURL(store.directory()));
    if (!text || TextTrimming::isBlank(*text))
        return std::nullopt;
    return std::move(*text);
}

Result<LongSessionStoreWriter::StoredSegments> writeBatch(const LongSessionStoreWriter::SegmentWrite& write)
{
    // A failed checkpoint does not stop the batch: the segments below are still merged.
    if (write.capture
        && !write.store.updateContinuationCapture(
            write.capture->endedAt, write.capture->batchDurationSeconds))
        TROVLOG_ERROR(
            Trovlog::general(), "LongSession: continuation checkpoint failed; keeping pending state");
    // The merge comes before the removals because until it succeeds the work files may hold the
    // only copy of the batch.
    const Result<Store::Manifest> written = write.store.upsertSegments(write.records);
    if (!written)
        return std::unexpected(written.error());
    // Their records are stored now, so the work files may go.
    for (const QString& path : write.settledFiles)
        (void)ExecuteSafetyGate::removePermanently(
            path, write.store.environment().files, QFileInfo(path).absolutePath());
    LongSessionStoreWriter::StoredSegments stored { PublishedTranscriptAssembler::assemble(written->segments),
        written->rawEditedAt.has_value(), written->segments.size(), std::nullopt };
    // Where the transcript file is the text, the screen takes it from here.
    if (write.capture || stored.rawEdited)
        stored.rawText = rawText(write.store);
    return stored;
}

// Works from the manifest alone and leaves rawText empty; a caller that needs the transcript file
// reads it separately.
LongSessionStoreWriter::StoredSegments storedSegments(const Store::Manifest& manifest)
{
    return LongSessionStoreWriter::StoredSegments { PublishedTranscriptAssembler::assemble(manifest.segments),
        manifest.rawEditedAt.has_value(), manifest.segments.size(), std::nullopt };
}

} // namespace

LongSessionStoreWriter::LongSessionStoreWriter() : m_executor(std::make_unique<SerialExecutor>(kExecutorName))
{
}

// Members go in reverse order of declaration, so the executor ends first, while the counters are
// still there for its last jobs.
LongSessionStoreWriter::~LongSessionStoreWriter() = default;

QCoro::Task<Result<LongSessionStoreWriter::StoredSegments>> LongSessionStoreWriter::upsertSegments(
    SegmentWrite write)
{
    auto job = [write = std::move(write)] { return writeBatch(write); };
    co_return co_await m_executor->run(std::move(job));
}

QCoro::Task<LongSessionStoreWriter::SessionEnd> LongSessionStoreWriter::endSession(
    Store store, TerminalDecision decide)
{
    // Load, decision, close and read-back share one job, so no other job of this writer can change
    // the manifest between the decision and the close.
    auto job = [store = std::move(store), decide = std::move(decide)] {
        SessionEnd end;
        // A failed load does not end the job: decide is asked with no manifest and may still want
        // the session closed.
        if (auto loaded = store.load())
            end.measured = std::move(*loaded);
        const std::optional<TerminalWrite> close = decide(end.measured);
        if (!close)
            return end;
        if (auto written = store.markTerminal(
                close->endedAt, close->durationSeconds, close->rawCharacterCount, close->transcriptionStatus);
            !written) {
            TROVLOG_WARNING(
                Trovlog::session(), "LongSession: session close not written: %s", written.error().typeName());
            end.closeError = written.error();
            return end;
        }
        // Set before the read-back, so a reload that fails still reports the close as done, only
        // without complete and shown filled in.
        end.closed = true;
        const Result<Store::Manifest> reloaded = store.load();
        if (!reloaded)
            return end;
        end.complete = reloaded->isTranscriptionComplete();
        end.shown = storedSegments(*reloaded);
        if (end.shown->rawEdited)
            end.editedRaw = rawText(store);
        return end;
    };
    co_return co_await m_executor->run(std::move(job));
}

QCoro::Task<std::optional<LongSessionStoreWriter::ShownTranscript>> LongSessionStoreWriter::readShown(
    Store store)
{
    // The return type is spelled out because the two returns, nullopt and a ShownTranscript, would
    // not deduce to one type.
    auto job = [store = std::move(store)]() -> std::optional<ShownTranscript> {
        const Result<Store::Manifest> manifest = store.load();
        if (!manifest)
            return std::nullopt;
        return ShownTranscript { storedSegments(*manifest), rawText(store) };
    };
    co_return co_await m_executor->run(std::move(job));
}

// The closure shares ownership of the journal, so it lives until the append has run even if the
// asker lets go of it. The caller resumes in the same way after a failed append as after a good
// one.
QCoro::Task<> LongSessionStoreWriter::appendToJournal(std::shared_ptr<Store::SegmentJournal> journal,
    Store::SegmentRecord record, std::optional<QString> segmentFile)
{
    auto append
        = [journal = std::move(journal), record = std::move(record), segmentFile = std::move(segmentFile)] {
              if (auto journaled = journal->append(record, segmentFile); !journaled)
                  TROVLOG_WARNING(Trovlog::session(), "LongSession: segment %ld not journaled: %s",
                      qint64(record.index), journaled.error().typeName());
          };
    co_await m_executor->run(std::move(append));
}

void LongSessionStoreWriter::closeJournal(std::shared_ptr<Store::SegmentJournal> journal)
{
    // The count drops after a failed close too, so a journal that cannot be closed does not leave
    // the counter raised.
    auto close = [journal = std::move(journal), closing = &m_journalsClosing] {
        if (auto closed = journal->close(); !closed)
            TROVLOG_WARNING(
                Trovlog::session(), "LongSession: segment journal kept: %s", closed.error().typeName());
        closing->fetch_sub(1);
    };
    // Raised before the post: the job may run at once on the other thread, and counting afterwards
    // would let it take 0 to -1. The closure is posted without a move, so it is still whole for
    // the direct call when the post is refused.
    m_journalsClosing.fetch_add(1);
    // A stopped writer has no thread left to wait for.
    if (!m_executor->post(close))
        close();
}

QCoro::Task<> LongSessionStoreWriter::journalsClosed()
{
    if (m_journalsClosing.load() == 0)
        co_return;
    // An empty job is enough: jobs run in order, so when its turn comes the closes queued earlier
    // have run.
    auto behindTheCloses = [] {};
    co_await m_executor->run(std::move(behindTheCloses));
}

QCoro::Task<std::optional<QString>> LongSessionStoreWriter::keepSegmentAudio(
    Store store, QString segmentPath, int index)
{
    auto job = [store = std::move(store), segmentPath = std::move(segmentPath), index] {
        return store.keepSegmentAudio(segmentPath, index);
    };
    co_return co_await m_executor->run(std::move(job));
}

void LongSessionStoreWriter::drain()
{
    m_executor->drain();
}

bool LongSessionStoreWriter::isCurrent() const
{
    return m_executor->isCurrent();
}

QCoro::Task<> LongSessionStoreWriter::jobsAskedSoFarDone()
{
    // Counted before the job is queued, so a wait is visible from the moment it is asked for. The
    // job takes it off again, which can happen before the awaiting coroutine has resumed.
    m_waitsBehindJobs.fetch_add(1);
    auto behindTheJobs = [waiting = &m_waitsBehindJobs] { waiting->fetch_sub(1); };
    co_await m_executor->run(std::move(behindTheJobs));
}

int LongSessionStoreWriter::waitsBehindJobs() const
{
    return m_waitsBehindJobs.load();
}

} // namespace velmora
