#pragma once

#include "VelmoraTrovik/museum/store/DiziRedizoStoreCore.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"

#include <QCoro/QCoroTask>

#include <atomic>

// The idea museum's store: every operation runs, one at a time, on its own
// executor, so callers on the main thread and the insight backfill share
// one state. Built once by the museum's assembly and handed to its users.
namespace velmora {

class DiziRedizoStore {
public:
    explicit DiziRedizoStore(DiziRedizoStoreSetup setup);
    // Writes an index cache that a refresh or edits left outdated.
    ~DiziRedizoStore();

    DiziRedizoStore(const DiziRedizoStore&) = delete;
    DiziRedizoStore& operator=(const DiziRedizoStore&) = delete;

    // Fixed at construction; readable from any thread.
    QString rulesPath() const { return m_rulesPath; }
    QString workspacePath() const { return m_workspacePath; }
    QString derivedSessionsRoot() const { return m_derivedSessionsRoot; }

    QCoro::Task<Result<MuseumSnapshot>> refresh(CancellationToken cancellation = {});
    QCoro::Task<Result<MuseumSnapshot>> update(MuseumRules rules);
    QCoro::Task<std::optional<MuseumSnapshot>> cachedSnapshot();
    QCoro::Task<void> releaseSourceCache();
    QCoro::Task<int> sourceReloadCount();
    QCoro::Task<std::optional<LongSessionPromptPurpose>> promptPurposeHint(QString sourceID);

    QCoro::Task<Result<void>> saveDerivedInsights(QString sourceID, MuseumStore::DerivedRecordInsights entry);
    QCoro::Task<Result<void>> removeDerivedInsights(MuseumStringSet sourceIDs);
    QCoro::Task<MuseumStore::DerivedInsightsMap> snapshotDerivedInsightsMap();
    QCoro::Task<void> invalidateSourcesCache(MuseumStringSet sourceIDs);
    QCoro::Task<MuseumWorkspace> loadWorkspace();
    QCoro::Task<Result<void>> saveWorkspace(MuseumWorkspace workspace);

private:
    // The index cache a refresh or an edit left outdated is written after
    // its answer, and after the last of edits queued one behind another.
    void scheduleIndexCacheWrite();

    DiziRedizoStoreCore m_core;
    // On the executor only.
    bool m_indexCacheWriteScheduled = false;
    std::atomic<int> m_queuedUpdates { 0 };
    const QString m_rulesPath;
    const QString m_workspacePath;
    const QString m_derivedSessionsRoot;
    // Last, so that it stops (running what is queued) before the state goes.
    SerialExecutor m_executor { QStringLiteral("Velmora.DiziRedizoStore") };
};

} // namespace velmora
