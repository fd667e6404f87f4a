#pragma once

// Brings the insight panel of a flow case to where the case starts, through
// what the roads tell the panel's owner, so that a case names the state it
// needs and not the fields behind it.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"

#include <QString>

namespace velmora::test {

// The panel reaches `phase` the way the rolling rounds bring it there: live
// insights off (idle), the rounds resumed (running), paused for memory,
// completed for the final run, or a round failed with `reason`.
inline void insightPhaseReached(LongSessionInsights& insights, LongSessionInsightPhase phase,
    const LongSessionMessage& reason = QStringLiteral("The round failed."))
{
    switch (phase) {
    case LongSessionInsightPhase::idle:
        insights.liveRoundsBegun(false);
        return;
    case LongSessionInsightPhase::running:
        insights.roundsResumed();
        return;
    case LongSessionInsightPhase::paused:
        insights.roundsPausedForMemory();
        return;
    case LongSessionInsightPhase::completed:
        insights.roundsCompletedForFinalRun();
        return;
    case LongSessionInsightPhase::failed:
        insights.roundFailed(reason);
        return;
    }
}

// `state` shown as the stored insights of the record on screen, over its
// transcript, with the purpose on screen kept: how a case puts cards, final
// notes or an overview on the panel. With `sourceStale` they were made from
// an older transcript and are shown as stored, unchecked; otherwise the
// cards whose evidence is not in the transcript are left out.
inline void storedInsightsShownOnScreen(LongSessionInsights& insights, const LongSessionSessionModel& model,
    LongSessionInsightState state, bool sourceStale = false)
{
    state.promptPurpose = model.insightPromptPurpose();
    state.promptPurposeSelectedByUser = model.insightPromptPurposeSelectedByUser();
    insights.storedInsightsShown(state, model.rawText(), sourceStale);
}

// Final notes of `items` on the panel, as a record stores them when they
// were not written as notes of their own (no natural summary).
inline void finalItemsShownOnScreen(LongSessionInsights& insights, const LongSessionSessionModel& model,
    QList<LongSessionInsightItem> items, bool sourceStale = false)
{
    LongSessionInsightState state;
    state.finalItems = std::move(items);
    state.finalNotesGenerated = false;
    storedInsightsShownOnScreen(insights, model, std::move(state), sourceStale);
}

// `summary` came back from an overview retry; the overview stays as it is.
inline void summaryShown(
    LongSessionInsights& insights, const LongSessionSessionModel& model, const QString& summary)
{
    LongSessionInsightState state;
    state.summary = summary;
    state.overview = model.insightOverview();
    insights.overviewRetried(state);
}

// A record with no stored insights is shown: the panel starts empty, with
// no purpose chosen (a manual note's is personal).
inline void noInsightsShown(LongSessionInsights& insights, const LongSessionSessionModel& model)
{
    insights.storedInsightsShown(std::nullopt, model.rawText(), false);
}

} // namespace velmora::test
