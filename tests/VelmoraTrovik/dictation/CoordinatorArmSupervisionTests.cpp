/*
 * Follows a dictation after it has armed and checks what ends it, what it survives and what the
 * user is told. Tests arm through the fixture, then raise one event, such as a detector change, an
 * engine configuration change, a session error or a memory emergency, and let the fake clock and
 * event loop carry it through. They then read the outcome from the view model, the presented
 * messages, and the resources that should be held or released. Order matters throughout: settings
 * and scripted results go in before the event that uses them.
 */
#include "CoordinatorArmFixture.h"
#include "support/WaitUntil.h"

using namespace velmora;
using namespace velmora::test;

namespace {

const QString kMicDidNotRecover = QStringLiteral("Mic didn't recover in time. If a call app is active, end it and retry");

} // namespace

class CoordinatorArmSupervisionTest : public CoordinatorArmFixture {
public:
    // Refers to the newest detector, so call it after arming: `back()` on an empty vector is
    // undefined. The same holds for `pipeline()`.
    FakeVad& vad() { return *vads.back(); }
    FakePipeline& pipeline() { return *pipelines.back(); }
    // False for a recording that ended in `SessionStatus::error`, so tests of failures compare the
    // state directly.
    bool stopped() const { return viewModel->recordingState() == SessionStatus::stopped; }
    // Arms with the platform's live preview running.
    void armWithLivePreview()
    {
        // Has to be set before arming, because permission is asked for during the start.
        speechGranted = true;
        armToCaptureReady();
        ASSERT_TRUE(capture->activeAppleLivePreview());
        // The live session's periodic rebuild runs beside it.
        ASSERT_TRUE(capture->hasRebuildScheduleTimer());
    }
};

// With a 2 s limit, the first pause would fall due at 2.0 s but speech returns at 1.5 s, so
// nothing happens by 2.5 s. The second pause starts there and is due at 4.5 s: still recording at
// 4.4 s, stopped by 4.6 s. A timer that kept counting from the first pause would stop too early.
TEST_F(CoordinatorArmSupervisionTest, SpeechDisarmsThePendingAutoStopAndEachPauseRestartsIt)
{
    settings.setSilenceTimeout(QStringLiteral("2"));
    initialVadState = VADState::speaking;
    armToCaptureReady();
    EXPECT_FALSE(capture->hasAutoStopTask()); // speaking at capture-ready

    vad().change(VADState::silence);
    // Events are drained before the clock moves, so the change is handled at the present time and
    // the pause is measured from here.
    pump();
    advance(1500ms);
    vad().change(VADState::speaking);
    pump();
    EXPECT_EQ(viewModel->recordingStats().silenceCount, 1);
    advance(1s);
    EXPECT_FALSE(stopped());

    vad().change(VADState::silence);
    pump();
    advance(1900ms);
    EXPECT_FALSE(stopped());
    advance(200ms);
    EXPECT_TRUE(test::waitUntil([&] { return stopped(); }));
}

// An auto-stop that falls due during a rebuild is spent, not postponed. Recording therefore goes
// on after the rebuild, even though the detector has reported silence the whole time.
TEST_F(CoordinatorArmSupervisionTest, ADueAutoStopDoesNothingWhileTheSessionRebuilds)
{
    settings.setSilenceTimeout(QStringLiteral("1"));
    // Beginning in silence means that the auto-stop is already pending at capture-ready, without a
    // detector change.
    initialVadState = VADState::silence;
    armToCaptureReady();
    Q_EMIT session->rebuildStarted();
    EXPECT_EQ(viewModel->recordingState(), SessionStatus::rebuilding);
    // Goes past the 1 s limit while the state is still rebuilding.
    advance(2s);
    EXPECT_EQ(viewModel->recordingState(), SessionStatus::rebuilding);
    Q_EMIT session->rebuildCompleted();
    pump();
    EXPECT_EQ(viewModel->recordingState(), SessionStatus::active);
    // No new auto-stop until the detector changes again.
    advance(5s);
    EXPECT_FALSE(stopped());
}

TEST_F(CoordinatorArmSupervisionTest, TheDictationStopsAtNineHundredSecondsWithTheLimitMessage)
{
    armToCaptureReady();
    advance(300s);
    EXPECT_DOUBLE_EQ(viewModel->elapsedTime(), 300.0);
    // 300 s plus 599 steps of one second makes 899 s, the last whole second before the limit. The
    // next `advance(1s)` reaches 900 s, which is the 15 minutes named in the message.
    for (int i = 0; i < 599; ++i)
        clock.advance(1s);
    pump();
    EXPECT_FALSE(stopped());
    advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return !presented.isEmpty(); }));
    EXPECT_TRUE(stopped());
    // The expected text is fixed and does not follow the "en" interface language that the fixture
    // sets.
    const QString message = QStringLiteral("已达到最长录音时间（15 分钟），录音已自动停止。");
    EXPECT_EQ(viewModel->lastErrorMessage(), message);
    // The limit is reported through the last error message and the presenter, while the alert flag
    // stays off. The state is `stopped`, not `error`, since reaching the limit is a normal end.
    EXPECT_FALSE(viewModel->showUserMessageAlert());
    EXPECT_EQ(presented, QStringList {message});
    EXPECT_FALSE(capture->hasElapsedTimeTimer());
    // A free lease shows that the microphone claim was given back, so another session can start.
    EXPECT_EQ(lease.holder(), std::nullopt);
}

// One fixture runs all rows in turn, so each row has to end idle with the lease free or the next
// one could not arm.
TEST_F(CoordinatorArmSupervisionTest, RouteChangesRestartTheEngineOrStopWithAMessage)
{
    struct Case {
        const char* name;
        bool restartFails;
        bool audioFlows;
        bool keepsRecording;
        QString message;
    };
    const std::vector<Case> cases {
        {"healthy restart", false, true, true, {}},
        {"no audio after restart", false, false, false, kMicDidNotRecover},
        {"restart failed", true, true, false,
            QStringLiteral("System audio busy or device switching — try again shortly")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages from the row before would otherwise satisfy the wait and spoil the exact
        // comparison below.
        presented.clear();
        armToCaptureReady();
        // The reference stays valid after the session drops its pipeline, because `pipelines`
        // shares ownership of it.
        FakePipeline& p = pipeline();
        // Counted after arming, so the wait below looks for exactly one further start, the one
        // caused by the configuration change.
        const int startsBefore = p.startCalls();
        // Queued after the arm has succeeded, so the error meets the restart and not the first
        // start.
        if (c.restartFails)
            p.startResults.push_back(std::unexpected(
                trovik(TrovikError::audioSessionFailed(QStringLiteral("CannotDoInCurrentContext")))));
        p.recoverResults.push_back(c.audioFlows);

        p.configurationChange();
        ASSERT_TRUE(test::waitUntil([&] { return p.startCalls() == startsBefore + 1; }));
        pump();
        if (c.keepsRecording) {
            EXPECT_EQ(viewModel->recordingState(), SessionStatus::active);
            EXPECT_TRUE(capture->hasPipeline());
            EXPECT_TRUE(presented.isEmpty());
            // A recording that survived the change has to be stopped by hand. The failing rows
            // have already ended on their own.
            stopAndWait();
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return !presented.isEmpty(); }));
            EXPECT_EQ(viewModel->recordingState(), SessionStatus::error);
            EXPECT_EQ(presented, QStringList {c.message});
            EXPECT_EQ(viewModel->lastErrorMessage(), c.message);
            EXPECT_FALSE(capture->hasPipeline());
        }
        EXPECT_EQ(lease.holder(), std::nullopt);
    }
}

// A local recogniser works from the captured audio, so losing the live session costs the preview
// but not the dictation. Recording goes on, the rebuild timer is gone and no message is presented.
TEST_F(CoordinatorArmSupervisionTest, ALiveSessionErrorFallsBackToCaptureOnlyForALocalRecogniser)
{
    armWithLivePreview();
    // Text is added before the error, so the later check can show that the fallback keeps what the
    // panel already had.
    accumulator->appendText(QStringLiteral("hello"), false, std::nullopt);
    // Puts the panel in the rebuilding state first. The fallback then has to bring it back to
    // active itself, as no completion signal follows.
    Q_EMIT session->rebuildStarted();
    Q_EMIT session->errorOccurred(TrovikError::of(TrovikError::Kind::recognizerCreationFailed));
    ASSERT_TRUE(test::waitUntil([&] { return !capture->activeAppleLivePreview(); }));
    pump();
    EXPECT_EQ(viewModel->recordingState(), SessionStatus::active);
    EXPECT_FALSE(capture->hasRebuildScheduleTimer());
    // The cast succeeds only if the running pipeline now feeds a capture-only sink, so audio no
    // longer goes to the failed session.
    EXPECT_NE(std::dynamic_pointer_cast<CaptureOnlyAudioSink>(pipeline().sinkProvider()), nullptr);
    EXPECT_EQ(session->stops, 1);
    EXPECT_EQ(viewModel->transcriptText(), QStringLiteral("hello"));
    EXPECT_TRUE(presented.isEmpty());
    EXPECT_TRUE(capture->hasPipeline());
}

TEST_F(CoordinatorArmSupervisionTest, ALiveSessionErrorStopsAPlatformDictationWithItsMessage)
{
    // Changed before arming. System speech may not capture without the live preview, so the same
    // error that a local recogniser survives ends this dictation.
    recognizer->id = QStringLiteral("apple");
    recognizer->resourceType = RecognitionRuntimeResourceType::systemSpeech;
    armWithLivePreview();
    Q_EMIT session->errorOccurred(TrovikError::of(TrovikError::Kind::recognizerCreationFailed));
    ASSERT_TRUE(test::waitUntil([&] { return !presented.isEmpty(); }));
    const QString message = QStringLiteral("Recording interrupted: Speech session rebuild failed — start again.");
    EXPECT_EQ(presented, QStringList {message});
    EXPECT_EQ(viewModel->recordingState(), SessionStatus::error);
    EXPECT_FALSE(capture->hasPipeline());

    // Once stopped, further errors of the old session are ignored.
    Q_EMIT session->errorOccurred(TrovikError::of(TrovikError::Kind::recognizerCreationFailed));
    pump();
    // Still one message: a late error neither repeats the notice nor changes the final state.
    EXPECT_EQ(presented.size(), 1);
    EXPECT_EQ(viewModel->recordingState(), SessionStatus::error);
    EXPECT_FALSE(capture->hasPipeline());
}

// The guard and the memory monitor run for the length of a dictation. The stop has to end both, or
// they would go on watching with nothing to protect.
TEST_F(CoordinatorArmSupervisionTest, CriticalMemoryPressureStopsTheDictationAndRaisesTheAlert)
{
    armToCaptureReady();
    ASSERT_TRUE(guard->isStarted());
    Q_EMIT guard->emergencyReported();
    ASSERT_TRUE(test::waitUntil([&] { return viewModel->showMemoryEmergencyAlert(); }));
    EXPECT_TRUE(stopped());
    EXPECT_FALSE(guard->isStarted());
    EXPECT_FALSE(monitor.isMonitoring());

    // Idle: the same emergency changes nothing.
    viewModel->setShowMemoryEmergencyAlert(false);
    Q_EMIT guard->emergencyReported();
    pump();
    EXPECT_FALSE(viewModel->showMemoryEmergencyAlert());
}

// Text is gated on both capture-ready and a running capture. The panel keeps "draft" through the
// start, shows live words after the first buffer, ignores text between captures and follows the
// accumulator again on the next one.
TEST_F(CoordinatorArmSupervisionTest, LiveTextReachesThePanelOnlyForTheCurrentCaptureAfterCaptureReady)
{
    publishedState->setTranscriptText(QStringLiteral("draft"));
    // Stops short of capture-ready on purpose: the start has finished, but no buffer has arrived
    // yet.
    ASSERT_TRUE(startAndWait().has_value());
    Q_EMIT accumulator->textUpdated(QStringLiteral("too early"));
    pump();
    EXPECT_EQ(viewModel->transcriptText(), QStringLiteral("draft"));

    pipeline().firstBuffer();
    ASSERT_TRUE(test::waitUntil([&] { return capture->hasReachedCaptureReady(); }));
    Q_EMIT accumulator->textUpdated(QStringLiteral("live words"));
    pump();
    EXPECT_EQ(viewModel->transcriptText(), QStringLiteral("live words"));

    // Between captures no text reaches the panel; the next capture shows its own.
    stopAndWait();
    Q_EMIT accumulator->textUpdated(QStringLiteral("stale words"));
    pump();
    // Rules out the stale text alone and leaves open what the panel shows after a stop.
    EXPECT_NE(viewModel->transcriptText(), QStringLiteral("stale words"));
    armToCaptureReady();
    Q_EMIT accumulator->textUpdated(QStringLiteral("next words"));
    pump();
    EXPECT_EQ(viewModel->transcriptText(), QStringLiteral("next words"));
}
