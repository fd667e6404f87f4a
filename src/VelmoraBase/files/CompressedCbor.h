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
// whole. The frame records its decompressed size, which reading checks
// against a cap before it allocates anything.
namespace CompressedCbor {

enum class DecodeError {
    // The bytes do not start with a zstd frame header.
    notZstdFrame,
    // The frame does not say how large its content is, or says more than
    // the cap.
    tooLarge,
    // A damaged or truncated frame, or bytes after it.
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
// they lie) costs only its compressed size. Empty when compression failed.
QByteArray encodeStreamed(const std::function<void(QCborStreamWriter&)>& write, int level = 3);
std::expected<QCborValue, DecodeError> decode(
    QByteArrayView bytes, qint64 maxDecodedBytes = kDefaultMaxDecodedBytes);
// Only the frame's content, for a reader that streams the CBOR itself (a
// large file read without building the whole value first).
std::expected<QByteArray, DecodeError> decompressFrame(
    QByteArrayView bytes, qint64 maxDecodedBytes = kDefaultMaxDecodedBytes);

// For log lines.
QString describe(DecodeError error);

} // namespace CompressedCbor

} // namespace velmora
