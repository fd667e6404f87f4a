/*
 * Builds a recording of known sentences and remembers where each one lies, so that a test can
 * compare detected boundaries with real positions. make runs the external programs, measures every
 * sentence file, joins the files and loads the result; buffers then cuts the loaded samples into
 * pieces. Positions are counted in frames, which equal sample indexes because the audio is mono.
 */
#pragma once

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/WavFile.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cmath>
#include <optional>
#include <vector>

namespace velmora::test {

// Real speech for the clause tests: espeak-ng says each sentence into a file
// of its own, and sox joins them with a fixed pause after each one.
struct SpokenSentences {
    struct Sentence {
        QString text;
        qint64 offset = 0; // first frame in the joined recording
        qint64 frames = 0;
        // Add offset to get a position in the joined recording. Both loud positions are -1 when no
        // sample of the sentence passes the level test in make.
        qint64 firstLoudFrame = 0; // relative to `offset`
        qint64 lastLoudFrame = 0;
    };

    QString path; // the joined recording
    int sampleRate = 0;
    std::vector<Sentence> sentences;
    std::vector<float> samples; // the joined recording, mono

    // Nothing when a program is missing or fails.
    static std::optional<SpokenSentences> make(
        const QString& folder, const QStringList& texts, double pauseSeconds)
    {
        SpokenSentences result;
        QStringList parts;
        for (int i = 0; i < texts.size(); ++i) {
            const QString file = QDir(folder).filePath(QStringLiteral("sentence-%1.wav").arg(i));
            // The text is passed as one argument without a shell, so spaces and quotes in it need
            // no escaping.
            if (!run(QStringLiteral("espeak-ng"), { QStringLiteral("-w"), file, texts[i] }))
                return std::nullopt;
            auto info = readWavInfo(file);
            auto samples = readWavSamples(file);
            // More than one channel would break the scan below, which uses the frame number as the
            // sample index.
            if (!info || !samples || info->channels != 1)
                return std::nullopt;
            result.sampleRate = info->sampleRate;
            Sentence sentence { texts[i], 0, info->frames, -1, -1 };
            for (qint64 f = 0; f < info->frames; ++f) {
                // An amplitude of 0.01 is -40 dBFS, so the near-silent lead-in and tail of the
                // synthesized file fall outside the loud range.
                if (std::fabs((*samples)[size_t(f)]) > 0.01f) {
                    if (sentence.firstLoudFrame < 0)
                        sentence.firstLoudFrame = f;
                    sentence.lastLoudFrame = f;
                }
            }
            result.sentences.push_back(sentence);
            parts << file;
        }
        const QString pause = QDir(folder).filePath(QStringLiteral("pause.wav"));
        // The null input trimmed to the wanted length yields silence. It takes the speech's rate
        // and a single channel because sox joins only inputs that agree in both.
        if (!run(QStringLiteral("sox"),
                { QStringLiteral("-n"), QStringLiteral("-r"), QString::number(result.sampleRate),
                    QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                    pause, QStringLiteral("trim"), QStringLiteral("0"), QString::number(pauseSeconds) }))
            return std::nullopt;
        QStringList joinArgs;
        for (const QString& part : parts)
            joinArgs << part << pause;
        result.path = QDir(folder).filePath(QStringLiteral("spoken.wav"));
        joinArgs << result.path;
        if (!run(QStringLiteral("sox"), joinArgs))
            return std::nullopt;
        // The pause length is read back from the file, since pauseSeconds may not be a whole
        // number of frames.
        auto pauseInfo = readWavInfo(pause);
        auto joined = readWavSamples(result.path);
        if (!pauseInfo || !joined)
            return std::nullopt;
        // With sentences of 1000 and 2000 frames and a pause of 500, the offsets are 0 and 1500
        // and the total is 4000.
        qint64 offset = 0;
        for (Sentence& sentence : result.sentences) {
            sentence.offset = offset;
            offset += sentence.frames + pauseInfo->frames;
        }
        result.samples = std::move(*joined);
        // The final offset must equal the joined length; otherwise the stored positions would not
        // match the audio, so nothing is returned.
        if (qint64(result.samples.size()) != offset)
            return std::nullopt;
        return result;
    }

    // The joined recording cut into float buffers of `frames` frames, as a
    // microphone would deliver it.
    std::vector<AudioPcmBuffer> buffers(quint32 frames) const
    {
        // frames must be above zero, because the loop advances by it. The last buffer may be
        // shorter: 1000 samples cut by 400 give 400, 400 and 200.
        std::vector<AudioPcmBuffer> out;
        for (size_t start = 0; start < samples.size(); start += frames) {
            const size_t count = std::min<size_t>(frames, samples.size() - start);
            out.push_back(AudioPcmBuffer::fromInterleavedFloats(
                sampleRate, 1, std::span<const float>(samples.data() + start, count)));
        }
        return out;
    }

private:
    static bool run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        // The wait, limited to 20 seconds, also fails when the program could not start. The exit
        // code means something only after a normal exit, so that is checked first.
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
};

} // namespace velmora::test
