#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraRecords/document/RecordDigest.h"
#include "VelmoraRecords/store/RecordReadError.h"

#include "VelmoraBase/compare/Collator.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/FileNameLimit.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/RootDirectory.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

namespace {

const QString kDefaultStem = MarkdownRecord::newRecordTitle.toString();
const QStringList kLegacyDefaultFolders
    = { QStringLiteral("Meeting_Velmora"), QStringLiteral("Personal_Velmora") };

// Records are files a file manager would make: readable by the user's other
// programs and by anyone the folder lets in.
constexpr mode_t kRecordFileMode = 0644;

bool isHiddenName(QStringView name)
{
    return name.startsWith(u'.') && name != RecordLibrary::deletedDirectoryName;
}

bool hasMarkdownExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringView name = QStringView(path).mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && name.mid(dot + 1).compare(u"md", Qt::CaseInsensitive) == 0;
}

bool isLink(const QString& path)
{
    struct stat st { };
    // An item that cannot be read counts as no link.
    return ::lstat(PosixFile::encode(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A regular file beneath the root, open for reading, with its stamp.
std::expected<std::pair<UniqueFd, FileStamp>, Error> openRegularFile(
    const RootDirectory& directory, const QString& relativePath)
{
    auto fd = directory.openBeneath(relativePath, O_RDONLY | O_NONBLOCK);
    if (!fd)
        return std::unexpected(libraryReadError(fd.error()));
    auto stamp = FileStamp::readFd(fd->get(), directory.absolutePath(relativePath));
    if (!stamp)
        return std::unexpected(stamp.error());
    if (stamp->kind != FileStamp::Kind::regular)
        return std::unexpected(RecordLibraryError::invalidPath());
    return std::pair { std::move(*fd), std::move(*stamp) };
}

} // namespace

Error RecordLibrary::notOpen()
{
    return RecordLibraryError::unavailable(QStringLiteral("records folder not open"));
}

std::optional<QDateTime> RecordLibrary::ResourceValues::contentModificationDate() const
{
    if (!stamp)
        return std::nullopt;
    return stamp->modificationDate();
}

std::optional<QDateTime> RecordLibrary::ResourceValues::creationDate() const
{
    if (!stamp)
        return std::nullopt;
    return stamp->creationDate();
}

std::optional<qint64> RecordLibrary::ResourceValues::fileSize() const
{
    if (!stamp)
        return std::nullopt;
    return stamp->size;
}

bool RecordLibrary::isRecordPath(QStringView relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith(u'/'))
        return false;
    if (relativePath.contains(u'\\') || relativePath.contains(QChar(u'\0')))
        return false;
    for (const QStringView piece : relativePath.split(u'/')) {
        if (piece.isEmpty() || isHiddenName(piece))
            return false;
    }
    return relativePath.endsWith(u".md", Qt::CaseInsensitive);
}

std::expected<QString, Error> RecordLibrary::safeURL(const QString& relativePath) const
{
    const auto refused = [] { return std::unexpected(Error(RecordLibraryError::invalidPath())); };
    if (!isRecordPath(relativePath))
        return refused();
    const QString& root = m_location.rootPath;
    const QString url = CanonicalPath::standardized(root + QLatin1Char('/') + relativePath);
    if (!url.startsWith(root + QLatin1Char('/')))
        return refused();
    // From the file up to the root, the root itself not tested.
    for (QString item = url; item.size() > root.size() && item.startsWith(root + QLatin1Char('/'));
         item.truncate(item.lastIndexOf(QLatin1Char('/')))) {
        if (isLink(item))
            return std::unexpected(Error(RecordLibraryError::invalidPath().refusing(item,
                item == url ? QStringLiteral("a symbolic link in the file's place")
                            : QStringLiteral("a symbolic link on the way to the file"))));
    }
    return url;
}

std::optional<QString> RecordLibrary::relativePath(const QString& url) const
{
    const QString prefix = m_location.rootPath + QLatin1Char('/');
    const QString standardized = CanonicalPath::standardized(url);
    if (!standardized.startsWith(prefix) || !hasMarkdownExtension(standardized))
        return std::nullopt;
    QString candidate = standardized.mid(prefix.size());
    if (!safeURL(candidate))
        return std::nullopt;
    return candidate;
}

QString RecordLibrary::relativeToRoot(const QString& url) const
{
    const QString prefix = m_location.rootPath + QLatin1Char('/');
    return url.startsWith(prefix) ? url.mid(prefix.size()) : QString();
}

std::expected<QString, Error> RecordLibrary::destinationURL(const QString& folder, const QString& filename)
{
    assertOnThread();
    // Never under the name a folder whose name is not UTF-8 shows: that
    // would make another folder beside it.
    for (const QString& unnamed : m_unnamedFolders) {
        if (folder == unnamed || folder.startsWith(unnamed + QLatin1Char('/')))
            return std::unexpected(RecordLibraryError::invalidPath());
    }
    const QString path = folder.isEmpty() ? filename : folder + QLatin1Char('/') + filename;
    auto url = safeURL(path);
    if (!url)
        return url;
    if (auto made = safeCreateParent(*url); !made)
        return std::unexpected(made.error());
    return url;
}

std::expected<void, Error> RecordLibrary::safeCreateParent(const QString& url)
{
    assertOnThread();
    const std::optional<QString> path = relativePath(url);
    if (!path)
        return std::unexpected(RecordLibraryError::invalidPath());
    if (!m_root)
        return std::unexpected(notOpen());
    const qsizetype slash = path->lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        if (auto made = m_root->makeFolders(path->left(slash)); !made)
            return std::unexpected(failure(made.error()));
    }
    // Again: a link put in place while the folders were made is caught here.
    if (!relativePath(url))
        return std::unexpected(RecordLibraryError::invalidPath());
    return {};
}

std::expected<std::vector<QString>, Error> RecordLibrary::localMarkdownURLs()
{
    auto files = recordFiles();
    if (!files)
        return std::unexpected(files.error());
    std::vector<QString> urls;
    urls.reserve(files->size());
    for (RecordFile& file : *files) {
        if (!file.unnamed)
            urls.push_back(std::move(file.url));
    }
    return urls;
}

std::expected<std::vector<RecordLibrary::RecordFile>, Error> RecordLibrary::recordFiles()
{
    assertOnThread();
    if (!m_root)
        return std::unexpected(notOpen());
    DirectoryWalkOptions options;
    // A hidden folder is listed, never entered; the walker never follows links.
    options.prune = [](const WalkEntry& folder) { return isHiddenName(folder.name); };
    // Every listing walks again; the names left out are the same each time.
    options.logSkippedNames = false;
    // A folder whose name is not UTF-8 still holds the user's records.
    options.walkUnnamedFolders = true;
    // The walk of the root itself failing is an error, never an empty list,
    // which would read as every record gone. Unreadable subfolders are left
    // out.
    auto walked = DirectoryWalker::walkAt(m_root->directory().fd(), options, m_location.rootPath);
    if (!walked)
        return std::unexpected(failure(walked.error()));
    std::vector<RecordFile> files;
    files.reserve(walked->entries.size());
    for (WalkEntry& entry : walked->entries) {
        if (entry.stamp.kind == FileStamp::Kind::symlink || isHiddenName(entry.name)
            || entry.stamp.kind != FileStamp::Kind::regular || !hasMarkdownExtension(entry.name))
            continue;
        // What relativePath() would answer, without its look for links: the
        // walk reached the file without passing one.
        if (!isRecordPath(entry.relativePath))
            continue;
        QString url = m_location.rootPath + QLatin1Char('/') + entry.relativePath;
        files.push_back({ std::move(url), std::move(entry.relativePath), std::move(entry.stamp) });
    }
    // Names no path can give (a record named in another system's encoding)
    // are still records the user put here: listed, never opened.
    m_unnamedFolders.clear();
    for (WalkEntry& entry : walked->skipped) {
        if (entry.stamp.kind == FileStamp::Kind::directory && !isHiddenName(entry.name)
            && isRecordPath(entry.relativePath + QStringLiteral("/x.md")))
            m_unnamedFolders.insert(entry.relativePath);
        if (entry.stamp.kind != FileStamp::Kind::regular || isHiddenName(entry.name)
            || !hasMarkdownExtension(entry.name) || !isRecordPath(entry.relativePath))
            continue;
        QString url = m_location.rootPath + QLatin1Char('/') + entry.relativePath;
        files.push_back({ std::move(url), std::move(entry.relativePath), std::move(entry.stamp), true });
    }
    return files;
}

std::expected<std::optional<FileStamp>, Error> RecordLibrary::itemAt(const QString& relativePath) const
{
    if (!m_root)
        return std::unexpected(notOpen());
    const RootDirectory& directory = m_root->directory();
    if (relativePath.isEmpty()) {
        auto stamp = FileStamp::readFd(directory.fd(), directory.path());
        if (!stamp)
            return std::unexpected(stamp.error());
        return *stamp;
    }
    // Opened from the root down, so a link on the way is refused rather
    // than followed.
    auto parent = directory.openParentBeneath(relativePath);
    if (!parent) {
        if (parent.error().isNoSuchFile())
            return std::nullopt;
        return std::unexpected(parent.error());
    }
    auto stamp
        = FileStamp::readAt(parent->dir.get(), parent->name, false, directory.absolutePath(relativePath));
    if (!stamp) {
        if (stamp.error().isNoSuchFile())
            return std::nullopt;
        return std::unexpected(stamp.error());
    }
    return *stamp;
}

QDateTime RecordLibrary::creationDate(const QString& url) const
{
    if (const auto stamp = FileStamp::read(url)) {
        if (auto created = stamp->creationDate())
            return *created;
    }
    return m_clock.wallNow();
}

std::expected<QByteArray, Error> RecordLibrary::read(const QString& url)
{
    assertOnThread();
    if (!m_root)
        return std::unexpected(notOpen());
    auto contents = m_root->read(relativeToRoot(url), sizeLimit);
    if (!contents)
        return std::unexpected(libraryReadError(contents.error()));
    return std::move(contents->bytes);
}

std::expected<std::pair<QByteArray, FileStamp>, Error> RecordLibrary::readForSummary(
    const QString& relativePath) const
{
    if (!m_root)
        return std::unexpected(notOpen());
    // The root's read, under its lease (a save another program makes in
    // place is never read half way), without waiting: a file open for
    // writing now is not read at all (writerHeldOpen), so that one editor
    // keeping a record open holds up neither the listing nor the loads and
    // saves queued behind it. Its writer's close is a change notice, and the
    // listing then asked reads it. The summary has no use for the
    // revision, so the bytes are not hashed.
    auto contents = m_root->readWithoutRevision(relativePath, sizeLimit, std::chrono::milliseconds::zero());
    if (!contents) {
        if (contents.error().fileCode() == FileErrorCode::NSFileReadTooLargeError)
            return std::unexpected(RecordLibraryError::documentTooLarge());
        return std::unexpected(libraryReadError(contents.error()));
    }
    // The stamp is the descriptor's after reading, so that a write during
    // the read is seen.
    return std::pair { std::move(contents->bytes), std::move(contents->stamp) };
}

std::expected<RecordLibrary::Snapshot, Error> RecordLibrary::readSnapshot(const QString& url)
{
    assertOnThread();
    if (!m_root)
        return std::unexpected(notOpen());
    // Bytes and stamp come from one open descriptor, so they describe the
    // same file.
    auto contents = m_root->read(relativeToRoot(url), sizeLimit);
    if (!contents)
        return std::unexpected(libraryReadError(contents.error()));
    Snapshot snapshot { std::move(contents->bytes), {} };
    snapshot.values.stamp = contents->stamp;
    if (m_location.kind == LibraryLocation::Kind::iCloud && m_drive.hasUnresolvedConflicts) {
        auto conflicts = m_drive.hasUnresolvedConflicts(url);
        if (!conflicts)
            return std::unexpected(conflicts.error());
        snapshot.values.hasUnresolvedConflicts = *conflicts;
    }
    return snapshot;
}

std::expected<QByteArray, Error> RecordLibrary::rawRead(
    const RootAccess::Locked& root, const QString& relativePath)
{
    auto contents = root.read(relativePath, sizeLimit);
    if (!contents)
        return std::unexpected(libraryReadError(contents.error()));
    return std::move(contents->bytes);
}

std::expected<void, Error> RecordLibrary::coordinatedWrite(const QString& url, const WriteBody& body)
{
    assertOnThread();
    if (!m_root)
        return std::unexpected(notOpen());
    const QString path = relativeToRoot(url);
    if (path.isEmpty())
        return std::unexpected(RecordLibraryError::invalidPath());
    auto written = m_root->locked(
        [&](const RootAccess::Locked& root) -> std::expected<void, Error> { return body(root, path); });
    if (!written)
        return std::unexpected(failure(written.error()));
    return {};
}

std::expected<void, Error> RecordLibrary::coordinatedMove(
    const QString& source, const QString& destination, const QString& expectedRevision)
{
    assertOnThread();
    if (!m_root)
        return std::unexpected(notOpen());
    const QString from = relativeToRoot(source);
    const QString to = relativeToRoot(destination);
    if (from.isEmpty() || to.isEmpty())
        return std::unexpected(RecordLibraryError::invalidPath());
    auto moved = m_root->locked([&](const RootAccess::Locked& root) -> std::expected<void, Error> {
        // Hashed in pieces: a move takes a file of any size as it is.
        auto revision = streamedRevision(root.access().directory(), from);
        if (!revision) {
            const FileError* file = revision.error().as<FileError>();
            if (file && file->isNoSuchFile())
                return std::unexpected(RecordLibraryError::missingDocument());
            return std::unexpected(revision.error());
        }
        if (*revision != expectedRevision)
            return std::unexpected(RecordLibraryError::conflict());
        // Never over another item: one already there is a conflict, and both stay.
        if (auto done = root.move(from, to); !done) {
            if (done.error().isFileExists())
                return std::unexpected(RecordLibraryError::conflict());
            return std::unexpected(done.error());
        }
        return {};
    });
    if (!moved)
        return std::unexpected(failure(moved.error()));
    return {};
}

std::expected<QString, Error> RecordLibrary::streamedRevision(
    const RootDirectory& directory, const QString& relativePath)
{
    auto opened = openRegularFile(directory, relativePath);
    if (!opened)
        return std::unexpected(opened.error());
    auto& [fd, stamp] = *opened;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(Sha256::kFileChunkSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer.data(), size_t(buffer.size()));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(
                FileError::fromErrno(errno, FileAccess::read, directory.absolutePath(relativePath)));
        }
        if (count == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), count));
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::expected<QString, Error> RecordLibrary::fileRevision(const QString& relativePath)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    if (const auto url = safeURL(relativePath); !url)
        return std::unexpected(url.error());
    auto revision = streamedRevision(m_root->directory(), relativePath);
    if (!revision) {
        const FileError* file = revision.error().as<FileError>();
        if (file && file->isNoSuchFile())
            return std::unexpected(RecordLibraryError::missingDocument());
        return std::unexpected(failure(revision.error()));
    }
    return revision;
}

std::expected<RecordSnapshot, Error> RecordLibrary::fileSnapshot(const QString& relativePath)
{
    auto revision = fileRevision(relativePath);
    if (!revision)
        return std::unexpected(revision.error());
    const auto item = itemAt(relativePath);
    if (!item)
        return std::unexpected(failure(item.error()));
    if (!*item)
        return std::unexpected(RecordLibraryError::missingDocument());
    const ResourceValues values = driveValues(m_location.rootPath + QLatin1Char('/') + relativePath, **item);
    const QDateTime modified = (*item)->modificationDate();
    const QDateTime created = (*item)->creationDate().value_or(modified);
    // Never parsed: the record is empty, and a save of it meets the limit.
    auto record = MarkdownRecord::parse(QString(), RecordDigest::stableID(relativePath), created, modified);
    if (!record)
        return std::unexpected(record.error());
    RecordSummary summary;
    summary.title = titleFromFileName(relativePath);
    summary.preview = unreadablePreview;
    summary.modifiedAt = modified;
    summary.isDownloaded = true;
    const auto metadata = m_cloudMetadata.find(relativePath);
    applyFileFacts(
        summary, relativePath, metadata == m_cloudMetadata.end() ? nullptr : &metadata->second, values);
    return RecordSnapshot { std::move(summary), std::move(*record), std::move(*revision) };
}

std::expected<RecordSnapshot, Error> RecordLibrary::writeNew(
    const MarkdownRecord& record, const QString& filename, const QString& folder)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    const QByteArray bytes = record.ensuringIdentity().markdown().toUtf8();
    if (bytes.size() > sizeLimit)
        return std::unexpected(RecordLibraryError::documentTooLarge());
    const auto url = destinationURL(folder, filename);
    if (!url)
        return std::unexpected(url.error());
    // The new file's stamp once it is in place: from then on the create has
    // happened, whatever fails after it.
    std::optional<FileStamp> placed;
    auto written = coordinatedWrite(
        *url, [&](const RootAccess::Locked& root, const QString& path) -> std::expected<void, Error> {
            AtomicWriteOptions options;
            options.mode = kRecordFileMode;
            // Staged beside the file and moved in without replacing: a file
            // there already, or one that appears meanwhile, stays.
            auto created = root.create(path, bytes, options);
            if (created) {
                placed = *created;
                return {};
            }
            // A failure after the move (the folder's sync, the stamp), or a
            // repeated create of this very record: its file is there, with
            // these bytes, and it is the one record.
            if (auto there = root.read(path, sizeLimit); there && there->bytes == bytes) {
                placed = there->stamp;
                return {};
            }
            if (created.error().isFileExists())
                return std::unexpected(RecordLibraryError::conflict());
            return std::unexpected(created.error());
        });
    if (!written)
        return std::unexpected(written.error());
    emit(LibraryEvent::changed);
    const std::optional<QString> path = relativePath(*url);
    if (!path)
        return std::unexpected(RecordLibraryError::invalidPath());
    auto loaded = load(*path);
    if (loaded)
        return loaded;
    // The file is placed: the create is reported done, with what it wrote,
    // rather than failed, which would have the caller make the record again.
    TROVLOG_INFO(Trovlog::general, "RecordLibrary: the new record %s could not be read back at once", *url);
    return snapshotOf(*path, Snapshot { bytes, driveValues(*url, placed) });
}

QString RecordLibrary::filename(const QString& title, const QUuid& id)
{
    QStringList pieces;
    QString piece;
    for (const QChar c : title) {
        if (c == u'/' || c == u'\\' || c == u':' || c == u'\n' || c == u'\r' || c == u'\0') {
            if (!piece.isEmpty())
                pieces.push_back(std::exchange(piece, QString()));
            continue;
        }
        piece.append(c);
    }
    if (!piece.isEmpty())
        pieces.push_back(piece);
    QString base = TextTrimming::trimmedWhitespacesAndNewlines(pieces.join(QLatin1Char(' ')));
    if (base.isEmpty())
        base = kDefaultStem;
    const QString suffix = QLatin1Char('-') + UuidText::format(id).left(8).toUpper() + QStringLiteral(".md");
    // Whole characters only: a cut never splits a character or an emoji sequence.
    QString stem = FileNameLimit::capped(base, fileNameBudget - FileNameLimit::utf8Length(suffix));
    if (stem.isEmpty())
        stem = kDefaultStem;
    return stem + suffix;
}

bool RecordLibrary::belongsToFolder(const QString& relativePath, const QString& folder)
{
    const QStringList pieces = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return false;
    if (folder.isEmpty())
        return pieces.size() == 1 || kLegacyDefaultFolders.contains(pieces.front());
    return pieces.front() == folder;
}

bool RecordLibrary::catalogOrder(const RecordSummary& a, const RecordSummary& b)
{
    if (a.modifiedAt != b.modifiedAt)
        return a.modifiedAt > b.modifiedAt;
    return CodePointOrder::compare(Normalization::nfc(a.relativePath), Normalization::nfc(b.relativePath))
        < 0;
}

bool RecordLibrary::folderNameOrder(const QString& a, const QString& b)
{
    return Collator::standard().lessThan(a, b);
}

bool RecordLibrary::folderRemovalOrder(const QString& a, const QString& b)
{
    return Graphemes::count(a) > Graphemes::count(b);
}

} // namespace velmora
