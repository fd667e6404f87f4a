#pragma once

#include "VelmoraTrovik/longsession/LongSessionHistoryCatalogLoader.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryItemsChange.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseField.h"
#include "VelmoraTrovik/longsession/LongSessionScreenProperty.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptChange.h"
#include "VelmoraTrovik/longsession/LongSessionViewMessages.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace velmora {

class Calendar;
class LocalizedMessage;
class LongSessionHistoryListPresence;
class LongSessionHistoryScreen;
class LongSessionInsightScreen;
class LongSessionOwnerKey;
class LongSessionPreviewLine;
struct LongSessionCloudRollingProgress;
struct LongSessionHistoryBackgroundActivity;
struct LongSessionHistoryCatalog;
struct LongSessionHistoryDayMarker;
struct LongSessionInsightItem;
struct LongSessionOverviewState;
struct LongSessionSessionSlices;
struct LongSessionViewEnvironment;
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

// The state of the long session, the one place that holds it: the slices of
// its owners (LongSessionSessionSlices), the phase, the preview line and the
// two faces the screen reads (history(), insights()). Who writes and reads
// which part, and how a change reaches the screen: see docs/architecture.md,
// "The session's state and its owners" and "The model, its screen and the
// phase".
//
// The plain getters render the texts the backend worded in the language of
// the environment's provider; messages() gives them as values, for a reader
// that renders them itself.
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
    // The screen's projection sets itself here as it is built, and none as
    // it goes; with none the model tells nobody (a road's test without a
    // screen).
    void setListener(Listener* listener) { m_listener = listener; }

    // What an owner announces its writes with, and the asks to the window and
    // to the screen's layout that go with them. Made for the holder of the
    // owners' key (announcer()), who gives it to each owner it builds with
    // that owner's slice; it reads the model, and writes only the field of
    // its slice an owner hands to assign().
    class Announcer {
    public:
        Announcer(LongSessionSessionModel& model, const LongSessionOwnerKey&) : m_model(&model) { }

        // The model the owner reads the rest of the state from.
        const LongSessionSessionModel& model() const { return *m_model; }
        // `property` changed: its notifier fires now, or when the outermost
        // batch ends.
        void changed(Property property) const { m_model->markChanged(property); }
        // Holds back the signals of the owner's writes while it lives.
        ChangeBatch batch() const { return ChangeBatch(*m_model); }
        // Puts `value` in the owner's own `field` and announces `property`
        // when it changed.
        template <class T, class U> void assign(T& field, U&& value, Property property) const
        {
            if (field == value)
                return;
            field = std::forward<U>(value);
            changed(property);
        }
        // The raw text went from `before` to `now`: announced as the text
        // appended when it only grew, else as replaced.
        void rawTextAssigned(const QString& before, const QString& now) const;
        // The list the history browser shows grew from `from` on, or was
        // replaced (historyItemsChanged()).
        void historyRowsAppended(qsizetype from) const;
        void historyRowsReplaced() const;
        // The transcript's layout is to follow `ask`; a changed layout is
        // announced.
        void askTranscriptLayout(TranscriptLayoutAsk ask) const { m_model->askTranscriptLayout(ask); }
        // Whether the screen shows the transcript laid out as `laidOut`; with
        // no screen, whether the model's own layout reads so.
        bool showsTranscriptLayout(const QString& laidOut) const { return m_model->showsTranscriptLayout(laidOut); }
        // Asks the window to show `destination` (navigationRequested()).
        void askNavigation(Destination destination) const;
        // Asks the window to show or close the history list
        // (historyListRequested()), once per batch with its last ask.
        void askHistoryList(bool shown) const;
        // The session left the screen (sessionLeftScreen()).
        void announceSessionLeftScreen() const;

    private:
        LongSessionSessionModel* m_model;
    };

    // ---- The owners' part: only for the holder of their key ----
    // Each owner's slice of the state; the key's holder hands each owner its
    // own.
    LongSessionSessionSlices& slices(const LongSessionOwnerKey& key);
    Announcer announcer(const LongSessionOwnerKey& key);
    // Places the one phase no step of the phase table leads to (cancelled),
    // for the tests of how the screen reads it; any other phase is refused
    // and logged, with the phase as it was.
    void placeUnreachablePhase(const LongSessionOwnerKey& key, LongSessionPhase phase);

    const QString& historyBaseDirectory() const { return m_historyBaseDirectory; }

    AppLanguage interfaceLanguage() const;
    // The calendar of date texts over the environment's clock and zone,
    // made when asked for: an idle application never loads its data.
    Calendar calendar() const;
    // The texts the backend worded, as messages, for a reader that renders
    // them itself.
    Messages messages() const;

    LongSessionPhase phase() const { return m_phase.value(); }
    // How many times the phase was assigned, also to the phase it was: the
    // insight panel redraws on each (LongSessionInsightScreen::insightDisplayVersion).
    int phaseAssignmentCount() const { return m_phase.assignmentCount(); }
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

    LongSessionMode mode() const;
    bool isOpeningHistoricalSession() const;
    // How many past records this run has opened (again) in the workbench.
    int historicalSessionOpenCount() const;
    bool isDeletingSession() const;
    bool sessionBound() const;

    const std::optional<QString>& activeSessionDirectory() const;
    // Whether `directory` names the active session directory (paths compared
    // after cleaning).
    bool isActiveSessionDirectory(const QString& directory) const;
    SessionOrigin sessionOrigin() const;

    std::optional<QString> errorMessage() const;
    // The error as it is kept, for a view that shows it later.
    const std::optional<LongSessionMessage>& errorMessageValue() const;
    // Whether the session's audio is kept for a retry.
    bool retainAudioForRetry() const;
    std::optional<QString> historyError() const;
    // The one-line status under the transcript, for the phase: the error
    // message instead when the phase is incomplete, failed or cancelled and
    // there is one. Recomputed only when the binding hears that the status
    // changed (LongSessionSessionBinding::statusChanged); the text renders in
    // the interface language when read.
    QString statusDetail() const;

    double elapsedSeconds() const;
    // The recorded time: the whole session's, or for a continuation "This
    // recording mm:ss · Total h:mm:ss".
    QString formattedRecordingDuration(AppLanguage lang) const;
    // The time of the current recording alone (a continuation's own part).
    QString formattedCurrentRecordingElapsed() const;
    // "mm:ss" below an hour, else "h:mm:ss", of whole seconds; negative and
    // not-a-number read as 0, values past the integer range are clamped.
    static QString formatElapsed(double seconds);
    // "zh", "en" or "mixed".
    const QString& recognitionLanguageRaw() const;

    StructureUIPhase structurePhase() const;
    QString structureStatusLabel() const;

    LongSessionInsightPhase insightPhase() const;
    bool insightGenerationInFlight() const;
    const std::optional<LongSessionOverviewState>& insightOverview() const;

    // Session and transcript.
    const QString& sessionTitle() const;
    bool isManualNote() const;
    const std::optional<QString>& resumableSessionDirectory() const;
    const QString& rawText() const;
    // Counts the assignments of the raw text: what is worked out of the text
    // is kept by the count it was worked out at.
    quint64 rawTextRevision() const;
    // The layout of the whole transcript as it was last put in (read from
    // disk, edited, or none); how pieces appended since are laid out is the
    // screen's.
    const QString& installedRawLayout() const;
    // The whole transcript laid out as it is shown: as written when the
    // user's layout is kept, else in paragraphs.
    QString rawDisplayForm() const;
    const QStringList& transcriptBlocks() const;
    // The live preview line under the published transcript.
    const QString& partialText() const;
    bool rawEditingAllowed() const;
    std::optional<QString> rawEditError() const;
    const QString& structuredText() const;
    std::optional<QString> structureError() const;

    // Live recording.
    const std::optional<double>& continuationBaseSeconds() const;
    int completedSegmentCount() const;
    int queueDepth() const;
    QString throughputStatus() const;
    std::optional<QString> recognitionRetryStatus() const;
    // The input's last levels (0 ... 1 as the capture measured them), newest
    // last; the screen draws them as bars.
    const QList<float>& inputLevelSamples() const;
    // Not published: read with the waveform.
    float inputLevel() const;
    int capturedBufferCount() const;

    // Insights.
    const std::optional<LongSessionPromptPurpose>& insightPromptPurpose() const;
    bool insightPromptPurposeSelectedByUser() const;
    bool liveInsightsEnabled() const;
    std::optional<QString> insightError() const;
    std::optional<QString> insightFallbackNotice() const;
    const QList<LongSessionInsightItem>& insightItems() const;
    const QString& insightSummary() const;
    bool insightSourceStale() const;
    const std::optional<LongSessionCloudRollingProgress>& cloudRollingProgress() const;

    // Live capture and segment delivery.
    const QDateTime& lastWaveformLevelsAt() const;
    const std::optional<double>& lastSegmentLatencySeconds() const;
    const std::optional<double>& latencyP95Seconds() const;

    // The recognition engine of long sessions.
    // The engine chosen last here; none until one is chosen.
    std::optional<LongSessionEngine> selectedEngine() const;
    // Stored sessions: deleting, discarding and the record archive.
    // The records root is missing while sessions still track records in it.
    bool recordArchiveRootUnavailable() const;

    // How many of the input's last levels are kept.
    static constexpr int kInputLevelSampleCount = 120;

    // ---- Stored sessions: the file fields ----
    // An audio file staged for the import confirmation, and the name shown for it.
    const std::optional<QString>& pendingImportURL() const;
    const std::optional<QString>& pendingImportDisplayName() const;
    // The name of the file being transcribed, and its progress line and counts.
    const std::optional<QString>& selectedFileName() const;
    QString fileImportStatus() const;
    int fileProgressDone() const;
    int fileProgressTotal() const;
    // Whether the resumable session keeps its source audio.
    bool hasSourceAudioFile() const;
    // Slices done out of all, 0 ... 1; 0 without slices.
    double fileProgressFraction() const;

    // ---- File import: staging and the file progress notice ----
    // A passing note under the file progress (a retry, a split slice).
    std::optional<QString> fileProgressNotice() const;

    // ---- Transcript clean-up: its progress, the start gate and the copied transcript ----
    // Chunks done and chunks in all of the running clean-up.
    int structureProgressCurrent() const;
    int structureProgressTotal() const;
    // Whether the clean-up started while a live session was active.
    bool structureFromLiveSnapshot() const;
    // No clean-up runs, no live session is active and the transcript (with
    // the pending preview) holds a character other than white space.
    bool canStartStructure() const;
    // Why a clean-up cannot start, in `lang`; none while one runs or when
    // nothing stands in the way.
    std::optional<QString> structureBlockedReason(AppLanguage lang) const;
    // Both texts trimmed; either alone when the other is empty, else the
    // transcript, a line feed and the preview.
    static QString transcriptCopyPayload(const QString& rawText, const QString& partialText);

    // ---- Insights: the panel's face ----
    const LongSessionInsightScreen& insights() const { return *m_insights; }

    // ---- Transcript presentation: appends, the throttled layout, the preview line, copying ----
    // Visible characters (not white space) of the raw transcript.
    qsizetype rawCharCount() const;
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

    // ---- History browsing: its face, and the badges of the cards ----
    const LongSessionHistoryScreen& history() const { return *m_history; }
    // The badge of a history card: what still runs for its session.
    std::optional<HistoryBackgroundActivity> historyBackgroundActivity(const QString& sessionDirectory) const;

    // ---- The one write of the roads ----
    // Moves the phase on as the phase table says `event` does
    // (LongSessionPhaseTransitions); false, with the phase as it was, when the
    // table refuses the event in the phase shown. What a refusal does: see
    // docs/architecture.md, "The model, its screen and the phase".
    [[nodiscard]] bool advancePhase(LongSessionPhaseEvent event);

private:
    std::optional<QString> rendered(const std::optional<LongSessionMessage>& message) const;
    // `group` changed; its signal fires now, or when the outermost batch ends.
    void markChanged(Group group);
    // `property` changed, and with it its group.
    void markChanged(Property property);
    void emitNotifier(Property property);
    void fireChanges();
    // The phase field was assigned (advancePhase, placeUnreachablePhase):
    // the phase's notifier and the insight panel, which redraws on each
    // assignment (phaseAssignmentCount), are told.
    void phaseAssigned();
    // Tells the screen how the transcript's layout is to follow; a changed
    // layout is announced.
    void askTranscriptLayout(TranscriptLayoutAsk ask);
    // Whether the screen shows the transcript laid out as `laidOut`; with
    // no screen, whether the model's own layout reads so.
    bool showsTranscriptLayout(const QString& laidOut) const;
    // The phase was assigned: an ended session is laid out in full.
    void layOutEndedTranscript();

    // What the header only declares: the environment and the slices.
    struct State;
    const std::unique_ptr<State> m_state;
    LongSessionScreenChanges m_changes;
    LongSessionTranscriptChange m_transcriptChange;
    LongSessionHistoryItemsChange m_historyItemsChange;

    QString m_historyBaseDirectory;
    // Written only by the phase table's steps (LongSessionPhaseField).
    LongSessionPhaseField m_phase;

    Listener* m_listener = nullptr;
    // The preview line as shown, kept until what it reads changes.
    const std::unique_ptr<LongSessionPreviewLine> m_previewLine;
    // Made last, in the constructor: the faces read the screen's environment
    // and the slices when they are made. Held apart so that a reader of the
    // screen does not pull in what only a reader of a face needs.
    std::unique_ptr<LongSessionHistoryScreen> m_history;
    std::unique_ptr<LongSessionInsightScreen> m_insights;
};

} // namespace velmora
