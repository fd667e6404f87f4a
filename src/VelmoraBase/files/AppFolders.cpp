/*
 * Works out where the application's private folders lie under a set of root folders and makes them
 * exist with mode 0700. Each creating method builds a path and hands it to one helper, which makes
 * the folder, opens it and checks it through that descriptor. Temporary, lock and work folders
 * must belong to the user and not be links; data, config and cache folders may be links. The
 * methods that only return a path create nothing, though two of them look at the disk to choose
 * between places.
 */
#include "VelmoraBase/files/AppFolders.h"

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;

enum class Strictness {
    // Shared or guessable places: the folder must be our own, real folder.
    ownedNoLink,
    // Folders in the user's home, which the user may have linked elsewhere.
    followLinks,
};

// Owner and mode are judged through the open descriptor, so the folder examined is the one handed
// back even if the path is renamed meanwhile. The mode repair covers the last folder only; parents
// made on the way keep the mode mkpath gave them.
std::expected<UniqueFd, FileError> ensureFolderFd(const QString& path, Strictness strictness)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::unexpected(FileError::fromErrno(ENOENT, FileAccess::write, path));
    const QFileInfo info(path);
    if (!QDir().mkpath(info.path()))
        return std::unexpected(FileError::fromErrno(errno ? errno : EACCES, FileAccess::write, info.path()));

    const QByteArray encoded = PosixFile::encode(path);
    // EEXIST says nothing of what stands there; the open below accepts only a folder. Creating
    // first and judging afterwards leaves no gap between an existence test and the creation.
    if (::mkdir(encoded.constData(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));

    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (strictness == Strictness::ownedNoLink)
        flags |= O_NOFOLLOW;
    UniqueFd fd(::open(encoded.constData(), flags));
    if (!fd) {
        // ELOOP: a link where our folder should be; ENOTDIR: a file.
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));
    }
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));
    if (st.st_uid != ::geteuid()) {
        if (strictness == Strictness::ownedNoLink) {
            TROVLOG_ERROR(Trovlog::general, "AppFolders: refusing a folder owned by uid %u: %s",
                unsigned(st.st_uid), path);
            return std::unexpected(FileError::fromErrno(EPERM, FileAccess::write, path));
        }
        // A folder reached through the user's own link may belong to someone else. It is accepted
        // with its mode untouched, since only its owner or a privileged process may change that.
        return fd;
    }
    // The mask takes in the set-id and sticky bits too: a folder made inside a set-group-ID parent
    // can come out as 02700, which differs from 0700 and is repaired.
    if ((st.st_mode & 07777) != kPrivateFolderMode) {
        if (::fchmod(fd.get(), kPrivateFolderMode) != 0)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));
        TROVLOG_INFO(
            Trovlog::general, "AppFolders: repaired mode %o to 0700: %s", unsigned(st.st_mode & 07777), path);
    }
    return fd;
}

std::expected<QString, FileError> ensureFolder(const QString& path, Strictness strictness)
{
    auto fd = ensureFolderFd(path, strictness);
    if (!fd)
        return std::unexpected(fd.error());
    return path;
}

} // namespace

AppFolderRoots AppFolderRoots::fromSystem()
{
    AppFolderRoots roots;
    roots.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    roots.tempDir = QDir::tempPath();
    roots.genericDataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    roots.appConfigDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    roots.genericCacheDir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    roots.uidRuntimeDir = QStringLiteral("/run/user/%1").arg(::geteuid());
    struct passwd entry { };
    struct passwd* found = nullptr;
    char buffer[4096];
    // A return of 0 with `found` still null means the uid has no entry, hence both tests. The
    // strings of `entry` lie in `buffer`, so the path is copied here. On failure accountHomeDir
    // stays empty.
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        roots.accountHomeDir = QFile::decodeName(found->pw_dir);
    return roots;
}

AppFolders::AppFolders(AppFolderRoots roots) : m_roots(std::move(roots)) { }

QString AppFolders::privateTemporaryFolderPath() const
{
    if (!m_roots.runtimeDir.isEmpty() && QDir::isAbsolutePath(m_roots.runtimeDir)
        && QFileInfo(m_roots.runtimeDir).isDir())
        return PosixFile::join(m_roots.runtimeDir, QStringLiteral("velmora"));
    return PosixFile::join(m_roots.tempDir, QStringLiteral("velmora-%1").arg(::geteuid()));
}

std::expected<QString, FileError> AppFolders::privateTemporaryFolder() const
{
    return ensureFolder(privateTemporaryFolderPath(), Strictness::ownedNoLink);
}

QString AppFolders::sharedLockFolderPath() const
{
    struct stat st { };
    // lstat does not follow a link, so a link at this place fails S_ISDIR and the account's home
    // folder is used.
    if (!m_roots.uidRuntimeDir.isEmpty()
        && ::lstat(PosixFile::encode(m_roots.uidRuntimeDir).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::geteuid())
        return PosixFile::join(m_roots.uidRuntimeDir, QStringLiteral("velmora-locks"));
    return PosixFile::join(m_roots.accountHomeDir, QStringLiteral(".local/share/Velmora/locks"));
}

QString AppFolders::lockFileName(const QString& kind, const QString& keyPath)
{
    // The hash keeps the length independent of the path: kind "root" gives 13 + 32 + 5 = 50
    // characters. The path is not canonicalised here, so all who lock the same thing must pass the
    // same spelling.
    return QStringLiteral("velmora-%1-%2.lock").arg(kind, Sha256::hexDigest(PosixFile::encode(keyPath)).left(32));
}

std::expected<QString, FileError> AppFolders::sharedLockFolder() const
{
    return ensureFolder(sharedLockFolderPath(), Strictness::ownedNoLink);
}

std::expected<PrivateFile, FileError> AppFolders::createPrivateTemporaryFile(const QString& name) const
{
    if (!name.startsWith(kPrivateFilePrefix) || !PosixFile::isValidName(name))
        return std::unexpected(FileError::make(FileErrorCode::NSFileWriteInvalidFileNameError, name));
    const QString folder = privateTemporaryFolderPath();
    // Create inside the descriptor that passed the checks, not by path again.
    auto dir = ensureFolderFd(folder, Strictness::ownedNoLink);
    if (!dir)
        return std::unexpected(dir.error());
    const QString path = PosixFile::join(folder, name);
    auto fd = PosixFile::createExclusive(dir->get(), name, 0600, path);
    if (!fd)
        return std::unexpected(fd.error());
    return PrivateFile { path, std::move(*fd) };
}

std::expected<QString, FileError> AppFolders::workFolder() const
{
    auto cache = cacheFolder();
    if (!cache)
        return cache;
    // The cache folder may be a link the user made, but "work" inside it must be a real folder of
    // the user's own.
    return ensureFolder(PosixFile::join(*cache, QStringLiteral("work")), Strictness::ownedNoLink);
}

QString AppFolders::workFolderPath() const
{
    // Must name the same place as cacheFolder() and workFolder() together, which build it
    // separately.
    return PosixFile::join(
        PosixFile::join(m_roots.genericCacheDir, QStringLiteral("Velmora")), QStringLiteral("work"));
}

QString AppFolders::applicationDataFolderPath() const
{
    return PosixFile::join(m_roots.genericDataDir, QStringLiteral("Velmora"));
}

std::expected<QString, FileError> AppFolders::applicationDataFolder() const
{
    return ensureFolder(applicationDataFolderPath(), Strictness::followLinks);
}

std::expected<QString, FileError> AppFolders::configFolder() const
{
    // The config root is itself the application's folder, so no "Velmora" is appended and the
    // root's own mode is set to 0700.
    return ensureFolder(m_roots.appConfigDir, Strictness::followLinks);
}

std::expected<QString, FileError> AppFolders::cacheFolder() const
{
    return ensureFolder(
        PosixFile::join(m_roots.genericCacheDir, QStringLiteral("Velmora")), Strictness::followLinks);
}

} // namespace velmora
