#pragma once

#include "VelmoraTrovik/museum/graph/MuseumWorkspace.h"
#include "VelmoraTrovik/museum/index/MuseumIndexBuild.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/store/MuseumStoreRecords.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/dates/Calendar.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class Clock;
class UserDefaults;
struct CloudDrive;

// What the museum store is built from.
struct DiziRedizoStoreSetup {
    // The long-session folders.
    QString base;
    // The museum's own folder ("DiziRedizo" in the application data folder),
    // where the rules file lies unless `rulesPath` names another.
    QString museumFolder;
    std::optional<QString> rulesPath;
    // A records root fixed for this store.
    std::optional<QString> shortRoot;
    // The records root the settings name; used when neither a rules path nor
    // a records root was given.
    std::function<Result<QString>()> configuredRecordsRoot;
    // The folder profiles, the folder order and the default-folder setting.
    const UserDefaults& defaults;
    // Record snapshots and record folders of long sessions.
    const CloudDrive& drive;
    const Clock& clock;
};

// The museum store's state and operations, one call at a time on one
// thread (DiziRedizoStore runs them on its executor). Reads long sessions
// and records, writes only its own folder.
class DiziRedizoStoreCore {
public:
    explicit DiziRedizoStoreCore(DiziRedizoStoreSetup setup);

    const QString& base() const { return m_setup.base; }
    const QString& rulesPath() const { return m_rulesPath; }
    QString museumFolder() const;
    QString indexCachePath() const;
    QString derivedInsightsPath() const;
    QString workspacePath() const;
    QString derivedSessionsRoot() const;
    QString embeddingsCachePath() const;
    bool usesConfiguredLibrary() const { return m_usesConfiguredLibrary; }

    const std::optional<MuseumRules>& rules() const { return m_rules; }
    const QList<MuseumSource>& sources() const { return m_sources; }
    const std::optional<MuseumSnapshot>& lastSnapshot() const { return m_lastSnapshot; }
    const MuseumStore::SessionCacheMap& sessionCache() const { return m_sessionCache; }
    const MuseumStore::RecordCacheMap& recordCache() const { return m_recordCache; }
    // Sessions and records read again from disk by the latest refresh.
    int sourceReloadCount() const { return m_sourceReloadCount; }
    // How often the derived-insights file was read.
    int derivedInsightsReadCount() const { return m_derivedInsightsReads; }

    // Frees the latest build: sources, snapshot, scan caches, derived
    // insights and purposes. The rules stay; no file is touched but an
    // outdated index cache, which is written first.
    void releaseSourceCache();
    std::optional<LongSessionPromptPurpose> promptPurposeHint(const QString& sourceID) const;

    // The derived-insights map, read again only when its file's stamp
    // changed; entries that changed make their sources be read again.
    MuseumStore::DerivedInsightsMap loadDerivedInsightsMap();
    Result<void> saveDerivedInsights(
        const QString& sourceID, const MuseumStore::DerivedRecordInsights& entry);
    Result<void> removeDerivedInsights(const MuseumStringSet& sourceIDs);
    // The next refresh reads these sessions and records again.
    void invalidateSourcesCache(const MuseumStringSet& sourceIDs);

    // Rescans the long sessions and the records and returns the snapshot,
    // rebuilt only where something changed. A rebuild leaves the index cache
    // outdated, to be written by writeOutdatedIndexCache() once the snapshot
    // is shown.
    Result<MuseumSnapshot> refresh(const CancellationToken& cancellation);
    // Normalises edited rules, brings the index over the sources in memory
    // up to date (searching again only the records the edit may change) and
    // writes the rules file. The index cache is left outdated, to be written
    // by writeOutdatedIndexCache(). Never suspends.
    Result<MuseumSnapshot> update(const MuseumRules& rules);
    // Writes the index cache a rebuild or an edit left outdated; nothing
    // otherwise. True when it wrote.
    bool writeOutdatedIndexCache();
    bool indexCacheOutdated() const { return m_indexCacheOutdated; }

    // The canvas workspace file, or the default workspace when it is
    // missing or unusable in any part.
    MuseumWorkspace loadWorkspace() const;
    // Replaces the file atomically; a workspace that cannot be encoded
    // leaves the old file as it was.
    Result<void> saveWorkspace(const MuseumWorkspace& workspace);

    // The latest snapshot, else the one the index cache restores.
    std::optional<MuseumSnapshot> cachedSnapshot();
    bool loadPersistedIndexCache();
    void savePersistedIndexCache(const std::optional<QString>& libraryPath);

    // The stamps of a session folder's six files, then the linked record's.
    static QList<MuseumStore::Stamp> sessionStamps(
        const QString& directory, const std::optional<QString>& linkedRecord);
    // The record named by the folder's "record-archive.json", if any.
    static std::optional<QString> archivedRecordPath(const QString& directory);

private:
    struct ScanResult;

    Result<void> save(const MuseumRules& rules);
    Result<void> ensureRules();
    // The records root of the index cache's key, cleaned as the refresh
    // cleans it.
    std::optional<QString> expectedLibraryPath() const;
    Result<void> writeDerivedInsights(const MuseumStore::DerivedInsightsMap& map);
    void invalidate(const MuseumStringSet& sourceIDs);

    Result<ScanResult> scan(const std::optional<QString>& libraryRoot, const CancellationToken& cancellation);
    Result<MuseumSnapshot> finishRefresh(ScanResult scan, const std::optional<QString>& libraryRoot);

    // The calendar of the record titles, made at the first refresh: its
    // data stays unloaded in an application that never opens the museum.
    const Calendar& calendar() const;

    DiziRedizoStoreSetup m_setup;
    mutable std::optional<Calendar> m_calendar;
    QString m_rulesPath;
    bool m_usesConfiguredLibrary = false;

    std::optional<MuseumRules> m_rules;
    QList<MuseumSource> m_sources;
    std::optional<MuseumSnapshot> m_lastSnapshot;
    // The search forms of m_lastSnapshot's sources, as far as known.
    MuseumIndex::SearchForms m_searchForms;
    bool m_indexCacheOutdated = false;
    // The records root of a rebuild whose index cache is not written yet;
    // absent otherwise, and the cache is written with expectedLibraryPath().
    std::optional<std::optional<QString>> m_outdatedIndexCacheLibraryPath;
    std::optional<MuseumStore::DerivedInsightsMap> m_derivedInsights;
    MuseumStore::PurposeMap m_sessionPurposeByID;
    MuseumStore::SessionCacheMap m_sessionCache;
    MuseumStore::RecordCacheMap m_recordCache;
    std::optional<MuseumStore::Stamp> m_derivedInsightsStamp;
    // The stamp of a derived-insights file that could not be read; it is
    // set aside before a save would replace it.
    std::optional<MuseumStore::Stamp> m_unreadableDerivedInsightsStamp;
    // What the last save wrote, and the file's stamp right after.
    struct SavedRules {
        QByteArray bytes;
        MuseumStore::Stamp stamp;
    };
    std::optional<SavedRules> m_savedRules;
    bool m_retiredEmbeddingCacheChecked = false;
    int m_sourceReloadCount = 0;
    int m_derivedInsightsReads = 0;
};

} // namespace velmora
