#include "VelmoraTrovik/audio/AudioPipeline.h"

#include "VelmoraPlatform/audio/AudioPcmBuffer.h"
#include "VelmoraPlatform/audio/MicrophoneEngine.h"
#include "VelmoraPlatform/audio/WavFile.h"
#include "VelmoraTrovik/audio/SessionAudioFileWriter.h"
#include "VelmoraTrovik/dictation/CaptureOnlyAudioSink.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

// Runs a helper program to its end; false when it cannot run or fails.
bool run(const QString& program, const QStringList& args, int timeoutMs = 15000, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(5000))
        return false;
    const bool finished = process.waitForFinished(timeoutMs);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    if (!finished) {
        process.kill();
        process.waitForFinished(2000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A headless PulseAudio in the test's own runtime folder: a null sink "feed"
// whose monitor is remapped into an ordinary source "mic" (the default
// input), so whatever is played into "feed" is what the microphone hears.
class LiveMicrophoneCapture : public ::testing::Test {
protected:
    QString workDir;
    bool daemonStarted = false;

    void SetUp() override
    {
        for (const char* tool : {"pulseaudio", "pactl", "paplay", "espeak-ng"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "no sound server can be started here: " << tool << " is not installed";
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        ASSERT_FALSE(runtime.isEmpty()) << "the test main gives every test a private runtime folder";
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        workDir = QDir(runtime).filePath(QStringLiteral("live-capture"));
        QDir().mkpath(workDir);

        QString log;
        daemonStarted = run(QStringLiteral("pulseaudio"),
                            {QStringLiteral("--daemonize=yes"), QStringLiteral("--exit-idle-time=-1"),
                             QStringLiteral("-n"), QStringLiteral("--use-pid-file=yes"),
                             QStringLiteral("--load=module-native-protocol-unix"),
                             QStringLiteral("--load=module-null-sink sink_name=feed"),
                             QStringLiteral("--load=module-remap-source master=feed.monitor source_name=mic"),
                             QStringLiteral("--load=module-null-sink sink_name=speakers")},
                            15000, &log);
        if (!daemonStarted)
            GTEST_SKIP() << "no sound server can be started here: " << log.toStdString();
        ASSERT_TRUE(run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("mic")}));
        ASSERT_TRUE(run(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("speakers")}));
    }

    void TearDown() override
    {
        if (daemonStarted)
            run(QStringLiteral("pulseaudio"), {QStringLiteral("--kill")});
    }
};

double loudestWindowRms(const std::vector<float>& samples, int channels, int windowFrames)
{
    double best = 0;
    const size_t window = size_t(windowFrames) * size_t(channels);
    for (size_t start = 0; start + window <= samples.size(); start += window) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i)
            sum += double(samples[i]) * samples[i];
        best = std::max(best, std::sqrt(sum / double(window)));
    }
    return best;
}

TEST_F(LiveMicrophoneCapture, PipelineRecordsSpokenAudioIntoTheSessionFile)
{
    const QString speech = QDir(workDir).filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(run(QStringLiteral("espeak-ng"),
                    {QStringLiteral("-w"), speech, QStringLiteral("Velmora records one two three")}));
    const auto spoken = readWavInfo(speech);
    ASSERT_TRUE(spoken.has_value());
    const double spokenSeconds = double(spoken->frames) / spoken->sampleRate;

    auto engine = std::make_shared<MicrophoneEngine>();
    auto writer = std::make_shared<SessionAudioFileWriter>();
    AudioPipeline::Environment env;
    env.interfaceLanguage = [] { return AppLanguage::en; };
    AudioPipeline pipeline(engine, std::nullopt, writer, env);
    pipeline.setSessionFileWritingEnabled(true);
    auto sink = std::make_shared<CaptureOnlyAudioSink>();
    pipeline.setSinkProvider([sink] { return sink; });
    std::atomic<int> buffers = 0;
    pipeline.setOnAudioBuffer([&](const AudioPcmBuffer&) { ++buffers; });

    const Result<void> started = pipeline.start();
    ASSERT_TRUE(started.has_value()) << started.error().message(AppLanguage::en).toStdString();

    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=feed"), speech});
    ASSERT_TRUE(player.waitForStarted(5000));
    ASSERT_TRUE(player.waitForFinished(15000));
    EXPECT_EQ(player.exitCode(), 0);
    // A null sink that only a monitor listens to renders in blocks of up to
    // two seconds; wait for the block holding the end of the speech.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 2500) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    pipeline.stop();
    const auto file = pipeline.stopSessionFile();
    ASSERT_TRUE(file.has_value());
    EXPECT_GT(buffers.load(), 0);

    const auto info = readWavInfo(*file);
    ASSERT_TRUE(info.has_value());
    ASSERT_GT(info->sampleRate, 0);
    const double recordedSeconds = double(info->frames) / info->sampleRate;
    EXPECT_GE(recordedSeconds, spokenSeconds * 0.9) << "the whole utterance was captured";
    EXPECT_LT(recordedSeconds, spokenSeconds + 10);

    const auto samples = readWavSamples(*file);
    ASSERT_TRUE(samples.has_value());
    const double loudest = loudestWindowRms(*samples, info->channels, info->sampleRate / 10);
    EXPECT_GT(20 * std::log10(std::max(loudest, 1e-10)), -30.0) << "speech is clearly above silence";
    QFile::remove(*file);
}

} // namespace
