#pragma once

// File helpers shared by the long-session store's source files; not for callers.

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/FileError.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <optional>

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

namespace velmora {
struct LongSessionInsightState;
}

namespace velmora::longsession_store {

// Insights nobody has generated yet: a manual note's insights in that state
// do not go stale when its text changes.
bool insightsAreUntouched(const LongSessionInsightState& insights);

// Stable, by index. A session's segments mostly arrive in order, so a list
// that is already sorted is left as it is without moving its records.
void sortByIndex(QList<LongSessionTranscriptStore::SegmentRecord>& segments);

// Something is at the path; a symbolic link counts as itself.
bool itemExists(const QString& path);

// Creates the folder and any missing parents, each 0700.
std::expected<void, FileError> makePrivateDirectories(const QString& path);

// The folder's name read as a UUID, else a new random one.
QUuid sessionIdentityOf(const QString& directory);

// The names in the folder in the order the file system lists them, hidden
// ones included.
std::expected<QStringList, FileError> directoryEntries(const QString& directory);

// The whole file as strict UTF-8 text; a final symbolic link is not followed.
Result<QString> readUtf8File(const QString& path);

// The content modification date of the item; none when it cannot be read.
std::optional<QDateTime> modificationDate(const QString& path);

// Copies `source` into `directory` as `name` through a hidden staging file
// that is synced and then moved in without replacing: an item already at
// `name` fails with NSFileWriteFileExistsError and is left alone.
std::expected<void, FileError> copyFileNoReplace(
    const QString& source, const QString& directory, const QString& name, const AtomicFaultHook& faultHook);

} // namespace velmora::longsession_store
