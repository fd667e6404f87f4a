#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace velmora {

// What the client of the persistent Qwen helper is created with; no process
// is started by creating it. Also known as QwenLiveAsr::Configuration.
struct QwenLiveAsrConfiguration {
    using PathProvider = std::function<std::optional<QString>()>;

    PathProvider pythonPathProvider;
    PathProvider modelPathProvider;
    // Names the helper script. Only its file name counts: the script is
    // written to the private temporary folder, which others cannot plant
    // files in. Empty: "velmora-qwen-live-helper-<UUID>.py".
    QString scriptPath;
    // Bound on the wait for a retired process to exit, in seconds.
    double retiringProcessExitTimeout = 2;
};

} // namespace velmora
