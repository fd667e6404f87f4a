#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportContext.h"
#include "VelmoraTrovik/longsession/LongSessionRoadOwners.h"
#include "VelmoraTrovik/longsession/LongSessionRoadSeams.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class LongSessionHistoryPaging;
class AppSettings;
class Clock;
class GateFileManager;
class LongSessionInsights;
class LongSessionEngineResolver;
class LongSessionEngines;
class LongSessionFileSliceEngineRecognition;
class LongSessionFileTransition;
class LongSessionInterruptedImportResume;
class LongSessionOwnerFanOut;
class LongSessionSessionBinding;
class LongSessionFileImportState;
class LongSessionSessionModel;
class LongSessionStructureState;
class LongSessionTranscript;
class LongSessionStoreWriter;
class LongSessionTranscriptionInsights;
class LongSessionUIUpdateCoalescer;
class QwenLiveAsr;
class WhisperPersistentSession;
struct FileError;
struct LongSessionContinuationContext;
struct LongSessionCoordinatorDependencies;
struct LongSessionCoordinatorOperations;
struct LongSessionFileImportPreparation;
struct LongSessionFileSlice;
struct LongSessionManifest;
struct LongSessionRecognitionConfiguration;
struct LongSessionSegmentRecord;
struct LongSessionStoreEnvironment;
struct LongSessionTranscriptStore;
enum class LongSessionPromptPurpose : int;

// The outcome of recognising one slice of an imported file.
struct LongSessionFileSliceOutcome {
    enum class Kind {
        // Text was recognised, or (`empty`) the engine found nothing.
        success,
        // Not recognised; `message` becomes the segment's error.
        failed,
        // The engine stopped at its output limit.
        hitTokenLimit,
    };
    Kind kind = Kind::failed;
    std::optional<QString> text;
    bool empty = false;
    QString message;
    int attempt = 1;

    static LongSessionFileSliceOutcome success(std::optional<QString> text, bool empty)
    {
        return { Kind::success, std::move(text), empty, {}, 1 };
    }
    static LongSessionFileSliceOutcome failed(QString message, int attempt)
    {
        return { Kind::failed, std::nullopt, false, std::move(message), attempt };
    }
    static LongSessionFileSliceOutcome hitTokenLimit()
    {
        return { Kind::hitTokenLimit, std::nullopt, false, {}, 1 };
    }
    bool operator==(const LongSessionFileSliceOutcome&) const = default;
};

// The engine a new import runs on; by default the one the settings select.
class LongSessionFileImportEngine {
public:
    virtual ~LongSessionFileImportEngine() = default;
    virtual LongSessionRecognitionConfiguration configuration() const = 0;
};

// Recognises one slice of an imported file; by default through the
// heavy-task lane and the configured engine. Never fails.
class LongSessionFileSliceRecognition {
public:
    virtual ~LongSessionFileSliceRecognition() = default;
    virtual QCoro::Task<LongSessionFileSliceOutcome> recognise(
        LongSessionFileSlice slice, QString sourceURL, int attempt, CancellationToken cancel)
        = 0;
    // Whether the slices go to a recognition engine, which is warmed up
    // before the first one.
    virtual bool usesEngine() const = 0;
};

// The file import and resume road of the long session: staging a file for
// confirmation, the one tracked file-transcription run and its cancel, the
// set-up of a new import (session, private copy, length, slices), the
// resume of an interrupted one (an object of its own), the slice queue and
// its recognition (the production one an object of its own), the close of
// the run, and the start-up sweep of what crashed imports left.
// It owns its run and binds the session, and reads and starts over how it is
// revised, through the session binding; it asks the engines for its
// recognition, reads the others' state through its context and says what
// happened through its signals, which the coordinator wires once.
//
// Thread rule: main thread only.
class LongSessionFileImport final : public QObject {
    Q_OBJECT

public:
    using FileSliceASROutcome = LongSessionFileSliceOutcome;
    using Preparation = LongSessionFileImportPreparation;

    using Seams = LongSessionFileImportSeams;

    // `services` are the coordinator's dependencies, `owners` the owners of
    // the session's state it tells, and the set as their fan-out (among them
    // the binding of the store this road
    // binds and lets go, and how the session is revised, which a run starts
    // over), `engines` the owner of the recognition its runs use and
    // `storeWriter` the thread its slice records are written on; they and
    // `insights` outlive the road, and so does `fileTransition`, the claim
    // of the transition guard, under which no file run starts. `context` is
    // what it reads of the state the others own.
    LongSessionFileImport(LongSessionCoordinatorDependencies& services, LongSessionFileImportOwners owners,
        LongSessionEngines& engines, LongSessionStoreWriter& storeWriter, LongSessionFileImportContext context,
        LongSessionTranscriptionInsights& insights, const LongSessionFileTransition& fileTransition,
        Seams seams = {});
    LongSessionFileImport(LongSessionCoordinatorDependencies& services, LongSessionFileImportOwners owners,
        LongSessionEngines& engines, LongSessionStoreWriter& storeWriter, LongSessionFileImportContext context,
        LongSessionTranscriptionInsights& insights, const LongSessionFileTransition&& fileTransition,
        Seams seams = {})
        = delete;
    ~LongSessionFileImport() override;

    // ---- Staging ----
    // The file dialog; the chosen file is only staged for the import page's
    // confirmation.
    void chooseFileForImportConfirmation();
    // Stages `path` for confirmation, or refuses it with a message.
    void stageImportForConfirmation(const QString& path);
    // Starts the transcription of the staged file; the staged file is used
    // up even when the run then declines to start.
    void startPendingImport();
    // Lets the user pick an audio file and starts its transcription.
    void chooseAndTranscribeFile();

    // ---- The tracked run ----
    // Starts `operation` as the file transcription unless a mode switch, a
    // continuation, live capture or a live screen is in the way.
    void beginFileTranscriptionTask(std::function<QCoro::Task<>()> operation);
    // A new import of `path`, from a fresh session to its close.
    QCoro::Task<> transcribeFile(QString path);
    // The workbench's resume button: transcribes what an interrupted import
    // left uncovered, as the file transcription task.
    void beginResumeFileTranscription();
    // The user's cancel while a file is transcribed.
    void cancelFileTranscription();
    // The sweep over this application's folders, off the main thread; the
    // history reloads when a folder went or stays for a resume.
    QCoro::Task<> tidyInterruptedImports();

    // The run as the session's other endings see it.
    const std::optional<TaskHandle>& task() const { return m_fileTranscriptionTask; }
    const std::optional<QUuid>& runID() const { return m_fileTranscriptionRunID; }
    // The token of the file run whose body is running now.
    CancellationToken currentFileTranscriptionToken() const;
    // Marks the run cancelled; with `cancelTask` its task is cancelled too.
    void requestCancel(bool cancelTask);
    // Forgets the run's task unless a run begun meanwhile replaced it.
    void forgetRun(const std::optional<QUuid>& runID);
    // A run tracked, or a mode switch holding the slot no run starts under.
    bool hasPendingFileTranscription() const;
    // Under the transition guard's claim `transitionID`, the warm-up is
    // cancelled, the run in flight (if any) is cancelled with its Whisper
    // request, the engines stop and let the runtime go, and the run's end is
    // awaited; false when this went away or the claim is no longer the
    // current one, so that the caller stops where it is.
    QCoro::Task<bool> cancelAndWaitForFileTranscription(QUuid transitionID);
    // Removes the folder a new file import created when it keeps nothing
    // (no text, no record), through the import's claim; true when it is gone.
    bool removeNewFileSessionDirectory(const QString& directory);

    // The invocation contract the file engines run under.
    static QString invocationContractID();

Q_SIGNALS:
    // A new import takes the session: what was started for the session
    // before it, as its clean-up, is stale.
    void fileSessionStarting();
    // The set-up of a new import was cancelled before anything was
    // recognised: the session it bound is gone, and the history list with it.
    void fileSessionDropped();
    // A complete transcript whose settings ask for its automatic clean-up,
    // and which the screen can start.
    void automaticCleanUpDue();

private:
    friend struct LongSessionCoordinatorTestProbe;

    // The language of the messages, as the settings hold it now; the units
    // that only need it need not see the settings.
    AppLanguage appLanguage() const;
    // Shows the audio file dialog unless a session is active; `chosen` gets
    // the picked file while the road lives.
    void presentAudioFileChooser(std::function<void(LongSessionFileImport& self, QString path)> chosen);
    // Steps of a new import's set-up, in units of their own so that the
    // set-up does not see the coordinator's operations, the folder profiles
    // or the store's records. Asks the user for an engine, when the
    // coordinator can.
    void requestEngineSelection();
    // The folder the private copy of an imported file goes to.
    std::expected<QString, FileError> importWorkFolder() const;
    // The record folder the settings name for new sessions.
    std::optional<QString> configuredRecordFolderName() const;
    // The prompt purpose the profile of `folderName` gives its new sessions.
    std::optional<LongSessionPromptPurpose> folderDefaultPromptPurpose(const QString& folderName) const;
    // Creates the record of a new import in `store`.
    static bool createImportRecord(const LongSessionTranscriptStore& store, const QDateTime& started,
        const std::optional<QString>& folderName);
    // Sets up the revision glossary over the new record: nothing when the
    // record cannot be read, else whether the run goes on.
    QCoro::Task<std::optional<bool>> prepareImportGlossary(LongSessionTranscriptStore store);
    // Marks the record running, with the source's length when it is known.
    Result<void> markImportRunning(const LongSessionTranscriptStore& store, std::optional<double> duration) const;
    // The rolling insights of a new import, which has no stored state.
    void prepareNewImportInsights();
    // The two endings the set-up reaches by itself.
    void finishCancelledFilePreparation(const LongSessionTranscriptStore& store);
    void finishFileSessionCleanup();
    // The preparation failed, or the manifest could not be marked running.
    void failFilePreparation(
        const LongSessionTranscriptStore& store, const QString& message, std::optional<double> duration);

    // The body of the resume, which its own object runs.
    QCoro::Task<> resumeFileTranscription();
    // Recognises `queue` one slice at a time into records of `store`, with
    // one retry per slice and the split of a long slice that hit the token
    // limit. Without `cancel` the running file transcription's is used.
    QCoro::Task<> runFileSliceQueue(LongSessionTranscriptStore store, QString localURL,
        QList<LongSessionFileSlice> queue, QDateTime started, int initialCompletedCount, int plannedTotalHint,
        std::optional<CancellationToken> cancel = std::nullopt);
    // Judges the finished run of `store`: complete, incomplete or discarded.
    QCoro::Task<> finalizeFileTranscription(
        LongSessionTranscriptStore store, QString localURL, double sourceDuration);
    // The slice queue's writes to the store, where the manifest is known, as
    // jobs on the store's writer that resume once written: a segment record,
    // and the index a split slice's second half takes.
    QCoro::Task<Result<void>> storeSliceRecord(LongSessionTranscriptStore store, LongSessionSegmentRecord record);
    QCoro::Task<bool> reserveSliceIndex(LongSessionTranscriptStore store, int index);
    // The engines let go after a run: the warm-up cancelled, both engines
    // shut down.
    void releaseFileEngines();
    // The automatic clean-up of a complete transcript, when the settings
    // ask for it and the screen can start it once they have answered; the
    // answer may wait for the keyring (whether a key is saved), and nothing
    // waits for it.
    QCoro::Task<> startAutomaticCleanUp();
    // Slice files the closed session no longer needs leave its segments
    // folder; the audio of a segment to recognise again stays for a resume.
    static void pruneSegmentsFolder(
        const QString& directory, const LongSessionManifest& manifest, GateFileManager& files);
    // The user's cancel or the task's: the flag is set when either is seen.
    bool noteFileTranscriptionCancellation(const CancellationToken& cancel);

    const LongSessionFileImportContext m_context;
    LongSessionTranscriptionInsights& m_insights;
    const std::shared_ptr<const LongSessionFileImportEngine> m_engine;
    const std::shared_ptr<LongSessionFileSliceRecognition> m_givenSliceRecognition;

    // The coordinator's services and the owners it gives to the roads; this
    // header only declares their types.
    LongSessionSessionModel& m_sessionModel;
    // The owners: a new import is forgotten by all of them at once.
    LongSessionOwnerFanOut& m_owners;
    LongSessionHistoryPaging& m_historyPaging;
    LongSessionTranscript& m_transcript;
    LongSessionInsights& m_insightsState;
    // The one writer of the file import's slice of the session's state.
    LongSessionFileImportState& m_state;
    AppSettings& m_settings;
    const LongSessionStoreEnvironment& m_storeEnvironment;
    Clock& m_clock;
    GateFileManager& m_files;
    LongSessionCoordinatorOperations& m_operations;
    LongSessionEngines& m_engines;
    LongSessionStoreWriter& m_storeWriter;
    std::shared_ptr<WhisperPersistentSession>& m_whisperSession;
    LongSessionSessionBinding& m_binding;
    const LongSessionFileTransition& m_fileTransition;

    // The run this road owns.
    bool m_fileTranscriptionCancelRequested = false;
    std::optional<TaskHandle> m_fileTranscriptionTask;
    std::optional<QUuid> m_fileTranscriptionRunID;
    // The claim a new file import took on the session folder it created.
    std::optional<ExecuteSafetyGate::WorkDirectory> m_newlyCreatedFileCleanup;

    // The resume of an interrupted import, over the members above.
    const std::unique_ptr<LongSessionInterruptedImportResume> m_resume;
    // The production recognition of slices, and the one the slice queue
    // uses: the seam's when one was given.
    const std::unique_ptr<LongSessionFileSliceEngineRecognition> m_engineSliceRecognition;
    LongSessionFileSliceRecognition& m_sliceRecognition;
};

} // namespace velmora
