#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"

#include <QCoro/QCoroTask>

#include <QString>

// Who a personal recording speaks for, settled once per run from the core
// units of its first window by one cached model call, and the block later
// personal inputs carry it in.
namespace velmora::PostMeetingAnalysis {

inline const QString kSourceFramePromptVersion = QStringLiteral("post-personal-source-frame-json-v2");
inline const QString kSourceFrameArtifactName = QStringLiteral("personal-source-frame.json");

// "[PERSONAL_SOURCE_FRAME]" and the compact {"evidenceSourceIDs","kind"}
// of the run's frame on the next line; empty without a frame.
QString personalSourceFrameContext(const LongSessionAnalysisRun& run);

// The frame mode for an input of `inputCharacters` characters.
StructureMode makeSourceFrameMode(qint64 inputCharacters);

// Settles the frame from the first window's core units and stores it in the
// run (and the run in the repository). An input over 6,000 characters fails
// with inputTruncated before anything is looked up; a stored answer for the
// same input is read again without a call; a fresh answer is kept only once
// it passed. The call goes through `stages.performCall`.
QCoro::Task<Result<void>> resolvePersonalSourceFrame(const LongSessionPostMeetingAnalysisStages& stages,
    const LongSessionAnalysisWindow& firstWindow, const LongSessionSourceSegmenter::UnitsByID& unitsByID,
    const QString& recordContext, const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context);

} // namespace velmora::PostMeetingAnalysis
