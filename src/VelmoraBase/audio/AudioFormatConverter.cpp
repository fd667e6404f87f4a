/*
 * Turns each input buffer into interleaved floats that already have the output's channel count,
 * passes them through a soxr stream when the two rates differ, and stores the result in the
 * output's sample kind and layout. convert() maps the channels, resample() changes the rate and
 * package() does the final store, so soxr only sees output channels. The soxr handle is the one
 * piece of state that changes between calls: buffers must arrive in stream order, with drain()
 * after the last of them. When the rates agree nothing is held back and each call stands alone.
 */
#include "VelmoraBase/audio/AudioFormatConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace velmora {

namespace {

bool usable(const AudioFormat& f)
{
    // otherFormat is refused here because withSampleType() has no C++ type for it, and because
    // package() takes the result of AudioPcmBuffer::make without testing it.
    return f.hasUsableRateAndChannels() && f.commonFormat != AudioCommonFormat::otherFormat;
}

// Codes in use: 1 for a buffer in the wrong format, 2 for a soxr failure, 3 for a buffer with
// fewer bytes than its frames need.
Error converterError(int code, const QString& what)
{
    return Error(AudioFormatConverter::kErrorDomain, code, LocalizedText::same(what));
}

// Sample `index` of raw data of kind T as a real number in [-1, 1] (integers
// × 2^-15 / 2^-31), as AudioPcmBuffer::sample reads it.
template <typename T> double unitSample(const char* data, size_t index)
{
    T v;
    // Copied out byte by byte because a char buffer promises no alignment for T, and reading it
    // through a T pointer would break the aliasing rules.
    std::memcpy(&v, data + index * sizeof(T), sizeof(T));
    if constexpr (std::is_same_v<T, qint16>)
        return double(v) / 32768.0;
    else if constexpr (std::is_same_v<T, qint32>)
        return double(v) / 2147483648.0;
    else
        return double(v);
}

// clamp(lround(v × 32768)) without the library call or a branch on the
// sign, which cost more than the rest of a conversion to 16 bits. Within the
// clamp a float × 32768 has far fewer significant bits than a double, so
// adding a signed half is exact and truncating it rounds halves away from
// zero, as lround does.
qint16 toInt16(double v)
{
    double x = v * 32768.0;
    x = x > -32768.0 ? x : -32768.0; // NaN too, which lround leaves at its most negative value
    x = x < 32767.0 ? x : 32767.0;
    // Full scale is lopsided: 1.0 becomes 32768, is clamped to 32767, and 32767.5 truncates to
    // 32767, while -1.0 becomes -32768.5 and truncates to -32768.
    return qint16(int(x + std::copysign(0.5, x)));
}

template <typename T> void storeAs(char* dst, double v)
{
    if constexpr (std::is_same_v<T, qint16>) {
        const qint16 s = toInt16(v);
        std::memcpy(dst, &s, 2);
    } else if constexpr (std::is_same_v<T, qint32>) {
        // Rounding is done in 64 bits and clamped before the narrowing: 1.0 gives 2147483648, one
        // more than a qint32 holds, and is stored as 2147483647.
        const qint32 s = qint32(std::clamp(std::llround(v * 2147483648.0), -2147483648LL, 2147483647LL));
        std::memcpy(dst, &s, 4);
    } else {
        // Float kinds are not clamped, so a sample beyond full scale, say 1.2, keeps its value.
        const T f = T(v);
        std::memcpy(dst, &f, sizeof(T));
    }
}

// Calls `body` with a value of the C++ type of `kind`; false for otherFormat.
template <typename Body> bool withSampleType(AudioCommonFormat kind, Body&& body)
{
    switch (kind) {
    case AudioCommonFormat::pcmFormatFloat32:
        // The value passed is a dummy; a generic lambda deduces T from its type, so the choice of
        // kind is made once per buffer and not once per sample.
        body(float {});
        return true;
    case AudioCommonFormat::pcmFormatFloat64:
        body(double {});
        return true;
    case AudioCommonFormat::pcmFormatInt16:
        body(qint16 {});
        return true;
    case AudioCommonFormat::pcmFormatInt32:
        body(qint32 {});
        return true;
    case AudioCommonFormat::otherFormat:
        break;
    }
    return false;
}

// Whether every data buffer of `buffer` holds its frames.
bool holdsItsFrames(const AudioPcmBuffer& buffer)
{
    const AudioFormat& format = buffer.format();
    // convert() reads frameLength() frames through bare pointers, so the number of data buffers
    // and the size of each must both be checked first. mutableData() lets a caller resize the
    // bytes without frameLength() following.
    if (buffer.bufferCount() != format.bufferCount())
        return false;
    const qsizetype bytes = qsizetype(buffer.frameLength()) * format.bytesPerFrame();
    for (quint32 i = 0; i < buffer.bufferCount(); ++i) {
        if (buffer.data(i).size() < bytes)
            return false;
    }
    return true;
}

} // namespace

AudioFormatConverter::AudioFormatConverter(AudioFormat input, AudioFormat output, void* resampler)
    : m_input(input), m_output(output), m_resampler(resampler)
{
}

AudioFormatConverter::~AudioFormatConverter()
{
    // The converter owns the handle, which is why copying is deleted: two copies would free it
    // twice.
    if (m_resampler)
        soxr_delete(static_cast<soxr_t>(m_resampler));
}

std::unique_ptr<AudioFormatConverter> AudioFormatConverter::create(
    const AudioFormat& input, const AudioFormat& output)
{
    if (!usable(input) || !usable(output))
        return nullptr;
    void* resampler = nullptr;
    // Equal rates leave the handle null, and convert() and drain() take that as the sign to skip
    // resampling.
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
    // std::make_unique cannot reach the private constructor, hence the plain new.
    return std::unique_ptr<AudioFormatConverter>(new AudioFormatConverter(input, output, resampler));
}

Result<AudioPcmBuffer> AudioFormatConverter::convert(const AudioPcmBuffer& buffer)
{
    if (buffer.format() != m_input)
        return std::unexpected(
            converterError(1, QStringLiteral("buffer is not in the converter's input format")));
    // An empty buffer is let through without this check, as none of its bytes are read.
    if (buffer.frameLength() > 0 && !holdsItsFrames(buffer))
        return std::unexpected(converterError(3, QStringLiteral("buffer is shorter than its frames")));
    const quint32 frames = buffer.frameLength();
    const quint32 inCh = m_input.channelCount;
    const quint32 outCh = m_output.channelCount;
    std::vector<float> mapped(size_t(frames) * outCh);
    if (frames > 0) {
        withSampleType(m_input.commonFormat, [&]<typename T>(T) {
            // Sample (c, f) is at planes[c] + f × step samples.
            std::vector<const char*> planes(inCh);
            size_t step = 1;
            for (quint32 c = 0; c < inCh; ++c) {
                // Interleaved channel c starts c samples into the single buffer and advances by
                // the channel count: in stereo, channel 1 of frame 3 is sample 1 + 3 × 2 = 7.
                // Otherwise each channel has its own buffer and a step of 1.
                planes[c] = m_input.interleaved ? buffer.data(0).constData() + c * sizeof(T)
                                                : buffer.data(c).constData();
            }
            if (m_input.interleaved)
                step = inCh;
            const auto at = [&](quint32 c, quint32 f) { return unitSample<T>(planes[c], size_t(f) * step); };
            float* out = mapped.data();
            if (inCh == 1) {
                for (quint32 f = 0; f < frames; ++f) {
                    const float v = float(at(0, f));
                    for (quint32 c = 0; c < outCh; ++c)
                        *out++ = v;
                }
                return;
            }
            for (quint32 f = 0; f < frames; ++f) {
                for (quint32 c = 0; c < outCh; ++c) {
                    double v;
                    if (outCh < inCh) {
                        // Mix down: the output channels share the input
                        // channels out evenly (stereo to mono is the average
                        // of both).
                        const quint32 first = c * inCh / outCh;
                        // Six channels to four gives the groups {0}, {1, 2}, {3} and {4, 5}. With
                        // fewer outputs than inputs each group has at least one channel, so the
                        // division below is never by zero.
                        const quint32 last = (c + 1) * inCh / outCh;
                        double sum = 0;
                        for (quint32 i = first; i < last; ++i)
                            sum += at(i, f);
                        v = sum / double(last - first);
                    } else {
                        // Mono has returned above, so this copies channels by index and fills the
                        // surplus with silence: stereo to four channels leaves channels 2 and 3 at
                        // zero.
                        v = c < inCh ? at(c, f) : 0.0;
                    }
                    *out++ = float(v);
                }
            }
        });
    }
    if (!m_resampler)
        return package(mapped, frames);
    return resample(mapped, frames, false);
}

Result<AudioPcmBuffer> AudioFormatConverter::drain()
{
    // Without a resampler nothing was held, so the answer is an empty buffer in the output format.
    if (!m_resampler)
        return package({}, 0);
    // This ends the soxr stream, and the class never restarts it, so no convert() may follow.
    return resample({}, 0, true);
}

Result<AudioPcmBuffer> AudioFormatConverter::resample(
    const std::vector<float>& interleaved, quint32 frames, bool last)
{
    auto* soxr = static_cast<soxr_t>(m_resampler);
    const quint32 outCh = m_output.channelCount;
    std::vector<float> out;
    const double ratio = m_output.sampleRate / m_input.sampleRate;
    // Room for the expected frames plus slack for those soxr held from earlier calls: 4800 frames
    // from 48000 to 16000 Hz give 1600 + 4096 = 5696. When draining, the slack is the whole chunk.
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
        // soxr may take only part of the input, so the next round goes on from the first frame it
        // left.
        consumed += idone;
        out.insert(out.end(), chunk.begin(), chunk.begin() + qsizetype(odone * outCh));
        // A full chunk may mean more output is waiting, so the loop stops only when the input is
        // used up and the chunk has room left.
        if (!finishing && consumed >= frames && odone < capacity)
            break;
        // While flushing, a round that yields nothing shows that soxr is empty.
        if (finishing && odone == 0)
            break;
    }
    return package(out, quint32(out.size() / std::max<quint32>(outCh, 1)));
}

AudioPcmBuffer AudioFormatConverter::package(const std::vector<float>& interleaved, quint32 frames) const
{
    // make() fails only for a format without a sample kind or channel, and create() has already
    // refused those, so the result can be used directly.
    AudioPcmBuffer result = *AudioPcmBuffer::make(m_output, frames);
    const quint32 outCh = m_output.channelCount;
    // The planes are taken once: asking for one detaches it, which costs more
    // than the store itself when done per sample.
    std::vector<char*> planes;
    for (quint32 c = 0; c < (m_output.interleaved ? 1 : outCh); ++c)
        planes.push_back(result.mutableData(c).data());
    const float* in = interleaved.data();
    withSampleType(m_output.commonFormat, [&]<typename T>(T) {
        if (m_output.interleaved) {
            char* out = planes.front();
            const size_t samples = size_t(frames) * outCh;
            for (size_t i = 0; i < samples; ++i)
                storeAs<T>(out + i * sizeof(T), in[i]);
        } else {
            for (quint32 f = 0; f < frames; ++f) {
                for (quint32 c = 0; c < outCh; ++c)
                    storeAs<T>(planes[c] + size_t(f) * sizeof(T), in[size_t(f) * outCh + c]);
            }
        }
    });
    return result;
}

} // namespace velmora
