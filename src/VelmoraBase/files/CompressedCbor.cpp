#include "VelmoraBase/files/CompressedCbor.h"

#include <QCborStreamReader>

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
