/*
 * Carries a preset row into the application settings and recognises a preset from them again.
 * Applying treats the two halves of a row separately: the recognition engine depends on an
 * installed model, while the structure provider and model are written regardless. Matching walks
 * the rows in their order and returns the first that fits, comparing model names through
 * modelsMatch so that tag variants still count.
 */
#include "VelmoraTrovik/llm/ModelQualitySpeedTierSettings.h"

#include "VelmoraTrovik/settings/AppSettings.h"

namespace velmora {

namespace {

// Any kind other than cloud is stored as "localHTTP". matchedTier tests for the same "cloud" text,
// so the two must stay equal.
QString providerText(StructureProviderKind kind)
{
    return kind == StructureProviderKind::cloud ? QStringLiteral("cloud") : QStringLiteral("localHTTP");
}

} // namespace

void ModelQualitySpeedTierSettings::apply(ModelQualitySpeedTier::Profile::ID id, AppSettings& settings,
    const QwenInstalled& isQwenInstalled, const WhisperInstalled& isWhisperInstalled)
{
    const ModelQualitySpeedTier::Profile& row = ModelQualitySpeedTier::profile(id);
    bool maySwitch = false;
    switch (row.deliveryEngine) {
    case DeliveryEngine::apple:
        // There is no platform recogniser here: switching to it would leave
        // dictation without a working engine, so it counts as not installed.
        maySwitch = false;
        break;
    case DeliveryEngine::qwen3Asr:
        // An empty callback counts as not installed; calling an empty std::function would throw.
        maySwitch = row.qwenVariant && isQwenInstalled && isQwenInstalled(*row.qwenVariant);
        break;
    case DeliveryEngine::whisper:
        maySwitch = row.whisperTier && isWhisperInstalled && isWhisperInstalled(*row.whisperTier);
        break;
    }
    if (maySwitch) {
        // The engine and its model are written together, so a refused switch leaves the user's
        // former pair untouched.
        settings.setDeliveryEngine(row.deliveryEngine);
        if (row.qwenVariant)
            settings.setQwenAsrModelVariantStorage(toString(*row.qwenVariant));
        if (row.whisperTier)
            settings.setWhisperModelTierStorage(toString(*row.whisperTier));
    }
    const QString provider = providerText(row.structureProvider);
    settings.setStructureProviderStorage(provider);
    settings.setStructureLocalHTTPModel(row.structureLocalModel);
    if (!settings.useSeparateLongSessionStructureAI()) {
        settings.setLongSessionStructureProviderStorage(provider);
        settings.setLongSessionStructureLocalHTTPModel(row.structureLocalModel);
    }
    // Comes after the setters, so a listener to this emission reads the complete preset.
    Q_EMIT settings.objectWillChange();
}

std::optional<ModelQualitySpeedTier::Profile::ID> ModelQualitySpeedTierSettings::matchedTier(
    const AppSettings& settings)
{
    const DeliveryEngine engine = settings.deliveryEngine();
    const QString model = settings.structureLocalHTTPModel().trimmed();
    // With the cloud provider no preset matches, even if the stored local model name would fit a
    // row.
    if (settings.structureProviderStorage() == QLatin1String("cloud"))
        return std::nullopt;
    for (const ModelQualitySpeedTier::Profile& row : ModelQualitySpeedTier::all()) {
        if (row.deliveryEngine != engine || !modelsMatch(row.structureLocalModel, model))
            continue;
        // Engine and structure model settle the match unless the row names a Qwen variant; then a
        // different variant moves the search on to the next row.
        if (engine != DeliveryEngine::qwen3Asr || !row.qwenVariant)
            return row.id;
        if (parseQwenAsrModelVariant(settings.qwenAsrModelVariantStorage()) == *row.qwenVariant)
            return row.id;
    }
    return std::nullopt;
}

bool ModelQualitySpeedTierSettings::modelsMatch(const QString& first, const QString& second)
{
    const QString a = first.trimmed();
    const QString b = second.trimmed();
    if (a == b || a + QLatin1String(":latest") == b || b + QLatin1String(":latest") == a)
        return true;
    // Both names must start with the same entry: "gemma4:e4b-x" matches "gemma4:e4b", but not
    // "gemma4:e2b".
    for (const char* family : { "gemma4:e4b", "gemma4:e2b", "deepseek-r1:1.5b", "deepseek-r1:7b" }) {
        if (a.startsWith(QLatin1String(family)) && b.startsWith(QLatin1String(family)))
            return true;
    }
    return false;
}

} // namespace velmora
