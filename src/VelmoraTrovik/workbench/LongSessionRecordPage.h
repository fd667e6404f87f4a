#pragma once

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/designkit/VLCoachmarkCard.h"
#include "VelmoraTrovik/settings/LongSessionDisplayMode.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchAlerts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace velmora {

class AppSettings;
class Clock;
class LongRecordSubmitter;
class LongSessionCoachmarkAnchor;
class LongSessionCommands;
class LongSessionDocumentTabs;
class LongSessionDocumentTitlebar;
class LongSessionFileOperationRow;
class LongSessionFindBar;
class LongSessionImportDrop;
class LongSessionInsightsPanel;
class LongSessionRecordTitleEditing;
class LongSessionSidePanel;
class LongSessionStructureActions;
class LongSessionStructureButton;
class LongSessionStructureDraftPanel;
class LongSessionStructureModeMenu;
class LongSessionTitlebarRecorder;
class LongSessionTranscriptPanel;
class LongSessionViewModel;
class LongSessionWorkbenchContinuation;
class LongSessionWorkbenchDialogs;
class LongSessionWorkbenchDrafts;
class LongSessionWorkbenchLifecycle;
class LongSessionWorkbenchState;
class LongSessionWorkspaceHeader;
class NotificationCenter;
class RecordsSyncController;
class VLDocumentTitleField;
class VelmoraFormattedTextBridge;
class WorkbenchNavigation;
namespace LongSessionRecordArchive {
struct FolderOperationEnvironment;
}

// The open record's page: the transcript pane with its find bar and AI
// draft, the insight list, the recorder and the rename fields in the strip,
// the file row under the header, and what keeps the record saved (the
// drafts, the dialogs, the alerts and the lifecycle). Its views go into the
// frame's header, title bar, recording row, page area and side panel; the
// frame shows and lays them out. Main thread only; everything given
// outlives it.
class LongSessionRecordPage final : public QObject {
    Q_OBJECT

public:
    // What only the record works with: where finished records go.
    struct Road {
        LongRecordSubmitter* submitter = nullptr;
        const LongSessionRecordArchive::FolderOperationEnvironment* records = nullptr;
        NotificationCenter* notifications = nullptr;
        // The throttled background update check; none: none.
        std::function<void()> refreshUpdate {};
        // Sets the workbench window's display mode; none: nothing applied.
        std::function<void(LongSessionDisplayMode)> applyWindowDisplayMode {};
        // Shows the record's alerts window-modal; none: the kit's own
        // message boxes.
        LongSessionWorkbenchAlerts::Confirm confirmAlert {};
        // The application's executable: a new one restarts the usage guide;
        // none: the guide is never reset.
        QString executablePath {};
    };

    // What the record takes from the frame around it.
    struct Frame {
        // The window's content: the alerts' anchor, and whose show, hide
        // and close the lifecycle follows.
        QWidget& view;
        LongSessionWorkbenchState& state;
        const LongSessionViewModel& screen;
        LongSessionCommands& commands;
        WorkbenchNavigation& navigation;
        AppSettings& settings;
        Clock& clock;
        LanguageProvider language;
        VelmoraFormattedTextBridge& rawBridge;
        VelmoraFormattedTextBridge& structuredBridge;
        std::function<LongSessionWorkbenchInputs()> inputs;
        std::function<LongSessionWorkbenchPredicates::Surface()> surface;
        // Where the views go: the page area (the file row, under the
        // header), the header, the side panel (the insight list), the
        // document title bar and the recording row of the strip.
        QWidget& pageArea;
        LongSessionWorkspaceHeader& header;
        LongSessionSidePanel& sidePanel;
        LongSessionDocumentTitlebar& documentTitlebar;
        QWidget& recordingControls;
        // A capture preview shows the record but saves, checkpoints and
        // hands over nothing.
        bool isAppStoreCapturePreview = false;
        // The long-session folder.
        QString sessionsBaseDirectory {};
        // The records sync whose start-up the starter folders wait for;
        // none: nothing to wait for.
        RecordsSyncController* recordsSync = nullptr;
        // Closes the short-dictation onboarding card; none: nothing.
        std::function<void()> dismissShortDictationOnboarding {};
        // Whether the embedded settings show now, and what tells when they
        // come or go; none: never.
        std::function<bool()> isSettingsShown {};
        std::function<QMetaObject::Connection(QObject* context, std::function<void()> onChange)>
            observeSettingsOverlayRequest {};
        // The first-use tour and what the window shows of it; none: no tour.
        LongSessionCoachmarks* coachmarks = nullptr;
        std::function<LongSessionCoachmarks::Screen()> coachmarkScreen {};
        // The recorder's record-start step.
        std::function<void()> showRecordingConfirmation {};
        // The file row was refreshed (the frame's simple layout follows its
        // visibility).
        std::function<void()> fileRowRefreshed {};
    };

    LongSessionRecordPage(Frame frame, Road road, QObject* parent = nullptr);
    ~LongSessionRecordPage() override;

    LongSessionTranscriptPanel* transcriptPanel() const { return m_transcriptPanel; }
    LongSessionInsightsPanel* insightsPanel() const { return m_insights; }
    // The find and replace bar over the editable pane.
    LongSessionFindBar* findBar() const { return m_findBar; }
    // The recorder in the strip's recording row, and continuing a finished
    // recording.
    LongSessionTitlebarRecorder* titlebarRecorder() const { return m_recorder; }
    LongSessionWorkbenchContinuation* continuation() const { return m_continuation.get(); }
    // Renaming the record and the header's copy; the rename fields of the
    // title bar and of the header row, shown while the title is edited.
    LongSessionRecordTitleEditing* titleEditing() const { return m_titleEditing; }
    VLDocumentTitleField* titlebarTitleField() const { return m_titleField; }
    VLDocumentTitleField* headerTitleField() const { return m_headerTitleField; }
    // The file session's row under the header: its transcription's progress
    // or the file waiting for its import.
    LongSessionFileOperationRow* fileOperationRow() const { return m_fileRow; }
    LongSessionWorkbenchDrafts* drafts() const { return m_drafts.get(); }
    // The AI draft: its clean-up actions, its panel, the Draft / Transcript
    // tabs and the structure control of the header and of the title bar.
    LongSessionStructureActions* structureActions() const { return m_structureActions.get(); }
    LongSessionStructureDraftPanel* structureDraft() const { return m_structureDraft; }
    LongSessionDocumentTabs* documentTabs() const { return m_documentTabs; }
    // The simple layout's tabs in the header's document line, over the same
    // actions, while the pane's own header sits under the title bar.
    LongSessionDocumentTabs* headerDocumentTabs() const { return m_headerDocumentTabs; }
    // The clean-up controls of the file row's bar for an import stopped short.
    LongSessionStructureModeMenu* fileModeMenu() const { return m_fileModeMenu; }
    LongSessionStructureButton* fileStructureButton() const { return m_fileStructureButton; }
    LongSessionStructureButton* headerStructureButton() const { return m_headerStructureButton; }
    LongSessionStructureButton* titlebarStructureButton() const { return m_titlebarStructureButton; }
    LongSessionWorkbenchDialogs* dialogs() const { return m_dialogs.get(); }
    // Null in a capture preview.
    LongSessionWorkbenchLifecycle* lifecycle() const { return m_lifecycle; }
    LongSessionWorkbenchAlerts* alerts() const { return m_alerts; }

    // The title shown: the draft while it is edited.
    QString displayTitle() const;
    // Ends an open title edit as Return does.
    void commitTitleEditIfOpen();
    // The find bar follows the layout: in the header's line under the
    // document title bar, else in the pane.
    void refreshFindBar();
    void refreshStructureControls();
    void refreshFileOperationRow();

private:
    void buildRoad();
    void buildInsightsPanel();
    void buildFindBar();
    void buildTitlebarRecorder();
    void buildFileOperationRow();
    // The header's metadata line: the recorded time and the transcript's
    // length.
    void refreshDocumentMetadata();
    void buildTitleEditing();
    void refreshTitleEditing();
    void buildStructureViews();
    void mountStructureButtons();
    void refreshStructureCoachmark();

    Frame m_frame;
    Road m_road;
    std::unique_ptr<LongSessionWorkbenchDrafts> m_drafts;
    std::unique_ptr<LongSessionWorkbenchDialogs> m_dialogs;
    LongSessionWorkbenchLifecycle* m_lifecycle = nullptr;
    LongSessionWorkbenchAlerts* m_alerts = nullptr;
    // What the pane and the recorder's row dropped files through.
    std::unique_ptr<LongSessionImportDrop> m_importDrop;
    LongSessionTranscriptPanel* m_transcriptPanel = nullptr;
    LongSessionInsightsPanel* m_insights = nullptr;
    LongSessionFindBar* m_findBar = nullptr;
    LongSessionTitlebarRecorder* m_recorder = nullptr;
    std::unique_ptr<LongSessionWorkbenchContinuation> m_continuation;
    LongSessionRecordTitleEditing* m_titleEditing = nullptr;
    VLDocumentTitleField* m_titleField = nullptr;
    VLDocumentTitleField* m_headerTitleField = nullptr;
    LongSessionFileOperationRow* m_fileRow = nullptr;
    std::unique_ptr<LongSessionStructureActions> m_structureActions;
    LongSessionStructureDraftPanel* m_structureDraft = nullptr;
    LongSessionDocumentTabs* m_documentTabs = nullptr;
    LongSessionDocumentTabs* m_headerDocumentTabs = nullptr;
    LongSessionStructureModeMenu* m_fileModeMenu = nullptr;
    LongSessionStructureButton* m_fileStructureButton = nullptr;
    LongSessionStructureButton* m_headerStructureButton = nullptr;
    LongSessionStructureButton* m_titlebarStructureButton = nullptr;
    std::optional<VLCoachmarkCard::ArrowEdge> m_structureCoachmarkEdge;
};

} // namespace velmora
