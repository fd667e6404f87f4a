#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorRequests.h"
#include "VelmoraTrovik/longsession/LongSessionRecognitionConfiguration.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class AudioPipeline;
class GateFileManager;
class LearnedCorrectionStore;
class LocalHeavyTaskScheduler;
class LongSessionAnalysisRunTable;
class LongSessionArchiveHooks;
class LongSessionEngineResolver;
class LongSessionHistoryListPresence;
class LongSessionMeetingCapture;
class LongSessionMeetingMixer;
class LongSessionPostMeetingAnalysis;
class LongSessionScreenWriter;
class ProductSessionLease;
class QwenLiveAsr;
class ShortDictationWarmRecognizerPool;
class StructurePipeline;
class SystemMemoryPressureGuard;
class TaskKeeper;
struct LongSessionStoreEnvironment;

// What the long-session coordinator is built with: what it asks of the
// desktop, the engines and the window it sits beside, and the services it
// uses, all outliving it. Only the composition root and tests include this.
struct LongSessionCoordinatorOperations {
    // Asks for microphone access; required.
    std::function<QCoro::Task<bool>()> microphonePermissionRequester;
    // Whether computer audio can be captured (a sound server with a
    // monitor of the default output); required.
    std::function<bool()> systemAudioAvailability;
    // Makes the persistent Qwen helper of an adopted configuration; required.
    LongSessionRecognitionConfiguration::MakeLiveAsr makeLiveAsr;
    // The server configuration a Whisper warm-up prepares: the installed
    // command-line program, the server beside it and the backend chosen
    // for it; nothing when either program is missing. Required.
    std::function<std::optional<WhisperPersistentSession::Configuration>(
        const LongSessionWhisperWarmupRequest&)>
        whisperServerConfiguration;
    // Shows the engine picker beside the long-session window; optional.
    std::function<void()> onEngineSelectionRequired;
    // Why a live start must be refused at this moment: an update restart
    // or a hand-off to the installer, a quit, or nothing; required.
    std::function<LongSessionLiveStartRefusal()> liveStartRefusal;
    // Shows a short notice for `seconds` (the toast of the dictation
    // shortcut); optional, nothing is shown without it.
    std::function<void(const QString& text, double seconds)> presentToast;
    // Shows a non-blocking open dialog for one audio file with `message`
    // and calls `chosen` with the file, or with nothing when the user
    // cancels; optional, no file is offered without it.
    std::function<void(const QString& message, std::function<void(std::optional<QString> path)> chosen)>
        chooseAudioFile;

    // Transcript clean-up.
    // A structure pipeline for one clean-up run or rolling insight
    // window; required once a run starts (a missing one stops the
    // process).
    std::function<std::shared_ptr<StructurePipeline>()> makeStructurePipeline;
    // The record folder of a session for its hotwords and the pending
    // folder choice; optional, without it every session counts as one
    // the record archive does not track.
    LongSessionHistoryFolderName historyFolderName;

    // Segment recognition.
    // Runs the one-shot Qwen child of the cold fallback; required.
    QwenAsrService::ProcessRunner qwenColdProcessRunner;

    // Live capture and segment delivery. Without them no capture starts
    // and the start reports capture unavailable.
    // A new microphone pipeline for each capture.
    std::function<std::shared_ptr<AudioPipeline>()> makeLiveMicrophonePipeline;
    // The microphone-plus-computer-audio capture over a capture's
    // pipeline and mixer.
    std::function<std::shared_ptr<LongSessionMeetingCapture>(
        std::shared_ptr<AudioPipeline> microphone, std::shared_ptr<LongSessionMeetingMixer> mixer)>
        makeMeetingCapture;
    // The private folder the segment files are created in.
    std::function<std::expected<QString, FileError>()> liveWorkFolder;
};

struct LongSessionCoordinatorDependencies {
    // Outlives the coordinator.
    LongSessionScreenWriter& viewModel;
    // Whether the window shows the history list; outlives the coordinator.
    const LongSessionHistoryListPresence& historyList;
    // The application's settings; the long-session group is read over
    // their defaults.
    AppSettings& settings;
    const LongSessionEngineResolver& engineResolver;
    LearnedCorrectionStore& learnedCorrections;
    // The long session's own guard; its handlers are installed by the
    // live start.
    SystemMemoryPressureGuard& memoryGuard;
    // The environment every session store is built with; outlives the coordinator.
    const LongSessionStoreEnvironment& storeEnvironment;
    Clock& clock;
    ProductSessionLease& lease;
    ShortDictationWarmRecognizerPool& warmPool;
    LocalHeavyTaskScheduler& heavyTasks;
    // Keeps the engine shutdown a destroyed coordinator leaves behind
    // until both engines have exited; outlives the coordinator.
    TaskKeeper& teardownTasks;
    // The Qwen helper used until a configuration is adopted; required.
    std::shared_ptr<QwenLiveAsr> liveAsr;
    // The Whisper server session, kept for the coordinator's life; required.
    std::shared_ptr<WhisperPersistentSession> whisperSession;
    LongSessionCoordinatorOperations operations;

    // Segment recognition.
    // The deletion gate's file system; split halves and the cold run's
    // files are removed through it. Outlives the coordinator.
    GateFileManager& files;
    // whisper.cpp over the shared backend policy; segments run through
    // the coordinator's own server session.
    WhisperService whisperService;
    // The record archive, the records submission and the records sync;
    // required, outlives the coordinator.
    LongSessionArchiveHooks* archiveHooks = nullptr;
    // Final insights: the post-meeting analysis (outlives the
    // coordinator; without it every analysis fails as unavailable) and
    // the process's analysis run table its run records are read from
    // (optional; without it no run record is found).
    LongSessionPostMeetingAnalysis* postMeetingAnalysis = nullptr;
    LongSessionAnalysisRunTable* analysisRuns = nullptr;
};

} // namespace velmora
