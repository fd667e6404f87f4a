#include "SettingsTestStore.h"

#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"
#include "VelmoraTrovik/values/LongSessionRecordArchive.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;
using velmora::test::SettingsTestStore;

namespace {

const QString kEngineVariable = QStringLiteral("VELMORA_DELIVERY_ENGINE");

struct EngineCase {
    const char* name;
    std::optional<QString> environment;
    QString storedEngine;
    QString storedRecognizerID;
    QString storedLongEngine;
    DeliveryEngine engine;
    QString recognizerID;
    LongSessionEngine longEngine;
};

} // namespace

TEST(AppSettingsDerived, EnginesFollowTheEnvironmentOverrideAndExactStoredValues)
{
    const EngineCase cases[] = {
        { "override in any case wins everywhere", QStringLiteral(" QWEN3-ASR "), "whisper", "whisper",
            "whisper", DeliveryEngine::qwen3Asr, "qwen3Asr", LongSessionEngine::qwen3Asr },
        { "apple override leaves the long engine to storage", QStringLiteral("apple"), "qwen3Asr", "",
            "whisper", DeliveryEngine::apple, "apple", LongSessionEngine::whisper },
        { "unknown override is only a recognizer id", QStringLiteral(" my-recognizer "), "qwen3Asr", "",
            "whisper", DeliveryEngine::qwen3Asr, "my-recognizer", LongSessionEngine::whisper },
        { "blank override is ignored", QStringLiteral("  "), "whisper", "", "qwen3Asr",
            DeliveryEngine::whisper, "whisper", LongSessionEngine::qwen3Asr },
        // An unrecognised stored engine falls back to the one that runs here.
        { "stored engine is matched exactly", std::nullopt, "Qwen3Asr", "", "Whisper",
            DeliveryEngine::whisper, "whisper", LongSessionEngine::qwen3Asr },
        { "stored alias is no engine", std::nullopt, "qwen", "", "garbage", DeliveryEngine::whisper,
            "whisper", LongSessionEngine::qwen3Asr },
        { "empty stored engine", std::nullopt, "", "", "", DeliveryEngine::whisper, "whisper",
            LongSessionEngine::qwen3Asr },
        { "stored apple is still chosen", std::nullopt, "apple", "", "", DeliveryEngine::apple, "apple",
            LongSessionEngine::qwen3Asr },
        { "custom stored recognizer id is kept trimmed", std::nullopt, "whisper", " custom-x ", "whisper",
            DeliveryEngine::whisper, "custom-x", LongSessionEngine::whisper },
        { "stored id naming an engine never overrides the engine", std::nullopt, "qwen3Asr", "whisper",
            "whisper", DeliveryEngine::qwen3Asr, "qwen3Asr", LongSessionEngine::whisper },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        SettingsTestStore store;
        if (row.environment)
            store.environment[kEngineVariable] = *row.environment;
        auto settings = store.makeSettings();
        settings->setDeliveryEngineStorage(row.storedEngine);
        settings->setShortDictationRecognizerIDStorage(row.storedRecognizerID);
        settings->setLongSessionDeliveryEngineStorage(row.storedLongEngine);
        EXPECT_EQ(settings->deliveryEngine(), row.engine);
        EXPECT_EQ(settings->shortDictationRecognizerID(), row.recognizerID);
        EXPECT_EQ(settings->longSessionDeliveryEngine(), row.longEngine);
    }
}

TEST(AppSettingsDerived, EnvironmentIsReadAtEveryCall)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setDeliveryEngineStorage(QStringLiteral("whisper"));
    EXPECT_EQ(settings->deliveryEngine(), DeliveryEngine::whisper);
    store.environment[kEngineVariable] = QStringLiteral("qwen");
    EXPECT_EQ(settings->deliveryEngine(), DeliveryEngine::qwen3Asr);
}

TEST(AppSettingsDerived, ChoosingAnEngineMakesItTheFinalRecognizerAndAnnouncesOnce)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setShortDictationRecognizerIDStorage(QStringLiteral("custom-x"));
    int changes = 0;
    QObject::connect(settings.get(), &AppSettings::objectWillChange, [&] { ++changes; });
    settings->setDeliveryEngine(DeliveryEngine::qwen3Asr);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(settings->deliveryEngineStorage(), "qwen3Asr");
    EXPECT_EQ(settings->shortDictationRecognizerIDStorage(), "qwen3Asr");
    EXPECT_EQ(settings->shortDictationRecognizerID(), "qwen3Asr");
}

TEST(AppSettingsDerived, SilenceTimeoutIsAPositiveFiniteNumberOrNone)
{
    const std::pair<QString, std::optional<double>> cases[] = {
        { "off", std::nullopt },
        { "30", 30.0 },
        { "12.5", 12.5 },
        { "1e2", 100.0 },
        { " 30", std::nullopt },
        { "30 ", std::nullopt },
        { "", std::nullopt },
        { "abc", std::nullopt },
        { "0", std::nullopt },
        { "-5", std::nullopt },
        { "inf", std::nullopt },
        { "nan", std::nullopt },
        { "Off", std::nullopt },
    };
    SettingsTestStore store;
    auto settings = store.makeSettings();
    EXPECT_EQ(settings->configuredSilenceTimeout(), 30.0) << "default";
    for (const auto& [text, expected] : cases) {
        settings->setSilenceTimeout(text);
        EXPECT_EQ(settings->configuredSilenceTimeout(), expected) << text.toStdString();
    }
}

TEST(AppSettingsDerived, ProvidersReadCloudExactlyAndEverythingElseAsLocal)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    for (const char* stored : { "foundationModels", "Cloud", "", "localHTTP" }) {
        settings->setStructureProviderStorage(QString::fromUtf8(stored));
        EXPECT_EQ(settings->structureProvider(), StructureProviderKind::localHTTP) << stored;
    }
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    settings->setLongSessionStructureProviderStorage(QStringLiteral("localHTTP"));
    EXPECT_EQ(settings->structureProvider(), StructureProviderKind::cloud);
    EXPECT_EQ(settings->effectiveLongSessionStructureProvider(), StructureProviderKind::cloud);
    settings->setUseSeparateLongSessionStructureAI(true);
    EXPECT_EQ(settings->effectiveLongSessionStructureProvider(), StructureProviderKind::localHTTP);
}

TEST(AppSettingsDerived, ShortDictationConfigurationCarriesTheStoredValues)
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
    settings->setCloudPrivacyAcknowledgedHost(QStringLiteral(" API.example.com "));

    const StructurePipeline::StructureRuntimeConfig expected {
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
    EXPECT_EQ(settings->structureRuntimeConfig(), expected);
}

TEST(AppSettingsDerived, ShortDictationConfigurationFallsBackOnUnusableValues)
{
    struct Case {
        const char* name;
        QString cloudURL;
        QString localURL;
        double timeout;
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
        const auto config = settings->structureRuntimeConfig();
        EXPECT_EQ(config.cloudBaseURL, CloudHTTPEndpointPolicy::invalidCloudSentinelURL());
        EXPECT_EQ(config.localHTTPBaseURL, QUrl(QStringLiteral("http://127.0.0.1:11434/v1")));
        EXPECT_EQ(config.timeout, 5.0);
        EXPECT_EQ(config.cloudTimeout, 5.0);
        EXPECT_EQ(config.localEndpointKind, StructureLocalEndpointKind::automatic);
        EXPECT_EQ(config.cloudAPIKey, std::nullopt);
        EXPECT_EQ(config.localHTTPModel, std::nullopt);
        // The sentinel can never pass the privacy check, whatever was acknowledged.
        EXPECT_FALSE(CloudHTTPEndpointPolicy::hostForEcho(config.cloudBaseURL.toString()));
    }
}

TEST(AppSettingsDerived, LongSessionConfigurationIsTheShortOneUnlessSeparateModelsAreOn)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setStructureCloudBaseURL(QStringLiteral("https://short.example.com/v1"));
    settings->setStructureCloudModel(QStringLiteral("short-model"));
    settings->setStructureLocalHTTPModel(QStringLiteral("short-local"));
    settings->setStructureTimeoutSeconds(60);
    settings->setLongSessionStructureLocalHTTPModel(QStringLiteral("long-local"));
    settings->setLongSessionStructureCloudModel(QStringLiteral("long-model"));
    EXPECT_EQ(settings->longSessionStructureRuntimeConfig(), settings->structureRuntimeConfig());
    EXPECT_FALSE(settings->longSessionStructureCloudConnectionSeeded());

    settings->setUseSeparateLongSessionStructureAI(true);
    settings->setLongSessionStructureCloudBaseURL(QStringLiteral("https://long.example.com/v1"));
    (void)settings->setLongSessionStructureCloudAPIKeyStorage(QStringLiteral(" sk-long "));
    settings->setLongSessionCloudPrivacyAcknowledged(true);
    settings->setLongSessionCloudPrivacyAcknowledgedHost(QStringLiteral("long.example.com"));

    auto expected = settings->structureRuntimeConfig();
    expected.localHTTPModel = QStringLiteral("long-local");
    expected.cloudModel = QStringLiteral("long-model");
    expected.cloudBaseURL = QUrl(QStringLiteral("https://long.example.com/v1"));
    expected.cloudAPIKey = QStringLiteral("sk-long");
    expected.cloudPrivacyAcknowledged = true;
    expected.cloudPrivacyAcknowledgedHost = QStringLiteral("long.example.com");
    EXPECT_EQ(settings->longSessionStructureRuntimeConfig(), expected);

    // An empty long cloud model keeps the short one; an empty long local model drops it.
    settings->setLongSessionStructureCloudModel(QStringLiteral("  "));
    settings->setLongSessionStructureLocalHTTPModel(QString());
    const auto config = settings->longSessionStructureRuntimeConfig();
    EXPECT_EQ(config.cloudModel, "short-model");
    EXPECT_EQ(config.localHTTPModel, std::nullopt);
    EXPECT_EQ(config.timeout, 60.0);
}

TEST(AppSettingsDerived, SeedingCopiesAnUntouchedLongConnectionOnce)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setStructureCloudBaseURL(QStringLiteral("https://short.example.com/v1"));
    settings->setStructureCloudModel(QStringLiteral("short-model"));
    (void)settings->setStructureCloudAPIKeyStorage(QStringLiteral("sk-short"));
    settings->setCloudPrivacyAcknowledged(true);
    settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("short.example.com"));
    int changes = 0;
    QObject::connect(settings.get(), &AppSettings::objectWillChange, [&] { ++changes; });

    settings->ensureLongSessionCloudConnectionSeeded();
    EXPECT_EQ(changes, 0) << "separate long-session models are off";
    EXPECT_FALSE(settings->longSessionStructureCloudConnectionSeeded());

    settings->setUseSeparateLongSessionStructureAI(true);
    settings->ensureLongSessionCloudConnectionSeeded();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(settings->longSessionStructureCloudConnectionSeeded());
    EXPECT_EQ(settings->longSessionStructureCloudBaseURL(), "https://short.example.com/v1");
    EXPECT_EQ(settings->longSessionStructureCloudAPIKeyStorage(), "sk-short");
    EXPECT_TRUE(settings->longSessionCloudPrivacyAcknowledged());
    EXPECT_EQ(settings->longSessionCloudPrivacyAcknowledgedHost(), "short.example.com");
    EXPECT_EQ(settings->longSessionStructureCloudModel(), "") << "the model is not copied";

    // Later edits of either connection stay independent.
    settings->setStructureCloudBaseURL(QStringLiteral("https://other.example.com/v1"));
    settings->setLongSessionStructureCloudBaseURL(QString());
    settings->ensureLongSessionCloudConnectionSeeded();
    (void)settings->longSessionStructureRuntimeConfig();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(settings->longSessionStructureCloudBaseURL(), "");
}

TEST(AppSettingsDerived, SeedingLeavesATouchedLongConnectionAlone)
{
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
        settings->setUseSeparateLongSessionStructureAI(true);
        touches[i](*settings);
        const QString baseBefore = settings->longSessionStructureCloudBaseURL();
        const QString keyBefore = settings->longSessionStructureCloudAPIKeyStorage();
        // Building the long configuration seeds as a side effect.
        (void)settings->longSessionStructureRuntimeConfig();
        EXPECT_TRUE(settings->longSessionStructureCloudConnectionSeeded());
        EXPECT_EQ(settings->longSessionStructureCloudBaseURL(), baseBefore);
        EXPECT_EQ(settings->longSessionStructureCloudAPIKeyStorage(), keyBefore);
    }
}

TEST(AppSettingsDerived, AutoCleanFollowsPolicyProviderAndConfiguredModel)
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
    const QString host = QStringLiteral("API.EXAMPLE.com");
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
        settings->setLongSessionAutoCleanPolicyStorage(row.policy);
        settings->setStructureProviderStorage(row.provider);
        settings->setStructureLocalHTTPModel(row.localModel);
        settings->setStructureCloudModel(row.cloudModel);
        (void)settings->setStructureCloudAPIKeyStorage(row.apiKey);
        settings->setStructureCloudBaseURL(row.baseURL);
        settings->setCloudPrivacyAcknowledged(row.acknowledged);
        settings->setCloudPrivacyAcknowledgedHost(row.acknowledgedHost);
        EXPECT_EQ(settings->shouldAutoCleanLongSessionTranscript(), row.expected);
    }
}

TEST(AppSettingsDerived, AutoCleanChecksTheLongSessionConnectionWhenSeparate)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setLongSessionAutoCleanPolicyStorage(QStringLiteral("always"));
    settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
    settings->setStructureCloudBaseURL(QStringLiteral("https://short.example.com/v1"));
    settings->setCloudPrivacyAcknowledged(true);
    settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("short.example.com"));
    settings->setUseSeparateLongSessionStructureAI(true);
    settings->setLongSessionStructureCloudConnectionSeeded(true);
    settings->setLongSessionStructureProviderStorage(QStringLiteral("cloud"));
    settings->setStructureCloudModel(QStringLiteral("c"));
    settings->setLongSessionStructureCloudBaseURL(QStringLiteral("https://long.example.com/v1"));
    (void)settings->setLongSessionStructureCloudAPIKeyStorage(QStringLiteral("k"));
    EXPECT_FALSE(settings->shouldAutoCleanLongSessionTranscript())
        << "the short acknowledgement does not count";
    settings->setLongSessionCloudPrivacyAcknowledged(true);
    settings->setLongSessionCloudPrivacyAcknowledgedHost(QStringLiteral("long.example.com"));
    EXPECT_TRUE(settings->shouldAutoCleanLongSessionTranscript());
}

namespace {

LongSessionFolderProfile profileWithKeywords(const QList<std::pair<QString, bool>>& keywords)
{
    LongSessionFolderProfile profile { .iconName = QStringLiteral("💼") };
    for (const auto& [text, enabled] : keywords)
        profile.keywords.append({ QUuid::createUuid(), text, enabled });
    return profile;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(AppSettingsDerived, HotwordsAreTheEnabledKeywordsOfTheSessionsFolder)
{
    SettingsTestStore store;
    QTemporaryDir sessions;
    const QString tracked = sessions.filePath(QStringLiteral("tracked"));
    const QString untracked = sessions.filePath(QStringLiteral("untracked"));
    const QString broken = sessions.filePath(QStringLiteral("broken"));
    const QString missing = sessions.filePath(QStringLiteral("missing"));
    for (const QString& dir : { tracked, untracked, broken, missing })
        QDir().mkpath(dir);
    writeFile(untracked + QStringLiteral("/manifest.json"),
        R"({"recordFolderName":"Personal","startedAt":"2024-01-02T03:04:05Z"})");
    writeFile(broken + QStringLiteral("/manifest.json"), R"({"recordFolderName":7})");
    store.services.historyFolderName = [&](const QString& directory) {
        return directory == tracked ? QStringLiteral("Work")
                                    : LongSessionRecordArchive::untrackedFolderMarker();
    };
    auto settings = store.makeSettings();
    settings->setLongSessionFolderProfile(
        profileWithKeywords({ { "alpha", true }, { "off", false }, { "beta", true } }),
        QStringLiteral("Work"));
    settings->setLongSessionFolderProfile(
        profileWithKeywords({ { "gamma", true } }), QStringLiteral("Personal"));

    EXPECT_EQ(settings->longSessionHotwords(tracked), QStringList({ "alpha", "beta" }));
    EXPECT_EQ(settings->longSessionHotwords(untracked), QStringList({ "gamma" }));
    EXPECT_EQ(settings->longSessionHotwords(broken), QStringList());
    EXPECT_EQ(settings->longSessionHotwords(missing), QStringList());
    EXPECT_EQ(settings->longSessionHotwords(std::nullopt), QStringList());

    // The default folder (empty name) has a profile of its own.
    settings->setLongSessionFolderProfile(profileWithKeywords({ { "inbox", true } }), QString());
    EXPECT_EQ(settings->longSessionHotwords(std::nullopt), QStringList({ "inbox" }));
    EXPECT_EQ(settings->longSessionHotwords(broken), QStringList({ "inbox" }));
}

namespace {

// Records what the resolver was given.
struct ResolverCall {
    QStringList folderNames;
    std::map<QString, LongSessionFolderProfile> profiles;
    QList<LearnedCorrectionStore::Entry> entries;
    std::optional<QString> activeFolder;
    bool autoCorrectionEnabled = false;
    std::optional<QString> hint;
};

struct SnapshotFixture {
    SettingsTestStore store;
    std::optional<ResolverCall> call;
    QStringList askedForNamesUnder;
    int entryReads = 0;

    SnapshotFixture()
    {
        store.services.resolveCorrectionSnapshot = [this](const QStringList& names, const auto& profiles,
                                                       const auto& entries, const auto& active, bool enabled,
                                                       const auto& hint) {
            call = ResolverCall { names, profiles, entries, active, enabled, hint };
            return ShortDictationCorrectionSnapshotResolver::Snapshot { .terms = { "t" }, .digest = "d" };
        };
        store.services.configuredFolderNames = [this](const QString& base) -> Result<QStringList> {
            askedForNamesUnder.append(base);
            if (base.contains(u"unreadable"))
                return std::unexpected(Error(Error::kGeneralDomain, 1, LocalizedText::same("unreadable")));
            return QStringList { base + "/A", base + "/B" };
        };
        store.services.applicationSupportRoot = [] { return QStringLiteral("/support/Velmora/"); };
    }

    ShortDictationCorrectionSnapshotResolver::Snapshot snapshot(std::optional<QString> base = std::nullopt)
    {
        auto settings = store.makeSettings();
        return settings->shortDictationCorrectionSnapshot(QStringLiteral("Work"), base, [this] {
            ++entryReads;
            return QList<LearnedCorrectionStore::Entry> {
                { .folderName = "Work", .source = "s", .replacement = "r", .count = 1 }
            };
        });
    }
};

Error failure()
{
    return Error(Error::kGeneralDomain, 1, LocalizedText::same(QStringLiteral("failed")));
}

} // namespace

TEST(AppSettingsDerived, CorrectionSnapshotChoosesTheRecordsRootInOrder)
{
    struct Case {
        const char* name;
        std::optional<QString> given;
        std::function<Result<std::optional<QString>>()> managed;
        std::function<Result<QString>()> desktop;
        bool desktopIsCloudLink;
        QStringList expectedBases;
    };
    const auto desktop
        = []() -> Result<QString> { return QStringLiteral("/home/u/Desktop/Velmora Records"); };
    const Case cases[] = {
        { "the caller's folder first", QStringLiteral("/given"),
            [] { return std::optional<QString>("/managed"); }, desktop, false, { "/given" } },
        { "then the managed root", std::nullopt, [] { return std::optional<QString>("/managed"); }, desktop,
            false, { "/managed" } },
        { "an unresolvable managed root gives no names", std::nullopt,
            []() -> Result<std::optional<QString>> { return std::unexpected(failure()); }, desktop, false,
            {} },
        { "without a managed root, the Desktop folder", std::nullopt, [] { return std::optional<QString>(); },
            desktop, false, { "/home/u/Desktop/Velmora Records" } },
        { "a Desktop folder linked into the cloud drive is replaced", std::nullopt,
            [] { return std::optional<QString>(); }, desktop, true,
            { "/support/Velmora/Local Records/Default" } },
        { "no Desktop gives no names", std::nullopt, [] { return std::optional<QString>(); },
            []() -> Result<QString> { return std::unexpected(failure()); }, false, {} },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        SnapshotFixture fixture;
        fixture.store.services.managedRecordsRoot = row.managed;
        fixture.store.services.legacyDesktopRecordsFolder = row.desktop;
        const bool link = row.desktopIsCloudLink;
        fixture.store.services.isCloudContainerSymlink = [link](const QString&) { return link; };
        const auto snapshot = fixture.snapshot(row.given);
        EXPECT_EQ(snapshot.terms, QStringList({ "t" })) << "the resolver's result is passed on";
        EXPECT_EQ(fixture.askedForNamesUnder, row.expectedBases);
        ASSERT_TRUE(fixture.call);
        QStringList expectedNames;
        for (const QString& base : row.expectedBases)
            expectedNames << base + "/A" << base + "/B";
        EXPECT_EQ(fixture.call->folderNames, expectedNames);
        EXPECT_EQ(fixture.call->activeFolder, "Work");
    }
}

TEST(AppSettingsDerived, CorrectionSnapshotPassesSettingsToTheResolver)
{
    const std::pair<QString, std::optional<QString>> hints[]
        = { { "auto", std::nullopt }, { "zhCN", "zh" }, { "zhTW", "zh" }, { "en", "en" } };
    for (const auto& [language, hint] : hints) {
        SCOPED_TRACE(language.toStdString());
        SnapshotFixture fixture;
        auto settings = fixture.store.makeSettings();
        settings->setRecognitionLanguage(language);
        settings->setLongSessionFolderProfile(
            profileWithKeywords({ { "alpha", true } }), QStringLiteral("Work"));
        (void)fixture.snapshot(QStringLiteral("/unreadable"));
        ASSERT_TRUE(fixture.call);
        EXPECT_EQ(fixture.call->folderNames, QStringList()) << "an unreadable root gives no names";
        EXPECT_EQ(fixture.call->hint, hint);
        EXPECT_EQ(fixture.call->profiles, settings->longSessionFolderProfiles());
        EXPECT_FALSE(fixture.call->autoCorrectionEnabled);
        EXPECT_TRUE(fixture.call->entries.isEmpty());
        EXPECT_EQ(fixture.entryReads, 0) << "learned entries are not read while auto-correction is off";
    }

    SnapshotFixture fixture;
    fixture.store.makeSettings()->setAutoCorrectionEnabled(true);
    (void)fixture.snapshot(QStringLiteral("/given"));
    ASSERT_TRUE(fixture.call);
    EXPECT_TRUE(fixture.call->autoCorrectionEnabled);
    ASSERT_EQ(fixture.call->entries.size(), 1);
    EXPECT_EQ(fixture.call->entries.front().source, "s");
}
