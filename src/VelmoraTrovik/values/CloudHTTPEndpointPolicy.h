#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace velmora {

// Which cloud model endpoints text may be sent to, and whether the user's
// privacy acknowledgement covers the one configured.
class CloudHTTPEndpointPolicy {
public:
    // The host of the URL that stands for an unconfigured cloud endpoint. It
    // lies under the reserved ".invalid" domain, so no server answers it, and
    // it never counts as a host here.
    static QString invalidCloudSentinelHost();
    // https on the sentinel host: what an empty or unparseable base URL becomes.
    static QUrl invalidCloudSentinelURL();

    // Scheme exactly "https" (any case) and a host that is not blank.
    static bool isAllowedCloudBaseURL(const QUrl& url);

    // The trimmed host of an allowed base URL; nothing for blank or
    // unparseable text, a refused URL, a blank host or the sentinel host.
    static std::optional<QString> hostForEcho(const QString& baseURLString);

    // True only when acknowledged, the base URL has a host, the trimmed
    // acknowledged host is not empty and both hosts match ignoring case.
    static bool isPrivacyAcknowledged(
        bool acknowledged, const QString& acknowledgedHost, const QString& baseURLString);
    // The same test on the URL's absolute string.
    static bool isPrivacyAcknowledged(bool acknowledged, const QString& acknowledgedHost, const QUrl& baseURL);

    // Why a URL that is not https is refused; shown unchanged in every language.
    static QString httpsRequiredMessage();
};

} // namespace velmora
