/*
 * Turns the engine choice in the settings into a configuration that holds the engine, the paths
 * found for it and whether it can run. selectedConfiguration and isReady go through the same two
 * private builders, one for each engine, so they cannot disagree about readiness. The Whisper
 * builder finds its model through installedWhisperModelURL without overrides, so the model
 * manager's state decides there. A missing part leaves its field empty instead of raising an
 * error. Nothing is remembered between calls, so each one sees the settings and the installation
 * as they are then.
 */
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"

#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/QwenAsrModelVariant.h"

namespace velmora {

LongSessionEngineResolver::LongSessionEngineResolver(const WhisperModelManager& whisperModels)
    : m_whisperModels(whisperModels)
{
}

LongSessionRecognitionConfiguration LongSessionEngineResolver::selectedConfiguration(
    const AppSettings& settings) const
{
    switch (settings.longSessionDeliveryEngine()) {
    case LongSessionEngine::qwen3Asr:
        return qwenConfiguration(settings, false);
    case LongSessionEngine::whisper:
        return whisperConfiguration(settings);
    }
    // Reached only by a value that is none of the named engines; it is treated as Qwen, while
    // isReady answers false for it.
    return qwenConfiguration(settings, false);
}

bool LongSessionEngineResolver::isReady(LongSessionEngine engine, const AppSettings& settings) const
{
    switch (engine) {
    case LongSessionEngine::qwen3Asr:
        // True skips the search for weights when no interpreter was found, since the answer is
        // already no. selectedConfiguration passes false, so its result still names the model when
        // only Python is missing.
        return qwenConfiguration(settings, true).isReady;
    case LongSessionEngine::whisper:
        return whisperConfiguration(settings).isReady;
    }
    return false;
}

std::optional<QUrl> LongSessionEngineResolver::installedWhisperModelURL(
    std::optional<WhisperModelTier> tier, const IsInstalled& isInstalled, const LocalURL& localURL) const
{
    if (!tier)
        return std::nullopt;
    // A given isInstalled replaces the manager's state altogether; an empty function counts as not
    // given.
    const bool installed = isInstalled
        ? isInstalled(*tier)
        : WhisperModelManager::isUsable(m_whisperModels.installationState(*tier));
    if (!installed)
        return std::nullopt;
    return localURL ? localURL(*tier) : QUrl::fromLocalFile(m_whisperModels.modelPath(*tier));
}

LongSessionRecognitionConfiguration LongSessionEngineResolver::qwenConfiguration(
    const AppSettings& settings, bool modelOnlyWithPython) const
{
    LongSessionRecognitionConfiguration configuration;
    configuration.engine = LongSessionEngine::qwen3Asr;
    configuration.qwenPythonPath = QwenAsrService::resolvePython();
    if (configuration.qwenPythonPath || !modelOnlyWithPython) {
        const QwenAsrModelVariant variant
            = parseQwenAsrModelVariant(settings.longSessionQwenModelVariantStorage());
        configuration.qwenModelPath = QwenAsrService::firstUsablePath(variant);
    }
    // Both must have been found: weights without an interpreter, or the reverse, are not ready.
    configuration.isReady = configuration.qwenPythonPath && configuration.qwenModelPath;
    return configuration;
}

LongSessionRecognitionConfiguration LongSessionEngineResolver::whisperConfiguration(
    const AppSettings& settings) const
{
    LongSessionRecognitionConfiguration configuration;
    configuration.engine = LongSessionEngine::whisper;
    // A stored text that names no known tier counts as small.
    const WhisperModelTier tier = whisperModelTierFromString(settings.longSessionWhisperModelTierStorage())
                                      .value_or(WhisperModelTier::small);
    configuration.whisperModelURL = installedWhisperModelURL(tier);
    // Without a model the program is not looked up, and only the engine is filled in.
    if (!configuration.whisperModelURL)
        return configuration;
    // The rule short dictation uses: the managed runtime when it is
    // complete, else a whisper-cli on the PATH or in the usual folders. A
    // managed runtime cannot be downloaded for Linux, so an installed
    // program alone must be enough.
    configuration.isReady = WhisperRuntimeManager::resolveWhisperCli(
        std::nullopt, WhisperRuntimeManager::currentCpuArchitecture())
                                .has_value();
    return configuration;
}

} // namespace velmora
