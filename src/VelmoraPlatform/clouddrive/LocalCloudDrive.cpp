#include "VelmoraPlatform/clouddrive/LocalCloudDrive.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/DirectoryMonitor.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// A marker holds a UUID; anything much larger is not one of ours.
constexpr qint64 kMarkerMaxBytes = 4096;
constexpr std::chrono::seconds kMarkerLockPatience { 10 };

QString cleanedRootVariable()
{
    const QString value = qEnvironmentVariable(LocalCloudDrive::kRootVariable.data());
    return value.isEmpty() ? QString() : QDir::cleanPath(value);
}

bool isInside(const QString& path, const QString& folder)
{
    return path.startsWith(folder + QLatin1Char('/'));
}

// The lock every process of the user takes to make a drive's marker.
std::expected<UniqueFd, FileError> lockMarker(const QString& root)
{
    auto folder = AppFolders(AppFolderRoots::fromSystem()).sharedLockFolder();
    if (!folder)
        return std::unexpected(folder.error());
    return PosixFile::lockFileExclusive(
        PosixFile::join(*folder, AppFolders::lockFileName(QStringLiteral("cloud"), root)), kMarkerLockPatience);
}

LocalCloudDrive::Identity judge(const std::expected<QByteArray, FileError>& bytes)
{
    using State = CloudIdentityState;
    if (!bytes) {
        if (bytes.error().isNoSuchFile())
            return { State::unavailable, {} };
        TROVLOG_WARNING(Trovlog::general, "LocalCloudDrive: identity marker unreadable: %s",
            bytes.error().logDescription());
        return { State::identityUnreadable, {} };
    }
    // Exactly the UUID: no line end, no spaces, nothing around it.
    if (bytes->size() != 36 || !UuidText::parse(QString::fromLatin1(*bytes))) {
        TROVLOG_WARNING(Trovlog::general, "LocalCloudDrive: identity marker is not a UUID (%lld bytes)",
            qlonglong(bytes->size()));
        return { State::identityInvalid, {} };
    }
    return { State::signedIn, *bytes };
}

// Makes the marker when there is none: staged under its fixed staging name
// and moved in without replacing, so a reader never sees half a marker and a
// marker another machine synced in meanwhile wins. The lock makes any staging
// file found a dead writer's, which goes first.
void createMarker(int rootFd, const QString& root)
{
    auto lock = lockMarker(root);
    if (!lock) {
        TROVLOG_WARNING(Trovlog::general, "LocalCloudDrive: marker not made: %s", lock.error().logDescription());
        return;
    }
    const QString name = LocalCloudDrive::kIdentityMarkerName.toString();
    struct stat st { };
    if (::fstatat(rootFd, PosixFile::encode(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return;
    AtomicWriteOptions options;
    options.staging = StagingName::fixedUnderLock;
    const QByteArray bytes = UuidText::format(QUuid::createUuid()).toLatin1();
    if (auto created = AtomicFile::createAt(rootFd, name, bytes, options, root); !created && !created.error().isFileExists())
        TROVLOG_WARNING(Trovlog::general, "LocalCloudDrive: marker not made: %s", created.error().logDescription());
}

// A staging file of the marker left by a process that died while making it.
void clearMarkerLeftover(int rootFd, const QString& root)
{
    const QByteArray staging = PosixFile::encode(AtomicFile::fixedStagingName(LocalCloudDrive::kIdentityMarkerName.toString()));
    struct stat st { };
    if (::fstatat(rootFd, staging.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return;
    if (auto lock = lockMarker(root))
        ::unlinkat(rootFd, staging.constData(), 0);
}

// The marker at a root; made first when `create` and there is none.
LocalCloudDrive::Identity markerAt(const QString& root, bool create)
{
    auto rootFd = PosixFile::openDirectory(root);
    if (!rootFd)
        return {};
    const QString name = LocalCloudDrive::kIdentityMarkerName.toString();
    auto bytes = PosixFile::readFileAt(rootFd->get(), name, root, kMarkerMaxBytes);
    if (create) {
        clearMarkerLeftover(rootFd->get(), root);
        if (!bytes && bytes.error().isNoSuchFile()) {
            createMarker(rootFd->get(), root);
            bytes = PosixFile::readFileAt(rootFd->get(), name, root, kMarkerMaxBytes);
        }
    }
    return judge(bytes);
}

// Runs a directory monitor on a thread of its own, for as long as it lives.
class MonitorThread : public CloudDriveObservation {
public:
    MonitorThread(const QString& name, const QString& folder, Clock& clock, DirectoryMonitor::Options options,
        std::function<void()> onChange)
        : m_executor(name)
    {
        m_executor.post([this, folder, &clock, options = std::move(options), onChange = std::move(onChange)] {
            if (m_stopped)
                return;
            m_monitor = std::make_unique<DirectoryMonitor>(folder, clock, options);
            QObject::connect(m_monitor.get(), &DirectoryMonitor::changed, m_monitor.get(), onChange);
            m_monitor->start();
            onChange();
        });
    }

    ~MonitorThread() override
    {
        m_executor.sync([this] {
            m_stopped = true;
            m_monitor.reset();
        });
    }

private:
    SerialExecutor m_executor;
    // Touched on the executor's thread only.
    bool m_stopped = false;
    std::unique_ptr<DirectoryMonitor> m_monitor;
};

// The items below `scope` with the suffix, and how many the walk had to
// leave out for their names: files with the suffix and folders, whose records
// cannot be listed.
std::vector<CloudDriveItem> gather(const QString& scope, const QString& nameSuffix, int& skippedItems)
{
    std::vector<CloudDriveItem> items;
    skippedItems = 0;
    // Walked again at every change: the scan logs what changed instead.
    DirectoryWalkOptions options;
    options.logSkippedNames = false;
    const auto walked = DirectoryWalker::walk(scope, options);
    if (!walked)
        return items;
    for (const WalkEntry& entry : walked->skipped) {
        if (entry.stamp.kind == FileStamp::Kind::directory
            || (entry.stamp.kind == FileStamp::Kind::regular
                && entry.name.endsWith(nameSuffix, Qt::CaseInsensitive)))
            ++skippedItems;
    }
    for (const WalkEntry& entry : walked->entries) {
        if (entry.stamp.kind != FileStamp::Kind::regular
            || !entry.name.endsWith(nameSuffix, Qt::CaseInsensitive))
            continue;
        CloudDriveItem item;
        item.path = scope + QLatin1Char('/') + entry.relativePath;
        item.modifiedAt = entry.stamp.modificationDate();
        // Everything in the folder is on this device and as uploaded as the
        // sync client will make it.
        item.isDownloaded = true;
        item.isUploaded = true;
        item.downloadProgress = 1.0;
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

std::optional<QString> LocalCloudDrive::root()
{
    const QString path = cleanedRootVariable();
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    const auto stamp = FileStamp::read(path, true);
    if (!stamp || stamp->kind != FileStamp::Kind::directory)
        return std::nullopt;
    return path;
}

LocalCloudDrive::Identity LocalCloudDrive::identity()
{
    const auto drive = root();
    if (!drive)
        return {};
    return markerAt(*drive, true);
}

std::optional<QByteArray> LocalCloudDrive::identityData()
{
    const Identity current = identity();
    if (current.state != CloudIdentityState::signedIn)
        return std::nullopt;
    return current.data;
}

LocalCloudDrive::Identity LocalCloudDrive::readIdentity(const QString& root)
{
    return markerAt(root, false);
}

CloudDrive LocalCloudDrive::operations(Clock& clock)
{
    return operations(clock, Timing {});
}

CloudDrive LocalCloudDrive::operations(Clock& clock, Timing timing)
{
    CloudDrive drive;
    drive.containerPath = []() -> std::optional<QString> {
        const auto drive = root();
        if (!drive)
            return std::nullopt;
        return *drive + QLatin1Char('/') + kContainerFolderName;
    };
    drive.identityData = [] { return identityData(); };
    drive.identityState = [] { return identity().state; };
    drive.observeIdentity
        = [&clock, timing](std::function<void()> changed) -> std::unique_ptr<CloudDriveObservation> {
        // The folder named now: a drive that goes away and comes back under
        // the same name is watched throughout.
        const QString folder = cleanedRootVariable();
        if (folder.isEmpty())
            return std::make_unique<CloudDriveObservation>();
        DirectoryMonitor::Options options;
        options.debounce = timing.debounce;
        options.rescanInterval = timing.identityRescanInterval;
        options.fallbackRescanInterval = timing.fallbackRescanInterval;
        // Only the marker matters: the root's own entries.
        options.skipFolder = [](const WalkEntry&) { return true; };
        // Starting to observe is a use of the drive and makes the marker; the
        // checks afterwards only read, so a marker a sync client briefly takes
        // away is never replaced by one of ours. The first identity is read
        // before this returns, so no change made afterwards is missed.
        const auto signedIn = [](const LocalCloudDrive::Identity& identity) -> std::optional<QByteArray> {
            if (identity.state != CloudIdentityState::signedIn)
                return std::nullopt;
            return identity.data;
        };
        auto last = std::make_shared<std::optional<QByteArray>>(
            root() == folder ? signedIn(markerAt(folder, true)) : std::nullopt);
        auto check = [folder, last, signedIn, changed = std::move(changed)] {
            std::optional<QByteArray> now = root() == folder ? signedIn(markerAt(folder, false)) : std::nullopt;
            if (now == *last)
                return;
            *last = std::move(now);
            changed();
        };
        return std::make_unique<MonitorThread>(
            QStringLiteral("Velmora.CloudIdentity"), folder, clock, std::move(options), std::move(check));
    };
    drive.startMetadataScan = [&clock, timing](const QString& scope, const QString& nameSuffix,
                                  CloudDrive::Received received) -> std::unique_ptr<CloudDriveObservation> {
        const QString folder = QDir::cleanPath(scope);
        DirectoryMonitor::Options options;
        options.debounce = timing.debounce;
        options.rescanInterval = timing.rescanInterval;
        options.fallbackRescanInterval = timing.fallbackRescanInterval;
        // Runs on the monitor's thread only.
        auto loggedSkipped = std::make_shared<int>(0);
        auto publish = [folder, nameSuffix, received = std::move(received), loggedSkipped] {
            // A drive that went away says nothing of its files: an empty
            // list would read as every record deleted.
            const auto drive = root();
            if (!drive || (folder != *drive && !isInside(folder, *drive))) {
                TROVLOG_WARNING(Trovlog::general, "LocalCloudDrive: the drive of %s is unavailable", folder);
                received({}, false, CloudScanReport { 0, false });
                return;
            }
            int skipped = 0;
            auto items = gather(folder, nameSuffix, skipped);
            if (skipped != *loggedSkipped) {
                TROVLOG_WARNING(Trovlog::general,
                    "LocalCloudDrive: %d items below %s left out of the scan: names not valid UTF-8", skipped,
                    folder);
                *loggedSkipped = skipped;
            }
            received(std::move(items), true, CloudScanReport { skipped, true });
        };
        return std::make_unique<MonitorThread>(
            QStringLiteral("Velmora.CloudMetadata"), folder, clock, std::move(options), std::move(publish));
    };
    drive.downloadStatus = [](const QString& path) -> std::optional<CloudDownloadStatus> {
        const auto drive = root();
        const QString cleaned = QDir::cleanPath(path);
        if (!drive || !isInside(cleaned, *drive) || !FileStamp::read(cleaned))
            return std::nullopt;
        return CloudDownloadStatus::current;
    };
    drive.startDownloading = [](const QString&) -> std::expected<void, FileError> { return {}; };
    drive.unresolvedConflictVersions
        = [](const QString&) -> std::expected<std::vector<CloudConflictVersion>, FileError> {
        return std::vector<CloudConflictVersion> {};
    };
    drive.hasUnresolvedConflicts = [](const QString&) -> std::expected<bool, FileError> { return false; };
    drive.resolveConflictVersions
        = [](const QString& path,
              const std::vector<QByteArray>& identifiers) -> std::expected<void, FileError> {
        if (identifiers.empty())
            return {};
        // There are never versions to resolve.
        return std::unexpected(FileError::make(FileErrorCode::NSFileNoSuchFileError, path));
    };
    return drive;
}

} // namespace velmora
