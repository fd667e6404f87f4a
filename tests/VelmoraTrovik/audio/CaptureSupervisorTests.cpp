/*
 * Checks how CaptureSupervisor reacts to silence, long recordings, route changes, memory pressure
 * and a missing microphone, with time moved by a fake clock. The fixture connects it to a fake
 * target, session, detector and pipeline; a test changes one input, such as the detector state or
 * the default microphone, advances the clock and reads the counters on the fakes. The reactions
 * run as coroutines and queued events, so events are drained between trigger and check, and
 * waitUntil() polls for work that may finish later.
 */
#include "VelmoraTrovik/audio/CaptureSupervisor.h"

#include "CaptureFakes.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/audio/CaptureSupervisionTarget.h"
#include "VelmoraTrovik/audio/DeviceAvailabilityMonitor.h"
#include "VelmoraTrovik/audio/TrovikError.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <limits>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// The capture the supervisor watches, as a dictation would present it: its
// stop ends the capture and drops the pipeline, like the real one.
class FakeCaptureTarget final : public CaptureSupervisionTarget {
public:
    SessionStatus state = SessionStatus::active;
    bool livePreview = false;
    std::shared_ptr<CapturePipeline> pipeline;
    quint64 generation = 1;

    int stops = 0;
    int silenceEnds = 0;
    int deviceWaits = 0;
    int memoryEmergencies = 0;
    // Keeps each published value, so a test can check the ticks as well as the last time.
    std::vector<double> elapsed;
    QStringList automaticStops;
    std::vector<StartFailureCategory> lost;

    SessionStatus recordingState() const override { return state; }
    bool hasLivePreview() const override { return livePreview; }
    std::shared_ptr<CapturePipeline> capturePipeline() const override { return pipeline; }
    quint64 captureGeneration() const override { return generation; }
    // Drops only the target's own reference to the pipeline. The fixture holds another, so its
    // counters can still be read after the stop.
    QCoro::Task<> stopCapture() override
    {
        ++stops;
        state = SessionStatus::stopped;
        pipeline.reset();
        co_return;
    }
    void noteSilenceEnded() override { ++silenceEnds; }
    void publishElapsedTime(double seconds) override { elapsed.push_back(seconds); }
    // Changes the state as well as counting, since the supervisor reads recordingState() to decide
    // whether a capture is running.
    void enterDeviceWait() override
    {
        ++deviceWaits;
        state = SessionStatus::waitingForDevice;
    }
    void reportAutomaticStop(const QString& message) override { automaticStops.push_back(message); }
    void reportCaptureLost(StartFailureCategory category) override { lost.push_back(category); }
    void reportMemoryEmergency() override { ++memoryEmergencies; }
};

class CaptureSupervisorTest : public ::testing::Test {
public:
    CaptureSupervisorTest()
    {
        (void)UserDefaults::standard().set("appLanguage", QStringLiteral("en"));
        // Off by default, so that a test about something else can let minutes pass in silence.
        // Tests of the auto-stop set their own value before building.
        settings.setSilenceTimeout(QStringLiteral("off"));
        session = std::make_shared<FakeSessionManager>(clock);
        session->vad = vad;
        target->pipeline = pipeline;
        guard->start();
    }
    ~CaptureSupervisorTest() override
    {
        // The supervisor goes first and the events are drained while target, clock and session
        // still exist, so work that was queued or cancelled can finish without touching destroyed
        // members.
        supervisor.reset();
        pump();
    }

    // Builds the supervisor; tests change the settings first.
    CaptureSupervisor& build()
    {
        supervisor = std::make_unique<CaptureSupervisor>(*target, session, settings, clock, *guard,
            [this] {
                AudioInputDeviceOperations devices;
                // Reads the fixture's field on each call, so assigning to input is all it takes to
                // plug a microphone in or out.
                devices.readDefaultInput = [this] { return input; };
                // The change handler is dropped. A new microphone can therefore be noticed only by
                // reading the input again as the clock advances, not through a notification.
                devices.observeChanges = [](std::function<void()>) { return std::make_unique<QObject>(); };
                auto monitor = std::make_unique<DeviceAvailabilityMonitor>(clock, std::move(devices));
                // Counts the watches that were begun, which shows whether a wait really looked for
                // a device or was refused beforehand.
                ++deviceMonitors;
                return monitor;
            },
            supervision);
        return *supervisor;
    }
    // Builds the supervisor over a capture that has just heard its first audio.
    CaptureSupervisor& buildAtCaptureReady()
    {
        build();
        // Both watches come before captureReady(), which looks at the detector as it stands: if it
        // already reports silence, the auto-stop is armed without any change being fired.
        supervisor->superviseVoiceActivity(vad);
        supervisor->superviseRouteChanges(*pipeline);
        supervisor->captureReady();
        return *supervisor;
    }
    void pump() { velmora::test::drainEvents(); }
    void advance(Clock::Duration by)
    {
        clock.advance(by);
        pump();
    }
    // Starts a wait for a microphone; its answer lands in the returned slot.
    std::shared_ptr<std::optional<bool>> beginDeviceWait()
    {
        // The slot is shared because the coroutine writes to it after this function has returned.
        // Its outer optional tells a wait that is still open from one that was answered with
        // false.
        auto slot = std::make_shared<std::optional<bool>>();
        CaptureSupervisor* waiting = supervisor.get();
        keeper.start([slot, waiting]() -> QCoro::Task<> {
            *slot = co_await waiting->waitForDevice(StartFailureCategory::noDevice);
        });
        return slot;
    }

    FakeClock clock;
    AppSettings settings;
    CaptureSupervisor::Settings supervision;
    std::shared_ptr<FakeVad> vad = std::make_shared<FakeVad>();
    std::shared_ptr<FakePipeline> pipeline = std::make_shared<FakePipeline>();
    std::shared_ptr<FakeSessionManager> session;
    std::shared_ptr<SystemMemoryPressureGuard> guard = std::make_shared<SystemMemoryPressureGuard>();
    std::unique_ptr<FakeCaptureTarget> target = std::make_unique<FakeCaptureTarget>();
    // Starts out empty, which a wait treats as no usable microphone.
    InputFormatSnapshot input {};
    int deviceMonitors = 0;
    std::unique_ptr<CaptureSupervisor> supervisor;
    TaskKeeper keeper;
};

const InputFormatSnapshot kMic {QStringLiteral("mic"), 48000, 1, true, true};

} // namespace

// ---- Silence auto-stop

TEST_F(CaptureSupervisorTest, SilenceAutoStopNeedsATimeoutAboveHalfASecond)
{
    struct Case {
        const char* setting;
        bool stops;
    };
    // The two values lie on either side of the limit: exactly 0.5 s is refused with a log line,
    // 0.6 s is honoured.
    for (const Case& c : {Case {"0.5", false}, Case {"0.6", true}}) {
        SCOPED_TRACE(c.setting);
        LogCapture logs;
        target->state = SessionStatus::active;
        target->stops = 0;
        settings.setSilenceTimeout(QString::fromLatin1(c.setting));
        vad->state = VADState::silence;
        buildAtCaptureReady();
        EXPECT_EQ(vad->silenceResets, 1);
        // 590 ms is just short of the 0.6 s timeout and the next 20 ms carry the clock past it, so
        // the stop is tied to the setting and not to some coarser tick.
        advance(590ms);
        EXPECT_EQ(target->stops, 0);
        advance(20ms);
        EXPECT_EQ(target->stops, c.stops ? 1 : 0);
        EXPECT_EQ(logs.contains("Coordinator: ignoring invalid silenceTimeout=0.5"), !c.stops);
        // The 0.6 s appear as 0 because the message gives whole seconds.
        EXPECT_EQ(logs.contains("Long silence auto-stop fired after 0s"), c.stops);
        vad->silenceResets = 0;
    }
}

TEST_F(CaptureSupervisorTest, SpeechDisarmsThePendingAutoStopAndEachPauseRestartsIt)
{
    settings.setSilenceTimeout(QStringLiteral("2"));
    vad->state = VADState::speaking;
    buildAtCaptureReady();
    EXPECT_FALSE(supervisor->hasAutoStopTask()); // speaking at capture-ready

    vad->change(VADState::silence);
    pump();
    EXPECT_TRUE(supervisor->hasAutoStopTask());
    // Uses up 1.5 of the 2 seconds, so a timer that merely paused during speech would have half a
    // second left.
    advance(1500ms);
    vad->change(VADState::speaking);
    pump();
    EXPECT_EQ(target->silenceEnds, 1);
    EXPECT_FALSE(supervisor->hasAutoStopTask());
    // Now 2.5 s after the first pause began: its deadline at 2 s has passed and must not have
    // fired.
    advance(1s);
    EXPECT_EQ(target->stops, 0);

    vad->change(VADState::silence);
    pump();
    // The second pause gets the full 2 s again. Nothing happens at 1.9 s, and the stop comes once
    // 2.1 s have gone by.
    advance(1900ms);
    EXPECT_EQ(target->stops, 0);
    advance(200ms);
    EXPECT_TRUE(test::waitUntil([&] { return target->stops == 1; }));
}

// The state is judged when the timer falls due, not when it was armed, so a capture that is
// rebuilding or waiting for a device is left alone.
TEST_F(CaptureSupervisorTest, ADueAutoStopDoesNothingUnlessTheCaptureIsActive)
{
    for (const SessionStatus state : {SessionStatus::rebuilding, SessionStatus::waitingForDevice}) {
        SCOPED_TRACE(toString(state).toStdString());
        settings.setSilenceTimeout(QStringLiteral("1"));
        vad->state = VADState::silence;
        target->state = SessionStatus::active;
        buildAtCaptureReady();
        // Changed after the timer was armed; set earlier, it would test the arming instead.
        target->state = state;
        advance(2s);
        target->state = SessionStatus::active;
        // No new auto-stop until the detector changes again.
        advance(5s);
        // A timer that came due in the wrong state is used up. Returning to active does not bring
        // it back, although the silence has lasted far beyond the setting.
        EXPECT_EQ(target->stops, 0);
    }
}

TEST_F(CaptureSupervisorTest, CancellingTheAutoStopKeepsTheCaptureRunning)
{
    settings.setSilenceTimeout(QStringLiteral("1"));
    vad->state = VADState::silence;
    buildAtCaptureReady();
    ASSERT_TRUE(supervisor->hasAutoStopTask());
    supervisor->cancelAutoStop();
    EXPECT_FALSE(supervisor->hasAutoStopTask());
    advance(3s);
    EXPECT_EQ(target->stops, 0);
}

// ---- Rebuilds of the live session

TEST_F(CaptureSupervisorTest, ALongPauseWithLivePreviewForcesExactlyOneRebuild)
{
    target->livePreview = true;
    buildAtCaptureReady();
    // The detector's own silence figure decides here, not the clock: 3 s is too short for a
    // rebuild and 8.2 s is enough, although just one second of fake time passes in between.
    vad->silence = 3;
    vad->change(VADState::silence);
    pump();
    advance(500ms);
    EXPECT_EQ(session->rebuilds, 0);
    vad->silence = 8.2;
    advance(500ms);
    EXPECT_EQ(session->rebuilds, 1);
    vad->silence = 20;
    advance(5s);
    // Still the same pause, so a longer silence does not ask for another rebuild.
    EXPECT_EQ(session->rebuilds, 1);
}

TEST_F(CaptureSupervisorTest, APauseAlreadyLongEnoughRebuildsAtOnceAndCaptureOnlyNever)
{
    struct Case {
        const char* name;
        bool livePreview;
        int rebuilds;
    };
    for (const Case& c : {Case {"live preview", true, 1}, Case {"capture only", false, 0}}) {
        SCOPED_TRACE(c.name);
        session->rebuilds = 0;
        target->livePreview = c.livePreview;
        buildAtCaptureReady();
        vad->silence = 9;
        vad->change(VADState::silence);
        // No time is advanced, so a rebuild seen here was triggered by the change itself and not
        // by a later check.
        pump();
        EXPECT_EQ(session->rebuilds, c.rebuilds);
        // The fixture's silence timeout is off, which shows that the rebuild does not depend on
        // the auto-stop being armed.
        EXPECT_FALSE(supervisor->hasAutoStopTask());
    }
}

TEST_F(CaptureSupervisorTest, APeriodicRebuildWaitsForTheSpeakerToPause)
{
    LogCapture logs;
    target->livePreview = true;
    // In seconds, measured from the session start that the call below sets on the fake clock.
    session->config.rebuildInterval = 300;
    (void)session->startNewSession();
    buildAtCaptureReady();
    supervisor->startPeriodicRebuild();
    EXPECT_TRUE(supervisor->hasRebuildScheduleTimer());
    vad->state = VADState::speaking;
    // One second before the rebuild is due.
    advance(299s);
    EXPECT_EQ(session->rebuilds, 0);
    advance(3s);
    EXPECT_EQ(session->rebuilds, 0);
    // Once due, the rebuild is checked again and again rather than skipped. The 3 s that lead from
    // 299 to 302 leave room for at least two deferred checks.
    EXPECT_GE(logs.count("Periodic rebuild deferred — still speaking"), 2);
    vad->state = VADState::silence;
    advance(1s);
    // The rebuild is still owed, so it follows within a second of the pause instead of waiting for
    // another 300 s interval.
    EXPECT_EQ(session->rebuilds, 1);

    supervisor->stopPeriodicRebuild();
    EXPECT_FALSE(supervisor->hasRebuildScheduleTimer());
    advance(5s);
    EXPECT_EQ(session->rebuilds, 1);
}

// ---- Elapsed time and the longest recording

TEST_F(CaptureSupervisorTest, TheCaptureStopsAtTheLongestDurationWithTheLimitMessage)
{
    buildAtCaptureReady();
    advance(300s);
    ASSERT_FALSE(target->elapsed.empty());
    EXPECT_DOUBLE_EQ(target->elapsed.back(), 300.0);
    // Brings the clock to 300 + 599 = 899 s, one second before the limit of 15 minutes.
    for (int i = 0; i < 599; ++i)
        clock.advance(1s);
    pump();
    EXPECT_EQ(target->stops, 0);
    // The 900th second reaches the limit. The message is awaited because it is published after the
    // stop, which itself runs as a coroutine.
    advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return !target->automaticStops.isEmpty(); }));
    EXPECT_EQ(target->stops, 1);
    EXPECT_EQ(target->automaticStops,
        QStringList {QStringLiteral("已达到最长录音时间（15 分钟），录音已自动停止。")});
}

TEST_F(CaptureSupervisorTest, StoppingTheElapsedTimeReportsTheCapturedSecondsOnce)
{
    build();
    // Before capture-ready nothing has been timed, so there is no figure to report, not even zero.
    EXPECT_EQ(supervisor->stopElapsedTime(), std::nullopt);
    supervisor->captureReady();
    EXPECT_TRUE(supervisor->hasElapsedTimeTimer());
    advance(2500ms);
    // Published on whole seconds, while the final answer below also includes the half second since
    // the last tick.
    EXPECT_EQ(target->elapsed, (std::vector<double> {1.0, 2.0}));
    EXPECT_EQ(supervisor->stopElapsedTime(), std::optional(2.5));
    EXPECT_FALSE(supervisor->hasElapsedTimeTimer());
    // The first stop took the figure, so the same recording cannot be counted twice.
    EXPECT_EQ(supervisor->stopElapsedTime(), std::nullopt);
    advance(3s);
    EXPECT_EQ(target->elapsed.size(), 2u);
}

// ---- Route changes

TEST_F(CaptureSupervisorTest, RouteChangesRestartTheEngineOrStopAndReportTheLoss)
{
    struct Case {
        const char* name;
        bool restartFails;
        bool audioFlows;
        std::optional<StartFailureCategory> lost;
    };
    const std::vector<Case> cases {
        {"healthy restart", false, true, std::nullopt},
        {"no audio after restart", false, false, StartFailureCategory::timeoutWaiting},
        {"restart failed", true, true, StartFailureCategory::cannotDoInCurrentContext},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new target and pipeline, because the failing ones leave the target
        // stopped and without a pipeline.
        target = std::make_unique<FakeCaptureTarget>();
        pipeline = std::make_shared<FakePipeline>();
        target->pipeline = pipeline;
        buildAtCaptureReady();
        if (c.restartFails)
            pipeline->startResults.push_back(std::unexpected(
                Error(TrovikError::audioSessionFailed(QStringLiteral("CannotDoInCurrentContext")))));
        // Says whether audio flows after the restart. When the start itself fails, that failure
        // already decides the outcome.
        pipeline->recoverResults.push_back(c.audioFlows);

        pipeline->configurationChange();
        // The test never starts the pipeline itself, so this one call is the supervisor's restart.
        ASSERT_TRUE(test::waitUntil([&] { return pipeline->startCalls() == 1; }));
        pump();
        if (!c.lost) {
            EXPECT_EQ(target->stops, 0);
            // The restart stops and starts the engine beneath a capture that goes on: the pipeline
            // was stopped once, the target not at all.
            EXPECT_EQ(pipeline->stops, 1);
            EXPECT_TRUE(target->lost.empty());
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return !target->lost.empty(); }));
            EXPECT_EQ(target->stops, 1);
            // Missing audio is reported as timeoutWaiting, while a failed start is given the
            // category that fits its error. Either way the loss is reported once.
            EXPECT_EQ(target->lost, std::vector<StartFailureCategory> {*c.lost});
        }
    }
}

TEST_F(CaptureSupervisorTest, ARouteChangeOutsideARunningCaptureIsIgnored)
{
    struct Case {
        const char* name;
        SessionStatus state;
        bool hasPipeline;
    };
    for (const Case& c : {Case {"waiting for a device", SessionStatus::waitingForDevice, true},
             Case {"stopped", SessionStatus::stopped, true}, Case {"no pipeline", SessionStatus::active, false}}) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        target = std::make_unique<FakeCaptureTarget>();
        pipeline = std::make_shared<FakePipeline>();
        target->pipeline = pipeline;
        buildAtCaptureReady();
        // Set after the watch was registered, so the handler exists and has to decide for itself
        // to do nothing.
        target->state = c.state;
        // Only the target lets go of the pipeline; the test keeps it and can still fire the
        // change.
        if (!c.hasPipeline)
            target->pipeline.reset();
        pipeline->configurationChange();
        pump();
        EXPECT_FALSE(logs.contains("audio route changed"));
        EXPECT_EQ(pipeline->startCalls(), 0);
        EXPECT_EQ(pipeline->stops, 0);
        EXPECT_EQ(target->stops, 0);
    }
}

// ---- Memory emergencies

TEST_F(CaptureSupervisorTest, CriticalMemoryPressureStopsOnlyARunningCapture)
{
    struct Case {
        SessionStatus state;
        bool stops;
    };
    for (const Case& c : {Case {SessionStatus::active, true}, Case {SessionStatus::rebuilding, true},
             Case {SessionStatus::idle, false}, Case {SessionStatus::waitingForDevice, false}}) {
        SCOPED_TRACE(toString(c.state).toStdString());
        target = std::make_unique<FakeCaptureTarget>();
        target->state = c.state;
        // No capture-ready follows, so the supervisor must listen for emergencies from its
        // construction on.
        build();
        // Raises the signal directly; the test needs no real shortage of memory.
        Q_EMIT guard->emergencyReported();
        pump();
        EXPECT_EQ(target->stops, c.stops ? 1 : 0);
        EXPECT_EQ(target->memoryEmergencies, c.stops ? 1 : 0);
    }
}

// The guard is shared and outlives the supervisor, so the supervisor's connection has to end with
// it. Otherwise the signal would call into a destroyed object.
TEST_F(CaptureSupervisorTest, AMemoryEmergencyAfterTheSupervisorIsGoneDoesNothing)
{
    build();
    supervisor.reset();
    Q_EMIT guard->emergencyReported();
    pump();
    EXPECT_EQ(target->stops, 0);
}

// ---- Waiting for a microphone

TEST_F(CaptureSupervisorTest, AWaitEndsOnceAUsableMicrophoneIsStable)
{
    target->state = SessionStatus::idle;
    build();
    auto waited = beginDeviceWait();
    pump();
    EXPECT_TRUE(supervisor->isWaitingForDevice());
    EXPECT_EQ(target->deviceWaits, 1);
    EXPECT_EQ(target->state, SessionStatus::waitingForDevice);
    EXPECT_EQ(deviceMonitors, 1);
    // The wait stays open while there is no input; no answer after 5 s also shows that the default
    // time limit is longer than that.
    advance(5s);
    EXPECT_FALSE(waited->has_value());
    input = kMic;
    // A microphone has to stay present for a while before it counts as stable, and 3 s cover that
    // period.
    advance(3s);
    ASSERT_TRUE(test::waitUntil([&] { return waited->has_value(); }));
    EXPECT_TRUE(**waited);
    EXPECT_FALSE(supervisor->isWaitingForDevice());
    EXPECT_FALSE(supervisor->hasDeviceWait());
}

TEST_F(CaptureSupervisorTest, EveryWaitOfOneStartSharesOneBudget)
{
    LogCapture logs;
    // The budget belongs to the start and not to a single wait, so the waits below draw on the
    // same 10 s.
    supervision.deviceWaitTimeoutSeconds = 10;
    build();
    auto first = beginDeviceWait();
    advance(6s);
    input = kMic;
    // Six seconds without a microphone and three until it is accepted use nine of the ten.
    advance(3s);
    ASSERT_TRUE(test::waitUntil([&] { return first->has_value(); }));
    EXPECT_TRUE(**first);

    // The second wait has what the first left: one second.
    input = {};
    auto second = beginDeviceWait();
    // 900 ms are within the remaining second, and the 200 ms after them go beyond it. A wait with
    // a full budget of its own would still be open.
    advance(900ms);
    EXPECT_FALSE(second->has_value());
    advance(200ms);
    ASSERT_TRUE(test::waitUntil([&] { return second->has_value(); }));
    EXPECT_FALSE(**second);
    EXPECT_TRUE(logs.contains("Coordinator: waitingForDevice timed out"));

    // Spent: the next wait fails at once, without a watch; a new start
    // gets a fresh budget.
    auto spent = beginDeviceWait();
    ASSERT_TRUE(test::waitUntil([&] { return spent->has_value(); }));
    EXPECT_FALSE(**spent);
    // The count stays at two, so the refused wait never began to watch the devices.
    EXPECT_EQ(deviceMonitors, 2);
    supervisor->resetDeviceWaitBudget();
    auto fresh = beginDeviceWait();
    pump();
    EXPECT_TRUE(supervisor->isWaitingForDevice());
    EXPECT_EQ(deviceMonitors, 3);
    // Ends the open wait, so no coroutine is left suspended in the supervisor when the test
    // finishes.
    supervisor->cancelDeviceWait();
    ASSERT_TRUE(test::waitUntil([&] { return fresh->has_value(); }));
}

// Cancelling answers the waiting coroutine with false at once, so its caller is never left
// hanging.
TEST_F(CaptureSupervisorTest, CancellingAWaitFailsItAndLaterReportsChangeNothing)
{
    build();
    auto waited = beginDeviceWait();
    pump();
    ASSERT_TRUE(supervisor->hasDeviceWait());
    supervisor->cancelDeviceWait();
    ASSERT_TRUE(test::waitUntil([&] { return waited->has_value(); }));
    EXPECT_FALSE(**waited);
    EXPECT_FALSE(supervisor->isWaitingForDevice());
    EXPECT_FALSE(supervisor->hasDeviceWait());
    // A microphone that turns up later, and the old deadline, end nothing.
    input = kMic;
    advance(40s);
    EXPECT_FALSE(supervisor->hasDeviceWait());
}

// ---- A capture without a live preview session, limit or auto-stop

TEST_F(CaptureSupervisorTest, AnUnlimitedCaptureKeepsRecordingThroughSilenceAndTimeButStillStopsForMemory)
{
    settings.setSilenceTimeout(QStringLiteral("2"));
    // An infinite limit is never reached, while the elapsed time is still counted and published.
    supervision.maxRecordingDuration = std::numeric_limits<double>::infinity();
    // Overrides the 2 s timeout set above: the user's setting alone must not arm an auto-stop for
    // this kind of capture.
    supervision.silenceAutoStop = false;
    target->livePreview = false;
    vad->state = VADState::silence;
    // Without a session there is nothing to rebuild, and without a monitor factory nothing to
    // watch for devices. Both are permitted and merely switch off those parts.
    supervisor = std::make_unique<CaptureSupervisor>(*target, nullptr, settings, clock, *guard,
        CaptureSupervisor::DeviceMonitorFactory {}, supervision);
    supervisor->superviseVoiceActivity(vad);
    supervisor->superviseRouteChanges(*pipeline);
    supervisor->captureReady();
    // The detector is already silent, which would arm the auto-stop at capture-ready if it were
    // allowed.
    EXPECT_FALSE(supervisor->hasAutoStopTask());
    vad->change(VADState::speaking);
    pump();
    // A fresh pause after speech is the other way to arm it.
    vad->change(VADState::silence);
    pump();
    EXPECT_FALSE(supervisor->hasAutoStopTask());
    supervisor->startPeriodicRebuild();
    EXPECT_FALSE(supervisor->hasRebuildScheduleTimer());

    // Past the short dictation's fifteen minutes.
    for (int i = 0; i < 1000; ++i)
        clock.advance(1s);
    pump();
    EXPECT_EQ(target->stops, 0);
    EXPECT_TRUE(target->automaticStops.isEmpty());
    ASSERT_FALSE(target->elapsed.empty());
    // One second below the 1000 that have passed, which leaves room for a last tick that has not
    // been published yet.
    EXPECT_GE(target->elapsed.back(), 999.0);

    // Without a watch over the inputs no wait can begin.
    auto waited = beginDeviceWait();
    ASSERT_TRUE(test::waitUntil([&] { return waited->has_value(); }));
    EXPECT_FALSE(**waited);
    // The wait is refused before the target enters its waiting state, so the capture keeps its
    // status.
    EXPECT_EQ(target->deviceWaits, 0);

    // A route change still restarts the engine; a memory emergency still stops.
    pipeline->recoverResults.push_back(true);
    pipeline->configurationChange();
    ASSERT_TRUE(test::waitUntil([&] { return pipeline->startCalls() == 1; }));
    pump();
    EXPECT_EQ(target->stops, 0);
    Q_EMIT guard->emergencyReported();
    ASSERT_TRUE(test::waitUntil([&] { return target->memoryEmergencies == 1; }));
    // The single stop comes from the emergency; the route change just before it was survived by
    // restarting the engine.
    EXPECT_EQ(target->stops, 1);
}
