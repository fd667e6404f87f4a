// The screen's insight state as the session's manifest stores it: the
// rolling cards, summary and progress, and the purpose they were made for.

#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"

namespace velmora {

LongSessionInsightState LongSessionInsightsRoad::currentInsightState() const
{
    LongSessionInsightState state;
    state.version = LongSessionInsightState::kCurrentVersion;
    state.enabled = m_viewModel.liveInsightsEnabled();
    state.phase = toString(m_viewModel.insightPhase());
    state.items = m_viewModel.insightItems();
    state.summary = m_viewModel.insightSummary();
    state.overview = m_viewModel.insightOverview();
    state.rollingProgress = m_cloudRollingProgress;
    state.digestedCharCount = m_insightDigestedCharCount;
    state.updatedAt = m_clock.wallNow();
    state.error = m_viewModel.insightError();
    // The final notes are not held on screen: a write keeps the stored ones.
    state.finalItems = QList<LongSessionInsightItem>();
    state.finalNotesGenerated = m_viewModel.insights().insightFinalNotesGenerated();
    state.promptPurpose = effectiveInsightPromptPurpose();
    state.promptPurposeSelectedByUser
        = m_viewModel.isManualNote() || m_viewModel.insightPromptPurposeSelectedByUser();
    return state;
}

} // namespace velmora
