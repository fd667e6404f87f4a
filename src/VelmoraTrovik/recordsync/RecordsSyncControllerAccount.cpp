/*
 * Offers a cloud library that already holds records to a user who has sync off, and reacts when
 * the drive's account changes. A refresh of the offer starts a check whose drive and folder reads
 * run on a worker; back in the controller, the result sets the offer unless the user dismissed it
 * for that account. The same refresh registers the account observer, whose calls are queued to the
 * controller's thread and end in `handleAccountChange`. Depending on the sync state, that handler
 * stops the bridges and tells the listener, tries the default switch-on, or refreshes the offer
 * again.
 */
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"

#include "VelmoraTrovik/recordsync/RecordsSyncControllerInternal.h"

#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CloudDrive.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>

namespace velmora {

// Looks for the three settings files first, as they sit directly in the folder and spare the walk,
// and only then searches the whole tree for a record. It reads the disk, so the offer's check
// calls it on a worker. A missing path or a plain file gives false.
bool RecordsSyncController::directoryContainsExistingCloudRecords(const QString& directory)
{
    const QFileInfo info(directory);
    if (!info.exists() || !info.isDir())
        return false;
    const QString folders = QStringLiteral(".velmora-folders.md");
    const QString lexicon = QStringLiteral(".velmora-lexicon.md");
    const QString index = QStringLiteral(".velmora-records.md");
    const QDir dir(directory);
    // Each marker is also tried under its placeholder name, which adds a leading dot and
    // ".icloud": ".velmora-folders.md" becomes "..velmora-folders.md.icloud". A library whose
    // files are not downloaded yet is found this way.
    for (const QString& marker : { folders, lexicon, index, u'.' + folders + QStringLiteral(".icloud"),
             u'.' + lexicon + QStringLiteral(".icloud"), u'.' + index + QStringLiteral(".icloud") }) {
        // `exists` follows links and is false for a link whose target is gone, so the link itself
        // is tested too.
        if (QFileInfo::exists(dir.filePath(marker)) || QFileInfo(dir.filePath(marker)).isSymLink())
            return true;
    }
    // Hidden entries must be listed, since placeholder names begin with a dot. Without the
    // FollowSymlinks flag the walk does not descend into linked folders, so a link cycle cannot
    // trap it.
    QDirIterator walk(directory, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QString name = walk.fileName();
        if (name == QStringLiteral(".DS_Store"))
            continue;
        // Case is ignored, so "Notes.MD" counts as a record just as ".notes.md.icloud" does. The
        // first hit ends the walk.
        const QString lower = name.toLower();
        if (lower.endsWith(QStringLiteral(".md")) || lower.endsWith(QStringLiteral(".md.icloud")))
            return true;
    }
    return false;
}

void RecordsSyncController::refreshAvailableCloudLibraryPromptIfNeeded()
{
    // An offer makes sense only while sync is off and not wanted; the other states fall through
    // and withdraw it.
    if (!m_isEnabled && !m_prefersSyncEnabled) {
        if (m_isBusy)
            return;
        observeAccountChanges();
        // A newer check replaces the one in flight. The older one may still finish its worker
        // step, but its cancelled token keeps it from writing a result.
        if (m_cloudPromptCheckTask)
            m_cloudPromptCheckTask->cancel();
        QPointer<RecordsSyncController> self(this);
        // The values the check needs are captured here, on the controller's thread, so the worker
        // part never touches the controller, which may be destroyed in the meantime.
        auto check = [self, detector = m_env.cloudLibraryDetector, drive = &m_env.drive,
                         probe = QDir::tempPath() + QStringLiteral("/velmora-cloud-probe"),
                         lang = language()](CancellationToken token) -> QCoro::Task<> {
            std::optional<Detection> detection;
            if (detector) {
                QCoro::Task<std::optional<Detection>> detecting = detector();
                detection = co_await std::move(detecting);
            } else {
                auto detect = [drive, probe, lang]() -> std::optional<Detection> {
                    const std::optional<QByteArray> identity = RecordsSyncConfiguration::identityData(*drive);
                    if (!identity)
                        return std::nullopt;
                    const QString scope = CloudDrive::accountScope(*identity);
                    const LibraryLocation location = LibraryLocation::preferred(*drive, probe, lang);
                    // The identity is read again after the location was resolved. If the account
                    // changed from A to B in between, the folder and the scope could belong to
                    // different accounts, so nothing is reported.
                    if (location.kind != LibraryLocation::Kind::iCloud || location.accountIdentity != scope
                        || RecordsSyncConfiguration::identityData(*drive) != identity)
                        return std::nullopt;
                    return Detection { scope, directoryContainsExistingCloudRecords(location.rootPath) };
                };
                detection = co_await runBlocking(std::move(detect));
            }
            // Everything may have changed during the wait: a newer check, a destroyed controller,
            // or a switch-on that makes the offer pointless.
            if (token.isCancelled() || !self || self->m_isEnabled)
                co_return;
            if (detection && detection->hasExistingRecords && !detection->scope.isEmpty()) {
                self->m_detectedCloudAccountScope = detection->scope;
                // Dismissal is stored per account scope, so declining for one account still lets
                // another account's library be offered. The scope is kept even when the offer is
                // dismissed.
                self->m_hasDetectedExistingCloudLibrary
                    = !self->m_env.defaults.boolValue(dismissalKeyPrefix + detection->scope);
            } else {
                self->m_detectedCloudAccountScope.reset();
                self->m_hasDetectedExistingCloudLibrary = false;
            }
            self->changed();
        };
        m_cloudPromptCheckTask = spawnTask(std::move(check));
        return;
    }
    if (m_cloudPromptCheckTask) {
        m_cloudPromptCheckTask->cancel();
        m_cloudPromptCheckTask.reset();
    }
    m_hasDetectedExistingCloudLibrary = false;
    m_didInitiateEnableFromHomePrompt = false;
    m_detectedCloudAccountScope.reset();
    changed();
    // Sync is wanted but not on, for example because no account was available. Watching the
    // account lets a later sign-in reach the default switch-on in `handleAccountChange`.
    if (m_prefersSyncEnabled && !m_isEnabled)
        observeAccountChanges();
}

void RecordsSyncController::dismissCloudLibraryPrompt()
{
    // The scope found by the check wins, because it names the account whose library was offered;
    // the current identity is only the fallback. With neither, the offer is hidden but nothing is
    // stored.
    if (m_detectedCloudAccountScope && !m_detectedCloudAccountScope->isEmpty())
        (void)m_env.defaults.set(dismissalKeyPrefix + *m_detectedCloudAccountScope, true);
    else if (const std::optional<QByteArray> identityData = identity())
        (void)m_env.defaults.set(dismissalKeyPrefix + CloudDrive::accountScope(*identityData), true);
    m_hasDetectedExistingCloudLibrary = false;
    m_didInitiateEnableFromHomePrompt = false;
    changed();
}

void RecordsSyncController::observeAccountChanges()
{
    // One observer is enough, so repeated calls do nothing; a drive without `observeIdentity` is
    // simply not watched.
    if (m_accountObserver || !m_env.drive.observeIdentity)
        return;
    // The drive calls on a thread of its own; the handler runs here.
    m_accountObserver = m_env.drive.observeIdentity([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The handler is a coroutine that can outlive this call, so it holds a guarded
                // pointer and checks it before it starts.
                QPointer<RecordsSyncController> self(this);
                auto handle = [self](CancellationToken) -> QCoro::Task<> {
                    if (!self)
                        co_return;
                    QCoro::Task<> handling = self->handleAccountChange();
                    co_await std::move(handling);
                };
                (void)spawnTask(std::move(handle));
            },
            Qt::QueuedConnection);
    });
}

QCoro::Task<> RecordsSyncController::handleAccountChange()
{
    if (m_isEnabled) {
        // The entry stays: no new monitor until a switch or a restart.
        if (m_eventTask)
            m_eventTask->cancel();
        // Dropping the bridges stops the folder and lexicon passes, so they no longer work on the
        // library of the former account.
        m_bridges.reset();
        // The library's own news of the change may have reached the monitor
        // first: the change is told once, and nothing after monitoring ended.
        if (m_eventTask && m_monitor) {
            if (m_monitor->accountChangeTold)
                co_return;
            m_monitor->accountChangeTold = true;
        }
        setNotice(accountUnavailableMessage());
        callOnChange();
        co_return;
    }
    // The stored preference decides here. The switch-on is silent about a missing account, since a
    // sign-out also arrives as a change and the user asked for nothing.
    if (RecordsSyncConfiguration::prefersSyncByDefault(m_env.defaults)) {
        QCoro::Task<> bootstrap = bootstrapDefaultSyncIfNeeded(true);
        co_await std::move(bootstrap);
        co_return;
    }
    refreshAvailableCloudLibraryPromptIfNeeded();
}

} // namespace velmora
