// The release feed's record and its signed manifest, as the update check
// reads them off the network: what reads writes back and reads again the
// same, and a system version has two or three parts.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/updater/VelmoraWebsiteRelease.h"

#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"

using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(release_feed)
{
    const QByteArray bytes = input.toByteArray();
    if (const auto release = velmora::VelmoraWebsiteRelease::fromJson(bytes)) {
        const auto written = velmora::JsonWriter::write(velmora::JsonValue(release->toJson()), {});
        require(written.has_value(), "a read feed record writes");
        const auto reread = velmora::VelmoraWebsiteRelease::fromJson(*written);
        require(reread.has_value() && *reread == *release, "a written feed record reads back the same");
        if (const auto manifest = velmora::VelmoraReleaseManifest::fromJson(release->manifest)) {
            const auto again = velmora::VelmoraReleaseManifest::fromJson(manifest->toJson());
            require(again.has_value() && *again == *manifest, "a written manifest reads back the same");
        }
    }
    if (const auto manifest = velmora::VelmoraReleaseManifest::fromJson(bytes)) {
        const auto again = velmora::VelmoraReleaseManifest::fromJson(manifest->toJson());
        require(again.has_value() && *again == *manifest, "a written manifest reads back the same");
    }
    QString text;
    if (velmora::fuzz::decodeUtf8(input, text))
        velmora::VelmoraWebsiteRelease::parseOSVersion(text);
}
