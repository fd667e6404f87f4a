#pragma once

#include "VelmoraTrovik/values/QwenAsrModelVariant.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelIntegrity.h"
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

    // Without `isWhisperInstalled`, a tier counts as installed when the
    // settings' Whisper installation state is unchecked, checking or verified.
    static Report healMissingEnabledSelection(const AppSettings& settings,
        const IsQwenInstalled& isQwenInstalled, const IsWhisperInstalled& isWhisperInstalled = {});
    static Report healMissingLongSessionSelection(const AppSettings& settings,
        const IsQwenInstalled& isQwenInstalled, const IsWhisperInstalled& isWhisperInstalled = {});

    static bool isInstalled(WhisperModelIntegrity::State state);
};

} // namespace velmora
