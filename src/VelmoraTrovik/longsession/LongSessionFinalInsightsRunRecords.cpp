// The run records the final insights read back, and the user text of a
// failed analysis.

#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"

#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"

namespace velmora {

// Having no run table and failing to load the run both give nullopt. The load error is dropped
// here, so callers treat either case as a run that is not there.
std::optional<LongSessionAnalysisRun> LongSessionFinalInsights::loadAnalysisRun(
    const QString& directory, const QUuid& runID) const
{
    if (!m_analysisRuns)
        return std::nullopt;
    auto run = LongSessionAnalysisRepository(*m_analysisRuns, directory).loadRun(runID);
    if (!run)
        return std::nullopt;
    return std::move(*run);
}

LongSessionMessage LongSessionFinalInsights::analysisFailureText(const Error& error) const
{
    // An error of another type is passed on as nullopt, which leaves the wording for that case to
    // insightFailureMessage. The key to mask is taken from the settings at each call.
    const StructureError* structure = error.as<StructureError>();
    return LongSessionInsightRun::insightFailureMessage(
        structure ? std::optional<StructureError>(*structure) : std::nullopt,
        longSessionCloudAPIKeyToMask(m_settings));
}

} // namespace velmora
