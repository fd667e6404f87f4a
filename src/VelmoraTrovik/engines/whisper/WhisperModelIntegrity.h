#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/values/WhisperModelIntegrityState.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QJsonObject;

namespace velmora {

class CancellationToken;

// Whether a Whisper model file on disk is the file it should be: the expected
// identity of a model, a cheap fingerprint of a file as it lies on disk (so a
// verdict can be reused while the file is unchanged), and a streaming check.
// Stateless; every member may run on any thread at once.
struct WhisperModelIntegrity {
    // Exact size and, when known, the SHA-256 of a model file.
    struct Identity {
        qint64 byteCount = 0; // below 1: no size is given
        std::optional<QString> sha256; // 64 hex digits, compared without regard to case

        bool operator==(const Identity&) const = default;

        // {"byteCount": n, "sha256": "..."}; "sha256" only when present.
        QByteArray toJson() const;
        // "byteCount" is required; a missing or null "sha256" means none;
        // other keys are ignored.
        static std::optional<Identity> fromJson(const QByteArray& json);
        static std::optional<Identity> fromJson(const QJsonObject& object);
    };

    // The file's own status (a symbolic link is not followed). Any change of
    // the file (replaced, rewritten, touched, resized) changes it.
    struct Fingerprint {
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanos = 0;
        qint64 changedSeconds = 0;
        qint64 changedNanos = 0;

        bool operator==(const Fingerprint&) const = default;
    };

    using State = WhisperModelIntegrityState;

    // Bytes read and hashed per step of the check.
    static constexpr qint64 kChunkSize = 1024 * 1024;

    // The fingerprint of a regular file. Errors are POSIX file errors
    // (FileError, posix domain): the system's code when the status cannot be
    // read (EIO for an unknown one), EINVAL for anything but a regular file,
    // a directory and a symbolic link included.
    static Result<Fingerprint> fingerprint(const QString& path);

    // Compares the file with the identity: unchecked, verified or incomplete.
    // Reads the whole file only when a digest must be compared, in chunks of
    // kChunkSize, so call it away from the main thread. A missing file fails
    // with ENOENT even without an identity; a file that changes while it is
    // read fails with EBUSY; a cancelled token stops it before the next chunk
    // is hashed (Error::cancelled()). `afterChunk`, when set, runs after each
    // chunk has been hashed.
    static Result<State> check(const QString& path, const std::optional<Identity>& identity,
                               const CancellationToken* token = nullptr,
                               const std::function<void()>& afterChunk = {});
};

} // namespace velmora
