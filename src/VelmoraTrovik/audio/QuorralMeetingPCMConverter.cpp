/*
 * Turns buffers into mono float samples, either by copying the first channel when the format
 * already matches or through a resampler created on first need. convert() keeps a running total of
 * frames due and frames handed out, and finish() uses the difference to trim the resampler's tail.
 */
#include "VelmoraTrovik/audio/QuorralMeetingPCMConverter.h"

#include "VelmoraBase/audio/AudioFormatConverter.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

constexpr quint32 kTailCapacity = 4800;

// The first channel of a float32 buffer, or none when its data is short.
std::expected<std::vector<float>, MeetingAudioFailure> firstChannel(const AudioPcmBuffer& buffer)
{
    const AudioFormat& f = buffer.format();
    if (f.commonFormat != AudioCommonFormat::pcmFormatFloat32 || buffer.bufferCount() == 0)
        return std::unexpected(MeetingAudioFailure::conversion);
    const quint32 frames = buffer.frameLength();
    // In interleaved stereo frame i starts at float 2i; otherwise the first channel has a data
    // block to itself.
    const size_t stride = f.interleaved ? std::max<quint32>(f.channelCount, 1) : 1;
    const QByteArray& data = buffer.data(0);
    if (size_t(data.size()) < size_t(frames) * stride * sizeof(float))
        return std::unexpected(MeetingAudioFailure::conversion);
    std::vector<float> out(frames);
    const char* base = data.constData();
    for (quint32 i = 0; i < frames; ++i)
        std::memcpy(&out[i], base + (size_t(i) * stride) * sizeof(float), sizeof(float));
    return out;
}

} // namespace

QuorralMeetingPCMConverter::QuorralMeetingPCMConverter(AudioFormat target)
    : m_format(target)
{
}

QuorralMeetingPCMConverter::~QuorralMeetingPCMConverter() = default;

std::expected<std::vector<float>, MeetingAudioFailure> QuorralMeetingPCMConverter::convert(const AudioPcmBuffer& buffer)
{
    // This path leaves the resampler and both counters alone, so a segment made only of such
    // buffers has an empty tail.
    if (buffer.format() == m_format)
        return firstChannel(buffer);
    // Replacing the resampler drops whatever it still held. The mixer avoids that by draining and
    // starting a new converter whenever the format changes.
    if (!m_converter || m_converter->inputFormat() != buffer.format()) {
        m_converter = AudioFormatConverter::create(buffer.format(), m_format);
        m_expectedFrames = 0;
        m_emittedFrames = 0;
        if (!m_converter)
            return std::unexpected(MeetingAudioFailure::conversion);
    }
    const double ratio = m_format.sampleRate / buffer.format().sampleRate;
    // Kept as a fraction: 441 frames at 44.1 kHz add 480, but 100 frames add about 108.84, and
    // rounding each buffer would add up.
    m_expectedFrames += ratio * double(buffer.frameLength());
    auto converted = m_converter->convert(buffer);
    if (!converted)
        return std::unexpected(MeetingAudioFailure::conversion);
    auto samples = firstChannel(*converted);
    if (samples)
        m_emittedFrames += qint64(samples->size());
    return samples;
}

std::expected<std::vector<float>, MeetingAudioFailure> QuorralMeetingPCMConverter::finish()
{
    if (!m_converter)
        return std::vector<float>();
    auto tail = m_converter->drain();
    m_converter.reset();
    if (!tail)
        return std::unexpected(MeetingAudioFailure::conversion);
    auto samples = firstChannel(*tail);
    if (!samples)
        return samples;
    // The resampler may hand out a little more than the input lasted; the
    // segment must not outgrow its input, or the next one would overlap it.
    const qint64 allowed = std::max<qint64>(0, qint64(std::llround(m_expectedFrames)) - m_emittedFrames);
    // With 4,800 frames due and 4,770 handed out, a tail of 50 is cut to 30.
    const size_t keep = size_t(std::min<qint64>({allowed, qint64(kTailCapacity), qint64(samples->size())}));
    samples->resize(keep);
    return samples;
}

} // namespace velmora
