/*
 * Builds a consistent picture of a library that may change between calls by bracketing the read:
 * checkpoint and catalogue, then every record, then catalogue and checkpoint again. snapshotLoop
 * drives snapshotAttempt and repeats it only for SnapshotInstability::notificationRevision; every
 * other error goes straight to the caller. Without expected revisions, a moved checkpoint is what
 * reveals a change of content; with them, each file is compared as it is read, and all are read a
 * second time. No state outlives a call, and the loop sets one deadline for all its attempts.
 */
#include "VelmoraTrovik/recordsync/RecordsLibrarySnapshot.h"

#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"

#include "VelmoraRecords/library/RecordLibraryHandle.h"

#include "VelmoraBase/concurrency/SleepFor.h"

#include <algorithm>
#include <set>
#include <vector>

namespace velmora {

using SyncError = RecordsSyncConfiguration::SyncError;

QString errorDomain(SnapshotInstability)
{
    return QStringLiteral("Velmora.RecordsLibrarySnapshot.SnapshotInstability");
}

int errorCode(SnapshotInstability instability)
{
    return static_cast<int>(instability);
}

QString errorMessage(SnapshotInstability, AppLanguage language)
{
    return errorMessage(SyncError::sourceChanged, language);
}

namespace {

std::unexpected<Error> failed(SyncError error)
{
    return std::unexpected(Error(error));
}

// A set drops repeated paths, so a caller that must notice a path listed twice has to compare
// sizes as well.
std::set<QString> pathsOf(const std::vector<RecordSummary>& catalog)
{
    std::set<QString> paths;
    for (const RecordSummary& summary : catalog)
        paths.insert(summary.relativePath);
    return paths;
}

std::set<QString> keysOf(const RecordsLibrarySnapshot::Revisions& revisions)
{
    std::set<QString> keys;
    for (const auto& [path, revision] : revisions)
        keys.insert(path);
    return keys;
}

// The closing catalogue of an attempt: the same files as `keys`, every one
// local and free of conflict.
bool sameSettledFiles(const std::vector<RecordSummary>& catalog, const std::set<QString>& keys)
{
    // The size test catches a path listed twice: a catalogue of a, a, b gives the set {a, b},
    // which equals two keys, but it has three entries.
    if (pathsOf(catalog) != keys || catalog.size() != keys.size())
        return false;
    // An empty catalogue passes, so an empty library can give an empty snapshot.
    return std::all_of(catalog.begin(), catalog.end(),
        [](const RecordSummary& summary) { return summary.isDownloaded && !summary.hasConflict; });
}

bool expects(const std::optional<RecordsLibrarySnapshot::Revisions>& expected, const QString& path,
    const QString& revision)
{
    // With no expectations, nothing matches. The test also guards the dereference below.
    if (!expected || expected->empty())
        return false;
    const auto found = expected->find(path);
    return found != expected->end() && found->second == revision;
}

// One file of the library as the copy sees it: its revision, the record
// identity it carries and its state. A file the library refuses to read as
// a record (an identity comment that does not read, as a hand edit leaves
// it, text appended after it, a metadata comment that does not decode) is
// copied as the text it is: it counts by the revision of its bytes, in the
// state the catalogue gives it, and carries no identity, so it stops no
// copy.
struct ReadFile {
    QString revision;
    std::optional<QUuid> identity;
    bool isDownloaded = false;
    bool hasConflict = false;
};

// Tries the file as a record first, and only invalidDocument leads to the revision of its bytes;
// any other failure ends the read. A loaded record reports its state at load time, while the
// fallback has only the state from the catalogue passed in, which may be older.
Result<ReadFile> readFile(RecordLibraryHandle& library, const RecordSummary& summary)
{
    const auto loaded = library.load(summary.relativePath);
    if (loaded)
        return ReadFile { loaded->revision, loaded->record.id(), loaded->summary.isDownloaded,
            loaded->summary.hasConflict };
    if (!loaded.error().is(RecordLibraryError::invalidDocument()))
        return std::unexpected(loaded.error());
    auto revision = library.fileRevision(summary.relativePath);
    if (!revision)
        return std::unexpected(revision.error());
    return ReadFile { *revision, std::nullopt, summary.isDownloaded, summary.hasConflict };
}

} // namespace

QCoro::Task<Result<LibrarySnapshot>> RecordsLibrarySnapshot::snapshotAttempt(RecordLibraryHandle& library,
    QUuid observationID, std::optional<Revisions> expected, Clock::TimePoint deadline, int attempt,
    AfterRead afterRead, Clock& clock, CancellationToken token)
{
    // The presence of the map sets the mode, not its content: an empty map still means verify mode
    // and demands an empty library.
    const bool verify = expected.has_value();

    const auto first = library.metadataCheckpoint();
    if (!first)
        co_return std::unexpected(first.error());
    // The caller's observation ID must still be the library's own, or the later checkpoints could
    // not be compared with what the caller knows.
    if (first->observationID != observationID)
        co_return failed(SyncError::sourceChanged);

    const auto opening = library.catalog(true);
    if (!opening)
        co_return std::unexpected(opening.error());
    // Comparing the paths first ends a hopeless verification before any record is loaded; the
    // revisions are compared file by file below.
    if (verify && pathsOf(*opening) != keysOf(*expected))
        co_return failed(SyncError::sourceChanged);

    // Loading a file that is not local asks for its download; the first
    // refusal says best why the attempt cannot go on.
    std::optional<Error> downloadError;
    bool missing = false;
    // Goes on after a refusal so that every file that is not local is asked for, not just the
    // first. The attempt ends even if all these loads succeed, because the opening catalogue no
    // longer describes the files; the loop does not retry that error.
    for (const RecordSummary& summary : *opening) {
        if (summary.isDownloaded)
            continue;
        missing = true;
        if (auto loaded = library.load(summary.relativePath); !loaded && !downloadError)
            downloadError = loaded.error();
    }
    if (downloadError)
        co_return std::unexpected(*downloadError);
    if (missing)
        co_return std::unexpected(Error(RecordLibraryError::documentNotDownloaded()));
    // Tested after the downloads, so a library with both a missing and a conflicting file reports
    // the missing one.
    if (std::any_of(opening->begin(), opening->end(), [](const RecordSummary& s) { return s.hasConflict; }))
        co_return failed(SyncError::conflictingDocument);

    Revisions revisions;
    std::set<QUuid> identities;
    for (const RecordSummary& summary : *opening) {
        if (token.isCancelled())
            co_return std::unexpected(Error::cancelled());
        // Looked at between files, not during a read, so one slow read can run past the deadline;
        // the test after the second checkpoint catches that for the last file.
        if (!verify && clock.monotonicNow() >= deadline)
            co_return failed(SyncError::sourceChanged);
        const auto read = readFile(library, summary);
        if (!read)
            co_return std::unexpected(read.error());
        // The opening catalogue showed no conflict, but one may have arisen before this file was
        // read.
        if (read->hasConflict)
            co_return failed(SyncError::conflictingDocument);
        // Two files carrying one record would become one record, or a clash, in the copy.
        if (read->identity && !identities.insert(*read->identity).second)
            co_return failed(SyncError::conflictingDocument);
        if (verify && !expects(expected, summary.relativePath, read->revision))
            co_return failed(SyncError::sourceChanged);
        revisions[summary.relativePath] = read->revision;
    }

    if (afterRead) {
        if (auto hook = co_await afterRead(attempt); !hook)
            co_return std::unexpected(hook.error());
        // The hook may have suspended for long, so the token is looked at again before the closing
        // reads.
        if (token.isCancelled())
            co_return std::unexpected(Error::cancelled());
    }

    const auto closing = library.catalog(true);
    if (!closing)
        co_return std::unexpected(closing.error());
    // Catches files added, removed or renamed since the opening, and any that lost their local
    // copy or gained a conflict. An edit that keeps the path does not show here; the checkpoint or
    // the second read has to reveal it.
    if (!sameSettledFiles(*closing, keysOf(revisions)))
        co_return failed(SyncError::sourceChanged);

    const auto second = library.metadataCheckpoint();
    if (!second)
        co_return std::unexpected(second.error());
    if (second->observationID != first->observationID)
        co_return failed(SyncError::sourceChanged);

    if (!verify) {
        // The deadline comes before the comparison, so a used-up window is reported as
        // sourceChanged and not as a reason to repeat.
        if (clock.monotonicNow() >= deadline)
            co_return failed(SyncError::sourceChanged);
        // The observation IDs are equal by now, so some other part of the checkpoint moved while
        // the set of files stayed the same.
        if (*second != *first)
            co_return std::unexpected(Error(SnapshotInstability::notificationRevision));
        co_return LibrarySnapshot { *first, std::move(revisions) };
    }

    // Verify mode reads everything once more: a change notice alone is no
    // failure here, so only the files themselves can show a change.
    std::set<QUuid> seen;
    for (const RecordSummary& summary : *closing) {
        if (token.isCancelled())
            co_return std::unexpected(Error::cancelled());
        const auto read = readFile(library, summary);
        if (!read)
            co_return std::unexpected(read.error());
        // The closing catalogue had every file local, but this read comes later, so the local
        // state is tested again.
        if (!read->isDownloaded || read->hasConflict)
            co_return failed(SyncError::conflictingDocument);
        // This needs a set of its own: `identities` already holds these IDs from the first pass
        // and would refuse every one.
        if (read->identity && !seen.insert(*read->identity).second)
            co_return failed(SyncError::conflictingDocument);
        if (!expects(expected, summary.relativePath, read->revision))
            co_return failed(SyncError::sourceChanged);
    }

    const auto last = library.catalog(true);
    if (!last)
        co_return std::unexpected(last.error());
    if (!sameSettledFiles(*last, keysOf(*expected)))
        co_return failed(SyncError::sourceChanged);

    const auto third = library.metadataCheckpoint();
    if (!third)
        co_return std::unexpected(third.error());
    if (third->observationID != observationID)
        co_return failed(SyncError::sourceChanged);
    // Gives the newest checkpoint, since its revision may have moved on during verification. The
    // revisions come from the first pass, where each was found equal to the expected one.
    co_return LibrarySnapshot { *third, std::move(revisions) };
}

QCoro::Task<Result<LibrarySnapshot>> RecordsLibrarySnapshot::snapshotLoop(RecordLibraryHandle& library,
    QUuid observationID, std::optional<Revisions> expected, Clock::Duration window, AfterRead afterRead,
    Clock& clock, CancellationToken token)
{
    const Clock::TimePoint start = clock.monotonicNow();
    // Fixed once, so retries and pauses use up the same window; a window of zero fails before the
    // first attempt.
    const Clock::TimePoint deadline = start + window;
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    for (int attempt = 1;; ++attempt) {
        if (clock.monotonicNow() >= deadline)
            co_return failed(SyncError::sourceChanged);
        // `expected` and `afterRead` are copied, not moved, because a later attempt needs them
        // again.
        auto result = co_await snapshotAttempt(
            library, observationID, expected, deadline, attempt, afterRead, clock, token);
        if (result)
            co_return result;
        // Verify mode does not return this instability, so it ends after a single attempt,
        // whatever the result.
        if (!result.error().is(SnapshotInstability::notificationRevision))
            co_return result;
        const Clock::Duration remaining = deadline - clock.monotonicNow();
        if (remaining <= Clock::Duration::zero())
            co_return failed(SyncError::sourceChanged);
        // The pause is cut to what is left: with 50 ms remaining it sleeps 50 ms, not 200, and the
        // test at the top of the loop then ends the run.
        if (auto slept = co_await sleepFor(clock, std::min<Clock::Duration>(remaining, kRetryPause), token);
            !slept)
            co_return std::unexpected(slept.error());
        if (token.isCancelled())
            co_return std::unexpected(Error::cancelled());
    }
}

} // namespace velmora
