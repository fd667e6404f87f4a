// MP3 decoded on several threads, read by the demuxer or by an index of its
// frames.
#include "VelmoraBase/audio/MediaReaderDecoding.h"

#include "VelmoraBase/audio/Mp3FrameIndex.h"

#include <fcntl.h>
#include <unistd.h>

namespace velmora::media_reading {

namespace {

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

} // namespace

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

namespace {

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

std::shared_ptr<const IndexedMp3> openIndexedMp3(
    MediaReader::Demuxer& demuxer, const QString& path, const CancellationToken& cancel)
{
    return IndexedMp3::open(demuxer, path, cancel);
}

bool suitsSeveralDecoders(const DecodePass& pass, const AVStream* stream)
{
    return ParallelDecode::suits(pass, stream);
}

Result<void> decodeOnSeveralThreads(MediaReader::Demuxer& demuxer, int workers,
    const CancellationToken& cancel, const IndexedMp3* indexed, double outputRate,
    const DecodePass::FrameSink& sink)
{
    return ParallelDecode(demuxer, workers, cancel, indexed, outputRate).run(cancel, sink);
}

} // namespace velmora::media_reading
