#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/values/QwenAsrModelVariant.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class ActiveQwenProcess;
class Clock;
class GateFileManager;
class LocalHeavyTaskScheduler;
class QwenShortDictationPreparedAdmission;
class SessionSampleRecorder;
class ShortDictationWarmRecognizerPool;

// What the Qwen recogniser and its prepared session use of the rest of the
// system. The pointers are required and outlive every recogniser made.
struct QwenRecognitionServices {
    using RunProcess = std::function<QCoro::Task<Result<std::optional<QString>>>(
        QString binary, QStringList arguments, double timeoutSeconds, CancellationToken cancel)>;
    // Nothing when no live helper client can be made.
    using MakeLiveAsr = std::function<std::shared_ptr<QwenLiveAsr>(QwenLiveAsr::Configuration)>;

    Clock* clock = nullptr;
    GateFileManager* files = nullptr;
    QwenShortDictationPreparedAdmission* admission = nullptr;
    ShortDictationWarmRecognizerPool* pool = nullptr;
    LocalHeavyTaskScheduler* scheduler = nullptr;
    SessionSampleRecorder* sampleRecorder = nullptr;
    std::function<std::optional<QString>()> resolvePython;
    std::function<std::optional<QString>(QwenAsrModelVariant)> firstUsablePath;
    RunProcess runProcess;
    MakeLiveAsr makeLiveAsr;

    // The engine's own process calls over the given services; its one-shot
    // runs take turns in `qwenProcess`, which outlives every recogniser made.
    static QwenRecognitionServices product(Clock& clock, GateFileManager& files,
        QwenShortDictationPreparedAdmission& admission,
        ShortDictationWarmRecognizerPool& pool, LocalHeavyTaskScheduler& scheduler,
        SessionSampleRecorder& sampleRecorder, ActiveQwenProcess& qwenProcess);
    SessionSampleRecorder& recorder() const;
};

} // namespace velmora
