/*
 * Tests the manager that runs live speech recognition sessions: starting, handing results on,
 * stopping with a short wait for the final text, and rebuilding after a cooldown. A scripted
 * backend stands in for the recognizer, and the tests answer its tasks by hand. Time comes from a
 * fake clock, so waits end only when a test moves it, and events must be pumped before their
 * effects can be seen. Each session has a generation number, and callbacks from an older
 * generation must change nothing. The last tests cover the audio timeline anchor, the warm-up and
 * the Linux backend.
 */
#include "VelmoraPlatform/speech/LinuxSpeechRecognizerBackend.h"
#include "VelmoraTrovik/audio/AudioBufferSink.h"
#include "VelmoraTrovik/audio/SessionManager.h"
#include "VelmoraTrovik/audio/ShortDictationTimedPreview.h"
#include "VelmoraTrovik/audio/TranscriptAccumulatorProtocol.h"
#include "VelmoraTrovik/audio/VoiceActivityDetector.h"
#include "VelmoraTrovik/values/DeliveryEngine.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/ScriptedSpeechRecognizer.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::FakeClock;
using velmora::test::LogCapture;
using velmora::test::ScriptedSpeechBackend;
using Task = velmora::test::ScriptedSpeechRecognizer::Task;

namespace {

// Runs the events that are waiting, so that callbacks and resumed coroutines have done their work
// before the next check.
void pump()
{
    velmora::test::drainEvents();
}

// Keeps the calls it receives instead of building a transcript, so tests can check the arguments
// and the number of commits.
class RecordingAccumulator final : public TranscriptAccumulatorProtocol {
public:
    struct Append {
        QString text;
        bool isFinal = false;
        std::optional<TranscriptSpeechRange> range;
        bool operator==(const Append&) const = default;
    };
    std::vector<Append> appends;
    int commits = 0;

    // Hands the text straight back, as if the accumulator had accepted it unchanged.
    std::optional<QString> appendText(
        const QString& text, bool isFinal, const std::optional<TranscriptSpeechRange>& range) override
    {
        appends.push_back({ text, isFinal, range });
        return text;
    }
    void commitSegment() override { ++commits; }
    void reset() override { }
    QString lockedText() const override { return {}; }
    QString currentText() const override { return {}; }
};

// Ignores the audio and reports whatever state and silence a test has set, so a long silence needs
// no real samples.
class FixedVad final : public VoiceActivityDetectorProtocol {
public:
    VADState state = VADState::speaking;
    double silence = 0;
    VADState process(const AudioPcmBuffer&) override { return state; }
    void resetSilenceTrackingForCaptureReady() override { }
    double silenceDuration() const override { return silence; }
    VADState currentState() const override { return state; }
    bool hasDetectedSpeech() const override { return true; }
    std::function<void(VADState)> onStateChange() const override { return {}; }
    void setOnStateChange(std::function<void(VADState)>) override { }
};

// Holds a manager wired to scripted parts and lists of what its signals reported. The manager
// comes after the clock and the backend it uses, so it is destroyed before them.
class SessionManagerTest : public ::testing::Test {
protected:
    FakeClock clock;
    ScriptedSpeechBackend backend;
    std::shared_ptr<SpeechAudioBufferRequest> lastRequest;
    // The last argument creates each request and also keeps it in lastRequest, which lets a test
    // look at the same object the manager feeds.
    SessionManager manager { clock, [this] { return backend.authorizationStatus(); },
        [this](const QString& locale) { return backend.makeRecognizer(locale); },
        [this] { return lastRequest = std::make_shared<SpeechAudioBufferRequest>(); } };
    std::shared_ptr<RecordingAccumulator> accumulator = std::make_shared<RecordingAccumulator>();
    std::vector<ShortDictationTimedPreview> previews;
    std::vector<TrovikError> errors;
    int rebuildStarts = 0;
    int rebuildCompletes = 0;

    // Signals are collected from before the first start, so errors from a failing start are caught
    // too. The 2 s cooldown and the 0.3 s grace are the times that the steps in the tests below
    // are measured against.
    void SetUp() override
    {
        manager.accumulator = accumulator;
        QObject::connect(&manager, &SessionManager::timedPreviewReady,
            [this](const ShortDictationTimedPreview& p) { previews.push_back(p); });
        QObject::connect(
            &manager, &SessionManager::errorOccurred, [this](const TrovikError& e) { errors.push_back(e); });
        QObject::connect(&manager, &SessionManager::rebuildStarted, [this] { ++rebuildStarts; });
        QObject::connect(&manager, &SessionManager::rebuildCompleted, [this] { ++rebuildCompletes; });
        manager.config.cooldownSeconds = 2;
        manager.config.finalResultGraceSeconds = 0.3;
    }

    // Tasks stay in the list in order of creation, including retired ones, so its size tells how
    // many times recognition was started.
    std::vector<std::shared_ptr<Task>>& tasks() { return backend.recognizer->tasks; }
    Task& lastTask() { return *tasks().back(); }

    // Answers a task and pumps at once, so the result has been handled when this returns.
    void deliver(Task& task, const QString& text, bool isFinal, std::vector<SpeechTranscriptionSegment> segs = {})
    {
        task.deliver(text, isFinal, std::move(segs));
        pump();
    }

    // Runs a task to its end by moving the fake clock in small steps.
    template <class T> void settle(T& task, Clock::Duration step = 10ms, int maxSteps = 1000)
    {
        // Pumping first lets a task that needs no time finish without moving the clock. The
        // defaults allow 1000 steps of 10 ms, or 10 s. Running out of steps is not reported here,
        // so callers check isReady() themselves.
        pump();
        for (int i = 0; i < maxSteps && !task.isReady(); ++i) {
            clock.advance(step);
            pump();
        }
    }
};

// A start that cannot succeed must fail before a request or a task exists, and must leave the
// manager idle so that a later start is possible.
TEST_F(SessionManagerTest, StartFailuresAreReportedWithoutARequest)
{
    struct Case {
        const char* name;
        SpeechAuthorizationStatus status;
        bool hasRecognizer;
        bool available;
        TrovikError::Kind expected;
        // Text expected in the log, or null when the case makes no demand on it.
        const char* log;
    };
    const Case cases[] = {
        { "denied", SpeechAuthorizationStatus::denied, true, true, TrovikError::Kind::speechRecognizerNotAuthorized,
            nullptr },
        { "undetermined", SpeechAuthorizationStatus::notDetermined, true, true,
            TrovikError::Kind::speechRecognizerNotAuthorized, nullptr },
        { "no recognizer", SpeechAuthorizationStatus::authorized, false, true,
            TrovikError::Kind::recognizerCreationFailed, "creation failed for locale=zh-CN" },
        { "unavailable", SpeechAuthorizationStatus::authorized, true, false,
            TrovikError::Kind::recognizerCreationFailed, "unavailable for locale=zh-CN onDeviceSupported=1" },
    };
    for (const Case& c : cases) {
        LogCapture log;
        backend.status = c.status;
        backend.hasRecognizer = c.hasRecognizer;
        backend.recognizer->available = c.available;
        const auto started = manager.startNewSession();
        ASSERT_FALSE(started) << c.name;
        EXPECT_EQ(started.error().kind, c.expected) << c.name;
        EXPECT_FALSE(manager.recognitionRequest()) << c.name;
        EXPECT_TRUE(tasks().empty()) << c.name;
        EXPECT_EQ(manager.state().status, SessionStatus::idle) << c.name;
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log)) << c.name << log.messages().join('\n').toStdString();
        }
    }
}

// The request takes its options from the config at the time of the start, so changes in between
// count for the next session only.
TEST_F(SessionManagerTest, StartCopiesConfigToTheRequestAndFeedsItFromTheSink)
{
    manager.config.recognitionLanguage = "en-US";
    manager.config.shouldReportPartialResults = false;
    ASSERT_TRUE(manager.startNewSession());
    EXPECT_EQ(backend.requestedLocales, std::vector<QString> { "en-US" });
    EXPECT_EQ(manager.state().status, SessionStatus::active);
    EXPECT_TRUE(manager.state().sessionStartTime);
    // The task has to listen to the very request that the manager fills with audio; an equal copy
    // would never receive any.
    EXPECT_EQ(lastTask().bufferRequest, lastRequest);
    EXPECT_FALSE(lastRequest->options.shouldReportPartialResults);
    EXPECT_FALSE(lastRequest->options.requiresOnDeviceRecognition);
    EXPECT_TRUE(lastRequest->options.addsPunctuation);
    EXPECT_FALSE(lastRequest->options.contextualStrings) << "an empty hint list stays unset";

    // The stop is kept but not awaited, and the clock does not move. A new session can therefore
    // start while the old one is still in its grace.
    const auto stop = manager.stopSession();
    manager.config.contextualStrings = { "预算", "Velmora" };
    ASSERT_TRUE(manager.startNewSession());
    EXPECT_EQ(lastRequest->options.contextualStrings, (QStringList { "预算", "Velmora" }));
}

// Follows one result to both of its receivers, the preview signal and the accumulator.
TEST_F(SessionManagerTest, LiveResultReachesPreviewAccumulatorAndCarriesTheAnchoredOrigin)
{
    ASSERT_TRUE(manager.startNewSession());
    const auto sink = manager.recognitionRequest();
    ASSERT_TRUE(sink);
    // Says that the first audio of this request lies 1.5 s into the recording. The sink's address
    // identifies the request.
    manager.audioTimelineAnchor().note(sink.get(), 1.5);

    // Each segment gives a text position, a length, a start time and a duration, so the second one
    // covers two characters from position 2 and lasts from 1.0 to 1.6 s.
    deliver(lastTask(), "你好世界", false, { { 0, 2, 0.5, 0.4 }, { 2, 2, 1.0, 0.6 } });

    ASSERT_EQ(previews.size(), 1u);
    const ShortDictationTimedPreview& p = previews[0];
    EXPECT_EQ(p.text, "你好世界");
    EXPECT_EQ(p.generation, manager.currentSessionGeneration());
    EXPECT_EQ(p.audioStartSeconds, 1.5);
    ASSERT_EQ(p.tokens.size(), 2u);
    // The token holds its end time instead of a duration: 1.0 + 0.6 is 1.6. Times stay relative to
    // the request, and the origin of 1.5 travels separately.
    EXPECT_EQ(p.tokens[1], (ShortDictationTimedPreview::Token { 2, 2, 1.0, 1.6 }));
    ASSERT_EQ(accumulator->appends.size(), 1u);
    EXPECT_EQ(accumulator->appends[0].text, "你好世界");
    EXPECT_FALSE(accumulator->appends[0].isFinal);
    // The range spans all segments, from the start of the first at 0.5 to the end of the last at
    // 1.6.
    EXPECT_EQ(accumulator->appends[0].range, (TranscriptSpeechRange { 0.5, 1.6 }));

    // A broken timeline leaves later previews without an origin.
    manager.audioTimelineAnchor().note(sink.get(), std::nullopt);
    deliver(lastTask(), "你好世界。", true);
    EXPECT_FALSE(previews.back().audioStartSeconds);
}

// Any error means that the task will give no more results, but only a real failure is shown to the
// user of the manager.
TEST_F(SessionManagerTest, ErrorsMarkTheGenerationTerminalButCancellationIsNoFailure)
{
    ASSERT_TRUE(manager.startNewSession());
    // This code is treated as a cancellation, so neither the error signal nor the state's current
    // error may change.
    lastTask().fail(216, "cancelled");
    pump();
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(manager.state().currentError);
    {
        auto stop = manager.stopSession();
        pump();
        // The clock has not moved since the stop, so the wait must have been skipped rather than
        // run out.
        ASSERT_TRUE(stop.isReady()) << "a terminal error ends the grace at once";
        EXPECT_TRUE(QCoro::waitFor(stop).receivedTerminalResult);
    }

    ASSERT_TRUE(manager.startNewSession());
    lastTask().fail(1110, "No speech detected");
    pump();
    ASSERT_EQ(errors.size(), 1u);
    // The recognizer's own description is carried into the reported error.
    EXPECT_EQ(errors[0], TrovikError::audioSessionFailed("No speech detected"));
    EXPECT_EQ(manager.state().currentError, errors[0]);
}

TEST_F(SessionManagerTest, AManagerThatGoesDuringTheStopGraceEndsTheStop)
{
    // Its own clock goes with it: the ended stop must not wake into either.
    auto ownClock = std::make_unique<FakeClock>();
    auto owned = std::make_unique<SessionManager>(
        *ownClock, [this] { return backend.authorizationStatus(); },
        [this](const QString& locale) { return backend.makeRecognizer(locale); });
    // The clock is never advanced in this test, so a grace of 30 s can end only through the
    // manager going away.
    owned->config.finalResultGraceSeconds = 30;
    ASSERT_TRUE(owned->startNewSession());
    auto stop = owned->stopSession();
    pump();
    ASSERT_FALSE(stop.isReady()) << "waiting for a final result";

    // The manager goes first because it refers to the clock. The stop is still suspended at this
    // point and must not use either of them when it resumes.
    owned.reset();
    ownClock.reset();
    pump();
    ASSERT_TRUE(stop.isReady()) << "the grace wait ends with its manager";
    // The interrupted stop still completes, with an empty outcome, so whoever awaits it is not
    // left hanging.
    EXPECT_EQ(QCoro::waitFor(stop), SessionStopOutcome {});
}

// Goes through the three ways a grace can end: a final result, the deadline, and no wait at all.
TEST_F(SessionManagerTest, StopGraceEndsAtTheFinalResultOrTheDeadline)
{
    // With a final result arriving during the grace.
    ASSERT_TRUE(manager.startNewSession());
    // Holds on to the first request, because lastRequest changes with the next start.
    auto request = lastRequest;
    deliver(lastTask(), "draft", false);
    auto stop = manager.stopSession();
    pump();
    // The audio is ended when the stop begins, which tells the recognizer to finish, while the
    // manager goes on listening for the result.
    EXPECT_TRUE(request->audioEnded());
    EXPECT_FALSE(stop.isReady());
    // 50 ms into the grace of 300 ms the stop is still waiting. The final text then ends it after
    // another 10 ms, well before the deadline.
    clock.advance(50ms);
    pump();
    deliver(lastTask(), "final text", true);
    clock.advance(10ms);
    pump();
    ASSERT_TRUE(stop.isReady());
    const SessionStopOutcome got = QCoro::waitFor(stop);
    // The outcome says whether a terminal result came, then gives the latest text and the final
    // text. Here the final text has replaced the draft in both.
    EXPECT_EQ(got, (SessionStopOutcome { true, QString("final text"), QString("final text") }));
    EXPECT_EQ(lastTask().finishCalls, 1);
    EXPECT_FALSE(manager.recognitionRequest());
    EXPECT_EQ(manager.state().status, SessionStatus::stopped);

    // A late callback of the stopped generation changes nothing.
    deliver(lastTask(), "late", true);
    EXPECT_EQ(previews.back().text, "final text");

    // Without one: the deadline, about 0.3 s later.
    ASSERT_TRUE(manager.startNewSession());
    deliver(lastTask(), "only partial", false);
    const auto begin = clock.monotonicNow();
    auto second = manager.stopSession();
    settle(second);
    ASSERT_TRUE(second.isReady());
    const auto waited = clock.monotonicNow() - begin;
    // The clock moves in steps of 10 ms, so the stop can be noticed slightly after the 300 ms but
    // never before.
    EXPECT_GE(waited, 300ms);
    EXPECT_LE(waited, 320ms);
    // Without a final result the latest partial text is still handed back, and the final text
    // stays empty.
    EXPECT_EQ(QCoro::waitFor(second), (SessionStopOutcome { false, QString("only partial"), std::nullopt }));

    // Grace 0 does not wait at all.
    manager.config.finalResultGraceSeconds = 0;
    ASSERT_TRUE(manager.startNewSession());
    auto third = manager.stopSession();
    pump();
    EXPECT_TRUE(third.isReady());
}

// No task means no final result can ever come, so the stop does not spend
// the grace; the clock never moves here, so any wait would hang the stop.
TEST_F(SessionManagerTest, StopWithoutARecognitionTaskDoesNotWaitForAFinalResult)
{
    // Brings the manager into a state without a running task before the stop is tried.
    struct Case {
        const char* name;
        std::function<void()> before;
    };
    const Case cases[] = {
        { "never started", [] {} },
        { "recogniser unavailable",
            [this] {
                // Switched back directly after the failed start, so the setting does not reach the
                // cases that follow.
                backend.recognizer->available = false;
                ASSERT_FALSE(manager.startNewSession());
                backend.recognizer->available = true;
            } },
        { "not authorized",
            [this] {
                backend.status = SpeechAuthorizationStatus::denied;
                ASSERT_FALSE(manager.startNewSession());
                backend.status = SpeechAuthorizationStatus::authorized;
            } },
    };
    // Stops and pumps without touching the clock, then expects the stopped state even if no
    // session was ever active.
    auto stopsAtOnce = [this](const char* name) {
        auto stop = manager.stopSession();
        pump();
        ASSERT_TRUE(stop.isReady()) << name;
        EXPECT_FALSE(QCoro::waitFor(stop).receivedTerminalResult) << name;
        EXPECT_EQ(manager.state().status, SessionStatus::stopped) << name;
    };
    for (const Case& c : cases) {
        c.before();
        stopsAtOnce(c.name);
    }
    // A rebuild in its cooldown has retired the old task and not yet
    // started the next.
    ASSERT_TRUE(manager.startNewSession());
    auto rebuild = manager.forceRebuild();
    pump();
    // Confirms that the rebuild really is between two requests; otherwise the stop below would
    // test something else.
    ASSERT_FALSE(manager.recognitionRequest());
    stopsAtOnce("rebuild between requests");
    // Moves past the 2 s cooldown so that the interrupted rebuild can finish before the next
    // session starts.
    settle(rebuild, 100ms);
    ASSERT_TRUE(rebuild.isReady());

    // With a task the grace still holds the stop until its deadline.
    ASSERT_TRUE(manager.startNewSession());
    auto stop = manager.stopSession();
    pump();
    EXPECT_FALSE(stop.isReady());
    // 290 ms is just short of the 300 ms grace, so the stop must still be pending.
    clock.advance(290ms);
    pump();
    EXPECT_FALSE(stop.isReady());
    settle(stop);
    EXPECT_TRUE(stop.isReady());
}

// Goes through a rebuild in order: the part that happens at once, what is refused while it runs,
// the late answer of the old task, and the restart after the cooldown.
TEST_F(SessionManagerTest, RebuildRetiresTheOldTaskAndStartsANewRequestAfterCooldown)
{
    ASSERT_TRUE(manager.startNewSession());
    const auto oldRequest = lastRequest;
    // Refers to the task object, which the backend's list keeps alive, so it stays usable after
    // newer tasks are added.
    auto& oldTask = lastTask();
    const qint64 oldGeneration = manager.currentSessionGeneration();

    // The checks that follow come without a pump, so this part of the rebuild has to happen inside
    // the call, before its first wait.
    auto rebuild = manager.forceRebuild();
    EXPECT_EQ(rebuildStarts, 1);
    EXPECT_EQ(accumulator->commits, 1) << "the shown text is locked before the old task goes";
    EXPECT_EQ(manager.state().status, SessionStatus::rebuilding);
    EXPECT_FALSE(manager.recognitionRequest()) << "the pipeline holds audio back during a rebuild";
    EXPECT_EQ(oldTask.finishCalls, 1);
    EXPECT_TRUE(oldRequest->audioEnded());

    {
        LogCapture log;
        // A second rebuild is not queued behind the first; it returns already finished and only
        // leaves a log line.
        auto second = manager.forceRebuild();
        EXPECT_TRUE(second.isReady());
        EXPECT_TRUE(log.contains("forceRebuild already in progress, skipping"));
        // A start is refused as well, because the running rebuild will start a session of its own.
        const auto start = manager.startNewSession();
        ASSERT_FALSE(start);
        // The refusal carries its kind; its words are only for the log.
        EXPECT_EQ(start.error(),
            TrovikError::audioSessionFailed(StartFailureCategory::unknownHardware, "识别会话正在重建，请稍候再开始录音"));
    }

    {
        LogCapture log;
        // The old task belongs to a retired generation, so even its final text reaches neither the
        // preview nor the accumulator.
        oldTask.deliver("stale", true);
        pump();
        EXPECT_TRUE(previews.empty());
        EXPECT_TRUE(accumulator->appends.empty());
        EXPECT_TRUE(log.contains(QString("Ignoring stale recognition callback for generation %1").arg(oldGeneration)));
    }

    // 1.9 s is just short of the 2 s cooldown, and the single task is still the old one.
    clock.advance(1900ms);
    pump();
    EXPECT_EQ(tasks().size(), 1u) << "no restart before the cooldown ends";
    settle(rebuild, 50ms);
    ASSERT_TRUE(rebuild.isReady());
    EXPECT_EQ(tasks().size(), 2u);
    EXPECT_EQ(rebuildCompletes, 1);
    EXPECT_EQ(manager.state().rebuildCount, 1);
    EXPECT_TRUE(manager.state().lastRebuildTime);
    EXPECT_EQ(manager.state().status, SessionStatus::active);
    EXPECT_FALSE(manager.isRebuilding());
    EXPECT_NE(lastRequest, oldRequest);
    // The number grows by at least two in a rebuild. Tests and callers should compare generations
    // rather than expect the next number.
    EXPECT_GT(manager.currentSessionGeneration(), oldGeneration + 1);
}

// A stop has to win over a rebuild that is waiting, or recognition would start again after the
// user has ended it.
TEST_F(SessionManagerTest, StopDuringCooldownAbortsTheRebuild)
{
    // No grace, so the stop is over at once and only the cooldown is left to wait for.
    manager.config.finalResultGraceSeconds = 0;
    ASSERT_TRUE(manager.startNewSession());
    LogCapture log;
    auto rebuild = manager.forceRebuild();
    pump();
    auto stop = manager.stopSession();
    pump();
    ASSERT_TRUE(stop.isReady());
    // Lets the cooldown run out, which is the moment when the rebuild would have restarted.
    settle(rebuild, 100ms);
    ASSERT_TRUE(rebuild.isReady());
    EXPECT_TRUE(log.contains("Rebuild aborted: session was stopped during cooldown (F-02)"));
    EXPECT_EQ(tasks().size(), 1u);
    EXPECT_FALSE(manager.recognitionRequest());
    EXPECT_EQ(manager.state().status, SessionStatus::stopped);
    EXPECT_EQ(rebuildCompletes, 0);
}

// A rebuild that cannot restart must also clear its rebuilding flag; if it stayed set, later
// starts would be refused.
TEST_F(SessionManagerTest, FailedRestartLeavesErrorStateAndAllowsALaterStart)
{
    ASSERT_TRUE(manager.startNewSession());
    auto rebuild = manager.forceRebuild();
    // The recognizer goes away during the cooldown, so the rebuild has begun normally and fails
    // only at the restart.
    backend.recognizer->available = false;
    settle(rebuild, 100ms);
    ASSERT_TRUE(rebuild.isReady());
    EXPECT_EQ(manager.state().status, SessionStatus::error);
    EXPECT_FALSE(manager.isRebuilding());
    EXPECT_FALSE(manager.recognitionRequest());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind, TrovikError::Kind::recognizerCreationFailed);
    EXPECT_EQ(manager.state().currentError, errors[0]);

    // A successful start replaces the error state and clears the stored error.
    backend.recognizer->available = true;
    ASSERT_TRUE(manager.startNewSession());
    EXPECT_EQ(manager.state().status, SessionStatus::active);
    EXPECT_FALSE(manager.state().currentError);
}

// The silence is looked at when a result arrives, so each step here sets the detector first and
// then delivers text.
TEST_F(SessionManagerTest, LongSilenceDuringResultsTriggersOneRebuild)
{
    auto vad = std::make_shared<FixedVad>();
    manager.vad = vad;
    ASSERT_TRUE(manager.startNewSession());
    vad->state = VADState::silence;
    // 7.9 s does not trigger a rebuild and 8.2 s does, which puts the limit between the two
    // values.
    vad->silence = 7.9;
    deliver(lastTask(), "a", false);
    EXPECT_EQ(rebuildStarts, 0);

    vad->silence = 8.2;
    LogCapture log;
    auto& task = lastTask();
    task.deliver("ab", false);
    pump();
    EXPECT_EQ(rebuildStarts, 1);
    // The log shows whole seconds, so 8.2 appears as 8.
    EXPECT_TRUE(log.contains("Long silence detected (8s), triggering force rebuild"));
    EXPECT_TRUE(manager.isRebuilding());
    // 3 s covers the 2 s cooldown. The detector still reports a long silence, but no new result
    // comes in, so there is no second rebuild.
    clock.advance(3s);
    pump();
    EXPECT_EQ(rebuildCompletes, 1);
    EXPECT_EQ(tasks().size(), 2u);
}

// An origin is trusted only while all reports for the current request agree. One bad or different
// report removes it until the next reset.
TEST(SpeechRequestAudioTimelineAnchor, FirstValidReportFixesTheOriginUntilTheNextRequest)
{
    // Only the addresses of these two variables matter; they act as the identities of two sinks.
    int request = 0;
    int other = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<std::pair<const void*, std::optional<double>>> reports;
        std::optional<double> expected;
    };
    // After 2.0 and 2.5 have disagreed, another 2.0 does not bring the origin back. A missing
    // value spoils it in the same way, even when it comes first. Negative and non-finite values
    // count as bad, while reports from another sink have no effect.
    const Case cases[] = {
        { "no report", {}, std::nullopt },
        { "first report", { { &request, 2.0 } }, 2.0 },
        { "repeat equal", { { &request, 2.0 }, { &request, 2.0 } }, 2.0 },
        { "other sink ignored", { { &other, 1.0 }, { &request, 2.0 }, { &other, 3.0 } }, 2.0 },
        { "later different", { { &request, 2.0 }, { &request, 2.5 }, { &request, 2.0 } }, std::nullopt },
        { "missing", { { &request, std::nullopt }, { &request, 2.0 } }, std::nullopt },
        { "negative", { { &request, -0.1 } }, std::nullopt },
        { "not finite", { { &request, nan } }, std::nullopt },
    };
    for (const Case& c : cases) {
        SpeechRequestAudioTimelineAnchor anchor;
        anchor.reset(&request);
        for (const auto& [sink, value] : c.reports)
            anchor.note(sink, value);
        EXPECT_EQ(anchor.originFor(&request), c.expected) << c.name;
        // Resetting with the same address still counts as a new request, so whatever the case left
        // behind is forgotten.
        anchor.reset(&request);
        anchor.note(&request, 4.0);
        EXPECT_EQ(anchor.originFor(&request), 4.0) << c.name << ": a new request starts clean";
        EXPECT_EQ(anchor.originFor(&other), std::nullopt) << c.name;
    }
}

TEST(SessionManagerWarmup, RunsOncePerProcessOnlyForTheAppleEngineWithAccess)
{
    // The once-only mark belongs to the process and not to an object, so it is cleared here and
    // again at the end to keep tests independent of their order.
    SessionManager::resetWarmupForTesting();
    ScriptedSpeechBackend backend;
    SessionManager::warmupAppleSpeechIfNeeded(DeliveryEngine::whisper, "zh-CN", backend);
    EXPECT_TRUE(backend.requestedLocales.empty());

    // Neither the other engine nor missing access uses up the single run, so the warm-up still
    // happens once access is given.
    backend.status = SpeechAuthorizationStatus::denied;
    SessionManager::warmupAppleSpeechIfNeeded(DeliveryEngine::apple, "zh-CN", backend);
    EXPECT_TRUE(backend.requestedLocales.empty()) << "without access it stays armed";

    backend.status = SpeechAuthorizationStatus::authorized;
    SessionManager::warmupAppleSpeechIfNeeded(DeliveryEngine::apple, "zh-TW", backend);
    ASSERT_EQ(backend.recognizer->tasks.size(), 1u);
    // The warm-up task is cancelled at once, since its result is not wanted.
    EXPECT_EQ(backend.recognizer->tasks[0]->cancelCalls, 1);
    // The repeated call must not even ask for a recognizer, so the list of locales keeps its
    // single entry.
    SessionManager::warmupAppleSpeechIfNeeded(DeliveryEngine::apple, "zh-TW", backend);
    EXPECT_EQ(backend.requestedLocales, std::vector<QString> { "zh-TW" });
    SessionManager::resetWarmupForTesting();
}

// This backend grants access but is never available. A start therefore fails with a creation error
// and not with a permission error.
TEST(LinuxSpeechRecognizerBackend, ReportsRecognitionUnavailableSoSessionsCannotStart)
{
    LinuxSpeechRecognizerBackend backend;
    EXPECT_EQ(backend.authorizationStatus(), SpeechAuthorizationStatus::authorized);
    const auto recognizer = backend.makeRecognizer("zh-CN");
    ASSERT_TRUE(recognizer);
    EXPECT_FALSE(recognizer->isAvailable());
    EXPECT_FALSE(recognizer->supportsOnDeviceRecognition());
    std::optional<SpeechRecognitionError> got;
    // The error has to arrive before this call returns, as nothing pumps events before the check.
    recognizer->recognitionTask(SpeechFileRecognitionRequest { "/nonexistent.wav", {} },
        [&](const auto&, const auto& error) { got = error; });
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->localizedDescription.isEmpty());

    FakeClock clock;
    // Uses the backend chosen for the platform, so the whole path from the manager down is covered
    // and not only the class itself.
    SessionManager manager(clock, SpeechRecognizerBackend::platform());
    const auto started = manager.startNewSession();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, TrovikError::Kind::recognizerCreationFailed);
}

} // namespace
