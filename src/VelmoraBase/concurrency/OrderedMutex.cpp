/*
 * Mutex wrappers that, in debug builds, abort the program when a thread blocks on locks in an
 * order that could deadlock. Each thread keeps its own list of held locks; lock() checks the new
 * rank against that list before it waits, and every successful acquisition adds an entry that
 * unlock() removes. With QT_NO_DEBUG the list and the checks are gone, and what remains is the
 * underlying mutexes plus the owner id of the timed one.
 */
#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/concurrency/OrderedTimedMutex.h"

#include <QtGlobal>

#include <algorithm>
#include <vector>

namespace velmora {

const char* lockRankName(LockRank rank)
{
    switch (rank) {
    case LockRank::longSessionArchiveSynchronization:
        return "LongSessionRecordArchive.synchronizationLock";
    case LockRank::shortArchiveOperation:
        return "ShortRecordArchive.operationLock";
    case LockRank::recordsRootWrite:
        return "RootAccess.rootLock";
    case LockRank::analysisCompatibilityArchive:
        return "LongSessionAnalysisCompatibilityArchive.lock";
    case LockRank::analysisRepositoryWrite:
        return "LongSessionAnalysisRepository.writeLock";
    case LockRank::provenanceWrite:
        return "provenanceWriteLock";
    case LockRank::continuationTransaction:
        return "continuationTransactionLock";
    case LockRank::pipelineLifecycle:
        return "lifecycleLock";
    case LockRank::pipelineTapGate:
        return "tapGateLock";
    case LockRank::pipelineSink:
        return "sinkLock";
    case LockRank::writerAdmission:
        return "admissionLock";
    case LockRank::pipelineHealth:
        return "healthLock";
    case LockRank::leaf:
        return "leaf";
    }
    return "unknown";
}

namespace {

#ifndef QT_NO_DEBUG
struct HeldLock {
    const void* mutex;
    LockRank rank;
    const char* name;
};

// The locks this thread holds, in the order it took them.
thread_local std::vector<HeldLock> t_held;

bool holds(const void* mutex)
{
    return std::any_of(t_held.begin(), t_held.end(), [mutex](const HeldLock& h) { return h.mutex == mutex; });
}

// Compares with every held lock, not just the latest, since try_lock() may have added a lower rank
// after a higher one. Equal ranks fail too: while rank 3 is held, taking 3 or 2 aborts and taking
// 4 passes.
void checkOrder(LockRank rank, const char* name)
{
    for (const HeldLock& held : t_held) {
        if (held.rank >= rank) {
            qFatal("Lock order violated: taking %s (rank %d) while holding %s (rank %d)", name,
                static_cast<int>(rank), held.name, static_cast<int>(held.rank));
        }
    }
}

void noteTaken(const void* mutex, LockRank rank, const char* name)
{
    t_held.push_back({ mutex, rank, name });
}

void noteReleased(const void* mutex)
{
    // Locks may be released in any order; drop the latest entry for this one.
    for (auto it = t_held.rbegin(); it != t_held.rend(); ++it) {
        if (it->mutex == mutex) {
            // A reverse iterator's base() points one element past it, so the iterator is advanced
            // first: for the entry at index 2, it.base() is index 3 and std::next(it).base() is
            // index 2.
            t_held.erase(std::next(it).base());
            return;
        }
    }
}
#endif

} // namespace

OrderedMutex::OrderedMutex(LockRank rank, const char* name)
    : m_rank(rank), m_name(name ? name : lockRankName(rank))
{
}

void OrderedMutex::lock()
{
#ifndef QT_NO_DEBUG
    // Checked before blocking, so a wrong order is reported instead of hanging in m_mutex.lock().
    checkOrder(m_rank, m_name);
#endif
    m_mutex.lock();
#ifndef QT_NO_DEBUG
    noteTaken(this, m_rank, m_name);
#endif
}

bool OrderedMutex::try_lock()
{
    if (!m_mutex.try_lock())
        return false;
#ifndef QT_NO_DEBUG
    // Taking it without waiting needs no order check, but it is still noted, so that later lock()
    // calls are checked against it.
    noteTaken(this, m_rank, m_name);
#endif
    return true;
}

void OrderedMutex::unlock()
{
#ifndef QT_NO_DEBUG
    noteReleased(this);
#endif
    m_mutex.unlock();
}

OrderedTimedMutex::OrderedTimedMutex(LockRank rank, const char* name)
    : m_rank(rank), m_name(name ? name : lockRankName(rank))
{
}

void OrderedTimedMutex::lock()
{
#ifndef QT_NO_DEBUG
    checkOrder(m_rank, m_name);
#endif
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
#ifndef QT_NO_DEBUG
    noteTaken(this, m_rank, m_name);
#endif
}

bool OrderedTimedMutex::try_lock()
{
    if (!m_mutex.try_lock())
        return false;
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
#ifndef QT_NO_DEBUG
    noteTaken(this, m_rank, m_name);
#endif
    return true;
}

bool OrderedTimedMutex::try_lock_for(std::chrono::milliseconds patience)
{
    // A bounded wait cannot deadlock, so, as try_lock(), it skips the order
    // check.
    if (!m_mutex.try_lock_for(patience))
        return false;
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
#ifndef QT_NO_DEBUG
    noteTaken(this, m_rank, m_name);
#endif
    return true;
}

void OrderedTimedMutex::unlock()
{
#ifndef QT_NO_DEBUG
    noteReleased(this);
#endif
    // Cleared while the mutex is still held: after m_mutex.unlock() this store could wipe the id
    // of the next owner.
    m_owner.store(std::thread::id(), std::memory_order_relaxed);
    m_mutex.unlock();
}

OrderedRecursiveMutex::OrderedRecursiveMutex(LockRank rank, const char* name)
    : m_rank(rank), m_name(name ? name : lockRankName(rank))
{
}

void OrderedRecursiveMutex::lock()
{
#ifndef QT_NO_DEBUG
    // Taking a mutex this thread already holds would fail against its own equal rank, so only the
    // outermost lock() is checked.
    if (!holds(this))
        checkOrder(m_rank, m_name);
#endif
    m_mutex.lock();
#ifndef QT_NO_DEBUG
    // Nested locks add one entry each, so holds() stays true until the last matching unlock().
    noteTaken(this, m_rank, m_name);
#endif
}

bool OrderedRecursiveMutex::try_lock()
{
    if (!m_mutex.try_lock())
        return false;
#ifndef QT_NO_DEBUG
    noteTaken(this, m_rank, m_name);
#endif
    return true;
}

void OrderedRecursiveMutex::unlock()
{
#ifndef QT_NO_DEBUG
    noteReleased(this);
#endif
    m_mutex.unlock();
}

} // namespace velmora
