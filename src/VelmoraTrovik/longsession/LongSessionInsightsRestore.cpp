// What a bound session brings back to the insights road: an opened
// session's stored cards, and for it or a continuation the cloud rolling
// progress and how far insights had read.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <algorithm>

namespace velmora {

void LongSessionInsightsRoad::restoreHistoricalSessionInsights(
    const HistoryItem& item, bool recoverPreviousAnalysis)
{
    const LongSessionTranscriptStore::Manifest& manifest = item.manifest;
    m_cloudRollingProgress = manifest.insights ? manifest.insights->rollingProgress : std::nullopt;
    m_insightsState.storedInsightsShown(
        manifest.insights, item.rawText, manifest.insightsSourceStale == true);
    // The progress of an interrupted post-meeting extraction comes back.
    if (recoverPreviousAnalysis)
        m_final->restorePendingPostMeetingProgressIfNeeded(item.directory, item.rawText);
    if (m_sessionModel.insightItems().isEmpty() || m_sessionModel.insightSourceStale()) {
        m_insightDigestedCharCount = 0;
    } else {
        const qint64 stored = manifest.insights ? manifest.insights->digestedCharCount : 0;
        m_insightDigestedCharCount = int(std::min<qint64>(TextMetrics::graphemeCount(item.rawText), stored));
    }
}

void LongSessionInsightsRoad::restoreContinuationInsights(
    const std::optional<LongSessionInsightState>& insights, const QString& rawText)
{
    m_cloudRollingProgress = insights ? insights->rollingProgress : std::nullopt;
    if (insights && insights->rollingProgress)
        m_insightDigestedCharCount = static_cast<int>(
            std::min<qint64>(insights->digestedCharCount, TextMetrics::graphemeCount(rawText)));
}

} // namespace velmora
