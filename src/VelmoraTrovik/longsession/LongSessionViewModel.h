#pragma once

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraBase/core/Clock.h"

#include <QObject>

#include <optional>

namespace velmora {

// The screen state of the long session that the workbench shows. It
// publishes what the model tells it changed as its Qt signals: a notifier per
// property (<name>Changed()), once per batch of the model, then the signal of
// each changed group. Its getters read the model as it stands (their meaning
// is the model's); what it keeps of its own is the transcript's layout and
// its 2-second throttle. The rules of the projection: see
// docs/architecture.md, "The model, its screen and the phase".
//
// Thread rule: main thread only.
class LongSessionViewModel : public QObject, private LongSessionSessionModel::Listener {
    Q_OBJECT

public:
    using Model = LongSessionSessionModel;
    using Group = Model::Group;
    using Groups = Model::Groups;
    using Property = Model::Property;
    static constexpr int kPropertyCount = Model::kPropertyCount;
    using Messages = Model::Messages;
    using Environment = Model::Environment;
    using HistoryCatalog = Model::HistoryCatalog;
    using HistoryDayMarker = Model::HistoryDayMarker;
    using HistoryCatalogLoader = Model::HistoryCatalogLoader;
    using Destination = Model::Destination;
    using SessionOrigin = Model::SessionOrigin;
    using HistoryBackgroundActivity = Model::HistoryBackgroundActivity;
    // The bars of the waveform: one for each of the input's last levels.
    static constexpr int kWaveformBarCount = Model::kInputLevelSampleCount;

    // Projects `model` from now on: the screen is the model's listener until
    // it goes. The model outlives the screen.
    explicit LongSessionViewModel(LongSessionSessionModel& model, QObject* parent = nullptr);
    ~LongSessionViewModel() override;

    static Group groupOf(Property property) { return LongSessionSessionModel::groupOf(property); }
    const QString& historyBaseDirectory() const { return m_model.historyBaseDirectory(); }
    AppLanguage interfaceLanguage() const { return m_model.interfaceLanguage(); }
    Calendar calendar() const;
    Messages messages() const { return m_model.messages(); }
    LongSessionPhase phase() const { return m_model.phase(); }
    bool isLiveActive() const { return m_model.isLiveActive(); }
    bool structureBlockedByLiveSession() const { return m_model.structureBlockedByLiveSession(); }
    bool isLiveCaptureActive() const { return m_model.isLiveCaptureActive(); }
    bool hasPendingLiveTranscription() const { return m_model.hasPendingLiveTranscription(); }
    bool showsInlineLiveTranscriptionActivity() const
    {
        return m_model.showsInlineLiveTranscriptionActivity();
    }
    bool canDiscardCurrentSession(const LongSessionHistoryListPresence& historyList) const
    {
        return m_model.canDiscardCurrentSession(historyList);
    }
    bool canResumeFileSession() const { return m_model.canResumeFileSession(); }
    LongSessionMode mode() const { return m_model.mode(); }
    bool isOpeningHistoricalSession() const { return m_model.isOpeningHistoricalSession(); }
    int historicalSessionOpenCount() const { return m_model.historicalSessionOpenCount(); }
    bool isDeletingSession() const { return m_model.isDeletingSession(); }
    bool sessionBound() const { return m_model.sessionBound(); }
    const std::optional<QString>& activeSessionDirectory() const { return m_model.activeSessionDirectory(); }
    bool isActiveSessionDirectory(const QString& directory) const
    {
        return m_model.isActiveSessionDirectory(directory);
    }
    SessionOrigin sessionOrigin() const { return m_model.sessionOrigin(); }
    std::optional<QString> errorMessage() const { return m_model.errorMessage(); }
    const std::optional<LongSessionMessage>& errorMessageValue() const { return m_model.errorMessageValue(); }
    bool retainAudioForRetry() const { return m_model.retainAudioForRetry(); }
    std::optional<QString> historyError() const { return m_model.historyError(); }
    QString statusDetail() const { return m_model.statusDetail(); }
    double elapsedSeconds() const { return m_model.elapsedSeconds(); }
    QString formattedRecordingDuration(AppLanguage lang) const
    {
        return m_model.formattedRecordingDuration(lang);
    }
    QString formattedCurrentRecordingElapsed() const { return m_model.formattedCurrentRecordingElapsed(); }
    static QString formatElapsed(double seconds) { return LongSessionSessionModel::formatElapsed(seconds); }
    const QString& recognitionLanguageRaw() const { return m_model.recognitionLanguageRaw(); }
    StructureUIPhase structurePhase() const { return m_model.structurePhase(); }
    QString structureStatusLabel() const { return m_model.structureStatusLabel(); }
    LongSessionInsightPhase insightPhase() const { return m_model.insightPhase(); }
    bool insightGenerationInFlight() const { return m_model.insightGenerationInFlight(); }
    const std::optional<LongSessionOverviewState>& insightOverview() const
    {
        return m_model.insightOverview();
    }
    const QString& sessionTitle() const { return m_model.sessionTitle(); }
    bool isManualNote() const { return m_model.isManualNote(); }
    const std::optional<QString>& resumableSessionDirectory() const
    {
        return m_model.resumableSessionDirectory();
    }
    const QString& rawText() const { return m_model.rawText(); }
    // The transcript laid out as shown: a whole transcript as it was put in;
    // pieces appended since laid out at most every 2 seconds, and in full
    // once the session pauses or ends and before a copy.
    const QString& formattedRawText() const { return m_layout.shown; }
    const QStringList& transcriptBlocks() const { return m_model.transcriptBlocks(); }
    const QString& partialText() const { return m_model.partialText(); }
    bool rawEditingAllowed() const { return m_model.rawEditingAllowed(); }
    std::optional<QString> rawEditError() const { return m_model.rawEditError(); }
    const QString& structuredText() const { return m_model.structuredText(); }
    std::optional<QString> structureError() const { return m_model.structureError(); }
    const std::optional<double>& continuationBaseSeconds() const { return m_model.continuationBaseSeconds(); }
    int completedSegmentCount() const { return m_model.completedSegmentCount(); }
    int queueDepth() const { return m_model.queueDepth(); }
    QString throughputStatus() const { return m_model.throughputStatus(); }
    std::optional<QString> recognitionRetryStatus() const { return m_model.recognitionRetryStatus(); }
    // The waveform's bars for the input's last levels, newest last.
    QList<float> inputLevels() const;
    float inputLevel() const { return m_model.inputLevel(); }
    int capturedBufferCount() const { return m_model.capturedBufferCount(); }
    const std::optional<LongSessionPromptPurpose>& insightPromptPurpose() const
    {
        return m_model.insightPromptPurpose();
    }
    bool insightPromptPurposeSelectedByUser() const { return m_model.insightPromptPurposeSelectedByUser(); }
    bool liveInsightsEnabled() const { return m_model.liveInsightsEnabled(); }
    std::optional<QString> insightError() const { return m_model.insightError(); }
    std::optional<QString> insightFallbackNotice() const { return m_model.insightFallbackNotice(); }
    const QList<LongSessionInsightItem>& insightItems() const { return m_model.insightItems(); }
    const QString& insightSummary() const { return m_model.insightSummary(); }
    bool insightSourceStale() const { return m_model.insightSourceStale(); }
    const std::optional<LongSessionCloudRollingProgress>& cloudRollingProgress() const
    {
        return m_model.cloudRollingProgress();
    }
    // The height of one waveform bar for a level of 0...1: 2 up to a level of
    // 0.04 (and below 0), then rising steeply to 23.5 at 1 (and above, and
    // for not-a-number).
    static float liveWaveformBarHeight(float normalizedLevel);
    // The bars animated as a slow wave while no level is fresh: each bar
    // swings around its height by at least 3.87 with a period of 1.6 s,
    // 0.35 rad behind the bar before it, within 2 ... 23.5.
    static QList<float> fallbackWaveformLevels(const QList<float>& base, double time);
    const QDateTime& lastWaveformLevelsAt() const { return m_model.lastWaveformLevelsAt(); }
    const std::optional<double>& lastSegmentLatencySeconds() const
    {
        return m_model.lastSegmentLatencySeconds();
    }
    const std::optional<double>& latencyP95Seconds() const { return m_model.latencyP95Seconds(); }
    std::optional<LongSessionEngine> selectedEngine() const { return m_model.selectedEngine(); }
    bool recordArchiveRootUnavailable() const { return m_model.recordArchiveRootUnavailable(); }
    const std::optional<QString>& pendingImportURL() const { return m_model.pendingImportURL(); }
    const std::optional<QString>& pendingImportDisplayName() const
    {
        return m_model.pendingImportDisplayName();
    }
    const std::optional<QString>& selectedFileName() const { return m_model.selectedFileName(); }
    QString fileImportStatus() const { return m_model.fileImportStatus(); }
    int fileProgressDone() const { return m_model.fileProgressDone(); }
    int fileProgressTotal() const { return m_model.fileProgressTotal(); }
    bool hasSourceAudioFile() const { return m_model.hasSourceAudioFile(); }
    double fileProgressFraction() const { return m_model.fileProgressFraction(); }
    std::optional<QString> fileProgressNotice() const { return m_model.fileProgressNotice(); }
    int structureProgressCurrent() const { return m_model.structureProgressCurrent(); }
    int structureProgressTotal() const { return m_model.structureProgressTotal(); }
    bool structureFromLiveSnapshot() const { return m_model.structureFromLiveSnapshot(); }
    bool canStartStructure() const { return m_model.canStartStructure(); }
    std::optional<QString> structureBlockedReason(AppLanguage lang) const
    {
        return m_model.structureBlockedReason(lang);
    }
    static QString transcriptCopyPayload(const QString& rawText, const QString& partialText)
    {
        return LongSessionSessionModel::transcriptCopyPayload(rawText, partialText);
    }
    const LongSessionInsightScreen& insights() const { return m_model.insights(); }
    qsizetype rawCharCount() const { return m_model.rawCharCount(); }
    QString displayPartialText() const { return m_model.displayPartialText(); }
    static QString novelPartialForDisplay(const QString& rawText, const QString& partialText)
    {
        return LongSessionSessionModel::novelPartialForDisplay(rawText, partialText);
    }
    static bool primaryCopyIsStructured(const QString& structuredText, StructureUIPhase phase)
    {
        return LongSessionSessionModel::primaryCopyIsStructured(structuredText, phase);
    }
    // Clears the clipboard and puts `text` on it as plain text; an empty
    // text leaves it untouched.
    void copyPlainText(const QString& text) const;
    // Copy the shown transcript (with the preview line), the structured
    // draft, or whichever is primary, as plain text; nothing when empty. The
    // transcript's copy lays out first what the 2 seconds held back.
    void copyTranscriptToPasteboard() const;
    void copyStructuredToPasteboard() const;
    void copyPrimaryToPasteboard() const;
    const LongSessionHistoryScreen& history() const { return m_model.history(); }
    std::optional<HistoryBackgroundActivity> historyBackgroundActivity(const QString& sessionDirectory) const;

Q_SIGNALS:
    // One notifier per property; each fires once per change (once per
    // batch), before the signal of the property's group.
    void phaseChanged();
    void modeChanged();
    void sessionBoundChanged();
    void activeSessionDirectoryChanged();
    void sessionOriginChanged();
    void errorMessageChanged();
    void retainAudioForRetryChanged();
    void statusDetailChanged();
    void recognitionLanguageRawChanged();
    void sessionTitleChanged();
    void manualNoteChanged();
    void resumableSessionDirectoryChanged();
    void continuationBaseSecondsChanged();
    void selectedEngineChanged();
    void hasSourceAudioFileChanged();
    void rawTextChanged();
    void formattedRawTextChanged();
    void partialTextChanged();
    void rawEditingAllowedChanged();
    void rawEditErrorChanged();
    void structurePhaseChanged();
    void structureStatusLabelChanged();
    void structuredTextChanged();
    void structureErrorChanged();
    void structureProgressCurrentChanged();
    void structureProgressTotalChanged();
    void structureFromLiveSnapshotChanged();
    void insightPhaseChanged();
    void insightGenerationInFlightChanged();
    void insightOverviewChanged();
    void insightPromptPurposeChanged();
    void insightPromptPurposeSelectedByUserChanged();
    void liveInsightsEnabledChanged();
    void insightErrorChanged();
    void insightFallbackNoticeChanged();
    void insightItemsChanged();
    void insightSummaryChanged();
    void insightSourceStaleChanged();
    void cloudRollingProgressChanged();
    void openingHistoricalSessionChanged();
    void deletingSessionChanged();
    void historyErrorChanged();
    void recordArchiveRootUnavailableChanged();
    void elapsedSecondsChanged();
    void completedSegmentCountChanged();
    void queueDepthChanged();
    void throughputStatusChanged();
    void recognitionRetryStatusChanged();
    void inputLevelsChanged();
    void lastSegmentLatencySecondsChanged();
    void latencyP95SecondsChanged();
    void pendingImportURLChanged();
    void pendingImportDisplayNameChanged();
    void selectedFileNameChanged();
    void fileImportStatusChanged();
    void fileProgressDoneChanged();
    void fileProgressTotalChanged();
    void fileProgressNoticeChanged();

    // The groups: one signal per panel.
    void statusChanged();
    void transcriptChanged(const LongSessionTranscriptChange& change);
    void structureChanged();
    void insightsChanged();
    void historyChanged();
    void metricsChanged();
    void fileProgressChanged();
    void navigationRequested(LongSessionViewModel::Destination destination);
    // The session on screen left it: it was discarded, or a new note took
    // its place. What the window was editing of it (the title field) ends.
    void sessionLeftScreen();
    // The window is asked to show the history list over the session, or to
    // close it; fired once, with the last ask, when the batch ends. The
    // window owns whether the list shows.
    void historyListRequested(bool shown);

private:
    void propertyChanged(Property property) override;
    void historyListAsked(bool shown) override;
    void groupChanged(Group group, const LongSessionTranscriptChange& transcript) override;
    void navigationAsked(Destination destination) override;
    void sessionLeft() override;
    bool transcriptLayoutAsked(Model::TranscriptLayoutAsk ask) override;
    bool showsTranscriptLayout(const QString& laidOut) const override;
    // Lays out now an append the 2 seconds held back; whether it did.
    bool layOutHeldBack() const;

    // The transcript's layout as shown and its 2-second throttle: the
    // screen's own, made again from the model's text.
    struct Layout {
        QString shown;
        // When the whole transcript was last laid out; none is the distant past.
        std::optional<Clock::TimePoint> laidOutAt;
        bool heldBack = false;
    };
    // Laid out also when a copy asks for it.
    mutable Layout m_layout;
    const LongSessionSessionModel& m_model;
    // Only to listen to the model, from its construction until it goes.
    LongSessionSessionModel& m_listened;
};

} // namespace velmora
