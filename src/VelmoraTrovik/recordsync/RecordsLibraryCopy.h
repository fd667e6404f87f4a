#pragma once

#include "VelmoraTrovik/recordsync/RecordsLibraryMigrationReceipt.h"
#include "VelmoraTrovik/recordsync/RecordsLibrarySnapshot.h"
#include "VelmoraTrovik/recordsync/RecordsMigrationPlan.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <set>

namespace velmora {

class Clock;
class GateFileManager;
class RecordLibraryHandle;
struct CloudDrive;

// The copy of the whole records library to the other root before that root
// becomes the active one; it never switches the root itself.
//
// Both operations wait for the library the cloud drive fills (the source of
// copyCompleteLibrary, the destination of copyIntoCompleteLibrary) to be
// complete and stable, snapshot it, stage, snapshot again and require that
// nothing changed in between, and then hand the verified receipt to the
// caller's commit step. Any failure after staging removes exactly the files
// this copy wrote before the error is returned.
//
// The operations run on the caller's coroutine, whose thread needs an event
// loop. Staging, the locked commit step and the rollback are blocking file
// work on the worker pool, awaited to their end: a cancel of `token` is
// looked at only between steps, so a started rollback always completes.
// The commit boundary runs on the application's main thread. Deadlines are
// on the clock's monotonic side.
//
// Failures: the records-sync errors (`unsafePath`, `sourceChanged`,
// `conflictingDocument`), the library's own, those of the snapshots, the
// materialisation, staging, `validateContext` and the commit step, passed
// up unchanged, or a cancellation.
class RecordsLibraryCopy {
public:
    using ValidateContext = RecordsLibraryMigration::ValidateContext;
    // Runs after staging; its error rolls the copy back.
    using AfterStaging = std::function<QCoro::Task<Result<void>>()>;
    using AfterSnapshotRead = RecordsLibrarySnapshot::AfterRead;
    // The caller's commit step, on the main thread (none when empty):
    // whatever it returns as an error rolls the copy back; once it succeeds
    // the copy is final, and `commit` is not called.
    using CommitBoundary = std::function<Result<void>(const RecordsLibraryMigration::CopyReceipt&)>;
    // The commit action when there is no boundary, run after the receipt was
    // validated under both archive locks.
    using Commit = std::function<Result<void>()>;

    // The drive, the clock and the file manager must outlive every copy.
    RecordsLibraryCopy(GateFileManager& files, Clock& clock, const CloudDrive& drive,
        RecordsMigrationPlan::StarterGuide starterGuide);
    RecordsLibraryCopy(GateFileManager& files, Clock& clock, const CloudDrive&& drive,
        RecordsMigrationPlan::StarterGuide starterGuide)
        = delete;

    // From the cloud library `library`, whose root must be `from`, to the
    // local root `to`, staged in one pass without a plan.
    QCoro::Task<Result<void>> copyCompleteLibrary(RecordLibraryHandle& library, QString from, QString to,
        double metadataTimeout, ValidateContext validateContext, AfterStaging afterStaging,
        CommitBoundary commitBoundary, Commit commit, CancellationToken token = {});

    // From the local roots `from` (the first the primary one) into the cloud
    // library `library`, whose root must be `to`, staged under the persisted
    // plan of `preservation` when given.
    QCoro::Task<Result<void>> copyIntoCompleteLibrary(RecordLibraryHandle& library, QStringList from,
        QString to, double metadataTimeout, double downloadTimeout,
        std::optional<RecordsMigrationPlan::Context> preservation, ValidateContext validateContext,
        AfterStaging afterStaging, double snapshotStabilityTimeout,
        AfterSnapshotRead afterDestinationSnapshotRead, CommitBoundary commitBoundary, Commit commit,
        CancellationToken token = {});

private:
    GateFileManager& m_files;
    Clock& m_clock;
    const CloudDrive& m_drive;
    const RecordsMigrationPlan::StarterGuide m_starterGuide;
};

} // namespace velmora
