/*
 * Opens media files with FFmpeg, loaded at run time, and decodes a time range of the audio track
 * to mono 16-bit samples for a sink. FFmpeg's functions are reached through the table that
 * ffmpeg() fills once, and Demuxer::open checks that it loaded before any use. decodeMonoInt16()
 * positions the demuxer, clips each decoded frame to the range, converts it, and finally trims or
 * pads the output to the exact length. The demuxer's `consumed` flag links the passes: it says
 * that the file must be reopened before it can be read from its start. Methods may replace the
 * reader's demuxer, so pointers into it do not outlast a call.
 */
#include "VelmoraBase/audio/MediaReaderDecoding.h"

#include "VelmoraBase/concurrency/ParallelIndices.h"

#include <dlfcn.h>

namespace velmora::media_reading {

namespace {

void* openLibrary(const char* name, int major, QString& failure)
{
    // The major version the code was compiled with is part of the name, because FFmpeg's struct
    // fields are read directly and their layout holds only within one major version.
    const QByteArray soname = QByteArray("lib") + name + ".so." + QByteArray::number(major);
    // RTLD_NOW brings an unresolved symbol to light here and not at some later call; RTLD_LOCAL
    // keeps the library's symbols from serving other libraries.
    void* handle = dlopen(soname.constData(), RTLD_NOW | RTLD_LOCAL);
    // Only the first failure is kept, as later ones are often just its consequences.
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
    // Resolving must not go on with a null handle: glibc takes it as RTLD_DEFAULT and would search
    // whatever else the process has loaded.
    if (!library.failure.isEmpty())
        return library;
// The cast takes its type from the table's own member, so a function's name is all that has to be
// given. The first name not found becomes the failure text.
#define VELMORA_FFMPEG_RESOLVE(handle, name)                                                                 \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name));                           \
    if (!library.name && library.failure.isEmpty())                                                          \
        library.failure = QStringLiteral("missing " #name);
    VELMORA_FFMPEG_FUNCTIONS(VELMORA_FFMPEG_RESOLVE)
#undef VELMORA_FFMPEG_RESOLVE
    return library;
}

} // namespace

const FFmpegLibrary& ffmpeg()
{
    // Initialised once even when threads race to the first call. A failed load is kept as well and
    // is not tried again.
    static const FFmpegLibrary library = loadFFmpeg();
    return library;
}

Error readerError(ErrorCode code, const QString& what)
{
    return Error(MediaReader::kErrorDomain, int(code), LocalizedText::same(what));
}

QString ffmpegText(int status)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // av_strerror is itself one of the loaded functions, so this may be called only after loading
    // has succeeded.
    ffmpeg().av_strerror(status, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace velmora::media_reading

namespace velmora {

using namespace media_reading;

namespace {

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
    // One shared name is enough: the list in the example above is accepted for its "mov".
    return std::any_of(names.begin(), names.end(), [&](const QString& n) { return accepted.contains(n); });
}

} // namespace

Result<std::unique_ptr<MediaReader::Demuxer>> MediaReader::Demuxer::open(const QString& path)
{
    // This has to come first, because after a failed load the function pointers used below may be
    // null.
    if (const QString& failure = ffmpeg().failure; !failure.isEmpty())
        return std::unexpected(
            readerError(ErrorCode::openFailed, QStringLiteral("FFmpeg cannot be loaded: ") + failure));
    quietLibraryLog();
    // "file:" keeps a colon in the path from naming another protocol.
    const QByteArray url = "file:" + QFile::encodeName(QDir(path).absolutePath());
    auto demuxer = std::make_unique<Demuxer>();

    AVDictionary* ioOptions = nullptr;
    // The whitelist is set twice: here for opening the file itself, and again below for whatever
    // the demuxer may open.
    ffmpeg().av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    int status = ffmpeg().avio_open2(&demuxer->io, url.constData(), AVIO_FLAG_READ, nullptr, &ioOptions);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    ffmpeg().av_dict_free(&ioOptions);
    if (status < 0)
        return std::unexpected(
            readerError(ErrorCode::openFailed, QStringLiteral("cannot open: ") + ffmpegText(status)));

    // Recognise the type first, so that a refused one is never asked to read
    // its header (where a playlist would open what it names).
    const AVInputFormat* detected = nullptr;
    // Probing keeps the bytes it has read, so the demuxer still starts at the beginning of the
    // file. The last two zeros mean no offset and the default probe size.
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
    // The already opened input is lent to the format context; the custom I/O flag keeps FFmpeg
    // from closing it, so demuxer->io remains responsible for it.
    format->pb = demuxer->io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    ffmpeg().av_dict_set(&options, "protocol_whitelist", "file", 0);
    ffmpeg().av_dict_set(
        &options, "format_whitelist", acceptedDemuxers().join(QLatin1Char(',')).toLatin1().constData(), 0);
    // Passing `detected` holds FFmpeg to the type accepted above, where a null would make it probe
    // again.
    status = ffmpeg().avformat_open_input(&format, url.constData(), detected, &options);
    ffmpeg().av_dict_free(&options);
    if (status < 0) // the context is freed on failure
        return std::unexpected(
            readerError(ErrorCode::openFailed, QStringLiteral("cannot read: ") + ffmpegText(status)));
    // Stored only now, because a failed avformat_open_input has already freed the context and the
    // demuxer would be left with a dangling pointer.
    demuxer->format = format;

    status = ffmpeg().avformat_find_stream_info(format, nullptr);
    if (status < 0)
        return std::unexpected(
            readerError(ErrorCode::openFailed, QStringLiteral("cannot read: ") + ffmpegText(status)));
    // The first audio stream is taken. All others, further audio streams included, are discarded
    // so that their packets are not handed out.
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

Result<std::optional<double>> MediaReader::durationSeconds(const CancellationToken& cancel)
{
    const auto usable = [](double seconds) { return std::isfinite(seconds) && seconds > 0; };
    const AVFormatContext* format = m_demuxer->format;
    // The container's own duration comes first, in units of 1 / AV_TIME_BASE second. A zero or
    // negative value counts as unknown and falls through to the next source.
    if (format->duration != AV_NOPTS_VALUE && usable(double(format->duration) / AV_TIME_BASE))
        return double(format->duration) / AV_TIME_BASE;
    const AVStream* stream = m_demuxer->audio();
    if (!stream)
        return std::optional<double>();
    // The stream counts in its own time base: 441000 units of 1/44100 s are 10 s.
    if (stream->duration != AV_NOPTS_VALUE && usable(double(stream->duration) * av_q2d(stream->time_base)))
        return double(stream->duration) * av_q2d(stream->time_base);

    // Neither says: count the decoded frames.
    auto rewound = Demuxer::open(m_path);
    // From here on a failure to open or start decoding means an unknown duration, not an error.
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
    // Only cancellation is passed on. After any other decoding error, the frames counted so far
    // still give the duration.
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
    // Each turn is one attempt. Both places that go round again clear `seek` first, so there are
    // at most two turns, the second reading from the start.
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
        // A seek sets its own position, so only a read from the start needs an unread demuxer.
        if (!seek && m_demuxer->consumed)
            if (auto rewound = rewind(); !rewound)
                return rewound;
        // An MP3 read from its start on several threads goes by an index
        // of its frames where it is a plain stream: its packets are then
        // read by each decoder's thread, not one after another here.
        const int workers
            = decoders > 0 ? decoders : ParallelIndices::threadCount(kMostDecoders, kMostDecoders);
        std::shared_ptr<const IndexedMp3> indexed;
        if (!seek && workers > 1 && m_demuxer->audio()->codecpar->codec_id == AV_CODEC_ID_MP3) {
            indexed = openIndexedMp3(*m_demuxer, m_path, cancel);
            // The attempt to build an index may have read packets even when it gives none, and
            // those would be missing from the ordinary pass.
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
            // The target lies kPrerollSeconds ahead of the range, converted to the stream's time
            // base and shifted by its first timestamp. The backward flag asks for a point at or
            // before it, so the decoder has some run-in before the first wanted frame.
            const int64_t target = m_demuxer->startTimestamp()
                + ffmpeg().av_rescale_q(std::llround((startSeconds - kPrerollSeconds) * rate),
                    AVRational { 1, rate }, stream->time_base);
            if (ffmpeg().av_seek_frame(m_demuxer->format, m_demuxer->audioIndex, target, AVSEEK_FLAG_BACKWARD)
                < 0) {
                seek = false;
                // The read position is unknown after a failed seek, so the next turn is made to
                // reopen the file.
                m_demuxer->consumed = true;
                continue;
            }
            m_demuxer->consumed = true;
        }

        const qint64 sourceStart = std::llround(startSeconds * rate);
        // An end before the start is raised to it, so a reversed range is empty and not negative:
        // start 2 s and end 1 s at 48000 Hz both become 96000.
        const qint64 sourceLimit = range.endSeconds
            ? std::max(sourceStart, qint64(std::llround(std::max(*range.endSeconds, 0.0) * rate)))
            : std::numeric_limits<qint64>::max();
        const double ratio = sampleRate / rate;
        // Both ends are rounded on one output timeline, so ranges that share a boundary meet
        // without a gap or overlap. From 44100 to 16000 Hz, the range 1 s to 2 s starts at source
        // frame 44100 and output frame 16000, and its limit is 32000 - 16000 = 16000 frames.
        const qint64 outputStart = std::llround(double(sourceStart) * ratio);
        const qint64 outputLimit = range.endSeconds ? std::llround(double(sourceLimit) * ratio) - outputStart
                                                    : std::numeric_limits<qint64>::max();

        std::unique_ptr<AudioFormatConverter> converter;
        std::optional<qint64> position; // of the next decoded frame
        qint64 sourceEnd = sourceStart; // one past the last source frame taken
        qint64 emitted = 0;
        // Starts as the length of the range and is replaced after decoding by the length the
        // source really covered.
        qint64 cap = outputLimit;
        bool landedLate = false;
        std::optional<Error> failure;
        const auto emit = [&](const AudioPcmBuffer& converted) {
            // Anything beyond the cap is dropped. The cast below relies on the two callers'
            // passing mono 16-bit buffers only.
            const qint64 n = std::min<qint64>(converted.frameLength(), cap - emitted);
            if (n <= 0)
                return;
            sink(std::span<const qint16>(
                reinterpret_cast<const qint16*>(converted.data(0).constData()), size_t(n)));
            emitted += n;
        };

        // Returning false ends the run early. That alone is not an error: the reason, if there is
        // one, is left in `landedLate` or `failure`.
        const DecodePass::FrameSink take = [&](std::optional<qint64> stamped, const AudioPcmBuffer& frame) {
            if (!position) {
                // The first frame places the pass; later ones follow on by
                // their lengths, which keeps the count exact.
                if (seek && (!stamped || *stamped > sourceStart)) {
                    // A first frame without a timestamp is treated like one that is too late,
                    // since after a seek its place in the track cannot be known.
                    landedLate = true;
                    return false;
                }
                // Read from the start, a first frame without a timestamp is taken to be at 0.
                position = seek ? *stamped : stamped.value_or(0);
            }
            const qint64 first = *position;
            const qint64 length = frame.frameLength();
            *position += length;
            // With sourceStart 1000 and a frame covering 576 to 1728, the part kept is 1000 to
            // 1728, that is copyFrames(424, 728).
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
                    // Made once, from the first frame that needs it, and kept for the pass,
                    // because the resampler carries history from frame to frame. A later frame in
                    // another format makes convert() return an error.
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
                // Follows the frames really taken, so it stops where the audio does when the file
                // is shorter than the range.
                sourceEnd = to;
            }
            return *position < sourceLimit;
        };
        // `take` places frames by adding up their lengths, so either way of decoding must deliver
        // them in stream order.
        const bool parallel = !seek && workers > 1 && suitsSeveralDecoders(*pass, m_demuxer->audio());
        const auto ran = parallel
            ? decodeOnSeveralThreads(*m_demuxer, workers, cancel, indexed.get(), sampleRate, take)
            : pass->run(cancel, take);
        // Checked before `ran`, since this attempt is void whatever it returned. Only the first
        // frame can set the flag, so the sink has received nothing yet and starting over repeats
        // no samples.
        if (landedLate) {
            seek = false;
            continue;
        }
        if (!ran)
            return std::unexpected(ran.error());
        // `take` can only stop the run, so the error behind the stop is picked up here.
        if (failure)
            return std::unexpected(*failure);
        // The resampler may round the count of its last block either way;
        // the range's length decides it.
        const qint64 wanted = std::llround(double(sourceEnd) * ratio) - outputStart;
        // Lowered before draining, so that surplus frames from the resampler are cut off. If the
        // file in the example above ended at 1.5 s, sourceEnd would be 66150 and wanted 24000 -
        // 16000 = 8000.
        cap = wanted;
        if (converter) {
            const auto rest = converter->drain();
            if (!rest)
                return std::unexpected(rest.error());
            emit(*rest);
        }
        // Silence makes up what rounding left short. If no frame fell inside the range, sourceEnd
        // still equals sourceStart, wanted is 0 and the call succeeds without giving the sink a
        // sample.
        if (emitted < wanted) {
            const std::vector<qint16> padding(size_t(wanted - emitted), 0);
            sink(std::span<const qint16>(padding));
        }
        return {};
    }
}

} // namespace velmora
