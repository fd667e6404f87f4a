#pragma once

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class QDateTime;
class QUuid;

namespace velmora {

class LocalizedMessage;
class LongSessionOwnerKey;
struct LongSessionCloudRollingProgress;
struct LongSessionFolderInsightBatchProgress;
struct LongSessionInsightState;
struct LongSessionInsightsSlice;
struct LongSessionOverviewState;
struct LongSessionPostMeetingExtractionProgress;
enum class AppLanguage;
enum class LongSessionInsightPhase;
enum class LongSessionPromptPurpose;

// As in LongSessionMessage.h: the owner names its texts without their definition.
using LongSessionMessage = LocalizedMessage;

// The insights' owner: it writes their slice of the session's state
// (LongSessionInsightsSlice), the rolling and final cards, the summary and
// overview, the purpose, the errors and notices, the progress of a run, the
// cloud jobs and the folder batch, and what the insight panel shows of them
// (restored with or without their evidence checked, the earlier result after
// a failure). Who tells it and who reads the slice: see docs/architecture.md,
// "The session's state and its owners".
//
// Thread rule: main thread only.
class LongSessionInsights {
public:
    using Announcer = LongSessionSessionModel::Announcer;

    // Writes `slice` and announces through `changes`; built by the holder of
    // the owners' key alone.
    LongSessionInsights(const LongSessionOwnerKey& key, LongSessionInsightsSlice& slice, Announcer changes);
    LongSessionInsights(const LongSessionInsights&) = delete;
    LongSessionInsights& operator=(const LongSessionInsights&) = delete;

    // ---- The final analysis ----
    // What an interrupted extraction of a reopened session had produced:
    // the items whose evidence still holds, and its windows.
    struct RecoveredExtraction {
        QList<LongSessionInsightItem> items;
        int completedWindows = 0;
        int totalWindows = 0;
    };
    // The insight button of a history card, once its record is shown: the
    // messages go, and `settledPurpose` (a manual note's, or the one the
    // record's user chose) is taken.
    void historyCardInsightAsked(std::optional<LongSessionPromptPurpose> settledPurpose);

    // A final analysis of the whole transcript started: the panel shows it
    // running and the session busy.
    void finalRunStarted();
    // It could not start: the session is not bound to its store. The earlier
    // result comes back where it can.
    void finalRunFoundNoStore();
    // The run's presentation begins; a meeting run started by itself keeps
    // the rolling preview until its own items arrive.
    void finalRunPresentationBegan(bool keepRollingPreviewUntilStreamingArrives);
    // A progress report: its windows, and for a run that streams its items
    // (a meeting's), those items and `stageText`.
    void finalRunProgressed(const LongSessionPostMeetingExtractionProgress& progress, bool streamsItems,
        const std::optional<QString>& stageText);
    // The run completed and was activated: its `state` is shown over
    // `currentRaw`, with `notice` (what its checks skipped, if anything).
    void finalRunCompleted(const LongSessionInsightState& state, const QString& currentRaw,
        const std::optional<LongSessionMessage>& notice);
    // The run ended partial: its stage line and the placeholder topics go.
    void finalRunEndedPartial();
    // The partial outcome is worded: the earlier result comes back where it
    // can, with `noticeIfRestored`, and `noticeOtherwise` where not.
    void partialOutcomeShown(const LongSessionMessage& noticeIfRestored,
        const LongSessionMessage& noticeOtherwise, const LongSessionMessage& error);
    // The run failed with `error`: the earlier result comes back where it
    // can, and `noticeUnlessRestored` is shown where not.
    void finalRunFailed(const LongSessionMessage& error, const LongSessionMessage& noticeUnlessRestored);
    // The local task of the run ended (its outcome is already shown).
    void finalRunTaskEnded();

    // A cloud job of the session in `directory` was registered.
    void cloudJobRegistered(const QString& directory);
    // The cloud job of `directory` ended; `ofShownSession` when its session
    // is the one on screen, which is no longer busy.
    void cloudJobEnded(const QString& directory, bool ofShownSession);
    // A still running cloud job came back with its session: the session is
    // busy, and over the transcript the job analyses (`overShownTranscript`)
    // the run is shown again with its last `progress`.
    void cloudJobShownAgain(bool overShownTranscript,
        const std::optional<LongSessionPostMeetingExtractionProgress>& progress, bool streamsItems,
        const std::optional<QString>& stageText);

    // The overview retry started, reported progress, succeeded with `state`,
    // failed with `error`, and ended.
    void overviewRetryStarted();
    void overviewRetryProgressed(const LongSessionOverviewState& overview);
    void overviewRetried(const LongSessionInsightState& state);
    void overviewRetryFailed(const std::optional<QString>& error);
    void overviewRetryEnded();

    // A reopened session's pending cloud personal run had failed with
    // `error`: shown failed, with the earlier result where it comes back
    // (true, and nothing more follows).
    [[nodiscard]] bool pendingCloudRunFoundFailed(const LongSessionMessage& error);
    // Where it did not: what its extraction `left`, if anything, with `notice`.
    void pendingCloudRunFailureShown(
        const std::optional<RecoveredExtraction>& left, const LongSessionMessage& notice);
    // An interrupted extraction of a reopened session `left` items: shown
    // failed with them and `notice`.
    void interruptedExtractionRecovered(const RecoveredExtraction& left, const LongSessionMessage& notice);

    // ---- The session forgotten ----
    // The session on screen was forgotten: no cards, summary, overview or
    // purpose, an idle phase, no run, progress, error or notice, and the
    // panel redraws.
    void sessionForgotten();

private:
    // The items and windows of a recovered extraction, shown.
    void recoveredExtractionShown(const RecoveredExtraction& left);

public:
    // ---- The rolling round ----
    // A live run begins its rolling windows: no cloud schedule yet, the
    // switch as `enabled` says, running when a purpose is chosen (idle
    // otherwise), no error or notice, nothing in flight.
    void liveRoundsBegun(bool enabled);
    // A file run is being prepared: no cloud schedule of an earlier run.
    // Its rolling windows then begin over what `restoring` (when set)
    // stored for the transcript `currentRaw`, the rest as liveRoundsBegun().
    void importRunStarting();
    void importRoundsBegun(
        const std::optional<LongSessionInsightState>& restoring, const QString& currentRaw, bool enabled);
    // A rolling round was spawned, or its task ended.
    void roundStarted();
    void roundEnded();
    // The rounds run again: after a pause for memory, or once enough text
    // follows a window the model rejected.
    void roundsResumed();
    // Memory ran short while rounds were running.
    void roundsPausedForMemory();
    // The user selected `purpose` on the panel: the rounds run for it, with
    // no error or notice left from before.
    void purposeSelected(LongSessionPromptPurpose purpose);
    // Selected after the session ended: the rounds are over and the final
    // run takes their place.
    void roundsCompletedForFinalRun();
    // A local round could not bind its store, or failed with `reason`.
    void roundFoundNoStore();
    void roundFailed(const LongSessionMessage& reason);
    // A local meeting round folded its cards into `published`.
    void localMeetingCardsMerged(QList<LongSessionInsightItem> published);
    // A local window brought `accepted` cards, after `revised` (when set)
    // took the place of the cards on screen.
    void windowCardsAccepted(
        std::optional<QList<LongSessionInsightItem>> revised, const QList<LongSessionInsightItem>& accepted);
    // A local window was digested; some windows may be left unprocessed.
    void windowDigested(bool windowsLeftUnprocessed);
    // The text a cloud schedule had read changed under it.
    void cloudScheduleTextChanged();
    // A cloud window's outcome could not be stored (or had no store).
    void cloudWindowNotSaved();
    // A cloud window's outcome was stored: its schedule, cards, phase and error.
    void cloudWindowCommitted(LongSessionCloudRollingProgress progress, QList<LongSessionInsightItem> items,
        LongSessionInsightPhase phase, std::optional<LongSessionMessage> error);
    // The insight state could not be written into the manifest.
    void insightStateNotSaved();
    // The finalisation of a run started, began its summary merge, or ended.
    void finalizationStarted();
    void finalizationMergeBegun();
    void finalizationEnded();
    // The transcription ended incomplete: the insights fail with `reason`.
    void transcriptionFoundIncomplete(const LongSessionMessage& reason);
    // The insight work of the session is being cancelled: an overview being
    // generated fails. Once it stopped, a cloud final job of the session on
    // screen may still run (`cloudFinalJobRuns`).
    void overviewCancelled();
    void insightsCancelled(bool cloudFinalJobRuns);
    // The user asked to cancel: no stage line, no streaming placeholders.
    void userCancelAsked();
    // The user's cancel stopped the session's cloud final job, or the
    // session's other insight work.
    void cloudFinalJobCancelledByUser();
    void runCancelledByUser();

    // ---- The folder batch ----
    // A batch over `label` started at `now`.
    void folderBatchStarted(const QString& label, const QDateTime& now, AppLanguage lang);
    // The user asked to stop; a batch that ever started notes it.
    void folderBatchStopAsked(const QString& note);
    // The records the batch works through, made with `buildIdentity`.
    void folderBatchListed(const QStringList& directories, const QString& buildIdentity);
    // A recording or an import started: the batch is interrupted.
    void folderBatchInterrupted(const QString& note);
    // Record `index` of the batch, named `name`, is worked on.
    void folderRecordStarted(qsizetype index, const QString& name);
    // Record `index` was read: its title and its purpose (when it has one).
    void folderRecordDescribed(
        qsizetype index, const QString& title, const std::optional<LongSessionPromptPurpose>& purpose);
    // Record `index` was skipped for `reason`, noted as `note`.
    void folderRecordSkipped(qsizetype index, const QString& reason, const QString& note);
    // The analysis of record `index` (run `runID`) did `done` windows of `total`.
    void folderRecordAnalysisProgressed(qsizetype index, const QUuid& runID, qint64 done, qint64 total);
    // The analysis of record `index`, titled `title`, failed with `text`.
    void folderRecordFailed(qsizetype index, const QString& title, const QString& text);
    // The analysis of record `index` stopped part way; its result is kept.
    void folderRecordPartial(qsizetype index, const QUuid& runID, const QString& note);
    // The analysis of record `index` ended, with its overview's status.
    void folderRecordAnalysed(
        qsizetype index, const QUuid& runID, const std::optional<QString>& overviewStatus);
    // The analysis of record `index` became its active one.
    void folderRecordCompleted(qsizetype index, const std::optional<QString>& reason);
    // The batch ended at `now`, stopped or not.
    void folderBatchFinished(bool cancelled, const QDateTime& now);
    // The user closed the batch's report.
    void folderBatchDismissed();

    // ---- What the other roads tell ----
    // A road gave the session its purpose: a manual note's, a record
    // folder's default, the one a start asked for, or one kept over an edit.
    void purposeAssigned(LongSessionPromptPurpose purpose);
    // A record's stored insights are shown over its transcript `currentRaw`;
    // `sourceStale` when they were made from an older transcript.
    void storedInsightsShown(
        const std::optional<LongSessionInsightState>& state, const QString& currentRaw, bool sourceStale);
    // Live insights were switched on or off.
    void liveInsightsSwitched(bool enabled);
    // A continuation appended text: insights on screen miss it.
    void continuationAddedText();

private:
    using Items = QList<LongSessionInsightItem>;

    void roundsBegun(bool enabled);
    void failedWith(const LongSessionMessage& reason);
    // The folder batch on screen, with `change` made to it.
    template <class Change> void changeFolderBatch(Change change);
    const LongSessionSessionModel& model() const { return m_changes.model(); }

    // ---- The writes of the slice, each announced ----
    void setInsightPhase(LongSessionInsightPhase phase);
    // These redraw the insight panel on every change.
    void setInsightGenerationInFlight(bool inFlight);
    void setInsightSourceStale(bool stale);
    void setInsightShowsCurrentRunOnly(bool only);
    void setInsightUsingPreviousResult(bool previous);
    void setInsightFinalNotesGenerated(bool generated);
    void setInsightOverview(std::optional<LongSessionOverviewState> overview);
    void setInsightPromptPurpose(std::optional<LongSessionPromptPurpose> purpose);
    void setInsightPromptPurposeSelectedByUser(bool selected);
    // Every assignment stores the value in the long-session settings.
    void setLiveInsightsEnabled(bool enabled);
    void setInsightError(std::optional<LongSessionMessage> error);
    void setInsightFallbackNotice(std::optional<LongSessionMessage> notice);
    void setInsightItems(Items items);
    void setInsightSummary(QString summary);
    void setCloudRollingProgress(std::optional<LongSessionCloudRollingProgress> progress);
    void setInsightFinalItems(Items items);
    void setInsightStreamingItems(Items items);
    void setInsightProgressCurrent(int current);
    void setInsightProgressTotal(int total);
    void setInsightStageStatusText(std::optional<LongSessionMessage> text);
    void setFolderInsightBatch(LongSessionFolderInsightBatchProgress progress);
    void setInsightFinalNotesUseNaturalSummary(bool natural);
    void insertCloudInsightSessionDirectory(const QString& directory);
    void removeCloudInsightSessionDirectory(const QString& directory);
    // The panel redraws.
    void bumpInsightDisplayVersion();

    // ---- What the panel shows ----
    // Appends cards to the rolling ones and redraws the insight panel;
    // nothing for an empty list.
    void appendInsightItems(const Items& items);
    // Replaces the rolling cards and redraws the insight panel.
    void replaceInsightItems(Items items);
    // A final run begins on screen: the streamed items, the stage line and
    // both counters are cleared; the rolling preview stays until streamed
    // items arrive only when asked.
    void beginFinalInsightPresentation(bool keepRollingPreviewUntilStreamingArrives);
    // A meeting analysis reported: the stage line, and the streamed items
    // when there are any.
    void updateProgressiveMeetingPresentation(const Items& items, const std::optional<QString>& stageText);
    // No streamed items are shown.
    void clearStreamingPreview();
    // The streamed items without the meeting-topic placeholders.
    void dropStreamingPlaceholders();
    // After a failed run: the stage line goes and the stored result (the
    // final notes when there are any, else the rolling cards) is shown again,
    // limited to cards whose evidence is in the transcript. True when such a
    // result is shown.
    bool restorePreviousInsightPresentationAfterFailure();
    // Shows a stored state as it is, without checking its evidence; none
    // clears the insights (a manual note keeps its personal purpose).
    void restoreInsights(const std::optional<LongSessionInsightState>& state);
    // Shows the stored insights of a session again, keeping only the cards
    // whose evidence still stands in `currentRaw`; no state clears them.
    void restoreInsightsFailClosed(
        const std::optional<LongSessionInsightState>& state, const QString& currentRaw, bool sourceStale);
    // Clears the items, summary, overview, error, notices and progress.
    void resetInsights();
    void restoreOverview(const LongSessionInsightState& state);
    void restorePromptPurpose(const LongSessionInsightState& state);
    // No run is shown in progress: no streamed cards, no progress, no stage
    // text, and neither the current run alone nor a previous result.
    void clearRunProgress();

    LongSessionInsightsSlice& m_slice;
    Announcer m_changes;
};

} // namespace velmora
