/*
 * Moves records between folders, into the deleted folder and back out. All three operations take a
 * snapshot first and hand its revision to coordinatedMove, then drop the old path's cached
 * summary, emit a change and load the record at its new place. A plain file gets its identity
 * written before a move or deletion, since that write changes the revision the move must use.
 * Records too large to load go through the same steps with a snapshot from fileSnapshot.
 */
#include "VelmoraRecords/library/RecordLibrary.h"

namespace velmora {

namespace {

QString deletedPrefix()
{
    return RecordLibrary::deletedDirectoryName + QLatin1Char('/');
}

QString fileNameOf(const QString& url)
{
    return url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isTooLarge(const Error& error)
{
    // An error of another type gives null here and counts as not too large.
    const auto* library = error.as<RecordLibraryError>();
    return library && library->kind == RecordLibraryError::Kind::documentTooLarge;
}

} // namespace

// Returns the snapshot that holds after any write. Callers must go on with its revision, as the
// one they passed in may be out of date.
std::expected<RecordSnapshot, Error> RecordLibrary::withIdentityWritten(
    RecordSnapshot snapshot, const QString& relativePath, const QString& expectedRevision)
{
    // A plain Markdown file's identity comes from its path: written into the
    // file before it moves, it stays the same at the new path.
    if (snapshot.record.hasIdentityMarker())
        return snapshot;
    return save(snapshot.record, relativePath, expectedRevision);
}

// Only the size error leads to fileSnapshot; other errors reach the caller unchanged.
std::expected<RecordSnapshot, Error> RecordLibrary::loadOrFile(const QString& relativePath)
{
    auto loaded = load(relativePath);
    if (!loaded && isTooLarge(loaded.error()))
        return fileSnapshot(relativePath);
    return loaded;
}

std::expected<RecordSnapshot, Error> RecordLibrary::move(const QString& relativePath, const QString& toFolder)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    auto snapshot = load(relativePath);
    if (snapshot) {
        const QString loadedRevision = snapshot->revision;
        // The revision is copied out beforehand because the snapshot is moved from in the same
        // call.
        snapshot = withIdentityWritten(std::move(*snapshot), relativePath, loadedRevision);
    } else if (isTooLarge(snapshot.error())) {
        // Too large to edit, so it moves as it is, identity comment or not.
        snapshot = fileSnapshot(relativePath);
    }
    if (!snapshot)
        return snapshot;
    const auto source = safeURL(relativePath);
    if (!source)
        return std::unexpected(source.error());
    // The record's own subfolder is not kept: A/sub/x.md moved to B is B/x.md.
    const auto destination = destinationURL(toFolder, fileNameOf(*source));
    if (!destination)
        return std::unexpected(destination.error());
    // Moving "A/x.md" to A ends here, though a plain file has had its identity written by then.
    if (*source == *destination)
        return snapshot;
    if (auto moved = coordinatedMove(*source, *destination, snapshot->revision); !moved)
        return std::unexpected(moved.error());
    // The entry belongs to a path that no longer exists; the next list makes one for the new path.
    m_cache.erase(relativePath);
    emit(LibraryEvent::changed);
    const std::optional<QString> path = this->relativePath(*destination);
    if (!path)
        return std::unexpected(RecordLibraryError::invalidPath());
    return loadOrFile(*path);
}

std::expected<RecordSnapshot, Error> RecordLibrary::deleteRecord(
    const QString& relativePath, const QString& expectedRevision)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    // A record already deleted is returned as it is, without a check of expectedRevision, and is
    // not nested a second time.
    if (relativePath.startsWith(deletedPrefix()))
        return loadOrFile(relativePath);
    auto snapshot = load(relativePath);
    const bool tooLarge = !snapshot && isTooLarge(snapshot.error());
    if (tooLarge)
        snapshot = fileSnapshot(relativePath);
    if (!snapshot)
        return snapshot;
    // Compared before the identity is written, so a caller with an outdated revision changes
    // nothing in the file.
    if (snapshot->revision != expectedRevision)
        return std::unexpected(RecordLibraryError::conflict());
    if (!tooLarge)
        snapshot = withIdentityWritten(std::move(*snapshot), relativePath, expectedRevision);
    if (!snapshot)
        return snapshot;
    const auto source = safeURL(relativePath);
    if (!source)
        return std::unexpected(source.error());
    // The whole relative path is kept below the deleted folder, so "A/x.md" remains "A/x.md" there
    // and restore can tell where it came from.
    const auto target = safeURL(deletedPrefix() + relativePath);
    if (!target)
        return std::unexpected(target.error());
    if (auto made = safeCreateParent(*target); !made)
        return std::unexpected(made.error());
    // A deleted copy already at that path is a conflict: a deleted record
    // never takes another name to make room.
    if (auto moved = coordinatedMove(*source, *target, snapshot->revision); !moved)
        return std::unexpected(moved.error());
    m_cache.erase(relativePath);
    emit(LibraryEvent::changed);
    const std::optional<QString> path = this->relativePath(*target);
    if (!path)
        return std::unexpected(RecordLibraryError::invalidPath());
    return loadOrFile(*path);
}

std::expected<RecordSnapshot, Error> RecordLibrary::restore(const QString& relativePath)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    if (!relativePath.startsWith(deletedPrefix()))
        return loadOrFile(relativePath);
    // Undoes what deleteRecord put in front: the rest is the path the record had before.
    const QString former = relativePath.mid(deletedPrefix().size());
    auto snapshot = loadOrFile(relativePath);
    if (!snapshot)
        return snapshot;
    const auto source = safeURL(relativePath);
    if (!source)
        return std::unexpected(source.error());
    const auto target = safeURL(former);
    if (!target)
        return std::unexpected(target.error());
    // A folder removed since the deletion comes back.
    if (auto made = safeCreateParent(*target); !made)
        return std::unexpected(made.error());
    // The caller gives no revision here, so the one just loaded guards the move against a change
    // in between.
    if (auto moved = coordinatedMove(*source, *target, snapshot->revision); !moved)
        return std::unexpected(moved.error());
    m_cache.erase(relativePath);
    emit(LibraryEvent::changed);
    return loadOrFile(former);
}

} // namespace velmora
