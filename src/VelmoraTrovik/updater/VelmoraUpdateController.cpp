#include "VelmoraTrovik/updater/VelmoraUpdateController.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"
#include "VelmoraTrovik/updater/VelmoraUpdateL10n.h"

#include <QPointer>

namespace velmora {

namespace {

Clock::Duration nanoseconds(quint64 count)
{
    return std::chrono::nanoseconds(qint64(count));
}

// The download page as the failure text names it: host and path, without
// the scheme and without a trailing "/".
QString downloadPageText(const QUrl& page)
{
    QString text = page.host() + page.path();
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace

VelmoraUpdateController::VelmoraUpdateController(
    Clock& clock, GateFileManager& files, Operations operations, QObject* parent)
    : QObject(parent), m_clock(clock), m_files(files), m_operations(std::move(operations))
{
}

VelmoraUpdateController::~VelmoraUpdateController()
{
    cancelDeferredInstall();
}

bool VelmoraUpdateController::isNewer(
    const VelmoraInstallableRelease& release, const VelmoraReleaseVersion& installed)
{
    const std::optional<qint64> feedBuild = release.expectedBuild;
    const std::optional<qint64> installedBuild = installed.build();
    // The build decides first: a release built no later than the installed
    // one is not newer, whatever its version says.
    if (feedBuild && installedBuild && *installedBuild >= *feedBuild)
        return false;
    const int order
        = VelmoraReleaseVersion::compareComponents(release.version.components(), installed.components());
    if (order != 0)
        return order > 0;
    return feedBuild && installedBuild.value_or(0) < *feedBuild;
}

// ---- Published state

void VelmoraUpdateController::setAvailableRelease(std::optional<VelmoraInstallableRelease> release)
{
    // The place is looked at with every offer: a folder put right since
    // the last check takes the next release.
    std::optional<VelmoraInstallLocationProblem> problem;
    if (release && m_operations.installLocationProblem)
        problem = m_operations.installLocationProblem();
    if (m_installLocationProblem != problem) {
        m_installLocationProblem = problem;
        Q_EMIT installLocationProblemChanged();
    }
    if (m_availableRelease == release)
        return;
    m_availableRelease = std::move(release);
    Q_EMIT availableReleaseChanged();
}

void VelmoraUpdateController::setIsChecking(bool checking)
{
    if (m_isChecking == checking)
        return;
    m_isChecking = checking;
    Q_EMIT isCheckingChanged(checking);
}

void VelmoraUpdateController::setIsDownloading(bool downloading)
{
    if (m_isDownloading == downloading)
        return;
    m_isDownloading = downloading;
    Q_EMIT isDownloadingChanged(downloading);
}

void VelmoraUpdateController::setIsRestarting(bool restarting)
{
    if (m_isRestarting != restarting) {
        m_isRestarting = restarting;
        Q_EMIT isRestartingChanged(restarting);
    }
    syncDerivedFlags();
}

void VelmoraUpdateController::setStatusMessage(std::optional<QString> message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = std::move(message);
    Q_EMIT statusMessageChanged();
}

void VelmoraUpdateController::setManualCheckOutcome(std::optional<CheckOutcome> outcome)
{
    if (m_manualCheckOutcome == outcome)
        return;
    m_manualCheckOutcome = std::move(outcome);
    Q_EMIT manualCheckOutcomeChanged();
}

void VelmoraUpdateController::syncDerivedFlags()
{
    const bool working = m_isDownloading || m_isRestarting;
    if (m_isWorking != working) {
        m_isWorking = working;
        Q_EMIT isWorkingChanged(working);
    }
    const bool ready = !working && m_cachedPreparedUpdate.has_value();
    if (m_isReadyToRestart != ready) {
        m_isReadyToRestart = ready;
        Q_EMIT isReadyToRestartChanged(ready);
    }
}

void VelmoraUpdateController::showBriefStatus(const QString& text, quint64 nanoseconds)
{
    setStatusMessage(text);
    // Clears only its own text, and never while work shows its own line.
    m_clock.callAfter(velmora::nanoseconds(nanoseconds), this, [this, text] {
        if (m_statusMessage == text && !m_isWorking)
            setStatusMessage(std::nullopt);
    });
}

void VelmoraUpdateController::presentToast(const QString& text, double seconds)
{
    if (m_operations.presentToast)
        m_operations.presentToast(text, seconds);
}

// ---- The held prepared update

void VelmoraUpdateController::cancelDeferredInstall()
{
    if (!m_deferredInstallTask)
        return;
    m_deferredInstallTask->cancel();
    m_deferredInstallTask.reset();
}

bool VelmoraUpdateController::deferredInstallIsCurrent(quint64 generation) const
{
    return m_deferredInstallTask && m_deferredGeneration == generation;
}

void VelmoraUpdateController::discardHeldUpdate()
{
    cancelDeferredInstall();
    if (m_cachedPreparedUpdate) {
        // Dropped before the files go, so nothing sees a held update whose
        // staging is being removed.
        const VelmoraPreparedUpdate prepared = std::move(m_cachedPreparedUpdate->prepared);
        m_cachedPreparedUpdate.reset();
        VelmoraReleaseUpdater::cleanupPreparedUpdate(prepared, m_files);
        // The line still shown speaks of the update just dropped ("… is
        // ready", "… waits for this recording"): it goes with it.
        if (!m_isWorking)
            setStatusMessage(std::nullopt);
    }
    syncDerivedFlags();
}

void VelmoraUpdateController::discardUncommittedPreparedUpdate()
{
    discardHeldUpdate();
}

void VelmoraUpdateController::offer(const VelmoraInstallableRelease& release)
{
    if (m_cachedPreparedUpdate && m_cachedPreparedUpdate->release != release)
        discardHeldUpdate();
    setAvailableRelease(release);
}

// ---- Checks

QCoro::Task<VelmoraUpdateController::LatestResult> VelmoraUpdateController::fetchLatest() const
{
    // A copy: the operation outlives this controller while it runs.
    const auto latest = m_operations.latestRelease;
    if (!latest)
        co_return std::unexpected(VelmoraUpdateError::invalidResponse);
    LatestResult fetched = co_await latest();
    co_return fetched;
}

void VelmoraUpdateController::refreshIfNeeded()
{
    if (m_isChecking || m_isWorking)
        return;
    const Clock::TimePoint now = m_clock.monotonicNow();
    if (m_lastCheck && now - *m_lastCheck < kAutomaticCheckInterval)
        return;
    setIsChecking(true);
    m_lastCheck = now;
    (void)runAutomaticCheck();
}

QCoro::Task<> VelmoraUpdateController::runAutomaticCheck()
{
    QPointer<VelmoraUpdateController> self(this);
    const LatestResult fetched = co_await fetchLatest();
    if (!self)
        co_return;
    // A failed feed request and an unreadable installed version are silent
    // here: the offer, the outcome and the held update stay as they are.
    const std::optional<VelmoraReleaseVersion> installed
        = fetched && m_operations.installedVersion ? m_operations.installedVersion() : std::nullopt;
    if (fetched && installed) {
        if (isNewer(*fetched, *installed)) {
            offer(*fetched);
            setManualCheckOutcome(CheckOutcome::available(fetched->version.label()));
        } else {
            discardHeldUpdate();
            setAvailableRelease(std::nullopt);
        }
    }
    setIsChecking(false);
}

QCoro::Task<> VelmoraUpdateController::checkForUpdatesNow()
{
    if (m_isChecking || m_isWorking)
        co_return;
    setIsChecking(true);
    m_lastCheck = m_clock.monotonicNow();
    setManualCheckOutcome(std::nullopt);

    QPointer<VelmoraUpdateController> self(this);
    const LatestResult fetched = co_await fetchLatest();
    if (!self)
        co_return;
    if (!fetched) {
        setManualCheckOutcome(CheckOutcome::failed());
        setIsChecking(false);
        co_return;
    }
    const std::optional<VelmoraReleaseVersion> installed
        = m_operations.installedVersion ? m_operations.installedVersion() : std::nullopt;
    if (!installed) {
        // Nothing to compare with reads as up to date, with the feed's
        // version.
        discardHeldUpdate();
        setAvailableRelease(std::nullopt);
        setManualCheckOutcome(CheckOutcome::upToDate(fetched->version.label()));
    } else if (isNewer(*fetched, *installed)) {
        offer(*fetched);
        setManualCheckOutcome(CheckOutcome::available(fetched->version.label()));
    } else {
        discardHeldUpdate();
        setAvailableRelease(std::nullopt);
        setManualCheckOutcome(CheckOutcome::upToDate(installed->label()));
    }
    setIsChecking(false);
}

// ---- Install request and download

void VelmoraUpdateController::installAvailableUpdate(AppLanguage language)
{
    if (!m_availableRelease || m_isWorking)
        return;
    const VelmoraInstallableRelease release = *m_availableRelease;
    if (m_installLocationProblem) {
        // Nothing is downloaded that could not be put in place.
        showBriefStatus(VelmoraUpdateL10n::cannotInstallHere(language, release.version.label(),
                            *m_installLocationProblem, downloadPageText(m_operations.websiteURL)),
            kFailureStatusNanoseconds);
        return;
    }
    if (m_cachedPreparedUpdate && m_cachedPreparedUpdate->release == release) {
        // The restart button: the held update is routed again, no second
        // download.
        cancelDeferredInstall();
        const CachedPreparedUpdate held = *m_cachedPreparedUpdate;
        handlePreparedReleaseReady(held.release, held.prepared, language);
        return;
    }
    discardHeldUpdate();
    setIsDownloading(true);
    syncDerivedFlags();

    const QString version = release.version.label();
    switch (currentActiveWork()) {
    case ActiveWorkKind::none:
        setStatusMessage(VelmoraUpdateL10n::downloading(language, version));
        break;
    case ActiveWorkKind::shortRecording: {
        const QString text = VelmoraUpdateL10n::downloadingDuringShortRecording(language, version);
        setStatusMessage(text);
        presentToast(text, 3.2);
        break;
    }
    case ActiveWorkKind::longRecording: {
        const QString text = VelmoraUpdateL10n::downloadingDuringLongRecording(language, version);
        setStatusMessage(text);
        presentToast(text, 3.6);
        break;
    }
    }
    (void)runDownload(release, language);
}

QCoro::Task<> VelmoraUpdateController::runDownload(VelmoraInstallableRelease release, AppLanguage language)
{
    QPointer<VelmoraUpdateController> self(this);
    // Outlives the controller, which may be gone after the wait.
    GateFileManager& files = m_files;
    PrepareResult prepared = std::unexpected(VelmoraUpdateError::unexpectedDownload);
    if (const auto download = m_operations.downloadAndPrepare)
        prepared = co_await download(release);
    if (!self) {
        // Nobody is left to hold it.
        if (prepared)
            VelmoraReleaseUpdater::cleanupPreparedUpdate(*prepared, files);
        co_return;
    }
    setIsDownloading(false);
    if (!prepared) {
        syncDerivedFlags();
        // The offer stays, so the user can try again.
        showBriefStatus(VelmoraUpdateL10n::updateFailed(language, downloadPageText(m_operations.websiteURL)),
            kFailureStatusNanoseconds);
        co_return;
    }
    m_cachedPreparedUpdate = CachedPreparedUpdate { release, *prepared };
    syncDerivedFlags();
    handlePreparedReleaseReady(release, *prepared, language);
}

// ---- Deferred install and restart

VelmoraUpdateController::ActiveWorkKind VelmoraUpdateController::currentActiveWork() const
{
    return m_operations.activeWork ? m_operations.activeWork() : ActiveWorkKind::none;
}

void VelmoraUpdateController::handlePreparedReleaseReady(
    const VelmoraInstallableRelease& release, const VelmoraPreparedUpdate& prepared, AppLanguage language)
{
    const QString version = release.version.label();
    switch (currentActiveWork()) {
    case ActiveWorkKind::shortRecording: {
        const QString text = VelmoraUpdateL10n::deferredForShortRecording(language, version);
        setStatusMessage(text);
        presentToast(text, 3.5);
        scheduleDeferredInstall(ActiveWorkKind::shortRecording, language);
        return;
    }
    case ActiveWorkKind::longRecording: {
        const QString text = VelmoraUpdateL10n::deferredForLongRecording(language, version);
        setStatusMessage(text);
        presentToast(text, 4.0);
        scheduleDeferredInstall(ActiveWorkKind::longRecording, language);
        return;
    }
    case ActiveWorkKind::none:
        (void)startInstallAndRestart(prepared, release, language);
        return;
    }
}

void VelmoraUpdateController::scheduleDeferredInstall(ActiveWorkKind initialWork, AppLanguage language)
{
    cancelDeferredInstall();
    TaskHandle handle;
    m_deferredInstallTask = handle;
    const quint64 generation = ++m_deferredGeneration;
    (void)runDeferredInstall(handle, generation, initialWork, language);
}

QCoro::Task<> VelmoraUpdateController::runDeferredInstall(
    TaskHandle handle, quint64 generation, ActiveWorkKind initialWork, AppLanguage language)
{
    QPointer<VelmoraUpdateController> self(this);
    Clock& clock = m_clock;
    // Once long-session activity has been seen the install asks first, even
    // when a short dictation is what ends last.
    bool sawLongSession = initialWork == ActiveWorkKind::longRecording;
    // Every suspension may have let a discard, a newer check or a restart
    // run: each pass re-reads the held update and the restart flag.
    const auto ended
        = [&] { return !self || handle.isCancelled() || !m_cachedPreparedUpdate || m_isRestarting; };
    while (!ended()) {
        const ActiveWorkKind work = currentActiveWork();
        if (work != ActiveWorkKind::none) {
            sawLongSession = sawLongSession || work == ActiveWorkKind::longRecording;
            (void)co_await sleepFor(clock, nanoseconds(kPollIntervalNanoseconds), handle.token());
            continue;
        }
        if (sawLongSession) {
            // Cleared before the alert: a new deferral or the restart's own
            // cancellation must not cancel this wait from here on.
            if (deferredInstallIsCurrent(generation))
                m_deferredInstallTask.reset();
            const QString version = m_cachedPreparedUpdate->release.version.label();
            const bool restart = co_await confirmRestartAfterLongSession(version, language);
            if (ended())
                co_return;
            const CachedPreparedUpdate held = *m_cachedPreparedUpdate;
            if (!restart) {
                showBriefStatus(VelmoraUpdateL10n::readyManualStatus(language, held.release.version.label()),
                    kReadyManualStatusNanoseconds);
            } else if (currentActiveWork() == ActiveWorkKind::none) {
                co_await startInstallAndRestart(held.prepared, held.release, language);
            } else {
                // A recording began while the alert was up: wait again.
                handlePreparedReleaseReady(held.release, held.prepared, language);
            }
            co_return;
        }
        if (kShortSettleNanoseconds > 0)
            (void)co_await sleepFor(clock, nanoseconds(kShortSettleNanoseconds), handle.token());
        if (ended())
            co_return;
        const ActiveWorkKind settled = currentActiveWork();
        if (settled == ActiveWorkKind::none) {
            if (deferredInstallIsCurrent(generation))
                m_deferredInstallTask.reset();
            const CachedPreparedUpdate held = *m_cachedPreparedUpdate;
            co_await startInstallAndRestart(held.prepared, held.release, language);
            co_return;
        }
        // New activity inside the settle pause: back to polling.
        sawLongSession = settled == ActiveWorkKind::longRecording;
    }
}

QCoro::Task<bool> VelmoraUpdateController::confirmRestartAfterLongSession(
    QString version, AppLanguage language)
{
    const auto confirm = m_operations.confirmRestart;
    if (!confirm)
        co_return false;
    co_return co_await confirm(std::move(version), language);
}

QCoro::Task<> VelmoraUpdateController::startInstallAndRestart(
    VelmoraPreparedUpdate prepared, VelmoraInstallableRelease release, AppLanguage language)
{
    if (m_isRestarting)
        co_return;
    cancelDeferredInstall();
    // From here the sequence owns the prepared update.
    m_cachedPreparedUpdate.reset();
    setIsRestarting(true);
    setStatusMessage(VelmoraUpdateL10n::verifyingBeforeRestart(language));

    QPointer<VelmoraUpdateController> self(this);
    // Outlives the controller, which may be gone after the wait.
    GateFileManager& files = m_files;
    const auto evict = m_operations.evictIdleWarmRecognizer;
    if (evict)
        co_await evict();
    if (!self) {
        VelmoraReleaseUpdater::cleanupPreparedUpdate(prepared, files);
        co_return;
    }
    if (currentActiveWork() != ActiveWorkKind::none) {
        // A recording began while the recogniser was being evicted: back
        // off and hold the update again.
        m_cachedPreparedUpdate = CachedPreparedUpdate { release, prepared };
        setIsRestarting(false);
        handlePreparedReleaseReady(release, prepared, language);
        co_return;
    }

    const auto install = m_operations.installAndRestart;
    std::function<void()> onCancelled = [self] {
        if (!self)
            return;
        self->setIsRestarting(false);
        self->setStatusMessage(std::nullopt);
    };
    InstallResult installed;
    if (install) {
        installed = co_await install(std::move(prepared), std::move(onCancelled));
    } else {
        VelmoraReleaseUpdater::cleanupPreparedUpdate(prepared, m_files);
        installed = std::unexpected(VelmoraUpdateError::installationStartFailed);
    }
    if (!self || installed)
        co_return;
    // The install step has removed the prepared files; the offer stays, so
    // the next request downloads again.
    setIsRestarting(false);
    showBriefStatus(VelmoraUpdateL10n::updateFailed(language, downloadPageText(m_operations.websiteURL)),
        kFailureStatusNanoseconds);
}

} // namespace velmora
