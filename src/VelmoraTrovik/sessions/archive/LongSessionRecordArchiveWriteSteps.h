#pragma once

// The steps of a record write that the archive's writes share; used only by
// the archive's own write units.

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveTakeIn.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <optional>

namespace velmora {
class RootAccess;
}

namespace velmora::LongSessionRecordArchive::detail {

bool isSafeRecordPath(const QString& path, const QString& root);
std::optional<LongSessionTranscriptStore::Manifest> readManifest(const QString& sessionDirectory);
// The path below the open root, for RootAccess.
velmora::Result<QString> relativeToRoot(const RootAccess& access, const QString& path);
bool isSharedLibraryRoot(const ArchiveRequest& request, const QString& root, const RecordsRootSources& sources);
velmora::Result<CurrentRecord> readCurrentRecord(const RootAccess& access, const QString& path);
// The file at `path` is the record this write saw.
velmora::Result<void> requireSameRecord(const CurrentRecord& current, const QString& path);
PresentationSnapshot snapshotOf(const LongSessionRecordDocument::Document& document, const QString& finalHash,
    const LongSessionRecordDocument::Document& app, const QList<LongSessionInsightItem>& insights,
    LongSessionPromptPurpose purpose, const QDateTime& now);
velmora::Result<void> validate(const ArchiveWriteEnvironment& environment);

} // namespace velmora::LongSessionRecordArchive::detail
