/*
 * Reads a recorded segment file in blocks, converts it to the recognisers' sample format and
 * writes the result as a new WAV file. The whole converted segment is collected in memory before
 * the target is touched, so an unreadable segment leaves no target behind.
 */
#include "VelmoraTrovik/sessions/store/LongSessionKeptSegmentAudio.h"

#include "VelmoraBase/audio/AudioFormatConverter.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/MonoInt16Wav.h"
#include "VelmoraBase/audio/WavFileReader.h"

#include <QDir>

#include <cstring>
#include <optional>
#include <vector>

namespace velmora {

namespace {

// Frames per read; at 48 kHz one block is about a third of a second, which bounds the input buffer
// whatever the segment's length.
constexpr quint32 kKeptAudioReadFrames = 16384;

// The samples of a segment file as 16 kHz mono 16-bit, or none when the file
// cannot be read or converted.
std::optional<std::vector<qint16>> keptAudioSamples(const QString& segmentPath)
{
    auto reader = WavFileReader::open(segmentPath);
    if (!reader)
        return std::nullopt;
    const AudioFormat input = (*reader)->processingFormat();
    const auto converter = AudioFormatConverter::create(
        input, AudioFormat::int16(LongSessionKeptSegmentAudio::kSampleRate, 1));
    auto buffer = AudioPcmBuffer::make(input, kKeptAudioReadFrames);
    if (!converter || !buffer)
        return std::nullopt;
    std::vector<qint16> samples;
    auto take = [&samples](const AudioPcmBuffer& converted) {
        const QByteArray& bytes = converted.data(0);
        // Two bytes make one mono sample. The smaller count wins, so a byte array larger than its
        // valid frames adds no stray samples: 700 bytes with 320 frames yield 320.
        const qsizetype count = std::min<qsizetype>(bytes.size() / 2, qsizetype(converted.frameLength()));
        const size_t start = samples.size();
        samples.resize(start + size_t(count));
        std::memcpy(samples.data() + start, bytes.constData(), size_t(count) * 2);
    };
    for (;;) {
        if (!(*reader)->read(*buffer, kKeptAudioReadFrames))
            return std::nullopt;
        // A successful read of zero frames marks the end of the file; a failed read discards
        // everything collected so far.
        if (buffer->frameLength() == 0)
            break;
        auto converted = converter->convert(*buffer);
        if (!converted)
            return std::nullopt;
        if (converted->frameLength() > 0)
            take(*converted);
    }
    // Fetches what the converter still holds after the last block; without it the end of the
    // segment could be lost.
    auto rest = converter->drain();
    if (!rest)
        return std::nullopt;
    if (rest->frameLength() > 0)
        take(*rest);
    return samples;
}

} // namespace

QString LongSessionKeptSegmentAudio::path(const QString& sessionDirectory, int index)
{
    // Five digits is the minimum width: index 7 gives "live_00007.wav", and 123456 keeps all six.
    // The path is only composed, no folder is created.
    return QDir(sessionDirectory)
        .filePath(QStringLiteral("segments/live_%1.wav").arg(index, 5, 10, QLatin1Char('0')));
}

Result<void> LongSessionKeptSegmentAudio::write(
    const QString& segmentPath, const QString& target, const AtomicFaultHook& faultHook)
{
    const std::optional<std::vector<qint16>> samples = keptAudioSamples(segmentPath);
    if (!samples)
        return std::unexpected(Error(kErrorDomain, 1, LocalizedText::same(QStringLiteral("unreadable segment"))));
    return MonoInt16Wav::write(target, *samples, kSampleRate, faultHook);
}

} // namespace velmora
