#pragma once

#include "VelmoraTrovik/recordsync/LongRecordJournals.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmission.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <set>

namespace velmora {

namespace LongSessionRecordArchive {
struct ArchivePass;
}

// The records submitter's start-up backfill: every session that has no
// record yet, handed over one by one as its finish would be, and the records
// it made again after their journal did not read.
//
// Threads: its state (the sessions the running pass handed over, the pass
// their first writes share, the records made again) is guarded by the
// submitter's lock, which its members take themselves; run() blocks the
// calling thread, never the main thread.
class LongRecordBackfill final {
public:
    using Candidate = LongRecordSubmission::Candidate;
    using Context = LongRecordSubmission::Context;
    // Hands the session over as its finish would, in `context`; called on
    // the hand-off queue.
    using HandOver = std::function<Result<std::optional<Candidate>>(const QString& sessionDirectory, Context context)>;

    // `records` outlives the backfill; the queues are the submitter's
    // hand-off queue and its drains.
    LongRecordBackfill(OrderedMutex& lock, LongRecordJournals& journals,
        const LongSessionRecordArchive::FolderOperationEnvironment& records, SerialExecutor& handOffs,
        SerialExecutor& drains, LongRecordSubmission::RecordRebuiltNotice recordRebuilt);
    LongRecordBackfill(OrderedMutex& lock, LongRecordJournals& journals,
        const LongSessionRecordArchive::FolderOperationEnvironment&& records, SerialExecutor& handOffs,
        SerialExecutor& drains, LongRecordSubmission::RecordRebuiltNotice recordRebuilt)
        = delete;

    LongRecordBackfill(const LongRecordBackfill&) = delete;
    LongRecordBackfill& operator=(const LongRecordBackfill&) = delete;

    // Hands every session of `sessionsBaseDirectory` without a record over
    // through `handOver` (LongRecordSubmitter::enqueueMissingRecords() says
    // how); the number queued.
    int run(const QString& sessionsBaseDirectory, const HandOver& handOver, const CancellationToken& cancel);
    // While a backfill runs: the pass the first write of a session it handed
    // over shares (the root opened, migrated and its markers read once for
    // all); null for any other session.
    std::shared_ptr<LongSessionRecordArchive::ArchivePass> passOf(const QString& journalKey) const;
    // The sessions (standardized folders) whose record this process made
    // again after their journal did not read.
    QStringList rebuiltRecords() const;

private:
    // After the backfill published the record of a session whose journal
    // was set aside: remembered and told once.
    void tellRebuilt(const QString& sessionDirectory);

    OrderedMutex& m_lock;
    LongRecordJournals& m_journals;
    const LongSessionRecordArchive::FolderOperationEnvironment& m_records;
    SerialExecutor& m_handOffs;
    SerialExecutor& m_drains;
    const LongRecordSubmission::RecordRebuiltNotice m_recordRebuilt;

    // Sessions whose record was made again after their journal did not read.
    QStringList m_rebuiltRecords;
    // While a backfill runs: the journal keys it handed over, whose first
    // writes share one pass.
    std::set<QString> m_sessions;
    std::shared_ptr<LongSessionRecordArchive::ArchivePass> m_pass;
};

} // namespace velmora
