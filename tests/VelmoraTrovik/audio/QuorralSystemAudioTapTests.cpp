/*
 * Checks the system audio tap against a fake server that logs the name of each operation it is
 * asked for. Tests set up the server's statuses and formats, build the tap from the server's
 * operations, then push reads in through the server's io() and look at what comes out of the tap's
 * callbacks. The call log shows the order of set-up and teardown, while the audio list and the
 * error counter show what became of each read. The tap has to be started before a read can produce
 * audio, and nothing may arrive after a stop.
 */
#include "VelmoraTrovik/audio/QuorralSystemAudioTap.h"

#include "FakeSystemAudioServer.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <semaphore>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;
using velmora::test::FakeServer;
using velmora::test::floatInterleaved;

namespace {

// One delivery from the tap, with the samples copied out so that they can be checked after the
// callback has returned.
struct Received {
    std::vector<float> samples;
    double rate = 0;
    quint64 hostTime = 0;
};

// Members are destroyed in reverse order, so the tap goes before the server whose operations it
// was given.
class QuorralSystemAudioTapTest : public ::testing::Test {
protected:
    FakeServer server;
    std::unique_ptr<QuorralSystemAudioTap> tap;
    std::vector<Received> audio;
    int readErrors = 0;

    // Can be called again within one test: the new tap replaces the old one, but the audio list
    // and the error count carry on, so tests compare against earlier values.
    void makeTap()
    {
        QuorralSystemAudioTap::Outputs outputs;
        outputs.onAudio = [this](const AudioPcmBuffer& buffer, quint64 hostTime) {
            Received r;
            // Only channel 0 is copied, which is the whole signal because the tap promises mono;
            // the channel check below guards that.
            for (quint32 i = 0; i < buffer.frameLength(); ++i)
                r.samples.push_back(float(buffer.sample(0, i)));
            r.rate = buffer.format().sampleRate;
            r.hostTime = hostTime;
            EXPECT_EQ(buffer.format().channelCount, 1u);
            audio.push_back(std::move(r));
        };
        outputs.onReadError = [this] { ++readErrors; };
        tap = std::make_unique<QuorralSystemAudioTap>(server.operations(), std::move(outputs));
    }

    // Sends one interleaved buffer through the server as a single read. The frame count follows
    // from the size: four floats are 16 bytes, which at two channels makes two frames. A time of 0
    // stands for no time, so leaving out the last argument means that only the capture time is
    // known.
    void read(const std::vector<float>& interleaved, quint32 channels, quint64 input, quint64 now = 0)
    {
        // The view only points at the caller's floats, which is enough because the tests read the
        // results as soon as io() returns.
        const SystemAudioBufferView view { channels, interleaved.data(),
            quint32(interleaved.size() * sizeof(float)) };
        server.io(std::span<const SystemAudioBufferView>(&view, 1), input, now);
    }
};

// Compares whole call lists, so a missing, extra or reordered step fails the test as much as a
// wrong one.
TEST_F(QuorralSystemAudioTapTest, StartBuildsEveryPartInOrderAndStopTearsThemDownOnce)
{
    makeTap();
    ASSERT_TRUE(tap->start().has_value());
    EXPECT_EQ(server.calls,
        (std::vector<std::string> { "createTap", "defaultOutputDevice", "createAggregate:speakers",
            "observeFormat", "createIOProc", "startIO" }));
    EXPECT_TRUE(tap->hasCaptureState());
    // Emptying the log here leaves only the calls made by the stop in the next comparison.
    server.calls.clear();
    tap->stop();
    // The format observer goes first, then the rest in reverse order of creation: IO is stopped
    // before its callback is destroyed, and the aggregate goes before the tap it was built after.
    EXPECT_EQ(server.calls,
        (std::vector<std::string> {
            "stopObservingFormat", "stopIO", "destroyIOProc", "destroyAggregate", "destroyTap" }));
    EXPECT_FALSE(tap->hasCaptureState());
    server.calls.clear();
    tap->stop();
    EXPECT_TRUE(server.calls.empty()) << "a second stop has nothing left to tear down";
}

// Breaks one step of the start at a time and expects just the parts built before it to be torn
// down, so a failed start leaves nothing behind.
TEST_F(QuorralSystemAudioTapTest, EachFailingStepTearsDownWhatWasBuiltAndNamesItsStatus)
{
    struct Case {
        const char* name;
        std::function<void(FakeServer&)> breakIt;
        int code;
        const char* message;
        // The calls expected from the first teardown call onwards.
        std::vector<std::string> teardown;
    };
    // A status from the server is passed on as the error code and shown in the message, as with
    // -10, 5, 7 and 9. A missing output device and an unusable format have no such status and get
    // the fixed codes -1 and -3. The observer appears in the teardown of the last two cases only,
    // because it is installed after the format has been read. A failed startIO is not followed by
    // stopIO.
    const std::vector<Case> cases {
        { "connection", [](FakeServer& s) { s.createTapStatus = -10; }, -10, "无法连接声音服务（-10）",
            {} },
        { "no default output", [](FakeServer& s) { s.defaultOutput.reset(); }, -1, "找不到默认输出设备",
            { "destroyTap" } },
        { "capture of the output", [](FakeServer& s) { s.createAggregateStatus = 5; }, 5,
            "无法录制默认输出的声音（5）", { "destroyTap" } },
        { "unreadable format", [](FakeServer& s) { s.format.reset(); }, -3, "无法读取系统音频格式",
            { "destroyAggregate", "destroyTap" } },
        { "big-endian format", [](FakeServer& s) { s.format->isBigEndian = true; }, -3,
            "无法读取系统音频格式", { "destroyAggregate", "destroyTap" } },
        { "read callback", [](FakeServer& s) { s.createIOProcStatus = 7; }, 7, "无法创建系统音频回调（7）",
            { "stopObservingFormat", "destroyAggregate", "destroyTap" } },
        { "start", [](FakeServer& s) { s.startIOStatus = 9; }, 9, "无法启动系统音频采集（9）",
            { "stopObservingFormat", "destroyIOProc", "destroyAggregate", "destroyTap" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server clears the previous case's fault and call log before this case sets its
        // own.
        server = FakeServer {};
        c.breakIt(server);
        makeTap();
        const Result<void> started = tap->start();
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().domain(), QStringLiteral("Velmora.SystemAudio"));
        EXPECT_EQ(started.error().code(), c.code);
        EXPECT_EQ(started.error().message(AppLanguage::en), QString::fromUtf8(c.message));
        EXPECT_FALSE(tap->hasCaptureState());
        std::vector<std::string> after;
        // Turns true at the first teardown call and stays true. From then on each call is kept,
        // whatever its name, so a set-up step that ran after the teardown began would also show up
        // in the comparison.
        bool failedStepSeen = false;
        for (const std::string& call : server.calls) {
            if (call == "destroyTap" || call == "destroyAggregate" || call == "destroyIOProc"
                || call == "stopObservingFormat" || call == "stopIO")
                failedStepSeen = true;
            if (failedStepSeen)
                after.push_back(call);
        }
        EXPECT_EQ(after, c.teardown);
        server.calls.clear();
        // After a failed start there is nothing left for stop() to release, so it must not reach
        // the server.
        tap->stop();
        EXPECT_TRUE(server.calls.empty());
    }
}

// Covers both kinds of outcome for a read: it either produces one audio delivery or adds one to
// the error count, never both.
TEST_F(QuorralSystemAudioTapTest, ReadsAreFoldedToMonoWithTheirHostTimeOrReportedAsReadErrors)
{
    makeTap();
    ASSERT_TRUE(tap->start().has_value());

    // Each frame becomes the mean of its two channels: (0.5 + 0.1) / 2 is 0.3 and (-0.2 - 0.4) / 2
    // is -0.3.
    read({ 0.5f, 0.1f, -0.2f, -0.4f }, 2, 1'000'000'000, 2'000'000'000);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_FLOAT_EQ(audio[0].samples[0], 0.3f);
    EXPECT_FLOAT_EQ(audio[0].samples[1], -0.3f);
    EXPECT_EQ(audio[0].rate, 48000);
    EXPECT_EQ(audio[0].hostTime, 1'000'000'000u) << "the capture time wins over the delivery time";

    read({ 0.2f, 0.2f }, 2, 0, 3'000'000'000);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[1].hostTime, 3'000'000'000u)
        << "without a capture time the delivery time labels the read";
    EXPECT_EQ(readErrors, 0);

    struct Case {
        const char* name;
        std::function<void()> deliver;
    };
    // Three floats at two channels make one and a half frames, or 12 bytes where a whole frame
    // takes 8.
    const std::vector<float> threeSamples { 0.1f, 0.2f, 0.3f };
    const std::vector<Case> failing {
        { "no time at all",
            [&] {
                read({ 0.1f, 0.1f }, 2, 0, 0);
            } },
        { "partial frame",
            [&] {
                // Both times are set, so the odd length is the only reason left for the read to
                // fail.
                const SystemAudioBufferView view { 2, threeSamples.data(), 3 * sizeof(float) };
                server.io(std::span<const SystemAudioBufferView>(&view, 1), 5, 5);
            } },
        { "more frames than the buffer holds",
            [&] {
                // One frame too many at two channels. The round brackets matter, as braces would
                // make a list of two floats instead of a long run of zeros.
                read(std::vector<float>(size_t(QuorralSystemAudioTap::kBufferFrames + 1) * 2, 0.f), 2, 5);
            } },
        { "server lost audio", [&] { server.readFailed(); } },
    };
    for (const Case& c : failing) {
        SCOPED_TRACE(c.name);
        // Comparing with the count before the read proves that each failure is reported exactly
        // once.
        const int before = readErrors;
        c.deliver();
        EXPECT_EQ(readErrors, before + 1);
    }
    EXPECT_EQ(audio.size(), 2u) << "no read error produced audio";

    tap->stop();
    // The read has a valid time and whole frames, so only the stop can explain why no audio comes.
    read({ 0.1f, 0.1f }, 2, 7);
    EXPECT_EQ(audio.size(), 2u) << "a read that lands after the stop delivers nothing";
}

// The first half watches the label change on live reads; the second half checks which pairs of
// rates make the tap prepare for such a change at all.
TEST_F(QuorralSystemAudioTapTest, AStreamRateThatDiffersFromTheOutputRateLabelsAudioOnceArrivalsConfirmIt)
{
    server.format = floatInterleaved(24000, 1);
    server.nominalRate = 48000;
    makeTap();
    ASSERT_TRUE(tap->start().has_value());
    // 240 frames every 10 ms is 24 kHz: the fourth read (third interval
    // after the first recorded one) switches the label.
    const std::vector<float> frames(240, 0.25f);
    for (int i = 0; i < 5; ++i)
        read(frames, 1, quint64(1'000'000'000 + i * 10'000'000));
    ASSERT_EQ(audio.size(), 5u);
    std::vector<double> rates;
    for (const Received& r : audio)
        rates.push_back(r.rate);
    // The reads arrive at 1.00, 1.01, 1.02, 1.03 and 1.04 s. The first three keep the output's
    // 48000, and the label moves to 24000 once the spacing has borne it out.
    EXPECT_EQ(rates, (std::vector<double> { 48000, 48000, 48000, 24000, 24000 }));

    struct Case {
        double stream;
        double nominal;
        bool separateStreamBuffer;
    };
    const SystemAudioInputStreamLayout base
        = *SystemAudioInputStreamLayout::from(floatInterleaved(48000, 1), 0);
    // A stream at 48400 is within one percent of 48000 and counts as the same rate, while 44100 is
    // about eight percent away and gets its own buffer and a rate to select. A stream rate of 0
    // gives nothing to compare, so the output rate stands alone.
    for (const Case c : { Case { 48000, 48000, false }, Case { 48400, 48000, false },
             Case { 44100, 48000, true }, Case { 0, 48000, false } }) {
        SCOPED_TRACE(c.stream);
        SystemAudioInputStreamLayout layout = base;
        layout.streamSampleRate = c.stream;
        const auto state = QuorralSystemAudioTap::CaptureState::make(layout, c.nominal);
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->streamBuffer.has_value(), c.separateStreamBuffer);
        EXPECT_EQ(state->rateSelector.streamSampleRate.has_value(), c.separateStreamBuffer);
    }
    // Without an output rate there is nothing to fall back on, so no state is made.
    EXPECT_FALSE(QuorralSystemAudioTap::CaptureState::make(base, 0).has_value());
}

// A format change is handled away from the calling thread, so the test waits for the log line
// before it relies on the new state.
TEST_F(QuorralSystemAudioTapTest, AFormatChangeReplacesTheCaptureStateUnlessTheCaptureStoppedMeanwhile)
{
    makeTap();
    ASSERT_TRUE(tap->start().has_value());
    velmora::test::LogCapture log;
    server.format = floatInterleaved(48000, 1);
    server.formatChanged();
    ASSERT_TRUE(
        velmora::test::waitUntil([&] { return log.contains("Meeting system tap format refreshed"); }));
    ASSERT_EQ(log.count("Meeting system tap format refreshed nominalRate=48000"), 1);
    EXPECT_TRUE(log.contains("ch=1 offset=0"));
    // Read as mono, the two floats are two frames. With the earlier stereo layout they would be
    // one frame with a mean of 0.
    read({ 0.5f, -0.5f }, 1, 11);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].samples, (std::vector<float> { 0.5f, -0.5f })) << "read as mono after the change";

    // A refresh still reading the format when the stop comes must not bring
    // the state back: hold it until the stop is under way.
    std::binary_semaphore entered(0);
    std::binary_semaphore release(0);
    // Runs inside the refresh: it signals that the format read has begun, then blocks until the
    // stop lets it go.
    server.duringStreamFormat = [&] {
        entered.release();
        release.acquire();
    };
    // Removing the observer is the first teardown call of a stop, so the refresh resumes only when
    // the stop has already begun.
    server.onStopObservingFormat = [&] { release.release(); };
    server.formatChanged();
    // Without this wait the stop could run before the refresh had started, and the race would not
    // be tested.
    entered.acquire();
    tap->stop();
    EXPECT_FALSE(tap->hasCaptureState());
    // The count is still the one from the first change, so the held refresh has not reported a new
    // state.
    EXPECT_EQ(log.count("Meeting system tap format refreshed"), 1);
    read({ 0.5f, -0.5f }, 1, 12);
    EXPECT_EQ(audio.size(), 1u);
}

} // namespace
