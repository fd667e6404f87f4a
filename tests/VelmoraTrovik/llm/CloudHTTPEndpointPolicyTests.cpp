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
    };
    for (const auto& [url, host] : cases)
        EXPECT_EQ(CloudHTTPEndpointPolicy::hostForEcho(url), host) << url.toStdString();
}

TEST(CloudHTTPEndpointPolicy, AcknowledgementHoldsOnlyForTheSameHost)
{
    struct Case {
        bool acknowledged;
        QString host;
        QString url;
        bool expected;
    };
    const Case cases[] = {
        { true, "api.example.com", "https://api.example.com/v1", true },
        { true, " API.EXAMPLE.COM ", "https://api.example.com/other/path", true },
        { false, "api.example.com", "https://api.example.com/v1", false },
        { true, "", "https://api.example.com/v1", false },
        { true, "  ", "https://api.example.com/v1", false },
        { true, "api.example.com", "https://evil.example.com/v1", false },
        { true, "api.example.com", "http://api.example.com/v1", false },
        { true, "api.example.com", "", false },
        { true, CloudHTTPEndpointPolicy::invalidCloudSentinelHost(),
            CloudHTTPEndpointPolicy::invalidCloudSentinelURL().toString(), false },
    };
    for (const auto& row : cases) {
        EXPECT_EQ(
            CloudHTTPEndpointPolicy::isPrivacyAcknowledged(row.acknowledged, row.host, row.url), row.expected)
            << row.host.toStdString() << " / " << row.url.toStdString();
    }
}
