/*
 * Checks who may switch the session or file, and who owns the speech engine while that happens.
 * The fixture tests reach the coordinator's parts through a probe: a transition is claimed under
 * an ID, running work is cancelled and awaited under that ID, and the claim ends only with the
 * same ID. The guard's rules are also tested without a coordinator, over a small struct that
 * stands for the pending work. The engine tests follow the runtime claim from one helper to the
 * next and the warm-up that takes it. Many cases hold work at a one-shot gate, so the order in
 * which the event loop is turned matters.
 */
#include "LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionTransitionGuard.h"
#include "VelmoraTrovik/longsession/LongSessionViewMessages.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/WaitUntil.h"

#include <QTimer>
#include "support/LongSessionStructureDrive.h"

namespace velmora::test {
namespace {

using TransitionGuardTest = CoordinatorTest;

// The flag that lets a deletion pass pending work does not let it pass a claim already held. An
// end under an unknown ID must change nothing, or a late caller could release the claim of a newer
// switch.
TEST_F(TransitionGuardTest, oneSwitchAtATimeAndAStaleEndLeavesTheGuard)
{
    const auto first = probe.beginFileTransition(false);
    ASSERT_TRUE(first);
    EXPECT_FALSE(probe.beginFileTransition(false));
    EXPECT_FALSE(probe.beginFileTransition(true));
    probe.endFileTransition(QUuid::createUuid());
    EXPECT_EQ(probe.fileTransitionID(), first);
    probe.endFileTransition(*first);
    EXPECT_FALSE(probe.fileTransitionID());
}

TEST_F(TransitionGuardTest, pendingContinuationSaveAndUnwritableSegmentsRefuseUnlessDeletionIsAllowed)
{
    test::drivePhase(viewModel, LongSessionPhase::incomplete);
    // With the phase incomplete, this context counts as a continuation whose save is still due. It
    // refuses an ordinary switch but not a deletion.
    probe.setContinuation(LongSessionTranscriptStore::ContinuationContext { QUuid::createUuid(), {}, 0, 0 });
    EXPECT_FALSE(probe.beginFileTransition(false));
    const auto discard = probe.beginFileTransition(true);
    ASSERT_TRUE(discard);
    probe.endFileTransition(*discard);
    // Cleared so that the next refusal can come only from the segments.
    probe.setContinuation(std::nullopt);

    // Segments whose store cannot be written: refused without capture,
    // allowed while the capture can still write them later.
    writeBytes(base() + QStringLiteral("/blocked"), "file");
    Segment segment;
    segment.status = LongSessionSegmentStatus::completed;
    segment.queuedAt = utc(2026, 1, 2, 3, 1);
    probe.setPendingSegments({ segment }, storeAt(base() + QStringLiteral("/blocked/session")));
    EXPECT_FALSE(probe.beginFileTransition(false));
    // The same unwritten segment is still pending; only the running capture turns the refusal into
    // a claim.
    probe.lifecycle().begin();
    EXPECT_TRUE(probe.beginFileTransition(false));
}

TEST_F(TransitionGuardTest, cancellingWithoutFileWorkStopsTheEnginesAndWithdrawsTheClaim)
{
    QCoro::waitFor(probe.engines().registerLongRuntimeOwner());
    // A yield shuts the helper down once while the claim stands. The same question after the
    // cancellation gives 0, which shows that the claim was withdrawn.
    ASSERT_EQ(yieldShutdowns(*initialAsr), 1);
    const auto id = probe.beginFileTransition(false);
    ASSERT_TRUE(id);
    // Counted after the yield above, so the difference of one belongs to the cancellation alone.
    const int before = initialAsr->shutdownWaits;

    EXPECT_TRUE(QCoro::waitFor(probe.cancelAndWaitForFileTranscription(*id)));
    EXPECT_EQ(initialAsr->shutdownWaits, before + 1);
    EXPECT_EQ(yieldShutdowns(*initialAsr), 0);
    // An ID that does not hold the transition is turned away with false.
    EXPECT_FALSE(QCoro::waitFor(probe.cancelAndWaitForFileTranscription(QUuid::createUuid())));
}

TEST_F(TransitionGuardTest, cancellingAFileTranscriptionWaitsForItsEnd)
{
    bool started = false;
    bool ended = false;
    OneShot<std::monostate> cancelled;
    // The body refers to locals of the test, so it has to end before the test returns; the
    // cancellation below waits for that.
    probe.fileImport().beginFileTranscriptionTask([&]() -> QCoro::Task<> {
        started = true;
        co_await cancelled.wait();
        ended = true;
    });
    ASSERT_TRUE(probe.hasFileTranscriptionTask());
    // A run cancelled before its body starts never runs it: wait for the body.
    ASSERT_TRUE(waitUntil([&] { return started; }));
    const auto id = probe.beginFileTransition(false);
    ASSERT_TRUE(id);
    // The work ends on the next turn of the event loop, by which time the
    // cancellation has asked for it and is waiting.
    bool requestedWhenEnded = false;
    // The timer can fire only once the event loop turns, which happens inside the waitFor below.
    // Opening the gate before that call would not show that the cancellation waits.
    QTimer::singleShot(0, [&] {
        requestedWhenEnded = probe.fileTranscriptionCancelRequested();
        cancelled.fulfil(std::monostate {});
    });
    EXPECT_TRUE(QCoro::waitFor(probe.cancelAndWaitForFileTranscription(*id)));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(requestedWhenEnded);
    EXPECT_FALSE(probe.hasFileTranscriptionTask());
    // The run ID goes together with the task, as no other run took its place meanwhile.
    EXPECT_FALSE(probe.fileTranscriptionRunID());
}

TEST_F(TransitionGuardTest, insightCancelKeepsACloudJobOfTheSessionOnScreen)
{
    const QString directory = base() + QStringLiteral("/shown");
    test::owners(viewModel).binding().sessionShownBound(directory, std::nullopt);
    // Gives the overview a retry in progress, which the cancel has to end as failed.
    probe.insightsState().overviewRetryStarted();
    // The job is filed under the session's directory, and that decides whether it counts for the
    // screen.
    probe.addCloudFinalInsightJob(directory, TaskHandle());
    TaskHandle rolling;
    probe.setInsightTask(rolling);
    probe.setInsightFinalizationRunID(QUuid::createUuid());
    // Both values are taken before the cancel, which must replace the run ID and move the display
    // version on.
    const QUuid run = probe.insightRunID();
    const int version = viewModel.insights().insightDisplayVersion();

    probe.insights().cancelInsights();
    EXPECT_TRUE(rolling.isCancelled());
    EXPECT_FALSE(probe.hasInsightTask());
    EXPECT_FALSE(probe.insightFinalizationRunID());
    EXPECT_NE(probe.insightRunID(), run);
    EXPECT_EQ(viewModel.insightOverview()->status, LongSessionOverviewState::Status::failed);
    // The rolling task is gone, but the cloud job of the shown directory keeps the screen in
    // flight.
    EXPECT_TRUE(viewModel.insightGenerationInFlight());
    EXPECT_NE(viewModel.insights().insightDisplayVersion(), version) << "the panel redraws";

    // With another directory on screen the same job no longer counts, so the next cancel clears
    // the in-flight state.
    test::owners(viewModel).binding().sessionShownBound(base() + QStringLiteral("/other"), std::nullopt);
    probe.insights().cancelInsights();
    EXPECT_FALSE(viewModel.insightGenerationInFlight());
}

TEST_F(TransitionGuardTest, structureCancelMarksOnlyARunningPhase)
{
    // The task, the cancel box and the run ID are dropped in all three cases. Only the phase and
    // its label depend on what was running, so a finished or failed result keeps its display.
    const std::vector<std::pair<StructureUIPhase, StructureUIPhase>> cases {
        { StructureUIPhase::running, StructureUIPhase::cancelled },
        { StructureUIPhase::completed, StructureUIPhase::completed },
        { StructureUIPhase::failed, StructureUIPhase::failed },
    };
    for (const auto& [before, after] : cases) {
        test::driveStructure(viewModel.structure(), before);
        // Read before the cancel, since a phase that is not running must keep exactly this label.
        const QString label = viewModel.structureStatusLabel();
        auto box = probe.armStructureCancelBox();
        TaskHandle task;
        probe.setStructureTask(task);
        const QUuid run = probe.structureRunID();
        coordinator->cancelStructure();
        EXPECT_TRUE(box->cancelled);
        EXPECT_TRUE(task.isCancelled());
        EXPECT_FALSE(probe.hasStructureTask());
        EXPECT_NE(probe.structureRunID(), run);
        EXPECT_EQ(viewModel.structurePhase(), after);
        EXPECT_EQ(viewModel.structureStatusLabel(),
            after == StructureUIPhase::cancelled ? QStringLiteral("已取消") : label);
    }
}

TEST_F(TransitionGuardTest, engineSelectionReportsTheErrorOnlyWhenAsked)
{
    // The request goes out either way; the flag only decides whether the screen also gets a
    // message.
    probe.requestEngineSelection(false);
    EXPECT_EQ(engineSelectionRequests, 1);
    EXPECT_FALSE(viewModel.errorMessage());
    probe.requestEngineSelection(true);
    EXPECT_EQ(engineSelectionRequests, 2);
    ASSERT_TRUE(viewModel.messages().errorMessage);
    EXPECT_EQ(viewModel.messages().errorMessage->text(AppLanguage::zhCN),
        QStringLiteral("所选模型暂不能用于长录音，请在语音识别设置中下载或重新选择。"));
    // An idle screen keeps its idle line; the error shows on its own.
    EXPECT_EQ(viewModel.statusDetail(), LongSessionL10n::statusIdle(settings->appLanguage()));
}

// The guard's own rules over the pending work its owners report.
struct GuardedWork {
    // Two callbacks read this: one to decide whether to flush, the other, after the flush, to
    // decide whether records remain unwritten.
    bool pendingPersists = false;
    // Whether records are still pending once the flush has written.
    bool persistsAfterFlush = false;
    bool continuationSave = false;
    // A running capture excuses records left pending, because it can still write them later.
    bool capture = false;
    int flushes = 0;
    // Every flush waits here. Once fulfilled it lets later waits through at once, so a test can
    // open it before the guard begins.
    OneShot<std::monostate> written;

    // The callbacks hold this object by address, so it must outlive the guard and stay where it
    // is.
    LongSessionTransitionGuardContext context()
    {
        return LongSessionTransitionGuardContext {
            .hasPendingLiveSegmentPersists = [this] { return pendingPersists; },
            .flushLiveSegmentPersists =
                [this]() -> QCoro::Task<> {
                    // Counted before the wait, so a test can see that a flush has begun while it
                    // is still held.
                    ++flushes;
                    co_await written.wait();
                    pendingPersists = persistsAfterFlush;
                },
            .hasPendingContinuationSave = [this] { return continuationSave; },
            .hasUnwrittenRecordsWithoutCapture = [this] { return pendingPersists && !capture; },
        };
    }
};

TEST(TransitionGuardRulesTest, thePendingWorkOfEachOwnerRefusesOrLetsTheClaimIn)
{
    struct Case {
        const char* name;
        std::function<void(GuardedWork&)> arrange;
        bool allowDeletion;
        bool claimed;
        int flushes;
    };
    // The flush count tells apart cases with the same answer: a claim may be granted without any
    // write, after a write that cleared the records, or after one that left them to the capture.
    const std::vector<Case> cases {
        { "nothing pending", [](GuardedWork&) {}, false, true, 0 },
        { "a continuation waits for its save", [](GuardedWork& w) { w.continuationSave = true; }, false,
            false, 0 },
        { "a deletion passes a waiting continuation", [](GuardedWork& w) { w.continuationSave = true; }, true,
            true, 0 },
        { "records the flush writes", [](GuardedWork& w) { w.pendingPersists = true; }, false, true, 1 },
        { "records left unwritten with no capture",
            [](GuardedWork& w) { w.pendingPersists = w.persistsAfterFlush = true; }, false, false, 1 },
        { "records left unwritten while a capture runs",
            [](GuardedWork& w) {
                // After the flush the records are still pending, but the capture makes the last
                // callback true && !true = false, so the claim goes through.
                w.pendingPersists = w.persistsAfterFlush = true;
                w.capture = true;
            },
            false, true, 1 },
        { "a deletion neither writes nor waits for records",
            [](GuardedWork& w) { w.pendingPersists = w.persistsAfterFlush = true; }, true, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedWork work;
        c.arrange(work);
        // Opened before begin, because waitFor would otherwise never return from a flush that
        // nobody ends.
        work.written.fulfil(std::monostate {});
        LongSessionTransitionGuard guard(work.context());
        const std::optional<QUuid> id = QCoro::waitFor(guard.begin(c.allowDeletion));
        EXPECT_EQ(id.has_value(), c.claimed);
        // On a refusal both sides are empty, so this also checks that a refused switch leaves no
        // claim behind.
        EXPECT_EQ(guard.transition().current(), id);
        EXPECT_EQ(work.flushes, c.flushes);
    }
}

TEST(TransitionGuardRulesTest, twoSwitchesWaitingOnTheSameWriteLetOnlyOneIn)
{
    GuardedWork work;
    work.pendingPersists = true;
    LongSessionTransitionGuard guard(work.context());
    // Both switches ask while the records are still being written.
    QCoro::Task<std::optional<QUuid>> first = guard.begin(false);
    QCoro::Task<std::optional<QUuid>> second = guard.begin(false);
    EXPECT_EQ(work.flushes, 2);
    // Nothing is claimed during the write, so each switch has to look at the claim again after it.
    // A check made only before the flush would let both in.
    EXPECT_FALSE(guard.transition().isHeld());
    work.written.fulfil(std::monostate {});
    const std::optional<QUuid> a = QCoro::waitFor(std::move(first));
    const std::optional<QUuid> b = QCoro::waitFor(std::move(second));
    // Exactly one of the two has an ID; which one is left open.
    EXPECT_NE(a.has_value(), b.has_value());
    EXPECT_EQ(guard.transition().current(), a ? a : b);
}

using EngineOwnershipTest = CoordinatorTest;

TEST_F(EngineOwnershipTest, aSecondClaimReplacesTheYieldAndTheYieldStopsTheHelperOfItsTime)
{
    QCoro::waitFor(probe.engines().registerLongRuntimeOwner());
    LongSessionRecognitionConfiguration configuration;
    configuration.engine = LongSessionEngine::qwen3Asr;
    configuration.qwenPythonPath = QStringLiteral("/usr/bin/python3");
    configuration.qwenModelPath = QStringLiteral("/models/qwen");
    // Adopting the configuration makes a new helper, while the claim registered above dates from
    // the initial one.
    probe.engines().adoptRecognitionConfiguration(configuration);
    ASSERT_EQ(madeHelpers.size(), 1u);
    QCoro::waitFor(probe.engines().registerLongRuntimeOwner());

    // One shutdown, not two: the second claim took the place of the first, and the initial helper
    // is left alone.
    EXPECT_EQ(yieldShutdowns(*madeHelpers[0]), 1);
    EXPECT_EQ(initialAsr->shutdownWaits, 0);
    probe.engines().withdrawLongRuntimeOwner();
    EXPECT_EQ(yieldShutdowns(*madeHelpers[0]), 0);
}

TEST_F(EngineOwnershipTest, noWarmupWithoutAnEngineOrAWhisperModel)
{
    // No configuration has been adopted yet, so there is no engine to warm up.
    probe.engines().scheduleASRWarmup(LongSessionLiveSegments::liveInvocationContractID());
    EXPECT_FALSE(probe.hasWarmupTask());
    LongSessionRecognitionConfiguration whisperWithoutModel;
    whisperWithoutModel.engine = LongSessionEngine::whisper;
    // The engine is chosen but its model URL is not set, which is not enough for a warm-up either.
    probe.engines().adoptRecognitionConfiguration(whisperWithoutModel);
    probe.engines().scheduleASRWarmup(LongSessionLiveSegments::liveInvocationContractID());
    EXPECT_FALSE(probe.hasWarmupTask());
    // A warm-up that was never scheduled must not leave a runtime claim behind.
    EXPECT_EQ(yieldShutdowns(*initialAsr), 0);
}

TEST_F(EngineOwnershipTest, aSupersededWarmupEndsBeforeItsClaimAndTheNextAsksWhisperInAuto)
{
    LongSessionRecognitionConfiguration whisperConfiguration;
    whisperConfiguration.engine = LongSessionEngine::whisper;
    whisperConfiguration.whisperModelURL = QUrl::fromLocalFile(QStringLiteral("/models/ggml-small.bin"));
    probe.engines().adoptRecognitionConfiguration(whisperConfiguration);
    // The Whisper warm-up does not pass this value on; it becomes "auto", as the request below
    // shows.
    test::owners(viewModel).binding().recognitionLanguageChosen(QStringLiteral("mixed"));

    probe.engines().scheduleASRWarmup(LongSessionLiveSegments::liveInvocationContractID());
    const auto first = probe.warmupTask();
    // Scheduled before the event loop turns again, so the first warm-up is cancelled while it has
    // asked for nothing. Two schedules therefore end in a single request.
    probe.engines().scheduleASRWarmup(LongSessionLiveSegments::liveInvocationContractID());
    const auto second = probe.warmupTask();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_TRUE(waitUntil([&] { return second->isFinished(); }));

    ASSERT_EQ(whisperRequests.size(), 1u);
    EXPECT_EQ(whisperRequests[0].language, QStringLiteral("auto"));
    EXPECT_EQ(whisperRequests[0].invocationContractID,
        QStringLiteral("long-session-live-json-default-fa-v1-persistent-server-v1"));
    // The claim of the warm-up that ran stands until a session end withdraws it.
    EXPECT_EQ(yieldShutdowns(*madeHelpers.back()), 1);
}

TEST_F(EngineOwnershipTest, aQwenWarmupClaimsTheRuntimeAndPreparesTheAdoptedHelper)
{
    LongSessionRecognitionConfiguration configuration;
    configuration.engine = LongSessionEngine::qwen3Asr;
    configuration.qwenPythonPath = QStringLiteral("/usr/bin/python3");
    configuration.qwenModelPath = QStringLiteral("/models/qwen");
    probe.engines().adoptRecognitionConfiguration(configuration);
    ASSERT_EQ(madeHelpers.size(), 1u);

    probe.engines().scheduleASRWarmup(LongSessionLiveSegments::liveInvocationContractID());
    const auto task = probe.warmupTask();
    ASSERT_TRUE(task);
    EXPECT_TRUE(waitUntil([&] { return task->isFinished(); }));
    // The adopted helper is prepared, and neither the initial one nor Whisper is asked.
    EXPECT_EQ(madeHelpers[0]->prepareCalls, 1);
    EXPECT_EQ(initialAsr->prepareCalls, 0);
    EXPECT_TRUE(whisperRequests.empty());
    // The warm-up has finished, yet its claim still stands and a yield reaches the helper it
    // prepared.
    EXPECT_EQ(yieldShutdowns(*madeHelpers[0]), 1);
}

TEST_F(EngineOwnershipTest, aWarmupCancelledWhileItWaitsInTheLaneNeverPrepares)
{
    LongSessionRecognitionConfiguration configuration;
    configuration.engine = LongSessionEngine::qwen3Asr;
    configuration.qwenPythonPath = QStringLiteral("/usr/bin/python3");
    configuration.qwenModelPath = QStringLiteral("/models/qwen");
    probe.engines().adoptRecognitionConfiguration(configuration);

    // A delivery recognition holds the lane, so the warm-up waits its turn.
    OneShot<std::monostate> release;
    bool busyRunning = false;
    // The operation ignores its cancellation token and ends only when the gate opens, which keeps
    // the lane taken for as long as the test needs.
    LocalHeavyTaskScheduler::Operation<bool> busy = [&](CancellationToken) -> QCoro::Task<Result<bool>> {
        busyRunning = true;
        co_await release.wait();
        co_return true;
    };
    auto holding = heavyTasks.run<bool>(QUuid::createUuid(), LocalHeavyWorkload::deliveryASR,
        LocalHeavyTaskDeadlines {}, LocalHeavyTaskInterruptionPolicy::finishCurrent, {}, std::move(busy));
    // The lane must be occupied before the warm-up is scheduled, or the warm-up could run straight
    // away.
    ASSERT_TRUE(waitUntil([&] { return busyRunning; }));

    probe.engines().scheduleASRWarmup(LongSessionLiveSegments::liveInvocationContractID());
    const auto task = probe.warmupTask();
    ASSERT_TRUE(task);
    // Waiting for the queue entry makes sure that the cancel meets a warm-up already in line, not
    // one that has yet to ask for the lane.
    ASSERT_TRUE(waitUntil([&] { return heavyTasks.snapshot().queued.size() == 1; }));
    task->cancel();
    EXPECT_TRUE(waitUntil([&] { return task->isFinished(); }));
    // Released only after the warm-up has finished, so its end cannot come from getting the lane.
    release.fulfil(std::monostate {});
    // The holder still completes with its value. It also has to be awaited here, because its
    // operation refers to locals of this test.
    EXPECT_TRUE(QCoro::waitFor(std::move(holding)).has_value());
    EXPECT_EQ(madeHelpers[0]->prepareCalls, 0);
}

TEST_F(TransitionGuardTest, aRunBegunWhileTheOldOneEndsKeepsItsTask)
{
    OneShot<std::monostate> cancelled;
    probe.fileImport().beginFileTranscriptionTask([&]() -> QCoro::Task<> { co_await cancelled.wait(); });
    const auto id = probe.beginFileTransition(false);
    ASSERT_TRUE(id);
    const QUuid newRun = QUuid::createUuid();
    QTimer::singleShot(0, [&] {
        // The new run takes over while the cancellation is still waiting for the old one, since
        // the gate opens only afterwards.
        probe.replaceFileTranscriptionRun(newRun);
        cancelled.fulfil(std::monostate {});
    });
    EXPECT_TRUE(QCoro::waitFor(probe.cancelAndWaitForFileTranscription(*id)));
    // The cancellation clears the task and the run ID only if they still belong to the run it
    // waited for. Clearing them regardless would lose track of the new run.
    EXPECT_TRUE(probe.hasFileTranscriptionTask());
    EXPECT_EQ(probe.fileTranscriptionRunID(), newRun);
}

TEST(LongSessionWhisperLanguageTest, onlyChineseAndEnglishAreKept)
{
    // "mixed" is a session choice and "ja" a real language code, and both fall back to "auto".
    const std::vector<std::pair<QString, QString>> cases { { "zh", "zh" }, { "en", "en" },
        { "mixed", "auto" }, { "ja", "auto" }, { "", "auto" } };
    for (const auto& [raw, language] : cases)
        EXPECT_EQ(LongSessionEngines::whisperWarmupLanguage(raw), language) << raw.toStdString();
}

} // namespace
} // namespace velmora::test
