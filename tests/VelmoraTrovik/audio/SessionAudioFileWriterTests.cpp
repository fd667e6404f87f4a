/*
 * Checks the writer that stores a session's audio as a WAV file. The tests go through its cycle of
 * start, append and finish, then read the file back to compare frames, rate and sample values.
 * Buffers may differ from the file's format and have to be converted on the way. The error tests
 * replace the write step with one that fails, and check that the writer can be used again
 * afterwards. A file is read only after finish() or finishIfEmpty() has closed it.
 */
#include "VelmoraTrovik/audio/SessionAudioFileWriter.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/WavFile.h"

#include "support/LogCapture.h"
#include "support/audio/TestAudio.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>

using namespace velmora;
using velmora::test::constantBuffer;

namespace {

// Points every application folder below a temporary root, so the tests leave the user's own
// folders alone.
class SessionAudioFileWriterTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    AppFolders folders{AppFolderRoots{root.filePath(QStringLiteral("run")), root.filePath(QStringLiteral("tmp")),
                                      root.filePath(QStringLiteral("data")), root.filePath(QStringLiteral("config")),
                                      root.filePath(QStringLiteral("cache")), root.filePath(QStringLiteral("uid-run")), root.filePath(QStringLiteral("home"))}};

    void SetUp() override
    {
        QDir(root.path()).mkpath(QStringLiteral("run"));
        QDir(root.path()).mkpath(QStringLiteral("tmp"));
    }
    // Lists the files in the private temporary folder; a folder that does not exist gives an empty
    // list.
    QStringList temporaryFiles() const
    {
        return QDir(folders.privateTemporaryFolderPath()).entryList(QDir::Files);
    }
};

// Follows one file through its whole life, from name and permissions to the stored samples.
TEST_F(SessionAudioFileWriterTest, WritesAPrivateSessionFileAndClosesItBeforeHandingItOut)
{
    SessionAudioFileWriter writer(folders);
    const auto path = writer.start(AudioFormat::float32(48000, 1));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(QFileInfo(*path).absolutePath(), QFileInfo(folders.privateTemporaryFolderPath()).absoluteFilePath());
    // The file name holds a UUID in upper-case hex digits, so the pattern rejects lower case.
    static const QRegularExpression name(
        QStringLiteral("^velmora-session-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"));
    EXPECT_TRUE(name.match(QFileInfo(*path).fileName()).hasMatch()) << path->toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(path->toLocal8Bit().constData(), &st), 0);
    // Only the owner may read or write the recording; group and others get no bits at all.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    writer.append(constantBuffer(0.25f, 1000));
    writer.append(constantBuffer(-0.5f, 500));
    const auto finished = writer.finish();
    ASSERT_EQ(finished, *path);
    EXPECT_FALSE(writer.lastWriteError().has_value());

    const auto samples = readWavSamples(*path);
    ASSERT_TRUE(samples.has_value());
    // Both buffers are in the file, 1000 and 500 frames, and the first and last samples show that
    // their order was kept.
    ASSERT_EQ(samples->size(), 1500u);
    EXPECT_FLOAT_EQ(samples->front(), 0.25f);
    EXPECT_FLOAT_EQ(samples->back(), -0.5f);
    EXPECT_EQ(readWavInfo(*path)->sampleRate, 48000);
}

TEST_F(SessionAudioFileWriterTest, RefusesUnusableFormatsWithoutCreatingAFile)
{
    // A zero rate, no channels, an unsupported sample type and an infinite rate are each refused
    // on their own.
    const std::vector<AudioFormat> formats{
        AudioFormat::float32(0, 1),
        AudioFormat::float32(48000, 0),
        {48000, 1, AudioCommonFormat::otherFormat, true},
        AudioFormat::float32(std::numeric_limits<double>::infinity(), 1),
    };
    for (const AudioFormat& format : formats) {
        SessionAudioFileWriter writer(folders);
        const auto result = writer.start(format);
        ASSERT_FALSE(result.has_value()) << format.describe().toStdString();
        EXPECT_TRUE(result.error().is(SessionAudioWriteFailure::invalidFormat));
        // A refused start opens nothing, so there is no path to hand out.
        EXPECT_FALSE(writer.finish().has_value());
    }
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(SessionAudioFileWriterTest, SecondStartKeepsTheOpenFileAndAFinishedWriterStartsANewOne)
{
    SessionAudioFileWriter writer(folders);
    EXPECT_FALSE(writer.finish().has_value()) << "never opened";
    const auto first = writer.start(AudioFormat::float32(48000, 1));
    // The other format is ignored while a file is open: the caller gets the first path back, and
    // the file keeps its format.
    EXPECT_EQ(writer.start(AudioFormat::int16(16000, 2)), first);
    EXPECT_EQ(writer.finish(), *first);
    // After finish() the same call opens a new file under a new name, this time in the requested
    // format.
    const auto second = writer.start(AudioFormat::int16(16000, 2));
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *first);
    writer.finish();
}

// finishIfEmpty() closes the file and returns its path only if no frames were accepted. Otherwise
// it returns nothing and leaves the file open.
TEST_F(SessionAudioFileWriterTest, FinishIfEmptyClosesOnlyAFileThatAdmittedNoAudio)
{
    SessionAudioFileWriter empty(folders);
    const auto emptyPath = empty.start(AudioFormat::float32(48000, 1));
    empty.append(constantBuffer(0.5f, 0)); // no frames: not audio
    EXPECT_EQ(empty.finishIfEmpty(), *emptyPath);
    // The empty file is still a readable WAV, with a header and zero frames.
    EXPECT_EQ(readWavInfo(*emptyPath)->frames, 0);

    SessionAudioFileWriter busy(folders);
    const auto busyPath = busy.start(AudioFormat::float32(48000, 1));
    busy.append(constantBuffer(0.5f, 100));
    EXPECT_FALSE(busy.finishIfEmpty().has_value());
    busy.append(constantBuffer(0.5f, 100)); // still admitting
    EXPECT_EQ(busy.finish(), *busyPath);
    // Both buffers of 100 frames are there, so the refused finishIfEmpty() did not end the
    // recording.
    EXPECT_EQ(readWavInfo(*busyPath)->frames, 200);
}

// The file's format is fixed by start(), so it is the buffers that have to be adapted, in channel
// count or in sample type.
TEST_F(SessionAudioFileWriterTest, ConvertsBuffersWhoseFormatDiffersFromTheFile)
{
    struct Case {
        const char* label;
        AudioFormat fileFormat;
        AudioPcmBuffer later;
        std::vector<float> expectedFirstFrame; // of the converted part
    };
    // Two stereo frames of 0.2 and 0.6, whose mean of 0.4 is what a mono file should hold.
    const std::vector<float> stereo{0.2f, 0.6f, 0.2f, 0.6f};
    const std::vector<Case> cases{
        {"stereo into mono mixes down", AudioFormat::float32(48000, 1),
         AudioPcmBuffer::fromInterleavedFloats(48000, 2, stereo), {0.4f}},
        {"mono into stereo is heard on both channels", AudioFormat::float32(48000, 2),
         constantBuffer(0.3f, 4), {0.3f, 0.3f}},
        {"float into 16-bit", AudioFormat::int16(48000, 1), constantBuffer(0.5f, 4), {0.5f}},
    };
    for (const Case& c : cases) {
        SessionAudioFileWriter writer(folders);
        const auto path = writer.start(c.fileFormat);
        ASSERT_TRUE(path.has_value()) << c.label;
        // Appending twice checks that conversion also works for the buffer after the first. Two
        // frames each make 4 in the stereo case, and four frames each make 8 in the others.
        writer.append(c.later);
        writer.append(c.later);
        ASSERT_EQ(writer.finish(), *path) << c.label;
        EXPECT_FALSE(writer.lastWriteError().has_value()) << c.label;
        const auto info = readWavInfo(*path);
        EXPECT_EQ(info->frames, 2 * qint64(c.later.frameLength())) << c.label;
        EXPECT_EQ(info->channels, int(c.fileFormat.channelCount)) << c.label;
        const auto samples = readWavSamples(*path);
        // The tolerance leaves room for rounding to 16 bits, where one step is about 0.00003.
        for (size_t i = 0; i < c.expectedFirstFrame.size(); ++i)
            EXPECT_NEAR((*samples)[i], c.expectedFirstFrame[i], 1e-4) << c.label;
    }
}

TEST_F(SessionAudioFileWriterTest, ResamplesACaptureWhoseRateChangesHalfWay)
{
    SessionAudioFileWriter writer(folders);
    const auto path = writer.start(AudioFormat::float32(48000, 1));
    // These 4800 frames already have the file's rate. Each later buffer of 4410 frames at 44100
    // lasts 0.1 s as well and becomes about 4800 frames, which brings the total near 24000.
    writer.append(velmora::test::sineBuffer(440, 0.5f, 4800, 48000)); // 0.1 s
    for (int i = 0; i < 4; ++i)
        writer.append(velmora::test::sineBuffer(440, 0.5f, 4410, 44100, quint32(i) * 4410)); // 0.4 s
    ASSERT_EQ(writer.finish(), *path);
    EXPECT_FALSE(writer.lastWriteError().has_value());
    const auto info = readWavInfo(*path);
    EXPECT_EQ(info->sampleRate, 48000);
    // 0.5 s at 48 kHz, give or take the resampler's edges.
    EXPECT_NEAR(double(info->frames), 24000.0, 64.0);
}

// After one failed write the rest of the recording would have a gap, so the writer gives up on the
// file and remembers the first error.
TEST_F(SessionAudioFileWriterTest, FirstWriteFailureLatchesLogsOnceAndSkipsLaterBuffers)
{
    std::atomic<int> calls = 0;
    const Error diskFull(QStringLiteral("Test.Disk"), 28, LocalizedText::same(QStringLiteral("disk full")));
    // Replaces the real write and fails each time, so the counter shows how often the writer still
    // tried.
    SessionAudioFileWriter writer(folders, [&](WavFile&, const AudioPcmBuffer&) -> Result<void> {
        ++calls;
        return std::unexpected(diskFull);
    });
    velmora::test::LogCapture log;
    const auto path = writer.start(AudioFormat::float32(48000, 1));
    for (int i = 0; i < 5; ++i)
        writer.append(constantBuffer(0.1f, 100));
    EXPECT_EQ(writer.finish(), *path) << "the partial file is still answered";
    // Five buffers were appended, but only the first one reached the write step.
    EXPECT_EQ(calls.load(), 1);
    ASSERT_TRUE(writer.lastWriteError().has_value());
    EXPECT_EQ(*writer.lastWriteError(), diskFull);
    EXPECT_EQ(log.count(QStringLiteral("SessionAudioFileWriter incomplete capture: disk full")), 1);

    // A new file starts with a clean slate.
    writer.start(AudioFormat::float32(48000, 1));
    EXPECT_FALSE(writer.lastWriteError().has_value());
    writer.finish();
}

// A preferred path takes the place of the generated name and of the temporary folder, which must
// stay empty.
TEST_F(SessionAudioFileWriterTest, PreferredLocationIsUsedInsteadOfTheTemporaryFolder)
{
    SessionAudioFileWriter writer(folders);
    const QString preferred = root.filePath(QStringLiteral("sample.wav"));
    writer.setPreferredURL(preferred);
    EXPECT_EQ(writer.start(AudioFormat::float32(16000, 1)), preferred);
    // The buffer has the file's rate of 16000, so its 160 frames are stored without resampling.
    writer.append(constantBuffer(0.1f, 160, 16000));
    EXPECT_EQ(writer.finish(), preferred);
    EXPECT_EQ(readWavInfo(preferred)->frames, 160);
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

} // namespace
