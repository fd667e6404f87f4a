#pragma once

#include "VelmoraTrovik/longsession/analysis/MeetingProgressStage.h"
#include "VelmoraTrovik/longsession/analysis/PersonalEvidenceCache.h"
#include "VelmoraTrovik/longsession/analysis/PersonalExtractionDraft.h"
#include "VelmoraTrovik/longsession/analysis/PersonalOrganizationCheckpoint.h"
#include "VelmoraTrovik/longsession/analysis/PersonalOrganizationResponse.h"
#include "VelmoraTrovik/longsession/analysis/PersonalSourceFrame.h"
#include "VelmoraTrovik/longsession/analysis/PersonalSummaryAssemblyFailure.h"
#include "VelmoraTrovik/longsession/analysis/PersonalSummaryCache.h"
#include "VelmoraTrovik/longsession/analysis/PersonalSummarySplit.h"
#include "VelmoraTrovik/longsession/analysis/PersonalTopicPriorityResponse.h"

namespace velmora {

// The post-meeting analysis of one finished long session. Each stage of a
// personal run keeps what it needs to resume as a named artifact of the run
// in the analysis repository; these are the records it keeps, and the two
// model answers it reads, under the analysis's own names. The records are
// defined at namespace level so that the run record can hold a source frame
// without depending on the analysis itself.
class LongSessionPostMeetingAnalysis {
public:
    LongSessionPostMeetingAnalysis() = delete;

    using PersonalSourceFrame = velmora::PersonalSourceFrame;
    using PersonalEvidenceCache = velmora::PersonalEvidenceCache;
    using PersonalExtractionDraft = velmora::PersonalExtractionDraft;
    using PersonalOrganizationCheckpoint = velmora::PersonalOrganizationCheckpoint;
    using PersonalOrganizationResponse = velmora::PersonalOrganizationResponse;
    using PersonalTopicPriorityResponse = velmora::PersonalTopicPriorityResponse;
    using PersonalSummaryAssemblyFailure = velmora::PersonalSummaryAssemblyFailure;
    using PersonalSummarySplit = velmora::PersonalSummarySplit;
    using PersonalSummaryCache = velmora::PersonalSummaryCache;
    using MeetingProgressStage = velmora::MeetingProgressStage;
};

} // namespace velmora
