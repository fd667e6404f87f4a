#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/updater/VelmoraInstallLocationProblem.h"
#include "VelmoraTrovik/updater/VelmoraInstallableRelease.h"
#include "VelmoraTrovik/updater/VelmoraPreparedUpdate.h"
#include "VelmoraTrovik/updater/VelmoraReleaseVersion.h"
#include "VelmoraTrovik/updater/VelmoraUpdateError.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <optional>

namespace velmora {

class GateFileManager;

// The self-updater's state and the one place that drives it: when the
// release feed is asked, whether its answer is newer than the running
// application, when a release is downloaded and prepared, when the prepared
// update is installed, and the one status line the user sees.
//
// A prepared update is installed only while the activity test finds no
// recording and none of its delivery, saving, transcription or analysis:
// after a short dictation it installs on its own once the dictation has
// ended and a settle pause has passed; after a long session it asks first.
// While the install-and-restart sequence runs, isRestarting() is true and
// the recording entry points refuse to start.
//
// Nothing is persisted: a new process knows no release, no outcome and no
// check time. Every wait and timer runs on the injected clock. Main thread
// only; the checks, the download, the deferred wait and the brief-status
// timers are coroutines and timers bound to it.
class VelmoraUpdateController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY isDownloadingChanged)
    Q_PROPERTY(bool isRestarting READ isRestarting NOTIFY isRestartingChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(bool isReadyToRestart READ isReadyToRestart NOTIFY isReadyToRestartChanged)
    Q_PROPERTY(QString statusMessage READ statusMessageText NOTIFY statusMessageChanged)

public:
    // What the user is busy with, as the activity test answers.
    enum class ActiveWorkKind { none, shortRecording, longRecording };

    // What the settings window shows next to its check button.
    struct CheckOutcome {
        enum class Kind { upToDate, available, failed };
        Kind kind = Kind::failed;
        // The version label; empty for `failed`.
        QString version;

        static CheckOutcome upToDate(QString version) { return { Kind::upToDate, std::move(version) }; }
        static CheckOutcome available(QString version) { return { Kind::available, std::move(version) }; }
        static CheckOutcome failed() { return { Kind::failed, {} }; }

        bool operator==(const CheckOutcome&) const = default;
    };

    // The one prepared update held, with the release it was made from.
    struct CachedPreparedUpdate {
        VelmoraInstallableRelease release;
        VelmoraPreparedUpdate prepared;
    };

    using LatestResult = std::expected<VelmoraInstallableRelease, VelmoraUpdateFailure>;
    using PrepareResult = std::expected<VelmoraPreparedUpdate, VelmoraUpdateFailure>;
    using InstallResult = std::expected<void, VelmoraUpdateFailure>;

    // What the controller asks of the rest of the application. An empty
    // operation has nothing to give: no release (the check fails), no
    // installed version, a failed download or install, no activity, no
    // toast, a declined restart, nothing to evict.
    struct Operations {
        // The newest release the feed offers.
        std::function<QCoro::Task<LatestResult>()> latestRelease;
        // The running application's version with its build; none when it
        // cannot be read.
        std::function<std::optional<VelmoraReleaseVersion>()> installedVersion;
        // What keeps the installed folder from taking an update in place;
        // none when it can (and when the operation is empty).
        std::function<std::optional<VelmoraInstallLocationProblem>()> installLocationProblem = {};
        // Downloads, verifies and stages the release.
        std::function<QCoro::Task<PrepareResult>(VelmoraInstallableRelease release)> downloadAndPrepare;
        // Hands the prepared update to graceful quit and asks the
        // application to quit. `onCancelled` runs on the main thread when
        // the hand-off is dropped after this returned (the quit cancelled),
        // once its files are removed. On failure the prepared update has
        // already been cleaned up.
        std::function<QCoro::Task<InstallResult>(
            VelmoraPreparedUpdate prepared, std::function<void()> onCancelled)>
            installAndRestart;
        // The activity test.
        std::function<ActiveWorkKind()> activeWork;
        // The application's transient notice, shown beside the status line.
        std::function<void(const QString& text, double seconds)> presentToast;
        // The alert after a long session: true when the user chose to
        // restart now.
        std::function<QCoro::Task<bool>(QString version, AppLanguage language)> confirmRestart;
        // Stops the idle warm recogniser and waits until its program has
        // exited.
        std::function<QCoro::Task<>()> evictIdleWarmRecognizer;
        // The maker's download page, named in the failure text.
        QUrl websiteURL;
    };

    // Automatic checks closer together than this start none.
    static constexpr Clock::Duration kAutomaticCheckInterval = std::chrono::seconds(300);
    // Pause after a short dictation ends before the install starts.
    static constexpr quint64 kShortSettleNanoseconds = 1'000'000'000;
    // How often a waiting install asks whether the activity has ended.
    static constexpr quint64 kPollIntervalNanoseconds = 150'000'000;
    // How long a download or install failure and the manual-restart hint
    // stay.
    static constexpr quint64 kFailureStatusNanoseconds = 5'000'000'000;
    static constexpr quint64 kReadyManualStatusNanoseconds = 6'000'000'000;

    // A prepared update it drops goes through the deletion gate over
    // `files`, which outlives the controller.
    VelmoraUpdateController(
        Clock& clock, GateFileManager& files, Operations operations, QObject* parent = nullptr);
    ~VelmoraUpdateController() override;

    // The release the last successful check found newer than the running
    // application.
    const std::optional<VelmoraInstallableRelease>& availableRelease() const { return m_availableRelease; }
    // Why the offered release cannot install here, found when it was
    // offered; none without an offer or when it can. Such an offer is shown
    // with its reason and never downloaded.
    const std::optional<VelmoraInstallLocationProblem>& installLocationProblem() const
    {
        return m_installLocationProblem;
    }
    bool isChecking() const { return m_isChecking; }
    bool isDownloading() const { return m_isDownloading; }
    // True while the application quits to finish an update.
    bool isRestarting() const { return m_isRestarting; }
    // A download or the restart sequence is running.
    bool isWorking() const { return m_isWorking; }
    // A prepared update is held and nothing is working.
    bool isReadyToRestart() const { return m_isReadyToRestart; }
    const std::optional<QString>& statusMessage() const { return m_statusMessage; }
    QString statusMessageText() const { return m_statusMessage.value_or(QString()); }
    const std::optional<CheckOutcome>& manualCheckOutcome() const { return m_manualCheckOutcome; }
    const std::optional<CachedPreparedUpdate>& cachedPreparedUpdate() const { return m_cachedPreparedUpdate; }
    // A deferred install is waiting for the activity to end.
    bool hasDeferredInstall() const { return m_deferredInstallTask.has_value(); }

    // Starts an automatic check unless one is running, the controller is
    // working, or the last check started less than five minutes ago.
    void refreshIfNeeded();
    // The check the user asked for: no throttle; returns once its outcome
    // is published. Does nothing while a check runs or while working.
    QCoro::Task<> checkForUpdatesNow();
    // Installs the offered release, in `language`'s texts: the held
    // prepared update of that release at once, or after a new download.
    // Does nothing without an offered release or while working; for a
    // release that cannot install here it only shows why, briefly.
    void installAvailableUpdate(AppLanguage language);
    // Stops a waiting deferred install and drops and cleans up the held
    // prepared update.
    void discardUncommittedPreparedUpdate();

    // Sets the flag the recording entry points read; the install sequence
    // sets and clears it itself.
    void setIsRestarting(bool restarting);

    // Whether `release` is newer than `installed`: a feed build at or below
    // the installed build never is; otherwise the higher version wins, and
    // equal versions only by a higher feed build.
    static bool isNewer(const VelmoraInstallableRelease& release, const VelmoraReleaseVersion& installed);

Q_SIGNALS:
    // Sent after installLocationProblemChanged when both change.
    void availableReleaseChanged();
    void installLocationProblemChanged();
    void isCheckingChanged(bool checking);
    void isDownloadingChanged(bool downloading);
    void isRestartingChanged(bool restarting);
    void isWorkingChanged(bool working);
    void isReadyToRestartChanged(bool ready);
    void statusMessageChanged();
    void manualCheckOutcomeChanged();

private:
    void setAvailableRelease(std::optional<VelmoraInstallableRelease> release);
    void setIsChecking(bool checking);
    void setIsDownloading(bool downloading);
    void setStatusMessage(std::optional<QString> message);
    void setManualCheckOutcome(std::optional<CheckOutcome> outcome);
    void syncDerivedFlags();
    void showBriefStatus(const QString& text, quint64 nanoseconds);
    void presentToast(const QString& text, double seconds);
    void discardHeldUpdate();
    void cancelDeferredInstall();
    // Applies a fetched release found newer: a held update of another
    // release goes.
    void offer(const VelmoraInstallableRelease& release);

    QCoro::Task<LatestResult> fetchLatest() const;
    QCoro::Task<> runAutomaticCheck();
    QCoro::Task<> runDownload(VelmoraInstallableRelease release, AppLanguage language);
    ActiveWorkKind currentActiveWork() const;
    void handlePreparedReleaseReady(const VelmoraInstallableRelease& release,
        const VelmoraPreparedUpdate& prepared, AppLanguage language);
    void scheduleDeferredInstall(ActiveWorkKind initialWork, AppLanguage language);
    QCoro::Task<> runDeferredInstall(
        TaskHandle handle, quint64 generation, ActiveWorkKind initialWork, AppLanguage language);
    QCoro::Task<bool> confirmRestartAfterLongSession(QString version, AppLanguage language);
    QCoro::Task<> startInstallAndRestart(
        VelmoraPreparedUpdate prepared, VelmoraInstallableRelease release, AppLanguage language);
    bool deferredInstallIsCurrent(quint64 generation) const;

    Clock& m_clock;
    GateFileManager& m_files;
    const Operations m_operations;

    std::optional<VelmoraInstallableRelease> m_availableRelease;
    std::optional<VelmoraInstallLocationProblem> m_installLocationProblem;
    bool m_isChecking = false;
    bool m_isDownloading = false;
    bool m_isRestarting = false;
    bool m_isWorking = false;
    bool m_isReadyToRestart = false;
    std::optional<QString> m_statusMessage;
    std::optional<CheckOutcome> m_manualCheckOutcome;

    std::optional<Clock::TimePoint> m_lastCheck;
    std::optional<CachedPreparedUpdate> m_cachedPreparedUpdate;
    // The running deferred-install wait, and the count that tells a wait
    // replaced meanwhile from the current one.
    std::optional<TaskHandle> m_deferredInstallTask;
    quint64 m_deferredGeneration = 0;
};

} // namespace velmora
