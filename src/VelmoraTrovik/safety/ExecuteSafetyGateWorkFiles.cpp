// Verified removal of single work files, the desktop records link and the
// folder-deletion recovery journal entries.

#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/UniqueFd.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/safety/PathGate.h"
#include "VelmoraTrovik/safety/SafetyGateSupport.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QCryptographicHash>
#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {

using namespace safety_detail;

namespace {

// Caps the memory of one pass at 256 KiB however large the file is. The comparison's outcome does
// not depend on this size.
constexpr qsizetype kReadChunk = 256 * 1024;

QString homeDirectory()
{
    return QDir::homePath();
}

// Tells whether a name still leads to the very file that was opened and read. A replacement shows
// up in device or inode, a rewrite in size or modification time. The kind is not compared here, so
// the caller tests it separately.
bool sameFileStatus(const FileStamp& a, const FileStamp& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size
        && a.modificationNs == b.modificationNs;
}

// Reads the descriptor to its end and compares with what the caller expects;
// a file longer or shorter than expected never matches.
std::expected<bool, FileError> contentMatches(int fd, qint64 expectedSize, const QByteArray& expectedDigest,
    const std::optional<QByteArray>& expectedBytes, const QString& path)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        // A single read may return fewer bytes than asked for, so the loop ends only when read
        // reports 0, the end of the file. An EINTR from a signal is retried and not treated as a
        // failure.
        const ssize_t n = ::read(fd, chunk.data(), size_t(chunk.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(FileError::fromErrno(errno, FileAccess::read, path));
        }
        if (n == 0)
            break;
        // This test has to come before the memcmp below, because it keeps the compared range
        // inside expectedBytes. With 10 bytes expected, a pass that brings the total to 11 returns
        // false here. It relies on expectedSize being the length of expectedBytes, as ofBytes sets
        // it.
        if (total + n > expectedSize)
            return false;
        if (expectedBytes
            && std::memcmp(expectedBytes->constData() + total, chunk.constData(), size_t(n)) != 0)
            return false;
        // The hash is fed only when no bytes were given. With bytes present the digest is never
        // consulted, since each chunk has already been compared directly.
        if (!expectedBytes)
            hash.addData(QByteArrayView(chunk.constData(), n));
        total += n;
    }
    // Catches the shorter file: every byte read may have matched, yet the tail is missing.
    if (total != expectedSize)
        return false;
    return expectedBytes ? true : hash.result() == expectedDigest;
}

// Decides from the names of the item and its parent folder as written, without touching the file
// system. A yes only means that the purpose fits the path; the bytes on disk are checked later by
// unlinkVerifiedWorkFile.
bool admitsWorkFile(
    const QString& path, const QByteArray& expectedData, const ExecuteSafetyGate::WorkFilePurpose& purpose)
{
    using Kind = ExecuteSafetyGate::WorkFilePurpose::Kind;
    const QString name = PathGate::lastComponent(path);
    const QString folder = PathGate::lastComponent(PathGate::deletingLastComponent(path));
    switch (purpose.kind) {
    case Kind::temporaryCopy:
        for (const QLatin1String prefix :
            { QLatin1String(".velmora-short-copy-"), QLatin1String(".velmora-migration-") }) {
            // The UUID must be all that follows the prefix, so an added extension or suffix is
            // refused.
            if (name.startsWith(prefix) && isUuid(QStringView(name).mid(prefix.size())))
                return true;
        }
        // Accepts a dot, a 36-character UUID and ".tmp", 41 characters in total. The middle part
        // starts at 1 and leaves out the dot and the 4-character ending. A bare ".tmp" passes both
        // affix tests but leaves no UUID, so it is refused.
        return folder == QLatin1String("analysis-batches") && name.startsWith(QLatin1Char('.'))
            && name.endsWith(QLatin1String(".tmp")) && isUuid(QStringView(name).mid(1, name.size() - 1 - 4));
    case Kind::continuationJournal:
        return name == QLatin1String("continuation.json") && isUuid(folder);
    case Kind::segmentJournal:
        return name == QLatin1String("segment-journal.jsonl") && isUuid(folder);
    case Kind::recordArchivePending:
        return name == QLatin1String("record-archive-pending.json") && isUuid(folder);
    case Kind::recordArchiveState:
        return (name == QLatin1String("record-archive.json")
                   || name == QLatin1String("record-presentation.json"))
            && isUuid(folder);
    case Kind::cleanTextFile:
        return name == QLatin1String("clean.txt") && isUuid(folder);
    case Kind::modelScopePartialDownload:
        // Dropping the 8 characters of ".partial" must leave exactly 64 hex digits, which makes
        // the full name 72 characters long.
        return folder == QLatin1String(".velmora-modelscope") && name.endsWith(QLatin1String(".partial"))
            && isHexDigits(QStringView(name).chopped(8), 64, true);
    case Kind::verifiedMarkdown: {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // The dot must not be the first character, so a file named just ".md" is refused while
        // "notes.MD" is accepted.
        const bool markdown = dot > 0 && name.mid(dot + 1).toLower() == QLatin1String("md");
        // No folder rule applies to this kind. Instead the caller has to name the digest of the
        // data it expects, and the two must agree before the file itself is looked at.
        return markdown && purpose.sha256.size() == 64 && purpose.sha256 == Sha256::hexDigest(expectedData);
    }
    case Kind::recordFolderMarker:
        return name == LongSessionRecordArchive::configuredFolderMarkerFileName()
            && expectedData == LongSessionRecordArchive::configuredFolderMarkerContent();
    }
    // A kind that matches no case is refused, so a new one stays without permission until a rule
    // is written for it.
    return false;
}

} // namespace

// Fills size, digest and bytes from the same array. That keeps the three consistent, which
// contentMatches needs for its bounded direct comparison.
ExecuteSafetyGate::ExpectedContent ExecuteSafetyGate::ExpectedContent::ofBytes(const QByteArray& bytes)
{
    return { qint64(bytes.size()), Sha256::digest(bytes), bytes };
}

// Takes the identity from the item's own status, so a symbolic link at the path fails the kind
// test even if its destination has the wanted kind. A creation time is recorded for files only; a
// folder is identified by device and inode.
Result<ExecuteSafetyGate::WorkIdentity> ExecuteSafetyGate::WorkIdentity::read(
    const QString& path, bool directory, GateFileManager& fileManager)
{
    auto stamp = fileManager.attributesOfItem(path);
    if (!stamp)
        return std::unexpected(Error(stamp.error()));
    const FileStamp::Kind wanted = directory ? FileStamp::Kind::directory : FileStamp::Kind::regular;
    if (stamp->kind != wanted)
        return std::unexpected(writePermissionError());
    WorkIdentity identity { stamp->device, stamp->inode, std::nullopt };
    if (!directory)
        identity.created = stamp->creationNs;
    return identity;
}

// Records what the path names, opens the folder and the file through descriptors, compares the
// content, then confirms that the names still lead to the same items before unlinking. A refusal
// before the unlink returns an error without publishing a receipt, so reporting it is left to the
// caller.
Result<void> ExecuteSafetyGate::unlinkVerifiedWorkFile(const QString& path, const ExpectedContent& expected,
    GateFileManager& fileManager, const std::optional<WorkIdentity>& expectedIdentity,
    const std::optional<WorkIdentity>& expectedParentIdentity)
{
    const QString parentPath = PathGate::deletingLastComponent(path);
    const QString name = PathGate::lastComponent(path);
    // Resolved before the removal, while the file is still there to be resolved.
    const QString receiptPath = PathGate::resolvedPath(path);

    const auto parentIdentity = WorkIdentity::read(parentPath, true, fileManager);
    if (!parentIdentity)
        return std::unexpected(parentIdentity.error());
    const auto fileIdentity = WorkIdentity::read(path, false, fileManager);
    if (!fileIdentity)
        return std::unexpected(fileIdentity.error());
    if (isSecretOrHardDeny(path, homeDirectory()))
        return std::unexpected(writePermissionError());
    // An expected identity that was not given is skipped. A given one must match what the path
    // names now, which refuses a file or folder replaced since the caller recorded it.
    if ((expectedIdentity && *expectedIdentity != *fileIdentity)
        || (expectedParentIdentity && *expectedParentIdentity != *parentIdentity))
        return std::unexpected(writePermissionError());

    // Every later access goes through this descriptor, so a parent swapped
    // after this point cannot redirect the removal.
    UniqueFd dir(
        ::open(PosixFile::encode(parentPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return std::unexpected(fileCodeError(FileErrorCode::NSFileReadNoPermissionError));
    const auto dirStamp = FileStamp::readFd(dir.get(), parentPath);
    // O_NOFOLLOW covers only the last component of parentPath. Comparing device and inode ties the
    // descriptor to the folder recorded above, even if a component further up changed in between.
    if (!dirStamp || dirStamp->device != parentIdentity->device || dirStamp->inode != parentIdentity->inode)
        return std::unexpected(writePermissionError());

    const QByteArray encodedName = PosixFile::encode(name);
    // The name is looked up inside the held folder, and a symbolic link under that name makes the
    // open fail.
    UniqueFd file(::openat(dir.get(), encodedName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file)
        return std::unexpected(fileCodeError(FileErrorCode::NSFileReadNoPermissionError));
    const auto opened = FileStamp::readFd(file.get(), path);
    // The opened file must be the one recorded by path. Comparing the size here refuses an obvious
    // mismatch before any content is read.
    if (!opened || opened->kind != FileStamp::Kind::regular || opened->device != fileIdentity->device
        || opened->inode != fileIdentity->inode || opened->size != expected.size)
        return std::unexpected(writePermissionError());

    const auto matches = contentMatches(file.get(), expected.size, expected.sha256, expected.bytes, path);
    if (!matches)
        return std::unexpected(Error(matches.error()));
    if (!*matches)
        return std::unexpected(writePermissionError());

    // Reading can take a while, so the path must still name the same folder afterwards. Otherwise
    // the removal would happen in a folder the caller's path no longer refers to.
    const auto parentAgain = WorkIdentity::read(parentPath, true, fileManager);
    if (!parentAgain)
        return std::unexpected(parentAgain.error());
    if (*parentAgain != *parentIdentity)
        return std::unexpected(writePermissionError());
    // Looks the name up again in the held folder. An append during the read changes the size, and
    // a file renamed over this one changes the inode; either stops the removal.
    const auto named = FileStamp::readAt(dir.get(), name, false, path);
    if (!named || named->kind != FileStamp::Kind::regular || !sameFileStatus(*named, *opened))
        return std::unexpected(writePermissionError());

    const int err = fileManager.unlinkAt(dir.get(), encodedName);
    // Published for both results of the unlink and before the error return, so a failed attempt
    // leaves a receipt too.
    publish({ receiptPath, Mode::permanent,
        err == 0 ? Outcome::removed() : Outcome::failed(FailurePayload::verifiedWorkUnlinkFailed),
        Reason::verifiedOperationWorkFile });
    if (err != 0)
        return std::unexpected(fileCodeError(FileErrorCode::NSFileWriteUnknownError));
    return {};
}

// Both rules are evaluated before the file is looked for, so a path that is not permitted is
// refused even when nothing exists there. Every way out of this method leaves at least one
// receipt.
Result<void> ExecuteSafetyGate::removeVerifiedWorkFile(const QString& path, const QByteArray& expectedData,
    const WorkFilePurpose& purpose, GateFileManager& fileManager)
{
    const QString receiptPath = PathGate::resolvedPath(path);
    const bool admitted = admitsWorkFile(path, expectedData, purpose);
    const bool hardDenied = isSecretOrHardDeny(path, homeDirectory());
    if (!admitted || hardDenied) {
        publish({ receiptPath, Mode::permanent,
            hardDenied ? Outcome::deniedSecret() : Outcome::deniedNotAllowlisted(),
            Reason::workFilePurposeNotAllowlisted });
        return std::unexpected(writePermissionError());
    }
    // A file that is already gone counts as success, so a cleanup can be repeated after an
    // interrupted run.
    if (!fileManager.fileExists(path)) {
        publish({ receiptPath, Mode::permanent, Outcome::missing(), Reason::alreadyMissing });
        return {};
    }
    auto unlinked = unlinkVerifiedWorkFile(
        path, ExpectedContent::ofBytes(expectedData), fileManager, std::nullopt, std::nullopt);
    if (!unlinked) {
        // A failed unlink has already published its own receipt, so that case leaves two; a failed
        // check leaves only this one.
        publish(
            { receiptPath, Mode::permanent, Outcome::failed(FailurePayload::ownershipOrContentCheckFailed),
                Reason::verifiedWorkCleanupRefused });
        return unlinked;
    }
    return {};
}

// Removes the link and leaves the folder it points to alone. The name must match exactly, and the
// parent is compared by resolved path, so a desktop folder reached through another link is still
// recognised.
Result<void> ExecuteSafetyGate::removeDesktopRecordsSymlink(
    const QString& linkPath, const QString& desktopDirectory, GateFileManager& fileManager)
{
    const QString receiptPath = PathGate::resolvedPath(linkPath);
    // Also drops a trailing slash. With one left, the lookup would follow the link and describe
    // its destination instead.
    const QString standardized = QDir::cleanPath(linkPath);
    const auto refuse = [&] {
        publish({ receiptPath, Mode::permanent, Outcome::deniedNotAllowlisted(),
            Reason::desktopRecordsSymlinkVerificationFailed });
        return std::unexpected(writePermissionError());
    };
    if (isSecretOrHardDeny(linkPath, homeDirectory())
        || PathGate::lastComponent(linkPath) != QLatin1String("Velmora Records")
        || PathGate::resolvedPath(PathGate::deletingLastComponent(linkPath))
            != PathGate::resolvedPath(desktopDirectory))
        return Result<void>(refuse());
    // A missing link is refused like a wrong one, unlike removeVerifiedWorkFile, where a missing
    // file is a success.
    const auto attributes = fileManager.attributesOfItem(standardized);
    if (!attributes || attributes->kind != FileStamp::Kind::symlink)
        return Result<void>(refuse());
    if (auto removed = fileManager.removeItem(standardized); !removed) {
        publish({ receiptPath, Mode::permanent, Outcome::failed(localizedDescription(removed.error(), fileManager)),
            Reason::desktopRecordsSymlinkRemoveFailed });
        return std::unexpected(Error(removed.error()));
    }
    publish({ receiptPath, Mode::permanent, Outcome::removed(), Reason::verifiedDesktopRecordsSymlink });
    return {};
}

// Accepts only the shape folder-delete-recovery-v1/<64 hex digits>/<UUID>.json. Refusals return an
// error without a receipt; one is published only once the unlink has been tried.
Result<void> ExecuteSafetyGate::removeFolderDeletionRecoveryReceipt(
    const QString& path, const QByteArray& expectedData, GateFileManager& fileManager)
{
    const QString parent = PathGate::deletingLastComponent(path);
    const QString name = PathGate::lastComponent(path);
    const bool jsonExtension = name.endsWith(QLatin1String(".json")) && name.size() > 5;
    if (isSecretOrHardDeny(path, homeDirectory())
        || PathGate::lastComponent(PathGate::deletingLastComponent(parent))
            != QLatin1String("folder-delete-recovery-v1")
        || !isHexDigits(PathGate::lastComponent(parent), 64, true) || !jsonExtension
        || !isUuid(QStringView(name).chopped(5)))
        return std::unexpected(writePermissionError());

    // The status describes the item itself, so a symbolic link standing in for the folder is
    // refused, as is one standing in for the file below.
    const auto parentAttributes = fileManager.attributesOfItem(parent);
    if (!parentAttributes)
        return std::unexpected(Error(parentAttributes.error()));
    if (parentAttributes->kind != FileStamp::Kind::directory)
        return std::unexpected(writePermissionError());
    const auto attributes = fileManager.attributesOfItem(path);
    if (!attributes)
        return std::unexpected(Error(attributes.error()));
    if (attributes->kind != FileStamp::Kind::regular)
        return std::unexpected(writePermissionError());
    const auto contents = fileManager.contents(path);
    // An unreadable file and one with other bytes give the same permission error; the cause of a
    // failed read is not passed on.
    if (!contents || *contents != expectedData)
        return std::unexpected(writePermissionError());

    const int err = fileManager.unlink(PosixFile::encode(path));
    publish({ PathGate::resolvedPath(path), Mode::permanent,
        err == 0 ? Outcome::removed() : Outcome::failed(FailurePayload::receiptUnlinkFailed),
        Reason::verifiedFolderDeletionReceipt });
    if (err != 0)
        return std::unexpected(fileCodeError(FileErrorCode::NSFileWriteUnknownError));
    return {};
}

} // namespace velmora
