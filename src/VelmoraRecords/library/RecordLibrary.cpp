/*
 * Guards the way into a records library: it checks the account, the cloud drive and the root
 * folder, and lets callers wait for the first gathering of cloud metadata. Calls run on the thread
 * that made the library, and callbacks from other threads come back to it through a shared relay.
 * A lost root is dropped, reopened from its path if a folder is there, and announced, while the
 * call that found it still fails. A metadata wait lives in two maps under one id, the waiter and
 * its timer, and ends by success, timeout, cancellation or failure of the whole observation.
 */
#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraRecords/library/LibraryObservers.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QLocale>
#include <QObject>
#include <QThread>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace velmora {

const QString RecordLibrary::deletedDirectoryName = QStringLiteral(".RecentlyDeleted");

// The way back onto the library's thread for callbacks that run elsewhere
// (the cloud drive's threads, a cancelling thread, a stream's reader). The
// lock is held while a call is queued, and the library clears the context
// under it before it goes, so a call is either queued while the context still
// lives (and dropped with it) or not queued at all.
struct RecordLibrary::Relay {
    std::mutex mutex;
    QObject* context = nullptr;
    RecordLibrary* library = nullptr;

    void post(std::function<void(RecordLibrary&)> fn)
    {
        std::lock_guard lock(mutex);
        if (!context)
            return;
        // Queued even when the caller is already on the library's thread, so fn runs from the
        // event loop, after this lock is released, and may itself post without deadlocking.
        QMetaObject::invokeMethod(
            context, [library = library, fn = std::move(fn)] { fn(*library); }, Qt::QueuedConnection);
    }

    // Callbacks hold the relay by shared pointer and can outlive the library; after this their
    // posts return without doing anything.
    void close()
    {
        std::lock_guard lock(mutex);
        context = nullptr;
        library = nullptr;
    }
};

RecordLibrary::RecordLibrary(LibraryLocation location, std::optional<QString> conflictRecoveryDirectory,
    const CloudDrive& drive, Clock& clock, RootAccessOptions rootAccess,
    std::optional<RecordsLanguageSource> language, std::optional<QString> keptSummariesFolder)
    : m_location(std::move(location))
    , m_conflictRecoveryDirectory(std::move(conflictRecoveryDirectory))
    , m_drive(drive)
    , m_clock(clock)
    , m_rootAccessOptions(std::move(rootAccess))
    , m_language(language ? std::move(*language)
                          : RecordsLanguageSource { nullptr, QLocale::system().uiLanguages() })
    , m_thread(QThread::currentThread())
    , m_context(std::make_unique<QObject>())
    , m_relay(std::make_shared<Relay>())
    , m_requiresInitialMetadata(m_location.kind == LibraryLocation::Kind::iCloud)
    , m_observationID(QUuid::createUuid())
    , m_cloudObservationID(QUuid::createUuid())
{
    m_relay->context = m_context.get();
    m_relay->library = this;
    // Only the path: the folder is made with the first summaries kept.
    QString folder = keptSummariesFolder ? std::move(*keptSummariesFolder) : QString();
    if (!keptSummariesFolder) {
        if (const QString cache = AppFolderRoots::fromSystem().genericCacheDir; !cache.isEmpty())
            folder = PosixFile::join(cache, QStringLiteral("Velmora/record-summaries"));
    }
    if (!folder.isEmpty())
        m_keptSummariesFile = keptSummariesFile(folder, m_location.rootPath);
}

RecordLibrary::~RecordLibrary()
{
    assertOnThread();
    // Closed before anything is torn down, so a callback arriving from another thread meanwhile
    // can no longer queue a call to a library that is going.
    m_relay->close();
    // Nobody could finish a stream or a wait after this: readers end and
    // waiting callers fail rather than wait for ever.
    stopObserving();
}

void RecordLibrary::assertOnThread() const
{
    Q_ASSERT_X(QThread::currentThread() == m_thread, "RecordLibrary", "called off the library's thread");
}

void RecordLibrary::post(const std::shared_ptr<Relay>& relay, std::function<void(RecordLibrary&)> fn)
{
    relay->post(std::move(fn));
}

// MARK: Readiness

std::expected<void, Error> RecordLibrary::ensureReady()
{
    // The root is checked again on each call, since the folder can be moved between two of them.
    // When it has gone, this call fails even if rootLost opened a new folder at once; the next
    // call then finds that folder in m_root and succeeds.
    assertOnThread();
    if (auto account = ensureAccount(); !account)
        return account;
    if (m_cloudDriveUnavailable)
        return std::unexpected(RecordLibraryError::unavailable(QStringLiteral("cloud drive unavailable")));
    if (m_root) {
        if (m_root->checkInPlace())
            return {};
        return std::unexpected(rootLost());
    }
    // Read before openRoot, which resets m_rootLost when it succeeds; read afterwards, a reopening
    // could not be told from a first opening and would go unannounced.
    const bool reopened = m_rootLost;
    if (auto opened = openRoot(!m_rootLost); !opened)
        return opened;
    if (reopened) {
        TROVLOG_INFO(
            Trovlog::general, "RecordLibrary: the records folder at %s is open again", m_location.rootPath);
        emit(LibraryEvent::changed);
    }
    return {};
}

std::expected<void, Error> RecordLibrary::openRoot(bool mayCreate)
{
    const QString& root = m_location.rootPath;
    struct stat st { };
    // lstat looks at the last path component itself, so a root that is a symbolic link is refused
    // even when it points to a folder.
    if (::lstat(PosixFile::encode(root).constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
            return std::unexpected(RecordLibraryError::invalidPath());
    } else {
        const int err = errno;
        if (err != ENOENT)
            return std::unexpected(FileError::fromErrno(err, FileAccess::read, root));
        // Made the first time only: a folder that went away while open must
        // not come back empty, which would read as every record deleted.
        if (!mayCreate)
            return std::unexpected(RecordLibraryError::unavailable(QStringLiteral("records folder missing")));
        std::error_code error;
        std::filesystem::create_directories(PosixFile::encode(root).toStdString(), error);
        if (error)
            return std::unexpected(FileError::fromErrno(error.value(), FileAccess::write, root));
    }
    auto access = RootAccess::open(root, m_rootAccessOptions);
    if (!access)
        return std::unexpected(access.error());
    // Set only once the open has succeeded: a failure on the way leaves m_root empty and
    // m_rootLost as it was, so a lost root is still not created on the next try.
    m_root = std::make_shared<const RootAccess>(std::move(*access));
    m_rootLost = false;
    return {};
}

// Leaves the library in its new state before announcing it: old root and summaries dropped,
// reopening tried, then the event. The error is returned whether or not the reopening worked,
// because the caller's work was meant for the old folder.
Error RecordLibrary::rootLost()
{
    TROVLOG_WARNING(Trovlog::general, "RecordLibrary: the records folder at %s moved or was replaced",
        m_location.rootPath);
    m_root.reset();
    m_rootLost = true;
    // What was summarised belongs to the folder that went.
    m_cache.clear();
    m_kept.clear();
    if (auto reopened = openRoot(false); !reopened)
        TROVLOG_INFO(Trovlog::general, "RecordLibrary: no records folder at %s for now", m_location.rootPath);
    emit(LibraryEvent::changed);
    return RecordLibraryError::unavailable(QStringLiteral("records folder moved"));
}

// Not a plain conversion: a moved root is handled here and then, which replaces m_root, clears the
// summaries and emits an event. Other errors pass through unchanged.
Error RecordLibrary::failure(const FileError& error)
{
    if (error.isRootMoved())
        return rootLost();
    return error;
}

Error RecordLibrary::failure(const Error& error)
{
    // A FileError wrapped in an Error is unwrapped first, so a moved root is noticed in that form
    // too.
    if (const FileError* file = error.as<FileError>())
        return failure(*file);
    return error;
}

// MARK: Metadata waiting

LibraryMetadataCheckpoint RecordLibrary::checkpoint() const
{
    return { m_observationID, m_observationRevision };
}

QCoro::Task<RecordLibrary::MetadataResult> RecordLibrary::awaitInitialMetadata(
    double timeout, CancellationToken token)
{
    const OneShot<MetadataResult> result = metadataWait(timeout, token);
    co_return co_await result.wait();
}

OneShot<RecordLibrary::MetadataResult> RecordLibrary::metadataWait(
    double timeout, const CancellationToken& token)
{
    assertOnThread();
    // Early failures and ready answers come back in a slot that is already fulfilled, so callers
    // handle one kind of result.
    if (auto account = ensureAccount(); !account) {
        OneShot<MetadataResult> failed;
        failed.fulfil(std::unexpected(account.error()));
        return failed;
    }
    if (m_requiresInitialMetadata)
        ensureObserving();
    if (!m_requiresInitialMetadata || m_initialMetadataComplete) {
        OneShot<MetadataResult> ready;
        ready.fulfil(checkpoint());
        return ready;
    }
    return registerMetadataWaiter(timeout, token);
}

OneShot<RecordLibrary::MetadataResult> RecordLibrary::registerMetadataWaiter(
    double timeout, const CancellationToken& token)
{
    OneShot<MetadataResult> result;
    if (token.isCancelled()) {
        result.fulfil(std::unexpected(Error::cancelled()));
        return result;
    }
    // NaN would pass through clamp, and infinity has no usable duration, so both become the
    // maximum. With the limit of 15, -3 gives 0, 40 gives 15 and 2.5 stays 2.5.
    const double seconds
        = std::isfinite(timeout) ? std::clamp(timeout, 0.0, maximumMetadataWait) : maximumMetadataWait;
    const QUuid id = QUuid::createUuid();
    // The reference stays valid while other waiters are added, as map nodes do not move. It must
    // not be used after this waiter is erased; cancellation is posted rather than run directly, so
    // that cannot happen before this method returns.
    MetadataWaiter& waiter = m_metadataWaiters[id];
    waiter.result = result;
    m_metadataTimeouts[id] = m_clock.callAfter(
        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)), m_context.get(),
        [this, id] {
            finishMetadataWaiter(
                id, RecordLibraryError::unavailable(QStringLiteral("metadata gathering incomplete")));
        });
    // Registered last: a token cancelled meanwhile on another thread calls
    // back at once, and the call it posts finds the waiter in place.
    waiter.cancellation = token.onCancel([relay = m_relay, id] {
        post(relay, [id](RecordLibrary& library) { library.finishMetadataWaiter(id, Error::cancelled()); });
    });
    return result;
}

// Timeout and cancellation both end here, and either may come second. The first removes the
// waiter, so the later one finds nothing and returns, and the slot is fulfilled once.
void RecordLibrary::finishMetadataWaiter(const QUuid& id, const Error& error)
{
    assertOnThread();
    if (const auto timer = m_metadataTimeouts.find(id); timer != m_metadataTimeouts.end()) {
        m_clock.cancel(timer->second);
        m_metadataTimeouts.erase(timer);
    }
    const auto found = m_metadataWaiters.find(id);
    if (found == m_metadataWaiters.end())
        return;
    // Taken out of the map before it is fulfilled, so code resumed by the result does not find a
    // finished waiter still registered.
    MetadataWaiter waiter = std::move(found->second);
    m_metadataWaiters.erase(found);
    waiter.result.fulfil(std::unexpected(error));
}

void RecordLibrary::failMetadataWaiters(const Error& error)
{
    std::map<QUuid, MetadataWaiter> waiters;
    // Swapped out first, so a wait registered while these are being failed goes into the emptied
    // map and is not failed with them. The timers are cancelled before the first result is
    // delivered.
    waiters.swap(m_metadataWaiters);
    for (const auto& [id, timer] : m_metadataTimeouts)
        m_clock.cancel(timer);
    m_metadataTimeouts.clear();
    for (auto& [id, waiter] : waiters)
        waiter.result.fulfil(std::unexpected(error));
}

RecordLibrary::MetadataResult RecordLibrary::metadataCheckpoint()
{
    assertOnThread();
    if (auto account = ensureAccount(); !account)
        return std::unexpected(account.error());
    // A cloud library needs a presenter as well as a complete gathering. Unlike metadataWait, this
    // starts no observation, so asking repeatedly does not bring the answer closer.
    if (m_requiresInitialMetadata && (!m_presenter || !m_initialMetadataComplete))
        return std::unexpected(
            RecordLibraryError::unavailable(QStringLiteral("metadata gathering incomplete")));
    return checkpoint();
}

QCoro::Task<std::expected<void, Error>> RecordLibrary::refreshMetadata(
    double timeout, CancellationToken token)
{
    const OneShot<MetadataResult> result = metadataRefresh(timeout, token);
    const MetadataResult done = co_await result.wait();
    if (!done)
        co_return std::unexpected(done.error());
    co_return std::expected<void, Error> {};
}

OneShot<RecordLibrary::MetadataResult> RecordLibrary::metadataRefresh(
    double timeout, const CancellationToken& token)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready) {
        OneShot<MetadataResult> failed;
        failed.fulfil(std::unexpected(ready.error()));
        return failed;
    }
    // Cleared only after the ready check: a refresh refused there for its account or drive keeps
    // the summaries it had.
    m_cache.clear();
    m_kept.clear();
    if (!m_requiresInitialMetadata) {
        OneShot<MetadataResult> done;
        done.fulfil(checkpoint());
        return done;
    }
    ensureObserving();
    // Reset before the wait below, which would otherwise answer at once with the checkpoint of the
    // gathering being replaced.
    m_initialMetadataComplete = false;
    restartCloudMetadataObservation();
    startConfigurationDownloads();
    return metadataWait(timeout, token);
}

void RecordLibrary::startConfigurationDownloads()
{
    if (!m_drive.startDownloading)
        return;
    for (const char* name : { ".velmora-records.md", ".velmora-folders.md", ".velmora-lexicon.md" }) {
        const QString file = QString::fromLatin1(name);
        const QString path = PosixFile::join(m_location.rootPath, file);
        // The name a file has while its content is still in the cloud: a dot in front and .icloud
        // behind, so .velmora-records.md becomes ..velmora-records.md.icloud.
        const QString placeholder
            = PosixFile::join(m_location.rootPath, QLatin1Char('.') + file + QStringLiteral(".icloud"));
        struct stat st { };
        // Either form shows that the file exists. With neither present no download is requested,
        // and the request names the real path even when only the placeholder was found.
        if (::lstat(PosixFile::encode(path).constData(), &st) == 0
            || ::lstat(PosixFile::encode(placeholder).constData(), &st) == 0)
            (void)m_drive.startDownloading(path); // a refusal only means the file is read later
    }
}

} // namespace velmora
