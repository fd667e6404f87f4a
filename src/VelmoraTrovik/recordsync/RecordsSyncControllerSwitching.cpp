/*
 * Switches sync on and off by copying the records library to the other root and then changing the
 * stored keys that name the active one. Both directions check that nothing is recording, pin the
 * drive's account, and hand the copy a commit step that writes the keys under the archive locks.
 * After a commit the new root gets its settings files, and only then is the switch reported as
 * finished. `m_isBusy` is set before either task starts and cleared at its end, which keeps the
 * two switches from overlapping. After each wait the coroutines check that the controller still
 * exists before touching its members.
 */
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"

#include "VelmoraTrovik/recordsync/RecordsSyncControllerInternal.h"

#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

namespace velmora {

namespace {

using SyncError = RecordsSyncConfiguration::SyncError;
using Receipt = RecordsLibraryMigration::CopyReceipt;

QString enableWhileRecordingNotice(AppLanguage language)
{
    return localizedLiteral(language, "请在当前录音结束后启用同步。", "請在目前錄音結束後啟用同步。",
        "Turn on sync after the current recording ends.");
}

QString enableFailedNotice(AppLanguage language)
{
    return localizedLiteral(language, "同步尚未启用，原记录已保留。请稍后重试。",
        "同步尚未啟用，原記錄已保留。請稍後重試。",
        "Sync is not on yet; your records were kept. Please try again later.");
}

QString declinedNotice(AppLanguage language)
{
    return localizedLiteral(language, "已停止自动同步，记录保存在本机。", "已停止自動同步，記錄儲存在本機。",
        "Automatic sync is off; your records are kept on this computer.");
}

QString disableWhileRecordingNotice(AppLanguage language)
{
    return localizedLiteral(language, "请在当前录音结束后停止同步。", "請在目前錄音結束後停止同步。",
        "Turn off sync after the current recording ends.");
}

QString disableFailedNotice(AppLanguage language)
{
    return localizedLiteral(language, "尚未停止同步。请确保全部文档已下载后重试，原记录已保留。",
        "尚未停止同步。請確認全部文件已下載後重試，原記錄已保留。",
        "Sync is still on. Make sure every document is downloaded, then try again; your records were kept.");
}

// The copies in the drive's folder are left where they are.
QString disabledNotice(AppLanguage language)
{
    return localizedLiteral(language, "已停止同步，文档已保留在本机。云盘文件夹中的副本未删除。",
        "已停止同步，文件已保留在本機。雲端硬碟資料夾中的副本未刪除。",
        "Sync is off; your documents are kept on this computer. The copies in the cloud drive folder "
        "were not deleted.");
}

// The folder itself when it resolves, else its clean form.
QString resolved(const QString& path)
{
    // `canonicalFilePath` is empty for a path that does not exist, hence the fallback. Resolving
    // links lets two spellings of one folder compare equal when the sources are chosen.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? CanonicalPath::standardized(path) : canonical;
}

// Stands for the case where the lookup of the active root succeeds but names no root, so there is
// no error to pass on. It carries the text in all three languages because an `Error` is not tied
// to the current one.
Error unexpectedFailure()
{
    return Error(QStringLiteral("Velmora.RecordsSync"), 1,
        LocalizedText { enableFailedNotice(AppLanguage::zhCN), enableFailedNotice(AppLanguage::zhTW),
            enableFailedNotice(AppLanguage::en) });
}

} // namespace

// Sync and root-transition errors carry a message meant for the user. Other errors, such as those
// of file work, are replaced by the general notice that the records were kept.
QString RecordsSyncController::errorNotice(const Error& error) const
{
    if (error.as<SyncError>() || error.as<RecordsRootTransition::Failure>())
        return error.message(language());
    return enableFailedNotice(language());
}

QString RecordsSyncController::enabledNotice(AppLanguage language)
{
    return localizedLiteral(language, "已启用自动同步。原位置的文档副本已保留。",
        "已啟用自動同步。原位置的文件副本已保留。",
        "Automatic sync is on. The copies in the original location were kept.");
}

// The single gate through which both switches write their keys. The steps run from cheap to final:
// an idle check, the two locks, the idle check again, the receipt, the identity, the keys. A
// failure at any step returns before `writeKeys`, so the stored root stays the old one.
Result<void> RecordsSyncController::commitUnderLocks(const Receipt& receipt,
    const RecordsLibraryMigration::ValidateContext& identityCheck, const std::function<void()>& writeKeys)
{
    const auto busy = [] { return std::unexpected(Error(RecordsRootTransition::Failure::busy)); };
    if (auto idle = RecordsRootTransition::requireIdle(m_env.activity); !idle)
        return idle;
    // An archive writer at work refuses the switch; nothing here waits.
    OrderedTimedMutex& archive = LongSessionRecordArchive::synchronizationLock();
    // The archive lock is taken before the short-record lock and released after it. Keep this
    // order: it is the same on every path here, and a failed second lock must give back the first.
    if (!archive.try_lock())
        return busy();
    OrderedRecursiveMutex& shortRecords = ShortRecordArchiveMaintenance::operationLock();
    if (!shortRecords.try_lock()) {
        archive.unlock();
        return busy();
    }
    // The checks sit in a lambda so that their early returns still pass through the two unlocks
    // below.
    const Result<void> committed = [&]() -> Result<void> {
        // Asked again because activity may have begun between the first check and the moment both
        // locks were held.
        if (auto idle = RecordsRootTransition::requireIdle(m_env.activity); !idle)
            return idle;
        if (auto valid = receipt.validate(m_env.clock, identityCheck); !valid)
            return valid;
        // Validating the receipt takes time, so the account is checked once more directly before
        // the keys are written.
        if (auto same = identityCheck(); !same)
            return same;
        writeKeys();
        return {};
    }();
    shortRecords.unlock();
    archive.unlock();
    return committed;
}

// Prepares a root that a switch has just committed. The parameters are taken by value because the
// coroutine is suspended several times and must not depend on the caller's variables. Failures are
// logged or ignored rather than returned, since the switch already stands and must not be reported
// as failed.
QCoro::Task<> RecordsSyncController::writeSettingsFiles(LibraryLocation location, QString sourceRoot, bool withIndex)
{
    // The copy carries the records only: the record folders (empty ones
    // too) with their markers are made here, then the folder and lexicon
    // files and the index are written by one pass each.
    auto opened = RootAccess::open(location.rootPath, m_env.rootAccess);
    if (!opened) {
        TROVLOG_ERROR(Trovlog::general(), "RecordsSync: new root unavailable error=%{public}s",
            Error(opened.error()).typeName());
        co_return;
    }
    // The member owns the bridges so that destroying the controller also stops them. The raw
    // pointer stays valid across the waits only while the controller lives and nothing replaces
    // the member, so each wait is followed by a check of `self`.
    m_transitionBridges = std::make_unique<Bridges>(location, std::move(*opened));
    Bridges* const bridges = m_transitionBridges.get();
    // Works on copies of the paths and opens its own access to the root, so it does not use the
    // bridges' `root` from the worker while the controller could be dropping it.
    auto carryFolders = [root = bridges->root.path(), sourceRoot, files = &m_env.files, rootAccess = m_env.rootAccess] {
        const auto names = LongSessionRecordArchive::configuredFolderNamesWithoutMigration(sourceRoot);
        auto opened = RootAccess::open(root, rootAccess);
        if (!names || !opened)
            return;
        for (const QString& name : *names) {
            // A folder that came over with its records only needs its marker; one that was empty
            // at the source was not copied and is created with the marker. With "Work" holding
            // records and "Ideas" empty, "Work" is marked and "Ideas" is made.
            if (QFileInfo(root + u'/' + name).isDir())
                LongSessionRecordArchive::writeConfiguredFolderMarkerIfNeeded(*opened, name);
            else
                (void)LongSessionRecordArchive::createMarkedConfiguredFolder(*opened, name, *files);
        }
    };
    QPointer<RecordsSyncController> self(this);
    co_await runBlocking(std::move(carryFolders));
    if (!self)
        co_return;
    // Dropped with the controller, which releases the pass awaited here.
    bridges->folders = std::make_shared<RecordFolderConfigurationBridge>(RecordFolderConfigurationBridge::Environment {
        m_env.defaults, location, m_env.drive, bridges->root, m_env.files, m_env.clock, m_env.notifications });
    {
        // The result is dropped on purpose: a failed pass over the folder file does not keep the
        // lexicon and index from being written.
        QCoro::Task<Result<void>> pass = bridges->folders->synchronize();
        (void)co_await std::move(pass);
    }
    if (!self)
        co_return;
    bridges->lexicon = std::make_shared<RecordLexiconBridge>(RecordLexiconBridge::Environment { m_env.defaults,
        m_env.learnedStore, location, m_env.drive, bridges->root, m_env.clock, m_env.notifications });
    {
        QCoro::Task<Result<void>> pass = bridges->lexicon->synchronize();
        (void)co_await std::move(pass);
    }
    if (!self)
        co_return;
    // Set for the switch-off alone; the switch-on passes false.
    if (withIndex) {
        const std::shared_ptr<IndexPublisher> index
            = IndexPublisher::open(location, m_env.drive, m_env.rootAccess, m_env.snapshotLoader);
        // The publisher opens a root of its own. If that fails, the bridges are dropped here as
        // well, so this exit leaves the same state as the normal end.
        if (!index) {
            m_transitionBridges.reset();
            co_return;
        }
        bridges->index = index;
        const AppLanguage titles = language();
        QCoro::Task<Result<void>> publishing = index->bridge.publish(m_env.sessionsBaseDirectory, titles);
        const Result<void> published = co_await std::move(publishing);
        if (!self)
            co_return;
        // A cancelled publication is not an error and is not logged.
        if (!published && !published.error().isCancelled()) {
            TROVLOG_ERROR(Trovlog::general(), "RecordsSync: presentation index publish failed error=%{public}s",
                published.error().typeName());
        }
    }
    // The passes were meant to run once, so the bridges are stopped and their root is released.
    m_transitionBridges.reset();
}

// ---- Switching on ----

void RecordsSyncController::enable()
{
    // While a switch runs or sync is already on, a further call does nothing, not even clear the
    // notice.
    if (m_isBusy || m_isEnabled)
        return;
    (void)m_env.defaults.set(RecordsSyncConfiguration::userDisabledKey, false);
    // The wish is recorded before the copy starts and is not taken back on failure, so
    // `prefersSyncEnabled` can be true while `isEnabled` is still false.
    m_prefersSyncEnabled = true;
    m_isBusy = true;
    m_notice.reset();
    changed();
    QPointer<RecordsSyncController> self(this);
    // The task holds a guarded pointer, as the controller may be destroyed before the task first
    // runs.
    auto run = [self](CancellationToken token) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> enabling = self->performEnable(false, false, token);
        co_await std::move(enabling);
    };
    (void)spawnTask(std::move(run));
}

// Expects `m_isBusy` to be set by the caller and clears it on every exit where the controller
// still exists. The account identity read at the start is the one the whole switch must keep: it
// is compared after the location is resolved, during the copy and at the commit. The two flags
// silence the missing-account notice and the success notice.
QCoro::Task<> RecordsSyncController::performEnable(
    bool silentAccountUnavailable, bool silentSuccessNotice, CancellationToken token)
{
    QPointer<RecordsSyncController> self(this);
    // Silence covers the missing account only; a busy archive or a failed copy still leaves a
    // notice. The busy state ends in either case.
    const auto report = [this](bool silent, const Error& error) {
        if (!(silent && error.is(SyncError::accountUnavailable)))
            setNotice(errorNotice(error));
        setBusy(false);
    };
    if (auto idle = RecordsRootTransition::requireIdle(m_env.activity); !idle) {
        report(silentAccountUnavailable, idle.error());
        co_return;
    }
    // A held lease is treated as a recording in progress. This is tested before any path is looked
    // up or file is copied.
    if (m_env.lease.holder()) {
        setNotice(enableWhileRecordingNotice(language()));
        setBusy(false);
        co_return;
    }
    const std::optional<QString> desktop = m_env.desktopRecords ? m_env.desktopRecords() : std::nullopt;
    const auto source = RecordsSyncConfiguration::activeRoot(m_env.defaults, m_env.drive, desktop, m_env.supportRoot);
    // Two failures meet here: the lookup itself failed, or it succeeded without naming a root.
    if (!source || !*source) {
        report(silentAccountUnavailable, source ? unexpectedFailure() : source.error());
        co_return;
    }
    const QString sourceRoot = **source;
    // Without a separate short-record setting the source root stands in, which later adds no extra
    // source.
    const auto shortRoot = m_env.shortRecordRoot ? m_env.shortRecordRoot() : Result<QString>(sourceRoot);
    if (!shortRoot) {
        report(silentAccountUnavailable, shortRoot.error());
        co_return;
    }
    const std::optional<QByteArray> identityData = identity();
    if (!identityData) {
        report(silentAccountUnavailable, Error(SyncError::accountUnavailable));
        co_return;
    }
    const QString scope = CloudDrive::accountScope(*identityData);
    const AppLanguage lang = language();
    const CloudDrive* drive = &m_env.drive;
    auto prefer = [drive, sourceRoot, lang] { return LibraryLocation::preferred(*drive, sourceRoot, lang); };
    const LibraryLocation location = co_await runBlocking(std::move(prefer));
    if (!self)
        co_return;
    // Three cases end here: the drive offered no cloud folder, the folder belongs to another
    // account, or the account changed while the worker resolved it. Going on would copy records
    // into the wrong library.
    if (location.kind != LibraryLocation::Kind::iCloud || location.accountIdentity != scope
        || identity() != identityData) {
        report(silentAccountUnavailable, Error(SyncError::accountUnavailable));
        co_return;
    }

    QStringList sources { sourceRoot };
    const std::optional<QString> container = m_env.drive.containerPath ? m_env.drive.containerPath() : std::nullopt;
    const QString resolvedShort = resolved(*shortRoot);
    // The short-record root is added only when it is a place of its own. A link into the container
    // or the destination itself would be copied onto itself, and the source root is already in the
    // list.
    if (!DesktopRecordsEntry::isCloudContainerSymlink(*shortRoot, container) && resolvedShort != resolved(sourceRoot)
        && resolvedShort != resolved(location.rootPath)) {
        // The folder may carry its name in any of the three interface languages, whatever the
        // language is now. With a short-record root "/b" that holds only "Short Records", the
        // sources become the source root and "/b/Short Records".
        for (const char* name : { "短录音", "短錄音", "Short Records" }) {
            const QString folder = resolvedShort + u'/' + QString::fromUtf8(name);
            // A short-record folder that was never made has nothing to copy.
            if (QFileInfo(folder).isDir())
                sources.append(folder);
        }
    }
    const RecordsMigrationPlan::Context context { QDir(m_env.supportRoot).filePath(QStringLiteral("Records Migration")),
        scope, m_env.sessionsBaseDirectory };
    auto library
        = std::make_shared<RecordLibraryHandle>(location, std::nullopt, m_env.drive, m_env.clock, m_env.rootAccess);
    // Captures the drive pointer and the identity by value and not the controller, so it can be
    // called wherever the copy needs it. A signed-out drive differs from the pinned identity and
    // fails too.
    const RecordsLibraryMigration::ValidateContext identityCheck = [drive, identityData]() -> Result<void> {
        if (RecordsSyncConfiguration::identityData(*drive) != identityData)
            return std::unexpected(Error(SyncError::accountUnavailable));
        return {};
    };
    // The root and the identity are stored before `cloudEnabledKey`, so whoever finds sync enabled
    // also finds where the library is and whose it is. The boundary uses members of the
    // controller, unlike the identity check.
    const RecordsLibraryCopy::CommitBoundary boundary
        = [this, root = location.rootPath, identityData, identityCheck](const Receipt& receipt) {
              return commitUnderLocks(receipt, identityCheck, [&] {
                  UserDefaults& defaults = m_env.defaults;
                  (void)defaults.set(RecordsSyncConfiguration::cloudRootKey, root);
                  (void)defaults.set(RecordsSyncConfiguration::cloudIdentityKey, *identityData);
                  (void)defaults.set(RecordsSyncConfiguration::userDisabledKey, false);
                  (void)defaults.set(RecordsSyncConfiguration::cloudEnabledKey, true);
              });
          };
    // `library` is a local shared pointer, so the handle passed by reference stays alive while
    // this coroutine is suspended.
    QCoro::Task<Result<void>> copying = m_copy.copyIntoCompleteLibrary(*library, sources, location.rootPath, 15,
        60, context, identityCheck, {}, 8, {}, boundary, {}, token);
    const Result<void> copied = co_await std::move(copying);
    if (!self)
        co_return;
    if (!copied) {
        TROVLOG_ERROR(Trovlog::general(), "RecordsSync: enable failed error=%{public}s", copied.error().typeName());
        // The handle was made for this switch alone, so a failed switch has to give it up as well
        // as a successful one.
        stopObservingLater(library);
        report(silentAccountUnavailable, copied.error());
        co_return;
    }
    TROVLOG_INFO(Trovlog::general(), "RecordsSync: enabled root=%{private}s", location.rootPath);

    // Committed: nothing from here on undoes the switch.
    {
        // Runs before `isEnabled` turns true, so monitoring starts on a root whose folder and
        // lexicon passes have already run.
        QCoro::Task<> passes = writeSettingsFiles(location, sourceRoot, false);
        co_await std::move(passes);
    }
    if (!self)
        co_return;
    if (m_env.reconcileAfterSwitchOn) {
        // The function is copied into the task, so the worker does not reach into the environment
        // of a controller that may be gone.
        auto reconcile = [reconcile = m_env.reconcileAfterSwitchOn] { reconcile(); };
        co_await runBlocking(std::move(reconcile));
        if (!self)
            co_return;
    }
    // The keys were committed earlier, but the visible state changes only here. Busy is cleared
    // last, so no switch-off can start in between.
    didCommitEnabledLibrary(silentSuccessNotice);
    stopObservingLater(library);
    setBusy(false);
}

// Brings the members in line with the committed keys, points the desktop entry at the new root and
// restarts monitoring. The offer is cleared too, as the library it announced is now in use.
void RecordsSyncController::didCommitEnabledLibrary(bool silentSuccessNotice)
{
    (void)m_env.defaults.set(RecordsSyncConfiguration::userDisabledKey, false);
    m_isEnabled = true;
    m_prefersSyncEnabled = true;
    m_hasDetectedExistingCloudLibrary = false;
    m_didInitiateEnableFromHomePrompt = false;
    m_detectedCloudAccountScope.reset();
    // A silent switch leaves an existing notice untouched instead of clearing it.
    if (!silentSuccessNotice)
        m_notice = enabledNotice(language());
    changed();
    ensureDesktopEntry(true);
    // The old monitoring task has to be cancelled and forgotten before a new one is started, or
    // `hasEventTask` would still speak for the old library.
    if (m_eventTask) {
        m_eventTask->cancel();
        m_eventTask.reset();
    }
    // Passing the known listener on keeps it registered across the switch. Without one an empty
    // lambda is used, so the stored function can be called.
    std::function<void()> onChange = m_onChange ? m_onChange : std::function<void()>([] { });
    startMonitoring(std::move(onChange));
}

// ---- Switching off ----

void RecordsSyncController::disableBeforeFirstCommit()
{
    // This is the refusal of sync before it was ever on, so nothing has to be copied back. Once
    // sync is on, `disableKeepingLocalCopy` is the way out.
    if (m_isEnabled || m_isBusy)
        return;
    // The first default switch-on is cancelled before the refusal is stored, so that it does not
    // carry on against the user's choice.
    if (m_initialDefaultBootstrapTask) {
        m_initialDefaultBootstrapTask->cancel();
        m_initialDefaultBootstrapTask.reset();
    }
    (void)m_env.defaults.set(RecordsSyncConfiguration::userDisabledKey, true);
    (void)m_env.defaults.set(RecordsSyncConfiguration::cloudEnabledKey, false);
    // Declining sync also dismisses the offer for the current account; without an account there is
    // no scope to store it under.
    if (const std::optional<QByteArray> identityData = identity())
        (void)m_env.defaults.set(dismissalKeyPrefix + CloudDrive::accountScope(*identityData), true);
    m_prefersSyncEnabled = false;
    m_hasDetectedExistingCloudLibrary = false;
    m_didInitiateEnableFromHomePrompt = false;
    m_detectedCloudAccountScope.reset();
    m_notice = declinedNotice(language());
    changed();
    ensureDesktopEntry(false);
}

void RecordsSyncController::disableKeepingLocalCopy()
{
    // Needs sync to be on and idle, the opposite of `enable`, so a second click during the copy
    // has no effect.
    if (!m_isEnabled || m_isBusy)
        return;
    m_isBusy = true;
    m_notice.reset();
    changed();
    QPointer<RecordsSyncController> self(this);
    auto run = [self](CancellationToken) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> disabling = self->runDisableKeepingLocalCopy();
        co_await std::move(disabling);
    };
    (void)spawnTask(std::move(run));
}

// Copies the cloud library into a fresh local folder and makes that folder the active root. Until
// the commit the monitor, the bridges and `m_isEnabled` are left alone, so a failure leaves sync
// running as before. The cloud files are only read from, and stay where they are.
QCoro::Task<> RecordsSyncController::runDisableKeepingLocalCopy()
{
    QPointer<RecordsSyncController> self(this);
    // Root-transition failures such as a busy archive are shown with their own message. The rest,
    // a missing account included, get the general notice that asks for the documents to be
    // downloaded.
    const auto fail = [this](const Error& error) {
        setNotice(error.as<RecordsRootTransition::Failure>() ? error.message(language())
                                                             : disableFailedNotice(language()));
        setBusy(false);
    };
    if (auto idle = RecordsRootTransition::requireIdle(m_env.activity); !idle) {
        fail(idle.error());
        co_return;
    }
    if (m_env.lease.holder()) {
        setNotice(disableWhileRecordingNotice(language()));
        setBusy(false);
        co_return;
    }
    const std::optional<QByteArray> identityData = identity();
    if (!identityData) {
        fail(Error(SyncError::libraryUnavailable));
        co_return;
    }
    // The root is looked up for the pinned identity. A lookup error and a missing root both end
    // the switch before anything is created.
    const auto managed = RecordsSyncConfiguration::managedRoot(m_env.defaults, identityData);
    if (!managed || !*managed) {
        fail(managed ? Error(SyncError::libraryUnavailable) : managed.error());
        co_return;
    }
    const QString cloudRoot = **managed;
    const QString scope = CloudDrive::accountScope(*identityData);
    // Each switch-off gets a new folder named by a random UUID in upper case, 36 characters
    // without braces. An earlier local copy is therefore neither overwritten nor mixed with this
    // one.
    const QString localRoot = QDir(m_env.supportRoot)
                                  .filePath(QStringLiteral("Local Records/")
                                      + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());

    // The monitored handle is reused when there is one. Otherwise a handle is made and also stored
    // as the monitored library, and `madeHere` remembers that this switch has to give it back.
    std::shared_ptr<RecordLibraryHandle> library = m_monitoredLibrary;
    std::shared_ptr<RecordLibraryHandle> madeHere;
    if (!library) {
        const LibraryLocation location = LibraryLocation::make(cloudRoot, LibraryLocation::Kind::iCloud,
            std::nullopt, std::nullopt, &m_env.drive, language());
        library = std::make_shared<RecordLibraryHandle>(
            location, std::nullopt, m_env.drive, m_env.clock, m_env.rootAccess);
        m_monitoredLibrary = library;
        madeHere = library;
    }
    // Gives back only a handle made here, and only if no monitoring task has started and the
    // member still holds that same handle. Otherwise something else has come to rely on it.
    const auto cleanUp = [this, madeHere] {
        if (madeHere && !m_eventTask && m_monitoredLibrary == madeHere) {
            m_monitoredLibrary.reset();
            stopObservingLater(madeHere);
        }
    };
    const CloudDrive* drive = &m_env.drive;
    const RecordsLibraryMigration::ValidateContext identityCheck = [drive, identityData]() -> Result<void> {
        if (RecordsSyncConfiguration::identityData(*drive) != identityData)
            return std::unexpected(Error(SyncError::accountUnavailable));
        return {};
    };
    // Short records are pointed at the same local folder, so both kinds of record share one root
    // after the switch. The offer is dismissed for this account, or the library just left would be
    // offered again at once.
    const RecordsLibraryCopy::CommitBoundary boundary
        = [this, localRoot, scope, identityCheck](const Receipt& receipt) {
              return commitUnderLocks(receipt, identityCheck, [&] {
                  UserDefaults& defaults = m_env.defaults;
                  (void)defaults.set(RecordsSyncConfiguration::localRootKey, localRoot);
                  (void)defaults.set(shortRecordRootKey, localRoot);
                  (void)defaults.set(RecordsSyncConfiguration::userDisabledKey, true);
                  (void)defaults.set(RecordsSyncConfiguration::cloudEnabledKey, false);
                  (void)defaults.set(dismissalKeyPrefix + scope, true);
              });
          };
    QCoro::Task<Result<void>> copying
        = m_copy.copyCompleteLibrary(*library, cloudRoot, localRoot, 15, identityCheck, {}, boundary, {});
    const Result<void> copied = co_await std::move(copying);
    if (!self)
        co_return;
    // Sync is still on at this point, so only the handle made here is given back and the notice is
    // set.
    if (!copied) {
        TROVLOG_ERROR(Trovlog::general(), "RecordsSync: disable failed error=%{public}s", copied.error().typeName());
        cleanUp();
        fail(copied.error());
        co_return;
    }
    TROVLOG_INFO(Trovlog::general(), "RecordsSync: disabled local=%{private}s", localRoot);
    // From here on the switch is committed. Monitoring and the bridges end before `isEnabled`
    // turns false, so listeners told by `changed` do not find them still at work.
    if (m_eventTask) {
        m_eventTask->cancel();
        m_eventTask.reset();
    }
    m_bridges.reset();
    m_isEnabled = false;
    m_prefersSyncEnabled = false;
    m_hasDetectedExistingCloudLibrary = false;
    m_didInitiateEnableFromHomePrompt = false;
    m_detectedCloudAccountScope.reset();
    // Account changes no longer concern the active library. The observer is made again when the
    // offer is next refreshed.
    m_accountObserver.reset();
    m_notice = disabledNotice(language());
    changed();
    // The local copy gets its settings files before anything reads it.
    {
        // A local location has no account scope and no drive, hence the empty values and the null
        // pointer.
        const LibraryLocation local = LibraryLocation::make(
            CanonicalPath::standardized(localRoot), LibraryLocation::Kind::local, std::nullopt, std::nullopt,
            nullptr, language());
        // The index is written as well, since the new local root would otherwise start without
        // one.
        QCoro::Task<> passes = writeSettingsFiles(local, cloudRoot, true);
        co_await std::move(passes);
    }
    if (!self)
        co_return;
    // The order matters: the entry points at the finished root before the listener reloads, and
    // busy ends last, so a new switch cannot start while this one is cleaning up.
    ensureDesktopEntry(true);
    callOnChange();
    cleanUp();
    setBusy(false);
}

} // namespace velmora
