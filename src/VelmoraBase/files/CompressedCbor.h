#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCborValue>
#include <QString>

#include <expected>
#include <functional>

class QCborStreamWriter;

namespace velmora {

// A file made of one zstd frame around one CBOR value, written and read
// whole, or of several frames in a row whose contents make the value
// together. Each frame records its decompressed size, which reading checks
// against a cap before it allocates anything.
namespace CompressedCbor {

enum class DecodeError {
    // The bytes do not start with a zstd frame header.
    notZstdFrame,
    // A frame does not say how large its content is, or the frames say
    // more than the cap together.
    tooLarge,
    // A damaged or truncated frame, or bytes after it that are no frame.
    damagedFrame,
    // The content is not exactly one well-formed CBOR value.
    notCbor,
};

inline constexpr qint64 kDefaultMaxDecodedBytes = qint64(1) << 30;

// Any bytes in one frame that records their size; empty only when
// compression failed.
QByteArray compressFrame(QByteArrayView plain, int level = 3);
// The value as CBOR in one frame.
QByteArray encode(const QCborValue& value, int level = 3);
// The CBOR `write` makes, in one frame, without holding the CBOR itself:
// `write` runs twice, once to measure the content and once into the
// compressor, and must write the same both times. A large value whose
// parts are written as they are made (long strings straight from where
// they lie) costs only its compressed size. With `frameBytes`, the CBOR is
// cut into frames of that many bytes (the last one shorter), which a reader
// can decompress side by side. Empty when compression failed.
QByteArray encodeStreamed(
    const std::function<void(QCborStreamWriter&)>& write, int level = 3, qint64 frameBytes = 0);
std::expected<QCborValue, DecodeError> decode(
    QByteArrayView bytes, qint64 maxDecodedBytes = kDefaultMaxDecodedBytes);
// Only the frames' content, for a reader that streams the CBOR itself (a
// large file read without building the whole value first). Several frames
// are decompressed on up to `threads` threads, each into its place.
std::expected<QByteArray, DecodeError> decompressFrame(
    QByteArrayView bytes, qint64 maxDecodedBytes = kDefaultMaxDecodedBytes, int threads = 1);

// For log lines.
QString describe(DecodeError error);

} // namespace CompressedCbor

} // namespace velmora
