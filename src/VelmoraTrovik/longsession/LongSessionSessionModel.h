#pragma once

#include "VelmoraTrovik/longsession/LongSessionHistoryCatalogLoader.h"
#include "VelmoraTrovik/longsession/LongSessionScreenProperty.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptChange.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmora {

class Calendar;
class TaskHandle;
struct LongSessionFolderInsightBatchProgress;
struct LongSessionHistoryItem;
struct LongSessionInsightState;
struct LongSessionInsightSummaryDisplayCache;
class LocalizedMessage;
class LongSessionHistoryListPresence;
class LongSessionHistoryScreen;
class LongSessionInsightScreen;
class LongSessionPreviewLine;
class LongSessionSettings;
struct LongSessionCloudRollingProgress;
struct LongSessionHistoryBackgroundActivity;
struct LongSessionHistoryCatalog;
struct LongSessionHistoryDayMarker;
struct LongSessionInsightItem;
struct LongSessionOverviewState;
struct LongSessionRawPresentation;
struct LongSessionViewEnvironment;
struct LongSessionViewMessages;
enum class AppLanguage;
enum class LongSessionEngine;
enum class LongSessionInsightPhase;
enum class LongSessionMode;
enum class LongSessionPhase;
enum class LongSessionPhaseEvent;
enum class LongSessionPromptPurpose;
enum class LongSessionSessionOrigin;
enum class StructureUIPhase;

// As in LongSessionMessage.h: the screen names its texts without their definition.
using LongSessionMessage = LocalizedMessage;

// The state of the long session: what the coordinator's roads write and
// read back, and the one place that holds it. The roads get it through their
// constructors; the screen (LongSessionViewModel) is its projection: the
// model tells its listener, and only it, what changed, and the screen
// publishes that as its Qt properties and signals. Nothing here reads the
// screen. The writes of one change go inside one ChangeBatch, so the
// listener hears of each changed property once and of its group once.
//
// The texts the backend produces are kept as LongSessionMessage values and
// rendered in the interface language when read: the plain getters render in
// the language of the environment's provider, and messages() gives the
// values for a reader that renders them itself.
//
// A QObject only so that a late call-back can tell that it is gone; it has
// no signals.
//
// Thread rule: main thread only.
class LongSessionSessionModel : public QObject {
    Q_OBJECT

public:
    using Group = LongSessionScreenGroup;
    using Groups = LongSessionScreenGroups;
    using Property = LongSessionScreenProperty;
    static constexpr int kPropertyCount = kLongSessionScreenPropertyCount;
    static Group groupOf(Property property) { return longSessionScreenGroupOf(property); }

    // Holds back the signals of the writes made while it lives and fires
    // each changed group once when the outermost batch ends. Never held
    // across a co_await: the views would wait for the whole suspension.
    class ChangeBatch {
    public:
        explicit ChangeBatch(LongSessionSessionModel& model) : m_model(model)
        {
            m_model.m_changes.enterBatch();
        }
        ~ChangeBatch();
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;

    private:
        LongSessionSessionModel& m_model;
    };

    // Where the coordinator asks the window to go; the workbench decides
    // which of its pages that is.
    using Messages = LongSessionViewMessages;
    using Environment = LongSessionViewEnvironment;
    using HistoryCatalog = LongSessionHistoryCatalog;
    using HistoryDayMarker = LongSessionHistoryDayMarker;
    using HistoryCatalogLoader = LongSessionHistoryCatalogLoader;
    enum class Destination { home, session };
    using SessionOrigin = LongSessionSessionOrigin;
    // The background work a history card shows as a badge.
    using HistoryBackgroundActivity = LongSessionHistoryBackgroundActivity;

    // `historyBaseDirectory` is the long-session base folder whose sessions
    // the history lists. The stored recognition language and live insights
    // switch are read now and the status line shows the idle text. The
    // history catalog waits for its first reader
    // (LongSessionHistoryPaging::firstReaderCame).
    LongSessionSessionModel(QString historyBaseDirectory, Environment environment);
    ~LongSessionSessionModel() override;
    LongSessionSessionModel(const LongSessionSessionModel&) = delete;
    LongSessionSessionModel& operator=(const LongSessionSessionModel&) = delete;

    // What the model tells of its changes, to the screen's projection. The
    // property notices of a batch come in the property list's order, each
    // changed property once, then the history list's ask, then each changed
    // group once, in the groups' order; the faces' own notifiers fire in
    // their place among them. Navigation and the session's leaving the
    // screen are told as they are asked.
    // What the shown layout of the transcript follows: a piece appended, a
    // whole transcript put in with its layout, the transcript gone, or the
    // session paused or ended (the whole transcript is to be shown laid out).
    enum class TranscriptLayoutAsk { appended, replaced, cleared, settled };
    class Listener {
    public:
        virtual void propertyChanged(Property property) = 0;
        virtual void historyListAsked(bool shown) = 0;
        virtual void groupChanged(Group group, const LongSessionTranscriptChange& transcript) = 0;
        virtual void navigationAsked(Destination destination) = 0;
        virtual void sessionLeft() = 0;
        // The transcript's layout is to follow `ask`; answers whether the
        // laid-out text it shows changed (then the model announces it).
        virtual bool transcriptLayoutAsked(TranscriptLayoutAsk ask) = 0;
        // Whether the transcript is shown laid out as `laidOut`.
        virtual bool showsTranscriptLayout(const QString& laidOut) const = 0;

    protected:
        ~Listener() = default;
    };
    // The composition root sets the screen's projection here; none tells
    // nobody (a road's test without a screen).
    void setListener(Listener* listener) { m_listener = listener; }

    const QString& historyBaseDirectory() const { return m_historyBaseDirectory; }

    AppLanguage interfaceLanguage() const;
    // The calendar of date texts over the environment's clock and zone,
    // made when asked for: an idle application never loads its data.
    Calendar calendar() const;
    const Messages& messages() const;

    LongSessionPhase phase() const { return m_phase; }
    // Recording, paused or draining.
    bool isLiveActive() const;
    // The same test, under the name structuring and insights ask it by.
    bool structureBlockedByLiveSession() const { return isLiveActive(); }
    // A live-mode session is recording, paused or draining.
    bool isLiveCaptureActive() const;
    // A live session is active with segments waiting for transcription.
    bool hasPendingLiveTranscription() const;
    // A live session is recording (not paused or draining) with segments
    // waiting: the transcript shows that more text is coming.
    bool showsInlineLiveTranscriptionActivity() const;
    // Whether the session on screen may be discarded: never while the
    // window shows `historyList`; then while live, with an active directory, with an
    // opened history row, or while a session is bound.
    bool canDiscardCurrentSession(const LongSessionHistoryListPresence& historyList) const;
    // A stopped file transcription (incomplete or failed) whose directory
    // still keeps its source audio.
    bool canResumeFileSession() const;

    LongSessionMode mode() const { return m_mode; }
    bool isOpeningHistoricalSession() const { return m_isOpeningHistoricalSession; }
    // How many past records this run has opened (again) in the workbench.
    int historicalSessionOpenCount() const { return m_historicalSessionOpenCount; }
    bool isDeletingSession() const { return m_isDeletingSession; }
    bool sessionBound() const { return m_sessionBound; }

    const std::optional<QString>& activeSessionDirectory() const { return m_activeSessionDirectory; }
    // Whether `directory` names the active session directory (paths compared
    // after cleaning).
    bool isActiveSessionDirectory(const QString& directory) const;
    SessionOrigin sessionOrigin() const { return m_sessionOrigin; }

    std::optional<QString> errorMessage() const;
    // The error as it is kept, for a view that shows it later.
    const std::optional<LongSessionMessage>& errorMessageValue() const;
    // Whether the session's audio is kept for a retry.
    bool retainAudioForRetry() const { return m_retainAudioForRetry; }
    std::optional<QString> historyError() const;
    // The one-line status under the transcript, for the phase: the error
    // message instead when the phase is incomplete, failed or cancelled and
    // there is one. Recomputed only by refreshStatusDetail(); the language
    // argument is kept for callers, the text renders in the interface
    // language when read.
    QString statusDetail() const;

    double elapsedSeconds() const { return m_elapsedSeconds; }
    // The recorded time: the whole session's, or for a continuation "This
    // recording mm:ss · Total h:mm:ss".
    QString formattedRecordingDuration(AppLanguage lang) const;
    // The time of the current recording alone (a continuation's own part).
    QString formattedCurrentRecordingElapsed() const;
    // "mm:ss" below an hour, else "h:mm:ss", of whole seconds; negative and
    // not-a-number read as 0, values past the integer range are clamped.
    static QString formatElapsed(double seconds);
    // "zh", "en" or "mixed".
    const QString& recognitionLanguageRaw() const { return m_recognitionLanguageRaw; }

    StructureUIPhase structurePhase() const { return m_structurePhase; }
    QString structureStatusLabel() const;

    LongSessionInsightPhase insightPhase() const { return m_insightPhase; }
    bool insightGenerationInFlight() const { return m_insightGenerationInFlight; }
    const std::optional<LongSessionOverviewState>& insightOverview() const;

    // Session and transcript.
    const QString& sessionTitle() const { return m_sessionTitle; }
    bool isManualNote() const { return m_isManualNote; }
    const std::optional<QString>& resumableSessionDirectory() const { return m_resumableSessionDirectory; }
    const QString& rawText() const { return m_rawText; }
    // The layout of the whole transcript as it was last put in (read from
    // disk, edited, or none); how pieces appended since are laid out is the
    // screen's.
    const QString& installedRawLayout() const { return m_formattedRawText; }
    // The whole transcript laid out as it is shown: as written when the
    // user's layout is kept, else in paragraphs.
    QString rawDisplayForm() const;
    const QStringList& transcriptBlocks() const { return m_transcriptBlocks; }
    // The live preview line under the published transcript.
    const QString& partialText() const { return m_partialText; }
    bool rawEditingAllowed() const { return m_rawEditingAllowed; }
    std::optional<QString> rawEditError() const;
    const QString& structuredText() const { return m_structuredText; }
    std::optional<QString> structureError() const;

    // Live recording.
    const std::optional<double>& continuationBaseSeconds() const { return m_continuationBaseSeconds; }
    int completedSegmentCount() const { return m_completedSegmentCount; }
    int queueDepth() const { return m_queueDepth; }
    QString throughputStatus() const;
    std::optional<QString> recognitionRetryStatus() const;
    // The input's last levels (0 ... 1 as the capture measured them), newest
    // last; the screen draws them as bars.
    const QList<float>& inputLevelSamples() const { return m_inputLevels; }
    // Not published: read with the waveform.
    float inputLevel() const { return m_inputLevel; }
    int capturedBufferCount() const { return m_capturedBufferCount; }

    // Insights.
    const std::optional<LongSessionPromptPurpose>& insightPromptPurpose() const
    {
        return m_insightPromptPurpose;
    }
    bool insightPromptPurposeSelectedByUser() const { return m_insightPromptPurposeSelectedByUser; }
    bool liveInsightsEnabled() const { return m_liveInsightsEnabled; }
    std::optional<QString> insightError() const;
    std::optional<QString> insightFallbackNotice() const;
    const QList<LongSessionInsightItem>& insightItems() const;
    const QString& insightSummary() const { return m_insightSummary; }
    bool insightSourceStale() const { return m_insightSourceStale; }
    const std::optional<LongSessionCloudRollingProgress>& cloudRollingProgress() const;

    // Live capture and segment delivery.
    const QDateTime& lastWaveformLevelsAt() const { return m_lastWaveformLevelsAt; }
    const std::optional<double>& lastSegmentLatencySeconds() const { return m_lastSegmentLatencySeconds; }
    const std::optional<double>& latencyP95Seconds() const { return m_latencyP95Seconds; }

    // The recognition engine of long sessions.
    // The engine chosen last here; none until one is chosen.
    std::optional<LongSessionEngine> selectedEngine() const { return m_selectedEngine; }
    // Stored sessions: deleting, discarding and the record archive.
    // The records root is missing while sessions still track records in it.
    bool recordArchiveRootUnavailable() const { return m_recordArchiveRootUnavailable; }

    // How many of the input's last levels are kept.
    static constexpr int kInputLevelSampleCount = 120;

private:
    template <class T, class U> void assign(T& field, U&& value, Property property)
    {
        if (field == value)
            return;
        field = std::forward<U>(value);
        markChanged(property);
    }
    std::optional<QString> rendered(const std::optional<LongSessionMessage>& message) const;
    // `group` changed; its signal fires now, or when the outermost batch ends.
    void markChanged(Group group);
    // `property` changed, and with it its group.
    void markChanged(Property property);
    void emitNotifier(Property property);
    // The transcript shows `presentation`: announced as the text appended
    // when it only grew, else as replaced.
    void showTranscript(const LongSessionRawPresentation& presentation);
    void fireChanges();
    // The recognition language `settings` hold, as recognitionLanguageRaw()
    // keeps it.
    static QString storedRecognitionLanguage(const LongSessionSettings& settings);

    // What the header only declares: the environment, the message texts,
    // the insight values and the layout clock's last reading.
    struct State;
    const std::unique_ptr<State> m_state;
    const std::unique_ptr<LongSessionSettings> m_longSessionSettings;
    LongSessionScreenChanges m_changes;
    LongSessionTranscriptChange m_transcriptChange;

    QString m_historyBaseDirectory;
    // The enums here are only declared: the constructor gives them their
    // first values (idle, live, unknown).
    LongSessionPhase m_phase;
    LongSessionMode m_mode;
    bool m_isOpeningHistoricalSession = false;
    int m_historicalSessionOpenCount = 0;
    bool m_isDeletingSession = false;
    bool m_sessionBound = false;
    std::optional<QString> m_activeSessionDirectory;
    SessionOrigin m_sessionOrigin;
    double m_elapsedSeconds = 0;
    bool m_retainAudioForRetry = false;
    QString m_recognitionLanguageRaw = QStringLiteral("mixed");
    StructureUIPhase m_structurePhase;
    LongSessionInsightPhase m_insightPhase;
    bool m_insightGenerationInFlight = false;

    QString m_sessionTitle;
    bool m_isManualNote = false;
    std::optional<QString> m_resumableSessionDirectory;
    QString m_rawText;
    QString m_formattedRawText;
    QStringList m_transcriptBlocks;
    QString m_partialText;
    bool m_rawEditingAllowed = false;
    QString m_structuredText;
    std::optional<double> m_continuationBaseSeconds;
    int m_completedSegmentCount = 0;
    int m_queueDepth = 0;
    QList<float> m_inputLevels = QList<float>(kInputLevelSampleCount, 0.0f);
    float m_inputLevel = 0;
    int m_capturedBufferCount = 0;
    std::optional<LongSessionPromptPurpose> m_insightPromptPurpose;
    bool m_insightPromptPurposeSelectedByUser = false;
    bool m_liveInsightsEnabled = false;
    QString m_insightSummary;
    bool m_insightSourceStale = false;

    // Live capture and segment delivery.
    QDateTime m_lastWaveformLevelsAt;
    std::optional<double> m_lastSegmentLatencySeconds;
    std::optional<double> m_latencyP95Seconds;

    // The recognition engine of long sessions.
    std::optional<LongSessionEngine> m_selectedEngine;
    // ---- Stored sessions: the file fields ----
public:
    // An audio file staged for the import confirmation, and the name shown for it.
    const std::optional<QString>& pendingImportURL() const { return m_pendingImportURL; }
    const std::optional<QString>& pendingImportDisplayName() const { return m_pendingImportDisplayName; }
    // The name of the file being transcribed, and its progress line and counts.
    const std::optional<QString>& selectedFileName() const { return m_selectedFileName; }
    QString fileImportStatus() const;
    int fileProgressDone() const { return m_fileProgressDone; }
    int fileProgressTotal() const { return m_fileProgressTotal; }
    // Whether the resumable session keeps its source audio.
    bool hasSourceAudioFile() const { return m_hasSourceAudioFile; }
    // Slices done out of all, 0 ... 1; 0 without slices.
    double fileProgressFraction() const;

private:
    std::optional<QString> m_pendingImportURL;
    std::optional<QString> m_pendingImportDisplayName;
    std::optional<QString> m_selectedFileName;
    int m_fileProgressDone = 0;
    int m_fileProgressTotal = 0;
    bool m_hasSourceAudioFile = false;
    // Stored sessions: deleting, discarding and the record archive.
    bool m_recordArchiveRootUnavailable = false;
    // ---- File import: staging and the file progress notice ----
public:
    // A passing note under the file progress (a retry, a split slice).
    std::optional<QString> fileProgressNotice() const;

private:
    // The file import's items (the staged file and its shown name, the file
    // being transcribed, its status, progress and notice) have one writer.
    friend class LongSessionFileImportState;
    void setPendingImportURL(std::optional<QString> path);
    void setPendingImportDisplayName(std::optional<QString> name);
    void setSelectedFileName(std::optional<QString> name);
    void setFileImportStatus(LongSessionMessage status);
    void setFileProgressDone(int done) { assign(m_fileProgressDone, done, Property::fileProgressDone); }
    void setFileProgressTotal(int total) { assign(m_fileProgressTotal, total, Property::fileProgressTotal); }
    void setFileProgressNotice(std::optional<LongSessionMessage> notice);
    // ---- Transcript clean-up: its progress, the start gate and the copied transcript ----
public:
    // Chunks done and chunks in all of the running clean-up.
    int structureProgressCurrent() const { return m_structureProgressCurrent; }
    int structureProgressTotal() const { return m_structureProgressTotal; }
    // Whether the clean-up started while a live session was active.
    bool structureFromLiveSnapshot() const { return m_structureFromLiveSnapshot; }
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
    // The clean-up and structure state (the draft, its phase, label, error,
    // progress and live snapshot) has one writer.
    friend class LongSessionStructureState;
    void setStructurePhase(StructureUIPhase phase)
    {
        assign(m_structurePhase, phase, Property::structurePhase);
    }
    void setStructureStatusLabel(LongSessionMessage label);
    void setStructuredText(QString text)
    {
        assign(m_structuredText, std::move(text), Property::structuredText);
    }
    void setStructureError(std::optional<LongSessionMessage> error);
    // The structured text, its phase, label and error.
    void resetStructure();
    void setStructureProgressCurrent(int current);
    void setStructureProgressTotal(int total)
    {
        assign(m_structureProgressTotal, total, Property::structureProgressTotal);
    }
    void setStructureFromLiveSnapshot(bool fromLive);

    int m_structureProgressCurrent = 0;
    int m_structureProgressTotal = 0;
    bool m_structureFromLiveSnapshot = false;
    // ---- Insights: the panel's face ----
public:
    const LongSessionInsightScreen& insights() const { return *m_insights; }

private:
    // The insight panel redraws on every change of these.
    void assignShown(bool& field, bool value, Property property);
    // ---- Transcript presentation: appends, the throttled layout, the preview line, copying ----
public:
    // Visible characters (not white space) of the raw transcript.
    qsizetype rawCharCount() const { return m_rawCharCount; }
    // The preview line as shown under the transcript: for a file session
    // only what the transcript does not already end with.
    QString displayPartialText() const;
    // The part of `partialText` that `rawText` does not already end with;
    // an overlap of three characters or less counts as chance.
    static QString novelPartialForDisplay(const QString& rawText, const QString& partialText);
    // The structured draft is what a plain copy takes.
    static bool primaryCopyIsStructured(const QString& structuredText, StructureUIPhase phase);
    // The environment's clipboard and clock, for the screen's copies and
    // its layout of the transcript.
    const Environment& environment() const;

private:
    // Tells the screen how the transcript's layout is to follow; a changed
    // layout is announced.
    void askTranscriptLayout(TranscriptLayoutAsk ask);
    // After a whole transcript was installed: the count, and the screen's
    // layout follows it.
    void noteRawReplacedInFull();
    // Whether the screen shows the transcript laid out as `laidOut`; with
    // no screen, whether the model's own layout reads so.
    bool showsTranscriptLayout(const QString& laidOut) const;
    // Puts `text` in as the raw transcript, announced as appended text when
    // it only grew; every cache over the old text goes.
    void assignRawText(QString text);
    // The phase was assigned: an ended session is laid out in full.
    void layOutEndedTranscript();

    qsizetype m_rawCharCount = 0;
    bool m_preservesRawLayout = false;
    // Pieces were appended since the last whole transcript was put in.
    bool m_appendedSinceInstall = false;
    // Counts the assignments of the raw text, so the preview cache is keyed
    // without comparing whole transcripts.
    quint64 m_rawRevision = 0;
    // The preview line as shown, kept until what it reads changes.
    const std::unique_ptr<LongSessionPreviewLine> m_previewLine;
    // ---- History browsing: its face, and the badges of the cards ----
public:
    const LongSessionHistoryScreen& history() const { return *m_history; }
    // The badge of a history card: what still runs for its session.
    std::optional<HistoryBackgroundActivity> historyBackgroundActivity(const QString& sessionDirectory) const;

private:
    // The faces announce their changes with the model's and read its environment.
    friend class LongSessionHistoryScreen;
    friend class LongSessionInsightScreen;
    // Marks a property changed without a write, to check each one's signals.
    friend struct LongSessionScreenTestProbe;
    // Places the one phase no step of the phase table leads to, for the
    // tests of how the screen reads it.
    friend struct LongSessionPhaseTestProbe;
    // The phase's one write, made by advancePhase() alone. Every assignment
    // counts, also one of the same phase: the insight panel redraws on each
    // (insightDisplayVersion).
    void setPhase(LongSessionPhase phase);

private:
    // The capture status, the shown time, the open record and the asks to
    // the window: written by the session binding alone.
    friend class LongSessionSessionBinding;
    void setMode(LongSessionMode mode) { assign(m_mode, mode, Property::mode); }
    // Asks the window to show `destination` (navigationRequested()).
    void requestNavigation(Destination destination)
    {
        if (m_listener)
            m_listener->navigationAsked(destination);
    }
    void announceSessionLeftScreen()
    {
        if (m_listener)
            m_listener->sessionLeft();
    }
    // Asks the window to show or close the history list (historyListRequested()).
    void requestHistoryList(bool shown);
    void setOpeningHistoricalSession(bool opening);
    void countHistoricalSessionOpened() { ++m_historicalSessionOpenCount; }
    void setDeletingSession(bool deleting)
    {
        assign(m_isDeletingSession, deleting, Property::deletingSession);
    }
    void setSessionBound(bool bound) { assign(m_sessionBound, bound, Property::sessionBound); }
    void setActiveSessionDirectory(std::optional<QString> directory);
    void setSessionOrigin(SessionOrigin origin) { assign(m_sessionOrigin, origin, Property::sessionOrigin); }
    void setErrorMessage(std::optional<LongSessionMessage> message);
    void setRetainAudioForRetry(bool retain)
    {
        assign(m_retainAudioForRetry, retain, Property::retainAudioForRetry);
    }
    void setHistoryError(std::optional<LongSessionMessage> message);
    void refreshStatusDetail(AppLanguage lang);
    void setElapsedSeconds(double seconds) { assign(m_elapsedSeconds, seconds, Property::elapsedSeconds); }
    void setRecognitionLanguageRaw(QString raw);
    // Stores recognitionLanguageRaw() as the long-session recognition language.
    void persistLanguage();
    // Every assignment, also of the same directory, looks for its source
    // audio again; a change of either is announced once.
    void setResumableSessionDirectory(std::optional<QString> directory);
    void setContinuationBaseSeconds(std::optional<double> seconds);
    // Stores `engine` as the long-session engine of the application's
    // settings, which later recordings read, and announces the change on
    // both; none leaves everything as it is.
    void setSelectedEngine(std::optional<LongSessionEngine> engine);
    void setRecordArchiveRootUnavailable(bool unavailable);
    // Looks again for the source audio of resumableSessionDirectory().
    void refreshSourceAudioAvailability();

public:
    // ---- The writes: the roads' ----
    // Moves the phase on as the phase table says `event` does
    // (LongSessionPhaseTransitions); false, with the phase as it was, when the
    // table refuses the event in the phase shown.
    bool advancePhase(LongSessionPhaseEvent event);

private:
    // ---- History browsing: the catalog, its pages, the folder, the days
    // and the opened row, which its face holds ----
    friend class LongSessionHistoryPaging;
    void applyHistoryCatalog(const HistoryCatalog& catalog);
    QCoro::Task<> loadMoreBrowsingHistory();
    QCoro::Task<> loadMoreHistory();
    std::optional<TaskHandle> requestFirstHistoryCatalogLoad();
    TaskHandle requestHistoryCatalogLoad(const QString& baseDirectory);
    void selectHistoryDate(const QDateTime& date);
    void selectHistoryFolder(const std::optional<QString>& name, bool force = false);
    void setSelectedHistoryDate(const QDateTime& date);
    void setSelectedHistoryItem(std::optional<LongSessionHistoryItem> item);

private:
    // ---- Insights and their phase: the rolling and final cards, summary,
    // overview, purpose, errors, notices, progress, the cloud jobs and the
    // folder batch ----
    friend class LongSessionInsights;
    void setInsightPhase(LongSessionInsightPhase phase)
    {
        assign(m_insightPhase, phase, Property::insightPhase);
    }
    void setInsightGenerationInFlight(bool inFlight)
    {
        assignShown(m_insightGenerationInFlight, inFlight, Property::insightGenerationInFlight);
    }
    void setInsightOverview(std::optional<LongSessionOverviewState> overview);
    void setInsightPromptPurpose(std::optional<LongSessionPromptPurpose> purpose);
    void setInsightPromptPurposeSelectedByUser(bool selected);
    // Every assignment stores the value in the long-session settings.
    void setLiveInsightsEnabled(bool enabled);
    void setInsightError(std::optional<LongSessionMessage> error);
    void setInsightFallbackNotice(std::optional<LongSessionMessage> notice);
    void setInsightItems(QList<LongSessionInsightItem> items);
    void setInsightSummary(QString summary);
    void setInsightSourceStale(bool stale)
    {
        assignShown(m_insightSourceStale, stale, Property::insightSourceStale);
    }
    void setCloudRollingProgress(std::optional<LongSessionCloudRollingProgress> progress);

    // Insights: the writes of the panel's face.
    void appendInsightItems(const QList<LongSessionInsightItem>& items);
    void beginFinalInsightPresentation(bool keepRollingPreviewUntilStreamingArrives);
    void bumpInsightDisplayVersion();
    void clearStreamingPreview();
    void dropStreamingPlaceholders();
    void insertCloudInsightSessionDirectory(const QString& directory);
    void removeCloudInsightSessionDirectory(const QString& directory);
    void replaceInsightItems(QList<LongSessionInsightItem> items);
    void resetInsights();
    void restoreInsights(const std::optional<LongSessionInsightState>& state);
    void restoreInsightsFailClosed(
        const std::optional<LongSessionInsightState>& state, const QString& currentRaw, bool sourceStale);
    bool restorePreviousInsightPresentationAfterFailure();
    void setFolderInsightBatch(LongSessionFolderInsightBatchProgress progress);
    void setInsightFinalItems(QList<LongSessionInsightItem> items);
    void setInsightFinalNotesGenerated(bool generated);
    void setInsightFinalNotesUseNaturalSummary(bool natural);
    void setInsightProgressCurrent(int current);
    void setInsightProgressTotal(int total);
    void setInsightShowsCurrentRunOnly(bool only);
    void setInsightStageStatusText(std::optional<LongSessionMessage> text);
    void setInsightStreamingItems(QList<LongSessionInsightItem> items);
    void setInsightUsingPreviousResult(bool previous);
    void updateProgressiveMeetingPresentation(
        const QList<LongSessionInsightItem>& items, const std::optional<QString>& stageText);
    std::optional<QList<LongSessionInsightItem>>& verifiedStreamingCache();
    std::optional<LongSessionInsightSummaryDisplayCache>& summaryDisplayCache();


private:
    // ---- Transcript and segments: the text and its layout as put in, the
    // preview, the counts, queue, throughput and retry lines, editing, the
    // title, the note flag, the latencies and the input's levels ----
    friend class LongSessionTranscript;
    void setSessionTitle(QString title) { assign(m_sessionTitle, std::move(title), Property::sessionTitle); }
    void setManualNote(bool manualNote) { assign(m_isManualNote, manualNote, Property::manualNote); }
    // Publishes `text`, except that a live session that has ended keeps no
    // preview line.
    void updatePartialText(const QString& text);
    void setRawEditingAllowed(bool allowed)
    {
        assign(m_rawEditingAllowed, allowed, Property::rawEditingAllowed);
    }
    void setRawEditError(std::optional<LongSessionMessage> error);
    // Shows `presentation` in full; the preview line and the edit error go.
    void loadFormattedRaw(const LongSessionRawPresentation& presentation);
    // The user's edited text replaces the transcript, laid out as the user
    // wrote it.
    void acceptEditedRaw(const QString& text);
    // Forgets the transcript of the bound session: the manual-note flag, the
    // texts, counts, preview, retry status, edit error and edit permission.
    void resetTranscript();
    void setCompletedSegmentCount(int count)
    {
        assign(m_completedSegmentCount, count, Property::completedSegmentCount);
    }
    void setQueueDepth(int depth) { assign(m_queueDepth, depth, Property::queueDepth); }
    void setThroughputStatus(LongSessionMessage status);
    void setRecognitionRetryStatus(std::optional<LongSessionMessage> status);
    void setInputLevelSamples(QList<float> levels)
    {
        assign(m_inputLevels, std::move(levels), Property::inputLevels);
    }
    // A level of 0...1 from the capture: it becomes the last level and is
    // kept with the newest 120.
    void appendInputLevel(float level);
    // The waveform is flat again: every kept level is silence.
    void flattenInputLevels()
    {
        assign(m_inputLevels, QList<float>(kInputLevelSampleCount, 0.0f), Property::inputLevels);
    }
    void setInputLevel(float level) { m_inputLevel = level; }
    void setCapturedBufferCount(int count) { m_capturedBufferCount = count; }
    void setLastWaveformLevelsAt(QDateTime at) { m_lastWaveformLevelsAt = std::move(at); }
    void setLastSegmentLatencySeconds(std::optional<double> seconds);
    void setLatencyP95Seconds(std::optional<double> seconds);
    // Appends one published piece to the transcript with the assembler's
    // spacing; the shown layout follows at most every 2 seconds. A piece of
    // white space changes nothing.
    void appendRawBlock(const QString& piece);
    // Drain completion.
    // Shows the transcript assembled from the stored segments, unless it is
    // empty, the same as shown, or shorter than the shown transcript.
    void syncPublishedTranscript(const PublishedTranscriptAssembler::Document& document);
    // The session paused: the screen shows the whole transcript laid out.
    void settleTranscriptLayout() { askTranscriptLayout(TranscriptLayoutAsk::settled); }

    Listener* m_listener = nullptr;
    // Made last, in the constructor: the faces read the screen's environment
    // when they are made. Held apart so that a reader of the screen does not
    // pull in what only a reader of a face needs.
    std::unique_ptr<LongSessionHistoryScreen> m_history;
    std::unique_ptr<LongSessionInsightScreen> m_insights;
};

} // namespace velmora
