#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"

#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How the archive makes sure a record file is the session's own and did not
// change under its hands: the session marker at the end of every record,
// and the identity (file system, file number, birth time) read before and
// after each read so that a file replaced in between (an editor saving by
// rename, a sync client delivering a new version) is noticed.
//
// No state and no lock; callers that then write do so under the root lock.
namespace velmora::LongSessionRecordArchive {

// The largest record read for verification.
inline constexpr qint64 kIdentityDocumentMaxBytes = 20'000'000;

// "<!-- velmora-session:" + the session's UUID in canonical upper case +
// " -->", when the directory's name is a UUID. The marker is built from the
// UUID, never from the name as spelt, so a folder an earlier build named in
// lower case still gets a marker the strict reader accepts.
std::optional<QString> sessionMarker(const QString& sessionDirectory);

// The session named by the first marker in the file's last 1,024 bytes, in
// canonical upper case; when none lies there (another program appended to
// the record), by the marker nearest the end further back. A quick scan
// for indexing a root: line structure is ignored and the id is trimmed of
// spaces and tabs. Never fails.
std::optional<QString> sessionMarkerID(const QString& file);

enum class ItemType { regularFile, directory };

// The item's identity, the item itself (a link is not followed). A missing
// item fails with the file error; an item of another type with
// documentIdentityUnverified.
velmora::Result<FileIdentity> fileIdentity(const QString& path, ItemType type);

// A regular file of at most 20,000,000 bytes, as strict UTF-8; anything
// else is documentIdentityUnverified (a missing file: the file error).
velmora::Result<QString> readIdentityDocument(const QString& path);

// The record's identity, when its text is a record of `sessionID` (its one
// marker spelt exactly so, upper case) and the file was the same item
// before and after the read. A marker in lower case is refused, as the
// record reader refuses it. Tests only: `afterRead` runs between the text
// read and the second identity read.
velmora::Result<FileIdentity> verifiedFileIdentity(
    const QString& path, const QString& sessionID, const std::function<void()>& afterRead = {});

// An existing folder (links followed) whose entries can be listed.
bool isReadableDirectory(const QString& path);

// Every regular file below the folder at any depth, hidden items and links
// left out, in the walk's order (by code point, each folder's items before
// the next sibling). Empty when the folder cannot be walked.
QStringList regularFiles(const QString& folder);

} // namespace velmora::LongSessionRecordArchive
