#pragma once

#include "VelmoraTrovik/engines/whisper/WhisperModelIntegrity.h"
#include "VelmoraTrovik/values/QwenAsrModelVariant.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QString>

#include <functional>

namespace velmora {

class AppSettings;

// Checks whether the selected local recognition model is installed. The
// selection is sticky: nothing is switched and no setting is written; the
// report only says what is missing, for the log and the interface.
class LocalASRSelectionHeal {
public:
    struct Report {
        bool selectionMissing = false;
        // "unchanged", or a short English text for the log.
        QString reason;

        bool operator==(const Report&) const = default;
    };

    using IsQwenInstalled = std::function<bool(QwenAsrModelVariant)>;
    using IsWhisperInstalled = std::function<bool(WhisperModelTier)>;

    // Without `isWhisperInstalled` nothing can be known to be installed, so a
    // Whisper selection is reported missing; callers pass
    // whisperInstalledByState over the model manager's installation state.
    static Report healMissingEnabledSelection(const AppSettings& settings,
        const IsQwenInstalled& isQwenInstalled, const IsWhisperInstalled& isWhisperInstalled = {});
    static Report healMissingLongSessionSelection(const AppSettings& settings,
        const IsQwenInstalled& isQwenInstalled, const IsWhisperInstalled& isWhisperInstalled = {});

    // A tier counts as installed when its state is unchecked, checking or verified.
    static bool isInstalled(WhisperModelIntegrity::State state);
    static IsWhisperInstalled whisperInstalledByState(
        std::function<WhisperModelIntegrity::State(WhisperModelTier)> installationState);
};

} // namespace velmora
