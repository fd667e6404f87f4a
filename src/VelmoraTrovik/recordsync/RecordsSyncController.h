#pragma once

#include "VelmoraTrovik/records/bridge/RecordsRootTransition.h"
#include "VelmoraTrovik/recordsync/RecordPresentationIndexBridge.h"
#include "VelmoraTrovik/recordsync/RecordsLibraryCopy.h"

#include "VelmoraRecords/document/LibraryTypes.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/RootAccess.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class Clock;
class CloudDriveObservation;
class GateFileManager;
class LearnedCorrectionStore;
class NotificationCenter;
class ProductSessionLease;
class RecordFolderConfigurationBridge;
class RecordLexiconBridge;
class RecordLibraryHandle;
class UserDefaults;
struct CloudDrive;

// The one object that moves the records library between a local folder and
// the cloud drive's container folder ("sync on"), and, while sync is on,
// watches that library: after every change it lets the folder and lexicon
// bridges run a pass and tells its listener. It also keeps the desktop entry
// pointing at the active root, publishes the presentation index into the
// cloud library, offers an existing cloud library and reacts to a change of
// the drive's account.
//
// A switch copies the whole library to the other root through the library
// copy, and commits only once the copy is proven complete: under both archive
// locks, taken without waiting (a held lock refuses the switch as busy), it
// writes the records-sync keys. A failed switch leaves the keys, the records
// at the source and `isEnabled` as they were.
//
// Main thread only; the copy and every blocking file or library call run on
// workers and are awaited. The references in the environment must outlive
// the controller.
class RecordsSyncController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool prefersSyncEnabled READ prefersSyncEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY stateChanged)
    Q_PROPERTY(QString notice READ noticeText NOTIFY stateChanged)
    Q_PROPERTY(bool hasDetectedExistingCloudLibrary READ hasDetectedExistingCloudLibrary NOTIFY stateChanged)

public:
    using LibraryFactory = std::function<Result<std::shared_ptr<RecordLibraryHandle>>()>;
    struct Detection {
        QString scope;
        bool hasExistingRecords = false;
    };
    using CloudLibraryDetector = std::function<QCoro::Task<std::optional<Detection>>()>;
    using DefaultBootstrapRunner = std::function<QCoro::Task<>()>;

    static inline const QString dismissalKeyPrefix
        = QStringLiteral("records.iCloud.existingLibraryPromptDismissed.v1.");
    static inline const QString shortRecordRootKey = QStringLiteral("shortRecordArchiveRootPath");

    struct Environment {
        UserDefaults& defaults;
        const CloudDrive& drive;
        GateFileManager& files;
        Clock& clock;
        NotificationCenter& notifications;
        LearnedCorrectionStore& learnedStore;
        const ProductSessionLease& lease;
        const RecordsRootTransition::ActivityProbe& activity;
        // The application's data folder ("Velmora"): "Records Migration",
        // "Local Records/Default" and the local copies of a switch-off.
        QString supportRoot;
        // The long-session base folder.
        QString sessionsBaseDirectory;
        // "Velmora Records" in the desktop folder; none without one.
        std::function<std::optional<QString>()> desktopRecords;
        // The short-record root the settings name.
        std::function<Result<QString>()> shortRecordRoot;
        // The reconcile pass over the new root after a committed switch-on;
        // blocking, run on a worker.
        std::function<void()> reconcileAfterSwitchOn;
        RecordPresentationIndexBridge::SnapshotLoader snapshotLoader;
        RecordsMigrationPlan::StarterGuide starterGuide;
        // The system's preferred languages, most preferred first.
        std::function<QStringList()> preferredLanguages;
        RootAccessOptions rootAccess = {};
        // Replacements that let the controller run without a drive; when a
        // factory is given no bridges are made and nothing is published.
        LibraryFactory libraryFactory = {};
        CloudLibraryDetector cloudLibraryDetector = {};
        DefaultBootstrapRunner defaultBootstrapRunner = {};
    };

    explicit RecordsSyncController(Environment environment, QObject* parent = nullptr);
    ~RecordsSyncController() override;

    bool isEnabled() const { return m_isEnabled; }
    // The start-up and the first default-root bootstrap, while they are
    // known; the workbench's starter folders wait for both.
    const std::optional<TaskHandle>& startupBootstrapTask() const { return m_startupBootstrapTask; }
    const std::optional<TaskHandle>& initialDefaultBootstrapTask() const
    {
        return m_initialDefaultBootstrapTask;
    }
    bool prefersSyncEnabled() const { return m_prefersSyncEnabled; }
    bool isBusy() const { return m_isBusy; }
    const std::optional<QString>& notice() const { return m_notice; }
    QString noticeText() const { return m_notice.value_or(QString()); }
    // The notice an enabling switch leaves once it succeeded.
    static QString enabledNotice(AppLanguage language);
    void setNotice(std::optional<QString> notice);
    bool hasDetectedExistingCloudLibrary() const { return m_hasDetectedExistingCloudLibrary; }
    bool didInitiateEnableFromHomePrompt() const { return m_didInitiateEnableFromHomePrompt; }
    void setDidInitiateEnableFromHomePrompt(bool value);
    const std::optional<QString>& detectedCloudAccountScope() const { return m_detectedCloudAccountScope; }
    // Whether a monitoring task was started and not cleared by a switch.
    bool hasEventTask() const { return m_eventTask.has_value(); }
    bool isObservingAccount() const { return m_accountObserver != nullptr; }

    // ---- Start-up, monitoring and publication ----

    // Runs `operation` as one task; a second call cancels the first.
    void scheduleStartupBootstrap(std::function<QCoro::Task<>(CancellationToken)> operation);
    // The quit: cancels the start-up task, whose file work stops at its next
    // item. Returns at once; nothing when none runs.
    void cancelStartupBootstrap();
    // Switches sync on unless it is on or the user declined it; concurrent
    // callers share one switch-on.
    QCoro::Task<> bootstrapDefaultSyncIfNeeded(bool silentWhenAccountUnavailable);
    // Keeps `onChange` and, while sync is on, watches the cloud library.
    void startMonitoring(std::function<void()> onChange);
    void ensureDesktopEntry(bool afterCommittedTransition);
    QCoro::Task<> publishPresentationIndexIfEnabled(QString sessionsDirectory);

    // ---- Switching ----

    void enable();
    void disableBeforeFirstCommit();
    void disableKeepingLocalCopy();

    // ---- The existing-library offer ----

    void refreshAvailableCloudLibraryPromptIfNeeded();
    void dismissCloudLibraryPrompt();
    // Whether the folder holds a records library or any record; any thread.
    static bool directoryContainsExistingCloudRecords(const QString& directory);

    // The interface language for titles: "appLanguage" of the defaults, else
    // the first preferred language that decides, else English.
    static AppLanguage resolvedLanguage(const std::optional<QString>& appLanguage, const QStringList& preferred);

Q_SIGNALS:
    void stateChanged();

private:
    struct Bridges;
    struct IndexPublisher;
    struct Monitor;

    QCoro::Task<> performEnable(bool silentAccountUnavailable, bool silentSuccessNotice, CancellationToken token);
    void didCommitEnabledLibrary(bool silentSuccessNotice);
    QCoro::Task<> runDisableKeepingLocalCopy();
    Result<void> commitUnderLocks(const RecordsLibraryMigration::CopyReceipt& receipt,
        const RecordsLibraryMigration::ValidateContext& identityCheck, const std::function<void()>& writeKeys);
    QCoro::Task<> runMonitor(std::shared_ptr<RecordLibraryHandle> library, std::shared_ptr<Monitor> monitor,
        CancellationToken token);
    QCoro::Task<> requestDownloads(std::shared_ptr<RecordLibraryHandle> library,
        std::vector<RecordSummary> summaries, std::shared_ptr<Monitor> monitor);
    QCoro::Task<> synchronizeBridges();
    // One pass of the settings files over a root that just became active,
    // after the record folders of `sourceRoot` were made there.
    QCoro::Task<> writeSettingsFiles(LibraryLocation location, QString sourceRoot, bool withIndex);
    void endMonitoring(const std::shared_ptr<RecordLibraryHandle>& library);
    void stopBridges();
    void stopObservingLater(std::shared_ptr<RecordLibraryHandle> library);
    void observeAccountChanges();
    QCoro::Task<> handleAccountChange();
    void callOnChange();
    std::optional<QByteArray> identity() const;
    std::optional<QString> defaultLocalRoot() const;
    AppLanguage language() const;
    QString accountUnavailableMessage() const;
    QString errorNotice(const Error& error) const;
    void setBusy(bool busy);
    void changed() { Q_EMIT stateChanged(); }

    Environment m_env;
    RecordsLibraryCopy m_copy;

    bool m_isEnabled = false;
    bool m_prefersSyncEnabled = false;
    bool m_isBusy = false;
    std::optional<QString> m_notice;
    bool m_hasDetectedExistingCloudLibrary = false;
    bool m_didInitiateEnableFromHomePrompt = false;

    std::optional<TaskHandle> m_eventTask;
    std::shared_ptr<Monitor> m_monitor;
    std::optional<TaskHandle> m_startupBootstrapTask;
    std::optional<TaskHandle> m_initialDefaultBootstrapTask;
    std::optional<TaskHandle> m_cloudPromptCheckTask;
    std::optional<QString> m_detectedCloudAccountScope;
    std::shared_ptr<RecordLibraryHandle> m_monitoredLibrary;
    std::function<void()> m_onChange;
    std::unique_ptr<CloudDriveObservation> m_accountObserver;
    std::unique_ptr<Bridges> m_bridges;
    // The one-pass bridges over a root a switch just made active.
    std::unique_ptr<Bridges> m_transitionBridges;
};

} // namespace velmora
