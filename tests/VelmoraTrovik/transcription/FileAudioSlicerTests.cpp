#include "VelmoraBase/audio/MediaReader.h"
#include "VelmoraBase/audio/MonoInt16Wav.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/format/CFormat.h"
#include "VelmoraTrovik/longsession/LongSessionFileAudioSlicer.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/SafetyTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedTestHome.h"
#include "support/audio/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

using Slicer = LongSessionFileAudioSlicer;
using SlicerCode = LongSessionFileSlicerError::Code;

std::vector<double> flatPlan(double duration)
{
    return Slicer::planCutPoints(duration, 600, 30, [](double) { return 1.0f; });
}

TEST(FileSlicePlan, CutsFallAtTheQuietestProbedPointOrMechanically)
{
    const auto silentIn = [](std::vector<std::pair<double, double>> silences) {
        return [silences](double t) {
            for (const auto& [from, to] : silences) {
                if (t >= from && t < to)
                    return 0.0f;
            }
            return 1.0f;
        };
    };
    std::vector<double> every570;
    for (double cut = 0; cut <= 6840; cut += 570)
        every570.push_back(cut);
    every570.push_back(7200);

    struct Case {
        const char* why;
        double duration;
        Slicer::EnergyFunction energy;
        std::vector<double> cuts;
    };
    const Case cases[] = {
        { "ten minutes stay one slice", 600, nullptr, { 0, 600 } },
        { "up to the target and half a window stays one slice", 630, nullptr, { 0, 630 } },
        { "631 s, flat: cut at the start of the window, a 61 s tail", 631, nullptr, { 0, 570, 631 } },
        { "631 s, quiet from 575 s: the tail would be under 60 s and joins", 631, silentIn({ { 575, 631 } }),
            { 0, 631 } },
        { "1,300 s, flat: 570 and 1,140, the 160 s tail its own slice", 1300, nullptr,
            { 0, 570, 1140, 1300 } },
        { "two hours, flat: a cut every 570 s", 7200, nullptr, every570 },
        { "21 minutes, flat", 1260, nullptr, { 0, 570, 1140, 1260 } },
        { "21 minutes with silences at 10:07 and 19:47", 1260, silentIn({ { 607, 613 }, { 1187, 1193 } }),
            { 0, 607.5, 1187.5, 1260 } },
        { "a 50 s tail joins the slice before it", 1190, nullptr, { 0, 570, 1190 } },
        { "no finite energy anywhere: the middle of each window", 1300,
            [](double) { return std::numeric_limits<float>::infinity(); }, { 0, 600, 1200, 1300 } },
        { "NaN energies never win", 1300, [](double) { return std::numeric_limits<float>::quiet_NaN(); },
            { 0, 600, 1200, 1300 } },
        { "no duration", 0, nullptr, { 0, 0 } },
        { "a duration that is not a number", std::numeric_limits<double>::quiet_NaN(), nullptr, { 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        int asked = 0;
        const Slicer::EnergyFunction counting = [&](double t) {
            ++asked;
            return c.energy ? c.energy(t) : 1.0f;
        };
        EXPECT_EQ(Slicer::planCutPoints(c.duration, 600, 30, counting), c.cuts);
        if (c.cuts.size() == 2) {
            EXPECT_EQ(asked, c.duration > 630 ? 25 : 0);
        }
    }
    // The shortest distance from the previous cut bounds a short target's
    // window from below.
    EXPECT_EQ(Slicer::planCutPoints(200, 60, 30, [](double) { return 1.0f; }),
        (std::vector<double> { 0, 75, 200 }));
}

class FileSlicerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hasFfmpeg()) << "the ffmpeg program is needed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(QDir().mkpath(sessions()));
    }

    // Where the import keeps a session's slices: inside the application's
    // data folder, where the deletion gate admits slice files by name.
    QString sessions() const
    {
        return ExecuteSafetyGate::productVelmoraSupportRoot() + QStringLiteral("/LongSessions");
    }
    QString segments(const char* session = "S") const
    {
        return sessions() + QLatin1Char('/') + QLatin1String(session) + QStringLiteral("/segments");
    }
    QString at(const QString& name) const { return QDir(m_home.root()).filePath(name); }

    // A mono 16-bit WAVE source at 8 kHz made of `samples`.
    QString wavSource(const QString& name, const std::vector<qint16>& samples)
    {
        const QString path = at(name);
        EXPECT_TRUE(writeMonoWav(path, samples, 8000));
        return path;
    }
    // A FLAC source (small even when long, since silence packs well).
    QString flacSource(const QString& name, const std::vector<qint16>& samples)
    {
        const QString wav = wavSource(name + QStringLiteral(".wav"), samples);
        const QString flac = at(name + QStringLiteral(".flac"));
        EXPECT_TRUE(encodeMedia(wav, flac, { "-c:a", "flac" }));
        QFile::remove(wav);
        return flac;
    }
    std::unique_ptr<MediaReader> open(const QString& path)
    {
        auto reader = MediaReader::open(path);
        EXPECT_TRUE(reader.has_value())
            << (reader ? "" : reader.error().message(AppLanguage::en).toStdString());
        return reader ? std::move(*reader) : nullptr;
    }

    ScopedTestHome m_home;
    ScriptedFileManager m_files;
    const CancellationToken m_cancel;
};

std::vector<qint16> silence(double seconds)
{
    return std::vector<qint16>(static_cast<size_t>(std::llround(seconds * 8000)), 0);
}

// Silence with a loud stretch over each [from, to) second range.
std::vector<qint16> loudAt(double seconds, const std::vector<std::pair<double, double>>& loud)
{
    std::vector<qint16> samples = silence(seconds);
    for (const auto& [from, to] : loud) {
        for (qint64 i = std::llround(from * 8000); i < std::llround(to * 8000); ++i)
            samples[size_t(i)] = i % 2 ? 8000 : -8000;
    }
    return samples;
}

TEST_F(FileSlicerTest, TheEnergyProbeMeasuresAllTheAudioABucketAnswersFor)
{
    // 1,000 s: buckets of 2.5 s, bucket i answering for the times that
    // round to it, [2.5 i - 1.25, 2.5 i + 1.25). Bucket 100 is loud over all
    // of [248.75, 251.25) and its neighbours are silent; bucket 102 is loud
    // over the last quarter of its stretch, after the point 255 s, and
    // bucket 104 over the first half, before the point 260 s; the last
    // bucket, 399, runs from 996.25 s to the end and is loud over its last
    // second.
    const QString path = flacSource(QStringLiteral("probe"),
        loudAt(1000, { { 248.75, 251.25 }, { 255.625, 256.25 }, { 258.75, 260.0 }, { 999, 1000 } }));
    auto reader = open(path);
    ASSERT_TRUE(reader);
    const auto energy = Slicer::makeEnergyProbe(*reader, 1000, m_cancel);
    ASSERT_TRUE(energy.has_value());
    const float loud = 8000.0f / 32768.0f;
    EXPECT_FLOAT_EQ((*energy)(250.0), loud);
    EXPECT_FLOAT_EQ((*energy)(248.75), loud); // 99.5 rounds away from zero
    EXPECT_FLOAT_EQ((*energy)(251.24), loud);
    EXPECT_FLOAT_EQ((*energy)(248.74), 0.0f);
    EXPECT_FLOAT_EQ((*energy)(251.25), 0.0f);
    EXPECT_FLOAT_EQ((*energy)(255.0), loud / 4);
    EXPECT_FLOAT_EQ((*energy)(260.0), loud / 2);
    EXPECT_FLOAT_EQ((*energy)(-5), 0.0f);
    // Past the last bucket the last one answers, measured to the end.
    EXPECT_FLOAT_EQ((*energy)(998.0), loud / 3.75f);
    EXPECT_FLOAT_EQ((*energy)(1e9), loud / 3.75f);

    // Buckets the decoded audio does not reach were never measured and
    // count as loud.
    const auto longer = Slicer::makeEnergyProbe(*reader, 1010, m_cancel);
    ASSERT_TRUE(longer.has_value());
    EXPECT_FLOAT_EQ((*longer)(500), 0.0f);
    EXPECT_FLOAT_EQ((*longer)(1009), 1.0f);

    // The same source said to be shorter is never decoded.
    const auto unprobed = Slicer::makeEnergyProbe(*reader, 630, m_cancel);
    ASSERT_TRUE(unprobed.has_value());
    EXPECT_FLOAT_EQ((*unprobed)(250.0), 1.0f);
    EXPECT_FLOAT_EQ((*unprobed)(10.0), 1.0f);

    CancellationToken cancelled;
    cancelled.cancel();
    const auto stopped = Slicer::makeEnergyProbe(*reader, 1000, cancelled);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_TRUE(stopped.error().isCancelled());
}

TEST_F(FileSlicerTest, ARangeIsExportedAsASixteenKilohertzSliceFile)
{
    std::vector<qint16> samples = noiseWithSilences(8000, 4, {});
    const QString source = wavSource(QStringLiteral("range.wav"), samples);
    auto reader = open(source);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(QDir().mkpath(segments()));
    struct Case {
        double start;
        double end;
        qint64 frames;
    };
    for (const Case& c : { Case { 1.0, 2.5, 24000 }, Case { 3.0, 3.01, 800 }, Case { -1.0, 0.5, 24000 } }) {
        SCOPED_TRACE(c.start);
        const QString path = segments() + QStringLiteral("/slice_range.wav");
        QFile::remove(path);
        ASSERT_TRUE(Slicer::exportSlice(*reader, c.start, c.end, path, m_files, m_cancel).has_value());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_EQ(bytes.size(), 44 + 2 * c.frames);
        EXPECT_EQ(bytes.left(44), *MonoInt16Wav::header(2 * c.frames, 16000));
    }

    const auto past = Slicer::exportSlice(
        *reader, 10, 20, segments() + QStringLiteral("/slice_past.wav"), m_files, m_cancel);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().domain(), LongSessionFileSlicerError::kDomain);
    EXPECT_EQ(past.error().code(), int(SlicerCode::emptyPcm));
    EXPECT_EQ(past.error().message(AppLanguage::en), QStringLiteral("切片 PCM 为空"));
    EXPECT_FALSE(QFile::exists(segments() + QStringLiteral("/slice_past.wav")));
}

TEST_F(FileSlicerTest, AnExistingSliceIsReplacedOnlyThroughTheDeletionGate)
{
    const QString source = wavSource(QStringLiteral("replace.wav"), noiseWithSilences(8000, 2, {}));
    auto reader = open(source);
    ASSERT_TRUE(reader);
    QTemporaryDir elsewhere;
    const QString admitted = segments() + QStringLiteral("/slice_000_0_2.wav");
    const QString outside = elsewhere.filePath(QStringLiteral("slice_000_0_2.wav"));
    const QString unnamed = segments() + QStringLiteral("/take-1.wav");
    ASSERT_TRUE(QDir().mkpath(segments()));
    struct Case {
        const char* why;
        QString path;
        std::optional<FileError> removeFails;
        bool replaced;
    };
    const Case cases[] = {
        { "a slice in the data folder is replaced", admitted, std::nullopt, true },
        { "a slice the gate does not admit stays", outside, std::nullopt, false },
        { "another name in the data folder stays", unnamed, std::nullopt, false },
        { "a slice whose removal fails stays", admitted, FileError::posix(EACCES, admitted), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        writeFile(c.path, "old slice");
        m_files.removeItemError = c.removeFails;
        const auto exported = Slicer::exportSlice(*reader, 0, 1, c.path, m_files, m_cancel);
        m_files.removeItemError.reset();
        QFile file(c.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        if (c.replaced) {
            EXPECT_TRUE(exported.has_value());
            EXPECT_EQ(file.size(), 44 + 2 * 16000);
        } else {
            ASSERT_FALSE(exported.has_value());
            EXPECT_EQ(exported.error().code(), int(SlicerCode::existingSliceKept));
            EXPECT_EQ(exported.error().message(AppLanguage::zhTW),
                QStringLiteral("无法安全替换已有音频分片，已保留原文件：") + QFileInfo(c.path).fileName());
            EXPECT_EQ(file.readAll(), QByteArray("old slice"));
        }
    }
}

TEST_F(FileSlicerTest, ATenMinuteFileIsOneSliceAndFilesWithoutLengthOrSoundFail)
{
    const auto sliced = Slicer::slice(
        flacSource(QStringLiteral("ten"), silence(600)), segments("ten"), 600, m_files, m_cancel);
    ASSERT_TRUE(sliced.has_value()) << sliced.error().message(AppLanguage::en).toStdString();
    const QString name = segments("ten") + QStringLiteral("/slice_000_0_600.wav");
    EXPECT_EQ(*sliced, (QList<LongSessionFileSlice> { { 0, 0, 600, name } }));
    EXPECT_EQ(QFileInfo(name).size(), 44 + 2 * 600 * 16000);

    // No frames: no duration.
    const auto empty = Slicer::slice(
        wavSource(QStringLiteral("empty.wav"), {}), segments("empty"), 600, m_files, m_cancel);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().domain(), LongSessionFileSlicerError::kDomain);
    EXPECT_EQ(empty.error().code(), int(SlicerCode::durationUnreadable));
    EXPECT_EQ(empty.error().message(AppLanguage::en), QStringLiteral("无法读取音频时长"));

    const QString film = at(QStringLiteral("film.mp4"));
    ASSERT_TRUE(runFfmpeg({ "-f", "lavfi", "-i", "testsrc=d=2:s=64x64", "-c:v", "mpeg4", film }));
    const auto mute = Slicer::slice(film, segments("film"), 600, m_files, m_cancel);
    ASSERT_FALSE(mute.has_value());
    EXPECT_EQ(mute.error().code(), int(SlicerCode::noAudioTrack));
    EXPECT_EQ(mute.error().message(AppLanguage::zhCN), QStringLiteral("音频无音轨"));
    EXPECT_TRUE(QDir(segments("film")).isEmpty());

    CancellationToken cancelled;
    cancelled.cancel();
    const auto stopped = Slicer::slice(film, segments("cancelled"), 600, m_files, cancelled);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_TRUE(stopped.error().isCancelled());
    EXPECT_FALSE(QFileInfo::exists(segments("cancelled")));
}

TEST_F(FileSlicerTest, APlaylistUnderAnAudioNameIsRefusedBeforeAnythingItNames)
{
    LoopbackHttpServer server;
    const QString list = at(QStringLiteral("meeting.m3u"));
    writeFile(list,
        "#EXTM3U\n#EXT-X-TARGETDURATION:700\n#EXTINF:700,\n"
            + server.url(QStringLiteral("/meeting.mp3")).toString().toUtf8() + "\n#EXT-X-ENDLIST\n");
    const QString renamed = at(QStringLiteral("meeting.wav"));
    ASSERT_TRUE(QFile::rename(list, renamed));

    const auto sliced = Slicer::slice(renamed, segments("list"), 600, m_files, m_cancel);
    ASSERT_FALSE(sliced.has_value());
    EXPECT_EQ(sliced.error().domain(), MediaReader::kErrorDomain);
    EXPECT_EQ(sliced.error().code(), int(MediaReader::ErrorCode::formatRefused));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(QDir(segments("list")).isEmpty());
}

// A 21-minute source of steady noise with 6-second silences from 10:07 and
// 19:47, encoded as FLAC and MP3 at 8 kHz once per test process.
struct LongMeeting {
    static constexpr double kSeconds = 21 * 60;
    static constexpr int kRate = 8000;

    QTemporaryDir dir;
    QString flac;
    QString mp3;

    static const LongMeeting* get()
    {
        static const std::unique_ptr<LongMeeting> made = [] {
            auto meeting = std::make_unique<LongMeeting>();
            const QString wav = meeting->dir.filePath(QStringLiteral("meeting.wav"));
            meeting->flac = meeting->dir.filePath(QStringLiteral("meeting.flac"));
            meeting->mp3 = meeting->dir.filePath(QStringLiteral("meeting.mp3"));
            const bool ok = writeMonoWav(wav,
                                noiseWithSilences(kRate, kSeconds, { { 607, 613 }, { 1187, 1193 } }), kRate)
                && encodeMedia(wav, meeting->flac, { "-c:a", "flac" })
                && encodeMedia(wav, meeting->mp3, { "-c:a", "libmp3lame", "-b:a", "32k" });
            QFile::remove(wav);
            return ok ? std::move(meeting) : nullptr;
        }();
        return made.get();
    }
};

TEST_F(FileSlicerTest, ALongMeetingIsCutInsideItsSilencesAndTheSlicesAddUpToTheSource)
{
    const LongMeeting* meeting = LongMeeting::get();
    ASSERT_NE(meeting, nullptr) << "ffmpeg could not make the 21-minute source";
    // Where a flat probe would cut: 9:30 and 19:00.
    ASSERT_EQ(flatPlan(LongMeeting::kSeconds), (std::vector<double> { 0, 570, 1140, 1260 }));

    for (const QString& source : { meeting->flac, meeting->mp3 }) {
        SCOPED_TRACE(QFileInfo(source).suffix().toStdString());
        const QString folder = segments(QFileInfo(source).suffix().toLatin1().constData());
        const auto sliced = Slicer::slice(source, folder, 600, m_files, m_cancel);
        ASSERT_TRUE(sliced.has_value()) << sliced.error().message(AppLanguage::en).toStdString();
        ASSERT_EQ(sliced->size(), 3);
        const QList<LongSessionFileSlice>& slices = *sliced;
        EXPECT_EQ(slices[0].startSec, 0);
        for (qsizetype i = 0; i < slices.size(); ++i) {
            EXPECT_EQ(slices[i].index, i);
            if (i > 0) {
                EXPECT_EQ(slices[i].startSec, slices[i - 1].endSec);
            }
        }
        EXPECT_GT(slices[1].startSec, 607.0);
        EXPECT_LT(slices[1].startSec, 613.0);
        EXPECT_GT(slices[2].startSec, 1187.0);
        EXPECT_LT(slices[2].startSec, 1193.0);
        EXPECT_NEAR(slices[2].endSec, LongMeeting::kSeconds, 0.2);
        // Of the points 607.5 and 610 s in the first silence only the
        // second is looked up in a bucket (of 3.15 s) that lies wholly inside
        // it, and so for 1,187.5 and 1,190 s in the second.
        EXPECT_EQ(QFileInfo(slices[0].url).fileName(), QStringLiteral("slice_000_0_610.wav"));
        EXPECT_EQ(QFileInfo(slices[1].url).fileName(), QStringLiteral("slice_001_610_1190.wav"));
        EXPECT_EQ(QFileInfo(slices[2].url).fileName(), QStringLiteral("slice_002_1190_1260.wav"));

        qint64 frames = 0;
        for (const LongSessionFileSlice& slice : slices) {
            const auto info = readWavInfo(slice.url);
            ASSERT_TRUE(info.has_value());
            EXPECT_EQ(info->sampleRate, 16000);
            EXPECT_EQ(info->channels, 1);
            frames += info->frames;
        }
        // Within one sample per seam of the source's 21 minutes at 16 kHz.
        EXPECT_LE(std::abs(frames - qint64(LongMeeting::kSeconds * 16000)), slices.size() - 1);
    }
}

// Speech stood in for by a steady 440 Hz tone, `seconds` seconds at 16 kHz,
// with digital silence over each [from, to) second range of `pauses`.
std::vector<qint16> toneWithPauses(double seconds, const std::vector<std::pair<double, double>>& pauses)
{
    constexpr int kRate = 16000;
    // One period is 400 samples at 16 kHz.
    std::vector<qint16> period(400);
    for (size_t i = 0; i < period.size(); ++i)
        period[i]
            = qint16(std::lround(8000 * std::sin(2 * std::numbers::pi * double(i) / double(period.size()))));
    std::vector<qint16> samples(size_t(std::llround(seconds * kRate)));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = period[i % period.size()];
    for (const auto& [from, to] : pauses)
        std::fill(
            samples.begin() + std::llround(from * kRate), samples.begin() + std::llround(to * kRate), 0);
    return samples;
}

TEST_F(FileSlicerTest, ACutFallsInAPauseThoughSpeechIsAMomentFromAProbedPoint)
{
    // 15 minutes: buckets of 2.25 s, the first cut the quietest of the points
    // 570, 572.5, ..., 630 s, a point t looked up in bucket k = round(t / 2.25).
    // In each row but the last, a point in speech has silence over the
    // quarter second from k × 2.25 s, the speech starting or ending a moment
    // away from the point: 570 s (bucket 253, 569.25 s), 572.5 s (254,
    // 571.5 s), 575 s (256, 576 s), 580 s (258, 580.5 s), 582.5 s (259,
    // 582.75 s), 590 s (262, 589.5 s), 592.5 s (263, 591.75 s) and 595 s
    // (264, 594 s). Measured over that quarter second alone the bucket is
    // silent, and the cut falls inside a word. Rows whose pause is short add
    // a longer one, from 618 to 626 s, that holds the buckets of probed
    // points whole.
    constexpr double kSeconds = 900;
    const std::pair<double, double> clear { 618, 626 };
    struct Case {
        std::string why;
        std::vector<std::pair<double, double>> pauses;
    };
    std::vector<Case> cases {
        { "after 6.7 s of silence speech starts 0.3 s before 570 s", { { 563, 569.7 }, clear } },
        { "1.2 s of silence, then speech from 572.29 s", { { 571.09, 572.29 }, clear } },
        { "a 1 s pause ends 0.2 s before 590 s", { { 588.8, 589.8 }, clear } },
        { "a 1 s pause ends 0.3 s before 592.5 s", { { 591.2, 592.2 }, clear } },
        { "a 1 s pause ends 0.6 s before 595 s", { { 593.4, 594.4 }, clear } },
        { "a 1 s pause starts 0.3 s after 580 s", { { 580.3, 581.3 }, clear } },
        { "a 1 s pause starts 0.1 s after 582.5 s", { { 582.6, 583.6 }, clear } },
    };
    // Speech starting 0.1 to 0.5 s after the quarter second of 572.5 s
    // ends (571.75 s), or ending 0.1 to 0.5 s before that of 575 s starts
    // (576 s).
    for (const double x : { 0.1, 0.2, 0.3, 0.4, 0.5 }) {
        cases.push_back(
            { cformat("silence from 569.5 s, speech from %.2f s, 572.5 s in it", 571.75 + x).toStdString(),
                { { 569.5, 571.75 + x }, clear } });
        cases.push_back(
            { cformat("speech to %.2f s, 575 s in it, then 6 s of silence", 576 - x).toStdString(),
                { { 576 - x, 582 - x } } });
    }
    // The last point's bucket, [628.875, 631.125), reaches past the window:
    // its speech from 630.6 s makes it louder than the bucket of 627.5 s,
    // [626.625, 628.875), whose speech ends at 626.9 s.
    cases.push_back({ "the window's last bucket is measured to its end", { { 626.9, 630.6 } } });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto inPause = [&](double t) {
            return std::any_of(c.pauses.begin(), c.pauses.end(),
                [t](const std::pair<double, double>& pause) { return pause.first < t && t < pause.second; });
        };
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("speech.wav"));
        ASSERT_TRUE(writeMonoWav(source, toneWithPauses(kSeconds, c.pauses), 16000));

        // The import's pass, at 16 kHz.
        const auto sliced = Slicer::slice(source, segments("speech"), 600, m_files, m_cancel);
        ASSERT_TRUE(sliced.has_value()) << sliced.error().message(AppLanguage::en).toStdString();
        ASSERT_EQ(sliced->size(), 2);
        const double imported = (*sliced)[1].startSec;
        EXPECT_TRUE(inPause(imported)) << "the import cut at " << imported << " s";
        ASSERT_TRUE(QDir(segments("speech")).removeRecursively());

        // A resume's probe, at 8 kHz.
        auto reader = open(source);
        ASSERT_TRUE(reader);
        const auto energy = Slicer::makeEnergyProbe(*reader, kSeconds, m_cancel);
        ASSERT_TRUE(energy.has_value());
        const std::vector<double> plan = Slicer::planCutPoints(kSeconds, 600, 30, *energy);
        ASSERT_EQ(plan.size(), 3u);
        EXPECT_TRUE(inPause(plan[1])) << "the resume cut at " << plan[1] << " s";
        EXPECT_EQ(plan[1], imported);
    }
}

} // namespace
} // namespace velmora::test
