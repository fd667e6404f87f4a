/*
 * Turns CBOR into zstd frames and back, with each frame recording the size of its content. Writing
 * goes either through one in-memory buffer or through a device that compresses the CBOR as it is
 * produced. The streamed way needs the exact content size first, so it runs the caller's writer
 * against a counter and then against the compressor. Reading lists all frames and checks their
 * recorded sizes before it allocates the output, then decompresses each frame into its own range.
 * Failure reaches callers as an empty array when writing and as a DecodeError when reading.
 */
#include "VelmoraBase/files/CompressedCbor.h"

#include "VelmoraBase/concurrency/ParallelIndices.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QIODevice>

#include <algorithm>
#include <vector>

#include <zstd.h>

namespace velmora::CompressedCbor {

QByteArray compressFrame(QByteArrayView plain, int level)
{
    // The bound is zstd's worst case for this input size, so a single call is enough and
    // incompressible input still fits. The excess is cut off afterwards.
    QByteArray compressed(
        static_cast<qsizetype>(ZSTD_compressBound(static_cast<size_t>(plain.size()))), Qt::Uninitialized);
    const size_t written = ZSTD_compress(compressed.data(), static_cast<size_t>(compressed.size()),
        plain.constData(), static_cast<size_t>(plain.size()), level);
    if (ZSTD_isError(written))
        return {};
    compressed.truncate(static_cast<qsizetype>(written));
    return compressed;
}

QByteArray encode(const QCborValue& value, int level)
{
    return compressFrame(value.toCbor(), level);
}

namespace {

// Counts what is written to it.
class CountingDevice final : public QIODevice {
public:
    CountingDevice() { open(QIODevice::WriteOnly); }
    qint64 counted() const { return m_count; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 length) override
    {
        m_count += length;
        return length;
    }

private:
    qint64 m_count = 0;
};

// Compresses what is written to it into frames of a size given before:
// one for the whole content, or one for every `frameBytes` of it.
class CompressingDevice final : public QIODevice {
public:
    // A `frameBytes` of zero or less means one frame for the whole content. The first frame is
    // opened here, before any write, so that empty content also has a frame to finish.
    CompressingDevice(qint64 contentSize, int level, qint64 frameBytes)
        : m_context(ZSTD_createCCtx())
        , m_level(level)
        , m_frameBytes(frameBytes > 0 ? frameBytes : contentSize)
        , m_contentLeft(contentSize)
    {
        startFrame();
        m_pending.reserve(kChunk);
        open(QIODevice::WriteOnly);
    }
    ~CompressingDevice() override { ZSTD_freeCCtx(m_context); }

    // The frames; empty when anything failed.
    QByteArray finished()
    {
        // Call this once, after the last write: it flushes what is below a chunk and moves the
        // result out.
        drain(true);
        // A frame still open was promised more than was written, which
        // the compressor refuses; an empty content still makes one frame.
        if (!m_failed && m_frameOpen)
            compress({}, ZSTD_e_end);
        return m_failed ? QByteArray() : std::move(m_out);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Reports the full length even after a failure, so the writer carries on and the failure shows
    // only in finished().
    qint64 writeData(const char* data, qint64 length) override
    {
        m_pending.append(data, length);
        drain(false);
        return length;
    }

private:
    static constexpr qsizetype kChunk = 1 << 17;

    // The pledged size goes into the frame header, where decompressFrame() needs it, and makes
    // zstd refuse a frame that receives another amount. With 250 bytes of content and frames of
    // 100, the pledges are 100, 100 and 50. An earlier failure is kept, and the null check has to
    // come before the calls that use the context.
    void startFrame()
    {
        const qint64 size = std::min(m_frameBytes, m_contentLeft);
        m_failed = m_failed || !m_context || ZSTD_isError(ZSTD_CCtx_reset(m_context, ZSTD_reset_session_only))
            || ZSTD_isError(ZSTD_CCtx_setParameter(m_context, ZSTD_c_compressionLevel, m_level))
            || ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(m_context, static_cast<unsigned long long>(size)));
        m_frameLeft = size;
        m_frameOpen = true;
    }

    // Compresses what is pending: a chunk at a time, and at a frame's end
    // the rest of the frame; with `all`, everything.
    void drain(bool all)
    {
        qsizetype at = 0;
        while (!m_failed && at < m_pending.size()) {
            if (!m_frameOpen) {
                // More than was measured.
                m_failed = true;
                break;
            }
            const qsizetype left = m_pending.size() - at;
            const qsizetype take = static_cast<qsizetype>(std::min<qint64>(left, m_frameLeft));
            // Small writes are gathered up to a chunk, but a frame's last bytes go out as soon as
            // they are there. In a frame of 300000 bytes fed in full chunks, two chunks of 131072
            // leave 37856, and that many pending bytes end the frame without waiting for a third
            // chunk.
            const bool ends = take == m_frameLeft;
            if (!ends && !all && left < kChunk)
                break;
            compress(QByteArrayView(m_pending).sliced(at, take), ends ? ZSTD_e_end : ZSTD_e_continue);
            at += take;
            m_frameLeft -= take;
            m_contentLeft -= take;
            // Once the measured content is used up no frame is opened, so any further byte meets a
            // closed frame and fails.
            if (ends && m_contentLeft > 0)
                startFrame();
        }
        // Removed once after the loop, so the remaining bytes are moved only one time per call.
        m_pending.remove(0, at);
    }

    void compress(QByteArrayView pending, ZSTD_EndDirective directive)
    {
        ZSTD_inBuffer input { pending.constData(), static_cast<size_t>(pending.size()), 0 };
        const qsizetype step = static_cast<qsizetype>(ZSTD_CStreamOutSize());
        for (;;) {
            const qsizetype at = m_out.size();
            // Grows the output by one step, lets zstd write into the new tail, then shrinks it to
            // what was really written.
            m_out.resize(at + step);
            ZSTD_outBuffer output { m_out.data() + at, static_cast<size_t>(step), 0 };
            const size_t left = ZSTD_compressStream2(m_context, &output, &input, directive);
            m_out.resize(at + static_cast<qsizetype>(output.pos));
            if (ZSTD_isError(left)) {
                m_failed = true;
                return;
            }
            // Ending a frame is done only when zstd has nothing left to flush. Otherwise it is
            // enough that the input was consumed, as zstd may hold output back for a later call.
            const bool done = directive == ZSTD_e_end ? left == 0 : input.pos == input.size;
            if (done)
                break;
        }
        if (directive == ZSTD_e_end)
            m_frameOpen = false;
    }

    ZSTD_CCtx* m_context = nullptr;
    int m_level = 3;
    qint64 m_frameBytes = 0;
    qint64 m_contentLeft = 0;
    qint64 m_frameLeft = 0;
    bool m_frameOpen = false;
    QByteArray m_pending;
    QByteArray m_out;
    bool m_failed = false;
};

} // namespace

// The two runs are compared by length only: a second run that writes more or less than the first
// gives an empty result.
QByteArray encodeStreamed(const std::function<void(QCborStreamWriter&)>& write, int level, qint64 frameBytes)
{
    CountingDevice counting;
    {
        QCborStreamWriter writer(&counting);
        write(writer);
    }
    CompressingDevice compressing(counting.counted(), level, frameBytes);
    {
        QCborStreamWriter writer(&compressing);
        write(writer);
    }
    return compressing.finished();
}

std::expected<QByteArray, DecodeError> decompressFrame(
    QByteArrayView bytes, qint64 maxDecodedBytes, int threads)
{
    const auto* data = bytes.constData();
    const auto size = static_cast<size_t>(bytes.size());
    // Where each frame lies, in the bytes and in the content, and the whole
    // content's size against the cap before anything is allocated.
    struct Frame {
        size_t at = 0;
        size_t size = 0;
        qint64 plainAt = 0;
        qint64 plainSize = 0;
    };
    std::vector<Frame> frames;
    qint64 total = 0;
    // The second condition sends empty input through the header check once, so it is reported as
    // notZstdFrame instead of as empty content.
    for (size_t at = 0; at < size || frames.empty();) {
        const unsigned long long contentSize = ZSTD_getFrameContentSize(data + at, size - at);
        if (contentSize == ZSTD_CONTENTSIZE_ERROR)
            return std::unexpected(frames.empty() ? DecodeError::notZstdFrame : DecodeError::damagedFrame);
        // Comparing with what remains of the cap avoids overflow in a sum. With a cap of 100, a
        // frame of 60 followed by one of 50 fails, since 50 is above the remaining 40.
        if (contentSize == ZSTD_CONTENTSIZE_UNKNOWN
            || contentSize > static_cast<unsigned long long>(maxDecodedBytes - total))
            return std::unexpected(DecodeError::tooLarge);
        const size_t frameSize = ZSTD_findFrameCompressedSize(data + at, size - at);
        if (ZSTD_isError(frameSize))
            return std::unexpected(DecodeError::damagedFrame);
        frames.push_back(Frame { at, frameSize, total, static_cast<qint64>(contentSize) });
        total += static_cast<qint64>(contentSize);
        at += frameSize;
    }

    QByteArray plain(static_cast<qsizetype>(total), Qt::Uninitialized);
    // Taken here, once: the threads write only into their frame's place.
    char* const out = plain.data();
    // One char per frame, not vector<bool>, whose packed bits would make threads write to the same
    // byte.
    std::vector<char> damaged(frames.size(), 0);
    const auto count = static_cast<qsizetype>(frames.size());
    ParallelIndices::run(count, ParallelIndices::threadCount(count, std::max(1, threads)), [&] {
        return [&](qsizetype index) {
            const Frame& frame = frames[static_cast<size_t>(index)];
            // A frame that decodes to fewer bytes than recorded also counts as damaged, because
            // the rest of its range would stay uninitialized.
            const size_t decoded = ZSTD_decompress(
                out + frame.plainAt, static_cast<size_t>(frame.plainSize), data + frame.at, frame.size);
            damaged[static_cast<size_t>(index)]
                = ZSTD_isError(decoded) || decoded != static_cast<size_t>(frame.plainSize);
        };
    });
    if (std::any_of(damaged.cbegin(), damaged.cend(), [](char one) { return one != 0; }))
        return std::unexpected(DecodeError::damagedFrame);
    return plain;
}

std::expected<QCborValue, DecodeError> decode(QByteArrayView bytes, qint64 maxDecodedBytes)
{
    auto content = decompressFrame(bytes, maxDecodedBytes);
    if (!content)
        return std::unexpected(content.error());
    const QByteArray& plain = *content;
    QCborStreamReader reader(plain);
    QCborValue value = QCborValue::fromCbor(reader);
    // The reader stops after one value, so the offset reveals trailing bytes: a value ending at 7
    // in a content of 10 is refused.
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != plain.size())
        return std::unexpected(DecodeError::notCbor);
    return value;
}

QString describe(DecodeError error)
{
    switch (error) {
    case DecodeError::notZstdFrame:
        return QStringLiteral("not a zstd frame");
    case DecodeError::tooLarge:
        return QStringLiteral("content size unknown or above the cap");
    case DecodeError::damagedFrame:
        return QStringLiteral("damaged zstd frame");
    case DecodeError::notCbor:
        return QStringLiteral("not one CBOR value");
    }
    return {};
}

} // namespace velmora::CompressedCbor
