// The spans of three windows through alignment, synthesis and the overview
// over the real structure pipeline and a model server on loopback, one
// topic answer cut at the output limit and salvaged.

#include "VelmoraTrovik/analysis/MeetingStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingOverview.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicAlignment.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSynthesisRun.h"

#include "support/FakeModelServer.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
using Analysis = LongSessionPostMeetingAnalysis;

TEST_F(MeetingStageTest, threeWindowsThroughAlignmentSynthesisAndOverview)
{
    FakeModelServer server;
    settings->setStructureLocalHTTPBaseURL(server.localURL().toString());
    // The answer is chosen by the section marker in the prompt, so the script does not depend on
    // the order in which the requests arrive. A prompt with no known marker gets an empty object.
    server.setScript([](const ModelRequest& request) {
        const QString& input = request.userPrompt;
        // The answer groups the two budget spans and leaves W0002-S01 out. That span must still
        // come through as a plan of its own.
        if (input.contains(u"[MEETING_TOPIC_SPANS]"))
            return ModelAnswer::reply(
                QStringLiteral(R"({"topics":[{"topicTitle":"预算","spanIDs":["W0001-S01","W0003-S01"]}]})"));
        // The text breaks off inside the third narrative id and is reported with the finish reason
        // "length". The outcomes stand before the cut and are complete, so the topic can be closed
        // after S000005.
        if (input.contains(u"[TOPIC_HEADER]\n预算"))
            return ModelAnswer::reply(
                QStringLiteral(
                    R"({"topicTitle":"预算","narrative":"预算维持 300。","outcomes":[)"
                    R"({"type":"decision","title":"先不动","detail":"等财务","sourceIDs":["S000002"]}],)"
                    R"("narrativeSourceIDs":["S000001","S000005","S00)"),
                QStringLiteral("length"));
        if (input.contains(u"[TOPIC_HEADER]\n排期"))
            return ModelAnswer::reply(QStringLiteral(
                R"({"topicTitle":"排期","narrative":"下周再定。","outcomes":[],"narrativeSourceIDs":["S000003"]})"));
        if (input.contains(u"[FINAL_MEETING_TOPICS]"))
            return ModelAnswer::reply(
                QStringLiteral(R"({"title":"预算与排期","summary":"预算先不动，排期下周再定。"})"));
        return ModelAnswer::reply(QStringLiteral("{}"));
    });
    pipeline = server.makePipeline();
    const auto units = meetingUnits(1, 6);
    // The first and last spans share a title but lie in different windows. Joining them is what
    // alignment has to do before a topic is written.
    const QList<PMA::MeetingWindowTopicSpan> spans {
        { u"W0001-S01"_qs, u"W0001"_qs, u"预算"_qs, u"先谈预算。"_qs, { unitID(1), unitID(2) }, 100 },
        { u"W0002-S01"_qs, u"W0002"_qs, u"排期"_qs, u"再谈排期。"_qs, { unitID(3) }, 300 },
        { u"W0003-S01"_qs, u"W0003"_qs, u"预算"_qs, u"又回到预算。"_qs, { unitID(5) }, 500 },
    };
    const LongSessionAnalysisStageContext stageContext = context();

    const auto plans
        = QCoro::waitFor(PMA::alignMeetingTopicSpans(spans, profile, false, run, stageContext, environment));
    ASSERT_TRUE(plans) << plans.error().message(AppLanguage::en).toStdString();
    // Three spans become two plans: the joined pair and the span the model did not mention, which
    // keeps its own title.
    ASSERT_EQ(plans->size(), 2);
    EXPECT_EQ(plans->at(0).spanIDs, (QStringList { u"W0001-S01"_qs, u"W0003-S01"_qs }));
    EXPECT_EQ(plans->at(1).topicTitle, u"排期"_qs);

    QList<Analysis::ExtractionProgress> reports;
    // The counts 4 and 7 are steps: three windows and the alignment are done, two topics and the
    // overview are to come.
    const auto topics = QCoro::waitFor(
        PMA::synthesizeAlignedMeetingTopics(*plans, spans, units, profile, false, 4, 7, run, stageContext,
            environment, [&](const Analysis::ExtractionProgress& progress) { reports.append(progress); }));
    ASSERT_TRUE(topics) << topics.error().message(AppLanguage::en).toStdString();
    ASSERT_EQ(topics->size(), 2);
    // The cut answer closed after its complete ids.
    EXPECT_EQ(topics->at(0),
        (PMA::SynthesizedMeetingTopic { u"T01"_qs, 1, u"预算"_qs, u"预算维持 300。"_qs,
            { unitID(1), unitID(5) },
            { { LongSessionInsightKind::decision, u"先不动"_qs, u"等财务"_qs, { unitID(2) } } }, 100 }));
    ASSERT_EQ(reports.size(), 2);
    // The report after the last topic already names the next stage, since no topic is left to
    // write.
    EXPECT_EQ(reports[1].meetingStage, MeetingProgressStage::generatingOverview());
    // Four steps before the synthesis and two topics make 6. The seventh step is the overview
    // itself.
    EXPECT_EQ(reports[1].completedWindowCount, 6);

    const QList<LongSessionMeetingCandidate> cards = PMA::materializeTopicsIntoCandidates(*topics, units);
    QStringList ids;
    for (const LongSessionMeetingCandidate& card : cards)
        ids.append(card.id);
    // The first topic gives a card for its narrative and one for its outcome. The second has no
    // outcomes and gives the narrative card alone.
    EXPECT_EQ(ids, (QStringList { u"T01-NARRATIVE"_qs, u"T01-O01"_qs, u"T02-NARRATIVE"_qs }));

    const auto overview = QCoro::waitFor(PMA::generateTopicMeetingOverviewAndTitle(*topics, cards,
        u"今天讨论预算和排期，预算先不动，排期下周再定。"_qs, profile, false, run, stageContext,
        environment));
    ASSERT_TRUE(overview);
    EXPECT_EQ(*overview,
        (PMA::MeetingOverviewResult { u"预算与排期"_qs, u"预算先不动，排期下周再定。"_qs,
            { LongSessionOverviewState::Status::completed, 1, 1, std::nullopt } }));
    // Alignment, two topics, one overview: the requests on the wire.
    EXPECT_EQ(server.requests().size(), 4u);
    // The provider name is read back from the stored run, not from the copy in memory.
    EXPECT_EQ(stored().actualProviderID, u"ollama-native"_qs);
}

} // namespace
} // namespace velmora::test
