#pragma once

// The read of a record as it stands in the records root, and what a write
// takes in of another program's edits to it before it composes its own.

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"

#include "VelmoraBase/files/FileStamp.h"

#include <QString>

#include <optional>

namespace velmora::LongSessionRecordArchive {

// The record as it was read before the write, and the file it was read from.
struct CurrentRecord {
    QString path;
    QString text;
    FileIdentity identity;
};

// What the outside edits leave to write.
struct TakenIn {
    LongSessionRecordDocument::Document document;
    bool externalChanges = false;
    bool externalTitleChanged = false;
    bool legacyDiffering = false;
    bool currentReadsAsRecord = false;
    std::optional<LongSessionRecordDocument::Document> currentDocument;
};

velmora::Result<TakenIn> takeInExternalEdits(const ArchiveRequest& request, const ArchiveState& state,
    const CurrentRecord& current, const LongSessionRecordDocument::Document& app, const QString& appText,
    const QString& sessionID, const ArchiveWriteEnvironment& environment);

} // namespace velmora::LongSessionRecordArchive
