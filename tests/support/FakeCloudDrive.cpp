/*
 * Plays a cloud drive from memory. operations() returns a set of functions that share one State
 * with the setters, so a test scripts what the drive answers and reads back what was asked of it.
 * Changing the identity or publishing items calls the registered observers and scans at once, on
 * the setter's thread and with the mutex held. Each registration lasts as long as the handle its
 * caller received.
 */
#include "support/FakeCloudDrive.h"

#include <algorithm>

namespace velmora::test {

struct FakeCloudDrive::State {
    struct Scan {
        QString scope;
        QString suffix;
        CloudDrive::Received received;
    };

    // Recursive because callbacks run under the lock and may call the drive again or drop their
    // handle on the same thread.
    mutable std::recursive_mutex mutex;
    std::optional<QString> containerPath;
    std::optional<QByteArray> identity;
    // Unset until the first publish(), which differs from an empty list: a scan started before
    // then hears nothing yet.
    std::optional<std::vector<CloudDriveItem>> published;
    std::map<QString, CloudDownloadStatus> downloadStatus;
    std::map<QString, std::vector<CloudConflictVersion>> conflictVersions;
    std::vector<QString> downloadRequests;
    std::map<QString, std::vector<QByteArray>> resolved;
    // Shared by observers and scans; ids are not reused, so a handle can only remove its own
    // entry.
    int nextId = 0;
    std::map<int, std::function<void()>> identityObservers;
    std::map<int, Scan> scans;

    static std::vector<CloudDriveItem> select(const Scan& scan, const std::vector<CloudDriveItem>& items)
    {
        std::vector<CloudDriveItem> selected;
        for (const CloudDriveItem& item : items) {
            // The added slash keeps sibling folders out: scope "/d/Records" with suffix ".json"
            // takes "/d/Records/a.JSON" but not "/d/Records2/a.json".
            if (item.path.startsWith(scan.scope + QLatin1Char('/'))
                && item.path.endsWith(scan.suffix, Qt::CaseInsensitive))
                selected.push_back(item);
        }
        return selected;
    }
};

namespace {

// Ends one registration when destroyed.
class Registration : public CloudDriveObservation {
public:
    explicit Registration(std::function<void()> end) : m_end(std::move(end)) { }
    ~Registration() override { m_end(); }

private:
    std::function<void()> m_end;
};

} // namespace

FakeCloudDrive::FakeCloudDrive() : m_state(std::make_shared<State>()) { }

CloudDrive FakeCloudDrive::operations() const
{
    CloudDrive drive;
    // The functions capture this pointer and not the fake itself, so they and the handles stay
    // valid after the fake is destroyed.
    const std::shared_ptr<State> state = m_state;
    drive.containerPath = [state] {
        std::lock_guard lock(state->mutex);
        return state->containerPath;
    };
    drive.identityData = [state] {
        std::lock_guard lock(state->mutex);
        // Without a container the identity is withheld, though setIdentity() still stores it and
        // tells the observers.
        return state->containerPath ? state->identity : std::nullopt;
    };
    drive.identityState = [state] {
        std::lock_guard lock(state->mutex);
        if (!state->containerPath)
            return CloudIdentityState::unavailable;
        return state->identity ? CloudIdentityState::signedIn : CloudIdentityState::identityUnreadable;
    };
    drive.observeIdentity = [state](std::function<void()> changed) -> std::unique_ptr<CloudDriveObservation> {
        std::lock_guard lock(state->mutex);
        const int id = ++state->nextId;
        // Only later changes are reported; registering does not call the observer.
        state->identityObservers.emplace(id, std::move(changed));
        return std::make_unique<Registration>([state, id] {
            std::lock_guard lock(state->mutex);
            state->identityObservers.erase(id);
        });
    };
    drive.startMetadataScan = [state](const QString& scope, const QString& suffix,
                                  CloudDrive::Received received) -> std::unique_ptr<CloudDriveObservation> {
        std::lock_guard lock(state->mutex);
        const int id = ++state->nextId;
        // References into a std::map survive inserts, so the callback may start further scans.
        const State::Scan& scan
            = state->scans.emplace(id, State::Scan { scope, suffix, std::move(received) }).first->second;
        // A late scan gets the last published items before its caller holds the handle, with the
        // gathering marked complete.
        if (state->published)
            scan.received(State::select(scan, *state->published), true, CloudScanReport {});
        return std::make_unique<Registration>([state, id] {
            std::lock_guard lock(state->mutex);
            state->scans.erase(id);
        });
    };
    drive.downloadStatus = [state](const QString& path) -> std::optional<CloudDownloadStatus> {
        std::lock_guard lock(state->mutex);
        const auto found = state->downloadStatus.find(path);
        if (found == state->downloadStatus.end())
            return std::nullopt;
        return found->second;
    };
    drive.startDownloading = [state](const QString& path) -> std::expected<void, FileError> {
        std::lock_guard lock(state->mutex);
        // Only noted down: the download status stays as it is until the test sets another.
        state->downloadRequests.push_back(path);
        return {};
    };
    drive.unresolvedConflictVersions
        = [state](const QString& path) -> std::expected<std::vector<CloudConflictVersion>, FileError> {
        std::lock_guard lock(state->mutex);
        const auto found = state->conflictVersions.find(path);
        return found == state->conflictVersions.end() ? std::vector<CloudConflictVersion> {} : found->second;
    };
    // Derived from the scripted versions, as the drive's own flag follows them.
    drive.hasUnresolvedConflicts = [state](const QString& path) -> std::expected<bool, FileError> {
        std::lock_guard lock(state->mutex);
        const auto found = state->conflictVersions.find(path);
        return found != state->conflictVersions.end() && !found->second.empty();
    };
    drive.resolveConflictVersions
        = [state](const QString& path,
              const std::vector<QByteArray>& identifiers) -> std::expected<void, FileError> {
        std::lock_guard lock(state->mutex);
        auto& versions = state->conflictVersions[path];
        // All identifiers are checked before any version is removed, so a failure changes nothing.
        // With versions A and B, resolving A and X fails and leaves both.
        for (const QByteArray& identifier : identifiers) {
            const bool known = std::any_of(versions.begin(), versions.end(),
                [&](const CloudConflictVersion& v) { return v.persistentIdentifier == identifier; });
            if (!known)
                return std::unexpected(FileError::make(FileErrorCode::NSFileNoSuchFileError, path));
        }
        std::erase_if(versions, [&](const CloudConflictVersion& v) {
            return std::find(identifiers.begin(), identifiers.end(), v.persistentIdentifier)
                != identifiers.end();
        });
        // Adds up over calls, and setting new versions does not clear it.
        auto& marked = state->resolved[path];
        marked.insert(marked.end(), identifiers.begin(), identifiers.end());
        return {};
    };
    return drive;
}

void FakeCloudDrive::setContainerPath(std::optional<QString> path)
{
    std::lock_guard lock(m_state->mutex);
    // Does not call the identity observers, although the identity answers depend on this path.
    m_state->containerPath = std::move(path);
}

void FakeCloudDrive::setIdentity(std::optional<QByteArray> identity)
{
    std::lock_guard lock(m_state->mutex);
    // Setting the same identity again is no change and calls nobody.
    if (m_state->identity == identity)
        return;
    m_state->identity = std::move(identity);
    // A copy: an observer may end its registration from inside the call.
    const auto observers = m_state->identityObservers;
    for (const auto& [id, changed] : observers)
        changed();
}

void FakeCloudDrive::publish(std::vector<CloudDriveItem> items, bool initialGatheringComplete)
{
    std::lock_guard lock(m_state->mutex);
    // Stored before the callbacks, so a scan started from inside one gets the new items on
    // starting; not being in the copy below, it is not called a second time.
    m_state->published = items;
    std::vector<State::Scan> scans;
    for (const auto& [id, scan] : m_state->scans)
        scans.push_back(scan);
    for (const State::Scan& scan : scans)
        scan.received(State::select(scan, items), initialGatheringComplete, CloudScanReport {});
}

void FakeCloudDrive::setDownloadStatus(const QString& path, std::optional<CloudDownloadStatus> status)
{
    std::lock_guard lock(m_state->mutex);
    // Without a status the entry goes, and the drive then answers with no status for that path.
    if (status)
        m_state->downloadStatus[path] = *status;
    else
        m_state->downloadStatus.erase(path);
}

void FakeCloudDrive::setConflictVersions(const QString& path, std::vector<CloudConflictVersion> versions)
{
    std::lock_guard lock(m_state->mutex);
    // Replaces the whole list for the path; an empty one reads as no conflicts.
    m_state->conflictVersions[path] = std::move(versions);
}

std::vector<QString> FakeCloudDrive::downloadRequests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->downloadRequests;
}

std::map<QString, std::vector<QByteArray>> FakeCloudDrive::resolved() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->resolved;
}

int FakeCloudDrive::identityObservers() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->identityObservers.size());
}

int FakeCloudDrive::runningScans() const
{
    std::lock_guard lock(m_state->mutex);
    // Falls as handles are destroyed, so a test can see whether a scan was ended.
    return int(m_state->scans.size());
}

} // namespace velmora::test
