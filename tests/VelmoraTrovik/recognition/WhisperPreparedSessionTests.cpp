/*
 * Runs the prepared Whisper session against a scripted server and command-line tool, and checks
 * when it starts a server, shares it and stops it. A test writes its scripts, makes a session,
 * starts warm-ups or recognitions, then waits for what can be seen from outside: the session's
 * state, the recorded launches and requests, and a monitor of live model processes. Sessions get
 * the fixture's pool and scheduler, so their work takes its turn in the same lane as other heavy
 * jobs. Processes and time are real here, so tests poll for a state instead of stepping a clock.
 */
#include "VelmoraTrovik/recognition/WhisperShortDictationPreparedRecognitionSession.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraTrovik/recognition/WhisperShortDictationRecognizer.h"
#include "WhisperRuntimeFixture.h"

#include <QStandardPaths>

using namespace velmora;
using velmora::test::expectNothingWithin;
using velmora::test::ModelProcessMonitor;
using velmora::test::waitUntil;
using Session = WhisperShortDictationPreparedRecognitionSession;
using PResult = ShortDictationPreparedRecognitionResult;

namespace {

class WhisperPreparedSessionTest : public test::WhisperRuntimeFixture {
protected:
    // Several tests have already shut their sessions down, so this relies on a second shutdown and
    // wait being allowed.
    void TearDown() override
    {
        // Every server of the test is gone before its folder is.
        for (const auto& made : sessions)
            await(made->shutdownAndWaitForExit());
        EXPECT_TRUE(waitUntil([&] { return monitor.liveCount() == 0; }));
    }

    // The fixture keeps a reference to each session made here, so a test that drops its own
    // pointer does not destroy the session. The estimate of 1300 is a fixed number that the
    // session should report back unchanged.
    std::shared_ptr<Session> make(std::optional<QString> prompt = std::nullopt)
    {
        Session::Environment environment;
        environment.pool = &pool;
        environment.scheduler = &scheduler;
        environment.clock = &Clock::system();
        environment.tasks = &tasks;
        auto session = std::make_shared<Session>(
            makeHelper(), model(), QStringLiteral("zh"), prompt, service(), 1300, environment);
        sessions.push_back(session);
        return session;
    }

    // The deadline is in seconds on the system clock's monotonic scale, the clock the session is
    // given, so tests build it from monotonicSeconds.
    ShortDictationRecognitionRequest request(std::optional<double> deadline = std::nullopt) const
    {
        return { audio(), std::nullopt, QStringLiteral("req-1"), deadline };
    }

    static PResult text(const QString& value)
    {
        return PResult::terminal(RecognitionOutcome::makeText(value));
    }

    // liveCount is the number running now, and maximum the highest number seen together. A maximum
    // of 1 shows that two model processes never overlapped.
    ModelProcessMonitor monitor { bin() };
    std::vector<std::shared_ptr<Session>> sessions;
};

} // namespace

TEST_F(WhisperPreparedSessionTest, WarmsUpOnceAndAWarmUpBesideAReadyServerKeepsIt)
{
    auto session = make();
    EXPECT_FALSE(session->isReadyForRecognition());
    EXPECT_EQ(session->estimatedPeakResidentBytes(), 1300u);
    session->warmUp();
    // A call during a running warm-up must join it. Together with the later call beside a ready
    // server, three warm-ups and one recognition still add up to a single launch.
    session->warmUp();
    EXPECT_TRUE(session->isWarmingUp());
    ASSERT_TRUE(waitUntil([&] { return !session->isWarmingUp(); }));
    EXPECT_TRUE(session->isReadyForRecognition());
    // The next dictation's warm-up looks again and keeps the server it finds.
    session->warmUp();
    ASSERT_TRUE(waitUntil([&] { return !session->isWarmingUp(); }));
    EXPECT_TRUE(session->isReadyForRecognition());

    EXPECT_EQ(await(session->recognize(request())), text(QStringLiteral("from the server")));
    EXPECT_EQ(serverLaunches(), 1);
    EXPECT_TRUE(cliRuns().empty());
    EXPECT_EQ(monitor.maximum(), 1);
}

TEST_F(WhisperPreparedSessionTest, RecognitionCancelsTheWarmUpAndSharesItsServer)
{
    // Slow to load, so the recognition arrives while the warm-up waits.
    scriptServer("load_ms=1000\nanswer=200 " + timedAnswer("joined"));
    auto session = make();
    session->warmUp();
    // Once the launch is recorded the warm-up is waiting for the model to load, which is the
    // moment the recognition has to interrupt.
    ASSERT_TRUE(waitUntil([&] { return serverLaunches() == 1; }));

    auto recognition = session->recognize(request());
    // The flag falls as soon as recognize is called, before its task is awaited, so a new warm-up
    // can be accepted straight away.
    EXPECT_FALSE(session->isWarmingUp());
    // A new warm-up meanwhile must survive the end of the cancelled one.
    session->warmUp();
    ASSERT_TRUE(session->isWarmingUp());
    // Waits for the overlap under test: the cancelled task still occupies the lane while its
    // successor is queued.
    ASSERT_TRUE(waitUntil([&] {
        const auto state = scheduler.snapshot();
        return state.running && state.running->cancellationRequested && state.queued.size() == 1;
    }));
    // Leaves time for the cancelled warm-up to finish; its end must not clear the flag that now
    // belongs to the newer one.
    expectNothingWithin(30);
    EXPECT_TRUE(session->isWarmingUp());

    EXPECT_EQ(await(std::move(recognition)), text(QStringLiteral("joined")));
    ASSERT_TRUE(waitUntil([&] { return !session->isWarmingUp(); }));
    EXPECT_EQ(serverLaunches(), 1);
    EXPECT_TRUE(cliRuns().empty());
    EXPECT_EQ(monitor.maximum(), 1);
}

TEST_F(WhisperPreparedSessionTest, PassedDeadlineAndShutdownAnswerWithoutTouchingTheServer)
{
    auto session = make();
    // Taken before the call, so the deadline has been reached by the time the session compares it.
    // The session itself reports this as a terminal timeout, whereas a pool lease gives the
    // fallback verdict for a passed deadline.
    const double now = Clock::system().monotonicSeconds();
    EXPECT_EQ(await(session->recognize(request(now))), PResult::terminal(RecognitionOutcome::timeout()));
    await(session->shutdownAndWaitForExit());
    // With 60 seconds left the deadline cannot be the reason, so the fallback is due to the
    // shutdown.
    EXPECT_EQ(await(session->recognize(request(now + 60))), PResult::fallbackRequired());
    session->warmUp();
    EXPECT_FALSE(session->isWarmingUp());
    EXPECT_FALSE(session->isReadyForRecognition());
    EXPECT_EQ(serverLaunches(), 0);
    EXPECT_TRUE(cliRuns().empty());
}

TEST_F(WhisperPreparedSessionTest, TranscriptionOutcomesAreTerminal)
{
    struct Case {
        const char* name;
        QByteArray serverScript;
        QByteArray cliText;
        int cliExit;
        PResult expected;
    };
    // The first case also shows trimming: " spoken " becomes "spoken". Empty text from a working
    // server is an answer of its own, not a failure. Only when the server replies 500 and the
    // command line then exits with 1 is the outcome failed.
    const Case cases[] = {
        { "server text", "answer=200 " + timedAnswer(" spoken "), "", 0, text(QStringLiteral("spoken")) },
        { "no speech", R"(answer=200 {"text":""})", "", 0, PResult::terminal(RecognitionOutcome::empty()) },
        { "server and command line fail", "answer=500 {\"error\":\"boom\"}", "", 1,
            PResult::terminal(RecognitionOutcome::failed()) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptServer(c.serverScript);
        scriptCli(c.cliText, c.cliExit);
        auto session = make();
        EXPECT_EQ(await(session->recognize(request())), c.expected);
        // Ends this case's server inside the loop, so the next case begins with a new session and
        // its own scripts.
        await(session->shutdownAndWaitForExit());
    }
}

TEST_F(WhisperPreparedSessionTest, HoldLastsUntilTheServerExitsAndAtMostTheExitWait)
{
    // A server that ignores the polite stop has to be killed.
    scriptServer("ignore_sigterm=1\nanswer=200 " + timedAnswer("x"));
    auto session = make();
    session->warmUp();
    ASSERT_TRUE(waitUntil([&] { return session->isReadyForRecognition(); }));
    auto hold = StructureWarmup::beginRecognitionHold();
    // A weak pointer watches the hold without prolonging it. After the move below, the test owns
    // no reference that could keep it alive.
    std::weak_ptr<StructureWarmup::RecognitionHold> watched = hold;
    session->deferStructureWarmupUntilExit(std::move(hold));

    session->shutdown();
    EXPECT_FALSE(session->isReadyForRecognition());
    EXPECT_FALSE(watched.expired());
    // shutdown only begins the stop and returns, so the process is still there and the hold must
    // be as well.
    EXPECT_EQ(monitor.liveCount(), 1);

    // A hold offered after the shutdown is not kept.
    auto late = StructureWarmup::beginRecognitionHold();
    std::weak_ptr<StructureWarmup::RecognitionHold> lateWatched = late;
    session->deferStructureWarmupUntilExit(std::move(late));
    EXPECT_TRUE(lateWatched.expired());

    // The server never exits by itself, so the wait ending at all shows it was killed.
    await(session->shutdownAndWaitForExit());
    EXPECT_EQ(monitor.liveCount(), 0);
    // Polled, because the hold may be released slightly after the wait for the exit has returned.
    ASSERT_TRUE(waitUntil([&] { return watched.expired(); }));
}

TEST_F(WhisperPreparedSessionTest, FinishingEvenWithKeepWarmShutsTheBareSessionDown)
{
    auto session = make();
    session->warmUp();
    ASSERT_TRUE(waitUntil([&] { return session->isReadyForRecognition(); }));
    // On a pool lease, true can leave the session warm for the next user. This session was made
    // directly and has no pool entry to return to, so finishing has to end it, and the task
    // completes only once the server is gone.
    await(session->finishRecognition(true));
    EXPECT_TRUE(session->isShutDown());
    EXPECT_EQ(monitor.liveCount(), 0);
    session->warmUp();
    // Gives an unwanted launch time to show up before the count is read.
    expectNothingWithin(50);
    EXPECT_EQ(serverLaunches(), 1);
}

TEST_F(WhisperPreparedSessionTest, DroppedWithoutShutdownStillStopsTheServerAndReleasesTheHold)
{
    std::weak_ptr<StructureWarmup::RecognitionHold> watched;
    {
        // Built here and not with make, whose vector would keep the session alive past the end of
        // the block.
        auto session
            = std::make_shared<Session>(makeHelper(), model(), QStringLiteral("en"), std::nullopt, service(),
                std::nullopt, Session::Environment { &pool, &scheduler, &Clock::system(), {}, &tasks });
        session->warmUp();
        ASSERT_TRUE(waitUntil([&] { return session->isReadyForRecognition(); }));
        auto hold = StructureWarmup::beginRecognitionHold();
        watched = hold;
        session->deferStructureWarmupUntilExit(std::move(hold));
    }
    // The session object is gone, yet stopping its server takes longer, so the hold must pass to
    // whatever finishes that work.
    EXPECT_FALSE(watched.expired());
    ASSERT_TRUE(waitUntil([&] { return monitor.liveCount() == 0 && watched.expired(); }));
}

TEST_F(WhisperPreparedSessionTest, ShutdownDuringRecognitionStopsTheServerAndStartsNoOther)
{
    scriptServer("answer=hang");
    // The command line would answer if it were asked, so the empty list of runs below shows that
    // the shutdown prevented that route.
    scriptCli("from the command line");
    auto session = make();
    auto recognition = session->recognize(request());
    // Waits until the request has reached the server; an earlier shutdown would test a recognition
    // that had not really begun.
    ASSERT_TRUE(waitUntil([&] { return !serverRequests().isEmpty(); }));
    session->shutdown();
    // The server never answers, so the recognition ending at all shows the shutdown ended it.
    EXPECT_EQ(await(std::move(recognition)), PResult::fallbackRequired());
    await(session->shutdownAndWaitForExit());
    EXPECT_EQ(serverLaunches(), 1);
    EXPECT_TRUE(cliRuns().empty());
    EXPECT_EQ(monitor.maximum(), 1);
}

// whisper-server takes a second SIGTERM as an emergency exit (status 1): a
// stop asks once and kills only after the grace.
TEST_F(WhisperPreparedSessionTest, EachStopSignalsTheServerOnce)
{
    struct Case {
        const char* name;
        QByteArray serverScript;
        bool duringRecognition;
    };
    const Case cases[] = {
        { "warm server shut down", "answer=200 " + timedAnswer("x"), false },
        { "shut down during a recognition", "answer=hang", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the records so that launches, requests and stop signals of the previous case are
        // not counted again.
        QDir(records()).removeRecursively();
        QDir().mkpath(records());
        scriptServer(c.serverScript);
        scriptCli("from the command line");
        auto session = make();
        std::optional<QCoro::Task<PResult>> recognition;
        if (c.duringRecognition) {
            recognition = session->recognize(request());
            ASSERT_TRUE(waitUntil([&] { return !serverRequests().isEmpty(); }));
        } else {
            session->warmUp();
            ASSERT_TRUE(waitUntil([&] { return session->isReadyForRecognition(); }));
        }
        await(session->shutdownAndWaitForExit());
        // The recognition is collected after the shutdown has completed, and must report the
        // fallback although a command-line answer was scripted.
        if (recognition) {
            EXPECT_EQ(await(std::move(*recognition)), PResult::fallbackRequired());
        }
        EXPECT_EQ(monitor.liveCount(), 0);
        EXPECT_EQ(serverStopSignals(), std::vector<int> { 1 });
    }
}

TEST_F(WhisperPreparedSessionTest, WarmUpWaitsForTheLaneAndForLongSessionsToYield)
{
    // Another heavy job holds the lane.
    OneShot<std::monostate> gate;
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine, so it is
    // a named variable that outlasts the run. The gate is captured by copy, and fulfilling the
    // original still releases it because copies share one state.
    LocalHeavyTaskScheduler::Operation<bool> blocker
        = [gate](CancellationToken) -> QCoro::Task<Result<bool>> {
        co_await gate.wait();
        co_return true;
    };
    auto blocking = scheduler.run<bool>(QUuid::createUuid(), LocalHeavyWorkload::deliveryASR, {},
        LocalHeavyTaskInterruptionPolicy::finishCurrent, {}, blocker);
    std::vector<int> launchesAtYield;
    const QUuid owner = QUuid::createUuid();
    // Notes how many servers had been launched when the long session was asked to yield. A single
    // 0 at the end proves the order: one yield, and before the launch.
    await(pool.suspendForLongSession(owner, [&]() -> QCoro::Task<> {
        launchesAtYield.push_back(serverLaunches());
        co_return;
    }));

    auto session = make();
    session->warmUp();
    // While the lane is taken, neither the yield nor the launch may happen; long sessions are not
    // disturbed for work that cannot start yet.
    expectNothingWithin(150);
    EXPECT_TRUE(launchesAtYield.empty());
    EXPECT_EQ(serverLaunches(), 0);

    gate.fulfil(std::monostate {});
    EXPECT_TRUE(await(std::move(blocking)).has_value());
    ASSERT_TRUE(waitUntil([&] { return session->isReadyForRecognition(); }));
    EXPECT_EQ(launchesAtYield, std::vector<int> { 0 });
    EXPECT_EQ(serverLaunches(), 1);
    // The callback writes to a local vector by reference, so it is withdrawn before that vector
    // goes away.
    pool.resumeAfterLongSession(owner);
}

TEST_F(WhisperPreparedSessionTest, WarmUpWithoutAServerLeavesTheSessionColdForTheCommandLine)
{
    QFile::remove(server);
    // A whisper-server installed elsewhere would be found instead: the search
    // path holds only what the stand-in tool runs.
    const QString tools = dir.path() + QStringLiteral("/tools");
    QDir().mkpath(tools);
    for (const char* name : { "cat", "sleep" }) {
        const QString found = QStandardPaths::findExecutable(QString::fromUtf8(name));
        ASSERT_FALSE(found.isEmpty());
        ASSERT_TRUE(QFile::link(found, tools + QLatin1Char('/') + QString::fromUtf8(name)));
    }
    // The search path belongs to the whole process, so the old value is kept and put back for
    // later tests.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(tools));
    scriptCli("from the command line");
    auto session = make();
    session->warmUp();
    // The failed warm-up has to end, not stay pending; the recognition after it then goes through
    // the command line.
    ASSERT_TRUE(waitUntil([&] { return !session->isWarmingUp(); }));
    EXPECT_FALSE(session->isReadyForRecognition());
    EXPECT_EQ(await(session->recognize(request())), text(QStringLiteral("from the command line")));
    qputenv("PATH", path);
    EXPECT_EQ(serverLaunches(), 0);
    EXPECT_EQ(cliRuns().size(), 1u);
}
