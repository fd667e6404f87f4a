#pragma once

#include <mutex>

namespace velmora {

// The one lock order of the process. A thread may take a lock only while
// every lock it already holds has a LOWER rank: outer locks first, inner locks
// later, never the other way round. Two locks of the same rank never nest.
// Debug builds assert this on every lock() (a thread-local record of held
// locks); release builds check nothing.
//
// Add a lock that nests with others here, in its place; a lock that never
// takes another while held (and is never held while one of the listed
// locks is taken) uses `leaf`. Values leave gaps for insertions.
enum class LockRank : int {
    // Records root. Whoever must stop both record archives takes the
    // long-session archive's lock before the short archive's.
    longSessionArchiveSynchronization = 100, // "LongSessionRecordArchive.synchronizationLock"
    shortArchiveOperation = 110, // "ShortRecordArchive.operationLock"
    // The lock of one records root's writers (RootAccess), taken inside
    // either archive lock, never the other way round.
    recordsRootWrite = 120, // "RootAccess.rootLock"

    // Analysis mirror: the compatibility archive's lock, then the analysis
    // repository's process-wide write lock.
    analysisCompatibilityArchive = 200, // "LongSessionAnalysisCompatibilityArchive.lock"
    analysisRepositoryWrite = 210, // "LongSessionAnalysisRepository.writeLock"

    // Long-session transcript store: the provenance append lock, then the
    // (re-entrant) continuation transaction lock.
    provenanceWrite = 300,
    continuationTransaction = 310,

    // Capture pipeline: lifecycle, then the tap gate or the sink, then the
    // writer's admission lock or the health lock.
    pipelineLifecycle = 400,
    pipelineTapGate = 410,
    pipelineSink = 420,
    writerAdmission = 430,
    pipelineHealth = 440,

    // Guards a few fields and calls out to nothing while held.
    leaf = 1000,
};

// The table's name for a rank ("leaf" for leaf locks).
const char* lockRankName(LockRank rank);

// A std::mutex with a place in the lock order; BasicLockable and Lockable, so
// std::lock_guard, std::unique_lock and std::scoped_lock work with it.
// try_lock() cannot deadlock, so it skips the order check (it still counts
// as held for later checks).
class OrderedMutex {
public:
    // `name` (a string literal) appears in the assertion message; by default
    // the rank's own name.
    explicit OrderedMutex(LockRank rank, const char* name = nullptr);

    OrderedMutex(const OrderedMutex&) = delete;
    OrderedMutex& operator=(const OrderedMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    LockRank rank() const { return m_rank; }
    const char* name() const { return m_name; }

private:
    std::mutex m_mutex;
    const LockRank m_rank;
    const char* const m_name;
};

// The re-entrant form: the thread that holds it may take it again (the order
// check only applies to its first, outermost lock).
class OrderedRecursiveMutex {
public:
    explicit OrderedRecursiveMutex(LockRank rank, const char* name = nullptr);

    OrderedRecursiveMutex(const OrderedRecursiveMutex&) = delete;
    OrderedRecursiveMutex& operator=(const OrderedRecursiveMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    LockRank rank() const { return m_rank; }
    const char* name() const { return m_name; }

private:
    std::recursive_mutex m_mutex;
    const LockRank m_rank;
    const char* const m_name;
};

} // namespace velmora
