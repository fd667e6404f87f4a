#pragma once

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
class LongSessionFileImportRoads;
class LongSessionSessionModel;
class LongSessionUIUpdateCoalescer;
class QwenLiveAsr;
class ShortDictationWarmRecognizerPool;
class WhisperPersistentSession;
class WhisperService;
struct LongSessionCoordinatorOperations;
struct LongSessionFileSlice;
struct LongSessionRecognitionConfiguration;
struct RecognitionCandidate;
struct RecognitionLanguagePolicy;

// The production recognition of one slice of an imported file: the slice
// waits in the heavy-task lane as long-session recognition, then goes to
// Whisper or to the Qwen helper (with the one-shot Qwen run behind a broken
// helper), its partial text on screen. The file import makes and owns it;
// the engines and the partial text it works on are the bound session's.
//
// Thread rule: main thread only.
class LongSessionFileSliceEngineRecognition final : public QObject, public LongSessionFileSliceRecognition {
public:
    using Outcome = LongSessionFileSliceOutcome;

    // Everything given outlives the recognition; `cancelRequested` is the
    // file import's flag of the user's cancel.
    LongSessionFileSliceEngineRecognition(LongSessionFileImportRoads& roads, LongSessionSessionModel& sessionModel,
        AppSettings& settings, GateFileManager& files, ShortDictationWarmRecognizerPool& warmPool,
        LocalHeavyTaskScheduler& heavyTasks, LongSessionCoordinatorOperations& operations,
        WhisperService& whisperService, std::shared_ptr<QwenLiveAsr>& liveAsr,
        std::shared_ptr<WhisperPersistentSession>& whisperSession,
        std::unique_ptr<LongSessionRecognitionConfiguration>& recognitionConfiguration,
        std::optional<QUuid>& activePartialRequestID, QUuid& sessionGeneration,
        std::unique_ptr<LongSessionUIUpdateCoalescer>& partialCoalescer, const bool& cancelRequested);
    ~LongSessionFileSliceEngineRecognition() override;

    // Through the heavy-task lane.
    QCoro::Task<Outcome> recognise(
        LongSessionFileSlice slice, QString sourceURL, int attempt, CancellationToken cancel) override;
    bool usesEngine() const override { return true; }

private:
    // The language of the messages, as the settings hold it now.
    AppLanguage appLanguage() const;
    // The engine step of one slice; the caller holds the lane.
    QCoro::Task<Outcome> transcribeOneFileSliceWithRuntime(
        LongSessionFileSlice slice, QString sourceURL, int attempt, CancellationToken cancel = {});
    Outcome validatedFileCandidate(
        const RecognitionCandidate& candidate, const RecognitionLanguagePolicy& policy, int attempt);

    LongSessionFileImportRoads& m_roads;
    LongSessionSessionModel& m_sessionModel;
    AppSettings& m_settings;
    GateFileManager& m_files;
    ShortDictationWarmRecognizerPool& m_warmPool;
    LocalHeavyTaskScheduler& m_heavyTasks;
    LongSessionCoordinatorOperations& m_operations;
    WhisperService& m_whisperService;
    std::shared_ptr<QwenLiveAsr>& m_liveAsr;
    std::shared_ptr<WhisperPersistentSession>& m_whisperSession;
    std::unique_ptr<LongSessionRecognitionConfiguration>& m_recognitionConfiguration;
    std::optional<QUuid>& m_activePartialRequestID;
    QUuid& m_sessionGeneration;
    std::unique_ptr<LongSessionUIUpdateCoalescer>& m_partialCoalescer;
    const bool& m_fileTranscriptionCancelRequested;
};

} // namespace velmora
