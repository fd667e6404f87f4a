/*
 * Decides from the spelling of its host, without a name lookup, whether a base URL points at this
 * machine. Text is trimmed, parsed as a strict http(s) URL and its host judged both as typed and
 * as QUrl holds it, since parsing may rewrite a host. The settings checks report only text that
 * parses, so an unfinished address is not called remote. Refusals carry a fixed wording that
 * LanguageModelTexts::fixedMessage can translate.
 */
#include "VelmoraTrovik/llm/LocalHTTPEndpointPolicy.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/LanguageModelTexts.h"
#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"

#include <algorithm>

namespace velmora {

namespace {

QString trimmed(QStringView text)
{
    return TextTrimming::trimmedWhitespacesAndNewlines(text);
}

bool isHTTPScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// 0 to 255 in decimal, leading zeros and a plus sign allowed; a minus sign
// only before zero.
bool isOctet(QStringView part)
{
    bool negative = false;
    if (part.startsWith(u'+')) {
        part = part.mid(1);
    } else if (part.startsWith(u'-')) {
        negative = true;
        part = part.mid(1);
    }
    // Catches a lone sign as well as the empty part in "127..0.1".
    if (part.isEmpty())
        return false;
    int value = 0;
    for (QChar c : part) {
        if (c < u'0' || c > u'9')
            return false;
        // The cap stops a long run of digits from overflowing int yet stays above 255: "99999"
        // goes 9, 99, 999, 1000, 1000 and is refused.
        value = std::min(value * 10 + (c.unicode() - u'0'), 1000);
    }
    return negative ? value == 0 : value <= 255;
}

// The host as the string spells it, for a URL QUrl accepted with a host:
// the authority after "://" without user information and port, brackets
// kept.
QString literalHost(const QString& text, const QUrl& parsed)
{
    const qsizetype start = text.indexOf(QStringLiteral("://"));
    if (start < 0)
        return parsed.host();
    QStringView authority = QStringView(text).mid(start + 3);
    for (qsizetype i = 0; i < authority.size(); ++i) {
        // The authority has to end here before the search for "@", or one in the path would be
        // taken for the end of the user information.
        if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
            authority = authority.first(i);
            break;
        }
    }
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);
    // Must precede the port search, because an IPv6 address contains colons itself: "[::1]:80"
    // gives "[::1]".
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        return close < 0 ? authority.toString() : authority.first(close + 1).toString();
    }
    const qsizetype colon = authority.lastIndexOf(u':');
    return (colon < 0 ? authority : authority.first(colon)).toString();
}

struct ParsedBaseURL {
    QUrl url;
    QString host; // trimmed, as written
};

// An http(s) URL with a non-blank host, or nothing.
std::optional<ParsedBaseURL> parseHTTPBaseURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || !isHTTPScheme(url) || trimmed(url.host()).isEmpty())
        return std::nullopt;
    const QString host = trimmed(literalHost(text, url));
    if (host.isEmpty())
        return std::nullopt;
    return ParsedBaseURL { url, host };
}

QString withoutBrackets(const QString& host)
{
    if (host.size() >= 2 && host.startsWith(u'[') && host.endsWith(u']'))
        return host.mid(1, host.size() - 2);
    return host;
}

} // namespace

QString LocalHTTPEndpointPolicy::loopbackRequiredMessage()
{
    return LanguageModelTexts::loopbackRequired(ValueTexts::kCarriedRefusalLanguage);
}

bool LocalHTTPEndpointPolicy::isLoopbackHost(const QString& host)
{
    const QString value = withoutBrackets(trimmed(host).toLower());
    if (value == u"localhost" || value == u"127.0.0.1" || value == u"::1" || value == u"0:0:0:0:0:0:0:1")
        return true;
    const QList<QStringView> parts = QStringView(value).split(u'.');
    if (parts.size() != 4 || parts[0] != u"127")
        return false;
    return isOctet(parts[1]) && isOctet(parts[2]) && isOctet(parts[3]);
}

bool LocalHTTPEndpointPolicy::isAllowedLoopbackBaseURL(const QUrl& url)
{
    const QString host = trimmed(url.host());
    return isHTTPScheme(url) && !host.isEmpty() && isLoopbackHost(host);
}

std::expected<QUrl, StructureError> LocalHTTPEndpointPolicy::requireLoopbackBaseURLString(
    const std::optional<QString>& text)
{
    // Absent and blank text both mean the default address, which then passes through the same
    // checks.
    QString value = trimmed(text.value_or(QString()));
    if (value.isEmpty())
        value = defaultBaseURLString();
    const std::optional<ParsedBaseURL> parsed = parseHTTPBaseURL(value);
    if (!parsed || !isLoopbackHost(parsed->host) || !isAllowedLoopbackBaseURL(parsed->url))
        return std::unexpected(StructureError::providerUnavailable(loopbackRequiredMessage()));
    return parsed->url;
}

// False does not mean loopback: blank and unparsable text give false too.
bool LocalHTTPEndpointPolicy::isClearNonLoopbackBaseURLString(const QString& text)
{
    const QString value = trimmed(text);
    if (value.isEmpty())
        return false;
    const std::optional<ParsedBaseURL> parsed = parseHTTPBaseURL(value);
    return parsed && !isLoopbackHost(parsed->host);
}

bool LocalHTTPEndpointPolicy::shouldRejectSettingsBaseURLEdit(const QString& text)
{
    if (!isClearNonLoopbackBaseURLString(text))
        return false;
    const std::optional<ParsedBaseURL> parsed = parseHTTPBaseURL(trimmed(text));
    const QString host = parsed ? withoutBrackets(parsed->host.toLower()) : QString();
    // A bare name such as "loc" may be the start of "localhost", so an edit is rejected only once
    // the host has a dot or a colon, as in "example.com" or an IPv6 address.
    return host.contains(u':') || host.contains(u'.');
}

std::expected<void, StructureError> requireHTTPSBaseURL(const QUrl& url)
{
    if (!CloudHTTPEndpointPolicy::isAllowedCloudBaseURL(url))
        return std::unexpected(
            StructureError::providerUnavailable(CloudHTTPEndpointPolicy::httpsRequiredMessage()));
    return {};
}

} // namespace velmora
