/*
 * Computes how long a decode may run from the audio's length, reads that length from a WAVE
 * header, and recognises progress lines. overallBound() falls back to the byte count when no
 * usable length is given.
 */
#include "VelmoraTrovik/engines/whisper/WhisperDecodeLimits.h"

#include <algorithm>
#include <cctype>

namespace velmora {

Clock::Duration WhisperDecodeLimits::overallBound(std::optional<double> audioMilliseconds, qint64 audioBytes)
{
    // A length of zero or less counts as unknown. 4200 ms gives 10 minutes plus 252 s; 320000
    // bytes count as 10000 ms and give 20 minutes.
    const double milliseconds = audioMilliseconds && *audioMilliseconds > 0
        ? *audioMilliseconds
        : double(std::max<qint64>(audioBytes, 0)) / double(kBytesPerAudioMillisecond);
    return kOverallFloor + decodeAllowance(milliseconds);
}

Clock::Duration WhisperDecodeLimits::decodeAllowance(double audioMilliseconds)
{
    // Seconds per second is a plain ratio, so it applies to milliseconds unchanged.
    const auto decoding
        = std::chrono::duration<double, std::milli>(std::max(audioMilliseconds, 0.0) * kOverallPerAudioSecond);
    return std::chrono::ceil<Clock::Duration>(decoding);
}

namespace {
quint32 littleEndian32(QByteArrayView bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}
} // namespace

std::optional<double> WhisperDecodeLimits::wavMilliseconds(QByteArrayView wav)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.sliced(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<quint32> bytesPerSecond;
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const QByteArrayView id = wav.sliced(at, 4);
        const qint64 size = littleEndian32(wav, at + 4);
        // The byte rate sits 8 bytes into the chunk's body, hence the 12 bytes needed.
        if (id == "fmt " && size >= 16 && at + 8 + 12 <= wav.size())
            bytesPerSecond = littleEndian32(wav, at + 8 + 8);
        if (id == "data") {
            // "fmt " must come before "data".
            if (!bytesPerSecond || *bytesPerSecond == 0)
                return std::nullopt;
            // A stream's header may not know its length yet: what is there counts.
            const qint64 held = std::min<qint64>(size, wav.size() - (at + 8));
            return double(held) * 1000.0 / double(*bytesPerSecond);
        }
        // Chunks are padded to even length: size 5 advances 14 bytes.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

bool WhisperDecodeLimits::isProgressLine(QByteArrayView line)
{
    // whisper-cli and whisper-server print it alike: "%s: progress = %3d%%".
    static constexpr QByteArrayView kMark = ": progress = ";
    const qsizetype at = line.indexOf(kMark);
    // Some text must precede the mark.
    if (at <= 0)
        return false;
    QByteArrayView rest = line.sliced(at + kMark.size()).trimmed();
    if (!rest.endsWith('%'))
        return false;
    rest.chop(1);
    // all_of() is true for nothing, so a bare "%" needs the empty check.
    return !rest.isEmpty()
        && std::all_of(rest.begin(), rest.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

} // namespace velmora
