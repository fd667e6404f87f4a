// The coordinator's commands and asks that the insights and the clean-up roads answers, forwarded to it.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatch.h"
#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatchScope.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionStructureRoad.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

namespace velmora {

void LongSessionRoadCoordinator::cancelStructure()
{
    m_structure->cancel();
}

void LongSessionRoadCoordinator::cancelInsights()
{
    m_insights->cancelInsights();
}

void LongSessionRoadCoordinator::prepareLiveInsights(bool enabled)
{
    m_insights->prepareLiveInsights(enabled);
}

void LongSessionRoadCoordinator::pauseInsightsForMemoryPressure()
{
    m_insights->pauseInsightsForMemoryPressure();
}

void LongSessionRoadCoordinator::persistInsights()
{
    m_insights->persistInsights();
}

QCoro::Task<> LongSessionRoadCoordinator::finalizeRollingInsights(const AppSettings& settings)
{
    return m_insights->finalizeRollingInsights(settings);
}

void LongSessionRoadCoordinator::finishInsightsForIncompleteTranscription()
{
    m_insights->finishInsightsForIncompleteTranscription();
}

void LongSessionRoadCoordinator::restoreContinuationInsights(
    const std::optional<LongSessionInsightState>& insights, const QString& rawText)
{
    m_insights->restoreContinuationInsights(insights, rawText);
}

void LongSessionRoadCoordinator::setDigestedInsightCharCount(int count)
{
    m_insights->setDigestedCharCount(count);
}

void LongSessionRoadCoordinator::noteTranscriptAdvanced()
{
    m_insights->noteTranscriptAdvanced(m_settings);
}

std::optional<LongSessionPromptPurpose> LongSessionRoadCoordinator::effectiveInsightPromptPurpose() const
{
    return m_insights->effectiveInsightPromptPurpose();
}

void LongSessionRoadCoordinator::restoreHistoricalSessionInsights(
    const HistoryItem& item, bool recoverPreviousAnalysis)
{
    m_insights->restoreHistoricalSessionInsights(item, recoverPreviousAnalysis);
}

void LongSessionRoadCoordinator::restoreCloudFinalInsightPresentation(const QString& directory)
{
    m_insights->finalInsights().restoreCloudFinalInsightPresentation(directory);
}

QCoro::Task<> LongSessionRoadCoordinator::cancelAndWaitForCloudInsight(QString sessionDirectory)
{
    return m_insights->finalInsights().cancelAndWaitForCloudInsight(std::move(sessionDirectory));
}

void LongSessionRoadCoordinator::cancelInsightsForEditedTranscript(const QString& sessionDirectory)
{
    m_insights->cancelForEditedTranscript(sessionDirectory);
}

bool LongSessionRoadCoordinator::hasFolderInsightBatch() const
{
    return m_insights->hasFolderInsightBatch();
}

void LongSessionRoadCoordinator::startStructure(
    AppSettings& settings, bool isAutomatic, std::optional<StructureMode> modeOverride)
{
    m_structure->start(settings, isAutomatic, std::move(modeOverride));
}

void LongSessionRoadCoordinator::selectInsightPromptPurpose(
    LongSessionPromptPurpose purpose, const AppSettings& settings)
{
    m_insights->selectInsightPromptPurpose(purpose, settings);
}

void LongSessionRoadCoordinator::runFinalInsightSummary(
    const AppSettings& settings, bool force, bool continuingPending)
{
    m_insights->finalInsights().runFinalInsightSummary(settings, force, continuingPending);
}

void LongSessionRoadCoordinator::continueFinalInsightSummary()
{
    m_insights->finalInsights().continueFinalInsightSummary();
}

void LongSessionRoadCoordinator::retryInsightOverview()
{
    m_insights->finalInsights().retryInsightOverview();
}

void LongSessionRoadCoordinator::cancelInsightsByUser()
{
    m_insights->cancelInsightsByUser();
}

void LongSessionRoadCoordinator::prepareHistoricalInsightPromptSelection(const HistoryItem& item)
{
    m_insights->finalInsights().prepareHistoricalInsightPromptSelection(item);
}

LongSessionCommands::FolderInsightBatchScope LongSessionRoadCoordinator::folderInsightBatchScope(
    const std::optional<QString>& folder) const
{
    return m_insights->folderBatch().scope(folder);
}

void LongSessionRoadCoordinator::startFolderInsightBatch(
    const std::optional<QString>& folder, bool includeNotes)
{
    m_insights->folderBatch().start(folder, includeNotes);
}

void LongSessionRoadCoordinator::stopFolderInsightBatch()
{
    m_insights->folderBatch().stop();
}

bool LongSessionRoadCoordinator::hasPendingBackgroundAnalysisWork() const
{
    return m_insights->hasPendingWork() || m_viewModel.insightGenerationInFlight()
        || m_viewModel.insightPhase() == LongSessionInsightPhase::running
        || m_viewModel.structurePhase() == StructureUIPhase::running;
}

} // namespace velmora
