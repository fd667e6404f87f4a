/*
 * Decides whether a cloud base URL is acceptable and whether a stored privacy acknowledgement
 * covers it. hostForEcho reduces the URL text to one comparable host, and both acknowledgement
 * tests go through it, so a URL it refuses never counts as acknowledged.
 */
#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"

#include "VelmoraTrovik/values/ValueTexts.h"

#include "VelmoraBase/text/TextTrimming.h"

namespace velmora {

QString CloudHTTPEndpointPolicy::invalidCloudSentinelHost()
{
    return QStringLiteral("unconfigured-cloud-endpoint.invalid");
}

// The host is spelled here a second time and must match invalidCloudSentinelHost(), or hostForEcho
// would return it as a real host.
QUrl CloudHTTPEndpointPolicy::invalidCloudSentinelURL()
{
    return QUrl(QStringLiteral("https://unconfigured-cloud-endpoint.invalid"));
}

// The sentinel URL passes this test, being https with a host; hostForEcho is what filters it out.
bool CloudHTTPEndpointPolicy::isAllowedCloudBaseURL(const QUrl& url)
{
    return url.scheme().toLower() == u"https" && !TextTrimming::isBlank(url.host());
}

std::optional<QString> CloudHTTPEndpointPolicy::hostForEcho(const QString& baseURLString)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(baseURLString);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || !isAllowedCloudBaseURL(url))
        return std::nullopt;
    // The ASCII form of an internationalised name: QUrl::host() decodes it,
    // and a look-alike (a Cyrillic "а" in "аpple.com") must not be confirmed
    // and compared as the name it imitates.
    const QString host = TextTrimming::trimmedWhitespacesAndNewlines(url.host(QUrl::EncodeUnicode));
    if (host.isEmpty() || host == invalidCloudSentinelHost())
        return std::nullopt;
    return host;
}

bool CloudHTTPEndpointPolicy::isPrivacyAcknowledged(
    bool acknowledged, const QString& acknowledgedHost, const QString& baseURLString)
{
    if (!acknowledged)
        return false;
    const auto host = hostForEcho(baseURLString);
    if (!host)
        return false;
    const QString stored = TextTrimming::trimmedWhitespacesAndNewlines(acknowledgedHost);
    if (stored.isEmpty())
        return false;
    // Only hosts count, so a changed path or port keeps the acknowledgement. The stored text is
    // merely trimmed, so an internationalised name matches only if it was stored in the ASCII form
    // hostForEcho returns.
    return host->compare(stored, Qt::CaseInsensitive) == 0;
}

bool CloudHTTPEndpointPolicy::isPrivacyAcknowledged(
    bool acknowledged, const QString& acknowledgedHost, const QUrl& baseURL)
{
    return isPrivacyAcknowledged(acknowledged, acknowledgedHost, baseURL.toString());
}

QString CloudHTTPEndpointPolicy::httpsRequiredMessage()
{
    return ValueTexts::cloudHttpsRequired(ValueTexts::kCarriedRefusalLanguage);
}

} // namespace velmora
