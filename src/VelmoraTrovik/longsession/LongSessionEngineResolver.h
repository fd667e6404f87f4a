#pragma once

#include "VelmoraTrovik/longsession/LongSessionRecognitionConfiguration.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace velmora {

class AppSettings;
class WhisperModelManager;

// Picks the long-session recognition engine from the settings and says
// whether it can run now, from what is installed: for Qwen an interpreter
// and usable weights of the chosen variant, for Whisper an installed model
// of the chosen tier and a whisper-cli (the managed runtime when it is
// complete, else one the user installed). It only reads; nothing is written
// or started.
//
// Main thread only: it reads the settings and the model manager.
class LongSessionEngineResolver {
public:
    using IsInstalled = std::function<bool(WhisperModelTier)>;
    using LocalURL = std::function<QUrl(WhisperModelTier)>;

    // `whisperModels` outlives the resolver.
    explicit LongSessionEngineResolver(const WhisperModelManager& whisperModels);

    // The engine the settings select, with its paths and readiness.
    LongSessionRecognitionConfiguration selectedConfiguration(const AppSettings& settings) const;
    // Whether `engine`, with the model the settings choose for it, can run
    // now; the same rule as selectedConfiguration.
    bool isReady(LongSessionEngine engine, const AppSettings& settings) const;

    // The tier's model file when the tier counts as installed, else
    // nothing (also for no tier). Without `isInstalled` a tier counts as
    // installed when the model manager's state is unchecked, checking or
    // verified; without `localURL` the file is the manager's model path.
    std::optional<QUrl> installedWhisperModelURL(std::optional<WhisperModelTier> tier,
        const IsInstalled& isInstalled = {}, const LocalURL& localURL = {}) const;

private:
    LongSessionRecognitionConfiguration qwenConfiguration(
        const AppSettings& settings, bool modelOnlyWithPython) const;
    LongSessionRecognitionConfiguration whisperConfiguration(const AppSettings& settings) const;

    const WhisperModelManager& m_whisperModels;
};

} // namespace velmora
