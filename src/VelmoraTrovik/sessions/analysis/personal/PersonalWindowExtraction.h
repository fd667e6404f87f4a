#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"

#include <QCoro/QCoroTask>

#include <QString>

// The cloud extraction of one personal window: the window's evidence goes
// to the model once, the answer is checked strictly against what was
// supplied and kept as a draft, and the cards then pass the fidelity review.
namespace velmora::PostMeetingAnalysis {

inline const QString kPersonalExtractionPromptVersion
    = QStringLiteral("post-personal-source-units-json-v10-fidelity-style");

// "personal-extraction-draft-" + the window's safe id + ".json".
QString personalExtractionDraftName(const QString& windowID);

// The window's reviewed cards. A stored draft for the same input, prompt and
// recovery identity whose cards still match their digest is reviewed again
// without an extraction call. The calls go through `stages.performCall`; the
// reviewed cards must all materialise as items backed by `rawText`
// (`stages.materializeInsightItems`, `stages.evidenceBackedInsightGroup`),
// else "reviewed-source-materialization". An answer without "items" fails
// with "missing-items" unless it declares no content, one citing an id the
// input did not supply with "unprovided-extraction-evidence", one the reader
// could not take whole with "incomplete-extraction-items".
QCoro::Task<Result<QList<LongSessionMeetingCandidate>>> extractAndReviewPersonalWindow(
    const LongSessionPostMeetingAnalysisStages& stages, const LongSessionAnalysisWindow& window,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const QString& rawText,
    const QString& recordContext, const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context);

} // namespace velmora::PostMeetingAnalysis
