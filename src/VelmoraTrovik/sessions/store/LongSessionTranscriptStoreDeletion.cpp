// Removing a session folder to the trash through the deletion gate, the mark
// of a record deleted elsewhere, and two judgements about a stored session.

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/PosixFile.h"

#include <algorithm>

namespace velmora {

using Store = LongSessionTranscriptStore;

// Works on the resolved form of both paths, so the containment test and the move see the same
// strings. The directory has to lie below the base and hold a manifest before the gate is asked at
// all.
Result<void> Store::deleteSession(
    const QString& directory, const QString& baseDirectory, GateFileManager& files)
{
    const QString resolvedDirectory = CanonicalPath::resolved(directory);
    const QString resolvedBase = CanonicalPath::resolved(baseDirectory);
    // The trailing slash makes the prefix end at a folder boundary: base "/a/rec" gives "/a/rec/",
    // which "/a/rec2/x" does not match. A base that already ends in a slash is left alone.
    const QString basePrefix = resolvedBase.endsWith(u'/') ? resolvedBase : resolvedBase + u'/';
    // The error carries the path as the caller gave it, not the resolved one.
    const auto notASession = [&] {
        return std::unexpected(Error(FileError::make(FileErrorCode::NSFileNoSuchFileError, directory)));
    };
    // The equality test matters when the base itself ends in a slash, as "/" does: it then starts
    // with its own prefix.
    if (!resolvedDirectory.startsWith(basePrefix) || resolvedDirectory == resolvedBase)
        return notASession();
    // Only a session folder goes this way.
    if (!files.fileExists(PosixFile::join(resolvedDirectory, manifestFileName())))
        return notASession();
    // The gate refuses secret and system places and anything outside its
    // trash allow-list (the base counts as one root), publishes a receipt
    // of every decision, and treats a folder gone meanwhile as done.
    const Result<ExecuteSafetyGate::Receipt> trashed
        = ExecuteSafetyGate::moveToTrash(resolvedDirectory, files, { resolvedBase });
    if (!trashed)
        return std::unexpected(trashed.error());
    return {};
}

// The result says whether this call changed the mark, not whether the mark is set. Marking an
// already marked session again keeps the first time and writes nothing.
Result<bool> Store::setSharedRecordDeleted(bool deleted, const QDateTime& at) const
{
    bool changed = false;
    const Result<Manifest> updated = updateManifest([&](Manifest& manifest) -> Result<ManifestChange> {
        if (bool(manifest.sharedRecordDeletedAt) == deleted)
            return ManifestChange::keep;
        if (deleted)
            manifest.sharedRecordDeletedAt = at;
        else
            manifest.sharedRecordDeletedAt.reset();
        changed = true;
        return ManifestChange::write;
    });
    if (!updated)
        return std::unexpected(updated.error());
    return changed;
}

// The signs are tried in order, and source audio decides even without a manifest.
LongSessionSessionOrigin Store::inferredSessionOrigin(
    bool hasSourceAudio, const std::optional<Manifest>& manifest)
{
    if (hasSourceAudio)
        return LongSessionSessionOrigin::file;
    if (!manifest)
        return LongSessionSessionOrigin::live;
    if (manifest->sourceDurationSeconds)
        return LongSessionSessionOrigin::file;
    // One segment with both a start and an end is enough; an empty segment list counts as live.
    const bool timed = std::any_of(manifest->segments.cbegin(), manifest->segments.cend(),
        [](const SegmentRecord& segment) { return segment.startSec && segment.endSec; });
    return timed ? LongSessionSessionOrigin::file : LongSessionSessionOrigin::live;
}

bool Store::hasRetainedRecoveryAudio(const Manifest& manifest, GateFileManager& files)
{
    return std::any_of(
        manifest.segments.cbegin(), manifest.segments.cend(), [&](const SegmentRecord& segment) {
            // Segments with a finished result do not count, even while their audio is still on
            // disk.
            if (segment.status == LongSessionSegmentStatus::completed
                || segment.status == LongSessionSegmentStatus::empty)
                return false;
            // Only a failure whose error begins with this marker is left out. A failed segment
            // with another error, or with none, goes on to the file check.
            if (segment.status == LongSessionSegmentStatus::failed && segment.error
                && segment.error->startsWith(QLatin1String("engine_empty_input_detected=")))
                return false;
            // A recorded path is not enough; the file must still exist.
            return segment.audioPath && files.fileExists(*segment.audioPath);
        });
}

} // namespace velmora
