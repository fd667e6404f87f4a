/*
 * Writes a file so that its name shows either the old content or the complete new one. The bytes
 * go to a staging file in the target's own folder, are synced, and only then is the staging name
 * renamed over the target, or onto a free name when creating; a folder sync ends the work. A
 * Staged object owns the staging name in between and removes it on any early return, until the
 * rename has succeeded. The fault hook runs between these steps and can fail them.
 */
#include "VelmoraBase/files/AtomicFile.h"

#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/PosixFile.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace velmora {

namespace {

constexpr int kNameMaxBytes = 255;
constexpr int kStagingAttempts = 16;
const QString kStagingSuffix = QStringLiteral(".velmora-staging");
const QString kLongStagingPrefix = QStringLiteral(".velmora-staging-");

int runHook(const AtomicWriteOptions& options, AtomicWriteStep step)
{
    return options.faultHook ? options.faultHook(step) : 0;
}

// The name is a dot, the target, `middle` and a 16-byte suffix. With a random middle of 17 bytes
// that adds 34, so targets of up to 221 bytes keep their name in it; without a middle it adds 17,
// which allows 238. Longer ones use the fallback, which leaves out the target name.
QString stagingNameWith(const QString& targetName, const QString& middle, const QString& longFallback)
{
    const QString name = QLatin1Char('.') + targetName + middle + kStagingSuffix;
    // A long target name would push the staging name past the name limit.
    if (PosixFile::encode(name).size() > kNameMaxBytes)
        return kLongStagingPrefix + longFallback;
    return name;
}

// User extended attributes only: the others belong to the system or to
// security modules and are not ours to copy.
void setExtendedAttributes(int fd, const AtomicWriteOptions& options)
{
    if (!options.userAttributes)
        return;
    for (const auto& [name, value] : options.extendedAttributes) {
        if (!name.startsWith("user."))
            continue;
        // Attributes are best effort: a file system without them ends the loop, as the rest would
        // fail alike, while any other error skips just that attribute. The write goes on in both
        // cases.
        if (::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0) != 0
            && (errno == ENOTSUP || errno == EOPNOTSUPP))
            return;
    }
}

} // namespace

QString AtomicFile::randomStagingName(const QString& targetName)
{
    // Zero padding keeps the random part at 16 digits: 255 becomes 00000000000000ff.
    const QString random
        = QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    return stagingNameWith(targetName, QLatin1Char('.') + random, random);
}

// The same target gives the same name each time, which lets the next writer find and remove what a
// dead one left. The digest is used only when the target name is too long.
QString AtomicFile::fixedStagingName(const QString& targetName)
{
    const QByteArray digest
        = QCryptographicHash::hash(PosixFile::encode(targetName), QCryptographicHash::Sha256)
              .toHex()
              .left(32);
    return stagingNameWith(targetName, QString(), QString::fromLatin1(digest));
}

bool AtomicFile::isStagingName(const QString& name)
{
    if (name.startsWith(kLongStagingPrefix))
        return name.size() > kLongStagingPrefix.size();
    // The size test asks for at least one character between the leading dot and the suffix:
    // ".a.velmora-staging" counts, ".velmora-staging" does not.
    return name.startsWith(QLatin1Char('.')) && name.endsWith(kStagingSuffix)
        && name.size() > kStagingSuffix.size() + 1;
}

AtomicFile::Staged::Staged(int dirFd, QString name, dev_t device, ino_t inode)
    : m_dirFd(dirFd), m_name(std::move(name)), m_device(device), m_inode(inode)
{
}

// The source gives up its claim, so only one object ever unlinks the name.
AtomicFile::Staged::Staged(Staged&& other) noexcept
    : m_dirFd(other.m_dirFd)
    , m_name(std::move(other.m_name))
    , m_device(other.m_device)
    , m_inode(other.m_inode)
    , m_live(std::exchange(other.m_live, false))
{
}

// The folder descriptor is borrowed, so it must stay open for as long as this object is live.
AtomicFile::Staged::~Staged()
{
    if (m_live)
        ::unlinkat(m_dirFd, PosixFile::encode(m_name).constData(), 0);
}

std::expected<AtomicFile::Staged, FileError> AtomicFile::stage(int dirFd, const QString& name,
    QByteArrayView bytes, const AtomicWriteOptions& options, const QString& pathForErrors)
{
    const QString errorPath = pathForErrors.isEmpty() ? name : pathForErrors;
    // Names of the staging form are refused as targets, so that isStagingName() does not match a
    // file written here under its final name.
    if (!PosixFile::isValidName(name) || isStagingName(name))
        return std::unexpected(FileError::make(FileErrorCode::NSFileWriteInvalidFileNameError, errorPath));

    QString stagingName;
    UniqueFd staging;
    // Only a name that already exists leads to another attempt; any other error returns at once.
    // After 16 taken names the loop gives up with EEXIST.
    for (int attempt = 0; attempt < kStagingAttempts && !staging; ++attempt) {
        if (options.staging == StagingName::fixedUnderLock) {
            stagingName = fixedStagingName(name);
            // The lock is ours, so this is a dead writer's leftover. Unlink
            // removes a file or link of that name and refuses a folder.
            if (::unlinkat(dirFd, PosixFile::encode(stagingName).constData(), 0) != 0 && errno != ENOENT)
                return std::unexpected(FileError::fromErrno(errno, FileAccess::write, errorPath));
        } else {
            stagingName = randomStagingName(name);
        }
        auto created = PosixFile::createExclusive(dirFd, stagingName, options.mode, errorPath);
        if (created) {
            staging = std::move(*created);
            break;
        }
        if (!created.error().isFileExists())
            return std::unexpected(created.error());
    }
    if (!staging)
        return std::unexpected(FileError::fromErrno(EEXIST, FileAccess::write, errorPath));
    struct stat st { };
    if (::fstat(staging.get(), &st) != 0) {
        // The unlink may overwrite errno, so it is saved first. No Staged object exists yet to
        // clean up.
        const int err = errno;
        ::unlinkat(dirFd, PosixFile::encode(stagingName).constData(), 0);
        return std::unexpected(FileError::fromErrno(err, FileAccess::write, errorPath));
    }
    // From here on each failing return removes the staging file through this object's destructor.
    Staged staged(dirFd, stagingName, st.st_dev, st.st_ino);

    if (const int err = runHook(options, AtomicWriteStep::stagingCreated))
        return std::unexpected(FileError::fromErrno(err, FileAccess::write, errorPath));
    if (auto written = PosixFile::writeAll(staging.get(), bytes, errorPath); !written)
        return std::unexpected(written.error());
    setExtendedAttributes(staging.get(), options);
    if (const int err = runHook(options, AtomicWriteStep::stagingWritten))
        return std::unexpected(FileError::fromErrno(err, FileAccess::write, errorPath));
    // The content must reach the disk before the rename does; otherwise a crash could leave the
    // final name on an empty or partial file.
    if (auto synced = PosixFile::syncFile(staging.get(), errorPath); !synced)
        return std::unexpected(synced.error());
    if (staging.close() != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, errorPath));
    return staged;
}

std::expected<void, FileError> AtomicFile::replace(
    const QString& path, QByteArrayView bytes, const AtomicWriteOptions& options)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!PosixFile::isValidName(name))
        return std::unexpected(FileError::make(FileErrorCode::NSFileWriteInvalidFileNameError, path));
    auto dir = PosixFile::openDirectory(info.path());
    if (!dir)
        return std::unexpected(FileError::fromErrno(dir.error().posixCode, FileAccess::write, path));
    // The rename acts on the name itself, so a symbolic link at `path` is replaced by the new file
    // and its destination stays as it was.
    return replaceAt(dir->get(), name, bytes, options, path);
}

std::expected<void, FileError> AtomicFile::replaceAt(int dirFd, const QString& name, QByteArrayView bytes,
    const AtomicWriteOptions& options, const QString& pathForErrors)
{
    return writeStaged(dirFd, name, bytes, options, pathForErrors, Placement::replace);
}

std::expected<void, FileError> AtomicFile::createAt(int dirFd, const QString& name, QByteArrayView bytes,
    const AtomicWriteOptions& options, const QString& pathForErrors)
{
    return writeStaged(dirFd, name, bytes, options, pathForErrors, Placement::noReplace);
}

std::expected<void, FileError> AtomicFile::writeStaged(int dirFd, const QString& name, QByteArrayView bytes,
    const AtomicWriteOptions& options, const QString& pathForErrors, Placement placement)
{
    const QString errorPath = pathForErrors.isEmpty() ? name : pathForErrors;
    auto staged = stage(dirFd, name, bytes, options, errorPath);
    if (!staged)
        return std::unexpected(staged.error());
    if (const int err = runHook(options, AtomicWriteStep::beforeRename))
        return std::unexpected(FileError::fromErrno(err, FileAccess::write, errorPath));
    if (placement == Placement::replace) {
        if (::renameat(dirFd, PosixFile::encode(staged->name()).constData(), dirFd,
                PosixFile::encode(name).constData())
            != 0)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, errorPath));
    } else if (auto moved = AtomicRename::renameNoReplaceAt(
                   dirFd, staged->name(), dirFd, name, options.renameStrategy, options.faultHook);
               !moved) {
        FileError error = moved.error();
        error.path = errorPath;
        return std::unexpected(error);
    }
    // The staging name is gone now, so the destructor must not unlink it: another writer may have
    // taken that name since. Errors after this point leave the new file in place.
    staged->markMoved();
    if (const int err = runHook(options, AtomicWriteStep::renamed))
        return std::unexpected(FileError::fromErrno(err, FileAccess::write, errorPath));
    // The rename changed the folder, not the file, so the folder needs a sync of its own for the
    // new name to survive a crash.
    return PosixFile::syncDirectory(dirFd, errorPath);
}

} // namespace velmora
