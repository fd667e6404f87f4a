/*
 * Answers, for the everyday and for the long-session engine selection, whether the model it needs
 * is installed, and puts the answer into a Report. The engine in the settings picks checkWhisper
 * or checkQwen, which turns the stored model text into a value and passes it to the caller's
 * predicate. For Whisper, that predicate can be built by whisperInstalledByState from a function
 * that returns a tier's integrity state.
 */
#include "VelmoraTrovik/engines/LocalASRSelectionHeal.h"

#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/DeliveryEngine.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

namespace velmora {

namespace {

const QString kUnchanged = QStringLiteral("unchanged");
const QString kSticky = QStringLiteral(" sticky (no auto-reselect)");

LocalASRSelectionHeal::Report checkWhisper(
    const LocalASRSelectionHeal::IsWhisperInstalled& check, const QString& storedTier, const QString& prefix)
{
    // Stored text that names no tier is treated as small, so both the check and the reported text
    // then speak of small.
    const WhisperModelTier tier = whisperModelTierFromString(storedTier).value_or(WhisperModelTier::small);
    // Without the model manager nothing can be known to be installed.
    if (check && check(tier))
        return { false, kUnchanged };
    return { true, prefix + QStringLiteral("whisper missing ") + toString(tier) + kSticky };
}

LocalASRSelectionHeal::Report checkQwen(
    const LocalASRSelectionHeal::IsQwenInstalled& check, const QString& storedVariant, const QString& prefix)
{
    const QwenAsrModelVariant variant = parseQwenAsrModelVariant(storedVariant);
    if (check && check(variant))
        return { false, kUnchanged };
    return { true, prefix + QStringLiteral("qwen missing ") + toString(variant) + kSticky };
}

} // namespace

// Unchecked and checking count as installed so that a model whose verification has not finished is
// not reported missing.
bool LocalASRSelectionHeal::isInstalled(WhisperModelIntegrity::State state)
{
    using State = WhisperModelIntegrity::State;
    return state == State::unchecked || state == State::checking || state == State::verified;
}

// The returned function owns the callback moved into it, but whatever that callback refers to must
// outlive it. An empty callback makes every tier count as not installed.
LocalASRSelectionHeal::IsWhisperInstalled LocalASRSelectionHeal::whisperInstalledByState(
    std::function<WhisperModelIntegrity::State(WhisperModelTier)> installationState)
{
    return [installationState = std::move(installationState)](
               WhisperModelTier tier) { return installationState && isInstalled(installationState(tier)); };
}

LocalASRSelectionHeal::Report LocalASRSelectionHeal::healMissingEnabledSelection(const AppSettings& settings,
    const IsQwenInstalled& isQwenInstalled, const IsWhisperInstalled& isWhisperInstalled)
{
    switch (settings.deliveryEngine()) {
    // This engine has no tier or variant to look up, so neither predicate is asked.
    case DeliveryEngine::apple:
        return { false, kUnchanged };
    case DeliveryEngine::whisper:
        return checkWhisper(isWhisperInstalled, settings.whisperModelTierStorage(), QString());
    case DeliveryEngine::qwen3Asr:
        return checkQwen(isQwenInstalled, settings.qwenAsrModelVariantStorage(), QString());
    }
    return { false, kUnchanged };
}

LocalASRSelectionHeal::Report LocalASRSelectionHeal::healMissingLongSessionSelection(
    const AppSettings& settings, const IsQwenInstalled& isQwenInstalled,
    const IsWhisperInstalled& isWhisperInstalled)
{
    // Sets this report apart in the log: a missing Whisper model reads "long whisper missing ..."
    // here and "whisper missing ..." for the everyday selection.
    const QString prefix = QStringLiteral("long ");
    switch (settings.longSessionDeliveryEngine()) {
    case LongSessionEngine::whisper:
        return checkWhisper(isWhisperInstalled, settings.longSessionWhisperModelTierStorage(), prefix);
    case LongSessionEngine::qwen3Asr:
        return checkQwen(isQwenInstalled, settings.longSessionQwenModelVariantStorage(), prefix);
    }
    return { false, kUnchanged };
}

} // namespace velmora
