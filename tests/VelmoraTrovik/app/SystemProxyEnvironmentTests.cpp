/*
 * Covers the path from desktop proxy settings to the proxy variables of an environment.
 * SystemProxySettings turns a gsettings listing into a map of enable flags, hosts, ports and
 * exceptions; SystemProxyEnvironment::apply then combines that map with an environment and
 * inherited variables. The rules for a proxy URL and for the bypass list have tests of their own.
 * The functions work on values passed in, so the tests need no desktop settings, except the last
 * one, which reads the installed schema.
 */
#include "VelmoraTrovik/app/SystemProxyEnvironment.h"
#include "VelmoraTrovik/app/SystemProxySettings.h"

#include "support/LogCapture.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace velmora;
using Env = SystemProxyEnvironment::Environment;

namespace {

QVariantMap httpProxy(const QString& host, QVariant port)
{
    return {{"HTTPEnable", 1}, {"HTTPProxy", host}, {"HTTPPort", port}};
}

// Works on a copy of the first map; for a key in both, the second map's value wins.
QVariantMap merged(QVariantMap a, const QVariantMap& b)
{
    a.insert(b);
    return a;
}

const QVariantMap kHttps {{"HTTPSEnable", 1}, {"HTTPSProxy", "secure.example"}, {"HTTPSPort", 3129}};
const QVariantMap kSocks {{"SOCKSEnable", 1}, {"SOCKSProxy", "socks.example"}, {"SOCKSPort", 1080}};
const QString kDefaults = QStringLiteral("localhost,127.0.0.1,::1");

} // namespace

TEST(SystemProxyEnvironmentTest, WithoutProxyEveryProxyVariableGoesAndEverythingBypasses)
{
    // The fourth argument, false here, turns proxies off. It beats all three sources at once: the
    // environment's https_proxy, the inherited HTTP_PROXY and the system's h:8080 vanish, and LANG
    // is untouched.
    const Env result = SystemProxyEnvironment::apply({{"https_proxy", "http://p:1"}, {"LANG", "C"}},
        {{"HTTP_PROXY", "http://q:2"}}, httpProxy("h", 8080), false, true);
    EXPECT_EQ(result, (Env {{"LANG", "C"}, {"NO_PROXY", "*"}, {"no_proxy", "*"}}));
}

TEST(SystemProxyEnvironmentTest, InheritedVariablesAndSystemSettingsCombine)
{
    struct Case {
        const char* name;
        Env environment;
        Env inherited;
        // None stands for no system settings at all; a map with its group disabled is a separate
        // case below, and neither adds a bypass list.
        std::optional<QVariantMap> system;
        bool allowSOCKS;
        Env expected;
    };
    // Of these, *.corp.example loses its asterisk, a bare * is dropped, localhost is already among
    // the defaults, and .lan passes as it is.
    const QVariantMap exceptions {{"ExceptionsList", QStringList {"*.corp.example", "*", "localhost", ".lan"}}};
    const QString bypass = kDefaults + QStringLiteral(",.corp.example,.lan");
    // Each row gives the environment, the inherited variables, the system settings, whether SOCKS
    // may be used, and the result. System proxies are written in both spellings, while an
    // inherited variable keeps the one it came in: HTTPS_PROXY with spaces around its value
    // arrives trimmed and gets no lower-case twin. That one spelling is enough to keep the
    // system's HTTPS proxy out.
    const Case cases[] = {
        {"system HTTP proxy fills both cases and adds the bypass list", {{"PATH", "/bin"}}, {},
            merged(httpProxy("proxy.example", 8080), exceptions), false,
            {{"PATH", "/bin"}, {"HTTP_PROXY", "http://proxy.example:8080"}, {"http_proxy", "http://proxy.example:8080"},
                {"NO_PROXY", bypass}, {"no_proxy", bypass}}},
        {"blank inherited value counts as unset and is overwritten", {{"http_proxy", "  \n"}}, {{"http_proxy", " \t"}},
            httpProxy("proxy.example", 8080), false,
            {{"HTTP_PROXY", "http://proxy.example:8080"}, {"http_proxy", "http://proxy.example:8080"},
                {"NO_PROXY", kDefaults}, {"no_proxy", kDefaults}}},
        {"inherited HTTPS keeps the system HTTPS out but not the system HTTP", {},
            {{"HTTPS_PROXY", " http://mine:1 "}}, merged(httpProxy("proxy.example", 8080), kHttps), false,
            {{"HTTPS_PROXY", "http://mine:1"}, {"HTTP_PROXY", "http://proxy.example:8080"},
                {"http_proxy", "http://proxy.example:8080"}, {"NO_PROXY", kDefaults}, {"no_proxy", kDefaults}}},
        {"system HTTPS proxy is reached over http", {}, {}, kHttps, false,
            {{"HTTPS_PROXY", "http://secure.example:3129"}, {"https_proxy", "http://secure.example:3129"},
                {"NO_PROXY", kDefaults}, {"no_proxy", kDefaults}}},
        // The bypass list is decided before SOCKS proxies are dropped.
        {"SOCKS forbidden writes no ALL_PROXY and drops an inherited one in capitals", {},
            {{"ALL_PROXY", "SOCKS5://old:1"}}, kSocks, false, {{"NO_PROXY", kDefaults}, {"no_proxy", kDefaults}}},
        {"SOCKS forbidden without system settings still drops it", {{"all_proxy", " socks5h://x:1"}}, {},
            std::nullopt, false, {}},
        {"SOCKS allowed is used when nothing else is set", {}, {}, kSocks, true,
            {{"ALL_PROXY", "socks5h://socks.example:1080"}, {"all_proxy", "socks5h://socks.example:1080"},
                {"NO_PROXY", kDefaults}, {"no_proxy", kDefaults}}},
        {"SOCKS allowed stays out once an HTTP proxy is set", {}, {}, merged(httpProxy("h", 80), kSocks), true,
            {{"HTTP_PROXY", "http://h:80"}, {"http_proxy", "http://h:80"}, {"NO_PROXY", kDefaults},
                {"no_proxy", kDefaults}}},
        {"inherited NO_PROXY stays even when proxies come from the system", {}, {{"no_proxy", "intra"}},
            httpProxy("h", 80), false,
            {{"no_proxy", "intra"}, {"HTTP_PROXY", "http://h:80"}, {"http_proxy", "http://h:80"}}},
        {"without system settings only the inherited variables arrive", {{"A", "1"}},
            {{"HTTP_PROXY", "http://x:1"}, {"UNRELATED", "no"}}, std::nullopt, true,
            {{"A", "1"}, {"HTTP_PROXY", "http://x:1"}}},
        {"system settings with every group disabled add nothing", {}, {},
            QVariantMap {{"HTTPEnable", 0}, {"HTTPProxy", "h"}, {"HTTPPort", 80}}, true, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemProxyEnvironment::apply(c.environment, c.inherited, c.system, true, c.allowSOCKS), c.expected)
            << c.name;
    }
}

TEST(SystemProxyEnvironmentTest, ProxyUrlNeedsEnabledHostAndValidPort)
{
    struct Case {
        // These are QVariants because a value of the wrong type must be refused and not converted:
        // the port "8080" and the flag "1", given as strings, both yield no URL.
        QVariant enabled;
        QVariant host;
        QVariant port;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {1, "proxy.example", 8080, "http://proxy.example:8080"},
        {1, " http://proxy.example \n", 8080, "http://proxy.example:8080"},
        {1, "http://", 8080, std::nullopt},
        {1, "fe80::1", 3128, "http://[fe80::1]:3128"},
        {1, "[fe80::1]", 3128, "http://[fe80::1]:3128"},
        {1, "h", 0, std::nullopt},
        {1, "h", 65536, std::nullopt},
        {1, "h", 65535, "http://h:65535"},
        {1, "h", "8080", std::nullopt},
        {0, "h", 8080, std::nullopt},
        {"1", "h", 8080, std::nullopt},
        {QVariant(), "h", 8080, std::nullopt},
        {1, "   ", 8080, std::nullopt},
        {1, 42, 8080, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemProxyEnvironment::proxyURL(c.enabled, c.host, c.port, QStringLiteral("http")), c.expected)
            << c.host.toString().toStdString() << " " << c.port.toString().toStdString();
    }
}

TEST(SystemProxyEnvironmentTest, BypassListStartsWithLoopbackAndSkipsWildcardsAndDuplicates)
{
    EXPECT_EQ(SystemProxyEnvironment::buildNoProxy(QStringList {" *.corp.example ", "*", "localhost", ".lan", ""}),
        kDefaults + QStringLiteral(",.corp.example,.lan"));
    EXPECT_EQ(SystemProxyEnvironment::buildNoProxy(QVariantList {"a.example", "a.example"}),
        kDefaults + QStringLiteral(",a.example"));
    EXPECT_EQ(SystemProxyEnvironment::buildNoProxy(QStringLiteral("not-a-list")), kDefaults);
    // One element that is not a string discards the whole list, so "a" is lost too.
    EXPECT_EQ(SystemProxyEnvironment::buildNoProxy(QVariantList {"a", 3}), kDefaults);
    EXPECT_EQ(SystemProxyEnvironment::buildNoProxy(QVariant()), kDefaults);
}

TEST(SystemProxySettingsTest, GnomeManualModeBecomesSystemSettingsWithoutCredentials)
{
    // The http group says enabled false and still comes out enabled below, because manual mode is
    // what switches the groups on. The two authentication lines are there to show that neither
    // value reaches the result or the log. The doubled backslash puts an escaped quote into the
    // listing, which must come out as a plain one.
    const QString listing = QStringLiteral(
        "org.gnome.system.proxy autoconfig-url ''\n"
        "org.gnome.system.proxy ignore-hosts ['localhost', '*.corp.example', 'it\\'s']\n"
        "org.gnome.system.proxy mode 'manual'\n"
        "org.gnome.system.proxy.http authentication-password 'hunter2'\n"
        "org.gnome.system.proxy.http authentication-user 'alice'\n"
        "org.gnome.system.proxy.http enabled false\n"
        "org.gnome.system.proxy.http host 'proxy.example'\n"
        "org.gnome.system.proxy.http port 8080\n"
        "org.gnome.system.proxy.https host \"it's.example\"\n"
        "org.gnome.system.proxy.https port 0\n"
        "org.gnome.system.proxy.socks host 'socks.example'\n"
        "org.gnome.system.proxy.socks port 1080\n");
    test::LogCapture log;
    const std::optional<QVariantMap> settings = SystemProxySettings::fromGSettingsListing(listing);
    ASSERT_TRUE(settings.has_value());
    // An exact comparison, so an extra key such as a credential would fail it. Port 0 is passed on
    // unchanged with its group enabled; refusing it is left to the later step.
    EXPECT_EQ(*settings,
        (QVariantMap {{"HTTPEnable", 1}, {"HTTPProxy", "proxy.example"}, {"HTTPPort", 8080LL}, {"HTTPSEnable", 1},
            {"HTTPSProxy", "it's.example"}, {"HTTPSPort", 0LL}, {"SOCKSEnable", 1}, {"SOCKSProxy", "socks.example"},
            {"SOCKSPort", 1080LL}, {"ExceptionsList", QStringList {"localhost", "*.corp.example", "it's"}}}));
    for (const QString& message : log.messages())
        EXPECT_FALSE(message.contains("hunter2") || message.contains("alice")) << message.toStdString();

    // End to end: the HTTPS port 0 gives no HTTPS proxy; SOCKS is forbidden here.
    const Env env = SystemProxyEnvironment::apply({}, {}, settings, true, false);
    EXPECT_EQ(env.value("http_proxy"), "http://proxy.example:8080");
    EXPECT_FALSE(env.contains("HTTPS_PROXY"));
    EXPECT_FALSE(env.contains("ALL_PROXY"));
    // The localhost from ignore-hosts is not repeated, as the list already starts with it.
    EXPECT_EQ(env.value("NO_PROXY"), kDefaults + ",.corp.example,it's");
}

TEST(SystemProxySettingsTest, OtherModesDisableEveryGroupAndMissingSchemaGivesNone)
{
    // A host and a port are present in both rounds, so only the mode can be what disables the
    // group.
    for (const char* mode : {"none", "auto"}) {
        // The notation @as [] is an empty string list with its type spelled out; it must read as
        // an empty list, not as a missing one.
        const auto settings = SystemProxySettings::fromGSettingsListing(
            QStringLiteral("org.gnome.system.proxy mode '%1'\norg.gnome.system.proxy.http host 'h'\n"
                           "org.gnome.system.proxy.http port 80\norg.gnome.system.proxy ignore-hosts @as []\n")
                .arg(QString::fromLatin1(mode)));
        ASSERT_TRUE(settings.has_value()) << mode;
        EXPECT_EQ(settings->value("HTTPEnable"), 0) << mode;
        EXPECT_EQ(settings->value("ExceptionsList"), QStringList {}) << mode;
        EXPECT_EQ(SystemProxyEnvironment::apply({}, {}, settings, true, true), Env {}) << mode;
    }
    EXPECT_EQ(SystemProxySettings::fromGSettingsListing(QString()), std::nullopt);
    EXPECT_EQ(SystemProxySettings::fromGSettingsListing("No such schema “org.gnome.system.proxy”\n"), std::nullopt);
    EXPECT_EQ(SystemProxySettings::current([] { return std::optional<QString>(); }), std::nullopt);
    // Manual mode without a host still sets the flag; it is proxyURL that refuses a blank host.
    EXPECT_EQ(SystemProxySettings::current([] { return std::optional<QString>("org.gnome.system.proxy mode 'manual'\n"); })
                  ->value("HTTPEnable"),
        1);
}

TEST(SystemProxySettingsTest, RealGSettingsListingIsRead)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        GTEST_SKIP() << "gsettings is not installed";
    // The memory backend shows the schema's defaults without touching the
    // user's settings or needing a session bus.
    qputenv("GSETTINGS_BACKEND", "memory");
    const std::optional<QString> listing = SystemProxySettings::readGSettings();
    // Removed before the skip below, so that the variable is gone on either way out.
    qunsetenv("GSETTINGS_BACKEND");
    if (!listing)
        GTEST_SKIP() << "the proxy schema is not installed";
    const auto settings = SystemProxySettings::fromGSettingsListing(*listing);
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->value("HTTPEnable"), 0);
    EXPECT_TRUE(settings->value("ExceptionsList").toStringList().contains("localhost"));
}
