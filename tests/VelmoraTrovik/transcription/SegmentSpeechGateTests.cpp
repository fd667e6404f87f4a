/*
 * Tests the checks made on a recorded segment and on the text recognised from it. From the sound,
 * the gate judges whether there is speech, sets a token budget from the length and can split a
 * segment in two at a quiet spot; from the text, it spots decoder loops and previews too poor to
 * show. The tests synthesise samples, write them as WAVE files into a scratch home and pass the
 * paths to the gate, whose audio functions work on files. A file that cannot be read counts as
 * speech, but gives no token budget and makes a split fail.
 */
#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraBase/audio/WavFileReader.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentSpeechGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "support/ScopedTestHome.h"
#include "support/audio/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <optional>
#include <vector>

namespace velmora::test {
namespace {

using namespace Qt::Literals::StringLiterals;
using Gate = LongSessionSegmentSpeechGate;

// A WAVE file of `buffer` in its own sample format (libsndfile).
void writeWav(const QString& path, const AudioPcmBuffer& buffer)
{
    // The ASSERT macros return from this helper only, so a failed write is recorded but the
    // calling test goes on.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path.toStdString();
    auto file = WavFile::create(fd, path, buffer.format());
    ASSERT_TRUE(file.has_value());
    // Without frames nothing is written and the file is left with no audio, which the cases of no
    // frames and of 0 s need.
    if (buffer.frameLength() > 0) {
        ASSERT_TRUE((*file)->write(buffer).has_value());
    }
    ASSERT_TRUE((*file)->close().has_value());
}

// Mono 16-bit frames, silent except the given [from, to) second ranges at
// a constant level (full scale 1.0).
AudioPcmBuffer levels(int rate, double seconds, const std::vector<std::tuple<double, double, double>>& loud)
{
    // Rounding keeps the frame count exact: 4.57 s at 1000 Hz must give 4570 frames even if the
    // product falls a hair short.
    std::vector<qint16> samples(static_cast<size_t>(std::llround(seconds * rate)), 0);
    for (const auto& [from, to, level] : loud) {
        // A range that runs past the end is clipped. Levels are rounded to 16 bits, so 0.01
        // becomes 328 and 0.1 becomes 3277, which the expected peaks take into account.
        for (qint64 i = std::llround(from * rate); i < std::llround(to * rate) && i < qint64(samples.size());
             ++i)
            samples[size_t(i)] = qint16(std::lround(level * 32768.0));
    }
    return AudioPcmBuffer::fromInterleavedInt16(rate, 1, samples);
}

// Noise that never falls quiet, as a float buffer.
std::vector<float> noise(qint64 frames, float amplitude = 0.3f)
{
    std::vector<float> out(static_cast<size_t>(frames));
    // The fixed seed gives the same samples on each run, so the cuts expected below are stable.
    quint32 state = 99;
    for (float& v : out) {
        state = state * 1664525u + 1013904223u;
        // The magnitude stays between half and the full amplitude, 0.15 to 0.3 by default, so no
        // frame comes near silence by chance. Multiplier and increment are both odd, so the low
        // bit flips at each step and the signs alternate.
        v = amplitude * (0.5f + 0.5f * float(state >> 8) / float(1u << 24)) * ((state & 1) ? 1.0f : -1.0f);
    }
    return out;
}

std::vector<qint16> toInt16(const std::vector<float>& samples)
{
    std::vector<qint16> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = qint16(std::lround(samples[i] * 32767.0f));
    return out;
}

class SegmentSpeechGateTest : public ::testing::Test {
protected:
    QString at(const QString& name) const { return QDir(m_home.root()).filePath(name); }
    // The private work folder, where the coordinator keeps its halves.
    QString workFolder() const { return *AppFolders(AppFolderRoots::fromSystem()).workFolder(); }
    QStringList workFiles() const { return QDir(workFolder()).entryList(QDir::Files | QDir::Hidden); }

    ScopedTestHome m_home;
    GateFileManager m_files { [] { return AppLanguage::en; } };
};

TEST_F(SegmentSpeechGateTest, AudioActivityTellsSilenceFromSoundAndCountsUnreadableFilesAsSpeech)
{
    const QString garbage = at("garbage.wav");
    {
        QFile out(garbage);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("not a wave file at all");
    }
    struct Case {
        const char* why;
        std::optional<AudioPcmBuffer> audio; // none: the path as given
        QString path;
        // Empty where the file cannot be read; hasSpeech() is then true, so doubt counts in favour
        // of speech.
        std::optional<float> peak;
        bool speech;
    };
    const float quiet = 0.004f;
    // Two stereo frames whose channel averages are 0.01 and -0.01: the mean amplitude is 0.01, and
    // that alone is already speech.
    const std::vector<float> stereo { 0.02f, 0.0f, -0.02f, 0.0f };
    const Case cases[] = {
        { "a file of no frames is known silence", AudioPcmBuffer::fromInterleavedInt16(16000, 1, {}), {},
            0.0f, false },
        { "a missing file", std::nullopt, at("missing.wav"), std::nullopt, true },
        { "a file that is no audio", std::nullopt, garbage, std::nullopt, true },
        { "digital silence", levels(1000, 3, {}), {}, 0.0f, false },
        { "a hum below the threshold", test::constantBuffer(quiet, 3000, 1000), {}, quiet, false },
        // 328 / 32768 is just above 0.01; the louder rest is never read.
        { "a first window at 0.01 decides after one read",
            levels(1000, 3, { { 0, 0.5, 0.01 }, { 0.5, 3, 0.5 } }), {}, float(328 / 32768.0), true },
        { "a ten-second file is probed up to its last window", levels(1000, 10, { { 9.5, 10, 0.1 } }), {},
            float(3277 / 32768.0), true },
        { "a minute is probed at twelve windows, the last ending at the end",
            levels(1000, 60, { { 59.5, 60, 0.1 } }), {}, float(3277 / 32768.0), true },
        { "a burst between the twelve windows is not seen", levels(1000, 60, { { 2.0, 2.4, 0.5 } }), {}, 0.0f,
            false },
        { "channels are averaged", AudioPcmBuffer::fromInterleavedFloats(1000, 2, stereo), {}, 0.01f, true },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QString path = c.path;
        if (c.audio) {
            path = at(QStringLiteral("activity-%1.wav").arg(n++));
            writeWav(path, *c.audio);
        }
        const Gate::AudioActivity activity = Gate::audioActivity(path);
        ASSERT_EQ(activity.peakMeanAmplitude.has_value(), c.peak.has_value());
        if (c.peak) {
            EXPECT_FLOAT_EQ(*activity.peakMeanAmplitude, *c.peak);
        }
        EXPECT_EQ(activity.hasSpeech(), c.speech);
    }
}

// A voice is told by its syllables standing above the segment's own quiet,
// at any level a microphone gives it: the soft voice too far from the
// microphone for the loudness threshold keeps its words, while silence, a
// steady hiss or hum and a lone click never count as speech however they
// are recorded.
TEST_F(SegmentSpeechGateTest, SpeechEvidenceKeepsAVoiceAtEveryMicrophoneLevelAndNothingElse)
{
    constexpr int kRate = 16000;
    const auto floats = [](const std::vector<float>& samples, double rate = 16000) {
        return AudioPcmBuffer::fromInterleavedFloats(rate, 1, samples);
    };
    const auto int16 = [](const std::vector<float>& samples) {
        return AudioPcmBuffer::fromInterleavedInt16(kRate, 1, toInt16(samples));
    };
    const auto hiss = [](double rmsDbfs) {
        // A voice at -200 dBFS is far too faint to matter, so what remains is the noise at the
        // level given.
        return test::voiceLike(6, -200, kRate, rmsDbfs);
    };
    // 10 ms at 16 kHz are 160 samples, 48000 to 48159, alternating between +0.05 and -0.05 in
    // otherwise digital silence.
    std::vector<float> click(size_t(6 * kRate), 0.0f);
    for (size_t i = 3 * kRate; i < size_t(3 * kRate + 0.01 * kRate); ++i)
        click[i] = (i % 2) ? 0.05f : -0.05f;
    struct Case {
        const char* why;
        AudioPcmBuffer audio;
        bool loudEnough; // by the loudness threshold alone
        bool speech;
    };
    // The rows where loudEnough is false and speech is true are the point: there the loudness
    // threshold alone would lose the voice. For the hum, a sine's rms lies 3 dB under its peak, so
    // an amplitude of -42 dBFS gives the -45 dBFS in its name.
    const Case cases[] = {
        { "a voice near full scale", floats(test::voiceLike(6, -6)), true, true },
        { "a voice at -30 dBFS peak", floats(test::voiceLike(6, -30)), false, true },
        { "a voice at -45 dBFS peak", floats(test::voiceLike(6, -45)), false, true },
        { "a voice at -45 dBFS peak, 16-bit", int16(test::voiceLike(6, -45)), false, true },
        { "a voice at -45 dBFS peak at 48 kHz", floats(test::voiceLike(6, -45, 48000), 48000), false, true },
        { "a voice at -40 dBFS peak over a hiss at -70 dBFS",
            floats(test::voiceLike(6, -40, kRate, -70)), false, true },
        { "digital silence", floats(std::vector<float>(size_t(6 * kRate), 0.0f)), false, false },
        { "a hiss at -50 dBFS", floats(hiss(-50)), false, false },
        { "a hiss at -75 dBFS", int16(hiss(-75)), false, false },
        { "a 50 Hz hum at -45 dBFS", test::sineBuffer(50, test::amplitudeForDbfs(-42), 6 * kRate, kRate), false,
            false },
        { "a lone 10 ms click", floats(click), false, false },
        { "a voice at -80 dBFS peak, below any microphone's own noise", floats(test::voiceLike(6, -80)), false,
            false },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const QString path = at(QStringLiteral("evidence-%1.wav").arg(n++));
        writeWav(path, c.audio);
        const Gate::SpeechEvidence evidence = Gate::speechEvidence(path);
        EXPECT_EQ(evidence.activity.hasSpeech(), c.loudEnough);
        EXPECT_EQ(evidence.holdsSpeech(), c.speech)
            << "quiet " << evidence.quietDbfs.value_or(0) << " loudest " << evidence.loudestFrameDbfs.value_or(0)
            << " speech-like " << evidence.speechLikeSeconds << " s";
    }
    // An unreadable file counts as speech, as its loudness does.
    EXPECT_TRUE(Gate::speechEvidence(at("missing.wav")).holdsSpeech());
}

TEST_F(SegmentSpeechGateTest, TheTokenBudgetFollowsTheSegmentsLength)
{
    struct Case {
        double seconds;
        int rate;
        std::optional<int> tokens;
    };
    // The expected budgets follow 128 + 28 × seconds, held between 256 and 8192: 5 s gives 268,
    // 0.5 s would give 142 and is raised to 256, and 600 s would give 16928 and is capped. Seconds
    // count, not frames: 5 s at 16000 Hz and 10 s at 8000 Hz are both 80,000 frames yet differ in
    // budget.
    const Case cases[] = {
        { 0.5, 16000, 256 },
        { 4.57, 1000, 256 },
        { 5, 16000, 268 },
        { 10, 8000, 408 },
        { 288, 1000, 8192 },
        { 600, 1000, 8192 },
        { 0, 16000, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const QString path = at(QStringLiteral("tokens-%1.wav").arg(c.seconds));
        writeWav(path, levels(c.rate, c.seconds, {}));
        EXPECT_EQ(Gate::liveSegmentMaxTokens(path), c.tokens);
        if (c.tokens) {
            EXPECT_DOUBLE_EQ(*Gate::wavDurationSeconds(path), c.seconds);
        }
    }
    EXPECT_EQ(Gate::liveSegmentMaxTokens(at("missing.wav")), std::nullopt);
}

TEST(SegmentSpeechGateText, SingleCharacterLoops)
{
    struct Case {
        QString text;
        int minCore;
        // The share of the counted characters that must be one and the same; reaching it is
        // enough, as the row of six with 1.0 shows.
        double ratio;
        bool loop;
    };
    const QString han20 = QString(20, QChar(u'哈'));
    // Lengths are in scalars. Counted in UTF-16 units the four emoji would be two values with a
    // share of 0.5 each, and the loop would be missed at 0.8.
    const Case cases[] = {
        { han20 + u"，"_s, 16, 0.94, true },
        { QString(15, QChar(u'哈')) + u"，"_s, 16, 0.94, false },
        { QString(19, QChar(u'哈')) + u"呀"_s, 16, 0.94, true }, // 0.95
        { QString(18, QChar(u'哈')) + u"呀呀"_s, 16, 0.94, false }, // 0.9
        // Spaces, line breaks, punctuation and both tildes are left out.
        { u"哈 哈\n哈~哈～哈！哈。"_s, 6, 1.0, true },
        { u"哈 哈\n哈~哈～哈！"_s, 6, 1.0, false },
        // An astral character is one scalar.
        { QString::fromUtf8("😀😀😀😀"), 4, 0.8, true },
        { u"好的好的"_s, 4, 0.8, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Gate::isSingleCharacterDecoderLoop(c.text, c.minCore, c.ratio), c.loop);
    }
}

TEST(SegmentSpeechGateText, ConsecutivePhraseLoopsCountOnlyRepetitionAtTheEnd)
{
    const QString unit = u"我们今天开会"_s; // six scalars
    const QString others = u"这是一段没有任何重复内容的普通句子用来填充后面的三十个字符位置好吗"_s.left(30);
    ASSERT_EQ(others.size(), 30);
    struct Case {
        const char* why;
        QString text;
        int minUnit;
        int repeats;
        // The least share of the text that the copies at the end must make up. After 30 other
        // characters three copies are 18 of 48, or 0.375, too little for 0.45; after a lead-in of
        // four they are 18 of 22, or 0.82.
        double coverage;
        bool loop;
    };
    // In the row of 200 equal letters the text repeats at any length, but with units of at least
    // 170 and at most 160 there is none to try. The 160-scalar unit ends in a y so that no shorter
    // unit repeats.
    const Case cases[] = {
        { "three copies and nothing else", unit.repeated(3), 6, 3, 0.45, true },
        { "three copies followed by other words", unit.repeated(3) + others, 6, 3, 0.45, false },
        { "a short lead-in before the copies", u"好的那么"_s + unit.repeated(3), 6, 3, 0.45, true },
        { "too little of the text is repeated", others + unit.repeated(3), 6, 3, 0.45, false },
        { "punctuation between the copies", unit + u"，"_s + unit + u"。"_s + unit + u"……"_s, 6, 3, 0.45,
            true },
        { "two copies are not enough", unit.repeated(2), 6, 3, 0.45, false },
        { "a longer unit", u"今天下午三点开会"_s.repeated(3), 6, 3, 0.45, true },
        { "units above 160 scalars are not tried", QString(200, QChar(u'x')).repeated(3), 170, 3, 0.45,
            false },
        { "a 160-scalar unit still is", (QString(159, QChar(u'x')) + u"y"_s).repeated(3), 160, 3, 0.45, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Gate::isConsecutivePhraseDecoderLoop(c.text, c.minUnit, c.repeats, c.coverage), c.loop);
    }
}

TEST(SegmentSpeechGateText, StreamingPreviewSafety)
{
    EXPECT_FALSE(Gate::isSafeStreamingPreview(u"你好啊。！"_s)); // three core characters
    EXPECT_TRUE(Gate::isSafeStreamingPreview(u"今天天气不错"_s));
    EXPECT_FALSE(Gate::isSafeStreamingPreview(u"啊啊啊啊呀"_s)); // 0.8 of one character
    EXPECT_FALSE(Gate::isSafeStreamingPreview(u"好的我们开始吧"_s.repeated(3)));
    EXPECT_TRUE(Gate::isSafeStreamingPreview(u"好的我们开始吧，好的"_s));
}

TEST_F(SegmentSpeechGateTest, SegmentsUnderTwoPointFourSecondsAreNotBisected)
{
    for (const double seconds : { 2.3, 2.39 }) {
        const QString path = at(QStringLiteral("short-%1.wav").arg(seconds));
        writeWav(path, AudioPcmBuffer::fromInterleavedFloats(16000, 1, noise(std::llround(seconds * 16000))));
        const auto result = Gate::bisectLiveSegmentAtLowEnergy(path, workFolder(), m_files);
        // The outer result says whether the file could be handled, the inner optional whether
        // there is a split. Too short is therefore a success with nothing in it, not an error.
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->has_value());
    }
    EXPECT_TRUE(workFiles().isEmpty());
}

// The frames of a WAVE file in its own format.
std::optional<AudioPcmBuffer> framesOf(const QString& path)
{
    // Failures become an empty optional, which the caller asserts on, since a helper that returns
    // a value cannot use the ASSERT macros.
    auto reader = WavFileReader::open(path);
    if (!reader)
        return std::nullopt;
    auto buffer = AudioPcmBuffer::make((*reader)->processingFormat(), quint32((*reader)->length()));
    if (!buffer || !(*reader)->read(*buffer, quint32((*reader)->length())))
        return std::nullopt;
    return buffer;
}

TEST_F(SegmentSpeechGateTest, ASegmentSplitsAtItsQuietestFrameIntoTwoPrivateHalvesOfItsOwnFormat)
{
    const int rate = 16000;
    // Three seconds are 48,000 frames: the search window leaves 16,800 of them on either side, so
    // both halves exceed a second.
    const qint64 t = 3 * rate;
    // The search window runs from round(0.35 t) = 16800 to round(0.65 t) =
    // 31200 in 50 ms frames of 800.
    struct Case {
        const char* why;
        qint64 quietFrom;
        qint64 quietTo;
        bool asFloatStereo;
        qint64 cut;
        bool flat = false; // the same level everywhere
    };
    // The cut falls in the middle of the quietest frame, 400 after its start. For the stretch from
    // 20500 to 22200 the frames start at 16800 + k × 800; the one from 20800 to 21600 is the first
    // wholly silent, so the cut is at 21200.
    const Case cases[] = {
        { "a silent middle: the middle of the window's first frame", 16800, 31200, false, 16800 + 400 },
        { "one quiet frame at 60 %", 28000, 28800, false, 28400 },
        { "a quiet stretch straddling two frames takes the first wholly inside", 20500, 22200, false, 21200 },
        { "the same in a float stereo file", 28000, 28800, true, 28400 },
        { "the same level everywhere: ties keep the earliest frame", 0, 0, false, 16800 + 400, true },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<float> mono = noise(t);
        if (c.flat) {
            for (size_t i = 0; i < mono.size(); ++i)
                mono[i] = i % 2 ? 0.25f : -0.25f;
        }
        for (qint64 i = c.quietFrom; i < c.quietTo; ++i)
            mono[size_t(i)] = 0;
        AudioPcmBuffer source;
        if (c.asFloatStereo) {
            std::vector<float> stereo;
            for (const float v : mono) {
                stereo.push_back(v);
                // The right channel is the left one negated. Were the channels averaged before
                // measuring, they would cancel, each frame would look silent and the tie would put
                // the cut at 17200 instead of 28400.
                stereo.push_back(-v);
            }
            source = AudioPcmBuffer::fromInterleavedFloats(rate, 2, stereo);
        } else {
            source = AudioPcmBuffer::fromInterleavedInt16(rate, 1, toInt16(mono));
        }
        const QString path = at(QStringLiteral("segment-%1.wav").arg(n++));
        writeWav(path, source);

        const auto result = Gate::bisectLiveSegmentAtLowEnergy(path, workFolder(), m_files);
        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(result->has_value());
        const Gate::Halves halves = **result;
        static const QRegularExpression name(QStringLiteral(
            "^velmora-long-bisect-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}-"));
        EXPECT_TRUE(name.match(QFileInfo(halves.left).fileName()).hasMatch()) << halves.left.toStdString();
        EXPECT_EQ(QFileInfo(halves.left).path(), workFolder());
        EXPECT_EQ(halves.right, halves.left.chopped(6) + QStringLiteral("-R.wav"));
        EXPECT_TRUE(halves.left.endsWith(QStringLiteral("-L.wav")));

        const auto left = framesOf(halves.left);
        const auto right = framesOf(halves.right);
        ASSERT_TRUE(left && right);
        EXPECT_EQ(left->format(), source.format());
        EXPECT_EQ(qint64(left->frameLength()), c.cut);
        EXPECT_GE(left->frameLength(), quint32(rate));
        EXPECT_GE(right->frameLength(), quint32(rate));
        // Together the halves give back the source frame for frame: no gap, no overlap at the cut.
        EXPECT_EQ(left->copyFrames(0, left->frameLength()), source.copyFrames(0, quint32(c.cut)));
        EXPECT_EQ(right->copyFrames(0, right->frameLength()),
            source.copyFrames(quint32(c.cut), quint32(t - c.cut)));
        for (const QString& half : { halves.left, halves.right }) {
            struct stat st { };
            ASSERT_EQ(::stat(QFile::encodeName(half).constData(), &st), 0);
            // The mask takes in the special mode bits as well, so anything beyond owner read and
            // write fails.
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            ASSERT_TRUE(QFile::remove(half));
        }
    }
}

TEST_F(SegmentSpeechGateTest, AnUnreadableSegmentFailsAndWritesNothing)
{
    const QString garbage = at("garbage.wav");
    {
        QFile out(garbage);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(100, 'x'));
    }
    for (const QString& path : { garbage, at("missing.wav") }) {
        const auto result = Gate::bisectLiveSegmentAtLowEnergy(path, workFolder(), m_files);
        // Here an unreadable file is an error, unlike in the speech checks, where it counts as
        // speech.
        EXPECT_FALSE(result.has_value()) << path.toStdString();
    }
    EXPECT_TRUE(workFiles().isEmpty());
}

// Caps the size of files this process writes, with the signal that would
// otherwise end it ignored, for as long as it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // A write beyond the limit raises SIGXFSZ, whose default action ends the process. It is
        // ignored before the limit is set, so the write fails with an error instead.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        // The hard limit is kept as it was; lowering it too could not be undone by an unprivileged
        // process, and the destructor has to restore it.
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order, so the signal is still ignored while the low limit holds.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
};

TEST_F(SegmentSpeechGateTest, AHalfThatCannotBeWrittenLeavesNeitherHalfBehind)
{
    // Quiet at 35 %: the left half is 17,200 frames (34,444 bytes), the right
    // one 30,800 (61,644 bytes); a limit between them fails the right half
    // after the left one was written.
    const int rate = 16000;
    std::vector<float> mono = noise(3 * rate);
    for (qint64 i = 16800; i < 17600; ++i)
        mono[size_t(i)] = 0;
    const QString path = at("segment.wav");
    // At 96,044 bytes the source itself is over the limit set below, so it must be written first.
    writeWav(path, AudioPcmBuffer::fromInterleavedInt16(rate, 1, toInt16(mono)));
    const QString folder = workFolder();

    Result<std::optional<Gate::Halves>> result;
    {
        // The inner scope lifts the limit before the checks, so the test's own output is not
        // capped with it.
        const FileSizeLimit limit(48 * 1024);
        result = Gate::bisectLiveSegmentAtLowEnergy(path, folder, m_files);
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().domain(), WavFile::kErrorDomain);
    EXPECT_TRUE(workFiles().isEmpty()) << workFiles().join(u' ').toStdString();

    // A folder that is not there fails before anything is written.
    const auto noFolder = Gate::bisectLiveSegmentAtLowEnergy(path, at("no-such-folder"), m_files);
    ASSERT_FALSE(noFolder.has_value());
    EXPECT_NE(noFolder.error().as<FileError>(), nullptr);
}

} // namespace
} // namespace velmora::test
