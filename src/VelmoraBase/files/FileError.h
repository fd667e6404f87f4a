#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

#include <optional>

namespace velmora {

// The file error codes of the original platform, by their names, so callers
// can keep comparing against the values they were written for.
enum class FileErrorCode : int {
    NSFileNoSuchFileError = 4,
    NSFileLockingError = 255,
    NSFileReadUnknownError = 256,
    NSFileReadNoPermissionError = 257,
    NSFileReadInvalidFileNameError = 258,
    NSFileReadCorruptFileError = 259,
    NSFileReadNoSuchFileError = 260,
    NSFileReadTooLargeError = 263,
    NSFileWriteUnknownError = 512,
    NSFileWriteNoPermissionError = 513,
    NSFileWriteInvalidFileNameError = 514,
    NSFileWriteFileExistsError = 516,
    NSFileWriteOutOfSpaceError = 640,
    NSFileWriteVolumeReadOnlyError = 642,
    // Data that could not be decoded into a complete value.
    NSCoderInvalidValueError = 4866,

    // Failures of our own, outside the platform's range.
    // The records folder held open no longer is what its path names: it was
    // moved (to the trash, say), removed or replaced by another folder.
    rootMoved = 70001,
    // The file system can neither rename without replacing nor make a second
    // link, so a create or move could overwrite an item that appears meanwhile.
    noReplaceUnsupported = 70002,
    // A folder cannot be moved into itself or into one of its subfolders.
    folderIntoItself = 70003,
    // Another process of ours held the lock past the deadline (it may be
    // stopped or hung).
    lockTimedOut = 70004,
    // This thread already holds the lock it asked for (a nested call).
    lockAlreadyHeld = 70005,
    // Another program kept the file open for writing past the patience of a
    // read: what it holds may be a save half written.
    writerHeldOpen = 70006,
};

// Whether the failed call was reading or changing the file system; the same
// errno maps to a read or a write code accordingly.
enum class FileAccess { read, write };

// A failed file operation. In the file domain `code` is a FileErrorCode; in
// the POSIX domain it is the errno itself. `posixCode` keeps the errno behind
// either (0 when there was none). `path` may carry user content: log it only
// through logDescription() or logRedacted().
struct FileError {
    enum class Domain { file, posix };

    static inline const QString kFileDomain = QStringLiteral("NSCocoaErrorDomain");
    static inline const QString kPosixDomain = QStringLiteral("NSPOSIXErrorDomain");

    Domain domain = Domain::file;
    int code = int(FileErrorCode::NSFileWriteUnknownError);
    int posixCode = 0;
    QString path;

    bool operator==(const FileError&) const = default;

    static FileError make(FileErrorCode code, const QString& path = {}, int posixCode = 0);
    // Maps errno to the file-domain code a caller of the original platform saw.
    static FileError fromErrno(int err, FileAccess access, const QString& path = {});
    // A POSIX-domain error; a missing or non-positive number becomes EIO.
    static FileError posix(int err, const QString& path = {});

    // The same failure in the POSIX domain (EIO when no errno is known).
    FileError asPosix() const;
    std::optional<FileErrorCode> fileCode() const;

    bool isNoSuchFile() const;
    bool isFileExists() const;
    bool isRootMoved() const;
    // The file system had no room left (ENOSPC, or the user's quota).
    bool isOutOfSpace() const;

    // For logs: domain, code, errno and the redacted path.
    QString logDescription() const;
};

QString errorDomain(const FileError& error);
int errorCode(const FileError& error);
QString errorMessage(const FileError& error, AppLanguage language);

} // namespace velmora
