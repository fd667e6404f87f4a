/*
 * Copies every version involved in a conflicted write into a fresh private folder and reads each
 * copy back before reporting success. preserve() first resolves the recovery root and the library
 * root to physical paths, refuses a recovery root that overlaps the library or lies in the cloud
 * drive, and only then creates anything. From that point files and folders are made relative to
 * open directory descriptors, while the path strings serve error reports and the returned folder
 * name. The receipt is written after all the copies it lists, so a failure midway leaves a folder
 * without one.
 */
#include "VelmoraRecords/store/RecordConflictRecovery.h"

#include "VelmoraRecords/document/RecordDigest.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QStandardPaths>
#include <QStringList>

#include <sys/stat.h>

#include <cerrno>

namespace velmora {
namespace {

// What lstat finds at a path: nothing, or its mode.
std::expected<std::optional<mode_t>, FileError> itemMode(const QString& path)
{
    struct stat st { };
    // lstat, not stat: a link is reported as a link rather than as its target, which is what lets
    // preserve() refuse one.
    if (::lstat(PosixFile::encode(path).constData(), &st) == 0)
        return st.st_mode;
    // ENOTDIR means that an earlier part of the path is not a folder, so nothing can exist here.
    // For "/a/file/x" the callers climb on to "/a/file", which preserve() then refuses as a
    // non-folder.
    if (errno == ENOENT || errno == ENOTDIR)
        return std::nullopt;
    return std::unexpected(FileError::fromErrno(errno, FileAccess::read, path));
}

QString parentOf(const QString& path)
{
    // "/a" and "/" both give "/", so a loop that climbs with this function has to stop at "/"
    // itself.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString childOf(const QString& folder, const QString& name)
{
    // A plain join at the root would give "//name", which the textual path comparisons in
    // preserve() would not match.
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

// Opens (making it 0700 where missing) each folder from "/" down, never
// through a link, so a link swapped in after the checks cannot redirect the
// copies.
std::expected<UniqueFd, FileError> openMakingFolders(const QString& physicalPath)
{
    auto fd = PosixFile::openDirectory(QStringLiteral("/"));
    if (!fd)
        return std::unexpected(fd.error());
    QString reached = QStringLiteral("/");
    for (const QString& name : physicalPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        reached = childOf(reached, name);
        // EEXIST is accepted for whatever holds the name, even a file or a link; the open that
        // follows decides whether it is usable. A folder that exists already keeps its mode.
        if (::mkdirat(fd->get(), PosixFile::encode(name).constData(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, reached));
        auto next = PosixFile::openDirectoryAt(fd->get(), name, reached);
        if (!next)
            return std::unexpected(next.error());
        fd = std::move(next);
    }
    return fd;
}

// Creates one file that did not exist, 0600 from the start, and proves it
// holds the bytes.
std::expected<void, Error> writeNew(int folderFd, const QString& folder, const QString& name,
    const QByteArray& bytes, const QString& mismatch)
{
    const QString path = childOf(folder, name);
    auto fd = PosixFile::createExclusive(folderFd, name, 0600, path);
    if (!fd)
        return std::unexpected(fd.error());
    if (auto written = PosixFile::writeAll(fd->get(), bytes, path); !written)
        return std::unexpected(written.error());
    if (auto synced = PosixFile::syncFile(fd->get(), path); !synced)
        return std::unexpected(synced.error());
    // Reads through the name instead of the open descriptor, so the check also covers the folder
    // entry. On a mismatch the file stays where it is, and the caller only gets the error.
    auto back = PosixFile::readFileAt(folderFd, name, path, kRecordMaximumByteCount);
    if (!back)
        return std::unexpected(back.error());
    if (*back != bytes)
        return std::unexpected(RecordLibraryError::unavailable(mismatch));
    return {};
}

} // namespace

std::optional<QString> RecordConflictRecovery::defaultDirectory()
{
    // Qt's generic location is shared by the user's applications and carries no application name,
    // hence the subfolder added below.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    return data + QStringLiteral("/VelmoraRecords/ConflictRecovery");
}

std::expected<QString, RecordLibraryError> RecordConflictRecovery::physicalDirectory(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return std::unexpected(RecordLibraryError::invalidPath());
    QString existing = path;
    // Trailing separators would make the last name empty in the climb below; "/" alone is kept.
    while (existing.size() > 1 && existing.endsWith(QLatin1Char('/')))
        existing.chop(1);
    QStringList missing;
    // Climbs until something exists and collects the names passed on the way. With only "/data"
    // present, "/data/new/a" ends as existing "/data" and missing "new", "a"; prepending keeps
    // them in path order.
    while (true) {
        const auto mode = itemMode(existing);
        // *mode is the optional, so this tests whether an item exists, not its mode bits.
        if (!mode || *mode)
            break; // something is there (or cannot be looked at): resolve from here
        // "/" is its own parent, so this comparison keeps the loop from running forever.
        const QString parent = parentOf(existing);
        if (parent.isEmpty() || parent == existing)
            return std::unexpected(RecordLibraryError::invalidPath());
        missing.prepend(existing.mid(existing.lastIndexOf(QLatin1Char('/')) + 1));
        existing = parent;
    }
    QString result = CanonicalPath::resolved(existing);
    if (!result.startsWith(QLatin1Char('/')))
        return std::unexpected(RecordLibraryError::invalidPath());
    for (const QString& name : missing) {
        if (name.isEmpty())
            continue; // a doubled separator
        // ".." cannot be resolved among folders that do not exist yet, and left in the text it
        // would make the path comparisons in preserve() meaningless.
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            return std::unexpected(RecordLibraryError::invalidPath());
        result = childOf(result, name);
    }
    return result;
}

std::expected<QString, Error> RecordConflictRecovery::preserve(const Preservation& p, const CloudDrive& drive)
{
    const std::optional<QString> root = p.directory ? p.directory : defaultDirectory();
    if (!root)
        return std::unexpected(RecordLibraryError::unavailable(QStringLiteral("private conflict recovery")));

    // Callers bound every version already; a copy above the limit is never written.
    bool tooLarge = (p.base && p.base->size() > kRecordMaximumByteCount)
        || p.current.size() > kRecordMaximumByteCount || p.candidate.size() > kRecordMaximumByteCount;
    for (const RecordConflictVersion& version : p.versions)
        tooLarge = tooLarge || version.bytes.size() > kRecordMaximumByteCount;
    // Decided before any folder is made, so an oversized version leaves nothing on disk.
    if (tooLarge)
        return std::unexpected(RecordLibraryError::documentTooLarge());

    const auto recoveryRoot = physicalDirectory(*root);
    if (!recoveryRoot)
        return std::unexpected(recoveryRoot.error());
    // Resolved the same way as the recovery root. If either were reached through a link, comparing
    // the unresolved texts could miss that one lies inside the other.
    const auto libraryRoot = physicalDirectory(p.location.rootPath);
    if (!libraryRoot)
        return std::unexpected(libraryRoot.error());
    if (*recoveryRoot == *libraryRoot)
        return std::unexpected(RecordLibraryError::invalidPath());

    // Without a callable, or with an empty answer, there is no cloud folder to compare with and
    // that test drops out below.
    const std::optional<QString> container = drive.containerPath ? drive.containerPath() : std::nullopt;
    const std::optional<QString> cloud = container && !container->isEmpty()
        ? std::optional(CanonicalPath::resolved(*container))
        : std::nullopt;
    // Checks the recovery root and every folder above it up to "/". Parts that do not exist yet
    // pass the type test but still go through the location tests.
    for (QString folder = *recoveryRoot;;) {
        // The added separator keeps a library at "/lib" from claiming "/library/x".
        if (folder.startsWith(*libraryRoot + QLatin1Char('/')))
            return std::unexpected(RecordLibraryError::invalidPath());
        const auto mode = itemMode(folder);
        if (!mode)
            return std::unexpected(mode.error());
        // Refused inside the cloud drive even where nothing exists yet: the
        // copies would be made there and synced away.
        if ((*mode && (S_ISLNK(**mode) || !S_ISDIR(**mode)))
            || (cloud && CanonicalPath::isUnder(folder, *cloud)))
            return std::unexpected(RecordLibraryError::invalidPath());
        if (folder == QLatin1String("/"))
            break;
        folder = parentOf(folder);
        // Also catches a library at "/", where the prefix test above would look for "//".
        if (folder == *libraryRoot)
            return std::unexpected(RecordLibraryError::invalidPath());
    }

    // Groups preservations by library and account: the same root under two accounts gives two
    // scopes. The hash takes the root path as the location spells it, not the resolved one, so
    // another spelling gives another scope.
    const QString scope = Sha256::hexDigest(QString(p.location.rootPath + QLatin1Char('\n')
        + p.location.accountIdentity.value_or(QStringLiteral("local"))));
    const QString name = UuidText::format(QUuid::createUuid());
    const QString folder = childOf(childOf(*recoveryRoot, scope), name);
    // The scope folder is shared by later preservations and may exist already; only the UUID
    // folder inside it must be new.
    auto scopeFd = openMakingFolders(childOf(*recoveryRoot, scope));
    if (!scopeFd)
        return std::unexpected(scopeFd.error());
    // Never an existing folder: each preservation is its own.
    if (::mkdirat(scopeFd->get(), PosixFile::encode(name).constData(), 0700) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::write, folder));
    auto folderFd = PosixFile::openDirectoryAt(scopeFd->get(), name, folder);
    if (!folderFd)
        return std::unexpected(folderFd.error());

    // Points into the Preservation instead of holding the bytes, so a Copy is usable only while
    // that argument lives.
    struct Copy {
        QString role;
        const QByteArray* bytes;
        std::optional<QString> versionIdentifier;
    };
    std::vector<Copy> copies;
    if (p.base)
        copies.push_back({ QStringLiteral("base"), &*p.base, std::nullopt });
    copies.push_back({ QStringLiteral("current"), &p.current, std::nullopt });
    copies.push_back({ QStringLiteral("candidate"), &p.candidate, std::nullopt });
    for (const RecordConflictVersion& version : p.versions)
        copies.push_back({ QStringLiteral("conflict"), &version.bytes, version.identifier });

    JsonArray listed;
    for (std::size_t n = 0; n < copies.size(); ++n) {
        const Copy& copy = copies[n];
        // The number keeps names apart when several copies have the role "conflict". With a base
        // and two versions the files are 0-base.md, 1-current.md, 2-candidate.md, 3-conflict.md
        // and 4-conflict.md; without a base, current becomes 0.
        const QString filename = QString::number(n) + QLatin1Char('-') + copy.role + QStringLiteral(".md");
        if (auto written = writeNew(
                folderFd->get(), folder, filename, *copy.bytes, QStringLiteral("recovery verification"));
            !written)
            return std::unexpected(written.error());
        JsonObject entry;
        entry.insert(QStringLiteral("role"), copy.role);
        if (copy.versionIdentifier)
            entry.insert(QStringLiteral("versionIdentifier"), *copy.versionIdentifier);
        entry.insert(QStringLiteral("filename"), filename);
        // Computed from the bytes in memory, which writeNew has just compared with the file's
        // content.
        entry.insert(QStringLiteral("revision"), RecordDigest::revision(*copy.bytes));
        listed.push_back(std::move(entry));
    }

    JsonObject receipt;
    receipt.insert(QStringLiteral("version"), 1);
    receipt.insert(QStringLiteral("recordID"), UuidText::format(p.recordID));
    receipt.insert(QStringLiteral("relativePath"), p.relativePath);
    receipt.insert(QStringLiteral("scope"), scope);
    receipt.insert(QStringLiteral("copies"), std::move(listed));
    // The encoder's defaults: compact, declaration order, "/" escaped.
    JsonWriter::Options options;
    options.escapeSlashes = true;
    const auto encoded = JsonWriter::write(receipt, options);
    if (!encoded)
        return std::unexpected(encoded.error());
    if (auto written = writeNew(folderFd->get(), folder, QStringLiteral("receipt.json"), *encoded,
            QStringLiteral("recovery receipt"));
        !written)
        return std::unexpected(written.error());
    // writeNew synced each file's content; the folder needs its own sync for the new names to last
    // through a power loss. The path is returned only after that.
    if (auto synced = PosixFile::syncDirectory(folderFd->get(), folder); !synced)
        return std::unexpected(synced.error());
    return folder;
}

} // namespace velmora
