/*
 * Exercises the quit sequence of GracefulQuitController against a fake short dictation, a fake
 * long session and service callbacks that write into one ordered log, so a test can compare whole
 * sequences of steps. A request is answered at once, refused, or deferred to a teardown that polls
 * the fakes until their pending work is gone. Tests hold the teardown open by setting flags, move
 * a fake clock to reach its deadlines, and call settle() so that queued work runs before they look
 * at the log. The last two tests read the same bindings through the records root guard.
 */
#include "VelmoraTrovik/app/GracefulQuitController.h"

#include "VelmoraTrovik/app/GracefulQuitAlerts.h"
#include "VelmoraTrovik/app/LongSessionBindings.h"
#include "VelmoraTrovik/app/RecordsRootActivityProbe.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "../dictation/StandaloneViewModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <mutex>

using namespace velmora;
using namespace std::chrono_literals;
using Reply = GracefulQuitController::TerminateReply;
using Choice = GracefulQuitController::PendingQuitChoice;

namespace {

// Every step the quit takes, in order, from any thread.
class EventLog {
public:
    void add(const QString& event)
    {
        // Service callbacks can arrive from pool threads, so the list is changed under the lock
        // alone.
        std::lock_guard lock(m_mutex);
        m_events << event;
    }
    QStringList events() const
    {
        // Returns a copy made under the lock. count() and indexOf() search such a copy and must
        // not lock themselves, as std::mutex cannot be taken twice by one thread.
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    int count(const QString& event) const { return events().count(event); }
    qsizetype indexOf(const QString& event) const { return events().indexOf(event); }

private:
    mutable std::mutex m_mutex;
    QStringList m_events;
};

// Stands in for the dictation side of the quit. The public fields are the answers of the overrides
// below, so a test changes what the controller sees just by assigning to them, even while a
// teardown is waiting.
class FakeShortDictation final : public GracefulQuitController::ShortDictation {
public:
    // The log is held by reference and has to outlive the fake.
    explicit FakeShortDictation(EventLog& log) : m_log(log) { }

    SessionStatus state = SessionStatus::idle;
    bool preparing = false;
    bool finalizing = false;
    bool structuring = false;
    bool openWork = false;
    bool pendingDelivery = false;
    std::optional<DeliverySessionToken> token;
    bool suppressStopOutput = false;
    bool quitPending = false;

    SessionStatus recordingState() const override { return state; }
    bool isPreparingRecording() const override { return preparing; }
    bool isFinalizingDeliverable() const override { return finalizing; }
    bool isStructuring() const override { return structuring; }
    bool hasOpenShortDeliveryWork() const override { return openWork; }
    bool hasPendingShortDelivery() const override { return pendingDelivery; }
    std::optional<DeliverySessionToken> deliverySessionToken() const override { return token; }
    bool suppressAutomaticStopOutputHandling() const override { return suppressStopOutput; }
    void setIsQuitPending(bool pending) override { quitPending = pending; }
    bool isQuitPending() const override { return quitPending; }
    bool isAttached() const override { return true; }
    QCoro::Task<> stopRecording() override
    {
        // Stopping completes without suspending and ends both reasons to stop, the state and the
        // preparing flag. The token stays, so a delivery can still be pending after the recording
        // has stopped.
        m_log.add("stopShort");
        state = SessionStatus::stopped;
        preparing = false;
        co_return;
    }
    void markSessionCaptureAborted() override
    {
        // Dropping the token is what takes the pending delivery away: from here on there is no
        // session left to ask about.
        m_log.add("captureAborted");
        token.reset();
    }

private:
    EventLog& m_log;
};

// Stands in for the long session. It never leaves a phase on its own; a phase changes when a test
// assigns it or when the close hook finds phaseAfterClose set.
class FakeLongSession final : public GracefulQuitController::LongSession {
public:
    explicit FakeLongSession(EventLog& log) : m_log(log) { }

    bool pendingFileTranscription = false;
    bool pendingContinuationSave = false;
    bool liveCaptureResources = false;
    bool pendingSegmentWrites = false;
    bool pendingRecordsRootWork = false;
    LongSessionPhase currentPhase = LongSessionPhase::idle;
    // The phase the quit hook leaves behind.
    std::optional<LongSessionPhase> phaseAfterClose;

    bool hasPendingFileTranscription() const override { return pendingFileTranscription; }
    bool hasPendingContinuationSave() const override { return pendingContinuationSave; }
    bool hasUnwrittenRecordsWithoutCapture() const override
    {
        // Pending writes count here after capture has let go of its resources. With both flags
        // true the answer is false, and it turns true as soon as the close hook clears
        // liveCaptureResources.
        return pendingSegmentWrites && !liveCaptureResources;
    }
    bool hasPendingBackgroundAnalysisWork() const override { return false; }
    LongSessionPhase phase() const override { return currentPhase; }
    bool hasPendingRecordsRootWork() const override { return pendingRecordsRootWork; }
    bool isAttached() const override { return true; }
    QCoro::Task<> handleWindowWillClose(bool isApplicationQuit) override
    {
        // The two spellings let a test prove that the controller passed the application-quit flag
        // and did not report an ordinary window close.
        m_log.add(isApplicationQuit ? "closeLong(quit)" : "closeLong");
        // Closing ends the file transcription and the capture, but leaves the continuation save
        // and the segment writes as they are, so a test can keep the teardown waiting on those.
        pendingFileTranscription = false;
        liveCaptureResources = false;
        // Without a set value the phase stays as it was, which is how a session that starts in
        // draining keeps draining.
        if (phaseAfterClose)
            currentPhase = *phaseAfterClose;
        co_return;
    }
    void cancelRecordArchiveMonitoring() override { m_log.add("cancelArchiveMonitoring"); }

private:
    EventLog& m_log;
};

class GracefulQuitTest : public ::testing::Test {
protected:
    GracefulQuitTest()
    {
        // Each service records its name in the log, and the lambdas read the fixture's fields when
        // they are called. A test can therefore flip warmBusy or automaticDeliveryPending in the
        // middle of a teardown and the next poll sees it.
        GracefulQuitController::Services s;
        s.notificationCenter = &center;
        s.warmRecognizerBusy = [this] { return warmBusy; };
        s.beginWarmRecognizerEviction = [this] { log.add("beginWarmEviction"); };
        s.stopRecognizerProcesses = [this] { log.add("stopRecognizers"); };
        // The awaited eviction finishes at once and clears warmBusy, while
        // beginWarmRecognizerEviction above leaves the flag alone. The separate log names show
        // which of the two a path has used.
        s.evictWarmRecognizerAndWait = [this]() -> QCoro::Task<> {
            log.add("evictWarmAndWait");
            warmBusy = false;
            co_return;
        };
        s.flushSampleJournal = [this] { log.add("flushSample"); };
        // The deferred teardown uses this awaited flush; the immediate quit and the last call
        // before exit use the synchronous one above. Separate names keep the two paths apart in
        // the log.
        s.flushSampleJournalAsync = [this]() -> QCoro::Task<> {
            log.add("flushSampleAsync");
            co_return;
        };
        s.flushShortRecordOutbox = [this] { log.add("flushOutbox"); };
        s.flushLongRecordSubmitter = [this] { log.add("flushSubmitter"); };
        s.hasPendingAutomaticDelivery
            = [this](const DeliverySessionToken&) { return automaticDeliveryPending; };
        s.relinquishHotKeyOwnership = [this] { log.add("relinquish"); };
        // Keeps the time limit given to the daemons, which differs between a user's quit and one
        // from the system.
        s.shutdownManagedDaemons = [this](Clock::Duration killAfter) {
            log.add("shutdownDaemons");
            lastKillAfter = killAfter;
        };
        s.reapManagedDaemons = [this] { log.add("reapDaemons"); };
        controller = std::make_unique<GracefulQuitController>(clock, std::move(s));
        controller->bind(
            shortSide, [this] { log.add("detachStatusBar"); }, longSide);
        // Takes the place of the pending-quit alert. The coroutine stays suspended until answer()
        // fulfils the copy kept in pendingAnswer, so the question is open for as long as a test
        // wants; choicesAsked tells how often it was put.
        controller->pendingQuitChoiceHandler = [this]() -> QCoro::Task<Choice> {
            ++choicesAsked;
            OneShot<Choice> answer;
            pendingAnswer = answer;
            const Choice choice = co_await answer.wait();
            co_return choice;
        };
        // The notification goes into the same log as the service calls, so its place among them
        // can be checked.
        observation = center.addObserver(GracefulQuitController::willFlushForQuitNotification(), &receiver,
            [this](const Notification&) { log.add("willFlush"); });
    }

    ~GracefulQuitTest() override
    {
        // A teardown cut short wakes from its sleep on a later turn, and that
        // wake still talks to the clock.
        controller.reset();
        // An alert nobody answered would keep its wait open past the test.
        if (pendingAnswer)
            pendingAnswer->fulfil(Choice::keepWaiting);
        settle();
    }

    // Lets queued work and thread-pool hops finish: done once the pool has
    // been idle for several turns of the event loop in a row.
    static void settle()
    {
        // One idle moment proves little, as a pool task may post an event whose handler starts
        // another task. Any turn with an active pool thread sets the count back to 0: nine idle
        // turns followed by a busy one need ten more.
        int idleTurns = 0;
        // ASSERT_TRUE returns from this helper alone; a timeout marks the test as failed, but the
        // calling test goes on.
        ASSERT_TRUE(test::waitUntil([&] {
            idleTurns = QThreadPool::globalInstance()->activeThreadCount() == 0 ? idleTurns + 1 : 0;
            return idleTurns >= 10;
        }));
    }

    // Moves the clock in the teardown's 20 ms steps.
    void advance(Clock::Duration by)
    {
        const auto step = std::chrono::milliseconds(20);
        // Events run between the steps so that a poll that wakes can begin its next sleep before
        // the clock moves again. advance(200ms) makes ten steps, and 50 ms would be split into 20,
        // 20 and 10.
        for (Clock::Duration done {}; done < by; done += step) {
            clock.advance(std::min<Clock::Duration>(step, by - done));
            QCoreApplication::processEvents();
        }
        settle();
    }

    void answer(Choice choice)
    {
        // Answering without an open question is an error in the test itself, so it is reported
        // here and nothing is fulfilled.
        ASSERT_TRUE(pendingAnswer.has_value());
        pendingAnswer->fulfil(choice);
        // Forgetting the answered question keeps the destructor from fulfilling it again, and
        // makes a second answer() fail unless a new question has been asked.
        pendingAnswer.reset();
        settle();
    }

    // The order of these members matters. The fakes take log in their initialisers, so it comes
    // before them, and members are destroyed in reverse, so whatever the callbacks reach outlives
    // the controller declared last.
    test::FakeClock clock;
    NotificationCenter center;
    QObject receiver;
    NotificationObservation observation;
    EventLog log;
    std::shared_ptr<FakeShortDictation> shortSide = std::make_shared<FakeShortDictation>(log);
    std::shared_ptr<FakeLongSession> longSide = std::make_shared<FakeLongSession>(log);
    // Both flags are plain inputs for the services; they are read at each call and not copied when
    // the controller is built.
    bool warmBusy = false;
    bool automaticDeliveryPending = false;
    Clock::Duration lastKillAfter {};
    int choicesAsked = 0;
    // Holds a value while the pending-quit question is open and is empty otherwise.
    std::optional<OneShot<Choice>> pendingAnswer;
    std::unique_ptr<GracefulQuitController> controller;
};

} // namespace

TEST(GracefulQuitPolicyTest, ConfirmsOnlyWhileSomethingRecords)
{
    // Six states times eight phases make 48 pairs. Three states and six phases are quiet, so 18
    // pairs quit without a question and the other 30 must ask.
    for (SessionStatus s : { SessionStatus::idle, SessionStatus::waitingForDevice, SessionStatus::active,
             SessionStatus::rebuilding, SessionStatus::stopped, SessionStatus::error }) {
        for (LongSessionPhase p : { LongSessionPhase::idle, LongSessionPhase::recording,
                 LongSessionPhase::paused, LongSessionPhase::draining, LongSessionPhase::completed,
                 LongSessionPhase::incomplete, LongSessionPhase::failed, LongSessionPhase::cancelled }) {
            // Waiting for a device and rebuilding count as live, since the user has a dictation
            // under way although no sound may be arriving.
            const bool shortLive = s == SessionStatus::waitingForDevice || s == SessionStatus::active
                || s == SessionStatus::rebuilding;
            // Draining is left out: the recording is over and what remains is pending work, which
            // defers a quit without asking about it.
            const bool longLive = p == LongSessionPhase::recording || p == LongSessionPhase::paused;
            EXPECT_EQ(GracefulQuitPolicy::shouldConfirmBeforeQuit(s, p), shortLive || longLive)
                << toString(s).toStdString() << " " << toString(p).toStdString();
        }
    }
}

// Runs each row through a controller of its own, then compares the reply with the flags and the
// log. Recording leads to a question, other open work defers the quit without one, and with
// neither the quit is immediate.
TEST_F(GracefulQuitTest, DecisionTableOverShortStateAndPendingWork)
{
    struct Case {
        const char* name;
        std::function<void(FakeShortDictation&, FakeLongSession&, bool& warm)> setUp;
        // What the confirmation returns if it is asked. In rows that expect no question the value
        // has no effect, and expectConfirmation catches a question that should not have come.
        bool confirmAnswer;
        bool expectConfirmation;
        Reply expected;
    };
    // A random token is enough, because the row tests whether a token is present and not which one
    // it is.
    const DeliverySessionToken token { QUuid::createUuid() };
    const std::vector<Case> cases {
        { "nothing running", [](auto&, auto&, bool&) {}, true, false, Reply::terminateNow },
        { "short active, user cancels", [](auto& s, auto&, bool&) { s.state = SessionStatus::active; }, false,
            true, Reply::terminateCancel },
        { "short active, user quits", [](auto& s, auto&, bool&) { s.state = SessionStatus::active; }, true,
            true, Reply::terminateLater },
        { "short waiting for device",
            [](auto& s, auto&, bool&) { s.state = SessionStatus::waitingForDevice; }, false, true,
            Reply::terminateCancel },
        { "short rebuilding", [](auto& s, auto&, bool&) { s.state = SessionStatus::rebuilding; }, true, true,
            Reply::terminateLater },
        { "short stopped, delivery pending",
            [](auto& s, auto&, bool&) {
                // A stopped recording needs no question, yet its result has not been delivered, so
                // the reply is to quit later.
                s.state = SessionStatus::stopped;
                s.pendingDelivery = true;
            },
            true, false, Reply::terminateLater },
        { "short in error, nothing pending", [](auto& s, auto&, bool&) { s.state = SessionStatus::error; },
            true, false, Reply::terminateNow },
        { "delivery token only", [token](auto& s, auto&, bool&) { s.token = token; }, true, false,
            Reply::terminateLater },
        { "warm recogniser pooled", [](auto&, auto&, bool& warm) { warm = true; }, true, false,
            Reply::terminateLater },
        { "long recording, user cancels",
            [](auto&, auto& l, bool&) { l.currentPhase = LongSessionPhase::recording; }, false, true,
            Reply::terminateCancel },
        { "long paused, user quits", [](auto&, auto& l, bool&) { l.currentPhase = LongSessionPhase::paused; },
            true, true, Reply::terminateLater },
        { "long draining", [](auto&, auto& l, bool&) { l.currentPhase = LongSessionPhase::draining; }, false,
            false, Reply::terminateLater },
        { "long completed, continuation save pending",
            [](auto&, auto& l, bool&) {
                l.currentPhase = LongSessionPhase::failed;
                l.pendingContinuationSave = true;
            },
            false, false, Reply::terminateLater },
        { "long file transcription pending", [](auto&, auto& l, bool&) { l.pendingFileTranscription = true; },
            false, false, Reply::terminateLater },
        { "segment writes after capture let go", [](auto&, auto& l, bool&) { l.pendingSegmentWrites = true; },
            false, false, Reply::terminateLater },
        { "segment writes while capture holds resources",
            [](auto&, auto& l, bool&) {
                // With capture still holding its resources the fake reports no unwritten records,
                // and the phase is idle, so nothing is left to wait for. The row above differs in
                // that one flag and gets terminateLater.
                l.pendingSegmentWrites = true;
                l.liveCaptureResources = true;
            },
            false, false, Reply::terminateNow },
        { "long completed, nothing pending",
            [](auto&, auto& l, bool&) { l.currentPhase = LongSessionPhase::completed; }, false, false,
            Reply::terminateNow },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Log, fakes and controller are new for each row, so counts start at zero and no approval
        // carries over. The fixture's clock and notification center are shared.
        EventLog caseLog;
        auto s = std::make_shared<FakeShortDictation>(caseLog);
        auto l = std::make_shared<FakeLongSession>(caseLog);
        bool warm = false;
        c.setUp(*s, *l, warm);
        // Some services are left as the struct initialises them, so the rows also show that the
        // controller copes without them.
        GracefulQuitController::Services services;
        services.notificationCenter = &center;
        services.warmRecognizerBusy = [&warm] { return warm; };
        services.shutdownManagedDaemons = [&caseLog](Clock::Duration) { caseLog.add("shutdownDaemons"); };
        services.flushSampleJournal = [&caseLog] { caseLog.add("flushSample"); };
        services.flushShortRecordOutbox = [] {};
        services.hasPendingAutomaticDelivery = [](const DeliverySessionToken&) { return false; };
        GracefulQuitController quit(clock, services);
        quit.bind(s, {}, l);
        int confirmations = 0;
        // A handler that answers directly lets a refusal come back as terminateCancel from the
        // same call. The real alert cannot do that and replies later by signal.
        quit.confirmHandler = [&] {
            ++confirmations;
            return c.confirmAnswer;
        };
        const Reply reply = quit.handleShouldTerminate();
        EXPECT_EQ(reply, c.expected);
        EXPECT_EQ(confirmations, c.expectConfirmation ? 1 : 0);
        // The three replies leave three distinct states: now means approved and not running, later
        // means running and not yet approved, cancel means neither. The dictation is told of a
        // pending quit in the first two.
        EXPECT_EQ(s->quitPending, reply != Reply::terminateCancel);
        EXPECT_EQ(quit.isRunning(), reply == Reply::terminateLater);
        EXPECT_EQ(quit.allowTerminate(), reply == Reply::terminateNow);
        // Only the immediate path flushes and shuts down before answering.
        EXPECT_EQ(caseLog.count("flushSample"), reply == Reply::terminateNow ? 1 : 0);
        EXPECT_EQ(caseLog.count("shutdownDaemons"), reply == Reply::terminateNow ? 1 : 0);
        quit.bind(nullptr, {}, nullptr); // drop the fakes before they go
        // Work queued by a deferred reply gets its turns here, while the locals that its callbacks
        // hold by reference still exist.
        settle();
    }
}

TEST_F(GracefulQuitTest, AnImmediateQuitDiscardsAPreparedUpdateOnlyWithoutAHandOff)
{
    for (const bool handOff : { false, true }) {
        SCOPED_TRACE(handOff ? "hand-off pending" : "no hand-off");
        EventLog caseLog;
        GracefulQuitController::Services services;
        services.notificationCenter = &center;
        services.hasPendingAutomaticDelivery = [](const DeliverySessionToken&) { return false; };
        // This service is the one that logs here; the flushes are left out because the test looks
        // only at the fate of the prepared update.
        services.discardUncommittedPreparedUpdate = [&caseLog] { caseLog.add("discardUpdate"); };
        GracefulQuitController quit(clock, services);
        if (handOff) {
            // A hand-off is a pair of callbacks, the launch first and the cleanup second. Here the
            // launch succeeds and the cleanup does nothing.
            quit.setPendingUpdateHandoff(GracefulQuitController::PendingUpdateHandoff {
                [&caseLog] {
                    caseLog.add("launchInstaller");
                    return Result<void> {};
                },
                [] {} });
        }
        EXPECT_EQ(quit.handleShouldTerminate(), Reply::terminateNow);
        // Without a hand-off the prepared update is thrown away once; with one it must be kept, as
        // the launched installer is going to work with it.
        EXPECT_EQ(caseLog.count("discardUpdate"), handOff ? 0 : 1);
        settle();
    }
}

TEST_F(GracefulQuitTest, ImmediateQuitFlushesOnceAndLaterRequestsPassStraightThrough)
{
    int resolved = 0;
    // Both signals feed one counter that has to stay at 0. An immediate quit is answered by the
    // return value, and a signal as well would answer the caller twice.
    QObject::connect(controller.get(), &GracefulQuitController::quitResolved, [&](bool) { ++resolved; });
    QObject::connect(controller.get(), &GracefulQuitController::teardownCompleted, [&] { ++resolved; });

    EXPECT_EQ(controller->handleShouldTerminate(), Reply::terminateNow);
    // The immediate path uses the synchronous flushes and reaches the status bar last. No eviction
    // appears, since warmBusy is false.
    EXPECT_EQ(log.events(),
        (QStringList { "willFlush", "flushSample", "flushOutbox", "flushSubmitter", "shutdownDaemons",
            "cancelArchiveMonitoring", "detachStatusBar" }));
    // A user's quit gives the daemons 15 seconds before they are killed; a system quit gives them
    // 2.
    EXPECT_EQ(lastKillAfter, 15s);
    EXPECT_EQ(resolved, 0);

    // The first call has already approved the quit, so the second returns the same reply without
    // flushing again.
    EXPECT_EQ(controller->handleShouldTerminate(), Reply::terminateNow);
    EXPECT_EQ(log.count("willFlush"), 1);
}

// Opens every kind of wait at once and removes them one by one, checking at each stage that the
// flush has not started early.
TEST_F(GracefulQuitTest, TeardownRunsInOrderAndFlushesOnlyAfterEverythingDrained)
{
    test::LogCapture logs;
    shortSide->preparing = true; // armed, state still idle
    longSide->currentPhase = LongSessionPhase::recording;
    longSide->liveCaptureResources = true;
    // The close hook moves the session from recording to draining, so closing it is not enough to
    // end the wait.
    longSide->phaseAfterClose = LongSessionPhase::draining;
    shortSide->token = DeliverySessionToken { QUuid::createUuid() };
    // The token alone does not hold the quit up here: the controller asks the automatic delivery
    // about it, and this flag is the answer.
    automaticDeliveryPending = true;
    warmBusy = true;
    controller->confirmHandler = [] { return true; };
    QSignalSpy replies(controller.get(), &GracefulQuitController::terminationReplied);

    // The teardown starts on a later turn, so the log is still empty right after the call. A
    // caller that has not had its answer yet must not see side effects.
    ASSERT_EQ(controller->handleShouldTerminate(), Reply::terminateLater);
    EXPECT_TRUE(log.events().isEmpty()) << "nothing runs before the caller is answered";
    settle();
    // The stop steps run in the first turns without any movement of the clock. The hotkey claim is
    // given up after the dictation has stopped and before the long session is closed.
    EXPECT_EQ(log.events(), (QStringList { "stopShort", "relinquish", "closeLong(quit)" }));
    EXPECT_TRUE(logs.contains("GracefulQuit: stopping short dictation before quit"));
    EXPECT_TRUE(logs.contains("GracefulQuit: stopping long session before quit phase=recording"));

    // Still draining: the flush waits.
    advance(200ms);
    EXPECT_EQ(log.count("willFlush"), 0);
    // One of the two waits ends here. The delivery flag is still set, so another 100 ms must pass
    // without a flush.
    longSide->currentPhase = LongSessionPhase::completed;
    advance(100ms);
    EXPECT_EQ(log.count("willFlush"), 0) << "the short delivery is still pending";
    automaticDeliveryPending = false;
    advance(100ms);
    ASSERT_TRUE(test::waitUntil([&] { return replies.count() == 1; }));

    // The recogniser is evicted before the journals are flushed, and the daemons are shut down
    // after that, so nothing that might still produce or need data outlives the step that saves
    // it.
    EXPECT_EQ(log.events(),
        (QStringList { "stopShort", "relinquish", "closeLong(quit)", "willFlush", "evictWarmAndWait",
            "flushSampleAsync", "flushOutbox", "flushSubmitter", "shutdownDaemons", "cancelArchiveMonitoring",
            "detachStatusBar" }));
    EXPECT_TRUE(logs.contains("GracefulQuit: teardown complete"));
    ASSERT_EQ(replies.count(), 1);
    EXPECT_TRUE(replies.at(0).at(0).toBool());
    EXPECT_TRUE(controller->allowTerminate());
    EXPECT_FALSE(controller->isRunning());
    // The pending mark stays on after approval, as the process is on its way out; it is cleared
    // when a quit is cancelled or the controller is bound again.
    EXPECT_TRUE(shortSide->quitPending);
    // The clock has moved 400 ms in all, far short of the 15 second window, so nobody has been
    // asked.
    EXPECT_EQ(choicesAsked, 0);
}

TEST_F(GracefulQuitTest, TeardownStepsThatHaveNothingToDoAreSkipped)
{
    // A stop handled elsewhere keeps the hotkey flow's claim; a finished long
    // session is not closed again.
    shortSide->state = SessionStatus::active;
    // With automatic stop output suppressed the controller still stops the dictation but leaves
    // the hotkey ownership alone, unlike in the ordered teardown above where the flag is false.
    shortSide->suppressStopOutput = true;
    longSide->currentPhase = LongSessionPhase::completed;
    controller->confirmHandler = [] { return true; };
    test::LogCapture logs;
    ASSERT_EQ(controller->handleShouldTerminate(), Reply::terminateLater);
    ASSERT_TRUE(test::waitUntil([&] { return controller->allowTerminate(); }));
    EXPECT_EQ(log.count("stopShort"), 1);
    EXPECT_EQ(log.count("relinquish"), 0);
    EXPECT_EQ(log.count("closeLong(quit)"), 0);
    EXPECT_FALSE(logs.contains("stopping long session"));
    EXPECT_TRUE(controller->allowTerminate());
}

TEST_F(GracefulQuitTest, LongSessionWithPendingContinuationSaveIsClosedAndWaitedFor)
{
    longSide->currentPhase = LongSessionPhase::failed;
    // A failed phase has nothing left to record, but the pending save makes the controller close
    // the session anyway. The fake's close does not clear this flag, so the teardown has to wait
    // for it.
    longSide->pendingContinuationSave = true;
    ASSERT_EQ(controller->handleShouldTerminate(), Reply::terminateLater);
    settle();
    EXPECT_EQ(log.events(), (QStringList { "closeLong(quit)" }));
    advance(500ms);
    EXPECT_EQ(log.count("willFlush"), 0);
    longSide->pendingContinuationSave = false;
    // Two clock steps are enough for the next poll to notice that the save is done and go on to
    // the flush.
    advance(40ms);
    EXPECT_EQ(log.count("willFlush"), 1);
    EXPECT_TRUE(test::waitUntil([&] { return controller->allowTerminate(); }));
}

TEST_F(GracefulQuitTest, FlushHandlerReplacesTheDefaultFlushes)
{
    warmBusy = true;
    // The handler takes the place of the sample, outbox and submitter flushes and nothing else:
    // the notification and the eviction still come before it, and the daemon shutdown after it.
    controller->flushHandler = [this]() -> QCoro::Task<> {
        log.add("customFlush");
        co_return;
    };
    ASSERT_EQ(controller->handleShouldTerminate(), Reply::terminateLater);
    settle();
    EXPECT_EQ(log.events(),
        (QStringList { "willFlush", "evictWarmAndWait", "customFlush", "shutdownDaemons",
            "cancelArchiveMonitoring", "detachStatusBar" }));
}

// Follows one teardown that cannot finish through two questions, then lets it finish while the
// second is still open.
TEST_F(GracefulQuitTest, WatchdogAsksAfterTheWindowAndAgainAfterKeepWaiting)
{
    longSide->currentPhase = LongSessionPhase::draining; // never drains by itself
    QSignalSpy replies(controller.get(), &GracefulQuitController::terminationReplied);
    ASSERT_EQ(controller->handleShouldTerminate(), Reply::terminateLater);
    settle();

    // The window is 15 seconds. 14990 ms must stay silent and the next 10 ms reach the limit
    // exactly, which fixes the boundary from both sides.
    clock.advance(14990ms);
    settle();
    EXPECT_EQ(choicesAsked, 0);
    clock.advance(10ms);
    settle();
    EXPECT_EQ(choicesAsked, 1);
    EXPECT_TRUE(controller->isAwaitingChoice());

    // A second request while the alert is up changes nothing.
    EXPECT_EQ(controller->handleShouldTerminate(), Reply::terminateLater);
    EXPECT_EQ(choicesAsked, 1);

    // Keep Waiting starts a full new window from this point: again nothing happens at 14990 ms,
    // and the question returns 10 ms later.
    answer(Choice::keepWaiting);
    clock.advance(14990ms);
    settle();
    EXPECT_EQ(choicesAsked, 1);
    clock.advance(10ms);
    settle();
    EXPECT_EQ(choicesAsked, 2);

    // The teardown ends while the alert is up: Keep Waiting then quits at once.
    longSide->currentPhase = LongSessionPhase::completed;
    advance(40ms);
    // The teardown goes on behind the open question and does its flushes. Its reply is held back
    // until the question is answered, so the replies stay at 0.
    ASSERT_TRUE(test::waitUntil([&] { return log.count("flushSubmitter") == 1; }));
    settle();
    EXPECT_EQ(replies.count(), 0);
    EXPECT_EQ(log.count("willFlush"), 1);
    answer(Choice::keepWaiting);
    // One answer gives one reply. The work is already done, so Keep Waiting opens no new window
    // and choicesAsked stays at 2.
    ASSERT_EQ(replies.count(), 1);
    EXPECT_TRUE(replies.at(0).at(0).toBool());
    EXPECT_EQ(choicesAsked, 2);
}

TEST_F(GracefulQuitTest, ZeroWatchdogStillWaitsFiftyMilliseconds)
{
    // A window of zero is raised to a floor of 50 ms, which the steps of 49 and 1 ms below pin
    // down.
    controller->teardownWatchdogSeconds = 0;
    longSide->currentPhase = LongSessionPhase::draining;
    ASSERT_EQ(controller->handleShouldTerminate(), Reply::terminateLater);
    settle();
    clock.advance(49ms);
    settle();
    EXPECT_EQ(choicesAsked, 0);
    clock.advance(1ms);
    settle();
    EXPECT_EQ(choicesAsked, 1);
}

TEST_F(GracefulQuitTest, CancelQuitStopsTheTeardownAndUndoesTheUpdateHandoff)
{
    // The two counters tell the outcomes apart: a cancelled quit must clean the hand-off up once
    // and must not launch it.
    int cleanups = 0;
    int launches = 0;
    controller->setPendingUpdateHandoff(GracefulQuitController::PendingUpdateHandoff { [&]() -> Result<void> {
                                                                                          ++launches;
                                                                                          return {};
                                                                                      },
        [&] { ++cleanups; } });
    // Starts as true, so the false checked later can come only from the signal.
    bool resolvedWith = true;
    QObject::connect(
        controller.get(), &GracefulQuitController::quitResolved, [&](bool quit) { resolvedWith = quit; });
    QSignalSpy replies(controller.get(), &GracefulQuitController::terminationReplied);
    longSide->currentPhase = LongSessionPhase::draining;
    ASSERT_EQ(controller->handleShouldTerminate(), Reply::terminateLater);
    settle();
    EXPECT_TRUE(shortSide->quitPending);
    clock.advance(15s);
    settle();
    answer(Choice::cancelQuit);

    // Cancelling takes everything back: the run ends, no approval is left, the dictation loses its
    // pending mark and the hand-off is gone. The caller hears of it as a reply of false.
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(controller->allowTerminate());
    EXPECT_FALSE(shortSide->quitPending);
    EXPECT_FALSE(resolvedWith);
    ASSERT_EQ(replies.count(), 1);
    EXPECT_FALSE(replies.at(0).at(0).toBool());
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(launches, 0);
    EXPECT_FALSE(controller->pendingUpdateHandoff().has_value());

    // The cancelled teardown never reaches its flush, even once the session drains.
    longSide->currentPhase = LongSessionPhase::completed;
    advance(100ms);
    EXPECT_EQ(log.count("willFlush"), 0);
    EXPECT_EQ(log.count("shutdownDaemons"), 0);
    EXPECT_EQ(log.count("detachStatusBar"), 0);

    // A new quit starts afresh; with everything drained it is immediate.
    EXPECT_EQ(controller->handleShouldTerminate(), Reply::terminateNow);
    // The one notification belongs to the new quit, as the count was still 0 just before it.
    EXPECT_EQ(log.count("willFlush"), 1);
}

TEST_F(GracefulQuitTest, DiscardAndQuitAbortsCaptureAndSkipsTheFinalFlush)
{
    // Token and flag together make a delivery that cannot complete, so Discard is the way this
    // quit gets out.
    shortSide->token = DeliverySessionToken { QUuid::createUuid() };
    automaticDeliveryPending = true; // never finishes
    ASSERT_EQ(controller->handleShouldTerminate(), Reply::terminateLater);
    settle();
    clock.advance(15s);
    settle();
    answer(Choice::discardAndQuit);
    EXPECT_TRUE(controller->discardedPendingResult());
    EXPECT_TRUE(controller->allowTerminate());
    // Giving the capture up clears the token. The notification that asks open work to save is not
    // sent, since the user has chosen to lose the result.
    EXPECT_EQ(log.count("captureAborted"), 1);
    EXPECT_EQ(log.count("willFlush"), 0);

    // The count is taken after the decision, so the comparison proves that the last call before
    // exit adds no flush of its own.
    const int flushesBefore = log.count("flushSample");
    controller->handleWillTerminate();
    EXPECT_EQ(log.count("flushSample"), flushesBefore);
    EXPECT_EQ(log.count("flushOutbox"), 0);
    // Even with the flushes skipped, the last call still starts the eviction, shuts the daemons
    // down again and reaps them.
    EXPECT_EQ(log.count("beginWarmEviction"), 1);
    EXPECT_EQ(log.count("shutdownDaemons"), 2); // at resolution and again at the end
    EXPECT_EQ(log.count("reapDaemons"), 1);
    EXPECT_EQ(log.count("detachStatusBar"), 1) << "shutdown already removed the tray item";
}

TEST_F(GracefulQuitTest, WillTerminateWithoutApprovalFlushesAndDetaches)
{
    // The expected log has no customShutdown: on this path the daemon service is called directly,
    // even with a shutdown handler set.
    controller->shutdownHandler = [this] { log.add("customShutdown"); };
    controller->handleWillTerminate();
    // Without an earlier request there is no approval and no teardown behind this call, so it
    // flushes by itself. It uses the synchronous services, sends no notification and detaches the
    // status bar last.
    EXPECT_EQ(log.events(),
        (QStringList { "beginWarmEviction", "stopRecognizers", "flushSample", "flushOutbox", "flushSubmitter",
            "shutdownDaemons", "reapDaemons", "detachStatusBar" }));
}

TEST_F(GracefulQuitTest, UpdateHandoffIsLaunchedOnQuitAndCleanedUpWhenItFailsOrIsDeclined)
{
    struct Case {
        const char* name;
        // In the failing row the quit still goes ahead. The failed launch is logged and cleaned
        // up, and does not keep the application open.
        bool launchFails;
        bool declineConfirmation;
        int launches;
        int cleanups;
    };
    for (const Case& c : { Case { "installer starts", false, false, 1, 0 },
             Case { "installer fails", true, false, 1, 1 }, Case { "quit declined", false, true, 0, 1 } }) {
        SCOPED_TRACE(c.name);
        // Binding again clears the approval left by the row before; otherwise the next request
        // would pass straight through and launch nothing.
        controller->bind(shortSide, {}, longSide);
        shortSide->state = c.declineConfirmation ? SessionStatus::active : SessionStatus::idle;
        // The refusal matters in the last row alone, because an idle dictation leads to no
        // question.
        controller->confirmHandler = [] { return false; };
        int launches = 0;
        int cleanups = 0;
        controller->setPendingUpdateHandoff(GracefulQuitController::PendingUpdateHandoff {
            [&]() -> Result<void> {
                ++launches;
                if (c.launchFails)
                    return std::unexpected(Error(QStringLiteral("Test"), 1, LocalizedText { "x", "x", "x" }));
                return {};
            },
            [&] { ++cleanups; } });
        test::LogCapture logs;
        const Reply reply = controller->handleShouldTerminate();
        EXPECT_EQ(reply, c.declineConfirmation ? Reply::terminateCancel : Reply::terminateNow);
        EXPECT_EQ(launches, c.launches);
        EXPECT_EQ(cleanups, c.cleanups);
        EXPECT_EQ(logs.contains("GracefulQuit: failed to launch update helper: "), c.launchFails);
        // In all three outcomes the hand-off is used up, so a later quit cannot launch or clean it
        // a second time.
        EXPECT_FALSE(controller->pendingUpdateHandoff().has_value());
    }
}

// A hand-off that is never launched still owes its cleanup. Both ways of losing one are tried, a
// newer hand-off and a new binding, and each must run the cleanup of the lost one once.
TEST_F(GracefulQuitTest, ReplacingOrRebindingCleansUpAPendingHandoff)
{
    int firstCleanups = 0;
    int secondCleanups = 0;
    controller->setPendingUpdateHandoff(GracefulQuitController::PendingUpdateHandoff {
        [] { return Result<void> {}; }, [&] { ++firstCleanups; } });
    controller->setPendingUpdateHandoff(GracefulQuitController::PendingUpdateHandoff {
        [] { return Result<void> {}; }, [&] { ++secondCleanups; } });
    EXPECT_EQ(firstCleanups, 1);
    EXPECT_EQ(secondCleanups, 0);
    controller->bind(shortSide, {}, longSide);
    EXPECT_EQ(secondCleanups, 1);
    EXPECT_FALSE(controller->pendingUpdateHandoff().has_value());
}

TEST_F(GracefulQuitTest, PendingQuitAlertMapsItsButtonsAndKeysToChoices)
{
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> act;
        Choice expected;
    };
    // Returns an action that clicks the button with exactly this text. If no button matches,
    // nothing is clicked, the answers stay empty and the comparison below fails.
    auto buttonNamed = [](const char* text) {
        return [text](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QString::fromUtf8(text))
                    b->click();
        };
    };
    const Case cases[] {
        { "keep waiting", buttonNamed("繼續等待"), Choice::keepWaiting },
        { "cancel quit", buttonNamed("暫不結束"), Choice::cancelQuit },
        { "discard", buttonNamed("放棄結果並結束"), Choice::discardAndQuit },
        { "escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, Choice::cancelQuit },
        { "return", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, Choice::keepWaiting },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Choice> answers;
        // QPointer turns null when the box is deleted, which lets the test see that the alert
        // disposes of itself after an answer.
        QPointer<QMessageBox> box = GracefulQuitAlerts::showPendingQuit(
            AppLanguage::zhTW, [&](Choice choice) { answers.push_back(choice); });
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QString::fromUtf8("錄音結果仍在處理中"));
        EXPECT_TRUE(box->informativeText().startsWith(
            QString::fromUtf8("Velmora 正在等待辨識、整理、交付或儲存完成。")));
        EXPECT_EQ(box->defaultButton()->text(), QString::fromUtf8("繼續等待"));
        c.act(box);
        // The box is deleted through a posted event, and no event loop runs here to deliver it.
        // Without this call the pointer would still be set at the check below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Comparing the whole vector also catches a second answer, for example one from the button
        // and another from the closing of the box.
        EXPECT_EQ(answers, (std::vector<Choice> { c.expected }));
        EXPECT_TRUE(box.isNull());
    }
}

TEST_F(GracefulQuitTest, ConfirmationAlertDecidesWithoutBlockingTheCaller)
{
    // The alert takes its texts from the stored language, so the setting has to be in place before
    // the first request.
    ASSERT_TRUE(
        UserDefaults::standard().set(QStringLiteral("appLanguage"), QStringLiteral("zhCN")).has_value());
    struct Restore {
        // A destructor puts the setting back even when an ASSERT leaves the test early, so later
        // tests do not inherit the language.
        ~Restore() { (void)UserDefaults::standard().remove(QStringLiteral("appLanguage")); }
    } restore;
    shortSide->state = SessionStatus::active;
    QSignalSpy replies(controller.get(), &GracefulQuitController::terminationReplied);
    // Looks for a visible message box among the top-level windows, since the controller keeps its
    // alert to itself. Null means that none is up.
    auto findAlert = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                return box;
        return static_cast<QMessageBox*>(nullptr);
    };
    auto click = [](QMessageBox* box, const QString& text) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text)
                b->click();
        // Deleting the answered box at once keeps a following findAlert() from meeting it again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    // Cancel: the quit is declined and the dictation keeps running.
    ASSERT_EQ(controller->handleShouldTerminate(), Reply::terminateLater);
    // With no confirmHandler set the alert is shown and the call returns. terminateLater here
    // means that the decision is open, not that a teardown has begun.
    EXPECT_TRUE(controller->isConfirming());
    EXPECT_EQ(controller->handleShouldTerminate(), Reply::terminateLater) << "a second request adds no alert";
    QMessageBox* box = findAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString::fromUtf8("正在录音"));
    click(box, QString::fromUtf8("取消"));
    EXPECT_EQ(findAlert(), nullptr);
    // The request was answered with terminateLater, so the refusal has to come as a signal with
    // false; the recording has not been stopped.
    ASSERT_EQ(replies.count(), 1);
    EXPECT_FALSE(replies.at(0).at(0).toBool());
    EXPECT_FALSE(controller->isConfirming());
    EXPECT_FALSE(shortSide->quitPending);
    EXPECT_EQ(log.count("stopShort"), 0);

    // Quit: the deferred teardown starts.
    ASSERT_EQ(controller->handleShouldTerminate(), Reply::terminateLater);
    click(findAlert(), QString::fromUtf8("退出"));
    EXPECT_TRUE(controller->isRunning());
    // The second reply belongs to the second request, after its teardown has ended; the refusal is
    // still at index 0.
    ASSERT_TRUE(test::waitUntil([&] { return replies.count() == 2; }));
    EXPECT_TRUE(replies.at(1).at(0).toBool());
    EXPECT_EQ(log.count("stopShort"), 1);
}

// Binds a real view model by pointer in place of a fake and follows the pending mark and the
// recording state through it, even past its end.
TEST_F(GracefulQuitTest, TheRecordingViewModelIsBoundWeakly)
{
    auto dictation = std::make_unique<test::StandaloneViewModel>();
    RecordingViewModel* viewModel = &dictation->viewModel;
    controller->bind(viewModel, {}, nullptr);
    EXPECT_FALSE(viewModel->isQuitPending());
    EXPECT_EQ(controller->handleShouldTerminate(), Reply::terminateNow);
    EXPECT_TRUE(viewModel->isQuitPending());

    // The quit above was approved. Binding afresh takes back both the approval and the pending
    // mark, so the next request is judged anew.
    controller->bind(viewModel, {}, nullptr);
    EXPECT_FALSE(viewModel->isQuitPending());
    dictation->state.setRecordingState(SessionStatus::active);
    bool asked = false;
    controller->confirmHandler = [&] {
        asked = true;
        return false;
    };
    EXPECT_EQ(controller->handleShouldTerminate(), Reply::terminateCancel);
    EXPECT_TRUE(asked);

    // Once the view model is gone the quit sees an idle short dictation.
    dictation.reset();
    asked = false;
    EXPECT_EQ(controller->handleShouldTerminate(), Reply::terminateNow);
    EXPECT_FALSE(asked);
}

TEST_F(GracefulQuitTest, SystemQuitIsNeverConfirmed)
{
    struct Case {
        const char* name;
        SessionStatus shortState;
        LongSessionPhase longPhase;
        Reply expected;
    };
    const Case cases[] {
        { "short dictation recording", SessionStatus::active, LongSessionPhase::idle, Reply::terminateLater },
        { "short dictation waiting for its device", SessionStatus::waitingForDevice, LongSessionPhase::idle,
            Reply::terminateLater },
        { "long session recording", SessionStatus::idle, LongSessionPhase::recording, Reply::terminateLater },
        { "long session paused", SessionStatus::idle, LongSessionPhase::paused, Reply::terminateLater },
        { "nothing running", SessionStatus::idle, LongSessionPhase::idle, Reply::terminateNow },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row begins with a new binding, which clears an approval left by the row before; the
        // fakes themselves are shared and get their states below.
        controller->bind(
            shortSide, [this] { log.add("detachStatusBar"); }, longSide);
        shortSide->state = c.shortState;
        longSide->currentPhase = c.longPhase;
        int confirmations = 0;
        // The handler would refuse, so a quit that did ask would fail on the reply as well as on
        // the count.
        controller->confirmHandler = [&] {
            ++confirmations;
            return false;
        };
        EXPECT_EQ(controller->handleShouldTerminate(GracefulQuitController::QuitSource::system), c.expected);
        EXPECT_EQ(confirmations, 0);
        EXPECT_TRUE(controller->isSystemQuit());
        EXPECT_FALSE(controller->isConfirming());
        EXPECT_TRUE(shortSide->quitPending);
        // Lets the teardown of this row take its turns before the next row changes the fakes under
        // it.
        settle();
    }
    controller->bind(shortSide, {}, longSide);
}

TEST_F(GracefulQuitTest, SystemQuitStopsTheRecordingAndQuitsOnceTheTeardownEnds)
{
    shortSide->state = SessionStatus::active;
    controller->confirmHandler = [] { return false; }; // the user would decline
    QSignalSpy replies(controller.get(), &GracefulQuitController::terminationReplied);
    ASSERT_EQ(
        controller->handleShouldTerminate(GracefulQuitController::QuitSource::system), Reply::terminateLater);
    ASSERT_TRUE(test::waitUntil([&] { return replies.count() == 1; }));
    EXPECT_TRUE(replies.at(0).at(0).toBool());
    // The order is that of a user's quit with the long-session and eviction steps missing, as that
    // session is idle and no recogniser is warm.
    EXPECT_EQ(log.events(),
        (QStringList { "stopShort", "relinquish", "willFlush", "flushSampleAsync", "flushOutbox",
            "flushSubmitter", "shutdownDaemons", "cancelArchiveMonitoring", "detachStatusBar" }));
    EXPECT_EQ(lastKillAfter, 2s) << "a daemon that ignores the stop cannot hold the quit up";
    EXPECT_EQ(choicesAsked, 0);
}

// Covers the system's shorter limit: after 5 seconds the controller decides alone, gives the
// delivery up and leaves the final flushes to the last call before exit.
TEST_F(GracefulQuitTest, SystemQuitCutsAHungTeardownShortWithoutAskingAndStillSavesWhatWasCaptured)
{
    test::LogCapture logs;
    shortSide->state = SessionStatus::active;
    shortSide->token = DeliverySessionToken { QUuid::createUuid() };
    automaticDeliveryPending = true; // never finishes
    QSignalSpy replies(controller.get(), &GracefulQuitController::terminationReplied);
    ASSERT_EQ(
        controller->handleShouldTerminate(GracefulQuitController::QuitSource::system), Reply::terminateLater);
    settle();
    EXPECT_EQ(log.count("stopShort"), 1);

    // A second signal changes nothing.
    EXPECT_EQ(
        controller->handleShouldTerminate(GracefulQuitController::QuitSource::system), Reply::terminateLater);
    // 4990 ms must pass quietly and 10 ms more reach the 5 second limit. The second request above
    // did not restart the window, or the reply would still be missing.
    clock.advance(4990ms);
    settle();
    EXPECT_EQ(replies.count(), 0);
    clock.advance(10ms);
    settle();

    EXPECT_EQ(choicesAsked, 0) << "nobody is asked";
    ASSERT_EQ(replies.count(), 1);
    EXPECT_TRUE(replies.at(0).at(0).toBool());
    EXPECT_TRUE(controller->allowTerminate());
    EXPECT_FALSE(controller->isRunning());
    // Running out of time is not the same as the user's Discard. This flag stays false, and so the
    // journals are still written at the end.
    EXPECT_FALSE(controller->discardedPendingResult());
    EXPECT_EQ(log.count("captureAborted"), 1) << "the unfinished delivery is given up";
    EXPECT_EQ(log.count("willFlush"), 1) << "open work is asked to save";
    EXPECT_TRUE(logs.contains("GracefulQuit: teardown unfinished after 5 s; quitting for the system"));

    // The cut-short teardown stays stopped, and the last moment still writes
    // the journals.
    automaticDeliveryPending = false;
    advance(100ms);
    EXPECT_EQ(log.count("willFlush"), 1);
    EXPECT_EQ(log.count("flushSampleAsync"), 0);
    // The cut-short teardown never reached its flushes, so each count of 1 below comes from this
    // call.
    controller->handleWillTerminate();
    EXPECT_EQ(log.count("flushSample"), 1);
    EXPECT_EQ(log.count("flushOutbox"), 1);
    EXPECT_EQ(log.count("flushSubmitter"), 1);
    EXPECT_EQ(log.count("reapDaemons"), 1);
    EXPECT_EQ(log.count("stopRecognizers"), 1) << "the recognition given up on cannot hold the exit";
}

// Tries both alerts a user's quit can be waiting on, the confirmation and the pending-quit choice,
// and lets a system request arrive during each.
TEST_F(GracefulQuitTest, SystemQuitTakesOverAUserQuitThatWaitsOnAnAlert)
{
    QSignalSpy replies(controller.get(), &GracefulQuitController::terminationReplied);
    auto visibleAlert = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                return box;
        return static_cast<QMessageBox*>(nullptr);
    };

    // The user's Quit asks for confirmation; the session ends meanwhile.
    shortSide->state = SessionStatus::active;
    ASSERT_EQ(controller->handleShouldTerminate(), Reply::terminateLater);
    ASSERT_NE(visibleAlert(), nullptr);
    EXPECT_EQ(
        controller->handleShouldTerminate(GracefulQuitController::QuitSource::system), Reply::terminateLater);
    // Removes the closed alert before the search, so a box that is merely waiting for deletion is
    // not found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(visibleAlert(), nullptr) << "the alert closes";
    EXPECT_FALSE(controller->isConfirming());
    EXPECT_TRUE(controller->isRunning()) << "closing the alert did not count as Cancel";
    ASSERT_TRUE(test::waitUntil([&] { return replies.count() == 1; }));
    EXPECT_TRUE(replies.at(0).at(0).toBool());
    EXPECT_EQ(log.count("stopShort"), 1);

    // The user's Quit waits on the pending-quit choice; a signal comes.
    controller->bind(shortSide, {}, longSide);
    longSide->currentPhase = LongSessionPhase::draining; // never drains by itself
    ASSERT_EQ(controller->handleShouldTerminate(), Reply::terminateLater);
    settle();
    clock.advance(15s);
    settle();
    ASSERT_TRUE(controller->isAwaitingChoice());
    EXPECT_EQ(
        controller->handleShouldTerminate(GracefulQuitController::QuitSource::system), Reply::terminateLater);
    EXPECT_FALSE(controller->isAwaitingChoice());
    // The system request has withdrawn the question, but the test's own copy is still open.
    // Cancelling through it must have no effect.
    answer(Choice::cancelQuit); // the user's late answer no longer counts
    EXPECT_TRUE(controller->isRunning());
    // The system's 5 seconds count from its own request; the 15 that the user's quit had already
    // spent waiting do not use them up.
    clock.advance(5s);
    settle();
    ASSERT_EQ(replies.count(), 2);
    EXPECT_TRUE(replies.at(1).at(0).toBool());
    EXPECT_TRUE(controller->allowTerminate());
    EXPECT_EQ(choicesAsked, 1);
}

// The records root guard reads the sessions the quit controller is bound to.
TEST_F(GracefulQuitTest, TheRootGuardSeesEveryBoundWriterAtWork)
{
    struct Case {
        const char* name;
        std::function<void(FakeShortDictation&, FakeLongSession&)> arrange;
        bool busy;
    };
    const Case cases[] = {
        { "nothing running", [](auto&, auto&) {}, false },
        { "a quit pending while nothing records", [](auto& s, auto&) { s.quitPending = true; }, true },
        { "a dictation in its error state", [](auto& s, auto&) { s.state = SessionStatus::error; }, false },
        { "a dictation stopped", [](auto& s, auto&) { s.state = SessionStatus::stopped; }, false },
        { "a dictation active", [](auto& s, auto&) { s.state = SessionStatus::active; }, true },
        { "a dictation waiting for its device",
            [](auto& s, auto&) { s.state = SessionStatus::waitingForDevice; }, true },
        { "a dictation rebuilding", [](auto& s, auto&) { s.state = SessionStatus::rebuilding; }, true },
        { "a dictation preparing", [](auto& s, auto&) { s.preparing = true; }, true },
        { "a dictation's result on its way", [](auto& s, auto&) { s.pendingDelivery = true; }, true },
        { "a structure step", [](auto& s, auto&) { s.structuring = true; }, true },
        { "a long session paused", [](auto&, auto& l) { l.currentPhase = LongSessionPhase::paused; }, true },
        { "a long session draining", [](auto&, auto& l) { l.currentPhase = LongSessionPhase::draining; },
            true },
        { "long-session work on the records root", [](auto&, auto& l) { l.pendingRecordsRootWork = true; },
            true },
    };
    // A single probe serves all rows, so it has to read the bound sessions at each check and must
    // not keep what it saw when it was made.
    const auto probe = recordsRootActivityProbe(*controller);
    for (const Case& c : cases) {
        // The fakes are shared between rows, so every field a row may set goes back to rest first;
        // a flag left over would make a later idle row look busy.
        shortSide->state = SessionStatus::idle;
        shortSide->quitPending = shortSide->preparing = shortSide->pendingDelivery = shortSide->structuring
            = false;
        longSide->currentPhase = LongSessionPhase::idle;
        longSide->pendingRecordsRootWork = false;
        c.arrange(*shortSide, *longSide);
        // requireIdle gives a value when nothing is at work and an error otherwise, so busy is the
        // absence of a value.
        EXPECT_EQ(!RecordsRootTransition::requireIdle(*probe).has_value(), c.busy) << c.name;
    }
}

TEST_F(GracefulQuitTest, TheRootGuardCountsALostBindingAsBusy)
{
    const auto probe = recordsRootActivityProbe(*controller);
    // True while the guard would let the records root change; it asks the probe anew at each call.
    const auto idle = [&] { return RecordsRootTransition::requireIdle(*probe).has_value(); };
    // Both fakes are bound and at rest here, which shows that each refusal below comes from the
    // lost binding.
    ASSERT_TRUE(idle());

    controller->bind(nullptr, {}, longSide);
    EXPECT_FALSE(idle()) << "no short dictation bound";
    controller->bind(shortSide, {}, nullptr);
    EXPECT_FALSE(idle()) << "no long session bound";
    // This adapter is a bound object with nothing behind it, a different case from binding no
    // session at all.
    controller->bind(shortSide, {}, std::make_shared<LongSessionBindings::QuitAdapter>(nullptr));
    EXPECT_FALSE(idle()) << "the coordinator is gone";

    auto dictation = std::make_unique<test::StandaloneViewModel>();
    controller->bind(&dictation->viewModel, {}, longSide);
    // A living view model at rest counts as idle, so the two refusals that follow come from its
    // pending mark and then from its end.
    EXPECT_TRUE(idle());
    dictation->viewModel.setIsQuitPending(true);
    EXPECT_FALSE(idle()) << "a quit under way, read through the view model";
    dictation->viewModel.setIsQuitPending(false);
    dictation.reset();
    EXPECT_FALSE(idle()) << "the view model is gone";

    controller->bind(shortSide, {}, longSide);
    ASSERT_TRUE(idle());
    // The probe outlives the controller it was made from and must report busy instead of reaching
    // into it. The fixture's destructor resets the pointer again, which does nothing when it is
    // empty.
    controller.reset();
    settle();
    EXPECT_FALSE(idle()) << "the quit controller is gone";
}
