#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/FileError.h"

#include <cerrno>

namespace velmora {

// A refused read of a library file as the library names it: too large, a
// link or something other than a regular file in the file's place, or held
// open for writing by another program until the read gave up waiting (not
// read at all, for the caller to try again); any other failure as it is.
inline Error libraryReadError(const FileError& error)
{
    if (error.fileCode() == FileErrorCode::NSFileReadTooLargeError)
        return RecordLibraryError::documentTooLarge();
    if (error.fileCode() == FileErrorCode::writerHeldOpen)
        return RecordLibraryError::unavailable(QStringLiteral("read"));
    if (error.posixCode == ELOOP || error.posixCode == EISDIR || error.posixCode == EINVAL)
        return RecordLibraryError::invalidPath();
    return error;
}

} // namespace velmora
