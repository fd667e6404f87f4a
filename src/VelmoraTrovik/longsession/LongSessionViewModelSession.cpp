// Restoring a session's stored insights, and the wait for the history reads.

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include "VelmoraBase/concurrency/InFlightWork.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"

namespace velmora {

void LongSessionViewModel::restoreInsightsFailClosed(
    const std::optional<LongSessionInsightState>& state, const QString& currentRaw, bool sourceStale)
{
    ChangeBatch batch(*this);
    QList<LongSessionInsightItem> kept;
    if (state) {
        // A card whose passage no longer stands in the transcript would point
        // at text that is gone, so it is not shown.
        for (const LongSessionInsightItem& item : state->items) {
            if (LongSessionInsightService::isPublishableInsightItem(item, currentRaw))
                kept.push_back(item);
        }
    }
    setInsightItems(std::move(kept));
    QList<LongSessionInsightItem> keptFinal;
    if (state && state->finalItems) {
        for (const LongSessionInsightItem& item : *state->finalItems) {
            if (LongSessionInsightService::isPublishableInsightItem(item, currentRaw))
                keptFinal.push_back(item);
        }
    }
    setInsightFinalItems(std::move(keptFinal));
    setInsightFinalNotesGenerated(state && state->finalNotesGenerated.value_or(false));
    setInsightSummary(state ? state->summary.value_or(QString()) : QString());
    setInsightOverview(state ? state->overview : std::nullopt);
    setInsightSourceStale(sourceStale);
    bumpInsightDisplayVersion();
}

bool LongSessionViewModel::waitForHistoryReadsToEnd(std::chrono::milliseconds limit) const
{
    return !m_historyReads || m_historyReads->waitUntilNone(limit);
}

} // namespace velmora
