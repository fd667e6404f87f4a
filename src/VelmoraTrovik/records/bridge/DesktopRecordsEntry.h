#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The "Velmora Records" entry on the desktop, which may be a folder or a
// link into the cloud drive's folder. Stateless; any thread.
class DesktopRecordsEntry {
public:
    // True when the item at the path is a symbolic link whose destination,
    // read with backslashes as slashes and taken from the link's folder,
    // lies in the cloud drive's folder; false for anything else, also when
    // there is no cloud drive or the link cannot be read.
    static bool isCloudContainerSymlink(const QString& path, const std::optional<QString>& cloudContainer);
};

} // namespace velmora
