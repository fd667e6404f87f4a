#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <mutex>

namespace velmora {

namespace {

Error submissionError(LongRecordSubmitter::SubmissionError error)
{
    return Error(error);
}

} // namespace

LongRecordSubmitter::LongRecordSubmitter(Environment environment)
    : m_env(std::move(environment))
    , m_journals({ m_env.directory, m_env.pendingEntries, m_env.journalRead, m_env.journalWriteFault })
    , m_backfill(m_lock, m_journals, m_env.records, m_handOffs, m_drains, m_env.recordRebuilt)
    , m_publication(m_lock, m_journals, m_backfill, m_env.records,
          { .conflictRecoveryDirectory = m_env.conflictRecoveryDirectory,
              .outsideEditsMet = m_env.outsideEditsMet,
              .archiveRefused = m_env.archiveRefused,
              .archiveRefusalEnded = m_env.archiveRefusalEnded,
              .editorHolds = [this](const QString& journalKey) { return m_queue.holds(journalKey); },
              .draftUnjournaled
              = [this](const QString& journalKey) { return m_uncheckpointedDrafts.contains(journalKey); } })
    , m_queue(m_lock, m_journals, m_publication, m_drains, m_resumeQueue, m_env.clock,
          { .retryDelay = m_env.retryDelay,
              .publish = m_env.publish,
              .requestPresentationIndex = m_env.requestPresentationIndex,
              .retryFailedCheckpoints = [this] { (void)retryFailedCheckpoints(); } })
{
}

LongRecordSubmitter::~LongRecordSubmitter()
{
    waitUntilIdle();
}

Result<std::optional<LongRecordSubmitter::Candidate>> LongRecordSubmitter::enqueue(
    const Content& content, Boundary boundary, bool editorOwnsDraft, std::optional<quint64> handedDraft)
{
    return enqueueStamped(content, boundary, editorOwnsDraft, handedDraft, std::nullopt);
}

Result<std::optional<LongRecordSubmitter::Candidate>> LongRecordSubmitter::enqueueStamped(const Content& content,
    Boundary boundary, bool editorOwnsDraft, std::optional<quint64> handedDraft, const std::optional<SourceStamp>& stamp)
{
    if (boundary != Boundary::leaveDocument && editorOwnsDraft)
        return std::optional<Candidate>();
    const QString journalKey = key(content.sessionDirectory);
    // The words the session holds now, by their digest, where words of it
    // were turned down (read before the lock: the store's lock ranks first).
    bool wordsWereRefused = false;
    {
        std::lock_guard guard(m_lock);
        wordsWereRefused = m_publication.wordsRefused(journalKey);
    }
    std::optional<QString> storedWords;
    if (wordsWereRefused) {
        if (const Result<QString> stored
            = LongSessionTranscriptStore::readPreferredRaw(content.sessionDirectory))
            storedWords = LongSessionStableSHA256::hexDigest(*stored);
    }
    std::optional<Candidate> result;
    {
        std::lock_guard guard(m_lock);
        auto journal = m_journals.read(journalKey);
        if (!journal)
            return std::unexpected(journal.error());
        if (journal->deletionToken)
            return std::unexpected(submissionError(SubmissionError::missingSession));
        bool makeNew = true;
        if (!journal->pending) {
            const auto hash = contentHash(content);
            if (!hash)
                return std::unexpected(hash.error());
            if (journal->lastPublishedHash == *hash) {
                makeNew = false;
                // These files make what was published too.
                if (stamp)
                    journal->lastPublishedStamp = stamp;
            }
        } else if (journal->pending->content == content) {
            if (stamp)
                journal->pending->sourceStamp = stamp;
            result = journal->pending;
            makeNew = false;
        }
        // Words the file turned down, handed over again as they were, go
        // again once the file changed since it kept the other version (the
        // change may have ended what turned them down), or once the session
        // holds other words (the person took the file's version, or merged
        // the two).
        const bool refusedWords = journal->draft && m_publication.refusesEditorWords(journalKey);
        if (!makeNew && !journal->pending && refusedWords)
            makeNew = !m_publication.sameWordsToSameFile(journalKey, content.sessionDirectory, storedWords);
        if (makeNew) {
            if (journal->pending && journal->pending->content.context != content.context) {
                if (!journal->suspended)
                    journal->suspended.emplace();
                journal->suspended->append(*journal->pending);
            }
            ++journal->generation;
            result = Candidate { QUuid::createUuid(), journal->generation, boundary, content, stamp };
            journal->pending = result;
        }
        // A leave handed over on a queue may come after the person came
        // back and typed again: that newer draft is not the leave's to drop.
        const auto newer = [&handedDraft](const std::optional<Draft>& draft) {
            return handedDraft && draft && draft->generation > *handedDraft;
        };
        const auto kept = m_uncheckpointedDrafts.find(journalKey);
        // Nor are words the file turned down, handed over again as they
        // were to a file that did not change: nothing new is published, and
        // they stay the editor's.
        const bool wordsKeptAside = !makeNew && refusedWords;
        const bool releases = boundary == Boundary::leaveDocument && !newer(journal->draft)
            && !(kept != m_uncheckpointedDrafts.end() && newer(kept->second)) && !wordsKeptAside;
        if (releases)
            journal->draft.reset();
        if (auto written = m_journals.write(*journal, journalKey); !written)
            return std::unexpected(written.error());
        if (releases) {
            m_queue.release(journalKey);
            m_uncheckpointedDrafts.erase(journalKey);
            m_uncheckpointedDirectories.erase(journalKey);
        }
    }
    m_queue.resume(journalKey);
    return result;
}

void LongRecordSubmitter::resumePendingSubmissions()
{
    m_queue.requestScan();
}

void LongRecordSubmitter::flushWritesForQuit()
{
    // A leave handed over just before the quit is journaled first.
    m_handOffs.drain();
    m_queue.flush();
}

int LongRecordSubmitter::enqueueMissingRecords(const QString& sessionsBaseDirectory, AppLanguage language,
    const QStringList& preferredLanguages, const CancellationToken& cancel)
{
    const auto handOver = [&](const QString& directory, Context context) {
        return enqueueSession({ .sessionDirectory = directory,
            .boundary = Boundary::sourceFinalized,
            .language = LongSessionRecordLanguage(language),
            .preferredLanguages = preferredLanguages,
            .context = std::move(context) });
    };
    return m_backfill.run(sessionsBaseDirectory, handOver, cancel);
}

QStringList LongRecordSubmitter::rebuiltRecords() const
{
    return m_backfill.rebuiltRecords();
}

void LongRecordSubmitter::holdEditor(const QString& sessionDirectory)
{
    const QString journalKey = key(sessionDirectory);
    std::lock_guard guard(m_lock);
    m_queue.hold(journalKey);
}

void LongRecordSubmitter::waitUntilIdle()
{
    for (;;) {
        m_handOffs.drain();
        if (m_queue.settle())
            return;
    }
}

std::optional<LongRecordSubmitter::Refusal> LongRecordSubmitter::lastingRefusal(
    const QString& sessionDirectory) const
{
    return m_publication.lastingRefusal(key(sessionDirectory));
}

QList<LongRecordSubmitter::Refusal> LongRecordSubmitter::lastingRefusals() const
{
    return m_publication.lastingRefusals();
}

std::optional<LongRecordSubmitter::RefusingFileVersion> LongRecordSubmitter::refusingFileVersion(
    const QString& sessionDirectory) const
{
    return m_publication.refusingFileVersion(sessionDirectory);
}

} // namespace velmora
