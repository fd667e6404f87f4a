#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraTrovik/updater/OperatingSystemVersion.h"
#include "VelmoraTrovik/updater/VelmoraAppBundle.h"
#include "VelmoraTrovik/updater/VelmoraInstallableRelease.h"
#include "VelmoraTrovik/updater/VelmoraReleaseSource.h"
#include "VelmoraTrovik/updater/VelmoraUpdateError.h"

#include <QCoro/QCoroTask>

#include <expected>
#include <optional>

namespace velmora {

class HttpClient;

// The updater's view of the release site before anything is downloaded:
// the signed feed of the newest stable release, and the running
// application's own version. Static operations only; the feed fetch holds no
// state and may run on any thread with an event loop.
class VelmoraReleaseUpdater {
public:
    VelmoraReleaseUpdater() = delete;

    // A fetch stops the process when `http` is missing.
    struct Environment {
        HttpClient* http = nullptr;
        // None in a build without a release site: every fetch fails at once.
        std::optional<VelmoraReleaseSource> source;
    };

    // Fetches the feed and returns the release it offers. invalidResponse
    // when there is no release source (nothing is sent), for any status but
    // 200, an answer that ends off the feed's address (a redirect elsewhere
    // included), an HTML page or a body that is no feed record;
    // noInstallablePackage when the record fails its signature or a rule;
    // the transport failure unchanged otherwise. Nothing is cached or
    // written.
    static QCoro::Task<std::expected<VelmoraInstallableRelease, VelmoraUpdateFailure>> latest(
        Environment environment, OperatingSystemVersion currentOSVersion, CancellationToken cancel = {});

    // The running C library's version, the system version releases are
    // checked against; 0.0.0 when it cannot be read, which fails every
    // release that names a minimum.
    static OperatingSystemVersion currentOSVersion();

    // The bundle's version with its build; nothing when either key is
    // missing or does not parse (a dotted build included).
    static std::optional<VelmoraReleaseVersion> installedVersion(const VelmoraAppBundle& bundle);
    // The installed version's label; else the trimmed version text when it
    // is not empty; else "—".
    static QString installedDisplayVersion(const VelmoraAppBundle& bundle);
};

} // namespace velmora
