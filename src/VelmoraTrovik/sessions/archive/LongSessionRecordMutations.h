#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/core/LocalizedMessage.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/RootAccess.h"

#include <QList>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

// The safeguards around every write and move of a record file, a tree that
// file managers, editors and sync clients change at any moment:
// - writes run under the records root's lock, with compare-and-write;
// - when a folder's records move, the session state files that point at
//   them are planned to move along, to destinations that never collide,
//   also on a volume that does not tell letter case apart;
// - a file is overwritten only while its text and identity are what the
//   writer last saw, and a continued session's transcript is not
//   overwritten when both the file and the application changed it;
// - a failed batch move says whether every step was undone.
//
// The planner and the checks hold no state; a plan holds only for the
// moment it was made and is applied under the archive's lock.
namespace velmora::LongSessionRecordArchive {

// One planned move of a record file together with the state file that must
// follow it. Applying it moves the file and saves `updatedState`; undoing it
// moves the file back and saves `originalState`.
struct TrackedArchiveMutation {
    QString stateURL;
    QString sourceURL;
    QString destinationURL;
    ArchiveState originalState;
    // `originalState` with `filePath` set to the destination.
    ArchiveState updatedState;

    bool operator==(const TrackedArchiveMutation&) const = default;
};

// A batch move that stopped, and the moves that could not be undone.
struct MoveFailure {
    struct RollbackFailure {
        QString sourceURL;
        QString destinationURL;
        Error error;

        bool operator==(const RollbackFailure&) const = default;
    };

    Error underlyingError;
    QList<RollbackFailure> rollbackFailures;

    bool operator==(const MoveFailure&) const = default;
};

// Code 1 when every move was undone, 2 when some were not.
QString errorDomain(const MoveFailure& failure);
int errorCode(const MoveFailure& failure);
QString errorMessage(const MoveFailure& failure, AppLanguage language);

// What a folder change tells the user when it failed: the message of an
// ArchiveError or a MoveFailure, else `fallback` (other errors carry no
// text meant for people).
LocalizedMessage userFacingErrorMessage(const Error& error, LocalizedMessage fallback);

// Runs `body` once under the records root's lock with the source (when
// given) and the destination. The body's own error wins; when the lock
// cannot be taken the body does not run and that failure is returned.
using CoordinatedArchiveWrite = std::function<velmora::Result<void>(
    const RootAccess::Locked& root, const std::optional<QString>& source, const QString& destination)>;
velmora::Result<void> coordinateArchiveWrite(const RootAccess& root, const std::optional<QString>& source,
    const QString& destination, const CoordinatedArchiveWrite& body);

// The key under which a destination is reserved in one batch: the
// standardised path in NFC, and on a volume that does not tell letter case
// apart, case-folded as well.
QString moveReservationKey(const QString& path, bool caseSensitive);

// Whether the volume under a folder tells names apart by letter case
// (CaseSensitivityProbe in the application; tests answer as they need).
using CaseSensitivityQuestion = std::function<std::expected<bool, FileError>(const QString& folder)>;

// The moves of the records of `sessionsBaseDirectory`'s sessions that lie
// inside `sourceFolder`, into the same relative places in
// `destinationFolder`. With `resolvesCollisions` a destination that exists
// or was already given out gets the first free " (N)" name from 2 up. A
// volume whose case sensitivity cannot be told counts as insensitive.
// Sessions whose state cannot be read are skipped; never fails.
QList<TrackedArchiveMutation> trackedArchiveMutations(const QString& sourceFolder,
    const QString& destinationFolder, const QString& sessionsBaseDirectory,
    const CaseSensitivityQuestion& isCaseSensitive, bool resolvesCollisions);

// Whether `candidate` is a " (N)" name, N > 1, of `preferred` in the same
// folder with the same extension.
bool isNumberedCollisionVariant(const QString& candidate, const QString& preferred);

// Passes only while the file is what the caller expects: nothing at all for
// no text, else exactly that text, the same file before and after the read.
// archivedDocumentChangedDuringWrite otherwise; read errors as they come.
velmora::Result<void> requireUnchangedArchive(
    const QString& path, const std::optional<QString>& expectedText);

// A continued session whose transcript differs between the file and the
// application passes only when one side is unchanged since the last
// archive; continuationSourceConflict otherwise. A session never continued
// (or whose manifest cannot be read) always passes.
velmora::Result<void> requireNoContinuationRawConflict(const QString& sessionDirectory,
    const LongSessionRecordDocument::Document& external, const LongSessionRecordDocument::Document& app,
    const ArchiveState& state);

} // namespace velmora::LongSessionRecordArchive
