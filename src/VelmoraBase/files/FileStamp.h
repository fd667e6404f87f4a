#pragma once

#include "VelmoraBase/files/FileError.h"

#include <QDateTime>
#include <QString>

#include <expected>
#include <optional>

namespace velmora {

// What a file's status says about who it is and when it changed. Times are
// integer nanoseconds since 1970 (UTC) so that comparisons are exact.
struct FileStamp {
    enum class Kind { regular, directory, symlink, other };

    Kind kind = Kind::other;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    quint32 permissions = 0; // mode & 07777
    qint64 modificationNs = 0;
    qint64 statusChangeNs = 0;
    // Birth time, where the kernel and the file system report one.
    std::optional<qint64> creationNs;

    bool operator==(const FileStamp&) const = default;

    // "dev:ino", stable while the item exists and across renames inside one file system.
    QString identity() const;
    QDateTime modificationDate() const;
    std::optional<QDateTime> creationDate() const;

    // Without followLinks a symbolic link reports itself.
    static std::expected<FileStamp, FileError> read(const QString& path, bool followLinks = false);
    static std::expected<FileStamp, FileError> readAt(
        int dirFd, const QString& name, bool followLinks = false, const QString& pathForErrors = {});
    static std::expected<FileStamp, FileError> readFd(int fd, const QString& pathForErrors = {});
    // Whether something (a link counts itself) may stand at `path`: true
    // unless the path surely names nothing.
    static bool mayExist(const QString& path);
};

} // namespace velmora
