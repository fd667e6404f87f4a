#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSessionConfiguration.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorRequests.h"
#include "VelmoraTrovik/longsession/LongSessionRecognitionConfiguration.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class Clock;
class LocalHeavyTaskScheduler;
class LongSessionSessionModel;
class LongSessionUIUpdateCoalescer;
class QwenLiveAsr;
class ShortDictationWarmRecognizerPool;
class TaskKeeper;
class WhisperPersistentSession;
struct WhisperSelectedBackendCandidateResult;

// The recognition engines of a long session and their one owner: the live
// recogniser, the adopted configuration, the warm-up ahead of the first
// segment, the claim on the runtime that the long session shares with short
// dictation, and the partial text of the recognition running (its request
// and the coalescer that shows it in step). The live, segments,
// stored-sessions and file roads and the discard ask it through the
// functions below.
//
// Thread rule: main thread only.
class LongSessionEngines final : public QObject {
public:
    // The two operations of the coordinator's record this uses: the Qwen
    // helper of an adopted configuration and a Whisper warm-up's server.
    using MakeLiveAsr = LongSessionRecognitionConfiguration::MakeLiveAsr;
    using WhisperServerConfiguration = std::function<std::optional<WhisperPersistentSessionConfiguration>(
        const LongSessionWhisperWarmupRequest&)>;

    // `liveAsr` is the live recogniser the session starts with.
    LongSessionEngines(std::shared_ptr<QwenLiveAsr> liveAsr, const LongSessionSessionModel& sessionModel,
        Clock& clock, const MakeLiveAsr& makeLiveAsr, const WhisperServerConfiguration& whisperServerConfiguration,
        ShortDictationWarmRecognizerPool& warmPool, LocalHeavyTaskScheduler& heavyTasks,
        std::shared_ptr<WhisperPersistentSession>& whisperSession);
    LongSessionEngines(std::shared_ptr<QwenLiveAsr> liveAsr, const LongSessionSessionModel& sessionModel,
        Clock& clock, const MakeLiveAsr&& makeLiveAsr,
        const WhisperServerConfiguration& whisperServerConfiguration,
        ShortDictationWarmRecognizerPool& warmPool, LocalHeavyTaskScheduler& heavyTasks,
        std::shared_ptr<WhisperPersistentSession>& whisperSession)
        = delete;
    LongSessionEngines(std::shared_ptr<QwenLiveAsr> liveAsr, const LongSessionSessionModel& sessionModel,
        Clock& clock, const MakeLiveAsr& makeLiveAsr,
        const WhisperServerConfiguration&& whisperServerConfiguration,
        ShortDictationWarmRecognizerPool& warmPool, LocalHeavyTaskScheduler& heavyTasks,
        std::shared_ptr<WhisperPersistentSession>& whisperSession)
        = delete;
    ~LongSessionEngines() override;

    // The live recogniser: the one the session started with, or the helper
    // of the configuration adopted last.
    const std::shared_ptr<QwenLiveAsr>& liveAsr() const { return m_liveAsr; }
    // None until a configuration is adopted.
    const LongSessionRecognitionConfiguration* recognitionConfiguration() const
    {
        return m_recognitionConfiguration.get();
    }
    void adoptRecognitionConfiguration(const LongSessionRecognitionConfiguration& configuration);
    // Fire and forget; supersedes the previous warm-up.
    void scheduleASRWarmup(const QString& invocationContractID);
    // Cancels and forgets the warm-up, if one runs.
    void cancelASRWarmup();
    const std::optional<TaskHandle>& asrWarmupTask() const { return m_asrWarmupTask; }
    // Before and after a file run and at a capture's end: the warm-up is
    // cancelled, both engines exit and the runtime claim is withdrawn.
    QCoro::Task<> releaseRecognitionRuntimes();
    // Claims the recognition runtime against short dictation: while the claim
    // stands the warm pool hands out no recogniser, and before a short
    // dictation's final recognition it makes both engines exit.
    QCoro::Task<> registerLongRuntimeOwner();
    // Withdraws that claim (the session-end paths).
    void withdrawLongRuntimeOwner();
    // Shuts the Qwen helper down and stops the Whisper servers, two seconds
    // at most for each.
    QCoro::Task<> stopEnginesAndWait();
    // The last line of defence when nothing else stopped the engines: their
    // shutdown starts now, and a task of `keeper` holds both engines until
    // they have exited, then gives the runtime back to short dictation.
    void shutDownInto(TaskKeeper& keeper);

    // ---- The partial text of the recognition running ----
    // Partial text goes to `publish` at most once per interval from now on,
    // in place of where it went before.
    void beginPartialText(int intervalMilliseconds, std::function<void(const QString&)> publish);
    // Each does nothing without a begun partial text.
    void submitPartialText(const QString& text);
    void flushPartialText();
    void discardPendingPartialText();
    // Partial text goes nowhere any more; what is pending is dropped.
    void endPartialText();
    bool hasPartialText() const { return m_partialCoalescer != nullptr; }
    // The recognition request whose partial text is shown; a partial of any
    // other request is stale.
    void setActivePartialRequest(const QUuid& requestID) { m_activePartialRequestID = requestID; }
    bool isActivePartialRequest(const QUuid& requestID) const { return m_activePartialRequestID == requestID; }
    // Forgets `requestID` if it is still the active one.
    void endPartialRequest(const QUuid& requestID);
    void forgetPartialRequest() { m_activePartialRequestID.reset(); }

    // Logs the backend a Whisper run of `scope` ("live", "file") chose.
    static void logWhisperBackend(const WhisperSelectedBackendCandidateResult& result, const QString& scope);

    // "zh" and "en" stay, everything else is "auto".
    static QString whisperWarmupLanguage(const QString& recognitionLanguageRaw);

private:
    friend struct LongSessionCoordinatorTestProbe;

    // Both engines step aside: the Qwen helper exits, then the Whisper
    // servers are stopped; two seconds at most for each.
    static QCoro::Task<> stopEngines(
        std::shared_ptr<QwenLiveAsr> liveAsr, std::shared_ptr<WhisperPersistentSession> whisper);

    const LongSessionSessionModel& m_sessionModel;
    Clock& m_clock;
    // The coordinator's operations' own, which outlive this.
    const MakeLiveAsr& m_makeLiveAsr;
    const WhisperServerConfiguration& m_whisperServerConfiguration;
    ShortDictationWarmRecognizerPool& m_warmPool;
    LocalHeavyTaskScheduler& m_heavyTasks;
    std::shared_ptr<WhisperPersistentSession>& m_whisperSession;
    // Who the short-dictation warm pool is suspended for.
    const QUuid m_shortWarmPoolSuspensionID = QUuid::createUuid();

    std::shared_ptr<QwenLiveAsr> m_liveAsr;
    std::unique_ptr<LongSessionRecognitionConfiguration> m_recognitionConfiguration;
    std::optional<TaskHandle> m_asrWarmupTask;
    std::unique_ptr<LongSessionUIUpdateCoalescer> m_partialCoalescer;
    std::optional<QUuid> m_activePartialRequestID;
};

} // namespace velmora
