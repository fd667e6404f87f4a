/*
 * Reconciles the local correction vocabulary with the library's copy in passes driven by m_loop. A
 * pass gathers the local state into a validated configuration, loads the library's copy on a
 * worker, merges, saves, applies locally and stores the baseline last, so a pass that ends early
 * leaves the previous baseline for the next merge. Change signals from the defaults and the
 * learned store schedule passes, except while m_applyingCloudChanges marks the bridge's own
 * writes. The object may be destroyed during an await, so the lifetime guard is tested before
 * members are used again.
 */
#include "VelmoraTrovik/recordsync/RecordLexiconBridge.h"

#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/recordsync/RecordFolderConfigurationBridge.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Graphemes.h"

#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <map>
#include <set>

namespace velmora {

namespace {

const QString kProfilesKey = QStringLiteral("longSessionFolderLibraryV1");
const QString kAutoCorrectionKey = QStringLiteral("autoCorrectionEnabled");

constexpr qsizetype kMaximumCorrectionText = 256;
constexpr qsizetype kMaximumContextLength = 1'024;
constexpr qsizetype kKeptContexts = 5;
// Larger local counts are clamped to this, while counts below one drop the entry altogether.
constexpr qint64 kMaximumCount = 1'000'000;

using Configuration = RecordLexiconConfiguration;
using KeywordEntry = RecordLexiconConfiguration::KeywordEntry;
using LearnedEntry = RecordLexiconConfiguration::LearnedCorrectionEntry;
using KeywordList = std::vector<KeywordEntry>;

// Returns nothing both for an absent key and for a value that is not a byte array, so callers
// treat a value of another type like a missing one.
std::optional<QByteArray> storedData(const UserDefaults& defaults, const QString& key)
{
    const std::optional<QVariant> value = defaults.object(key);
    if (!value || value->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value->toByteArray();
}

// Converts to UTC and drops the fraction, so 12:00:05.900 becomes 12:00:05.
QDateTime wholeSeconds(const QDateTime& date)
{
    // An invalid date stays invalid instead of being turned into some real moment by the
    // conversion.
    if (!date.isValid())
        return date;
    return QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC);
}

// The limit is measured with Graphemes::count, not in UTF-16 units, so QString::size() may exceed
// the maximum for text that passes.
bool acceptableText(const QString& text, qsizetype maximum)
{
    return !text.contains(QChar(u'\0')) && Graphemes::count(text) <= maximum;
}

// Drops from the front: with seven contexts, mid(2) keeps the last five. The order in which
// callers append therefore decides which contexts remain.
void keepLastContexts(QStringList& contexts)
{
    if (contexts.size() > kKeptContexts)
        contexts = contexts.mid(contexts.size() - kKeptContexts);
}

// A key present in the baseline survives only when both sides still have
// it; a new key survives when either side has it.
bool survives(bool local, bool remote, bool baseline)
{
    return baseline ? (local && remote) : (local || remote);
}

// emplace does not overwrite, so when two entries share a key the first one in the list is the one
// indexed.
template <class Entry, class KeyOf>
std::map<QString, Entry> indexed(const std::vector<Entry>& entries, KeyOf keyOf)
{
    std::map<QString, Entry> index;
    for (const Entry& entry : entries)
        index.emplace(keyOf(entry), entry);
    return index;
}

QString keywordKey(const KeywordEntry& entry)
{
    return Configuration::keywordComparisonKey(entry.text);
}

QString correctionKey(const LearnedEntry& entry)
{
    return entry.correctionKey();
}

// Merges one folder's keywords. An absent folder is passed as an empty list, so deleting a whole
// folder is handled as deleting each of its keywords. The shortcuts return a side's list as it
// stands, keeping its order; only when both sides changed differently are the keywords merged one
// by one.
KeywordList mergedKeywords(const KeywordList& l, const KeywordList& r, const KeywordList& b)
{
    if (l == b)
        return r;
    if (r == b)
        return l;
    if (l == r)
        return l;
    const auto li = indexed(l, keywordKey);
    const auto ri = indexed(r, keywordKey);
    const auto bi = indexed(b, keywordKey);
    KeywordList out;
    std::set<QString> emitted;
    const auto consider = [&](const KeywordEntry& entry) {
        const QString key = keywordKey(entry);
        const auto lf = li.find(key);
        const auto rf = ri.find(key);
        const auto bf = bi.find(key);
        // The survival test comes first, and the insert into emitted then lets a key through once,
        // although a keyword held by both sides is offered twice.
        if (!survives(lf != li.end(), rf != ri.end(), bf != bi.end()) || !emitted.insert(key).second)
            return;
        if (lf != li.end() && rf != ri.end() && bf != bi.end()) {
            // If the local entry still equals the baseline, the remote one carries whatever change
            // there is. Otherwise the local entry wins, even when the remote one changed too.
            const bool unchangedHere
                = lf->second.text == bf->second.text && lf->second.isEnabled == bf->second.isEnabled;
            out.push_back(unchangedHere ? rf->second : lf->second);
        } else if (lf != li.end() && rf != ri.end()) {
            // Both sides added the keyword independently, so there is no baseline to tell which
            // state is newer: the local spelling is kept and the keyword is enabled if either side
            // enabled it.
            out.push_back({ lf->second.text, lf->second.isEnabled || rf->second.isEnabled });
        } else {
            // Only one side has the entry, and survives() admits that only for a key missing from
            // the baseline, so this is a new keyword.
            out.push_back(lf != li.end() ? lf->second : rf->second);
        }
    };
    // Local entries go first, so the result follows the local order and keywords found only on the
    // remote side come after them.
    for (const KeywordEntry& entry : l)
        consider(entry);
    for (const KeywordEntry& entry : r)
        consider(entry);
    return out;
}

// Gives merged corrections one order whichever branch produced them; entries that entryLess ranks
// equal keep their relative order.
std::vector<LearnedEntry> sortedEntries(std::vector<LearnedEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(), Configuration::entryLess);
    return entries;
}

} // namespace

// Members are initialised in declaration order, and m_store and m_baselineKey read m_location, so
// it must stay declared before them. m_loop is declared last and is thus destroyed first, while
// the fields its callback uses still exist.
RecordLexiconBridge::RecordLexiconBridge(Environment environment)
    : m_defaults(environment.defaults)
    , m_learnedStore(environment.learnedStore)
    , m_location(environment.location)
    , m_drive(environment.drive)
    , m_notifications(environment.notifications)
    , m_store(std::make_shared<RecordLexiconConfigurationStore>(m_location, m_drive, environment.root))
    , m_baselineKey(RecordFolderConfigurationBridge::baselineKeyFor(baselineKeyPrefix, m_location))
    , m_loop(environment.clock, [this] { return performSynchronizePass(); })
{
}

RecordLexiconBridge::~RecordLexiconBridge() = default;

// May be called again while running: the observers are attached only if they are not already
// there, so one change does not arrive twice.
void RecordLexiconBridge::start()
{
    m_loop.start();
    if (!m_defaultsObserver)
        m_defaultsObserver = connect(&m_defaults, &UserDefaults::changed, this, [this] { observedChange(); });
    if (!m_learnedObserver.isActive())
        m_learnedObserver = m_notifications.addObserver(LearnedCorrectionStore::kDidChangeNotification, this,
            [this](const Notification&) { observedChange(); });
    // Picks up changes made before the observers were attached, for which no signal will come.
    m_loop.schedule();
}

void RecordLexiconBridge::stop()
{
    m_loop.stop();
    disconnect(m_defaultsObserver);
    // Clearing the handle makes the check in start() true again, so the bridge can be restarted.
    m_defaultsObserver = {};
    m_learnedObserver.reset();
}

void RecordLexiconBridge::observedChange()
{
    // The defaults deliver their changes from the event loop, after the
    // writes that caused them, so the bridge's own writes come back here
    // with the flag clear and lead to one more (normally idle) pass.
    if (!m_applyingCloudChanges)
        m_loop.schedule();
}

QCoro::Task<Result<void>> RecordLexiconBridge::synchronize()
{
    return m_loop.synchronize();
}

// Sorted keys give equal configurations equal bytes, which the pass relies on when it compares the
// stored baseline with the new one.
std::optional<QByteArray> RecordLexiconBridge::encodedBaseline(const Configuration& configuration)
{
    JsonWriter::Options options;
    options.keyOrder = JsonWriter::KeyOrder::sorted;
    options.escapeSlashes = true;
    auto bytes = JsonWriter::write(configuration.toJson(), options);
    if (!bytes)
        return std::nullopt;
    return *bytes;
}

// Builds the local side of the merge. Single entries that do not qualify are left out, while a
// configuration that fails validation as a whole returns an error and ends the pass.
Result<Configuration> RecordLexiconBridge::localConfiguration()
{
    Configuration configuration;
    const LongSessionFolderLibrary::Profiles profiles
        = LongSessionFolderLibrary::decode(storedData(m_defaults, kProfilesKey).value_or(QByteArray()));
    for (const auto& [name, profile] : profiles) {
        if (!Configuration::isValidFolderKey(name))
            continue;
        KeywordList entries;
        for (const LongSessionFolderProfile::Keyword& keyword : profile.keywords) {
            if (const std::optional<QString> text = Configuration::normalizeKeywordText(keyword.text))
                entries.push_back({ *text, keyword.isEnabled });
        }
        // A folder without usable keywords is omitted, matching merge(), which also leaves out
        // empty lists. Otherwise an empty folder and an absent one would compare as different.
        if (!entries.empty())
            configuration.folderKeywords.emplace(name, std::move(entries));
    }
    for (const LearnedCorrectionStore::Entry& entry : m_learnedStore.allEntries()) {
        if (!Configuration::isValidFolderKey(entry.folderName) || entry.source.isEmpty()
            || entry.replacement.isEmpty() || !acceptableText(entry.source, kMaximumCorrectionText)
            || !acceptableText(entry.replacement, kMaximumCorrectionText) || entry.count < 1)
            continue;
        // A count of 2,500,000 is stored as 1,000,000 here. The context list starts empty and is
        // filled below.
        LearnedEntry kept { entry.folderName, entry.source, entry.replacement,
            std::min(entry.count, kMaximumCount), wholeSeconds(entry.firstSeen), wholeSeconds(entry.lastSeen),
            {} };
        for (const QString& context : entry.contexts) {
            if (acceptableText(context, kMaximumContextLength))
                kept.contexts.append(context);
        }
        // Trimming follows the filter, so a rejected context does not use up one of the five
        // places.
        keepLastContexts(kept.contexts);
        configuration.learnedCorrections.push_back(std::move(kept));
    }
    configuration.autoCorrectionEnabled = m_defaults.boolValue(kAutoCorrectionKey);
    const auto valid = configuration.validated();
    if (!valid)
        return std::unexpected(Error(valid.error()));
    return *valid;
}

QCoro::Task<Result<void>> RecordLexiconBridge::performSynchronizePass()
{
    LifetimeGuard guard(this);
    // The raw values are remembered so that the pass can tell, after its awaits, whether the user
    // changed something meanwhile.
    const std::optional<QByteArray> profileData = storedData(m_defaults, kProfilesKey);
    const bool autoCorrection = m_defaults.boolValue(kAutoCorrectionKey);
    const Result<Configuration> local = localConfiguration();
    if (!local)
        co_return std::unexpected(local.error());
    std::optional<Configuration> baseline;
    // A baseline that cannot be decoded counts as none, which leads to the initial merge, where a
    // key missing on one side is not taken as a deletion.
    if (const auto stored = storedData(m_defaults, m_baselineKey)) {
        if (auto decoded = Configuration::fromJson(*stored))
            baseline = std::move(*decoded);
    }

    // The closure owns a share of the store, so the store outlives the bridge if that is destroyed
    // while the worker is still loading.
    auto load = [store = m_store] { return store->load(); };
    const auto loaded = co_await runBlocking(std::move(load));
    // The guard must be tested first, because m_loop belongs to the object that may be gone.
    if (!guard || m_loop.isStopped())
        co_return Result<void> {};
    if (!loaded)
        co_return std::unexpected(loaded.error());
    const std::optional<RecordLexiconConfigurationSnapshot>& snapshot = *loaded;
    // True when the library already has a document but this machine has no usable baseline for it.
    const bool initial = !baseline && snapshot;
    const std::optional<Configuration> remote
        = snapshot ? std::optional<Configuration>(snapshot->configuration) : std::nullopt;
    const auto merged = merge(*local, remote, baseline).validated();
    if (!merged)
        co_return std::unexpected(Error(merged.error()));

    // Unresolved conflicts force a save even when the merged content equals the loaded document.
    if (!snapshot || *merged != snapshot->configuration || snapshot->hasUnresolvedConflicts) {
        const std::optional<QString> revision
            = snapshot ? std::optional<QString>(snapshot->revision) : std::nullopt;
        // The configuration and revision are copied into the closure, so the worker does not read
        // from this coroutine or from the bridge. The revision is the one loaded above, or none
        // when the library had no document.
        auto save = [store = m_store, configuration = *merged, revision] {
            return store->save(configuration, revision);
        };
        const auto saved = co_await runBlocking(std::move(save));
        if (!guard)
            co_return Result<void> {};
        if (!saved)
            co_return std::unexpected(saved.error());
    }
    if (m_loop.isStopped())
        co_return Result<void> {};

    // A local edit while the library was read or written: this merge is
    // stale, so apply nothing and look again.
    const Result<Configuration> now = localConfiguration();
    // Comparing the raw profile bytes also catches edits that localConfiguration() filters out,
    // such as one to a folder whose name is not a valid key.
    if (storedData(m_defaults, kProfilesKey) != profileData
        || m_defaults.boolValue(kAutoCorrectionKey) != autoCorrection || !now || *now != *local) {
        m_loop.requestAnotherPass();
        co_return Result<void> {};
    }

    // The first pass against an existing document applies the result even if it equals the local
    // configuration.
    if (initial || *merged != *local) {
        const Result<void> applied = co_await apply(*merged);
        if (!guard)
            co_return Result<void> {};
        if (!applied)
            co_return applied;
    }

    const std::optional<QByteArray> encoded = encodedBaseline(*merged);
    if (!encoded)
        co_return std::unexpected(Error(RecordLibraryError::invalidDocument()));
    // An unchanged baseline is not rewritten, so it causes no change signal and no further pass.
    if (storedData(m_defaults, m_baselineKey) != encoded) {
        m_applyingCloudChanges = true;
        (void)m_defaults.set(m_baselineKey, *encoded);
        m_applyingCloudChanges = false;
    }
    co_return Result<void> {};
}

// For an iCloud library the account is looked up again right before the local write, since it may
// have changed since the location was resolved. The reference refers to a value in the awaiting
// caller's frame, which stays alive until this returns.
QCoro::Task<Result<void>> RecordLexiconBridge::apply(const Configuration& configuration)
{
    LifetimeGuard guard(this);
    if (m_location.kind == LibraryLocation::Kind::iCloud) {
        auto current = [drive = &m_drive] { return LibraryLocation::currentAccountIdentity(*drive); };
        const std::optional<QString> identity = co_await runBlocking(std::move(current));
        if (!guard)
            co_return Result<void> {};
        // An unknown identity on either side counts as a changed account, so nothing is applied
        // unless both are known and equal.
        if (!m_location.accountIdentity || !identity || *identity != *m_location.accountIdentity)
            co_return std::unexpected(Error(RecordLibraryError::accountChanged()));
    }
    applyLocally(configuration);
    co_return Result<void> {};
}

// Writes the three parts into the defaults and the learned store. It has no await, so the flag is
// raised only within this one uninterrupted call.
void RecordLexiconBridge::applyLocally(const Configuration& configuration)
{
    m_applyingCloudChanges = true;
    const std::optional<QByteArray> stored = storedData(m_defaults, kProfilesKey);
    const QByteArray storedBytes = stored.value_or(QByteArray());
    LongSessionFolderLibrary::Profiles profiles = LongSessionFolderLibrary::decode(storedBytes);

    // The union matters: a folder that exists only locally must be visited as well, so that its
    // keywords are emptied when the configuration no longer lists it.
    std::set<QString> names;
    for (const auto& [name, profile] : profiles)
        names.insert(name);
    for (const auto& [name, entries] : configuration.folderKeywords)
        names.insert(name);
    for (const QString& name : names) {
        // Such names never enter the configuration, so their absence from it means nothing and
        // their profiles stay as they are.
        if (!Configuration::isValidFolderKey(name))
            continue;
        const auto incoming = configuration.folderKeywords.find(name);
        const KeywordList entries
            = incoming == configuration.folderKeywords.end() ? KeywordList() : incoming->second;
        const auto existing = profiles.find(name);
        // Starting from a copy of the existing profile keeps its other fields; only the keywords
        // are replaced below.
        LongSessionFolderProfile profile = existing != profiles.end()
            ? existing->second
            : LongSessionFolderProfile { LongSessionFolderLibrary::validatedIconName(
                                             LongSessionFolderLibrary::defaultIcon(name)),
                  {}, {}, std::nullopt };
        // Keyword ids are not part of the configuration. Matching by comparison key lets a keyword
        // keep its id even if its spelling changed, and only unknown keywords get a new one.
        std::map<QString, QUuid> ids;
        for (const LongSessionFolderProfile::Keyword& keyword : profile.keywords)
            ids.emplace(Configuration::keywordComparisonKey(keyword.text), keyword.id);
        QList<LongSessionFolderProfile::Keyword> keywords;
        for (const KeywordEntry& entry : entries) {
            const auto id = ids.find(Configuration::keywordComparisonKey(entry.text));
            keywords.append(
                { id != ids.end() ? id->second : QUuid::createUuid(), entry.text, entry.isEnabled });
        }
        // An existing profile is kept even with no keywords left, but no new profile is created
        // for an empty list.
        if (existing != profiles.end() || !keywords.isEmpty()) {
            profile.keywords = std::move(keywords);
            profiles[name] = std::move(profile);
        }
    }
    bool changed = false;
    const QByteArray encoded = LongSessionFolderLibrary::encode(profiles);
    if (encoded != storedBytes) {
        (void)m_defaults.set(kProfilesKey, encoded);
        changed = true;
    }
    if (m_defaults.boolValue(kAutoCorrectionKey) != configuration.autoCorrectionEnabled) {
        (void)m_defaults.set(kAutoCorrectionKey, configuration.autoCorrectionEnabled);
        changed = true;
    }
    QList<LearnedCorrectionStore::Entry> learned;
    for (const LearnedEntry& entry : configuration.learnedCorrections)
        learned.append({ entry.folderName, entry.source, entry.replacement, entry.count, entry.firstSeen,
            entry.lastSeen, entry.contexts });
    if (m_learnedStore.replaceAllEntries(learned, false))
        changed = true;
    // Posted once after all parts are written, so receivers do not see new keywords beside old
    // corrections.
    if (changed)
        m_notifications.post(didApplyLexiconNotification,
            { { QStringLiteral("object"), QVariant::fromValue<QObject*>(&m_defaults) } });
    m_applyingCloudChanges = false;
}

// The shortcuts run before the detailed merge and their order matters: the later ones dereference
// remote and baseline, which the first two tests have shown to exist.
Configuration RecordLexiconBridge::merge(const Configuration& local,
    const std::optional<Configuration>& remote, const std::optional<Configuration>& baseline)
{
    // A missing library document is not read as a deletion of everything: the local state stands,
    // even if a baseline exists.
    if (!remote)
        return local;
    if (!baseline)
        return mergeInitialWithoutBaseline(local, *remote);
    if (local == *baseline)
        return *remote;
    if (*remote == *baseline)
        return local;
    if (local == *remote)
        return local;

    Configuration result;
    result.version = 1;
    // With a two-valued switch, two sides that both left the baseline must agree, so no conflict
    // can arise. Baseline on, local off and remote on gives off.
    result.autoCorrectionEnabled = local.autoCorrectionEnabled != baseline->autoCorrectionEnabled
        ? local.autoCorrectionEnabled
        : remote->autoCorrectionEnabled;

    std::set<QString> folders;
    for (const Configuration* side : { &local, &*remote, &*baseline }) {
        for (const auto& [name, entries] : side->folderKeywords)
            folders.insert(name);
    }
    // An absent folder reads as an empty list, so mergedKeywords() needs no separate case for it.
    const auto listOf = [](const Configuration& side, const QString& name) {
        const auto found = side.folderKeywords.find(name);
        return found == side.folderKeywords.end() ? KeywordList() : found->second;
    };
    for (const QString& name : folders) {
        KeywordList merged
            = mergedKeywords(listOf(local, name), listOf(*remote, name), listOf(*baseline, name));
        if (!merged.empty())
            result.folderKeywords.emplace(name, std::move(merged));
    }

    const auto li = indexed(local.learnedCorrections, correctionKey);
    const auto ri = indexed(remote->learnedCorrections, correctionKey);
    const auto bi = indexed(baseline->learnedCorrections, correctionKey);
    std::set<QString> keys;
    for (const auto* index : { &li, &ri, &bi }) {
        for (const auto& [key, entry] : *index)
            keys.insert(key);
    }
    std::vector<LearnedEntry> corrections;
    for (const QString& key : keys) {
        const auto lf = li.find(key);
        const auto rf = ri.find(key);
        const auto bf = bi.find(key);
        const bool hasL = lf != li.end();
        const bool hasR = rf != ri.end();
        const bool hasB = bf != bi.end();
        if (!survives(hasL, hasR, hasB))
            continue;
        // survives() has passed, so if one side lacks the key, the other has it and the baseline
        // does not: this is an addition and the iterator used is valid.
        if (!hasL) {
            corrections.push_back(rf->second);
        } else if (!hasR) {
            corrections.push_back(lf->second);
        } else if (!hasB) {
            // Without a baseline the two counts may include the same events, so the larger is
            // taken, not the sum: 4 and 6 give 6.
            corrections.push_back(
                combineEntries(lf->second, rf->second, std::max(lf->second.count, rf->second.count)));
        } else {
            const LearnedEntry& l = lf->second;
            const LearnedEntry& r = rf->second;
            const LearnedEntry& b = bf->second;
            if (l == b) {
                corrections.push_back(r);
            } else if (r == b) {
                corrections.push_back(l);
            } else if (l == r) {
                corrections.push_back(l);
            } else {
                // Each side's increase over the baseline counts; decreases do not.
                const qint64 count = std::max<qint64>(1,
                    b.count + std::max<qint64>(0, l.count - b.count)
                        + std::max<qint64>(0, r.count - b.count));
                corrections.push_back(combineEntries(l, r, count));
            }
        }
    }
    result.learnedCorrections = sortedEntries(std::move(corrections));
    return result;
}

// Builds a union, since without a baseline a missing entry cannot be told from a deleted one. The
// remote side comes first, and for a keyword on both sides its spelling and enabled state are
// kept.
Configuration RecordLexiconBridge::mergeInitialWithoutBaseline(
    const Configuration& local, const Configuration& remote)
{
    Configuration result;
    result.version = 1;
    result.autoCorrectionEnabled = local.autoCorrectionEnabled || remote.autoCorrectionEnabled;
    result.folderKeywords = remote.folderKeywords;
    for (const auto& [name, entries] : local.folderKeywords) {
        KeywordList list;
        if (const auto found = result.folderKeywords.find(name); found != result.folderKeywords.end())
            list = found->second;
        std::set<QString> noted;
        for (const KeywordEntry& entry : list)
            noted.insert(keywordKey(entry));
        for (const KeywordEntry& entry : entries) {
            // The insert fails both for keywords the remote list has and for repeats within the
            // local list, so either is added once at most.
            if (noted.insert(keywordKey(entry)).second)
                list.push_back(entry);
        }
        if (!list.empty())
            result.folderKeywords[name] = std::move(list);
    }

    std::vector<LearnedEntry> corrections;
    // Holds indexes, not pointers, because push_back may reallocate the vector. Each index is
    // taken before the push and so names the slot about to be filled.
    std::map<QString, std::size_t> positions;
    for (const LearnedEntry& entry : remote.learnedCorrections) {
        if (positions.emplace(correctionKey(entry), corrections.size()).second)
            corrections.push_back(entry);
    }
    for (const LearnedEntry& entry : local.learnedCorrections) {
        const auto found = positions.find(correctionKey(entry));
        if (found != positions.end()) {
            LearnedEntry& theirs = corrections[found->second];
            // The remote entry is the first argument, so local contexts are appended last and are
            // the last to be trimmed.
            theirs = combineEntries(theirs, entry, std::max(theirs.count, entry.count));
        } else {
            positions.emplace(correctionKey(entry), corrections.size());
            corrections.push_back(entry);
        }
    }
    result.learnedCorrections = sortedEntries(std::move(corrections));
    return result;
}

// Texts and folder come from the first entry; the caller works out the count, because the rule
// depends on whether a baseline exists.
RecordLexiconBridge::LearnedEntry RecordLexiconBridge::combineEntries(
    const LearnedEntry& a, const LearnedEntry& b, qint64 count)
{
    LearnedEntry out = a;
    out.count = count;
    for (const QString& context : b.contexts) {
        if (!out.contexts.contains(context))
            out.contexts.append(context);
    }
    // If one entry has contexts 1 to 5 and the other 4, 6 and 7, the joined list is 1 to 7 and 3
    // to 7 remain.
    keepLastContexts(out.contexts);
    // The dates widen to cover both entries: the earlier first sighting and the later last one.
    out.firstSeen = b.firstSeen < a.firstSeen ? b.firstSeen : a.firstSeen;
    out.lastSeen = b.lastSeen >= a.lastSeen ? b.lastSeen : a.lastSeen;
    return out;
}

} // namespace velmora
