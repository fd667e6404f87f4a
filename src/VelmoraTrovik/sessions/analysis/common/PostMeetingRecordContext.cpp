#include "VelmoraTrovik/sessions/analysis/common/PostMeetingRecordContext.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QJsonValue>
#include <QUrl>

namespace velmora::PostMeetingAnalysis {

namespace {

const QString kRecordContextHeader = QStringLiteral("[RECORD_CONTEXT]\n");

// Compact with sorted keys, so equal values give equal bytes; "/" escaped
// as in every JSON embedded in a request.
std::optional<QByteArray> stableJson(const JsonValue& value)
{
    const auto bytes
        = JsonWriter::write(value, { JsonWriter::Layout::compact, JsonWriter::KeyOrder::sorted, true });
    if (!bytes)
        return std::nullopt;
    return *bytes;
}

QString providerKey(StructureProviderKind kind)
{
    switch (kind) {
    case StructureProviderKind::cloud:
        return QStringLiteral("cloud");
    case StructureProviderKind::foundationModels:
        return QStringLiteral("foundationModels");
    case StructureProviderKind::localHTTP:
        break;
    }
    return QStringLiteral("localHTTP");
}

// The endpoint without its credentials and fragment; "" when the URL cannot
// be taken apart.
QString endpointKey(const QUrl& url)
{
    if (!url.isValid())
        return {};
    QUrl kept = url;
    kept.setUserInfo({});
    kept.setFragment({});
    return kept.toString(QUrl::FullyEncoded);
}

} // namespace

QString personalRecordContext(const std::optional<QString>& title)
{
    const QString kept = nonEmptyString(title ? QJsonValue(*title) : QJsonValue()).value_or(QString());
    const std::optional<QByteArray> json = stableJson(JsonObject { { QStringLiteral("title"), kept } });
    if (!json)
        return kRecordContextHeader;
    // The JSON writer leaves NEL, LS and PS raw, and a model reads each as
    // the end of a line: a title holding one would start a line that reads
    // as a unit id. They can only stand inside the title's string, where
    // their escapes are the same value to a JSON reader.
    QString line = QString::fromUtf8(*json);
    line.replace(QChar(0x0085), QStringLiteral("\\u0085"))
        .replace(QChar(0x2028), QStringLiteral("\\u2028"))
        .replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return kRecordContextHeader + line;
}

Result<void> validatePersonalRecordContext(const LongSessionAnalysisRun& run, const QString& sessionDirectory,
    const LongSessionTranscriptStore::Environment& environment)
{
    if (!run.personalRecordContextSHA)
        return {};
    // Only the identity and the title are compared, so the manifest is read
    // as stored, without load()'s repairs.
    LongSessionTranscriptStore store(sessionDirectory, environment);
    const Result<LongSessionTranscriptStore::Manifest> manifest = store.readManifest();
    if (!manifest)
        return std::unexpected(manifest.error());
    if (manifest->sessionID == run.sessionID
        && LongSessionStableSHA256::hexDigest(personalRecordContext(manifest->displayTitle))
            == *run.personalRecordContextSHA)
        return {};
    return std::unexpected(Error(StructureError::of(StructureError::Kind::superseded)));
}

QString personalRuntimeIdentity(const AppSettings& settings,
    const std::optional<QString>& transcriptLanguageHint, const QString& sessionDirectory,
    const LongSessionHistoryFolderName& historyFolderName)
{
    // The identity names no key, so the keyring is not asked.
    const StructurePipeline::StructureRuntimeConfig config
        = longSessionStructureRuntimeConfigWithoutKey(settings);
    JsonArray hotwords;
    for (const QString& hotword : longSessionHotwords(settings, sessionDirectory, historyFolderName))
        hotwords.push_back(hotword);
    const JsonObject identity {
        { QStringLiteral("assemblyVersion"), QStringLiteral("personal-runtime-v1") },
        { QStringLiteral("cloudTimeout"), config.cloudTimeout },
        { QStringLiteral("contextTokens"), 8192 },
        { QStringLiteral("endpoint"), endpointKey(config.cloudBaseURL) },
        { QStringLiteral("extractionTemperature"), 0.15 },
        { QStringLiteral("hotwords"), hotwords },
        { QStringLiteral("language"), toString(settings.appLanguage()) },
        { QStringLiteral("model"), config.cloudModel },
        { QStringLiteral("organizationTemperature"), 0.1 },
        { QStringLiteral("preserveReasoning"), false },
        { QStringLiteral("provider"), providerKey(settings.effectiveLongSessionStructureProvider()) },
        { QStringLiteral("summaryTemperature"), 0.15 },
        { QStringLiteral("transcriptLanguage"), transcriptLanguageHint.value_or(QString()) },
        { QStringLiteral("weakASRRepair"), settings.structureWeakASRRepair() },
    };
    const std::optional<QByteArray> json = stableJson(identity);
    return LongSessionStableSHA256::hexDigest(json ? QString::fromUtf8(*json) : QString());
}

} // namespace velmora::PostMeetingAnalysis
