/*
 * Tables of hosts and base URLs pin which endpoints the local and the cloud engine accept. For the
 * local one the text itself is judged, as parsing into a QUrl can turn a host into a loopback
 * address that was not written as one. The strict check returns the URL or an error for the user,
 * the settings check lets half-typed hosts through, and the cloud checks ask for HTTPS and for an
 * acknowledgement that belongs to the URL's host.
 */
#include "VelmoraTrovik/llm/LocalHTTPEndpointPolicy.h"
#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(LocalHTTPEndpointPolicy, LoopbackHostsAsWritten)
{
    // Surrounding blanks and letter case are ignored, and four parts are required, the first
    // written as 127. The others are read as numbers from 0 to 255: "+1" and "-0" pass as 1 and 0,
    // "-1" and "256" do not. For IPv6 the short and the full spelling are accepted, while "0::1",
    // the same address, is refused.
    const std::pair<const char*, bool> cases[] = {
        { "localhost", true },
        { "LOCALHOST", true },
        { "  127.0.0.1 ", true },
        { "::1", true },
        { "[::1]", true },
        { "0:0:0:0:0:0:0:1", true },
        { "127.255.0.9", true },
        { "127.000.000.001", true },
        { "127.+1.0.-0", true },
        { "127.0.0", false },
        { "127.1", false },
        { "127.0.0.256", false },
        { "127.0.0.1.", false },
        { "127.0.0.-1", false },
        { "127.0..1", false },
        { "128.0.0.1", false },
        { "0127.0.0.1", false },
        { "localhost.", false },
        { "::ffff:127.0.0.1", false },
        { "[::ffff:127.0.0.1]", false },
        { "0::1", false },
        { "my-loopback.local", false },
        { "", false },
        { "  ", false },
    };
    for (const auto& [host, expected] : cases)
        EXPECT_EQ(LocalHTTPEndpointPolicy::isLoopbackHost(host), expected) << host;
}

TEST(LocalHTTPEndpointPolicy, RequireLoopbackBaseURL)
{
    const QString refused = LocalHTTPEndpointPolicy::loopbackRequiredMessage();
    EXPECT_EQ(refused, "本机整理仅允许回环地址（127.0.0.1 / localhost）。远程端点请改用「云端」引擎。");
    struct Row {
        std::optional<QString> input;
        std::optional<QString> accepted; // the URL as returned, or refused
    };
    // Missing or blank input falls back to the default address instead of failing. Accepted URLs
    // come back trimmed, with scheme and host in lower case.
    const Row rows[] = {
        { std::nullopt, "http://127.0.0.1:11434" },
        { "   \n", "http://127.0.0.1:11434" },
        { "http://localhost:8080/v1", "http://localhost:8080/v1" },
        { " HTTP://LocalHost:8080/v1 ", "http://localhost:8080/v1" },
        { "https://[::1]:11434", "https://[::1]:11434" },
        { "http://127.0.0.2:11434/api", "http://127.0.0.2:11434/api" },
        { "http://user@127.0.0.1:11434", "http://user@127.0.0.1:11434" },
        // QUrl would read these as 127.0.0.1; as written they are not loopback.
        { "http://127.1:11434", std::nullopt },
        { "http://0177.0.0.1:11434", std::nullopt },
        { "http://127.0.0.1.:11434", std::nullopt },
        { "http://192.168.1.20:11434", std::nullopt },
        { "ftp://127.0.0.1:11434", std::nullopt },
        { "127.0.0.1:11434", std::nullopt },
        { "http://", std::nullopt },
        { "http://[::ffff:127.0.0.1]:11434", std::nullopt },
    };
    for (const Row& row : rows) {
        const auto result = LocalHTTPEndpointPolicy::requireLoopbackBaseURLString(row.input);
        const std::string name = row.input.value_or("<none>").toStdString();
        if (row.accepted) {
            ASSERT_TRUE(result.has_value()) << name;
            EXPECT_EQ(result->toString(), *row.accepted) << name;
        } else {
            // Comparing the whole result checks both the refusal and the message the user sees.
            EXPECT_EQ(result, std::unexpected(StructureError::providerUnavailable(refused))) << name;
        }
    }
}

TEST(LocalHTTPEndpointPolicy, SettingsEditsAndClearRemoteURLs)
{
    struct Row {
        const char* input;
        bool clearNonLoopback;
        bool reject;
    };
    // Clear means an http or https URL whose host is not loopback, so false does not prove
    // loopback: the ftp row is false as well. An edit is rejected if the host also looks complete,
    // as with a dot or an IPv6 literal; a single word such as "localh" may still grow into
    // "localhost".
    const Row rows[] = {
        { "http://192.168.1.20:11434", true, true },
        { "http://models.example.com", true, true },
        { "https://[fd00::1]:8080", true, true },
        { "http://localh", true, false }, // still being typed
        { "http://ollama:11434", true, false },
        { "http://127.0.0.1:11434", false, false },
        { "http://127.1:11434", true, true },
        { "ftp://10.0.0.1", false, false },
        { "", false, false },
        { "   ", false, false },
        { "not a url", false, false },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LocalHTTPEndpointPolicy::isClearNonLoopbackBaseURLString(row.input), row.clearNonLoopback)
            << row.input;
        EXPECT_EQ(LocalHTTPEndpointPolicy::shouldRejectSettingsBaseURLEdit(row.input), row.reject)
            << row.input;
    }
}

TEST(LocalHTTPEndpointPolicy, AllowedLoopbackURLs)
{
    // Here the URL is already parsed: the port is optional, and the scheme must be http or https
    // with a host present.
    EXPECT_TRUE(LocalHTTPEndpointPolicy::isAllowedLoopbackBaseURL(QUrl("http://localhost:11434")));
    EXPECT_TRUE(LocalHTTPEndpointPolicy::isAllowedLoopbackBaseURL(QUrl("HTTPS://[::1]")));
    EXPECT_FALSE(LocalHTTPEndpointPolicy::isAllowedLoopbackBaseURL(QUrl("ws://127.0.0.1")));
    EXPECT_FALSE(LocalHTTPEndpointPolicy::isAllowedLoopbackBaseURL(QUrl("http://10.0.0.1")));
    EXPECT_FALSE(LocalHTTPEndpointPolicy::isAllowedLoopbackBaseURL(QUrl("http:///path")));
}

TEST(CloudHTTPEndpointPolicy, RequireHTTPSBaseURL)
{
    const QString refused = CloudHTTPEndpointPolicy::httpsRequiredMessage();
    EXPECT_EQ(refused,
        "云端整理仅允许 HTTPS 地址。明文 HTTP 会泄露 API Key 与听写内容；本机服务请改用「本机」引擎。");
    EXPECT_TRUE(requireHTTPSBaseURL(QUrl("https://api.example.com/v1")).has_value());
    EXPECT_TRUE(requireHTTPSBaseURL(QUrl("HTTPS://API.example.com")).has_value());
    // The third has the right scheme but no host, and the last has no scheme; all get the same
    // message.
    for (const char* url :
        { "http://api.example.com", "ftp://api.example.com", "https:///v1", "api.example.com" })
        EXPECT_EQ(
            requireHTTPSBaseURL(QUrl(url)), std::unexpected(StructureError::providerUnavailable(refused)))
            << url;
}

TEST(CloudHTTPEndpointPolicy, AcknowledgementOnAURL)
{
    // An acknowledgement is bound to one host, compared without regard to case; it does not carry
    // over to another host, and a blank host does not match.
    EXPECT_TRUE(CloudHTTPEndpointPolicy::isPrivacyAcknowledged(
        true, "API.example.com", QUrl("https://api.example.com/v1")));
    EXPECT_FALSE(CloudHTTPEndpointPolicy::isPrivacyAcknowledged(
        true, "other.example.com", QUrl("https://api.example.com/v1")));
    EXPECT_FALSE(CloudHTTPEndpointPolicy::isPrivacyAcknowledged(
        false, "api.example.com", QUrl("https://api.example.com/v1")));
    EXPECT_FALSE(
        CloudHTTPEndpointPolicy::isPrivacyAcknowledged(true, " ", QUrl("https://api.example.com/v1")));
}
