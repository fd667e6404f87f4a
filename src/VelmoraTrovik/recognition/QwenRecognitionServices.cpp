#include "VelmoraTrovik/recognition/QwenRecognitionServices.h"

#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"

namespace velmora {

QwenRecognitionServices QwenRecognitionServices::product(Clock& clock,
    QwenShortDictationPreparedAdmission& admission, ShortDictationWarmRecognizerPool& pool,
    LocalHeavyTaskScheduler& scheduler, SessionSampleRecorder& sampleRecorder)
{
    QwenRecognitionServices services;
    services.clock = &clock;
    services.admission = &admission;
    services.pool = &pool;
    services.scheduler = &scheduler;
    services.sampleRecorder = &sampleRecorder;
    services.resolvePython = [] { return QwenAsrService::resolvePython(); };
    services.firstUsablePath = [](QwenAsrModelVariant variant) { return QwenAsrService::firstUsablePath(variant); };
    services.runProcess = [](QString binary, QStringList arguments, double timeoutSeconds, CancellationToken cancel) {
        return QwenAsrService::runProcessCancellable(
            std::move(binary), std::move(arguments), timeoutSeconds, std::move(cancel));
    };
    // The live helper client comes with the Qwen engine; until it is there
    // no prepared session is made and dictation takes the one-shot path.
    services.makeLiveAsr = {};
    return services;
}

SessionSampleRecorder& QwenRecognitionServices::recorder() const
{
    return *sampleRecorder;
}

} // namespace velmora
