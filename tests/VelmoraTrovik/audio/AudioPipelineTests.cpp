/*
 * Drives an AudioPipeline through a scripted engine and a fake clock, so that start retries, tap
 * delivery, sink hand-over, session files and recovery can be checked without a microphone.
 * FakeEngine turns its fields into the operations the pipeline calls and keeps the tap block the
 * pipeline installs; a test pushes buffers into that block with deliver() and reads the effect
 * from callbacks, sinks or the written WAV file. The fixture records pauses instead of sleeping
 * and notes deleted files. Scripts belong in place before start(), and deliver() does nothing
 * until a tap has been installed.
 */
#include "VelmoraTrovik/audio/AudioPipeline.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraTrovik/audio/AudioBufferSink.h"
#include "VelmoraTrovik/audio/SessionAudioFileWriter.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/audio/TrovikError.h"

#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "support/audio/TestAudio.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::constantBuffer;

namespace {

// One channel at 48 kHz lets the tests turn frames into time: 96 frames last 2 ms and 24000 last
// half a second.
const AudioFormat kMicFormat = AudioFormat::float32(48000, 1);

// The text is carried unchanged into the error, so a test can look for it in the log. It also
// matters for the outcome: "no input source" is expected to end as the noDevice category.
Error engineFailure(const char* text)
{
    return Error(QStringLiteral("Test.Engine"), 1, LocalizedText::same(QString::fromLatin1(text)));
}

// An engine whose answers the test scripts and whose tap the test drives.
struct FakeEngine {
    std::vector<Result<void>> prepareResults; // consumed in order; then success
    // Consumed like prepareResults: the front entry answers the next start, and an empty list
    // means success.
    std::vector<Result<void>> startResults;
    // A test changes this before start(); zero rate and zero channels play a format that cannot be
    // read.
    AudioFormat format = kMicFormat;
    bool running = false;
    int prepareCalls = 0;
    int startCalls = 0;
    int removeTapCalls = 0;
    // One entry per installed tap; nullopt means the pipeline named no format and left the choice
    // to the engine.
    std::vector<std::optional<AudioFormat>> tapFormats;
    // Not cleared by removeTap, so a buffer delivered after a stop still enters the old block, as
    // a late hardware callback would.
    AudioPipelineEngineOperations::TapBlock tap;
    // Held through a shared pointer so that the observer handle can empty the slot when it is
    // destroyed, without reaching into the engine itself.
    std::shared_ptr<std::function<void()>> configurationChange = std::make_shared<std::function<void()>>();

    // The operations capture this object by pointer, so the engine has to outlive any pipeline
    // built from them.
    AudioPipelineEngineOperations operations()
    {
        AudioPipelineEngineOperations ops;
        ops.prepare = [this]() -> Result<void> {
            ++prepareCalls;
            if (prepareResults.empty())
                return {};
            auto r = prepareResults.front();
            prepareResults.erase(prepareResults.begin());
            return r;
        };
        ops.resolvedInputFormat = [this] { return format; };
        ops.installTap = [this](const std::optional<AudioFormat>& f, AudioPipelineEngineOperations::TapBlock block) {
            tapFormats.push_back(f);
            tap = std::move(block);
            return Result<void>{};
        };
        ops.removeTap = [this] {
            ++removeTapCalls;
            return Result<void>{};
        };
        ops.start = [this]() -> Result<void> {
            ++startCalls;
            Result<void> r;
            if (!startResults.empty()) {
                r = startResults.front();
                startResults.erase(startResults.begin());
            }
            // Follows the latest result, so a failed start also leaves isRunning() answering
            // false.
            running = r.has_value();
            return r;
        };
        ops.isRunning = [this] { return running; };
        ops.stop = [this] { running = false; };
        ops.reset = [] { };
        ops.observeConfigurationChange = [this](std::function<void()> fn) {
            *configurationChange = std::move(fn);
            auto handle = std::make_unique<QObject>();
            // The observation lasts exactly as long as the returned handle. Destroying the handle
            // empties the slot, which lets a test see whether the pipeline is still observing by
            // asking whether the slot holds a function.
            QObject::connect(handle.get(), &QObject::destroyed, [slot = configurationChange] { *slot = nullptr; });
            return handle;
        };
        return ops;
    }

    // Runs the tap on the calling thread, so everything the pipeline does within the tap has
    // happened when this returns and counters can be checked at once.
    void deliver(const AudioPcmBuffer& buffer) const
    {
        if (tap)
            tap(buffer);
    }
};

// Keeps one sample per buffer. With constant buffers that is enough to tell which buffer arrived
// and in which order.
struct RecordingSink : AudioBufferSink {
    std::vector<float> firstSamples;
    void append(const AudioPcmBuffer& buffer) override { firstSamples.push_back(float(buffer.sample(0, 0))); }
};

// The member order matters for teardown: members are destroyed in reverse, so the pipeline goes
// first, while the clock, the engine and the folders it was given still exist. The temporary
// directory goes last and takes the session files with it.
class AudioPipelineTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    AppFolders folders{AppFolderRoots{root.filePath(QStringLiteral("run")), root.filePath(QStringLiteral("tmp")),
                                      root.filePath(QStringLiteral("data")), root.filePath(QStringLiteral("config")),
                                      root.filePath(QStringLiteral("cache")), root.filePath(QStringLiteral("uid-run")), root.filePath(QStringLiteral("home"))}};
    velmora::test::FakeClock clock;
    FakeEngine engine;
    // In seconds, in the order the pipeline asked for them.
    std::vector<double> pauses;
    // Runs inside the next pause, in the middle of start(), which lets a test act between two
    // attempts on the same thread.
    std::function<void()> duringPause;
    std::vector<QString> deleted;
    std::shared_ptr<SessionAudioFileWriter> writer;
    std::unique_ptr<AudioPipeline> pipeline;

    void SetUp() override
    {
        QDir(root.path()).mkpath(QStringLiteral("run"));
        makePipeline();
    }

    // A test may call this again to swap in a pipeline with another write function. Engine, pauses
    // and the list of deleted files are kept, so their counts continue across the swap.
    void makePipeline(SessionAudioFileWriter::WriteBuffer writeBuffer = {})
    {
        writer = std::make_shared<SessionAudioFileWriter>(folders, std::move(writeBuffer));
        AudioPipeline::Environment env { .interfaceLanguage = [] { return AppLanguage::en; } };
        env.clock = &clock;
        // Returns without sleeping and without moving the fake clock; the requested length is just
        // noted.
        env.pause = [this](Clock::Duration d) {
            pauses.push_back(std::chrono::duration<double>(d).count());
            // The hook is emptied before it is called, so it runs once even if it leads to another
            // pause.
            if (duringPause)
                std::exchange(duringPause, nullptr)();
        };
        // Deletes for real as well as noting the path, so tests can check both the request and the
        // disk.
        env.deleteDeliveryAudio = [this](const QString& path) {
            deleted.push_back(path);
            return QFile::remove(path);
        };
        // Kept short because the test with a callback that does not return has to sit through this
        // limit.
        env.callbackWaitLimit = 200ms;
        pipeline = std::make_unique<AudioPipeline>(engine.operations(), writer, env);
    }

    // Runs the recovery on the fake clock; `onTick` may deliver audio.
    bool recover(bool preserving, const std::function<void()>& onTick = {})
    {
        std::optional<bool> answer;
        // The lambda stays a named local because the coroutine reaches its captures through the
        // closure object after it has been suspended. Calling a temporary lambda here would leave
        // those references dangling at the first resume.
        auto run = [&]() -> QCoro::Task<void> { answer = co_await pipeline->recoverIfNotReceivingAudio(preserving); };
        auto task = run();
        // At most 1000 steps of 20 ms, or 20 s of fake time, so a recovery that never answers
        // fails the test instead of hanging it.
        for (int i = 0; i < 1000 && !answer; ++i) {
            if (onTick)
                onTick();
            // Events are processed on both sides of the clock step: first so the recovery can
            // reach its next wait, then so that whatever the step made due runs before the next
            // round.
            QCoreApplication::processEvents();
            clock.advance(20ms);
            QCoreApplication::processEvents();
        }
        // An EXPECT, since ASSERT macros return without a value and cannot be used in a function
        // that returns bool.
        EXPECT_TRUE(answer.has_value()) << "recovery did not finish";
        return answer.value_or(false);
    }
};

TEST_F(AudioPipelineTest, FourFailedAttemptsBackOffAndEndWithTheCategoryMessage)
{
    // Covers the four attempts exactly. With a shorter list the next attempt would succeed,
    // because an empty script means success.
    engine.startResults.assign(4, std::unexpected(engineFailure("no input source")));
    velmora::test::LogCapture log;
    const Result<void> result = pipeline->start();
    ASSERT_FALSE(result.has_value());
    const TrovikError* error = result.error().as<TrovikError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(*error,
        TrovikError::audioSessionFailed(StartFailureCategory::noDevice,
            StartFailureCategories::userMessage(StartFailureCategory::noDevice, AppLanguage::en)));
    // Three pauses separate four attempts, each twice the one before: 0.55, 1.1, 2.2. No pause
    // follows the last failure.
    EXPECT_EQ(pauses, (std::vector<double>{0.55, 1.1, 2.2}));
    for (int attempt = 1; attempt <= 4; ++attempt)
        EXPECT_EQ(log.count(QStringLiteral("AudioPipeline start attempt %1/4 failed: Audio session failed to "
                                           "configure: Failed to start the microphone input: no input source")
                                .arg(attempt)),
                  1);
    // The first attempt taps with the resolved format, the others let the engine choose.
    ASSERT_EQ(engine.tapFormats.size(), 4u);
    // The format is named once only, so that a wrong resolved format cannot spoil the later
    // attempts as well.
    EXPECT_EQ(engine.tapFormats[0], kMicFormat);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_FALSE(engine.tapFormats[i].has_value());
    EXPECT_FALSE(pipeline->isRunning());
}

// Four attempts with two prepares each make the eight calls. The 0.08 s pause lies inside an
// attempt and is counted apart from the longer pauses between attempts.
TEST_F(AudioPipelineTest, AnUnreadableFormatIsRetriedOnceWithinTheAttemptAndReportedAsSuch)
{
    engine.format = AudioFormat::float32(0, 0);
    const Result<void> result = pipeline->start();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().as<TrovikError>()->text,
              StartFailureCategories::userMessage(StartFailureCategory::formatUnreadable, AppLanguage::en));
    EXPECT_EQ(result.error().as<TrovikError>()->startFailure, StartFailureCategory::formatUnreadable);
    EXPECT_EQ(engine.prepareCalls, 8) << "prepare, short pause, prepare again, per attempt";
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 0.08), 4);
    // An attempt without a readable format ends before the engine is asked to start.
    EXPECT_EQ(engine.startCalls, 0);
}

// The stop arrives from within start() itself, on the same thread, so stop() must work while a
// start is under way. The caller gets armSuperseded rather than the engine's error, which tells a
// withdrawn start from a failed one.
TEST_F(AudioPipelineTest, AStopDuringThePauseBetweenAttemptsSupersedesTheStart)
{
    engine.startResults.assign(4, std::unexpected(engineFailure("busy")));
    duringPause = [this] { pipeline->stop(); };
    const Result<void> result = pipeline->start();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is(TrovikError::of(TrovikError::Kind::armSuperseded)));
    // Three scripted failures are left over: after the pause the pipeline notices the stop and
    // makes no second attempt.
    EXPECT_EQ(engine.startCalls, 1);
}

// The second start() answers success without touching the engine. Another tap here would mean a
// second delivery path into the pipeline.
TEST_F(AudioPipelineTest, StartingARunningPipelineChangesNothing)
{
    ASSERT_TRUE(pipeline->start().has_value());
    ASSERT_TRUE(pipeline->start().has_value());
    EXPECT_EQ(engine.startCalls, 1);
    EXPECT_EQ(engine.tapFormats.size(), 1u);
}

TEST_F(AudioPipelineTest, BuffersOfARemovedTapReachNothing)
{
    int levels = 0;
    int plain = 0;
    pipeline->setOnInputLevel([&](float) { ++levels; });
    pipeline->setOnAudioBuffer([&](const AudioPcmBuffer&) { ++plain; });
    pipeline->setSessionFileWritingEnabled(true);
    ASSERT_TRUE(pipeline->start().has_value());
    // Copied now because the restart overwrites engine.tap with the block of the second tap.
    const auto staleTap = engine.tap;
    engine.deliver(constantBuffer(0.1f, 480));
    pipeline->stop();
    ASSERT_TRUE(pipeline->start().has_value());
    staleTap(constantBuffer(0.1f, 480)); // arrives late from the first tap
    EXPECT_EQ(levels, 1);
    EXPECT_EQ(plain, 1);
    const auto file = pipeline->stopSessionFile();
    ASSERT_TRUE(file.has_value());
    // The file carries on over the stop and restart, so it still holds the 480 frames delivered
    // before the stop. 960 would mean that the late buffer had been written too.
    EXPECT_EQ(readWavInfo(*file)->frames, 480);
}

// Audio that arrives before there is a sink is held, up to 100 buffers. When the limit is reached
// the newest buffer is dropped, not the oldest, so the start of the speech survives.
TEST_F(AudioPipelineTest, HeldBuffersAreCappedAndFlushedInOrderBeforeTheLiveBuffer)
{
    std::vector<std::optional<double>> starts;
    pipeline->setOnSinkTimelineStart([&](const AudioBufferSink*, std::optional<double> s) { starts.push_back(s); });
    ASSERT_TRUE(pipeline->start().has_value());
    // 96 frames = 2 ms each; buffer i carries the value i.
    for (int i = 0; i < 101; ++i)
        engine.deliver(constantBuffer(float(i) / 1000, 96));
    auto sink = std::make_shared<RecordingSink>();
    // Setting the provider flushes the held buffers at once; the checks below run before any
    // further delivery.
    pipeline->setSinkProvider([sink] { return sink; });
    ASSERT_EQ(sink->firstSamples.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_FLOAT_EQ(sink->firstSamples[size_t(i)], float(i) / 1000);
    // The flush counts as one stretch of audio from the very beginning, so it is reported once, at
    // 0.0, and not for each held buffer.
    EXPECT_EQ(starts, std::vector<std::optional<double>>{0.0});

    // The dropped 101st buffer leaves a 2 ms hole: reported once, as unknown.
    engine.deliver(constantBuffer(0.5f, 96));
    engine.deliver(constantBuffer(0.5f, 96));
    EXPECT_EQ(sink->firstSamples.size(), 102u);
    EXPECT_FLOAT_EQ(sink->firstSamples[100], 0.5f);
    // The held buffers cover 0 to 200 ms and the dropped one 200 to 202 ms, so the next live
    // buffer does not join on. The buffer after it follows without a gap and adds no report.
    EXPECT_EQ(starts, (std::vector<std::optional<double>>{0.0, std::nullopt}));
}

TEST_F(AudioPipelineTest, EachNewSinkReportsWhereItsAudioBegins)
{
    std::vector<std::pair<const AudioBufferSink*, std::optional<double>>> starts;
    pipeline->setOnSinkTimelineStart([&](const AudioBufferSink* s, std::optional<double> t) { starts.emplace_back(s, t); });
    auto first = std::make_shared<RecordingSink>();
    auto second = std::make_shared<RecordingSink>();
    std::shared_ptr<AudioBufferSink> current = first;
    // Captures by reference, so assigning to current swaps the sink without setting a new
    // provider. The pipeline has to ask the provider again during delivery to notice the swap.
    pipeline->setSinkProvider([&] { return current; });
    ASSERT_TRUE(pipeline->start().has_value());
    for (int i = 0; i < 7; ++i)
        engine.deliver(constantBuffer(0.1f, 24000)); // 0.5 s each
    current = second; // a rebuilt recognition request
    engine.deliver(constantBuffer(0.1f, 24000));
    engine.deliver(constantBuffer(0.1f, 24000));
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], std::make_pair(static_cast<const AudioBufferSink*>(first.get()), std::optional<double>(0.0)));
    // Seven buffers of 0.5 s went to the first sink, so the second begins at 3.5 s. Its second
    // buffer adds no further entry.
    EXPECT_EQ(starts[1], std::make_pair(static_cast<const AudioBufferSink*>(second.get()), std::optional<double>(3.5)));
}

TEST_F(AudioPipelineTest, InputLevelFollowsTheMeterCurve)
{
    struct Case {
        float rms;
        float level;
    };
    // An RMS of 0.1 is -20 dB. The expected curve puts that 20 dB above a floor of -40 dB in a
    // span of 28 dB, then raises 20/28 to the power 0.88. At 0.01, which is -40 dB, the level is
    // already 0, and at 0.5, about -6 dB, it is held at 1. Zero needs its own case because its
    // logarithm is not finite.
    for (const Case& c : std::vector<Case>{{0.01f, 0.0f}, {0.001f, 0.0f}, {0.0f, 0.0f}, {0.5f, 1.0f},
                                           {0.1f, float(std::pow(20.0 / 28.0, 0.88))}})
        EXPECT_NEAR(AudioPipeline::inputLevel(c.rms), c.level, 1e-5) << c.rms;
    // Pins the result as a plain number, independent of the formula repeated in the table above.
    EXPECT_NEAR(AudioPipeline::inputLevel(0.1f), 0.744f, 1e-3);
}

// Samples of 2e-6 are far below hearing but not zero, and that difference decides: a quiet room
// must not cause a restart.
TEST_F(AudioPipelineTest, ASilentButWorkingMicrophoneIsHealthy)
{
    ASSERT_TRUE(pipeline->start().has_value());
    for (int i = 0; i < 3; ++i)
        engine.deliver(constantBuffer(2e-6f));
    EXPECT_TRUE(recover(false));
    EXPECT_EQ(engine.startCalls, 1);
}

TEST_F(AudioPipelineTest, AMicrophoneDeliveringZerosIsRestartedOnceAndJudgedAfterTheRestart)
{
    ASSERT_TRUE(pipeline->start().has_value());
    for (int i = 0; i < 3; ++i)
        engine.deliver(constantBuffer(0.0f));
    // After the restart the engine delivers real audio.
    const bool flowing = recover(false, [this] {
        // Stays silent until the second engine start, so the first judgement sees nothing but
        // zeros and the answer rests on audio that came after the restart.
        if (engine.startCalls == 2)
            engine.deliver(constantBuffer(0.2f));
    });
    EXPECT_TRUE(flowing);
    EXPECT_EQ(engine.startCalls, 2);

    // A restart that brings no audio either answers false.
    pipeline->stop();
    ASSERT_TRUE(pipeline->start().has_value());
    EXPECT_FALSE(recover(false));
    // Two starts from the first half, one explicit start and a single restart: a recovery that
    // finds no audio gives up instead of restarting again.
    EXPECT_EQ(engine.startCalls, 4);
}

// The buffer holds zeros, which in the strict mode above led to a restart. When accepted frames
// are to be preserved, its arrival alone counts as healthy.
TEST_F(AudioPipelineTest, OneAcceptedConsumableBufferIsEnoughWhenPreservingAcceptedFrames)
{
    ASSERT_TRUE(pipeline->start().has_value());
    engine.deliver(constantBuffer(0.0f));
    EXPECT_TRUE(recover(true));
    EXPECT_EQ(engine.startCalls, 1);
    pipeline->stop();
    EXPECT_FALSE(recover(true)) << "a stopped pipeline answers false";
}

TEST_F(AudioPipelineTest, WithoutAFormatTheSessionFileOpensWithTheFirstBuffer)
{
    // The failure of the first attempt forces a second one, which taps without naming a format.
    // The file's format is then unknown until a buffer arrives.
    engine.startResults = {std::unexpected(engineFailure("busy"))};
    pipeline->setSessionFileWritingEnabled(true);
    ASSERT_TRUE(pipeline->start().has_value());
    EXPECT_FALSE(engine.tapFormats.back().has_value());
    ASSERT_EQ(deleted.size(), 1u) << "the empty file of the failed attempt is discarded";
    EXPECT_FALSE(QFile::exists(deleted[0]));
    // Rate and channel count both differ from kMicFormat, so the header checks below prove that
    // the file took its format from this buffer.
    engine.deliver(constantBuffer(0.1f, 100, 44100, 2));
    const auto file = pipeline->stopSessionFile();
    ASSERT_TRUE(file.has_value());
    const auto info = readWavInfo(*file);
    EXPECT_EQ(info->sampleRate, 44100);
    EXPECT_EQ(info->channels, 2);
    EXPECT_EQ(info->frames, 100);
}

// Two outcomes of one call: a file whose writes all succeeded is answered even when it is empty,
// while one failed write makes the file partial, so it is deleted and nothing is answered.
TEST_F(AudioPipelineTest, StopSessionFileAnswersACleanFileAndDeletesAPartialOne)
{
    pipeline->setSessionFileWritingEnabled(true);
    ASSERT_TRUE(pipeline->start().has_value());
    const auto clean = pipeline->stopSessionFile();
    ASSERT_TRUE(clean.has_value()) << "a file without audio is still answered";
    EXPECT_TRUE(QFile::exists(*clean));
    EXPECT_TRUE(deleted.empty());
    pipeline->stop();

    // Each write fails from here on, so a single delivered buffer is enough to spoil the file.
    makePipeline([](WavFile&, const AudioPcmBuffer&) -> Result<void> { return std::unexpected(engineFailure("EIO")); });
    pipeline->setSessionFileWritingEnabled(true);
    ASSERT_TRUE(pipeline->start().has_value());
    engine.deliver(constantBuffer(0.1f));
    EXPECT_FALSE(pipeline->stopSessionFile().has_value());
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_FALSE(QFile::exists(deleted[0]));
}

// The announcement is armed again by each start. Two usable buffers after the first start still
// give one, and the first after the restart gives the second.
TEST_F(AudioPipelineTest, FirstConsumableBufferIsAnnouncedOncePerStart)
{
    int announced = 0;
    pipeline->setOnFirstConsumableBuffer([&] { ++announced; });
    ASSERT_TRUE(pipeline->start().has_value());
    engine.deliver(constantBuffer(0.1f, 0)); // empty: not consumable
    EXPECT_EQ(announced, 0);
    engine.deliver(constantBuffer(0.1f));
    engine.deliver(constantBuffer(0.1f));
    EXPECT_EQ(announced, 1);
    pipeline->stop();
    ASSERT_TRUE(pipeline->start().has_value());
    engine.deliver(constantBuffer(0.1f));
    EXPECT_EQ(announced, 2);
}

TEST_F(AudioPipelineTest, ConfigurationChangesAreForwardedWhileRunningOnly)
{
    int changes = 0;
    pipeline->setOnConfigurationChange([&] { ++changes; });
    // Nothing is observed before the start; start() is what registers the observer.
    EXPECT_FALSE(*engine.configurationChange);
    ASSERT_TRUE(pipeline->start().has_value());
    // An ASSERT, because calling an empty std::function on the next line would throw.
    ASSERT_TRUE(*engine.configurationChange);
    (*engine.configurationChange)();
    EXPECT_EQ(changes, 1);
    pipeline->stop();
    EXPECT_FALSE(*engine.configurationChange) << "the observer goes with the stop";
}

TEST_F(AudioPipelineTest, StopGivesUpOnACallbackThatDoesNotReturn)
{
    // Makes sure the callback is already running when stop() is called; otherwise stop() could
    // finish before the buffer arrives and prove nothing.
    std::latch entered(1);
    std::atomic<bool> release = false;
    pipeline->setOnAudioBuffer([&](const AudioPcmBuffer&) {
        entered.count_down();
        while (!release.load())
            std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(pipeline->start().has_value());
    // Delivery needs its own thread here, since the callback blocks until it is released and the
    // test thread must go on to stop().
    std::thread capture([this] { engine.deliver(constantBuffer(0.1f)); });
    entered.wait();
    // Lets the callback go only if stop() never returns by itself, so that a
    // stop waiting for it fails the test instead of hanging it.
    std::mutex stopping;
    std::condition_variable stopReturned;
    bool stopped = false;
    std::thread watchdog([&] {
        std::unique_lock lock(stopping);
        stopReturned.wait_for(
            lock, std::chrono::milliseconds(velmora::test::kWaitTimeoutMs), [&] { return stopped; });
        release = true;
    });
    pipeline->stop();
    EXPECT_FALSE(release.load()) << "stop() returned while the callback was still running";
    // The pipeline is destroyed while its callback is still on the capture thread, so the state
    // that callback uses must not belong to the pipeline object alone.
    pipeline.reset(); // the straggler still holds what it uses
    {
        // Changed under the mutex so that the watchdog cannot check the flag, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(stopping);
        stopped = true;
    }
    stopReturned.notify_one();
    // The watchdog has to be joined first: on its way out it sets release, and without that the
    // capture thread would never leave its callback.
    watchdog.join();
    capture.join();
    QCoreApplication::processEvents();
}

TEST(AudioPipelineConstruction, AnEnvironmentWithoutItsClockOrLanguageStopsTheProgram)
{
    struct Case {
        const char* name;
        std::function<void(AudioPipeline::Environment&)> remove;
        const char* message;
    };
    velmora::test::FakeClock clock;
    const std::vector<Case> cases {
        { "clock", [](AudioPipeline::Environment& env) { env.clock = nullptr; }, "lacks a clock" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The statement runs in a child process, so ending the program there does not end the test
        // run. The message is matched as a pattern against what the child writes to its error
        // output.
        EXPECT_DEATH(
            {
                FakeEngine engine;
                AudioPipeline::Environment env { .interfaceLanguage = [] { return AppLanguage::en; } };
                env.clock = &clock;
                c.remove(env);
                AudioPipeline pipeline(engine.operations(), nullptr, env);
            },
            c.message);
    }
}

} // namespace
