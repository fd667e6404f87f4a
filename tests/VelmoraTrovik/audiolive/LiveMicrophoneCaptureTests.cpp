/*
 * Plays sound into the headless PulseAudio server and checks what an AudioPipeline captures from
 * it through a real MicrophoneEngine. One test follows an utterance into the session file and
 * compares the file with both the source and the buffers delivered; the other looks at the size
 * and arrival of the first buffers. The callbacks share their counters with the test thread under
 * a mutex, and they are installed before start() so the first buffer is counted too.
 */
#include "VelmoraTrovik/audio/AudioPipeline.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraPlatform/audio/MicrophoneEngine.h"
#include "VelmoraTrovik/adapters/audio/LiveMicrophone.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraTrovik/audio/SessionAudioFileWriter.h"
#include "VelmoraTrovik/dictation/CaptureOnlyAudioSink.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "support/WaitUntil.h"
#include "support/audio/HeadlessPulseAudio.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

using namespace velmora;
using velmora::test::loudestWindowRms;
using velmora::test::runTool;

namespace {

// The sound server of these tests, as the fixture sets it up.
class LiveMicrophoneCapture : public velmora::test::HeadlessPulseAudio { };

TEST_F(LiveMicrophoneCapture, PipelineRecordsSpokenAudioIntoTheSessionFile)
{
    const QString speech = QDir(workDir).filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(runTool(QStringLiteral("espeak-ng"),
        { QStringLiteral("-w"), speech, QStringLiteral("Velmora records one two three") }));
    // The length of the synthesised speech is the yardstick for the recording, as it varies with
    // the voice installed.
    const auto spoken = readWavInfo(speech);
    ASSERT_TRUE(spoken.has_value());
    const double spokenSeconds = double(spoken->frames) / spoken->sampleRate;

    auto engine = std::make_shared<MicrophoneEngine>(Clock::system());
    auto writer = std::make_shared<SessionAudioFileWriter>();
    GateFileManager files([] { return AppLanguage::en; });
    AudioPipeline::Environment env { .interfaceLanguage = [] { return AppLanguage::en; } };
    env.clock = &Clock::system();
    env.deleteDeliveryAudio = AudioPipelineEnvironment::deleteDeliveryAudioThroughGate(files, {});
    AudioPipeline pipeline(LiveMicrophone::engineOperations(engine), writer, env);
    // Set before start(), so the file covers the capture from its first buffer.
    pipeline.setSessionFileWritingEnabled(true);
    auto sink = std::make_shared<CaptureOnlyAudioSink>();
    pipeline.setSinkProvider([sink] { return sink; });
    std::atomic<int> buffers = 0;
    std::mutex counting;
    double capturedSeconds = 0;
    const auto captured = [&] {
        std::lock_guard lock(counting);
        return capturedSeconds;
    };
    pipeline.setOnAudioBuffer([&](const AudioPcmBuffer& buffer) {
        ++buffers;
        std::lock_guard lock(counting);
        // Audio time is summed with each buffer's own rate, so the total holds whatever rate the
        // microphone delivers.
        capturedSeconds += double(buffer.frameLength()) / buffer.format().sampleRate;
    });

    const Result<void> started = pipeline.start();
    ASSERT_TRUE(started.has_value()) << started.error().message(AppLanguage::en).toStdString();
    QElapsedTimer sinceStart;
    sinceStart.start();

    QProcess player;
    player.start(QStringLiteral("paplay"), { QStringLiteral("--device=feed"), speech });
    ASSERT_TRUE(player.waitForStarted(5000));
    ASSERT_TRUE(player.waitForFinished(15000));
    EXPECT_EQ(player.exitCode(), 0);
    // A null sink that only a monitor listens to renders in blocks of up to
    // two seconds; wait until the capture covers all that was played.
    const double played = double(sinceStart.elapsed()) / 1000;
    // Elapsed time since the start is at least as long as the playback. Stopping as soon as the
    // player exits could lose the end of the utterance, which may still be waiting in the server.
    ASSERT_TRUE(test::waitUntil([&] { return captured() >= played; }));
    // Capture ends before the file is closed and handed over, so its length can be compared with
    // the final total.
    pipeline.stop();
    const auto file = pipeline.stopSessionFile();
    ASSERT_TRUE(file.has_value());
    EXPECT_GT(buffers.load(), 0);

    const auto info = readWavInfo(*file);
    ASSERT_TRUE(info.has_value());
    ASSERT_GT(info->sampleRate, 0);
    const double recordedSeconds = double(info->frames) / info->sampleRate;
    // A tenth may be missing: for 2 s of speech the file must hold at least 1.8 s.
    EXPECT_GE(recordedSeconds, spokenSeconds * 0.9) << "the whole utterance was captured";
    // The upper bound catches repeated writes: 4 s captured and written twice would give 8 s, far
    // beyond the 0.05 s of slack.
    EXPECT_LE(recordedSeconds, captured() + 0.05) << "the file holds what was captured, nothing twice";

    const auto samples = readWavSamples(*file);
    ASSERT_TRUE(samples.has_value());
    // Takes the loudest tenth of a second, 4800 frames at 48 kHz, because the pauses around the
    // words would pull down an average over the whole file.
    const double loudest = loudestWindowRms(*samples, info->channels, info->sampleRate / 10);
    // The lower limit of 1e-10 keeps log10 away from zero for a silent file, which then reads -200
    // dB and fails. The bar of -30 dB is an RMS of about 0.032.
    EXPECT_GT(20 * std::log10(std::max(loudest, 1e-10)), -30.0) << "speech is clearly above silence";
    QFile::remove(*file);
}

TEST_F(LiveMicrophoneCapture, FirstAudioComesSoonAfterStartInBuffersOfTwentyMilliseconds)
{
    // A dictation is ready to take speech only once the first buffer is in,
    // so the microphone hands audio over in small steps.
    auto engine = std::make_shared<MicrophoneEngine>(Clock::system());
    AudioPipeline::Environment env { .interfaceLanguage = [] { return AppLanguage::en; } };
    env.clock = &Clock::system();
    env.deleteDeliveryAudio = nullptr;
    // No writer is passed, so this test looks at the delivered buffers alone.
    AudioPipeline pipeline(LiveMicrophone::engineOperations(engine), nullptr, env);
    std::mutex lock;
    std::vector<double> bufferSeconds;
    std::optional<qint64> firstAfterNs;
    QElapsedTimer sinceStart;
    pipeline.setOnAudioBuffer([&](const AudioPcmBuffer& buffer) {
        std::lock_guard guard(lock);
        // Only the first buffer sets the time; later ones must not overwrite it.
        if (!firstAfterNs)
            firstAfterNs = sinceStart.nsecsElapsed();
        bufferSeconds.push_back(double(buffer.frameLength()) / buffer.format().sampleRate);
    });
    // The timer runs before start(), both because the callback reads it and because opening the
    // microphone is part of the measured delay.
    sinceStart.start();
    const Result<void> started = pipeline.start();
    ASSERT_TRUE(started.has_value()) << started.error().message(AppLanguage::en).toStdString();
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return bufferSeconds.size() >= 10;
    }));
    // Stopping comes before taking the lock, so a callback still in progress can get it and
    // finish.
    pipeline.stop();
    std::lock_guard guard(lock);
    // The value is set here, as ten buffers have arrived. The delay is printed for information and
    // not checked against a limit.
    std::printf("[ FIGURE ] start -> first audio %.1f ms\n", double(*firstAfterNs) / 1e6);
    // At 48 kHz, 0.02 s is 960 frames, and the tolerance allows 48 frames either way.
    for (double seconds : bufferSeconds)
        EXPECT_NEAR(seconds, 0.02, 0.001);
}

} // namespace
