/*
 * Drives the start of a short dictation against fake pipelines, a fake recogniser and a virtual
 * clock, and checks the lease, the published state, the arming flags and the error each start
 * leaves behind. Most cases script the pipelines or the input device, begin a start and then play
 * the outside world by hand: fire the first buffer, report a device, advance the clock or stop. A
 * start that succeeds holds the lease under the capture session's own token; one that fails or is
 * aborted keeps none and leaves the draft alone. The last cases build coordinators from loose
 * parts, to check missing services and the text to paste.
 */
#include "CoordinatorArmFixture.h"

#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "support/WaitUntil.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Success gives an empty string, so comparing with an empty expectation also asserts that no error
// came back. English is named explicitly, which keeps the expected texts independent of the
// interface language.
QString errorText(const Result<void>& result)
{
    return result ? QString() : result.error().message(AppLanguage::en);
}

// Null stands for success as well as for an error of another type, so cases assert that it is not
// null before they read the kind. Callers keep the result in a local variable while they use the
// pointer.
const TrovikError* trovikOf(const Result<void>& result)
{
    return result ? nullptr : result.error().as<TrovikError>();
}

// Only the tail of the message; the expectations that use it put "Audio session failed to
// configure: " in front.
const QString kMicDidNotRecover = QStringLiteral("Mic didn't recover in time. If a call app is active, end it and retry");

} // namespace

// Adds nothing to the fixture but the suite's name. The table of refusals below passes it to its
// set-up lambdas, which change the fixture's fakes through it.
class CoordinatorArmTest : public CoordinatorArmFixture { };

TEST_F(CoordinatorArmTest, AStartTakesTheLeaseFreezesTheSnapshotAndCommitsCaptureReadyOnce)
{
    LogCapture logs;
    // With a draft in place the moment of clearing can be seen: the text has to survive the arming
    // and go only at capture-ready.
    publishedState->setTranscriptText(QStringLiteral("earlier draft"));
    // What an observer of the session sees at each change: a start never
    // looks like an idle session that has stopped preparing, which the
    // first-use tour would take for a finished dictation.
    QStringList seen;
    // One entry per change, written as preparing/state. Both signals feed the same recorder, so a
    // wrong pair that exists only between the two changes is caught as well.
    auto record = [&] {
        seen << QStringLiteral("%1/%2").arg(viewModel->isPreparingRecording()).arg(int(viewModel->recordingState()));
    };
    QObject::connect(viewModel.get(), &RecordingViewModel::isPreparingRecordingChanged, record);
    QObject::connect(viewModel.get(), &RecordingViewModel::recordingStateChanged, record);

    // No pipeline is scripted with buffers here, so the start returns while still arming and the
    // two stages can be checked one after the other.
    ASSERT_TRUE(startAndWait().has_value());

    // Armed, but capture-ready waits for the first buffer.
    ASSERT_TRUE(capture->shortLeaseToken().has_value());
    // Both sides are optional. The assertion above rules out that they are equal merely because
    // both are empty.
    EXPECT_EQ(lease.holder(), capture->shortLeaseToken());
    EXPECT_EQ(capture->activeFolderCorrection(), frozenSnapshot);
    // Comparing the whole list also proves that the folder was asked for just once during the arm.
    EXPECT_EQ(askedFolders, QStringList {QStringLiteral("Work")});
    EXPECT_TRUE(capture->isArmingCapture());
    EXPECT_FALSE(capture->hasReachedCaptureReady());
    EXPECT_TRUE(viewModel->isPreparingRecording());
    // A delivery session belongs to a committed capture, so there must be no token while the arm
    // still waits for sound.
    EXPECT_FALSE(viewModel->deliverySessionToken().has_value());
    EXPECT_EQ(viewModel->transcriptText(), QStringLiteral("earlier draft"));
    EXPECT_TRUE(monitor.isMonitoring());
    EXPECT_TRUE(guard->isStarted());
    EXPECT_EQ(structureWarmups, 1);

    // Speech recognition is refused here, so the local recogniser records
    // capture-only: the sink is the discard sink, no rebuild timer runs.
    ASSERT_EQ(pipelines.size(), 1u);
    FakePipeline& pipeline = *pipelines.front();
    ASSERT_TRUE(pipeline.sinkProvider);
    EXPECT_NE(std::dynamic_pointer_cast<CaptureOnlyAudioSink>(pipeline.sinkProvider()), nullptr);
    EXPECT_FALSE(capture->activeAppleLivePreview());
    EXPECT_FALSE(capture->hasRebuildScheduleTimer());
    EXPECT_EQ(session->starts, 0);

    // The first buffer commits capture-ready; repeats change nothing.
    pipeline.firstBuffer();
    pipeline.firstBuffer();
    ASSERT_TRUE(test::waitUntil([&] { return capture->hasReachedCaptureReady(); }));
    // Lets whatever the second call queued run before the commits are counted; a double commit
    // could otherwise come too late to be seen.
    pump();
    EXPECT_EQ(logs.count("capture-ready committed"), 1);
    EXPECT_FALSE(capture->isArmingCapture());
    EXPECT_TRUE(viewModel->deliverySessionToken().has_value());
    EXPECT_EQ(viewModel->recordingState(), SessionStatus::active);
    EXPECT_FALSE(viewModel->isPreparingRecording());
    EXPECT_TRUE(viewModel->transcriptText().isEmpty()); // capture-ready clears the draft
    EXPECT_TRUE(capture->hasElapsedTimeTimer());
    ASSERT_EQ(vads.size(), 1u);
    // One reset goes with one commit: the repeated first buffer must not restart the silence
    // measure.
    EXPECT_EQ(vads.front()->silenceResets, 1);
    // This pair would mean that the preparing flag fell before the state became active. On failure
    // the joined list is printed, so the whole sequence of changes can be read.
    const QString idleNotPreparing = QStringLiteral("0/%1").arg(int(SessionStatus::idle));
    EXPECT_FALSE(seen.contains(idleNotPreparing)) << seen.join(u' ').toStdString();
    // For an index out of range value() returns an empty string, so an empty list fails the
    // comparison instead of reading outside the list.
    EXPECT_EQ(seen.value(seen.size() - 1), QStringLiteral("0/%1").arg(int(SessionStatus::active)));
}

TEST_F(CoordinatorArmTest, BuffersBeforeTheArmEndsAreCommittedByTheArmItselfOnce)
{
    LogCapture logs;
    auto pipeline = std::make_shared<FakePipeline>();
    // These buffers arrive while the start is still running, so capture-ready has to be reached by
    // the time it returns and the check below needs no wait.
    pipeline->buffers = 3;
    scriptedPipelines.push_back(pipeline);

    ASSERT_TRUE(startAndWait().has_value());
    EXPECT_TRUE(capture->hasReachedCaptureReady());
    // Kept for comparison after the late hook: a second commit would show as another token or as a
    // second log line.
    const std::optional<DeliverySessionToken> token = viewModel->deliverySessionToken();
    ASSERT_TRUE(token.has_value());

    // A late first-buffer hook of the same arm does nothing.
    pipeline->firstBuffer();
    pump();
    EXPECT_EQ(logs.count("capture-ready committed"), 1);
    EXPECT_EQ(viewModel->deliverySessionToken(), token);
}

TEST_F(CoordinatorArmTest, EarlyRefusalsFailWithoutDeviceWaitAndReleaseTheLease)
{
    struct Case {
        const char* name;
        // Spoils one thing on a freshly reset fixture. The kind and the full message together then
        // tell the refusals apart.
        std::function<void(CoordinatorArmTest&)> setUp;
        TrovikError::Kind kind;
        QString message;
    };
    const std::vector<Case> cases {
        {"model missing", [](CoordinatorArmTest& t) { t.recognizer->available = false; },
            TrovikError::Kind::selectedRecognitionModelUnavailable,
            QStringLiteral("The selected speech model is unavailable. Download or select a model in Velmora’s Speech "
                           "Recognition settings.")},
        {"runtime missing",
            [](CoordinatorArmTest& t) {
                // Both flags are off, yet the runtime error is expected: a missing runtime is
                // reported in preference to a missing model.
                t.recognizer->available = false;
                t.recognizer->runtimeInstalled = false;
            },
            TrovikError::Kind::recognitionRuntimeNotInstalled,
            QStringLiteral("whisper.cpp is not installed. Install it and put whisper-cli and whisper-server on your "
                           "PATH (see “Local speech recognition (whisper.cpp)” in the README).")},
        {"speech refused, platform recogniser",
            [](CoordinatorArmTest& t) {
                // The refused speech permission did not stop the local recogniser in the first
                // test. It does stop one that relies on the system's speech service.
                t.recognizer->id = QStringLiteral("apple");
                t.recognizer->resourceType = RecognitionRuntimeResourceType::systemSpeech;
            },
            TrovikError::Kind::speechRecognizerNotAuthorized,
            QStringLiteral("Speech recognition is not authorized. Please enable it in the desktop's settings.")},
        {"microphone refused", [](CoordinatorArmTest& t) { t.microphoneGranted = false; },
            TrovikError::Kind::audioSessionFailed,
            QStringLiteral("Audio session failed to configure: Microphone permission not granted — enable it in "
                           "the desktop's settings")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous row spoiled, so that its fault cannot hide the one under test.
        recognizer = std::make_shared<FakeRecognizer>();
        microphoneGranted = true;
        c.setUp(*this);
        publishedState->setTranscriptText(QStringLiteral("draft"));

        const Result<void> result = startAndWait();
        ASSERT_NE(trovikOf(result), nullptr);
        EXPECT_EQ(trovikOf(result)->kind, c.kind);
        EXPECT_EQ(errorText(result), c.message);
        // No monitor was made, so the refusal came before any wait for a device; a new microphone
        // would not cure these errors.
        EXPECT_TRUE(deviceMonitors.empty());
        EXPECT_EQ(lease.holder(), std::nullopt);
        EXPECT_FALSE(capture->shortLeaseToken().has_value());
        EXPECT_FALSE(capture->isArmingCapture());
        EXPECT_FALSE(capture->hasPipeline());
        // Capture-ready was not reached, and only that step clears the draft.
        EXPECT_EQ(viewModel->transcriptText(), QStringLiteral("draft"));
        EXPECT_FALSE(viewModel->isPreparingRecording());
    }
}

TEST_F(CoordinatorArmTest, ALongSessionBlocksTheStartAndAStaleShortGrantIsFreed)
{
    // The test itself plays the long session here. Dereferencing the grant relies on the lease
    // being free, as it is before the first start.
    const ProductSessionLeaseToken longToken = *lease.tryAcquire(ProductSessionOwner::longSession);
    const Result<void> blocked = startAndWait();
    ASSERT_NE(trovikOf(blocked), nullptr);
    EXPECT_EQ(trovikOf(blocked)->kind, TrovikError::Kind::longSessionBlocksShortDictation);
    EXPECT_EQ(errorText(blocked), QStringLiteral("Long recording is using the microphone — pause or stop recording first"));
    // A refused start must leave the other owner's grant exactly as it was, and must not get as
    // far as making a pipeline.
    EXPECT_EQ(lease.holder(), longToken);
    EXPECT_TRUE(pipelines.empty());

    ASSERT_TRUE(lease.release(longToken));
    // A short grant that no capture session holds, like one left over from an earlier dictation.
    // Unlike the long grant it does not block: the start replaces it, which the differing ids
    // show.
    const ProductSessionLeaseToken stale = *lease.tryAcquire(ProductSessionOwner::shortSession);
    ASSERT_TRUE(startAndWait().has_value());
    ASSERT_TRUE(capture->shortLeaseToken().has_value());
    EXPECT_NE(capture->shortLeaseToken()->id, stale.id);
    EXPECT_EQ(lease.holder(), capture->shortLeaseToken());
}

TEST_F(CoordinatorArmTest, AHardwareFailureWaitsForADeviceAndReArmsOnce)
{
    LogCapture logs;
    // Both the first attempt and its silent retry have to fail before the wait for a device
    // begins, hence two failures.
    scriptedPipelines.push_back(failingPipeline(2));
    auto second = std::make_shared<FakePipeline>();
    second->buffers = 1;
    // Scripted pipelines are handed out in order, one to each arm. The first one fails, and this
    // one delivers a buffer, so the re-arm ends capture-ready.
    scriptedPipelines.push_back(second);

    // Begun without waiting for its end: the start stays pending until the test reports a usable
    // device further down.
    auto started = beginStart();
    ASSERT_TRUE(test::waitUntil([&] { return capture->isWaitingForDevice(); }));
    EXPECT_EQ(viewModel->recordingState(), SessionStatus::waitingForDevice);
    EXPECT_EQ(pipelines.front()->startCalls(), 2); // the silent retry after 400 ms
    // Other sleeps may be recorded too, so the list is searched for this one rather than compared
    // as a whole.
    EXPECT_TRUE(std::find(sleeps.begin(), sleeps.end(), Clock::Duration(400ms)) != sleeps.end());
    EXPECT_EQ(logs.count("mic start pass-1 failed"), 1);
    EXPECT_EQ(logs.count("rolling back (F-06)"), 1);
    // The failed pipeline is given up before the wait, and the re-arm gets a new one.
    EXPECT_FALSE(capture->hasPipeline());

    // A device that is present but has no rate is not enough.
    ASSERT_EQ(deviceMonitors.size(), 1u);
    Q_EMIT deviceMonitors.back()->stableStartable(
        InputFormatSnapshot { QStringLiteral("mic"), 0, 1, true, true });
    // Gives the signal time to be handled; without this the next check would pass even if the
    // device had wrongly been accepted.
    pump();
    EXPECT_TRUE(capture->isWaitingForDevice());

    Q_EMIT deviceMonitors.back()->stableStartable(startableInput());
    ASSERT_TRUE(test::waitUntil([&] { return started->has_value(); }));
    EXPECT_TRUE(started->value().has_value());
    ASSERT_EQ(pipelines.size(), 2u);
    EXPECT_TRUE(capture->hasReachedCaptureReady());
    EXPECT_EQ(lease.holder(), capture->shortLeaseToken());
}

TEST_F(CoordinatorArmTest, ASecondHardwareFailureEndsTheStartWithTheCategoryMessage)
{
    // One failing pipeline for the first arm and one for the re-arm. The device reported in
    // between earns a single new try, not a third pipeline.
    scriptedPipelines.push_back(failingPipeline(2));
    scriptedPipelines.push_back(failingPipeline(2));
    publishedState->setTranscriptText(QStringLiteral("keep me"));

    auto started = beginStart();
    ASSERT_TRUE(test::waitUntil([&] { return capture->isWaitingForDevice(); }));
    Q_EMIT deviceMonitors.back()->stableStartable(startableInput());
    ASSERT_TRUE(test::waitUntil([&] { return started->has_value(); }));

    const Result<void> result = started->value();
    ASSERT_NE(trovikOf(result), nullptr);
    EXPECT_EQ(trovikOf(result)->kind, TrovikError::Kind::audioSessionFailed);
    // The wait was answered, so the text is that of the failed start and not the one for a wait
    // that ran out.
    EXPECT_EQ(trovikOf(result)->text, QStringLiteral("Microphone failed to start — check input device and retry"));
    EXPECT_EQ(pipelines.size(), 2u);
    EXPECT_EQ(deviceMonitors.size(), 1u); // no second wait
    EXPECT_EQ(lease.holder(), std::nullopt);
    EXPECT_EQ(viewModel->transcriptText(), QStringLiteral("keep me"));
}

TEST_F(CoordinatorArmTest, AllDeviceWaitsOfOneStartShareThirtySeconds)
{
    LogCapture logs;
    input = absentInput();
    // With no input present, the first wait begins before any engine is tried. This pipeline fails
    // only once the microphone is back, which makes it the first hardware failure of the start, so
    // a second wait is allowed.
    scriptedPipelines.push_back(failingPipeline(2));

    auto started = beginStart();
    ASSERT_TRUE(test::waitUntil([&] { return capture->isWaitingForDevice(); }));
    EXPECT_TRUE(logs.contains("waitingForDevice category=noDevice remaining=30"));
    // Time spent waiting is not counted as recorded time.
    EXPECT_EQ(viewModel->elapsedTime(), 0.0);

    // The microphone comes back after 12 s; the arm goes on without a second
    // probe, then its engine fails and a second wait begins.
    advance(12s);
    Q_EMIT deviceMonitors.back()->stableStartable(startableInput());
    ASSERT_TRUE(
        test::waitUntil([&] { return deviceMonitors.size() == 2 && capture->isWaitingForDevice(); }));
    // 30 s less the 12 s already spent: the second wait gets the rest, not a fresh 30 s.
    EXPECT_TRUE(logs.contains("remaining=18"));

    // 12 + 17 = 29 s, still inside the limit. The next 1.5 s make it 30.5 s and end the wait.
    advance(17s);
    EXPECT_FALSE(started->has_value());
    advance(1500ms);
    ASSERT_TRUE(test::waitUntil([&] { return started->has_value(); }));
    EXPECT_EQ(logs.count("Coordinator: waitingForDevice timed out"), 1);
    EXPECT_EQ(errorText(started->value()), QStringLiteral("Audio session failed to configure: ") + kMicDidNotRecover);
    EXPECT_EQ(lease.holder(), std::nullopt);
    EXPECT_FALSE(capture->isWaitingForDevice());
    EXPECT_FALSE(capture->isArmingCapture());
}

TEST_F(CoordinatorArmTest, AStopBeforeCaptureReadyAbortsTheArmAtOnce)
{
    // Stopped while it waits for a microphone, the start ends at once with
    // the failure its wait would have ended with 30 s later; stopped earlier,
    // it ends silently.
    struct Case {
        const char* name;
        // True holds the start by a missing device, false by a permission question that stays
        // open.
        bool waitingForMicrophone;
        // Empty stands for a start that ends without an error, as errorText gives it.
        QString expectedError;
    };
    const Case cases[] = {
        { "waiting for a microphone", true,
            QStringLiteral("Audio session failed to configure: ") + kMicDidNotRecover },
        { "asking for the microphone", false, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        // The fixture receives a copy of this one-shot. Copies share one answer, so fulfilling it
        // here lets the fixture's start go on.
        std::optional<OneShot<bool>> permission;
        if (c.waitingForMicrophone) {
            input = absentInput();
        } else {
            input = startableInput();
            permission.emplace();
            microphonePermissionGate = permission;
        }
        publishedState->setTranscriptText(QStringLiteral("untouched"));

        auto started = beginStart();
        // While the permission is open there is no device wait to look for; the taken lease is the
        // sign that the start is under way.
        ASSERT_TRUE(test::waitUntil([&] {
            return c.waitingForMicrophone ? capture->isWaitingForDevice() : lease.holder().has_value();
        }));
        // Read while the start is still held, so the later comparison shows that the generation
        // moved on after this point.
        const quint64 armBefore = capture->captureArmGeneration();

        stopAndWait();
        // The permission is granted only after the stop. The resumed arm has to notice that it was
        // superseded and end quietly, without making a pipeline.
        if (permission)
            permission->fulfil(true);
        ASSERT_TRUE(test::waitUntil([&] { return started->has_value(); }));
        EXPECT_EQ(errorText(started->value()), c.expectedError);
        EXPECT_TRUE(logs.contains("abort arming capture reason=user-cancel-before-capture"));
        // The device row ends with its error instead, so this line must appear in exactly one of
        // the two rows.
        EXPECT_EQ(logs.contains("start arm superseded (silent)"), !c.waitingForMicrophone);
        EXPECT_GT(capture->captureArmGeneration(), armBefore);
        EXPECT_FALSE(capture->isWaitingForDevice());
        EXPECT_FALSE(capture->isArmingCapture());
        EXPECT_EQ(viewModel->recordingState(), SessionStatus::idle);
        EXPECT_EQ(viewModel->transcriptText(), QStringLiteral("untouched"));
        EXPECT_EQ(lease.holder(), std::nullopt);
        EXPECT_FALSE(monitor.isMonitoring());
        EXPECT_FALSE(guard->isStarted());
        EXPECT_TRUE(pipelines.empty());

        // The dead wait's deadline fires into nothing.
        advance(31s);
        // 31 s exceed the 30 s limit, so a deadline still alive would have been logged by now.
        EXPECT_EQ(logs.count("waitingForDevice timed out"), 0);
        // Takes this row's question away, so that the final start does not depend on it.
        microphonePermissionGate.reset();
    }

    // The next start, with a microphone, records.
    input = startableInput();
    armToCaptureReady();
    EXPECT_EQ(lease.holder(), capture->shortLeaseToken());
}

TEST_F(CoordinatorArmTest, AStartWaitsForAnAbortInFlightAndKeepsItsOwnLease)
{
    input = absentInput();
    auto first = beginStart();
    ASSERT_TRUE(test::waitUntil([&] { return capture->isWaitingForDevice(); }));

    // The abort's session stop hangs for a while.
    OneShot<bool> gate;
    // The session gets its own copy of the gate, and its stop hangs until the test fulfils the one
    // kept here.
    session->stopGate = gate;
    auto stopped = beginStop();
    // The abort must have reached the gated stop first; a second start begun earlier would not
    // prove that it waits for a teardown in flight.
    ASSERT_TRUE(test::waitUntil([&] { return session->stops == 1; }));

    input = startableInput();
    auto second = beginStart();
    pump();
    // The new start has not armed while the old teardown runs.
    EXPECT_TRUE(pipelines.empty());
    EXPECT_FALSE(second->has_value());

    session->stopGate.reset();
    gate.fulfil(true);
    ASSERT_TRUE(test::waitUntil([&] { return *stopped && second->has_value() && first->has_value(); }));
    // Cancelled with no successor, this start would have ended with the microphone error, as in
    // the case above.
    EXPECT_TRUE(first->value().has_value()) << "a start begun meanwhile keeps the cancelled one quiet";
    EXPECT_TRUE(second->value().has_value());
    ASSERT_TRUE(capture->shortLeaseToken().has_value());
    // The old teardown may free only its own grant. Had it released whatever was held, the new
    // start's lease would be gone here.
    EXPECT_EQ(lease.holder(), capture->shortLeaseToken());
    EXPECT_EQ(pipelines.size(), 1u);
    EXPECT_TRUE(capture->hasPipeline());
}

TEST_F(CoordinatorArmTest, AnUnhealthyMicrophoneFailsTheArmAfterTheSecondRecoverCycle)
{
    auto pipeline = std::make_shared<FakePipeline>();
    // One answer for each recover cycle. Both fail, and the arm gives up only after the second,
    // with two start calls behind it.
    pipeline->recoverResults = {false, false};
    scriptedPipelines.push_back(pipeline);
    // The re-arm after the device wait finds a working microphone.
    auto healthy = std::make_shared<FakePipeline>();
    scriptedPipelines.push_back(healthy);

    auto started = beginStart();
    ASSERT_TRUE(test::waitUntil([&] { return capture->isWaitingForDevice(); }));
    EXPECT_EQ(pipeline->startCalls(), 2);
    // This pause belongs to a pipeline that started but stayed unhealthy; a start that fails
    // outright is retried after 400 ms instead.
    EXPECT_TRUE(std::find(sleeps.begin(), sleeps.end(), Clock::Duration(350ms)) != sleeps.end());
    Q_EMIT deviceMonitors.back()->stableStartable(startableInput());
    ASSERT_TRUE(test::waitUntil([&] { return started->has_value(); }));
    EXPECT_TRUE(started->value().has_value());
}

TEST_F(CoordinatorArmTest, AWeakMicrophoneIsKeptWhenUnhealthyStartsAreAllowed)
{
    LogCapture logs;
    ShortDictationCaptureSession::Settings lenient;
    lenient.abortOnUnhealthyAudioStart = false;
    // The setting is passed in when the objects are built, so the fixture builds anew before the
    // start.
    build(lenient);
    auto pipeline = std::make_shared<FakePipeline>();
    pipeline->recoverResults = {false, false};
    scriptedPipelines.push_back(pipeline);

    ASSERT_TRUE(startAndWait().has_value());
    EXPECT_TRUE(logs.contains("audio pipeline still weak after recovery"));
    EXPECT_TRUE(capture->hasPipeline());
    // Success means no more than armed here. The weak microphone has delivered no buffer, so the
    // session stays in its arming stage.
    EXPECT_FALSE(capture->hasReachedCaptureReady());
    EXPECT_TRUE(capture->isArmingCapture());
}

namespace {

// What a coordinator is built over, with a complete test environment and
// services that a case may then take one out of.
struct CoordinatorParts {
    // The order of these members matters: they are initialised from top to bottom, and the clock,
    // the services and the given set are each used by members below them.
    FakeClock clock;
    AppSettings settings;
    // The lambda runs during initialisation and stores the address of this object's clock. A copy
    // of the struct would still point to the clock of the original.
    RecordingSessionState::Services services = [this] {
        RecordingSessionState::Services made;
        made.clock = &clock;
        return made;
    }();
    RecordingSessionState state { services };
    MemoryMonitor monitor { MemoryThresholds::startup(), clock };
    CoordinatorTestServices given { clock };
    // Held by value, so a case can empty one operation without touching the given services, which
    // build() passes separately.
    TrovikRecordingCoordinator::Environment env = given.environment();

    // Reads the parts at the time of the call, so anything removed before it is missing from the
    // coordinator. The environment points to the clock held here, hence the parts have to outlive
    // what is built.
    std::unique_ptr<TrovikRecordingCoordinator> build()
    {
        return std::make_unique<TrovikRecordingCoordinator>(
            given.session, given.accumulator, monitor, given.guard, state, settings, env);
    }
};

} // namespace

TEST(CoordinatorEnvironmentTest, ACoordinatorIsRefusedWithoutAnOperationItCannotDoWithout)
{
    // In this style the child process runs the test binary afresh up to the death statement,
    // instead of continuing from a fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using Environment = TrovikRecordingCoordinator::Environment;
    struct Case {
        // Also the end of the expected message, so it has to be spelled as the coordinator reports
        // it.
        const char* name;
        std::function<void(Environment&)> remove;
    };
    const std::vector<Case> cases {
        {"correctionSnapshot", [](Environment& env) { env.correctionSnapshot = {}; }},
        {"presentFailureMessage", [](Environment& env) { env.presentFailureMessage = {}; }},
        {"interfaceLanguage", [](Environment& env) { env.interfaceLanguage = {}; }},
        {"warmupPlatformSpeech", [](Environment& env) { env.warmupPlatformSpeech = {}; }},
        {"pipelineFactory", [](Environment& env) { env.pipelineFactory = {}; }},
        {"deviceWaitMonitorFactory", [](Environment& env) { env.deviceWaitMonitorFactory = {}; }},
        {"files", [](Environment& env) { env.files = nullptr; }},
        {"clock", [](Environment& env) { env.clock = nullptr; }},
        {"lease", [](Environment& env) { env.lease = nullptr; }},
        {"sampleRecorder", [](Environment& env) { env.sampleRecorder = nullptr; }},
        {"sleep", [](Environment& env) { env.sleep = {}; }},
        {"shortDictationRecognizerResolver", [](Environment& env) { env.shortDictationRecognizerResolver = {}; }},
        {"analyzeSpeechEvidence", [](Environment& env) { env.analyzeSpeechEvidence = {}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The block runs in a child process, which has to die with error output matching the last
        // argument. Nothing done there reaches this process, so each row begins with complete
        // parts.
        EXPECT_DEATH(
            {
                CoordinatorParts parts;
                c.remove(parts.env);
                (void)parts.build();
            },
            std::string("the environment lacks ") + c.name);
    }
    // Complete, it is built.
    CoordinatorParts parts;
    // Shows that the deaths above come from the removed item and not from the parts themselves.
    EXPECT_FALSE(parts.build()->captureSession().isArmingCapture());
}

TEST(CoordinatorPasteSnapshotTest, TheTextToPasteIsTheRequestsSelectionElseTheLiveText)
{
    CoordinatorParts parts;
    const std::unique_ptr<TrovikRecordingCoordinator> coordinator = parts.build();
    // Qt treats a null string as equal to an empty one, so either passes.
    EXPECT_EQ(coordinator->pasteTranscriptSnapshot(), QString());

    (void)parts.given.accumulator->appendText(QStringLiteral("live words"), false, std::nullopt);
    EXPECT_EQ(coordinator->pasteTranscriptSnapshot(), u"live words");

    RecordingSessionState::DeliveryObservationContext context;
    context.requestID = QStringLiteral("REQUEST");
    context.sessionID = QStringLiteral("session");
    parts.state.beginDeliveryObservation(context);
    // Observing a request is not enough: as long as no source has been noted for it, the live text
    // stands.
    EXPECT_EQ(coordinator->pasteTranscriptSnapshot(), u"live words");
    parts.state.noteLastDeliverySelectedSource(QStringLiteral("selectedModel"), QStringLiteral("chosen"), context);
    // The accumulator still holds the live words, so this is a matter of precedence and not of the
    // live text having gone.
    EXPECT_EQ(coordinator->pasteTranscriptSnapshot(), u"chosen");
}

TEST(CoordinatorEnvironmentTest, ACaptureSessionIsRefusedWithoutTheServicesItWatches)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        // These services go to the constructor beside the environment. It is the capture session
        // that refuses them, which is why the message has another beginning than in the test for
        // the environment.
        std::function<void(CoordinatorTestServices&)> remove;
    };
    const std::vector<Case> cases {
        {"sessionManager", [](CoordinatorTestServices& given) { given.session = nullptr; }},
        {"accumulator", [](CoordinatorTestServices& given) { given.accumulator = nullptr; }},
        {"memoryPressureGuard", [](CoordinatorTestServices& given) { given.guard = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                CoordinatorParts parts;
                c.remove(parts.given);
                (void)parts.build();
            },
            std::string("ShortDictationCaptureSession: the operations lack ") + c.name);
    }
}
