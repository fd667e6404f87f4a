#pragma once

#include "VelmoraTrovik/llm/StructureWarmup.h"
#include "VelmoraTrovik/recognition/ShortDictationPreparedRecognitionResult.h"
#include "VelmoraTrovik/recognition/ShortDictationPreparedSessionPtr.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognitionRequest.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// A warm, long-lived recognition backend for one engine and configuration,
// shared by reference (pool, lease and caller hold the same object).
// Thread rule: every member is called on the main thread; suspending ones
// resume there. Once shut down a session never starts its backend again.
class ShortDictationPreparedRecognitionSession {
public:
    // May be called off the main thread.
    using PartialCallback = std::function<void(const QString&)>;

    virtual ~ShortDictationPreparedRecognitionSession() = default;

    virtual bool isReadyForRecognition() const = 0;
    virtual std::optional<quint64> estimatedPeakResidentBytes() const = 0;
    // Starts preparing in the background and returns at once.
    virtual void warmUp() = 0;
    virtual QCoro::Task<ShortDictationPreparedRecognitionResult> recognize(
        ShortDictationRecognitionRequest request, PartialCallback onPartial = {})
        = 0;
    // Idempotent; begins releasing the backend in the background.
    virtual void shutdown() = 0;
    // Keeps `hold` alive until the backend's processes have exited.
    virtual void deferStructureWarmupUntilExit(std::shared_ptr<StructureWarmup::RecognitionHold> hold) = 0;
    virtual QCoro::Task<> shutdownAndWaitForExit() = 0;
    // Ends the use after a dictation. By default `keepWarm` is ignored and
    // the session is shut down and waited for.
    virtual QCoro::Task<> finishRecognition(bool keepWarm);
};

} // namespace velmora
