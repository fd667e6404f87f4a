#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"
#include "VelmoraTrovik/recognition/QwenRecognitionServices.h"
#include "VelmoraTrovik/recognition/ShortDictationPreparedRecognitionSession.h"

#include <QUuid>

#include <memory>
#include <optional>

namespace velmora {

// The warm form of the Qwen recogniser: a live helper with the model
// resident, holding the model admission until the helper has exited.
//
// Thread rule: main thread only (the live client's partial callbacks may
// arrive elsewhere). Once shut down it never starts the helper again.
class QwenShortDictationPreparedRecognitionSession final
    : public ShortDictationPreparedRecognitionSession,
      public std::enable_shared_from_this<QwenShortDictationPreparedRecognitionSession> {
public:
    // The helper counts as recently active for this long after its last use.
    static constexpr double kResidentTouchIdleSeconds = 12;
    static constexpr double kExitWaitSeconds = 2;

    QwenShortDictationPreparedRecognitionSession(std::shared_ptr<QwenLiveAsr> liveAsr,
        std::optional<QString> language, std::optional<QString> context, QUuid admissionToken,
        std::optional<quint64> estimatedPeakResidentBytes, QwenRecognitionServices services);
    ~QwenShortDictationPreparedRecognitionSession() override;

    bool isReadyForRecognition() const override { return m_liveAsr->readProcessReady(); }
    std::optional<quint64> estimatedPeakResidentBytes() const override { return m_estimatedPeakResidentBytes; }
    void warmUp() override;
    QCoro::Task<ShortDictationPreparedRecognitionResult> recognize(
        ShortDictationRecognitionRequest request, PartialCallback onPartial = {}) override;
    void shutdown() override;
    void deferStructureWarmupUntilExit(std::shared_ptr<StructureWarmup::RecognitionHold> hold) override;
    QCoro::Task<> shutdownAndWaitForExit() override;

    // Inspection for diagnostics and tests.
    bool isShutDown() const { return m_didShutdown; }
    bool hasWarmUpTask() const { return m_warmUpTask.has_value(); }
    const std::optional<QString>& language() const { return m_language; }
    const std::optional<QString>& context() const { return m_context; }

private:
    void cancelWarmUp();

    std::shared_ptr<QwenLiveAsr> m_liveAsr;
    std::optional<QString> m_language;
    std::optional<QString> m_context;
    QUuid m_admissionToken;
    std::optional<quint64> m_estimatedPeakResidentBytes;
    QwenRecognitionServices m_services;
    bool m_didShutdown = false;
    quint64 m_warmUpGeneration = 0;
    std::optional<TaskHandle> m_warmUpTask;
    std::optional<TaskHandle> m_shutdownTask;
    std::shared_ptr<StructureWarmup::RecognitionHold> m_structureWarmupHold;
};

} // namespace velmora
