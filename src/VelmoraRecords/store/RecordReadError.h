#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/RootAccess.h"

#include <cerrno>

namespace velmora {

// A refused read of a library file as the library names it: too large, a
// link or something other than a regular file in the file's place, or held
// open for writing by another program until the read gave up waiting (not
// read at all, for the caller to try again); any other failure as it is.
// The library's words say nothing of which file or why: both go with the
// error for the log.
inline Error libraryReadError(const FileError& error)
{
    if (error.fileCode() == FileErrorCode::NSFileReadTooLargeError)
        return RecordLibraryError::documentTooLarge();
    const auto refused = [&](const RecordLibraryError& library, const char* why) {
        FileError codes = error;
        codes.path.clear();
        return library.refusing(
            error.path, QString::fromLatin1(why) + QStringLiteral(" (") + codes.logDescription() + u')');
    };
    if (error.fileCode() == FileErrorCode::writerHeldOpen)
        return refused(RecordLibraryError::unavailable(QStringLiteral("read")),
            "still open for writing in another program");
    if (error.posixCode == ELOOP)
        return refused(RecordLibraryError::invalidPath(), "a symbolic link in the file's place");
    if (error.posixCode == EISDIR)
        return refused(RecordLibraryError::invalidPath(), "a folder in the file's place");
    if (error.posixCode == EINVAL)
        return refused(
            RecordLibraryError::invalidPath(), "not a regular file (a FIFO, a device or a socket)");
    return error;
}

// What a checked write of a record that found a file of its own gone
// (`cause`: its staged new file, say) while it ran comes to. Under the root
// lock that is a writer's doing that the lock does not order: a library on
// another machine over the same share, where the share carries no folder
// lock between machines, takes the same staging names and removes ours as a
// dead writer's. The record itself is there, so it is
// never reported as missing: changed since the write compared it with
// `compared`, the save met another one (a conflict); unchanged, the write did
// not land, and the caller tries again.
inline Error undoneWriteError(const RootAccess::Locked& root, const QString& relativePath,
    QByteArrayView compared, const FileError& cause)
{
    const auto now = root.read(relativePath, kRecordMaximumByteCount);
    if (!now && now.error().isNoSuchFile())
        return RecordLibraryError::missingDocument();
    if (now && now->bytes != compared)
        return RecordLibraryError::conflict();
    FileError codes = cause;
    codes.path.clear();
    return RecordLibraryError::unavailable(QStringLiteral("write"))
        .refusing(cause.path,
            QStringLiteral("a file of the write went away while it ran, another writer's doing (")
                + codes.logDescription() + u')');
}

} // namespace velmora
