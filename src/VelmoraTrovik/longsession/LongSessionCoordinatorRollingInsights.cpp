// The rolling-insight generation the insight steps drive: when the cloud
// road digests the live text, what counts as an incomplete transcription,
// and the start of one rolling round. The model rounds and the final
// summary merge do nothing yet beyond their test replacements.

#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QPointer>

namespace velmora {

bool LongSessionCoordinator::usesCloudLiveRolling(const AppSettings& settings) const
{
    return m_viewModel.mode() == LongSessionMode::live && !m_liveContinuation
        && settings.effectiveLongSessionStructureProvider() == StructureProviderKind::cloud
        && (m_viewModel.phase() == LongSessionPhase::recording || m_cloudRollingProgress.has_value());
}

bool LongSessionCoordinator::insightTranscriptIsIncomplete() const
{
    if (m_viewModel.phase() == LongSessionPhase::incomplete)
        return true;
    if (!m_transcriptStore)
        return false;
    const auto manifest = m_transcriptStore->load();
    if (!manifest || !manifest->transcriptionStatus)
        return false;
    return *manifest->transcriptionStatus == QLatin1String("incomplete")
        || *manifest->transcriptionStatus == QLatin1String("failed");
}

void LongSessionCoordinator::startRollingInsightGeneration(const AppSettings& settings)
{
    const std::optional<LongSessionPromptPurpose> purpose = effectiveInsightPromptPurpose();
    if (m_insightTask || !purpose)
        return;
    m_viewModel.setInsightGenerationInFlight(true);
    m_viewModel.bumpInsightDisplayVersion();
    const QUuid runID = m_insightRunID;
    auto body = [self = QPointer(this), &settings, runID, purpose](CancellationToken cancel) -> QCoro::Task<> {
        if (!self)
            co_return;
        const bool moved = co_await self->performRollingGeneration(settings, runID, purpose);
        if (!self || self->m_insightRunID != runID)
            co_return;
        self->m_insightTask.reset();
        self->m_viewModel.setInsightGenerationInFlight(false);
        self->m_viewModel.bumpInsightDisplayVersion();
        // A round that digested nothing is not repeated at once.
        if (moved && !cancel.isCancelled())
            self->noteTranscriptAdvanced(settings);
    };
    m_insightTask = spawnTask(std::move(body));
}

QCoro::Task<bool> LongSessionCoordinator::performRollingGeneration(
    const AppSettings&, QUuid runID, std::optional<LongSessionPromptPurpose>)
{
    if (m_hooks.rollingInsightRound)
        co_return co_await m_hooks.rollingInsightRound(runID);
    co_return false;
}

QCoro::Task<> LongSessionCoordinator::runInsightSummaryMerge(
    const AppSettings&, QUuid runID, std::optional<LongSessionPromptPurpose>)
{
    if (m_hooks.insightSummaryMerge)
        co_await m_hooks.insightSummaryMerge(runID);
}

} // namespace velmora
