/*
 * Runs the record library on its own thread and calls it through the handle, comparing the
 * awaitable calls with the blocking ones. Each test writes record files into a fresh root, loads
 * them for their revisions, and passes those revisions back with later saves and deletes.
 * Coroutine results arrive on the main thread's event loop, so a test has to keep that loop
 * turning until its task is ready. The last test destroys the handle before its pending load has
 * resumed.
 */
#include "VelmoraRecords/library/LibraryTestSupport.h"

#include "VelmoraRecords/library/RecordLibraryHandle.h"

#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>

namespace velmora {
namespace {

using namespace test;
using Kind = RecordLibraryError::Kind;

// The library on its own thread, reached through the handle, as the
// application's callers reach it.
class RecordLibraryHandleTest : public LibraryTest {
protected:
    void SetUp() override
    {
        root = localRoot();
        QDir().mkpath(root);
        location = LibraryLocation::make(
            root, LibraryLocation::Kind::local, std::nullopt, std::nullopt, &drive, AppLanguage::en);
        handle = std::make_unique<RecordLibraryHandle>(
            location, std::nullopt, drive, clock, RootAccessOptions { locks() });
    }

    RecordSnapshot loadedThroughHandle(const QString& path)
    {
        auto snapshot = handle->load(path);
        EXPECT_TRUE(snapshot) << snapshot.error().message(AppLanguage::en).toStdString();
        return snapshot.value_or(RecordSnapshot { {}, MarkdownRecord(kA, {}, {}, {}, {}, false, {}), {} });
    }

    // Keeps the title and swaps the text under a fixed time. The snapshot itself is untouched, so
    // its revision still names the state that was read and can be passed to save.
    static MarkdownRecord edited(const RecordSnapshot& snapshot, const QString& text)
    {
        return snapshot.record.updating(snapshot.record.title(), text, utcMs(1700000100000));
    }

    // The task's result once it is ready; a cancellation when it never is.
    template <class T> static T awaited(QCoro::Task<T> task)
    {
        std::optional<T> result;
        // The task and the output pointer are parameters, not captures: the lambda object dies at
        // the end of this statement, while the coroutine may still be suspended and reads them
        // from its own frame.
        QCoro::Task<> collecting = [](QCoro::Task<T> awaitedTask, std::optional<T>* out) -> QCoro::Task<> {
            out->emplace(co_await std::move(awaitedTask));
        }(std::move(task), &result);
        EXPECT_TRUE(waitUntil([&] { return collecting.isReady(); }));
        if (!result)
            return std::unexpected(Error::cancelled());
        return std::move(*result);
    }

    std::unique_ptr<RecordLibraryHandle> handle;
};

// Both fields stay unset until the coroutine resumes, which tells a save that never finished from
// one that failed.
struct MainSave {
    std::optional<std::expected<RecordSnapshot, Error>> result;
    QThread* resumedOn = nullptr;
};

// The record, path and revision are taken by value so they live in the coroutine's frame across
// the suspension. The handle and the output are plain pointers and must outlive the task.
QCoro::Task<> saveFromHere(
    RecordLibraryHandle* handle, MarkdownRecord record, QString path, QString revision, MainSave* out)
{
    out->result = co_await handle->saveAsync(std::move(record), std::move(path), std::move(revision));
    out->resumedOn = QThread::currentThread();
}

TEST_F(RecordLibraryHandleTest, AMainThreadSaveWaitsOnItsLoopWhileAWorkerSavesAnotherRecord)
{
    write("a.md", recordBytes(kA, "Main", "first"));
    write("b.md", recordBytes(kB, "Worker", "first"));
    const RecordSnapshot a = loadedThroughHandle("a.md");
    const RecordSnapshot b = loadedThroughHandle("b.md");

    // The worker holds the library's thread until the main thread's timer
    // lets it go, then saves its own record with the blocking call.
    std::binary_semaphore holding(0);
    std::binary_semaphore release(0);
    std::atomic<bool> released { false };
    std::optional<std::expected<RecordSnapshot, Error>> workerSaved;
    std::thread worker([&] {
        handle->run([&](RecordLibrary&) {
            holding.release();
            // The timed wait turns a stuck main thread into released == false instead of a
            // deadlock.
            released = release.try_acquire_for(std::chrono::milliseconds(kWaitTimeoutMs));
        });
        workerSaved = handle->save(edited(b, "from the worker"), "b.md", b.revision);
    });
    // Waits until the worker's job occupies the library's thread. Without this the main thread's
    // save could run at once and there would be nothing to wait for.
    holding.acquire();

    MainSave mainSave;
    QCoro::Task<> task
        = saveFromHere(handle.get(), edited(a, "from the main thread"), "a.md", a.revision, &mainSave);
    bool waitingWhenTheTimerFired = false;
    // A zero timer fires only when the main thread's loop runs. Had saveAsync blocked this thread,
    // the release would never come from here and the worker's wait would time out.
    QTimer::singleShot(0, [&] {
        waitingWhenTheTimerFired = !task.isReady();
        release.release();
    });
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    // workerSaved is an ordinary variable written by the worker, so it may be read only after the
    // join.
    worker.join();

    EXPECT_TRUE(released);
    EXPECT_TRUE(waitingWhenTheTimerFired);
    EXPECT_EQ(mainSave.resumedOn, QThread::currentThread());
    ASSERT_TRUE(mainSave.result.has_value());
    ASSERT_TRUE(*mainSave.result) << mainSave.result->error().message(AppLanguage::en).toStdString();
    EXPECT_EQ((*mainSave.result)->record.rawText(), "from the main thread");
    ASSERT_TRUE(workerSaved.has_value());
    ASSERT_TRUE(*workerSaved) << workerSaved->error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(loadedThroughHandle("a.md").record.rawText(), "from the main thread");
    EXPECT_EQ(loadedThroughHandle("b.md").record.rawText(), "from the worker");
    EXPECT_EQ(loadedThroughHandle("a.md").revision, (*mainSave.result)->revision);
}

TEST_F(RecordLibraryHandleTest, TheAwaitableCallsAnswerAsTheBlockingOnesDo)
{
    write("A/a.md", recordBytes(kA, "Plan", "text"));
    write("b.md", recordBytes(kB, "Other", "text"));
    const RecordSnapshot a = loadedThroughHandle("A/a.md");

    const auto loaded = awaited(handle->loadAsync("A/a.md"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, a);
    EXPECT_EQ(errorKind(awaited(handle->loadAsync("missing.md"))), Kind::missingDocument);

    const auto saved = awaited(handle->saveAsync(edited(a, "second"), "A/a.md", a.revision));
    ASSERT_TRUE(saved) << saved.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(saved->record.rawText(), "second");
    // a.revision was current for the save above, which replaced it. Using it again must give a
    // conflict and leave "second" on disk.
    EXPECT_EQ(
        errorKind(awaited(handle->saveAsync(edited(a, "stale"), "A/a.md", a.revision))), Kind::conflict);
    EXPECT_EQ(loadedThroughHandle("A/a.md").record.rawText(), "second");

    // The second argument is the destination folder, and the file name is kept: "A/a.md" moved to
    // "B" becomes "B/a.md".
    const auto moved = awaited(handle->moveAsync("A/a.md", "B"));
    ASSERT_TRUE(moved) << moved.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(moved->summary.relativePath, "B/a.md");
    EXPECT_TRUE(QFileInfo::exists(at("B/a.md")));

    EXPECT_EQ(errorKind(awaited(handle->deleteRecordAsync("b.md", "stale"))), Kind::conflict);
    const QString bRevision = loadedThroughHandle("b.md").revision;
    const auto trashed = awaited(handle->deleteRecordAsync("b.md", bRevision));
    ASSERT_TRUE(trashed) << trashed.error().message(AppLanguage::en).toStdString();
    EXPECT_TRUE(trashed->summary.isDeleted);
    EXPECT_EQ(trashed->summary.relativePath, ".RecentlyDeleted/b.md");

    // With a deleted record about, both listings follow `includeDeleted`.
    for (const bool includeDeleted : { false, true }) {
        SCOPED_TRACE(includeDeleted);
        const auto listed = awaited(handle->listAsync(includeDeleted));
        const auto blockingList = handle->list(includeDeleted);
        ASSERT_TRUE(listed);
        ASSERT_TRUE(blockingList);
        EXPECT_EQ(*listed, *blockingList);
        // B/a.md is the one live record and b.md the deleted one, so the sizes are 1 without
        // deleted records and 2 with them.
        EXPECT_EQ(listed->size(), includeDeleted ? 2u : 1u);
        const auto catalogued = awaited(handle->catalogAsync(includeDeleted));
        const auto blockingCatalog = handle->catalog(includeDeleted);
        ASSERT_TRUE(catalogued);
        ASSERT_TRUE(blockingCatalog);
        EXPECT_EQ(*catalogued, *blockingCatalog);
        EXPECT_EQ(catalogued->size(), includeDeleted ? 2u : 1u);
    }
}

TEST_F(RecordLibraryHandleTest, ALoadStillWaitingWhenTheHandleGoesGetsItsRecord)
{
    write("a.md", recordBytes(kA, "Plan", "kept"));
    QCoro::Task<std::expected<RecordSnapshot, Error>> load = handle->loadAsync("a.md");
    // Closing runs the load first; the caller resumes only from its loop,
    // after the handle has gone.
    handle.reset();
    // The main thread has not returned to its loop since the call, so the task cannot have resumed
    // yet even though the load has run.
    EXPECT_FALSE(load.isReady());

    const auto snapshot = awaited(std::move(load));
    ASSERT_TRUE(snapshot) << snapshot.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(snapshot->record.rawText(), "kept");
}

} // namespace
} // namespace velmora
