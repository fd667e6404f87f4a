#pragma once

#include "VelmoraBase/audio/MonoInt16Wav.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cmath>
#include <utility>
#include <vector>

namespace velmora::test {

// Media files for the import tests, made at test time: the samples are
// computed here and the `ffmpeg` program encodes them.

// Steady white noise of `seconds` seconds at `rate`, the same for every run
// (a fixed linear congruential sequence), with digital silence over each
// [from, to) second range of `silences`.
inline std::vector<qint16> noiseWithSilences(
    int rate, double seconds, const std::vector<std::pair<double, double>>& silences, double amplitude = 0.3)
{
    const qint64 frames = std::llround(seconds * rate);
    std::vector<qint16> samples(static_cast<size_t>(frames));
    quint32 state = 12345;
    for (qint64 i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const double uniform = double(state >> 8) / double(1u << 24) * 2.0 - 1.0;
        samples[size_t(i)] = qint16(std::lround(uniform * amplitude * 32767.0));
    }
    for (const auto& [from, to] : silences) {
        const qint64 a = std::max<qint64>(0, std::llround(from * rate));
        const qint64 b = std::min<qint64>(frames, std::llround(to * rate));
        for (qint64 i = a; i < b; ++i)
            samples[size_t(i)] = 0;
    }
    return samples;
}

inline bool hasFfmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// Runs ffmpeg quietly with `arguments` (after "-y"); true when it succeeded.
inline bool runFfmpeg(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"),
        QStringList { QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
            QStringLiteral("error"), QStringLiteral("-y") }
            + arguments);
    if (!process.waitForFinished(600'000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Encodes the WAVE file `input` into `output` with the given codec options
// (for example {"-c:a", "flac"} or {"-c:a", "libmp3lame", "-b:a", "32k"}).
inline bool encodeMedia(const QString& input, const QString& output, const QStringList& codecOptions)
{
    return runFfmpeg(QStringList { QStringLiteral("-i"), input } + codecOptions + QStringList { output });
}

// A mono 16-bit WAVE file of `samples`; false when it cannot be written.
inline bool writeMonoWav(const QString& path, const std::vector<qint16>& samples, int rate)
{
    return MonoInt16Wav::write(path, samples, rate).has_value();
}

} // namespace velmora::test
