/*
 * Checks how the engine copes with real whisper-server and whisper-cli processes: a refused
 * recording, a repeated stop, a clean exit without output and a port that is already taken. The
 * tests send requests through WhisperService, or prepare a WhisperPersistentSession directly, and
 * read the result from the outcome, the captured log and the launch count. The fixture shows
 * private data in the log while a test runs, because the expected lines contain the programs' own
 * text. A test that starts a session's server ends it through drain() before the session goes out
 * of scope.
 */
#include "VelmoraBase/log/LogFormat.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentLogBuffer.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "WhisperLiveFixture.h"
#include "support/LogCapture.h"
#include "support/audio/TestAudio.h"

#include <QTcpServer>
#include <QUuid>

using namespace velmora;
using velmora::test::freeAddress;
using velmora::test::waitUntil;
using velmora::test::whisperDescendants;
using velmora::test::WhisperProcessWatch;
using Session = WhisperPersistentSession;
using Kind = WhisperExecutionFailureKind;
using namespace std::chrono_literals;

namespace {

// How whisper.cpp 1.9.1 itself behaves where the engine has to cope with it:
// refusals, stops, clean exits without output and ports it shares.
class WhisperLiveServerBehaviour : public test::WhisperLiveTest {
protected:
    // The policy the services of a test consult; the service asks it from a
    // const accessor.
    mutable WhisperBackendPolicy backendPolicy;
    mutable GateFileManager files { [] { return AppLanguage::en; } };

    void SetUp() override
    {
        test::WhisperLiveTest::SetUp();
        // The lines under test carry the programs' own diagnostics.
        setLogPrivateDataShownForTesting(true);
    }
    void TearDown() override
    {
        // The override is not a member of the fixture, so without this reset it would carry over
        // into the tests that follow in the same process.
        setLogPrivateDataShownForTesting(std::nullopt);
        test::WhisperLiveTest::TearDown();
    }

    Session::Configuration configuration() const
    {
        return { programs.cli, programs.server, test::whisperTestModel(), WhisperExecutionBackend::cpu,
            true };
    }

    // Makes a new service for each call. What two transcriptions of one test share is therefore
    // the session named in their requests, along with the fixture's policy and file manager.
    WhisperService service() const
    {
        WhisperService made(backendPolicy, Clock::system(), files);
        made.binaryPathProvider = [cli = programs.cli] { return std::optional<QString>(cli); };
        return made;
    }

    // A null session leaves the request without a persistent server; the command-line test reaches
    // whisper-cli that way.
    WhisperService::Request request(const QString& audio, Session* session) const
    {
        WhisperService::Request r;
        r.audioPath = audio;
        r.modelPath = test::whisperTestModel();
        r.language = QStringLiteral("en");
        r.invocationContractID = QStringLiteral("live-test");
        r.disableFlashAttention = true;
        r.persistentSession = session;
        return r;
    }

    // Takes the processes out of the session, waits for them to exit, then tells the session that
    // they are gone. The same list goes through all three steps, so the session forgets exactly
    // the processes that were waited for.
    void drain(Session& session)
    {
        const std::vector<Session::Process> processes = session.detachProcesses();
        await(Session::stopAndWaitForExit(processes, Session::kDrainTimeout));
        session.forgetDrained(processes);
    }
};

} // namespace

TEST_F(WhisperLiveServerBehaviour, RefusedRecordingIsFinalAndTheServerStaysWarm)
{
    // whisper-server answers 400 "Invalid request" to a recording without samples.
    const QString empty = writeModel(QStringLiteral("empty.wav"), test::silentWav16k(0));
    Session session(Clock::system(), http, Session::kDrainTimeout, freeAddress);
    WhisperProcessWatch watch;
    test::LogCapture log;
    // The temporary service lives until the end of the full expression, so it outlasts the awaited
    // call.
    const WhisperService::SelectedBackendCandidateResult refused
        = await(service().transcribeCandidateUsingSelectedBackend(request(empty, &session)));
    EXPECT_TRUE(refused.outcome.isFailed());
    EXPECT_EQ(refused.failureKind, Kind::other);
    EXPECT_TRUE(
        log.contains(QStringLiteral("WhisperService: execution=helper refused reason=http-status:400")))
        << log.messages().join(u'\n').toStdString();
    // A 400 concerns the recording and not the server, so the server has to remain ready for the
    // next request.
    EXPECT_TRUE(session.hasReadyServer());

    const WhisperService::SelectedBackendCandidateResult next
        = await(service().transcribeCandidateUsingSelectedBackend(request(speech(), &session)));
    EXPECT_TRUE(next.outcome.isEmpty());
    watch.sample();
    // Two requests and one launch: the second used the server that had refused the first.
    EXPECT_EQ(session.launchCount(), 1);
    EXPECT_EQ(watch.maximumCommandLineRuns(), 0);
    drain(session);
}

TEST_F(WhisperLiveServerBehaviour, StoppingTheServerTwiceOverStillSignalsItOnce)
{
    // The app's shutdown (which does not wait) followed by the closing drain,
    // as a prepared recognition session does; a second SIGTERM would make
    // whisper-server leave at once with status 1.
    Session session(Clock::system(), http, Session::kDrainTimeout, freeAddress);
    const Session::PreparationResult prepared = await(session.prepare(configuration()));
    ASSERT_NE(prepared.readyServer(), nullptr);
    // Taken before the shutdown: the shared pointer keeps the log readable after the session has
    // given up the server.
    const std::shared_ptr<WhisperPersistentLogBuffer> output = prepared.readyServer()->log;
    session.shutdown();
    drain(session);
    // Reading the log before the process is gone could miss a line that the server writes while it
    // closes.
    ASSERT_TRUE(waitUntil([] { return whisperDescendants().empty(); }, 30000));
    // The first text shows that a stop signal arrived, and the absence of the second shows that no
    // further one followed.
    EXPECT_TRUE(output->string().contains(QStringLiteral("shutting down gracefully")))
        << output->string().right(2000).toStdString();
    EXPECT_FALSE(output->string().contains(QStringLiteral("Received second interrupt")));
}

TEST_F(WhisperLiveServerBehaviour, CommandLineLeavingNoOutputFailsWithItsReason)
{
    // whisper-cli exits with status 0 on a language it does not know.
    WhisperService::Request unknown = request(speech(), nullptr);
    unknown.language = QStringLiteral("xx");
    test::LogCapture log;
    const WhisperService::SelectedBackendCandidateResult result
        = await(service().transcribeCandidateUsingSelectedBackend(unknown));
    EXPECT_TRUE(result.outcome.isFailed());
    EXPECT_EQ(result.failureKind, Kind::other);
    EXPECT_TRUE(
        log.contains(QStringLiteral("WhisperService: whisper-cli left no txt output; stderr tail: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("error: unknown language 'xx'")))
        << log.messages().join(u'\n').toStdString();
}

TEST_F(WhisperLiveServerBehaviour, LaunchLeavesAPortAnotherServerShares)
{
    // Another whisper-server of this user on the port: ours would share it
    // (SO_REUSEPORT) and get only part of the requests.
    WhisperServerWire::Address taken;
    std::unique_ptr<ProcessSupervisor> stray;
    // A port that was free when it was drawn can be taken before whisper-server binds it, so up to
    // five draws are made.
    for (int attempt = 0; attempt < 5 && !stray; ++attempt) {
        taken = freeAddress();
        ProcessLaunch launch;
        launch.program = programs.server;
        launch.arguments = { QStringLiteral("-m"), test::whisperTestModel(), QStringLiteral("--host"),
            QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(taken.port),
            QStringLiteral("--request-path"), QStringLiteral("/velmora-stray"), QStringLiteral("-ng") };
        auto started = ProcessSupervisor::start(std::move(launch), {}, Clock::system());
        ASSERT_TRUE(started.has_value());
        QUrl health(QStringLiteral("http://127.0.0.1:%1/velmora-stray/health").arg(taken.port));
        const bool up = waitUntil(
            [&] {
                // An exited process ends the polling too, so a lost port costs one attempt and not
                // the whole inference wait.
                return !(*started)->isRunning()
                    || QCoro::waitFor(WhisperServerWire::probeHealth(http, health))
                    == WhisperServerWire::Health::ready;
            },
            kInferenceWaitMs);
        // The wait also succeeds when the process has died, so being up counts only together with
        // still running.
        if (up && (*started)->isRunning())
            stray = std::move(*started);
    }
    ASSERT_TRUE(stray);

    int draws = 0;
    Session session(Clock::system(), http, Session::kDrainTimeout, [&] {
        // The first draw names the port the stray server already holds, under a different request
        // path; later draws are fresh addresses.
        return ++draws == 1 ? WhisperServerWire::Address { taken.port, QStringLiteral("/velmora-ours") }
                            : freeAddress();
    });
    test::LogCapture log;
    const Session::PreparationResult prepared = await(session.prepare(configuration()));
    ASSERT_NE(prepared.readyServer(), nullptr);
    EXPECT_NE(prepared.readyServer()->endpoint.port(), int(taken.port));
    // One launch on the taken port, given up, and a second one on the next address drawn.
    EXPECT_EQ(session.launchCount(), 2);
    EXPECT_TRUE(log.contains(
        QStringLiteral("WhisperPersistentSession: another program answers on port %1").arg(taken.port)));
    drain(session);
    // The stray server belongs to the test and not to the session, so drain() leaves it running.
    stray->terminate(2s);
    ASSERT_TRUE(stray->waitForFinished(30s).has_value());
}
