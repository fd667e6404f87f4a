#include "VelmoraBase/audio/Mp3FrameIndex.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace velmora {

namespace {

// What must stay the same from frame to frame: sync, version, layer,
// sample rate, channel mode, copyright, original and emphasis (the bit
// rate and padding may change).
constexpr quint32 kSameHeaderMask = 0xfffe0ccf;

// The decoder's own delay, which the demuxer adds to the encoder's.
constexpr int kDecoderDelay = 528 + 1;

constexpr qint64 kId3v1Size = 128;

struct FrameHeader {
    int size = 0;
    int sampleRate = 0;
    int samplesPerFrame = 0;
    bool lsf = false; // MPEG-2 or 2.5
    bool mono = false;
};

// A layer III header with a bit rate, or none.
std::optional<FrameHeader> decodeHeader(quint32 h)
{
    if ((h & 0xffe00000) != 0xffe00000)
        return std::nullopt;
    const int version = int(h >> 19) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = int(h >> 17) & 3; // 1: layer III
    const int bitrateIndex = int(h >> 12) & 15;
    const int rateIndex = int(h >> 10) & 3;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    static constexpr std::array<int, 3> kRates { 44100, 48000, 32000 };
    static constexpr std::array<int, 15> kMpeg1Kbps { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224,
        256, 320 };
    static constexpr std::array<int, 15> kLsfKbps { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144,
        160 };
    FrameHeader header;
    header.lsf = version != 3;
    header.sampleRate = kRates[size_t(rateIndex)] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int kbps = header.lsf ? kLsfKbps[size_t(bitrateIndex)] : kMpeg1Kbps[size_t(bitrateIndex)];
    const int padding = int(h >> 9) & 1;
    header.size = kbps * 144000 / (header.sampleRate << (header.lsf ? 1 : 0)) + padding;
    header.samplesPerFrame = header.lsf ? 576 : 1152;
    header.mono = ((h >> 6) & 3) == 3;
    return header;
}

quint32 bigEndian32(const uchar* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// The file read through a window of a megabyte.
class BlockReader {
public:
    BlockReader(int fd, qint64 size) : m_fd(fd), m_size(size) { }

    qint64 fileSize() const { return m_size; }

    // `n` bytes at `position`, or null where the file ends first or reading fails.
    const uchar* at(qint64 position, qint64 n)
    {
        if (position < 0 || n > kBlock || position + n > m_size)
            return nullptr;
        if (position < m_start || position + n > m_start + qint64(m_length)) {
            m_block.resize(size_t(kBlock));
            const size_t wanted = size_t(std::min<qint64>(kBlock, m_size - position));
            size_t got = 0;
            while (got < wanted) {
                const ssize_t r
                    = ::pread(m_fd, m_block.data() + got, wanted - got, off_t(position + qint64(got)));
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    break;
                got += size_t(r);
            }
            m_start = position;
            m_length = got;
            if (position + n > m_start + qint64(m_length))
                return nullptr;
        }
        return m_block.data() + (position - m_start);
    }

private:
    static constexpr qint64 kBlock = 1 << 20;
    int m_fd;
    qint64 m_size;
    std::vector<uchar> m_block;
    qint64 m_start = 0;
    size_t m_length = 0;
};

// The length of the ID3v2 tag at `position`, or 0 where there is none.
qint64 id3v2Length(BlockReader& file, qint64 position)
{
    const uchar* p = file.at(position, 10);
    if (!p || std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xff || p[4] == 0xff
        || ((p[6] | p[7] | p[8] | p[9]) & 0x80))
        return 0;
    const qint64 length = (qint64(p[6]) << 21 | qint64(p[7]) << 14 | qint64(p[8]) << 7 | qint64(p[9])) + 10;
    return length + ((p[5] & 0x10) ? 10 : 0);
}

} // namespace

std::optional<Mp3FrameIndex> Mp3FrameIndex::read(const QString& path, const CancellationToken& cancel)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer { fd };
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    BlockReader file(fd, qint64(status.st_size));

    qint64 position = 0;
    while (const qint64 tag = id3v2Length(file, position))
        position += tag;

    const uchar* p = file.at(position, 4);
    if (!p)
        return std::nullopt;
    const quint32 firstHeader = bigEndian32(p);
    const std::optional<FrameHeader> first = decodeHeader(firstHeader);
    if (!first)
        return std::nullopt;

    Mp3FrameIndex index;
    index.m_sampleRate = first->sampleRate;
    index.m_samplesPerFrame = first->samplesPerFrame;

    // An Xing or Info tag, where the encoder wrote one, in the first frame.
    quint32 frames = 0;
    quint32 streamBytes = 0;
    const qint64 tagAt = position + 4 + (first->lsf ? (first->mono ? 9 : 17) : (first->mono ? 17 : 32));
    if (const uchar* t = file.at(tagAt, 8);
        t && (std::memcmp(t, "Xing", 4) == 0 || std::memcmp(t, "Info", 4) == 0)) {
        const quint32 flags = bigEndian32(t + 4);
        qint64 at = tagAt + 8;
        if (flags & 1) {
            const uchar* v = file.at(at, 4);
            if (!v)
                return std::nullopt;
            frames = bigEndian32(v);
            at += 4;
        }
        if (flags & 2) {
            const uchar* v = file.at(at, 4);
            if (!v)
                return std::nullopt;
            streamBytes = bigEndian32(v);
            at += 4;
        }
        // A stream much longer than the tag says is several files joined:
        // its frame count is not used.
        const qint64 rest = std::max<qint64>(0, file.fileSize() - (position + 4));
        if (rest && streamBytes) {
            const qint64 smaller = std::min<qint64>(rest, streamBytes);
            const qint64 delta = std::max<qint64>(rest, streamBytes) - smaller;
            if (rest > qint64(streamBytes) && delta > smaller >> 4)
                frames = 0;
        }
        at += (flags & 4) ? 100 : 0;
        at += (flags & 8) ? 4 : 0;
        // The encoder's name (9 bytes), then its delay and padding 21
        // bytes from the name's start.
        const uchar* version = file.at(at, 21 + 3);
        if (!version)
            return std::nullopt;
        if (std::memcmp(version, "LAME", 4) == 0 || std::memcmp(version, "Lavf", 4) == 0
            || std::memcmp(version, "Lavc", 4) == 0) {
            const uchar* d = version + 21;
            const int delays = int(d[0]) << 16 | int(d[1]) << 8 | int(d[2]);
            const int startPad = delays >> 12;
            const int endPad = delays & 4095;
            index.m_startSkip = startPad + kDecoderDelay;
            if (frames) {
                index.m_lastDiscard = qint64(frames) * first->samplesPerFrame;
                index.m_firstDiscard = index.m_lastDiscard - endPad + kDecoderDelay;
            }
        }
    }
    // A VBRI tag (32 bytes after the header) counts too.
    if (const uchar* v = file.at(position + 36, 18);
        v && std::memcmp(v, "VBRI", 4) == 0 && v[4] == 0 && v[5] == 1) {
        streamBytes = bigEndian32(v + 10);
        frames = bigEndian32(v + 14);
    }
    // The frame that holds a tag is not audio.
    if (frames || streamBytes)
        position += first->size;

    // From here every frame follows the one before it, with one layout.
    const uchar* h = file.at(position, 4);
    if (!h)
        return std::nullopt;
    const quint32 layout = bigEndian32(h) & kSameHeaderMask;
    if (!decodeHeader(bigEndian32(h)) || decodeHeader(bigEndian32(h))->sampleRate != index.m_sampleRate)
        return std::nullopt;
    index.m_offsets.reserve(size_t(file.fileSize() / std::max(first->size - 1, 1) + 2));
    const qint64 end = file.fileSize();
    while (position < end) {
        if ((index.m_offsets.size() & 4095) == 0 && cancel.isCancelled())
            return std::nullopt;
        if (end - position == kId3v1Size) {
            // An ID3v1 tag ends the file; one with a byte that could begin
            // a header is left to the demuxer.
            const uchar* tag = file.at(position, kId3v1Size);
            if (tag && std::memcmp(tag, "TAG", 3) == 0
                && std::find(tag, tag + kId3v1Size, uchar(0xff)) == tag + kId3v1Size)
                break;
        }
        const uchar* bytes = file.at(position, 4);
        if (!bytes)
            return std::nullopt;
        const quint32 header = bigEndian32(bytes);
        const std::optional<FrameHeader> frame = decodeHeader(header);
        if (!frame || (header & kSameHeaderMask) != layout || position + frame->size > end)
            return std::nullopt;
        index.m_offsets.push_back(position);
        position += frame->size;
    }
    // The demuxer wants two frames in a row before it starts.
    if (index.m_offsets.size() < 2)
        return std::nullopt;
    index.m_offsets.push_back(position);
    return index;
}

int Mp3FrameIndex::discardPadding(qint64 frame) const
{
    if (!m_firstDiscard)
        return 0;
    const qint64 start = frame * m_samplesPerFrame;
    const qint64 end = start + m_samplesPerFrame;
    if (end < m_firstDiscard || start >= m_lastDiscard)
        return 0;
    return int(std::min<qint64>(end - m_firstDiscard, m_samplesPerFrame));
}

} // namespace velmora
