#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/core/Error.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace velmora {
class LongSessionAnalysisRunTable;
}

// Publishing a finished analysis run into its session, and what a session
// opened again finds of its pending run: the completed run activated, or
// the progress of an unfinished one rebuilt from its artifacts. No model
// call; file I/O only, any thread.
namespace velmora::PostMeetingAnalysis {

// The items whose evidence still stands in the transcript, each moved to
// where its quote is now.
using EvidenceCheck = std::function<QList<LongSessionInsightItem>(
    const QList<LongSessionInsightItem>& items, const QString& currentRaw)>;

// Writes the completed run's items, summary, overview and title into the
// session once it is checked to still belong to the transcript shown. Every
// failure after the run was found marks the run's activation failed and
// leaves the manifest as it was.
//
// `runs`, `environment` and `evidence` need only last for the call.
Result<LongSessionPostMeetingAnalysis::Activation> activateCompletedRun(const QString& sessionDirectory,
    const QUuid& runID, LongSessionAnalysisRunTable& runs,
    const LongSessionTranscriptStore::Environment& environment, const EvidenceCheck& evidence);

// Activates the manifest's pending run when it completed in this process;
// none when there is no such run.
Result<std::optional<LongSessionPostMeetingAnalysis::Activation>> recoverPendingCompletedRun(
    const QString& sessionDirectory, LongSessionAnalysisRunTable& runs,
    const LongSessionTranscriptStore::Environment& environment, const EvidenceCheck& evidence);

// The progress of the manifest's unfinished pending run over `rawText`, from
// its saved topics or window results; none when the run belongs to another
// session or text or cannot go on. Fails when the manifest cannot be read or
// the run is no longer held.
Result<std::optional<LongSessionPostMeetingAnalysis::ExtractionProgress>> recoverPendingExtractionProgress(
    const QString& sessionDirectory, const QString& rawText, LongSessionAnalysisRunTable& runs,
    const LongSessionTranscriptStore::Environment& environment);

} // namespace velmora::PostMeetingAnalysis
