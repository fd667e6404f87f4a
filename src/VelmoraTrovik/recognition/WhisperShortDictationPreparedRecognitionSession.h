#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/recognition/ShortDictationPreparedRecognitionSession.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class LocalHeavyTaskScheduler;
class TaskKeeper;
class ShortDictationWarmRecognizerPool;
class WhisperPersistentSession;

// The warm form of the Whisper recogniser: one whisper-server kept loaded on
// the loopback interface, so the final recognition of a dictation pays for
// neither a process start nor a model load. Its warm-up waits its turn on the
// heavy-task lane as a low-priority job that is never preempted.
//
// Thread rule: every member is called on the main thread; the waits for the
// server's exit run on worker threads. Make it with std::make_shared: its
// background work refers back to it weakly.
class WhisperShortDictationPreparedRecognitionSession final
    : public ShortDictationPreparedRecognitionSession,
      public std::enable_shared_from_this<WhisperShortDictationPreparedRecognitionSession> {
public:
    // How long the closing work waits for the server before it lets go of the hold.
    static constexpr Clock::Duration kExitWait = std::chrono::seconds(2);

    // What the session works with beyond its engine. The pool, the
    // scheduler, the clock and the task keeper are required; they outlive the
    // session. A session built without its clock stops the process.
    struct Environment {
        ShortDictationWarmRecognizerPool* pool = nullptr;
        LocalHeavyTaskScheduler* scheduler = nullptr;
        Clock* clock = nullptr;
        // The whisper-server that belongs to a whisper-cli; empty:
        // WhisperRuntimeManager::resolveServer.
        std::function<std::optional<QString>(const QString& cliPath)> resolveServer;
        // Keeps the warm-up and the closing work running past the session.
        TaskKeeper* tasks = nullptr;
    };

    // `helper` is owned by this session from now on; `service` and its policy
    // must outlive it.
    WhisperShortDictationPreparedRecognitionSession(std::shared_ptr<WhisperPersistentSession> helper,
        QString modelPath, QString language, std::optional<QString> prompt, WhisperService service,
        std::optional<quint64> estimatedPeakResidentBytes, Environment environment);
    // Dropped without a shutdown: the server is still stopped, in the background.
    ~WhisperShortDictationPreparedRecognitionSession() override;

    bool isReadyForRecognition() const override;
    std::optional<quint64> estimatedPeakResidentBytes() const override
    {
        return m_estimatedPeakResidentBytes;
    }
    void warmUp() override;
    // The server does not stream: `onPartial` is never called.
    QCoro::Task<ShortDictationPreparedRecognitionResult> recognize(
        ShortDictationRecognitionRequest request, PartialCallback onPartial = {}) override;
    void shutdown() override;
    void deferStructureWarmupUntilExit(std::shared_ptr<StructureWarmup::RecognitionHold> hold) override;
    QCoro::Task<> shutdownAndWaitForExit() override;

    // Inspection for diagnostics and tests.
    bool isWarmingUp() const { return m_warmup.has_value(); }
    bool isShutDown() const { return m_didShutdown; }
    const std::shared_ptr<WhisperPersistentSession>& helper() const { return m_helper; }
    const QString& modelPath() const { return m_modelPath; }
    const QString& language() const { return m_language; }
    const std::optional<QString>& prompt() const { return m_prompt; }

private:
    static QCoro::Task<> runWarmUp(std::weak_ptr<WhisperShortDictationPreparedRecognitionSession> weak,
        LocalHeavyTaskScheduler* scheduler, quint64 generation, CancellationToken token);
    static QCoro::Task<Result<bool>> warmUpOperation(
        std::weak_ptr<WhisperShortDictationPreparedRecognitionSession> weak, CancellationToken token);

    ShortDictationWarmRecognizerPool& pool() const;
    Clock& clock() const;

    std::shared_ptr<WhisperPersistentSession> m_helper;
    QString m_modelPath;
    QString m_language;
    std::optional<QString> m_prompt;
    WhisperService m_service;
    quint64 m_warmupGeneration = 0;
    std::optional<TaskHandle> m_warmup;
    std::optional<TaskHandle> m_closing;
    bool m_didShutdown = false;
    std::shared_ptr<StructureWarmup::RecognitionHold> m_structureWarmupHold;
    std::optional<quint64> m_estimatedPeakResidentBytes;
    Environment m_environment;
    // Cancelled by the shutdown, so a recognition still running cannot start
    // a server again once the closing work has taken the processes.
    CancellationToken m_recognitionCancellation;
};

} // namespace velmora
