#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace velmora {

class AppSettings;
struct LongSessionManifest;
struct LongSessionRecognitionConfiguration;
struct LongSessionTranscriptStore;
struct StructureMode;

// What the file import and resume road asks of the rest of the coordinator:
// the live capture it yields to, the engines, the recognition glossary, the
// empty-session discard, the record and the clean-up of a finished run, and
// the recognition of a crashed recording's segments a resume hands on.
class LongSessionFileImportRoads {
public:
    // Live capture: a file run starts only without it.
    virtual bool hasLiveCaptureResources() const = 0;
    // Before and after a run: the warm-up is cancelled, both engines exit
    // and the runtime claim is withdrawn.
    virtual QCoro::Task<> releaseRecognitionRuntimes() = 0;

    // Engines.
    virtual void adoptRecognitionConfiguration(const LongSessionRecognitionConfiguration& configuration) = 0;
    virtual void scheduleASRWarmup(const QString& invocationContractID) = 0;
    virtual QCoro::Task<> registerLongRuntimeOwner() = 0;

    // Sets up the glossary that revises the transcript of `store`; false
    // when the run was cancelled or another session took over meanwhile.
    virtual QCoro::Task<bool> prepareTranscriptRevisionGlossary(
        LongSessionTranscriptStore store, LongSessionManifest manifest)
        = 0;

    // The session's endings.
    virtual void cancelStructure() = 0;
    virtual void clearWorkbenchSessionStateAfterDiscard(LongSessionHistoryListOnDiscard historyList) = 0;
    virtual QCoro::Task<> discardEmptyRecognizedSession(AppLanguage lang, bool isFile, bool cancelled = false)
        = 0;
    virtual QCoro::Task<> publishFinishedRecord(QString sessionDirectory) = 0;
    virtual void startStructure(
        AppSettings& settings, bool isAutomatic, std::optional<StructureMode> modeOverride)
        = 0;
    // A crashed live recording has no source to resume from: its cut-off
    // segments are recognised instead.
    virtual QCoro::Task<> recogniseInterruptedLiveSegments(
        LongSessionTranscriptStore store, bool askForEngine)
        = 0;

protected:
    ~LongSessionFileImportRoads() = default;
};

} // namespace velmora
