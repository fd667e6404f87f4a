#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraBase/concurrency/InFlightWork.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/LongSessionMode.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;

// The screen state of the long session: what the coordinator and the store
// write and the workbench shows. Every write that changes a value emits
// changed(); the views read the values afresh.
//
// Thread rule: main thread only.
class LongSessionViewModel final : public QObject {
    Q_OBJECT

public:
    enum class WorkbenchPage { home, recordingConfirmation, importFile, workspace };
    using SessionOrigin = LongSessionSessionOrigin;

    // `historyBaseDirectory` is the long-session base folder whose sessions
    // the history lists.
    explicit LongSessionViewModel(QString historyBaseDirectory, QObject* parent = nullptr);

    const QString& historyBaseDirectory() const { return m_historyBaseDirectory; }

    LongSessionPhase phase() const { return m_phase; }
    // Every assignment counts, also one of the same phase: the insight panel
    // redraws on each (insightDisplayVersion).
    void setPhase(LongSessionPhase phase);
    // Recording, paused or draining.
    bool isLiveActive() const;

    LongSessionMode mode() const { return m_mode; }
    void setMode(LongSessionMode mode) { assign(m_mode, mode); }
    WorkbenchPage workbenchPage() const { return m_workbenchPage; }
    void setWorkbenchPage(WorkbenchPage page) { assign(m_workbenchPage, page); }
    bool showingHistory() const { return m_showingHistory; }
    void setShowingHistory(bool showing) { assign(m_showingHistory, showing); }
    bool isOpeningHistoricalSession() const { return m_isOpeningHistoricalSession; }
    void setOpeningHistoricalSession(bool opening) { assign(m_isOpeningHistoricalSession, opening); }
    bool isDeletingSession() const { return m_isDeletingSession; }
    void setDeletingSession(bool deleting) { assign(m_isDeletingSession, deleting); }
    bool sessionBound() const { return m_sessionBound; }
    void setSessionBound(bool bound) { assign(m_sessionBound, bound); }

    const std::optional<QString>& activeSessionDirectory() const { return m_activeSessionDirectory; }
    void setActiveSessionDirectory(std::optional<QString> directory);
    // Whether `directory` names the active session directory (paths compared
    // after cleaning).
    bool isActiveSessionDirectory(const QString& directory) const;
    SessionOrigin sessionOrigin() const { return m_sessionOrigin; }
    void setSessionOrigin(SessionOrigin origin) { assign(m_sessionOrigin, origin); }

    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message) { assign(m_errorMessage, std::move(message)); }
    const std::optional<QString>& historyError() const { return m_historyError; }
    void setHistoryError(std::optional<QString> message) { assign(m_historyError, std::move(message)); }
    // The one-line status under the transcript. Until the screen has texts
    // of its own for each phase it shows the error message, when there is one.
    const QString& statusDetail() const { return m_statusDetail; }
    void refreshStatusDetail(AppLanguage lang);

    double elapsedSeconds() const { return m_elapsedSeconds; }
    void setElapsedSeconds(double seconds) { assign(m_elapsedSeconds, seconds); }
    // "zh", "en" or "mixed".
    const QString& recognitionLanguageRaw() const { return m_recognitionLanguageRaw; }
    void setRecognitionLanguageRaw(QString raw) { assign(m_recognitionLanguageRaw, std::move(raw)); }

    StructureUIPhase structurePhase() const { return m_structurePhase; }
    void setStructurePhase(StructureUIPhase phase) { assign(m_structurePhase, phase); }
    const QString& structureStatusLabel() const { return m_structureStatusLabel; }
    void setStructureStatusLabel(QString label) { assign(m_structureStatusLabel, std::move(label)); }

    LongSessionInsightPhase insightPhase() const { return m_insightPhase; }
    void setInsightPhase(LongSessionInsightPhase phase) { assign(m_insightPhase, phase); }
    bool insightGenerationInFlight() const { return m_insightGenerationInFlight; }
    void setInsightGenerationInFlight(bool inFlight) { assign(m_insightGenerationInFlight, inFlight); }
    const std::optional<LongSessionOverviewState>& insightOverview() const { return m_insightOverview; }
    void setInsightOverview(std::optional<LongSessionOverviewState> overview)
    {
        assign(m_insightOverview, std::move(overview));
    }
    // A plain counter the insight panel redraws on; not published.
    int insightDisplayVersion() const { return m_insightDisplayVersion; }
    void bumpInsightDisplayVersion() { ++m_insightDisplayVersion; }

    // Session and transcript.
    const QString& sessionTitle() const { return m_sessionTitle; }
    void setSessionTitle(QString title) { assign(m_sessionTitle, std::move(title)); }
    bool isManualNote() const { return m_isManualNote; }
    void setManualNote(bool manualNote) { assign(m_isManualNote, manualNote); }
    const std::optional<QString>& resumableSessionDirectory() const { return m_resumableSessionDirectory; }
    void setResumableSessionDirectory(std::optional<QString> directory)
    {
        assign(m_resumableSessionDirectory, std::move(directory));
    }
    const QString& rawText() const { return m_rawText; }
    const QString& formattedRawText() const { return m_formattedRawText; }
    const QStringList& transcriptBlocks() const { return m_transcriptBlocks; }
    // The live preview line under the published transcript.
    const QString& partialText() const { return m_partialText; }
    void updatePartialText(const QString& text) { assign(m_partialText, text); }
    bool rawEditingAllowed() const { return m_rawEditingAllowed; }
    void setRawEditingAllowed(bool allowed) { assign(m_rawEditingAllowed, allowed); }
    const std::optional<QString>& rawEditError() const { return m_rawEditError; }
    void setRawEditError(std::optional<QString> error) { assign(m_rawEditError, std::move(error)); }
    const QString& structuredText() const { return m_structuredText; }
    void setStructuredText(QString text) { assign(m_structuredText, std::move(text)); }
    const std::optional<QString>& structureError() const { return m_structureError; }
    void setStructureError(std::optional<QString> error) { assign(m_structureError, std::move(error)); }
    // Shows `presentation` in full; the preview line and the edit error go.
    void loadFormattedRaw(const LongSessionRawPresentation& presentation);
    // The user's edited text replaces the transcript, laid out as the user
    // wrote it.
    void acceptEditedRaw(const QString& text);
    // Forgets the transcript of the bound session: the manual-note flag, the
    // continuation base, the texts, counts, preview, retry status, edit
    // error and edit permission, then the insights, the structure and the
    // file progress.
    void resetTranscript();
    // The structured text, its phase, label and error.
    void resetStructure();

    // Live recording.
    const std::optional<double>& continuationBaseSeconds() const { return m_continuationBaseSeconds; }
    void setContinuationBaseSeconds(std::optional<double> seconds) { assign(m_continuationBaseSeconds, seconds); }
    int completedSegmentCount() const { return m_completedSegmentCount; }
    void setCompletedSegmentCount(int count) { assign(m_completedSegmentCount, count); }
    int queueDepth() const { return m_queueDepth; }
    void setQueueDepth(int depth) { assign(m_queueDepth, depth); }
    const QString& throughputStatus() const { return m_throughputStatus; }
    void setThroughputStatus(QString status) { assign(m_throughputStatus, std::move(status)); }
    const std::optional<QString>& recognitionRetryStatus() const { return m_recognitionRetryStatus; }
    void setRecognitionRetryStatus(std::optional<QString> status)
    {
        assign(m_recognitionRetryStatus, std::move(status));
    }
    // The waveform, newest last.
    const QList<float>& inputLevels() const { return m_inputLevels; }
    void setInputLevels(QList<float> levels) { assign(m_inputLevels, std::move(levels)); }
    // Not published: read with the waveform.
    float inputLevel() const { return m_inputLevel; }
    void setInputLevel(float level) { m_inputLevel = level; }
    int capturedBufferCount() const { return m_capturedBufferCount; }
    void setCapturedBufferCount(int count) { m_capturedBufferCount = count; }

    // Insights.
    const std::optional<LongSessionPromptPurpose>& insightPromptPurpose() const { return m_insightPromptPurpose; }
    void setInsightPromptPurpose(std::optional<LongSessionPromptPurpose> purpose)
    {
        assign(m_insightPromptPurpose, purpose);
    }
    bool insightPromptPurposeSelectedByUser() const { return m_insightPromptPurposeSelectedByUser; }
    void setInsightPromptPurposeSelectedByUser(bool selected)
    {
        assign(m_insightPromptPurposeSelectedByUser, selected);
    }
    bool liveInsightsEnabled() const { return m_liveInsightsEnabled; }
    void setLiveInsightsEnabled(bool enabled) { assign(m_liveInsightsEnabled, enabled); }
    const std::optional<QString>& insightError() const { return m_insightError; }
    void setInsightError(std::optional<QString> error) { assign(m_insightError, std::move(error)); }
    const std::optional<QString>& insightFallbackNotice() const { return m_insightFallbackNotice; }
    void setInsightFallbackNotice(std::optional<QString> notice)
    {
        assign(m_insightFallbackNotice, std::move(notice));
    }
    const QList<LongSessionInsightItem>& insightItems() const { return m_insightItems; }
    void setInsightItems(QList<LongSessionInsightItem> items) { assign(m_insightItems, std::move(items)); }
    const QString& insightSummary() const { return m_insightSummary; }
    void setInsightSummary(QString summary) { assign(m_insightSummary, std::move(summary)); }
    bool insightSourceStale() const { return m_insightSourceStale; }
    void setInsightSourceStale(bool stale) { assign(m_insightSourceStale, stale); }
    const std::optional<LongSessionCloudRollingProgress>& cloudRollingProgress() const
    {
        return m_cloudRollingProgress;
    }
    void setCloudRollingProgress(std::optional<LongSessionCloudRollingProgress> progress)
    {
        assign(m_cloudRollingProgress, std::move(progress));
    }

    // Live capture and segment delivery.
    // The height of one waveform bar for a level of 0...1: a thin floor
    // for silence, then proportional.
    static float liveWaveformBarHeight(float normalizedLevel);
    const QDateTime& lastWaveformLevelsAt() const { return m_lastWaveformLevelsAt; }
    void setLastWaveformLevelsAt(QDateTime at) { m_lastWaveformLevelsAt = std::move(at); }
    const std::optional<double>& lastSegmentLatencySeconds() const { return m_lastSegmentLatencySeconds; }
    void setLastSegmentLatencySeconds(std::optional<double> seconds) { assign(m_lastSegmentLatencySeconds, seconds); }
    const std::optional<double>& latencyP95Seconds() const { return m_latencyP95Seconds; }
    void setLatencyP95Seconds(std::optional<double> seconds) { assign(m_latencyP95Seconds, seconds); }
    // Appends one published piece to the transcript with the assembler's
    // spacing and lays the whole text out again.
    void appendRawBlock(const QString& piece);
    // A continuation added text: the insights and the structured text were
    // made from an older transcript.
    void markContinuationSourceStale();
    // Clears the items, summary, overview, error, notices and progress.
    void resetInsights();

    // Session restore and the history catalog.
    // Shows the stored insights of a session again, keeping only the cards
    // whose evidence still stands in `currentRaw`; no state clears them.
    void restoreInsightsFailClosed(
        const std::optional<LongSessionInsightState>& state, const QString& currentRaw, bool sourceStale);
    // Queues a reload of the history rows of `baseDirectory`, read in the
    // background through the store's history listing and published as
    // historyItems(). One load task drains every request; the handle it
    // gives ends once the rows of this request (or a later one) are shown.
    // `environment` outlives the load.
    TaskHandle requestHistoryCatalogLoad(
        const QString& baseDirectory, const LongSessionTranscriptStore::Environment& environment);
    const QList<LongSessionTranscriptStore::HistoryItem>& historyItems() const { return m_historyItems; }

    // The recognition engine of long sessions.
    // The engine chosen last here; none until one is chosen.
    std::optional<LongSessionEngine> selectedEngine() const { return m_selectedEngine; }
    // Stores `engine` as the long-session engine of `settings`, which later
    // recordings read, and announces the change on both; none leaves
    // everything as it is.
    void setSelectedEngine(std::optional<LongSessionEngine> engine, AppSettings& settings);
    // Drain completion.
    // Shows the transcript assembled from the stored segments, unless it is
    // empty, the same as shown, or shorter than the shown transcript.
    void syncPublishedTranscript(const PublishedTranscriptAssembler::Document& document);
    // The final notes of the session exist.
    bool insightFinalNotesGenerated() const { return m_insightFinalNotesGenerated; }
    void setInsightFinalNotesGenerated(bool generated) { assign(m_insightFinalNotesGenerated, generated); }
    // Stored sessions: deleting, discarding and the record archive.
    // The records root is missing while sessions still track records in it.
    bool recordArchiveRootUnavailable() const { return m_recordArchiveRootUnavailable; }
    void setRecordArchiveRootUnavailable(bool unavailable)
    {
        assign(m_recordArchiveRootUnavailable, unavailable);
    }
    // Blocks until no history catalog read runs on a worker, at most
    // `limit`; false when one still runs. The reads use the store
    // environment they were given, which must outlive them.
    bool waitForHistoryReadsToEnd(std::chrono::milliseconds limit) const;
    // The history catalog load in progress, if any.
    std::optional<TaskHandle> historyCatalogLoadTask() const
    {
        if (m_historyCatalogLoadTask && !m_historyCatalogLoadTask->isFinished())
            return m_historyCatalogLoadTask;
        return std::nullopt;
    }
    // ---- Rolling insight generation ----
    // Appends cards to the rolling ones and redraws the insight panel;
    // nothing for an empty list.
    void appendInsightItems(const QList<LongSessionInsightItem>& items);
    // Replaces the rolling cards and redraws the insight panel.
    void replaceInsightItems(QList<LongSessionInsightItem> items);

Q_SIGNALS:
    void changed();

private:
    template <class T, class U> void assign(T& field, U&& value)
    {
        if (field == value)
            return;
        field = std::forward<U>(value);
        Q_EMIT changed();
    }

    QString m_historyBaseDirectory;
    LongSessionPhase m_phase = LongSessionPhase::idle;
    LongSessionMode m_mode = LongSessionMode::live;
    WorkbenchPage m_workbenchPage = WorkbenchPage::home;
    bool m_showingHistory = false;
    bool m_isOpeningHistoricalSession = false;
    bool m_isDeletingSession = false;
    bool m_sessionBound = false;
    std::optional<QString> m_activeSessionDirectory;
    SessionOrigin m_sessionOrigin = SessionOrigin::unknown;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_historyError;
    QString m_statusDetail;
    double m_elapsedSeconds = 0;
    QString m_recognitionLanguageRaw = QStringLiteral("mixed");
    StructureUIPhase m_structurePhase = StructureUIPhase::idle;
    QString m_structureStatusLabel;
    LongSessionInsightPhase m_insightPhase = LongSessionInsightPhase::idle;
    bool m_insightGenerationInFlight = false;
    std::optional<LongSessionOverviewState> m_insightOverview;
    int m_insightDisplayVersion = 0;

    QString m_sessionTitle;
    bool m_isManualNote = false;
    std::optional<QString> m_resumableSessionDirectory;
    QString m_rawText;
    QString m_formattedRawText;
    QStringList m_transcriptBlocks;
    QString m_partialText;
    bool m_rawEditingAllowed = false;
    std::optional<QString> m_rawEditError;
    QString m_structuredText;
    std::optional<QString> m_structureError;
    std::optional<double> m_continuationBaseSeconds;
    int m_completedSegmentCount = 0;
    int m_queueDepth = 0;
    QString m_throughputStatus;
    std::optional<QString> m_recognitionRetryStatus;
    QList<float> m_inputLevels;
    float m_inputLevel = 0;
    int m_capturedBufferCount = 0;
    std::optional<LongSessionPromptPurpose> m_insightPromptPurpose;
    bool m_insightPromptPurposeSelectedByUser = false;
    bool m_liveInsightsEnabled = false;
    std::optional<QString> m_insightError;
    std::optional<QString> m_insightFallbackNotice;
    QList<LongSessionInsightItem> m_insightItems;
    QString m_insightSummary;
    bool m_insightSourceStale = false;
    std::optional<LongSessionCloudRollingProgress> m_cloudRollingProgress;

    // Live capture and segment delivery.
    QDateTime m_lastWaveformLevelsAt;
    std::optional<double> m_lastSegmentLatencySeconds;
    std::optional<double> m_latencyP95Seconds;

    // Session restore and the history catalog.
    QList<LongSessionTranscriptStore::HistoryItem> m_historyItems;
    std::optional<TaskHandle> m_historyCatalogLoadTask;
    std::optional<QString> m_pendingHistoryCatalogBase;
    std::shared_ptr<InFlightWork> m_historyReads;

    // The recognition engine of long sessions.
    std::optional<LongSessionEngine> m_selectedEngine;
    // ---- Stored sessions: the opened history row, title editing, the file fields ----
public:
    // The history row the bound session was opened from; none for a new one.
    const std::optional<LongSessionTranscriptStore::HistoryItem>& selectedHistoryItem() const
    {
        return m_selectedHistoryItem;
    }
    void setSelectedHistoryItem(std::optional<LongSessionTranscriptStore::HistoryItem> item)
    {
        assign(m_selectedHistoryItem, std::move(item));
    }
    bool isEditingSessionTitle() const { return m_isEditingSessionTitle; }
    void setEditingSessionTitle(bool editing) { assign(m_isEditingSessionTitle, editing); }
    // An audio file staged for the import confirmation, and the name shown for it.
    const std::optional<QString>& pendingImportURL() const { return m_pendingImportURL; }
    void setPendingImportURL(std::optional<QString> path) { assign(m_pendingImportURL, std::move(path)); }
    const std::optional<QString>& pendingImportDisplayName() const { return m_pendingImportDisplayName; }
    void setPendingImportDisplayName(std::optional<QString> name)
    {
        assign(m_pendingImportDisplayName, std::move(name));
    }
    // The name of the file being transcribed, and its progress line and counts.
    const std::optional<QString>& selectedFileName() const { return m_selectedFileName; }
    void setSelectedFileName(std::optional<QString> name) { assign(m_selectedFileName, std::move(name)); }
    const QString& fileImportStatus() const { return m_fileImportStatus; }
    void setFileImportStatus(QString status) { assign(m_fileImportStatus, std::move(status)); }
    int fileProgressDone() const { return m_fileProgressDone; }
    void setFileProgressDone(int done) { assign(m_fileProgressDone, done); }
    int fileProgressTotal() const { return m_fileProgressTotal; }
    void setFileProgressTotal(int total) { assign(m_fileProgressTotal, total); }
    // Whether the resumable session keeps its source audio.
    bool hasSourceAudioFile() const { return m_hasSourceAudioFile; }
    // Looks again for the source audio of resumableSessionDirectory().
    void refreshSourceAudioAvailability();

private:
    std::optional<LongSessionTranscriptStore::HistoryItem> m_selectedHistoryItem;
    bool m_isEditingSessionTitle = false;
    std::optional<QString> m_pendingImportURL;
    std::optional<QString> m_pendingImportDisplayName;
    std::optional<QString> m_selectedFileName;
    QString m_fileImportStatus;
    int m_fileProgressDone = 0;
    int m_fileProgressTotal = 0;
    bool m_hasSourceAudioFile = false;
    // Drain completion.
    bool m_insightFinalNotesGenerated = false;
    // Stored sessions: deleting, discarding and the record archive.
    bool m_recordArchiveRootUnavailable = false;
    // ---- File import: staging and the file progress notice ----
public:
    // `path` becomes the staged import: its file name is shown, any error
    // cleared and the screen switched to file mode.
    void stagePendingImport(const QString& path);
    // A passing note under the file progress (a retry, a split slice).
    const std::optional<QString>& fileProgressNotice() const { return m_fileProgressNotice; }
    void setFileProgressNotice(std::optional<QString> notice) { assign(m_fileProgressNotice, std::move(notice)); }

private:
    std::optional<QString> m_fileProgressNotice;
    // ---- Transcript clean-up: its progress, the start gate and the copied transcript ----
public:
    // Chunks done and chunks in all of the running clean-up.
    int structureProgressCurrent() const { return m_structureProgressCurrent; }
    void setStructureProgressCurrent(int current) { assign(m_structureProgressCurrent, current); }
    int structureProgressTotal() const { return m_structureProgressTotal; }
    void setStructureProgressTotal(int total) { assign(m_structureProgressTotal, total); }
    // Whether the clean-up started while a live session was active.
    bool structureFromLiveSnapshot() const { return m_structureFromLiveSnapshot; }
    void setStructureFromLiveSnapshot(bool fromLive) { assign(m_structureFromLiveSnapshot, fromLive); }
    // No clean-up runs, no live session is active and the transcript (with
    // the pending preview) holds a character other than white space.
    bool canStartStructure() const;
    // Why a clean-up cannot start, in `lang`; none while one runs or when
    // nothing stands in the way.
    std::optional<QString> structureBlockedReason(AppLanguage lang) const;
    // Both texts trimmed; either alone when the other is empty, else the
    // transcript, a line feed and the preview.
    static QString transcriptCopyPayload(const QString& rawText, const QString& partialText);

private:
    int m_structureProgressCurrent = 0;
    int m_structureProgressTotal = 0;
    bool m_structureFromLiveSnapshot = false;
    // ---- Final insights, cloud insight jobs and folder insight batches ----
public:
    // The final notes of the post-meeting analysis.
    const QList<LongSessionInsightItem>& insightFinalItems() const { return m_insightFinalItems; }
    void setInsightFinalItems(QList<LongSessionInsightItem> items) { assign(m_insightFinalItems, std::move(items)); }
    // What a running final analysis has found so far.
    const QList<LongSessionInsightItem>& insightStreamingItems() const { return m_insightStreamingItems; }
    void setInsightStreamingItems(QList<LongSessionInsightItem> items)
    {
        assign(m_insightStreamingItems, std::move(items));
    }
    // Windows done and in all of the running final analysis.
    int insightProgressCurrent() const { return m_insightProgressCurrent; }
    void setInsightProgressCurrent(int current) { assign(m_insightProgressCurrent, current); }
    int insightProgressTotal() const { return m_insightProgressTotal; }
    void setInsightProgressTotal(int total) { assign(m_insightProgressTotal, total); }
    // The stage line of a running meeting analysis.
    const std::optional<QString>& insightStageStatusText() const { return m_insightStageStatusText; }
    void setInsightStageStatusText(std::optional<QString> text) { assign(m_insightStageStatusText, std::move(text)); }
    // The panel shows only what the current run streamed, not the rolling
    // preview.
    bool insightShowsCurrentRunOnly() const { return m_insightShowsCurrentRunOnly; }
    // The panel shows an earlier saved result after a failed run.
    bool insightUsingPreviousResult() const { return m_insightUsingPreviousResult; }
    // The session directories (cleaned paths) whose cloud final-insight job
    // is registered; their sessions count as busy.
    const QSet<QString>& cloudInsightSessionDirectories() const { return m_cloudInsightSessionDirectories; }
    void insertCloudInsightSessionDirectory(const QString& directory);
    void removeCloudInsightSessionDirectory(const QString& directory);
    // The last folder insight batch, running or ended.
    const std::optional<LongSessionFolderInsightBatchProgress>& folderInsightBatch() const
    {
        return m_folderInsightBatch;
    }
    void setFolderInsightBatch(std::optional<LongSessionFolderInsightBatchProgress> progress)
    {
        assign(m_folderInsightBatch, std::move(progress));
    }
    // Plain caches of the insight panel, rebuilt when cleared.
    std::optional<QList<LongSessionInsightItem>>& verifiedStreamingCache() { return m_verifiedStreamingCache; }
    std::optional<QString>& summaryDisplayCache() { return m_summaryDisplayCache; }

    // A final run begins on screen: the streamed items, the stage line and
    // both counters are cleared; the rolling preview stays until streamed
    // items arrive only when asked.
    void beginFinalInsightPresentation(bool keepRollingPreviewUntilStreamingArrives);
    // A meeting analysis reported: the stage line, and the streamed items
    // when there are any.
    void updateProgressiveMeetingPresentation(
        const QList<LongSessionInsightItem>& items, const std::optional<QString>& stageText);
    // No streamed items are shown.
    void clearStreamingPreview();
    // The streamed items without the meeting-topic placeholders.
    void dropStreamingPlaceholders();
    // After a failed run: the stage line goes and the stored result (the
    // final notes when there are any, else the rolling cards) is shown again,
    // limited to cards whose evidence is in the transcript. True when such a
    // result is shown.
    bool restorePreviousInsightPresentationAfterFailure();
    // No insight generation runs, no live session is active and the
    // transcript holds a character other than white space.
    bool canRunFinalInsights() const;

private:
    QList<LongSessionInsightItem> m_insightFinalItems;
    QList<LongSessionInsightItem> m_insightStreamingItems;
    int m_insightProgressCurrent = 0;
    int m_insightProgressTotal = 0;
    std::optional<QString> m_insightStageStatusText;
    bool m_insightShowsCurrentRunOnly = false;
    bool m_insightUsingPreviousResult = false;
    QSet<QString> m_cloudInsightSessionDirectories;
    std::optional<LongSessionFolderInsightBatchProgress> m_folderInsightBatch;
    std::optional<QList<LongSessionInsightItem>> m_verifiedStreamingCache;
    std::optional<QString> m_summaryDisplayCache;
};

} // namespace velmora
