#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordContent.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace velmora::LongSessionRecordArchive {

// The record content of a finished session, made from what its store holds
// (manifest, transcript, final insights and overview, clean-up, title) and
// the folder the session is filed under. Every road that makes or updates a
// record (the end of a recording or an import, a derived update, the
// start-up backfill, leaving an edited record, the history's move of a
// session without a record into a folder) makes it here, so one store
// state gives one content whoever asks.
struct FinishedRecord {
    LongSessionRecordContent content;
    QUuid sessionID;
    // Digest of the transcript file the content was made from, untrimmed.
    QString sourceRawHash;

    bool operator==(const FinishedRecord&) const = default;
};

// What is not in the store: the language of the record's own words, the
// languages its file and folder names follow, and where the records root is.
struct FinishedRecordRequest {
    LongSessionRecordLanguage language;
    QStringList preferredLanguages {};
    // The records root the record lies under (its current folder wins),
    // asked only once the session has something to show; its error is
    // returned.
    std::function<Result<QString>()> recordsRoot;
    // Stands in for a session that stores no folder and whose record lies
    // in no folder (sessions made before the folder was stored with them).
    std::optional<QString> fallbackFolderName {};
};

enum class FinishedRecordOutcome {
    made,
    // Not terminal and not ended yet.
    notFinished,
    // Its record was deleted from the shared library.
    deletedFromSharedLibrary,
    // Nothing a record could show.
    nothingToExport,
    // The transcript file is missing, not UTF-8 or blank.
    unreadableSource,
};

struct FinishedRecordResult {
    FinishedRecordOutcome outcome = FinishedRecordOutcome::notFinished;
    // Only with `made`.
    std::optional<FinishedRecord> record {};
};

// Loads the store (its crash repairs run) and makes the record content; the
// load's error is returned. File work: call it off the main thread. Takes no
// lock of the archive.
Result<FinishedRecordResult> makeRecordContent(const LongSessionTranscriptStore& store,
    const FinishedRecordRequest& request, const RecordsRootSources& roots);

} // namespace velmora::LongSessionRecordArchive
