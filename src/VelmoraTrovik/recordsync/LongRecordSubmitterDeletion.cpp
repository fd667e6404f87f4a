/*
 * Brackets the removal of a session's files. beginDeletion writes a fresh token into the journal
 * and returns it, and finishDeletion takes that token back together with the outcome. While the
 * token stands, checkpointing, recovering and releasing a draft treat the session as gone. Both
 * methods read, change and write the journal under m_lock.
 */
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"


namespace velmora {

// A session's deletion: its journal is marked before the files go, and the
// mark is cleared or the submission resumed once the deletion is known.

Result<QUuid> LongRecordSubmitter::beginDeletion(const QString& sessionDirectory)
{
    const QString journalKey = key(sessionDirectory);
    std::lock_guard guard(m_lock);
    auto journal = m_journals.read(journalKey);
    if (!journal)
        return std::unexpected(journal.error());
    ++journal->generation;
    journal->deletionToken = QUuid::createUuid();
    if (auto written = m_journals.write(*journal, journalKey); !written)
        return std::unexpected(written.error());
    return *journal->deletionToken;
}

Result<void> LongRecordSubmitter::finishDeletion(const QString& sessionDirectory, const QUuid& token, bool wasDeleted)
{
    const QString journalKey = key(sessionDirectory);
    {
        std::lock_guard guard(m_lock);
        auto journal = m_journals.read(journalKey);
        if (!journal)
            return std::unexpected(journal.error());
        // Another token, or none, means that this deletion is no longer the current one: the
        // journal is left alone and the call succeeds.
        if (journal->deletionToken != token)
            return {};
        // The token stays in the journal after a real deletion, so a late checkpoint is still
        // turned away.
        if (wasDeleted) {
            journal->pending.reset();
            journal->suspended.reset();
            journal->draft.reset();
            journal->lastPublishedStamp.reset();
            journal->refusal.reset();
            m_publication.forget(journalKey);
            m_queue.release(journalKey);
            m_uncheckpointedDrafts.erase(journalKey);
            m_uncheckpointedDirectories.erase(journalKey);
        } else {
            journal->deletionToken.reset();
        }
        if (auto written = m_journals.write(*journal, journalKey); !written)
            return written;
    }
    // Resumed once the cleared token is written and the lock's scope has ended.
    if (!wasDeleted)
        m_queue.resume(journalKey);
    return {};
}

} // namespace velmora
