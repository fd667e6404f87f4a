#include "VelmoraTrovik/recognition/ShortCaptureSpeechEvidenceAnalyzer.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using V = ShortCaptureSilenceVerdict;

namespace {

constexpr int kRate = 16000;
constexpr int kFrame = kRate / 50; // 20 ms

// Writes mono 16-bit PCM.
void writeWav(const QString& path, const std::vector<float>& samples)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 dataBytes = quint32(samples.size() * 2);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(kRate) << quint32(kRate * 2) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (float s : samples)
        out << qint16(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
}

// A square wave at `dbfs` (its RMS equals its amplitude).
void appendLoud(std::vector<float>& samples, int count, double dbfs)
{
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

TEST_F(SpeechEvidenceTest, ASingleLoudClickIsNotSilence)
{
    std::vector<float> samples;
    appendSilence(samples, kFrame * 50);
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
    appendLoud(samples, kFrame * 5 + 10, -39);
    const auto evidence = analyze(samples);
    EXPECT_EQ(evidence.speechLikeDurationMs, 120);
    EXPECT_EQ(evidence.durationMs, 980);
    EXPECT_EQ(evidence.verdict, V::notSilent);
}

TEST_F(SpeechEvidenceTest, AnEmptyFileIsConfirmedSilenceAtTheFloor)
{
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
    const Case cases[] = {
        { { -100, -10, -90, -80, -70, -60, -50, -40, -30, -20 }, -90, 80 },
        { { -50, -100, -90, -80, -70 }, -100, 0 },
        { { -100, -90, -80, -70, -60, -50 }, -90, 0 },
        // Floor -40 puts the threshold at -31.
        { { -40, -40, -40, -40, -40, -40, -40, -40, -32, -31 }, -40, 20 },
        // Floor -70 keeps the threshold at -42.
        { { -70, -70, -70, -70, -70, -70, -70, -43, -42, -41 }, -70, 40 },
        { { std::nanf(""), -INFINITY, -500, -100, -100 }, -160, 0 },
    };
    for (const Case& c : cases) {
        const auto e = ShortCaptureSpeechEvidenceAnalyzer::classify(-50, c.levels, 0.02, std::nullopt);
        EXPECT_FLOAT_EQ(*e.noiseFloorDBFS, c.noiseFloor);
        EXPECT_EQ(e.speechLikeDurationMs, c.speechMs);
        EXPECT_EQ(e.durationMs, int(c.levels.size() * 20));
    }
    const auto none = ShortCaptureSpeechEvidenceAnalyzer::classify(-70, {}, 0.02, 3.0);
    EXPECT_EQ(none, (ShortCaptureSpeechEvidence { V::confirmedSilence, 0, -70.0f, -70.0f, -70.0f, 0 }));
    EXPECT_EQ(shortCaptureSilenceVerdictFromString(QStringLiteral("notSilent")), V::notSilent);
    EXPECT_EQ(shortCaptureSilenceVerdictFromString(QStringLiteral("NotSilent")), std::nullopt);
}
