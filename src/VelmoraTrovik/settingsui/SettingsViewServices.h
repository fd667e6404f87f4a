#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/designkit/VLWindowSurface.h"
#include "VelmoraTrovik/values/LaunchAtLoginFailureKind.h"
#include "VelmoraTrovik/values/QwenAsrModelVariant.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace velmora {

class Clock;
class NotificationCenter;
class OllamaModelCatalog;
class QwenAsrModelManager;
class ShortRecordArchiveMaintenance;
class UserDefaults;
class VelmoraUpdateController;
class WhisperModelManager;
class WhisperRuntimeManager;

// The four permission states the settings show.
struct SettingsPermissionStates {
    bool accessibility = false;
    bool inputMonitoring = false;
    bool microphone = false;
    bool speechRecognition = false;
    bool operator==(const SettingsPermissionStates&) const = default;
};

// ---- Permissions page ----
// The permissions the settings list, one row each.
enum class SettingsPermission { microphone, speechRecognition, inputMonitoring, accessibility };

// What the settings view uses of the application's long-lived services. The
// application binds them; an operation left empty does nothing (and a
// question left empty answers no), so a service that does not exist yet
// simply stays out.
struct SettingsViewServices {
    // Required.
    NotificationCenter* notifications = nullptr;
    UserDefaults* defaults = nullptr;
    Clock* clock = nullptr;

    // Launch at login.
    struct LaunchAtLogin {
        std::function<bool()> isEnabled;
        // Whether this system lets the application register its login item.
        std::function<bool()> canManageSystemLoginItem;
        std::function<std::optional<LaunchAtLoginFailureKind>()> failure;
        // Registers or unregisters; the outcome shows in isEnabled and failure.
        std::function<void(bool)> setEnabled;
        std::function<void()> openLoginItemsSettings;
        // Re-reads the login item's status (when it can be managed) and clears
        // the failure when it is enabled.
        std::function<void()> refreshStatus;
        // Calls `onChange` whenever the state above changes.
        std::function<QMetaObject::Connection(QObject* context, std::function<void()> onChange)> observe;
    } launchAtLogin;

    std::function<SettingsPermissionStates()> readPermissions;
    // Suspends or resumes the running global shortcut.
    std::function<void(bool)> setHotKeysSuspended;
    // Becoming active: calls `onActive` each time the application does.
    std::function<QMetaObject::Connection(QObject* context, std::function<void()> onActive)>
        observeApplicationActive;

    // Records sync: refresh the cloud-library prompt.
    std::function<void()> refreshCloudLibraryPromptIfNeeded;
    // ---- History page ----
    // The records sync controller's published state the page reads.
    struct RecordsSync {
        // Sync is committed and active.
        std::function<bool()> isEnabled;
        // The user asked for sync; it may not be committed yet.
        std::function<bool()> prefersSyncEnabled;
        // A switch on or off is running.
        std::function<bool()> isBusy;
        // The outcome of the last switch, ready to show.
        std::function<std::optional<QString>()> notice;
        // The cloud drive already holds a records library.
        std::function<bool()> hasDetectedExistingCloudLibrary;
        // The three switches; each returns at once and shows its progress
        // through the state above.
        std::function<void()> enable;
        std::function<void()> disableKeepingLocalCopy;
        std::function<void()> disableBeforeFirstCommit;
        // Calls `onChange` whenever the state above changes.
        std::function<QMetaObject::Connection(QObject* context, std::function<void()> onChange)> observe;
    } recordsSync;
    // The short-record archive the page shows, moves and clears; null where
    // the application has none. It must outlive the view.
    ShortRecordArchiveMaintenance* shortRecordArchive = nullptr;

    // Whether the desktop composites windows, for the frameless sheets; an
    // empty record stands for a desktop that does.
    VLCompositing compositing;
    // Short-record archive: rename the day files for a language.
    std::function<void(AppLanguage)> enqueueReconcileDocumentName;
    std::function<bool()> qwenAsrIsReady;
    // Runs on a worker thread: whether a Whisper binary can be resolved.
    std::function<bool()> resolveWhisperBinary;
    std::function<void(const QList<WhisperModelTier>&)> verifyInstalledWhisperModels;
    // The view's own Ollama model catalog: refresh its list for a base URL.
    std::function<void(const QString& baseURL)> refreshOllamaCatalog;

    // The local model managers the recognition, quality and structure pages
    // drive. Null where the application has none.
    struct Models {
        WhisperModelManager* whisperModels = nullptr;
        WhisperRuntimeManager* whisperRuntime = nullptr;
        QwenAsrModelManager* qwenModels = nullptr;
        OllamaModelCatalog* ollamaCatalog = nullptr;
    } models;

    // ---- Recognition page ----
    // What the recognition page asks of the machine about Qwen.
    struct Recognition {
        // A Qwen build has usable weights on disk.
        std::function<bool(QwenAsrModelVariant)> qwenModelInstalled;
        // An interpreter for Qwen recognition is found.
        std::function<bool()> qwenPythonFound;
        // No Qwen runtime tools are found and none can be set up on this
        // machine (no complete set of pinned packages for its processor).
        std::function<bool()> qwenSetupUnsupported;

        // The real checks of this machine and the user's folders.
        static Recognition standard();
    } recognition;
    // ---- Local model actions ----
    // A question with a cancel and a confirm button.
    struct ConfirmationAlert {
        AppLanguage language = AppLanguage::en;
        QString message;
        QString informativeText;
        QString cancelTitle;
        QString confirmTitle;
    };
    // Shows the alert window-modal on the window of `anchor` and resumes
    // once it closes: true only when the confirm button was chosen.
    std::function<QCoro::Task<bool>(QWidget* anchor, ConfirmationAlert alert)> confirmWindowModal;

    // The self-updater.
    std::function<void()> refreshUpdatesIfNeeded;
    std::function<bool()> hasAvailableRelease;
    std::function<QString()> installedDisplayVersion;
    // The update controller the Contact & Privacy page shows and drives, and
    // the maker's download page; null and empty in a build without a release
    // source.
    VelmoraUpdateController* updates = nullptr;
    QUrl downloadPage;

    // ---- Permissions page ----
    // The desktop's settings page of a permission. A permission the desktop
    // has no page for (nothing there could change it) has no open button.
    struct PermissionPages {
        std::function<bool(SettingsPermission)> exists;
        // Tries the page's locations in order; nothing shows when none opens.
        std::function<void(SettingsPermission)> open;
    } permissionPages;
};

} // namespace velmora
