/*
 * Drives WhisperServerAttempt::run through scripted sessions and checks its ladder of recoveries:
 * ask the server, ask the same process again, drain and restart, and finally use the command line.
 * FakeSession provides the operations as coroutines that take scripted answers and record the
 * calls, while the fixture provides the audio file, a fake clock, and duration and command line
 * callbacks that count their uses. A test fills the queues, calls the fixture's run, which blocks
 * until the attempt is over, and then compares outcome, counters and log lines. No real server or
 * model takes part.
 */
#include "VelmoraBase/log/LogFormat.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerAttempt.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <deque>

namespace velmora {
namespace {

using Attempt = WhisperServerAttempt;
using Session = WhisperPersistentSession;
using Stage = Session::FailureStage;
using Outcome = WhisperCandidateAttemptOutcome;
using Kind = WhisperExecutionFailureKind;
using Preparation = Session::PreparationResult;
using test::FakeClock;
using test::LogCapture;
using namespace std::chrono_literals;

// The expected health address is this one with the last path segment replaced, so a change here
// must also reach the retry test that spells it out.
const QUrl kEndpoint(QStringLiteral("http://127.0.0.1:20001/velmora-abc/inference"));

// Generation is the only field that varies, which makes it the mark by which tests tell one server
// process from another.
Session::ReadyServer server(quint64 generation = 1)
{
    return Session::ReadyServer { kEndpoint, generation, nullptr, {} };
}

// Outcomes are compared as whole values, so the text reveals which route produced the answer.
Outcome recognized(const QString& text)
{
    return Outcome::candidate(RecognitionCandidate { text, QStringLiteral("en"), {}, true });
}

// Passing an empty generation means the answer names no process; the ladder then cannot ask the
// same server again and goes on to the restart.
Session::AttemptResult answer(
    Outcome outcome, std::optional<Stage> stage = {}, std::optional<quint64> generation = 1)
{
    Session::AttemptResult result;
    result.outcome = std::move(outcome);
    result.failureStage = std::move(stage);
    result.serverGeneration = generation;
    return result;
}

Session::AttemptResult ok(const QString& text = QStringLiteral("from the server"))
{
    return answer(recognized(text));
}

// The outcome is the same for each failure built here, so differences in how the ladder reacts
// come from the stage and the generation.
Session::AttemptResult failing(Stage stage, std::optional<quint64> generation = 1)
{
    return answer(Outcome::failed(Kind::other), std::move(stage), generation);
}

// A scripted session: each prepare and each inference takes the next answer.
class FakeSession {
public:
    // An empty queue is not an error: prepare then yields a ready server and inference yields
    // ok(). Tests script only what deviates, and surplus calls show up in the counters below
    // instead of failing here.
    std::deque<Preparation> preparations;
    std::deque<Session::AttemptResult> inferences;
    // When false, readyServer returns nothing, as if the process that gave the failed answer had
    // been replaced in the meantime.
    bool stillRegistered = true;
    bool healthy = true;
    std::function<void()> duringPrepare;
    std::function<void()> duringInference;

    // Doubles as the generation of the default server: the first prepare returns generation 1, the
    // one after a restart generation 2.
    int prepares = 0;
    int drains = 0;
    std::vector<QUrl> probes;
    std::vector<Session::InferenceRequest> requests;

    // The lambdas keep a pointer to this object, so it must outlive the attempt. The fixture's run
    // guarantees that by waiting for the end before it returns.
    Attempt::Operations operations()
    {
        Attempt::Operations ops;
        ops.hasMatchingProcessOrPreparation = [this](const Session::Configuration&) { return prepares > 0; };
        ops.prepare = [this](Session::Configuration) -> QCoro::Task<Preparation> {
            ++prepares;
            // Runs before the answer is chosen, so a hook that cancels has done so by the time the
            // ready server is handed back.
            if (duringPrepare)
                duringPrepare();
            Preparation next = Preparation::ready(server(quint64(prepares)));
            if (!preparations.empty()) {
                next = preparations.front();
                preparations.pop_front();
            }
            co_return next;
        };
        ops.sendInference = [this](Session::InferenceRequest request) -> QCoro::Task<Session::AttemptResult> {
            // Recorded before the hook runs, so a request cancelled midway still counts as sent.
            requests.push_back(request);
            if (duringInference)
                duringInference();
            Session::AttemptResult next = ok();
            if (!inferences.empty()) {
                next = inferences.front();
                inferences.pop_front();
            }
            co_return next;
        };
        ops.readyServer = [this](const Session::Configuration&,
                              quint64 generation) -> std::optional<Session::ReadyServer> {
            if (!stillRegistered)
                return std::nullopt;
            // Echoes the generation it was asked for, which lets a test see which process the
            // retry wanted.
            return server(generation);
        };
        ops.healthIsReady = [this](QUrl url) -> QCoro::Task<bool> {
            probes.push_back(url);
            co_return healthy;
        };
        ops.drain = [this]() -> QCoro::Task<> {
            ++drains;
            co_return;
        };
        return ops;
    }
};

class WhisperServerAttemptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This setting lives outside the fixture, so TearDown clears it again for the tests that
        // follow.
        setLogPrivateDataShownForTesting(true);
        QFile file(audio());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file has to exist, or the attempt would skip the server altogether. Its content can
        // stop after four bytes because the duration comes from the callback in run.
        file.write("RIFF");
    }
    void TearDown() override { setLogPrivateDataShownForTesting(std::nullopt); }

    QString audio() const { return dir.path() + QStringLiteral("/clip.wav"); }

    Attempt::Input input() const
    {
        // The backend is left at its default; the same-server test expects that to arrive as cpu.
        Attempt::Input in;
        in.audioPath = audio();
        in.language = QStringLiteral("en");
        in.cliBinary = QStringLiteral("/opt/whisper/bin/whisper-cli");
        in.serverBinary = QStringLiteral("/opt/whisper/bin/whisper-server");
        in.modelPath = QStringLiteral("/models/ggml-small.bin");
        in.enforceAudioTimelineBounds = true;
        in.control = control;
        return in;
    }

    // Blocks until the attempt's coroutine finishes, so counters, session and log can be read
    // right after it returns. The counters are not reset here; a test that calls this in a loop
    // has to do that itself.
    Outcome run(FakeSession& session, Attempt::Input in)
    {
        auto duration = [this](const QString&) {
            ++durationQueries;
            // Compares against the thread the application object belongs to, so a QCoreApplication
            // must exist before these tests run.
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ++durationQueriesOnTheAskingThread;
            // In milliseconds; the retry test expects the same 4000 in the request.
            return std::optional<double>(4000);
        };
        auto cli = [this]() -> QCoro::Task<Outcome> {
            ++cliRuns;
            co_return recognized(QStringLiteral("from the command line"));
        };
        return QCoro::waitFor(Attempt::run(session.operations(), std::move(in), duration, cli, clock));
    }

    QTemporaryDir dir;
    FakeClock clock;
    std::shared_ptr<WhisperProcessControl> control = std::make_shared<WhisperProcessControl>();
    int cliRuns = 0;
    int durationQueries = 0;
    // The duration is read from the audio file's header: never on the thread that asked.
    int durationQueriesOnTheAskingThread = 0;
};

TEST_F(WhisperServerAttemptTest, RetryLadderFollowsTheFailureStage)
{
    // A server error or an unparsable answer allows one more try on the same process, provided the
    // answer names a generation, that process is still registered and its health probe succeeds.
    // If one of these fails, the restart comes next.
    const Stage http = Stage::httpStatus(503);
    const Stage parse = Stage::responseParse(200);
    // A transport failure skips the same-server retry and its probe and restarts at once. A
    // timeout is treated differently: on the first inference it ends the attempt with the failure
    // itself, and on a later one it leads straight to the command line.
    const Stage refused = Stage::transport(Stage::kTransportDomain, 1);
    const Outcome server = recognized(QStringLiteral("from the server"));
    const Outcome cli = recognized(QStringLiteral("from the command line"));
    // Equal to the outcome that failing() carries, so a case expecting it shows the server's
    // failure being returned without a fallback.
    const Outcome failedOther = Outcome::failed(Kind::other);
    struct Case {
        const char* name;
        std::deque<Preparation> preparations;
        std::deque<Session::AttemptResult> inferences;
        bool healthy;
        // Checked before health: the case with a replaced server expects no probe at all, whereas
        // the unhealthy server costs one.
        bool stillRegistered;
        // Expected:
        size_t inferenceCount;
        int prepares;
        int drains; // one before the restart, one before the command line
        size_t probes;
        int cliRuns;
        Outcome outcome;
        const char* logLine;
    };
    // Take "http status three times": the first 503 leads to a probe and a second request to the
    // same process. Its 503 causes a drain and a second prepare, and the 503 from the new server
    // gets no further probe but a second drain and the command line. That makes 3 inferences, 2
    // prepares, 2 drains, 1 probe and 1 command line run. Preparation failures climb the same
    // ladder, except that an unavailable server goes to the command line without a restart and a
    // Metal failure is final.
    const Case cases[] = {
        { "first inference answers", {}, { ok() }, true, true, 1, 1, 0, 0, 0, server,
            "WhisperService: execution=helper reused=0 prepareMs=0 fallback=none" },
        { "http status, same server answers", {}, { failing(http), ok() }, true, true, 2, 1, 0, 1, 0, server,
            "WhisperService: execution=helper sameProcessRetry=1 reason=http-status:503" },
        { "http status twice, restart answers", {}, { failing(http), failing(http), ok() }, true, true, 3, 2,
            1, 1, 0, server, "WhisperService: execution=helper restartRetry=1 reason=http-status:503" },
        { "http status three times", {}, { failing(http), failing(http), failing(http) }, true, true, 3, 2, 2,
            1, 1, cli, "WhisperService: execution=cli helperFallback=http-status:503" },
        { "http status without a generation skips the same server", {}, { failing(http, std::nullopt), ok() },
            true, true, 2, 2, 1, 0, 0, server,
            "WhisperService: execution=helper restartRetry=1 reason=http-status:503" },
        { "unparsable answer from an unhealthy server", {}, { failing(parse), ok() }, false, true, 2, 2, 1, 1,
            0, server, "WhisperService: execution=helper restartRetry=1 reason=response-parse:200" },
        { "server replaced before the retry", {}, { failing(parse), ok() }, true, false, 2, 2, 1, 0, 0,
            server, "WhisperService: execution=helper restartRetry=1 reason=response-parse:200" },
        { "no progress on the first inference", {}, { failing(Stage::timedOut()) }, true, true, 1, 1, 0, 0, 0,
            failedOther, "WhisperService: persistent inference made no progress before timeout" },
        { "no progress on the same-server retry", {}, { failing(http), failing(Stage::timedOut()) }, true,
            true, 2, 1, 1, 1, 1, cli,
            "WhisperService: execution=cli helperFallback=transport:QNetworkReply:-1001" },
        { "transport failure restarts", {}, { failing(refused), ok() }, true, true, 2, 2, 1, 0, 0, server,
            "WhisperService: execution=helper restartRetry=1 reason=transport:QNetworkReply:1" },
        { "restart inference failure goes to the command line", {},
            { failing(refused), failing(Stage::timedOut()) }, true, true, 2, 2, 2, 0, 1, cli,
            "WhisperService: execution=cli helperFallback=transport:QNetworkReply:-1001" },
        { "no timeline metadata", {}, { failing(Stage::timelineMetadataUnavailable()) }, true, true, 1, 1, 1,
            0, 1, cli, "WhisperService: execution=cli helperFallback=timeline-metadata-unavailable" },
        { "server unavailable", { Preparation::unavailable(Session::kManagedHelperUnavailable) }, {}, true,
            true, 0, 1, 1, 0, 1, cli,
            "WhisperService: execution=cli helperFallback=prepare-unavailable:managed-helper-unavailable" },
        { "failed preparation restarts", { Preparation::failed(Kind::other) }, { ok() }, true, true, 1, 2, 1,
            0, 0, server, "WhisperService: execution=helper restartRetry=1 reason=prepare-failed" },
        { "failed preparation twice", { Preparation::failed(Kind::other), Preparation::failed(Kind::other) },
            {}, true, true, 0, 2, 2, 0, 1, cli,
            "WhisperService: execution=cli helperFallback=prepare-failed" },
        { "unavailable after the restart",
            { Preparation::failed(Kind::other), Preparation::unavailable(Session::kHelperLaunchFailed) }, {},
            true, true, 0, 2, 2, 0, 1, cli,
            "WhisperService: execution=cli helperFallback=prepare-unavailable:helper-launch-failed" },
        { "gpu failure while preparing", { Preparation::failed(Kind::metalInitializationOrCompute) }, {},
            true, true, 0, 1, 0, 0, 0, Outcome::failed(Kind::metalInitializationOrCompute), "fallback=none" },
        { "gpu failure while recognising", {},
            { answer(Outcome::failed(Kind::metalInitializationOrCompute)) }, true, true, 1, 1, 0, 0, 0,
            Outcome::failed(Kind::metalInitializationOrCompute), "fallback=none" },
        { "silence", {}, { answer(Outcome::empty()) }, true, true, 1, 1, 0, 0, 0, Outcome::empty(),
            "fallback=none" },
        // A refused request is final: the warm server stays, nothing loads the model again.
        { "request refused", {}, { failing(Stage::httpStatus(400)) }, true, true, 1, 1, 0, 0, 0, failedOther,
            "WhisperService: execution=helper refused reason=http-status:400" },
        { "request refused on the same-server retry", {}, { failing(http), failing(Stage::httpStatus(413)) },
            true, true, 2, 1, 0, 1, 0, failedOther,
            "WhisperService: execution=helper refused reason=http-status:413" },
        { "request refused after the restart", {}, { failing(refused), failing(Stage::httpStatus(400)) },
            true, true, 2, 2, 1, 0, 0, failedOther,
            "WhisperService: execution=helper refused reason=http-status:400" },
        // Our server always has its route: a 404 came from another program on the port.
        { "not found on our own route", {},
            { failing(Stage::httpStatus(404)), failing(Stage::httpStatus(404)), ok() }, true, true, 3, 2, 1,
            1, 0, server, "WhisperService: execution=helper restartRetry=1 reason=http-status:404" },
    };
    for (const Case& c : cases) {
        FakeSession session;
        session.preparations = c.preparations;
        session.inferences = c.inferences;
        session.healthy = c.healthy;
        session.stillRegistered = c.stillRegistered;
        // Belongs to the fixture and would otherwise add up over the cases, unlike the session's
        // counters, which start anew with each FakeSession.
        cliRuns = 0;
        LogCapture log;
        const Outcome outcome = run(session, input());
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(session.requests.size(), c.inferenceCount) << c.name;
        EXPECT_EQ(session.prepares, c.prepares) << c.name;
        EXPECT_EQ(session.drains, c.drains) << c.name;
        EXPECT_EQ(session.probes.size(), c.probes) << c.name;
        EXPECT_EQ(cliRuns, c.cliRuns) << c.name;
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << c.name << "\n"
                                                                << log.messages().join(u'\n').toStdString();
        // The command line ends the ladder without the server's own closing line.
        if (c.cliRuns > 0) {
            EXPECT_FALSE(log.contains(QStringLiteral("fallback=none"))) << c.name;
        }
    }
}

TEST_F(WhisperServerAttemptTest, SameServerRetryAsksTheSameProcessAgain)
{
    FakeSession session;
    // The prepared server has generation 1, but the failed answer names 7. Finding 7 in the second
    // request proves that the retry follows the process that answered, not the one returned by
    // prepare.
    session.inferences = { failing(Stage::httpStatus(500), 7), ok() };
    // Set on the retry's answer, and read back at the end through the control to show that a later
    // answer also reports its backend.
    session.inferences.back().metalUsed = false;
    Attempt::Input in = input();
    in.inferenceTimeout = 60s;
    const Outcome outcome = run(session, in);
    EXPECT_EQ(outcome, recognized(QStringLiteral("from the server")));
    ASSERT_EQ(session.probes.size(), 1u);
    EXPECT_EQ(session.probes.front(), QUrl(QStringLiteral("http://127.0.0.1:20001/velmora-abc/health")));
    // Has to stop the test on a mismatch, because the next line indexes the second request.
    ASSERT_EQ(session.requests.size(), 2u);
    const Session::InferenceRequest& second = session.requests[1];
    EXPECT_EQ(second.ready.generation, 7u);
    // The retry did not prepare anything, so it must count as reuse with no preparation time,
    // although the first request did follow a prepare.
    EXPECT_TRUE(second.reusedPreparedProcess);
    EXPECT_EQ(second.prepareMilliseconds, 0);
    EXPECT_EQ(second.inferenceTimeout, std::optional<Clock::Duration>(60s));
    EXPECT_EQ(second.audioDurationMilliseconds, 4000.0);
    EXPECT_EQ(second.processControl, control.get());
    EXPECT_EQ(second.configuration.serverBinary, QStringLiteral("/opt/whisper/bin/whisper-server"));
    EXPECT_EQ(second.configuration.backend, WhisperExecutionBackend::cpu);
    // Asked once for the first inference and again before the retry.
    EXPECT_EQ(durationQueries, 2);
    EXPECT_EQ(durationQueriesOnTheAskingThread, 0);
    EXPECT_EQ(control->observedMetal(), false);
}

TEST_F(WhisperServerAttemptTest, MissingAudioGoesStraightToTheCommandLine)
{
    FakeSession session;
    Attempt::Input in = input();
    // Never created. The attempt must notice this before it prepares a server, hence no prepares
    // below.
    in.audioPath = dir.path() + QStringLiteral("/gone.wav");
    LogCapture log;
    EXPECT_EQ(run(session, in), recognized(QStringLiteral("from the command line")));
    EXPECT_EQ(session.prepares, 0);
    // The drain that precedes the command line happens even though this attempt never started a
    // server.
    EXPECT_EQ(session.drains, 1);
    EXPECT_EQ(cliRuns, 1);
    EXPECT_TRUE(
        log.contains(QStringLiteral("WhisperService: execution=cli helperFallback=input-unavailable")));
}

TEST_F(WhisperServerAttemptTest, CancellationEndsTheLadderWithoutTheCommandLine)
{
    enum class When { before, duringPrepare, duringInference };
    struct Case {
        const char* name;
        When when;
        int prepares;
        size_t inferenceCount;
        const char* logLine; // nullptr: no closing line at all
    };
    const Case cases[] = {
        { "cancelled before the attempt", When::before, 0, 0,
            "WhisperService: execution=helper reused=0 prepareMs=0 fallback=none" },
        // The closing line shows how long the preparation took.
        { "cancelled while preparing", When::duringPrepare, 1, 0,
            "WhisperService: execution=helper reused=0 prepareMs=250 fallback=none" },
        { "cancelled while the server fails", When::duringInference, 1, 1, nullptr },
    };
    for (const Case& c : cases) {
        // A cancelled control would carry over into the next case. It must be replaced before
        // input() is called, since that copies the pointer into the attempt.
        control = std::make_shared<WhisperProcessControl>();
        FakeSession session;
        // Without cancellation this 503 would earn a probe and a retry, so empty probes and a
        // single request show that the ladder really stopped.
        session.inferences = { failing(Stage::httpStatus(503)) };
        session.duringPrepare = [&, c] {
            // The only source of elapsed time here, since the clock is fake. It is why the case
            // cancelled during preparation logs prepareMs=250, while the one cancelled beforehand
            // never gets this far and logs 0.
            clock.advance(250ms);
            if (c.when == When::duringPrepare)
                control->cancel();
        };
        session.duringInference = [&, c] {
            if (c.when == When::duringInference)
                control->cancel();
        };
        if (c.when == When::before)
            control->cancel();
        cliRuns = 0;
        LogCapture log;
        const Outcome outcome = run(session, input());
        EXPECT_EQ(outcome, Outcome::failed(Kind::cancelled)) << c.name;
        EXPECT_EQ(session.prepares, c.prepares) << c.name;
        EXPECT_EQ(session.requests.size(), c.inferenceCount) << c.name;
        EXPECT_TRUE(session.probes.empty()) << c.name;
        EXPECT_EQ(cliRuns, 0) << c.name;
        if (c.logLine) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << c.name;
        } else {
            // Matches the common start of the closing, retry and fallback lines, so none of them
            // may appear once cancellation meets a failing server.
            EXPECT_FALSE(log.contains(QStringLiteral("execution="))) << c.name;
        }
    }
}

} // namespace
} // namespace velmora
