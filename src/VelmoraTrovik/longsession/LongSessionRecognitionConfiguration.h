#pragma once

#include "VelmoraTrovik/engines/qwen/QwenLiveAsrConfiguration.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class GateFileManager;
struct QwenAsrService;
class QwenLiveAsr;

// The engine a long session is recognised with, the paths it needs and
// whether it can run now. Only the selected engine's fields are filled.
struct LongSessionRecognitionConfiguration {
    using MakeLiveAsr = std::function<std::shared_ptr<QwenLiveAsr>(QwenLiveAsrConfiguration)>;

    std::optional<LongSessionEngine> engine;
    std::optional<QString> qwenPythonPath;
    // The folder of the usable Qwen weights.
    std::optional<QString> qwenModelPath;
    // The installed Whisper model file.
    std::optional<QUrl> whisperModelURL;
    bool isReady = false;

    bool operator==(const LongSessionRecognitionConfiguration&) const = default;

    // A persistent Qwen helper over this configuration's two paths, made by
    // `makeLiveAsr` (nothing when it makes none). The paths are copied, so
    // a later change of the settings does not reach the helper.
    std::shared_ptr<QwenLiveAsr> makeQwenHelper(const MakeLiveAsr& makeLiveAsr) const;
    // A one-shot Qwen service over the same two paths; `files` outlives it.
    // Its process runner is left for the caller to set.
    QwenAsrService makeQwenColdService(GateFileManager& files) const;
};

} // namespace velmora
