// A child process stops dead at each step of a multi-file store change (the
// n-th write, rename or removal the store makes); the parent's next load()
// must then find either the whole change or none of it.

#include "LongSessionStoreTestSupport.h"

#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace velmora::test {
namespace {

// `stopped` means the hook ended the child part way; `completed` means the change made fewer than
// `stopAt` steps and returned by itself.
enum class ChildEnd { stopped, completed };

// A day after the first recording ended, so the continuation's dates can't be mistaken for the
// first recording's.
const QDateTime kBegin = utc(2026, 1, 5, 10);
// Bounds the loop in stopAtEveryStep: a change that still gets stopped at step 200 is reported as
// a failure instead of running on.
constexpr int kMaxSteps = 200;

class LongSessionStoreCrash : public StoreTest {
protected:
    // Runs `change` in a child that stops at the store's `stopAt`-th step.
    ChildEnd runChild(const QString& directory, int stopAt, const std::function<bool(const Store&)>& change)
    {
        // The child works on a copy of the fixture's memory but on the same disk, so the parent
        // sees nothing of the change except the files it left.
        const pid_t child = ::fork();
        if (child == 0) {
            int steps = 0;
            Store::Environment stopping = environment;
            stopping.faultHook = [&](AtomicWriteStep) {
                // Counted before the comparison, so steps start at 1: with `stopAt` 3 the hook
                // returns 0 twice, which lets those steps go on, and ends the process in its third
                // call. `_exit` runs no destructors, so no cleanup code softens the stop.
                if (++steps == stopAt)
                    ::_exit(0);
                return 0;
            };
            // Exit codes carry the outcome to the parent: 0 from the hook, 3 for a change that
            // succeeded, 4 for one that returned false without being stopped.
            const bool ok = change(Store(directory, stopping));
            ::_exit(ok ? 3 : 4);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        // The exit code read below has a meaning only after a normal exit; a child killed by a
        // signal fails here.
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 4) << "the change failed without being stopped";
        // Code 4 also counts as completed, so a change that fails by itself is reported above and
        // then ends the caller's loop.
        return WEXITSTATUS(status) == 0 ? ChildEnd::stopped : ChildEnd::completed;
    }

    // A finished recording of two segments with an open continuation.
    Store continuedSession()
    {
        // Leaves 600 seconds and the two characters 甲乙 as the baseline. The recording is marked
        // terminal before the continuation begins, and later expectations add to these numbers.
        Store store = createdStore(utc(2026, 1, 4, 9));
        EXPECT_TRUE(
            store.upsertSegments({ segment(0, QStringLiteral("甲")), segment(1, QStringLiteral("乙")) }));
        EXPECT_TRUE(store.markTerminal(utc(2026, 1, 4, 10), 600, 2, QStringLiteral("complete")));
        EXPECT_TRUE(store.beginContinuation(kBegin));
        return store;
    }

    // Every step of `change`, one child each, until a child runs to the end.
    void stopAtEveryStep(const std::function<Store()>& prepare,
        const std::function<bool(const Store&)>& change,
        const std::function<void(const Store&, int step)>& check)
    {
        for (int step = 1; step <= kMaxSteps; ++step) {
            SCOPED_TRACE(step);
            // A fresh session for each step, so what one stopped child left behind can't affect
            // the next.
            const Store store = prepare();
            const ChildEnd end = runChild(store.directory(), step, change);
            // The check also runs after the child that completed, so an uninterrupted change has
            // to meet the same expectations.
            check(store, step);
            if (end == ChildEnd::completed) {
                // Completing at step n means the hook was called n - 1 times, so this asks for at
                // least five steps. A hook that was never called would complete at step 1 and
                // prove nothing.
                EXPECT_GT(step, 5) << "the change made fewer steps than expected";
                return;
            }
        }
        ADD_FAILURE() << "the change never completed";
    }
};

TEST_F(LongSessionStoreCrash, AContinuationMergeIsInstalledWholeOrNotAtAll)
{
    const QString baseline = QStringLiteral("甲乙");
    const QString joined = QStringLiteral("甲乙\n\n丙");
    stopAtEveryStep([&] { return continuedSession(); },
        [](const Store& store) { return bool(store.upsertSegments({ segment(2, QStringLiteral("丙")) })); },
        [&](const Store& store, int) {
            // The load comes before any look at the files: it is what settles an interrupted
            // merge, and the assertions below describe the folder it leaves.
            const Manifest manifest = loaded(store);
            EXPECT_TRUE(QFileInfo::exists(store.continuationJournalURL()));
            const Store::ContinuationJournal journal
                = *Store::ContinuationJournal::decode(readBytes(store.continuationJournalURL()));
            // Whichever way the load settled the merge, no half-installed manifest may stay in the
            // journal.
            EXPECT_FALSE(journal.pendingManifest);
            // The segment count tells the outcomes apart: two segments mean the merge was undone,
            // and then the manifest must equal the journal's baseline in every field.
            if (manifest.segments.size() == 2) {
                EXPECT_EQ(manifest, journal.baselineManifest);
                EXPECT_EQ(readText(store.rawURL()), baseline);
                EXPECT_FALSE(QFileInfo::exists(store.editedRawURL()));
            } else {
                // A failed ASSERT leaves just this lambda; the loop still goes on to the next
                // step.
                ASSERT_EQ(manifest.segments.size(), 3);
                EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("running"));
                // The continued text follows the baseline after a blank line, and both transcript
                // files hold the same joined text.
                EXPECT_EQ(readText(store.editedRawURL()), joined);
                EXPECT_EQ(readText(store.rawURL()), joined);
                EXPECT_EQ(journal.expectedInstalledRaw, joined);
            }
            // The continuation goes on from either state.
            ASSERT_TRUE(store.upsertSegments({ segment(2, QStringLiteral("丙")) }));
            // Where segment 2 was already installed, merging it again replaces it, so 丙 appears
            // once and not twice.
            EXPECT_EQ(readText(store.rawURL()), joined);
        });
}

TEST_F(LongSessionStoreCrash, AFinishedContinuationIsCompletedByTheNextLoad)
{
    const auto prepare = [&] {
        Store store = continuedSession();
        EXPECT_TRUE(store.upsertSegments({ segment(2, QStringLiteral("丙")) }));
        return store;
    };
    const auto finish = [](const Store& store) {
        return bool(store.finishContinuation(kBegin.addSecs(60), 60, QStringLiteral("complete")));
    };
    stopAtEveryStep(prepare, finish, [&](const Store& store, int) {
        Manifest manifest = loaded(store);
        // The journal file decides the case: while it exists the continuation can still be
        // finished, and once it is gone the load must already return the finished manifest.
        if (QFileInfo::exists(store.continuationJournalURL())) {
            // Stopped before the commit point: the continuation is still open.
            EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("running"));
            const Result<Manifest> finished
                = store.finishContinuation(kBegin.addSecs(60), 60, QStringLiteral("complete"));
            ASSERT_TRUE(finished);
            // Takes the place of the loaded manifest so that both paths share the assertions
            // below.
            manifest = *finished;
        }
        EXPECT_FALSE(QFileInfo::exists(store.continuationJournalURL()));
        EXPECT_EQ(manifest, loaded(store));
        EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
        EXPECT_TRUE(manifest.terminal);
        // 600 seconds from the first recording plus 60 from the continuation; counting the
        // continuation twice would give 720.
        EXPECT_EQ(manifest.durationSeconds, 660);
        EXPECT_EQ(manifest.recordingBatches->size(), 2);
        EXPECT_EQ(readText(store.rawURL()), QStringLiteral("甲乙\n\n丙"));
    });
}

TEST_F(LongSessionStoreCrash, AnEditedTranscriptIsCommittedWholeOrNotAtAll)
{
    const auto prepare = [&] {
        Store store = createdStore();
        EXPECT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("spoken")) }));
        // An earlier edit is in place, so old and new state are both edited transcripts and differ
        // in text and date.
        EXPECT_TRUE(store.commitEditedRaw(QStringLiteral("first edit"), utc(2026, 1, 3), false));
        return store;
    };
    const auto commit = [](const Store& store) {
        return bool(store.commitEditedRaw(QStringLiteral("second edit"), utc(2026, 1, 4), false));
    };
    stopAtEveryStep(prepare, commit, [&](const Store& store, int) {
        const Manifest manifest = loaded(store);
        EXPECT_FALSE(QFileInfo::exists(store.pendingEditedRawURL()));
        const std::optional<QString> shown = readText(Store::preferredRawURL(store.directory()));
        ASSERT_TRUE(shown);
        // The text a reader would be shown picks the branch; the manifest's date and the files
        // must then agree with it.
        if (*shown == QStringLiteral("first edit")) {
            EXPECT_EQ(manifest.rawEditedAt, utc(2026, 1, 3));
            EXPECT_EQ(readText(store.rawURL()), QStringLiteral("first edit"));
        } else {
            EXPECT_EQ(*shown, QStringLiteral("second edit"));
            EXPECT_TRUE(manifest.rawEditedAt);
            EXPECT_NE(manifest.rawEditedAt, utc(2026, 1, 3));
            // Spaces aren't counted: "second edit" has eleven characters, six and four of them
            // letters.
            EXPECT_EQ(manifest.rawCharacterCount, 10);
            EXPECT_EQ(readText(store.editedRawURL()), QStringLiteral("second edit"));
        }
    });
}

TEST_F(LongSessionStoreCrash, ASegmentMergeCutOffBeforeItsTranscriptIsCaughtUpByTheNextLoad)
{
    const auto prepare = [&] {
        Store store = createdStore();
        EXPECT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("one")) }));
        return store;
    };
    const auto merge = [](const Store& store) {
        return bool(store.upsertSegments({ segment(1, QStringLiteral("two")) }));
    };
    stopAtEveryStep(prepare, merge, [&](const Store& store, int) {
        const Manifest manifest = loaded(store);
        // The transcript must match the segments of the manifest that was loaded, whether that has
        // one or two.
        EXPECT_EQ(readText(store.rawURL()),
            PublishedTranscriptAssembler::assemble(manifest.segments).formattedText);
        // "one" gives 3; "one two" gives 6, because the joining space is left out.
        EXPECT_EQ(manifest.rawCharacterCount, manifest.segments.size() == 2 ? 6 : 3);
    });
}

} // namespace
} // namespace velmora::test
