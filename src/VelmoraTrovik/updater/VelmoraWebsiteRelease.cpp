/*
 * Decodes the release feed's record and its signed manifest from JSON, writes both back, and
 * decides whether the record may be installed. Decoding checks only that required keys are
 * present, types fit and URLs parse; the values are judged later, in installableRelease. That
 * method verifies the signature over the manifest's raw bytes, demands that the signed fields
 * equal the record's own, then applies the remaining rules. Every refusal is an empty optional
 * with no reason attached, so a caller cannot tell a bad signature from a system that is too old.
 */
#include "VelmoraTrovik/updater/VelmoraWebsiteRelease.h"

#include "VelmoraBase/hash/Base64.h"
#include "VelmoraBase/hash/Ed25519.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraTrovik/updater/VelmoraReleaseSource.h"

namespace velmora {

namespace {

constexpr qint64 kLargestPackage = 2'000'000'000;

// Reads each member into its field and remembers whether any failed, so a
// record decodes as a whole or not at all.
class FieldReader {
public:
    explicit FieldReader(const JsonReader& reader) : m_reader(reader) { }
    // The reader is held by reference, so this deleted overload makes passing a temporary a
    // compile error instead of a dangling reference.
    explicit FieldReader(const JsonReader&& reader) = delete;

    bool failed() const { return m_failed; }

    // A failed read yields a default value, such as an empty string or 0, that looks like real
    // data, so failed() must be checked before anything read is used. The flag is never reset: a
    // later good read cannot hide an earlier bad one.
    template <class T> T required(QStringView key)
    {
        JsonReadResult<T> value = m_reader.required<T>(key);
        if (!value) {
            m_failed = true;
            return T();
        }
        return std::move(*value);
    }

    template <class T> std::optional<T> optional(QStringView key)
    {
        JsonReadResult<std::optional<T>> value = m_reader.optional<T>(key);
        if (!value) {
            m_failed = true;
            return std::nullopt;
        }
        return std::move(*value);
    }

    // An absolute or relative URL text that parses strictly.
    QUrl requiredURL(QStringView key) { return urlOf(required<QString>(key)); }

    // Absent text leaves the record decodable, but text that is present and does not parse fails
    // it, just as for a required URL.
    std::optional<QUrl> optionalURL(QStringView key)
    {
        const std::optional<QString> text = optional<QString>(key);
        if (!text)
            return std::nullopt;
        return urlOf(*text);
    }

private:
    QUrl urlOf(const QString& text)
    {
        const QUrl url(text, QUrl::StrictMode);
        if (text.isEmpty() || !url.isValid())
            m_failed = true;
        return url;
    }

    const JsonReader& m_reader;
    bool m_failed = false;
};

// Scheme and host as the source's, both compared lower-cased.
bool onReleaseHost(const QUrl& url, const QUrl& site)
{
    // The emptiness checks matter because two missing hosts would otherwise compare equal. Ports
    // are not looked at here, so callers compare them themselves.
    return !url.scheme().isEmpty() && url.scheme().toLower() == site.scheme().toLower()
        && !url.host().isEmpty() && url.host().toLower() == site.host().toLower();
}

// The first system version is no older than the second.
bool meetsMinimum(const OperatingSystemVersion& current, const OperatingSystemVersion& minimum)
{
    // The first differing part decides and later ones are ignored. With 14.2.0 running, a minimum
    // of 13.5.0 passes on 13 < 14 although 5 > 2, while 14.2.1 reaches the last line and fails on
    // 0 >= 1.
    if (minimum.majorVersion != current.majorVersion)
        return minimum.majorVersion < current.majorVersion;
    if (minimum.minorVersion != current.minorVersion)
        return minimum.minorVersion < current.minorVersion;
    return current.patchVersion >= minimum.patchVersion;
}

// Brings a SHA-256 digest to one spelling: 64 lower-case hex digits without surrounding space.
// Upper-case input is accepted; a wrong length or any other character, inner spaces included,
// gives nothing.
std::optional<QString> normalizedDigest(const QString& digest)
{
    const QString normalized = digest.trimmed().toLower();
    if (normalized.size() != 64)
        return std::nullopt;
    for (const QChar c : normalized) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return std::nullopt;
    }
    return normalized;
}

} // namespace

std::optional<VelmoraReleaseManifest> VelmoraReleaseManifest::fromJson(const QByteArray& bytes)
{
    const JsonReadResult<JsonReader> document = JsonReader::parse(bytes);
    if (!document)
        return std::nullopt;
    // `document` must stay alive as long as `read`, which refers to the reader inside it.
    FieldReader read(*document);
    VelmoraReleaseManifest manifest;
    manifest.appId = read.required<QString>(u"appId");
    manifest.version = read.required<QString>(u"version");
    manifest.build = read.optional<qint64>(u"build");
    manifest.arch = read.required<QString>(u"arch");
    manifest.assetName = read.optional<QString>(u"assetName");
    manifest.size = read.required<qint64>(u"size");
    manifest.sha256 = read.required<QString>(u"sha256");
    manifest.minimumSystemVersion = read.optional<QString>(u"minimumSystemVersion");
    if (read.failed())
        return std::nullopt;
    return manifest;
}

// A signature covers exact bytes, so a changed key order or an absent value written out would no
// longer match a signature made over the earlier output. Verification uses the received bytes,
// never this output.
QByteArray VelmoraReleaseManifest::toJson() const
{
    JsonObject object;
    object.append(QStringLiteral("appId"), appId);
    object.append(QStringLiteral("version"), version);
    if (build)
        object.append(QStringLiteral("build"), *build);
    object.append(QStringLiteral("arch"), arch);
    if (assetName)
        object.append(QStringLiteral("assetName"), *assetName);
    object.append(QStringLiteral("size"), size);
    object.append(QStringLiteral("sha256"), sha256);
    if (minimumSystemVersion)
        object.append(QStringLiteral("minimumSystemVersion"), *minimumSystemVersion);
    // Only numbers JSON cannot carry fail to write, and there are none here.
    return JsonWriter::write(JsonValue(std::move(object)), {}).value_or(QByteArray());
}

std::optional<VelmoraWebsiteRelease> VelmoraWebsiteRelease::fromJson(const QByteArray& body)
{
    const JsonReadResult<JsonReader> document = JsonReader::parse(body);
    if (!document)
        return std::nullopt;
    FieldReader read(*document);
    VelmoraWebsiteRelease record;
    record.schemaVersion = read.optional<qint64>(u"schemaVersion");
    record.version = read.required<QString>(u"version");
    record.build = read.optional<qint64>(u"build");
    record.channel = read.required<QString>(u"channel");
    record.assetName = read.optional<QString>(u"assetName");
    record.downloadURL = read.requiredURL(u"downloadURL");
    record.size = read.required<qint64>(u"size");
    record.sha256 = read.required<QString>(u"sha256");
    record.minimumSystemVersion = read.optional<QString>(u"minimumSystemVersion");
    record.publishedAt = read.optional<QString>(u"publishedAt");
    record.releasePageURL = read.optionalURL(u"releasePageURL");
    record.draft = read.optional<bool>(u"draft");
    record.prerelease = read.optional<bool>(u"prerelease");
    // These two reads decode Base64, the counterpart of encodeToString in toJson. The decoded
    // manifest must stay untouched because the signature is checked over those bytes.
    record.manifest = read.required<QByteArray>(u"manifest");
    record.signature = read.required<QByteArray>(u"signature");
    if (read.failed())
        return std::nullopt;
    return record;
}

JsonObject VelmoraWebsiteRelease::toJson() const
{
    JsonObject object;
    if (schemaVersion)
        object.append(QStringLiteral("schemaVersion"), *schemaVersion);
    object.append(QStringLiteral("version"), version);
    if (build)
        object.append(QStringLiteral("build"), *build);
    object.append(QStringLiteral("channel"), channel);
    if (assetName)
        object.append(QStringLiteral("assetName"), *assetName);
    object.append(QStringLiteral("downloadURL"), downloadURL.toString(QUrl::FullyEncoded));
    object.append(QStringLiteral("size"), size);
    object.append(QStringLiteral("sha256"), sha256);
    if (minimumSystemVersion)
        object.append(QStringLiteral("minimumSystemVersion"), *minimumSystemVersion);
    if (publishedAt)
        object.append(QStringLiteral("publishedAt"), *publishedAt);
    if (releasePageURL)
        object.append(QStringLiteral("releasePageURL"), releasePageURL->toString(QUrl::FullyEncoded));
    if (draft)
        object.append(QStringLiteral("draft"), *draft);
    if (prerelease)
        object.append(QStringLiteral("prerelease"), *prerelease);
    object.append(QStringLiteral("manifest"), Base64::encodeToString(manifest));
    object.append(QStringLiteral("signature"), Base64::encodeToString(signature));
    return object;
}

std::optional<VelmoraInstallableRelease> VelmoraWebsiteRelease::installableRelease(
    const VelmoraReleaseSource& source, const OperatingSystemVersion& currentOSVersion) const
{
    // Trust first: only what the release signer signed for this application
    // and this machine is read any further, and every field that decides what
    // is installed must be the signed one, so an older signed feed served
    // again still names its own, older version.
    if (!Ed25519::verify(source.publicKey, manifest, signature))
        return std::nullopt;
    const std::optional<VelmoraReleaseManifest> signedManifest = VelmoraReleaseManifest::fromJson(manifest);
    if (!signedManifest || signedManifest->appId != QLatin1String(VelmoraReleaseManifest::kAppId)
        || signedManifest->arch != VelmoraReleaseSource::architecture())
        return std::nullopt;
    // Optionals are equal only when both are empty or both hold the same value, so a build of 12
    // in the record and none in the manifest is refused. The digests are compared as written,
    // before normalisation, so even a difference in letter case refuses the record.
    if (signedManifest->version != version || signedManifest->build != build
        || signedManifest->assetName != assetName || signedManifest->size != size
        || signedManifest->sha256 != sha256 || signedManifest->minimumSystemVersion != minimumSystemVersion)
        return std::nullopt;

    // The schema version, channel, draft and prerelease flags and both URLs are not in the
    // manifest, so the signature does not cover them. They are held to fixed rules instead, and
    // the download URL to a location built from the source and the signed version.
    if (schemaVersion && *schemaVersion != 1)
        return std::nullopt;
    if (channel != QLatin1String("stable"))
        return std::nullopt;
    if (draft.value_or(false) || prerelease.value_or(false))
        return std::nullopt;
    const std::optional<VelmoraReleaseVersion> parsed = VelmoraReleaseVersion::make(version);
    if (!parsed)
        return std::nullopt;
    if (build && *build < 0)
        return std::nullopt;
    if (minimumSystemVersion) {
        // A minimum that cannot be read refuses the release instead of being ignored; a bare "14"
        // does so, as parseOSVersion wants at least two parts.
        const std::optional<OperatingSystemVersion> minimum = parseOSVersion(*minimumSystemVersion);
        if (!minimum || !meetsMinimum(currentOSVersion, *minimum))
            return std::nullopt;
    }
    // The name is derived from the version, so a record that omits assetName still yields one, and
    // a record that gives another name is refused.
    const QString expectedAssetName = parsed->assetName();
    if (assetName && *assetName != expectedAssetName)
        return std::nullopt;
    const QUrl& site = source.site;
    // The path must be exactly the releases path plus the expected name. QUrl::port() gives -1
    // when no port is written, so if the site names none, even an explicit 443 is refused.
    if (!onReleaseHost(downloadURL, site) || downloadURL.port() != site.port()
        || !downloadURL.userInfo().isEmpty() || downloadURL.hasQuery() || downloadURL.hasFragment()
        || downloadURL.path(QUrl::FullyEncoded) != VelmoraReleaseSource::releasesPath() + expectedAssetName)
        return std::nullopt;
    // The page URL is not part of the result, yet a bad one refuses the whole record.
    if (releasePageURL
        && (!onReleaseHost(*releasePageURL, site) || releasePageURL->port() != site.port()
            || !releasePageURL->path(QUrl::FullyEncoded).startsWith(QLatin1String("/velmora"))))
        return std::nullopt;
    if (size < 1 || size > kLargestPackage)
        return std::nullopt;
    const std::optional<QString> digest = normalizedDigest(sha256);
    if (!digest)
        return std::nullopt;
    return VelmoraInstallableRelease { *parsed, build, expectedAssetName, downloadURL, size, *digest };
}

std::optional<OperatingSystemVersion> VelmoraWebsiteRelease::parseOSVersion(QStringView text)
{
    // Empty parts are kept so that "14.2." splits into three pieces, the last one empty, and is
    // not taken for 14.2.
    const QList<QStringView> pieces = text.split(u'.', Qt::KeepEmptyParts);
    if (pieces.size() != 2 && pieces.size() != 3)
        return std::nullopt;
    // A missing patch stays 0, so "14.2" becomes 14.2.0.
    qint64 numbers[3] = { 0, 0, 0 };
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const std::optional<qint64> value = VelmoraReleaseVersion::component(pieces[i]);
        if (!value)
            return std::nullopt;
        numbers[i] = *value;
    }
    return OperatingSystemVersion { numbers[0], numbers[1], numbers[2] };
}

} // namespace velmora
