/*
 * Checks the two rules for a cloud address: which host may be shown to the user, and whether a
 * stored privacy acknowledgement still covers the address in use. Both work on the same form of
 * the host, lower-case ASCII without port or path. An address that yields no host can therefore
 * not be acknowledged either.
 */
#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(CloudHTTPEndpointPolicy, HostForEchoOnlyForAllowedURLsWithARealHost)
{
    const std::pair<QString, std::optional<QString>> cases[] = {
        { "https://api.example.com/v1", "api.example.com" },
        { "  HTTPS://Api.Example.com:8443/v1/chat \n", "api.example.com" },
        { "http://api.example.com/v1", std::nullopt },
        { "ftp://api.example.com", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "https://", std::nullopt },
        { "https:///path", std::nullopt },
        { "api.example.com/v1", std::nullopt },
        { "https://exa mple.com", std::nullopt },
        { CloudHTTPEndpointPolicy::invalidCloudSentinelURL().toString(), std::nullopt },
        { "https://unconfigured-cloud-endpoint.invalid/v1", std::nullopt },
        // Internationalised names in their ASCII form, however written.
        { "https://xn--pple-43d.com/v1", "xn--pple-43d.com" },
        { QStringLiteral("https://\u0430pple.com/v1"), "xn--pple-43d.com" },
        { "https://bücher.example/v1", "xn--bcher-kva.example" },
    };
    for (const auto& [url, host] : cases)
        EXPECT_EQ(CloudHTTPEndpointPolicy::hostForEcho(url), host) << url.toStdString();
}

TEST(CloudHTTPEndpointPolicy, AcknowledgementHoldsOnlyForTheSameHost)
{
    // The acknowledgement holds only if the flag is set, the stored host is not blank, and the URL
    // yields that same host.
    struct Case {
        bool acknowledged;
        QString host;
        QString url;
        bool expected;
    };
    // The stored host is trimmed and compared without regard to case, so " API.EXAMPLE.COM " still
    // matches, and another path on that host changes nothing. The URL side is turned into its
    // ASCII form first, which is why a stored "xn--pple-43d.com" matches a URL written with the
    // Cyrillic letter.
    const Case cases[] = {
        { true, "api.example.com", "https://api.example.com/v1", true },
        { true, " API.EXAMPLE.COM ", "https://api.example.com/other/path", true },
        { false, "api.example.com", "https://api.example.com/v1", false },
        { true, "", "https://api.example.com/v1", false },
        { true, "  ", "https://api.example.com/v1", false },
        { true, "api.example.com", "https://evil.example.com/v1", false },
        { true, "api.example.com", "http://api.example.com/v1", false },
        { true, "api.example.com", "", false },
        // A look-alike name is not the name it imitates, and an
        // acknowledgement stored in the decoded form is asked again.
        { true, "apple.com", "https://xn--pple-43d.com/v1", false },
        { true, QStringLiteral("\u0430pple.com"), "https://xn--pple-43d.com/v1", false },
        { true, "xn--pple-43d.com", QStringLiteral("https://\u0430pple.com/v1"), true },
        { true, CloudHTTPEndpointPolicy::invalidCloudSentinelHost(),
            CloudHTTPEndpointPolicy::invalidCloudSentinelURL().toString(), false },
    };
    for (const auto& row : cases) {
        EXPECT_EQ(
            CloudHTTPEndpointPolicy::isPrivacyAcknowledged(row.acknowledged, row.host, row.url), row.expected)
            << row.host.toStdString() << " / " << row.url.toStdString();
    }
}
