/*
 * Runs LongSessionMeetingCapture with a real AudioPipeline and LongSessionMeetingMixer between
 * fake devices. FakeMicrophone feeds the pipeline's timed tap, FakeServer feeds the computer-audio
 * callback, and FakeDefaultOutput announces changes of output; mixed samples and failures come
 * back through the mixer's callbacks. The fakes write to one shared call list, so the order across
 * devices can be checked. A test first scripts the fakes, then calls `make()`, then `start()`, and
 * only then delivers audio or causes a problem.
 */
#include "VelmoraTrovik/audio/LongSessionMeetingCapture.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/audio/LongSessionMeetingMixer.h"
#include "VelmoraTrovik/audio/MeetingAudioFailure.h"
#include "VelmoraTrovik/audio/TrovikError.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"

#include "FakeSystemAudioServer.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::FakeServer;

namespace {

// At this rate a 480-frame buffer lasts 0.01 s, which is why successive deliveries are stamped
// 0.01 s apart.
const AudioFormat kMonoFloat = AudioFormat::float32(48000, 1, false);

// A mono float buffer in the mixer's own format, so it passes unconverted.
AudioPcmBuffer constant(float value, quint32 frames)
{
    AudioPcmBuffer buffer = *AudioPcmBuffer::make(kMonoFloat, frames);
    auto* samples = reinterpret_cast<float*>(buffer.mutableData(0).data());
    std::fill(samples, samples + frames, value);
    return buffer;
}

// Turns seconds into a point on the clock's own time line. `tapRead()` turns the same number into
// nanoseconds, so equal arguments place both sources at the same moment.
Clock::TimePoint at(double seconds)
{
    return Clock::TimePoint(
        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
}

// A microphone engine with a timed tap that the test drives. On start it
// delivers `buffersAtStart` loud buffers, so the pipeline sees audio flowing.
struct FakeMicrophone {
    // Points at the list shared with the server. It must be set before the engine starts, since
    // `start` writes through it without a check.
    std::vector<std::string>* calls = nullptr;
    int buffersAtStart = 8;
    // Counts down by one per attempt, so a value of 1 fails the first start and lets the second
    // succeed.
    int failingStarts = 0;
    bool running = false;
    AudioPipelineEngineOperations::TimedTapBlock tap;
    qint64 framesDelivered = 0;

    AudioPipelineEngineOperations operations()
    {
        AudioPipelineEngineOperations ops;
        ops.prepare = [] { return Result<void> {}; };
        ops.resolvedInputFormat = [] { return kMonoFloat; };
        // Accepts the untimed tap but drops its block; audio reaches the pipeline through the
        // timed tap alone.
        ops.installTap = [](const std::optional<AudioFormat>&, AudioPipelineEngineOperations::TapBlock) {
            return Result<void> {};
        };
        ops.installTimedTap
            = [this](const std::optional<AudioFormat>&, AudioPipelineEngineOperations::TimedTapBlock block) {
                  tap = std::move(block);
                  return Result<void> {};
              };
        ops.removeTap = [] { return Result<void> {}; };
        ops.start = [this]() -> Result<void> {
            // Recorded before the failure check, so failed attempts show up in the list too.
            calls->push_back("microphone.start");
            if (failingStarts > 0) {
                --failingStarts;
                return std::unexpected(Error(QStringLiteral("Test.Engine"), 1,
                    LocalizedText::same(QStringLiteral("no input source"))));
            }
            running = true;
            // Delivered inside the start call itself, stamped 10.00 to 10.07 for the default eight
            // buffers. The value 0.9 is far from what tests send later, so a leak into the mix
            // would stand out.
            for (int i = 0; i < buffersAtStart; ++i)
                deliver(constant(0.9f, 480), 10.0 + 0.01 * i);
            return {};
        };
        ops.isRunning = [this] { return running; };
        ops.stop = [this] {
            // Stopping an idle engine leaves no entry, so "microphone.stop" in the list means that
            // it was really running.
            if (running)
                calls->push_back("microphone.stop");
            running = false;
        };
        ops.reset = [] {};
        return ops;
    }

    // Does not look at `running`, so a test can also deliver after a stop or a failed start. With
    // `validTime` false the buffer carries a default time point in place of a host time.
    void deliver(const AudioPcmBuffer& buffer, double seconds, bool validTime = true)
    {
        // The frame position is the count before this buffer: 0 for the first, 480 for the second
        // when buffers hold 480 frames.
        const AudioCaptureTime time { validTime ? at(seconds) : Clock::TimePoint {}, framesDelivered, 48000 };
        framesDelivered += buffer.frameLength();
        if (tap)
            tap(buffer, time);
    }
};

// Stands in for the system's default output and its change notification. `canObserve` set to false
// makes it refuse the watch.
struct FakeDefaultOutput {
    std::vector<std::string>* calls = nullptr;
    std::optional<QString> current = QStringLiteral("speakers");
    bool canObserve = true;
    std::function<void(std::optional<QString>)> changed;

    DefaultOutputOperations operations()
    {
        DefaultOutputOperations ops;
        ops.read = [this] {
            calls->push_back("output.read");
            return current;
        };
        ops.observe = [this](std::function<void(std::optional<QString>)> fn) {
            calls->push_back("output.observe");
            // A refused callback is not kept, so `switchTo()` then changes `current` without
            // telling anyone.
            if (canObserve)
                changed = std::move(fn);
            return canObserve;
        };
        ops.stopObserving = [this] {
            calls->push_back("output.stopObserving");
            changed = nullptr;
        };
        return ops;
    }

    void switchTo(std::optional<QString> name)
    {
        // Updated before the callback runs, so a read made from inside the callback agrees with
        // the name it was given.
        current = name;
        if (changed)
            changed(name);
    }
};

// The members are public because the case tables reach them through a reference to this class from
// lambdas inside derived test classes, where protected access would not compile.
class LongSessionMeetingCaptureTest : public ::testing::Test {
public:
    velmora::test::FakeClock clock;
    FakeServer server;
    FakeMicrophone microphone;
    FakeDefaultOutput output;
    // Guards `mixed` and `failures`, which the mixer's callbacks fill while the test may be
    // reading them.
    std::mutex received;
    std::vector<float> mixed;
    std::vector<MeetingAudioFailure> failures;
    // These three come after the fakes and are therefore destroyed before them; the operations
    // they were given point back into the fakes.
    std::shared_ptr<AudioPipeline> pipeline;
    std::shared_ptr<LongSessionMeetingMixer> mixer;
    std::unique_ptr<LongSessionMeetingCapture> capture;

    void SetUp() override
    {
        // Assigning a new FakeServer to `server` keeps this pointer valid, as the list stays in
        // place. Assigning a new FakeMicrophone or FakeDefaultOutput clears it, so it must then be
        // set again.
        microphone.calls = &server.calls;
        output.calls = &server.calls;
    }

    void TearDown() override
    {
        // A start's background steps may still hold the pipeline. They end
        // here, while the application still delivers the events its threads
        // stop on; past the end of the run they would wait for good.
        capture.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    void make()
    {
        AudioPipeline::Environment env { .interfaceLanguage = [] { return AppLanguage::en; } };
        env.clock = &clock;
        // Returns at once, so the pipeline's pauses cost no time, neither real nor on the fake
        // clock.
        env.pause = [](Clock::Duration) {};
        env.deleteDeliveryAudio = nullptr;
        pipeline = std::make_shared<AudioPipeline>(microphone.operations(), nullptr, env);
        mixer = std::make_shared<LongSessionMeetingMixer>(
            clock,
            [this](const AudioPcmBuffer& chunk) {
                // Chunks are flattened into one run of samples, so tests check totals and values
                // and do not depend on how the mixer cuts its output.
                std::lock_guard lock(received);
                for (quint32 i = 0; i < chunk.frameLength(); ++i)
                    mixed.push_back(float(chunk.sample(0, i)));
            },
            [](float) {},
            [this](MeetingAudioFailure failure) {
                std::lock_guard lock(received);
                failures.push_back(failure);
            });
        capture = std::make_unique<LongSessionMeetingCapture>(pipeline, mixer,
            LongSessionMeetingCapture::Environment { server.operations(), output.operations() });
    }

    // Runs start() to its end on this thread's event loop (its steps run on
    // other threads too); `onTurn` runs before each look at the outcome. With
    // `runOutTheClock`, each time the start sleeps on the fake clock the clock
    // moves on by one poll, so that waits for audio that never comes run out.
    Result<void> start(bool runOutTheClock = false, const std::function<void()>& onTurn = {})
    {
        std::optional<Result<void>> result;
        // The lambda needs a name because the coroutine reaches its captures through the closure
        // object, which must still exist when `co_await` resumes. A temporary would be gone by
        // then.
        auto run = [&]() -> QCoro::Task<void> { result = co_await capture->start(); };
        auto task = run();
        EXPECT_TRUE(test::waitUntil([&] {
            if (onTurn)
                onTurn();
            if (runOutTheClock && !result && clock.pendingCalls() > 0)
                clock.advance(20ms);
            return result.has_value();
        })) << "start() did not finish";
        // After a timeout there is no result; an error is returned so that the caller's own checks
        // fail rather than an empty optional being read.
        return result.value_or(std::unexpected(Error()));
    }

    // Drains the mixer before taking the lock. The failure callback takes the same mutex, so
    // waiting with it held could deadlock.
    std::vector<MeetingAudioFailure> failuresSoFar()
    {
        mixer->waitUntilProcessed();
        std::lock_guard lock(received);
        return failures;
    }

    // Compares whole entries: "createAggregate" alone does not match "createAggregate:speakers".
    bool called(const std::string& name) const
    {
        return std::find(server.calls.begin(), server.calls.end(), name) != server.calls.end();
    }

    // Plays one computer-audio read with a single channel, so tests using it set a mono
    // `server.format` first. It needs a completed start, which is what fills `server.io`. For 480
    // frames the view spans 1920 bytes, and the samples live only for the length of this call.
    void tapRead(float value, quint32 frames, double seconds)
    {
        const std::vector<float> samples(frames, value);
        const SystemAudioBufferView view { 1, samples.data(), quint32(frames * sizeof(float)) };
        server.io(std::span<const SystemAudioBufferView>(&view, 1), quint64(seconds * 1e9), 0);
    }
};

TEST_F(LongSessionMeetingCaptureTest, StartsMicrophoneThenComputerAudioThenRoutesOnlyLaterBuffersIntoTheMixer)
{
    server.format = velmora::test::floatInterleaved(48000, 1);
    make();
    ASSERT_TRUE(start().has_value());
    // The whole list is compared, so an extra, missing or reordered step fails. The microphone
    // comes first and the output watch last, after computer audio is running.
    EXPECT_EQ(server.calls,
        (std::vector<std::string> { "microphone.start", "createTap", "defaultOutputDevice",
            "createAggregate:speakers", "observeFormat", "createIOProc", "startIO", "output.read",
            "output.observe" }));

    // The loud buffers the microphone gave while starting never reach the
    // mixer; from now on both sources are summed.
    for (int i = 0; i < 20; ++i) {
        microphone.deliver(constant(0.1f, 480), 20.0 + 0.01 * i);
        tapRead(0.2f, 480, 20.0 + 0.01 * i);
    }
    server.calls.clear();
    capture->stop();
    // Teardown mostly mirrors the start, with the output watch first and the microphone last. The
    // format watch, though, ends before IO stops, not after it.
    EXPECT_EQ(server.calls,
        (std::vector<std::string> { "output.stopObserving", "stopObservingFormat", "stopIO", "destroyIOProc",
            "destroyAggregate", "destroyTap", "microphone.stop" }));
    std::lock_guard lock(received);
    // Twenty buffers of 480 frames from each source overlap in time, giving 9600 mixed samples and
    // not 19200.
    ASSERT_EQ(mixed.size(), 20u * 480u) << "everything routed is delivered by the time stop() returns";
    // 0.1 plus 0.2 gives 0.3, with a tolerance for float rounding. One source alone would give 0.1
    // or 0.2.
    for (float sample : mixed)
        ASSERT_NEAR(sample, 0.3f, 1e-6f);
    EXPECT_TRUE(failures.empty());

    server.calls.clear();
    capture->stop();
    EXPECT_TRUE(server.calls.empty()) << "the second stop does nothing";
}

TEST_F(LongSessionMeetingCaptureTest, HealthMonitorIsArmedOnlyOnceRoutingIsAndFiresAfterThreeSilentSeconds)
{
    make();
    clock.advance(10s);
    EXPECT_TRUE(failuresSoFar().empty()) << "nothing watches the sources before start";
    ASSERT_TRUE(start().has_value());
    // Lets the mixer finish what `start()` handed it before time moves, so that the silence is
    // counted from here.
    mixer->waitUntilProcessed();
    clock.advance(3s);
    EXPECT_TRUE(failuresSoFar().empty()) << "three seconds of silence are still allowed";
    // Opened only now, so the logged reason must come from the fourth second.
    velmora::test::LogCapture log;
    clock.advance(1s);
    EXPECT_EQ(failuresSoFar(), std::vector { MeetingAudioFailure::interrupted });
    EXPECT_TRUE(log.contains("reason=health_timeout_src=0"));
    capture->stop();
}

TEST_F(LongSessionMeetingCaptureTest, ChangingTheDefaultOutputInterruptsExactlyOnceAndKeepsTheAudioMixedSoFar)
{
    server.format = velmora::test::floatInterleaved(48000, 1);
    make();
    ASSERT_TRUE(start().has_value());
    for (int i = 0; i < 10; ++i) {
        microphone.deliver(constant(0.1f, 480), 20.0 + 0.01 * i);
        tapRead(0.1f, 480, 20.0 + 0.01 * i);
    }
    // The callback does run here, but with the name that was already current when the capture
    // started.
    output.switchTo(QStringLiteral("speakers"));
    EXPECT_TRUE(failuresSoFar().empty()) << "a server event that leaves the default alone is no change";
    velmora::test::LogCapture log;
    // Three real events follow: another device, no device, then the first one again. Only one
    // failure may result, and returning to "speakers" does not undo it.
    output.switchTo(QStringLiteral("headphones"));
    output.switchTo(std::nullopt);
    output.switchTo(QStringLiteral("speakers"));
    EXPECT_EQ(failuresSoFar(), std::vector { MeetingAudioFailure::interrupted });
    EXPECT_EQ(log.count("Meeting mixer failed:"), 1);
    EXPECT_TRUE(log.contains("reason=default_output_changed"));
    capture->stop();
    std::lock_guard lock(received);
    // Ten buffers per source make 4800 samples; the interruption discards none of them.
    EXPECT_EQ(mixed.size(), 10u * 480u);
}

// Runs each cause against a freshly built capture. All must surface as the same failure value, so
// only the logged reason tells them apart.
TEST_F(LongSessionMeetingCaptureTest, CaptureSideProblemsAreReportedAsInterruptions)
{
    struct Case {
        const char* name;
        std::function<void(LongSessionMeetingCaptureTest&)> cause;
        const char* reason;
    };
    const std::vector<Case> cases {
        { "microphone buffer without a host time",
            [](LongSessionMeetingCaptureTest& t) { t.microphone.deliver(constant(0.1f, 480), 0, false); },
            "reason=invalid_mic_host_time" },
        { "unreadable computer audio", [](LongSessionMeetingCaptureTest& t) { t.server.readFailed(); },
            "reason=tap_read_error" },
        { "computer audio read without any time",
            [](LongSessionMeetingCaptureTest& t) {
                // One stereo frame of 8 bytes, which fits the server's default two-channel format.
                // The data is well formed, so the two zero times are what make the read unusable.
                const std::vector<float> samples(2, 0.f);
                const SystemAudioBufferView view { 2, samples.data(), 8 };
                t.server.io(std::span<const SystemAudioBufferView>(&view, 1), 0, 0);
            },
            "reason=tap_read_error" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the fake in place, which drops the callbacks and calls left by the previous case.
        server = FakeServer {};
        // Each case expects exactly one failure, so those of the case before must not remain.
        failures.clear();
        make();
        ASSERT_TRUE(start().has_value());
        velmora::test::LogCapture log;
        c.cause(*this);
        EXPECT_EQ(failuresSoFar(), std::vector { MeetingAudioFailure::interrupted });
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.reason)));
        capture->stop();
    }
}

// Makes the start fail at a different stage in each case and checks the error returned, the log
// line, and that both sources are down again afterwards.
TEST_F(LongSessionMeetingCaptureTest, AFailedStartStopsWhatItStartedAndSaysWhy)
{
    struct Case {
        const char* name;
        std::function<void(LongSessionMeetingCaptureTest&)> arrange;
        // True where the start has to wait for audio that never comes; without moving the fake
        // clock that wait would not end.
        bool advanceClock;
        std::function<void(const Error&)> checkError;
        // Whether the start got as far as creating the tap. Microphone problems must end it
        // earlier.
        bool tapTouched;
        // Null where no log line is checked.
        const char* logged;
    };
    const auto isCapture = [](const Error& e) {
        EXPECT_TRUE(e.is(MeetingAudioFailure::capture)) << e.domain().toStdString() << " " << e.code();
    };
    const std::vector<Case> cases {
        { "microphone cannot start", [](auto& t) { t.microphone.failingStarts = 4; }, false,
            [](const Error& e) {
                const TrovikError* trovik = e.as<TrovikError>();
                // An ASSERT leaves only the function it stands in, here this lambda. It still
                // keeps the null pointer from being read on the next line.
                ASSERT_NE(trovik, nullptr) << "the pipeline's own error";
                EXPECT_EQ(trovik->kind, TrovikError::Kind::audioSessionFailed);
            },
            false, nullptr },
        { "microphone delivers nothing", [](auto& t) { t.microphone.buffersAtStart = 0; }, true, isCapture,
            false, "Meeting capture did not start: no audio from the microphone after a restart (buffers=0)" },
        { "computer audio cannot start", [](auto& t) { t.server.createAggregateStatus = 3; }, false,
            isCapture, true, "Meeting system tap start failed: 无法录制默认输出的声音（3）" },
        { "output watch refused", [](auto& t) { t.output.canObserve = false; }, false, isCapture, true,
            "Meeting capture did not start: the default output watch was refused" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server = FakeServer {};
        microphone = FakeMicrophone {};
        // The new fake has no call list yet, and the engine writes to it on its first start.
        microphone.calls = &server.calls;
        output = FakeDefaultOutput {};
        output.calls = &server.calls;
        c.arrange(*this);
        make();
        velmora::test::LogCapture log;
        const Result<void> result = start(c.advanceClock);
        ASSERT_FALSE(result.has_value());
        c.checkError(result.error());
        EXPECT_FALSE(pipeline->isRunning());
        EXPECT_FALSE(microphone.running);
        EXPECT_EQ(called("createTap"), c.tapTouched);
        if (c.tapTouched) {
            EXPECT_TRUE(called("destroyTap")) << "the computer audio is torn down again";
        }
        if (c.logged) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged)));
        }
        // Nothing is routed after a failed start.
        microphone.deliver(constant(0.5f, 480), 30);
        // Stopping after a failed start must be harmless. It also comes before the lock, since the
        // mixer's callbacks need the same mutex to deliver anything still on its way.
        capture->stop();
        std::lock_guard lock(received);
        // `mixed` is not cleared between cases, so a sample leaked by an earlier one would fail
        // here as well.
        EXPECT_TRUE(mixed.empty());
    }
}

TEST_F(LongSessionMeetingCaptureTest, AStopBeforeOrDuringStartCancelsItAndLeavesTheComputerAudioUntouched)
{
    // Stopped before start: the microphone never starts.
    make();
    // The stop is remembered: the `start()` that follows ends as cancelled instead of beginning
    // anew.
    capture->stop();
    Result<void> result = start();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_FALSE(called("microphone.start"));
    EXPECT_FALSE(called("createTap"));

    // Stopped while waiting for the microphone's first audio.
    server = FakeServer {};
    microphone = FakeMicrophone {};
    microphone.calls = &server.calls;
    // One buffer is too little to end the wait for audio, so the start is still pending when the
    // stop arrives.
    microphone.buffersAtStart = 1;
    // A new capture is needed, because the first one has already been stopped.
    make();
    bool stopped = false;
    result = start(true, [&] {
        // Checked before the clock moves in each turn, so the stop comes as soon as the pipeline
        // is seen running. The flag keeps it to a single call.
        if (!stopped && pipeline->isRunning()) {
            stopped = true;
            capture->stop();
        }
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_TRUE(called("microphone.stop"));
    EXPECT_FALSE(microphone.running);
    // The cancelled start must not go on to the computer audio once its wait is over.
    EXPECT_FALSE(called("createTap"));
}

TEST(LongSessionAudioSourceTest, OffersComputerAudioOnlyWhereItIsAvailable)
{
    EXPECT_EQ(availableSources(false), std::vector { LongSessionAudioSource::microphone });
    EXPECT_EQ(availableSources(true),
        (std::vector { LongSessionAudioSource::microphone, LongSessionAudioSource::microphoneAndSystem }));
    // Each source must survive the trip to text and back, so a newly added one needs both
    // conversions.
    for (LongSessionAudioSource source : kAllLongSessionAudioSources)
        EXPECT_EQ(longSessionAudioSourceFromString(toString(source)), source);
    EXPECT_EQ(toString(LongSessionAudioSource::microphoneAndSystem), QStringLiteral("microphoneAndSystem"));
    // Matching is case-sensitive, and an unknown name gives no value rather than a default source.
    EXPECT_EQ(longSessionAudioSourceFromString(QStringLiteral("Microphone")), std::nullopt);
}

} // namespace
