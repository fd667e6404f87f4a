#pragma once

#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorOperations.h"

#include <memory>

namespace velmora {

class AppSettings;
class Clock;
class GateFileManager;
class LearnedCorrectionStore;
class LocalHeavyTaskScheduler;
class LongSessionAnalysisRunTable;
class LongSessionArchiveHooks;
class LongSessionEngineResolver;
class LongSessionHistoryListPresence;
class LongSessionPostMeetingAnalysis;
class LongSessionSessionModel;
class ProductSessionLease;
class QwenLiveAsr;
class ShortDictationWarmRecognizerPool;
class SystemMemoryPressureGuard;
class TaskKeeper;
struct LongSessionStoreEnvironment;

struct LongSessionCoordinatorDependencies {
    // Outlives the coordinator.
    LongSessionSessionModel& sessionModel;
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
