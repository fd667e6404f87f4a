#pragma once

#include "VelmoraTrovik/values/ModelQualitySpeedTier.h"

#include <functional>
#include <optional>

namespace velmora {

class AppSettings;

// The presets of ModelQualitySpeedTier over the settings.
class ModelQualitySpeedTierSettings {
public:
    using QwenInstalled = std::function<bool(QwenAsrModelVariant)>;
    using WhisperInstalled = std::function<bool(WhisperModelTier)>;

    // Switches the recognition engine only when the preset's model is
    // installed (never to apple, the platform recogniser this system lacks);
    // the structure provider and model always.
    // The long-session structure settings follow unless separate
    // long-session models are on. Main thread.
    static void apply(ModelQualitySpeedTier::Profile::ID id, AppSettings& settings,
        const QwenInstalled& isQwenInstalled, const WhisperInstalled& isWhisperInstalled);

    // The preset the short-dictation settings express, if any.
    static std::optional<ModelQualitySpeedTier::Profile::ID> matchedTier(const AppSettings& settings);

    // Case-sensitive model name comparison of the presets: equal, one the
    // other plus ":latest", or both of one of the families whose variants
    // count as the preset's model.
    static bool modelsMatch(const QString& first, const QString& second);
};

} // namespace velmora
