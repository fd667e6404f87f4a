/*
 * Creates the insights road behind a LongSessionRoadPointer and holds the matching delete. The
 * factory only passes its arguments on to the constructor and does no work with them itself.
 */
#include "VelmoraTrovik/longsession/LongSessionRoadFactories.h"

#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"

namespace velmora {

void LongSessionRoadDeleter::operator()(LongSessionInsightsRoad* road) const
{
    // Needs LongSessionInsightsRoad complete, so that its destructor runs; a null road is a no-op.
    delete road;
}

LongSessionRoadPointer<LongSessionInsightsRoad> makeLongSessionInsightsRoad(
    LongSessionSessionModel& sessionModel, LongSessionHistoryPaging& historyPaging,
    LongSessionTranscript& transcript, LongSessionInsights& insightsState, AppSettings& settings,
    Clock& clock, const LongSessionStoreEnvironment& storeEnvironment, LongSessionStoreWriter& storeWriter,
    SystemMemoryPressureGuard& memoryGuard, std::function<std::shared_ptr<StructurePipeline>()> makePipeline,
    LongSessionHistoryFolderName historyFolderName, LongSessionPostMeetingAnalysis* postMeetingAnalysis,
    LongSessionAnalysisRunTable* analysisRuns, const LongSessionBoundSessionView& session,
    const LongSessionGenerationProvenanceSource& provenance, LongSessionStoredSessions& host)
{
    // makePipeline is handed over uncalled, so no pipeline is built at this point.
    // postMeetingAnalysis and analysisRuns are raw pointers passed on unchecked: a null reaches
    // the constructor as null.
    return LongSessionRoadPointer<LongSessionInsightsRoad>(
        new LongSessionInsightsRoad(sessionModel, historyPaging, transcript, insightsState, settings, clock,
            storeEnvironment, storeWriter, memoryGuard, std::move(makePipeline), std::move(historyFolderName),
            postMeetingAnalysis, analysisRuns, session, provenance, host));
}

} // namespace velmora
