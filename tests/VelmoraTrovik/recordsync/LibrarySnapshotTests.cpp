/*
 * Runs RecordsLibrarySnapshot::snapshotLoop in its two modes: discovery, when no revisions are
 * expected, and verification, when the caller passes the revisions it counts on. The fixture
 * writes three records, opens the library and keeps the observation ID of its checkpoint. Each
 * fixture test then goes through take(), which drives the loop on a fake clock and calls a hook
 * after an attempt's first read, so a test can change the library in mid-attempt. The fields
 * attempts and started carry the timing back to the test. The last test runs the same loop on the
 * system clock against real folders.
 */
#include "VelmoraTrovik/recordsync/LibraryReadingTestSupport.h"
#include "VelmoraTrovik/recordsync/RecordsLibrarySnapshot.h"

#include "VelmoraPlatform/clouddrive/LocalCloudDrive.h"

#include <set>
#include <vector>

namespace velmora {
namespace {

using namespace test;
using namespace std::chrono_literals;
using Revisions = RecordsLibrarySnapshot::Revisions;
using Kind = LibraryLocation::Kind;

// A cloud library holding three records, one of them recently deleted.
class LibrarySnapshotTest : public LibraryReadingTest {
protected:
    void SetUp() override
    {
        place(Kind::iCloud);
        write("a.md", recordFile(kRecordA, "Alpha"));
        write("Work/b.md", recordFile(kRecordB, "Beta"));
        write(".RecentlyDeleted/c.md", recordFile(kRecordC, "Gamma"));
        open();
        // Taken after open(), so it names the observation of the library just opened. take() hands
        // it to the loop on every run, which is why tests that need another observation overwrite
        // this field.
        observation = checkpoint().observationID;
    }

    // Hashes the files at the moment of the call, so call it before a change to describe the old
    // state. It knows only the three fixture paths: a file a test adds must be put into the map by
    // that test.
    Revisions onDisk() const
    {
        return { { "a.md", revisionOf("a.md") }, { "Work/b.md", revisionOf("Work/b.md") },
            { ".RecentlyDeleted/c.md", revisionOf(".RecentlyDeleted/c.md") } };
    }

    // The loop over the library with the hook, recording when each attempt
    // finished its first read.
    Result<LibrarySnapshot> take(std::optional<Revisions> expected,
        std::function<void(int attempt)> hook = {}, CancellationToken token = {})
    {
        // The time is noted before the hook runs, so a hook that advances the clock does not shift
        // the entry of its own attempt.
        RecordsLibrarySnapshot::AfterRead afterRead = [this, hook](int attempt) -> QCoro::Task<Result<void>> {
            attempts.push_back(clock.monotonicNow());
            if (hook)
                hook(attempt);
            // Reports success whatever the hook did. A failure seen by a test therefore comes from
            // the loop's own checks and not from this callback.
            co_return Result<void> {};
        };
        // Set anew on each run, unlike attempts, which keeps growing until a test clears it.
        started = clock.monotonicNow();
        return runOnFakeClock(clock,
            RecordsLibrarySnapshot::snapshotLoop(*handle, observation, std::move(expected),
                RecordsLibrarySnapshot::kStabilityWindow, afterRead, clock, token));
    }

    // The observation the loop is told to expect. An ID that is not the library's current one ends
    // both modes with sourceChanged.
    QUuid observation;
    Clock::TimePoint started;
    std::vector<Clock::TimePoint> attempts;
};

TEST_F(LibrarySnapshotTest, DiscoveryReadsEveryRecordWithTheDeletedOnesAndVerificationAcceptsIt)
{
    // Read before the run, so the comparison below also shows that taking a snapshot does not
    // itself move the checkpoint.
    const LibraryMetadataCheckpoint before = checkpoint();
    const auto found = take(std::nullopt);
    ASSERT_TRUE(found) << describe(found);
    EXPECT_EQ(found->revisions, onDisk());
    EXPECT_EQ(found->checkpoint, before);
    EXPECT_EQ(attempts.size(), 1u);

    // Without this the count after the second run would be 2, since take() only appends.
    attempts.clear();
    // The discovered revisions become the expectation, which is how the two modes are meant to fit
    // together: what one run finds, the next can confirm.
    const auto verified = take(found->revisions);
    ASSERT_TRUE(verified) << describe(verified);
    EXPECT_EQ(*verified, *found);
    EXPECT_EQ(attempts.size(), 1u);
}

TEST_F(LibrarySnapshotTest, OnlyAMovedObservationRevisionIsRetriedAndAtMostAFifthOfASecondLater)
{
    // Attempts 1 and 2 each get a notice after their first read and must be repeated. Attempt 3 is
    // left alone and settles, which gives the three entries checked below.
    const auto found = take(std::nullopt, [this](int attempt) {
        if (attempt <= 2)
            publish(); // a change notice and nothing else
    });
    ASSERT_TRUE(found) << describe(found);
    EXPECT_EQ(found->revisions, onDisk());
    EXPECT_EQ(found->checkpoint, checkpoint()) << "the settled checkpoint, after the two notices";
    ASSERT_EQ(attempts.size(), 3u);
    for (size_t i = 1; i < attempts.size(); ++i) {
        EXPECT_GT(attempts[i], attempts[i - 1]);
        // The tiny extra allowance absorbs floating-point rounding when a pause is exactly 0.2
        // seconds.
        EXPECT_LE(secondsBetween(attempts[i - 1], attempts[i]), 0.2 + 1e-9);
    }
}

TEST_F(LibrarySnapshotTest, ALibraryThatKeepsNotifyingFailsAsChangedWhenTheEightSecondsAreUsedUp)
{
    // Each attempt is disturbed, so none can settle and only the time limit ends the loop.
    const auto found = take(std::nullopt, [this](int) { publish(); });
    EXPECT_EQ(syncError(found), SyncError::sourceChanged) << describe(found);
    // With pauses of at most 0.2 seconds, eight seconds have room for about forty attempts. More
    // than ten is a loose floor that still rules out a loop giving up early.
    ASSERT_GT(attempts.size(), 10u);
    // No attempt may finish its first read once the limit is reached, while the loop as a whole
    // must not give up before it.
    EXPECT_LT(secondsBetween(started, attempts.back()), 8.0);
    EXPECT_GE(secondsBetween(started, clock.monotonicNow()), 8.0);
    // Leaves room for one last pause of 0.2 seconds that began just before the limit, plus a
    // hundredth of a second of slack.
    EXPECT_LE(secondsBetween(started, clock.monotonicNow()), 8.0 + 0.2 + 0.01);
}

TEST_F(LibrarySnapshotTest, AChangeNoticeDoesNotFailAVerification)
{
    // The same notice that makes discovery start over is harmless here, because verification is
    // judged by the files, and these still match the expected revisions.
    const auto verified = take(onDisk(), [this](int) { publish(); });
    ASSERT_TRUE(verified) << describe(verified);
    EXPECT_EQ(verified->revisions, onDisk());
    // The hook's publish() moves the checkpoint during the attempt, so equality with the current
    // one shows that the result does not carry the one read first.
    EXPECT_EQ(verified->checkpoint, checkpoint()) << "the checkpoint read last";
    EXPECT_EQ(attempts.size(), 1u);
}

TEST_F(LibrarySnapshotTest, ADeadlinePassedDuringTheReadFailsDiscoveryButNotVerification)
{
    // Nine seconds are more than the eight-second window, so a single read is enough to use it up.
    const auto late = [this](int) { clock.advance(9s); };
    EXPECT_EQ(syncError(take(std::nullopt, late)), SyncError::sourceChanged);
    EXPECT_EQ(attempts.size(), 1u);
    attempts.clear();
    EXPECT_TRUE(take(onDisk(), late));
}

// A change of the file set between the two catalogue reads is final in
// either mode: no retry.
TEST_F(LibrarySnapshotTest, FilesAddedRemovedOrMovedDuringTheReadAreAChangeNotARetry)
{
    // Each change alters the set of paths. The move keeps the record and changes only where it
    // lies, so it must be noticed by path and not by record.
    const std::vector<std::pair<const char*, std::function<void()>>> changes {
        { "added", [this] { write("d.md", recordFile(QUuid::createUuid(), "Delta")); } },
        { "removed", [this] { remove("a.md"); } },
        { "moved",
            [this] {
                remove("Work/b.md");
                write("b.md", recordFile(kRecordB, "Beta"));
            } },
    };
    for (const bool verify : { false, true }) {
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(std::string(name) + (verify ? " while verifying" : " while discovering"));
            // Each case starts from the three records.
            for (const QString& path : QStringList { "d.md", "b.md" })
                remove(path);
            // Puts back what an earlier case removed or moved. The publish() that follows
            // announces the restored state before the next run starts.
            write("a.md", recordFile(kRecordA, "Alpha"));
            write("Work/b.md", recordFile(kRecordB, "Beta"));
            publish();
            attempts.clear();
            // onDisk() is evaluated before the loop starts, so a verifying run expects the three
            // files as they were before the hook changes them.
            const auto result = take(verify ? std::optional(onDisk()) : std::nullopt, [&](int) {
                change();
                publish();
            });
            EXPECT_EQ(syncError(result), SyncError::sourceChanged) << describe(result);
            // The hook also publishes, and a notice alone would make discovery try again. A single
            // attempt shows that the changed file set takes precedence over the retry.
            EXPECT_EQ(attempts.size(), 1u);
        }
    }
}

TEST_F(LibrarySnapshotTest, VerificationFailsForAnyDifferenceFromTheExpectedFiles)
{
    const QString stale = RecordDigest::revision(QByteArray("older bytes"));
    // expect distorts the true revisions before the run, and during alters the files after the
    // first read. Each case uses one of the two.
    struct Case {
        const char* name;
        std::function<void(Revisions&)> expect;
        std::function<void()> during;
    };
    // An emptied map is still an expectation, so "nothing expected" verifies against no files and
    // fails; it does not fall back to discovery. The last case keeps path and record and changes
    // only the bytes, so just one revision differs.
    const std::vector<Case> cases {
        { "an old revision", [&](Revisions& r) { r["a.md"] = stale; }, {} },
        { "a file no longer there", [](Revisions& r) { r["gone.md"] = RecordDigest::revision("x"); }, {} },
        { "a file not expected", [](Revisions& r) { r.erase("Work/b.md"); }, {} },
        { "nothing expected", [](Revisions& r) { r.clear(); }, {} },
        { "a file edited between the passes", [](Revisions&) {},
            [this] { writeBytes(at("a.md"), recordFile(kRecordA, "Alpha", "edited")); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored in each round, so the outcome does not depend on the order of the cases.
        write("a.md", recordFile(kRecordA, "Alpha"));
        Revisions expected = onDisk();
        c.expect(expected);
        const auto result = take(expected, [&](int) {
            // Calling an empty std::function throws, and most cases have no change to make during
            // the read.
            if (c.during)
                c.during();
        });
        EXPECT_EQ(syncError(result), SyncError::sourceChanged) << describe(result);
    }
}

TEST_F(LibrarySnapshotTest, TwoFilesOfOneRecordOrAConflictedFileAreConflictsInEitherMode)
{
    write("copy-of-a.md", recordFile(kRecordA, "Alpha again"));
    for (const bool verify : { false, true }) {
        SCOPED_TRACE(verify ? "verify" : "discover");
        Revisions expected = onDisk();
        // onDisk() does not know the copy. With it added, the expectation matches the files
        // exactly, and the shared record is the only reason left for verification to fail.
        expected["copy-of-a.md"] = revisionOf("copy-of-a.md");
        const auto result = take(verify ? std::optional(expected) : std::nullopt);
        EXPECT_EQ(syncError(result), SyncError::conflictingDocument) << describe(result);
    }

    // The duplicate goes first, so that the conflicted file alone accounts for the errors below.
    remove("copy-of-a.md");
    setConflicted("Work/b.md");
    publish();
    // Read again so that the runs below carry the current observation and cannot end on an
    // outdated one instead of on the conflict.
    observation = checkpoint().observationID;
    for (const bool verify : { false, true }) {
        SCOPED_TRACE(verify ? "conflict, verify" : "conflict, discover");
        const auto result = take(verify ? std::optional(onDisk()) : std::nullopt);
        EXPECT_EQ(syncError(result), SyncError::conflictingDocument) << describe(result);
    }
}

TEST_F(LibrarySnapshotTest, ARecordNotOnThisDeviceIsAskedForAndFailsTheAttempt)
{
    setDownloaded("Work/b.md", false);
    publish();
    const auto result = take(std::nullopt);
    EXPECT_EQ(libraryError(result), RecordLibraryError::Kind::documentNotDownloaded) << describe(result);
    // One attempt leads to one download request: the loop asks for the file and fails at once
    // instead of waiting for it.
    EXPECT_EQ(requestsFor(at("Work/b.md")), 1);
    EXPECT_TRUE(attempts.empty()) << "no record was read";
}

TEST_F(LibrarySnapshotTest, ANewObservationAnAccountChangeOrACancelEndsTheSnapshot)
{
    // This local hides the fixture's time point of the same name. It holds the real ID so that it
    // can be put back after the runs with a random one.
    const QUuid started = observation;
    observation = QUuid::createUuid();
    EXPECT_EQ(syncError(take(std::nullopt)), SyncError::sourceChanged);
    EXPECT_EQ(syncError(take(onDisk())), SyncError::sourceChanged);
    observation = started;

    CancellationToken token;
    // take() receives its own copy of the token before the hook cancels this one, so the case
    // relies on copies sharing their state.
    const auto cancelled = take(
        std::nullopt, [&](int) { token.cancel(); }, token);
    // Must stop the test on a success, because error() may only be called on a failed result.
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancelled());

    fake.setIdentity(QByteArray("account-2"));
    // The handle learns of the new account some time after the identity changes. Waiting until its
    // checkpoint fails keeps the run below from starting under the old account.
    EXPECT_TRUE(waitUntil([&] { return libraryError(handle->metadataCheckpoint()).has_value(); }));
    const auto result = take(std::nullopt);
    EXPECT_EQ(libraryError(result), RecordLibraryError::Kind::accountChanged) << describe(result);
}

TEST_F(LibrarySnapshotTest, AnEmptyLibraryGivesAnEmptySnapshotAndVerifiesOnlyAgainstNothing)
{
    // The map is built in full before the first file is removed, so hashing never meets a missing
    // file.
    for (const auto& [path, revision] : onDisk())
        remove(path);
    publish();
    const LibraryMetadataCheckpoint now = checkpoint();

    const auto found = take(std::nullopt);
    ASSERT_TRUE(found) << describe(found);
    EXPECT_EQ(*found, (LibrarySnapshot { now, {} }));
    EXPECT_EQ(attempts.size(), 1u) << "the hook still runs";
    // An empty map differs from std::nullopt: it asks for verification against no files, which
    // holds here. One expected path is enough to make it fail, as the last check shows.
    const auto verified = take(Revisions {});
    ASSERT_TRUE(verified) << describe(verified);
    EXPECT_EQ(*verified, (LibrarySnapshot { now, {} }));
    EXPECT_EQ(
        syncError(take(Revisions { { "a.md", RecordDigest::revision("x") } })), SyncError::sourceChanged);
}

// Real libraries on the system clock: one in a local folder, written through
// the library itself, and one in this system's own cloud drive.
TEST(LibrarySnapshotOnLinux, ASnapshotOfARealLibraryHoldsEveryRecordAndVerifies)
{
    ScopedTestHome home;
    const ScopedCloudDriveRoot driveRoot(home.root() + "/Cloud Drive");
    ASSERT_TRUE(QDir().mkpath(home.root() + "/locks"));
    const CloudDrive drive = LocalCloudDrive::operations(Clock::system());

    for (const Kind kind : { Kind::local, Kind::iCloud }) {
        SCOPED_TRACE(kind == Kind::local ? "local" : "cloud drive");
        const LibraryLocation location = kind == Kind::iCloud
            ? LibraryLocation::preferred(drive, home.root() + "/library", AppLanguage::en)
            : LibraryLocation::make(home.root() + "/library", kind, {}, {}, nullptr, AppLanguage::en);
        // preferred() chooses the kind itself, so this check keeps the cloud round from running
        // against a local folder unnoticed.
        ASSERT_EQ(location.kind, kind);
        RecordLibraryHandle library(
            location, std::nullopt, drive, Clock::system(), RootAccessOptions { home.root() + "/locks" });
        std::optional<RecordLibrary::MetadataResult> gathered;
        // The lambda captures nothing and takes pointers, because a coroutine keeps its parameters
        // in its frame while captures stay in the closure object.
        auto wait
            = [](RecordLibraryHandle* l, std::optional<RecordLibrary::MetadataResult>* out) -> QCoro::Task<> {
            out->emplace(co_await l->awaitInitialMetadata(15));
        };
        QCoro::Task<> waiting = wait(&library, &gathered);
        // The filled optional is the signal that the coroutine has finished. Records are created
        // only after the first metadata has arrived.
        ASSERT_TRUE(waitUntil([&] { return gathered.has_value(); }));
        ASSERT_TRUE(*gathered) << gathered->error().message(AppLanguage::en).toStdString();

        ASSERT_TRUE(library.createFolder("Work"));
        const auto kept = library.create("Kept", "kept text", "Work");
        const auto dropped = library.create("Dropped", "dropped text", "");
        ASSERT_TRUE(kept && dropped);
        const auto deleted = library.deleteRecord(dropped->summary.relativePath, dropped->revision);
        ASSERT_TRUE(deleted) << describe(deleted);

        // The deleted record is entered with the path and revision that deleteRecord() returned,
        // since the deletion moves the file and the path from create() no longer holds.
        const Revisions expected {
            { kept->summary.relativePath, kept->revision },
            { deleted->summary.relativePath, deleted->revision },
        };
        EXPECT_TRUE(deleted->summary.relativePath.startsWith(".RecentlyDeleted/"));
        // The drive's own view catches up with the move a moment later.
        ASSERT_TRUE(waitUntil([&] {
            // A failed listing counts as an empty one and is simply tried again. Sets are
            // compared, so the order of the catalogue does not matter.
            const auto listed = library.catalog(true);
            std::set<QString> paths;
            for (const RecordSummary& summary : listed.value_or(std::vector<RecordSummary> {}))
                paths.insert(summary.relativePath);
            std::set<QString> wanted;
            for (const auto& [path, revision] : expected)
                wanted.insert(path);
            return paths == wanted;
        }));

        // Runs one snapshot to its end on the real event loop. Without wanted it discovers; with
        // it, it verifies.
        const auto run = [&](std::optional<Revisions> wanted) {
            std::optional<Result<LibrarySnapshot>> result;
            auto go = [](RecordLibraryHandle* l, std::optional<Revisions> e,
                          std::optional<Result<LibrarySnapshot>>* out) -> QCoro::Task<> {
                const auto current = l->metadataCheckpoint();
                if (!current) {
                    // The error is stored as the result, so the wait below ends at once instead of
                    // running into its timeout.
                    out->emplace(std::unexpected(current.error()));
                    co_return;
                }
                auto reading = RecordsLibrarySnapshot::snapshotLoop(*l, current->observationID, std::move(e),
                    RecordsLibrarySnapshot::kStabilityWindow, {}, Clock::system());
                out->emplace(co_await std::move(reading));
            };
            QCoro::Task<> running = go(&library, std::move(wanted), &result);
            EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
            // If the wait timed out there is no result yet. A plain error takes its place, so the
            // caller's assertion fails instead of an empty optional being read.
            return result.value_or(std::unexpected(Error()));
        };
        const auto found = run(std::nullopt);
        ASSERT_TRUE(found) << describe(found);
        EXPECT_EQ(found->revisions, expected);
        const auto verified = run(found->revisions);
        ASSERT_TRUE(verified) << describe(verified);
        EXPECT_EQ(verified->revisions, expected);
    }
}

} // namespace
} // namespace velmora
