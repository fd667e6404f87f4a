#include "VelmoraBase/files/CompareAndWrite.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/Trovlog.h"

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

constexpr int kNameMaxBytes = 255;
const QString kSwappedOutSuffix = QStringLiteral(".velmora-swapped");
const QString kLongSwappedOutPrefix = QStringLiteral(".velmora-swapped-");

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

// Which file is at a name, and whether it was written since: device, inode,
// size and content time. A rename or exchange changes none of them (unlike
// the change time), so a file is recognised wherever it was moved to.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;

    bool operator==(const Identity&) const = default;
};

Identity identityOf(const struct stat& st)
{
    return { st.st_dev, st.st_ino, st.st_size,
        qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec };
}

// The identity of the regular file at a name; none for nothing there or
// anything else.
std::optional<Identity> identityAt(int dirFd, const QByteArray& name)
{
    struct stat st { };
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return identityOf(st);
}

// What is at a name now: nothing, or a regular file's bytes, mode,
// attributes and identity (taken after the read, so a write landing later
// shows as a change).
struct CurrentFile {
    std::optional<QByteArray> bytes;
    mode_t mode = 0;
    Attributes attributes;
    Identity identity;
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
    struct stat after { };
    if (::fstat(fd->get(), &after) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, errorPath));
    return CurrentFile { std::move(*bytes), mode_t(st.st_mode & 07777), userAttributes(fd->get()),
        identityOf(after) };
}

// The conflict with what the name holds once everything is back in place.
CompareAndWriteError conflictAt(int dirFd, const QString& name, const QString& errorPath, qint64 maxBytes)
{
    auto now = inspect(dirFd, name, errorPath, maxBytes);
    return conflict(now ? now->bytes : std::nullopt);
}

// How often a checked replace exchanges again when each exchange brings out
// a save newer than the one it put back, before it keeps the last as a copy.
constexpr int kSwapBackRounds = 8;

// Removes our own candidate from the swapped-out name; anything else there
// (it can only be another program's save) is kept.
void dropOurs(int dirFd, const QString& name, const Identity& ours, const QString& errorPath)
{
    const QByteArray swapped = PosixFile::encode(CompareAndWrite::swappedOutName(name));
    if (identityAt(dirFd, swapped) == ours) {
        ::unlinkat(dirFd, swapped.constData(), 0);
        return;
    }
    (void)CompareAndWrite::settleSwappedOut(dirFd, name, errorPath);
}

// Another program saved after the check, and our candidate went in place of
// that save by the exchange: put their save back before anything reads the
// path, by exchanging again, and look at what came out. Our candidate as
// staged is dropped. Anything else came from a program that saved over our
// candidate meanwhile, in place or by a rename, and is newer than what went
// back: it goes in place instead, by one more exchange, and so on until the
// one that comes out is the one expected.
CompareAndWriteError swapBack(int dirFd, const QString& name, const Identity& ours,
    std::optional<Identity> swappedOut, const AtomicWriteOptions& write, const QString& errorPath,
    qint64 maxBytes)
{
    const QString swappedName = CompareAndWrite::swappedOutName(name);
    const QByteArray swapped = PosixFile::encode(swappedName);
    if (write.faultHook)
        (void)write.faultHook(AtomicWriteStep::beforeSwapBack);
    std::optional<Identity> expectedOut = ours;
    for (int round = 0; round < kSwapBackRounds; ++round) {
        auto exchanged = AtomicRename::exchangeAt(dirFd, swappedName, name, errorPath);
        if (!exchanged || *exchanged != AtomicRename::Exchange::exchanged) {
            // The path went away meanwhile, or the file system failed us:
            // what is out of place stays, kept as a copy.
            (void)CompareAndWrite::settleSwappedOut(dirFd, name, errorPath);
            if (!exchanged && !exchanged.error().isNoSuchFile())
                return CompareAndWriteError { CompareAndWriteError::Kind::file, std::nullopt,
                    exchanged.error() };
            return conflictAt(dirFd, name, errorPath, maxBytes);
        }
        const std::optional<Identity> cameOut = identityAt(dirFd, swapped);
        if (cameOut && cameOut == expectedOut) {
            // Ours untouched, or a save of theirs that a newer one of theirs
            // now stands in place of: dropped, as a rename over it would.
            ::unlinkat(dirFd, swapped.constData(), 0);
            return conflictAt(dirFd, name, errorPath, maxBytes);
        }
        expectedOut = swappedOut;
        swappedOut = cameOut;
    }
    // Saves keep coming: nothing is guessed at, what is out of place is kept.
    (void)CompareAndWrite::settleSwappedOut(dirFd, name, errorPath);
    return conflictAt(dirFd, name, errorPath, maxBytes);
}

// Puts the staged file in place of an existing one whose content the caller
// expects, without losing a save that lands in between (see the class).
std::expected<void, CompareAndWriteError> placeOverExisting(int dirFd, const QString& name,
    AtomicFile::Staged& staged, const CurrentFile& compared, const ExpectedContent& expected,
    const AtomicWriteOptions& write, const QString& errorPath, qint64 maxBytes)
{
    const QByteArray target = PosixFile::encode(name);
    QByteArray from = PosixFile::encode(staged.name());
    std::optional<Identity> ours;
    if (write.renameStrategy == RenameStrategy::kernelFirst) {
        ours = identityAt(dirFd, from);
        if (!ours)
            return std::unexpected(fileFailure(FileError::fromErrno(ENOENT, FileAccess::write, errorPath)));
        // What the exchange swaps out stands under a name of its own, which no
        // sweep of staging leftovers removes: a crash from here on leaves
        // another program's save there, not in a file taken for ours.
        const QString swappedName = CompareAndWrite::swappedOutName(name);
        auto moved = AtomicRename::renameNoReplaceAt(dirFd, staged.name(), dirFd, swappedName);
        if (!moved && moved.error().isFileExists()) {
            // A dead writer's: kept when it is not what the file holds.
            if (CompareAndWrite::settleSwappedOut(dirFd, name, errorPath))
                moved = AtomicRename::renameNoReplaceAt(dirFd, staged.name(), dirFd, swappedName);
        }
        // Where the file system cannot move it there without replacing (nor
        // link it), there is no exchange either: the staged file goes in by
        // the checked rename below.
        std::expected<AtomicRename::Exchange, FileError> exchanged = AtomicRename::Exchange::unsupported;
        if (moved) {
            staged.markMoved();
            from = PosixFile::encode(swappedName);
            exchanged = AtomicRename::exchangeAt(dirFd, swappedName, name, errorPath);
        } else {
            TROVLOG_INFO(Trovlog::general, "CompareAndWrite: no exchange for %s: %s", errorPath,
                moved.error().logDescription());
            ours.reset();
        }
        if (!exchanged) {
            dropOurs(dirFd, name, *ours, errorPath);
            // The file went away after the check: nothing to exchange with.
            if (exchanged.error().isNoSuchFile())
                return std::unexpected(conflict(std::nullopt));
            return std::unexpected(fileFailure(exchanged.error()));
        }
        if (*exchanged == AtomicRename::Exchange::exchanged) {
            // Our bytes are in place; the swapped-out name holds what was there.
            if (write.faultHook)
                (void)write.faultHook(AtomicWriteStep::exchanged);
            // Decided on the file's identity first: a save of theirs goes
            // back at once, before our withdrawn bytes can be read at the path.
            const std::optional<Identity> swappedOut = identityAt(dirFd, from);
            if (swappedOut == compared.identity) {
                auto swapped = inspect(dirFd, CompareAndWrite::swappedOutName(name), errorPath, maxBytes);
                if (swapped && swapped->identity == compared.identity && expected.matches(swapped->bytes)) {
                    // The version the caller replaced, dropped as a rename over it would.
                    ::unlinkat(dirFd, from.constData(), 0);
                    return {};
                }
            }
            return std::unexpected(swapBack(dirFd, name, *ours, swappedOut, write, errorPath, maxBytes));
        }
    }
    // No exchange here: check again on a fresh descriptor right before the
    // rename, which narrows the unguarded moment to those two calls.
    const auto dropStaged = [&] {
        if (ours)
            dropOurs(dirFd, name, *ours, errorPath);
    };
    auto again = inspect(dirFd, name, errorPath, maxBytes);
    if (!again) {
        dropStaged();
        return std::unexpected(fileFailure(again.error()));
    }
    if (!expected.matches(again->bytes)) {
        dropStaged();
        return std::unexpected(conflict(again->bytes));
    }
    if (::renameat(dirFd, from.constData(), dirFd, target.constData()) != 0) {
        const int err = errno;
        dropStaged();
        return std::unexpected(fileFailure(FileError::fromErrno(err, FileAccess::write, errorPath)));
    }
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
        return localizedLiteral(language, "文件已被其他程序修改，本次没有写入。",
            "檔案已被其他程式修改，本次沒有寫入。",
            "The file was changed by another program, so it was not written.");
    case CompareAndWriteError::Kind::readBackMismatch:
        return localizedLiteral(language, "写入后读回的内容与写入的不一致。",
            "寫入後讀回的內容與寫入的不一致。", "The file did not read back as it was written.");
    case CompareAndWriteError::Kind::file:
        return errorMessage(error.file, language);
    }
    return {};
}

QString CompareAndWrite::revision(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString CompareAndWrite::swappedOutName(const QString& targetName)
{
    const QString name = QLatin1Char('.') + targetName + kSwappedOutSuffix;
    if (PosixFile::encode(name).size() <= kNameMaxBytes)
        return name;
    // A long target name would push it past the name limit.
    const QByteArray digest
        = QCryptographicHash::hash(PosixFile::encode(targetName), QCryptographicHash::Sha256)
              .toHex()
              .left(32);
    return kLongSwappedOutPrefix + QString::fromLatin1(digest);
}

bool CompareAndWrite::isSwappedOutName(const QString& name)
{
    if (name.startsWith(kLongSwappedOutPrefix))
        return name.size() > kLongSwappedOutPrefix.size();
    return name.startsWith(QLatin1Char('.')) && name.endsWith(kSwappedOutSuffix)
        && name.size() > kSwappedOutSuffix.size() + 1;
}

std::optional<QString> CompareAndWrite::targetOfSwappedOut(const QString& name)
{
    if (!isSwappedOutName(name) || name.startsWith(kLongSwappedOutPrefix))
        return std::nullopt;
    return name.mid(1, name.size() - 1 - kSwappedOutSuffix.size());
}

QString CompareAndWrite::recoveredCopyName(const QString& targetName, int number)
{
    const qsizetype dot = targetName.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > 0;
    const QString stem = hasExtension ? targetName.left(dot) : targetName;
    const QString extension = hasExtension ? targetName.mid(dot) : QString();
    const QString label
        = number <= 1 ? QStringLiteral(" (recovered)") : QStringLiteral(" (recovered %1)").arg(number);
    return stem + label + extension;
}

std::expected<std::optional<QString>, FileError> CompareAndWrite::settleSwappedOut(
    int dirFd, const QString& targetName, const QString& pathForErrors)
{
    const QString errorPath = pathForErrors.isEmpty() ? targetName : pathForErrors;
    const QString swappedName = swappedOutName(targetName);
    const QByteArray swapped = PosixFile::encode(swappedName);
    auto leftover = inspect(dirFd, swappedName, errorPath, CompareAndWriteOptions::kDefaultMaxBytes);
    if (!leftover && leftover.error().fileCode() != FileErrorCode::NSFileReadTooLargeError)
        return std::unexpected(leftover.error());
    if (leftover && !leftover->bytes)
        return std::nullopt;
    if (leftover) {
        auto current = inspect(dirFd, targetName, errorPath, CompareAndWriteOptions::kDefaultMaxBytes);
        if (current && current->bytes == leftover->bytes) {
            // The same bytes are in place: nothing is lost with it.
            if (::unlinkat(dirFd, swapped.constData(), 0) != 0 && errno != ENOENT)
                return std::unexpected(FileError::fromErrno(errno, FileAccess::write, errorPath));
            return std::nullopt;
        }
    }
    // It may be another program's save: kept beside the file, where the user
    // sees it, under the first free name.
    for (int number = 1; number <= 100; ++number) {
        const QString copy = recoveredCopyName(targetName, number);
        if (PosixFile::encode(copy).size() > kNameMaxBytes)
            break;
        auto moved = AtomicRename::renameNoReplaceAt(dirFd, swappedName, dirFd, copy);
        if (moved) {
            TROVLOG_WARNING(Trovlog::general,
                "CompareAndWrite: kept what an interrupted write had swapped out of %s as %s", errorPath,
                copy);
            (void)PosixFile::syncDirectory(dirFd, errorPath);
            return copy;
        }
        if (moved.error().isNoSuchFile())
            return std::nullopt;
        if (!moved.error().isFileExists()) {
            FileError error = moved.error();
            error.path = errorPath;
            return std::unexpected(error);
        }
    }
    TROVLOG_WARNING(Trovlog::general,
        "CompareAndWrite: kept what an interrupted write had swapped out of %s as %s", errorPath,
        swappedName);
    return swappedName;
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
    if (!PosixFile::isValidName(name) || AtomicFile::isStagingName(name) || isSwappedOutName(name))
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
        if (auto placed
            = placeOverExisting(dirFd, name, *staged, *current, expected, write, errorPath, options.maxBytes);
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
