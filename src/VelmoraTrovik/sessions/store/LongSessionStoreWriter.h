#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionStoreSegmentWrite.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace velmora {

// The one serial thread ("Velmora.LongSessionStore") on which the roads of
// the long session do the file work of its session stores: the writes of
// records, manifests and journals, and the reads that must see the writes
// asked before them, so that the thread that asks never blocks on a file.
// Jobs run one at a time, in the order they were asked for, whichever face
// or thread asked: a job sees every job asked for before it, and a blocking
// call returns only once everything asked for before it has run. A discard
// or a deletion awaits jobsAskedSoFarDone() before the session's folder
// goes, so that no job asked for earlier writes into a folder being trashed
// or makes it again. Destroying the writer finishes every job already
// asked for.
//
// Thread rule: any thread; the awaitable calls resume on the thread that
// awaited them, which needs an event loop.
class LongSessionStoreWriter {
public:
    using Store = LongSessionTranscriptStore;

    // The records a live session writes, defined in
    // LongSessionStoreSegmentWrite.h for the headers that only name them.
    using ContinuationCapture = LongSessionStoreContinuationCapture;
    using SegmentWrite = LongSessionStoreSegmentWrite;
    using StoredSegments = LongSessionStoreStoredSegments;

    // How a live session that stopped recording is closed: the arguments of
    // Store::markTerminal.
    struct TerminalWrite {
        QDateTime endedAt;
        std::optional<double> durationSeconds;
        qint64 rawCharacterCount = 0;
        QString transcriptionStatus;
    };
    // Answers from the stored manifest (none when it cannot be loaded) how
    // to close the session; none leaves it as it is. Runs on the writer's
    // thread: it may read only what it holds.
    using TerminalDecision
        = std::function<std::optional<TerminalWrite>(const std::optional<Store::Manifest>&)>;
    // What a session's store shows: its published transcript, and the text
    // of its transcript file (none when blank or unreadable), which is the
    // text once the user edited it or while a continuation records.
    struct ShownTranscript {
        StoredSegments segments;
        std::optional<QString> rawText;
    };
    // What the end of a live session found and left; it holds a manifest,
    // so it is defined in LongSessionStoreSessionEnd.h for the units that
    // end a session.
    struct SessionEnd;

    LongSessionStoreWriter();
    ~LongSessionStoreWriter();

    LongSessionStoreWriter(const LongSessionStoreWriter&) = delete;
    LongSessionStoreWriter& operator=(const LongSessionStoreWriter&) = delete;

    // Merges the batch (LongSessionTranscriptStore::upsertSegments) on the
    // writer's thread and resumes with what the merged manifest shows, or
    // the failure; on a failure no file of the batch is removed.
    QCoro::Task<Result<StoredSegments>> upsertSegments(SegmentWrite write);

    // The end of a live session as one job after every write asked for so
    // far: loads the manifest (its repairs run), closes the session as
    // `decide` answers and reads the closed session back; resumes with what
    // it found. A failed close is logged and leaves `closed` false.
    QCoro::Task<SessionEnd> endSession(Store store, TerminalDecision decide);
    // Reads what the session's store shows as one job after every write
    // asked for so far (the manifest's repairs run first); none when the
    // manifest cannot be loaded.
    QCoro::Task<std::optional<ShownTranscript>> readShown(Store store);

    // Runs `job` as one job after every job asked for so far and resumes
    // with its result: any file work of a road that must not run on the
    // thread that asks. `job` may touch only what it holds (values it
    // captured, never the asker's members).
    template <class F> QCoro::Task<std::invoke_result_t<F&>> run(F job)
    {
        co_return co_await m_executor->run(std::move(job));
    }

    // Appends one record to a live recording's journal after every write
    // asked for so far and resumes once it is synced to disk; a failure is
    // logged.
    QCoro::Task<> appendToJournal(std::shared_ptr<Store::SegmentJournal> journal, Store::SegmentRecord record,
        std::optional<QString> segmentFile);
    // Closes the journal on the writer's thread once every write asked for
    // so far has run, without waiting for it; a failure is logged and leaves
    // the journal for the repair at the next open.
    void closeJournal(std::shared_ptr<Store::SegmentJournal> journal);
    // Resumes once every journal handed to closeJournal is closed, at once
    // when none waits: a new journal of the same store is opened only then.
    QCoro::Task<> journalsClosed();

    // Keeps a segment's audio in its session folder (Store::keepSegmentAudio)
    // on the writer's thread.
    QCoro::Task<std::optional<QString>> keepSegmentAudio(Store store, QString segmentPath, int index);

    // Waits until every write asked for so far has run. Not on the writer's
    // own thread.
    void drain();
    // True on the writer's own thread.
    bool isCurrent() const;
    // Resumes once every job asked for so far has run, whoever asked: a
    // session's folder goes away only after the writes already asked for in
    // it. The count is of these waits whose job has not run yet, for the
    // tests that hold a write.
    QCoro::Task<> jobsAskedSoFarDone();
    int waitsBehindJobs() const;

    static inline const QString kExecutorName = QStringLiteral("Velmora.LongSessionStore");

private:
    // The journals handed to closeJournal and not yet closed; outlives the
    // executor, whose last jobs count it down.
    std::atomic<int> m_journalsClosing { 0 };
    // The waits of jobsAskedSoFarDone whose job has not run; counted down by
    // that job, so it outlives the executor too.
    std::atomic<int> m_waitsBehindJobs { 0 };
    std::unique_ptr<SerialExecutor> m_executor;
};

} // namespace velmora
