#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settings/LongSessionAutoCleanPolicy.h"
#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"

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
    struct Key {
        std::optional<QString> stored;
        bool readFailed = false;
    };
    auto read = [source = &settings, cancel] {
        Key key;
        key.stored = source->structureCloudAPIKeyStorage(cancel);
        key.readFailed = key.stored && source->cloudAPIKeyReadFailure(false).has_value();
        return key;
    };
    const Key key = co_await runBlocking(std::move(read));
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
    StructurePipeline::StructureRuntimeConfig config = configWithoutKey(settings);
    const bool cloud = settings.effectiveLongSessionStructureProvider() == StructureProviderKind::cloud;
    if (cloud && !separate)
        withCloudKey(config, settings, false);
    if (separate) {
        config.localHTTPModel
            = AppSettings::normalizedOptionalModel(settings.longSessionStructureLocalHTTPModel());
        if (const QString model = settings.longSessionStructureCloudModel(); !TextTrimming::isBlank(model))
            config.cloudModel = model;
        config.cloudBaseURL = parsedURL(settings.longSessionStructureCloudBaseURL())
                                  .value_or(CloudHTTPEndpointPolicy::invalidCloudSentinelURL());
        if (cloud)
            withCloudKey(config, settings, true);
        config.cloudPrivacyAcknowledged = settings.longSessionCloudPrivacyAcknowledged();
        config.cloudPrivacyAcknowledgedHost = settings.longSessionCloudPrivacyAcknowledgedHost();
    }
    return config;
}

bool shouldAutoCleanLongSessionTranscript(AppSettings& settings)
{
    const auto policy = longSessionAutoCleanPolicyFromString(LongSessionSettings(settings.defaults()).autoCleanPolicyStorage());
    if (policy == LongSessionAutoCleanPolicy::off)
        return false;
    if (policy == LongSessionAutoCleanPolicy::always) {
        const auto config = longSessionStructureRuntimeConfig(settings);
        if (settings.effectiveLongSessionStructureProvider() == StructureProviderKind::cloud) {
            const bool separate = settings.useSeparateLongSessionStructureAI();
            const bool acknowledged = CloudHTTPEndpointPolicy::isPrivacyAcknowledged(separate
                    ? settings.longSessionCloudPrivacyAcknowledged()
                    : settings.cloudPrivacyAcknowledged(),
                separate ? settings.longSessionCloudPrivacyAcknowledgedHost()
                         : settings.cloudPrivacyAcknowledgedHost(),
                separate ? settings.longSessionStructureCloudBaseURL() : settings.structureCloudBaseURL());
            return !TextTrimming::isBlank(config.cloudModel) && isPresent(config.cloudAPIKey) && acknowledged;
        }
        return isPresent(config.localHTTPModel);
    }
    // "local_only" and anything unknown.
    if (settings.effectiveLongSessionStructureProvider() != StructureProviderKind::localHTTP)
        return false;
    return isPresent(longSessionStructureRuntimeConfig(settings).localHTTPModel);
}

} // namespace velmora
