// The screen's insight state as the session's manifest stores it: the
// rolling cards, summary and progress, and the purpose they were made for.

#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"

namespace velmora {

LongSessionInsightState LongSessionInsightsRoad::currentInsightState() const
{
    LongSessionInsightState state;
    state.version = LongSessionInsightState::kCurrentVersion;
    state.enabled = m_sessionModel.liveInsightsEnabled();
    state.phase = toString(m_sessionModel.insightPhase());
    state.items = m_sessionModel.insightItems();
    state.summary = m_sessionModel.insightSummary();
    state.overview = m_sessionModel.insightOverview();
    state.rollingProgress = m_cloudRollingProgress;
    state.digestedCharCount = m_insightDigestedCharCount;
    state.updatedAt = m_clock.wallNow();
    state.error = m_sessionModel.insightError();
    // The final notes are not held on screen: a write keeps the stored ones.
    state.finalItems = QList<LongSessionInsightItem>();
    state.finalNotesGenerated = m_sessionModel.insights().insightFinalNotesGenerated();
    state.promptPurpose = effectiveInsightPromptPurpose();
    state.promptPurposeSelectedByUser
        = m_sessionModel.isManualNote() || m_sessionModel.insightPromptPurposeSelectedByUser();
    return state;
}

} // namespace velmora
