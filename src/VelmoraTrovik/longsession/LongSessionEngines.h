#pragma once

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

class LocalHeavyTaskScheduler;
class LongSessionSessionModel;
class ShortDictationWarmRecognizerPool;
class TaskKeeper;
class WhisperPersistentSession;
struct LongSessionBoundSession;

// The recognition engines of a long session: the adopted configuration, the
// warm-up ahead of the first segment, and the claim on the runtime that the
// long session shares with short dictation. The recogniser and the warm-up
// it works on are the bound session's.
//
// Thread rule: main thread only.
class LongSessionEngines final : public QObject {
public:
    // The two operations of the coordinator's record this uses: the Qwen
    // helper of an adopted configuration and a Whisper warm-up's server.
    using MakeLiveAsr = LongSessionRecognitionConfiguration::MakeLiveAsr;
    using WhisperServerConfiguration = std::function<std::optional<WhisperPersistentSessionConfiguration>(
        const LongSessionWhisperWarmupRequest&)>;

    LongSessionEngines(LongSessionBoundSession& session, const LongSessionSessionModel& sessionModel,
        const MakeLiveAsr& makeLiveAsr, const WhisperServerConfiguration& whisperServerConfiguration,
        ShortDictationWarmRecognizerPool& warmPool, LocalHeavyTaskScheduler& heavyTasks,
        std::shared_ptr<WhisperPersistentSession>& whisperSession);
    ~LongSessionEngines() override;

    void adoptRecognitionConfiguration(const LongSessionRecognitionConfiguration& configuration);
    // Fire and forget; supersedes the previous warm-up.
    void scheduleASRWarmup(const QString& invocationContractID);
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

    // "zh" and "en" stay, everything else is "auto".
    static QString whisperWarmupLanguage(const QString& recognitionLanguageRaw);

private:
    // Both engines step aside: the Qwen helper exits, then the Whisper
    // servers are stopped; two seconds at most for each.
    static QCoro::Task<> stopEngines(
        std::shared_ptr<QwenLiveAsr> liveAsr, std::shared_ptr<WhisperPersistentSession> whisper);

    LongSessionBoundSession& m_session;
    const LongSessionSessionModel& m_sessionModel;
    // The coordinator's operations' own, which outlive this.
    const MakeLiveAsr& m_makeLiveAsr;
    const WhisperServerConfiguration& m_whisperServerConfiguration;
    ShortDictationWarmRecognizerPool& m_warmPool;
    LocalHeavyTaskScheduler& m_heavyTasks;
    std::shared_ptr<WhisperPersistentSession>& m_whisperSession;
    // Who the short-dictation warm pool is suspended for.
    const QUuid m_shortWarmPoolSuspensionID = QUuid::createUuid();
};

} // namespace velmora
