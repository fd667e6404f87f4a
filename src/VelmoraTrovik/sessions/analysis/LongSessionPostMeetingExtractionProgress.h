#pragma once

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunStatus.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/MeetingProgressStage.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// One progress report of a running post-meeting analysis
// (LongSessionPostMeetingAnalysis::ExtractionProgress), on its own so that
// what only keeps a report need not include the analysis.
struct LongSessionPostMeetingExtractionProgress {
    QUuid runID;
    qint64 completedWindowCount = 0;
    qint64 totalWindowCount = 0;
    // What the run has found so far (meeting topics, some of them
    // placeholders while their synthesis is pending).
    QList<LongSessionInsightItem> items;
    qint64 failedWindowCount = 0;
    LongSessionAnalysisRunStatus runStatus = LongSessionAnalysisRunStatus::running;
    std::optional<QString> error;
    std::optional<MeetingProgressStage> meetingStage;

    bool operator==(const LongSessionPostMeetingExtractionProgress&) const = default;
};

} // namespace velmora
