#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <optional>

namespace velmora {

class RecordLibraryHandle;

// What a records library held at one moment when nothing in it moved: its
// metadata checkpoint and the content revision of every record file, the
// recently-deleted ones included, keyed by the relative path the catalogue
// gives.
struct LibrarySnapshot {
    LibraryMetadataCheckpoint checkpoint;
    std::map<QString, QString> revisions;

    bool operator==(const LibrarySnapshot&) const = default;
};

// The library's observation revision moved while an attempt read it and
// nothing else was wrong: the attempt is worth repeating. Only the snapshot
// loop consumes it; it never reaches the user.
enum class SnapshotInstability { notificationRevision };

QString errorDomain(SnapshotInstability instability);
int errorCode(SnapshotInstability instability);
// Should it ever be shown, it says what it means: the records kept changing.
QString errorMessage(SnapshotInstability instability, AppLanguage language);

// Reading a library for a copy between roots: which record files it holds
// and with which revisions (discover mode), or that it still holds exactly a
// known set of files with known revisions (verify mode). Every read goes to
// the library's own thread through its handle, so the library may change
// between any two calls; the paired catalogue and checkpoint reads around
// the full read of the records are there to notice that. Nothing is written.
//
// Runs on the caller's coroutine, which needs an event loop on its thread for
// the pauses. The library and the clock must outlive the call. Failures are
// the records-sync `sourceChanged` and `conflictingDocument`, the library's
// own errors unchanged (`documentNotDownloaded`, `accountChanged`,
// `unavailable`), the hook's error, or a cancellation.
class RecordsLibrarySnapshot {
public:
    using Revisions = std::map<QString, QString>;
    // Runs once per attempt with the attempt number, after the first full
    // read and before the second catalogue read; its error ends the attempt.
    using AfterRead = std::function<QCoro::Task<Result<void>>(int attempt)>;

    // The longest pause between two attempts.
    static constexpr Clock::Duration kRetryPause = std::chrono::milliseconds(200);
    // The window of the loop when the caller has no other.
    static constexpr Clock::Duration kStabilityWindow = std::chrono::seconds(8);

    // One attempt. Discover mode without `expected`: the result, or
    // SnapshotInstability when only the observation revision moved; `deadline`
    // (monotonic) bounds the reads. Verify mode with `expected`: the library
    // must hold exactly those paths with exactly those revisions; a change
    // notice alone does not fail it, and the deadline is not consulted.
    static QCoro::Task<Result<LibrarySnapshot>> snapshotAttempt(RecordLibraryHandle& library,
        QUuid observationID, std::optional<Revisions> expected, Clock::TimePoint deadline, int attempt,
        AfterRead afterRead, Clock& clock, CancellationToken token = {});

    // Attempts until one gives a snapshot, pausing at most kRetryPause after
    // each SnapshotInstability, within `window` from the start; a window used
    // up is `sourceChanged`. Any other error ends the loop.
    static QCoro::Task<Result<LibrarySnapshot>> snapshotLoop(RecordLibraryHandle& library,
        QUuid observationID, std::optional<Revisions> expected, Clock::Duration window, AfterRead afterRead,
        Clock& clock, CancellationToken token = {});
};

} // namespace velmora
