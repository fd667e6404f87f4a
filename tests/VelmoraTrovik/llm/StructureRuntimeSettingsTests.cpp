/*
 * Checks how stored settings turn into the configuration the structuring pipeline runs with, for
 * short dictation and for long sessions, and when a long session's transcript is cleaned
 * automatically. Each test has its own settings store, whose fake keyring counts calls and can be
 * made unavailable or told to hold reads, which shows when a key is asked for. The long-session
 * configuration equals the short one until separate models are switched on. It then lays its own
 * connection over the short one, and building it first seeds that connection, once. Read in place
 * or on a worker, the result must be the same.
 */
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"

#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <limits>

using namespace velmora;
using velmora::test::SettingsTestStore;

namespace {

// Turns an event loop until the decision is there, so a test can compare it as a plain bool.
bool autoCleans(AppSettings& settings)
{
    return QCoro::waitFor(shouldAutoCleanLongSessionTranscript(settings, {}));
}

// The long-session configuration as the main thread takes it, into `out`.
QCoro::Task<> readLongSessionConfigAside(
    AppSettings* settings, std::optional<StructurePipeline::StructureRuntimeConfig>* out)
{
    // The coroutine keeps just the two pointers, so the settings and the target must outlive it.
    // The target stays empty until the configuration is complete, which lets the caller use
    // has_value() as the sign that it is done.
    auto configuring = longSessionStructureRuntimeConfigReadingKeyAside(*settings, {});
    *out = co_await std::move(configuring);
}

} // namespace

// Shows which values are trimmed on the way. The cloud address, the key and the local model lose
// their blanks and line breaks; the cloud model and the acknowledged host are handed on as stored.
TEST(StructureRuntimeSettings, ShortDictationConfigurationCarriesTheStoredValues)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setStructureCloudBaseURL(QStringLiteral("  https://api.example.com/v1\n"));
    settings->setStructureCloudModel(QStringLiteral(" model-a "));
    (void)settings->setStructureCloudAPIKeyStorage(QStringLiteral(" sk-1 "));
    settings->setStructureLocalHTTPBaseURL(QStringLiteral("http://localhost:8080/v1"));
    settings->setStructureLocalHTTPModel(QStringLiteral(" qwen3.5:4b "));
    settings->setStructureTimeoutSeconds(45);
    settings->setStructureCloudTimeoutSeconds(120);
    settings->setStructureLocalEndpointKindStorage(QStringLiteral("ollama"));
    settings->setCloudPrivacyAcknowledged(true);
    // Handed on with its blanks and capitals. Differences of case are dealt with where the host is
    // compared, as the auto-clean test shows.
    settings->setCloudPrivacyAcknowledgedHost(QStringLiteral(" API.example.com "));
    // The key appears in the configuration because the provider is the cloud; the same settings
    // with the local provider give none further down.
    settings->setStructureProviderStorage(QStringLiteral("cloud"));

    // The context length of 4096 and the keep-alive of "30m" are not set above, so they are the
    // defaults. The whole structure is compared, so a changed default shows here too.
    StructurePipeline::StructureRuntimeConfig expected {
        .cloudBaseURL = QUrl(QStringLiteral("https://api.example.com/v1")),
        .cloudModel = QStringLiteral(" model-a "),
        .cloudAPIKey = QStringLiteral("sk-1"),
        .localHTTPBaseURL = QUrl(QStringLiteral("http://localhost:8080/v1")),
        .localHTTPModel = QStringLiteral("qwen3.5:4b"),
        .timeout = 45,
        .cloudTimeout = 120,
        .localEndpointKind = StructureLocalEndpointKind::ollama,
        .localNumCtx = 4096,
        .localKeepAlive = QStringLiteral("30m"),
        .maxOutputTokensOverride = std::nullopt,
        .cloudPrivacyAcknowledged = true,
        .cloudPrivacyAcknowledgedHost = QStringLiteral(" API.example.com "),
        .preserveProviderReasoning = false,
    };
    EXPECT_EQ(structureRuntimeConfig(*settings), expected);

    // The local provider sends no key, and the keyring, which may be locked
    // and make its caller wait, is not asked for it.
    settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
    // Taken after the cloud reads above, so what is compared is whether the two local builds add a
    // call.
    const int asked = store.keyring.calls;
    // The key is the one difference. The cloud address, model and acknowledgement stay in the
    // configuration although the provider is now local.
    expected.cloudAPIKey = std::nullopt;
    EXPECT_EQ(structureRuntimeConfig(*settings), expected);
    // Separate long-session models are off, so the long configuration must equal the short one and
    // must not ask the keyring either.
    EXPECT_EQ(longSessionStructureRuntimeConfig(*settings), expected);
    EXPECT_EQ(store.keyring.calls, asked);

    // A key the keyring does not give is said to be unreadable, not missing.
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    store.keyring.available = false;
    const auto unreadable = structureRuntimeConfig(*settings);
    EXPECT_EQ(unreadable.cloudAPIKey, std::nullopt);
    EXPECT_TRUE(unreadable.cloudAPIKeyUnreadable);
    store.keyring.available = true;
    // The failure is not remembered: the next build asks again and finds the key.
    EXPECT_FALSE(structureRuntimeConfig(*settings).cloudAPIKeyUnreadable);
}

// Values that can't be used must give a configuration that is still well formed. The local lane
// falls back to a default that works, the cloud lane to the sentinel address that the pipeline
// refuses.
TEST(StructureRuntimeSettings, ShortDictationConfigurationFallsBackOnUnusableValues)
{
    struct Case {
        const char* name;
        QString cloudURL;
        QString localURL;
        // The values 2, 4.9, -90 and NaN must all come out as 5. NaN compares false with every
        // number, so the order of operands in a clamp decides whether it gets through.
        double timeout;
        // The name has to match exactly: "Ollama" and "openaicompat" fall back to automatic,
        // whereas "ollama" was accepted in the test before.
        QString kind;
        QString apiKey;
        QString localModel;
    };
    const Case cases[] = {
        { "empty", "", "", 2, "", "", "" },
        { "blank", "  ", " ", 4.9, "Ollama", "  \n", "   " },
        { "not a URL", "https://exa mple.com", "http://[::1", std::numeric_limits<double>::quiet_NaN(),
            "automatic", "", "" },
        { "negative", "", "", -90, "openaicompat", "", "" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        SettingsTestStore store;
        auto settings = store.makeSettings();
        settings->setStructureCloudBaseURL(row.cloudURL);
        settings->setStructureLocalHTTPBaseURL(row.localURL);
        settings->setStructureTimeoutSeconds(row.timeout);
        settings->setStructureCloudTimeoutSeconds(row.timeout);
        settings->setStructureLocalEndpointKindStorage(row.kind);
        (void)settings->setStructureCloudAPIKeyStorage(row.apiKey);
        settings->setStructureLocalHTTPModel(row.localModel);
        const auto config = structureRuntimeConfig(*settings);
        // The pipeline answers this address with a request to fill in the service address, so an
        // empty field and a malformed one end in the same message.
        EXPECT_EQ(config.cloudBaseURL, CloudHTTPEndpointPolicy::invalidCloudSentinelURL());
        EXPECT_EQ(config.localHTTPBaseURL, QUrl(QStringLiteral("http://127.0.0.1:11434/v1")));
        EXPECT_EQ(config.timeout, 5.0);
        EXPECT_EQ(config.cloudTimeout, 5.0);
        EXPECT_EQ(config.localEndpointKind, StructureLocalEndpointKind::automatic);
        EXPECT_EQ(config.cloudAPIKey, std::nullopt);
        // A name made of blanks, like "   ", becomes null rather than an empty string, the same as
        // no name at all.
        EXPECT_EQ(config.localHTTPModel, std::nullopt);
        // The sentinel can never pass the privacy check, whatever was acknowledged.
        EXPECT_FALSE(CloudHTTPEndpointPolicy::hostForEcho(config.cloudBaseURL.toString()));
    }
}

// A stored time-out beyond a day (the field has no upper bound) is handed on
// as a day; the stored value stays.
TEST(StructureRuntimeSettings, TimeOutsHandedOnStopAtADay)
{
    // 86400 is the limit itself and passes unchanged, 86401 is the first value to be cut, and
    // infinity has to come out finite.
    for (const double seconds : { 86400.0, 86401.0, 3000000.0, std::numeric_limits<double>::infinity() }) {
        SCOPED_TRACE(seconds);
        SettingsTestStore store;
        auto settings = store.makeSettings();
        settings->setStructureTimeoutSeconds(seconds);
        settings->setStructureCloudTimeoutSeconds(seconds);
        const auto config = structureRuntimeConfig(*settings);
        EXPECT_EQ(config.timeout, 86400.0);
        EXPECT_EQ(config.cloudTimeout, 86400.0);
        // The limit is applied while the configuration is built, not when the setting is stored,
        // so the user's own number survives.
        EXPECT_EQ(settings->structureTimeoutSeconds(), seconds);
    }
}

// Stores long-session values before the switch is on, to show that they have no effect until then,
// and afterwards checks which fields they replace.
TEST(StructureRuntimeSettings, LongSessionConfigurationIsTheShortOneUnlessSeparateModelsAreOn)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setStructureCloudBaseURL(QStringLiteral("https://short.example.com/v1"));
    settings->setStructureCloudModel(QStringLiteral("short-model"));
    settings->setStructureLocalHTTPModel(QStringLiteral("short-local"));
    // Has no long-session counterpart in this test: the same 60 is expected in the long
    // configuration at the end.
    settings->setStructureTimeoutSeconds(60);
    settings->setLongSessionStructureLocalHTTPModel(QStringLiteral("long-local"));
    settings->setLongSessionStructureCloudModel(QStringLiteral("long-model"));
    EXPECT_EQ(longSessionStructureRuntimeConfig(*settings), structureRuntimeConfig(*settings));
    // With separate models off, building the long configuration does not seed, so the flag stays
    // unset for the day the user switches them on.
    EXPECT_FALSE(settings->longSessionStructureCloudConnectionSeeded());

    // The long connection is filled in after switching on but before a configuration is built. By
    // then it counts as touched, and seeding does not replace it with the short one.
    settings->setUseSeparateLongSessionStructureAI(true);
    settings->setLongSessionStructureCloudBaseURL(QStringLiteral("https://long.example.com/v1"));
    (void)settings->setLongSessionStructureCloudAPIKeyStorage(QStringLiteral(" sk-long "));
    settings->setLongSessionCloudPrivacyAcknowledged(true);
    settings->setLongSessionCloudPrivacyAcknowledgedHost(QStringLiteral("long.example.com"));
    settings->setLongSessionStructureProviderStorage(QStringLiteral("cloud"));

    // Starts from the short configuration, so what is not overwritten below, such as the local
    // address, the time-outs and the endpoint kind, is shared by both.
    auto expected = structureRuntimeConfig(*settings);
    expected.localHTTPModel = QStringLiteral("long-local");
    expected.cloudModel = QStringLiteral("long-model");
    expected.cloudBaseURL = QUrl(QStringLiteral("https://long.example.com/v1"));
    expected.cloudAPIKey = QStringLiteral("sk-long");
    expected.cloudPrivacyAcknowledged = true;
    expected.cloudPrivacyAcknowledgedHost = QStringLiteral("long.example.com");
    EXPECT_EQ(longSessionStructureRuntimeConfig(*settings), expected);

    // An empty long cloud model keeps the short one; an empty long local model drops it.
    settings->setLongSessionStructureCloudModel(QStringLiteral("  "));
    settings->setLongSessionStructureLocalHTTPModel(QString());
    const auto config = longSessionStructureRuntimeConfig(*settings);
    EXPECT_EQ(config.cloudModel, "short-model");
    EXPECT_EQ(config.localHTTPModel, std::nullopt);
    EXPECT_EQ(config.timeout, 60.0);
}

// Seeding copies address, key and acknowledgement in one go and leaves a flag behind, and that
// flag is what stops a second copy.
TEST(StructureRuntimeSettings, SeedingCopiesAnUntouchedLongConnectionOnce)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setStructureCloudBaseURL(QStringLiteral("https://short.example.com/v1"));
    settings->setStructureCloudModel(QStringLiteral("short-model"));
    (void)settings->setStructureCloudAPIKeyStorage(QStringLiteral("sk-short"));
    settings->setCloudPrivacyAcknowledged(true);
    settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("short.example.com"));
    // Connected after the setup, so the short connection's own setters are not counted. The two
    // address edits further down must leave the count where it is.
    int changes = 0;
    QObject::connect(settings.get(), &AppSettings::objectWillChange, [&] { ++changes; });

    // With separate models off this does nothing at all. It does not set the flag either, so the
    // call after switching on can still copy.
    settings->ensureLongSessionCloudConnectionSeeded();
    EXPECT_EQ(changes, 0) << "separate long-session models are off";
    EXPECT_FALSE(settings->longSessionStructureCloudConnectionSeeded());

    settings->setUseSeparateLongSessionStructureAI(true);
    settings->ensureLongSessionCloudConnectionSeeded();
    // One notification covers the whole step, although four values are copied.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(settings->longSessionStructureCloudConnectionSeeded());
    EXPECT_EQ(settings->longSessionStructureCloudBaseURL(), "https://short.example.com/v1");
    EXPECT_EQ(settings->longSessionStructureCloudAPIKeyStorage(), "sk-short");
    // The acknowledgement is copied together with its host and address. They belong together: an
    // acknowledged host that differs from the address would not pass the privacy check.
    EXPECT_TRUE(settings->longSessionCloudPrivacyAcknowledged());
    EXPECT_EQ(settings->longSessionCloudPrivacyAcknowledgedHost(), "short.example.com");
    // An empty long model makes the long configuration use the short one, so the copied connection
    // works without it.
    EXPECT_EQ(settings->longSessionStructureCloudModel(), "") << "the model is not copied";

    // Later edits of either connection stay independent.
    settings->setStructureCloudBaseURL(QStringLiteral("https://other.example.com/v1"));
    // An empty address looks untouched again, but the flag is already set. Neither the explicit
    // call nor building the configuration may bring the short address back.
    settings->setLongSessionStructureCloudBaseURL(QString());
    settings->ensureLongSessionCloudConnectionSeeded();
    (void)longSessionStructureRuntimeConfig(*settings);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(settings->longSessionStructureCloudBaseURL(), "");
}

// A single value entered for the long connection is enough to prevent the copy, so that the short
// connection's values are not mixed with the user's own.
TEST(StructureRuntimeSettings, SeedingLeavesATouchedLongConnectionAlone)
{
    // Each entry touches one of the four values that seeding would otherwise copy.
    const std::function<void(AppSettings&)> touches[] = {
        [](AppSettings& s) {
            s.setLongSessionStructureCloudBaseURL(QStringLiteral(" https://long.example.com "));
        },
        [](AppSettings& s) { (void)s.setLongSessionStructureCloudAPIKeyStorage(QStringLiteral("sk-long")); },
        [](AppSettings& s) { s.setLongSessionCloudPrivacyAcknowledged(true); },
        [](AppSettings& s) {
            s.setLongSessionCloudPrivacyAcknowledgedHost(QStringLiteral("long.example.com"));
        },
    };
    for (std::size_t i = 0; i < std::size(touches); ++i) {
        SCOPED_TRACE(i);
        SettingsTestStore store;
        auto settings = store.makeSettings();
        settings->setStructureCloudBaseURL(QStringLiteral("https://short.example.com/v1"));
        (void)settings->setStructureCloudAPIKeyStorage(QStringLiteral("sk-short"));
        // Has to be on, or seeding would not run and the test would show nothing.
        settings->setUseSeparateLongSessionStructureAI(true);
        touches[i](*settings);
        // Read after the touch and compared with itself later, so the test does not depend on how
        // the getter treats the blanks in the first entry. The short address and key are set and
        // differ, so a copy would show.
        const QString baseBefore = settings->longSessionStructureCloudBaseURL();
        const QString keyBefore = settings->longSessionStructureCloudAPIKeyStorage();
        // Building the long configuration seeds as a side effect.
        (void)longSessionStructureRuntimeConfig(*settings);
        // The flag is set although nothing was copied, so clearing the long connection later does
        // not start a copy.
        EXPECT_TRUE(settings->longSessionStructureCloudConnectionSeeded());
        EXPECT_EQ(settings->longSessionStructureCloudBaseURL(), baseBefore);
        EXPECT_EQ(settings->longSessionStructureCloudAPIKeyStorage(), keyBefore);
    }
}

// The decision needs a policy that allows it and a provider that is fully configured; the rows
// take these away in turn.
TEST(StructureRuntimeSettings, AutoCleanFollowsPolicyProviderAndConfiguredModel)
{
    struct Case {
        const char* name;
        QString policy;
        QString provider;
        QString localModel;
        QString cloudModel;
        QString apiKey;
        QString baseURL;
        bool acknowledged;
        QString acknowledgedHost;
        bool expected;
    };
    const QString url = QStringLiteral("https://api.example.com/v1");
    // Written in capitals while the address has the host in small letters. The complete cloud row
    // still expects true, so the two are compared without regard to case.
    const QString host = QStringLiteral("API.EXAMPLE.com");
    // "always with a complete cloud" is the pattern for the cloud rows after it, which spoil one
    // requirement each: model, key, acknowledgement, host or address. The last row spoils the
    // policy: "Always" is unknown, so it acts as local only, and with the cloud provider the
    // answer is false.
    const Case cases[] = {
        { "local only with a local model", "local_only", "localHTTP", " m ", "", "", "", false, "", true },
        { "local only without a local model", "local_only", "localHTTP", "  ", "", "", "", false, "", false },
        { "local only never cleans with the cloud", "local_only", "cloud", "m", "c", "k", url, true, host,
            false },
        { "unknown policy acts as local only", "sometimes", "localHTTP", "m", "", "", "", false, "", true },
        { "off never cleans", "off", "localHTTP", "m", "c", "k", url, true, host, false },
        { "always with a local model", "always", "localHTTP", "m", "", "", "", false, "", true },
        { "always without a local model", "always", "localHTTP", "", "c", "k", url, true, host, false },
        { "always with a complete cloud", "always", "cloud", "", "c", "k", url, true, host, true },
        { "always, cloud without model", "always", "cloud", "m", " ", "k", url, true, host, false },
        { "always, cloud without key", "always", "cloud", "m", "c", " ", url, true, host, false },
        { "always, cloud not acknowledged", "always", "cloud", "m", "c", "k", url, false, host, false },
        { "always, acknowledged for another host", "always", "cloud", "m", "c", "k", url, true,
            "other.example.com", false },
        { "always, empty base URL", "always", "cloud", "m", "c", "k", "", true, host, false },
        { "always, http base URL", "always", "cloud", "m", "c", "k", "http://api.example.com/v1", true, host,
            false },
        { "policy is matched exactly", "Always", "cloud", "m", "c", "k", url, true, host, false },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        SettingsTestStore store;
        auto settings = store.makeSettings();
        // The policy belongs to another settings class that works on the same stored defaults, so
        // it is written through that class.
        LongSessionSettings(settings->defaults()).setAutoCleanPolicyStorage(row.policy);
        settings->setStructureProviderStorage(row.provider);
        settings->setStructureLocalHTTPModel(row.localModel);
        settings->setStructureCloudModel(row.cloudModel);
        (void)settings->setStructureCloudAPIKeyStorage(row.apiKey);
        settings->setStructureCloudBaseURL(row.baseURL);
        settings->setCloudPrivacyAcknowledged(row.acknowledged);
        settings->setCloudPrivacyAcknowledgedHost(row.acknowledgedHost);
        // Taken after the setters, so that keyring calls made while saving the key are not charged
        // to the decision.
        const int asked = store.keyring.calls;
        EXPECT_EQ(autoCleans(*settings), row.expected);
        // Only "always" with the online provider needs to know a key is saved.
        if (row.policy != QLatin1String("always") || row.provider != QLatin1String("cloud")) {
            EXPECT_EQ(store.keyring.calls, asked) << "the keyring was asked";
        }
    }
}

// With separate models on, both the provider and the acknowledgement have to come from the long
// session's settings. The short ones are set differently here, so mixing them up shows.
TEST(StructureRuntimeSettings, AutoCleanChecksTheLongSessionConnectionWhenSeparate)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    LongSessionSettings(settings->defaults()).setAutoCleanPolicyStorage(QStringLiteral("always"));
    // The short provider is local and the long one, set below, is the cloud; the decision must
    // follow the long one.
    settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
    settings->setStructureCloudBaseURL(QStringLiteral("https://short.example.com/v1"));
    settings->setCloudPrivacyAcknowledged(true);
    settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("short.example.com"));
    settings->setUseSeparateLongSessionStructureAI(true);
    // Marked as seeded by hand, so that the short acknowledgement is not copied over, which would
    // defeat the first check.
    settings->setLongSessionStructureCloudConnectionSeeded(true);
    settings->setLongSessionStructureProviderStorage(QStringLiteral("cloud"));
    // Just the short cloud model is set. The long one is empty and falls back to it, so the model
    // requirement is met and the acknowledgement is what remains to decide.
    settings->setStructureCloudModel(QStringLiteral("c"));
    settings->setLongSessionStructureCloudBaseURL(QStringLiteral("https://long.example.com/v1"));
    (void)settings->setLongSessionStructureCloudAPIKeyStorage(QStringLiteral("k"));
    EXPECT_FALSE(autoCleans(*settings))
        << "the short acknowledgement does not count";
    // Flag and host are both needed, and the host has to be that of the long address. These two
    // settings alone turn the answer from false to true.
    settings->setLongSessionCloudPrivacyAcknowledged(true);
    settings->setLongSessionCloudPrivacyAcknowledgedHost(QStringLiteral("long.example.com"));
    EXPECT_TRUE(autoCleans(*settings));
}

// With the online provider the long-session configuration's seeding and key
// are read on a worker: while the keyring holds every read the calling
// thread's loop turns and the configuration is not given; once the keyring
// answers it is the one read in place, and its key is what a provider's
// text is masked of, known without asking the keyring again.
TEST(StructureRuntimeSettings, TheLongSessionKeyIsReadAsideWhileTheLoopTurns)
{
    // Both rows end with the same key by different ways: the first reads the short connection
    // directly, the second has to seed the long connection on the worker and gets the short key
    // through that.
    struct Case {
        const char* name;
        bool separate;
        const char* expectedKey;
    };
    const Case cases[] = {
        { "the short-dictation connection", false, "sk-short" },
        { "separate models, the long connection seeded aside", true, "sk-short" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SettingsTestStore store;
        auto settings = store.makeSettings();
        settings->setStructureProviderStorage(QStringLiteral("cloud"));
        settings->setStructureCloudModel(QStringLiteral("c"));
        settings->setStructureCloudBaseURL(QStringLiteral("https://short.example.com/v1"));
        settings->setUseSeparateLongSessionStructureAI(row.separate);
        settings->setLongSessionStructureProviderStorage(QStringLiteral("cloud"));
        // Put straight into the fake keyring, not through the setter, so the settings have not
        // seen the key yet and the lookup for masking finds nothing. The blanks are trimmed when
        // it is read.
        store.keyring.items[QStringLiteral("structureCloudAPIKey")] = QStringLiteral(" sk-short ");
        EXPECT_EQ(longSessionCloudAPIKeyToMask(*settings), std::nullopt) << "nothing was read yet";

        // Must come before the read is started, or the worker could finish before the test has
        // looked.
        store.keyring.holdReads();
        std::optional<StructurePipeline::StructureRuntimeConfig> config;
        // A QCoro task starts at once, so this call already sets the read going and returns at the
        // first suspension. The target is declared above it and so outlives it.
        QCoro::Task<> reading = readLongSessionConfigAside(settings.get(), &config);
        // Makes sure that a read has really begun and is being held; otherwise the check for an
        // empty configuration below would prove nothing.
        ASSERT_TRUE(test::waitUntil([&] { return store.keyring.readsStarted > 0; }));
        int turns = 0;
        // The condition has to be evaluated twenty times, so the calling thread keeps turning its
        // loop while the keyring holds the read. A read on this thread would have blocked it
        // instead.
        ASSERT_TRUE(test::waitUntil([&] { return ++turns >= 20; }));
        EXPECT_FALSE(config.has_value()) << "given before the keyring answered";
        store.keyring.releaseReads();
        ASSERT_TRUE(test::waitUntil([&] { return config.has_value(); }));

        EXPECT_EQ(config->cloudAPIKey, QString::fromLatin1(row.expectedKey));
        // Set just in the row with separate models, which shows that the seeding took place on the
        // way to the configuration.
        EXPECT_EQ(settings->longSessionStructureCloudConnectionSeeded(), row.separate);
        // Compared once the reads are released, because building it in place may ask the keyring
        // on this thread.
        EXPECT_EQ(*config, longSessionStructureRuntimeConfig(*settings));
        // Counted from here, after the build in place, so the two lookups that follow have to
        // manage without the keyring.
        const int asked = store.keyring.calls;
        EXPECT_EQ(longSessionCloudAPIKeyToMask(*settings), QString::fromLatin1(row.expectedKey));
        EXPECT_EQ(store.keyring.calls, asked);
        // This variant leaves the key out although it is known by now, and does so without a
        // keyring call.
        EXPECT_EQ(longSessionStructureRuntimeConfigWithoutKey(*settings).cloudAPIKey, std::nullopt);
        EXPECT_EQ(store.keyring.calls, asked);
    }
}
