#pragma once

#include <QString>

namespace velmora {

// Where long sessions live. Sessions an earlier version kept in the shared
// temporary folder are not moved in on this platform: another user could
// have planted them there.
struct SessionArtifactRetention {
    // "Velmora/LongSessions" in `applicationSupport` (the user's data folder,
    // QStandardPaths::GenericDataLocation); one folder per session, named by
    // its UUID.
    static QString longSessionBaseDirectory(const QString& applicationSupport);
};

} // namespace velmora
