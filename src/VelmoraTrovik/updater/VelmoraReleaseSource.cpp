/*
 * Builds each release address from the configured origin and a fixed path, so the website and the
 * feed share scheme, host and port. The feed's path also carries the running processor's
 * architecture.
 */
#include "VelmoraTrovik/updater/VelmoraReleaseSource.h"

#include "VelmoraTrovik/updater/VelmoraReleaseSite.h"

#include <QSysInfo>

namespace velmora {

QUrl VelmoraReleaseSource::websiteURL() const
{
    return urlWithPath(QStringLiteral("/velmora/"));
}

QUrl VelmoraReleaseSource::releaseURL() const
{
    return urlWithPath(releasesPath() + QStringLiteral("latest.json"));
}

QUrl VelmoraReleaseSource::urlWithPath(const QString& path) const
{
    // Starting from an empty URL leaves out any path, query or user info held in site; an unset
    // port is copied as -1 and stays unset.
    QUrl url;
    url.setScheme(site.scheme());
    url.setHost(site.host());
    url.setPort(site.port());
    url.setPath(path);
    return url;
}

QString VelmoraReleaseSource::releasesPath()
{
    return QStringLiteral("/velmora/releases/linux-") + architecture() + u'/';
}

QString VelmoraReleaseSource::architecture()
{
    return QSysInfo::currentCpuArchitecture();
}

std::optional<VelmoraReleaseSource> VelmoraReleaseSource::builtIn()
{
    // The build checked both values when it was configured.
    const QString site = QStringLiteral(VELMORA_RELEASE_SITE);
    // fromHex skips characters that are not hex digits, so the size test below catches a short
    // key.
    const QByteArray key = QByteArray::fromHex(VELMORA_RELEASE_PUBLIC_KEY);
    if (site.isEmpty() || key.size() != 32)
        return std::nullopt;
    return VelmoraReleaseSource { QUrl(site, QUrl::StrictMode), key };
}

} // namespace velmora
