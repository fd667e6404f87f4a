/*
 * Copies between two records libraries are built from these synchronous steps, which keep nothing
 * between calls and so judge the disk anew each time. Paths are first compared as text in standard
 * form, then checked against the file system without following links. Content enters through read,
 * is compared by its revision, and leaves through writeNew, which hands back the new file's
 * identity for a later rollback. writeNew opens the destination's folder but does not make it, so
 * ensureSafeParent has to run first where that folder may be missing.
 */
#include "VelmoraTrovik/recordsync/RecordsLibraryMigration.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/UniqueFd.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Utf8Decoder.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

using SyncError = RecordsSyncConfiguration::SyncError;

std::unexpected<Error> refused(SyncError error)
{
    return std::unexpected(Error(error));
}

// lstat of a path; errno when it fails.
int statNoFollow(const QString& path, struct stat& status)
{
    return ::lstat(PosixFile::encode(path).constData(), &status) == 0 ? 0 : errno;
}

// A dangling link counts as existing, since the link itself is examined. A failed lstat counts as
// absent, whatever the errno.
bool existsNoFollow(const QString& path)
{
    struct stat status { };
    return statNoFollow(path, status) == 0;
}

// False also when the status cannot be read, so the upward walks pass over parts that do not exist
// yet.
bool isLink(const QString& path)
{
    struct stat status { };
    return statNoFollow(path, status) == 0 && S_ISLNK(status.st_mode);
}

// Works on the text alone: "/a/b" gives "/a", and "/a" gives "/". The parent of "/" is "/" again,
// so a loop that climbs with this needs its own stop there.
QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// Without a slash the index is -1 and the whole string is the name; a trailing slash gives an
// empty name.
QString nameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The slash added to the root keeps "/lib2/a.md" out of "/lib". The root itself is not inside
// itself. Only text is compared, so a ".." in the path would mislead it; callers that need more
// compare standard or resolved forms.
bool inside(const QString& path, const QString& root)
{
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

// Removes the temporary sibling of a write, whatever happened to it.
void removeTemporarySibling(const QString& path, const QByteArray& bytes, GateFileManager& files)
{
    const auto removed = ExecuteSafetyGate::removeVerifiedWorkFile(
        path, bytes, { ExecuteSafetyGate::WorkFilePurpose::Kind::temporaryCopy, {} }, files);
    if (!removed)
        TROVLOG_ERROR(Trovlog::general, "Cleanup: preserved an unverified or changed operation file");
}

} // namespace

// The capture time is left out, so stamps taken at different moments can match. The change time is
// compared as well because setting a file's modification time back does not set back its change
// time.
bool RecordsLibraryMigration::FileFastStamp::sameStatus(const FileFastStamp& other) const
{
    return dev == other.dev && ino == other.ino && size == other.size && mtimeSec == other.mtimeSec
        && mtimeNsec == other.mtimeNsec && ctimeSec == other.ctimeSec && ctimeNsec == other.ctimeNsec;
}

Result<RecordsLibraryMigration::FileFastStamp> RecordsLibraryMigration::FileFastStamp::capture(
    const QString& path, const Clock& clock)
{
    struct stat status { };
    if (statNoFollow(path, status) != 0)
        return std::unexpected(Error(FileError::make(FileErrorCode::NSFileReadNoSuchFileError, path)));
    // The limit is inclusive: 20000000 bytes pass, 20000001 are refused.
    if (!S_ISREG(status.st_mode) || status.st_size > kMaxFileBytes)
        return refused(SyncError::unsafePath);
    FileFastStamp stamp;
    stamp.dev = qint64(status.st_dev);
    stamp.ino = quint64(status.st_ino);
    stamp.size = qint64(status.st_size);
    stamp.mtimeSec = qint64(status.st_mtim.tv_sec);
    stamp.mtimeNsec = qint64(status.st_mtim.tv_nsec);
    stamp.ctimeSec = qint64(status.st_ctim.tv_sec);
    stamp.ctimeNsec = qint64(status.st_ctim.tv_nsec);
    // Read after the status, so an age counted from it never includes time before the file was
    // looked at.
    stamp.capturedUptime = clock.monotonicSeconds();
    return stamp;
}

// The bytes are hashed as they are, with no folding of line ends or Unicode forms: two texts that
// differ in one final newline have different revisions.
QString RecordsLibraryMigration::revision(QByteArrayView bytes)
{
    return Sha256::hexDigest(bytes);
}

Result<QByteArray> RecordsLibraryMigration::read(const QString& path)
{
    struct stat status { };
    // Looking before opening keeps a pipe or device from being opened at all in the ordinary case;
    // the later fstat repeats the test on what was really opened.
    if (const int err = statNoFollow(path, status); err != 0)
        return std::unexpected(Error(FileError::fromErrno(err, FileAccess::read, path)));
    if (!S_ISREG(status.st_mode) || status.st_size > kMaxFileBytes)
        return refused(SyncError::unsafePath);
    // The descriptor is checked again: the item may have been swapped since.
    const int fd
        = ::open(PosixFile::encode(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // O_NOFOLLOW turns a link swapped in as the last part of the path into ELOOP, reported like a
    // link found by the first check. O_NONBLOCK keeps the open from waiting for a writer if a pipe
    // was swapped in. errno is saved at once because later calls may overwrite it.
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP)
            return refused(SyncError::unsafePath);
        return std::unexpected(Error(FileError::fromErrno(err, FileAccess::read, path)));
    }
    const UniqueFd file(fd);
    struct stat opened { };
    if (::fstat(fd, &opened) != 0)
        return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::read, path)));
    if (!S_ISREG(opened.st_mode) || opened.st_size > kMaxFileBytes)
        return refused(SyncError::unsafePath);
    // The limit is passed again because the file may grow after fstat. Growth past it gives the
    // same unsafePath as a file that was too large from the start.
    auto bytes = PosixFile::readAll(fd, path, kMaxFileBytes);
    if (!bytes) {
        if (bytes.error().fileCode() == FileErrorCode::NSFileReadTooLargeError)
            return refused(SyncError::unsafePath);
        return std::unexpected(Error(bytes.error()));
    }
    if (!Utf8Decoder::isValid(*bytes))
        return refused(SyncError::unsafePath);
    return std::move(*bytes);
}

// The order carries the guarantee: ask the caller, look at the destination, fill and sync a
// sibling, ask again, rename. A reader of the destination therefore finds either nothing or the
// complete bytes, never a half-written file.
Result<QString> RecordsLibraryMigration::writeNew(const QByteArray& bytes, const QString& destination,
    GateFileManager& files, const std::optional<QString>& sourceMetadata,
    const ValidateContext& validateContext, mode_t mode)
{
    if (auto valid = validateContext(); !valid)
        return std::unexpected(valid.error());
    const QString parentPath = parentOf(destination);
    const QString name = nameOf(destination);
    if (!PosixFile::isValidName(name))
        return refused(SyncError::unsafePath);
    // The look at the destination, the creation of the sibling and the rename all go through this
    // one descriptor, so they stay in the same folder even if the path is made to lead elsewhere
    // meanwhile.
    auto parent = PosixFile::openDirectory(parentPath, false);
    if (!parent)
        return std::unexpected(Error(parent.error()));
    struct stat existing { };
    // An early answer that saves the write; a dangling link occupies the name too. It cannot
    // exclude a file that appears later, which is left to the rename. ENOENT is the one errno that
    // lets the write go on.
    if (::fstatat(parent->get(), PosixFile::encode(name).constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return refused(SyncError::sourceChanged);
    if (errno != ENOENT)
        return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::read, destination)));

    // The sibling lies in the destination's own folder because a rename cannot cross file systems.
    // Its prefix and UUID are what sweepTemporarySiblings looks for if the process dies before the
    // cleanup runs.
    const QString temporaryName = kTemporaryPrefix + UuidText::format(QUuid::createUuid());
    const QString temporaryPath = PosixFile::join(parentPath, temporaryName);
    auto created = PosixFile::createExclusive(parent->get(), temporaryName, mode, temporaryPath);
    if (!created)
        return std::unexpected(Error(created.error()));
    // From here on every exit removes the temporary sibling; after the
    // rename it is already gone, which the gate reports as missing.
    struct Cleanup {
        // Held by reference, so the path and bytes must be declared before the cleanup object and
        // outlive it.
        const QString& path;
        const QByteArray& bytes;
        GateFileManager& files;
        ~Cleanup() { removeTemporarySibling(path, bytes, files); }
    } cleanup { temporaryPath, bytes, files };

    // Declared after the cleanup object and so destroyed before it: the descriptor is closed by
    // the time the sibling is removed.
    UniqueFd file = std::move(*created);
    if (auto written = PosixFile::writeAll(file.get(), bytes, temporaryPath); !written)
        return std::unexpected(Error(written.error()));
    // The time is set after the last write, which would otherwise move it to now, and before the
    // sync, so that the sync covers it. UTIME_OMIT leaves the access time alone.
    if (sourceMetadata) {
        struct stat source { };
        if (const int err = statNoFollow(*sourceMetadata, source); err != 0)
            return std::unexpected(Error(FileError::fromErrno(err, FileAccess::read, *sourceMetadata)));
        const struct timespec times[2] = { { 0, UTIME_OMIT }, source.st_mtim };
        if (::futimens(file.get(), times) != 0)
            return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::write, temporaryPath)));
    }
    if (auto synced = PosixFile::syncFile(file.get(), temporaryPath); !synced)
        return std::unexpected(Error(synced.error()));
    // A rename keeps the inode, so device 2049 and inode 77 read here give "2049:77", the same
    // text fileIdentity later builds from the destination's path. Asking the path after the rename
    // could describe a file that had already replaced this one.
    struct stat written { };
    if (::fstat(file.get(), &written) != 0)
        return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::read, temporaryPath)));
    // The identity of the very inode that the rename puts in place.
    const QString identity = QString::number(quint64(written.st_dev)) + QLatin1Char(':')
        + QString::number(quint64(written.st_ino));

    // Asked again because writing and syncing may take long; only the rename stands between this
    // answer and the visible file.
    if (auto valid = validateContext(); !valid)
        return std::unexpected(valid.error());
    if (auto moved = AtomicRename::renameNoReplaceAt(parent->get(), temporaryName, parent->get(), name);
        !moved)
        return std::unexpected(Error(moved.error()));
    (void)PosixFile::syncDirectory(parent->get(), parentPath);
    // Once the rename has succeeded no error is returned, not even for a failed folder sync: the
    // file stands, and the caller needs its identity to be able to take it back.
    return identity;
}

void RecordsLibraryMigration::sweepTemporarySiblings(
    const std::set<QString>& folders, const QString& root, GateFileManager& files)
{
    DirectoryWalkOptions options;
    // Pruning every folder keeps the walk to the items directly inside the given one.
    options.prune = [](const WalkEntry&) { return true; };
    options.logSkippedNames = false;
    for (const QString& folder : folders) {
        // The root is let through by equality, since validatePath accepts only paths strictly
        // inside a root.
        if (folder != root && !validatePath(folder, { root }))
            continue;
        const auto walked = DirectoryWalker::walk(folder, options);
        if (!walked)
            continue;
        for (const WalkEntry& entry : walked->entries) {
            // Everything after the prefix has to parse as a UUID, so a file named with the prefix
            // and "notes" stays. Links and folders are passed over by their kind.
            if (entry.stamp.kind != FileStamp::Kind::regular || entry.stamp.size > kMaxFileBytes
                || !entry.name.startsWith(kTemporaryPrefix)
                || !UuidText::parse(QStringView(entry.name).mid(kTemporaryPrefix.size())))
                continue;
            const QString path = PosixFile::join(folder, entry.name);
            // A partial copy may end inside a character: read as bytes.
            const auto bytes = PosixFile::readFile(path, kMaxFileBytes);
            if (!bytes)
                continue;
            removeTemporarySibling(path, *bytes, files);
        }
    }
}

Result<void> RecordsLibraryMigration::ensureSafeParent(
    const QString& target, const QString& root, mode_t folderMode)
{
    const QString standardTarget = CanonicalPath::standardized(target);
    const QString standardRoot = CanonicalPath::standardized(root);
    if (!inside(standardTarget, standardRoot))
        return refused(SyncError::unsafePath);
    // Climbs from the target's folder up to and including the root: for "/lib/a/n.md" under "/lib"
    // it tests "/lib/a", then "/lib", and ends at "/".
    for (QString walked = parentOf(standardTarget); walked == standardRoot || inside(walked, standardRoot);
         walked = parentOf(walked)) {
        if (isLink(walked))
            return refused(SyncError::unsafePath);
        if (walked == QLatin1String("/"))
            break;
    }

    // The root and what is missing above it, then each folder below the
    // root through the descriptor of the one before, so that a link planted
    // after the walk cannot lead the creation elsewhere.
    QStringList missing;
    // Climbs to the deepest part that exists. For root "/m/x/lib" with only "/m" present, the
    // missing names become "x", "lib" and are created in that order.
    QString existing = standardRoot;
    while (existing != QLatin1String("/") && !existsNoFollow(existing)) {
        missing.prepend(nameOf(existing));
        existing = parentOf(existing);
    }
    for (const QString& part : missing) {
        existing = PosixFile::join(existing == QLatin1String("/") ? QString() : existing, part);
        // EEXIST is accepted because another process may have made the folder in between. Whether
        // a folder really stands there is settled when the root is opened.
        if (::mkdir(PosixFile::encode(existing).constData(), folderMode) != 0 && errno != EEXIST)
            return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::write, existing)));
    }
    auto directory = PosixFile::openDirectory(standardRoot, false);
    if (!directory) {
        // A link or a non-folder in the root's place is a refusal; other failures pass through as
        // file errors.
        if (directory.error().posixCode == ELOOP || directory.error().posixCode == ENOTDIR)
            return refused(SyncError::unsafePath);
        return std::unexpected(Error(directory.error()));
    }
    // For "/lib/a/b/n.md" under "/lib" this is "a/b". A target directly in the root gives an empty
    // string, and the loop below then has nothing to make.
    const QString relativeParent = parentOf(standardTarget).mid(standardRoot.size() + 1);
    QString walked = standardRoot;
    UniqueFd current = std::move(*directory);
    for (const QString& part : relativeParent.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        walked = PosixFile::join(walked, part);
        const QByteArray encoded = PosixFile::encode(part);
        // EEXIST is the usual case of a folder already there; opening it next tells a real folder
        // from a link or a file.
        if (::mkdirat(current.get(), encoded.constData(), folderMode) != 0 && errno != EEXIST)
            return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::write, walked)));
        auto next = PosixFile::openDirectoryAt(current.get(), part, walked);
        if (!next) {
            if (next.error().posixCode == ELOOP || next.error().posixCode == ENOTDIR)
                return refused(SyncError::unsafePath);
            return std::unexpected(Error(next.error()));
        }
        // The folder just opened becomes the base for the next part, so the full path is not
        // looked up again.
        current = std::move(*next);
    }
    return {};
}

Result<QStringList> RecordsLibraryMigration::markdownFiles(const QString& root)
{
    const QString standardRoot = CanonicalPath::standardized(root);
    // Containment is judged with links resolved on both sides, so a root
    // reached through a linked ancestor lists its files under the root as
    // given instead of refusing every one of them.
    const QString resolvedRoot = CanonicalPath::resolved(standardRoot);
    QStringList files;
    // Adds the files below one folder. It runs once for the root and once for the deleted folder,
    // which the first run leaves out as hidden.
    const auto collect = [&](const QString& folder) -> Result<void> {
        DirectoryWalkOptions options;
        options.skipHidden = true;
        options.logSkippedNames = false;
        auto walked = DirectoryWalker::walk(folder, options);
        if (!walked)
            return {}; // a folder that cannot be opened adds nothing
        // One unusable name fails the whole listing; passing over it would let a copy look
        // complete while a file was left behind.
        if (!walked->skipped.empty())
            return refused(SyncError::unsafePath);
        if (!walked->errors.empty())
            return std::unexpected(Error(walked->errors.front()));
        for (const WalkEntry& entry : walked->entries) {
            if (entry.stamp.kind != FileStamp::Kind::regular)
                continue;
            const qsizetype dot = entry.name.lastIndexOf(QLatin1Char('.'));
            // "n.MD" is taken; a name without a dot gives -1, and ".md" gives 0, a hidden name
            // without a stem.
            if (dot <= 0 || entry.name.mid(dot + 1).toLower() != QLatin1String("md"))
                continue;
            const QString path = CanonicalPath::standardized(PosixFile::join(folder, entry.relativePath));
            const QString resolved = CanonicalPath::resolved(path);
            if (!inside(resolved, resolvedRoot))
                return refused(SyncError::unsafePath);
            // Puts the file back under the root as given: with "/home/lib" resolving to
            // "/data/lib", "/data/lib/a.md" is listed as "/home/lib/a.md". Callers cut the root
            // off by its length, so the prefix has to match theirs.
            files.append(resolvedRoot == standardRoot
                    ? resolved
                    : standardRoot + QLatin1Char('/') + resolved.mid(resolvedRoot.size() + 1));
        }
        return {};
    };
    if (auto collected = collect(standardRoot); !collected)
        return std::unexpected(collected.error());
    const QString deleted = PosixFile::join(standardRoot, kDeletedDirectoryName);
    struct stat status { };
    // The status is taken without following, so a link with this name is not listed.
    if (statNoFollow(deleted, status) == 0 && S_ISDIR(status.st_mode)) {
        if (auto collected = collect(deleted); !collected)
            return std::unexpected(collected.error());
    }
    // Sorted across both runs, so the result does not depend on the order of the walk.
    std::sort(files.begin(), files.end());
    return files;
}

Result<QString> RecordsLibraryMigration::canonicalLibraryRoot(const QString& root)
{
    if (!root.startsWith(QLatin1Char('/')))
        return refused(SyncError::unsafePath);
    const QString standard = CanonicalPath::standardized(root);
    if (isLink(standard))
        return refused(SyncError::unsafePath);
    QStringList missing;
    // Only existing parts can hold links, so they alone are resolved. If "/link" leads to "/data",
    // "/link/new/lib" becomes "/data/new/lib" even before "new" is made.
    QString existing = standard;
    while (existing != QLatin1String("/") && !existsNoFollow(existing)) {
        missing.prepend(nameOf(existing));
        existing = parentOf(existing);
    }
    QString canonical = CanonicalPath::resolved(existing);
    for (const QString& part : missing)
        canonical
            = canonical == QLatin1String("/") ? QLatin1Char('/') + part : canonical + QLatin1Char('/') + part;
    return CanonicalPath::standardized(canonical);
}

Result<void> RecordsLibraryMigration::validatePath(const QString& path, const QStringList& roots)
{
    // With roots "/a" and "/a/b" in that order, "/a/b/n.md" belongs to "/a", and the link walk
    // below climbs that far.
    const auto root
        = std::find_if(roots.begin(), roots.end(), [&](const QString& r) { return inside(path, r); });
    if (root == roots.end())
        return refused(SyncError::unsafePath);
    // A path in another form is refused, not corrected: callers go on using the string they passed
    // in, so that very string has to be the checked one.
    if (path != CanonicalPath::standardized(path) || path != CanonicalPath::resolved(path))
        return refused(SyncError::unsafePath);
    const QString rootPath = CanonicalPath::standardized(*root);
    for (QString walked = path; walked == rootPath || inside(walked, rootPath); walked = parentOf(walked)) {
        if (isLink(walked))
            return refused(SyncError::unsafePath);
        // The parent of "/" is "/" again; without this stop a root of "/" would never end the
        // loop.
        if (walked == QLatin1String("/"))
            break;
    }
    return {};
}

// An inode number can be given to a new file once the old one is deleted, so equal identities
// alone do not prove equal content; rollback compares the revision as well.
std::optional<QString> RecordsLibraryMigration::fileIdentity(const QString& path)
{
    struct stat status { };
    if (statNoFollow(path, status) != 0)
        return std::nullopt;
    return QString::number(quint64(status.st_dev)) + QLatin1Char(':')
        + QString::number(quint64(status.st_ino));
}

} // namespace velmora
