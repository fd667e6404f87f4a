// The rolling-insight generation the insight steps drive: when the cloud
// road digests the live text and what counts as an incomplete
// transcription, read from the manifest on the store's writer.

#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraTrovik/longsession/LongSessionBoundSessionView.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

namespace velmora {

bool LongSessionInsightsRoad::usesCloudLiveRolling(const AppSettings& settings) const
{
    return m_sessionModel.mode() == LongSessionMode::live && !m_session.isContinuationRecording()
        && settings.effectiveLongSessionStructureProvider() == StructureProviderKind::cloud
        && (m_sessionModel.phase() == LongSessionPhase::recording || m_cloudRollingProgress.has_value());
}

QCoro::Task<bool> LongSessionInsightsRoad::insightTranscriptIsIncomplete()
{
    if (m_sessionModel.phase() == LongSessionPhase::incomplete)
        co_return true;
    if (!m_session.transcriptStore())
        co_return false;
    // Read after the writes asked of the store's writer before.
    auto read = [store = *m_session.transcriptStore()] {
        const auto manifest = store.load();
        if (!manifest || !manifest->transcriptionStatus)
            return false;
        return *manifest->transcriptionStatus == QLatin1String("incomplete")
            || *manifest->transcriptionStatus == QLatin1String("failed");
    };
    co_return co_await m_storeWriter.run(std::move(read));
}

} // namespace velmora
