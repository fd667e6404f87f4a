#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/AtomicFile.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>

namespace velmora {

// WAVE files of mono 16-bit integer PCM with the plain 44-byte header:
// "RIFF", data size + 36, "WAVE", a 16-byte "fmt " chunk (format 1, one
// channel, the rate, rate × 2 bytes a second, block align 2, 16 bits) and the
// "data" chunk, every number little-endian.
class MonoInt16Wav {
public:
    static inline const QString kErrorDomain = QStringLiteral("Velmora.MonoInt16Wav");
    static constexpr int kHeaderBytes = 44;
    // The header's 32-bit sizes end here: the RIFF size is the data size + 36.
    static constexpr qint64 kMaxDataBytes = qint64(0xFFFFFFFFu) - 36;

    // None when the rate is not positive or the data does not fit the sizes.
    static std::optional<QByteArray> header(qint64 dataBytes, int sampleRate);

    // Writes a new file at `path` atomically: the bytes go to a staging file
    // beside it (mode 0600) that is moved in without replacing anything, so
    // an item already at `path` fails with NSFileWriteFileExistsError and is
    // left alone. Too much data or a bad rate fail with code 1 of this
    // domain; file errors pass through. `faultHook` (tests) is asked at
    // every step of the write.
    static Result<void> write(const QString& path, std::span<const qint16> samples, int sampleRate,
        const AtomicFaultHook& faultHook = {});
};

} // namespace velmora
