/*
 * Drives the end of a live recording: stops, discards, failed and retried capture starts, and the
 * close of a continuation added to a finished session. Tests put a fake segment writer, a store
 * and a lease into the coordinator through a probe, start an operation, and hold it at a chosen
 * wait with a TaskHandle, the fixture's clock or a held store writer. While it is held they check
 * what has already happened or let another session take over, then release it and check the end
 * state. The order matters throughout: the last segment follows earlier deliveries, the lease goes
 * back before the recognition queue is awaited, and the continuation journal is removed only by a
 * commit.
 */
#include "LongSessionFlowTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "support/LogCapture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include <memory>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using CaptureStartError = LongSessionRoadCoordinator::CaptureStartError;
using CaptureStartResult = LongSessionRoadCoordinator::CaptureStartResult;

// An unreadable journal and segments that could not be written both end in this message, so two
// tests below compare with it.
const QString kSaveFailed = QStringLiteral("续录尚未保存完成，原文和新增文字已保留，请重试保存。");

// The file system of writers that are never fed audio.
GateFileManager& unusedWriterFiles()
{
    // Made at first use and kept until the program ends, so it outlives each writer that is built
    // on it.
    static GateFileManager files([] { return AppLanguage::en; });
    return files;
}

// A writer whose last segment and delivery wait the test decides; it is
// never given audio.
class FakeSegmentWriter final : public LongSessionSegmentWriter {
public:
    // By default deliveries count as finished and a close runs straight through. Passing false
    // leaves them open, and the test must call markFinished itself or whatever awaits the close
    // never ends.
    explicit FakeSegmentWriter(std::optional<QString> last = std::nullopt, bool deliveriesDone = true)
        : LongSessionSegmentWriter(Configuration { 5, 1, QDir::tempPath(), {} }, unusedWriterFiles(), Clock::system())
        , lastSegment(std::move(last))
    {
        if (deliveriesDone)
            deliveries.markFinished();
    }
    QCoro::Task<std::optional<QString>> finish() override
    {
        // Counted at the call, so a test can see that the close was asked for while the delivery
        // wait is still open. The segment is returned by copy, and a second call would return it
        // again.
        ++finishes;
        co_return lastSegment;
    }
    // Waits on the test's handle instead of real deliveries, which gives tests a point to hold a
    // stop and change the state around it.
    QCoro::Task<> waitForDeliveries() override { co_await deliveries.finished(); }

    std::optional<QString> lastSegment;
    TaskHandle deliveries;
    int finishes = 0;
};

// Builds the two starting states that the tests share: a finished session with an open
// continuation on top, and a held product lease. The retry fixture further down derives from it.
class StopAndContinuationTest : public CoordinatorTest {
protected:
    // A finished two-segment recording of 600 seconds.
    Store finishedSession()
    {
        // Created at 03:00 and ended at 03:10, which matches the 600 seconds stored. Its segments
        // take indexes 0 and 1, so a continuation has to write after them.
        Store store = createdStore(utc(2026, 1, 2, 3));
        EXPECT_TRUE(
            store.upsertSegments({ segment(0, QStringLiteral("旧的")), segment(1, QStringLiteral("内容")) }));
        EXPECT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, 10), 600, 4, QStringLiteral("complete")));
        return store;
    }

    // Binds an open continuation of a finished session, as a live start
    // leaves it, with one new segment already written.
    Store::ContinuationContext bindContinuation(LongSessionCoordinatorTestProbe& p, const Store& store)
    {
        // Opens the continuation journal of the store; the context says where the new segments and
        // the new time begin. The tests treat a removed journal file as proof of a commit.
        const auto context = store.beginContinuation(clock.wallNow());
        EXPECT_TRUE(context);
        EXPECT_TRUE(store.upsertSegments({ segment(context->nextSegmentIndex, QStringLiteral("新增")) }));
        p.setTranscriptStore(store);
        p.setContinuation(*context);
        // Elapsed time includes the finished part: with a base of 600 the screen stands at 630, so
        // the continuation itself counts for 30 seconds.
        test::owners(viewModel).binding().elapsedMeasured(context->baseDurationSeconds + 30);
        // Leaves the phase as a close finds it after a stop. A test that wants to stop or fail a
        // running capture must set the phase again afterwards.
        test::drivePhase(viewModel, LongSessionPhase::draining);
        return *context;
    }

    // Acquires the lease in the fixture and also hands the token to the coordinator, since only
    // with the token can the coordinator give the lease back. The returned copy lets a test
    // release it by hand.
    ProductSessionLeaseToken takeLease(LongSessionCoordinatorTestProbe& p)
    {
        auto token = lease.tryAcquire(ProductSessionOwner::longSession);
        EXPECT_TRUE(token);
        p.setLeaseToken(*token);
        return *token;
    }
};

// Two gates split one stop into three parts: closing the writer, delivering and freeing the lease,
// and draining the queue. The checks between the gates pin what must be true at each point, not
// only at the end.
TEST_F(StopAndContinuationTest,
    aStopDeliversTheLastSegmentThenReleasesTheLeaseBeforeTheQueueDrainsAndCompletesOnce)
{
    const Store store = createdStore();
    // Text was recognised: an empty session would be discarded instead.
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("第一段")) }));
    probe.setTranscriptStore(store);
    takeLease(probe);
    auto writer = std::make_shared<FakeSegmentWriter>(QStringLiteral("/segments/9.wav"), false);
    QStringList delivered;
    probe.setSegmentWriter(writer, [&](const QString& path) { delivered.push_back(path); });
    test::drivePhase(viewModel, LongSessionPhase::recording);
    probe.setRecordingStartedAt(clock.monotonicNow());
    // Moves the clock between the recorded start and the stop, which gives exactly 5 seconds, both
    // on the screen and in the manifest.
    clock.advance(5s);
    TaskHandle recognitionGate;
    bool leaseFreeWhileQueueRan = false;
    // The queued job is held by its gate and notes whether the lease is free once it goes on. This
    // shows the order from inside the queue, where a check after the stop could not.
    probe.enqueueRecognition([&]() -> QCoro::Task<> {
        co_await recognitionGate.finished();
        leaseFreeWhileQueueRan = !lease.holder().has_value();
    });

    // A QCoro task runs at the call up to its first real wait, so the writer has already been
    // asked to finish here while the phase has not moved.
    auto stop = coordinator->stopLive();
    EXPECT_EQ(writer->finishes, 1);
    EXPECT_TRUE(delivered.isEmpty()) << "the last segment waits for the earlier deliveries";
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);

    writer->deliveries.markFinished();
    ASSERT_TRUE(waitUntil([&] { return viewModel.phase() == LongSessionPhase::draining; }));
    EXPECT_EQ(delivered, QStringList { QStringLiteral("/segments/9.wav") });
    EXPECT_FALSE(probe.hasSegmentWriter());
    EXPECT_FALSE(probe.lifecycle().isActive());
    EXPECT_DOUBLE_EQ(viewModel.elapsedSeconds(), 5);
    EXPECT_EQ(viewModel.throughputStatus(), probe.drainProgressLabel(settings->appLanguage()));
    EXPECT_FALSE(lease.holder()) << "the lease goes back before the queue is awaited";
    // The recognition job is still open, and the manifest must not be marked terminal before its
    // text could have arrived.
    EXPECT_FALSE(loaded(store).terminal);

    recognitionGate.markFinished();
    QCoro::waitFor(std::move(stop));
    EXPECT_TRUE(leaseFreeWhileQueueRan);
    const Manifest manifest = loaded(store);
    EXPECT_TRUE(manifest.terminal);
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    EXPECT_EQ(manifest.durationSeconds, 5);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
    EXPECT_EQ(initialAsr->shutdownWaits, 1);
}

// What a capture's end does with the segment its writer still holds open: a
// stop outlived by another session's binding while the writer closes it
// neither recognises it nor lets the writer go (the new session owns them);
// a discard lets the writer and its delivery go before the close and never
// recognises it.
TEST_F(StopAndContinuationTest, theLastSegmentOfACaptureEndsAsItsEndSays)
{
    // Both cases use the same writer, with a last segment ready and deliveries still open, so the
    // difference in outcome comes only from how the capture is ended.
    const struct {
        const char* name;
        bool discard;
        // The writer is still the road's while its close runs, and after.
        bool writerDuringClose;
        bool writerAfter;
    } cases[] = {
        { "a stop outlived by another session", false, true, true },
        { "a discard", true, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        probe.setTranscriptStore(store);
        const ProductSessionLeaseToken token = takeLease(probe);
        auto writer = std::make_shared<FakeSegmentWriter>(QStringLiteral("/segments/9.wav"), false);
        QStringList delivered;
        probe.setSegmentWriter(writer, [&](const QString& path) { delivered.push_back(path); });
        test::drivePhase(viewModel, LongSessionPhase::recording);

        // The two calls return different task types, so each has its own optional and only the one
        // for this case is filled.
        std::optional<QCoro::Task<>> stopping;
        std::optional<QCoro::Task<bool>> discarding;
        if (c.discard)
            discarding.emplace(probe.stopSessionWorkForDiscard(QUuid::createUuid()));
        else
            stopping.emplace(coordinator->stopLive());
        EXPECT_EQ(writer->finishes, 1);
        // This is the moment when the two differ: the stop keeps the writer bound while it waits,
        // and the discard has already let it go.
        EXPECT_EQ(probe.hasSegmentWriter(), c.writerDuringClose);
        // Stands for another session being bound during the wait. It must come after the stop has
        // begun and before the deliveries finish, otherwise the stop would not find itself
        // outlived.
        if (!c.discard)
            probe.renewSessionGeneration();
        writer->deliveries.markFinished();
        if (stopping)
            QCoro::waitFor(std::move(*stopping));
        if (discarding)
            (void)QCoro::waitFor(std::move(*discarding));

        EXPECT_TRUE(delivered.isEmpty()) << delivered.join(u',').toStdString();
        EXPECT_EQ(probe.hasSegmentWriter(), c.writerAfter);
        // The next case starts from no capture and a free lease.
        probe.setSegmentWriter(nullptr, nullptr);
        // The fixture's coordinator and lease serve both cases. A lease still held would make the
        // next takeLease fail, and a bound writer would blur its checks.
        probe.setLeaseToken(std::nullopt);
        (void)lease.release(token);
    }
}

// Two stops overlap on one continuation. The second must wait for the queue like the first, yet
// the journal is committed once and the engine is shut down once.
TEST_F(StopAndContinuationTest, aSecondStopWhileDrainingLogsAndCompletesAgainButTheContinuationCommitsOnce)
{
    const Store store = finishedSession();
    bindContinuation(probe, store);
    // bindContinuation leaves the phase at draining, which would turn the first stop into the
    // re-entry case already. Paused makes it an ordinary stop.
    test::drivePhase(viewModel, LongSessionPhase::paused);
    TaskHandle recognitionGate;
    // Keeps the queue from emptying, so the first stop is still draining when the second one
    // arrives.
    probe.enqueueRecognition([&]() -> QCoro::Task<> { co_await recognitionGate.finished(); });

    LogCapture logs;
    auto first = coordinator->stopLive();
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::draining);
    auto second = coordinator->stopLive();
    EXPECT_EQ(logs.count(QStringLiteral(
                  "LongSession: stopLive re-entry while draining — await queue then complete")),
        1);

    recognitionGate.markFinished();
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(std::move(second));
    EXPECT_FALSE(probe.continuation());
    EXPECT_FALSE(QFileInfo::exists(store.continuationJournalURL()));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
    EXPECT_EQ(initialAsr->shutdownWaits, 1) << "the second stop finds the session completed";
}

// Covers the early exits of a stop. The phase stays idle in the three cases, and what tells them
// apart is whether a capture that was starting is cancelled.
TEST_F(StopAndContinuationTest, aStopThatMustNotTouchTheSessionLeavesThePhase)
{
    struct Case {
        const char* name;
        bool deleting;
        LongSessionMode mode;
        bool captureStarting;
        bool lifecycleActiveAfter;
    };
    // While deleting, the stop leaves even the starting capture alone. In file mode there is no
    // capture to end. A live start still waiting for permission is cancelled, although the phase
    // never left idle.
    const std::vector<Case> cases {
        { "while deleting", true, LongSessionMode::live, true, true },
        { "file mode without capture", false, LongSessionMode::file, false, false },
        { "start awaiting permission", false, LongSessionMode::live, true, false },
    };
    for (const Case& c : cases) {
        // Each case has its own model and coordinator, because the deleting flag and the mode of
        // one case would otherwise carry over into the next.
        test::ProjectedLongSessionModel model(base(), screenEnvironment());
        auto subject = makeCoordinator(model);
        LongSessionCoordinatorTestProbe p { *subject };
        if (c.deleting)
            test::owners(model).binding().deletionBegan();
        test::owners(model).binding().modeSwitched(c.mode);
        // An active lifecycle with no writer and an idle phase is how a start looks before any
        // audio has been captured.
        if (c.captureStarting)
            p.lifecycle().begin();
        QCoro::waitFor(subject->stopLive());
        EXPECT_EQ(model.phase(), LongSessionPhase::idle) << c.name;
        EXPECT_EQ(p.lifecycle().isActive(), c.lifecycleActiveAfter) << c.name;
    }
}

// File mode alone does not end a stop early: a writer that is still bound is enough for the full
// teardown. Compare the file mode case above, which has no writer and changes nothing.
TEST_F(StopAndContinuationTest, aFileModeStopWithLeftoverCaptureTearsItDownLikeALiveStop)
{
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
    // Recognised text keeps the session from counting as empty, so the stop completes it instead
    // of discarding it.
    test::owners(viewModel).transcript().textTaken(QStringLiteral("已识别的文字"));
    auto writer = std::make_shared<FakeSegmentWriter>(QStringLiteral("/segments/1.wav"));
    QStringList delivered;
    probe.setSegmentWriter(writer, [&](const QString& path) { delivered.push_back(path); });

    QCoro::waitFor(coordinator->stopLive());
    EXPECT_EQ(delivered.size(), 1);
    EXPECT_FALSE(probe.hasSegmentWriter());
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::incomplete)
        << "no store: nothing proves the session complete";
}

// The session generation changes while the stop waits for deliveries. On waking, the stop has to
// notice this before it delivers, changes the phase or touches the lease, because those now belong
// to the newer session.
TEST_F(StopAndContinuationTest, aDiscardDuringTheDeliveryWaitEndsTheStopWithoutDeliveringOrDraining)
{
    takeLease(probe);
    auto writer = std::make_shared<FakeSegmentWriter>(QStringLiteral("/segments/2.wav"), false);
    QStringList delivered;
    probe.setSegmentWriter(writer, [&](const QString& path) { delivered.push_back(path); });
    test::drivePhase(viewModel, LongSessionPhase::recording);

    auto stop = coordinator->stopLive();
    // The stop is already past the writer's finish and is waiting for deliveries, so the change
    // falls inside that wait.
    probe.renewSessionGeneration();
    writer->deliveries.markFinished();
    QCoro::waitFor(std::move(stop));
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);
    EXPECT_TRUE(probe.leaseToken()) << "the newer session's state is left alone";
}

// Walks the label through its three forms: a percentage while segments wait, a character count
// once none wait but some are done, and a fixed sentence when none are done.
TEST_F(StopAndContinuationTest, drainLabelFollowsTheQueueThenTheTranscribedText)
{
    test::owners(viewModel).transcript().segmentsWaiting(3);
    test::owners(viewModel).transcript().segmentsDone(1);
    // The total is waiting plus done: 3 + 1 = 4, and 1 of 4 is 25%.
    EXPECT_EQ(probe.drainProgressLabel(AppLanguage::zhCN), QStringLiteral("转写中 · 已完成 25%"));
    EXPECT_EQ(probe.drainProgressLabel(AppLanguage::en), QStringLiteral("Transcribing · 25% complete"));
    test::owners(viewModel).transcript().segmentsWaiting(0);
    test::owners(viewModel).transcript().segmentsDone(2);
    // Spaces and line breaks are not counted: four Chinese characters and two Latin letters give
    // 6, although the string also holds a space and a newline.
    test::owners(viewModel).transcript().textTaken(QStringLiteral("你好 世界\nab"));
    EXPECT_EQ(probe.drainProgressLabel(AppLanguage::zhTW), QStringLiteral("已轉寫 6 字，內容即時顯示在上方"));
    EXPECT_EQ(probe.drainProgressLabel(AppLanguage::en), QStringLiteral("6 chars so far — shown above"));
    // The text is still there, but with no segment done the label falls back to the fixed
    // sentence, so the done count decides and not the text.
    test::owners(viewModel).transcript().segmentsDone(0);
    EXPECT_EQ(probe.drainProgressLabel(AppLanguage::zhCN), QStringLiteral("正在识别，文字会显示在上方"));
    EXPECT_EQ(probe.drainProgressLabel(AppLanguage::en), QStringLiteral("Recognizing — text appears above"));

    // Halves round up: 1 of 8 is 12.5 and gives 13, 1 of 200 is 0.5 and gives 1. The result stays
    // within 0 and 100, so 5 of 3 gives 100 and -1 of 4 gives 0. A total of zero gives 0 instead
    // of dividing.
    const std::vector<std::tuple<qint64, qint64, qint64>> percents { { 0, 0, 0 }, { 1, 1, 100 },
        { 2, 2, 100 }, { 1, 8, 13 }, { 1, 200, 1 }, { 5, 3, 100 }, { -1, 4, 0 } };
    for (const auto& [done, total, percent] : percents)
        EXPECT_EQ(LongSessionL10n::completionPercent(done, total), percent) << done << "/" << total;
}

// Capture start retries.

class CaptureRetryTest : public StopAndContinuationTest {
protected:
    // Scripts the capture start: attempt n returns outcome n, and attempts past the end repeat the
    // last one. The list must hold at least one outcome, since the lookup with at() throws on an
    // empty list.
    std::unique_ptr<LongSessionRoadCoordinator> retrying(std::vector<CaptureStartResult> outcomes)
    {
        hooks.audioCaptureStart = [this, outcomes](QUuid) -> QCoro::Task<CaptureStartResult> {
            const size_t attempt = attempts++;
            // Only the first attempt leaves a writer behind, as a start that fails after capturing
            // something would. It is set through retryProbe, so the probe has to exist before a
            // capture is started.
            if (attempt == 0 && firstAttemptWriter)
                retryProbe->setSegmentWriter(
                    firstAttemptWriter, [this](const QString& p) { delivered.push_back(p); });
            co_return outcomes.at(std::min(attempt, outcomes.size() - 1));
        };
        auto subject = makeCoordinator();
        retryProbe
            = std::make_unique<LongSessionCoordinatorTestProbe>(LongSessionCoordinatorTestProbe { *subject });
        return subject;
    }

    // Counts calls of the start hook across coordinators. retrying() does not reset it, so a test
    // that calls it twice must set it to zero in between.
    size_t attempts = 0;
    // While this is null, the first attempt binds no writer and there is no partial segment to
    // deliver.
    std::shared_ptr<FakeSegmentWriter> firstAttemptWriter;
    QStringList delivered;
    std::unique_ptr<LongSessionCoordinatorTestProbe> retryProbe;
};

// The first attempt fails and leaves a segment, the second succeeds. The segment must be delivered
// and its writer released before the pause is over, so the second attempt starts without the old
// writer.
TEST_F(
    CaptureRetryTest, aMicrophoneStartIsRetriedOnceAfterFourHundredMillisecondsWithItsPartialSegmentDelivered)
{
    firstAttemptWriter = std::make_shared<FakeSegmentWriter>(QStringLiteral("/segments/0.wav"));
    auto subject = retrying({ std::unexpected(CaptureStartError::other(
                                  StartFailureCategory::unknownHardware, QStringLiteral("device busy"))),
        {} });
    const QUuid id = retryProbe->lifecycle().begin();
    LogCapture logs;

    auto start = retryProbe->startAudioCaptureWithRetry(id);
    ASSERT_TRUE(waitUntil([&] { return !delivered.isEmpty(); }));
    EXPECT_EQ(
        logs.count(QStringLiteral("LongSession: mic start pass-1 failed (device busy); silent retry")), 1);
    EXPECT_EQ(delivered, QStringList { QStringLiteral("/segments/0.wav") });
    EXPECT_FALSE(retryProbe->hasSegmentWriter());
    // Checks the edge of the pause: at 399 ms there is still one attempt, and one more millisecond
    // brings the second. The short real wait gives a retry that fires too early the chance to show
    // itself.
    clock.advance(399ms);
    expectNothingWithin(20);
    EXPECT_EQ(attempts, 1u);
    clock.advance(1ms);
    const CaptureStartResult result = QCoro::waitFor(std::move(start));
    EXPECT_TRUE(result);
    EXPECT_EQ(attempts, 2u);
}

// Two ways in which the second, successful outcome is never reached: the audio source includes
// system sound, or the capture is cancelled during the pause before the retry.
TEST_F(CaptureRetryTest, aFailureEndsWithoutRetryForComputerAudioAndAsCancellationAfterAStopInThePause)
{
    const CaptureStartResult failed
        = std::unexpected(CaptureStartError::meeting(MeetingAudioFailure::capture));
    {
        auto subject = retrying({ failed, {} });
        retryProbe->setLiveAudioSource(LongSessionAudioSource::microphoneAndSystem);
        LogCapture logs;
        const CaptureStartResult result
            = QCoro::waitFor(retryProbe->startAudioCaptureWithRetry(retryProbe->lifecycle().begin()));
        EXPECT_EQ(result, failed);
        EXPECT_EQ(attempts, 1u);
        EXPECT_FALSE(logs.contains(QStringLiteral("silent retry")));
    }
    // The first part used up one attempt, so without this the second part would start at outcome
    // 1, which is a success.
    attempts = 0;
    {
        auto subject = retrying({ std::unexpected(CaptureStartError::other(
                                      StartFailureCategory::unknownHardware, QStringLiteral("busy"))),
            {} });
        auto start = retryProbe->startAudioCaptureWithRetry(retryProbe->lifecycle().begin());
        retryProbe->lifecycle().cancel(); // what a stop does first
        // Ends the pause after the cancel, so the retry wakes with an identity that is no longer
        // current and reports cancellation instead of the hardware error.
        clock.advance(400ms);
        const CaptureStartResult result = QCoro::waitFor(std::move(start));
        EXPECT_EQ(result, CaptureStartResult(std::unexpected(CaptureStartError::cancelled())));
        EXPECT_EQ(attempts, 1u) << "the second attempt finds its identity stale before it starts";
    }
}

// Capture start failure.

TEST_F(StopAndContinuationTest, aFailedStartShowsTheMeetingMessageAloneOrTheMicrophonePrefixWithItsCategory)
{
    // Goes only into the error. The expected message is made of the prefix and the category text,
    // so the raw detail must not reach the screen.
    const QString detail = QStringLiteral("no such device");
    const std::vector<std::pair<CaptureStartError, QString>> cases {
        { CaptureStartError::meeting(MeetingAudioFailure::unavailable),
            meetingAudioFailureMessage(MeetingAudioFailure::unavailable, AppLanguage::en) },
        { CaptureStartError::other(StartFailureCategory::noDevice, detail),
            QStringLiteral("无法启动麦克风：")
                + StartFailureCategories::userMessage(StartFailureCategory::noDevice, AppLanguage::en) },
    };
    // Models and coordinators are new for each case, but the lease is the fixture's. The second
    // takeLease therefore also depends on the first case having given it back.
    for (const auto& [error, message] : cases) {
        test::ProjectedLongSessionModel model(base(), screenEnvironment());
        auto subject = makeCoordinator(model);
        LongSessionCoordinatorTestProbe p { *subject };
        takeLease(p);
        auto writer = std::make_shared<FakeSegmentWriter>(QStringLiteral("/segments/3.wav"));
        QStringList delivered;
        p.setSegmentWriter(writer, [&](const QString& path) { delivered.push_back(path); });
        test::drivePhase(model, LongSessionPhase::recording);
        QCoro::waitFor(p.handleCaptureStartFailure(error, p.lifecycle().begin(), AppLanguage::en));
        EXPECT_EQ(model.phase(), LongSessionPhase::failed);
        EXPECT_EQ(model.errorMessage(), message);
        EXPECT_EQ(delivered.size(), 1) << "what was captured still reaches recognition";
        EXPECT_FALSE(p.hasSegmentWriter());
        EXPECT_FALSE(p.lifecycle().isActive());
        EXPECT_FALSE(lease.holder());
    }
}

// The failure handler waits for deliveries like a stop does, and a new capture can begin in that
// time. The handler must then leave the phase, the error text and the lease to the newer capture.
TEST_F(StopAndContinuationTest, aFailedStartLeavesANewerCaptureThatBeganDuringTheDeliveryWaitAlone)
{
    takeLease(probe);
    auto writer = std::make_shared<FakeSegmentWriter>(std::nullopt, false);
    probe.setSegmentWriter(writer, [](const QString&) {});
    test::drivePhase(viewModel, LongSessionPhase::recording);

    auto failure = probe.handleCaptureStartFailure(
        CaptureStartError::other(StartFailureCategory::unknownHardware, QStringLiteral("x")),
        probe.lifecycle().begin(), AppLanguage::en);
    // begin() makes a new identity current, so the one given to the waiting handler is stale by
    // the time the deliveries finish.
    const QUuid newer = probe.lifecycle().begin();
    writer->deliveries.markFinished();
    QCoro::waitFor(std::move(failure));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);
    EXPECT_FALSE(viewModel.errorMessage());
    EXPECT_TRUE(probe.lifecycle().isCurrent(newer));
    EXPECT_TRUE(probe.leaseToken());

    // A failure whose capture was already replaced does nothing at all.
    QCoro::waitFor(probe.handleCaptureStartFailure(
        CaptureStartError::other(StartFailureCategory::unknownHardware, QStringLiteral("x")),
        QUuid::createUuid(), AppLanguage::en));
    EXPECT_TRUE(probe.lifecycle().isCurrent(newer));
}

// When the failed start belongs to a continuation, the part already recorded is committed and its
// journal removed, yet the phase still ends as failed so that the start error stays visible.
TEST_F(StopAndContinuationTest, aFailedContinuationStartClosesWhatWasRecordedKeepsItsTimeAndEndsFailed)
{
    const Store store = finishedSession();
    bindContinuation(probe, store);
    test::drivePhase(viewModel, LongSessionPhase::recording);
    probe.setRecordingStartedAt(clock.monotonicNow());
    // Gives the failed run 12 seconds of its own, which the close has to count before it resets
    // the accumulated time.
    clock.advance(12s);

    QCoro::waitFor(probe.handleCaptureStartFailure(
        CaptureStartError::other(StartFailureCategory::unknownHardware, QStringLiteral("boom")),
        probe.lifecycle().begin(), AppLanguage::en));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed);
    EXPECT_FALSE(probe.continuation()) << "the recorded part is closed";
    EXPECT_FALSE(QFileInfo::exists(store.continuationJournalURL()));
    // The new segment is in the transcript file itself, so the close really merged it and did not
    // just drop the journal.
    EXPECT_TRUE(readText(Store::preferredRawURL(store.directory()))->contains(QStringLiteral("新增")));
    EXPECT_DOUBLE_EQ(probe.elapsedAccumulatedBeforeRun(), 0)
        << "reset by the close, after it counted the run";
    EXPECT_TRUE(viewModel.errorMessage()->startsWith(QStringLiteral("无法启动麦克风：")));
}

// Continuation close.

TEST_F(StopAndContinuationTest, aClosedContinuationShowsTheStoredTranscriptAndDuration)
{
    const Store store = finishedSession();
    const auto context = bindContinuation(probe, store);
    // An error left from earlier, so the check below that no message is shown proves that the
    // close cleared it.
    test::owners(viewModel).binding().errorReported(QStringLiteral("old"));

    QCoro::waitFor(probe.completeContinuationAfterDrain(AppLanguage::en, true));
    const Manifest manifest = loaded(store);
    // The first check ties the phase to what the manifest says, and the next one fixes which of
    // the two it is here.
    EXPECT_EQ(viewModel.phase(),
        manifest.isTranscriptionComplete() ? LongSessionPhase::completed : LongSessionPhase::incomplete);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
    EXPECT_FALSE(probe.continuation());
    EXPECT_EQ(viewModel.rawText(), *readText(Store::preferredRawURL(store.directory())));
    EXPECT_TRUE(viewModel.rawText().contains(QStringLiteral("新增")));
    EXPECT_DOUBLE_EQ(viewModel.elapsedSeconds(), *manifest.durationSeconds);
    // 600 seconds of the finished session plus the 30 measured by bindContinuation make 630, and
    // the screen shows the same stored value.
    EXPECT_DOUBLE_EQ(*manifest.durationSeconds, context.baseDurationSeconds + 30);
    EXPECT_EQ(viewModel.continuationBaseSeconds(), 0.0);
    EXPECT_TRUE(viewModel.rawEditingAllowed());
    EXPECT_FALSE(viewModel.errorMessage());
    EXPECT_EQ(initialAsr->shutdownWaits, 1);
    EXPECT_FALSE(viewModel.history().historyItems().isEmpty())
        << "the history is reloaded before the close ends";
}

// The close of a continuation does its store work on the store's writer:
// while the writer is held the main thread keeps turning, the journals of
// the continuation and of its recording stay and nothing is committed; once
// it is let go the close ends committed, with both journals gone.
TEST_F(StopAndContinuationTest, aHeldStoreWriterHoldsTheCommitButNeverTheMainThread)
{
    const Store store = finishedSession();
    bindContinuation(probe, store);
    const QString prefix = QStringLiteral("velmora-segment-close-");
    // A second journal, that of the recording's segments, is opened beside the continuation's, so
    // the test can follow both through the close.
    Result<std::shared_ptr<Store::SegmentJournal>> journal
        = store.openSegmentJournal(base() + QStringLiteral("/work"), prefix);
    ASSERT_TRUE(journal);
    probe.setSegmentJournal(std::move(*journal));

    // Taken before the close starts, so the first piece of store work already queues behind it.
    StoreWriterHold hold(probe.storeWriter());
    QCoro::Task<> closing = probe.completeContinuationAfterDrain(AppLanguage::en, true);
    EXPECT_TRUE(hold.mainThreadTurnsWhileHeld());
    EXPECT_FALSE(closing.isReady()) << "the close waits for its commit";
    EXPECT_TRUE(QFileInfo::exists(store.segmentJournalURL()));
    EXPECT_TRUE(QFileInfo::exists(store.continuationJournalURL())) << "committed while the writer was held";
    // bindContinuation measured 30 seconds beyond the base, so a checkpoint that had slipped
    // through would read 30 here and not 0.
    EXPECT_DOUBLE_EQ(Store::ContinuationJournal::decode(readBytes(store.continuationJournalURL()))
                         .value_or(Store::ContinuationJournal {})
                         .batchDurationSeconds,
        0)
        << "the checkpoint was synced while the writer was held";
    EXPECT_TRUE(probe.continuation());
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::draining);

    // Has to come before the wait below: the close needs the store writer, and waiting for it with
    // the writer still held would never end.
    EXPECT_TRUE(hold.release());
    QCoro::waitFor(std::move(closing));
    EXPECT_FALSE(probe.continuation());
    EXPECT_FALSE(QFileInfo::exists(store.continuationJournalURL()));
    EXPECT_FALSE(QFileInfo::exists(store.segmentJournalURL()));
    EXPECT_FALSE(probe.hasSegmentJournal());
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
    EXPECT_TRUE(viewModel.rawText().contains(QStringLiteral("新增")));
}

// A commit that fails keeps the continuation and its journal file, which is what makes a later
// retry possible. Editing the raw text stays closed until the save has succeeded.
TEST_F(StopAndContinuationTest, aFailedCommitLeavesAPendingSaveThatTheRetryCompletes)
{
    const Store store = finishedSession();
    bindContinuation(probe, store);
    takeLease(probe);
    // Keeps the valid bytes so they can be put back later. The retry then works on the same
    // journal that the continuation was opened with.
    const QByteArray journal = readBytes(store.continuationJournalURL());
    writeBytes(store.continuationJournalURL(), "{ not json");

    LogCapture logs;
    QCoro::waitFor(probe.completeContinuationAfterDrain(AppLanguage::en, true));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed);
    EXPECT_EQ(viewModel.errorMessage(), kSaveFailed);
    EXPECT_FALSE(viewModel.rawEditingAllowed());
    EXPECT_TRUE(probe.continuation());
    EXPECT_TRUE(coordinator->hasPendingContinuationSave());
    EXPECT_EQ(logs.count(QStringLiteral("LongSession: continuation finish failed: ")), 1);
    EXPECT_FALSE(lease.holder()) << "engines and lease are given up also when the commit fails";
    EXPECT_EQ(initialAsr->shutdownWaits, 1);

    test::owners(viewModel).binding().deletionBegan();
    QCoro::waitFor(coordinator->retryContinuationSave());
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed) << "no retry while deleting";
    test::owners(viewModel).binding().deletionEnded();

    // With a readable journal back and the deletion over, the same retry call now commits, clears
    // the error and removes the file.
    writeBytes(store.continuationJournalURL(), journal);
    QCoro::waitFor(coordinator->retryContinuationSave());
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
    EXPECT_FALSE(viewModel.errorMessage());
    EXPECT_FALSE(probe.continuation());
    EXPECT_FALSE(QFileInfo::exists(store.continuationJournalURL()));
}

// Segments still pending after the flush stop the close before the commit, since committing then
// would finish the continuation without their text.
TEST_F(StopAndContinuationTest, unwrittenSegmentsFailTheCloseWithoutCommitting)
{
    const Store store = finishedSession();
    // bindContinuation already wrote the segment at nextSegmentIndex, so the pending one takes the
    // index after it.
    const auto context = bindContinuation(probe, store);
    // No store to write them to: they stay pending through the flush.
    probe.setPendingSegments({ segment(context.nextSegmentIndex + 1, QStringLiteral("未写")) }, std::nullopt);

    QCoro::waitFor(probe.completeContinuationAfterDrain(AppLanguage::en, true));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed);
    EXPECT_EQ(viewModel.errorMessage(), kSaveFailed);
    EXPECT_TRUE(QFileInfo::exists(store.continuationJournalURL())) << "the store's commit was never called";
    EXPECT_TRUE(probe.continuation());
}

// The time sent is elapsed minus base. Here it is 550 - 600 = -50, which is sent as 0, so the
// stored duration stays 600 and never shrinks below the finished part.
TEST_F(StopAndContinuationTest, aNegativeBatchIsSentAsZero)
{
    const Store store = finishedSession();
    const auto context = bindContinuation(probe, store);
    test::owners(viewModel).binding().elapsedMeasured(context.baseDurationSeconds - 50);
    QCoro::waitFor(probe.completeContinuationAfterDrain(AppLanguage::en, true));
    // A missing duration reads as -1 and fails the comparison instead of reading an empty
    // optional.
    EXPECT_DOUBLE_EQ(loaded(store).durationSeconds.value_or(-1), context.baseDurationSeconds);
}

TEST_F(StopAndContinuationTest, aBlankTranscriptFileAfterTheCloseKeepsTheScreenText)
{
    const Store store = finishedSession();
    bindContinuation(probe, store);
    test::owners(viewModel).transcript().textTaken(QStringLiteral("屏幕上的文字"));
    // The close reads the transcript the user should see; a blank one there
    // must not wipe the screen.
    writeBytes(store.pendingEditedRawURL(), " \n ");
    QCoro::waitFor(probe.completeContinuationAfterDrain(AppLanguage::en, true));
    // These three assertions make sure the close succeeded and the preferred file really is blank.
    // Otherwise the last check could pass without having met the blank file.
    ASSERT_FALSE(probe.continuation());
    const auto shown = readText(Store::preferredRawURL(store.directory()));
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->trimmed().isEmpty());
    EXPECT_EQ(viewModel.rawText(), QStringLiteral("屏幕上的文字"));
}

// The batch is accumulated plus running time minus the base, and never below zero. With a base of
// 600 the cases give 600 + 20 - 600 = 20, 605 + 0 - 600 = 5, and 0 + 10 - 600 = -590, which
// becomes 0.
TEST_F(StopAndContinuationTest, theCheckpointRecordsOnlyTheAudioSinceTheContinuationBegan)
{
    struct Case {
        double accumulated;
        int runSeconds;
        double batch;
    };
    const Store store = finishedSession();
    const auto context = bindContinuation(probe, store);
    const std::vector<Case> cases { { context.baseDurationSeconds, 20, 20 },
        { context.baseDurationSeconds + 5, 0, 5 }, { 0, 10, 0 } };
    for (const Case& c : cases) {
        probe.setElapsedAccumulatedBeforeRun(c.accumulated);
        // No start time means that no run is in progress, so only the accumulated seconds count.
        // The clock is moved after this is set, which makes the run exactly runSeconds long.
        probe.setRecordingStartedAt(c.runSeconds > 0 ? std::optional(clock.monotonicNow()) : std::nullopt);
        probe.setLiveCaptureEndedAt(utc(2026, 1, 2, 5));
        clock.advance(std::chrono::seconds(c.runSeconds));
        // A segment flush checkpoints the journal before it writes.
        probe.setPendingSegments({ segment(context.nextSegmentIndex + 1, QStringLiteral("再来")) }, store);
        QCoro::waitFor(probe.segments().flushLiveSegmentPersists());
        // With a store given, the flush writes the segment and leaves nothing pending, so the
        // journal read next comes from a flush that went through.
        EXPECT_EQ(probe.pendingSegmentCount(), 0);
        const auto journal = Store::ContinuationJournal::decode(readBytes(store.continuationJournalURL()));
        ASSERT_TRUE(journal);
        EXPECT_DOUBLE_EQ(journal->batchDurationSeconds, c.batch) << c.accumulated << "+" << c.runSeconds;
        EXPECT_EQ(journal->captureEndedAt, utc(2026, 1, 2, 5));
    }
}

} // namespace
} // namespace velmora::test
