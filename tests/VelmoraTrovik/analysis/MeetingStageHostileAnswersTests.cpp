// Hostile model answers through the alignment, the one-topic synthesis and
// the topic-first overview, local and cloud: nothing invented reaches a
// topic, a card or the overview; broken answers end in the local
// fallbacks or the cloud stage texts.

#include "VelmoraTrovik/analysis/HostileAnswers.h"
#include "VelmoraTrovik/analysis/MeetingStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingInsightItems.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingNumericCheck.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingOverview.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicAlignment.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSynthesis.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSynthesisRun.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
using Analysis = LongSessionPostMeetingAnalysis;

// An empty list passes. The checks built on this show that no foreign id got in, not that an id
// was kept.
bool within(const QStringList& ids, const QSet<QString>& allowed)
{
    return std::all_of(ids.cbegin(), ids.cend(), [&](const QString& id) { return allowed.contains(id); });
}

class MeetingStageHostileAnswers : public MeetingStageTest {
protected:
    // The three steps of a round share one run, and a failed step leaves its status and error
    // there. Clearing them, in memory and in the repository, keeps a later check from reading an
    // earlier step's failure. The assertion in here ends only this function, not the test that
    // calls it.
    void reset()
    {
        run.status = LongSessionAnalysisRunStatus::running;
        run.error.reset();
        run.droppedCandidateCounts.reset();
        ASSERT_TRUE(repository.updateRun(run));
    }
};

TEST_F(MeetingStageHostileAnswers, nothingInventedReachesATopicACardOrTheOverview)
{
    const auto units = meetingUnits(1, 3);
    const QSet<QString> allowed = idSet(unitIDs(1, 3));
    // These two span ids are the only ones the alignment may return. An id made up by the model
    // must not appear in a plan.
    const QList<PMA::MeetingWindowTopicSpan> spans {
        { u"W0001-S01"_qs, u"W0001"_qs, u"预算"_qs, u"先谈预算。"_qs, { unitID(1) }, 100 },
        { u"W0002-S01"_qs, u"W0002"_qs, u"排期"_qs, u"再谈排期。"_qs, { unitID(3) }, 300 },
    };
    // The plan is written by hand and not taken from the alignment above, so the synthesis gets
    // the same valid input however the alignment ended.
    const PMA::AlignedMeetingTopicPlan plan { u"T01"_qs, 1, u"预算"_qs, { u"W0001-S01"_qs }, unitIDs(1, 3),
        100 };
    const QList<LongSessionSourceUnit> topicUnits { meetingUnit(1), meetingUnit(2), meetingUnit(3) };
    const QString source = QStringLiteral("今天我们讨论预算和排期，大家同意预算先不动，排期放到下周再定。");
    QList<LongSessionMeetingCandidate> cards;
    // The ids have four different shapes, so the search for leaked ids at the end does not depend
    // on one pattern.
    for (const QString& id : { u"S000012"_qs, u"W0003"_qs, u"OV-3"_qs, u"M-12"_qs }) {
        LongSessionMeetingCandidate card;
        card.id = id;
        card.title = u"预算"_qs;
        card.details = { { u"先不动"_qs, { unitID(1) } } };
        card.sourceIDs = { unitID(1) };
        cards.append(card);
    }
    for (const HostileAnswer& answer : hostileAnswers()) {
        for (const bool cloud : { true, false }) {
            SCOPED_TRACE(std::string(answer.name) + (cloud ? " (cloud)" : " (local)"));
            // The pipeline is replaced before context() is called, since context() hands over the
            // current one. The script ignores its input, so any further call within a step gets
            // the same bad answer again.
            script([&answer](const QString&, const QString&) { return Result<QString>(answer.text); });
            const LongSessionAnalysisStageContext stageContext = context();

            reset();
            // Locally a plan must come back whatever the model says. With the cloud the step may
            // also end without one, but then the run has to carry the alignment's error text.
            const auto plans = QCoro::waitFor(
                PMA::alignMeetingTopicSpans(spans, profile, cloud, run, stageContext, environment));
            if (plans) {
                // Two spans go in and two topics come out, so a bad answer may neither merge them
                // nor add a third.
                EXPECT_EQ(plans->size(), 2);
                for (const PMA::AlignedMeetingTopicPlan& aligned : *plans)
                    EXPECT_TRUE(within(aligned.spanIDs, idSet({ u"W0001-S01"_qs, u"W0002-S01"_qs })));
            } else {
                EXPECT_TRUE(cloud);
                EXPECT_EQ(run.error, u"cloud-meeting-topic-align-failed:1"_qs);
            }

            reset();
            const auto topic = QCoro::waitFor(PMA::synthesizeOneMeetingTopic(
                plan, topicUnits, spans, units, profile, cloud, run, stageContext, environment));
            if (topic) {
                EXPECT_TRUE(within(topic->narrativeSourceIDs, allowed));
                for (const PMA::SynthesizedMeetingOutcome& outcome : topic->outcomes) {
                    EXPECT_TRUE(within(outcome.sourceIDs, allowed));
                    // Numbers in an outcome are checked against the units that this outcome cites,
                    // not against the whole meeting. A figure taken from an uncited unit counts as
                    // unsupported.
                    EXPECT_TRUE(PMA::literalNumericCheckAllows(
                        outcome.title + u'\n' + outcome.detail, PMA::sourceText(outcome.sourceIDs, units)));
                }
                // The cards keep the transcript's own words as their quotes.
                for (const LongSessionInsightItem& item : PMA::materializeInsightItems(
                         PMA::materializeTopicsIntoCandidates({ *topic }, units), units, clock.wallNow()))
                    EXPECT_TRUE(item.sourceQuote && item.sourceQuote->startsWith(u"Point "));
            } else {
                EXPECT_TRUE(cloud);
                // The step's text, or the reader's reason for a rejected answer.
                EXPECT_TRUE(run.error && !run.error->isEmpty());
                // The synthesis marks the run as failed itself, so the reset before the overview
                // is needed to have it running again.
                EXPECT_EQ(run.status, LongSessionAnalysisRunStatus::failed);
            }

            reset();
            const auto overview = QCoro::waitFor(PMA::generateTopicMeetingOverviewAndTitle(
                { { u"T01"_qs, 1, u"预算"_qs, u"谈了。"_qs, { unitID(1) }, {}, 100 } }, cards, source,
                profile, cloud, run, stageContext, environment));
            // Unlike the two steps before it, the overview must return a result in the cloud mode
            // too. A bad answer may cost it the title or the summary, which are optional, but not
            // the whole result.
            ASSERT_TRUE(overview);
            for (const std::optional<QString>& text : { overview->title, overview->summary }) {
                if (!text)
                    continue;
                for (const LongSessionMeetingCandidate& card : cards)
                    EXPECT_FALSE(text->contains(card.id)) << text->toStdString();
            }
            // The source is Chinese, so a summary in the other language has to be dropped and not
            // merely logged. The title is not checked here.
            if (answer.name == std::string_view("the other language")) {
                EXPECT_FALSE(overview->summary);
            }
        }
    }
}

} // namespace
} // namespace velmora::test
