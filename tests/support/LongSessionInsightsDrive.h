#pragma once

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "support/LongSessionOwnersFixture.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

namespace velmora::test {

// What the insight panel holds, as the display rules read it: the three
// lists and the flags that choose among them.
struct InsightPanel {
    QList<LongSessionInsightItem> rolling;
    QList<LongSessionInsightItem> final;
    QList<LongSessionInsightItem> streaming;
    bool finalNotesGenerated = false;
    bool inFlight = false;
    bool sourceStale = false;
    bool usingPreviousResult = false;
    // Needs streamed items: the current run shows only once they arrive.
    bool showsCurrentRunOnly = false;
};

// Brings the panel of `model` to `panel` the way the roads do, through the
// insights' one writer: the record's stored cards shown over `currentRaw`
// (stale or not), the rolling cards a round left, a failed final run that
// falls back to the earlier result, the items a run streamed (or an
// interrupted one left), and a round under way. The final cards must all
// stand in `currentRaw` and be numbered from 1, as a restore that checks them
// numbers them. A combination the happenings cannot make fails the test here.
inline void driveInsightPanel(
    LongSessionSessionModel& model, const InsightPanel& panel, const QString& currentRaw)
{
    LongSessionSessionOwners owners = test::owners(model);
    LongSessionInsights& insights = owners.insights();
    LongSessionInsightState state;
    state.phase = QStringLiteral("completed");
    state.items = panel.rolling;
    state.finalItems = panel.final;
    state.finalNotesGenerated = panel.finalNotesGenerated;
    insights.storedInsightsShown(state, currentRaw, panel.sourceStale);
    // The rounds' own list, unchecked, whatever the restore kept of it.
    insights.windowCardsAccepted(panel.rolling, {});
    if (panel.usingPreviousResult)
        insights.finalRunFailed(LongSessionMessage(QStringLiteral("The analysis failed.")),
            LongSessionMessage(QStringLiteral("Nothing earlier to show.")));
    if (!panel.streaming.isEmpty()) {
        if (panel.showsCurrentRunOnly) {
            LongSessionPostMeetingExtractionProgress progress;
            progress.items = panel.streaming;
            insights.finalRunProgressed(progress, true, std::nullopt);
        } else {
            insights.interruptedExtractionRecovered({ panel.streaming, 0, 0 },
                LongSessionMessage(QStringLiteral("The analysis was interrupted.")));
        }
    }
    if (panel.inFlight)
        insights.roundStarted();

    const LongSessionInsightScreen& shown = model.insights();
    EXPECT_EQ(model.insightItems(), panel.rolling) << "the panel asked for was not reached";
    EXPECT_EQ(shown.insightFinalItems(), panel.final) << "the panel asked for was not reached";
    EXPECT_EQ(shown.insightStreamingItems(), panel.streaming) << "the panel asked for was not reached";
    EXPECT_EQ(shown.insightFinalNotesGenerated(), panel.finalNotesGenerated);
    EXPECT_EQ(model.insightGenerationInFlight(), panel.inFlight);
    EXPECT_EQ(model.insightSourceStale(), panel.sourceStale);
    EXPECT_EQ(shown.insightUsingPreviousResult(), panel.usingPreviousResult);
    EXPECT_EQ(shown.insightShowsCurrentRunOnly(), panel.showsCurrentRunOnly);
}

} // namespace velmora::test
