#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/settingsui/SettingsViewServices.h"
#include "VelmoraTrovik/values/SettingsOverlayRequest.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerModel.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace velmora {

class AppSettings;
class LongSessionFolderManagerOverlay;
class LongSessionFolderManagerView;
class LongSessionDocumentTitlebar;
class LongSessionTitlebarAccessory;
class LongSessionViewModel;
class LongSessionWorkbenchState;
class LongSessionWorkspaceColumns;
class WorkbenchNavigation;
class SettingsView;
class VelmoraFormattedTextBridge;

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
        SettingsViewServices settingsServices;
        bool isAppStoreCapturePreview = false;
        std::function<std::optional<SettingsOverlayRequest>()> settingsOverlayRequest;
        // Calls `onChange` whenever the request changes.
        std::function<QMetaObject::Connection(QObject* context, std::function<void()> onChange)>
            observeSettingsOverlayRequest;
        // Builds the folder manager's model over the settings, the learned
        // corrections, the notifications and the record archive, in the
        // current interface language.
        std::function<std::unique_ptr<LongSessionFolderManagerModel>(LongSessionFolderManagerModel::Start)>
            makeFolderManager;
        // The long session's screen state and the window's page; without
        // them the home page shows.
        const LongSessionViewModel* screen = nullptr;
        const WorkbenchNavigation* navigation = nullptr;
        // The interface language; Simplified Chinese when none is given.
        std::function<AppLanguage()> language;
    };

    // What the folder manager reports to the part of the workbench that
    // opened it. The window is removed on its close request before
    // `onRequestClose` runs.
    struct FolderManagerCallbacks {
        std::function<void(const QString& name)> onSelectFolder;
        std::function<void()> onArchiveChanged;
        std::function<void(const QString& oldName, const QString& newName)> onFolderRenamed;
        std::function<void(const QStringList& names)> onFolderReordered;
        std::function<void()> onRequestClose;
    };

    explicit LongSessionWorkbenchView(Dependencies dependencies, QWidget* parent = nullptr);
    ~LongSessionWorkbenchView() override;

    // The settings view shown now; null while the home page shows.
    SettingsView* embeddedSettingsOverlay() const;
    QWidget* homeView() const { return m_home; }
    QWidget* pageArea() const { return m_page; }
    // The open record's two columns; shown on the workspace page.
    LongSessionWorkspaceColumns* workspaceColumns() const { return m_columns; }
    // What goes into the window's strip: the document title bar (52 points)
    // or the recording controls (40); null without a screen state.
    LongSessionDocumentTitlebar* documentTitlebar() const { return m_documentTitlebar; }
    QWidget* recordingControls() const { return m_recordingControls; }
    LongSessionWorkbenchState& state() const { return *m_state; }
    // The bridges of the raw transcript's and the AI draft's editors.
    VelmoraFormattedTextBridge& rawFormatBridge() const { return *m_rawFormatBridge; }
    VelmoraFormattedTextBridge& structuredFormatBridge() const { return *m_structuredFormatBridge; }
    // The notices at the bottom: the update message and the move result.
    void setUpdateNotice(std::optional<QString> message);
    QLabel* updateNotice() const { return m_updateNotice; }
    QLabel* moveNotice() const { return m_moveNotice; }
    // Whether an overlay keeps the page from taking input now.
    bool isPageBlocked() const;

    // Lays the folder manager over the workbench, opened on `start` (the
    // folder asked for, the workbench's folder names, the history's counts
    // per folder, whether on the new-folder page). One at a time: a manager
    // already shown stays.
    void showEmbeddedFolderManagerOverlay(
        LongSessionFolderManagerModel::Start start, FolderManagerCallbacks callbacks);
    // The folder manager shown now; null otherwise.
    LongSessionFolderManagerView* embeddedFolderManagerOverlay() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncSettingsOverlay();
    // Raises the layers in their order and blocks the page under a blocking
    // overlay.
    void restack();
    void layoutLayers();
    // Shows the page the screen state and the window's page call for.
    void refreshSurface();

    Dependencies m_dependencies;
    LongSessionWorkbenchState* m_state = nullptr;
    VelmoraFormattedTextBridge* m_rawFormatBridge = nullptr;
    VelmoraFormattedTextBridge* m_structuredFormatBridge = nullptr;
    QWidget* m_page = nullptr;
    QWidget* m_home = nullptr;
    LongSessionWorkspaceColumns* m_columns = nullptr;
    LongSessionDocumentTitlebar* m_documentTitlebar = nullptr;
    QWidget* m_recordingControls = nullptr;
    LongSessionTitlebarAccessory* m_documentStrip = nullptr;
    LongSessionTitlebarAccessory* m_recordingStrip = nullptr;
    QLabel* m_updateNotice = nullptr;
    QLabel* m_moveNotice = nullptr;
    QPointer<SettingsView> m_settingsView;
    std::optional<QUuid> m_shownRequest;
    QPointer<LongSessionFolderManagerOverlay> m_folderManager;
};

} // namespace velmora
