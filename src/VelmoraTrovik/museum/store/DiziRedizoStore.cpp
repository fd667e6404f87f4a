/*
 * Wraps the synchronous store core in coroutines: a call packs its arguments into a lambda, the
 * serial executor runs it against m_core, and the awaiting caller gets the result back. Once
 * construction is over the core is reached only from that executor, so it needs no lock here. A
 * refresh or an update also leaves a deferred index cache write behind it, and the destructor
 * makes the last such write.
 */
#include "VelmoraTrovik/museum/store/DiziRedizoStore.h"

namespace velmora {

// m_core is declared before the path members, so it is ready when they copy from it. The getters
// then read these copies and stay off the executor's state.
DiziRedizoStore::DiziRedizoStore(DiziRedizoStoreSetup setup)
    : m_core(std::move(setup))
    , m_rulesPath(m_core.rulesPath())
    , m_workspacePath(m_core.workspacePath())
    , m_derivedSessionsRoot(m_core.derivedSessionsRoot())
{
}

QCoro::Task<Result<MuseumSnapshot>> DiziRedizoStore::refresh(CancellationToken cancellation)
{
    auto work = [this, cancellation] {
        Result<MuseumSnapshot> result = m_core.refresh(cancellation);
        scheduleIndexCacheWrite();
        return result;
    };
    co_return co_await m_executor.run(std::move(work));
}

DiziRedizoStore::~DiziRedizoStore()
{
    // Waits for the write while m_core is still alive; it does nothing when the cache is current.
    m_executor.sync([this] { (void)m_core.writeOutdatedIndexCache(); });
}

// Must run on the executor, as the scheduled flag is a plain bool. With three edits queued, the
// first lowers the count to 2 and posts one write behind the third; the others find the flag set,
// and the write then sees 0 and runs once.
void DiziRedizoStore::scheduleIndexCacheWrite()
{
    if (m_indexCacheWriteScheduled || !m_core.indexCacheOutdated())
        return;
    m_indexCacheWriteScheduled = true;
    m_executor.post([this] {
        // Cleared before the count is tested, so that an edit still waiting can post a new write.
        m_indexCacheWriteScheduled = false;
        // A queued edit schedules the write again once it has run.
        if (m_queuedUpdates.load() == 0)
            (void)m_core.writeOutdatedIndexCache();
    });
}

QCoro::Task<Result<MuseumSnapshot>> DiziRedizoStore::update(MuseumRules rules)
{
    // Raised before the work is queued, outside the executor, hence the atomic: a cache write
    // already waiting sees this edit and leaves the writing to it.
    ++m_queuedUpdates;
    auto work = [this, rules = std::move(rules)] {
        --m_queuedUpdates;
        Result<MuseumSnapshot> result = m_core.update(rules);
        scheduleIndexCacheWrite();
        return result;
    };
    co_return co_await m_executor.run(std::move(work));
}

QCoro::Task<std::optional<MuseumSnapshot>> DiziRedizoStore::cachedSnapshot()
{
    auto work = [this] { return m_core.cachedSnapshot(); };
    co_return co_await m_executor.run(std::move(work));
}

QCoro::Task<void> DiziRedizoStore::releaseSourceCache()
{
    auto work = [this] { m_core.releaseSourceCache(); };
    co_await m_executor.run(std::move(work));
}

QCoro::Task<int> DiziRedizoStore::sourceReloadCount()
{
    auto work = [this] { return m_core.sourceReloadCount(); };
    co_return co_await m_executor.run(std::move(work));
}

QCoro::Task<std::optional<LongSessionPromptPurpose>> DiziRedizoStore::promptPurposeHint(QString sourceID)
{
    auto work = [this, sourceID = std::move(sourceID)] { return m_core.promptPurposeHint(sourceID); };
    co_return co_await m_executor.run(std::move(work));
}

QCoro::Task<Result<void>> DiziRedizoStore::saveDerivedInsights(
    QString sourceID, MuseumStore::DerivedRecordInsights entry)
{
    auto work = [this, sourceID = std::move(sourceID), entry = std::move(entry)] {
        return m_core.saveDerivedInsights(sourceID, entry);
    };
    co_return co_await m_executor.run(std::move(work));
}

QCoro::Task<Result<void>> DiziRedizoStore::removeDerivedInsights(MuseumStringSet sourceIDs)
{
    auto work = [this, sourceIDs = std::move(sourceIDs)] { return m_core.removeDerivedInsights(sourceIDs); };
    co_return co_await m_executor.run(std::move(work));
}

QCoro::Task<MuseumStore::DerivedInsightsMap> DiziRedizoStore::snapshotDerivedInsightsMap()
{
    auto work = [this] { return m_core.loadDerivedInsightsMap(); };
    co_return co_await m_executor.run(std::move(work));
}

QCoro::Task<void> DiziRedizoStore::invalidateSourcesCache(MuseumStringSet sourceIDs)
{
    auto work = [this, sourceIDs = std::move(sourceIDs)] { m_core.invalidateSourcesCache(sourceIDs); };
    co_await m_executor.run(std::move(work));
}

QCoro::Task<MuseumWorkspace> DiziRedizoStore::loadWorkspace()
{
    auto work = [this] { return m_core.loadWorkspace(); };
    co_return co_await m_executor.run(std::move(work));
}

QCoro::Task<Result<void>> DiziRedizoStore::saveWorkspace(MuseumWorkspace workspace)
{
    auto work = [this, workspace = std::move(workspace)] { return m_core.saveWorkspace(workspace); };
    co_return co_await m_executor.run(std::move(work));
}

} // namespace velmora
