#pragma once

// What the media reader's units share: the FFmpeg functions loaded at first
// use, the demuxer of an open file and one decoder's pass over its audio
// track. Only MediaReader*.cpp include this.
#include "VelmoraBase/audio/MediaReader.h"

#include "VelmoraBase/audio/AudioFormatConverter.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"

#include <QDir>
#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/version.h>
#include <libswresample/swresample.h>
#include <libswresample/version.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::media_reading {

using ErrorCode = MediaReader::ErrorCode;

// FFmpeg and the many codec libraries it brings are loaded when the first
// file is opened, not at the application's start: an idle application
// would otherwise hold them resident for a file import that may never
// come. The libraries of the major versions the build saw are asked for.
#define VELMORA_FFMPEG_FUNCTIONS(X)                                                                          \
    X(avformat, av_probe_input_buffer2)                                                                      \
    X(avformat, av_read_frame)                                                                               \
    X(avformat, av_seek_frame)                                                                               \
    X(avformat, avformat_alloc_context)                                                                      \
    X(avformat, avformat_close_input)                                                                        \
    X(avformat, avformat_find_stream_info)                                                                   \
    X(avformat, avformat_open_input)                                                                         \
    X(avformat, avio_closep)                                                                                 \
    X(avformat, avio_open2)                                                                                  \
    X(avcodec, av_packet_alloc)                                                                              \
    X(avcodec, av_packet_clone)                                                                              \
    X(avcodec, av_packet_free)                                                                               \
    X(avcodec, av_packet_get_side_data)                                                                      \
    X(avcodec, av_packet_new_side_data)                                                                      \
    X(avcodec, av_packet_unref)                                                                              \
    X(avcodec, avcodec_alloc_context3)                                                                       \
    X(avcodec, avcodec_find_decoder)                                                                         \
    X(avcodec, avcodec_free_context)                                                                         \
    X(avcodec, avcodec_get_name)                                                                             \
    X(avcodec, avcodec_open2)                                                                                \
    X(avcodec, avcodec_parameters_to_context)                                                                \
    X(avcodec, avcodec_receive_frame)                                                                        \
    X(avcodec, avcodec_send_packet)                                                                          \
    X(swresample, swr_alloc_set_opts2)                                                                       \
    X(swresample, swr_convert)                                                                               \
    X(swresample, swr_free)                                                                                  \
    X(swresample, swr_init)                                                                                  \
    X(avutil, av_channel_layout_default)                                                                     \
    X(avutil, av_channel_layout_uninit)                                                                      \
    X(avutil, av_dict_free)                                                                                  \
    X(avutil, av_dict_set)                                                                                   \
    X(avutil, av_frame_alloc)                                                                                \
    X(avutil, av_frame_free)                                                                                 \
    X(avutil, av_frame_unref)                                                                                \
    X(avutil, av_log_set_level)                                                                              \
    X(avutil, av_rescale_q)                                                                                  \
    X(avutil, av_strerror)

struct FFmpegLibrary {
#define VELMORA_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
    VELMORA_FFMPEG_FUNCTIONS(VELMORA_FFMPEG_MEMBER)
#undef VELMORA_FFMPEG_MEMBER
    // Why a library or a function could not be had; empty once loaded.
    QString failure;
};

// Loaded at the first call; `failure` says why not.
const FFmpegLibrary& ffmpeg();

// Decoding starts this far before a range, so that decoders that need what
// came before (MP3's bit reservoir, AAC and Opus priming) have settled when
// the range begins.
constexpr double kPrerollSeconds = 1.0;

// Decoders of one track at once, where its codec allows more than one.
constexpr int kMostDecoders = 4;

Error readerError(ErrorCode code, const QString& what);
QString ffmpegText(int status);

struct PacketDeleter {
    void operator()(AVPacket* p) const { ffmpeg().av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { ffmpeg().av_frame_free(&f); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { ffmpeg().avcodec_free_context(&c); }
};
struct ResamplerDeleter {
    void operator()(SwrContext* s) const { ffmpeg().swr_free(&s); }
};

} // namespace velmora::media_reading

namespace velmora {

using media_reading::ffmpeg;

struct MediaReader::Demuxer {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr; // ours: the format context does not close it
    int audioIndex = -1;
    // Whether packets were read since the file was opened or last rewound.
    bool consumed = false;

    ~Demuxer()
    {
        if (format)
            ffmpeg().avformat_close_input(&format);
        if (io)
            ffmpeg().avio_closep(&io);
    }

    AVStream* audio() const { return audioIndex >= 0 ? format->streams[audioIndex] : nullptr; }
    // The track's first timestamp, from which positions count.
    int64_t startTimestamp() const
    {
        const AVStream* s = audio();
        return s && s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    }

    static Result<std::unique_ptr<Demuxer>> open(const QString& path);
};

} // namespace velmora

namespace velmora::media_reading {

// One pass of a decoder over the audio track, handing each decoded frame on
// as interleaved floats at the track's own rate and channel count. It reads
// the packets from wherever the demuxer stands (run()), or is handed them
// one by one (feed()).
class DecodePass {
public:
    // Called with the frame's position (frames from the track's start; none
    // when it carries no timestamp) and its samples; returns false to stop.
    using FrameSink = std::function<bool(std::optional<qint64> position, const AudioPcmBuffer& frame)>;

    static Result<DecodePass> start(MediaReader::Demuxer& demuxer)
    {
        const AVStream* stream = demuxer.audio();
        const AVCodec* codec = ffmpeg().avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            return std::unexpected(readerError(ErrorCode::decoderUnavailable,
                QStringLiteral("no decoder for ")
                    + QString::fromLatin1(ffmpeg().avcodec_get_name(stream->codecpar->codec_id))));
        DecodePass pass(demuxer, codec);
        pass.m_codec.reset(ffmpeg().avcodec_alloc_context3(codec));
        pass.m_packet.reset(ffmpeg().av_packet_alloc());
        pass.m_frame.reset(ffmpeg().av_frame_alloc());
        if (!pass.m_codec || !pass.m_packet || !pass.m_frame)
            return std::unexpected(
                readerError(ErrorCode::decoderUnavailable, QStringLiteral("out of memory")));
        int status = ffmpeg().avcodec_parameters_to_context(pass.m_codec.get(), stream->codecpar);
        if (status >= 0) {
            pass.m_codec->pkt_timebase = stream->time_base;
            status = ffmpeg().avcodec_open2(pass.m_codec.get(), codec, nullptr);
        }
        if (status < 0 || pass.m_codec->sample_rate <= 0)
            return std::unexpected(readerError(ErrorCode::decoderUnavailable,
                QStringLiteral("decoder does not start: ")
                    + ffmpegText(status < 0 ? status : AVERROR_INVALIDDATA)));
        pass.m_rate = pass.m_codec->sample_rate;
        pass.m_startTimestamp = demuxer.startTimestamp();
        pass.m_timeBase = stream->time_base;
        return pass;
    }

    int sampleRate() const { return m_rate; }
    const AVCodec* codec() const { return m_codecType; }

    // Runs until the track ends, `sink` says stop, or a failure.
    Result<void> run(const CancellationToken& cancel, const FrameSink& sink)
    {
        while (true) {
            if (cancel.isCancelled())
                return std::unexpected(Error::cancelled());
            const int status = ffmpeg().av_read_frame(m_demuxer.format, m_packet.get());
            m_demuxer.consumed = true;
            if (status == AVERROR_EOF) {
                const auto flushed = feed(nullptr, cancel, sink);
                if (!flushed)
                    return std::unexpected(flushed.error());
                return {};
            }
            if (status < 0)
                return std::unexpected(readerError(ErrorCode::readFailed, ffmpegText(status)));
            if (m_packet->stream_index != m_demuxer.audioIndex) {
                ffmpeg().av_packet_unref(m_packet.get());
                continue;
            }
            const auto more = feed(m_packet.get(), cancel, sink);
            ffmpeg().av_packet_unref(m_packet.get());
            if (!more)
                return std::unexpected(more.error());
            if (!*more)
                return {};
        }
    }

    // Sends one packet of the track (nullptr: its end) and hands on every
    // frame that comes out. True while more packets may follow: false once
    // the decoder has ended or `sink` said stop.
    Result<bool> feed(const AVPacket* packet, const CancellationToken& cancel, const FrameSink& sink)
    {
        const int sent = ffmpeg().avcodec_send_packet(m_codec.get(), packet);
        // A damaged packet costs its own samples only.
        if (packet && sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
            return std::unexpected(readerError(ErrorCode::readFailed, ffmpegText(sent)));
        while (true) {
            const int status = ffmpeg().avcodec_receive_frame(m_codec.get(), m_frame.get());
            // Drained, or a damaged frame: on to the next packet (after
            // the last one there is nothing more to wait for).
            if (status == AVERROR(EAGAIN) || status == AVERROR_INVALIDDATA)
                return packet != nullptr;
            if (status == AVERROR_EOF)
                return false;
            if (status < 0)
                return std::unexpected(readerError(ErrorCode::readFailed, ffmpegText(status)));
            if (cancel.isCancelled()) {
                ffmpeg().av_frame_unref(m_frame.get());
                return std::unexpected(Error::cancelled());
            }
            auto samples = interleave();
            const std::optional<qint64> position = framePosition();
            ffmpeg().av_frame_unref(m_frame.get());
            if (!samples)
                return std::unexpected(samples.error());
            if (!sink(position, *samples))
                return false;
        }
    }

private:
    DecodePass(MediaReader::Demuxer& demuxer, const AVCodec* codec) : m_demuxer(demuxer), m_codecType(codec)
    {
    }

    std::optional<qint64> framePosition() const
    {
        const int64_t ts = m_frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE)
            return std::nullopt;
        return qint64(ffmpeg().av_rescale_q(ts - m_startTimestamp, m_timeBase, AVRational { 1, m_rate }));
    }

    // The frame as interleaved floats, whatever the decoder's sample layout.
    Result<AudioPcmBuffer> interleave()
    {
        const AVFrame* f = m_frame.get();
        const int channels = f->ch_layout.nb_channels;
        if (f->sample_rate != m_rate || channels <= 0)
            return std::unexpected(
                readerError(ErrorCode::readFailed, QStringLiteral("the track changes its sample rate")));
        if (!m_resampler || f->format != m_resamplerFormat || channels != m_resamplerChannels) {
            SwrContext* swr = nullptr;
            AVChannelLayout layout {};
            ffmpeg().av_channel_layout_default(&layout, channels);
            // Same rate and channels: only the sample layout changes.
            const int status = ffmpeg().swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, m_rate, &layout,
                AVSampleFormat(f->format), m_rate, 0, nullptr);
            ffmpeg().av_channel_layout_uninit(&layout);
            if (status < 0 || ffmpeg().swr_init(swr) < 0) {
                ffmpeg().swr_free(&swr);
                return std::unexpected(
                    readerError(ErrorCode::readFailed, QStringLiteral("unsupported sample format")));
            }
            m_resampler.reset(swr);
            m_resamplerFormat = f->format;
            m_resamplerChannels = channels;
        }
        m_floats.resize(size_t(f->nb_samples) * size_t(channels));
        uint8_t* out = reinterpret_cast<uint8_t*>(m_floats.data());
        const int done = ffmpeg().swr_convert(m_resampler.get(), &out, f->nb_samples,
            const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (done < 0)
            return std::unexpected(readerError(ErrorCode::readFailed, ffmpegText(done)));
        return AudioPcmBuffer::fromInterleavedFloats(m_rate, quint32(channels),
            std::span<const float>(m_floats.data(), size_t(done) * size_t(channels)));
    }

    MediaReader::Demuxer& m_demuxer;
    const AVCodec* m_codecType;
    std::unique_ptr<AVCodecContext, CodecDeleter> m_codec;
    std::unique_ptr<AVPacket, PacketDeleter> m_packet;
    std::unique_ptr<AVFrame, FrameDeleter> m_frame;
    std::unique_ptr<SwrContext, ResamplerDeleter> m_resampler;
    int m_resamplerFormat = -1;
    int m_resamplerChannels = 0;
    int m_rate = 0;
    // Copied at the start, so that a pass fed on another thread never reads
    // the demuxer's stream.
    int64_t m_startTimestamp = 0;
    AVRational m_timeBase { 1, 1 };
    std::vector<float> m_floats;
};

// A plain MP3 file read by an index of its frames; see MediaReaderParallel.cpp.
class IndexedMp3;
// Reads the demuxer's first audio packet; none where the file is not a
// plain MP3 stream or the packet differs from the index.
std::shared_ptr<const IndexedMp3> openIndexedMp3(
    MediaReader::Demuxer& demuxer, const QString& path, const CancellationToken& cancel);
// Whether the track may be decoded on several threads.
bool suitsSeveralDecoders(const DecodePass& pass, const AVStream* stream);
// Decodes the whole track on `workers` threads, the frames handed to `sink`
// in order on the calling thread; with `indexed` they come mono and joined.
Result<void> decodeOnSeveralThreads(MediaReader::Demuxer& demuxer, int workers,
    const CancellationToken& cancel, const IndexedMp3* indexed, double outputRate,
    const DecodePass::FrameSink& sink);

} // namespace velmora::media_reading
