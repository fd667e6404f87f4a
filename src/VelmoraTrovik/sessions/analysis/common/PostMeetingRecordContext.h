#pragma once

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/core/Error.h"

#include <QString>

#include <optional>

namespace velmora {

class AppSettings;

} // namespace velmora

// What a personal run checks before each of its model calls: that its
// record still carries the title it was planned with, and that no setting
// that shapes its answers has changed.
namespace velmora::PostMeetingAnalysis {

// "[RECORD_CONTEXT]", a line feed and {"title": ...} as compact JSON with
// NEL, LS and PS written as \u escapes, so the object stays on one line; a
// blank or absent title is the empty string. Pure.
QString personalRecordContext(const std::optional<QString>& title);

// Passes when the run keeps no record-context digest, or when the session
// in `sessionDirectory` is still the run's and its title gives the same
// record context; else fails with the structure error "superseded". A
// manifest that cannot be read fails with the store's error. Reads the
// manifest; any thread.
Result<void> validatePersonalRecordContext(const LongSessionAnalysisRun& run, const QString& sessionDirectory,
    const LongSessionTranscriptStore::Environment& environment);

// The digest of every setting that shapes a personal run's answers: the
// cloud model, endpoint (without user info and fragment) and time-out, the
// effective provider, the interface language, the record folder's hotwords,
// the weak-recognition repair switch and the transcript language. The API
// key is not part of it, and the text it is made from is never kept.
QString personalRuntimeIdentity(const AppSettings& settings,
    const std::optional<QString>& transcriptLanguageHint, const QString& sessionDirectory,
    const LongSessionHistoryFolderName& historyFolderName = {});

} // namespace velmora::PostMeetingAnalysis
