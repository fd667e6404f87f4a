#include "VelmoraBase/audio/MediaReader.h"

#include "VelmoraBase/audio/AudioFormatConverter.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/Mp3FrameIndex.h"
#include "VelmoraBase/concurrency/ParallelIndices.h"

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

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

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

namespace velmora {

namespace {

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

void* openLibrary(const char* name, int major, QString& failure)
{
    const QByteArray soname = QByteArray("lib") + name + ".so." + QByteArray::number(major);
    void* handle = dlopen(soname.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && failure.isEmpty())
        failure = QString::fromLocal8Bit(dlerror());
    return handle;
}

FFmpegLibrary loadFFmpeg()
{
    FFmpegLibrary library;
    // Loaded in dependency order; never unloaded.
    void* avutil = openLibrary("avutil", LIBAVUTIL_VERSION_MAJOR, library.failure);
    void* swresample = openLibrary("swresample", LIBSWRESAMPLE_VERSION_MAJOR, library.failure);
    void* avcodec = openLibrary("avcodec", LIBAVCODEC_VERSION_MAJOR, library.failure);
    void* avformat = openLibrary("avformat", LIBAVFORMAT_VERSION_MAJOR, library.failure);
    if (!library.failure.isEmpty())
        return library;
#define VELMORA_FFMPEG_RESOLVE(handle, name)                                                                 \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name));                           \
    if (!library.name && library.failure.isEmpty())                                                          \
        library.failure = QStringLiteral("missing " #name);
    VELMORA_FFMPEG_FUNCTIONS(VELMORA_FFMPEG_RESOLVE)
#undef VELMORA_FFMPEG_RESOLVE
    return library;
}

const FFmpegLibrary& ffmpeg()
{
    static const FFmpegLibrary library = loadFFmpeg();
    return library;
}

#undef VELMORA_FFMPEG_FUNCTIONS

// Decoding starts this far before a range, so that decoders that need what
// came before (MP3's bit reservoir, AAC and Opus priming) have settled when
// the range begins.
constexpr double kPrerollSeconds = 1.0;

// Decoders of one track at once, where its codec allows more than one.
constexpr int kMostDecoders = 4;

Error readerError(ErrorCode code, const QString& what)
{
    return Error(MediaReader::kErrorDomain, int(code), LocalizedText::same(what));
}

QString ffmpegText(int status)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(status, text, sizeof text);
    return QString::fromUtf8(text);
}

void quietLibraryLog()
{
    // FFmpeg writes its own notes to standard error; only real errors stay.
    static std::once_flag once;
    std::call_once(once, [] { ffmpeg().av_log_set_level(AV_LOG_ERROR); });
}

bool isAccepted(const char* demuxerName)
{
    // A demuxer name lists the types it reads: "mov,mp4,m4a,3gp,3g2,mj2".
    const QStringList names = QString::fromLatin1(demuxerName).split(QLatin1Char(','));
    const QStringList& accepted = MediaReader::acceptedDemuxers();
    return std::any_of(names.begin(), names.end(), [&](const QString& n) { return accepted.contains(n); });
}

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

} // namespace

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

Result<std::unique_ptr<MediaReader::Demuxer>> MediaReader::Demuxer::open(const QString& path)
{
    if (const QString& failure = ffmpeg().failure; !failure.isEmpty())
        return std::unexpected(
            readerError(ErrorCode::openFailed, QStringLiteral("FFmpeg cannot be loaded: ") + failure));
    quietLibraryLog();
    // "file:" keeps a colon in the path from naming another protocol.
    const QByteArray url = "file:" + QFile::encodeName(QDir(path).absolutePath());
    auto demuxer = std::make_unique<Demuxer>();

    AVDictionary* ioOptions = nullptr;
    ffmpeg().av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    int status = ffmpeg().avio_open2(&demuxer->io, url.constData(), AVIO_FLAG_READ, nullptr, &ioOptions);
    ffmpeg().av_dict_free(&ioOptions);
    if (status < 0)
        return std::unexpected(
            readerError(ErrorCode::openFailed, QStringLiteral("cannot open: ") + ffmpegText(status)));

    // Recognise the type first, so that a refused one is never asked to read
    // its header (where a playlist would open what it names).
    const AVInputFormat* detected = nullptr;
    status = ffmpeg().av_probe_input_buffer2(demuxer->io, &detected, url.constData(), nullptr, 0, 0);
    if (status < 0 || !detected)
        return std::unexpected(readerError(ErrorCode::openFailed,
            QStringLiteral("unrecognised media type: ")
                + ffmpegText(status < 0 ? status : AVERROR_INVALIDDATA)));
    if (!isAccepted(detected->name))
        return std::unexpected(readerError(ErrorCode::formatRefused,
            QStringLiteral("media type not accepted: ") + QString::fromLatin1(detected->name)));

    AVFormatContext* format = ffmpeg().avformat_alloc_context();
    if (!format)
        return std::unexpected(readerError(ErrorCode::openFailed, QStringLiteral("out of memory")));
    format->pb = demuxer->io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    ffmpeg().av_dict_set(&options, "protocol_whitelist", "file", 0);
    ffmpeg().av_dict_set(
        &options, "format_whitelist", acceptedDemuxers().join(QLatin1Char(',')).toLatin1().constData(), 0);
    status = ffmpeg().avformat_open_input(&format, url.constData(), detected, &options);
    ffmpeg().av_dict_free(&options);
    if (status < 0) // the context is freed on failure
        return std::unexpected(
            readerError(ErrorCode::openFailed, QStringLiteral("cannot read: ") + ffmpegText(status)));
    demuxer->format = format;

    status = ffmpeg().avformat_find_stream_info(format, nullptr);
    if (status < 0)
        return std::unexpected(
            readerError(ErrorCode::openFailed, QStringLiteral("cannot read: ") + ffmpegText(status)));
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (demuxer->audioIndex < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            demuxer->audioIndex = int(i);
        else
            stream->discard = AVDISCARD_ALL;
    }
    // Stream probing reads packets ahead; they are handed out again first.
    demuxer->consumed = false;
    return demuxer;
}

const QStringList& MediaReader::acceptedDemuxers()
{
    // WAV, MP3, MPEG-4 and QuickTime (m4a, mp4), ADTS AAC, AIFF, CAF, FLAC,
    // Ogg (Vorbis, Opus) and MPEG program and transport streams.
    static const QStringList names { QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("mov"),
        QStringLiteral("aac"), QStringLiteral("aiff"), QStringLiteral("caf"), QStringLiteral("flac"),
        QStringLiteral("ogg"), QStringLiteral("mpeg"), QStringLiteral("mpegts") };
    return names;
}

MediaReader::MediaReader(QString path, std::unique_ptr<Demuxer> demuxer)
    : m_path(std::move(path)), m_demuxer(std::move(demuxer))
{
}

MediaReader::~MediaReader() = default;

Result<std::unique_ptr<MediaReader>> MediaReader::open(const QString& path)
{
    auto demuxer = Demuxer::open(path);
    if (!demuxer)
        return std::unexpected(demuxer.error());
    return std::unique_ptr<MediaReader>(new MediaReader(path, std::move(*demuxer)));
}

QString MediaReader::demuxerName() const
{
    return QString::fromLatin1(m_demuxer->format->iformat->name);
}

bool MediaReader::hasAudioTrack() const
{
    return m_demuxer->audioIndex >= 0;
}

namespace {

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

// Reads `n` bytes at `position` of `fd` into `out`; an error text, or empty.
QString readRange(int fd, qint64 position, size_t n, uint8_t* out)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, out + got, n - got, off_t(position + qint64(got)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        if (r == 0)
            return QStringLiteral("the file ended early");
        got += size_t(r);
    }
    return {};
}

// A plain MP3 file's frames found by their headers and read by byte range,
// packets the same as the demuxer's: the same bytes, timestamps and skip
// side data. Made only once the demuxer's own first packet agrees with the
// index; every other file is read through the demuxer.
class IndexedMp3 {
public:
    // Reads the demuxer's first audio packet; none where the file is not
    // a plain MP3 stream or the packet differs.
    static std::unique_ptr<IndexedMp3> open(
        MediaReader::Demuxer& demuxer, const QString& path, const CancellationToken& cancel)
    {
        const AVStream* stream = demuxer.audio();
        if (std::strcmp(demuxer.format->iformat->name, "mp3") != 0
            || stream->codecpar->codec_id != AV_CODEC_ID_MP3)
            return nullptr;
        auto index = Mp3FrameIndex::read(path, cancel);
        if (!index || index->sampleRate() != stream->codecpar->sample_rate)
            return nullptr;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        std::unique_ptr<IndexedMp3> indexed(new IndexedMp3(std::move(*index), fd));

        std::unique_ptr<AVPacket, PacketDeleter> packet(ffmpeg().av_packet_alloc());
        if (!packet)
            return nullptr;
        demuxer.consumed = true;
        int status = 0;
        while ((status = ffmpeg().av_read_frame(demuxer.format, packet.get())) >= 0
            && packet->stream_index != demuxer.audioIndex)
            ffmpeg().av_packet_unref(packet.get());
        if (status < 0)
            return nullptr;
        const Mp3FrameIndex& frames = indexed->m_index;
        const int64_t duration = ffmpeg().av_rescale_q(
            frames.samplesPerFrame(), AVRational { 1, frames.sampleRate() }, stream->time_base);
        size_t sideSize = 0;
        const uint8_t* side
            = ffmpeg().av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
        const auto little32 = [](const uint8_t* p) {
            return qint64(p[0]) | qint64(p[1]) << 8 | qint64(p[2]) << 16 | qint64(p[3]) << 24;
        };
        std::vector<uint8_t> bytes(size_t(std::max(packet->size, 0)));
        const bool agrees = packet->pos == frames.offset(0) && packet->size == frames.size(0)
            && packet->pts != AV_NOPTS_VALUE && packet->duration == duration
            && (side ? sideSize >= 8 && little32(side) == frames.startSkip()
                        && little32(side + 4) == frames.discardPadding(0)
                     : frames.startSkip() == 0 && frames.discardPadding(0) == 0)
            && readRange(fd, frames.offset(0), bytes.size(), bytes.data()).isEmpty()
            && std::memcmp(bytes.data(), packet->data, bytes.size()) == 0;
        if (!agrees)
            return nullptr;
        indexed->m_firstPts = packet->pts;
        indexed->m_duration = duration;
        return indexed;
    }

    ~IndexedMp3() { ::close(m_fd); }
    IndexedMp3(const IndexedMp3&) = delete;
    IndexedMp3& operator=(const IndexedMp3&) = delete;

    qint64 frameCount() const { return m_index.frameCount(); }

    // Frames [first, end) as packets to `feed`, in order, until it says
    // stop. Safe on several threads at once.
    template <typename Feed>
    Result<void> packets(qint64 first, qint64 end, int streamIndex, Feed&& feed) const
    {
        if (first >= end)
            return {};
        const qint64 base = m_index.offset(first);
        const qint64 length = m_index.offset(end - 1) + m_index.size(end - 1) - base;
        std::vector<uint8_t> bytes(size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        if (const QString failure = readRange(m_fd, base, size_t(length), bytes.data()); !failure.isEmpty())
            return std::unexpected(readerError(ErrorCode::readFailed, failure));
        std::unique_ptr<AVPacket, PacketDeleter> packet(ffmpeg().av_packet_alloc());
        if (!packet)
            return std::unexpected(readerError(ErrorCode::readFailed, QStringLiteral("out of memory")));
        for (qint64 k = first; k < end; ++k) {
            AVPacket* p = packet.get();
            p->data = bytes.data() + (m_index.offset(k) - base);
            p->size = m_index.size(k);
            p->pts = p->dts = m_firstPts + k * m_duration;
            p->duration = m_duration;
            p->pos = m_index.offset(k);
            p->flags = AV_PKT_FLAG_KEY;
            p->stream_index = streamIndex;
            const int skip = k == 0 ? m_index.startSkip() : 0;
            const int discard = m_index.discardPadding(k);
            if (skip || discard) {
                uint8_t* side = ffmpeg().av_packet_new_side_data(p, AV_PKT_DATA_SKIP_SAMPLES, 10);
                if (!side)
                    return std::unexpected(
                        readerError(ErrorCode::readFailed, QStringLiteral("out of memory")));
                for (int i = 0; i < 4; ++i) {
                    side[i] = uint8_t(unsigned(skip) >> (8 * i));
                    side[4 + i] = uint8_t(unsigned(discard) >> (8 * i));
                }
            }
            // The packet does not own its bytes: unref lets go of its
            // side data only.
            const bool more = feed(k, p);
            ffmpeg().av_packet_unref(p);
            if (!more)
                break;
        }
        return {};
    }

private:
    IndexedMp3(Mp3FrameIndex index, int fd) : m_index(std::move(index)), m_fd(fd) { }

    Mp3FrameIndex m_index;
    int m_fd;
    int64_t m_firstPts = 0;
    int64_t m_duration = 0; // of a frame, in the track's time base
};

// MP3 decoded on several threads. Its decoder keeps nothing from further
// back than a few frames (the bit reservoir, the overlap of the last
// granule, the synthesis filter's window) and has no delay: each packet
// gives its frame as soon as it is sent. So a reader thread reads the track
// in order as runs of packets; each run goes to a worker with a decoder of
// its own, which first decodes the packets just before the run for their
// state only and then keeps the frames of the run's own packets, the same
// samples one decoder gives. The frames go to the sink in order, on the
// calling thread; at most one run more than there are workers is held.
// With an index of the frames the runs are stretches of it, each read by
// its worker straight from the file, and nothing is read in order; their
// samples then come mono and joined, a fraction of the size, so three runs
// per worker are held, and a worker the system holds back on one run does
// not stop the others at once.
class ParallelDecode {
public:
    // About 7 s of 44.1 kHz audio, 2.4 MB of stereo floats.
    static constexpr int kRunPackets = 256;
    // More than an MP3 decoder reaches back, even at the lowest bit rates
    // (a 511-byte reservoir over frames of 72 bytes).
    static constexpr int kPrerollPackets = 16;

    static bool suits(const DecodePass& pass, const AVStream* stream)
    {
        return stream->codecpar->codec_id == AV_CODEC_ID_MP3
            && !(pass.codec()->capabilities & AV_CODEC_CAP_DELAY);
    }

    // The demuxer is the reader thread's until this is destroyed; with
    // `indexed` it is not read, only its track's parameters, and the runs'
    // frames come mono and joined, as 16-bit samples where the track is at
    // `outputRate` (see decode()).
    ParallelDecode(MediaReader::Demuxer& demuxer, int workers, const CancellationToken& cancel,
        const IndexedMp3* indexed, double outputRate)
        : m_demuxer(demuxer)
        , m_indexed(indexed)
        , m_outputRate(outputRate)
        , m_window(size_t(indexed ? 3 * workers : workers + 1))
        , m_forward(cancel.onCancel([stop = m_stop] { stop.cancel(); }))
    {
        m_demuxer.consumed = true;
        m_workers.reserve(size_t(workers) + 1);
        for (int i = 0; i < workers; ++i)
            m_workers.emplace_back([this] { work(); });
        m_workers.emplace_back([this] { read(); });
    }

    ~ParallelDecode()
    {
        m_stop.cancel();
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_space.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
    }

    ParallelDecode(const ParallelDecode&) = delete;
    ParallelDecode& operator=(const ParallelDecode&) = delete;

    Result<void> run(const CancellationToken& cancel, const DecodePass::FrameSink& sink)
    {
        while (true) {
            std::shared_ptr<Run> front;
            {
                std::unique_lock lock(m_mutex);
                while (!(!m_held.empty() && m_held.front()->decoded) && !(m_held.empty() && m_readEnded)) {
                    if (cancel.isCancelled())
                        return std::unexpected(Error::cancelled());
                    m_done.wait_for(lock, std::chrono::milliseconds(50));
                }
                if (m_held.empty())
                    return m_readFailure ? Result<void>(std::unexpected(*m_readFailure)) : Result<void>();
                front = std::move(m_held.front());
                m_held.pop_front();
            }
            m_space.notify_one();
            for (const auto& [position, frame] : front->frames) {
                if (cancel.isCancelled())
                    return std::unexpected(Error::cancelled());
                if (!sink(position, frame))
                    return {};
            }
            if (front->failure)
                return std::unexpected(*front->failure);
            if (front->readFailure)
                return std::unexpected(*front->readFailure);
            if (front->last || front->decoderEnded)
                return {};
        }
    }

private:
    using PacketPointer = std::unique_ptr<AVPacket, PacketDeleter>;

    struct Run {
        std::optional<DecodePass> pass;
        std::vector<PacketPointer> packets; // the run-up's first
        size_t preroll = 0;
        // With an index: the frames of the run-up, of the run, and the end.
        qint64 first = 0;
        qint64 own = 0;
        qint64 end = 0;
        bool last = false; // the track ends after it
        std::optional<Error> readFailure; // reading stopped after it
        // Written by the worker until `decoded`, then read by the caller.
        std::vector<std::pair<std::optional<qint64>, AudioPcmBuffer>> frames;
        std::optional<Error> failure;
        bool decoderEnded = false;
        bool decoded = false; // under the mutex
    };

    // The reader thread: the track's packets, run after run, as long as
    // there is room for another.
    void read()
    {
        std::vector<PacketPointer> runUp; // the packets just before the next run
        while (true) {
            {
                std::unique_lock lock(m_mutex);
                m_space.wait(lock, [this] { return m_stopping || m_held.size() < m_window; });
                if (m_stopping)
                    return;
            }
            auto run = std::make_shared<Run>();
            const auto ended = readRun(*run, runUp);
            const std::lock_guard lock(m_mutex);
            if (!ended) {
                m_readFailure = ended.error();
                m_readEnded = true;
                m_done.notify_all();
                return;
            }
            m_held.push_back(run);
            m_queue.push_back(std::move(run));
            m_wake.notify_one();
            if (*ended) {
                m_readEnded = true;
                m_done.notify_all();
                return;
            }
        }
    }

    // Reads one run after `runUp`; true when reading ended with it.
    Result<bool> readRun(Run& run, std::vector<PacketPointer>& runUp)
    {
        // From an index a run is only its stretch of frames; its decoder is
        // made on its worker's thread (the demuxer is not read meanwhile).
        if (m_indexed) {
            run.own = m_nextFrame;
            run.first = std::max<qint64>(0, run.own - kPrerollPackets);
            run.end = std::min(run.own + kRunPackets, m_indexed->frameCount());
            m_nextFrame = run.end;
            run.last = run.end == m_indexed->frameCount();
            return run.last;
        }
        auto pass = DecodePass::start(m_demuxer);
        if (!pass)
            return std::unexpected(pass.error());
        run.pass.emplace(std::move(*pass));
        run.packets = std::move(runUp);
        runUp.clear();
        run.preroll = run.packets.size();
        bool ended = false;
        for (int own = 0; own < kRunPackets;) {
            if (m_stop.isCancelled())
                return std::unexpected(Error::cancelled());
            PacketPointer packet(ffmpeg().av_packet_alloc());
            if (!packet)
                return std::unexpected(readerError(ErrorCode::readFailed, QStringLiteral("out of memory")));
            const int status = ffmpeg().av_read_frame(m_demuxer.format, packet.get());
            if (status == AVERROR_EOF) {
                run.last = true;
                ended = true;
                break;
            }
            if (status < 0) {
                run.readFailure = readerError(ErrorCode::readFailed, ffmpegText(status));
                ended = true;
                break;
            }
            if (packet->stream_index != m_demuxer.audioIndex)
                continue;
            run.packets.push_back(std::move(packet));
            ++own;
        }
        const size_t kept = std::min(run.packets.size(), size_t(kPrerollPackets));
        for (size_t i = run.packets.size() - kept; i < run.packets.size(); ++i)
            runUp.emplace_back(ffmpeg().av_packet_clone(run.packets[i].get()));
        if (std::any_of(runUp.begin(), runUp.end(), [](const PacketPointer& p) { return !p; }))
            return std::unexpected(readerError(ErrorCode::readFailed, QStringLiteral("out of memory")));
        return ended;
    }

    void work()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            const std::shared_ptr<Run> run = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            decode(*run);
            lock.lock();
            run->decoded = true;
            m_done.notify_all();
        }
    }

    void decode(Run& run)
    {
        bool keep = false;
        // From an index every frame has the one layout of its headers. So
        // the mixing down (and, at the output's rate, the conversion to 16
        // bits) holds no state from frame to frame and is done here, on the
        // run's own thread; only resampling, which does, is left to the
        // caller. The run's frames go on joined as one buffer, placed by
        // its first frame as the caller places them.
        std::unique_ptr<AudioFormatConverter> mono;
        AudioFormat joinedFormat;
        QByteArray joined;
        std::optional<qint64> joinedPosition;
        const DecodePass::FrameSink sink = [&](std::optional<qint64> position, const AudioPcmBuffer& frame) {
            if (!keep)
                return true;
            if (!m_indexed) {
                run.frames.emplace_back(position, frame);
                return true;
            }
            if (!mono) {
                const double rate = frame.format().sampleRate;
                joinedFormat
                    = rate == m_outputRate ? AudioFormat::int16(rate, 1) : AudioFormat::float32(rate, 1);
                mono = AudioFormatConverter::create(frame.format(), joinedFormat);
                joinedPosition = position;
                if (!mono) {
                    run.failure = readerError(
                        ErrorCode::readFailed, QStringLiteral("cannot convert ") + frame.format().describe());
                    return false;
                }
            }
            const auto converted = mono->convert(frame);
            if (!converted) {
                run.failure = converted.error();
                return false;
            }
            joined.append(converted->data(0).constData(),
                qsizetype(converted->frameLength()) * qsizetype(joinedFormat.bytesPerFrame()));
            return true;
        };
        const auto feed = [&](const AVPacket* packet) {
            const auto more = run.pass->feed(packet, m_stop, sink);
            if (!more)
                run.failure = more.error();
            else if (!*more)
                run.decoderEnded = true;
            return more && *more;
        };
        if (m_indexed) {
            auto pass = DecodePass::start(m_demuxer);
            if (!pass) {
                run.failure = pass.error();
                return;
            }
            run.pass.emplace(std::move(*pass));
            const auto read = m_indexed->packets(
                run.first, run.end, m_demuxer.audioIndex, [&](qint64 frame, const AVPacket* packet) {
                    keep = frame >= run.own;
                    return feed(packet);
                });
            if (!read && !run.failure)
                run.failure = read.error();
        }
        for (size_t i = 0; i < run.packets.size(); ++i) {
            keep = i >= run.preroll;
            if (!feed(run.packets[i].get()))
                break;
        }
        if (run.last && !run.failure && !run.decoderEnded)
            feed(nullptr);
        if (!joined.isEmpty())
            run.frames.emplace_back(
                joinedPosition, AudioPcmBuffer::fromInterleavedBytes(joinedFormat, joined));
        run.packets.clear();
        run.pass.reset();
    }

    MediaReader::Demuxer& m_demuxer;
    const IndexedMp3* const m_indexed;
    const double m_outputRate;
    qint64 m_nextFrame = 0; // the reader thread's, with an index
    const size_t m_window;
    CancellationToken m_stop; // the caller's cancellation, or the end
    const CancellationRegistration m_forward;
    std::mutex m_mutex;
    std::condition_variable m_wake; // a run queued for the workers, or stopping
    std::condition_variable m_done; // a run decoded, or reading ended
    std::condition_variable m_space; // a run handed on, or stopping
    std::deque<std::shared_ptr<Run>> m_held; // read and not yet handed on, in order
    std::deque<std::shared_ptr<Run>> m_queue; // read and not yet taken by a worker
    bool m_readEnded = false;
    std::optional<Error> m_readFailure; // the reader's own, after the runs it read
    bool m_stopping = false;
    std::vector<std::thread> m_workers; // and the reader, last
};

} // namespace

Result<std::optional<double>> MediaReader::durationSeconds(const CancellationToken& cancel)
{
    const auto usable = [](double seconds) { return std::isfinite(seconds) && seconds > 0; };
    const AVFormatContext* format = m_demuxer->format;
    if (format->duration != AV_NOPTS_VALUE && usable(double(format->duration) / AV_TIME_BASE))
        return double(format->duration) / AV_TIME_BASE;
    const AVStream* stream = m_demuxer->audio();
    if (!stream)
        return std::optional<double>();
    if (stream->duration != AV_NOPTS_VALUE && usable(double(stream->duration) * av_q2d(stream->time_base)))
        return double(stream->duration) * av_q2d(stream->time_base);

    // Neither says: count the decoded frames.
    auto rewound = Demuxer::open(m_path);
    if (!rewound)
        return std::optional<double>();
    m_demuxer = std::move(*rewound);
    auto pass = DecodePass::start(*m_demuxer);
    if (!pass)
        return std::optional<double>();
    qint64 frames = 0;
    const auto counted = pass->run(cancel, [&](std::optional<qint64>, const AudioPcmBuffer& frame) {
        frames += frame.frameLength();
        return true;
    });
    if (!counted && counted.error().isCancelled())
        return std::unexpected(counted.error());
    const double seconds = double(frames) / pass->sampleRate();
    return usable(seconds) ? std::optional<double>(seconds) : std::nullopt;
}

Result<void> MediaReader::decodeMonoInt16(
    double sampleRate, const Range& range, const CancellationToken& cancel, const Sink& sink, int decoders)
{
    if (!std::isfinite(sampleRate) || sampleRate <= 0)
        return std::unexpected(readerError(ErrorCode::readFailed, QStringLiteral("no output sample rate")));
    if (!hasAudioTrack())
        return std::unexpected(readerError(ErrorCode::noAudioTrack, QStringLiteral("no audio track")));

    const double startSeconds = std::max(range.startSeconds, 0.0);
    // Seek only when the range starts well inside the track; a stream that
    // cannot seek, or lands past the range, is read again from its start.
    bool seek = startSeconds > kPrerollSeconds;
    while (true) {
        if (cancel.isCancelled())
            return std::unexpected(Error::cancelled());
        const auto rewind = [&]() -> Result<void> {
            auto rewound = Demuxer::open(m_path);
            if (!rewound)
                return std::unexpected(rewound.error());
            m_demuxer = std::move(*rewound);
            return {};
        };
        if (!seek && m_demuxer->consumed)
            if (auto rewound = rewind(); !rewound)
                return rewound;
        // An MP3 read from its start on several threads goes by an index
        // of its frames where it is a plain stream: its packets are then
        // read by each decoder's thread, not one after another here.
        const int workers
            = decoders > 0 ? decoders : ParallelIndices::threadCount(kMostDecoders, kMostDecoders);
        std::unique_ptr<IndexedMp3> indexed;
        if (!seek && workers > 1 && m_demuxer->audio()->codecpar->codec_id == AV_CODEC_ID_MP3) {
            indexed = IndexedMp3::open(*m_demuxer, m_path, cancel);
            if (!indexed && m_demuxer->consumed)
                if (auto rewound = rewind(); !rewound)
                    return rewound;
        }
        auto pass = DecodePass::start(*m_demuxer);
        if (!pass)
            return std::unexpected(pass.error());
        const int rate = pass->sampleRate();
        if (seek) {
            const AVStream* stream = m_demuxer->audio();
            const int64_t target = m_demuxer->startTimestamp()
                + ffmpeg().av_rescale_q(std::llround((startSeconds - kPrerollSeconds) * rate),
                    AVRational { 1, rate }, stream->time_base);
            if (ffmpeg().av_seek_frame(m_demuxer->format, m_demuxer->audioIndex, target, AVSEEK_FLAG_BACKWARD)
                < 0) {
                seek = false;
                m_demuxer->consumed = true;
                continue;
            }
            m_demuxer->consumed = true;
        }

        const qint64 sourceStart = std::llround(startSeconds * rate);
        const qint64 sourceLimit = range.endSeconds
            ? std::max(sourceStart, qint64(std::llround(std::max(*range.endSeconds, 0.0) * rate)))
            : std::numeric_limits<qint64>::max();
        const double ratio = sampleRate / rate;
        const qint64 outputStart = std::llround(double(sourceStart) * ratio);
        const qint64 outputLimit = range.endSeconds ? std::llround(double(sourceLimit) * ratio) - outputStart
                                                    : std::numeric_limits<qint64>::max();

        std::unique_ptr<AudioFormatConverter> converter;
        std::optional<qint64> position; // of the next decoded frame
        qint64 sourceEnd = sourceStart; // one past the last source frame taken
        qint64 emitted = 0;
        qint64 cap = outputLimit;
        bool landedLate = false;
        std::optional<Error> failure;
        const auto emit = [&](const AudioPcmBuffer& converted) {
            const qint64 n = std::min<qint64>(converted.frameLength(), cap - emitted);
            if (n <= 0)
                return;
            sink(std::span<const qint16>(
                reinterpret_cast<const qint16*>(converted.data(0).constData()), size_t(n)));
            emitted += n;
        };

        const DecodePass::FrameSink take = [&](std::optional<qint64> stamped, const AudioPcmBuffer& frame) {
            if (!position) {
                // The first frame places the pass; later ones follow on by
                // their lengths, which keeps the count exact.
                if (seek && (!stamped || *stamped > sourceStart)) {
                    landedLate = true;
                    return false;
                }
                position = seek ? *stamped : stamped.value_or(0);
            }
            const qint64 first = *position;
            const qint64 length = frame.frameLength();
            *position += length;
            const qint64 from = std::max(first, sourceStart);
            const qint64 to = std::min(first + length, sourceLimit);
            if (to > from) {
                // A frame taken whole goes on as it is.
                std::optional<AudioPcmBuffer> part;
                if (from != first || to != first + length) {
                    part = frame.copyFrames(quint32(from - first), quint32(to - from));
                    if (!part) {
                        failure = readerError(ErrorCode::readFailed, QStringLiteral("malformed frame"));
                        return false;
                    }
                }
                const AudioPcmBuffer& piece = part ? *part : frame;
                // Frames decoded on several threads may come converted.
                if (piece.format() == AudioFormat::int16(sampleRate, 1)) {
                    emit(piece);
                } else {
                    if (!converter) {
                        converter
                            = AudioFormatConverter::create(frame.format(), AudioFormat::int16(sampleRate, 1));
                        if (!converter) {
                            failure = readerError(ErrorCode::readFailed,
                                QStringLiteral("cannot convert ") + frame.format().describe());
                            return false;
                        }
                    }
                    const auto converted = converter->convert(piece);
                    if (!converted) {
                        failure = converted.error();
                        return false;
                    }
                    emit(*converted);
                }
                sourceEnd = to;
            }
            return *position < sourceLimit;
        };
        const bool parallel = !seek && workers > 1 && ParallelDecode::suits(*pass, m_demuxer->audio());
        const auto ran = parallel
            ? ParallelDecode(*m_demuxer, workers, cancel, indexed.get(), sampleRate).run(cancel, take)
            : pass->run(cancel, take);
        if (landedLate) {
            seek = false;
            continue;
        }
        if (!ran)
            return std::unexpected(ran.error());
        if (failure)
            return std::unexpected(*failure);
        // The resampler may round the count of its last block either way;
        // the range's length decides it.
        const qint64 wanted = std::llround(double(sourceEnd) * ratio) - outputStart;
        cap = wanted;
        if (converter) {
            const auto rest = converter->drain();
            if (!rest)
                return std::unexpected(rest.error());
            emit(*rest);
        }
        if (emitted < wanted) {
            const std::vector<qint16> padding(size_t(wanted - emitted), 0);
            sink(std::span<const qint16>(padding));
        }
        return {};
    }
}

} // namespace velmora
