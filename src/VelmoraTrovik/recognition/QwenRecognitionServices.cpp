/*
 * Builds the set of services over the real engine by storing the addresses of the shared objects
 * and wrapping the engine's static calls in callables. Code that holds the struct can then reach
 * the engine through its members alone.
 */
#include "VelmoraTrovik/recognition/QwenRecognitionServices.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsrClient.h"

namespace velmora {

QwenRecognitionServices QwenRecognitionServices::product(Clock& clock, GateFileManager& files,
    QwenShortDictationPreparedAdmission& admission, ShortDictationWarmRecognizerPool& pool,
    LocalHeavyTaskScheduler& scheduler, SessionSampleRecorder& sampleRecorder, ActiveQwenProcess& qwenProcess)
{
    QwenRecognitionServices services;
    services.clock = &clock;
    services.files = &files;
    services.admission = &admission;
    services.pool = &pool;
    services.scheduler = &scheduler;
    services.sampleRecorder = &sampleRecorder;
    services.resolvePython = [] { return QwenAsrService::resolvePython(); };
    services.firstUsablePath = [](QwenAsrModelVariant variant) { return QwenAsrService::firstUsablePath(variant); };
    // The captures are references, so the process slot and the clock must outlive every copy of
    // this callable, not just the struct returned here.
    services.runProcess = [&qwenProcess, &clock](
                              QString binary, QStringList arguments, double timeoutSeconds, CancellationToken cancel) {
        return QwenAsrService::runProcessCancellable(
            std::move(binary), std::move(arguments), timeoutSeconds, qwenProcess, std::move(cancel), clock);
    };
    // Each prepared session gets a warm helper of its own.
    services.makeLiveAsr = [&clock, &files](QwenLiveAsr::Configuration configuration) -> std::shared_ptr<QwenLiveAsr> {
        // The folder roots are read from the system each time a client is made, not once when the
        // services are built.
        return QwenLiveAsrClient::create(
            std::move(configuration), AppFolders(AppFolderRoots::fromSystem()), clock, files);
    };
    return services;
}

SessionSampleRecorder& QwenRecognitionServices::recorder() const
{
    // Dereferenced without a check, so a struct filled by hand needs sampleRecorder set before
    // this is called.
    return *sampleRecorder;
}

} // namespace velmora
