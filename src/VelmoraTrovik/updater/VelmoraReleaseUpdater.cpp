/*
 * Fetches the release feed and works out which versions are running here. A fetch passes through
 * stages that each end it on failure: the response head, the final address, the media type, the
 * size-limited body, the parsed record and last the choice of a release for this source and
 * system. Transport errors are returned as they came, while a bad answer gets an updater error.
 * The remaining functions read the C library's version and the application bundle's, the latter
 * with a text fallback for display.
 */
#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"

#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/updater/VelmoraWebsiteRelease.h"

#include <gnu/libc-version.h>

namespace velmora {

namespace {

constexpr std::chrono::seconds kFeedTimeout { 20 };
// Far above any real feed record; a larger answer is not one.
constexpr qint64 kFeedBodyLimit = 1024 * 1024;

// The media type of Content-Type, without its parameters, lower-cased.
QString mediaTypeOf(const QByteArray& contentType)
{
    const qsizetype semicolon = contentType.indexOf(';');
    return QString::fromLatin1(semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

} // namespace

QCoro::Task<std::expected<VelmoraInstallableRelease, VelmoraUpdateFailure>> VelmoraReleaseUpdater::latest(
    Environment environment, OperatingSystemVersion currentOSVersion, CancellationToken cancel)
{
    // Tested before the source, so a missing client stops the process even in a build that has no
    // release source.
    if (!environment.http)
        qFatal("VelmoraReleaseUpdater: the environment lacks http");
    if (!environment.source)
        co_return std::unexpected(VelmoraUpdateError::invalidResponse);
    const VelmoraReleaseSource source = *environment.source;

    HttpRequest request;
    request.url = source.releaseURL();
    request.headers = { { "Accept", "application/json" }, { "Cache-Control", "no-cache" },
        { "User-Agent", "Velmora-Updater" } };
    request.idleTimeout = kFeedTimeout;
    request.redirects = HttpRedirects::noLessSafe;
    const std::unique_ptr<HttpStream> stream = environment.http->open(std::move(request), cancel);
    auto waitHead = stream->head();
    const std::expected<HttpResponseHead, HttpError> head = co_await std::move(waitHead);
    if (!head)
        co_return std::unexpected(head.error());

    // Where the answer ended after the redirects: the feed's own address on
    // the release site, its port included.
    const QUrl& finalURL = head->url;
    // Scheme and host are compared without regard to case, the encoded path exactly. port() is -1
    // when the address names none, so a final address that spells out a port does not match a site
    // that leaves it out.
    if (head->status != 200 || finalURL.isEmpty()
        || finalURL.scheme().toLower() != source.site.scheme().toLower() || finalURL.host().isEmpty()
        || finalURL.host().toLower() != source.site.host().toLower() || finalURL.port() != source.site.port()
        || finalURL.path(QUrl::FullyEncoded) != source.releaseURL().path(QUrl::FullyEncoded))
        co_return std::unexpected(VelmoraUpdateError::invalidResponse);
    // A substring test, so application/xhtml+xml is refused like text/html; an empty type goes on
    // to the parser.
    if (mediaTypeOf(head->header("Content-Type")).contains(QLatin1String("html")))
        co_return std::unexpected(VelmoraUpdateError::invalidResponse);

    QByteArray body;
    for (;;) {
        auto waitPart = stream->read();
        std::expected<HttpBodyPart, HttpError> part = co_await std::move(waitPart);
        if (!part)
            co_return std::unexpected(part.error());
        if (part->isEnd())
            break;
        // Tested before the append, so body never grows past 1048576 bytes; exactly that many
        // still pass.
        if (body.size() + part->bytes.size() > kFeedBodyLimit) {
            stream->abort();
            co_return std::unexpected(VelmoraUpdateError::invalidResponse);
        }
        body += part->bytes;
    }
    const std::optional<VelmoraWebsiteRelease> record = VelmoraWebsiteRelease::fromJson(body);
    if (!record)
        co_return std::unexpected(VelmoraUpdateError::invalidResponse);

    std::optional<VelmoraInstallableRelease> release = record->installableRelease(source, currentOSVersion);
    if (!release)
        co_return std::unexpected(VelmoraUpdateError::noInstallablePackage);
    co_return std::move(*release);
}

OperatingSystemVersion VelmoraReleaseUpdater::currentOSVersion()
{
    // Asks the C library loaded at run time, not the one the build was compiled against.
    return VelmoraWebsiteRelease::parseOSVersion(QString::fromLatin1(gnu_get_libc_version()))
        .value_or(OperatingSystemVersion {});
}

std::optional<VelmoraReleaseVersion> VelmoraReleaseUpdater::installedVersion(const VelmoraAppBundle& bundle)
{
    if (!bundle.shortVersionString || !bundle.bundleVersion)
        return std::nullopt;
    return VelmoraReleaseVersion::make(*bundle.shortVersionString, QStringView(*bundle.bundleVersion));
}

QString VelmoraReleaseUpdater::installedDisplayVersion(const VelmoraAppBundle& bundle)
{
    // Version 1.4 with build 12 shows as 1.4, because label() leaves out the build. The text "2"
    // has too few components to parse, so it is shown as written.
    if (const std::optional<VelmoraReleaseVersion> version = installedVersion(bundle))
        return version->label();
    const QString trimmed = bundle.shortVersionString.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("—") : trimmed;
}

} // namespace velmora
