#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>

#include <QList>

// The regeneration of a finished session's overview alone, from its final
// notes as they stand, on a local provider: an analysis run of its own over
// the summary (personal) or overview (meeting) step, whose result is written
// into the manifest only while the insights and the presented transcript
// are those the retry started from. Runs on the main thread.
namespace velmora::PostMeetingAnalysis {

inline const QString kOverviewStateArtifactName = QStringLiteral("overview-state.json");

// One card "OV-<n>" per final note, in order: its point, and its final
// details (none for an empty list) or else its detail. Personal cards are
// all discussions; meeting cards keep the note's kind.
QList<LongSessionMeetingCandidate> overviewRetryCandidates(
    const QList<LongSessionInsightItem>& finalItems, LongSessionPromptPurpose purpose);

// What both retries are built over; all must outlive a retry.
struct OverviewRetryDependencies {
    const LongSessionPostMeetingAnalysisStages& stages;
    LongSessionAnalysisRunTable& runs;
    const LongSessionTranscriptStore::Environment& environment;
};

// The written insight state. A summary the guards reject, or a summary step
// that failed, ends as a written `failed` overview, not as an error.
QCoro::Task<Result<LongSessionInsightState>> retryPersonalOverview(OverviewRetryDependencies dependencies,
    LongSessionPostMeetingAnalysis::OverviewRetryRequest request, const AppSettings& settings,
    CancellationToken cancel);

// The written insight state with the overview state the meeting overview
// ended in; any failure after the run started is passed on, the manifest
// untouched.
QCoro::Task<Result<LongSessionInsightState>> retryMeetingOverview(OverviewRetryDependencies dependencies,
    LongSessionPostMeetingAnalysis::OverviewRetryRequest request, const AppSettings& settings,
    LongSessionPostMeetingAnalysis::OverviewProgressHandler onProgress, CancellationToken cancel);

} // namespace velmora::PostMeetingAnalysis
