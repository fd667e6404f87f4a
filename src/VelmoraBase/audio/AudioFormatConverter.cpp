#include "VelmoraBase/audio/AudioFormatConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

bool usable(const AudioFormat& f)
{
    return f.hasUsableRateAndChannels() && f.commonFormat != AudioCommonFormat::otherFormat;
}

Error converterError(int code, const QString& what)
{
    return Error(AudioFormatConverter::kErrorDomain, code, LocalizedText::same(what));
}

void storeSample(char* dst, AudioCommonFormat kind, double v)
{
    switch (kind) {
    case AudioCommonFormat::pcmFormatFloat32: {
        const float f = float(v);
        std::memcpy(dst, &f, 4);
        break;
    }
    case AudioCommonFormat::pcmFormatFloat64:
        std::memcpy(dst, &v, 8);
        break;
    case AudioCommonFormat::pcmFormatInt16: {
        const qint16 s = qint16(std::clamp(std::lround(v * 32768.0), -32768L, 32767L));
        std::memcpy(dst, &s, 2);
        break;
    }
    case AudioCommonFormat::pcmFormatInt32: {
        const qint32 s = qint32(std::clamp(std::llround(v * 2147483648.0), -2147483648LL, 2147483647LL));
        std::memcpy(dst, &s, 4);
        break;
    }
    case AudioCommonFormat::otherFormat:
        break;
    }
}

} // namespace

AudioFormatConverter::AudioFormatConverter(AudioFormat input, AudioFormat output, void* resampler)
    : m_input(input), m_output(output), m_resampler(resampler)
{
}

AudioFormatConverter::~AudioFormatConverter()
{
    if (m_resampler)
        soxr_delete(static_cast<soxr_t>(m_resampler));
}

std::unique_ptr<AudioFormatConverter> AudioFormatConverter::create(
    const AudioFormat& input, const AudioFormat& output)
{
    if (!usable(input) || !usable(output))
        return nullptr;
    void* resampler = nullptr;
    if (input.sampleRate != output.sampleRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_t soxr = soxr_create(
            input.sampleRate, output.sampleRate, output.channelCount, &error, &io, &quality, nullptr);
        if (error || !soxr)
            return nullptr;
        resampler = soxr;
    }
    return std::unique_ptr<AudioFormatConverter>(new AudioFormatConverter(input, output, resampler));
}

Result<AudioPcmBuffer> AudioFormatConverter::convert(const AudioPcmBuffer& buffer)
{
    if (buffer.format() != m_input)
        return std::unexpected(
            converterError(1, QStringLiteral("buffer is not in the converter's input format")));
    const quint32 frames = buffer.frameLength();
    const quint32 inCh = m_input.channelCount;
    const quint32 outCh = m_output.channelCount;
    std::vector<float> mapped(size_t(frames) * outCh);
    for (quint32 f = 0; f < frames; ++f) {
        for (quint32 c = 0; c < outCh; ++c) {
            double v;
            if (inCh == 1) {
                v = buffer.sample(0, f);
            } else if (outCh < inCh) {
                // Mix down: the output channels share the input channels out
                // evenly (stereo to mono is the average of both).
                const quint32 first = c * inCh / outCh;
                const quint32 last = (c + 1) * inCh / outCh;
                double sum = 0;
                for (quint32 i = first; i < last; ++i)
                    sum += buffer.sample(i, f);
                v = sum / double(last - first);
            } else {
                v = c < inCh ? buffer.sample(c, f) : 0.0;
            }
            mapped[size_t(f) * outCh + c] = float(v);
        }
    }
    if (!m_resampler)
        return package(mapped, frames);
    return resample(mapped, frames, false);
}

Result<AudioPcmBuffer> AudioFormatConverter::drain()
{
    if (!m_resampler)
        return package({}, 0);
    return resample({}, 0, true);
}

Result<AudioPcmBuffer> AudioFormatConverter::resample(
    const std::vector<float>& interleaved, quint32 frames, bool last)
{
    auto* soxr = static_cast<soxr_t>(m_resampler);
    const quint32 outCh = m_output.channelCount;
    std::vector<float> out;
    const double ratio = m_output.sampleRate / m_input.sampleRate;
    size_t capacity = size_t(std::ceil(double(frames) * ratio)) + 4096;
    std::vector<float> chunk(capacity * outCh);
    size_t consumed = 0;
    bool finishing = last;
    for (int guard = 0; guard < 1024; ++guard) {
        size_t idone = 0;
        size_t odone = 0;
        const float* in = nullptr;
        size_t ilen = 0;
        if (!finishing) {
            in = interleaved.data() + consumed * outCh;
            ilen = frames - consumed;
        }
        // A null input tells soxr the stream has ended.
        const soxr_error_t error
            = soxr_process(soxr, finishing ? nullptr : in, ilen, &idone, chunk.data(), capacity, &odone);
        if (error)
            return std::unexpected(converterError(2, QString::fromUtf8(error)));
        consumed += idone;
        out.insert(out.end(), chunk.begin(), chunk.begin() + qsizetype(odone * outCh));
        if (!finishing && consumed >= frames && odone < capacity)
            break;
        if (finishing && odone == 0)
            break;
    }
    return package(out, quint32(out.size() / std::max<quint32>(outCh, 1)));
}

AudioPcmBuffer AudioFormatConverter::package(const std::vector<float>& interleaved, quint32 frames) const
{
    AudioPcmBuffer result = *AudioPcmBuffer::make(m_output, frames);
    const quint32 outCh = m_output.channelCount;
    const size_t bytes = size_t(AudioFormat::bytesPerSample(m_output.commonFormat));
    const AudioCommonFormat kind = m_output.commonFormat;
    // The planes are taken once: asking for one detaches it, which costs more
    // than the store itself when done per sample.
    std::vector<char*> planes;
    for (quint32 c = 0; c < (m_output.interleaved ? 1 : outCh); ++c)
        planes.push_back(result.mutableData(c).data());
    const float* in = interleaved.data();
    if (m_output.interleaved) {
        char* out = planes.front();
        const size_t samples = size_t(frames) * outCh;
        for (size_t i = 0; i < samples; ++i)
            storeSample(out + i * bytes, kind, in[i]);
    } else {
        for (quint32 f = 0; f < frames; ++f) {
            for (quint32 c = 0; c < outCh; ++c)
                storeSample(planes[c] + size_t(f) * bytes, kind, in[size_t(f) * outCh + c]);
        }
    }
    return result;
}

} // namespace velmora
