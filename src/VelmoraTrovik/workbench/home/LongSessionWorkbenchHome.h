#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace velmora {

class AppSettings;
class Clock;
class LongSessionCoachmarks;
class LongSessionCommands;
class LongSessionFolderManagerOverlay;
class LongSessionHomeActions;
class LongSessionHomePage;
class LongSessionImportDrop;
class LongSessionImportFilePage;
class LongSessionRecordStartDialog;
class LongSessionViewModel;
class LongSessionWorkbenchState;
class RecordsSyncController;
class VLSystemAppearance;
class WorkbenchNavigation;
struct LongSessionHistoryEnvironment;
struct LongSessionHistoryItem;

// The workbench's home page and the preparation card over it: the page with
// its cards, lists and rail, the home's actions, the record-start dialog and
// the import page on the preparation layer, and the folder manager the home
// asks for through the view state. The frame shows it and switches to it;
// this page reads the screen state, the view state and the window's page,
// and acts through the commands and the frame's steps it is given. Main
// thread only.
class LongSessionWorkbenchHome final : public QObject {
    Q_OBJECT

public:
    // What the home page works with: the long session it starts and opens,
    // the window's page it switches, and the operations of the desktop.
    struct Dependencies {
        const LongSessionViewModel* screen = nullptr;
        WorkbenchNavigation* navigation = nullptr;
        LongSessionCommands* commands = nullptr;
        VLSystemAppearance* systemAppearance = nullptr;
        Clock* clock = nullptr;
        std::weak_ptr<LongSessionCoachmarks> coachmarks;
        // Leaves the open record, then runs the step given (never after a
        // refusal, which keeps the page); none: the workbench's own leave.
        std::function<void(std::function<void()> then)> leaveCurrentSession;
        // The named record folders of the records root; none when unreadable.
        std::function<std::optional<QStringList>()> configuredFolderNames;
        // Whether the chosen long-session engine can run, from fresh settings.
        std::function<bool()> isSessionEngineReady;
        // Whether computer audio can be recorded; blocks, asked on a worker.
        std::function<bool()> hasSystemAudio;
        // Opens the settings over the window.
        std::function<void()> openSettings;
        // The microphone toggle of the running recorder on the home page;
        // without it the button stops the live session.
        std::function<void()> toggleRecording;
        // Builds the idea museum's page over the home; without it the home
        // has no museum button. The last hook opens a record it names.
        std::function<QWidget*(std::function<bool()> isLiveCaptureActive, std::function<void()> onClose,
            std::function<void(const QUrl& sessionDirectory)> onOpenRecord)>
            makeMuseum;
        // The history row of a session folder, with its full text, for a
        // record the museum opens; none when the folder holds no session.
        std::function<std::optional<LongSessionHistoryItem>(const QString& directory)> historyItem;
    };

    // What the home takes from the frame around it.
    struct Frame {
        AppSettings* settings = nullptr;
        LongSessionWorkbenchState* state = nullptr;
        LanguageProvider language;
        // The records sync whose presentation index follows a changed
        // archive; none: nothing to publish.
        RecordsSyncController* recordsSync = nullptr;
        bool isAppStoreCapturePreview = false;
        // The long-session folder.
        QString sessionsBaseDirectory {};
        // What the home's lists and rail work with; outlives this page.
        LongSessionHistoryEnvironment* history = nullptr;
        // Where the page goes, and the full-size layer of the preparation
        // card; both outlive this page.
        QWidget* pageArea = nullptr;
        QWidget* preparationLayer = nullptr;
        // Loads the open record's drafts again once a new note opens; none
        // when the frame keeps no drafts.
        std::function<void()> synchronizeDrafts {};
        // Saves the raw draft before a folder's insight batch; none when the
        // frame keeps no drafts.
        std::function<void(std::function<void()> action)> saveRawDraftThen {};
        // The update control in its rail form; none or null: no control.
        std::function<QWidget*(QWidget* rail)> makeRailUpdateControl {};
        // The history toolbar's "Recent files" road.
        std::function<void()> openHistory {};
        // Closes the short-dictation onboarding card; none: nothing.
        std::function<void()> dismissShortDictationOnboarding {};
        // Shows the usage guide again from its first step and restacks the
        // layers.
        std::function<void()> reopenUsageGuide {};
        // Lays the folder manager over the window; none: the home has no
        // folder manager.
        std::function<void(LongSessionFolderManagerModel::Start, LongSessionFolderManagerCallbacks)>
            showFolderManager {};
        // Whether a folder manager, or the settings, lie over the window now.
        std::function<bool()> isFolderManagerShown {};
        std::function<bool()> isSettingsShown {};
    };

    LongSessionWorkbenchHome(Frame frame, Dependencies dependencies, QObject* parent = nullptr);
    ~LongSessionWorkbenchHome() override;

    const Dependencies& dependencies() const { return m_home; }
    LongSessionHomePage* page() const { return m_homePage; }
    LongSessionHomeActions* actions() const { return m_homeActions; }
    LongSessionRecordStartDialog* recordStartDialog() const { return m_recordStart; }
    LongSessionImportFilePage* importFilePage() const { return m_importPage; }
    LongSessionImportDrop* importDrop() const { return m_importDrop.get(); }
    LongSessionFolderManagerOverlay* preparationOverlay() const;

    // The preparation card follows the page: shown and fresh on entering
    // the record start or the import page.
    void syncPreparation();
    // Escape closes the preparation card while it shows over nothing else;
    // whether it did.
    bool closePreparationOnEscape();
    // The home's lists are the history's first reader: its catalog is
    // loaded when the window is first shown.
    void windowShown();

private:
    LongSessionFolderManagerCallbacks folderManagerCallbacks();
    void showRequestedFolderManager();

    Frame m_frame;
    Dependencies m_home;
    LongSessionHomeActions* m_homeActions = nullptr;
    LongSessionHomePage* m_homePage = nullptr;
    LongSessionRecordStartDialog* m_recordStart = nullptr;
    QWidget* m_importContent = nullptr;
    LongSessionImportFilePage* m_importPage = nullptr;
    std::unique_ptr<LongSessionImportDrop> m_importDrop;
    QPointer<LongSessionFolderManagerOverlay> m_preparation;
    bool m_preparationShown = false;
};

} // namespace velmora
