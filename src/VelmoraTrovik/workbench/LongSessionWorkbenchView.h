#pragma once

#include "VelmoraTrovik/settingsui/SettingsViewServices.h"
#include "VelmoraTrovik/values/SettingsOverlayRequest.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerModel.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;

namespace velmora {

class AppSettings;
class LongSessionFolderManagerOverlay;
class LongSessionFolderManagerView;
class SettingsView;

// The workbench window's content. While the router holds a settings request
// it shows a settings view over the home page: a new one for every request
// (a new id), embedded, opened at the request's destination. When the
// request is withdrawn the home page shows again. The record folder manager
// is laid over the whole view on request. Main thread only.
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

    // Lays the folder manager over the workbench, opened on `start` (the
    // folder asked for, the workbench's folder names, the history's counts
    // per folder, whether on the new-folder page). One at a time: a manager
    // already shown stays.
    void showEmbeddedFolderManagerOverlay(LongSessionFolderManagerModel::Start start, FolderManagerCallbacks callbacks);
    // The folder manager shown now; null otherwise.
    LongSessionFolderManagerView* embeddedFolderManagerOverlay() const;

private:
    void syncSettingsOverlay();

    Dependencies m_dependencies;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_home = nullptr;
    QPointer<SettingsView> m_settingsView;
    std::optional<QUuid> m_shownRequest;
    QPointer<LongSessionFolderManagerOverlay> m_folderManager;
};

} // namespace velmora
