/*
 * Publishes sessions' journaled candidates, with at most one drain per session at a time. resume()
 * checks a journal and posts drain(), which publishes outside the lock, reads the journal again
 * and either clears the candidate, takes up a newer one or has resume() called again after the
 * retry delay. Scans feed the journals to resume(), while flush() calls drain() directly on its
 * caller's thread. m_running ties these paths together: a key is inserted under m_lock before
 * drain() runs, and drain() erases it.
 */
#include "VelmoraTrovik/recordsync/LongRecordQueue.h"

#include "VelmoraBase/log/Trovlog.h"

#include <QFileInfo>

#include <mutex>

namespace velmora {

LongRecordQueue::LongRecordQueue(OrderedMutex& lock, LongRecordJournals& journals,
    LongRecordPublication& publication, SerialExecutor& drains, SerialExecutor& resumeQueue, Clock& clock,
    Environment environment)
    : m_lock(lock)
    , m_journals(journals)
    , m_publication(publication)
    , m_drains(drains)
    , m_resumeQueue(resumeQueue)
    , m_clock(clock)
    , m_env(std::move(environment))
{
}

void LongRecordQueue::resume(const QString& journalKey)
{
    std::optional<LongRecordSubmission::Refusal> retold;
    bool drains = false;
    {
        std::lock_guard guard(m_lock);
        const auto journal = m_journals.read(journalKey);
        // The refusal is noted under the lock but told after its release, so listeners do not run
        // with the lock held.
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
    // A refused post has to take the key out of m_running again; left there, it would make later
    // resumes and flushes skip this session.
    if (!m_drains.post([this, journalKey] { drain(journalKey); })) {
        std::lock_guard guard(m_lock);
        m_running.erase(journalKey);
    }
}

void LongRecordQueue::drain(const QString& journalKey)
{
    const bool injected = static_cast<bool>(m_env.publish);
    std::unique_lock lock(m_lock);
    // The editor may have taken hold between the post and this run, so the check made in resume()
    // is repeated.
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
        // An injected publisher returns no value, so its success keeps this true and counts as the
        // candidate written unchanged.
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
        const std::optional<LongRecordSubmission::SourceStamp> published = outcome && *outcome
            ? LongRecordSubmission::publishedStamp(candidate)
            : std::optional<LongRecordSubmission::SourceStamp>();
        if (!outcome) {
            TROVLOG_ERROR(Trovlog::general(), "LongRecordSubmit: candidate remains saved locally (%s)",
                LongRecordSubmission::safeErrorCategory(outcome.error()));
        }
        lock.lock();
        // The journal may have changed while the lock was free; writing back the copy read before
        // publishing would overwrite a newer candidate or draft.
        auto again = m_journals.read(journalKey);
        if (!again)
            break;
        // The id decides whose result this is. If A was published while B was journaled, B stays
        // pending and the loop goes on to B; only when A is still pending is it cleared.
        if (outcome && again->pending && again->pending->id == candidate.id) {
            // A failure here only means the candidate is published once
            // more at the session's next resume.
            if (const auto hash = LongRecordJournals::contentHash(candidate.content)) {
                again->lastPublishedHash = *hash;
                // None after a publication that did not leave the candidate as written, which
                // clears the old stamp, so the next hand-off is not taken for unchanged.
                again->lastPublishedStamp = published;
                again->pending.reset();
                (void)m_journals.write(*again, journalKey);
            }
            break;
        }
        // Here the same candidate failed and waits for the retry, or nothing is pending any more.
        // After a failed A with a newer B, the loop tries B at once, without the delay.
        if (!again->pending || again->pending->id == candidate.id)
            break;
        // A newer candidate arrived while this one was published.
        lock.unlock();
        // The short release lets a waiting thread in, such as an editor about to take hold, hence
        // the check that follows.
        lock.lock();
        if (m_heldEditors.contains(journalKey))
            leftLoop = true;
    }
    // Erased under the same lock hold as the last look at the journal: a candidate journaled later
    // finds no drain running, and its resume posts a new one.
    m_running.erase(journalKey);
    lock.unlock();
    // A session that is held, drafting, being deleted or without a candidate gets no retry from
    // here; a later resume has to pick it up.
    if (leftLoop || !attempted)
        return;
    // path() gives the parent of the session folder: for "/s/a" the index of "/s" is requested.
    if (!injected && lastSucceeded && attempted->content.context.shared && m_env.requestPresentationIndex)
        m_env.requestPresentationIndex(QFileInfo(attempted->content.sessionDirectory).path());
    if (!lastSucceeded)
        scheduleRetry(journalKey);
}

// resume() judges the journal afresh when the timer fires, so a retry whose candidate was
// published or held in the meantime posts nothing.
void LongRecordQueue::scheduleRetry(const QString& journalKey)
{
    if (!m_env.retryDelay)
        return;
    // The timer lives on the resume queue's thread, which goes with the
    // submitter: a retry never outlives it.
    m_clock.callAfter(*m_env.retryDelay, m_resumeQueue.context(), [this, journalKey] { resume(journalKey); });
}

// Requests made while a scan is scheduled or running merge: five of them set one flag and cause
// one further pass, not five.
void LongRecordQueue::requestScan()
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

void LongRecordQueue::runScan()
{
    for (;;) {
        if (m_env.retryFailedCheckpoints)
            m_env.retryFailedCheckpoints();
        // When the folder cannot be listed the pass resumes nothing and does not note the journals
        // as read, so flushBody() does not take an incomplete set for the whole.
        if (const std::optional<QStringList> keys = m_journals.keys()) {
            for (const QString& journalKey : *keys)
                resume(journalKey);
            std::lock_guard guard(m_lock);
            m_journals.noteEveryJournalRead();
        }
        // Testing the request and ending the scan share one lock hold, so a request either gets
        // another pass here or finds no scan scheduled and posts its own.
        std::lock_guard guard(m_resumeScanLock);
        if (!m_resumeScanRequested) {
            m_resumeScanScheduled = false;
            return;
        }
        m_resumeScanRequested = false;
    }
}

void LongRecordQueue::flush()
{
    m_resumeQueue.sync([this] { flushBody(); });
}

void LongRecordQueue::flushBody()
{
    if (m_env.retryFailedCheckpoints)
        m_env.retryFailedCheckpoints();
    // Once a scan has read every journal, those with a publication pending
    // are known; before that, each journal of the folder is read.
    std::optional<QStringList> keys;
    {
        std::lock_guard guard(m_lock);
        keys = m_journals.pendingKeys();
    }
    // None means that the pending sessions are not known yet, unlike an empty list, which means
    // there is nothing to flush.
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
            // Candidates for the shared library are left in their journals; the flush publishes
            // only local ones.
            if (!journal || journal->deletionToken || journal->draft || !journal->pending
                || journal->pending->content.context.shared)
                continue;
            // Marked before the lock is released, so that a resume() meanwhile does not post a
            // second drain of the session.
            m_running.insert(journalKey);
        }
        drain(journalKey);
    }
}

// The resume queue goes first because its scans and retries post drains. The answer is a snapshot:
// a retry still waiting on its timer does not count as running.
bool LongRecordQueue::settle()
{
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
    return !scanning && !running;
}

// Does not stop a publication already under way; the drain sees the hold before it takes another
// candidate.
void LongRecordQueue::hold(const QString& journalKey)
{
    m_heldEditors.insert(journalKey);
}

// Posts nothing by itself: a candidate held back until now waits for the next resume() or flush.
void LongRecordQueue::release(const QString& journalKey)
{
    m_heldEditors.erase(journalKey);
}

bool LongRecordQueue::holds(const QString& journalKey) const
{
    return m_heldEditors.contains(journalKey);
}

} // namespace velmora
