#include "LongSessionStoreTestSupport.h"

#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSessionEnd.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <semaphore>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Writer = LongSessionStoreWriter;

class StoreWriterTest : public StoreTest {
protected:
    Writer::SegmentWrite batch(const Store& store, QList<Segment> records, QStringList settled = {}) const
    {
        return Writer::SegmentWrite { store, std::move(records), std::nullopt, std::move(settled) };
    }

    QString workFile(const QString& name) const
    {
        const QString path = home.dataHome() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        return path;
    }
};

// The store writes on its own thread; while a write is held there, the
// awaiting thread's event loop keeps turning, and its timer is what lets
// the write go.
TEST_F(StoreWriterTest, anAwaitedUpsertRunsOnTheWritersThreadWhileTheCallersEventLoopTurns)
{
    const Store store = createdStore();
    Writer writer;
    QThread* const caller = QThread::currentThread();
    std::atomic<bool> sawCallerThread = false;
    std::atomic<bool> sawOtherThread = false;
    std::atomic<bool> releasedInTime = true;
    std::atomic<bool> held = false;
    std::binary_semaphore release(0);
    bool timerFired = false;
    environment.faultHook = [&](AtomicWriteStep) {
        (QThread::currentThread() == caller ? sawCallerThread : sawOtherThread) = true;
        if (!held.exchange(true)) {
            // A bounded wait, so that a write on the caller's thread fails the
            // test instead of hanging it.
            releasedInTime = release.try_acquire_for(20s);
        }
        return 0;
    };
    QTimer::singleShot(0, [&] {
        timerFired = true;
        release.release();
    });

    const Result<Writer::StoredSegments> written
        = QCoro::waitFor(writer.upsertSegments(batch(store, { segment(0, QStringLiteral("a")) })));
    environment.faultHook = nullptr;

    ASSERT_TRUE(written);
    EXPECT_EQ(written->segmentCount, 1);
    EXPECT_EQ(written->published.text, QStringLiteral("a"));
    EXPECT_FALSE(written->rawEdited);
    EXPECT_TRUE(timerFired);
    EXPECT_TRUE(releasedInTime);
    EXPECT_TRUE(sawOtherThread);
    EXPECT_FALSE(sawCallerThread);
    EXPECT_EQ(loaded(store).segments.size(), 1);
}

// Batches handed over without waiting land in the order they were handed
// over, and a last awaited write or a destroyed writer waits for all of them.
TEST_F(StoreWriterTest, writesLandInTheOrderTheyWereAskedForAndNoneIsLostAtTheEnd)
{
    struct Case {
        const char* name;
        // How the test ends: an awaited write of one more record, or the
        // writer's destruction.
        bool endsWithAwaitedWrite;
    };
    const std::vector<Case> cases = { { "awaited write", true }, { "writer destroyed", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        auto writer = std::make_unique<Writer>();
        std::vector<QCoro::Task<Result<Writer::StoredSegments>>> started;
        // Index 1 is written three times: the last text asked for wins.
        for (int round = 0; round < 3; ++round) {
            for (int index = 0; index < 4; ++index) {
                const QString text = QStringLiteral("r%1i%2").arg(round).arg(index);
                started.push_back(
                    writer->upsertSegments(batch(store, { segment(index, text, QStringLiteral("failed")) })));
            }
        }
        if (c.endsWithAwaitedWrite) {
            QCoro::Task<Result<Writer::StoredSegments>> ending
                = writer->upsertSegments(batch(store, { segment(4, QStringLiteral("end")) }));
            const Result<Writer::StoredSegments> last = QCoro::waitFor(std::move(ending));
            ASSERT_TRUE(last);
            EXPECT_EQ(last->segmentCount, 5);
        } else {
            writer.reset();
        }
        const Manifest manifest = loaded(store);
        ASSERT_GE(manifest.segments.size(), 4);
        for (int index = 0; index < 4; ++index)
            EXPECT_EQ(manifest.segments[index].text, QStringLiteral("r2i%1").arg(index)) << index;
        for (QCoro::Task<Result<Writer::StoredSegments>>& task : started)
            EXPECT_TRUE(QCoro::waitFor(std::move(task)));
    }
}

// A batch the store refuses comes back as the store's error and keeps its
// work files; a stored batch takes them with it.
TEST_F(StoreWriterTest, aFailedBatchIsReportedAndKeepsItsFilesWhileAStoredOneRemovesThem)
{
    const Store store = createdStore();
    Writer writer;
    const QString refusedFile = workFile(QStringLiteral("velmora-long-refused.wav"));
    environment.faultHook = [](AtomicWriteStep) { return EIO; };
    const Result<Writer::StoredSegments> refused = QCoro::waitFor(
        writer.upsertSegments(batch(store, { segment(0, QStringLiteral("a")) }, { refusedFile })));
    environment.faultHook = nullptr;
    ASSERT_FALSE(refused);
    EXPECT_TRUE(QFileInfo::exists(refusedFile));
    EXPECT_TRUE(loaded(store).segments.isEmpty());

    const Result<Writer::StoredSegments> stored = QCoro::waitFor(
        writer.upsertSegments(batch(store, { segment(0, QStringLiteral("a")) }, { refusedFile })));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(QFileInfo::exists(refusedFile));
    EXPECT_EQ(loaded(store).segments.size(), 1);
}

// The end of a session reads back, on the writer's thread, what the screen
// is to show: the published transcript, or the text of an edited one.
TEST_F(StoreWriterTest, theEndOfASessionReadsBackTheTranscriptTheScreenShows)
{
    const struct {
        const char* name;
        std::optional<QString> edited;
    } cases[] = { { "as recognised", std::nullopt }, { "edited", QStringLiteral("Edited words.") } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        ASSERT_TRUE(store.upsertSegments(
            { segment(0, QStringLiteral("Hello")), segment(1, QStringLiteral("there.")) }));
        if (c.edited) {
            ASSERT_TRUE(store.commitEditedRaw(*c.edited, utc(2026, 1, 2, 3, 10), false));
        }
        Writer writer;
        const Writer::TerminalDecision decide = [](const std::optional<Store::Manifest>& manifest) {
            EXPECT_TRUE(manifest);
            return Writer::TerminalWrite { utc(2026, 1, 2, 3, 30), 60.0, 12, QStringLiteral("complete") };
        };
        QCoro::Task<Writer::SessionEnd> ending = writer.endSession(store, decide);
        const Writer::SessionEnd end = QCoro::waitFor(std::move(ending));
        EXPECT_TRUE(end.closed);
        EXPECT_TRUE(loaded(store).terminal);
        ASSERT_TRUE(end.shown);
        EXPECT_EQ(end.shown->segmentCount, 2);
        EXPECT_EQ(end.shown->published.text, QStringLiteral("Hello there."));
        EXPECT_EQ(end.shown->rawEdited, c.edited.has_value());
        EXPECT_EQ(end.editedRaw, c.edited);
    }
}

// What the store shows is read behind the writes asked for before it, the
// transcript file's text with it while it is not blank.
TEST_F(StoreWriterTest, whatTheStoreShowsIsReadBehindTheWritesAskedBefore)
{
    const struct {
        const char* name;
        std::optional<QString> edited;
        std::optional<QString> expectedRaw;
    } cases[] = { { "as recognised", std::nullopt, std::nullopt },
        { "edited", QStringLiteral("Edited words."), QStringLiteral("Edited words.") },
        { "edited blank", QStringLiteral("  \n"), std::nullopt } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("Hello")) }));
        if (c.edited) {
            ASSERT_TRUE(store.commitEditedRaw(*c.edited, utc(2026, 1, 2, 3, 10), false));
        }
        Writer writer;
        // Asked, not awaited: the read still comes after it.
        QCoro::Task<Result<Writer::StoredSegments>> writing
            = writer.upsertSegments(batch(store, { segment(1, QStringLiteral("there.")) }));
        QCoro::Task<std::optional<Writer::ShownTranscript>> reading = writer.readShown(store);
        const std::optional<Writer::ShownTranscript> shown = QCoro::waitFor(std::move(reading));
        ASSERT_TRUE(QCoro::waitFor(std::move(writing)));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->segments.segmentCount, 2);
        EXPECT_EQ(shown->segments.published.text, QStringLiteral("Hello there."));
        EXPECT_EQ(shown->segments.rawEdited, c.edited.has_value());
        if (c.edited) {
            EXPECT_EQ(shown->rawText, c.expectedRaw);
        }
    }

    // A folder without a readable manifest shows nothing.
    const Store missing = createdStore();
    ASSERT_TRUE(QFile::remove(missing.directory() + QStringLiteral("/manifest.json")));
    Writer writer;
    QCoro::Task<std::optional<Writer::ShownTranscript>> reading = writer.readShown(missing);
    EXPECT_FALSE(QCoro::waitFor(std::move(reading)));
}

// A recording's journal is closed on the writer's thread behind the writes
// asked before it: the call returns while the writer is held, the journal
// and its lock stay until the writes before it have landed, and a new
// journal of the store opens once journalsClosed() has resumed.
TEST_F(StoreWriterTest, aJournalClosesBehindTheWritesBeforeItWithoutHoldingTheCaller)
{
    const Store store = createdStore();
    const QString prefix = QStringLiteral("velmora-segment-test-");
    Result<std::shared_ptr<Store::SegmentJournal>> journal = store.openSegmentJournal(home.dataHome(), prefix);
    ASSERT_TRUE(journal);
    Writer writer;
    QCoro::Task<> noneWaiting = writer.journalsClosed();
    EXPECT_TRUE(noneWaiting.isReady()) << "nothing to wait for without a close";

    auto release = std::make_shared<std::binary_semaphore>(0);
    QCoro::Task<bool> held
        = writer.run([release] { return release->try_acquire_for(std::chrono::milliseconds(20000)); });
    QCoro::Task<Result<Writer::StoredSegments>> writing
        = writer.upsertSegments(batch(store, { segment(0, QStringLiteral("kept")) }));
    writer.closeJournal(std::move(*journal));
    QCoro::Task<> closed = writer.journalsClosed();
    EXPECT_FALSE(closed.isReady());
    EXPECT_TRUE(QFileInfo::exists(store.segmentJournalURL())) << "closed before the held write";
    EXPECT_FALSE(store.openSegmentJournal(home.dataHome(), prefix)) << "its lock is still held";

    release->release();
    EXPECT_TRUE(QCoro::waitFor(std::move(held)));
    QCoro::waitFor(std::move(closed));
    ASSERT_TRUE(QCoro::waitFor(std::move(writing)));
    EXPECT_FALSE(QFileInfo::exists(store.segmentJournalURL()));
    EXPECT_EQ(loaded(store).segments.size(), 1);
    EXPECT_TRUE(store.openSegmentJournal(home.dataHome(), prefix));
}

// Where the transcript file is the text (an open continuation, an edited
// transcript), a written batch brings the file's text back from the
// writer's thread, so the screen never reads it itself; elsewhere the
// published segments are the text and nothing is read.
TEST_F(StoreWriterTest, aBatchWhoseTranscriptFileIsTheTextBringsItBack)
{
    enum class Kind { plain, edited, continued };
    const struct {
        const char* name;
        Kind kind;
        std::optional<QString> expected;
    } cases[] = { { "as recognised", Kind::plain, std::nullopt },
        { "edited", Kind::edited, QStringLiteral("Edited words.") },
        { "continued", Kind::continued, QStringLiteral("there.") } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("Hello")) }));
        int next = 1;
        std::optional<Writer::ContinuationCapture> capture;
        if (c.kind == Kind::edited) {
            ASSERT_TRUE(store.commitEditedRaw(QStringLiteral("Edited words."), utc(2026, 1, 2, 3, 10), false));
        } else if (c.kind == Kind::continued) {
            ASSERT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, 10), 60, 5, QStringLiteral("complete")));
            const auto context = store.beginContinuation(utc(2026, 1, 2, 4));
            ASSERT_TRUE(context);
            next = context->nextSegmentIndex;
            capture = Writer::ContinuationCapture { utc(2026, 1, 2, 4, 1), 30 };
        }
        Writer writer;
        const Result<Writer::StoredSegments> written = QCoro::waitFor(writer.upsertSegments(
            Writer::SegmentWrite { store, { segment(next, QStringLiteral("there.")) }, capture, {} }));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->rawText.has_value(), c.expected.has_value());
        if (c.expected && written->rawText) {
            EXPECT_TRUE(written->rawText->contains(*c.expected)) << written->rawText->toStdString();
        }
    }
}

} // namespace
} // namespace velmora::test
