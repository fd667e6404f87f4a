/*
 * Decodes real media files to mono 16-bit samples and checks the result against the source noise
 * or against a second decode. Each fixture builds its files once with ffmpeg in a temporary
 * directory, and the tests share them, writing any extra file under a name of its own. One group
 * covers types, ranges, rates, durations and cancellation. Another compares decoding on several
 * threads with decoding on one, and the MP3 frame index with ffprobe's packet list. The last group
 * covers files that must be refused or that have no sound.
 */
#include "VelmoraBase/audio/MediaReader.h"
#include "VelmoraBase/audio/MonoInt16Wav.h"
#include "VelmoraBase/audio/Mp3FrameIndex.h"
#include "support/LoopbackHttpServer.h"
#include "support/audio/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace velmora::test {
namespace {

// Rate of the MediaReaderTest noise. The WAVE and FLAC files keep it, so reading them at this rate
// involves no resampling and their samples can be compared exactly.
constexpr int kSourceRate = 8000;

// Samples and status are kept side by side, because a decode can deliver buffers and still end in
// an error.
struct Decoded {
    std::vector<qint16> samples;
    Result<void> status;
};

// Collects a decode into one vector. The default range stands for the whole track, and the default
// token is one that nobody cancels.
Decoded decodeAll(MediaReader& reader, double rate, MediaReader::Range range = {},
    const CancellationToken& cancel = CancellationToken())
{
    Decoded out;
    // The span is only a view of the reader's samples, so they are copied out while the callback
    // runs.
    out.status = reader.decodeMonoInt16(rate, range, cancel, [&](std::span<const qint16> samples) {
        out.samples.insert(out.samples.end(), samples.begin(), samples.end());
    });
    return out;
}

// Records a test failure with the reader's message and returns null when the file does not open.
// ASSERT macros need a function returning void, so this one uses EXPECT and the caller has to
// check the pointer before using it.
std::unique_ptr<MediaReader> openOrFail(const QString& path)
{
    auto reader = MediaReader::open(path);
    EXPECT_TRUE(reader.has_value()) << path.toStdString() << ": "
                                    << (reader ? "" : reader.error().message(AppLanguage::en).toStdString());
    return reader ? std::move(*reader) : nullptr;
}

// Noise of a few seconds at 8 kHz with a silent second in the middle,
// written as WAVE and encoded into the lossless and lossy types the tests
// read. Made once per test process.
class MediaReaderTest : public ::testing::Test {
protected:
    // 12 seconds at 8 kHz make 96,000 samples, the number that the length checks come back to.
    static constexpr double kSeconds = 12.0;

    // The order matters: file() needs the directory, and the encodings all read source.wav.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(hasFfmpeg()) << "the ffmpeg program is needed (scripts/install-deps.sh installs it)";
        s_dir = new QTemporaryDir();
        // The silence from 5.0 to 6.0 seconds covers samples 40,000 to 48,000.
        s_samples = new std::vector<qint16>(noiseWithSilences(kSourceRate, kSeconds, { { 5.0, 6.0 } }));
        ASSERT_TRUE(writeMonoWav(file("source.wav"), *s_samples, kSourceRate));
        ASSERT_TRUE(encodeMedia(file("source.wav"), file("source.flac"), { "-c:a", "flac" }));
        ASSERT_TRUE(
            encodeMedia(file("source.wav"), file("source.mp3"), { "-c:a", "libmp3lame", "-b:a", "32k" }));
        ASSERT_TRUE(encodeMedia(file("source.wav"), file("source.m4a"), { "-c:a", "aac", "-b:a", "48k" }));
        ASSERT_TRUE(encodeMedia(file("source.wav"), file("source.opus"), { "-c:a", "libopus" }));
        // With two channels at 44.1 kHz, reading this file at 8 or 16 kHz takes both a mixdown and
        // a resampling.
        ASSERT_TRUE(encodeMedia(file("source.wav"), file("stereo44.mp3"),
            { "-af", "aresample=44100", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k" }));
    }
    static void TearDownTestSuite()
    {
        delete s_samples;
        // Destroying the QTemporaryDir also removes the directory with the files in it.
        delete s_dir;
        s_samples = nullptr;
        s_dir = nullptr;
    }

    // Valid only between the suite's setup and teardown, as it uses the shared directory without a
    // check.
    static QString file(const char* name) { return s_dir->filePath(QString::fromLatin1(name)); }
    static const std::vector<qint16>& source() { return *s_samples; }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline std::vector<qint16>* s_samples = nullptr;
};

TEST_F(MediaReaderTest, EachAcceptedTypeOpensWithItsDurationAndDecodesToTheWholeSource)
{
    struct Case {
        const char* name;
        const char* demuxer;
        double durationTolerance; // lossy containers count their padding
        qint64 extraFrames; // padding the decoder hands out after the end
    };
    // The demuxer names are FFmpeg's own. It has one demuxer for the whole MP4 family, so
    // source.m4a reports the complete list of names.
    const Case cases[] = {
        { "source.wav", "wav", 0.0, 0 },
        { "source.flac", "flac", 0.0, 0 },
        { "source.mp3", "mp3", 0.2, 0 },
        // FFmpeg does not trim the AAC encoder's last partial frame.
        { "source.m4a", "mov,mp4,m4a,3gp,3g2,mj2", 0.2, 256 },
        { "source.opus", "ogg", 0.2, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = openOrFail(file(c.name));
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->demuxerName().toStdString(), c.demuxer);
        EXPECT_TRUE(reader->hasAudioTrack());
        const auto duration = reader->durationSeconds(CancellationToken());
        ASSERT_TRUE(duration.has_value());
        ASSERT_TRUE(duration->has_value());
        // The duration is an optional inside a result, hence the two checks before and the double
        // dereference here. The 1e-9 leaves room for floating-point error where the tolerance is
        // zero.
        EXPECT_NEAR(**duration, kSeconds, c.durationTolerance + 1e-9);

        const Decoded all = decodeAll(*reader, kSourceRate);
        ASSERT_TRUE(all.status.has_value());
        // For the AAC file, 96,000 samples are 93.75 frames of 1,024. The 94th frame is handed out
        // whole, which makes 96,256 samples, or 256 extra.
        EXPECT_EQ(qint64(all.samples.size()), qint64(source().size()) + c.extraFrames);
    }
}

TEST_F(MediaReaderTest, LosslessRangesAreTheSourceSamplesExactly)
{
    for (const char* name : { "source.wav", "source.flac" }) {
        SCOPED_TRACE(name);
        auto reader = openOrFail(file(name));
        ASSERT_TRUE(reader);
        // Once from a fresh reader (a seek), once after reading the whole file.
        for (int round = 0; round < 2; ++round) {
            // The start lies between two samples on purpose: 7.123456 * 8000 is 56,987.648, which
            // rounds to sample 56,988.
            const Decoded range = decodeAll(*reader, kSourceRate, { 7.123456, 9.5 });
            ASSERT_TRUE(range.status.has_value());
            const auto first = source().begin() + std::llround(7.123456 * kSourceRate);
            // The end is exclusive: 9.5 * 8000 is 76,000, so 76,000 - 56,988 = 19,012 samples are
            // expected.
            const std::vector<qint16> expected(first, source().begin() + 9.5 * kSourceRate);
            EXPECT_EQ(range.samples, expected) << "round " << round;
            (void)decodeAll(*reader, kSourceRate);
        }
    }
}

TEST_F(MediaReaderTest, ALossyRangeAfterASeekMatchesTheSameRangeOfOneWholeDecode)
{
    // Both decode at 8 kHz, so no resampler starts cold at the range.
    for (const char* name : { "source.mp3", "source.m4a" }) {
        SCOPED_TRACE(name);
        // Two readers, so that the one reading the range has not decoded anything before and has
        // to get there by seeking.
        auto whole = openOrFail(file(name));
        auto seeking = openOrFail(file(name));
        ASSERT_TRUE(whole && seeking);
        const Decoded all = decodeAll(*whole, kSourceRate);
        const Decoded range = decodeAll(*seeking, kSourceRate, { 7.25, 9.75 });
        ASSERT_TRUE(all.status.has_value() && range.status.has_value());
        // The reference is the other decode and not the source, since lossy coding changes the
        // samples. The range runs from sample 58,000 up to 78,000, which is 20,000 samples.
        const auto first = all.samples.begin() + std::llround(7.25 * kSourceRate);
        const std::vector<qint16> expected(first, all.samples.begin() + std::llround(9.75 * kSourceRate));
        ASSERT_EQ(range.samples.size(), expected.size());
        // The same packets decoded after a second of run-up give the same samples.
        EXPECT_EQ(range.samples, expected);
    }
}

TEST_F(MediaReaderTest, RangesThatShareBoundariesAddUpToTheWholeTrackAtAnotherRate)
{
    struct Case {
        const char* name;
        double rate;
    };
    // Each pair changes the rate, so the ranges are cut from resampled audio; the last two also
    // mix two channels down.
    for (const Case& c : { Case { "source.flac", 16000 }, Case { "source.mp3", 16000 },
             Case { "stereo44.mp3", 8000 }, Case { "stereo44.mp3", 16000 } }) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(int(c.rate)));
        auto reader = openOrFail(file(c.name));
        ASSERT_TRUE(reader);
        const qint64 whole = qint64(decodeAll(*reader, c.rate).samples.size());
        // The last cut lies a second past the end of the track, so the final range has to stop
        // where the audio does without failing.
        const double cuts[] = { 0, 3.3331, 5.5, 8.0001, 13.0 };
        qint64 total = 0;
        for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
            const Decoded part = decodeAll(*reader, c.rate, { cuts[i], cuts[i + 1] });
            ASSERT_TRUE(part.status.has_value());
            // Only ranges that end inside the track have a length known from their cuts. The first
            // one at 16 kHz spans 3.3331 * 16000 = 53,329.6 samples, so 53,329 and 53,330 both
            // pass.
            if (cuts[i + 1] < kSeconds) {
                EXPECT_NEAR(double(part.samples.size()), (cuts[i + 1] - cuts[i]) * c.rate, 1.0);
            }
            total += qint64(part.samples.size());
        }
        EXPECT_EQ(whole, qint64(std::llround(kSeconds * c.rate)));
        // The parts may each be off by one, but their sum may not: a boundary has to round the
        // same way for the range ending there and the one starting there, or a sample would be
        // lost or counted twice.
        EXPECT_EQ(total, whole);
    }
}

TEST_F(MediaReaderTest, DecodingAtAnotherRateKeepsTheSilenceInPlace)
{
    auto reader = openOrFail(file("stereo44.mp3"));
    ASSERT_TRUE(reader);
    const Decoded all = decodeAll(*reader, 16000);
    ASSERT_TRUE(all.status.has_value());
    // Mean absolute sample value between two times, scaled so that full scale is 1.
    const auto level = [&](double from, double to) {
        double sum = 0;
        const qint64 a = std::llround(from * 16000);
        const qint64 b = std::llround(to * 16000);
        for (qint64 i = a; i < b; ++i)
            sum += std::abs(all.samples[size_t(i)]);
        return sum / double(b - a) / 32768.0;
    };
    // The windows keep 0.05 to 0.1 seconds away from the silence's edges at 5.0 and 6.0, where
    // coding and resampling blur the change. A larger shift in time would bring noise into the
    // quiet window and raise it above 0.002, which is about 66 steps of 32,768.
    EXPECT_GT(level(4.0, 4.9), 0.05);
    EXPECT_LT(level(5.05, 5.95), 0.002);
    EXPECT_GT(level(6.1, 7.0), 0.05);
}

TEST_F(MediaReaderTest, WithoutADurationInTheFileTheTrackIsCountedByDecoding)
{
    // FLAC written to a pipe has no total in its stream header.
    const QString piped = file("piped.flac");
    QProcess process;
    // Standard output goes to a file, but ffmpeg treats its pipe output as unable to seek and so
    // cannot return to the header once the length is known.
    process.setStandardOutputFile(piped);
    process.start(QStringLiteral("ffmpeg"),
        { "-hide_banner", "-nostdin", "-loglevel", "error", "-i", file("source.wav"), "-f", "flac",
            "pipe:1" });
    // Also false if ffmpeg could not be started, so the exit code below is read only after a real
    // run.
    ASSERT_TRUE(process.waitForFinished(60'000));
    ASSERT_EQ(process.exitCode(), 0);

    auto reader = openOrFail(piped);
    ASSERT_TRUE(reader);
    const auto duration = reader->durationSeconds(CancellationToken());
    ASSERT_TRUE(duration.has_value() && duration->has_value());
    // Counting gives 96,000 samples at 8,000 a second, which is 12 without a remainder, so no
    // tolerance is needed.
    EXPECT_DOUBLE_EQ(**duration, kSeconds);
    // The counting pass leaves the reader usable from the start.
    EXPECT_EQ(decodeAll(*reader, kSourceRate).samples, source());

    CancellationToken cancelled;
    cancelled.cancel();
    // A new reader, so that no count from the earlier call can answer in place of the decode being
    // cancelled.
    auto again = openOrFail(piped);
    const auto stopped = again->durationSeconds(cancelled);
    ASSERT_FALSE(stopped.has_value());
    // A cancelled count must come back as a cancellation error and not as a file without a
    // duration.
    EXPECT_TRUE(stopped.error().isCancelled());
}

TEST_F(MediaReaderTest, CancellationStopsADecodeBeforeTheNextBuffer)
{
    auto reader = openOrFail(file("source.flac"));
    ASSERT_TRUE(reader);
    CancellationToken cancel;
    qint64 received = 0;
    int buffers = 0;
    // The token is cancelled from inside the callback during the second buffer. The reader then
    // has to stop before delivering a third and report the cancellation as its error.
    const auto result
        = reader->decodeMonoInt16(kSourceRate, {}, cancel, [&](std::span<const qint16> samples) {
              received += qint64(samples.size());
              if (++buffers == 2)
                  cancel.cancel();
          });
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_EQ(buffers, 2);
    // Shows that the cancel came midway. If two buffers held the whole track, the count above
    // would prove nothing.
    EXPECT_LT(received, qint64(source().size()));
}

// Longer MP3s, each many runs of packets long, for the decode on several
// threads and the frame index it reads them by: the same audio at the
// common rates and layouts, variable bit rate, the lowest MPEG-2.5 rate,
// with and without tags. Then files the index must leave to the demuxer:
// one with a stretch of garbage inside, one with bytes put in between two
// frames, one cut inside its last frame, one ending in an APE tag.
class ParallelMp3Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(hasFfmpeg()) << "the ffmpeg program is needed (scripts/install-deps.sh installs it)";
        s_dir = new QTemporaryDir();
        // 75 seconds at 16 kHz, or 1,200,000 samples, with one long and one short silence.
        const std::vector<qint16> samples
            = noiseWithSilences(16000, 75.0, { { 20.0, 21.5 }, { 40.0, 40.3 } });
        ASSERT_TRUE(writeMonoWav(file("source.wav"), samples, 16000));
        // ASSERT returns only from this lambda, so a failed encoding is recorded under its name
        // and the setup carries on with the next.
        const auto encode = [](const char* name, const QStringList& options) {
            ASSERT_TRUE(encodeMedia(file("source.wav"), file(name), options)) << name;
        };
        // Also the raw material for the files edited byte by byte further down, so a change to its
        // options changes those too.
        encode("mono16.mp3", { "-c:a", "libmp3lame", "-b:a", "32k" });
        encode(
            "stereo44.mp3", { "-af", "aresample=44100", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k" });
        encode("vbr44.mp3", { "-af", "aresample=44100", "-c:a", "libmp3lame", "-q:a", "6" });
        encode("low8.mp3", { "-af", "aresample=8000", "-c:a", "libmp3lame", "-b:a", "8k" });
        encode(
            "stereo48.mp3", { "-af", "aresample=48000", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "320k" });
        encode("vbr22.mp3", { "-af", "aresample=22050", "-ac", "2", "-c:a", "libmp3lame", "-q:a", "2" });
        // No ID3v2 tag and no Xing frame: nothing to skip at either end.
        encode(
            "bare.mp3", { "-c:a", "libmp3lame", "-b:a", "32k", "-write_xing", "0", "-id3v2_version", "0" });
        // A cover picture in the ID3v2 tag, which the demuxer gives as a
        // track of its own.
        ASSERT_TRUE(
            runFfmpeg({ "-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1", file("cover.png") }));
        ASSERT_TRUE(runFfmpeg({ "-i", file("source.wav"), "-i", file("cover.png"), "-map", "0", "-map", "1",
            "-c:a", "libmp3lame", "-b:a", "32k", "-c:v", "copy", "-id3v2_version", "3", file("cover.mp3") }));
        // Held in memory so that the variants can be put together from slices of it while the
        // encoded file stays as it is.
        const QByteArray mono = readAll(file("mono16.mp3"));
        ASSERT_FALSE(mono.isEmpty());
        // An ID3v1 tag at the end, and a second ID3v2 tag after the first.
        writeBytes("id3v1.mp3", mono + "TAG" + QByteArray(125, ' '));
        // An ID3v2 tag has a 10-byte header whose last four bytes give the length of the rest,
        // seven bits in each. Only the lowest two are read, enough for 16,383 bytes: with 0x01 and
        // 0x23 the tag is 10 + 35 + 128 = 173 bytes long. The quint8 casts keep a byte from being
        // taken as negative.
        const qsizetype tagLength = 10 + qsizetype(quint8(mono[9])) + (qsizetype(quint8(mono[8])) << 7);
        writeBytes("twoTags.mp3", mono.left(tagLength) + mono);
        // A frame of 32 kbit/s at 16 kHz takes 144 bytes, so removing 50 ends the file inside its
        // last frame.
        writeBytes("cut.mp3", mono.left(mono.size() - 50));
        // The eight letters and 24 zero bytes make 32, the size of an APE tag's footer.
        writeBytes("apeTail.mp3", mono + "APETAGEX" + QByteArray(24, '\0'));
        // 100 bytes between the two frames around the middle: the second
        // one's packet then starts with them.
        const auto index = Mp3FrameIndex::read(file("mono16.mp3"), CancellationToken());
        // The index is used here to find a true frame boundary, so the setup already depends on it
        // accepting mono16.mp3.
        ASSERT_TRUE(index);
        const qint64 boundary = index->offset(index->frameCount() / 2);
        // A frame header starts with the byte 0xFF, so a run of 0x55 cannot be mistaken for one.
        writeBytes("inserted.mp3", mono.left(boundary) + QByteArray(100, '\x55') + mono.mid(boundary));
        // Garbage over 4 KB a third of the way in: frames are lost and the
        // reader finds the next header again.
        QFile::copy(file("mono16.mp3"), file("damaged.mp3"));
        QFile damaged(file("damaged.mp3"));
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        // Writing from here replaces bytes and leaves the file's length unchanged. At 144 bytes a
        // frame, 4,096 bytes hit about 28 frames, or one second of sound.
        ASSERT_TRUE(damaged.seek(damaged.size() / 3));
        // Filled by a fixed formula, so each run damages the file in the same way and a failure
        // can be repeated.
        QByteArray garbage(4096, '\0');
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 7919 + 13) & 0xff);
        ASSERT_EQ(damaged.write(garbage), garbage.size());
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static QString file(const char* name) { return s_dir->filePath(QString::fromLatin1(name)); }

    // Gives an empty array if the file does not open, which the caller has to check for.
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Returns void so that ASSERT can be used. The file is flushed and closed when `f` goes out of
    // scope, so it can be read as soon as this returns.
    static void writeBytes(const char* name, const QByteArray& bytes)
    {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Opens the file anew for each decode, so nothing an earlier run left in a reader can
    // influence the comparison. `decoders` is passed on as the number of decoders that may share
    // the work.
    static Decoded decode(const char* name, double rate, int decoders, MediaReader::Range range = {})
    {
        auto reader = openOrFail(file(name));
        if (!reader)
            return {};
        Decoded out;
        out.status = reader->decodeMonoInt16(
            rate, range, CancellationToken(),
            [&](std::span<const qint16> samples) {
                out.samples.insert(out.samples.end(), samples.begin(), samples.end());
            },
            decoders);
        return out;
    }

    static inline QTemporaryDir* s_dir = nullptr;
};

TEST_F(ParallelMp3Test, SeveralDecodersGiveTheSamplesOfOne)
{
    // Without an `end` the range runs to the end of the track.
    struct Case {
        const char* name;
        double rate;
        std::optional<double> end;
        double start = 0; // within the first second: still read from the file's start
    };
    for (const Case& c : { Case { "mono16.mp3", 16000, {} }, Case { "stereo44.mp3", 16000, {} },
             Case { "mono16.mp3", 16000, 30.0, 0.7 }, Case { "stereo44.mp3", 16000, {}, 0.33 },
             Case { "stereo44.mp3", 22050, 33.3333 }, Case { "vbr44.mp3", 16000, {} },
             Case { "low8.mp3", 16000, {} }, Case { "damaged.mp3", 16000, {} },
             Case { "mono16.mp3", 16000, 41.0 }, Case { "stereo48.mp3", 16000, {} },
             Case { "vbr22.mp3", 16000, 60.5 }, Case { "bare.mp3", 16000, {} },
             Case { "cover.mp3", 16000, {} }, Case { "id3v1.mp3", 16000, {} },
             Case { "twoTags.mp3", 8000, {} }, Case { "cut.mp3", 16000, {} },
             Case { "inserted.mp3", 16000, {} } }) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(int(c.rate)) + " from "
            + std::to_string(c.start) + (c.end ? " to " + std::to_string(*c.end) : std::string()));
        // The decode with one decoder is the reference for the runs with two and four.
        const Decoded one = decode(c.name, c.rate, 1, { c.start, c.end });
        ASSERT_TRUE(one.status.has_value());
        // The damaged files lose the frames under their garbage, the cut
        // one its last; the bare one keeps the encoder's delay and padding.
        if (std::string("damaged.mp3 inserted.mp3 cut.mp3 bare.mp3").find(c.name) == std::string::npos) {
            // For mono16.mp3 from 0.7 to 30.0 seconds this expects 29.3 * 16000 = 468,800 samples,
            // give or take one for rounding at the ends.
            ASSERT_NEAR(double(one.samples.size()), (c.end.value_or(75.0) - c.start) * c.rate, 1.0);
        }
        for (int decoders : { 2, 4 }) {
            const Decoded several = decode(c.name, c.rate, decoders, { c.start, c.end });
            ASSERT_TRUE(several.status.has_value()) << decoders;
            // Has to stop the test on a difference: std::mismatch below gets no end for the second
            // vector and would read past it if that one were shorter.
            ASSERT_EQ(several.samples.size(), one.samples.size()) << decoders;
            // Exactly, not within a tolerance: the same packets through the
            // same decoder state.
            const auto differs
                = std::mismatch(one.samples.begin(), one.samples.end(), several.samples.begin());
            EXPECT_TRUE(differs.first == one.samples.end())
                << decoders << " decoders differ first at sample " << (differs.first - one.samples.begin());
        }
    }
}

// One packet of the track as ffprobe lists it: where it starts in the file,
// its size, and the samples the demuxer has the decoder skip at its start
// and discard at its end.
struct ProbedPacket {
    qint64 position = 0;
    int size = 0;
    int skip = 0;
    int discard = 0;
    bool operator==(const ProbedPacket&) const = default;
};

// Runs ffprobe on the first audio track and returns its packets in file order. A timeout, a failed
// start or an error exit gives an empty list, which the caller has to tell apart from a real one.
std::vector<ProbedPacket> probePackets(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
        { "-v", "error", "-select_streams", "a:0", "-show_entries",
            "packet=pos,size:packet_side_data=skip_samples,discard_padding", "-of", "json", path });
    if (!ffprobe.waitForFinished(60'000) || ffprobe.exitCode() != 0)
        return {};
    std::vector<ProbedPacket> packets;
    for (const QJsonValue& value :
        QJsonDocument::fromJson(ffprobe.readAllStandardOutput())["packets"].toArray()) {
        const QJsonObject packet = value.toObject();
        // ffprobe writes the position and size as JSON strings but the skip and discard counts as
        // numbers, hence the different conversions.
        ProbedPacket probed { packet["pos"].toString().toLongLong(), packet["size"].toString().toInt() };
        // Most packets need no trimming. If the side data is missing, the array is empty and both
        // counts stay 0.
        for (const QJsonValue& side : packet["side_data_list"].toArray()) {
            probed.skip = side["skip_samples"].toInt();
            probed.discard = side["discard_padding"].toInt();
        }
        packets.push_back(probed);
    }
    return packets;
}

TEST_F(ParallelMp3Test, FrameIndexGivesTheDemuxersPacketsOrNothing)
{
    for (const char* name : { "mono16.mp3", "stereo44.mp3", "vbr44.mp3", "low8.mp3", "stereo48.mp3",
             "vbr22.mp3", "bare.mp3", "cover.mp3", "id3v1.mp3", "twoTags.mp3" }) {
        SCOPED_TRACE(name);
        const std::vector<ProbedPacket> probed = probePackets(file(name));
        // Catches an empty list from a failed ffprobe here, with a hint at the cause, before it
        // could look like a wrong frame count.
        ASSERT_GT(probed.size(), 100u) << "ffprobe (installed with ffmpeg) lists the packets";
        const auto index = Mp3FrameIndex::read(file(name), CancellationToken());
        ASSERT_TRUE(index);
        ASSERT_EQ(index->frameCount(), qint64(probed.size()));
        for (qint64 k = 0; k < index->frameCount(); ++k) {
            // The index keeps one start skip for the whole track, which is compared with packet 0.
            // For later packets 0 is expected, so a skip listed by ffprobe anywhere else fails the
            // test.
            const ProbedPacket indexed { index->offset(k), index->size(k), k == 0 ? index->startSkip() : 0,
                index->discardPadding(k) };
            const ProbedPacket& expected = probed[size_t(k)];
            // Ends the test at the first packet that differs, since after one wrong offset the
            // following ones would probably fail as well.
            ASSERT_EQ(indexed, expected)
                << "packet " << k << ": at " << indexed.position << " size " << indexed.size << " skip "
                << indexed.skip << " discard " << indexed.discard << ", ffprobe: at " << expected.position
                << " size " << expected.size << " skip " << expected.skip << " discard " << expected.discard;
        }
    }
    // The index is all or nothing. For these files the right answer is no index, and not one that
    // covers just the intact frames.
    for (const char* name : { "damaged.mp3", "inserted.mp3", "cut.mp3", "apeTail.mp3", "source.wav" })
        EXPECT_FALSE(Mp3FrameIndex::read(file(name), CancellationToken()).has_value()) << name;
}

TEST_F(ParallelMp3Test, CancellationStopsSeveralDecodersBeforeTheNextBuffer)
{
    auto reader = openOrFail(file("stereo44.mp3"));
    ASSERT_TRUE(reader);
    CancellationToken cancel;
    // Plain variables without a lock: even with four decoders, the callback is expected to run for
    // one buffer at a time.
    qint64 received = 0;
    int buffers = 0;
    const auto result = reader->decodeMonoInt16(
        16000, {}, cancel,
        [&](std::span<const qint16> samples) {
            received += qint64(samples.size());
            if (++buffers == 3)
                cancel.cancel();
        },
        4);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancelled());
    // Buffers that other decoders have ready by then must not be delivered after the cancel, so
    // the count stays at exactly three.
    EXPECT_EQ(buffers, 3);
    EXPECT_LT(received, qint64(75 * 16000));
}

// Whether anything opened `path` since the watch began.
class OpenWatch {
public:
    // Non-blocking, so that opened() returns at once when no event is waiting.
    explicit OpenWatch(const QString& path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // The watch is set on the file itself, which therefore has to exist already. Only opens
        // from this point on are counted.
        inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN);
    }
    // Closing the descriptor also removes the watch.
    ~OpenWatch() { ::close(m_fd); }
    bool opened() const
    {
        char buffer[4096];
        // One waiting event is enough for a yes, and read fails when there is none. Reading takes
        // the events out of the queue, so a second call would answer only for opens after the
        // first.
        return ::read(m_fd, buffer, sizeof buffer) > 0;
    }

private:
    int m_fd;
};

TEST_F(MediaReaderTest, PlaylistsAndScriptsUnderAudioNamesAreRefusedWithoutOpeningWhatTheyName)
{
    LoopbackHttpServer server;
    // The address gives a regular audio response, so a reader that followed the playlist would get
    // through and be counted.
    server.addResponse("GET", QStringLiteral("/segment.mp3"),
        ScriptedResponse::text(QByteArray(4096, 0), 200, "audio/mpeg"), PathMatch::Prefix);
    const QString http = server.url(QStringLiteral("/segment.mp3")).toString();
    // The scripts name this file without a path, which works because they are written into the
    // same directory.
    const QString local = file("source.mp3");
    QDir dir(s_dir->path());

    using Code = MediaReader::ErrorCode;
    struct Case {
        const char* name; // as the file is finally named
        QByteArray content;
        Code code;
        const char* why;
    };
    // The first three are recognised by their content as a playlist or script format and refused
    // as such. The bare address matches no format, so it fails as a file that cannot be opened.
    const Case cases[] = {
        { "stream.wav",
            "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + http.toUtf8() + "\n#EXT-X-ENDLIST\n",
            Code::formatRefused, "an HLS playlist naming an HTTP address, saved as .m3u and renamed .wav" },
        { "local-list.mp3", "#EXTM3U\n#EXT-X-TARGETDURATION:12\n#EXTINF:12,\nsource.mp3\n#EXT-X-ENDLIST\n",
            Code::formatRefused, "an HLS playlist naming a file beside it, renamed .mp3" },
        { "joined.mp3", "ffconcat version 1.0\nfile 'source.mp3'\n", Code::formatRefused,
            "a concat script renamed .mp3" },
        { "plain-list.wav", http.toUtf8() + "\n", Code::openFailed, "a bare address line renamed .wav" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        {
            // The inner block closes the file, so its content is written out before it is renamed.
            QFile out(path + QStringLiteral(".m3u"));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.content);
        }
        ASSERT_TRUE(QFile::rename(path + QStringLiteral(".m3u"), path));
        // Started for each case just before the open, so that earlier reads of source.mp3 by other
        // tests do not count.
        const OpenWatch watch(local);

        const auto reader = MediaReader::open(path);
        ASSERT_FALSE(reader.has_value());
        EXPECT_EQ(reader.error().domain(), MediaReader::kErrorDomain);
        EXPECT_EQ(reader.error().code(), int(c.code))
            << reader.error().message(AppLanguage::en).toStdString();
        // A refusal alone is not enough: neither the file beside the playlist nor the server may
        // have been touched. The server is shared by the cases, so its count has to stay at zero
        // throughout.
        EXPECT_FALSE(watch.opened());
        EXPECT_EQ(server.requestCount(), 0);
    }
}

TEST_F(MediaReaderTest, AnImageUnderAnAudioNameIsRefusedAsItsType)
{
    const QString path = file("picture.mp3");
    // The format is given explicitly, because ffmpeg would otherwise choose an MP3 output from the
    // file name.
    ASSERT_TRUE(runFfmpeg({ "-f", "lavfi", "-i", "testsrc=d=1:s=32x32", "-frames:v", "1", "-c:v", "png", "-f",
        "image2", path }));
    const auto reader = MediaReader::open(path);
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().code(), int(MediaReader::ErrorCode::formatRefused));
    // The message has to name the demuxer found from the content, so that the user learns what the
    // file really is.
    EXPECT_TRUE(reader.error().message(AppLanguage::en).contains(QStringLiteral("png_pipe")))
        << reader.error().message(AppLanguage::en).toStdString();
}

TEST_F(MediaReaderTest, AVideoWithoutSoundOpensWithoutAnAudioTrack)
{
    const QString path = file("silent-film.mp4");
    ASSERT_TRUE(runFfmpeg({ "-f", "lavfi", "-i", "testsrc=d=2:s=64x64", "-c:v", "mpeg4", path }));
    // A missing audio track is no reason for open to fail. It shows in hasAudioTrack(), and only a
    // decode turns it into an error.
    auto reader = openOrFail(path);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->hasAudioTrack());
    const Decoded none = decodeAll(*reader, 16000);
    ASSERT_FALSE(none.status.has_value());
    EXPECT_EQ(none.status.error().code(), int(MediaReader::ErrorCode::noAudioTrack));
}

TEST_F(MediaReaderTest, MissingAndUnreadableFilesFailToOpen)
{
    const QString garbage = file("noise.bin");
    {
        QFile out(garbage);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Ten equal letters match no media format. The block closes the file so that they are on
        // disk before it is opened for reading.
        out.write(QByteArray(10, 'x'));
    }
    // Three causes with one error code: a missing file, a file of no known format and a directory.
    for (const QString& path : { file("does-not-exist.wav"), garbage, s_dir->path() }) {
        SCOPED_TRACE(path.toStdString());
        const auto reader = MediaReader::open(path);
        ASSERT_FALSE(reader.has_value());
        EXPECT_EQ(reader.error().code(), int(MediaReader::ErrorCode::openFailed));
    }
}

} // namespace
} // namespace velmora::test
