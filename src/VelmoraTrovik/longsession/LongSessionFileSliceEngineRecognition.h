#pragma once

#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class GateFileManager;
class LocalHeavyTaskScheduler;
class LongSessionBoundSessionView;
class LongSessionEngines;
class LongSessionSessionModel;
class LongSessionTranscript;
class ShortDictationWarmRecognizerPool;
class WhisperPersistentSession;
struct LongSessionCoordinatorOperations;
struct LongSessionFileSlice;
struct RecognitionCandidate;
struct RecognitionLanguagePolicy;

// The production recognition of one slice of an imported file: the slice
// waits in the heavy-task lane as long-session recognition, then goes to
// Whisper or to the Qwen helper (with the one-shot Qwen run behind a broken
// helper), its partial text on screen. The file import makes and owns it;
// the recogniser and the partial text it works on are the engines'.
//
// Thread rule: main thread only.
class LongSessionFileSliceEngineRecognition final : public QObject, public LongSessionFileSliceRecognition {
public:
    using Outcome = LongSessionFileSliceOutcome;

    // Everything given outlives the recognition; `cancelRequested` is the
    // file import's flag of the user's cancel.
    LongSessionFileSliceEngineRecognition(LongSessionEngines& engines, LongSessionSessionModel& sessionModel,
        LongSessionTranscript& transcript, AppSettings& settings, GateFileManager& files,
        ShortDictationWarmRecognizerPool& warmPool, LocalHeavyTaskScheduler& heavyTasks,
        LongSessionCoordinatorOperations& operations, WhisperService& whisperService,
        std::shared_ptr<WhisperPersistentSession>& whisperSession, const LongSessionBoundSessionView& binding,
        const bool& cancelRequested);
    LongSessionFileSliceEngineRecognition(LongSessionEngines& engines, LongSessionSessionModel& sessionModel,
        LongSessionTranscript& transcript, AppSettings& settings, GateFileManager& files,
        ShortDictationWarmRecognizerPool& warmPool, LocalHeavyTaskScheduler& heavyTasks,
        LongSessionCoordinatorOperations& operations, WhisperService& whisperService,
        std::shared_ptr<WhisperPersistentSession>& whisperSession, const LongSessionBoundSessionView&& binding,
        const bool& cancelRequested)
        = delete;
    LongSessionFileSliceEngineRecognition(LongSessionEngines& engines, LongSessionSessionModel& sessionModel,
        LongSessionTranscript& transcript, AppSettings& settings, GateFileManager& files,
        ShortDictationWarmRecognizerPool& warmPool, LocalHeavyTaskScheduler& heavyTasks,
        LongSessionCoordinatorOperations& operations, WhisperService& whisperService,
        std::shared_ptr<WhisperPersistentSession>& whisperSession, const LongSessionBoundSessionView& binding,
        const bool&& cancelRequested)
        = delete;
    ~LongSessionFileSliceEngineRecognition() override;

    // Through the heavy-task lane.
    QCoro::Task<Outcome> recognise(
        LongSessionFileSlice slice, QString sourceURL, int attempt, CancellationToken cancel) override;
    bool usesEngine() const override { return true; }

    // What Whisper is asked for one slice's file: `language` is "zh", "en"
    // or "auto", `session` the warm server (may be null).
    static WhisperService::Request whisperRequest(const QString& sliceFile, const QString& modelPath,
        const QString& language, WhisperPersistentSession* session);

private:
    // The language of the messages, as the settings hold it now.
    AppLanguage appLanguage() const;
    // The engine step of one slice; the caller holds the lane.
    QCoro::Task<Outcome> transcribeOneFileSliceWithRuntime(
        LongSessionFileSlice slice, QString sourceURL, int attempt, CancellationToken cancel = {});
    Outcome validatedFileCandidate(
        const RecognitionCandidate& candidate, const RecognitionLanguagePolicy& policy, int attempt);

    LongSessionEngines& m_engines;
    LongSessionSessionModel& m_sessionModel;
    LongSessionTranscript& m_transcript;
    AppSettings& m_settings;
    GateFileManager& m_files;
    ShortDictationWarmRecognizerPool& m_warmPool;
    LocalHeavyTaskScheduler& m_heavyTasks;
    LongSessionCoordinatorOperations& m_operations;
    WhisperService& m_whisperService;
    std::shared_ptr<WhisperPersistentSession>& m_whisperSession;
    const LongSessionBoundSessionView& m_binding;
    const bool& m_fileTranscriptionCancelRequested;
};

} // namespace velmora
