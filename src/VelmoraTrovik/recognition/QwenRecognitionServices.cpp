#include "VelmoraTrovik/recognition/QwenRecognitionServices.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedAdmission.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"

namespace velmora {

QwenRecognitionServices QwenRecognitionServices::product()
{
    QwenRecognitionServices services;
    services.clock = &Clock::system();
    services.admission = &QwenShortDictationPreparedAdmission::shared();
    services.pool = &ShortDictationWarmRecognizerPool::shared();
    services.scheduler = &LocalHeavyTaskScheduler::shared();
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
    return sampleRecorder ? *sampleRecorder : SessionSampleRecorder::shared();
}

} // namespace velmora
