/*
 * Runs the real whisper-cli and whisper-server against a recording of synthetic speech and checks
 * results as well as processes. A request with a session goes to that session's server, and one
 * without goes to the command line. The tests then compare the reported outcome with what /proc
 * shows: which programs ran, how many at once, and that none is left. Failure cases cover
 * cancellation, unusable model files and a port already in use.
 */
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerAttempt.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "WhisperLiveFixture.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QUuid>

using namespace velmora;
using velmora::test::freeAddress;
using velmora::test::waitUntil;
using velmora::test::whisperDescendants;
using velmora::test::WhisperProcessWatch;
using Session = WhisperPersistentSession;
using Kind = WhisperExecutionFailureKind;
using Outcome = WhisperCandidateAttemptOutcome;
using namespace std::chrono_literals;

namespace {

// The base class supplies the programs, the recording and the HTTP client. Its TearDown fails a
// test whose whisper programs are still running after 30 seconds, so each test has to see its
// servers stopped.
class WhisperLiveEngine : public test::WhisperLiveTest {
protected:
    // The policy the services of a test consult; the service asks it from a
    // const accessor.
    mutable WhisperBackendPolicy backendPolicy;
    mutable GateFileManager files { [] { return AppLanguage::en; } };

    Session::Configuration configuration(const QString& model) const
    {
        return { programs.cli, programs.server, model, WhisperExecutionBackend::cpu, true };
    }

    // As the app's recogniser makes it: the tool it found, looked up once.
    WhisperService service() const
    {
        WhisperService made(backendPolicy, Clock::system(), files);
        made.binaryPathProvider = [cli = programs.cli] { return std::optional<QString>(cli); };
        return made;
    }

    WhisperService::Request request(Session* session = nullptr) const
    {
        WhisperService::Request r;
        r.audioPath = speech();
        r.modelPath = test::whisperTestModel();
        r.language = QStringLiteral("en");
        r.invocationContractID = QStringLiteral("live-test");
        r.disableFlashAttention = true;
        // Null selects the command-line road. This is a plain pointer, so the session must outlive
        // the transcription that uses it.
        r.persistentSession = session;
        return r;
    }

    // Stops every server of the session and waits for them to exit.
    void drain(Session& session)
    {
        // The list is taken once and used for both steps: the session forgets exactly these
        // processes, and only after the wait for their exit.
        const std::vector<Session::Process> processes = session.detachProcesses();
        await(Session::stopAndWaitForExit(processes, Session::kDrainTimeout));
        session.forgetDrained(processes);
    }
};

} // namespace

TEST_F(WhisperLiveEngine, TheAppFindsBothProgramsAndHasNothingToInstall)
{
    // Tests run under a throwaway HOME, while the programs may be linked in ~/.local/bin of the
    // home the test was started with. Without this the lookup could miss them.
    const test::ScopedHome home(test::startedHome());
    EXPECT_EQ(WhisperService::resolveWhisperBinary(), programs.cli);
    // What the app asks before it would install a runtime of its own.
    WhisperRuntimeManager manager([] { return AppLanguage::en; },
        WhisperRuntimeManager::defaultResolveBinary(),
        WhisperRuntimeManager::defaultInstaller(
            [] { return AppLanguage::en; }, files, Clock::system(), http));
    const Result<QString> present = await(manager.installIfNeeded());
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a result that holds a value.
    ASSERT_TRUE(present.has_value()) << present.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(*present, programs.cli);
    EXPECT_FALSE(manager.isInstalling());
    EXPECT_EQ(manager.lastError(), std::nullopt);
    EXPECT_TRUE(manager.statusText().isEmpty());
}

TEST_F(WhisperLiveEngine, ServerLoadsTheModelAnswersAndLeavesNoProcessOnShutdown)
{
    Session session(Clock::system(), http, Session::kDrainTimeout, freeAddress);
    const Session::PreparationResult prepared
        = await(session.prepare(configuration(test::whisperTestModel())));
    ASSERT_NE(prepared.readyServer(), nullptr);
    EXPECT_TRUE(session.hasReadyServer());
    EXPECT_TRUE(
        await(session.healthIsReady(WhisperServerAttempt::healthUrl(prepared.readyServer()->endpoint))));
    const std::map<qint64, QString> running = whisperDescendants();
    ASSERT_EQ(running.size(), 1u);
    // The name comes from /proc, where Linux keeps at most 15 characters; whisper-server has 14
    // and arrives whole.
    EXPECT_EQ(running.begin()->second, QStringLiteral("whisper-server"));

    Session::InferenceRequest inference;
    inference.audioPath = speech();
    inference.language = QStringLiteral("en");
    inference.ready = *prepared.readyServer();
    inference.configuration = configuration(test::whisperTestModel());
    const Session::AttemptResult answered = await(session.sendInference(inference));
    // The test model hears nothing in any recording: the "nothing recognised" road.
    EXPECT_EQ(answered.outcome, Outcome::empty());
    // The optional is dereferenced only on failure, which is exactly when it holds a stage.
    EXPECT_EQ(answered.failureStage, std::nullopt) << answered.failureStage->diagnosticCode().toStdString();
    EXPECT_EQ(answered.serverGeneration, prepared.readyServer()->generation);
    EXPECT_EQ(session.completedRequestCount(), 1);

    drain(session);
    EXPECT_FALSE(session.hasReadyServer());
    // A zombie still counts as a descendant, so an empty map means the server was reaped as well
    // as stopped.
    EXPECT_TRUE(whisperDescendants().empty());
}

TEST_F(WhisperLiveEngine, TwoRecognitionsShareOneServerProcess)
{
    Session session(Clock::system(), http, Session::kDrainTimeout, freeAddress);
    const WhisperService whisper = service();
    WhisperProcessWatch watch;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const WhisperService::SelectedBackendCandidateResult result
            = await(whisper.transcribeCandidateUsingSelectedBackend(request(&session)));
        EXPECT_TRUE(result.outcome.isEmpty());
        EXPECT_EQ(result.failureKind, std::nullopt);
        EXPECT_EQ(result.effectiveBackend, WhisperExecutionBackend::cpu);
    }
    // Sampled directly while the server is still alive, because the watch's timer fires only when
    // the event loop runs.
    watch.sample();
    EXPECT_EQ(session.launchCount(), 1);
    EXPECT_EQ(session.completedRequestCount(), 2);
    // The pid set spans the whole test, so it would reveal a server replaced between the two
    // requests; the maximum at one moment would still be 1.
    EXPECT_EQ(watch.serverPids().size(), 1);
    EXPECT_EQ(watch.maximumServers(), 1);
    EXPECT_EQ(watch.maximumCommandLineRuns(), 0);

    // The app's shutdown does not wait; the server still goes.
    session.shutdown();
    EXPECT_TRUE(waitUntil([] { return whisperDescendants().empty(); }, 30000));
}

TEST_F(WhisperLiveEngine, CommandLineRecognisesNothingWithoutFailing)
{
    WhisperProcessWatch watch;
    const WhisperService::SelectedBackendCandidateResult result
        = await(service().transcribeCandidateUsingSelectedBackend(request()));
    EXPECT_TRUE(result.outcome.isEmpty());
    EXPECT_EQ(result.failureKind, std::nullopt);
    EXPECT_EQ(result.effectiveBackend, WhisperExecutionBackend::cpu);
    watch.sample();
    EXPECT_EQ(watch.maximumServers(), 0);
    // The maximum outlasts the process: a run the timer saw during the await still counts after
    // the program has exited.
    EXPECT_EQ(watch.maximumCommandLineRuns(), 1);
}

TEST_F(WhisperLiveEngine, CancellingDuringInferenceStopsTheProgramOnEitherRoad)
{
    struct Case {
        const char* road;
        bool server;
    };
    for (const Case& c : { Case { "server", true }, Case { "command line", false } }) {
        SCOPED_TRACE(c.road);
        Session session(Clock::system(), http, Session::kDrainTimeout, freeAddress);
        WhisperProcessWatch watch;
        CancellationToken cancellation;
        // The task is kept and not awaited yet, so that the test can watch the program and cancel
        // it in mid-run.
        auto transcribing = service().transcribeCandidateUsingSelectedBackend(
            request(c.server ? &session : nullptr), cancellation);
        const QString program = c.server ? QStringLiteral("whisper-server") : QStringLiteral("whisper-cli");
        // Cancelled once the program is at work on this request.
        ASSERT_TRUE(waitUntil(
            [&] {
                // A server process exists before its model is loaded, so readiness is the sign
                // there; on the command line the process itself is.
                return c.server ? session.hasReadyServer()
                                : test::countNamed(whisperDescendants(), program) == 1;
            },
            kInferenceWaitMs));
        // Its CPU time moves on: the program is at work on the request.
        qint64 worker = 0;
        for (const auto& [pid, name] : whisperDescendants())
            if (name == program)
                worker = pid;
        const qint64 ticks = test::cpuTicks(worker);
        ASSERT_TRUE(waitUntil([&] { return test::cpuTicks(worker) > ticks; }, kInferenceWaitMs));
        // The watch samples on its timer, which the waits above may not have
        // given a turn while the program ran (they return at once when their
        // condition already holds); it sees now what the test has just seen.
        watch.sample();
        cancellation.cancel();
        const WhisperService::SelectedBackendCandidateResult result = await(std::move(transcribing));
        EXPECT_TRUE(result.outcome.isFailed());
        EXPECT_EQ(result.failureKind, Kind::cancelled);
        EXPECT_TRUE(waitUntil([] { return whisperDescendants().empty(); }, 30000));
        // Nothing else was started for the cancelled request.
        EXPECT_EQ(watch.maximumServers(), c.server ? 1 : 0);
        // Zero on the server road shows that cancelling did not lead to a fallback run of
        // whisper-cli.
        EXPECT_EQ(watch.maximumCommandLineRuns(), c.server ? 0 : 1);
        EXPECT_LE(session.launchCount(), 1);
    }
}

TEST_F(WhisperLiveEngine, CorruptModelFailsPromptlyOnEveryRoad)
{
    // Both files exist, one with content that is no model and one with no content, so the failures
    // come from loading and not from a missing path.
    const QString models[] = {
        writeModel(QStringLiteral("garbage.bin"), QByteArray(4096, '\x5a')),
        writeModel(QStringLiteral("empty.bin"), QByteArray()),
    };
    for (const QString& model : models) {
        SCOPED_TRACE(model.toStdString());
        QElapsedTimer elapsed;
        elapsed.start();

        // The server exits while loading: no wait for the health deadline.
        Session session(Clock::system(), http, Session::kDrainTimeout, freeAddress);
        EXPECT_EQ(
            await(session.prepare(configuration(model))), Session::PreparationResult::failed(Kind::other));
        EXPECT_FALSE(session.hasReadyServer());

        // Through the service, on the server and then on the command line.
        WhisperService::Request broken = request(&session);
        broken.modelPath = model;
        const WhisperService::SelectedBackendCandidateResult onServer
            = await(service().transcribeCandidateUsingSelectedBackend(broken));
        EXPECT_TRUE(onServer.outcome.isFailed());
        EXPECT_EQ(onServer.failureKind, Kind::other);
        broken.persistentSession = nullptr;
        const WhisperService::SelectedBackendCandidateResult onCommandLine
            = await(service().transcribeCandidateUsingSelectedBackend(broken));
        EXPECT_TRUE(onCommandLine.outcome.isFailed());
        EXPECT_EQ(onCommandLine.failureKind, Kind::other);

        // One minute covers all three attempts together. A single await allows 90 seconds, so an
        // attempt that merely ran into that limit would fail here.
        EXPECT_LT(elapsed.elapsed(), 60000);
        drain(session);
    }
}

TEST_F(WhisperLiveEngine, BusyPortFailsTheLaunchAndTheNextLaunchTakesAnotherPort)
{
    // Another program listens on the port the first launch is given.
    QTcpServer occupant;
    // Port 0 lets the system pick a free port. The socket listens until the test ends, so that
    // port stays taken during both launches.
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    int launches = 0;
    const quint16 busy = occupant.serverPort();
    // The session asks for an address at each launch: the first call raises launches to 1 and gets
    // the busy port, the second raises it to 2 and gets a free one. The lambda captures by
    // reference, so the counter and the port are declared before the session and outlive it.
    Session session(Clock::system(), http, Session::kDrainTimeout, [&] {
        return ++launches == 1 ? WhisperServerWire::Address { busy,
            QStringLiteral("/velmora-") + QUuid::createUuid().toString(QUuid::WithoutBraces) }
                               : freeAddress();
    });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(await(session.prepare(configuration(test::whisperTestModel()))),
        Session::PreparationResult::failed(Kind::other));
    EXPECT_LT(elapsed.elapsed(), 60000);
    // The failed server has to be gone before the retry, so that a process seen later belongs to
    // the second launch.
    EXPECT_TRUE(waitUntil([] { return whisperDescendants().empty(); }, 30000));

    const Session::PreparationResult second = await(session.prepare(configuration(test::whisperTestModel())));
    ASSERT_NE(second.readyServer(), nullptr);
    EXPECT_NE(second.readyServer()->endpoint.port(), busy);
    drain(session);
}
