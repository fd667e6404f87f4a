#pragma once

#include "VelmoraTrovik/recordsync/LongRecordJournals.h"
#include "VelmoraTrovik/recordsync/LongRecordPublication.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmission.h"

#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/core/Clock.h"

#include <QString>

#include <functional>
#include <optional>
#include <set>

namespace velmora {

// The records submitter's queue of pending writes: each session's pending
// candidate (journaled) is published by a drain of its own, one at a time,
// unless the session is being deleted, holds a draft, or its editor holds
// it; a failed publication is tried again after the retry delay and at the
// next scan of every journal; the quit's flush publishes what is pending in
// the local library.
//
// Threads: which sessions drain now and which their editor holds are
// guarded by the submitter's lock (the members marked "lock held" are called
// with it held, the others take it themselves, never while a candidate is
// published); whether a scan is scheduled or asked for again is guarded by
// a lock of its own (a leaf). Drains run on the submitter's drain queue,
// scans, the flush and the retry timers on its resume queue.
class LongRecordQueue final {
public:
    using Candidate = LongRecordSubmission::Candidate;

    struct Environment {
        // None: no retries.
        std::optional<Clock::Duration> retryDelay;
        // Empty: the publication.
        LongRecordSubmission::Publisher publish {};
        // Empty: no request is made.
        LongRecordSubmission::PresentationIndexRequest requestPresentationIndex {};
        // Tries the draft checkpoints that failed before again, before each
        // scan and flush.
        std::function<void()> retryFailedCheckpoints {};
    };

    // The queues are the submitter's drain and resume queues; `clock` runs
    // the retry timers.
    LongRecordQueue(OrderedMutex& lock, LongRecordJournals& journals, LongRecordPublication& publication,
        SerialExecutor& drains, SerialExecutor& resumeQueue, Clock& clock, Environment environment);

    LongRecordQueue(const LongRecordQueue&) = delete;
    LongRecordQueue& operator=(const LongRecordQueue&) = delete;

    // Tells again a refusal journaled before a restart, and posts the
    // session's drain when its candidate is due and no drain of it runs.
    void resume(const QString& journalKey);
    // Asks for a scan of every journal; returns at once.
    void requestScan();
    // On the calling thread, after what the resume queue holds: every
    // local-library candidate found is attempted, a session whose drain is
    // already running skipped.
    void flush();
    // Runs what the resume queue and the drains hold so far; whether no
    // scan is scheduled and no drain runs then.
    bool settle();

    // The editor holds the session's publication back. Lock held.
    void hold(const QString& journalKey);
    void release(const QString& journalKey);
    bool holds(const QString& journalKey) const;

private:
    void drain(const QString& journalKey);
    void scheduleRetry(const QString& journalKey);
    void runScan();
    void flushBody();

    OrderedMutex& m_lock;
    LongRecordJournals& m_journals;
    LongRecordPublication& m_publication;
    SerialExecutor& m_drains;
    SerialExecutor& m_resumeQueue;
    Clock& m_clock;
    const Environment m_env;

    std::set<QString> m_running;
    std::set<QString> m_heldEditors;

    OrderedMutex m_resumeScanLock { LockRank::leaf, "LongRecordSubmitter.resumeScanLock" };
    bool m_resumeScanScheduled = false;
    bool m_resumeScanRequested = false;
};

} // namespace velmora
