#pragma once

#include "VelmoraBase/core/LocalizedMessage.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmissionContext.h"
#include "VelmoraTrovik/sessions/archive/LongSessionMeetingInsightFilter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordEditingBaseline.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmora {

// A notice of the start, worded when shown.
struct LongSessionStartupNotice {
    LocalizedMessage title;
    LocalizedMessage message;

    bool operator==(const LongSessionStartupNotice&) const = default;
};

struct LongSessionHistoryItem;

// The view state of one workbench window: every field with its initial
// value. A new window starts from these; nothing here is stored. Changes go
// through update(), and however many land in one turn of the event loop,
// changed() fires once after it. Building a state starts nothing.
// Main thread only.
class LongSessionWorkbenchState final : public QObject {
    Q_OBJECT

public:
    enum class MinimalDocumentTab { structured, raw };
    enum class RawFindField { query, replacement };
    enum class ProcessingPillOutcome { insightDone, insightFailed, structureDone, structureFailed };

    struct IntRange {
        int lower = 0;
        int upper = 0;
        bool operator==(const IntRange&) const = default;
    };

    struct Fields {
        // Page, history browsing and the idea museum.
        bool showsDiziRedizo = false;
        QString historySearchQuery;
        bool historySearchFocused = false;
        std::optional<QString> pendingHistoryScrollKey;
        bool isHistorySelecting = false;
        QSet<QUuid> selectedHistoryIDs;
        bool historySkeletonPulse = false;
        // Written unannounced.
        QSet<QUuid> historyVisibleItemIDs;
        std::optional<QUuid> pendingHistoryAnchorID;
        // The records a dialog asks about, as read from the store when it
        // opened. Held, not copied, so that the state does not need the
        // store's record model.
        std::shared_ptr<const LongSessionHistoryItem> pendingDelete;

        // Record folders and moves.
        QStringList recordFolderNames;
        std::optional<QString> railFolderDropTarget;
        bool isCreatingRecordFolder = false;
        QString recordFolderDraft;
        bool isFolderManagerPresented = false;
        QString folderManagerInitialFolder;
        bool folderManagerStartsCreating = false;
        std::shared_ptr<const QList<LongSessionHistoryItem>> pendingMoveItems;
        bool moveFailed = false;
        QString moveDestinationFolder;
        // Texts are kept as messages, worded when shown, so a language
        // switch reaches them.
        std::optional<LocalizedMessage> moveCompletedToast;

        // Dialogs and errors.
        bool pendingDiscardCurrent = false;
        bool pendingConfirmRecordsRootDeletion = false;
        std::optional<LocalizedMessage> recordArchiveError;
        // What the start found that the person must read (a settings file
        // set aside): an alert that stays until it is dismissed.
        std::optional<LongSessionStartupNotice> startupNotice;
        // The message a record's card shows while its file refuses the
        // record (removed, no longer read as the record, or its write
        // refused for want of permission or space), by the standardized
        // session folder; gone once the file takes it again.
        std::map<QString, LocalizedMessage> recordArchiveNotices;
        // What the open record's file holds while it turns the person's
        // words down (another program changed the same part): shown on the
        // record's page beside the editor, with the ways out. Its session
        // folder (standardized), the file's title where it differs from the
        // page's, and the file's transcript.
        struct RefusingFileVersion {
            QString sessionDirectory;
            std::optional<QString> title;
            QString rawText;

            bool operator==(const RefusingFileVersion&) const = default;
        };
        std::optional<RefusingFileVersion> refusingFileVersion;
        // A way out of that refusal runs (its buttons wait).
        bool resolvingRefusal = false;

        // Usage guide and help (the coachmarks and the tour's flags live in
        // LongSessionCoachmarks).
        bool homeHelpPresented = false;

        // Home page and record start.
        bool isHomeNoteFocused = false;
        LongSessionAudioSource recordingAudioSource = LongSessionAudioSource::microphone;
        LongSessionPromptPurpose recordingConfirmationPurpose = LongSessionPromptPurpose::meeting;
        bool isStartingContinuation = false;
        bool isHomeRecordHovered = false;
        bool isHomeImportHovered = false;
        bool isHomeNoteHovered = false;
        bool isDropTargeted = false;

        // Raw transcript draft; reloaded together.
        QString rawEditDraft;
        QString rawEditBaseline;
        std::optional<QString> rawEditDirectory;
        std::optional<LongRecordSubmissionContext> rawEditContext;
        std::optional<LongSessionRecordArchive::EditingBaseline> rawEditArchiveBaseline;
        bool editorOwnsWorkingDraft = false;
        std::optional<QString> manualNoteFocusDirectory;
        bool rawEditorFocused = false;

        // AI draft.
        QString structuredEditDraft;
        QString structuredEditBaseline;
        std::optional<QString> structuredEditDirectory;
        bool structuredEditorFocused = false;

        // Find and replace in the raw pane.
        bool rawFindOpen = false;
        QString rawFindQuery;
        QString rawFindReplacement;
        int rawFindIndex = 0;
        quint64 rawFindSelectionNonce = 0;
        bool rawFindFocusQuery = false;
        std::optional<RawFindField> rawFindField;

        // Title and simple mode. The title field is one for the header and
        // the title bar; it closes when its session leaves the screen.
        bool editingSessionTitle = false;
        QString sessionTitleDraft;
        bool sessionTitleFocused = false;
        MinimalDocumentTab minimalDocumentTab = MinimalDocumentTab::structured;

        // Insights panel.
        std::optional<int> activeInsightSeq;
        QList<IntRange> rawHighlightRanges;
        QSet<int> collapsedInsightTopics;
        QSet<int> expandedInsightDetails;
        bool insightSummaryExpanded = true;
        LongSessionMeetingInsightFilter meetingInsightFilter = LongSessionMeetingInsightFilter::allByTopic;

        // Following the newest text.
        bool rawFollowsLatest = true;
        bool insightFollowsLatest = true;
        bool hasPresentedPersonalInsightStart = false;
        bool structureFollowsLatest = true;
        std::optional<int> lastAutoScrolledRawLength;

        // The two-column split.
        qreal workspaceSplitLeft = 0.54;
        qreal workspaceSplitRestoredLeft = 0.54;
        bool workspaceSplitDidDrag = false;
        bool workspaceSplitHovering = false;
        qreal workspaceLastTotalWidth = 1200;

        // Display theme.
        int rawDisplayThemeRevision = 0;

        // Processing pill.
        std::optional<ProcessingPillOutcome> processingPillOutcome;
        bool insightPillArmed = false;
        bool structurePillArmed = false;
    };

    explicit LongSessionWorkbenchState(QObject* parent = nullptr);
    ~LongSessionWorkbenchState() override;

    const Fields& fields() const { return m_fields; }
    // Changes fields; changed() follows once this turn of the event loop
    // ends, for all changes made in it.
    void update(const std::function<void(Fields&)>& change);
    // Changes fields no view draws from, read only when something asks
    // (the records in view); nothing is announced, so a scroll step redraws
    // nothing else.
    void updateUnannounced(const std::function<void(Fields&)>& change) { change(m_fields); }

    // Puts the follow flags of every pane back to following.
    void resumeFollowingLatestInAllPanels();

Q_SIGNALS:
    void changed();

private:
    Fields m_fields;
    bool m_changeScheduled = false;
};

} // namespace velmora
