#include "VelmoraTrovik/recordsync/RecordsLibraryCopy.h"

#include "VelmoraRecords/library/RecordLibraryHandle.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/ThreadHop.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"
#include "VelmoraTrovik/recordsync/RecordsLibraryMaterialization.h"
#include "VelmoraTrovik/recordsync/RecordsMarkdownStaging.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <cmath>
#include <mutex>

namespace velmora {

namespace {

using SyncError = RecordsSyncConfiguration::SyncError;
using Migration = RecordsLibraryMigration;
using Receipt = Migration::CopyReceipt;
using Revisions = RecordsLibrarySnapshot::Revisions;

std::unexpected<Error> refused(SyncError error)
{
    return std::unexpected(Error(error));
}

// Whether the library lies at `root`. Both sides are compared with links
// resolved, the form every path of a staging receipt has, so a root reached
// through a linked folder is the same root.
Result<QString> libraryRootAt(const RecordLibraryHandle& library, const QString& root)
{
    auto expected = Migration::canonicalLibraryRoot(root);
    if (!expected)
        return std::unexpected(expected.error());
    auto actual = Migration::canonicalLibraryRoot(library.location().rootPath);
    if (!actual)
        return std::unexpected(actual.error());
    if (*actual != *expected)
        return refused(SyncError::unsafePath);
    return expected;
}

Clock::Duration window(double seconds)
{
    if (!std::isfinite(seconds))
        return RecordsLibrarySnapshot::kStabilityWindow;
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

// Staging as blocking work on the worker pool, awaited to its end. A
// failing staging has already removed what it wrote.
QCoro::Task<Result<Receipt>> stageOnPool(QStringList from, QString to, std::optional<Revisions> expected,
    std::optional<RecordsMigrationPlan::Context> preservation, std::optional<std::set<QString>> completed,
    RecordsMigrationPlan::StarterGuide starterGuide, GateFileManager& files, Clock& clock,
    Migration::ValidateContext validateContext)
{
    auto work = [from = std::move(from), to = std::move(to), expected = std::move(expected),
                    preservation = std::move(preservation), completed = std::move(completed),
                    starterGuide = std::move(starterGuide), &files, &clock,
                    validateContext = std::move(validateContext)] {
        return RecordsMarkdownStaging::stageMarkdown(
            from, to, expected, preservation, completed, starterGuide, files, clock, validateContext);
    };
    co_return co_await runBlocking(std::move(work));
}

// Removes exactly what the copy created, to the end whatever happens to the
// caller meanwhile, and gives back the error that made it necessary.
QCoro::Task<Result<void>> rolledBack(Receipt receipt, Error cause, GateFileManager& files)
{
    auto work = [receipt = std::move(receipt), &files] { receipt.rollback(files); };
    co_await runBlocking(std::move(work));
    co_return std::unexpected(std::move(cause));
}

Result<void> cancelled()
{
    return std::unexpected(Error::cancelled());
}

// With a boundary: the receipt goes to it on the main thread, and the copy
// comes back to its own thread afterwards. Without one: the receipt is
// validated and `commit` runs while both archives are held off the records
// root, on the worker pool; the locks never outlive that one blocking call.
QCoro::Task<Result<void>> commitStep(const Receipt& receipt,
    RecordsLibraryCopy::CommitBoundary commitBoundary, RecordsLibraryCopy::Commit commit,
    Migration::ValidateContext validateContext, Clock& clock)
{
    if (commitBoundary) {
        QObject here;
        co_await hopTo(QCoreApplication::instance());
        Result<void> committed = commitBoundary(receipt);
        co_await hopTo(&here);
        co_return committed;
    }
    auto work
        = [&receipt, &clock, commit = std::move(commit), validateContext = std::move(validateContext)]() {
              const std::lock_guard archive(LongSessionRecordArchive::synchronizationLock());
              const std::lock_guard shortRecords(ShortRecordArchiveMaintenance::operationLock());
              if (auto valid = receipt.validate(clock, validateContext); !valid)
                  return valid;
              return commit ? commit() : Result<void>();
          };
    co_return co_await runBlocking(std::move(work));
}

// What the copy checks between staging and its commit. An error here rolls
// the staged files back.
QCoro::Task<Result<void>> afterStagingChecks(RecordsLibraryCopy::AfterStaging afterStaging,
    const Migration::ValidateContext& validateContext, const CancellationToken& token)
{
    if (afterStaging) {
        if (auto hooked = co_await afterStaging(); !hooked)
            co_return hooked;
    }
    if (token.isCancelled())
        co_return cancelled();
    co_return validateContext();
}

// The complete copy's source after staging: the same snapshot as before it,
// checkpoint and every revision.
QCoro::Task<Result<void>> sourceUnchanged(
    RecordLibraryHandle& library, const LibrarySnapshot& before, Clock& clock, CancellationToken token)
{
    const auto checkpoint = library.metadataCheckpoint();
    if (!checkpoint)
        co_return std::unexpected(checkpoint.error());
    auto reading = RecordsLibrarySnapshot::snapshotLoop(library, checkpoint->observationID, std::nullopt,
        RecordsLibrarySnapshot::kStabilityWindow, {}, clock, token);
    auto after = co_await std::move(reading);
    if (!after)
        co_return std::unexpected(after.error());
    if (*after != before)
        co_return refused(SyncError::sourceChanged);
    if (token.isCancelled())
        co_return cancelled();
    co_return Result<void>();
}

// The destination of a copy into the library after staging: what it held
// before, with every staged file at its revision, and nothing else.
QCoro::Task<Result<void>> destinationAsStaged(RecordLibraryHandle& library, const LibrarySnapshot& before,
    const Receipt& receipt, const QString& root, Clock::Duration stability,
    RecordsLibraryCopy::AfterSnapshotRead afterRead, Clock& clock, CancellationToken token)
{
    Revisions expected = before.revisions;
    for (const Migration::Entry& entry : receipt.entries) {
        // Staging gives every destination below the destination's
        // canonical root.
        const QString relative = entry.destination.mid(root.size() + 1);
        const auto [known, added] = expected.emplace(relative, entry.destinationRevision);
        if (!added && known->second != entry.destinationRevision)
            co_return refused(SyncError::sourceChanged);
    }
    const auto checkpoint = library.metadataCheckpoint();
    if (!checkpoint)
        co_return std::unexpected(checkpoint.error());
    auto after = co_await RecordsLibrarySnapshot::snapshotLoop(
        library, checkpoint->observationID, expected, stability, std::move(afterRead), clock, token);
    if (!after)
        co_return std::unexpected(after.error());
    if (after->revisions != expected)
        co_return refused(SyncError::sourceChanged);
    if (token.isCancelled())
        co_return cancelled();
    co_return Result<void>();
}

} // namespace

RecordsLibraryCopy::RecordsLibraryCopy(GateFileManager& files, Clock& clock, const CloudDrive& drive,
    RecordsMigrationPlan::StarterGuide starterGuide)
    : m_files(files), m_clock(clock), m_drive(drive), m_starterGuide(std::move(starterGuide))
{
}

QCoro::Task<Result<void>> RecordsLibraryCopy::copyCompleteLibrary(RecordLibraryHandle& library, QString from,
    QString to, double metadataTimeout, ValidateContext validateContext, AfterStaging afterStaging,
    CommitBoundary commitBoundary, Commit commit, CancellationToken token)
{
    if (auto valid = validateContext(); !valid)
        co_return valid;
    if (auto root = libraryRootAt(library, from); !root)
        co_return std::unexpected(root.error());
    if (auto gathered = co_await library.awaitInitialMetadata(metadataTimeout, token); !gathered)
        co_return std::unexpected(gathered.error());
    if (token.isCancelled())
        co_return cancelled();
    const auto checkpoint = library.metadataCheckpoint();
    if (!checkpoint)
        co_return std::unexpected(checkpoint.error());
    auto reading = RecordsLibrarySnapshot::snapshotLoop(library, checkpoint->observationID, std::nullopt,
        RecordsLibrarySnapshot::kStabilityWindow, {}, m_clock, token);
    const auto before = co_await std::move(reading);
    if (!before)
        co_return std::unexpected(before.error());

    // Staging refuses anything but exactly the files of the snapshot.
    QStringList sources { from };
    auto staged = co_await stageOnPool(std::move(sources), to, before->revisions, std::nullopt, std::nullopt,
        m_starterGuide, m_files, m_clock, validateContext);
    if (!staged)
        co_return std::unexpected(staged.error());
    const Receipt receipt = std::move(*staged);

    auto checked = co_await afterStagingChecks(std::move(afterStaging), validateContext, token);
    if (checked)
        checked = co_await sourceUnchanged(library, *before, m_clock, token);
    if (checked)
        checked = co_await commitStep(
            receipt, std::move(commitBoundary), std::move(commit), validateContext, m_clock);
    if (!checked)
        co_return co_await rolledBack(receipt, checked.error(), m_files);
    co_return Result<void>();
}

QCoro::Task<Result<void>> RecordsLibraryCopy::copyIntoCompleteLibrary(RecordLibraryHandle& library,
    QStringList from, QString to, double metadataTimeout, double downloadTimeout,
    std::optional<RecordsMigrationPlan::Context> preservation, ValidateContext validateContext,
    AfterStaging afterStaging, double snapshotStabilityTimeout,
    AfterSnapshotRead afterDestinationSnapshotRead, CommitBoundary commitBoundary, Commit commit,
    CancellationToken token)
{
    if (auto valid = validateContext(); !valid)
        co_return valid;
    const auto root = libraryRootAt(library, to);
    if (!root)
        co_return std::unexpected(root.error());
    if (auto gathered = co_await library.awaitInitialMetadata(metadataTimeout, token); !gathered)
        co_return std::unexpected(gathered.error());
    if (auto local = co_await RecordsLibraryMaterialization::materializeUndownloadedDocuments(
            library, downloadTimeout, validateContext, m_drive, m_clock, token);
        !local)
        co_return local;
    const auto checkpoint = library.metadataCheckpoint();
    if (!checkpoint)
        co_return std::unexpected(checkpoint.error());
    const Clock::Duration stability = window(snapshotStabilityTimeout);
    const auto before = co_await RecordsLibrarySnapshot::snapshotLoop(library, checkpoint->observationID,
        std::nullopt, stability, afterDestinationSnapshotRead, m_clock, token);
    if (!before)
        co_return std::unexpected(before.error());
    if (token.isCancelled())
        co_return cancelled();

    // What the destination already holds is complete there: the plan takes
    // those paths as copied.
    std::set<QString> present;
    for (const auto& [path, revision] : before->revisions)
        present.insert(path);
    auto staged = co_await stageOnPool(std::move(from), to, std::nullopt, std::move(preservation),
        std::move(present), m_starterGuide, m_files, m_clock, validateContext);
    if (!staged)
        co_return std::unexpected(staged.error());
    const Receipt receipt = std::move(*staged);

    auto checked = co_await afterStagingChecks(std::move(afterStaging), validateContext, token);
    if (checked) {
        checked = co_await destinationAsStaged(library, *before, receipt, *root, stability,
            std::move(afterDestinationSnapshotRead), m_clock, token);
    }
    if (checked)
        checked = co_await commitStep(
            receipt, std::move(commitBoundary), std::move(commit), validateContext, m_clock);
    if (!checked)
        co_return co_await rolledBack(receipt, checked.error(), m_files);
    co_return Result<void>();
}

} // namespace velmora
