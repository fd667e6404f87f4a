#pragma once

#include "VelmoraTrovik/updater/VelmoraReleaseVersion.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace velmora {

// A feed record that passed its signature and every rule: what the download
// step fetches and checks.
struct VelmoraInstallableRelease {
    VelmoraReleaseVersion version; // always without a build
    std::optional<qint64> expectedBuild; // the feed's build, absent when it gave none
    QString assetName; // the package name derived from the version
    QUrl downloadURL;
    qint64 size = 0;
    QString sha256; // 64 lower-case hexadecimal digits

    bool operator==(const VelmoraInstallableRelease&) const = default;
};

} // namespace velmora
