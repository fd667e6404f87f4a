#pragma once

#include "VelmoraBase/files/CloudDrive.h"

#include <map>
#include <memory>
#include <mutex>

namespace velmora::test {

// A cloud drive whose account, reported files, download states and conflict
// versions the test sets by hand. Callbacks (identity changes, scan results)
// run synchronously on the thread that calls the setter. The operations keep
// the fake's state alive, so they may outlive the fake object.
class FakeCloudDrive {
public:
    FakeCloudDrive();

    CloudDrive operations() const;

    // None: no cloud drive (and no identity).
    void setContainerPath(std::optional<QString> path);
    // Tells every identity observer when the identity differs from before.
    void setIdentity(std::optional<QByteArray> identity);
    // Delivers the items below each running scan's scope whose names end with
    // its suffix; remembered for scans started later, which get them at once
    // as a completed gathering.
    void publish(std::vector<CloudDriveItem> items, bool initialGatheringComplete = true);
    void setDownloadStatus(const QString& path, std::optional<CloudDownloadStatus> status);
    void setConflictVersions(const QString& path, std::vector<CloudConflictVersion> versions);

    std::vector<QString> downloadRequests() const;
    // The identifiers each successful resolve marked, per path.
    std::map<QString, std::vector<QByteArray>> resolved() const;
    int identityObservers() const;
    int runningScans() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace velmora::test
