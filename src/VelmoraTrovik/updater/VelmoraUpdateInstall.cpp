// The last steps of an update: the validated incoming copy beside the
// installation, the hand-off to graceful quit, and the start of the
// installer script when the quit goes ahead.

#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"

#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessLaunch.h"
#include "VelmoraBase/process/ProcessIdentity.h"
#include "VelmoraBase/process/SpawnedChild.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

using Failure = VelmoraUpdateFailure;
using Purpose = ExecuteSafetyGate::WorkDirectoryPurpose;

constexpr qint64 kCopyPiece = 1024 * 1024;
constexpr qint64 kStatusLimit = 4096;
constexpr qint64 kScriptLimit = 256 * 1024;

const QString kInstallerScriptName = QStringLiteral("install-update.sh");

Failure fileFailure(const FileError& error)
{
    return Error(error);
}

std::unexpected<Failure> invalid()
{
    return std::unexpected(Failure(VelmoraUpdateError::invalidPackage));
}

// The mode a copied item keeps: its own, never setuid or setgid.
mode_t keptMode(quint32 permissions)
{
    return mode_t(permissions) & 07777 & ~mode_t(S_ISUID | S_ISGID);
}

std::expected<void, Failure> copyFile(const QString& from, const QString& to, mode_t mode)
{
    UniqueFd source(::open(PosixFile::encode(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source)
        return std::unexpected(fileFailure(FileError::fromErrno(errno, FileAccess::read, from)));
    const auto folder = PosixFile::openDirectory(QFileInfo(to).path());
    if (!folder)
        return std::unexpected(fileFailure(folder.error()));
    // Written with the owner's access first, so that a read-only file can be
    // filled; its own mode is set once it is complete.
    const auto target = PosixFile::createExclusive(folder->get(), QFileInfo(to).fileName(), 0600, to);
    if (!target)
        return std::unexpected(fileFailure(target.error()));
    QByteArray piece(kCopyPiece, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(source.get(), piece.data(), size_t(piece.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(fileFailure(FileError::fromErrno(errno, FileAccess::read, from)));
        }
        if (n == 0)
            break;
        if (auto written = PosixFile::writeAll(target->get(), QByteArrayView(piece.constData(), n), to);
            !written)
            return std::unexpected(fileFailure(written.error()));
    }
    if (::fchmod(target->get(), mode) != 0)
        return std::unexpected(fileFailure(FileError::fromErrno(errno, FileAccess::write, to)));
    return {};
}

// Copies what the staged tree holds into the empty folder `incoming`, which
// keeps its own mode: folders and regular files only, their modes kept,
// setuid and setgid never. The folders get their modes last, so that none
// blocks its own filling.
std::expected<void, Failure> copyTree(const QString& staged, const QString& incoming)
{
    const auto root = FileStamp::read(staged);
    if (!root)
        return std::unexpected(fileFailure(root.error()));
    if (root->kind != FileStamp::Kind::directory)
        return invalid();
    const auto walked = DirectoryWalker::walk(staged);
    if (!walked)
        return std::unexpected(fileFailure(walked.error()));
    if (!walked->errors.empty())
        return std::unexpected(fileFailure(walked->errors.front()));
    if (!walked->skipped.empty())
        return invalid();

    std::vector<std::pair<QString, mode_t>> folders;
    for (const WalkEntry& entry : walked->entries) {
        const QString from = staged + QLatin1Char('/') + entry.relativePath;
        const QString to = incoming + QLatin1Char('/') + entry.relativePath;
        const mode_t mode = keptMode(entry.stamp.permissions);
        switch (entry.stamp.kind) {
        case FileStamp::Kind::directory:
            if (::mkdir(PosixFile::encode(to).constData(), S_IRWXU) != 0)
                return std::unexpected(fileFailure(FileError::fromErrno(errno, FileAccess::write, to)));
            folders.emplace_back(to, mode);
            break;
        case FileStamp::Kind::regular:
            if (auto copied = copyFile(from, to, mode); !copied)
                return copied;
            break;
        case FileStamp::Kind::symlink:
        case FileStamp::Kind::other:
            return invalid();
        }
    }
    // The deepest first: a folder's mode never stands in the way of the
    // ones below it.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (::chmod(PosixFile::encode(it->first).constData(), it->second) != 0)
            return std::unexpected(fileFailure(FileError::fromErrno(errno, FileAccess::write, it->first)));
    }
    return {};
}

// Writes the installer script into the staging folder, 0700.
std::expected<QString, Failure> writeInstallerScript(const QString& resource, const QString& staging)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(Failure(VelmoraUpdateError::installationStartFailed));
    const QByteArray bytes = file.read(kScriptLimit + 1);
    if (bytes.isEmpty() || bytes.size() > kScriptLimit)
        return std::unexpected(Failure(VelmoraUpdateError::installationStartFailed));
    const QString path = staging + QLatin1Char('/') + kInstallerScriptName;
    const auto folder = PosixFile::openDirectory(staging);
    if (!folder)
        return std::unexpected(fileFailure(folder.error()));
    const auto script = PosixFile::createExclusive(folder->get(), kInstallerScriptName, 0700, path);
    if (!script)
        return std::unexpected(fileFailure(script.error()));
    if (auto written = PosixFile::writeAll(script->get(), bytes, path); !written)
        return std::unexpected(fileFailure(written.error()));
    return path;
}

// What the installer is started with when the quit goes ahead.
struct InstallerLaunch {
    QString shell;
    QString script;
    QString destination;
    QString incoming;
    qint64 pid = 0;
    quint64 startTime = 0;
    QString staging;
    std::chrono::seconds settle { 10 };
};

Result<void> startDetached(const InstallerLaunch& launch)
{
    ProcessLaunch process;
    process.program = launch.shell;
    process.arguments = { launch.script, launch.destination, launch.incoming, QString::number(launch.pid),
        QString::number(launch.startTime), launch.staging, QString::number(launch.settle.count()) };
    // The relaunched application needs the session's environment: ours.
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys())
        process.environment.insert(name, system.value(name));
    process.workingDirectory = QStringLiteral("/");
    // In a session of its own, so the end of ours does not end it.
    const std::expected<int, ProcessStartError> started = spawnDetached(process);
    if (!started)
        return std::unexpected(Error(started.error()));
    return {};
}

// Gives the incoming copy the installed folder's own mode (less setuid and
// setgid), which it keeps private until then: the installation stays as
// readable and runnable for other accounts as it was.
Result<void> takeInstalledMode(const InstallerLaunch& launch)
{
    struct stat installed { };
    if (::stat(PosixFile::encode(launch.destination).constData(), &installed) != 0)
        return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::read, launch.destination)));
    if (::chmod(PosixFile::encode(launch.incoming).constData(), keptMode(installed.st_mode)) != 0)
        return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::write, launch.incoming)));
    return {};
}

// Puts the new version in place and starts the installer; undoes the
// exchange when the installer cannot start, so the caller's clean-up
// removes the new copy rather than the installation.
Result<void> launchInstaller(const InstallerLaunch& launch)
{
    if (auto moded = takeInstalledMode(launch); !moded)
        return moded;
    if (auto exchanged = AtomicRename::exchange(launch.incoming, launch.destination); !exchanged)
        return std::unexpected(Error(exchanged.error()));
    Result<void> started = startDetached(launch);
    if (started)
        return started;
    if (auto restored = AtomicRename::exchange(launch.incoming, launch.destination); !restored)
        TROVLOG_ERROR(
            Trovlog::general, "Update: could not put the installed version back after a failed start");
    return started;
}

} // namespace

QCoro::Task<std::expected<void, VelmoraUpdateFailure>> VelmoraReleaseUpdater::installAndRestart(
    Environment environment, InstallEnvironment install, VelmoraPreparedUpdate prepared,
    std::function<void()> onCancelled, CancellationToken cancel)
{
    if (!environment.clock || !environment.files)
        qFatal("VelmoraReleaseUpdater: the environment lacks clock or files");
    GateFileManager& files = *environment.files;
    if (!install.registerHandoff || !install.evictIdleWarmRecognizer || !install.terminateAction)
        qFatal("VelmoraReleaseUpdater: the install environment lacks an operation");

    std::optional<ExecuteSafetyGate::WorkDirectory> claim;
    // Every way out but success leaves nothing of the update behind.
    const auto fail = [&](Failure failure) -> std::expected<void, VelmoraUpdateFailure> {
        if (claim)
            cleanupWorkDirectory(*claim, files);
        cleanupPreparedUpdate(prepared, files);
        return std::unexpected(std::move(failure));
    };

    const QString parent = QFileInfo(prepared.destination).path();
    const QString incoming
        = parent + QStringLiteral("/.Velmora-update-") + UuidText::format(QUuid::createUuid());
    if (::mkdir(PosixFile::encode(incoming).constData(), 0700) != 0)
        co_return fail(fileFailure(FileError::fromErrno(errno, FileAccess::write, incoming)));
    ::chmod(PosixFile::encode(incoming).constData(), 0700);
    const auto claimed
        = ExecuteSafetyGate::claimWorkDirectory(incoming, Purpose::updateIncoming, parent, files);
    if (!claimed)
        co_return fail(claimed.error());
    claim = *claimed;

    // The copy and the loader's check block: off this thread. Cancelling
    // does not stop them; it is looked at once they are done.
    const QString stagedApp = prepared.stagedApp;
    const QString copy = claim->url;
    const VelmoraReleaseVersion version = prepared.installedVersion;
    auto copying
        = QtConcurrent::run([environment, stagedApp, copy, version]() -> std::expected<void, Failure> {
              if (auto copied = copyTree(stagedApp, copy); !copied)
                  return copied;
              const auto validated = validateApp(environment, copy, version, std::nullopt);
              if (!validated)
                  return std::unexpected(validated.error());
              return {};
          });
    const std::expected<void, Failure> copied = co_await copying;
    if (!copied)
        co_return fail(copied.error());
    if (cancel.isCancelled())
        co_return fail(Error::cancelled());

    if (!install.installerScript)
        co_return fail(VelmoraUpdateError::installationStartFailed);
    const std::expected<QString, Failure> script
        = writeInstallerScript(*install.installerScript, prepared.stagingDirectory);
    if (!script)
        co_return fail(script.error());

    auto evicting = install.evictIdleWarmRecognizer();
    co_await std::move(evicting);
    if (cancel.isCancelled())
        co_return fail(Error::cancelled());

    const qint64 pid = install.processId.value_or(qint64(::getpid()));
    InstallerLaunch launch { install.shell, *script, prepared.destination, claim->url, pid,
        processStartTime(pid).value_or(0), prepared.stagingDirectory, install.relaunchSettle };
    // From here the hand-off owns the incoming copy and the prepared update.
    install.registerHandoff(InstallHandoff { [launch] { return launchInstaller(launch); },
        [claim = *claim, prepared, files = &files, onCancelled = std::move(onCancelled)] {
            cleanupWorkDirectory(claim, *files);
            cleanupPreparedUpdate(prepared, *files);
            if (onCancelled)
                onCancelled();
        } });
    requestApplicationTerminateFromMainRunLoop(std::move(install.terminateAction));
    co_return std::expected<void, VelmoraUpdateFailure> {};
}

void VelmoraReleaseUpdater::requestApplicationTerminateFromMainRunLoop(std::function<void()> terminateAction)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        qFatal("VelmoraReleaseUpdater: no application to terminate");
    // A queued call runs on a later pass of the main loop, nested modal
    // loops included; posting it wakes the loop.
    QMetaObject::invokeMethod(application, std::move(terminateAction), Qt::QueuedConnection);
}

std::optional<quint64> VelmoraReleaseUpdater::processStartTime(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const auto bytes = PosixFile::readFile(QStringLiteral("/proc/%1/stat").arg(pid), kStatusLimit);
    if (!bytes)
        return std::nullopt;
    const QList<QByteArray> fields = procStatFieldsAfterName(*bytes);
    // fields[0] is field 3, the state.
    constexpr qsizetype kStartField = 22 - 3;
    if (fields.size() <= kStartField)
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields[kStartField].toULongLong(&ok);
    return ok ? std::optional<quint64>(start) : std::nullopt;
}

} // namespace velmora
