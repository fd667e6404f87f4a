#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"

#include "VelmoraBase/concurrency/KeptToProcessEnd.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settings/LongSessionAutoCleanPolicy.h"
#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"

#include <QPointer>

#include <coroutine>

namespace velmora {

namespace {

const QUrl kLocalHTTPBaseURLFallback(QStringLiteral("http://127.0.0.1:11434/v1"));
constexpr double kMinimumStructureTimeout = 5;
// The settings take any number of seconds; what is handed on stops at a day,
// far beyond any answer worth waiting for and inside every timer's range.
constexpr double kMaximumStructureTimeout = 24 * 60 * 60;

std::optional<QUrl> parsedURL(const QString& text)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QString> trimmedNonEmpty(const QString& text)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Not-a-number fails the comparison and takes the floor too.
double flooredTimeout(double seconds)
{
    if (!(seconds >= kMinimumStructureTimeout))
        return kMinimumStructureTimeout;
    return seconds <= kMaximumStructureTimeout ? seconds : kMaximumStructureTimeout;
}

bool isPresent(const std::optional<QString>& text)
{
    return text && !TextTrimming::isBlank(*text);
}

// Everything but the cloud API key, which only the cloud provider sends.
StructurePipeline::StructureRuntimeConfig configWithoutKey(const AppSettings& settings)
{
    return StructurePipeline::StructureRuntimeConfig {
        .cloudBaseURL = parsedURL(settings.structureCloudBaseURL())
                            .value_or(CloudHTTPEndpointPolicy::invalidCloudSentinelURL()),
        .cloudModel = settings.structureCloudModel(),
        .cloudAPIKey = std::nullopt,
        .localHTTPBaseURL
        = parsedURL(settings.structureLocalHTTPBaseURL()).value_or(kLocalHTTPBaseURLFallback),
        .localHTTPModel = AppSettings::normalizedOptionalModel(settings.structureLocalHTTPModel()),
        .timeout = flooredTimeout(settings.structureTimeoutSeconds()),
        .cloudTimeout = flooredTimeout(settings.structureCloudTimeoutSeconds()),
        .localEndpointKind
        = structureLocalEndpointKindFromString(settings.structureLocalEndpointKindStorage())
              .value_or(StructureLocalEndpointKind::automatic),
        .localNumCtx = 4096,
        .localKeepAlive = QStringLiteral("30m"),
        .maxOutputTokensOverride = std::nullopt,
        .cloudPrivacyAcknowledged = settings.cloudPrivacyAcknowledged(),
        .cloudPrivacyAcknowledgedHost = settings.cloudPrivacyAcknowledgedHost(),
        .preserveProviderReasoning = false,
    };
}

// The key as the keyring gave it, and whether the keyring failed to give it.
void withCloudKey(StructurePipeline::StructureRuntimeConfig& config, const QString& stored, bool readFailed)
{
    config.cloudAPIKey = trimmedNonEmpty(stored);
    config.cloudAPIKeyUnreadable = !config.cloudAPIKey && readFailed;
}

// The scope's key from the keyring, and whether the keyring failed to give it.
void withCloudKey(StructurePipeline::StructureRuntimeConfig& config, const AppSettings& settings, bool longSession)
{
    const QString stored = longSession ? settings.longSessionStructureCloudAPIKeyStorage()
                                       : settings.structureCloudAPIKeyStorage();
    withCloudKey(config, stored, settings.cloudAPIKeyReadFailure(longSession).has_value());
}

// The long-session configuration as stored: no seeding and no key.
StructurePipeline::StructureRuntimeConfig longSessionConfigWithoutKey(const AppSettings& settings)
{
    StructurePipeline::StructureRuntimeConfig config = configWithoutKey(settings);
    if (!settings.useSeparateLongSessionStructureAI())
        return config;
    config.localHTTPModel
        = AppSettings::normalizedOptionalModel(settings.longSessionStructureLocalHTTPModel());
    if (const QString model = settings.longSessionStructureCloudModel(); !TextTrimming::isBlank(model))
        config.cloudModel = model;
    config.cloudBaseURL = parsedURL(settings.longSessionStructureCloudBaseURL())
                              .value_or(CloudHTTPEndpointPolicy::invalidCloudSentinelURL());
    config.cloudPrivacyAcknowledged = settings.longSessionCloudPrivacyAcknowledged();
    config.cloudPrivacyAcknowledgedHost = settings.longSessionCloudPrivacyAcknowledgedHost();
    return config;
}

// The scope's key as a worker read it; none when the wait ended first.
struct KeyRead {
    std::optional<QString> stored;
    bool readFailed = false;
};

// Reads the scope's key on a worker, after seeding the long-session cloud
// connection there when `seeding` is given (seeding reads the keyring too).
// Settings that went meanwhile (the application closing while the keyring
// kept silent) took what asked with them: the caller is never resumed, and
// its frames are kept to the process's end.
QCoro::Task<KeyRead> readKeyAside(
    const AppSettings& settings, bool longSession, AppSettings* seeding, CancellationToken cancel)
{
    const QPointer<const AppSettings> alive(&settings);
    auto read = [source = &settings, longSession, seeding, cancel] {
        if (seeding)
            seeding->ensureLongSessionCloudConnectionSeeded(cancel);
        KeyRead key;
        key.stored = longSession ? source->longSessionStructureCloudAPIKeyStorage(cancel)
                                 : source->structureCloudAPIKeyStorage(cancel);
        key.readFailed = key.stored && source->cloudAPIKeyReadFailure(longSession).has_value();
        return key;
    };
    const KeyRead key = co_await runBlocking(std::move(read));
    if (!alive)
        co_await SuspendToProcessEnd {};
    co_return key;
}

} // namespace

// The key lives in the keyring, which may be locked or absent and may make
// its caller wait for a password prompt: it is asked for only when the
// provider that sends it is the one in use, so a local structuring never
// waits for it.
StructurePipeline::StructureRuntimeConfig structureRuntimeConfig(const AppSettings& settings)
{
    StructurePipeline::StructureRuntimeConfig config = configWithoutKey(settings);
    if (settings.structureProvider() == StructureProviderKind::cloud)
        withCloudKey(config, settings, false);
    return config;
}

QCoro::Task<StructurePipeline::StructureRuntimeConfig> structureRuntimeConfigReadingKeyAside(
    const AppSettings& settings, CancellationToken cancel)
{
    StructurePipeline::StructureRuntimeConfig config = configWithoutKey(settings);
    if (settings.structureProvider() != StructureProviderKind::cloud)
        co_return config;
    const KeyRead key = co_await readKeyAside(settings, false, nullptr, std::move(cancel));
    if (key.stored)
        withCloudKey(config, *key.stored, key.readFailed);
    co_return config;
}

StructurePipeline::StructureRuntimeConfig localStructureRuntimeConfig(const AppSettings& settings)
{
    return configWithoutKey(settings);
}

StructurePipeline::StructureRuntimeConfig longSessionStructureRuntimeConfig(AppSettings& settings)
{
    const bool separate = settings.useSeparateLongSessionStructureAI();
    if (separate)
        settings.ensureLongSessionCloudConnectionSeeded();
    StructurePipeline::StructureRuntimeConfig config = longSessionConfigWithoutKey(settings);
    if (settings.effectiveLongSessionStructureProvider() == StructureProviderKind::cloud)
        withCloudKey(config, settings, separate);
    return config;
}

QCoro::Task<StructurePipeline::StructureRuntimeConfig> longSessionStructureRuntimeConfigReadingKeyAside(
    AppSettings& settings, CancellationToken cancel)
{
    // Seeding fills only the cloud connection, which a local provider never uses.
    if (settings.effectiveLongSessionStructureProvider() != StructureProviderKind::cloud)
        co_return longSessionConfigWithoutKey(settings);
    const bool separate = settings.useSeparateLongSessionStructureAI();
    const KeyRead key
        = co_await readKeyAside(settings, separate, separate ? &settings : nullptr, std::move(cancel));
    // Built once the seeding is done, which may have filled the connection.
    StructurePipeline::StructureRuntimeConfig config = longSessionConfigWithoutKey(settings);
    if (key.stored && settings.useSeparateLongSessionStructureAI() == separate)
        withCloudKey(config, *key.stored, key.readFailed);
    co_return config;
}

StructurePipeline::StructureRuntimeConfig longSessionStructureRuntimeConfigWithoutKey(
    const AppSettings& settings)
{
    return longSessionConfigWithoutKey(settings);
}

std::optional<QString> longSessionCloudAPIKeyToMask(const AppSettings& settings)
{
    const std::optional<QString> known = settings.knownCloudAPIKey(settings.useSeparateLongSessionStructureAI());
    return known ? trimmedNonEmpty(*known) : std::nullopt;
}

QCoro::Task<bool> shouldAutoCleanLongSessionTranscript(AppSettings& settings, CancellationToken cancel)
{
    const auto policy = longSessionAutoCleanPolicyFromString(LongSessionSettings(settings.defaults()).autoCleanPolicyStorage());
    if (policy == LongSessionAutoCleanPolicy::off)
        co_return false;
    const StructureProviderKind provider = settings.effectiveLongSessionStructureProvider();
    // A local clean-up needs only the local model, which seeding never touches.
    if (provider != StructureProviderKind::cloud) {
        if (policy != LongSessionAutoCleanPolicy::always && provider != StructureProviderKind::localHTTP)
            co_return false;
        co_return isPresent(longSessionConfigWithoutKey(settings).localHTTPModel);
    }
    // "local_only" and anything unknown never clean with the online provider.
    if (policy != LongSessionAutoCleanPolicy::always)
        co_return false;
    // Whether a key is saved is known only from the keyring's answer.
    const StructurePipeline::StructureRuntimeConfig config
        = co_await longSessionStructureRuntimeConfigReadingKeyAside(settings, std::move(cancel));
    const bool separate = settings.useSeparateLongSessionStructureAI();
    const bool acknowledged = CloudHTTPEndpointPolicy::isPrivacyAcknowledged(
        separate ? settings.longSessionCloudPrivacyAcknowledged() : settings.cloudPrivacyAcknowledged(),
        separate ? settings.longSessionCloudPrivacyAcknowledgedHost()
                 : settings.cloudPrivacyAcknowledgedHost(),
        separate ? settings.longSessionStructureCloudBaseURL() : settings.structureCloudBaseURL());
    co_return !TextTrimming::isBlank(config.cloudModel) && isPresent(config.cloudAPIKey) && acknowledged;
}

} // namespace velmora
