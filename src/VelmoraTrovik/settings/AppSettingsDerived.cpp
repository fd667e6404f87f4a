#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"
#include "VelmoraTrovik/values/LongSessionRecordArchive.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/settings/LongSessionAutoCleanPolicy.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace velmora {

namespace {

const QString kDeliveryEngineVariable = QStringLiteral("VELMORA_DELIVERY_ENGINE");
const QUrl kLocalHTTPBaseURLFallback(QStringLiteral("http://127.0.0.1:11434/v1"));
constexpr double kMinimumStructureTimeout = 5;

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
    return seconds >= kMinimumStructureTimeout ? seconds : kMinimumStructureTimeout;
}

StructureProviderKind providerFromStorage(const QString& stored)
{
    return stored == u"cloud" ? StructureProviderKind::cloud : StructureProviderKind::localHTTP;
}

bool isPresent(const std::optional<QString>& text)
{
    return text && !TextTrimming::isBlank(*text);
}

} // namespace

std::optional<QString> AppSettings::normalizedOptionalModel(const QString& name)
{
    return trimmedNonEmpty(name);
}

QString AppSettings::environmentEngineText() const
{
    if (!m_environment.variable)
        return {};
    return TextTrimming::trimmedWhitespacesAndNewlines(
        m_environment.variable(kDeliveryEngineVariable).value_or(QString()));
}

DeliveryEngine AppSettings::deliveryEngine() const
{
    if (const auto overridden = parseDeliveryEngine(environmentEngineText()))
        return *overridden;
    const QString stored = deliveryEngineStorage();
    if (stored == u"qwen3Asr")
        return DeliveryEngine::qwen3Asr;
    if (stored == u"apple")
        return DeliveryEngine::apple;
    // Anything unrecognised takes the registered default, the engine that
    // runs here.
    return DeliveryEngine::whisper;
}

void AppSettings::setDeliveryEngine(DeliveryEngine engine)
{
    setDeliveryEngineStorage(toString(engine));
    setShortDictationRecognizerIDStorage(toString(engine));
    Q_EMIT objectWillChange();
}

QString AppSettings::shortDictationRecognizerID() const
{
    if (const QString overridden = environmentEngineText(); !overridden.isEmpty()) {
        if (const auto engine = parseDeliveryEngine(overridden))
            return toString(*engine);
        return overridden;
    }
    const QString stored = TextTrimming::trimmedWhitespacesAndNewlines(shortDictationRecognizerIDStorage());
    if (!stored.isEmpty() && !parseDeliveryEngine(stored))
        return stored;
    return toString(deliveryEngine());
}

LongSessionEngine AppSettings::longSessionDeliveryEngine() const
{
    if (const auto overridden = parseDeliveryEngine(environmentEngineText())) {
        if (*overridden == DeliveryEngine::qwen3Asr)
            return LongSessionEngine::qwen3Asr;
        if (*overridden == DeliveryEngine::whisper)
            return LongSessionEngine::whisper;
    }
    return longSessionDeliveryEngineStorage() == u"whisper" ? LongSessionEngine::whisper
                                                            : LongSessionEngine::qwen3Asr;
}

std::optional<double> AppSettings::configuredSilenceTimeout() const
{
    const QString text = silenceTimeout();
    if (text == u"off" || text.isEmpty())
        return std::nullopt;
    // Surrounding blanks make the text no number; toDouble would skip them.
    if (text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // A zero, negative, infinite or NaN time-out would stop a dictation at
    // once or never; only a real positive duration is a time-out.
    if (!ok || !std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    return seconds;
}

StructureProviderKind AppSettings::structureProvider() const
{
    return providerFromStorage(structureProviderStorage());
}

StructureProviderKind AppSettings::effectiveLongSessionStructureProvider() const
{
    return providerFromStorage(useSeparateLongSessionStructureAI() ? longSessionStructureProviderStorage()
                                                                   : structureProviderStorage());
}

StructurePipeline::StructureRuntimeConfig AppSettings::structureRuntimeConfig() const
{
    return StructurePipeline::StructureRuntimeConfig {
        .cloudBaseURL
        = parsedURL(structureCloudBaseURL()).value_or(CloudHTTPEndpointPolicy::invalidCloudSentinelURL()),
        .cloudModel = structureCloudModel(),
        .cloudAPIKey = trimmedNonEmpty(structureCloudAPIKeyStorage()),
        .localHTTPBaseURL = parsedURL(structureLocalHTTPBaseURL()).value_or(kLocalHTTPBaseURLFallback),
        .localHTTPModel = normalizedOptionalModel(structureLocalHTTPModel()),
        .timeout = flooredTimeout(structureTimeoutSeconds()),
        .cloudTimeout = flooredTimeout(structureCloudTimeoutSeconds()),
        .localEndpointKind = structureLocalEndpointKindFromString(structureLocalEndpointKindStorage())
                                 .value_or(StructureLocalEndpointKind::automatic),
        .localNumCtx = 4096,
        .localKeepAlive = QStringLiteral("30m"),
        .maxOutputTokensOverride = std::nullopt,
        .cloudPrivacyAcknowledged = cloudPrivacyAcknowledged(),
        .cloudPrivacyAcknowledgedHost = cloudPrivacyAcknowledgedHost(),
        .preserveProviderReasoning = false,
    };
}

StructurePipeline::StructureRuntimeConfig AppSettings::longSessionStructureRuntimeConfig()
{
    const bool separate = useSeparateLongSessionStructureAI();
    if (separate)
        ensureLongSessionCloudConnectionSeeded();
    StructurePipeline::StructureRuntimeConfig config = structureRuntimeConfig();
    if (separate) {
        config.localHTTPModel = normalizedOptionalModel(longSessionStructureLocalHTTPModel());
        if (const QString model = longSessionStructureCloudModel(); !TextTrimming::isBlank(model))
            config.cloudModel = model;
        config.cloudBaseURL = parsedURL(longSessionStructureCloudBaseURL())
                                  .value_or(CloudHTTPEndpointPolicy::invalidCloudSentinelURL());
        config.cloudAPIKey = trimmedNonEmpty(longSessionStructureCloudAPIKeyStorage());
        config.cloudPrivacyAcknowledged = longSessionCloudPrivacyAcknowledged();
        config.cloudPrivacyAcknowledgedHost = longSessionCloudPrivacyAcknowledgedHost();
    }
    return config;
}

void AppSettings::ensureLongSessionCloudConnectionSeeded()
{
    if (!useSeparateLongSessionStructureAI() || longSessionStructureCloudConnectionSeeded())
        return;
    const bool untouched = TextTrimming::isBlank(longSessionStructureCloudBaseURL())
        && longSessionStructureCloudAPIKeyStorage().isEmpty() && !longSessionCloudPrivacyAcknowledged()
        && longSessionCloudPrivacyAcknowledgedHost().isEmpty();
    if (untouched) {
        setLongSessionStructureCloudBaseURL(structureCloudBaseURL());
        setLongSessionStructureCloudAPIKeyStorage(structureCloudAPIKeyStorage());
        setLongSessionCloudPrivacyAcknowledged(cloudPrivacyAcknowledged());
        setLongSessionCloudPrivacyAcknowledgedHost(cloudPrivacyAcknowledgedHost());
    }
    setLongSessionStructureCloudConnectionSeeded(true);
    Q_EMIT objectWillChange();
}

bool AppSettings::shouldAutoCleanLongSessionTranscript()
{
    const auto policy = longSessionAutoCleanPolicyFromString(longSessionAutoCleanPolicyStorage());
    if (policy == LongSessionAutoCleanPolicy::off)
        return false;
    if (policy == LongSessionAutoCleanPolicy::always) {
        const auto config = longSessionStructureRuntimeConfig();
        if (effectiveLongSessionStructureProvider() == StructureProviderKind::cloud) {
            const bool separate = useSeparateLongSessionStructureAI();
            const bool acknowledged = CloudHTTPEndpointPolicy::isPrivacyAcknowledged(
                separate ? longSessionCloudPrivacyAcknowledged() : cloudPrivacyAcknowledged(),
                separate ? longSessionCloudPrivacyAcknowledgedHost() : cloudPrivacyAcknowledgedHost(),
                separate ? longSessionStructureCloudBaseURL() : structureCloudBaseURL());
            return !TextTrimming::isBlank(config.cloudModel) && isPresent(config.cloudAPIKey) && acknowledged;
        }
        return isPresent(config.localHTTPModel);
    }
    // "local_only" and anything unknown.
    if (effectiveLongSessionStructureProvider() != StructureProviderKind::localHTTP)
        return false;
    return isPresent(longSessionStructureRuntimeConfig().localHTTPModel);
}

QStringList AppSettings::longSessionHotwords(const std::optional<QString>& sessionDirectory) const
{
    QString folderName;
    if (sessionDirectory) {
        folderName = m_environment.historyFolderName ? m_environment.historyFolderName(*sessionDirectory)
                                                     : LongSessionRecordArchive::untrackedFolderMarker();
        if (folderName == LongSessionRecordArchive::untrackedFolderMarker()) {
            folderName.clear();
            QFile manifest(QDir(*sessionDirectory).filePath(LongSessionTranscriptStore::manifestFileName()));
            if (manifest.open(QIODevice::ReadOnly)) {
                if (const auto decoded = LongSessionTranscriptStore::Manifest::decode(manifest.readAll()))
                    folderName = decoded->recordFolderName.value_or(QString());
            }
        }
    }
    QStringList hotwords;
    for (const auto& keyword : longSessionFolderProfile(folderName).keywords) {
        if (keyword.isEnabled)
            hotwords.append(keyword.text);
    }
    return hotwords;
}

ShortDictationCorrectionSnapshotResolver::Snapshot AppSettings::shortDictationCorrectionSnapshot(
    const std::optional<QString>& activeFolder, const std::optional<QString>& recordsBaseDirectory,
    const std::function<QList<LearnedCorrectionStore::Entry>()>& learnedEntries) const
{
    std::optional<QString> baseDirectory = recordsBaseDirectory;
    if (!baseDirectory) {
        const Result<std::optional<QString>> managed = m_environment.managedRecordsRoot
            ? m_environment.managedRecordsRoot()
            : std::optional<QString>();
        if (managed && *managed) {
            baseDirectory = **managed;
        } else if (managed && m_environment.legacyDesktopRecordsFolder) {
            if (const Result<QString> desktop = m_environment.legacyDesktopRecordsFolder()) {
                const bool redirected = m_environment.isCloudContainerSymlink
                    && m_environment.isCloudContainerSymlink(*desktop);
                if (!redirected)
                    baseDirectory = *desktop;
                else if (m_environment.applicationSupportRoot)
                    baseDirectory = QDir::cleanPath(
                        m_environment.applicationSupportRoot() + QStringLiteral("/Local Records/Default"));
            }
        }
    }
    QStringList folderNames;
    if (baseDirectory && m_environment.configuredFolderNames) {
        if (const Result<QStringList> names = m_environment.configuredFolderNames(*baseDirectory))
            folderNames = *names;
    }

    const bool autoCorrection = autoCorrectionEnabled();
    const std::optional<QString> hint = languageHint(parseRecognitionLanguage(recognitionLanguage()));
    const LongSessionFolderLibrary::Profiles profiles = longSessionFolderProfiles();
    const QList<LearnedCorrectionStore::Entry> entries
        = autoCorrection && learnedEntries ? learnedEntries() : QList<LearnedCorrectionStore::Entry>();
    if (!m_environment.resolveCorrectionSnapshot)
        return ShortDictationCorrectionSnapshotResolver::Snapshot { .recognitionLanguageHint = hint };
    return m_environment.resolveCorrectionSnapshot(
        folderNames, profiles, entries, activeFolder, autoCorrection, hint);
}

} // namespace velmora
