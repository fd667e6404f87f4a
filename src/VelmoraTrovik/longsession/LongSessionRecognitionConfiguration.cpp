/*
 * Builds the two forms of Qwen recogniser, persistent helper and one-shot service, from one
 * configuration by handing each its paths as provider functions.
 */
#include "VelmoraTrovik/longsession/LongSessionRecognitionConfiguration.h"

#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"

namespace velmora {

namespace {

// A retired helper gets this long to exit before it is killed.
constexpr double kRetiringProcessExitTimeoutSeconds = 2;

} // namespace

std::shared_ptr<QwenLiveAsr> LongSessionRecognitionConfiguration::makeQwenHelper(
    const MakeLiveAsr& makeLiveAsr) const
{
    // Calling an empty std::function would throw, so a missing factory gives a null helper, which
    // callers have to expect.
    if (!makeLiveAsr)
        return nullptr;
    QwenLiveAsr::Configuration configuration;
    // The lambda captures the path itself and not `this`, so the helper may outlive this
    // configuration; an unset path stays nullopt.
    configuration.pythonPathProvider = [python = qwenPythonPath] { return python; };
    configuration.modelPathProvider = [model = qwenModelPath] { return model; };
    configuration.retiringProcessExitTimeout = kRetiringProcessExitTimeoutSeconds;
    return makeLiveAsr(std::move(configuration));
}

QwenAsrService LongSessionRecognitionConfiguration::makeQwenColdService(GateFileManager& files) const
{
    QwenAsrService service(files);
    service.pythonPathProvider = [python = qwenPythonPath] { return python; };
    service.modelPathProvider = [model = qwenModelPath] { return model; };
    return service;
}

} // namespace velmora
