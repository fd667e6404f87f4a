#pragma once

#include "VelmoraTrovik/updater/OperatingSystemVersion.h"
#include "VelmoraTrovik/updater/VelmoraInstallableRelease.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace velmora {

class JsonObject;
struct VelmoraReleaseSource;

// The signed part of a feed record: what the release signer vouches for.
// Its bytes are the JSON object exactly as signed.
struct VelmoraReleaseManifest {
    static constexpr const char* kAppId = "com.velmora.app";

    QString appId;
    QString version;
    std::optional<qint64> build;
    QString arch;
    std::optional<QString> assetName;
    qint64 size = 0;
    QString sha256;
    std::optional<QString> minimumSystemVersion;

    // Nothing when the bytes are not a JSON object with these keys and types.
    static std::optional<VelmoraReleaseManifest> fromJson(const QByteArray& bytes);
    // Compact JSON, keys in the order above, absent values left out.
    QByteArray toJson() const;

    bool operator==(const VelmoraReleaseManifest&) const = default;
};

// The release feed's record of the newest stable release, as the site
// serves it. Unknown keys are ignored; a missing required key or a value of
// the wrong type makes the record undecodable. `manifest` and `signature`
// carry the signed copy of the fields that decide what is installed.
struct VelmoraWebsiteRelease {
    std::optional<qint64> schemaVersion;
    QString version;
    std::optional<qint64> build;
    QString channel;
    std::optional<QString> assetName;
    QUrl downloadURL;
    qint64 size = 0;
    QString sha256;
    std::optional<QString> minimumSystemVersion;
    std::optional<QString> publishedAt; // carried, never interpreted
    std::optional<QUrl> releasePageURL;
    std::optional<bool> draft;
    std::optional<bool> prerelease;
    QByteArray manifest; // the manifest's bytes (Base64 in the feed)
    QByteArray signature; // Ed25519 over those bytes (Base64 in the feed)

    static std::optional<VelmoraWebsiteRelease> fromJson(const QByteArray& body);
    JsonObject toJson() const;

    // The release this record offers, or nothing when the signature does
    // not verify with the source's key, the signed manifest is not for this
    // application and architecture or differs from the record, or any rule
    // of the record fails. Pure.
    std::optional<VelmoraInstallableRelease> installableRelease(
        const VelmoraReleaseSource& source, const OperatingSystemVersion& currentOSVersion) const;

    // Two or three dot-separated ASCII numbers (major, minor, optional
    // patch); a bare major gives nothing.
    static std::optional<OperatingSystemVersion> parseOSVersion(QStringView text);

    bool operator==(const VelmoraWebsiteRelease&) const = default;
};

} // namespace velmora
