#include "VelmoraTrovik/recordsync/LongRecordBackfill.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordReconcile.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <mutex>

namespace velmora {

LongRecordBackfill::LongRecordBackfill(OrderedMutex& lock, LongRecordJournals& journals,
    const LongSessionRecordArchive::FolderOperationEnvironment& records, SerialExecutor& handOffs,
    SerialExecutor& drains, LongRecordSubmission::RecordRebuiltNotice recordRebuilt)
    : m_lock(lock)
    , m_journals(journals)
    , m_records(records)
    , m_handOffs(handOffs)
    , m_drains(drains)
    , m_recordRebuilt(std::move(recordRebuilt))
{
}

int LongRecordBackfill::run(
    const QString& sessionsBaseDirectory, const HandOver& handOver, const CancellationToken& cancel)
{
    int queued = 0;
    // The first writes of the pass open the root, migrate it and read its
    // markers once between them, not once each.
    // The journals set aside are listed once for the pass too, not once for
    // every session without a journal: with every session of a first
    // backfill asking, the listing made the pass quadratic.
    std::set<QString> setAside = m_journals.keysSetAside();
    {
        std::lock_guard guard(m_lock);
        m_pass = std::make_shared<LongSessionRecordArchive::ArchivePass>();
        m_journals.keepSetAside(std::move(setAside));
    }
    const auto passEnds = qScopeGuard([this] {
        std::lock_guard guard(m_lock);
        m_sessions.clear();
        m_pass.reset();
        m_journals.forgetSetAside();
    });
    for (const QString& directory :
        LongSessionRecordArchive::sessionsWithoutRecords(sessionsBaseDirectory, m_records)) {
        if (cancel.isCancelled()) {
            TROVLOG_INFO(Trovlog::general(), "LongRecordSubmit: record backfill stopped after %d", queued);
            return queued;
        }
        // The session's journal did not read and was moved aside: the record
        // made now is made again from the session itself, and its card says so.
        bool rebuilt = false;
        auto handOverOne = [&]() -> Result<std::optional<Candidate>> {
            // Another road may have made or queued this record since the
            // listing, from a store as new as this one would read; a queued
            // leave also carries the editor's baseline, which this lacks.
            if (LongSessionRecordArchive::holdsRecordMapping(directory))
                return std::optional<Candidate>();
            Result<Context> context = Context::capture(m_records.roots);
            if (!context)
                return std::unexpected(context.error());
            const QString journalKey = LongRecordJournals::key(directory);
            {
                std::lock_guard guard(m_lock);
                const auto journal = m_journals.read(journalKey);
                if (journal && journal->pending && journal->pending->content.context == *context)
                    return std::optional<Candidate>();
                rebuilt = m_journals.isSetAside(journalKey);
                m_sessions.insert(journalKey);
            }
            return handOver(directory, std::move(*context));
        };
        const auto candidate = m_handOffs.sync(std::move(handOverOne));
        if (!candidate) {
            TROVLOG_INFO(Trovlog::general(), "LongRecordSubmit: record backfill skipped session=%s error=%s",
                QFileInfo(directory).fileName(), LongRecordSubmission::safeErrorCategory(candidate.error()));
            continue;
        }
        if (!*candidate)
            continue;
        ++queued;
        // Each record is published before the next session is handed over:
        // the publications never fall behind the hand-offs, so a quit waits
        // for the one record under way, not for a queue of them. What
        // follows at start-up (the default sync's switch, the root's
        // availability) finds these records written.
        m_drains.drain();
        if (rebuilt)
            tellRebuilt(directory);
    }
    return queued;
}

std::shared_ptr<LongSessionRecordArchive::ArchivePass> LongRecordBackfill::passOf(const QString& journalKey) const
{
    std::lock_guard guard(m_lock);
    if (m_sessions.contains(journalKey))
        return m_pass;
    return nullptr;
}

void LongRecordBackfill::tellRebuilt(const QString& sessionDirectory)
{
    const QString standardized = CanonicalPath::standardized(sessionDirectory);
    {
        std::lock_guard guard(m_lock);
        const auto journal = m_journals.read(LongRecordJournals::key(standardized));
        if (!journal || !journal->lastPublishedHash || m_rebuiltRecords.contains(standardized))
            return;
        m_rebuiltRecords.append(standardized);
    }
    TROVLOG_INFO(Trovlog::general(), "LongRecordSubmit: record rebuilt from its session after its journal did not read");
    if (m_recordRebuilt)
        m_recordRebuilt(standardized);
}

QStringList LongRecordBackfill::rebuiltRecords() const
{
    std::lock_guard guard(m_lock);
    return m_rebuiltRecords;
}

} // namespace velmora
