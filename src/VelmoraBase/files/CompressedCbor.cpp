#include "VelmoraBase/files/CompressedCbor.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QIODevice>

#include <zstd.h>

namespace velmora::CompressedCbor {

QByteArray compressFrame(QByteArrayView plain, int level)
{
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

// Compresses what is written to it into one frame of a size given before.
class CompressingDevice final : public QIODevice {
public:
    CompressingDevice(qint64 contentSize, int level) : m_context(ZSTD_createCCtx())
    {
        m_failed = !m_context
            || ZSTD_isError(ZSTD_CCtx_setParameter(m_context, ZSTD_c_compressionLevel, level))
            || ZSTD_isError(
                ZSTD_CCtx_setPledgedSrcSize(m_context, static_cast<unsigned long long>(contentSize)));
        m_pending.reserve(kChunk);
        open(QIODevice::WriteOnly);
    }
    ~CompressingDevice() override { ZSTD_freeCCtx(m_context); }

    // The frame; empty when anything failed.
    QByteArray finished()
    {
        if (!m_failed)
            compress(ZSTD_e_end);
        return m_failed ? QByteArray() : std::move(m_out);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        m_pending.append(data, length);
        if (m_pending.size() >= kChunk && !m_failed)
            compress(ZSTD_e_continue);
        return length;
    }

private:
    static constexpr qsizetype kChunk = 1 << 17;

    void compress(ZSTD_EndDirective directive)
    {
        ZSTD_inBuffer input { m_pending.constData(), static_cast<size_t>(m_pending.size()), 0 };
        const qsizetype step = static_cast<qsizetype>(ZSTD_CStreamOutSize());
        for (;;) {
            const qsizetype at = m_out.size();
            m_out.resize(at + step);
            ZSTD_outBuffer output { m_out.data() + at, static_cast<size_t>(step), 0 };
            const size_t left = ZSTD_compressStream2(m_context, &output, &input, directive);
            m_out.resize(at + static_cast<qsizetype>(output.pos));
            if (ZSTD_isError(left)) {
                m_failed = true;
                return;
            }
            const bool done = directive == ZSTD_e_end ? left == 0 : input.pos == input.size;
            if (done)
                break;
        }
        m_pending.resize(0);
    }

    ZSTD_CCtx* m_context = nullptr;
    QByteArray m_pending;
    QByteArray m_out;
    bool m_failed = false;
};

} // namespace

QByteArray encodeStreamed(const std::function<void(QCborStreamWriter&)>& write, int level)
{
    CountingDevice counting;
    {
        QCborStreamWriter writer(&counting);
        write(writer);
    }
    CompressingDevice compressing(counting.counted(), level);
    {
        QCborStreamWriter writer(&compressing);
        write(writer);
    }
    return compressing.finished();
}

std::expected<QByteArray, DecodeError> decompressFrame(QByteArrayView bytes, qint64 maxDecodedBytes)
{
    const auto* data = bytes.constData();
    const auto size = static_cast<size_t>(bytes.size());
    const unsigned long long contentSize = ZSTD_getFrameContentSize(data, size);
    if (contentSize == ZSTD_CONTENTSIZE_ERROR)
        return std::unexpected(DecodeError::notZstdFrame);
    if (contentSize == ZSTD_CONTENTSIZE_UNKNOWN
        || contentSize > static_cast<unsigned long long>(maxDecodedBytes))
        return std::unexpected(DecodeError::tooLarge);
    const size_t frameSize = ZSTD_findFrameCompressedSize(data, size);
    if (ZSTD_isError(frameSize) || frameSize != size)
        return std::unexpected(DecodeError::damagedFrame);

    QByteArray plain(static_cast<qsizetype>(contentSize), Qt::Uninitialized);
    const size_t decoded = ZSTD_decompress(plain.data(), static_cast<size_t>(plain.size()), data, size);
    if (ZSTD_isError(decoded) || decoded != contentSize)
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
