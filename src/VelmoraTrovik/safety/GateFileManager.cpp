/*
 * Performs the deletion gate's file operations with POSIX and Qt calls and reports failures as
 * FileError or a bare errno. removeItem splits a path into parent and name, opens the parent and
 * hands both to removeAt, which recurses through directory descriptors. Listings come from
 * DirectoryWalker and are given up as a whole if the walk recorded an error. The object's only
 * state is the language provider, so calls need no particular order.
 */
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Turns "/a/b//" into "/a/b" and leaves "/" alone. Without it, the text after the last slash would
// be empty.
QString withoutTrailingSlashes(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed;
}

// Removes `name` inside dirFd, descending into folders through descriptors
// opened with O_NOFOLLOW so that a link swapped in for a folder is unlinked
// rather than entered.
std::expected<void, FileError> removeAt(int dirFd, const QByteArray& name, const QString& path)
{
    struct stat st { };
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dirFd, name.constData(), 0) != 0)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));
        return {};
    }
    UniqueFd child(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));
    // The listing needs a descriptor of its own, because closedir closes the one given to
    // fdopendir while child must stay open for the removals below.
    const int listFd = ::openat(child.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));
    // The names are gathered first, since removing entries during a readdir pass can affect what
    // it returns. The stream is also closed before the recursion, so deeper levels do not keep it
    // open.
    std::vector<QByteArray> names;
    {
        std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listFd));
        if (!dir) {
            // After a failed fdopendir the descriptor still belongs to this function. The errno is
            // saved first because close may overwrite it.
            const int err = errno;
            ::close(listFd);
            return std::unexpected(FileError::fromErrno(err, FileAccess::write, path));
        }
        for (;;) {
            // readdir returns null both at the end and on an error; only an errno cleared
            // beforehand tells them apart.
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
            if (!entry) {
                if (errno != 0)
                    return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));
                break;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            names.emplace_back(entry->d_name);
        }
    }
    // Stops at the first failure. What was removed before it stays removed, so a failed call can
    // leave a partly emptied folder.
    for (const QByteArray& childName : names) {
        if (auto removed
            = removeAt(child.get(), childName, PosixFile::join(path, PosixFile::decode(childName)));
            !removed)
            return removed;
    }
    // Works only on an empty folder, so an item added after the listing makes this fail and the
    // folder stays.
    if (::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));
    return {};
}

} // namespace

GateFileManager::GateFileManager(LanguageProvider interfaceLanguage)
    : m_interfaceLanguage(std::move(interfaceLanguage))
{
}

bool GateFileManager::fileExists(const QString& path, bool* isDirectory)
{
    struct stat st { };
    // Any failure of stat reads as absent, including a folder that may not be searched.
    // isDirectory is then left as it was.
    if (path.isEmpty() || ::stat(PosixFile::encode(path).constData(), &st) != 0)
        return false;
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

std::expected<void, FileError> GateFileManager::removeItem(const QString& path)
{
    // "/a/b/" gives parent "/a" and name "b", "/b" gives "/" and "b", and a plain "b" is looked up
    // in ".".
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? trimmed : trimmed.mid(slash + 1);
    if (!PosixFile::isValidName(name))
        return std::unexpected(FileError::fromErrno(EINVAL, FileAccess::write, path));
    const QString parent = slash < 0 ? QStringLiteral(".")
        : slash == 0                 ? QStringLiteral("/")
                                     : trimmed.left(slash);
    UniqueFd dir(::open(PosixFile::encode(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));
    return removeAt(dir.get(), PosixFile::encode(name), path);
}

std::expected<void, FileError> GateFileManager::trashItem(const QString& path)
{
    // Qt puts the item under the working directory when the trash in the
    // data folder cannot be made, and calls that a success: the trash must
    // exist first.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    errno = 0;
    if (dataFolder.isEmpty() || !QDir().mkpath(dataFolder + QStringLiteral("/Trash"))
        || !QFileInfo(dataFolder + QStringLiteral("/Trash")).isDir()) {
        // The path may exist as something other than a folder without any call setting errno, so
        // ENOTDIR stands in when it is still 0.
        const int err = errno > 0 ? errno : ENOTDIR;
        return std::unexpected(FileError::fromErrno(err, FileAccess::write, path));
    }
    QFile file(path);
    errno = 0;
    if (file.moveToTrash())
        return {};
    // A failed move need not leave an errno; a general write error is reported then, so that a
    // failure never carries code 0.
    const int err = errno;
    return std::unexpected(err > 0 ? FileError::fromErrno(err, FileAccess::write, path)
                                   : FileError::make(FileErrorCode::NSFileWriteUnknownError, path));
}

std::expected<FileStamp, FileError> GateFileManager::attributesOfItem(const QString& path)
{
    return FileStamp::read(path, false);
}

std::expected<QStringList, FileError> GateFileManager::contentsOfDirectory(const QString& path)
{
    auto walked = DirectoryWalker::walk(path, { false, [](const WalkEntry&) { return true; } });
    if (!walked)
        return std::unexpected(walked.error());
    // A partial list is not returned; the first recorded error stands for all of them.
    if (!walked->errors.empty())
        return std::unexpected(walked->errors.front());
    QStringList names;
    for (const WalkEntry& entry : walked->entries)
        names.append(entry.name);
    return names;
}

std::expected<QByteArray, FileError> GateFileManager::contents(const QString& path)
{
    return PosixFile::readFile(path);
}

std::expected<std::vector<WalkEntry>, FileError> GateFileManager::enumerate(const QString& path)
{
    auto walked = DirectoryWalker::walk(path);
    if (!walked)
        return std::unexpected(walked.error());
    if (!walked->errors.empty())
        return std::unexpected(walked->errors.front());
    // The entries are a member of the walk's result, so without the explicit move they would be
    // copied.
    return std::move(walked->entries);
}

int GateFileManager::unlinkAt(int dirFd, const QByteArray& name)
{
    // With flags of 0 a folder is not removed.
    return ::unlinkat(dirFd, name.constData(), 0) == 0 ? 0 : errno;
}

int GateFileManager::removeDirectory(const QByteArray& path)
{
    // rmdir refuses a folder that still has entries.
    return ::rmdir(path.constData()) == 0 ? 0 : errno;
}

int GateFileManager::unlink(const QByteArray& path)
{
    return ::unlink(path.constData()) == 0 ? 0 : errno;
}

} // namespace velmora
