/*
 * Keeps runs and their artifact bytes in one map ordered by key, each operation holding the same
 * lock from its lookup to its return. Creation has to come first for a key: updates, loads and
 * artifact writes fail with invalidRun until then, and again once the run has been trimmed.
 * Trimming happens inside creation alone and chooses by status, session and age, so the status and
 * `updatedAt` that updates write affect how long a run is kept. A trimmed run takes its artifacts
 * with it.
 */
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace velmora {

namespace {

bool isPublishable(const LongSessionAnalysisRun& run)
{
    return run.kind == LongSessionAnalysisRunKind::postMeeting
        || run.kind == LongSessionAnalysisRunKind::postPersonal;
}

// A completed result still to be published. Only the latest publishable run
// of its session can be: each such run that starts takes the session's
// pending place.
bool awaitsActivation(const LongSessionAnalysisRun& run)
{
    // `activationStatus` is optional, and an absent one compares unequal to pending, so a
    // completed run without a status is not held back for activation.
    return isPublishable(run) && run.status == LongSessionAnalysisRunStatus::completed
        && run.activationStatus == LongSessionAnalysisActivationStatus::pending;
}

// The key ends with "#" and the 36 characters of the run's UUID.
constexpr qsizetype kRunIDSuffixLength = 36;

// The key without its run id: the same for every run of one session.
QStringView sessionPart(const QString& key)
{
    // A 50-character key gives its first 14 characters, the "#" included; a key shorter than the
    // suffix gives an empty view, not a negative length. The view points into `key`, which must
    // outlive it.
    return QStringView(key).first(std::max<qsizetype>(key.size() - kRunIDSuffixLength, 0));
}

} // namespace

LongSessionAnalysisRunTable::LongSessionAnalysisRunTable(LanguageProvider interfaceLanguage)
    : m_interfaceLanguage(std::move(interfaceLanguage))
    , m_writeLock(LockRank::analysisRepositoryWrite, "LongSessionAnalysisRepository.writeLock")
{
}

std::expected<void, LongSessionAnalysisRunTable::Error> LongSessionAnalysisRunTable::create(
    const QString& key, LongSessionAnalysisRun run)
{
    std::lock_guard lock(m_writeLock);
    if (m_inMemoryRuns.contains(key))
        return std::unexpected(Error::invalidRun());
    // The insertion number is taken only once the key is known to be free; a higher one means a
    // later creation.
    m_inMemoryRuns.emplace(key, InMemoryRunState { std::move(run), {}, m_nextInsertion++ });
    trimInMemoryRunsIfNeeded();
    return {};
}

std::expected<void, LongSessionAnalysisRunTable::Error> LongSessionAnalysisRunTable::update(
    const QString& key, LongSessionAnalysisRun run)
{
    std::lock_guard lock(m_writeLock);
    const auto entry = m_inMemoryRuns.find(key);
    if (entry == m_inMemoryRuns.end())
        return std::unexpected(Error::invalidRun());
    // Only the record changes: the insertion number stays, so an update does not make an older run
    // the latest of its session.
    entry->second.run = std::move(run);
    return {};
}

std::expected<LongSessionAnalysisRun, LongSessionAnalysisRunTable::Error> LongSessionAnalysisRunTable::load(
    const QString& key) const
{
    std::lock_guard lock(m_writeLock);
    const auto entry = m_inMemoryRuns.find(key);
    if (entry == m_inMemoryRuns.end())
        return std::unexpected(Error::invalidRun());
    return entry->second.run;
}

std::expected<void, LongSessionAnalysisRunTable::Error> LongSessionAnalysisRunTable::storeArtifact(
    const QString& key, const QString& name, QByteArray bytes)
{
    std::lock_guard lock(m_writeLock);
    const auto entry = m_inMemoryRuns.find(key);
    if (entry == m_inMemoryRuns.end())
        return std::unexpected(Error::invalidRun());
    entry->second.artifacts.insert_or_assign(name, std::move(bytes));
    return {};
}

std::optional<QByteArray> LongSessionAnalysisRunTable::artifactBytes(
    const QString& key, const QString& name) const
{
    std::lock_guard lock(m_writeLock);
    const auto entry = m_inMemoryRuns.find(key);
    if (entry == m_inMemoryRuns.end())
        return std::nullopt;
    const auto artifact = entry->second.artifacts.find(name);
    if (artifact == entry->second.artifacts.end())
        return std::nullopt;
    return artifact->second;
}

QList<LongSessionAnalysisRunTable::StoredRun> LongSessionAnalysisRunTable::storedRuns(
    const QString& keyPrefix) const
{
    QList<StoredRun> runs;
    std::lock_guard lock(m_writeLock);
    for (const auto& [key, entry] : m_inMemoryRuns) {
        // A prefix match alone would also take the runs of a session folder
        // whose name extends this one's with "#...".
        if (key.size() != keyPrefix.size() + kRunIDSuffixLength || !key.startsWith(keyPrefix))
            continue;
        qint64 bytes = 0;
        for (const auto& [name, artifact] : entry.artifacts)
            bytes += artifact.size();
        runs.append(StoredRun { entry.run.providerGroup, entry.run.status, bytes });
    }
    return runs;
}

void LongSessionAnalysisRunTable::trimInMemoryRunsIfNeeded()
{
    if (m_inMemoryRuns.size() <= kRetainedRunCount)
        return;
    // The latest publishable run of each session, by when it was added.
    std::map<QStringView, quint64> latestPublishable;
    // This pass must finish before candidates are chosen, since a later run of the same session
    // may sit anywhere in key order. The views used as map keys stay valid because nothing is
    // erased until both passes are done.
    for (const auto& [key, entry] : m_inMemoryRuns) {
        if (!isPublishable(entry.run))
            continue;
        quint64& latest = latestPublishable[sessionPart(key)];
        latest = std::max(latest, entry.insertion);
    }
    using Entry = std::map<QString, InMemoryRunState>::iterator;
    std::vector<Entry> candidates;
    for (auto entry = m_inMemoryRuns.begin(); entry != m_inMemoryRuns.end(); ++entry) {
        const LongSessionAnalysisRun& run = entry->second.run;
        if (isActive(run.status))
            continue;
        // With pending completed runs added as 3 and 5 in one session, the latest is 5: run 3
        // becomes a candidate and run 5 is kept. A later publishable run counts whatever its
        // status, so a running or failed one displaces run 3 too.
        if (awaitsActivation(run) && latestPublishable[sessionPart(entry->first)] == entry->second.insertion)
            continue;
        candidates.push_back(entry);
    }
    // Oldest first; runs of the same instant in the order they were added.
    std::stable_sort(candidates.begin(), candidates.end(), [](Entry left, Entry right) {
        if (left->second.run.updatedAt != right->second.run.updatedAt)
            return left->second.run.updatedAt < right->second.run.updatedAt;
        return left->second.insertion < right->second.insertion;
    });
    std::size_t excess = m_inMemoryRuns.size() - kRetainedRunCount;
    for (Entry entry : candidates) {
        if (excess == 0)
            break;
        // Erasing from a std::map leaves iterators to other entries valid, so the rest of
        // `candidates` stays usable. With 18 runs the excess is 2 and the two oldest candidates
        // go; with a single candidate, 17 runs remain.
        m_inMemoryRuns.erase(entry);
        --excess;
    }
}

} // namespace velmora
