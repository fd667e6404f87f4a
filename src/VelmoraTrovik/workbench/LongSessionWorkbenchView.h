#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/settings/LongSessionDisplayMode.h"
#include "VelmoraTrovik/settingsui/SettingsViewServices.h"
#include "VelmoraTrovik/values/SettingsOverlayRequest.h"
#include "VelmoraTrovik/workbench/LongSessionRecordPage.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerModel.h"
#include "VelmoraTrovik/workbench/home/LongSessionWorkbenchHome.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/LongSessionTitlebarRecorder.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace velmora {

class AppSettings;
class Clock;
class LongSessionCoachmarks;
class LongSessionCommands;
class RecordsSyncController;
class LongSessionFolderManagerOverlay;
class LongSessionHomeActions;
class LongSessionHomePage;
class LongSessionImportDrop;
class LongSessionImportFilePage;
class LongSessionRecordStartDialog;
class VLSystemAppearance;
class LongSessionFolderManagerView;
class LongSessionHeaderActions;
class LongSessionHistorySelectionBar;
class LongSessionDocumentTitlebar;
class LongSessionCoachmarks;
class LongSessionHistoryToolbar;
class LongSessionHistoryPage;
class LongSessionWorkbenchHistory;
class LongSessionMoveToFolderDialog;
struct LongSessionHistoryEnvironment;
struct LongSessionHistoryItem;
class LongSessionOpeningPlaceholder;
class LongSessionProcessingPill;
class LongSessionReleaseDownloadControl;
class LongSessionSidePanel;
class LongSessionWorkspaceHeader;
class LongSessionTitlebarAccessory;
class LongSessionViewModel;
class LongSessionWorkbenchState;
class LongSessionWorkspaceColumns;
class WorkbenchNavigation;
class SettingsView;
class VelmoraFormattedTextBridge;
class VelmoraUpdateController;
namespace LongSessionHomeWidgets {
class CloseButton;
}

// The workbench window's content: the page area under a fixed stack of
// overlays, each a child widget raised in its order. While the router holds
// a settings request a settings view lies over everything: a new one for
// every request (a new id), embedded, opened at the request's destination;
// when the request is withdrawn it goes. The record folder manager is laid
// over the page on request, under the settings. While an overlay blocks, the
// page takes no pointer input. The notices at the bottom never take clicks.
// Building the view starts nothing. Main thread only.
class LongSessionWorkbenchView final : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        AppSettings* settings = nullptr;
        SettingsViewServices settingsServices {};
        bool isAppStoreCapturePreview = false;
        std::function<std::optional<SettingsOverlayRequest>()> settingsOverlayRequest {};
        // Calls `onChange` whenever the request changes.
        std::function<QMetaObject::Connection(QObject* context, std::function<void()> onChange)>
            observeSettingsOverlayRequest {};
        // Builds the folder manager's model over the settings, the learned
        // corrections, the notifications and the record archive, in the
        // current interface language.
        std::function<std::unique_ptr<LongSessionFolderManagerModel>(LongSessionFolderManagerModel::Start)>
            makeFolderManager {};
        // The long session's screen state and the window's page; without
        // them the home page shows. The page is the workbench's own: its
        // buttons change it.
        const LongSessionViewModel* screen = nullptr;
        WorkbenchNavigation* navigation = nullptr;
        // What every action of the frame's buttons goes through; without it
        // they change only the workbench's own state.
        LongSessionCommands* commands = nullptr;
        // The update state: the floating update control's layer and the
        // update notice follow it.
        const VelmoraUpdateController* updates = nullptr;
        // Downloads and installs the available release, or restarts into a
        // prepared one; the update control calls it once the open record is
        // saved. None: the control saves and starts nothing.
        std::function<void(AppLanguage)> installAvailableUpdate {};
        // The interface language.
        LanguageProvider language;
        // The stored display mode ("longSessionDisplayMode"); the standard
        // layout when none is given.
        std::function<QString()> displayModeStorage {};
        // Stores a display mode the toggle chose ("minimal" or "standard");
        // none keeps the choice in this window only.
        std::function<void(const QString&)> storeDisplayMode {};
        // Drops a record still opening; the placeholder's back button calls
        // it before going home. The commands' own cancel when none is given.
        std::function<void()> cancelHistoricalSessionOpen {};
        // Whether the usage guide's introduction was seen; taken as seen
        // when none is given.
        std::function<bool()> usageGuideIntroSeen {};
        // Builds the usage guide's card into its layer; `closed` tells the
        // workbench that the guide was postponed or, `finished`, completed.
        // Without it the guide never shows.
        std::function<QWidget*(QWidget* layer, std::function<void(bool finished)> closed)> makeUsageGuide {};
        // Shows the usage guide again from its first step.
        std::function<void()> reopenUsageGuide {};
        // The notice of what the start found, taken once the person can read
        // it: the first history listing has come and the usage guide was
        // put off or finished. Answered once.
        std::function<std::optional<LongSessionStartupNotice>()> takeStartupNotice {};

        // The open record's page: with it (and the screen, the page, the
        // commands and the clock) the transcript pane shows the session, the
        // drafts are checkpointed and saved and left records are handed
        // over. None: no record shows (the galleries).
        std::optional<LongSessionRecordPage::Road> record {};
        // The window's clock: the update control's dash and the record's
        // autosave.
        Clock* clock = nullptr;
        // The long-session folder.
        QString sessionsBaseDirectory {};
        // The records sync whose start-up the starter folders wait for;
        // none: nothing to wait for.
        RecordsSyncController* recordsSync = nullptr;
        // Closes the short-dictation onboarding card with its idle panel.
        std::function<void()> dismissShortDictationOnboarding {};
        // Withdraws the router's settings request: the settings card's
        // close button.
        std::function<void()> withdrawSettingsOverlayRequest {};
        // The first-use tour: the window presents its flows and its controls
        // carry its cards; none: no tour.
        LongSessionCoachmarks* coachmarks = nullptr;
    };

    // What the home page works with (see the home page's own record).
    using HomeDependencies = LongSessionWorkbenchHome::Dependencies;
    // What the folder manager reports to the part of the workbench that
    // opened it.
    using FolderManagerCallbacks = LongSessionFolderManagerCallbacks;

    explicit LongSessionWorkbenchView(Dependencies dependencies, QWidget* parent = nullptr);
    ~LongSessionWorkbenchView() override;

    // The settings view shown now; null while the home page shows.
    SettingsView* embeddedSettingsOverlay() const;
    QWidget* homeView() const { return m_home; }
    QWidget* pageArea() const { return m_page; }
    // The open record's two columns; shown on the workspace page.
    LongSessionWorkspaceColumns* workspaceColumns() const { return m_columns; }
    // The insight pane, the columns' left one.
    LongSessionSidePanel* sidePanel() const { return m_sidePanel; }
    // The open record's header above the columns, and the tabs above the
    // history browser.
    LongSessionWorkspaceHeader* workspaceHeader() const { return m_header; }
    LongSessionHistoryToolbar* historyToolbar() const { return m_toolbar; }
    // The placeholder while a record from history opens, and the simple
    // layout's page.
    LongSessionOpeningPlaceholder* openingPlaceholder() const { return m_opening; }
    QWidget* minimalPage() const { return m_minimal; }
    // The simple layout's content row: the transcript pane, or the
    // placeholder while a record opens, on the panel surface.
    QWidget* minimalContent() const { return m_minimalContent; }
    // What goes into the window's strip: the document title bar (52 points)
    // or the recording controls (40); null without a screen state.
    LongSessionDocumentTitlebar* documentTitlebar() const { return m_documentTitlebar; }
    QWidget* recordingControls() const { return m_recordingControls; }
    LongSessionWorkbenchState& state() const { return *m_state; }
    // The open record's page: its panes, recorder, drafts and lifecycle;
    // null without its road.
    LongSessionRecordPage* recordPage() const { return m_record.get(); }
    // The bridges of the raw transcript's and the AI draft's editors.
    VelmoraFormattedTextBridge& rawFormatBridge() const { return *m_rawFormatBridge; }
    VelmoraFormattedTextBridge& structuredFormatBridge() const { return *m_structuredFormatBridge; }
    // The notices at the bottom: the update message and the move result.
    void setUpdateNotice(std::optional<QString> message);
    QLabel* updateNotice() const { return m_updateNotice; }
    QLabel* moveNotice() const { return m_moveNotice; }
    // The floating bar of the history list's multi-select mode.
    LongSessionHistorySelectionBar* selectionBar() const { return m_selectionBar; }
    // The pill over the other pages while the record's AI work runs or has
    // just ended; null without a screen state.
    LongSessionProcessingPill* processingPill() const { return m_processingPill; }
    // The update control's press: the raw draft saved first (a failed save
    // starts nothing), an open title edit committed, then the install.
    void pressReleaseDownload();
    // A new update control over the updater, for the home rail (with its
    // caption) or another slot; null without an updater or a clock.
    LongSessionReleaseDownloadControl* makeReleaseDownloadControl(bool onRail, QWidget* parent);
    // Whether an overlay keeps the page from taking input now.
    bool isPageBlocked() const;
    // The full-size layer of the record-start preparation, the usage guide
    // or the move-to-folder dialog, where their content goes; shown while
    // the overlay is presented, raised by its stacking level. The corner
    // layers of the processing pill (bottom trailing) and the floating
    // update control (bottom leading, 66 wide) hold their content the same
    // way. Null for the other overlays.
    QWidget* overlaySlot(LongSessionWorkbenchPredicates::Overlay overlay) const;
    // What the surface shows now.
    LongSessionWorkbenchPredicates::Surface surface() const;
    // What the first-use tour looks at on this window now.
    LongSessionCoachmarks::Screen coachmarkScreen() const;

    // Lays the folder manager over the workbench, opened on `start` (the
    // folder asked for, the workbench's folder names, the history's counts
    // per folder, whether on the new-folder page). One at a time: a manager
    // already shown stays.
    void showEmbeddedFolderManagerOverlay(
        LongSessionFolderManagerModel::Start start, FolderManagerCallbacks callbacks);
    // The folder manager shown now; null otherwise.
    LongSessionFolderManagerView* embeddedFolderManagerOverlay() const;
    // The card the settings view lies on, with its close button; null
    // while no settings show.
    QWidget* embeddedSettingsCard() const;

    // Builds the home page over `home`; before it the home page is the
    // empty notebook page. Once only.
    void installHome(HomeDependencies home);
    // The home page and its parts; null before the home page is built.
    LongSessionWorkbenchHome* home() const { return m_workbenchHome; }
    LongSessionHomePage* homePage() const;
    LongSessionHomeActions* homeActions() const;
    LongSessionRecordStartDialog* recordStartDialog() const;
    // The import page and what it does with a file; null before the home
    // page is built.
    LongSessionImportFilePage* importFilePage() const;
    LongSessionImportDrop* importDrop() const;
    // The preparation card's layer; null before the home page is built.
    LongSessionFolderManagerOverlay* preparationOverlay() const;
    // The history page under the toolbar, and what its lists work with;
    // null before the home page is built.
    LongSessionHistoryPage* historyPage() const;
    LongSessionHistoryEnvironment* historyEnvironment() const;
    // The move-to-folder card; null before the home page is built.
    LongSessionMoveToFolderDialog* moveDialog() const;

Q_SIGNALS:
    // The placeholder's back button, after the open was dropped and the
    // home page was put on.
    void homeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The home's lists are the history's first reader: its catalog is
    // loaded when the window is first shown.
    void showEvent(QShowEvent* event) override;
    // Escape closes the top card: the settings, else the preparation card.
    void keyPressEvent(QKeyEvent* event) override;

private:
    LongSessionWorkbenchInputs inputs() const;
    void syncSettingsOverlay();
    // Raises the layers in their order and blocks the page under a blocking
    // overlay.
    void restack();
    // Builds the guide's card while its layer shows, drops it after.
    void showUsageGuideCard(bool shown);
    // Hands the start's notice to the alerts once nothing covers it.
    void sayStartupNoticeWhenReadable(const LongSessionWorkbenchPredicates::Surface& shown);
    void layoutLayers();
    // Shows the page the screen state and the window's page call for.
    void refreshSurface();
    // What the AI draft decides in the frame: which text the copy buttons
    // take, and whether a file may be taken in while a recording's clean-up
    // still runs.
    void refreshDraftActions();
    // Words the move notice in the current language; false when no move
    // toast stands.
    bool renderMoveNotice();
    // The frame's buttons.
    void toggleDisplayMode();
    // The switch itself, once the open record's raw draft is saved.
    void switchDisplayMode();
    // The open record's edited raw draft is saved, then `action` runs; with
    // no record at once.
    void saveRawDraftThen(std::function<void()> action);
    void chooseMainTab(const QString& tab);
    void performMicrophoneAction();
    void beginMove(const QList<LongSessionHistoryItem>& items);
    void wireActions(LongSessionHeaderActions* actions);
    bool showsContinuationAction() const;
    // What the title bar's microphone button reads: the open record's
    // recorder, or the view's own state while no record page is built.
    LongSessionTitlebarRecorder::MicrophoneInputs microphoneInputs() const;
    bool microphoneActionDisabled() const;
    // Keeps whatever must be kept before the page changes, then runs
    // `then`; a refusal keeps the page and never runs it.
    void leavePage(std::function<void()> then);
    // The back buttons of the record: saved first, then the home page with
    // the history just saved.
    void goBackHome();
    // The open record's page over the frame's views, when its road is given.
    void buildRecordPage();
    // The recorder's record-start step: the home page's dialog, else the
    // window's page.
    void showRecordingConfirmation();
    // The processing pill in its corner layer, off the document page.
    void buildProcessingPill();
    void refreshProcessingPill();
    // Goes back to the record being processed and drops a shown outcome.
    void openProcessedRecord();
    // The update control in the header, the document title bar, the
    // history toolbar and the floating corner.
    void buildReleaseDownloadControls();
    // The simple layout: the header, the file row and the pane move into
    // its page while it shows and back into the columns when it goes.
    void buildMinimalPage();
    void placeMinimalPage();
    // The environment of every history list, built with the home page.
    LongSessionHistoryEnvironment historyEnvironmentFor(const HomeDependencies& home);

    Dependencies m_dependencies;
    LongSessionWorkbenchState* m_state = nullptr;
    VelmoraFormattedTextBridge* m_rawFormatBridge = nullptr;
    VelmoraFormattedTextBridge* m_structuredFormatBridge = nullptr;
    QWidget* m_page = nullptr;
    QWidget* m_home = nullptr;
    LongSessionWorkspaceColumns* m_columns = nullptr;
    LongSessionWorkspaceHeader* m_header = nullptr;
    LongSessionSidePanel* m_sidePanel = nullptr;
    LongSessionHistoryToolbar* m_toolbar = nullptr;
    LongSessionOpeningPlaceholder* m_opening = nullptr;
    QWidget* m_minimal = nullptr;
    QWidget* m_preparationSlot = nullptr;
    QWidget* m_usageGuideSlot = nullptr;
    QWidget* m_moveSlot = nullptr;
    QWidget* m_pillSlot = nullptr;
    QWidget* m_updateControlSlot = nullptr;
    LongSessionHistorySelectionBar* m_selectionBar = nullptr;
    // The display mode chosen here when no store is given.
    std::optional<QString> m_localDisplayMode;
    LongSessionDocumentTitlebar* m_documentTitlebar = nullptr;
    QWidget* m_recordingControls = nullptr;
    LongSessionTitlebarAccessory* m_documentStrip = nullptr;
    LongSessionTitlebarAccessory* m_recordingStrip = nullptr;
    QLabel* m_updateNotice = nullptr;
    QLabel* m_moveNotice = nullptr;
    QPointer<SettingsView> m_settingsView;
    std::optional<QUuid> m_shownRequest;
    QPointer<LongSessionFolderManagerOverlay> m_folderManager;
    QPointer<LongSessionFolderManagerOverlay> m_settingsCard;
    // The settings card's close button, worded in the language shown.
    QPointer<LongSessionHomeWidgets::CloseButton> m_settingsClose;
    // The home and history pages, built with the home.
    LongSessionWorkbenchHome* m_workbenchHome = nullptr;
    LongSessionWorkbenchHistory* m_workbenchHistory = nullptr;
    LongSessionProcessingPill* m_processingPill = nullptr;
    QWidget* m_minimalHeaderRow = nullptr;
    QWidget* m_minimalFileRow = nullptr;
    QWidget* m_minimalContentRow = nullptr;
    QWidget* m_minimalContent = nullptr;
    bool m_minimalHostsRecord = false;
    std::unique_ptr<LongSessionRecordPage> m_record;
};

} // namespace velmora
