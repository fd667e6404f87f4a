#include "VelmoraBase/files/CompareAndWrite.h"

#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/PosixFile.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace velmora {

namespace {

CompareAndWriteError fileFailure(const FileError& error)
{
    return CompareAndWriteError { CompareAndWriteError::Kind::file, std::nullopt, error };
}

std::optional<QString> revisionOf(const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return std::nullopt;
    return CompareAndWrite::revision(*bytes);
}

CompareAndWriteError conflict(const std::optional<QByteArray>& current)
{
    return CompareAndWriteError { CompareAndWriteError::Kind::conflict, revisionOf(current), FileError {} };
}

std::expected<UniqueFd, FileError> takeLock(
    int dirFd, const CompareAndWriteOptions& options, const QString& pathForErrors)
{
    if (!options.lockFilePath.isEmpty())
        return PosixFile::lockFileExclusive(options.lockFilePath, options.lockPatience);
    // A fresh open file description: flock on the caller's own descriptor
    // would not exclude another thread sharing it.
    UniqueFd fd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, pathForErrors));
    return PosixFile::lockExclusive(std::move(fd), pathForErrors, options.lockPatience);
}

using Attributes = std::vector<std::pair<QByteArray, QByteArray>>;

// The file's user extended attributes, to carry over to its replacement.
Attributes userAttributes(int fd)
{
    Attributes attributes;
    const ssize_t listSize = ::flistxattr(fd, nullptr, 0);
    if (listSize <= 0)
        return attributes;
    QByteArray names(qsizetype(listSize), '\0');
    const ssize_t got = ::flistxattr(fd, names.data(), size_t(names.size()));
    if (got <= 0)
        return attributes;
    for (const QByteArray& name : names.left(qsizetype(got)).split('\0')) {
        if (!name.startsWith("user."))
            continue;
        const ssize_t valueSize = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (valueSize < 0)
            continue;
        QByteArray value(qsizetype(valueSize), '\0');
        const ssize_t read = ::fgetxattr(fd, name.constData(), value.data(), size_t(value.size()));
        if (read >= 0)
            attributes.emplace_back(name, value.left(qsizetype(read)));
    }
    return attributes;
}

// What is at a name now: nothing, or a regular file's bytes, mode,
// attributes and identity.
struct CurrentFile {
    std::optional<QByteArray> bytes;
    mode_t mode = 0;
    Attributes attributes;
    dev_t device = 0;
    ino_t inode = 0;
};

std::expected<CurrentFile, FileError> inspect(
    int dirFd, const QString& name, const QString& errorPath, qint64 maxBytes)
{
    auto fd = PosixFile::openRegularAt(dirFd, name, errorPath);
    if (!fd) {
        if (fd.error().isNoSuchFile())
            return CurrentFile {};
        return std::unexpected(fd.error());
    }
    struct stat st { };
    if (::fstat(fd->get(), &st) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, errorPath));
    auto bytes = PosixFile::readAll(fd->get(), errorPath, maxBytes);
    if (!bytes)
        return std::unexpected(bytes.error());
    return CurrentFile { std::move(*bytes), mode_t(st.st_mode & 07777), userAttributes(fd->get()), st.st_dev,
        st.st_ino };
}

bool isStaged(int dirFd, const QString& name, const AtomicFile::Staged& staged)
{
    struct stat st { };
    return ::fstatat(dirFd, PosixFile::encode(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && st.st_dev == staged.device() && st.st_ino == staged.inode();
}

// Puts the staged file in place of an existing one whose content the caller
// expects, without losing a save that lands in between (see the class).
std::expected<void, CompareAndWriteError> placeOverExisting(int dirFd, const QString& name,
    AtomicFile::Staged& staged, const ExpectedContent& expected, const AtomicWriteOptions& write,
    const QString& errorPath, qint64 maxBytes)
{
    const QByteArray stagingName = PosixFile::encode(staged.name());
    const QByteArray target = PosixFile::encode(name);
    const auto reach = [&](AtomicWriteStep step) {
        if (write.faultHook)
            (void)write.faultHook(step);
    };
    if (write.renameStrategy == RenameStrategy::kernelFirst) {
        auto exchanged = AtomicRename::exchangeAt(dirFd, staged.name(), name, errorPath);
        if (!exchanged) {
            // The file went away after the check: nothing to exchange with.
            if (exchanged.error().isNoSuchFile())
                return std::unexpected(conflict(std::nullopt));
            return std::unexpected(fileFailure(exchanged.error()));
        }
        if (*exchanged == AtomicRename::Exchange::exchanged) {
            // Our bytes are in place; the staging name holds what was there.
            staged.markMoved();
            reach(AtomicWriteStep::exchanged);
            auto swapped = inspect(dirFd, staged.name(), errorPath, maxBytes);
            if (swapped && swapped->bytes && expected.matches(swapped->bytes)) {
                // The version the caller replaced, dropped as a rename over it would.
                ::unlinkat(dirFd, stagingName.constData(), 0);
                return {};
            }
            // Another program saved after the check: its item goes back into
            // place whole, over ours, unless it already replaced ours again.
            if (isStaged(dirFd, name, staged)) {
                reach(AtomicWriteStep::beforeSwapBack);
                if (::renameat(dirFd, stagingName.constData(), dirFd, target.constData()) != 0)
                    return std::unexpected(fileFailure(FileError::fromErrno(errno, FileAccess::write, errorPath)));
            } else {
                ::unlinkat(dirFd, stagingName.constData(), 0);
            }
            if (!swapped)
                return std::unexpected(fileFailure(swapped.error()));
            return std::unexpected(conflict(swapped->bytes));
        }
    }
    // No exchange here: check again on a fresh descriptor right before the
    // rename, which narrows the unguarded moment to those two calls.
    auto again = inspect(dirFd, name, errorPath, maxBytes);
    if (!again)
        return std::unexpected(fileFailure(again.error()));
    if (!expected.matches(again->bytes))
        return std::unexpected(conflict(again->bytes));
    if (::renameat(dirFd, stagingName.constData(), dirFd, target.constData()) != 0)
        return std::unexpected(fileFailure(FileError::fromErrno(errno, FileAccess::write, errorPath)));
    staged.markMoved();
    return {};
}

} // namespace

bool ExpectedContent::matches(const std::optional<QByteArray>& current) const
{
    switch (kind) {
    case Kind::absent:
        return !current.has_value();
    case Kind::bytes:
        return current.has_value() && *current == value;
    case Kind::revision:
        return current.has_value() && CompareAndWrite::revision(*current).toLatin1() == value;
    }
    return false;
}

QString errorDomain(const CompareAndWriteError& error)
{
    if (error.kind == CompareAndWriteError::Kind::file)
        return errorDomain(error.file);
    return QStringLiteral("Velmora.CompareAndWrite");
}

int errorCode(const CompareAndWriteError& error)
{
    switch (error.kind) {
    case CompareAndWriteError::Kind::conflict:
        return 1;
    case CompareAndWriteError::Kind::readBackMismatch:
        return 2;
    case CompareAndWriteError::Kind::file:
        return errorCode(error.file);
    }
    return 0;
}

QString errorMessage(const CompareAndWriteError& error, AppLanguage language)
{
    switch (error.kind) {
    case CompareAndWriteError::Kind::conflict:
        switch (language) {
        case AppLanguage::zhCN:
            return QStringLiteral("文件已被其他程序修改，本次没有写入。");
        case AppLanguage::zhTW:
            return QStringLiteral("檔案已被其他程式修改，本次沒有寫入。");
        case AppLanguage::en:
            return QStringLiteral("The file was changed by another program, so it was not written.");
        }
        break;
    case CompareAndWriteError::Kind::readBackMismatch:
        switch (language) {
        case AppLanguage::zhCN:
            return QStringLiteral("写入后读回的内容与写入的不一致。");
        case AppLanguage::zhTW:
            return QStringLiteral("寫入後讀回的內容與寫入的不一致。");
        case AppLanguage::en:
            return QStringLiteral("The file did not read back as it was written.");
        }
        break;
    case CompareAndWriteError::Kind::file:
        return errorMessage(error.file, language);
    }
    return {};
}

QString CompareAndWrite::revision(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

std::expected<std::optional<QByteArray>, FileError> CompareAndWrite::readCurrentAt(
    int dirFd, const QString& name, const QString& pathForErrors, qint64 maxBytes)
{
    auto current = inspect(dirFd, name, pathForErrors.isEmpty() ? name : pathForErrors, maxBytes);
    if (!current)
        return std::unexpected(current.error());
    return std::move(current->bytes);
}

std::expected<QString, CompareAndWriteError> CompareAndWrite::replace(const QString& path,
    const ExpectedContent& expected, QByteArrayView newBytes, const CompareAndWriteOptions& options)
{
    const QFileInfo info(path);
    auto dir = PosixFile::openDirectory(info.path());
    if (!dir)
        return std::unexpected(
            fileFailure(FileError::fromErrno(dir.error().posixCode, FileAccess::write, path)));
    return replaceAt(dir->get(), info.fileName(), expected, newBytes, options, path);
}

std::expected<QString, CompareAndWriteError> CompareAndWrite::replaceAt(int dirFd, const QString& name,
    const ExpectedContent& expected, QByteArrayView newBytes, const CompareAndWriteOptions& options,
    const QString& pathForErrors)
{
    const QString errorPath = pathForErrors.isEmpty() ? name : pathForErrors;
    if (!PosixFile::isValidName(name) || AtomicFile::isStagingName(name))
        return std::unexpected(
            fileFailure(FileError::make(FileErrorCode::NSFileWriteInvalidFileNameError, errorPath)));
    UniqueFd lock;
    if (!options.callerHoldsLock) {
        auto taken = takeLock(dirFd, options, errorPath);
        if (!taken)
            return std::unexpected(fileFailure(taken.error()));
        lock = std::move(*taken);
    }

    auto current = inspect(dirFd, name, errorPath, options.maxBytes);
    if (!current)
        return std::unexpected(fileFailure(current.error()));
    if (!expected.matches(current->bytes))
        return std::unexpected(conflict(current->bytes));

    // The replacement keeps what the file was to the user: its permissions
    // and its user attributes (tags, origin notes).
    AtomicWriteOptions write = options.write;
    write.staging = StagingName::fixedUnderLock;
    if (current->bytes) {
        write.mode = current->mode;
        write.extendedAttributes = current->attributes;
    }
    auto staged = AtomicFile::stage(dirFd, name, newBytes, write, errorPath);
    if (!staged)
        return std::unexpected(fileFailure(staged.error()));
    if (const int err = write.faultHook ? write.faultHook(AtomicWriteStep::beforeRename) : 0)
        return std::unexpected(fileFailure(FileError::fromErrno(err, FileAccess::write, errorPath)));

    if (current->bytes) {
        if (auto placed = placeOverExisting(
                dirFd, name, *staged, expected, write, errorPath, options.maxBytes);
            !placed)
            return std::unexpected(placed.error());
    } else {
        auto moved = AtomicRename::renameNoReplaceAt(
            dirFd, staged->name(), dirFd, name, write.renameStrategy, write.faultHook);
        if (!moved) {
            if (moved.error().isFileExists()) {
                // Another program made the file after the check.
                auto now = inspect(dirFd, name, errorPath, options.maxBytes);
                return std::unexpected(conflict(now ? now->bytes : std::nullopt));
            }
            FileError error = moved.error();
            error.path = errorPath;
            return std::unexpected(fileFailure(error));
        }
        staged->markMoved();
    }
    if (const int err = write.faultHook ? write.faultHook(AtomicWriteStep::renamed) : 0)
        return std::unexpected(fileFailure(FileError::fromErrno(err, FileAccess::write, errorPath)));
    if (auto synced = PosixFile::syncDirectory(dirFd, errorPath); !synced)
        return std::unexpected(fileFailure(synced.error()));

    const qint64 readBackCap = options.maxBytes < 0 ? -1 : std::max<qint64>(options.maxBytes, newBytes.size());
    auto readBack = inspect(dirFd, name, errorPath, readBackCap);
    if (!readBack)
        return std::unexpected(fileFailure(readBack.error()));
    if (!readBack->bytes || *readBack->bytes != newBytes)
        return std::unexpected(CompareAndWriteError {
            CompareAndWriteError::Kind::readBackMismatch, revisionOf(readBack->bytes), FileError {} });
    return revision(newBytes);
}

} // namespace velmora
