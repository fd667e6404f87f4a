// The alignment of all windows' spans into the meeting's topics, over a
// scripted pipeline: batches and their calls, strict and lenient answers,
// the global pass, joined titles, numbering and resume.

#include "VelmoraTrovik/analysis/MeetingStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicAlignment.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
using Analysis = LongSessionPostMeetingAnalysis;
using Kind = StructureError::Kind;
using Spans = QList<PMA::MeetingWindowTopicSpan>;

// The second member is taken from the first five characters of the id, so "W0002-S01" belongs to
// "W0002". Ids passed here need a five-character window part; that of a split window, such as
// "W0002-1", would be cut short.
PMA::MeetingWindowTopicSpan span(const QString& id, qint64 start, const QString& topic, QStringList ids,
    const QString& summary = QStringLiteral("讨论"))
{
    return { id, id.left(5), topic, summary, std::move(ids), start };
}

// Renders the plans as one string, so that a test compares order, titles, spans, sources and
// starts at once. An empty list gives an empty string, and a plan without sources shows two blanks
// before its "@".
QString describe(const QList<PMA::AlignedMeetingTopicPlan>& plans)
{
    QStringList lines;
    for (qsizetype i = 0; i < plans.size(); ++i) {
        const PMA::AlignedMeetingTopicPlan& plan = plans.at(i);
        // Topic indexes count from 1 without gaps. The check is an EXPECT, so the remaining plans
        // are still rendered for the failure text.
        EXPECT_EQ(plan.topicIndex, i + 1);
        // The four strings are filled in one pass and the start in a second. A title that itself
        // held "%1" would be taken for a marker by that second pass, so test titles must not
        // contain one.
        lines.append(
            QStringLiteral("%1 %2 [%3] %4 @%5")
                .arg(plan.topicID, plan.topicTitle, plan.spanIDs.join(u','), plan.sourceIDs.join(u','))
                .arg(plan.firstSourceStartChar));
    }
    return lines.join(QStringLiteral(" ; "));
}

// The line the model is expected to read for one span. The length tests measure with it too: a
// nine-character id and a two-character topic make 1 + 9 + 8 + 2 + 11 = 31 characters before the
// summary.
QString lineOf(const PMA::MeetingWindowTopicSpan& s)
{
    return u'[' + s.id + QStringLiteral("] topic=") + s.topic + QStringLiteral(" | summary=") + s.summary;
}

// Three spans of two windows, one batch.
Spans threeSpans()
{
    // Listed with the latest span first, so a test sees whether the starts 100, 300, 500 decide
    // the order. W0001-S02 cites unit 3 before unit 1, which shows that a span's own source order
    // is kept and that two spans may cite the same unit.
    return { span(u"W0002-S01"_qs, 500, u"排期"_qs, { unitID(5) }),
        span(u"W0001-S01"_qs, 100, u"预算"_qs, { unitID(1) }),
        span(u"W0001-S02"_qs, 300, u"人员"_qs, { unitID(3), unitID(1) }) };
}

class MeetingTopicAlignment : public MeetingStageTest {
protected:
    // Runs the coroutine to its end before returning, so the stage context outlives every
    // suspension. The alignment changes the fixture's run in place, and tests read its status and
    // error straight afterwards. The cloud flag selects the strict reading of answers.
    Result<QList<PMA::AlignedMeetingTopicPlan>> align(const Spans& spans, bool cloud)
    {
        const LongSessionAnalysisStageContext stageContext = context();
        return QCoro::waitFor(
            PMA::alignMeetingTopicSpans(spans, profile, cloud, run, stageContext, environment));
    }
};

// The answer names W0002-S01 first, yet the plan lists its spans and their sources by start.
// W0001-S02, which no topic claims, becomes a topic of its own under its own title, and the topics
// are numbered by their earliest span: 100 before 300.
TEST_F(MeetingTopicAlignment, oneBatchMakesOneCallOverTheSpanLinesInTranscriptOrder)
{
    script([](const QString&, const QString&) {
        return answered(R"({"topics":[{"topicTitle":"预算与排期","spanIDs":["W0002-S01","W0001-S01"]}]})");
    });
    const Spans spans = threeSpans();
    const auto plans = align(spans, false);
    ASSERT_TRUE(plans);
    EXPECT_EQ(describe(*plans),
        u"T01 预算与排期 [W0001-S01,W0002-S01] S000001,S000005 @100 ; T02 人员 [W0001-S02] S000003,S000001 @300"_qs);
    // One batch already sees every span, so no global call follows it.
    ASSERT_EQ(calls().size(), 1u);
    // Spans 1, 2, 0 of the list are those starting at 100, 300 and 500. A line feed stands before
    // each line and none after the last.
    EXPECT_EQ(calls()[0].input,
        u"[MEETING_TOPIC_SPANS]\n"_qs + lineOf(spans[1]) + u'\n' + lineOf(spans[2]) + u'\n'
            + lineOf(spans[0]));
    EXPECT_EQ(calls()[0].mode, PMA::makeMeetingTopicAlignmentMode(3000, false, std::nullopt));
    EXPECT_EQ(calls()[0].maxOutputTokens, 2560);
}

TEST_F(MeetingTopicAlignment, theBudgetCountsTheHeaderAndOneLineFeedPerSpan)
{
    // Budget 2,800: the marker's 21 characters and each line plus 1.
    const auto sized = [](const QString& id, qint64 start, qsizetype lineLength) {
        // The topics become "S01" and "S02", which differ, so the two spans are not joined by
        // title. Each cites one unit, as a topic without sources would yield no plan.
        PMA::MeetingWindowTopicSpan s = span(id, start, id.right(3), { unitID(int(start / 100)) }, {});
        // Pads the summary until the whole line has lineLength characters: an empty-summary line
        // here has 32, so 1,000 needs 968 more. A lineLength below 32 would not work.
        s.summary = QString(lineLength - lineOf(s).size(), u'x');
        return s;
    };
    // The first line costs 1,000 + 1. A second line of 1,777 brings the input to 21 + 1,001 +
    // 1,778 = 2,800 and still fits; one of 1,778 makes 2,801 and opens a second batch.
    const struct {
        const char* name;
        qsizetype second;
        size_t batchCalls;
    } rows[] = { { "exactly at the budget", 2800 - 21 - 1001 - 1, 1 }, { "one over", 2800 - 21 - 1001, 2 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        script([](const QString&, const QString&) { return answered(R"({"topics":[]})"); });
        const auto plans
            = align({ sized(u"W0001-S01"_qs, 100, 1000), sized(u"W0001-S02"_qs, 200, row.second) }, false);
        ASSERT_TRUE(plans);
        // Two batches of one topic each also make the global call.
        EXPECT_EQ(calls().size(), row.batchCalls == 1 ? 1u : 3u);
        EXPECT_EQ(plans->size(), 2);
    }
}

// The first line alone has 31 + 4,000 characters. It is sent whole rather than shortened, and the
// limit of that call's mode grows to its input plus 128: 21 + 1 + 4,031 = 4,053, so 4,181. The
// next batch goes back to 3,000, and the third call is the global one.
TEST_F(MeetingTopicAlignment, aSpanOverTheBudgetGoesAloneWithTheModeLimitRaised)
{
    script([](const QString&, const QString&) { return answered(R"({"topics":[]})"); });
    const Spans spans { span(u"W0001-S01"_qs, 100, u"预算"_qs, { unitID(1) }, QString(4000, QChar(0x8BAE))),
        span(u"W0002-S01"_qs, 200, u"排期"_qs, { unitID(2) }) };
    const auto plans = align(spans, false);
    ASSERT_TRUE(plans);
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(calls()[0].input, u"[MEETING_TOPIC_SPANS]\n"_qs + lineOf(spans[0]));
    EXPECT_EQ(calls()[0].mode.maxTranscriptCharsOverride, calls()[0].input.size() + 128);
    EXPECT_EQ(calls()[1].mode.maxTranscriptCharsOverride, 3000);
    EXPECT_EQ(describe(*plans), u"T01 预算 [W0001-S01] S000001 @100 ; T02 排期 [W0002-S01] S000002 @200"_qs);
}

// Two batches: W0001-S01 and W0001-S02 fill the first, W0002-S01 and
// W0002-S02 the second.
Spans twoBatches()
{
    // 31 + 1,349 characters a line: two fill 21 + 2 × 1,381 of the 2,800.
    const QString wide(1349, QChar(0x8BAE));
    return { span(u"W0001-S01"_qs, 100, u"预算"_qs, { unitID(1) }, wide),
        span(u"W0001-S02"_qs, 200, u"人员"_qs, { unitID(2) }, wide),
        span(u"W0002-S01"_qs, 300, u"排期"_qs, { unitID(3) }),
        span(u"W0002-S02"_qs, 400, u"场地"_qs, { unitID(4) }) };
}

// On the cloud an answer that breaks the rules ends the run instead of being repaired. The batch
// number in the error counts from 1, and no global call follows, hence two calls in each row.
TEST_F(MeetingTopicAlignment, aCloudBatchFaultFailsTheRunWithItsBatchNumber)
{
    // Each row is the second batch's answer, while the first batch gets a valid one without
    // topics. Both content faults and provider failures lead to the same error text.
    const struct {
        const char* name;
        Result<QString> second;
    } rows[] = {
        { "a notes key",
            answered(R"({"topics":[{"topicTitle":"排期","spanIDs":["W0002-S01"]}],"notes":[]})") },
        { "a span of another batch",
            answered(R"({"topics":[{"topicTitle":"排期","spanIDs":["W0002-S01","W0001-S01"]}]})") },
        { "an empty title", answered(R"({"topics":[{"topicTitle":" ","spanIDs":["W0002-S01"]}]})") },
        { "a title of 501 characters",
            Result<QString>(QStringLiteral(R"({"topics":[{"topicTitle":"%1","spanIDs":["W0002-S01"]}]})")
                                .arg(QString(501, u'x'))) },
        { "a numeric topicTitle hiding a title",
            answered(R"({"topics":[{"topicTitle":7,"title":"排期","spanIDs":["W0002-S01"]}]})") },
        { "an id twice",
            answered(R"({"topics":[{"topicTitle":"排期","spanIDs":["W0002-S01","W0002-S01"]}]})") },
        { "two topics sharing a span",
            answered(
                R"({"topics":[{"topicTitle":"排期","spanIDs":["W0002-S01"]},{"topicTitle":"场地","spanIDs":["W0002-S01","W0002-S02"]}]})") },
        { "no topics key", answered(R"({"items":[]})") },
        { "prose", answered("排期和场地") },
        { "a provider failure", failedWith(StructureError::http(503)) },
        { "an answer cut at the limit", failedWith(StructureError::of(Kind::outputTruncated)) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row before left the run failed. It is reset in memory and in the repository,
        // otherwise the checks below could pass on old values.
        run.status = LongSessionAnalysisRunStatus::running;
        run.error.reset();
        ASSERT_TRUE(repository.updateRun(run));
        // Only the first batch's input shows W0001-S01, so this tells the two batch calls apart.
        script([&row](const QString&, const QString& input) {
            return input.contains(u"W0001-S01") ? answered(R"({"topics":[]})") : row.second;
        });
        const auto plans = align(twoBatches(), true);
        ASSERT_FALSE(plans);
        EXPECT_FALSE(Analysis::isCancellationError(plans.error()));
        EXPECT_EQ(calls().size(), 2u);
        EXPECT_EQ(run.status, LongSessionAnalysisRunStatus::failed);
        EXPECT_EQ(run.error, u"cloud-meeting-topic-align-failed:2"_qs);
        EXPECT_EQ(run.endedAt, clock.wallNow());
        EXPECT_EQ(stored().status, LongSessionAnalysisRunStatus::failed);
        EXPECT_EQ(stored().error, u"cloud-meeting-topic-align-failed:2"_qs);
    }
}

TEST_F(MeetingTopicAlignment, answersPlaceWhatTheyCanAndTheRestStandsAlone)
{
    // In the repeated-span row W0001-S01 is already taken, so the whole second topic falls and
    // W0002-S01 stands alone. In the foreign-id row the first topic falls before it claims
    // anything, which leaves W0001-S01 free for the later one. Joined titles keep the first
    // spelling, "Budget", and unite both topics' spans, so that topic starts at 300.
    const struct {
        const char* name;
        bool cloud;
        const char* answer;
        QString expected;
    } rows[] = {
        { "a cloud answer placing some spans", true,
            R"({"topics":[{"topicTitle":"预算","spanIDs":["W0001-S02","W0001-S01"]}]})",
            u"T01 预算 [W0001-S01,W0001-S02] S000001,S000003 @100 ; T02 排期 [W0002-S01] S000005 @500"_qs },
        { "a cloud answer without topics", true, R"({"topics":[]})",
            u"T01 预算 [W0001-S01] S000001 @100 ; T02 人员 [W0001-S02] S000003,S000001 @300 ; T03 排期 [W0002-S01] S000005 @500"_qs },
        { "local prose", false, "预算和人员放在一起",
            u"T01 预算 [W0001-S01] S000001 @100 ; T02 人员 [W0001-S02] S000003,S000001 @300 ; T03 排期 [W0002-S01] S000005 @500"_qs },
        { "a local second topic repeating a span is dropped whole", false,
            R"({"topics":[{"topicTitle":"预算","spanIDs":["W0001-S01"]},{"topicTitle":"总","spanIDs":["W0001-S01","W0002-S01"]}]})",
            u"T01 预算 [W0001-S01] S000001 @100 ; T02 人员 [W0001-S02] S000003,S000001 @300 ; T03 排期 [W0002-S01] S000005 @500"_qs },
        { "a local topic with a foreign id is dropped, a later one takes its spans", false,
            R"({"topics":[{"topicTitle":"总","spanIDs":["W0001-S01","W0009-S01"]},{"topicTitle":"合","span_ids":["W0002-S01","W0001-S01"]}]})",
            u"T01 合 [W0001-S01,W0002-S01] S000001,S000005 @100 ; T02 人员 [W0001-S02] S000003,S000001 @300"_qs },
        { "a local numeric topicTitle hides the title", false,
            R"({"topics":[{"topicTitle":7,"title":"总","spanIDs":["W0001-S01","W0002-S01"]}]})",
            u"T01 预算 [W0001-S01] S000001 @100 ; T02 人员 [W0001-S02] S000003,S000001 @300 ; T03 排期 [W0002-S01] S000005 @500"_qs },
        { "titles equal but for case and blanks are joined", false,
            R"({"topics":[{"topicTitle":"Budget","spanIDs":["W0002-S01"]},{"topicTitle":" budget ","spanIDs":["W0001-S02"]}]})",
            u"T01 预算 [W0001-S01] S000001 @100 ; T02 Budget [W0001-S02,W0002-S01] S000003,S000001,S000005 @300"_qs },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        script([&row](const QString&, const QString&) { return answered(row.answer); });
        const auto plans = align(threeSpans(), row.cloud);
        // The streamed text is evaluated only when the assertion fails, so error() is not read
        // from a result that holds plans.
        ASSERT_TRUE(plans) << plans.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(describe(*plans), row.expected);
        // Neither an unreadable local answer nor a cloud answer with an empty topic list counts as
        // a failure of the run.
        EXPECT_EQ(run.status, LongSessionAnalysisRunStatus::running);
    }
}

TEST_F(MeetingTopicAlignment, theGlobalPassJoinsBatchTopicsItClaims)
{

    // G numbers run over the topics of all batches: G001 and G002 from the first, G003 and G004
    // from the second. In the first row G003 is claimed again, so the second topic is dropped with
    // its G004, which keeps its own title. The cloud rows show that a failed or useless global
    // answer leaves the batch topics as they were, unlike a failed batch.
    const struct {
        const char* name;
        bool cloud;
        Result<QString> global;
        QString expected;
    } rows[] = {
        { "claims, a repeated claim and an unclaimed topic", false,
            answered(
                R"({"topics":[{"topicTitle":"预算排期","spanIDs":["G003","G001"]},{"topicTitle":"重复","spanIDs":["G003","G004"]}]})"),
            u"T01 预算排期 [W0001-S01,W0002-S01] S000001,S000003 @100 ; T02 人员 [W0001-S02] S000002 @200 ; T03 场地 [W0002-S02] S000004 @400"_qs },
        { "a failed global call on the cloud", true, failedWith(StructureError::http(500)),
            u"T01 预算 [W0001-S01] S000001 @100 ; T02 人员 [W0001-S02] S000002 @200 ; T03 排期 [W0002-S01] S000003 @300 ; T04 场地 [W0002-S02] S000004 @400"_qs },
        { "a global answer with no topic", true,
            answered(R"({"topics":[{"topicTitle":"x","spanIDs":["G009"]}]})"),
            u"T01 预算 [W0001-S01] S000001 @100 ; T02 人员 [W0001-S02] S000002 @200 ; T03 排期 [W0002-S01] S000003 @300 ; T04 场地 [W0002-S02] S000004 @400"_qs },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Batch inputs show span ids, so "[G001]" marks the global call.
        script([&row](const QString&, const QString& input) {
            return input.contains(u"[G001]") ? row.global : answered(R"({"topics":[]})");
        });
        const auto plans = align(twoBatches(), row.cloud);
        ASSERT_TRUE(plans) << plans.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(describe(*plans), row.expected);
        ASSERT_EQ(calls().size(), 3u);
        // The global call carries shortened summaries: the 1,349 characters of the wide ones are
        // cut to 260, the short ones stay whole.
        EXPECT_EQ(calls()[2].input,
            u"[MEETING_TOPIC_SPANS]\n[G001] topic=预算 | summary="_qs + QString(260, QChar(0x8BAE))
                + u"\n[G002] topic=人员 | summary="_qs + QString(260, QChar(0x8BAE))
                + u"\n[G003] topic=排期 | summary=讨论\n[G004] topic=场地 | summary=讨论"_qs);
        EXPECT_EQ(run.status, LongSessionAnalysisRunStatus::running);
    }
}

// A cancelled call is no failure of the run: it stays running without an error, so it can be
// resumed, while a provider failure in the same place would mark it failed.
TEST_F(MeetingTopicAlignment, aCancellationEndsTheAlignmentAndLeavesTheRun)
{
    script([](const QString&, const QString&) { return failedWith(StructureError::of(Kind::cancelled)); });
    const auto plans = align(twoBatches(), true);
    ASSERT_FALSE(plans);
    EXPECT_TRUE(Analysis::isCancellationError(plans.error()));
    EXPECT_EQ(run.status, LongSessionAnalysisRunStatus::running);
    EXPECT_FALSE(run.error);
}

TEST_F(MeetingTopicAlignment, smallInputsAndStoredAlignments)
{
    script([](const QString&, const QString&) { return answered(R"({"topics":[]})"); });
    // The fallback list holds one plan, so an error would show as size 1 and not pass for the
    // expected empty result.
    EXPECT_EQ(align({}, true).value_or(QList<PMA::AlignedMeetingTopicPlan> { {} }).size(), 0);
    const auto one = align({ span(u"W0001-S01"_qs, 100, u"预算"_qs, {}) }, true);
    ASSERT_TRUE(one);
    // A lone span is planned directly, even though it cites no unit; hence the two blanks before
    // "@".
    EXPECT_EQ(describe(*one), u"T01 预算 [W0001-S01]  @100"_qs);
    // A joined topic whose spans cite nothing is no plan.
    const auto empty = align(
        { span(u"W0001-S01"_qs, 100, u"预算"_qs, {}), span(u"W0001-S02"_qs, 200, u"人员"_qs, { unitID(2) }) },
        false);
    ASSERT_TRUE(empty);
    // Numbers are given after the source-less topic is dropped, so the remaining one is T01 and
    // not T02.
    EXPECT_EQ(describe(*empty), u"T01 人员 [W0001-S02] S000002 @200"_qs);
    // The single call belongs to the two-span input; neither the empty list nor the lone span made
    // one.
    EXPECT_EQ(calls().size(), 1u);

    // Equal starts by id; a stored list is reused without a call.
    const Spans spans { span(u"W0002-S02"_qs, 100, u"b"_qs, { unitID(2) }),
        span(u"W0002-S01"_qs, 100, u"a"_qs, { unitID(1) }) };
    const auto first = align(spans, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(describe(*first), u"T01 a [W0002-S01] S000001 @100 ; T02 b [W0002-S02] S000002 @100"_qs);
    ASSERT_TRUE(repository.saveArtifact(*first, run.id, PMA::kAlignedTopicsArtifactName));
    const size_t before = calls().size();
    // Only a summary changes while the span ids stay, and the stored plans still count as current.
    Spans changed = spans;
    changed[0].summary = u"改过"_qs;
    EXPECT_EQ(align(changed, false), first);
    EXPECT_EQ(calls().size(), before);

    // An empty stored list is made again.
    ASSERT_TRUE(repository.saveArtifact(
        QList<PMA::AlignedMeetingTopicPlan> {}, run.id, PMA::kAlignedTopicsArtifactName));
    // The empty list does not pass for a finished alignment; one new call is made and gives the
    // same plans as before.
    EXPECT_EQ(align(spans, false), first);
    EXPECT_EQ(calls().size(), before + 1);
}

// A resumed run whose failed window now has spans: the stored alignment
// does not place them, so it is made again with them.
TEST_F(MeetingTopicAlignment, aStoredAlignmentMissingACurrentSpanIsMadeAgain)
{
    script([](const QString&, const QString&) { return answered(R"({"topics":[]})"); });
    const Spans before { span(u"W0001-S01"_qs, 100, u"预算"_qs, { unitID(1) }),
        span(u"W0003-S01"_qs, 900, u"场地"_qs, { unitID(9) }) };
    const auto first = align(before, false);
    ASSERT_TRUE(first);
    ASSERT_TRUE(repository.saveArtifact(*first, run.id, PMA::kAlignedTopicsArtifactName));

    Spans after = before;
    // Appended last although it starts at 500, between the other two. The new alignment places it
    // as T02 and moves the span at 900 from T02 to T03.
    after.append(span(u"W0002-S01"_qs, 500, u"排期"_qs, { unitID(5) }));
    const auto again = align(after, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(describe(*again),
        u"T01 预算 [W0001-S01] S000001 @100 ; T02 排期 [W0002-S01] S000005 @500 ; T03 场地 [W0003-S01] S000009 @900"_qs);
    // One call for each alignment: the stored plans lack W0002-S01 and so do not spare the second.
    EXPECT_EQ(calls().size(), 2u);
}

} // namespace
} // namespace velmora::test
