#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/DirectoryMonitor.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace velmora {

// Reports changes anyone makes in a library's folder tree: records written,
// added, removed or moved by other programs, sync clients or the library
// itself. A directory monitor over the root, batching bursts for 0.6 s, that
// leaves hidden folders alone except the recently-deleted folder. Confined to
// the thread that made it (the library's); `changed` runs there.
class LibraryFilePresenter {
public:
    // How long a burst of changes is gathered into one notice.
    static constexpr Clock::Duration kBatchingInterval = std::chrono::milliseconds(600);

    // `change.rootMoved` says that the folder at the root's path is no longer
    // the one that was there: moved away, removed or replaced.
    using Changed = std::function<void(const DirectoryChange& change)>;

    // The clock must outlive the presenter.
    LibraryFilePresenter(const QString& rootPath, Clock& clock, Changed changed);
    ~LibraryFilePresenter();

    LibraryFilePresenter(const LibraryFilePresenter&) = delete;
    LibraryFilePresenter& operator=(const LibraryFilePresenter&) = delete;

    void start();

    // The monitor's settings: hidden folders other than the recently-deleted
    // one are neither watched nor walked.
    static DirectoryMonitor::Options options();

private:
    DirectoryMonitor m_monitor;
};

// The cloud drive's view of a library's records: which files it holds, and
// whether each is downloaded, uploaded or in conflict. A metadata scan of the
// drive over the root for names ending in ".md" in any letter case; each
// result set is passed on whole, with whether the initial gathering is
// complete. `received` runs on the scan's own thread. Made and ended on the
// library's thread.
class CloudMetadataMonitor {
public:
    // `driveAvailable` false: the drive itself has gone, and the empty list
    // says nothing of the files.
    using Received = std::function<void(
        std::vector<CloudDocumentMetadata> items, bool initialGatheringCompleted, bool driveAvailable)>;

    // The drive must outlive the monitor.
    CloudMetadataMonitor(const QString& rootPath, const CloudDrive& drive, Received received);
    CloudMetadataMonitor(const QString& rootPath, const CloudDrive&& drive, Received received) = delete;
    ~CloudMetadataMonitor();

    CloudMetadataMonitor(const CloudMetadataMonitor&) = delete;
    CloudMetadataMonitor& operator=(const CloudMetadataMonitor&) = delete;

    // A second start while the scan runs does nothing.
    void start();
    // No `received` call begins after it returns; start() begins afresh.
    void stop();

    // What one reported item says of a record below `rootPath`; none for an
    // item outside it. An unknown change date is the distant past.
    static std::optional<CloudDocumentMetadata> metadata(const CloudDriveItem& item, const QString& rootPath);
    // 0001-01-01 00:00:00 UTC: earlier than any date a file can carry.
    static QDateTime distantPast();

private:
    QString m_rootPath;
    const CloudDrive& m_drive;
    Received m_received;
    std::unique_ptr<CloudDriveObservation> m_scan;
};

} // namespace velmora
