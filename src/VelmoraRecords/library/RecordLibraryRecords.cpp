/*
 * Loads, creates, saves and merges single records of a library folder, and hands back a snapshot
 * of parsed record, summary and revision. The revision is a digest of the file's bytes: a caller
 * gets it from a load and returns it with a save, which is how a change made in between is
 * noticed. Both save paths do their reading, comparing and writing inside coordinatedWrite, and
 * drop the cached summary afterwards. The plain save refuses a file that has changed, while the
 * merging save combines it with the caller's version. Errors that carry a diagnostic are logged on
 * the way out.
 */
#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraRecords/document/RecordBaseMerge.h"
#include "VelmoraRecords/document/RecordDigest.h"
#include "VelmoraRecords/store/RecordConflictCommit.h"
#include "VelmoraRecords/store/RecordReadError.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <sys/stat.h>

#include <cerrno>

namespace velmora {

namespace {

bool isMissing(const Error& error)
{
    // The cast gives null for an error of another type, so a library error never counts as a
    // missing file here.
    const FileError* file = error.as<FileError>();
    return file && file->isNoSuchFile();
}

// Where another program moved the file during a write, relative to the root
// (the write finds it only in the same folder).
std::optional<QString> movedPath(const QString& relativePath, const std::optional<QString>& movedTo)
{
    if (!movedTo)
        return std::nullopt;
    // The new name replaces the last part of the old path: "a/b.md" moved to "c.md" gives
    // "a/c.md", since left(slash + 1) keeps the slash. A path with no slash lies in the root, and
    // the new name is then the whole path.
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    QString path = slash < 0 ? *movedTo : relativePath.left(slash + 1) + *movedTo;
    // A new name that is no record path is dropped, so callers fall back to the plain missing or
    // conflict error.
    if (!RecordLibrary::isRecordPath(path))
        return std::nullopt;
    return path;
}

// Another program moved the record while it was saved: said so, with its
// new place when the write could find it, so that nobody saves a copy of
// what is already there.
RecordLibraryError movedError(const QString& relativePath, const std::optional<QString>& movedTo)
{
    const std::optional<QString> path = movedPath(relativePath, movedTo);
    return path ? RecordLibraryError::movedDocument(*path) : RecordLibraryError::missingDocument();
}

// Another program's save met on the way: a conflict, with where the file that
// holds it went when that program moved it meanwhile, so that the caller can
// open or list the record where it is now.
RecordLibraryError conflictError(const QString& relativePath, const std::optional<QString>& movedTo)
{
    const std::optional<QString> path = movedPath(relativePath, movedTo);
    return path ? RecordLibraryError::movedConflict(*path) : RecordLibraryError::conflict();
}

// A place named by the files layer that is no record (a hidden or temporary
// name) is no place to open: the error is then the one without it.
Error onlyRecordPlaces(Error error)
{
    // The reason is tested as a path. Errors of another type, with an empty reason or with a real
    // record path pass through untouched, and so do kinds other than the two handled below.
    const auto* library = error.as<RecordLibraryError>();
    if (!library || library->reason.isEmpty() || RecordLibrary::isRecordPath(library->reason))
        return error;
    if (library->kind == RecordLibraryError::Kind::missingDocument)
        return RecordLibraryError::missingDocument();
    if (library->kind == RecordLibraryError::Kind::conflict)
        return RecordLibraryError::conflict();
    return error;
}

// The caller is told in the library's own words ("temporarily unavailable",
// "cannot use this records location"); which file and why go to the log.
Error logged(const char* operation, Error error)
{
    // Errors without a diagnostic are not logged. The error itself goes back unchanged, so a
    // return can be wrapped in this call without altering the result.
    if (const auto* library = error.as<RecordLibraryError>(); library && !library->diagnostic.isEmpty())
        TROVLOG_INFO(Trovlog::general, "RecordLibrary: %{public}s refused %s: %{public}s", operation,
            library->file, library->diagnostic);
    return error;
}

} // namespace

// Reads one record, or asks for its download when the cloud metadata says its content is not here
// yet. A path without a metadata entry is read directly.
std::expected<RecordSnapshot, Error> RecordLibrary::load(const QString& relativePath)
{
    // m_cache and m_cloudMetadata are used without a lock in this method and in snapshotOf, so
    // calls have to stay on the library's thread.
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    const auto url = safeURL(relativePath);
    if (!url)
        return std::unexpected(logged("load", url.error()));
    if (const auto metadata = m_cloudMetadata.find(relativePath);
        metadata != m_cloudMetadata.end() && !metadata->second.isDownloaded) {
        if (!m_drive.startDownloading)
            return std::unexpected(RecordLibraryError::documentNotDownloaded());
        // Starting the download does not wait for it. Even a successful start ends in
        // documentNotDownloaded, and the caller has to load again later.
        if (auto started = m_drive.startDownloading(*url); !started)
            return std::unexpected(started.error());
        return std::unexpected(RecordLibraryError::documentNotDownloaded());
    }
    auto snapshot = readSnapshot(*url);
    if (!snapshot) {
        // A file that is gone gets its own error, unlogged; other read failures keep their details
        // and go through the log.
        if (isMissing(snapshot.error()))
            return std::unexpected(RecordLibraryError::missingDocument());
        return std::unexpected(logged("load", snapshot.error()));
    }
    return snapshotOf(relativePath, std::move(*snapshot));
}

// Turns bytes already read into a snapshot and refreshes the cached summary. The cache is touched
// after decoding and parsing have succeeded, so a file that fails either leaves the earlier entry
// as it was.
std::expected<RecordSnapshot, Error> RecordLibrary::snapshotOf(const QString& relativePath, Snapshot snapshot)
{
    const auto text = Utf8Decoder::decode(snapshot.bytes);
    if (!text)
        return std::unexpected(RecordLibraryError::invalidEncoding());
    // One reading of the clock serves every missing date below, so a file without creation and
    // modification dates gets the same moment for both.
    const QDateTime now = m_clock.wallNow();
    const ResourceValues& values = snapshot.values;
    auto record = MarkdownRecord::parse(*text, RecordDigest::stableID(relativePath),
        values.creationDate().value_or(now), values.contentModificationDate().value_or(now));
    if (!record)
        return std::unexpected(record.error());

    RecordSummary summary = summaryOf(*record, relativePath);
    const auto metadata = m_cloudMetadata.find(relativePath);
    applyFileFacts(
        summary, relativePath, metadata == m_cloudMetadata.end() ? nullptr : &metadata->second, values);
    // Stamps count nanoseconds and the clock gives milliseconds, hence the factor:
    // 1,700,000,000,123 ms becomes 1,700,000,000,123,000,000 ns, which still fits in 64 signed
    // bits.
    const qint64 modifiedAt
        = values.stamp ? values.stamp->modificationNs : now.toMSecsSinceEpoch() * 1'000'000;
    // The summary is copied here and must be, as the next statement moves it away. An entry whose
    // stamp is empty serves in memory but is skipped by keepSummaries.
    m_cache.insert_or_assign(
        relativePath, CachedSummary { modifiedAt, snapshot.bytes.size(), summary, values.stamp });
    // The revision is taken from the raw bytes, not from the parsed record, because save compares
    // it with a digest of the bytes it finds on disk.
    return RecordSnapshot { std::move(summary), std::move(*record), RecordDigest::revision(snapshot.bytes) };
}

std::expected<RecordSnapshot, Error> RecordLibrary::create(
    const QString& title, const QString& rawText, const QString& folder)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    // Creation and modification date start out equal, from one reading of the clock. The file name
    // is built from the title and the fresh id together.
    const QDateTime now = m_clock.wallNow();
    const MarkdownRecord record(QUuid::createUuid(), title, rawText, now, now, true, std::nullopt);
    return writeNew(record, filename(title, record.id()), folder);
}

// Replaces an existing record if the file still has the bytes the caller loaded. It does not
// create a file: a record deleted meanwhile gives missingDocument.
std::expected<RecordSnapshot, Error> RecordLibrary::save(
    const MarkdownRecord& record, const QString& relativePath, const QString& expectedRevision)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    const auto url = safeURL(relativePath);
    if (!url)
        return std::unexpected(logged("save", url.error()));
    // Conflict versions are settled by the merged save, never written over here.
    if (m_location.kind == LibraryLocation::Kind::iCloud && m_drive.hasUnresolvedConflicts) {
        if (const auto conflicts = m_drive.hasUnresolvedConflicts(*url); conflicts && *conflicts)
            return std::unexpected(RecordLibraryError::conflict());
    }
    const QByteArray bytes = record.ensuringIdentity().markdown().toUtf8();
    // The limit applies to the encoded UTF-8 bytes, not to characters, and a record of exactly
    // sizeLimit bytes passes. Testing here refuses an oversized record before the coordinated
    // write begins.
    if (bytes.size() > sizeLimit)
        return std::unexpected(RecordLibraryError::documentTooLarge());

    // Stands in for both dates when the file on disk is parsed below. Only the id of that parse is
    // used, so the dates have no effect on what is written.
    const QDateTime now = m_clock.wallNow();
    auto written = coordinatedWrite(
        *url, [&](const RootAccess::Locked& root, const QString& path) -> std::expected<void, Error> {
            // Read anew inside the coordinated write, since whatever was read before it may be out
            // of date by now.
            auto current = rawRead(root, path);
            if (!current) {
                if (isMissing(current.error()))
                    return std::unexpected(RecordLibraryError::missingDocument());
                return std::unexpected(current.error());
            }
            // If the caller loaded revision R1 and another program has since saved R2, the digests
            // differ and the save ends here with nothing written.
            if (RecordDigest::revision(*current) != expectedRevision)
                return std::unexpected(RecordLibraryError::conflict());
            const auto text = Utf8Decoder::decode(*current);
            if (!text)
                return std::unexpected(RecordLibraryError::invalidEncoding());
            const auto onDisk = MarkdownRecord::parse(*text, RecordDigest::stableID(relativePath), now, now);
            if (!onDisk)
                return std::unexpected(onDisk.error());
            // Never over a file that holds another record.
            if (onDisk->id() != record.id())
                return std::unexpected(RecordLibraryError::conflict());
            // Against the bytes just compared: a save another program makes
            // before the exchange is kept and refused here.
            const auto replaced
                = root.compareAndWrite(path, ExpectedContent::bytes(*current), bytes, {}, sizeLimit);
            if (!replaced) {
                // Plain file errors come first, apart from the cases where another program stepped
                // in. A file that vanished during the write is judged with the bytes read above.
                if (replaced.error().kind == CompareAndWriteError::Kind::file) {
                    if (replaced.error().file.isNoSuchFile())
                        return std::unexpected(undoneWriteError(root, path, *current, replaced.error().file));
                    return std::unexpected(replaced.error().file);
                }
                // Moved with the new bytes in it; a save of another program
                // met on the way is a conflict wherever the file went.
                if (replaced.error().kind == CompareAndWriteError::Kind::moved)
                    return std::unexpected(movedError(path, replaced.error().movedTo));
                // Any remaining kind counts as a conflict, including one added to the enum later.
                return std::unexpected(conflictError(path, replaced.error().movedTo));
            }
            return {};
        });
    if (!written)
        return std::unexpected(logged("save", written.error()));
    // The cached summary describes the replaced bytes, so it goes before the event: a handler that
    // runs at once must not find it. The event precedes the reload because the file has changed
    // whatever load then returns. The reload builds the new entry and the new revision.
    m_cache.erase(relativePath);
    emit(LibraryEvent::changed);
    return load(relativePath);
}

// Checks that the account, the root folder and the record's path still are what the merge began
// with. saveMerging runs it before reading and after the commit, and hands it to the commit as
// well.
std::expected<void, Error> RecordLibrary::validateMergeDestination(
    const QString& url, const QString& relativePath)
{
    if (auto account = ensureAccount(); !account)
        return account;
    const QString& root = m_location.rootPath;
    struct stat st { };
    // lstat looks at the root itself without following it, so a root replaced by a symbolic link
    // shows up as a link. With stat the link's target would be examined and would pass as a
    // folder.
    if (::lstat(PosixFile::encode(root).constData(), &st) != 0)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, root));
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        return std::unexpected(RecordLibraryError::invalidPath());
    // The very file the path names, with no link on the way.
    const auto expected = safeURL(relativePath);
    if (!expected)
        return std::unexpected(expected.error());
    // The path is resolved afresh and compared with the location fixed at the start, so a path
    // that now leads elsewhere is refused.
    if (*expected != CanonicalPath::standardized(url))
        return std::unexpected(RecordLibraryError::invalidPath());
    return {};
}

// Three-way save: base is the version the caller started from, local the caller's edit, and the
// third side is read from disk. Unlike save, it takes a file that has changed since base as input
// to the merge.
std::expected<RecordSnapshot, Error> RecordLibrary::saveMerging(const MarkdownRecord& local,
    const MarkdownRecord& base, const QString& relativePath, const QString& expectedRevision)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    if (base.id() != local.id())
        return std::unexpected(RecordLibraryError::conflict());
    // Base must encode to exactly the bytes behind expectedRevision, otherwise the merge would
    // start from a version that was never on disk. Changing how markdown() writes text can
    // therefore turn into conflicts here, even for an untouched file.
    const QByteArray baseBytes = base.markdown().toUtf8();
    if (RecordDigest::revision(baseBytes) != expectedRevision)
        return std::unexpected(RecordLibraryError::conflict());
    const auto url = safeURL(relativePath);
    if (!url)
        return std::unexpected(url.error());
    if (const auto metadata = m_cloudMetadata.find(relativePath);
        metadata != m_cloudMetadata.end() && !metadata->second.isDownloaded) {
        if (!m_drive.startDownloading)
            return std::unexpected(RecordLibraryError::documentNotDownloaded());
        if (auto started = m_drive.startDownloading(*url); !started)
            return std::unexpected(started.error());
        return std::unexpected(RecordLibraryError::documentNotDownloaded());
    }

    const bool cloud = m_location.kind == LibraryLocation::Kind::iCloud;
    // Filled as the last step of the callback, after every check has passed, so an empty value
    // means the callback did not reach its end.
    std::optional<RecordSnapshot> saved;
    bool changed = false;
    // The whole merge and commit under one root lock: our own writers wait,
    // and everyone else is caught by the commit's repeated comparisons.
    auto merged = coordinatedWrite(
        *url, [&](const RootAccess::Locked& root, const QString& path) -> std::expected<void, Error> {
            const auto validate = [&] { return validateMergeDestination(*url, relativePath); };
            if (auto valid = validate(); !valid)
                return valid;
            // Two levels of result: an error means the lookup failed, an empty value means that
            // nothing is at the path.
            const auto item = itemAt(path);
            if (!item)
                return std::unexpected(item.error());
            if (!*item)
                return std::unexpected(RecordLibraryError::missingDocument());
            // The earlier test used metadata the library had collected; this one asks the drive
            // directly, as the content may have been evicted since.
            if (cloud && m_drive.downloadStatus
                && m_drive.downloadStatus(*url) == CloudDownloadStatus::notDownloaded)
                return std::unexpected(RecordLibraryError::documentNotDownloaded());
            const auto contents = root.read(path, sizeLimit);
            if (!contents) {
                if (contents.error().isNoSuchFile())
                    return std::unexpected(RecordLibraryError::missingDocument());
                return std::unexpected(libraryReadError(contents.error()));
            }
            const QByteArray& currentBytes = contents->bytes;
            const auto currentText = Utf8Decoder::decode(currentBytes);
            if (!currentText)
                return std::unexpected(RecordLibraryError::invalidEncoding());
            const QUuid fallbackID = RecordDigest::stableID(relativePath);
            // A file without a creation date takes the one from base, so the merge does not see a
            // difference that comes from the file system alone.
            const auto current = MarkdownRecord::parse(*currentText, fallbackID,
                contents->stamp.creationDate().value_or(base.createdAt()),
                contents->stamp.modificationDate());
            if (!current)
                return std::unexpected(current.error());
            // The path now holds another record.
            if (current->id() != base.id())
                return std::unexpected(RecordLibraryError::conflict());
            const auto result = RecordBaseMerge::merge(base, local, *current);
            if (!result)
                return std::unexpected(result.error());
            // Nothing to write when the merge gives the file as it is.
            const QByteArray candidate = result->markdown() == *currentText
                ? currentBytes
                : result->ensuringIdentity().markdown().toUtf8();
            // The bytes on disk passed the limit when they were read, but that says nothing about
            // the merged text, which can be longer than either side.
            if (candidate.size() > sizeLimit)
                return std::unexpected(RecordLibraryError::documentTooLarge());

            RecordVersionCommit::Request request;
            // When the merge reproduces the text on disk, current and candidate are the same
            // bytes. The commit still runs, because there may be conflict versions to resolve.
            request.current = currentBytes;
            request.candidate = candidate;
            request.base = baseBytes;
            request.recordID = base.id();
            request.relativePath = relativePath;
            request.location = m_location;
            request.filePath = *url;
            request.recoveryDirectory = m_conflictRecoveryDirectory;
            request.validate = validate;
            const auto committed = RecordVersionCommit::writeVerifiedLocked(request, root, m_drive);
            if (!committed)
                return std::unexpected(committed.error());
            // Resolving versions counts as a change too: with nothing written and two versions
            // resolved, listeners are still told.
            changed = committed->written || committed->resolvedVersions > 0;

            // Repeated because the root or the account may have changed while the commit ran.
            if (auto valid = validate(); !valid)
                return valid;
            const auto written = root.read(path, sizeLimit);
            if (!written)
                return std::unexpected(libraryReadError(written.error()));
            // The snapshot must describe what is on disk. Other bytes mean that another write
            // followed the commit, and returning the candidate's revision would make the caller's
            // next save start from a false base.
            if (written->bytes != candidate)
                return std::unexpected(RecordLibraryError::conflict());
            const auto finalText = Utf8Decoder::decode(written->bytes);
            if (!finalText)
                return std::unexpected(RecordLibraryError::invalidEncoding());
            // Taken from the stamp of the second read, so the dates belong to the file after the
            // commit; those of the earlier parse fill the gaps.
            const ResourceValues values = driveValues(*url, written->stamp);
            const auto record = MarkdownRecord::parse(*finalText, fallbackID,
                values.creationDate().value_or(current->createdAt()),
                values.contentModificationDate().value_or(current->modifiedAt()));
            if (!record)
                return std::unexpected(record.error());
            if (record->id() != base.id())
                return std::unexpected(RecordLibraryError::conflict());
            if (auto account = ensureAccount(); !account)
                return account;
            RecordSummary summary = summaryOf(*record, relativePath);
            const auto metadata = m_cloudMetadata.find(relativePath);
            applyFileFacts(summary, relativePath,
                metadata == m_cloudMetadata.end() ? nullptr : &metadata->second, values);
            saved = RecordSnapshot { std::move(summary), *record, RecordDigest::revision(written->bytes) };
            return {};
        });
    if (!merged)
        return std::unexpected(logged("merged save", onlyRecordPlaces(merged.error())));
    // Guards the dereference below in case coordinatedWrite reports success without the callback
    // having filled the snapshot.
    if (!saved)
        return std::unexpected(RecordLibraryError::unavailable(QStringLiteral("merge save")));
    // The snapshot was built without going through snapshotOf, so the cache may still hold the old
    // summary. It is dropped even when nothing changed, and the next load fills it again.
    m_cache.erase(relativePath);
    if (changed)
        emit(LibraryEvent::changed);
    return std::move(*saved);
}

} // namespace velmora
