/*
 * Keeps the museum's rules, sources, last snapshot and derived insights in memory and mirrors them
 * in files beside the rules file. An edit goes through update, which rebuilds the index from the
 * sources already held, saves the rules and only then replaces the state in memory; the larger
 * index cache is merely marked outdated and written later. File stamps decide whether a held copy
 * still matches the disk. Nothing here locks, so calls must come one at a time.
 */
#include "VelmoraTrovik/museum/store/DiziRedizoStoreCore.h"

#include "VelmoraTrovik/museum/store/MuseumWorkspaceFile.h"

#include "VelmoraTrovik/museum/index/MuseumIndexBuild.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordEdits.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordPalette.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordRecommendations.h"
#include "VelmoraTrovik/museum/store/MuseumIndexCacheFile.h"
#include "VelmoraTrovik/museum/store/MuseumStoreScanHelpers.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ResidentPages.h"
#include "VelmoraBase/text/LexicalTagger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace velmora {

namespace {

using MuseumStore::DerivedInsightsMap;
using MuseumStore::Stamp;

constexpr QStringView kDerivedSessionsFolder = u"DerivedSessions";
constexpr QStringView kEmbeddingsCacheFileName = u"viewpoint-embeddings-v1.json";

QString joined(const QString& folder, QStringView name)
{
    return folder + u'/' + name.toString();
}

// Follows symbolic links, so a link whose target is gone counts as missing.
bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

// Creates each missing folder of `path` private to the user.
Result<void> createPrivateFolders(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    // Starts past the leading slash so that the first prefix is not empty: "/a/b" gives "/a", then
    // "/a/b", and at = 5 ends the loop.
    qsizetype at = clean.startsWith(u'/') ? 1 : 0;
    while (at <= clean.size()) {
        qsizetype next = clean.indexOf(u'/', at);
        if (next < 0)
            next = clean.size();
        const QString prefix = clean.left(next);
        // A folder that is already there passes as EEXIST and keeps its own permissions; the mode
        // applies only to one created here.
        if (!prefix.isEmpty() && ::mkdir(PosixFile::encode(prefix).constData(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::write, prefix)));
        at = next + 1;
    }
    return {};
}

// The ids whose entries differ between two maps.
MuseumStringSet changedIDs(const DerivedInsightsMap& before, const DerivedInsightsMap& after)
{
    // With a and b before, and a changed b and a new c after, the result is a (gone), b (differs)
    // and c (added).
    MuseumStringSet ids;
    for (const auto& [id, entry] : before) {
        const auto found = after.find(id);
        if (found == after.end() || !(found->second == entry))
            ids.insert(id);
    }
    for (const auto& [id, entry] : after) {
        if (!before.contains(id))
            ids.insert(id);
    }
    return ids;
}

} // namespace

// The initializers read m_setup, as the parameter has been moved from. Giving either a rules path
// or a short root turns the configured library off.
DiziRedizoStoreCore::DiziRedizoStoreCore(DiziRedizoStoreSetup setup)
    : m_setup(std::move(setup))
    , m_rulesPath(m_setup.rulesPath.value_or(joined(m_setup.museumFolder, MuseumRulesFile::kFileName)))
    , m_usesConfiguredLibrary(!m_setup.rulesPath && !m_setup.shortRoot)
{
}

const Calendar& DiziRedizoStoreCore::calendar() const
{
    // Built at the first call and reused from then on, so a const method may fill it.
    if (!m_calendar)
        m_calendar.emplace(Calendar::current(m_setup.clock));
    return *m_calendar;
}

QString DiziRedizoStoreCore::museumFolder() const
{
    // Taken from the rules path rather than from the setup's folder, so a rules path given
    // explicitly takes the caches, insights, workspace and derived sessions along with it.
    return QFileInfo(m_rulesPath).path();
}

QString DiziRedizoStoreCore::indexCachePath() const
{
    return joined(museumFolder(), MuseumIndexCacheFile::kFileName);
}

QString DiziRedizoStoreCore::derivedInsightsPath() const
{
    return joined(museumFolder(), MuseumStore::DerivedInsightsFile::kFileName);
}

QString DiziRedizoStoreCore::workspacePath() const
{
    return joined(museumFolder(), MuseumWorkspaceFile::kFileName);
}

QString DiziRedizoStoreCore::derivedSessionsRoot() const
{
    return joined(museumFolder(), kDerivedSessionsFolder);
}

QString DiziRedizoStoreCore::embeddingsCachePath() const
{
    return joined(museumFolder(), kEmbeddingsCacheFileName);
}

// The pending index cache is written first because it is encoded from the very fields cleared
// below. The rules stay in memory; the next cachedSnapshot has to go back to the file.
void DiziRedizoStoreCore::releaseSourceCache()
{
    (void)writeOutdatedIndexCache();
    m_searchForms.clear();
    m_sources.clear();
    // clear can keep the list's capacity, so the memory itself is given back here.
    m_sources.squeeze();
    m_lastSnapshot.reset();
    m_sessionCache.clear();
    m_recordCache.clear();
    m_derivedInsights.reset();
    m_derivedInsightsStamp.reset();
    m_sessionPurposeByID.clear();
}

std::optional<LongSessionPromptPurpose> DiziRedizoStoreCore::promptPurposeHint(const QString& sourceID) const
{
    // Answers from memory alone: after releaseSourceCache there is no hint until the map is filled
    // again, for example from the persisted index cache.
    const auto found = m_sessionPurposeByID.find(sourceID);
    if (found == m_sessionPurposeByID.end())
        return std::nullopt;
    return found->second;
}

void DiziRedizoStoreCore::invalidateSourcesCache(const MuseumStringSet& sourceIDs)
{
    invalidate(sourceIDs);
}

// Matches on the id inside the cached value, not on the map's key, so both caches are walked in
// full. The sources and the last snapshot are left as they are.
void DiziRedizoStoreCore::invalidate(const MuseumStringSet& sourceIDs)
{
    if (sourceIDs.empty())
        return;
    std::erase_if(
        m_sessionCache, [&](const auto& entry) { return sourceIDs.contains(entry.second.value.id); });
    std::erase_if(m_recordCache, [&](const auto& entry) { return sourceIDs.contains(entry.second.id); });
}

// Returns a copy of the insights, reading the file again only when its stamp has moved. Whatever
// differs from the map held before also drops out of the session and record caches.
DerivedInsightsMap DiziRedizoStoreCore::loadDerivedInsightsMap()
{
    const QString path = derivedInsightsPath();
    const Stamp stamp = Stamp::of(path);
    if (m_derivedInsights && m_derivedInsightsStamp == stamp)
        return *m_derivedInsights;
    // The stamp is taken before the bytes are read: should the file change in between, the older
    // stamp is what is remembered, and the next call reads again.
    m_derivedInsightsStamp = stamp;
    const DerivedInsightsMap previous = m_derivedInsights.value_or(DerivedInsightsMap());
    ++m_derivedInsightsReads;

    std::optional<DerivedInsightsMap> read;
    // With a default stamp nothing is read and no warning is logged; the map simply counts as
    // empty.
    if (stamp != Stamp()) {
        if (const auto bytes = PosixFile::readFile(path)) {
            if (auto decoded = MuseumStore::DerivedInsightsFile::decode(*bytes))
                read = *std::move(decoded);
        }
        if (!read) {
            // Kept until a save would replace it: then it is set aside, so
            // that what it holds is not lost.
            m_unreadableDerivedInsightsStamp = stamp;
            TROVLOG_WARNING(Trovlog::general(),
                "DiziRedizoStore: derived insights unreadable; %zu entries dropped", previous.size());
        }
    }
    // Without a usable file all insights known so far are void, so their ids are invalidated. The
    // empty map is held under the current stamp, which keeps the same bad file from being decoded
    // on each call.
    if (!read) {
        MuseumStringSet ids;
        for (const auto& [id, entry] : previous)
            ids.insert(id);
        invalidate(ids);
        m_derivedInsights = DerivedInsightsMap();
        return {};
    }
    m_unreadableDerivedInsightsStamp.reset();
    // On a first load the previous map is empty, so all ids just read count as changed.
    invalidate(changedIDs(previous, *read));
    m_derivedInsights = *read;
    return *std::move(read);
}

// Replaces the whole file and updates the copy in memory only once that has succeeded. Encoding
// comes before any rename, so a map that cannot be encoded leaves the existing file where it is.
Result<void> DiziRedizoStoreCore::writeDerivedInsights(const DerivedInsightsMap& map)
{
    if (auto created = createPrivateFolders(museumFolder()); !created)
        return created;
    auto bytes = MuseumStore::DerivedInsightsFile::encode(map);
    if (!bytes)
        return std::unexpected(bytes.error());
    const QString path = derivedInsightsPath();
    // Moves only the file that failed to decode, recognised by its stamp.
    if (m_unreadableDerivedInsightsStamp && Stamp::of(path) == *m_unreadableDerivedInsightsStamp) {
        const QString aside = path + QStringLiteral(".unreadable-")
            + m_setup.clock.wallNow().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        // Refuses to overwrite: if a file with the same second in its name exists, the save fails
        // and both files stay.
        if (auto moved = AtomicRename::renameNoReplace(path, aside); !moved)
            return std::unexpected(Error(moved.error()));
        TROVLOG_WARNING(
            Trovlog::general(), "DiziRedizoStore: unreadable derived insights set aside before saving");
        m_unreadableDerivedInsightsStamp.reset();
    }
    if (auto written = AtomicFile::replace(path, *bytes); !written)
        return std::unexpected(Error(written.error()));
    m_derivedInsights = map;
    // Stamps the file just written, so that the next load takes the map from memory instead of
    // reading it back.
    m_derivedInsightsStamp = Stamp::of(path);
    return {};
}

// Loads first, so that entries changed on disk since the last read are carried over rather than
// overwritten. The caches are invalidated only after the write; a failed save leaves that entry's
// cached values in place.
Result<void> DiziRedizoStoreCore::saveDerivedInsights(
    const QString& sourceID, const MuseumStore::DerivedRecordInsights& entry)
{
    DerivedInsightsMap map = loadDerivedInsightsMap();
    map[sourceID] = entry;
    if (auto written = writeDerivedInsights(map); !written)
        return written;
    invalidate({ sourceID });
    return {};
}

Result<void> DiziRedizoStoreCore::removeDerivedInsights(const MuseumStringSet& sourceIDs)
{
    if (sourceIDs.empty())
        return {};
    DerivedInsightsMap map = loadDerivedInsightsMap();
    const auto removed
        = std::erase_if(map, [&](const auto& entry) { return sourceIDs.contains(entry.first); });
    // Nothing to write when no id had an entry, but the caches for those ids are dropped all the
    // same.
    if (removed == 0) {
        invalidate(sourceIDs);
        return {};
    }
    if (auto written = writeDerivedInsights(map); !written)
        return written;
    invalidate(sourceIDs);
    return {};
}

// Gives the library path an index cache must carry to be accepted. A short root wins; a rules path
// given without one yields nullopt, and so does a configured library with no root. The nullopt is
// compared like a path, so it matches a cache that was also saved without one.
std::optional<QString> DiziRedizoStoreCore::expectedLibraryPath() const
{
    // Cleaned as the refresh cleans the root it scans and keys the cache
    // with, so that a root written with a trailing slash finds its cache.
    if (!m_usesConfiguredLibrary)
        return m_setup.shortRoot ? std::optional<QString>(QDir::cleanPath(*m_setup.shortRoot)) : std::nullopt;
    if (!m_setup.configuredRecordsRoot)
        return std::nullopt;
    // Asked at each call, so a changed setting makes a cache of the former library stop matching.
    const auto root = m_setup.configuredRecordsRoot();
    if (!root)
        return std::nullopt;
    return QDir::cleanPath(*root);
}

// Prefers the snapshot in memory and does not check it against the disk; the file is tried only
// when there is none.
std::optional<MuseumSnapshot> DiziRedizoStoreCore::cachedSnapshot()
{
    if (m_lastSnapshot)
        return m_lastSnapshot;
    if (loadPersistedIndexCache())
        return m_lastSnapshot;
    return std::nullopt;
}

// Fills the state from the index cache file, all or nothing: no member is assigned until the
// content has passed its checks, so a false return leaves memory untouched.
bool DiziRedizoStoreCore::loadPersistedIndexCache()
{
    const QString path = indexCachePath();
    if (!exists(path))
        return false;
    const auto bytes = PosixFile::readFile(path);
    // A failed read is turned into a decode failure, so both take the same path and remove the
    // file, which holds only what can be built again.
    auto decoded = bytes ? MuseumIndexCacheFile::decode(*bytes)
                         : std::expected<MuseumIndexCacheFile::Content, MuseumIndexCacheFile::DecodeFailure>(
                             std::unexpected(MuseumIndexCacheFile::DecodeFailure::notACacheFile));
    if (!decoded) {
        QFile::remove(path);
        TROVLOG_INFO(Trovlog::general(), "DiziRedizoStore: index cache unreadable; removed");
        return false;
    }
    MuseumIndexCacheFile::Content& content = *decoded;
    // A readable cache that belongs to another version, base, library or state of the rules file
    // is ignored but not deleted. The stamp catches rules edited after the cache was written.
    if (content.version != MuseumIndexCacheFile::kVersion || content.basePath != m_setup.base
        || content.libraryPath != expectedLibraryPath() || content.rulesStamp != Stamp::of(m_rulesPath))
        return false;

    MuseumSnapshot snapshot;
    snapshot.rules = content.rules;
    snapshot.topics = std::move(content.topics);
    snapshot.sourceCount = static_cast<int>(content.sources.size());
    snapshot.skippedCount = content.skippedCount;
    // Copied, because the same sources move into m_sources below; topics and folders are needed by
    // the snapshot alone and can be moved.
    snapshot.sources = content.sources;
    snapshot.folders = std::move(content.folders);
    snapshot.shortRecordings = std::move(content.shortRecordings);
    snapshot.includesInstructions = content.includesInstructions;
    snapshot.hiddenShortCount = content.hiddenShortCount;
    m_sources = std::move(content.sources);
    m_rules = std::move(content.rules);
    m_sessionPurposeByID = std::move(content.sessionPurposeByID);
    m_sessionCache = std::move(content.sessionCache);
    m_recordCache = std::move(content.recordCache);
    m_lastSnapshot = std::move(snapshot);
    m_searchForms = std::move(content.searchForms);
    return true;
}

// Returns true when a write was attempted, which does not tell whether the file was replaced.
bool DiziRedizoStoreCore::writeOutdatedIndexCache()
{
    if (!m_indexCacheOutdated)
        return false;
    // A rebuild's discovery read the records on threads of its own: what
    // they freed stays in their arenas, which this thread does not reuse,
    // and would stay resident beside what the cache's encoding takes.
    if (m_outdatedIndexCacheLibraryPath)
        (void)ResidentPages::releaseFreedHeap();
    // The path remembered from a rebuild goes before the present setting, so that the cache is
    // labelled with the library it was made from. An edit sets no such path.
    savePersistedIndexCache(m_outdatedIndexCacheLibraryPath.value_or(expectedLibraryPath()));
    return true;
}

void DiziRedizoStoreCore::savePersistedIndexCache(const std::optional<QString>& libraryPath)
{
    // Without a snapshot and rules there is nothing to encode; the outdated mark stays for a later
    // try.
    if (!m_lastSnapshot || !m_rules)
        return;
    // Cleared before the write, so a failed one is not repeated until something marks the cache
    // again. After an edit that changed the rules file, the older cache carries a former stamp and
    // is ignored on load.
    m_indexCacheOutdated = false;
    m_outdatedIndexCacheLibraryPath.reset();
    MuseumIndexCacheFile::Content content;
    content.basePath = m_setup.base;
    content.libraryPath = libraryPath;
    content.rulesStamp = Stamp::of(m_rulesPath);
    content.rules = *m_rules;
    content.sources = m_sources;
    content.shortRecordings = m_lastSnapshot->shortRecordings;
    content.folders = m_lastSnapshot->folders;
    content.skippedCount = m_lastSnapshot->skippedCount;
    content.includesInstructions = m_lastSnapshot->includesInstructions;
    content.hiddenShortCount = m_lastSnapshot->hiddenShortCount;
    content.topics = m_lastSnapshot->topics;
    content.sessionCache = m_sessionCache;
    content.recordCache = m_recordCache;
    content.sessionPurposeByID = m_sessionPurposeByID;
    content.searchForms = m_searchForms;
    if (!createPrivateFolders(museumFolder()))
        return;
    const QByteArray bytes = MuseumIndexCacheFile::encode(content);
    // An empty encoding is taken as a failure, and the cache file already there is kept.
    if (bytes.isEmpty())
        return;
    (void)AtomicFile::replace(indexCachePath(), bytes);
}

// Writes the rules only if the bytes or the file's stamp differ from the last save. A file changed
// or deleted from outside is therefore written again even when the rules are the same.
Result<void> DiziRedizoStoreCore::save(const MuseumRules& rules)
{
    auto bytes = MuseumRulesFile::encode(rules);
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    // An edit that changes nothing the file holds leaves the file alone.
    if (m_savedRules && m_savedRules->bytes == *bytes && m_savedRules->stamp == Stamp::of(m_rulesPath)
        && m_savedRules->stamp != Stamp())
        return {};
    if (auto created = createPrivateFolders(museumFolder()); !created)
        return created;
    if (auto written = AtomicFile::replace(m_rulesPath, *bytes); !written)
        return std::unexpected(Error(written.error()));
    m_savedRules = SavedRules { *std::move(bytes), Stamp::of(m_rulesPath) };
    return {};
}

// A missing, unreadable or undecodable file gives an empty workspace without an error. Nothing is
// held in memory, so each call reads the file.
MuseumWorkspace DiziRedizoStoreCore::loadWorkspace() const
{
    const auto bytes = PosixFile::readFile(workspacePath());
    if (!bytes)
        return {};
    return MuseumWorkspaceFile::decode(*bytes).value_or(MuseumWorkspace {});
}

Result<void> DiziRedizoStoreCore::saveWorkspace(const MuseumWorkspace& workspace)
{
    if (auto created = createPrivateFolders(museumFolder()); !created)
        return created;
    // Encoded before the file is touched, so a failure here keeps the workspace saved earlier.
    auto bytes = MuseumWorkspaceFile::encode(workspace);
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    if (auto written = AtomicFile::replace(workspacePath(), *bytes); !written)
        return std::unexpected(Error(written.error()));
    return {};
}

// Works on copies of the rules and search forms and commits them only after the rules are saved,
// so an error at any step leaves the former rules, snapshot and forms in use. Sources are not
// scanned again.
Result<MuseumSnapshot> DiziRedizoStoreCore::update(const MuseumRules& edited)
{
    if (edited.version != MuseumRules::kVersion)
        return std::unexpected(Error(FileError::make(FileErrorCode::NSFileWriteUnknownError)));
    MuseumRules working = edited;

    // A keyword the user touched is no longer the automatic choice.
    std::map<QString, const MuseumKeyword*> current;
    // The map points into m_rules, which must not change until the loop below is done.
    if (m_rules) {
        for (const MuseumKeyword& keyword : m_rules->keywords)
            current.emplace(keyword.id, &keyword);
    }
    for (MuseumKeyword& keyword : working.keywords) {
        if (keyword.automaticallySelected != true)
            continue;
        // A keyword with an unknown id counts as touched too. One that was chosen automatically
        // and goes from enabled to disabled loses the mark; one sent back with the same name,
        // aliases, enabled and pendingReview values keeps it.
        const auto found = current.find(keyword.id);
        const bool unchanged = found != current.end() && found->second->name == keyword.name
            && found->second->aliases == keyword.aliases && found->second->enabled == keyword.enabled
            && found->second->pendingReview == keyword.pendingReview;
        if (!unchanged)
            keyword.automaticallySelected = false;
    }

    // Discovery runs when it is switched on or when the verb setting flips while it is on.
    // Renaming a keyword with both settings unchanged does not start it.
    const bool discovers = working.discoversKeywords
        && (!m_rules || !m_rules->discoversKeywords || m_rules->includesVerbs != working.includesVerbs);
    if (discovers) {
        LexicalTagger tagger;
        const MuseumStringSet hotwords = MuseumStore::configuredHotwords(m_setup.defaults);
        if (auto discovered
            = MuseumIndex::discover(m_sources, working, hotwords, tagger, CancellationToken());
            !discovered)
            return std::unexpected(discovered.error());
    }
    // Comes after discovery, so that keywords it has added are covered as well.
    MuseumKeywordPalette::assign(working);

    const int skipped = m_lastSnapshot ? m_lastSnapshot->skippedCount : 0;
    // Handed over as a copy, because a build that fails must not disturb the forms that go with
    // the current snapshot.
    MuseumIndex::SearchForms forms = m_searchForms;
    auto built = MuseumIndex::rebuilt(
        m_lastSnapshot.value_or(MuseumSnapshot()), m_sources, working, skipped, forms, CancellationToken());
    if (!built)
        return std::unexpected(built.error());
    // An edit does not look at the disk for folders, so they are carried over from the last
    // snapshot, like the skipped count.
    built->folders = m_lastSnapshot ? m_lastSnapshot->folders : QStringList();
    // Last step that can fail, and so placed ahead of the assignments: memory never runs ahead of
    // the rules file.
    if (auto saved = save(working); !saved)
        return std::unexpected(saved.error());
    m_rules = std::move(working);
    m_lastSnapshot = *built;
    m_searchForms = std::move(forms);
    TROVLOG_INFO(Trovlog::general(), "DiziRedizoStore: rules updated; %lld keywords, discovery %d",
        qint64(m_rules->keywords.size()), int(discovers));
    // The cache is many times the rules' size; writing it on every edit
    // would cost the edit more than its index.
    m_indexCacheOutdated = true;
    // The snapshot was copied into m_lastSnapshot above, so this one can be moved out.
    return *std::move(built);
}

// Gives the stamps in a fixed order, six for the session's own files and a seventh for a linked
// record. Absent files keep their place, so a raw.edited.txt that appears changes the third stamp
// and shifts no other.
QList<Stamp> DiziRedizoStoreCore::sessionStamps(
    const QString& directory, const std::optional<QString>& linkedRecord)
{
    static const QStringList names { QStringLiteral("manifest.json"), QStringLiteral("raw.txt"),
        QStringLiteral("raw.edited.txt"), QStringLiteral("raw.edited.pending"),
        QStringLiteral("record-archive.json"), QStringLiteral("record-presentation.json") };
    QList<Stamp> stamps;
    stamps.reserve(7);
    for (const QString& name : names)
        stamps.append(Stamp::of(directory + u'/' + name));
    if (linkedRecord)
        stamps.append(Stamp::of(*linkedRecord));
    return stamps;
}

// Gives the filePath string as stored, without checking that the file exists. A missing or
// unparsable file, or a value that is not a string, such as a number, gives nullopt.
std::optional<QString> DiziRedizoStoreCore::archivedRecordPath(const QString& directory)
{
    const auto bytes = PosixFile::readFile(directory + QStringLiteral("/record-archive.json"));
    if (!bytes)
        return std::nullopt;
    const auto reader = JsonReader::parse(*bytes);
    if (!reader)
        return std::nullopt;
    const QJsonValue path = reader->object().value(QStringLiteral("filePath"));
    if (!path.isString())
        return std::nullopt;
    return path.toString();
}

// Loads the rules once and keeps them. On an error m_rules stays unset, so the next call tries
// again.
Result<void> DiziRedizoStoreCore::ensureRules()
{
    if (m_rules)
        return {};
    if (!exists(m_rulesPath)) {
        // Defaults are held in memory only; no file is created here. A file that exists but cannot
        // be read is an error instead, so that defaults never stand in for it.
        m_rules = MuseumRules::forMissingFile();
        return {};
    }
    const auto bytes = PosixFile::readFile(m_rulesPath);
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    auto decoded = MuseumRulesFile::decode(*bytes);
    if (!decoded)
        return std::unexpected(decoded.error());
    MuseumRules rules = *std::move(decoded);
    // The first keyword generation filled the vocabulary by itself; one the
    // user never shaped is discovered again.
    const bool plain
        = std::all_of(rules.keywords.cbegin(), rules.keywords.cend(), [](const MuseumKeyword& k) {
              return k.enabled && k.aliases.isEmpty() && k.id == MuseumIndex::folded(k.name);
          });
    if (!rules.networkRevision && rules.discoversKeywords && rules.excludedRecords.empty() && plain)
        rules.keywords.clear();
    // Set after the test above, which looks for its absence. It reaches the file only with a save,
    // so until then a later load makes the same decision again.
    rules.networkRevision = MuseumRules::kNetworkRevision;
    // A file from before the bound on proposals can hold tens of thousands;
    // it is cut down once, the user's own keywords untouched.
    if (MuseumKeywordDiscovery::boundPendingProposals(rules)) {
        TROVLOG_INFO(Trovlog::general(), "DiziRedizoStore: proposals cut to %lld",
            qint64(MuseumKeywordDiscovery::kPendingCapacity));
        // A failed save is only logged: the trimmed rules still serve in memory, and the file is
        // trimmed again at the next load.
        if (auto saved = save(rules); !saved)
            TROVLOG_WARNING(Trovlog::general(), "DiziRedizoStore: trimmed rules not saved");
    }
    m_rules = std::move(rules);
    return {};
}

} // namespace velmora
