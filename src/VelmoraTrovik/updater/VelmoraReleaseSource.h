#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace velmora {

// Where releases come from and who signs them: the origin of the release
// site (scheme, host and, in tests, a port; never a path) and the Ed25519
// public key of the release signer. Every host test of the feed compares with
// this origin.
struct VelmoraReleaseSource {
    QUrl site;
    QByteArray publicKey; // 32 bytes

    // The download page: "<site>/velmora/".
    QUrl websiteURL() const;
    // The feed: "<site>/velmora/releases/linux-<arch>/latest.json".
    QUrl releaseURL() const;
    // The site with this path and nothing else.
    QUrl urlWithPath(const QString& path) const;

    // "/velmora/releases/linux-<arch>/", where the feed and the packages lie.
    static QString releasesPath();
    // The processor architecture releases are built for: the running one.
    static QString architecture();

    // The source this build was configured with; none when it was built
    // without a release site and key, so it never looks for updates.
    static std::optional<VelmoraReleaseSource> builtIn();

    bool operator==(const VelmoraReleaseSource&) const = default;
};

} // namespace velmora
