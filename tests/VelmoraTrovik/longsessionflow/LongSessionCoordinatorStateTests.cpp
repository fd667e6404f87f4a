/*
 * Tests how the flow tells whether work is still under way, from the identity of one capture up to
 * the coordinator's joined answers, and how waiting segments reach their store. The lifecycle
 * tests use a bare object; the tests on the coordinator arrange its state through a probe, then
 * read its answers, the shown text or the stored manifest. Probe, coordinator and view model share
 * that state, so a table of cases either sets the varied fields again in each round or builds a
 * fresh coordinator. The tests of the store's writer depend on order: hold the writer, start the
 * call, look at what has not happened yet, then release and wait.
 */
#include "LongSessionFlowTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/WaitUntil.h"

#include <QTimer>

#include <atomic>
#include <semaphore>

namespace velmora::test {
namespace {

// Beginning while a driver is installed runs that driver once and drops it, so the second capture
// starts without one. Work that still carries the first id can find out through isCurrent that it
// is stale.
TEST(LongSessionLiveCaptureLifecycleTest, aSecondBeginStopsTheFirstDriverAndRetiresItsIdentity)
{
    LongSessionLiveCaptureLifecycle lifecycle;
    int stops = 0;
    const QUuid first = lifecycle.begin();
    lifecycle.installStopDriver([&] { ++stops; });
    const QUuid second = lifecycle.begin();

    EXPECT_EQ(stops, 1);
    EXPECT_NE(first, second);
    EXPECT_FALSE(lifecycle.isCurrent(first));
    EXPECT_TRUE(lifecycle.isCurrent(second));
    EXPECT_FALSE(lifecycle.hasStopDriver());
}

TEST(LongSessionLiveCaptureLifecycleTest, cancelCallsAPendingDriverOnceEvenWithoutAnIdentity)
{
    LongSessionLiveCaptureLifecycle lifecycle;
    int stops = 0;
    // No begin comes before this: a driver can be installed ahead of its identity, and cancel must
    // still reach it.
    lifecycle.installStopDriver([&] { ++stops; });
    lifecycle.cancel();
    // The first cancel used the driver up, so this one finds nothing to call and the count stays
    // at 1.
    lifecycle.cancel();

    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(lifecycle.isActive());
    // With no capture there is no current id, and a null id must not pass for it; otherwise a
    // caller that never began would be taken for the running capture.
    EXPECT_FALSE(lifecycle.isCurrent(QUuid()));
}

TEST(LongSessionLiveCaptureLifecycleTest, aDriverThatStartsAnotherCaptureKeepsTheNewIdentity)
{
    LongSessionLiveCaptureLifecycle lifecycle;
    std::optional<QUuid> restarted;
    lifecycle.begin();
    // The driver enters begin again while cancel is still on the stack. This works only if cancel
    // lets go of the old identity and driver before it calls the driver: clearing them afterwards
    // would wipe the new identity, and a driver still installed would be run again by the inner
    // begin.
    lifecycle.installStopDriver([&] { restarted = lifecycle.begin(); });
    lifecycle.cancel();

    ASSERT_TRUE(restarted);
    EXPECT_TRUE(lifecycle.isCurrent(*restarted));
}

TEST(LongSessionViewModelTest, liveActivePhasesAndEveryPhaseAssignmentRedrawsInsights)
{
    SettingsTestStore store;
    const std::unique_ptr<AppSettings> settings = store.makeSettings();
    FakeClock clock;
    test::ProjectedLongSessionModel model(
        QStringLiteral("/tmp/base"), longSessionScreenEnvironment(*settings, clock));
    const std::vector<std::pair<LongSessionPhase, bool>> cases { { LongSessionPhase::idle, false },
        { LongSessionPhase::recording, true }, { LongSessionPhase::paused, true },
        { LongSessionPhase::draining, true }, { LongSessionPhase::completed, false },
        { LongSessionPhase::incomplete, false }, { LongSessionPhase::failed, false },
        { LongSessionPhase::cancelled, false } };
    // One model goes through all the rows, so the version is read again before each assignment.
    // Each must raise it by exactly one, whether or not the live answer changes: from recording to
    // paused the answer stays true, yet the insights are still redrawn.
    for (const auto& [phase, live] : cases) {
        const int version = model.insights().insightDisplayVersion();
        test::drivePhase(model, phase);
        EXPECT_EQ(model.isLiveActive(), live) << toString(phase).toStdString();
        EXPECT_EQ(model.insights().insightDisplayVersion(), version + 1);
    }
    // The directory is bound with a trailing slash and asked for with a "." step in it. Both
    // spellings mean /tmp/base/a, so the comparison has to work on cleaned paths, not on the raw
    // strings.
    test::owners(model).binding().sessionShownBound(QStringLiteral("/tmp/base/a/"), std::nullopt);
    EXPECT_TRUE(model.isActiveSessionDirectory(QStringLiteral("/tmp/base/./a")));
    EXPECT_FALSE(model.isActiveSessionDirectory(QStringLiteral("/tmp/base/b")));
}

using PendingWorkTest = CoordinatorTest;

TEST_F(PendingWorkTest, aContinuationSaveIsPendingOnlyWithoutCaptureInAFailedOrIncompletePhase)
{
    struct Case {
        LongSessionPhase phase;
        bool continuation;
        bool capture;
        bool pending;
    };
    // The last three rows each change one condition of a pending row: the third adds a capture to
    // the second, the fourth moves the first to the completed phase, and the fifth takes the
    // continuation away from the first. Each change alone is enough to turn the answer off.
    const std::vector<Case> cases {
        { LongSessionPhase::incomplete, true, false, true },
        { LongSessionPhase::failed, true, false, true },
        { LongSessionPhase::failed, true, true, false },
        { LongSessionPhase::completed, true, false, false },
        { LongSessionPhase::incomplete, false, false, false },
    };
    for (const Case& c : cases) {
        test::drivePhase(viewModel, c.phase);
        probe.setContinuation(c.continuation ? std::optional(LongSessionTranscriptStore::ContinuationContext {
                                  QUuid::createUuid(), {}, 0, 0 })
                                             : std::nullopt);
        // The coordinator is shared by the rows, so the capture begun in the third row would still
        // count in the fourth without this cancel.
        if (c.capture)
            probe.lifecycle().begin();
        else
            probe.lifecycle().cancel();
        EXPECT_EQ(coordinator->hasPendingContinuationSave(), c.pending)
            << toString(c.phase).toStdString() << " continuation " << c.continuation << " capture "
            << c.capture;
        // A continuation is not a capture resource by itself: this answer follows the capture
        // alone, whatever the phase.
        EXPECT_EQ(coordinator->hasLiveCaptureResources(), c.capture);
    }
}

// Records waiting for their write are left unwritten only when no capture
// is there to write them as it stops: that is what the window's close, the
// transition guard, an open and the quit wait on.
TEST_F(PendingWorkTest, recordsWaitingForTheirWriteAreUnwrittenOnlyWithoutACapture)
{
    LongSessionTranscriptStore::SegmentRecord waiting;
    waiting.status = LongSessionSegmentStatus::completed;
    struct Case {
        bool waiting;
        bool capture;
        bool unwritten;
    };
    for (const Case& c :
        { Case { false, false, false }, Case { true, true, false }, Case { true, false, true } }) {
        // The batch is given no store. The answer depends on records waiting and on the capture,
        // not on where the records would be written.
        probe.setPendingSegments(
            c.waiting ? QList { waiting } : QList<LongSessionTranscriptStore::SegmentRecord> {},
            std::nullopt);
        if (c.capture)
            probe.lifecycle().begin();
        else
            probe.lifecycle().cancel();
        EXPECT_EQ(coordinator->hasUnwrittenRecordsWithoutCapture(), c.unwritten)
            << "waiting " << c.waiting << " capture " << c.capture;
    }
}

TEST_F(PendingWorkTest, eachKindOfLiveCaptureResourceCounts)
{
    EXPECT_FALSE(coordinator->hasLiveCaptureResources());
    EXPECT_FALSE(coordinator->hasPendingRecordsRootWork());
    // No identity is begun here. The means to stop a meeting capture is enough by itself to make
    // both answers true.
    probe.setStopMeetingCapture([] {});
    EXPECT_TRUE(coordinator->hasLiveCaptureResources());
    EXPECT_TRUE(coordinator->hasPendingRecordsRootWork());
}

// Each fact is answered by the road whose state it is; the coordinator's two
// answers, which the quit and the updater read, only join theirs.
TEST_F(PendingWorkTest, backgroundAnalysisAndRecordsRootWorkJoinTheAnswersOfTheirOwners)
{
    // Each owner is one bit, so a case can expect several at once: recording while deleting
    // expects 8 | 16 = 24.
    enum Owner : unsigned {
        none = 0,
        insightsWork = 1 << 0,
        insightsPaused = 1 << 1,
        cleanUp = 1 << 2,
        liveSession = 1 << 3,
        openOrDeletion = 1 << 4,
        unwrittenSegments = 1 << 5,
    };
    using Model = LongSessionSessionModel;
    using Probe = LongSessionCoordinatorTestProbe;
    // The owners field is the exact set that must report work; the two flags are what the
    // coordinator must make of it. Running insights and clean-up count as analysis and as records
    // root work, while paused insights, live sessions, opens, deletions and unwritten segments
    // count for the records root only.
    struct Case {
        const char* name;
        std::function<void(Model&, Probe&)> arrange;
        unsigned owners;
        bool analysis;
        bool recordsRoot;
    };
    // Gives each use a context with its own id. The cases capture it by reference, so it has to be
    // declared before the table and outlive it.
    const auto continuation = [] {
        return std::optional(
            LongSessionTranscriptStore::ContinuationContext { QUuid::createUuid(), {}, 0, 0 });
    };
    const std::vector<Case> cases {
        { "folder insight batch alone", [](Model&, Probe& p) { p.setFolderInsightBatchTask(TaskHandle()); },
            insightsWork, true, true },
        { "cloud final insight job", [](Model&, Probe& p) { p.addCloudFinalInsightJob("/x", TaskHandle()); },
            insightsWork, true, true },
        { "insight finalisation",
            [](Model&, Probe& p) { p.setInsightFinalizationRunID(QUuid::createUuid()); }, insightsWork, true,
            true },
        { "a rolling round's task", [](Model&, Probe& p) { p.setInsightTask(TaskHandle()); }, insightsWork,
            true, true },
        { "a generation in flight", [](Model&, Probe& p) { p.insightsState().roundStarted(); }, insightsWork,
            true, true },
        { "insights running", [](Model&, Probe& p) { p.insightsState().roundsResumed(); }, insightsWork, true,
            true },
        { "insights paused", [](Model&, Probe& p) { p.insightsState().roundsPausedForMemory(); },
            insightsPaused, false, true },
        { "structure running", [](Model&, Probe& p) { p.structureState().runStarted(false); }, cleanUp, true,
            true },
        { "deleting a session", [](Model& m, Probe&) { test::owners(m).binding().deletionBegan(); },
            openOrDeletion, false, true },
        { "opening from history", [](Model& m, Probe&) { test::owners(m).binding().openBegan(); },
            openOrDeletion, false, true },
        { "recording on screen",
            [](Model& m, Probe&) { test::drivePhase(m, LongSessionPhase::recording); }, liveSession,
            false, true },
        { "recording while deleting",
            [](Model& m, Probe&) {
                test::drivePhase(m, LongSessionPhase::recording);
                test::owners(m).binding().deletionBegan();
            },
            liveSession | openOrDeletion, false, true },
        { "a meeting capture", [](Model&, Probe& p) { p.setStopMeetingCapture([] {}); }, liveSession, false,
            true },
        { "a capture identity", [](Model&, Probe& p) { p.lifecycle().begin(); }, liveSession, false, true },
        { "a continuation bound", [&](Model&, Probe& p) { p.setContinuation(continuation()); }, liveSession,
            false, true },
        { "a continuation whose save waits",
            [&](Model& m, Probe& p) {
                // A failed phase with a continuation and no capture is what makes a continuation
                // save pending. It is still reported by the live owner, just like a continuation
                // that is merely bound.
                test::drivePhase(m, LongSessionPhase::failed);
                p.setContinuation(continuation());
            },
            liveSession, false, true },
        { "unwritten segments", [](Model&, Probe& p) { p.setPendingSegments({ Segment {} }, std::nullopt); },
            unwrittenSegments, false, true },
        { "a completed session",
            [](Model& m, Probe&) { test::drivePhase(m, LongSessionPhase::completed); }, none,
            false, false },
        { "insights done", [](Model&, Probe& p) { p.insightsState().roundsCompletedForFinalRun(); }, none,
            false, false },
    };
    // A model and coordinator of its own for each case keep one arrangement from leaking into the
    // next, since most arrangements have no matching undo here.
    for (const Case& c : cases) {
        test::ProjectedLongSessionModel model(base(), screenEnvironment());
        auto fresh = makeCoordinator(model);
        Probe freshProbe { *fresh };
        c.arrange(model, freshProbe);
        // Every owner is asked, not just the expected one, and the answers are packed into one
        // mask. Comparing whole masks therefore also fails when a second owner claims the same
        // work.
        const unsigned owners = (freshProbe.insights().hasPendingWork() ? insightsWork : none)
            | (freshProbe.insights().hasPausedInsights() ? insightsPaused : none)
            | (freshProbe.structure().isRunning() ? cleanUp : none)
            | (freshProbe.live().hasLiveSessionWork() ? liveSession : none)
            | (freshProbe.stored().hasOpenOrDeletionUnderWay() ? openOrDeletion : none)
            | (freshProbe.segments().hasPendingLiveSegmentPersists() ? unwrittenSegments : none);
        EXPECT_EQ(owners, c.owners) << c.name;
        EXPECT_EQ(fresh->hasPendingBackgroundAnalysisWork(), c.analysis) << c.name;
        EXPECT_EQ(fresh->hasPendingRecordsRootWork(), c.recordsRoot) << c.name;
        // File transcription is a separate answer: none of these arrangements may turn it on, even
        // those that hold the records root.
        EXPECT_FALSE(fresh->hasPendingFileTranscription()) << c.name;
        // The identity and the continuation are let go while the coordinator still exists; the
        // call does no harm in cases that set neither.
        freshProbe.lifecycle().cancel();
        freshProbe.setContinuation(std::nullopt);
    }
}

TEST_F(PendingWorkTest, aTransitionClaimCountsAsPendingFileTranscription)
{
    // No file job is started: the claim alone counts as pending, from the moment it is granted
    // until it is ended with the id it returned.
    const auto id = probe.beginFileTransition(false);
    ASSERT_TRUE(id);
    EXPECT_TRUE(coordinator->hasPendingFileTranscription());
    EXPECT_TRUE(coordinator->hasPendingRecordsRootWork());
    probe.endFileTransition(*id);
    EXPECT_FALSE(coordinator->hasPendingFileTranscription());
}

// Every way that writes the records still waiting for their store (the
// window's close, a quit, a mode switch) waits for the store's writer
// without holding the main thread: while the writer is held the main
// thread keeps turning, and once it is let go the record is on disk when
// the awaited call ends.
TEST_F(PendingWorkTest, aHeldStoreWriterNeverHoldsTheMainThread)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<>()> call;
    };
    // The mode switch is a coroutine lambda, whose captures live in the lambda object and not in
    // the coroutine frame. This table keeps that object alive until the call has been waited for.
    const std::vector<Case> cases {
        { "window close", [this] { return coordinator->handleWindowWillClose(false); } },
        { "quit", [this] { return coordinator->handleWindowWillClose(true); } },
        { "mode switch",
            [this]() -> QCoro::Task<> {
                // Waiting records would refuse the claim, so the task has to write them first and
                // only then claim. An empty id here means that the refusal came before the write
                // had emptied the batch.
                const std::optional<QUuid> id = co_await probe.beginFileTransitionTask(false);
                EXPECT_TRUE(id) << "the written records no longer refuse the switch";
                if (id)
                    probe.endFileTransition(*id);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        Segment closed;
        closed.index = 3;
        closed.status = LongSessionSegmentStatus::completed;
        closed.queuedAt = utc(2026, 1, 2, 3, 1);
        closed.text = QStringLiteral("closed just before");
        probe.setPendingSegments({ closed }, store);

        // The hold is taken before the call starts, so the write has to queue behind it. Taken
        // later, the write could already be done and the checks below would prove nothing.
        StoreWriterHold hold(probe.storeWriter());
        // The task runs at once up to its first wait, so the call is already under way here
        // although nothing has waited for it yet.
        QCoro::Task<> calling = c.call();
        EXPECT_TRUE(hold.mainThreadTurnsWhileHeld()) << "the main thread turned only once the hold gave up";
        EXPECT_FALSE(calling.isReady()) << "the call waits for the write";
        // Nothing may have reached the disk by another way while the writer is held.
        EXPECT_EQ(loaded(store).segments.size(), 0);

        EXPECT_TRUE(hold.release());
        QCoro::waitFor(std::move(calling));
        // The batch must be empty as well as stored; a record left in it would be written again
        // and would go on counting as unwritten.
        EXPECT_EQ(probe.pendingSegmentCount(), 0);
        const Manifest manifest = loaded(store);
        ASSERT_EQ(manifest.segments.size(), 1);
        EXPECT_EQ(manifest.segments.front().text, QStringLiteral("closed just before"));
    }
}

// With nothing read yet, the shown transcript is brought up to date from
// what the store's writer reads: while the writer is held the main thread
// keeps turning and the screen stays as it was; once let go it shows the
// stored text, and an edited transcript's raw file.
TEST_F(PendingWorkTest, aResyncWithNothingReadReadsTheStoreOnItsWriter)
{
    // The segment goes straight into the store, past the screen, so its words can appear only
    // after a read of the store.
    const Store store = createdStore();
    Segment segment;
    segment.index = 0;
    segment.status = LongSessionSegmentStatus::completed;
    segment.queuedAt = utc(2026, 1, 2, 3, 1);
    segment.text = QStringLiteral("read on the writer");
    ASSERT_TRUE(store.upsertSegments({ segment }));
    probe.setTranscriptStore(store);
    const auto shows = [&](const QString& text) { return viewModel.rawText().contains(text); };

    StoreWriterHold hold(probe.storeWriter());
    // The resync returns nothing to wait on. That is why the text is checked once while the writer
    // is held and then polled for after the release.
    probe.resyncShownTranscript();
    EXPECT_TRUE(hold.mainThreadTurnsWhileHeld()) << "the main thread turned only once the hold gave up";
    EXPECT_FALSE(shows(*segment.text));
    EXPECT_TRUE(hold.release());
    EXPECT_TRUE(waitUntil([&] { return shows(*segment.text); }));

    // An edited transcript: its raw file is the text.
    ASSERT_TRUE(store.commitEditedRaw(QStringLiteral("edited by the person"), utc(2026, 1, 2, 4), false));
    // The stored segment was written with different words, so finding these on screen shows that
    // the edit was read, not the segment.
    probe.resyncShownTranscript();
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("edited by the person")); }));
}

// The outcome of the write decides what stays in the batch: a success takes the count from 1 to 0,
// a failure leaves it at 1.
TEST_F(PendingWorkTest, flushWritesPendingSegmentsOrKeepsThemForRetry)
{
    Store store = createdStore();
    Segment segment;
    segment.index = 0;
    segment.status = LongSessionSegmentStatus::completed;
    segment.queuedAt = utc(2026, 1, 2, 3, 1);
    segment.text = QStringLiteral("hello there");
    probe.setPendingSegments({ segment }, store);
    QCoro::waitFor(probe.segments().flushLiveSegmentPersists());
    EXPECT_EQ(probe.pendingSegmentCount(), 0);
    EXPECT_EQ(loaded(store).segments.size(), 1);

    // A store whose folder cannot be made keeps its batch.
    writeBytes(base() + QStringLiteral("/blocked"), "file");
    // The path runs through a plain file, so no folder can be created beneath it and the write
    // fails. The awaited flush still ends, and the record stays available for a later try.
    probe.setPendingSegments({ segment }, storeAt(base() + QStringLiteral("/blocked/session")));
    QCoro::waitFor(probe.segments().flushLiveSegmentPersists());
    EXPECT_EQ(probe.pendingSegmentCount(), 1);
}

} // namespace
} // namespace velmora::test
