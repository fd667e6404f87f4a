/*
 * Checks how a recording is judged silent, first through real WAV files and then by handing frame
 * levels straight to classify. The helpers build samples in 20 ms frames, the fixture writes them
 * to a temporary file and runs the analyzer on it, and the tests compare the verdict, durations
 * and levels. Between them the cases show two ways to be heard: enough frames standing out of the
 * noise floor, or a single loud one.
 */
#include "VelmoraTrovik/recognition/ShortCaptureSpeechEvidenceAnalyzer.h"
#include "support/audio/TestAudio.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using V = ShortCaptureSilenceVerdict;

namespace {

constexpr int kRate = 16000;
// 16000 / 50 gives 320 samples. The expected durations below assume this frame length, so it has
// to match the analyzer's.
constexpr int kFrame = kRate / 50; // 20 ms

// Writes mono 16-bit PCM.
void writeWav(const QString& path, const std::vector<float>& samples)
{
    // The stream and file are destroyed on return, which flushes the data before the analyzer
    // opens the path.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 dataBytes = quint32(samples.size() * 2);
    out.writeRawData("RIFF", 4);
    // The RIFF size excludes its first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for the
    // data header make 36, plus the samples. writeRawData is used for the tags because operator<<
    // would put a length before them.
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(kRate) << quint32(kRate * 2) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    // Clamping first keeps the rounded value within -32767 to 32767, so the narrowing to 16 bits
    // cannot wrap.
    for (float s : samples)
        out << qint16(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
}

// A square wave at `dbfs` (its RMS equals its amplitude).
void appendLoud(std::vector<float>& samples, int count, double dbfs)
{
    // At -20 dBFS the amplitude is 0.1, and at -39 it is about 0.0112.
    const float a = float(std::pow(10.0, dbfs / 20.0));
    for (int i = 0; i < count; ++i)
        samples.push_back(i % 2 ? a : -a);
}

void appendSilence(std::vector<float>& samples, int count)
{
    samples.insert(samples.end(), count, 0.0f);
}

class SpeechEvidenceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ShortCaptureSpeechEvidence analyze(const std::vector<float>& samples)
    {
        // The same name is reused, so a second call in one test overwrites the first capture.
        const QString path = dir.filePath(QStringLiteral("capture.wav"));
        writeWav(path, samples);
        return QCoro::waitFor(ShortCaptureSpeechEvidenceAnalyzer::analyze(path));
    }
};

} // namespace

TEST_F(SpeechEvidenceTest, SixQuietSpeechFramesMakeACaptureNotSilentButFiveDoNot)
{
    struct Case {
        int loudFrames;
        V verdict;
        int speechMs;
    };
    // The quiet tail shrinks as the loud part grows, keeping both captures at 50 frames, or 1000
    // ms. Six frames at -39 dBFS fill 12 percent of that, so the integrated level is about -48
    // dBFS and the verdict has to come from the 120 ms of speech-like frames.
    for (const Case c : { Case { 5, V::confirmedSilence, 100 }, Case { 6, V::notSilent, 120 } }) {
        std::vector<float> samples;
        appendSilence(samples, kFrame * 20);
        appendLoud(samples, kFrame * c.loudFrames, -39);
        appendSilence(samples, kFrame * (30 - c.loudFrames));
        const auto evidence = analyze(samples);
        EXPECT_EQ(evidence.verdict, c.verdict) << c.loudFrames;
        EXPECT_EQ(evidence.speechLikeDurationMs, c.speechMs);
        EXPECT_EQ(evidence.durationMs, 1000);
        EXPECT_NEAR(*evidence.maxFrameRMSDBFS, -39, 0.1);
        EXPECT_FLOAT_EQ(*evidence.noiseFloorDBFS, -160);
        EXPECT_LE(*evidence.integratedRMSDBFS, -42);
    }
}

// A capture is silence by how little of it stands out of its own quiet, not
// by how loud it is: a voice at arm's length from the microphone is heard,
// a steady hiss or hum is not.
TEST_F(SpeechEvidenceTest, ASoftVoiceIsNeverSilenceAndASteadyHissIs)
{
    struct Case {
        const char* why;
        std::vector<float> samples;
        V verdict;
    };
    // A sine's RMS lies about 3 dB below its peak, so a -47 peak gives the -50 dBFS hum named in
    // the table. One 50 Hz period is exactly one 20 ms frame, which gives all frames the same
    // level and leaves none above the floor.
    std::vector<float> hum(size_t(3 * kRate));
    for (size_t i = 0; i < hum.size(); ++i)
        hum[i] = test::amplitudeForDbfs(-47) * float(std::sin(2 * M_PI * 50 * double(i) / kRate));
    const Case cases[] = {
        { "a voice at -30 dBFS peak", test::voiceLike(3, -30, kRate), V::notSilent },
        { "a voice at -45 dBFS peak", test::voiceLike(3, -45, kRate), V::notSilent },
        { "a voice at -40 dBFS peak over a hiss at -70 dBFS", test::voiceLike(3, -40, kRate, -70), V::notSilent },
        { "a hiss at -50 dBFS", test::voiceLike(3, -200, kRate, -50), V::confirmedSilence },
        { "a 50 Hz hum at -50 dBFS", hum, V::confirmedSilence },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto evidence = analyze(c.samples);
        EXPECT_EQ(evidence.verdict, c.verdict) << "speech-like " << evidence.speechLikeDurationMs << " ms, floor "
                                               << *evidence.noiseFloorDBFS << ", loudest " << *evidence.maxFrameRMSDBFS;
    }
}

TEST_F(SpeechEvidenceTest, ASingleLoudClickIsNotSilence)
{
    std::vector<float> samples;
    appendSilence(samples, kFrame * 50);
    // One sample of 0.9 spread over 320 gives an RMS of about 0.05, or -26 dBFS. That single frame
    // is enough for notSilent, though five frames at -39 dBFS are not.
    samples[kFrame * 25] = 0.9f;
    const auto evidence = analyze(samples);
    EXPECT_EQ(evidence.verdict, V::notSilent);
    EXPECT_EQ(evidence.speechLikeDurationMs, 20);
    EXPECT_GT(*evidence.maxFrameRMSDBFS, -36);
}

TEST_F(SpeechEvidenceTest, AShortLastFrameCountsAsAWholeSpeechFrame)
{
    std::vector<float> samples;
    appendSilence(samples, kFrame * 44);
    // The last 10 samples form a sixth frame, counted as a full 20 ms, which makes 120. The total
    // duration follows the samples instead: 15690 / 16000 s is 980 ms, not the 1000 ms of 50 whole
    // frames.
    appendLoud(samples, kFrame * 5 + 10, -39);
    const auto evidence = analyze(samples);
    EXPECT_EQ(evidence.speechLikeDurationMs, 120);
    EXPECT_EQ(evidence.durationMs, 980);
    EXPECT_EQ(evidence.verdict, V::notSilent);
}

TEST_F(SpeechEvidenceTest, AnEmptyFileIsConfirmedSilenceAtTheFloor)
{
    // A valid header with no samples is a real measurement, so its levels are present at -160,
    // unlike the unavailable result, which has none.
    const auto evidence = analyze({});
    EXPECT_EQ(
        evidence, (ShortCaptureSpeechEvidence { V::confirmedSilence, 0, -160.0f, -160.0f, -160.0f, 0 }));
}

TEST_F(SpeechEvidenceTest, AnUnreadableOrMissingFileIsUnavailable)
{
    const QString garbage = dir.filePath(QStringLiteral("garbage.wav"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not audio at all, just text pretending to be a wav file");
    // Closing flushes the text to disk while the QFile object is still in scope.
    file.close();
    for (const QString& path : { garbage, dir.filePath(QStringLiteral("missing.wav")) }) {
        EXPECT_EQ(ShortCaptureSpeechEvidenceAnalyzer::analyzeSynchronously(path),
            ShortCaptureSpeechEvidence::unavailableEvidence());
    }
    EXPECT_FALSE(ShortCaptureSpeechEvidence::unavailableEvidence().integratedRMSDBFS);
}

TEST(ShortCaptureSpeechEvidenceAnalyzer, ClassifyTakesTheNoiseFloorAtTheTwentiethPercentile)
{
    struct Case {
        std::vector<float> levels;
        float noiseFloor;
        int speechMs;
    };
    // The floor is the nearest rank in sorted order: second lowest of 10 or 6 levels, lowest of 5.
    // These rows fit a threshold 9 dB above the floor but not below -70, with a level equal to it
    // counted; -31 passes over a floor of -40 and -32 does not. In the last row NaN, minus
    // infinity and -500 all end at -160.
    const Case cases[] = {
        // A floor of -90 leaves the threshold at -70, the quietest speech counted.
        { { -100, -10, -90, -80, -70, -60, -50, -40, -30, -20 }, -90, 140 },
        { { -50, -100, -90, -80, -70 }, -100, 40 },
        { { -100, -90, -80, -70, -60, -50 }, -90, 60 },
        // Floor -40 puts the threshold at -31.
        { { -40, -40, -40, -40, -40, -40, -40, -40, -32, -31 }, -40, 20 },
        // Floor -70 puts it at -61: a soft voice in a quiet room is speech.
        { { -70, -70, -70, -70, -70, -70, -70, -62, -61, -41 }, -70, 40 },
        { { std::nanf(""), -INFINITY, -500, -100, -100 }, -160, 0 },
    };
    for (const Case& c : cases) {
        const auto e = ShortCaptureSpeechEvidenceAnalyzer::classify(-50, c.levels, 0.02, std::nullopt);
        EXPECT_FLOAT_EQ(*e.noiseFloorDBFS, c.noiseFloor);
        EXPECT_EQ(e.speechLikeDurationMs, c.speechMs);
        EXPECT_EQ(e.durationMs, int(c.levels.size() * 20));
    }
    // With no frames the integrated level stands in for the floor and the maximum, and both
    // durations are 0 despite the 3.0 passed last.
    const auto none = ShortCaptureSpeechEvidenceAnalyzer::classify(-70, {}, 0.02, 3.0);
    EXPECT_EQ(none, (ShortCaptureSpeechEvidence { V::confirmedSilence, 0, -70.0f, -70.0f, -70.0f, 0 }));
    EXPECT_EQ(shortCaptureSilenceVerdictFromString(QStringLiteral("notSilent")), V::notSilent);
    EXPECT_EQ(shortCaptureSilenceVerdictFromString(QStringLiteral("NotSilent")), std::nullopt);
}
