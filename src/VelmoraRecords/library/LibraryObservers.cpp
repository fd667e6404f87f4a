/*
 * Watches a library from two sides: the folder tree through a directory monitor, and the cloud
 * drive through a metadata scan. Each passes what it finds to a callback given at construction and
 * reports nothing until start is called. The scan's items are converted and filtered by root
 * before they are handed on.
 */
#include "VelmoraRecords/library/LibraryObservers.h"

#include "VelmoraBase/files/CanonicalPath.h"

namespace velmora {

namespace {

const QString kRecentlyDeleted = QStringLiteral(".RecentlyDeleted");

} // namespace

LibraryFilePresenter::LibraryFilePresenter(const QString& rootPath, Clock& clock, Changed changed)
    : m_monitor(rootPath, clock, options())
{
    QObject::connect(&m_monitor, &DirectoryMonitor::changed, &m_monitor,
        [changed = std::move(changed)](const DirectoryChange& change) { changed(change); });
}

LibraryFilePresenter::~LibraryFilePresenter() = default;

void LibraryFilePresenter::start()
{
    m_monitor.start();
}

DirectoryMonitor::Options LibraryFilePresenter::options()
{
    DirectoryMonitor::Options options;
    options.debounce = kBatchingInterval;
    // Keeps the longest wait from being shorter than the batching interval, whatever default the
    // options bring.
    options.maxWait = std::max<Clock::Duration>(options.maxWait, kBatchingInterval);
    options.skipFolder = [](const WalkEntry& folder) {
        return folder.name.startsWith(QLatin1Char('.')) && folder.name != kRecentlyDeleted;
    };
    return options;
}

CloudMetadataMonitor::CloudMetadataMonitor(
    const QString& rootPath, const CloudDrive& drive, Received received)
    : m_rootPath(CanonicalPath::standardized(rootPath)), m_drive(drive), m_received(std::move(received))
{
}

CloudMetadataMonitor::~CloudMetadataMonitor()
{
    stop();
}

void CloudMetadataMonitor::start()
{
    // Does nothing if the drive offers no scan function.
    if (m_scan || !m_drive.startMetadataScan)
        return;
    // The callback holds copies of the root and the receiver, not the monitor itself, because it
    // runs on the scan's thread.
    m_scan = m_drive.startMetadataScan(m_rootPath, QStringLiteral(".md"),
        [root = m_rootPath, received = m_received](
            std::vector<CloudDriveItem> items, bool initialGatheringComplete, const CloudScanReport& report) {
            std::vector<CloudDocumentMetadata> records;
            records.reserve(items.size());
            for (const CloudDriveItem& item : items) {
                if (auto metadata = CloudMetadataMonitor::metadata(item, root))
                    records.push_back(std::move(*metadata));
            }
            // Called even if no item passed the filter, so an empty list and the two flags still
            // reach the receiver.
            received(std::move(records), initialGatheringComplete, report.driveAvailable);
        });
}

void CloudMetadataMonitor::stop()
{
    m_scan.reset();
}

std::optional<CloudDocumentMetadata> CloudMetadataMonitor::metadata(
    const CloudDriveItem& item, const QString& rootPath)
{
    const QString path = CanonicalPath::standardized(item.path);
    // The added slash keeps out siblings with the same beginning: for the root "/a/lib",
    // "/a/lib2/x.md" is rejected.
    if (item.path.isEmpty() || !path.startsWith(CanonicalPath::standardized(rootPath) + QLatin1Char('/')))
        return std::nullopt;
    CloudDocumentMetadata metadata;
    // Keeps the drive's own spelling of the path; the standardized form serves only for the
    // comparison.
    metadata.path = item.path;
    metadata.modifiedAt = item.modifiedAt.isValid() ? item.modifiedAt : distantPast();
    metadata.isDownloaded = item.isDownloaded;
    metadata.hasConflict = item.hasUnresolvedConflicts;
    metadata.isUploaded = item.isUploaded;
    metadata.isUploading = item.isUploading;
    metadata.downloadProgress = item.downloadProgress;
    return metadata;
}

QDateTime CloudMetadataMonitor::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace velmora
