/*
 * Runs the short-dictation recogniser against the installed whisper programs and a test model,
 * once through the command line and once through a warm server. The fixture owns the pool,
 * scheduler, recorder and task keeper, and make() hands the recogniser pointers to them, so they
 * have to outlive the recogniser a test creates. Both routes give the same empty outcome for the
 * test recording, so the tests tell them apart by watching which whisper processes run. TearDown
 * evicts the pool before the base fixture is torn down.
 */
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/recognition/WhisperShortDictationRecognizer.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "WhisperLiveFixture.h"

#include <QTcpServer>
#include <QUuid>

using namespace velmora;
using velmora::test::freeAddress;
using velmora::test::waitUntil;
using velmora::test::whisperDescendants;
using velmora::test::WhisperProcessWatch;
using Recognizer = WhisperShortDictationRecognizer;
using PResult = ShortDictationPreparedRecognitionResult;

namespace {

// The recogniser as the app makes it, over the installed programs and the test model.
class WhisperLiveRecognizer : public test::WhisperLiveTest {
protected:
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp skipped the test, so the eviction is limited to
        // tests that were not skipped.
        if (!IsSkipped())
            await(pool.evictAndWait());
        test::WhisperLiveTest::TearDown();
    }

    std::shared_ptr<Recognizer> make()
    {
        // The app's lookup of whisper-cli, in the home the programs are installed in.
        const test::ScopedHome home(test::startedHome());
        WhisperService service(backendPolicy, Clock::system(), files);
        // The lookup runs here, while the scoped home is in force. The lambda keeps its result, so
        // later calls return the same path whatever the home directory is by then.
        service.binaryPathProvider = [binary = WhisperService::resolveWhisperBinary()] { return binary; };
        Recognizer::Environment environment;
        environment.pool = &pool;
        environment.scheduler = &scheduler;
        environment.sampleRecorder = &recorder;
        environment.clock = &Clock::system();
        environment.tasks = &tasks;
        environment.makePersistentSession = [this] {
            return std::make_shared<WhisperPersistentSession>(
                Clock::system(), http, WhisperPersistentSession::kDrainTimeout, &freeAddress);
        };
        return std::make_shared<Recognizer>(
            WhisperModelTier::small, test::whisperTestModel(), [] { return true; }, QStringLiteral("en"),
            QStringList { QStringLiteral("Velmora") }, service, environment);
    }

    ShortDictationRecognitionRequest request() const
    {
        return { speech(), std::nullopt, QStringLiteral("req-live"), std::nullopt };
    }

    WhisperBackendPolicy backendPolicy;
    GateFileManager files { [] { return AppLanguage::en; } };
    // Holds the recogniser's detached work; outlives the recogniser.
    TaskKeeper tasks;
    LocalHeavyTaskScheduler scheduler { Clock::system() };
    ShortDictationWarmRecognizerPool pool { 600, false, Clock::system() };
    SessionSampleRecorder recorder { dir.filePath(QStringLiteral("samples")), Clock::system() };
};

} // namespace

TEST_F(WhisperLiveRecognizer, ColdRecognitionOfSpeechRecognisesNothingOnTheCommandLine)
{
    const auto recognizer = make();
    EXPECT_TRUE(recognizer->isRuntimeInstalled());
    EXPECT_TRUE(recognizer->isAvailableForRecognition());
    WhisperProcessWatch watch;
    EXPECT_EQ(await(recognizer->recognize(request())), RecognitionOutcome::empty());
    watch.sample();
    // The outcome alone does not show the route; zero servers during the watch does.
    EXPECT_EQ(watch.maximumServers(), 0);
}

TEST_F(WhisperLiveRecognizer, PreparedSessionWarmsTheServerAndRecognisesNothing)
{
    const auto recognizer = make();
    PreparedSessionPtr lease = recognizer->makePreparedRecognitionSession();
    ASSERT_TRUE(lease) << "no warm session: the app found no whisper-server beside whisper-cli";
    WhisperProcessWatch watch;
    lease->warmUp();
    // warmUp() gives nothing to await, so readiness is polled before the request is sent.
    ASSERT_TRUE(waitUntil([&] { return lease->isReadyForRecognition(); }, kInferenceWaitMs));
    EXPECT_EQ(test::countNamed(whisperDescendants(), QStringLiteral("whisper-server")), 1);

    EXPECT_EQ(await(lease->recognize(request())), PResult::terminal(RecognitionOutcome::empty()));
    watch.sample();
    // One server process over the entire watch means that the recognition used the server that
    // warmUp() started. Zero command-line runs on the next line rule out a fallback to
    // whisper-cli.
    EXPECT_EQ(watch.serverPids().size(), 1);
    EXPECT_EQ(watch.maximumCommandLineRuns(), 0);

    await(lease->finishRecognition(false));
    // Ending the recognition has to leave no whisper process behind; the exit takes time, so it is
    // polled for up to 30 s.
    EXPECT_TRUE(waitUntil([] { return whisperDescendants().empty(); }, 30000));
}
