/*
 * Measures a segment's WAVE file and checks recognised text, with no state kept between calls. The
 * loudness path probes windows of the file for their mean amplitude and turns to finer frame
 * levels only when that is too low to tell speech. The text checks first reduce the text to its
 * core scalars and then look for repetition. The split scans the middle of the file for its
 * quietest frame and copies the two sides into new files. Measuring functions turn a failure into
 * an empty or unreadable result, while the split returns the error.
 */
#include "VelmoraTrovik/longsession/LongSessionSegmentSpeechGate.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/FrameLevels.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraBase/audio/WavFileReader.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/engines/DecoderLoopText.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace velmora {

namespace {

using Gate = LongSessionSegmentSpeechGate;

// Counts whole code points and not UTF-16 units, so a character outside the basic plane counts
// once in the length and ratio checks.
std::vector<char32_t> coreScalars(QStringView text)
{
    std::vector<char32_t> core;
    // An upper bound: each scalar takes at least one UTF-16 unit.
    core.reserve(size_t(text.size()));
    UnicodeProperties::forEachScalar(text, [&](char32_t c) {
        if (!Gate::isPunctuationOrWhitespace(c))
            core.push_back(c);
        return true;
    });
    return core;
}

// The mean absolute sample of each channel over the first `frames` frames,
// summed over the channels and divided by their count.
std::optional<float> meanAmplitude(const AudioPcmBuffer& buffer, qint64 frames)
{
    const AudioFormat& format = buffer.format();
    const quint32 channels = format.channelCount;
    if (frames <= 0 || channels == 0 || buffer.bufferCount() == 0)
        return std::nullopt;
    // The caller may ask for more frames than the buffer holds. Both callers turn away an empty
    // buffer first, so the division by `frames` below never meets zero.
    frames = std::min<qint64>(frames, buffer.frameLength());
    const bool isFloat = format.commonFormat == AudioCommonFormat::pcmFormatFloat32;
    const bool isInt16 = format.commonFormat == AudioCommonFormat::pcmFormatInt16;
    // Other sample formats give none. audioActivity() then reports the file as unreadable, and the
    // split passes over the frame.
    if (!isFloat && !isInt16)
        return std::nullopt;
    double total = 0;
    for (quint32 c = 0; c < channels; ++c) {
        // Interleaved audio keeps all channels in buffer 0: with two channels, frame 3 of channel
        // 1 is sample 1 + 3 × 2 = 7. Otherwise each channel has its own buffer and the index is
        // the frame number.
        const char* data = buffer.data(format.interleaved ? 0 : c).constData();
        const size_t stride = format.interleaved ? channels : 1;
        const size_t first = format.interleaved ? c : 0;
        double sum = 0;
        for (qint64 f = 0; f < frames; ++f) {
            const size_t index = first + size_t(f) * stride;
            if (isFloat) {
                float v;
                // memcpy reads the sample without relying on the alignment of the byte pointer.
                std::memcpy(&v, data + index * 4, 4);
                sum += std::fabs(v);
            } else {
                qint16 v;
                std::memcpy(&v, data + index * 2, 2);
                // Scales 16-bit samples to the float range, so one threshold serves both formats:
                // 16384 becomes 0.5 and -32768 becomes 1.0.
                sum += std::abs(int(v)) / 32768.0;
            }
        }
        total += sum / double(frames);
    }
    // A silent channel pulls the figure down: means of 0.02 and 0 give 0.01, which still reaches
    // the speech threshold of 0.008, but 0.012 and 0 give 0.006, which does not.
    return float(total / double(channels));
}

// Copies `frameCount` frames from `startFrame` of the open source into a new
// file `name` in the folder `dirFd`.
Result<void> writePCMFrameRange(WavFileReader& source, const AudioFormat& format, qint64 startFrame,
    qint64 frameCount, int dirFd, const QString& name, const QString& path)
{
    if (frameCount < 1)
        return std::unexpected(FileError::make(FileErrorCode::NSFileReadCorruptFileError, path));
    // Allocated before the file is created, so that a failure here leaves nothing on disk.
    auto buffer = AudioPcmBuffer::make(format, Gate::kCopyBufferFrames);
    if (!buffer)
        return std::unexpected(FileError::make(FileErrorCode::NSFileWriteUnknownError, path));
    auto fd = PosixFile::createExclusive(dirFd, name, 0600, path);
    if (!fd)
        return std::unexpected(fd.error());
    // release() passes the descriptor on to the WavFile, so `fd` no longer owns it from here.
    auto file = WavFile::create(fd->release(), path, format);
    if (!file)
        return std::unexpected(file.error());
    // The shared reader stands wherever the energy scan or the previous half left it, so each copy
    // must seek for itself.
    if (auto sought = source.seek(startFrame); !sought)
        return std::unexpected(sought.error());
    qint64 remaining = frameCount;
    while (remaining > 0) {
        // At most 65536, so the cast cannot cut anything off; 100000 frames are copied as 65536
        // and then 34464.
        const quint32 wanted = quint32(std::min<qint64>(remaining, Gate::kCopyBufferFrames));
        if (auto read = source.read(*buffer, wanted); !read)
            return std::unexpected(read.error());
        // A short read is fine and the loop goes on, but an empty one with frames still owed would
        // repeat forever, so it ends as a corrupt source.
        if (buffer->frameLength() == 0)
            return std::unexpected(FileError::make(FileErrorCode::NSFileReadCorruptFileError, path));
        if (auto written = (*file)->write(*buffer); !written)
            return std::unexpected(written.error());
        remaining -= buffer->frameLength();
    }
    // The result of closing is the result of the copy: a half that could not be finished must not
    // be handed out.
    return (*file)->close();
}

} // namespace

bool LongSessionSegmentSpeechGate::isPunctuationOrWhitespace(char32_t c)
{
    return DecoderLoopText::isPunctuationOrWhitespace(c);
}

LongSessionSegmentSpeechGate::AudioActivity LongSessionSegmentSpeechGate::audioActivity(
    const QString& wavPath)
{
    auto reader = WavFileReader::open(wavPath);
    if (!reader)
        return {};
    const AudioFormat format = (*reader)->processingFormat();
    const qint64 length = (*reader)->length();
    // A file that opens but holds no frames is silence (0.0), unlike the empty result above, which
    // means unreadable and counts as speech.
    if (length < 1)
        return { 0.0f };
    // Half a second in frames, 8000 at 16 kHz, and at least one so that the stepping below moves
    // forward.
    const qint64 window = std::max<qint64>(1, qint64(format.sampleRate * kProbeWindowSeconds));
    if (window > qint64(std::numeric_limits<quint32>::max()))
        return {};
    auto buffer = AudioPcmBuffer::make(format, quint32(window));
    if (!buffer)
        return {};

    std::vector<qint64> starts;
    if (double(length) > format.sampleRate * kSampledProbesAboveSeconds) {
        // The first probe starts at 0 and the last one ends with the file. For 20 s at 16 kHz the
        // length is 320000 and the span 312000, so probe 1 starts at 28363 and probe 11 at 312000.
        // Multiplying before dividing makes the last start exact.
        const qint64 span = std::max<qint64>(0, length - window);
        for (qint64 i = 0; i < kSampledProbes; ++i)
            starts.push_back(i * span / (kSampledProbes - 1));
    } else {
        for (qint64 start = 0; start < length; start += window)
            starts.push_back(start);
    }

    float peak = 0;
    for (const qint64 start : starts) {
        if (!(*reader)->seek(start))
            return {};
        // The last window of a file probed from end to end may be shorter than the others, hence
        // the minimum.
        if (!(*reader)->read(*buffer, quint32(std::min(length - start, window))))
            return {};
        // The data ended before the stated length; the peak found so far stands.
        if (buffer->frameLength() == 0)
            return { peak };
        if (format.channelCount == 0)
            continue;
        const std::optional<float> mean = meanAmplitude(*buffer, buffer->frameLength());
        if (!mean)
            return {};
        peak = std::max(peak, *mean);
        // Stopping here means the returned peak is enough to tell speech but need not be the
        // largest in the file.
        if (peak >= kSpeechAmplitudeThreshold)
            return { peak };
    }
    return { peak };
}

LongSessionSegmentSpeechGate::SpeechEvidence LongSessionSegmentSpeechGate::speechEvidence(
    const QString& wavPath)
{
    SpeechEvidence evidence;
    evidence.activity = audioActivity(wavPath);
    // Must come before the hasSpeech() test, which is also true for a missing peak and would leave
    // `readable` set.
    if (!evidence.activity.peakMeanAmplitude) {
        evidence.readable = false;
        return evidence;
    }
    // The frame figures stay unset and speechLikeSeconds stays 0; holdsSpeech() is already true
    // through the activity.
    if (evidence.activity.hasSpeech())
        return evidence;
    const std::optional<FrameLevels> levels = FrameLevels::read(wavPath, kSpeechFrameSeconds);
    // The amplitude was measured but the frames were not, so silence is unproven. Marking the file
    // unreadable makes holdsSpeech() true.
    if (!levels) {
        evidence.readable = false;
        return evidence;
    }
    evidence.quietDbfs = levels->quiet();
    evidence.loudestFrameDbfs = levels->loudest();
    evidence.speechLikeSeconds = levels->speechLikeSeconds();
    return evidence;
}

std::optional<double> LongSessionSegmentSpeechGate::wavDurationSeconds(const QString& wavPath)
{
    auto reader = WavFileReader::open(wavPath);
    if (!reader)
        return std::nullopt;
    const double rate = (*reader)->processingFormat().sampleRate;
    const qint64 length = (*reader)->length();
    // Written as a negation so that a NaN rate is refused as well. An infinite rate passes, gives
    // 0 seconds and is caught below.
    if (!(rate > 0) || length <= 0)
        return std::nullopt;
    const double seconds = double(length) / rate;
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    return seconds;
}

std::optional<int> LongSessionSegmentSpeechGate::liveSegmentMaxTokens(const QString& wavPath)
{
    const std::optional<double> seconds = wavDurationSeconds(wavPath);
    if (!seconds)
        return std::nullopt;
    // 5 s give 140 + 128 = 268 tokens; 3 s give 84 + 128 = 212, raised to 256; from 288 s on the
    // result stays at 8192. Clamping as a double comes before the cast, so a huge duration cannot
    // overflow the int.
    const double budget = std::ceil(*seconds * kTokensPerSecond) + kTokenAllowance;
    return int(std::clamp(budget, double(kMinimumTokens), double(kMaximumTokens)));
}

bool LongSessionSegmentSpeechGate::isSingleCharacterDecoderLoop(
    QStringView text, int minCoreCount, double dominantRatio)
{
    return DecoderLoopText::isSingleCharacterDecoderLoop(text, minCoreCount, dominantRatio);
}

bool LongSessionSegmentSpeechGate::isConsecutivePhraseDecoderLoop(
    QStringView text, int minUnitCount, int minRepeats, double minCoverage)
{
    constexpr qint64 kLongestUnit = 160;
    const std::vector<char32_t> core = coreScalars(text);
    const qint64 n = qint64(core.size());
    const qint64 unitMin = minUnitCount;
    const qint64 repeats = minRepeats;
    // The factors are widened to 64 bits before this product, so large arguments do not overflow
    // an int.
    if (unitMin < 1 || repeats < 1 || n < unitMin * repeats)
        return false;
    // A unit longer than this could not fit into the text `repeats` times.
    qint64 longest = n / repeats;
    if (longest >= kLongestUnit) {
        longest = kLongestUnit;
        if (unitMin > kLongestUnit)
            return false;
    }
    // Tries each unit length on the end of the text and walks backwards while the blocks match.
    // For "xyabcabcabc" with a unit of 3 and 3 repeats, "abc" matches at 5 and at 2, which makes 3
    // copies covering 9 of 11 scalars, about 0.82. Repetition followed by other text is not found,
    // since the unit is taken from the very end.
    for (qint64 length = unitMin; length <= longest; ++length) {
        const auto unit = core.end() - length;
        qint64 copies = 1;
        for (qint64 blockEnd = n - length; blockEnd >= length; blockEnd -= length) {
            if (!std::equal(unit, core.end(), core.begin() + (blockEnd - length)))
                break;
            ++copies;
        }
        // Too little coverage does not end the search: a longer unit may still cover more.
        if (copies >= repeats && double(length * copies) / double(n) >= minCoverage)
            return true;
    }
    return false;
}

bool LongSessionSegmentSpeechGate::isSafeStreamingPreview(QStringView text)
{
    // The phrase check needs at least 6 × 3 = 18 core scalars, so a shorter preview is judged by
    // its length and the single-character check alone.
    return coreScalars(text).size() >= 4 && !isSingleCharacterDecoderLoop(text, 4, 0.8)
        && !isConsecutivePhraseDecoderLoop(text, 6, 3, 0.45);
}

Result<std::optional<LongSessionSegmentSpeechGate::Halves>>
LongSessionSegmentSpeechGate::bisectLiveSegmentAtLowEnergy(
    const QString& wavPath, const QString& temporaryDirectory, GateFileManager& files)
{
    auto reader = WavFileReader::open(wavPath);
    if (!reader)
        return std::unexpected(reader.error());
    WavFileReader& source = **reader;
    const AudioFormat format = source.processingFormat();
    const double s = format.sampleRate;
    const qint64 t = source.length();
    if (!(s > 0) || t <= 0 || double(t) / s < kShortestBisectableSeconds)
        return std::optional<Halves>();
    const qint64 second = std::max<qint64>(1, std::llround(s));
    // Guarantees second <= t - second, on which the clamping of the cut below relies. It matters
    // at very low rates, where a second is rounded to whole frames.
    if (t < 2 * second)
        return std::optional<Halves>();

    // For 4 s at 16 kHz the search runs from 22400 to 41600. For 2.4 s (38400 frames) the
    // one-second rule is the tighter one and it runs from 16000 to 22400.
    const qint64 a = std::max<qint64>(std::llround(kCutSearchFrom * double(t)), second);
    const qint64 b = std::min<qint64>(t - second, std::llround(kCutSearchTo * double(t)));
    // The middle is the fallback: it stands when the range holds no whole frame, the buffer cannot
    // be made or no frame can be measured.
    qint64 cut = std::min(t - second, std::max(t / 2, second));
    const qint64 frame = std::max<qint64>(1, std::llround(s * kEnergyFrameSeconds));
    if (b - a >= frame && frame <= qint64(std::numeric_limits<quint32>::max())) {
        if (auto buffer = AudioPcmBuffer::make(format, quint32(frame))) {
            float lowest = std::numeric_limits<float>::max();
            for (qint64 x = a; x + frame <= b; x += frame) {
                if (auto sought = source.seek(x); !sought)
                    return std::unexpected(sought.error());
                if (auto read = source.read(*buffer, quint32(frame)); !read)
                    return std::unexpected(read.error());
                const qint64 got = buffer->frameLength();
                // The source ended early; the best cut found so far is kept.
                if (got == 0)
                    break;
                const std::optional<float> mean = meanAmplitude(*buffer, got);
                // Strictly lower: ties keep the earliest frame.
                if (mean && *mean < lowest) {
                    lowest = *mean;
                    // Cuts in the middle of the quiet frame, away from the sound on either side: a
                    // frame of 800 found at 30400 gives 30800.
                    cut = std::min(t - second, std::max(second, x + got / 2));
                }
            }
        }
    }

    auto folder = PosixFile::openDirectory(temporaryDirectory);
    if (!folder)
        return std::unexpected(folder.error());
    const QString stem = QStringLiteral("velmora-long-bisect-") + UuidText::format(QUuid::createUuid());
    const QString leftName = stem + QStringLiteral("-L.wav");
    const QString rightName = stem + QStringLiteral("-R.wav");
    const Halves halves { PosixFile::join(temporaryDirectory, leftName),
        PosixFile::join(temporaryDirectory, rightName) };

    // The ranges are [0, cut) and [cut, t), so no frame is lost or doubled. The right half is
    // attempted only once the left one is complete.
    auto written = writePCMFrameRange(source, format, 0, cut, folder->get(), leftName, halves.left);
    if (written)
        written = writePCMFrameRange(source, format, cut, t - cut, folder->get(), rightName, halves.right);
    if (!written) {
        // Neither half may stay behind a failure; the gate leaves its receipts.
        (void)ExecuteSafetyGate::removePermanently(halves.left, files, temporaryDirectory);
        (void)ExecuteSafetyGate::removePermanently(halves.right, files, temporaryDirectory);
        return std::unexpected(written.error());
    }
    return std::optional<Halves>(halves);
}

} // namespace velmora
