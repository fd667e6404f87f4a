#pragma once

#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/UniqueFd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>

namespace velmora {

// Small POSIX building blocks shared by the durable-file helpers. Paths are
// QStrings in the local 8-bit encoding (QFile::encodeName). Every call is
// thread-safe; descriptors are opened close-on-exec.
class PosixFile {
public:
    static QByteArray encode(const QString& path);
    static QString decode(const QByteArray& path);

    // A single path component: not empty, not "." or "..", no "/" and no NUL.
    static bool isValidName(const QString& name);

    // Without followLinks a symbolic link in the last component is refused
    // (ELOOP) instead of opening the folder it points to.
    static std::expected<UniqueFd, FileError> openDirectory(const QString& path, bool followLinks = true);
    // A folder inside dirFd that is not a symbolic link.
    static std::expected<UniqueFd, FileError> openDirectoryAt(
        int dirFd, const QString& name, const QString& pathForErrors = {});

    // Creates `name` inside dirFd exclusively (O_CREAT|O_EXCL|O_NOFOLLOW), open
    // for reading and writing, with exactly `mode` whatever the umask.
    static std::expected<UniqueFd, FileError> createExclusive(
        int dirFd, const QString& name, mode_t mode = 0600, const QString& pathForErrors = {});

    // Reads from the current offset to the end. A file longer than maxBytes
    // (when given) fails with NSFileReadTooLargeError.
    static std::expected<QByteArray, FileError> readAll(
        int fd, const QString& pathForErrors = {}, qint64 maxBytes = -1);
    // Reads a whole regular file without following a final symbolic link. The
    // open never waits (a FIFO in its place fails at once), and anything but
    // a regular file is refused (EISDIR for a folder, EINVAL otherwise).
    static std::expected<QByteArray, FileError> readFile(const QString& path, qint64 maxBytes = -1);
    static std::expected<QByteArray, FileError> readFileAt(
        int dirFd, const QString& name, const QString& pathForErrors = {}, qint64 maxBytes = -1);

    // Writes every byte, repeating short and interrupted writes.
    static std::expected<void, FileError> writeAll(
        int fd, QByteArrayView bytes, const QString& pathForErrors = {});

    static std::expected<void, FileError> syncFile(int fd, const QString& pathForErrors = {});
    // Makes a finished rename or create in the folder durable. File systems
    // that cannot sync a folder (EINVAL) count as done.
    static std::expected<void, FileError> syncDirectory(int dirFd, const QString& pathForErrors = {});

    // A regular file opened for reading by name inside dirFd, checked on the
    // descriptor, with the same refusals as readFile().
    static std::expected<UniqueFd, FileError> openRegularAt(
        int dirFd, const QString& name, const QString& pathForErrors = {});

    // Waits for an exclusive flock on `fd`, a descriptor opened for this lock
    // alone (flock belongs to the open file description, so a shared one
    // would not exclude its other users). Closing the result releases it.
    // With `patience`, a lock still held by someone else after that long
    // fails with FileErrorCode::lockTimedOut; without, it waits for ever.
    static std::expected<UniqueFd, FileError> lockExclusive(UniqueFd fd, const QString& pathForErrors = {},
        std::optional<std::chrono::milliseconds> patience = std::nullopt);
    // The same on a fresh open of a lock file, created 0600 when missing; a
    // link in its place is refused.
    static std::expected<UniqueFd, FileError> lockFileExclusive(
        const QString& lockFilePath, std::optional<std::chrono::milliseconds> patience = std::nullopt);

    // Bytes an unprivileged writer can still put on the file system that
    // holds `path` (statvfs); none when it cannot be asked.
    static std::optional<qint64> availableBytes(const QString& path);

    // "<dir>/<name>" for error texts and results.
    static QString join(const QString& dir, const QString& name);
};

} // namespace velmora
