/*
 * Copies a records library out of a cloud library and into one, and checks that a copy which
 * fails, is refused or is cancelled takes its own files away again. The fixture's copyOut and
 * copyIn hand the copier a check, a step after staging, and a commit or boundary; the tests use
 * these callbacks to edit files, refuse or cancel while the copy is under way. run() drives the
 * coroutine on the test's thread and moves the fake clock. Afterwards the folder contents, the
 * error and the receipt kept in committed are compared.
 */
#include "VelmoraTrovik/recordsync/LibraryReadingTestSupport.h"
#include "VelmoraTrovik/recordsync/RecordsLibraryCopy.h"
#include "VelmoraTrovik/recordsync/RecordsLibraryMigration.h"

#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <future>

namespace velmora {
namespace {

using namespace test;
using namespace std::chrono_literals;
using Kind = LibraryLocation::Kind;
using Receipt = RecordsLibraryMigration::CopyReceipt;

Result<void> fine()
{
    return {};
}

// Every file below the folder, hidden ones included, relative to it and
// sorted. (A rollback removes the files a copy wrote; folders it made stay.)
QStringList filesOf(const QString& folder)
{
    QStringList names;
    const QDir root(folder);
    const std::function<void(const QString&)> walk = [&](const QString& dir) {
        for (const QFileInfo& info : QDir(dir).entryInfoList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
            // A link to a folder is listed by name and not entered, so a link that points back up
            // cannot make the walk endless.
            if (info.isDir() && !info.isSymLink())
                walk(info.filePath());
            else
                names.append(root.relativeFilePath(info.filePath()));
        }
    };
    walk(folder);
    // The walk yields names folder by folder; this sort gives one order by character code over the
    // full paths: .RecentlyDeleted/c.md, Work/b.md, a.md. A list compared with it must be in that
    // order.
    names.sort();
    return names;
}

// Whether another thread can take the lock now.
template <class Mutex> bool heldElsewhere(Mutex& mutex)
{
    // The probe needs a thread of its own: the caller may hold the lock itself, and try_lock by
    // the owner is undefined or simply succeeds, depending on the mutex. A lock the probe gets is
    // given back before get() returns.
    return std::async(std::launch::async, [&mutex] {
        if (!mutex.try_lock())
            return true;
        mutex.unlock();
        return false;
    }).get();
}

// A cloud library in the fake drive and a local folder of records beside
// it, on the fake clock. The copy's blocking steps run on the worker pool,
// so the runner moves the clock only while the copy waits on it.
class LibraryCopyTest : public LibraryReadingTest {
protected:
    void SetUp() override
    {
        // The order matters: at() throws until place() has set the root, and open() publishes the
        // items that write() listed, so the three records belong to the library's first metadata.
        place(Kind::iCloud);
        write("a.md", recordFile(kRecordA, "Alpha"));
        write("Work/b.md", recordFile(kRecordB, "Beta"));
        write(".RecentlyDeleted/c.md", recordFile(kRecordC, "Gamma"));
        open();
    }

    QString local() const { return home.root() + "/local"; }
    void writeLocal(const QString& relativePath, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(local() + "/" + relativePath).path());
        writeBytes(local() + "/" + relativePath, bytes);
    }
    RecordsMigrationPlan::Context context() const
    {
        return { home.root() + "/support/Records Migration", "team-1",
            home.root() + "/support/LongSessions" };
    }

    Result<void> run(QCoro::Task<Result<void>> task)
    {
        std::optional<Result<void>> result;
        auto wrapper
            = [](QCoro::Task<Result<void>> inner, std::optional<Result<void>>* out) -> QCoro::Task<> {
            out->emplace(co_await std::move(inner));
        };
        QCoro::Task<> running = wrapper(std::move(task), &result);
        // Real time, not the fake clock: a copy that hangs becomes a test failure after a minute.
        const QDeadlineTimer limit(60s);
        while (!result && !limit.hasExpired()) {
            pumpEvents();
            // The events just handled may have ended the copy. Leaving here keeps the clock from
            // moving 10 ms past the end, which would blur the times a test measures.
            if (result)
                break;
            // A pending call means the copy waits for time to pass. With none it is busy
            // elsewhere, so events are handled while fake time stands still; otherwise slow disk
            // work would use up the copy's time budgets.
            if (clock.pendingCalls() > 0)
                clock.advance(10ms);
            else
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        if (!result) {
            ADD_FAILURE() << "the copy did not end";
            return std::unexpected(Error());
        }
        return *result;
    }

    // Copies from the cloud library to the local folder. A given boundary takes over the commit;
    // with an empty one the copier calls commit itself. Both are passed on, so a test can tell
    // which was used.
    Result<void> copyOut(RecordsLibraryCopy::CommitBoundary boundary,
        RecordsLibraryCopy::AfterStaging after = {}, RecordsLibraryCopy::Commit commit = {},
        RecordsLibraryCopy::ValidateContext validate = fine)
    {
        return run(copier.copyCompleteLibrary(*handle, cloudRoot(), local(), 15, validate, std::move(after),
            std::move(boundary), commit, token));
    }

    Result<void> copyIn(RecordsLibraryCopy::CommitBoundary boundary,
        RecordsLibraryCopy::AfterStaging after = {}, RecordsLibraryCopy::Commit commit = {},
        RecordsLibraryCopy::ValidateContext validate = fine)
    {
        return run(copier.copyIntoCompleteLibrary(*handle, { local() }, cloudRoot(), 15, 60, context(),
            validate, std::move(after), 8, {}, std::move(boundary), commit, token));
    }

    // A boundary that keeps what it was given and answers `answer`.
    RecordsLibraryCopy::CommitBoundary boundary(Result<void> answer)
    {
        // The receipt is stored whatever the answer, so committed shows that the boundary was
        // reached, not that the copy succeeded. The copier has to call the boundary on the main
        // thread, although staging runs on workers.
        return [this, answer](const Receipt& receipt) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            committed = receipt;
            return answer;
        };
    }

    // A hook that runs `step` once, right after staging.
    static RecordsLibraryCopy::AfterStaging after(std::function<void()> step)
    {
        // The returned lambda is itself a coroutine. The captured step belongs to the lambda
        // object and not to the coroutine frame, so that object has to stay alive while the body
        // runs.
        return [step]() -> QCoro::Task<Result<void>> {
            step();
            co_return Result<void>();
        };
    }

    GateFileManager files { [] { return AppLanguage::en; } };
    // Declared after files, which it is built from, because members are initialised in declaration
    // order.
    RecordsLibraryCopy copier { files, clock, drive, {} };
    CancellationToken token;
    std::optional<Receipt> committed;
};

TEST_F(LibraryCopyTest, ACompleteCopyKeepsEveryStagedFileWhenTheBoundaryReturns)
{
    int commits = 0;
    const auto copied = copyOut(boundary({}), {}, [&] {
        ++commits;
        return Result<void>();
    });
    ASSERT_TRUE(copied) << describe(copied);
    EXPECT_EQ(filesOf(local()), (QStringList { ".RecentlyDeleted/c.md", "Work/b.md", "a.md" }));
    for (const QString& path : QStringList { "a.md", "Work/b.md", ".RecentlyDeleted/c.md" })
        EXPECT_EQ(readBytes(local() + "/" + path), readBytes(at(path))) << path.toStdString();
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->created.size(), 3u);
    EXPECT_EQ(commits, 0) << "the boundary owns the commit";
}

// Lets a copy fail at the boundary, in the hook and through a changed source. An error from the
// first two has to reach the caller as it is, and the folder ends the same in the three cases.
TEST_F(LibraryCopyTest, AFailureAfterStagingLeavesTheDestinationAsItWas)
{
    const QByteArray before = recordFile(kRecordA, "Alpha");
    struct Case {
        const char* label;
        std::function<Result<void>()> run;
        std::function<bool(const Result<void>&)> expected;
    };
    const Error refusal(SyncError::accountUnavailable);
    const std::vector<Case> cases {
        { "the boundary throws", [&] { return copyOut(boundary(std::unexpected(refusal))); },
            [](const Result<void>& r) { return syncError(r) == SyncError::accountUnavailable; } },
        { "the hook fails",
            [&] {
                RecordsLibraryCopy::AfterStaging failing
                    = [refusal]() -> QCoro::Task<Result<void>> { co_return std::unexpected(refusal); };
                return copyOut(boundary({}), failing);
            },
            [](const Result<void>& r) { return syncError(r) == SyncError::accountUnavailable; } },
        // Last: the edit stays.
        { "the source is edited after staging",
            [&] {
                return copyOut(boundary({}), after([this] {
                    writeBytes(at("Work/b.md"), recordFile(kRecordB, "Beta", "edited"));
                    publish();
                }));
            },
            [](const Result<void>& r) { return syncError(r) == SyncError::sourceChanged; } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        QDir(local()).removeRecursively();
        // A file that was there before the copy, with the bytes the copy
        // would give it: reused, never removed.
        writeLocal("a.md", before);
        committed.reset();
        const auto copied = test.run();
        EXPECT_TRUE(test.expected(copied)) << describe(copied);
        // Of the three records a.md was reused, so the rollback takes away Work/b.md and
        // .RecentlyDeleted/c.md. Empty folders left behind do not show, since filesOf lists files.
        EXPECT_EQ(filesOf(local()), QStringList { "a.md" });
        EXPECT_EQ(readBytes(local() + "/a.md"), before);
    }
}

TEST_F(LibraryCopyTest, ASourceEditedBeforeStagingStopsItWithNothingWritten)
{
    // The first check of staging comes after the snapshot: an edit there is
    // one made between the snapshot and the copy.
    std::atomic<bool> edited = false;
    const auto copied = copyOut(boundary({}), {}, {}, [&]() -> Result<void> {
        // Calls on the main thread are passed over; the first one from a worker belongs to
        // staging. The flag lets the edit happen once and is atomic because a worker sets it and
        // the test's thread reads it.
        if (!edited && QThread::currentThread() != QCoreApplication::instance()->thread()) {
            edited = true;
            // No publish() follows, so the drive sends no notice of this edit and the copy has to
            // find it without one.
            writeBytes(at("a.md"), recordFile(kRecordA, "Alpha", "edited"));
        }
        return {};
    });
    EXPECT_EQ(syncError(copied), SyncError::sourceChanged) << describe(copied);
    EXPECT_TRUE(edited);
    EXPECT_TRUE(filesOf(local()).isEmpty());
    EXPECT_FALSE(committed);
}

TEST_F(LibraryCopyTest, WithoutABoundaryTheReceiptIsValidatedAndCommittedUnderBothArchiveLocks)
{
    std::vector<bool> held;
    const auto copied = copyOut({}, {}, [&] {
        held = { heldElsewhere(LongSessionRecordArchive::synchronizationLock()),
            heldElsewhere(ShortRecordArchiveMaintenance::operationLock()) };
        return Result<void>();
    });
    ASSERT_TRUE(copied) << describe(copied);
    EXPECT_EQ(held, (std::vector<bool> { true, true }));
    EXPECT_FALSE(heldElsewhere(LongSessionRecordArchive::synchronizationLock()));
    EXPECT_FALSE(heldElsewhere(ShortRecordArchiveMaintenance::operationLock()));

    // A receipt that no longer holds is never committed, and the copy rolls
    // back; a staged file changed meanwhile is someone else's now and stays.
    QDir(local()).removeRecursively();
    bool called = false;
    const QByteArray changed = recordFile(kRecordB, "Beta", "changed in the copy");
    // The hook alters Work/b.md after staging, so the receipt no longer matches the disk. The
    // rollback removes a.md and .RecentlyDeleted/c.md, which still have the bytes the copy gave
    // them.
    const auto refused = copyOut({}, after([&] { writeBytes(local() + "/Work/b.md", changed); }), [&] {
        called = true;
        return Result<void>();
    });
    EXPECT_EQ(syncError(refused), SyncError::sourceChanged) << describe(refused);
    EXPECT_FALSE(called);
    EXPECT_EQ(filesOf(local()), QStringList { "Work/b.md" });
    EXPECT_EQ(readBytes(local() + "/Work/b.md"), changed);
}

// The root handed to the copier must be the one the handle's library lies at, here cloudRoot().
// The copy out names local() as its source instead, and the copy in names a folder that does not
// exist.
TEST_F(LibraryCopyTest, ALibraryAtAnotherRootIsRefusedBeforeAnythingIsRead)
{
    const auto out = run(copier.copyCompleteLibrary(
        *handle, local(), home.root() + "/elsewhere", 15, fine, {}, boundary({}), {}, token));
    EXPECT_EQ(syncError(out), SyncError::unsafePath);
    writeLocal("n.md", recordFile(QUuid::createUuid(), "New"));
    const auto in = run(copier.copyIntoCompleteLibrary(*handle, { local() }, home.root() + "/elsewhere", 15,
        60, context(), fine, {}, 8, {}, boundary({}), {}, token));
    EXPECT_EQ(syncError(in), SyncError::unsafePath);
    EXPECT_FALSE(QFileInfo::exists(home.root() + "/elsewhere"));
    EXPECT_FALSE(QFileInfo::exists(context().directory)) << "no plan was made";
}

TEST_F(LibraryCopyTest, ACopyIntoTheLibraryKeepsWhatWasThereAndAddsTheLocalRecords)
{
    const QUuid local1 = QUuid::createUuid();
    writeLocal("n.md", recordFile(local1, "New"));
    writeLocal("Work/m.md", recordFile(QUuid::createUuid(), "More"));
    const auto copied = copyIn(boundary({}));
    ASSERT_TRUE(copied) << describe(copied);
    ASSERT_TRUE(committed);
    EXPECT_TRUE(committed->preservationPlan);
    EXPECT_EQ(readBytes(at("n.md")), readBytes(local() + "/n.md"));
    EXPECT_EQ(readBytes(at("Work/m.md")), readBytes(local() + "/Work/m.md"));
    // Three records from SetUp and two local ones make five, while the receipt lists just the two
    // this copy added.
    EXPECT_EQ(filesOf(cloudRoot()).filter(".md").size(), 5);
    EXPECT_EQ(committed->created.size(), 2u);
}

// The receiving library is watched as well: a record added to it after staging ends the copy
// before the boundary is reached, even though the local source is unchanged.
TEST_F(LibraryCopyTest, AFileAddedToTheLibraryDuringACopyIntoItRollsTheCopyBack)
{
    writeLocal("n.md", recordFile(QUuid::createUuid(), "New"));
    const QStringList before = filesOf(cloudRoot());
    const auto copied = copyIn(boundary({}), after([this] {
        write("Work/late.md", recordFile(QUuid::createUuid(), "Late"));
        publish();
    }));
    EXPECT_EQ(syncError(copied), SyncError::sourceChanged) << describe(copied);
    EXPECT_FALSE(committed);
    QStringList expected = before;
    expected << "Work/late.md";
    expected.sort();
    EXPECT_EQ(filesOf(cloudRoot()), expected) << "the staged file is gone, the added one stays";
}

// Each case stops a copy into the library before staging: nothing is
// written, not even a plan, and the copy ends when its budget says.
TEST_F(LibraryCopyTest, ACopyIntoAnUnsettledLibraryStopsBeforeStaging)
{
    writeLocal("n.md", recordFile(QUuid::createUuid(), "New"));
    const QStringList before = filesOf(cloudRoot());
    struct Case {
        const char* label;
        std::function<void()> prepare;
        RecordsLibraryCopy::AfterSnapshotRead afterRead;
        RecordsLibraryCopy::ValidateContext validate;
        std::function<bool(const Result<void>&)> expected;
        double seconds;
    };
    const std::vector<Case> cases {
        { "change notices that never stop", [] {},
            [this](int) -> QCoro::Task<Result<void>> {
                // The notice makes the snapshot just read out of date although no file changed.
                // Reading again meets the same, so the copy gives up with sourceChanged after 3
                // seconds of fake time.
                publish();
                co_return Result<void>();
            },
            fine, [](const Result<void>& r) { return syncError(r) == SyncError::sourceChanged; }, 3 },
        { "a record that never downloads",
            [this] {
                // The file stays on disk; the drive's item alone says it is not downloaded, and
                // publish() delivers that. The state lasts into the next case, which is not
                // affected because its check fails at time zero.
                setDownloaded("Work/b.md", false);
                publish();
            },
            {}, fine,
            [](const Result<void>& r) {
                return libraryError(r) == RecordLibraryError::Kind::documentNotDownloaded;
            },
            60 },
        { "the caller's check failing", [] {}, {},
            [] { return Result<void>(std::unexpected(Error(SyncError::accountUnavailable))); },
            [](const Result<void>& r) { return syncError(r) == SyncError::accountUnavailable; }, 0 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        test.prepare();
        const Clock::TimePoint started = clock.monotonicNow();
        const auto copied = run(copier.copyIntoCompleteLibrary(*handle, { local() }, cloudRoot(), 15, 60,
            context(), test.validate, {}, 3, test.afterRead, boundary({}), {}, token));
        EXPECT_TRUE(test.expected(copied)) << describe(copied);
        // These are fake seconds. The 60-second case takes about 6000 steps of 10 ms, which have
        // to fit into the real minute run() allows. The quarter second leaves room for a last wait
        // that overruns.
        EXPECT_NEAR(secondsBetween(started, clock.monotonicNow()), test.seconds, 0.25);
        EXPECT_EQ(filesOf(cloudRoot()), before);
        EXPECT_FALSE(QFileInfo::exists(context().directory));
        EXPECT_FALSE(committed);
    }
}

TEST_F(LibraryCopyTest, ACancelDuringStagingStillEndsWithTheRollbackDone)
{
    // Several files, so that there is still work to stage when the cancel comes after the first
    // one.
    for (int index = 0; index < 4; ++index)
        writeLocal(
            QString("n%1.md").arg(index), recordFile(QUuid::createUuid(), QString("New %1").arg(index)));
    const QStringList before = filesOf(cloudRoot());
    std::atomic<bool> cancelled = false;
    // Called from staging on the worker pool: the cancel comes once the
    // first file was written, and staging goes on to its end regardless.
    const auto copied = copyIn(boundary({}), {}, {}, [&]() -> Result<void> {
        if (!cancelled && QFileInfo::exists(at("n0.md"))) {
            cancelled = true;
            token.cancel();
        }
        return {};
    });
    ASSERT_FALSE(copied);
    EXPECT_TRUE(copied.error().isCancelled()) << describe(copied);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(committed);
    // The token is already cancelled when the rollback runs, so the rollback must not stop at it:
    // n0.md and the files staged after it have to be gone.
    EXPECT_EQ(filesOf(cloudRoot()), before);
}

} // namespace
} // namespace velmora
