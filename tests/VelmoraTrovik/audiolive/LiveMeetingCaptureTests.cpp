#include "VelmoraTrovik/audio/LongSessionMeetingCapture.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraPlatform/audio/MicrophoneEngine.h"
#include "VelmoraTrovik/adapters/audio/LiveMicrophone.h"
#include "VelmoraTrovik/adapters/audio/PulseAudioSystemAudio.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/audio/LongSessionMeetingMixer.h"
#include "VelmoraTrovik/audio/MeetingAudioFailure.h"

#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "support/audio/HeadlessPulseAudio.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cmath>
#include <mutex>

using namespace velmora;
using velmora::test::runTool;

namespace {

constexpr double kToneHz = 1000;
constexpr int kWindow = 4800; // 0.1 s at 48 kHz: exactly 100 cycles of the tone

// Writes `seconds` of a sine at `amplitude` as a 48 kHz mono WAV file.
bool writeTone(const QString& path, double seconds, float amplitude)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    auto file = WavFile::create(fd, path, AudioFormat::float32(48000, 1));
    if (!file)
        return false;
    std::vector<float> samples(size_t(seconds * 48000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(std::sin(2 * M_PI * kToneHz * double(i) / 48000));
    return (*file)->write(AudioPcmBuffer::fromInterleavedFloats(48000, 1, samples)).has_value()
        && (*file)->close().has_value();
}

struct WindowPower {
    double total = 0; // mean square of the window
    double tone = 0; // mean square of its 1 kHz component
};

WindowPower measure(const float* x)
{
    double c = 0, s = 0, total = 0;
    for (int n = 0; n < kWindow; ++n) {
        const double phase = 2 * M_PI * kToneHz * n / 48000;
        c += x[n] * std::cos(phase);
        s += x[n] * std::sin(phase);
        total += double(x[n]) * x[n];
    }
    const double amplitude = 2 * std::sqrt(c * c + s * s) / kWindow;
    return { total / kWindow, amplitude * amplitude / 2 };
}

// A meeting recorded from the microphone "mic" and the default output
// "speakers" of the headless server, with everything the mixer hands out.
class LiveMeetingCapture : public velmora::test::HeadlessPulseAudio {
protected:
    std::shared_ptr<MicrophoneEngine> engine;
    std::shared_ptr<AudioPipeline> pipeline;
    std::shared_ptr<LongSessionMeetingMixer> mixer;
    std::unique_ptr<LongSessionMeetingCapture> capture;
    std::mutex lock;
    std::vector<float> mixed;
    std::vector<quint32> chunkFrames;
    bool everyChunkIsMono48k = true;
    std::vector<MeetingAudioFailure> failures;

    void SetUp() override
    {
        HeadlessPulseAudio::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        engine = std::make_shared<MicrophoneEngine>(Clock::system());
        AudioPipeline::Environment env { .interfaceLanguage = [] { return AppLanguage::en; } };
        env.clock = &Clock::system();
        env.deleteDeliveryAudio = nullptr;
        pipeline = std::make_shared<AudioPipeline>(LiveMicrophone::engineOperations(engine), nullptr, env);
        mixer = std::make_shared<LongSessionMeetingMixer>(
            Clock::system(),
            [this](const AudioPcmBuffer& chunk) {
                std::lock_guard guard(lock);
                chunkFrames.push_back(chunk.frameLength());
                everyChunkIsMono48k
                    = everyChunkIsMono48k && chunk.format() == LongSessionMeetingMixer::outputFormat();
                for (quint32 i = 0; i < chunk.frameLength(); ++i)
                    mixed.push_back(float(chunk.sample(0, i)));
            },
            [](float) {},
            [this](MeetingAudioFailure failure) {
                std::lock_guard guard(lock);
                failures.push_back(failure);
            });
        capture = std::make_unique<LongSessionMeetingCapture>(pipeline, mixer, PulseAudioSystemAudio::meetingCaptureEnvironment(Clock::system()));
    }

    void TearDown() override
    {
        capture.reset();
        HeadlessPulseAudio::TearDown();
    }

    Result<void> start()
    {
        std::optional<Result<void>> result;
        auto run = [&]() -> QCoro::Task<void> { result = co_await capture->start(); };
        auto task = run();
        test::waitUntil([&] { return result.has_value(); });
        return result.value_or(std::unexpected(Error()));
    }

    size_t mixedFrames()
    {
        std::lock_guard guard(lock);
        return mixed.size();
    }
};

TEST_F(LiveMeetingCapture, ComputerAudioAndTheMicrophoneArriveTogetherIn48kHzChunks)
{
    const QString tone = QDir(workDir).filePath(QStringLiteral("tone.wav"));
    const QString speech = QDir(workDir).filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(writeTone(tone, 5, 0.3f));
    ASSERT_TRUE(runTool(QStringLiteral("espeak-ng"),
        { QStringLiteral("-w"), speech, QStringLiteral("Velmora records the meeting") }));

    const Result<void> started = start();
    ASSERT_TRUE(started.has_value()) << started.error().message(AppLanguage::en).toStdString();
    // A fresh sound server can take a couple of seconds, and a microphone
    // restart, before both sides deliver; start playing once they do.
    ASSERT_TRUE(test::waitUntil([&] { return mixedFrames() >= 48000; }))
        << "a second of audio from both sides";

    // The tone plays on the computer's output for five seconds; half a
    // second of captured audio in, someone speaks into the microphone.
    const size_t toneStart = mixedFrames();
    QProcess output;
    output.start(QStringLiteral("paplay"), { QStringLiteral("--device=speakers"), tone });
    ASSERT_TRUE(output.waitForStarted(5000));
    ASSERT_TRUE(test::waitUntil([&] { return mixedFrames() >= toneStart + 24000; }));
    QProcess voice;
    voice.start(QStringLiteral("paplay"), { QStringLiteral("--device=feed"), speech });
    ASSERT_TRUE(voice.waitForStarted(5000));
    test::waitUntil(
        [&] { return output.state() == QProcess::NotRunning && voice.state() == QProcess::NotRunning; });
    EXPECT_EQ(output.exitCode(), 0);
    EXPECT_EQ(voice.exitCode(), 0);
    // The last reads of both sides arrive: the whole tone and a little more.
    ASSERT_TRUE(test::waitUntil([&] { return mixedFrames() >= toneStart + size_t(5.5 * 48000); }));
    capture->stop();

    std::lock_guard guard(lock);
    EXPECT_TRUE(failures.empty()) << "no stall, break or interruption during a healthy meeting";
    ASSERT_FALSE(chunkFrames.empty());
    EXPECT_TRUE(everyChunkIsMono48k);
    EXPECT_LE(*std::max_element(chunkFrames.begin(), chunkFrames.end()), 4800u);
    ASSERT_GE(mixed.size(), size_t(5 * 48000)) << "the whole tone was captured";

    // Windows where the tone is nearly all there is, and windows where the
    // voice is clearly heard beside it (each above -30 dB).
    int toneOnly = 0;
    int toneWithVoice = 0;
    for (size_t start = 0; start + kWindow <= mixed.size(); start += kWindow) {
        const WindowPower p = measure(mixed.data() + start);
        const double rest = p.total - p.tone;
        if (p.tone > 1e-3 && rest < 0.01 * p.tone)
            ++toneOnly;
        else if (p.tone > 1e-3 && rest > 1e-3)
            ++toneWithVoice;
    }
    EXPECT_GE(toneOnly, 5) << "the computer audio is in the mix";
    EXPECT_GE(toneWithVoice, 3) << "the microphone is mixed with it";
}

TEST_F(LiveMeetingCapture, AQuietMeetingKeepsRunningAndChangingTheDefaultOutputInterruptsItExactlyOnce)
{
    velmora::test::LogCapture log;
    const Result<void> started = start();
    ASSERT_TRUE(started.has_value()) << started.error().message(AppLanguage::en).toStdString();
    // Let audio flow from both sides first.
    test::waitUntil([&] { return mixedFrames() > 0; });
    ASSERT_GT(mixedFrames(), 0u) << "both sources delivered";
    // Nothing plays: an idle output's monitor keeps delivering silence, so a
    // quiet stretch longer than the 3 s health time-out is no stall.
    const size_t quietStart = mixedFrames();
    test::expectNothingWithin(4500);
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(failures.empty()) << "a quiet meeting is not interrupted";
    }
    EXPECT_GE(mixedFrames() - quietStart, size_t(3 * 48000)) << "silence keeps flowing in real time";

    ASSERT_TRUE(
        runTool(QStringLiteral("pactl"), { QStringLiteral("set-default-sink"), QStringLiteral("feed") }));
    test::waitUntil([&] {
        std::lock_guard guard(lock);
        return !failures.empty();
    });
    ASSERT_TRUE(
        runTool(QStringLiteral("pactl"), { QStringLiteral("set-default-sink"), QStringLiteral("speakers") }));
    // Changing it back is no second interruption.
    test::expectNothingWithin(1000);
    const size_t before = mixedFrames();
    capture->stop();

    std::lock_guard guard(lock);
    EXPECT_EQ(failures, std::vector { MeetingAudioFailure::interrupted });
    EXPECT_EQ(log.count("Meeting mixer failed:"), 1);
    EXPECT_TRUE(log.contains("reason=default_output_changed"));
    EXPECT_GE(mixed.size(), before) << "the audio mixed until the change is still delivered";
}

} // namespace

// Computer audio is offered while the server's default output has a monitor,
// and not when no server answers.
TEST_F(LiveMeetingCapture, ComputerAudioIsAvailableExactlyWhenTheServerHasADefaultOutputMonitor)
{
    EXPECT_TRUE(PulseAudioSystemAudio::hasDefaultOutputMonitor(Clock::system()));

    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + workDir + QStringLiteral("/no-server")));
    const bool withoutServer = PulseAudioSystemAudio::hasDefaultOutputMonitor(Clock::system());
    if (previous.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", previous);
    EXPECT_FALSE(withoutServer);
}
