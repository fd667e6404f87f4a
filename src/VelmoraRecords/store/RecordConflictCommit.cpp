/*
 * Commits a changed record over a file for which a cloud drive may hold unresolved conflict
 * versions. SystemRecordConflictVersions lists those versions with their bytes and later resolves
 * them; RecordConflictCommit decides whether they are acceptable and whether two listings agree.
 * writeVerifiedLocked() ties this together under the root lock: list, accept, preserve for
 * recovery, verify the current bytes, replace them, verify the candidate, compare the listing
 * again and resolve. An error ends the commit at that step, and what earlier steps did stays.
 */
#include "VelmoraRecords/store/RecordConflictCommit.h"

#include "VelmoraRecords/store/RecordConflictRecovery.h"
#include "VelmoraRecords/store/RecordReadError.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/hash/Sha256.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>

namespace velmora {
namespace {

bool acceptableRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))
        || path.contains(QChar(u'\0')))
        return false;
    for (const QString& component : path.split(QLatin1Char('/'))) {
        // Splitting turns a doubled or trailing slash into an empty component, so notes//a.md and
        // notes/ are refused along with notes/../a.md.
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace

SystemRecordConflictVersions::SystemRecordConflictVersions(const CloudDrive& drive) : m_drive(drive) { }

std::expected<std::vector<RecordConflictVersion>, Error> SystemRecordConflictVersions::read(
    const QString& filePath)
{
    std::vector<RecordConflictVersion> result;
    // Callers see a SHA-256 digest as the identifier; the drive's own identifier is kept here
    // under that digest, for resolve() to hand back.
    std::map<QString, QByteArray> handles;
    if (m_drive.unresolvedConflictVersions) {
        auto listed = m_drive.unresolvedConflictVersions(filePath);
        if (!listed)
            return std::unexpected(listed.error());
        for (const CloudConflictVersion& version : *listed) {
            // One version without local contents fails the whole listing: leaving it out would let
            // a commit proceed without having compared it.
            if (!version.hasLocalContents)
                return std::unexpected(RecordLibraryError::documentNotDownloaded());
            const QString identifier = Sha256::hexDigest(version.persistentIdentifier);
            // A repeated identifier could not be mapped back to a single version.
            if (handles.contains(identifier))
                return std::unexpected(RecordLibraryError::conflict());
            // The size is known before anything is read.
            struct stat st { };
            if (::lstat(PosixFile::encode(version.contentPath).constData(), &st) != 0)
                return std::unexpected(FileError::fromErrno(errno, FileAccess::read, version.contentPath));
            if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode))
                return std::unexpected(RecordLibraryError::invalidPath());
            if (st.st_size > kRecordMaximumByteCount)
                return std::unexpected(RecordLibraryError::documentTooLarge());
            auto bytes = PosixFile::readFile(version.contentPath, kRecordMaximumByteCount);
            if (!bytes)
                return std::unexpected(libraryReadError(bytes.error()));
            handles.emplace(identifier, version.persistentIdentifier);
            result.push_back({ identifier, std::move(*bytes) });
        }
    }
    // Replaced only once the whole listing has succeeded, so a failed read leaves the handles of
    // the previous one.
    m_handles = std::move(handles);
    return result;
}

std::expected<void, Error> SystemRecordConflictVersions::resolve(
    const std::vector<RecordConflictVersion>& versions, const QString& filePath)
{
    // The new listing also refills m_handles, so the lookup below uses identifiers that belong to
    // the versions just compared.
    const auto fresh = read(filePath);
    if (!fresh)
        return std::unexpected(fresh.error());
    if (!RecordConflictCommit::sameVersions(versions, *fresh))
        return std::unexpected(RecordLibraryError::conflict());
    std::vector<QByteArray> identifiers;
    for (const RecordConflictVersion& version : versions) {
        const auto found = m_handles.find(version.identifier);
        if (found == m_handles.end())
            return std::unexpected(RecordLibraryError::conflict());
        identifiers.push_back(found->second);
    }
    // Comes before the test for the drive's function, so having nothing to resolve succeeds on a
    // drive without it.
    if (identifiers.empty())
        return {};
    if (!m_drive.resolveConflictVersions)
        return std::unexpected(RecordLibraryError::unavailable(QStringLiteral("conflict resolution")));
    if (auto resolved = m_drive.resolveConflictVersions(filePath, identifiers); !resolved)
        return std::unexpected(resolved.error());
    return {};
}

std::expected<std::vector<RecordConflictVersion>, RecordLibraryError> RecordConflictCommit::accepted(
    const std::vector<RecordConflictVersion>& versions, const std::optional<QByteArray>& base,
    const QByteArray& current, const QByteArray& candidate)
{
    std::set<QString> identifiers;
    // A version is accepted when its bytes equal the base, current or candidate; with A, B and C
    // for those, versions A and C pass, while a D fails the whole set. Without a base, only the
    // other two count.
    for (const RecordConflictVersion& version : versions) {
        if (!identifiers.insert(version.identifier).second)
            return std::unexpected(RecordLibraryError::conflict());
        const bool known
            = (base && version.bytes == *base) || version.bytes == current || version.bytes == candidate;
        if (!known)
            return std::unexpected(RecordLibraryError::conflict());
    }
    return versions;
}

bool RecordConflictCommit::sameVersions(
    const std::vector<RecordConflictVersion>& a, const std::vector<RecordConflictVersion>& b)
{
    if (a.size() != b.size())
        return false;
    const auto byIdentifier = [](const std::vector<RecordConflictVersion>& versions) {
        std::map<QString, QByteArray> map;
        for (const RecordConflictVersion& version : versions)
            map.emplace(version.identifier, version.bytes);
        return map;
    };
    // emplace() drops a repeated identifier, so a map shorter than its vector reveals one: x, x
    // against x, y gives sizes 1 and 2 and the answer false. Order in the vectors does not matter,
    // and two empty ones are equal.
    const auto left = byIdentifier(a);
    const auto right = byIdentifier(b);
    return left.size() == a.size() && right.size() == b.size() && left == right;
}

std::expected<void, Error> RecordVersionCommit::writeVerified(
    const Request& r, const RootAccess& access, const CloudDrive& drive)
{
    // Under the root lock our own writers of the library wait; everyone
    // else is caught by the repeated comparisons.
    return access.locked([&](const RootAccess::Locked& held) -> std::expected<void, Error> {
        const auto done = writeVerifiedLocked(r, held, drive);
        if (!done)
            return std::unexpected(done.error());
        return {};
    });
}

std::expected<RecordVersionCommit::Outcome, Error> RecordVersionCommit::writeVerifiedLocked(
    const Request& r, const RootAccess::Locked& held, const CloudDrive& drive)
{
    const RootAccess& access = held.access();
    // Run again ahead of the file reads, the listings and the write, because the root lock does
    // not hold back a change of account or a move of the root.
    const auto check = [&]() -> std::expected<void, Error> {
        if (r.validate) {
            if (auto valid = r.validate(); !valid)
                return valid;
        }
        if (r.location.kind == LibraryLocation::Kind::iCloud) {
            const std::optional<QString> now = LibraryLocation::currentAccountIdentity(drive);
            if (!r.location.accountIdentity || !now || *now != *r.location.accountIdentity)
                return std::unexpected(RecordLibraryError::accountChanged());
        }
        // The root access reads and writes by relative path while the drive is asked by full path,
        // so both must name the same file under the held root.
        if (!acceptableRelativePath(r.relativePath)
            || CanonicalPath::standardized(r.location.rootPath + QLatin1Char('/') + r.relativePath)
                != CanonicalPath::standardized(r.filePath)
            || CanonicalPath::resolved(r.location.rootPath) != access.path())
            return std::unexpected(RecordLibraryError::invalidPath());
        return {};
    };
    const auto verifiedRead = [&](const QByteArray& expected) -> std::expected<void, Error> {
        if (auto checked = check(); !checked)
            return std::unexpected(checked.error());
        const auto contents = held.read(r.relativePath, kRecordMaximumByteCount);
        if (!contents)
            return std::unexpected(libraryReadError(contents.error()));
        if (contents->bytes != expected)
            return std::unexpected(RecordLibraryError::conflict());
        return {};
    };

    SystemRecordConflictVersions versions(drive);
    if (auto checked = check(); !checked)
        return std::unexpected(checked.error());
    // Reads are capped at the same limit, so larger contents could never be verified.
    if ((r.base && r.base->size() > kRecordMaximumByteCount) || r.current.size() > kRecordMaximumByteCount
        || r.candidate.size() > kRecordMaximumByteCount)
        return std::unexpected(RecordLibraryError::documentTooLarge());

    const auto found = versions.read(r.filePath);
    if (!found)
        return std::unexpected(found.error());
    if (!drive.hasUnresolvedConflicts)
        return std::unexpected(RecordLibraryError::unavailable(QStringLiteral("conflict state")));
    const auto flagged = drive.hasUnresolvedConflicts(r.filePath);
    if (!flagged)
        return std::unexpected(flagged.error());
    // The drive reports a conflict but lists no version, so there is nothing to compare or
    // preserve and the commit stops.
    if (*flagged && found->empty())
        return std::unexpected(RecordLibraryError::conflict());
    const auto accepted = RecordConflictCommit::accepted(*found, r.base, r.current, r.candidate);
    if (!accepted)
        return std::unexpected(accepted.error());

    // Preserving comes before the record or its versions are changed; if it fails, the commit ends
    // with the record not yet written.
    if (!accepted->empty()) {
        if (auto checked = check(); !checked)
            return std::unexpected(checked.error());
        const auto kept
            = RecordConflictRecovery::preserve({ r.base, r.current, r.candidate, *accepted, r.recordID,
                                                   r.relativePath, r.location, r.recoveryDirectory },
                drive);
        if (!kept)
            return std::unexpected(kept.error());
    }
    const auto sameAsAccepted = [&]() -> std::expected<void, Error> {
        if (auto checked = check(); !checked)
            return std::unexpected(checked.error());
        const auto again = versions.read(r.filePath);
        if (!again)
            return std::unexpected(again.error());
        if (!RecordConflictCommit::sameVersions(*again, *accepted))
            return std::unexpected(RecordLibraryError::conflict());
        return {};
    };

    // The listing is compared between two reads of the current bytes, so a change of the file
    // during the listing is seen before the write.
    if (auto step = verifiedRead(r.current); !step)
        return std::unexpected(step.error());
    if (auto step = sameAsAccepted(); !step)
        return std::unexpected(step.error());
    if (auto step = verifiedRead(r.current); !step)
        return std::unexpected(step.error());
    // An equal candidate needs no write, but the commit goes on, since versions may still have to
    // be resolved.
    if (r.candidate != r.current) {
        if (auto checked = check(); !checked)
            return std::unexpected(checked.error());
        // Against the bytes just verified, so a change since is refused.
        const auto written = held.compareAndWrite(
            r.relativePath, ExpectedContent::bytes(r.current), r.candidate, {}, kRecordMaximumByteCount);
        if (!written) {
            // Moved by another program meanwhile, the candidate in it: said
            // so, never a conflict whose advice would make a copy of what is
            // already there. A save of theirs met on the way is a conflict.
            // Where the file went is named relative to the root; the library
            // keeps it only when it names a record.
            const auto movedPath = [&]() -> std::optional<QString> {
                if (!written.error().movedTo)
                    return std::nullopt;
                // For notes/a.md the slash is at 5, so the folder part is notes/ and a move to
                // b.md gives notes/b.md; a record directly in the root has no slash (-1) and the
                // new name stands alone.
                const qsizetype slash = r.relativePath.lastIndexOf(QLatin1Char('/'));
                return (slash < 0 ? QString() : r.relativePath.left(slash + 1)) + *written.error().movedTo;
            };
            // A move whose destination is not known is reported as a missing document.
            if (written.error().kind == CompareAndWriteError::Kind::moved) {
                const std::optional<QString> path = movedPath();
                return std::unexpected(
                    path ? RecordLibraryError::movedDocument(*path) : RecordLibraryError::missingDocument());
            }
            if (written.error().kind != CompareAndWriteError::Kind::file) {
                const std::optional<QString> path = movedPath();
                return std::unexpected(
                    path ? RecordLibraryError::movedConflict(*path) : RecordLibraryError::conflict());
            }
            if (written.error().file.isNoSuchFile())
                return std::unexpected(
                    undoneWriteError(held, r.relativePath, r.current, written.error().file));
            return std::unexpected(libraryReadError(written.error().file));
        }
    }
    // Runs also when nothing was written, so both paths go on with the candidate seen in the file.
    if (auto step = verifiedRead(r.candidate); !step)
        return std::unexpected(step.error());
    // The flag says whether bytes were replaced, the number how many versions were resolved: an
    // equal candidate with two versions ends as false and 2.
    const Outcome written { r.candidate != r.current, 0 };
    if (accepted->empty())
        return written;
    // Versions may have changed during the write; a new or altered one stops the commit before
    // resolving, with the candidate already in the file.
    if (auto step = sameAsAccepted(); !step)
        return std::unexpected(step.error());
    if (auto step = verifiedRead(r.candidate); !step)
        return std::unexpected(step.error());
    // resolve() lists and compares once more itself, which keeps the gap between the last
    // comparison and the drive's call short.
    if (auto resolved = versions.resolve(*accepted, r.filePath); !resolved)
        return std::unexpected(resolved.error());
    return Outcome { written.written, accepted->size() };
}

} // namespace velmora
