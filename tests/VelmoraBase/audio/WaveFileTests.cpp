/*
 * Checks the WAV code from the byte level up to whole files read back. The header tests compare
 * exact little-endian fields and the limits at which a header is refused. The write tests put
 * files in a temporary directory and inspect content, permissions and directory listing, so a
 * stray temporary file would show as well as a wrong byte. The reader test first produces its
 * input through writeWav and then opens it with WavFileReader, so it depends on the writing side
 * working.
 */
#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/MonoInt16Wav.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraBase/audio/WavFileReader.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/PosixFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

namespace velmora::test {
namespace {

// A file that can't be opened yields the marker text instead of an empty array, so a missing file
// and an empty one fail a comparison differently.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(MonoInt16Wav, TheHeaderIsTheFortyFourBytesOfAMono16BitFile)
{
    // Six data bytes are three 16-bit samples. The RIFF size field counts everything after its own
    // first eight bytes, hence 36 + 6 = 42, while the data field holds 6 itself.
    const auto header = MonoInt16Wav::header(6, 16000);
    ASSERT_TRUE(header.has_value());
    const unsigned char expected[44] = {
        'R',
        'I',
        'F',
        'F',
        42,
        0,
        0,
        0, // data + 36
        'W',
        'A',
        'V',
        'E',
        'f',
        'm',
        't',
        ' ',
        16,
        0,
        0,
        0, // fmt chunk of 16 bytes
        1,
        0,
        1,
        0, // integer PCM, one channel
        0x80,
        0x3e,
        0,
        0, // 16000 Hz
        0x00,
        0x7d,
        0,
        0, // 32000 bytes a second
        2,
        0,
        16,
        0, // block align, bits per sample
        'd',
        'a',
        't',
        'a',
        6,
        0,
        0,
        0,
    };
    // The length is passed explicitly because the header contains zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(*header, QByteArray(reinterpret_cast<const char*>(expected), 44));
}

TEST(MonoInt16Wav, TheHeaderRefusesWhatItsSizesCannotHold)
{
    const auto largest = MonoInt16Wav::header(MonoInt16Wav::kMaxDataBytes, 8000);
    ASSERT_TRUE(largest.has_value());
    // The RIFF size is the first field to run out: 0xffffffdb data bytes plus 36 give exactly
    // 0xffffffff. One byte more would wrap it to 0, which is why the next size up is refused
    // below.
    EXPECT_EQ(largest->mid(4, 4), QByteArray("\xff\xff\xff\xff", 4));
    EXPECT_EQ(largest->mid(40, 4), QByteArray("\xdb\xff\xff\xff", 4));

    EXPECT_FALSE(MonoInt16Wav::header(MonoInt16Wav::kMaxDataBytes + 1, 8000));
    EXPECT_FALSE(MonoInt16Wav::header(-2, 8000));
    EXPECT_FALSE(MonoInt16Wav::header(2, 0));
    EXPECT_FALSE(MonoInt16Wav::header(2, -16000));
    // The largest rate an int holds still gives a byte rate that fits.
    const auto fastest = MonoInt16Wav::header(2, 0x7fffffff);
    ASSERT_TRUE(fastest.has_value());
    // Two bytes a frame at 0x7fffffff frames a second make 0xfffffffe, just inside the unsigned
    // 32-bit field.
    EXPECT_EQ(fastest->mid(28, 4), QByteArray("\xfe\xff\xff\xff", 4));
}

TEST(MonoInt16Wav, AFileIsWrittenWholeAsANewPrivateFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("slice.wav"));
    const std::vector<qint16> samples { 1, -2, 0x1234, -32768 };
    ASSERT_TRUE(MonoInt16Wav::write(path, samples, 16000).has_value());

    const QByteArray bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 44 + 8);
    EXPECT_EQ(bytes.left(44), *MonoInt16Wav::header(8, 16000));
    // Samples are stored low byte first: -2 is fe ff, 0x1234 is 34 12 and -32768 is 00 80.
    EXPECT_EQ(bytes.mid(44), QByteArray("\x01\x00\xfe\xff\x34\x12\x00\x80", 8));
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type and keeps all the permission bits, so group or other access
    // fails the test.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Hidden entries are listed too, so a leftover staging file with a leading dot would be found.
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("slice.wav") });

    auto info = readWavInfo(path);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->frames, 4);
    EXPECT_EQ(info->sampleRate, 16000);
    EXPECT_EQ(info->channels, 1);
}

TEST(MonoInt16Wav, AnItemAlreadyThereIsLeftAloneAndNothingIsStaged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("slice.wav"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const std::vector<qint16> samples(10, 7);
    const auto result = MonoInt16Wav::write(path, samples, 16000);
    ASSERT_FALSE(result.has_value());
    // The error must carry a FileError, so that a caller can tell an occupied path from other
    // failures.
    const FileError* error = result.error().as<FileError>();
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isFileExists());
    EXPECT_EQ(readAll(path), QByteArray("old"));

    // A rate of 0 has no valid header, so the call fails in the writer's own error domain, and the
    // listing below shows that other.wav was not created.
    const auto refused = MonoInt16Wav::write(dir.filePath(QStringLiteral("other.wav")), samples, 0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().domain(), MonoInt16Wav::kErrorDomain);
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("slice.wav") });
}

// A WAVE file through libsndfile in the given format.
void writeWav(const QString& path, const AudioPcmBuffer& buffer)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A failed ASSERT leaves only this helper. The calling test runs on and then fails when it
    // opens the file.
    ASSERT_GE(fd, 0);
    auto file = WavFile::create(fd, path, buffer.format());
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE((*file)->write(buffer).has_value());
    ASSERT_TRUE((*file)->close().has_value());
}

TEST(WavFileReader, SixteenBitFilesReadAsIntegersAndOthersAsFloats)
{
    QTemporaryDir dir;
    const std::vector<qint16> ints { 100, -200, 300, -400, 500, -600 };
    const std::vector<float> floats { 0.5f, -0.25f, 0.125f, 0.0f };
    const QString intPath = dir.filePath(QStringLiteral("ints.wav"));
    const QString floatPath = dir.filePath(QStringLiteral("floats.wav"));
    writeWav(intPath, AudioPcmBuffer::fromInterleavedInt16(8000, 2, ints));
    writeWav(floatPath, AudioPcmBuffer::fromInterleavedFloats(22050, 1, floats));

    auto intReader = WavFileReader::open(intPath);
    ASSERT_TRUE(intReader.has_value());
    EXPECT_EQ((*intReader)->processingFormat(), AudioFormat::int16(8000, 2));
    // Length counts frames, not samples: six interleaved values in two channels are three frames.
    EXPECT_EQ((*intReader)->length(), 3);
    auto buffer = AudioPcmBuffer::make((*intReader)->processingFormat(), 4);
    // Starting at frame 1 leaves two frames, so a request for four is cut short and frameLength
    // reports 2. The expected samples skip one frame, which is two values of the interleaved list.
    ASSERT_TRUE((*intReader)->seek(1).has_value());
    ASSERT_TRUE((*intReader)->read(*buffer, 4).has_value());
    EXPECT_EQ(buffer->frameLength(), 2u);
    EXPECT_EQ(
        buffer->copyFrames(0, 2), AudioPcmBuffer::fromInterleavedInt16(8000, 2, std::span(ints).subspan(2)));
    // Reading at the end of the file succeeds with zero frames, so a read loop must stop on an
    // empty buffer and not wait for an error.
    ASSERT_TRUE((*intReader)->read(*buffer, 4).has_value());
    EXPECT_EQ(buffer->frameLength(), 0u);

    auto floatReader = WavFileReader::open(floatPath);
    ASSERT_TRUE(floatReader.has_value());
    EXPECT_EQ((*floatReader)->processingFormat(), AudioFormat::float32(22050, 1));
    auto floatBuffer = AudioPcmBuffer::make((*floatReader)->processingFormat(), 8);
    ASSERT_TRUE((*floatReader)->read(*floatBuffer, 8).has_value());
    // These values are exact in binary floating point, so they can be compared without a
    // tolerance.
    EXPECT_EQ(floatBuffer->interleavedFloats(), floats);

    // A buffer in another format is refused rather than filled wrongly.
    EXPECT_FALSE((*floatReader)->read(*buffer, 1).has_value());
    EXPECT_FALSE(WavFileReader::open(dir.filePath(QStringLiteral("missing.wav"))).has_value());
}

} // namespace
} // namespace velmora::test
