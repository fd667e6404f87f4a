// The rolling-insight generation the insight steps drive: when the cloud
// road digests the live text and what counts as an incomplete
// transcription.

#include "VelmoraTrovik/longsession/LongSessionCoordinatorImpl.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"

namespace velmora {

bool LongSessionCoordinatorImpl::usesCloudLiveRolling(const AppSettings& settings) const
{
    return m_viewModel.mode() == LongSessionMode::live && !m_liveContinuation
        && settings.effectiveLongSessionStructureProvider() == StructureProviderKind::cloud
        && (m_viewModel.phase() == LongSessionPhase::recording || m_cloudRollingProgress.has_value());
}

bool LongSessionCoordinatorImpl::insightTranscriptIsIncomplete() const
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

} // namespace velmora
