#pragma once

#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::test {

// Runs a helper program to its end; false when it cannot run or fails.
inline bool runTool(
    const QString& program, const QStringList& args, int timeoutMs = 15000, QString* output = nullptr)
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

// True once a recording of "mic" has received a tenth of a second of
// audio, within ten seconds.
inline bool micDelivers()
{
    QProcess recorder;
    recorder.start(QStringLiteral("parec"),
        { QStringLiteral("--device=mic"), QStringLiteral("--latency-msec=20"), QStringLiteral("--raw"),
            QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"), QStringLiteral("--channels=1") });
    if (!recorder.waitForStarted(5000))
        return false;
    constexpr qint64 kTenthOfASecond = 48000 / 10 * 2;
    qint64 received = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while (received < kTenthOfASecond && elapsed.elapsed() < 10000
        && recorder.state() == QProcess::Running) {
        recorder.waitForReadyRead(100);
        received += recorder.readAllStandardOutput().size();
    }
    recorder.kill();
    recorder.waitForFinished(2000);
    return received >= kTenthOfASecond;
}

// Ends the process's headless PulseAudio after the last test.
class HeadlessPulseAudioDaemon : public ::testing::Environment {
public:
    static bool& started()
    {
        static bool value = false;
        return value;
    }
    void TearDown() override
    {
        if (started())
            runTool(QStringLiteral("pulseaudio"), { QStringLiteral("--kill") });
        started() = false;
    }
};
inline ::testing::Environment* const kHeadlessPulseAudioDaemon
    = ::testing::AddGlobalTestEnvironment(new HeadlessPulseAudioDaemon);

// A headless PulseAudio in the test's own runtime folder: a null sink "feed"
// whose monitor is remapped into an ordinary source "mic" (the default
// input), so whatever is played into "feed" is what the microphone hears;
// and a null sink "speakers" (the default output), whose monitor is what the
// computer plays.
//
// One server serves every test of the process, since Qt's sound backend
// keeps the connection it made first; each test starts from the default
// input "mic" and the default output "speakers".
class HeadlessPulseAudio : public ::testing::Test {
protected:
    QString workDir;

    void SetUp() override
    {
        for (const char* tool : { "pulseaudio", "pactl", "paplay", "parec", "espeak-ng" })
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "no sound server can be started here: " << tool << " is not installed";
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        ASSERT_FALSE(runtime.isEmpty()) << "the test main gives every test a private runtime folder";
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        workDir = QDir(runtime).filePath(QStringLiteral("live-capture"));
        QDir().mkpath(workDir);

        if (!HeadlessPulseAudioDaemon::started()) {
            // Idle outputs suspend after a second, as on a desktop, so a
            // test sees whether a monitor that is listened to keeps running.
            QString log;
            HeadlessPulseAudioDaemon::started() = runTool(QStringLiteral("pulseaudio"),
                { QStringLiteral("--daemonize=yes"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("-n"), QStringLiteral("--use-pid-file=yes"),
                    QStringLiteral("--load=module-native-protocol-unix"),
                    QStringLiteral("--load=module-suspend-on-idle timeout=1"),
                    QStringLiteral("--load=module-null-sink sink_name=feed"),
                    QStringLiteral("--load=module-remap-source master=feed.monitor source_name=mic"),
                    QStringLiteral("--load=module-null-sink sink_name=speakers") },
                15000, &log);
            if (!HeadlessPulseAudioDaemon::started())
                GTEST_SKIP() << "no sound server can be started here: " << log.toStdString();
            // Unheard, a null sink renders in blocks of up to two seconds; a
            // listener asking for 20 ms makes "mic" deliver as steadily as a
            // real microphone. It ends with the server.
            QProcess::startDetached(QStringLiteral("sh"),
                { QStringLiteral("-c"),
                    QStringLiteral("exec parec --device=feed.monitor "
                                   "--latency-msec=20 --raw >/dev/null") });
            QString outputs;
            QElapsedTimer sinceAsked;
            const bool listening = waitUntil([&] {
                if (sinceAsked.isValid() && sinceAsked.elapsed() < 100)
                    return false;
                sinceAsked.start();
                runTool(QStringLiteral("pactl"), { QStringLiteral("list"), QStringLiteral("source-outputs") },
                    5000, &outputs);
                return outputs.contains(QStringLiteral("parec"));
            });
            ASSERT_TRUE(listening) << "the listener of \"feed\" is connected";
            // The block "feed" rendered before anyone listened plays out
            // first, and "mic" stays silent until it has: a test starts only
            // once "mic" really delivers.
            ASSERT_TRUE(micDelivers()) << "\"mic\" delivers audio";
        }
        ASSERT_TRUE(runTool(
            QStringLiteral("pactl"), { QStringLiteral("set-default-source"), QStringLiteral("mic") }));
        ASSERT_TRUE(runTool(
            QStringLiteral("pactl"), { QStringLiteral("set-default-sink"), QStringLiteral("speakers") }));
    }
};

// The RMS of the loudest window of `windowFrames` frames.
inline double loudestWindowRms(const std::vector<float>& samples, int channels, int windowFrames)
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

} // namespace velmora::test
