#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QFileInfo>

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
              .editorHolds = [this](const QString& journalKey) { return m_heldEditors.contains(journalKey); },
              .draftUnjournaled
              = [this](const QString& journalKey) { return m_uncheckpointedDrafts.contains(journalKey); } })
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
            m_heldEditors.erase(journalKey);
            m_uncheckpointedDrafts.erase(journalKey);
            m_uncheckpointedDirectories.erase(journalKey);
        }
    }
    resume(journalKey);
    return result;
}

void LongRecordSubmitter::resume(const QString& journalKey)
{
    std::optional<Refusal> retold;
    bool drains = false;
    {
        std::lock_guard guard(m_lock);
        const auto journal = m_journals.read(journalKey);
        if (journal)
            retold = m_publication.noteJournaledRefusal(journalKey, *journal);
        drains = !m_running.contains(journalKey) && !m_heldEditors.contains(journalKey) && journal
            && !journal->deletionToken && !journal->draft && journal->pending;
        if (drains)
            m_running.insert(journalKey);
    }
    if (retold)
        m_publication.retell(journalKey, *retold);
    if (!drains)
        return;
    if (!m_drains.post([this, journalKey] { drain(journalKey); })) {
        std::lock_guard guard(m_lock);
        m_running.erase(journalKey);
    }
}

void LongRecordSubmitter::drain(const QString& journalKey)
{
    const bool injected = static_cast<bool>(m_env.publish);
    std::unique_lock lock(m_lock);
    bool leftLoop = m_heldEditors.contains(journalKey);
    bool lastSucceeded = false;
    std::optional<Candidate> attempted;
    while (!leftLoop) {
        const auto journal = m_journals.read(journalKey);
        if (!journal || journal->deletionToken || journal->draft || !journal->pending) {
            leftLoop = true;
            break;
        }
        const Candidate candidate = *journal->pending;
        lock.unlock();
        Result<bool> outcome = true;
        if (injected) {
            if (auto published = m_env.publish(candidate); !published)
                outcome = std::unexpected(published.error());
        } else {
            outcome = m_publication.publish(candidate, journalKey);
        }
        attempted = candidate;
        lastSucceeded = outcome.has_value();
        // Only a file that holds the candidate as written makes it again.
        const std::optional<SourceStamp> published
            = outcome && *outcome ? LongRecordSubmission::publishedStamp(candidate) : std::optional<SourceStamp>();
        if (!outcome) {
            TROVLOG_ERROR(Trovlog::general(), "LongRecordSubmit: candidate remains saved locally (%s)",
                safeErrorCategory(outcome.error()));
        }
        lock.lock();
        auto again = m_journals.read(journalKey);
        if (!again)
            break;
        if (outcome && again->pending && again->pending->id == candidate.id) {
            // A failure here only means the candidate is published once
            // more at the session's next resume.
            if (const auto hash = contentHash(candidate.content)) {
                again->lastPublishedHash = *hash;
                again->lastPublishedStamp = published;
                again->pending.reset();
                (void)m_journals.write(*again, journalKey);
            }
            break;
        }
        if (!again->pending || again->pending->id == candidate.id)
            break;
        // A newer candidate arrived while this one was published.
        lock.unlock();
        lock.lock();
        if (m_heldEditors.contains(journalKey))
            leftLoop = true;
    }
    m_running.erase(journalKey);
    lock.unlock();
    if (leftLoop || !attempted)
        return;
    if (!injected && lastSucceeded && attempted->content.context.shared && m_env.requestPresentationIndex)
        m_env.requestPresentationIndex(QFileInfo(attempted->content.sessionDirectory).path());
    if (!lastSucceeded)
        scheduleRetry(journalKey);
}

void LongRecordSubmitter::scheduleRetry(const QString& journalKey)
{
    if (!m_env.retryDelay)
        return;
    // The timer lives on the resume queue's thread, which goes with the
    // submitter: a retry never outlives it.
    m_env.clock.callAfter(*m_env.retryDelay, m_resumeQueue.context(), [this, journalKey] { resume(journalKey); });
}

void LongRecordSubmitter::resumePendingSubmissions()
{
    {
        std::lock_guard guard(m_resumeScanLock);
        if (m_resumeScanScheduled) {
            m_resumeScanRequested = true;
            return;
        }
        m_resumeScanScheduled = true;
        m_resumeScanRequested = false;
    }
    if (!m_resumeQueue.post([this] { runScan(); })) {
        std::lock_guard guard(m_resumeScanLock);
        m_resumeScanScheduled = false;
    }
}

void LongRecordSubmitter::runScan()
{
    for (;;) {
        (void)retryFailedCheckpoints();
        if (const std::optional<QStringList> keys = m_journals.keys()) {
            for (const QString& journalKey : *keys)
                resume(journalKey);
            std::lock_guard guard(m_lock);
            m_journals.noteEveryJournalRead();
        }
        std::lock_guard guard(m_resumeScanLock);
        if (!m_resumeScanRequested) {
            m_resumeScanScheduled = false;
            return;
        }
        m_resumeScanRequested = false;
    }
}

void LongRecordSubmitter::flushWritesForQuit()
{
    // A leave handed over just before the quit is journaled first.
    m_handOffs.drain();
    m_resumeQueue.sync([this] { flushBody(); });
}

void LongRecordSubmitter::flushBody()
{
    (void)retryFailedCheckpoints();
    // Once a scan has read every journal, those with a publication pending
    // are known; before that, each journal of the folder is read.
    std::optional<QStringList> keys;
    {
        std::lock_guard guard(m_lock);
        keys = m_journals.pendingKeys();
    }
    if (!keys) {
        keys = m_journals.keys();
        if (!keys)
            return;
    }
    for (const QString& journalKey : *keys) {
        {
            std::lock_guard guard(m_lock);
            if (m_running.contains(journalKey) || m_heldEditors.contains(journalKey))
                continue;
            const auto journal = m_journals.read(journalKey);
            if (!journal || journal->deletionToken || journal->draft || !journal->pending
                || journal->pending->content.context.shared)
                continue;
            m_running.insert(journalKey);
        }
        drain(journalKey);
    }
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
    m_heldEditors.insert(journalKey);
}

void LongRecordSubmitter::waitUntilIdle()
{
    for (;;) {
        m_handOffs.drain();
        m_resumeQueue.drain();
        m_drains.drain();
        bool scanning = false;
        {
            std::lock_guard guard(m_resumeScanLock);
            scanning = m_resumeScanScheduled;
        }
        bool running = false;
        {
            std::lock_guard guard(m_lock);
            running = !m_running.empty();
        }
        if (!scanning && !running)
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
