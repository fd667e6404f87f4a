// Day-file paths, reads and the writes into the working copy and the root.

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"

#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraRecords/store/RecordConflictCommit.h"

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <QDir>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace velmora {

namespace {

using ArchiveError = ShortRecordArchive::ArchiveError;

// Finds, reads and writes the day files of short records, each named for its day and kept in a
// language-named folder below a root. Paths are checked as text and then for links at each level
// below the root. A write names the content it expects to replace and is refused when the file
// holds something else. With a coordinated root, outboxWrite hands over to writePortableDocument,
// which works through the open root access; without one it replaces the file itself. The caller's
// validate callback is asked again on the way, so permission can be withdrawn before the file
// changes.
std::unexpected<Error> fail(ArchiveError error)
{
    return std::unexpected(Error(error));
}

// Looks at whole components, so a/../b is caught while a..b is an ordinary name. A prefix test
// alone would take /r/../x to be below /r.
bool hasDotDot(const QString& path)
{
    return path.split(u'/').contains(QStringLiteral(".."));
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// lstat; none when nothing is there.
std::expected<std::optional<struct stat>, Error> linkStatus(const QString& path)
{
    struct stat status { };
    if (::lstat(PosixFile::encode(path).constData(), &status) == 0)
        return status;
    const int err = errno;
    if (err == ENOENT)
        return std::nullopt;
    return std::unexpected(FileError::fromErrno(err, FileAccess::read, path));
}

// Unlike linkStatus this follows links, so a link whose target is gone counts as absent.
bool existsFollowingLinks(const QString& path)
{
    struct stat status { };
    return ::stat(PosixFile::encode(path).constData(), &status) == 0;
}

// The root was resolved when it was chosen, so only what lies below it can
// be a link swapped in since; a home folder reached through a link must not
// fail every write.
std::expected<void, Error> checkBelowRoot(const QString& file, const QString& root)
{
    // For root /r and file /r/a/b.md this checks /r/a/b.md and /r/a, then stops at /r. Only
    // lengths are compared, so the file must already be known to lie below the root. Levels that
    // do not exist yet pass.
    for (QString item = file; item.size() > root.size(); item = parentOf(item)) {
        const auto status = linkStatus(item);
        if (!status)
            return std::unexpected(status.error());
        if (*status && S_ISLNK((*status)->st_mode))
            return fail(ArchiveError::unsafePath);
    }
    return {};
}

std::expected<void, Error> makeFolders(const QString& folder)
{
    QString path;
    for (const QString& component : folder.split(u'/', Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + component;
        // mkdir makes one level at a time, hence the walk down from the top. An existing entry is
        // accepted whatever its type; if it is a file, the next mkdir below it fails.
        if (::mkdir(PosixFile::encode(path).constData(), 0777) != 0 && errno != EEXIST)
            return std::unexpected(FileError::fromErrno(errno, FileAccess::write, path));
    }
    return {};
}

// A callback that is not set counts as permission.
std::expected<void, Error> run(const ShortRecordArchive::Validate& validate)
{
    return validate ? validate() : std::expected<void, Error> {};
}

std::expected<QString, Error> decoded(const QByteArray& bytes)
{
    auto text = Utf8Decoder::decode(bytes);
    if (!text)
        return fail(ArchiveError::invalidDocument);
    return std::move(*text);
}

std::expected<std::optional<QString>, Error> readBelow(const QString& file)
{
    if (!existsFollowingLinks(file))
        return std::optional<QString>();
    const auto status = linkStatus(file);
    if (!status)
        return std::unexpected(status.error());
    // The type comes from lstat, so a link to a regular file is refused, not read. The file may
    // also have vanished since the first check.
    if (!*status || !S_ISREG((*status)->st_mode))
        return fail(ArchiveError::invalidDocument);
    const auto bytes = PosixFile::readFile(file, kRecordMaximumByteCount);
    if (!bytes)
        return std::unexpected(bytes.error());
    auto text = decoded(*bytes);
    if (!text)
        return std::unexpected(text.error());
    return std::optional<QString>(std::move(*text));
}

} // namespace

// The text is also the folder's name on disk, by which generatedFolders recognises it. If a
// literal changed, folders made under the old one would no longer be picked up.
QString ShortRecordArchive::languageFolderName(AppLanguage language)
{
    return localizedLiteral(language, "短录音", "短錄音", "Short Records");
}

const QStringList& ShortRecordArchive::generatedFolderNames()
{
    static const QStringList names { languageFolderName(AppLanguage::zhCN),
        languageFolderName(AppLanguage::zhTW), languageFolderName(AppLanguage::en) };
    return names;
}

// The order of the result is unspecified, and a missing or unreadable root gives the same empty
// list as a root without such folders.
QStringList ShortRecordArchive::generatedFolders(const QString& root)
{
    const QDir directory(root);
    if (!directory.exists() || !directory.isReadable())
        return {};
    const QString resolvedRoot = CanonicalPath::resolved(root);
    QStringList folders;
    for (const QString& name : directory.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (!generatedFolderNames().contains(name))
            continue;
        const QString folder = outboxPathURL(root + QLatin1Char('/') + name);
        // A folder whose link leads out of the root is not the root's, and
        // "/" as a root has no folder inside it.
        const QString resolvedFolder = CanonicalPath::resolved(folder);
        if (parentOf(resolvedFolder) != resolvedRoot
            || !resolvedFolder.startsWith(resolvedRoot + QLatin1Char('/')))
            continue;
        folders.append(folder);
    }
    return folders;
}

// Purely textual: r//a/ becomes /r/a and an empty path becomes /. Links and .. are left alone, so
// they have to be tested for separately.
QString ShortRecordArchive::outboxPathURL(const QString& path)
{
    return QLatin1Char('/') + path.split(u'/', Qt::SkipEmptyParts).join(u'/');
}

// Returns the normal form of a file strictly below the root; the file need not exist. For root
// /r/a, both /r/a itself and /r/ab are refused, since the prefix includes the trailing slash.
std::expected<QString, Error> ShortRecordArchive::outboxValidatedPath(
    const QString& file, const QString& root, bool createParent)
{
    if (!file.startsWith(u'/') || !root.startsWith(u'/') || hasDotDot(file) || hasDotDot(root))
        return fail(ArchiveError::unsafePath);
    const QString normalFile = outboxPathURL(file);
    const QString normalRoot = outboxPathURL(root);
    // "/" as a root admits nothing: no path begins with "//".
    if (!normalFile.startsWith(normalRoot + QLatin1Char('/')))
        return fail(ArchiveError::unsafePath);
    if (auto checked = checkBelowRoot(normalFile, normalRoot); !checked)
        return std::unexpected(checked.error());
    // Links are checked before, so that no folder is made through one already there, and again
    // after, since a level that was missing the first time now exists and could be a link.
    if (createParent) {
        if (auto made = makeFolders(parentOf(normalFile)); !made)
            return std::unexpected(made.error());
        if (auto checked = checkBelowRoot(normalFile, normalRoot); !checked)
            return std::unexpected(checked.error());
    }
    return normalFile;
}

// Checks the shape only, so 2024-13-45 passes. Only ASCII digits and hyphens get through, which
// means a valid day cannot add a path component.
bool ShortRecordArchive::isValidDay(QStringView day)
{
    if (day.size() != 10 || day[4] != u'-' || day[7] != u'-')
        return false;
    for (qsizetype i = 0; i < day.size(); ++i) {
        if (i != 4 && i != 7 && !(day[i] >= u'0' && day[i] <= u'9'))
            return false;
    }
    return true;
}

// Gives the path where the day's file is or would go, and creates nothing. A single existing file
// wins whatever its folder's language, so switching language does not start a second file for that
// day.
std::expected<QString, Error> ShortRecordArchive::outboxDailyURL(
    const QString& root, const QString& day, AppLanguage language)
{
    if (!isValidDay(day))
        return fail(ArchiveError::invalidDocument);
    const QString fileName = day + QStringLiteral(".md");
    QStringList folders = existsFollowingLinks(root) ? generatedFolders(root) : QStringList();

    QStringList found;
    for (const QString& folder : folders) {
        const auto candidate = outboxValidatedPath(folder + QLatin1Char('/') + fileName, root, false);
        if (!candidate)
            return std::unexpected(candidate.error());
        if (existsFollowingLinks(*candidate))
            found.append(*candidate);
    }
    if (found.size() == 1)
        return found.first();
    if (found.size() > 1)
        return fail(ArchiveError::layoutAmbiguous);

    QString folder;
    // The folder listing is unsorted, so sorting makes repeated calls pick the same one: of
    // /r/Short Records and /r/短录音 the first, as S sorts before 短. The language matters only when
    // no generated folder exists.
    if (!folders.isEmpty()) {
        std::ranges::sort(
            folders, [](const QString& a, const QString& b) { return CodePointOrder::compare(a, b) < 0; });
        folder = folders.first();
    } else {
        folder = outboxPathURL(root) + QLatin1Char('/') + languageFolderName(language);
    }
    return outboxValidatedPath(folder + QLatin1Char('/') + fileName, root, false);
}

std::expected<std::optional<QString>, Error> ShortRecordArchive::outboxRead(
    const QString& file, const QString& root)
{
    const auto path = outboxValidatedPath(file, root, false);
    if (!path)
        return std::unexpected(path.error());
    return readBelow(*path);
}

// expected is the text the caller believes is in the file, or nothing if the file must not exist
// yet. A mismatch in either direction fails the write.
std::expected<void, Error> ShortRecordArchive::outboxWrite(const QString& text,
    const std::optional<QString>& expected, const QString& file, const QString& root,
    const std::optional<RecordsRoot>& coordinated, const Validate& validate)
{
    if (auto allowed = run(validate); !allowed)
        return allowed;
    const QString normalRoot = outboxPathURL(root);

    if (coordinated) {
        // Later paths are cut relative to this root, so both arguments must name the same
        // directory.
        if (normalRoot != outboxPathURL(coordinated->access.path()))
            return fail(ArchiveError::unsafePath);
        const auto path = outboxValidatedPath(file, normalRoot, false);
        if (!path)
            return std::unexpected(path.error());
        // Folders below the root are made through the root held open.
        const QString relativeFolder = parentOf(*path).mid(normalRoot.size() + 1);
        // Empty for a file directly in the root: with /r/x.md the parent is /r, and cutting from
        // position 3 leaves nothing to create.
        if (!relativeFolder.isEmpty()) {
            if (auto made = coordinated->access.makeFolders(relativeFolder); !made)
                return std::unexpected(made.error());
        }
        const QString target = *path;
        // Repeats the path check together with the caller's validation, so a link that appears
        // after the first check makes the guard fail. It captures locals by reference and must not
        // be kept beyond this call.
        const Validate guarded = [&]() -> std::expected<void, Error> {
            if (auto allowed = run(validate); !allowed)
                return allowed;
            if (!outboxValidatedPath(target, normalRoot, false))
                return fail(ArchiveError::unsafePath);
            return {};
        };
        return writePortableDocument(text, expected, target, *coordinated, guarded, true, true);
    }

    const auto path = outboxValidatedPath(file, normalRoot, true);
    if (!path)
        return std::unexpected(path.error());
    const auto current = readBelow(*path);
    if (!current)
        return std::unexpected(current.error());
    // The first test catches a file that appeared or vanished, and makes it valid to dereference
    // current in the second. Equality is canonical, so é as one code point equals e with a
    // combining accent.
    if (current->has_value() != expected.has_value()
        || (expected && !Normalization::canonicallyEqual(**current, *expected)))
        return fail(ArchiveError::invalidDocument);
    if (auto allowed = run(validate); !allowed)
        return allowed;
    // Staged, synced, renamed and the folder synced: the file is never
    // truncated in place.
    if (auto written = AtomicFile::replace(*path, text.toUtf8()); !written)
        return std::unexpected(written.error());
    return {};
}

// verifyWrite reads the file back afterwards. resolveVersions chooses between two ways to replace
// a file and has no effect on a create, which is what a call without expected is.
std::expected<void, Error> ShortRecordArchive::writePortableDocument(const QString& text,
    const std::optional<QString>& expected, const QString& file, const RecordsRoot& root,
    const Validate& validate, bool verifyWrite, bool resolveVersions)
{
    const QString rootPath = outboxPathURL(root.access.path());
    const QString path = outboxPathURL(file);
    if (!path.startsWith(rootPath + QLatin1Char('/')) || hasDotDot(file))
        return fail(ArchiveError::unsafePath);
    const QString relative = path.mid(rootPath.size() + 1);
    const QByteArray bytes = text.toUtf8();
    // A day file is the user's document like any other in the root.
    AtomicWriteOptions options;
    options.mode = 0644;

    if (auto allowed = run(validate); !allowed)
        return allowed;

    if (expected) {
        const auto status = linkStatus(path);
        if (!status)
            return std::unexpected(status.error());
        if (!*status)
            return std::unexpected(FileError::make(FileErrorCode::NSFileReadNoSuchFileError, path, ENOENT));
        if (!S_ISREG((*status)->st_mode))
            return fail(ArchiveError::invalidDocument);
        const auto contents = root.access.read(relative, kRecordMaximumByteCount);
        if (!contents)
            return std::unexpected(contents.error());
        if (!Utf8Decoder::isValid(contents->bytes))
            return fail(ArchiveError::invalidDocument);
        const QByteArray expectedBytes = expected->toUtf8();
        // Bytes, not text: a file rewritten in another normalisation was
        // changed by someone.
        if (contents->bytes != expectedBytes)
            return fail(ArchiveError::invalidDocument);

        if (resolveVersions) {
            // current and base are the same bytes because the file was just found to match them.
            // The validate callback goes along in the request, so the commit can ask it too.
            RecordVersionCommit::Request request;
            request.current = expectedBytes;
            request.candidate = bytes;
            request.base = expectedBytes;
            request.recordID = QUuid::createUuid();
            request.relativePath = relative;
            request.location = LibraryLocation { rootPath, LibraryLocation::Kind::local, QString(),
                std::nullopt, std::nullopt };
            request.filePath = path;
            request.validate = validate;
            if (auto committed = RecordVersionCommit::writeVerified(request, root.access, root.drive);
                !committed)
                return committed;
        } else {
            // With no way to ask about conflicts, this route refuses instead of assuming there are
            // none.
            if (!root.drive.hasUnresolvedConflicts)
                return fail(ArchiveError::invalidDocument);
            const auto conflicted = root.drive.hasUnresolvedConflicts(path);
            if (!conflicted)
                return std::unexpected(conflicted.error());
            if (*conflicted)
                return fail(ArchiveError::invalidDocument);
            if (auto allowed = run(validate); !allowed)
                return allowed;
            // The expected bytes go along so that the content is compared again at the write, not
            // only in the read above.
            const auto written = root.access.compareAndWrite(
                relative, ExpectedContent::bytes(expectedBytes), bytes, options);
            if (!written) {
                if (written.error().kind != CompareAndWriteError::Kind::file)
                    return fail(ArchiveError::invalidDocument);
                return std::unexpected(written.error().file);
            }
        }
    } else {
        const auto status = linkStatus(path);
        if (!status)
            return std::unexpected(status.error());
        // lstat also sees a link whose target is gone, so even that counts as a name already
        // taken.
        if (*status)
            return fail(ArchiveError::filenameConflict);
        if (auto allowed = run(validate); !allowed)
            return allowed;
        // Staged beside the target and moved in without replacing, so a file
        // that appeared meanwhile stays and the create fails.
        if (auto created = root.access.create(relative, bytes, options); !created)
            return std::unexpected(created.error());
    }

    // The change is already on disk at this point, so an error from here does not mean the old
    // content is still there.
    if (verifyWrite) {
        if (auto allowed = run(validate); !allowed)
            return allowed;
        const auto contents = root.access.read(relative, kRecordMaximumByteCount);
        if (!contents)
            return std::unexpected(contents.error());
        const auto reread = Utf8Decoder::decode(contents->bytes);
        // Compared as text and not as bytes, so a read-back that differs only in Unicode
        // normalisation still counts as the text that was written.
        if (!reread || !Normalization::canonicallyEqual(*reread, text))
            return fail(ArchiveError::invalidDocument);
    }
    return {};
}

} // namespace velmora
