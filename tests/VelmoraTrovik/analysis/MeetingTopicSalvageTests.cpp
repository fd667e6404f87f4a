// What one-topic synthesis makes without a model: cut answers repaired,
// parsed topics folded into one, dropped counts, notes told by the spans.

#include "VelmoraTrovik/analysis/AnalysisTestSupport.h"
#include "VelmoraTrovik/analysis/MeetingTopicTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSalvage.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;

// The plan decides the identity of a result: the topics expected below carry its T03, 3 and 100,
// whatever the model's answer or the spans say.
const PMA::AlignedMeetingTopicPlan kPlan { u"T03"_qs, 3, u"预算"_qs, { u"W0001-S01"_qs },
    { unitID(1), unitID(2) }, 100 };

// A repair cuts the answer back to its last complete id and closes the list and the object. It is
// refused when the cut lies before narrativeSourceIDs or when there is no narrative, because then
// part of the content itself is missing.
TEST(MeetingTopicSalvage, repairsOnlyAnAnswerCutInItsClosingIdList)
{
    // Everything up to the last key, with the comma at its end, so an expected repair is this
    // head, the list and a closing bracket and brace.
    const QString head = QStringLiteral(
        R"({"topicTitle":"预算","narrative":"讨论。","outcomes":[{"type":"action","title":"核对","detail":"周三","sourceIDs":["S000002"]}],)");
    QStringList thirteen;
    for (int n = 1; n <= 13; ++n)
        thirteen.append(QStringLiteral("\"%1\"").arg(unitID(n)));
    // The key counts only as a key of the outer object, not as a value, inside nested objects or
    // behind escaped quotes. An id without its closing quote is dropped, so a lone "S000003 leaves
    // []. Text before the first brace goes too. With S000001 followed by S000001 to S000013, the
    // repeat counts once and the limit of 12 leaves S000001 to S000012. S123 and S123456789 are
    // dropped, while S000007 with its six digits stays.
    const struct {
        const char* name;
        QString cut;
        std::optional<QString> repaired;
    } rows[] = {
        { "a cut second id", head + QStringLiteral(R"("narrativeSourceIDs":["S000001","S0000)"),
            head + QStringLiteral(R"("narrativeSourceIDs":["S000001"]})") },
        { "after a fence line",
            QStringLiteral("```json\n") + head + QStringLiteral(R"("narrativeSourceIDs":["S000001","S00)"),
            head + QStringLiteral(R"("narrativeSourceIDs":["S000001"]})") },
        { "cut before any id", head + QStringLiteral(R"("narrativeSourceIDs":[)"),
            head + QStringLiteral(R"("narrativeSourceIDs":[]})") },
        { "cut inside outcomes",
            QStringLiteral(
                R"({"topicTitle":"预算","narrative":"讨论。","outcomes":[{"type":"action","title":"核)"),
            std::nullopt },
        { "no narrative before the ids",
            QStringLiteral(R"({"topicTitle":"预算","outcomes":[],"narrativeSourceIDs":["S000001",)"),
            std::nullopt },
        { "strings inside nested values are no keys",
            QStringLiteral(
                R"({"topicTitle":"x","narrative":"y","outcomes":[{"title":"narrativeSourceIDs","sourceIDs":["S000002"]}],"narrativeSourceIDs":["S000003)"),
            QStringLiteral(
                R"({"topicTitle":"x","narrative":"y","outcomes":[{"title":"narrativeSourceIDs","sourceIDs":["S000002"]}],"narrativeSourceIDs":[]})") },
        { "a top-level value is no key",
            QStringLiteral(R"({"topicTitle":"narrativeSourceIDs","narrative":"y","outcomes":[{"detail":"z")"),
            std::nullopt },
        { "an escaped quote does not close a string",
            QStringLiteral(
                R"({"topicTitle":"x","narrative":"他说\"narrativeSourceIDs\":好","outcomes":[],"narrativeSourceIDs":["S000004","S0)"),
            QStringLiteral(
                R"({"topicTitle":"x","narrative":"他说\"narrativeSourceIDs\":好","outcomes":[],"narrativeSourceIDs":["S000004"]})") },
        { "the first 12 of 13 ids, a repeat counted once",
            head + QStringLiteral(R"("narrativeSourceIDs":["S000001",)") + thirteen.join(u',')
                + QStringLiteral(",\"S0"),
            head + QStringLiteral(R"("narrativeSourceIDs":[)") + thirteen.mid(0, 12).join(u',')
                + QStringLiteral("]}") },
        { "S with three or nine digits",
            head + QStringLiteral(R"("narrativeSourceIDs":["S123","S123456789","S000007","S0)"),
            head + QStringLiteral(R"("narrativeSourceIDs":["S000007"]})") },
        { "prose", QStringLiteral("预算讨论"), std::nullopt },
        { "empty", QString(), std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PMA::salvageTruncatedTopicSynthesisJSON(row.cut), row.repaired);
    }
}

// Goes one step further than the text repair: the mended answer is parsed and made into the topic
// of the plan. Of the two outcomes the second is dropped, and the run then holds a count of 1
// under T03.
TEST(MeetingTopicSalvage, aRepairedAnswerBecomesTheTopicAndItsDropsAreRecorded)
{
    const auto units = meetingUnits(1, 5);
    LongSessionAnalysisRun run = freshRun();
    const QString cut = QStringLiteral(
        R"({"topicTitle":"预算","narrative":"讨论。","outcomes":[{"type":"action","title":"核对","detail":"周三","sourceIDs":["S000002"]},)"
        R"({"type":"decision","title":"涨 40%","detail":"x","sourceIDs":["S000002"]}],"narrativeSourceIDs":["S000001","S00)");
    const std::optional<PMA::SynthesizedMeetingTopic> topic
        = PMA::salvageTruncatedTopicSynthesis(cut, idSet(unitIDs(1, 5)), units, kPlan, { unitID(3) }, run);
    // This has to be an ASSERT, since the next statement dereferences the optional.
    ASSERT_TRUE(topic);
    // The outer parentheses are needed because the preprocessor would split the macro argument at
    // the commas between the braces. The passed S000003 does not turn up in the result, where the
    // narrative cites S000001 from the answer.
    EXPECT_EQ(*topic,
        (PMA::SynthesizedMeetingTopic { u"T03"_qs, 3, u"预算"_qs, u"讨论。"_qs, { unitID(1) },
            { { LongSessionInsightKind::action, u"核对"_qs, u"周三"_qs, { unitID(2) } } }, 100 }));
    EXPECT_EQ(run.droppedCandidateCounts, (std::map<QString, qint64> { { u"T03"_qs, 1 } }));
    // No answer at all and an answer cut before its ids both give no topic, so the caller has to
    // have another way to fill the plan.
    EXPECT_FALSE(
        PMA::salvageTruncatedTopicSynthesis(std::nullopt, idSet(unitIDs(1, 5)), units, kPlan, {}, run));
    EXPECT_FALSE(PMA::salvageTruncatedTopicSynthesis(
        u"{\"topicTitle\":\"x\""_qs, idSet(unitIDs(1, 5)), units, kPlan, {}, run));
}

// However many topics the parser found, one comes out, and none is a valid input too.
TEST(MeetingTopicSalvage, parsedTopicsFoldIntoTheOneTopicOfThePlan)
{
    const PMA::SynthesizedMeetingOutcome a { LongSessionInsightKind::action, u"a"_qs, u"a"_qs,
        { unitID(1) } };
    const PMA::SynthesizedMeetingOutcome b { LongSessionInsightKind::pending, u"b"_qs, u"b"_qs,
        { unitID(2) } };
    // An id that occurs in neither the plan nor the topics, so the expected values show plainly
    // where the fallback was taken.
    const QStringList fallback { unitID(4) };
    // With no topic the plan's title serves as narrative too. A single topic keeps its title and
    // even its empty ids, but T03-01, 9 and 700 become T03, 3 and 100. With two, the first title
    // counts, and if empty the plan's, not the second's; narratives are joined by one space,
    // skipping empty ones; ids S000002 and then S000001, S000002 become S000002, S000001. The
    // fallback fills in when several topics have no ids between them.
    const struct {
        const char* name;
        QList<PMA::SynthesizedMeetingTopic> topics;
        PMA::SynthesizedMeetingTopic expected;
    } rows[] = {
        { "none", {}, { u"T03"_qs, 3, u"预算"_qs, u"预算"_qs, fallback, {}, 100 } },
        { "one, its empty ids kept", { { u"T03-01"_qs, 9, u"人员"_qs, u"n"_qs, {}, { a }, 700 } },
            { u"T03"_qs, 3, u"人员"_qs, u"n"_qs, {}, { a }, 100 } },
        { "two: the plan's title for an empty first, narratives without a gap",
            { { u"T03-01"_qs, 3, QString(), u"先"_qs, { unitID(2) }, { a }, 0 },
                { u"T03-02"_qs, 4, u"后"_qs, QString(), { unitID(1), unitID(2) }, { b }, 0 } },
            { u"T03"_qs, 3, u"预算"_qs, u"先"_qs, { unitID(2), unitID(1) }, { a, b }, 100 } },
        { "two without ids take the fallback",
            { { u"T03-01"_qs, 3, u"甲"_qs, u"先"_qs, {}, {}, 0 },
                { u"T03-02"_qs, 4, u"乙"_qs, u"后"_qs, {}, {}, 0 } },
            { u"T03"_qs, 3, u"甲"_qs, u"先 后"_qs, fallback, {}, 100 } },
    };
    for (const auto& row : rows)
        EXPECT_EQ(PMA::coalesceParsedTopicsIntoOne(row.topics, kPlan, fallback), row.expected) << row.name;
}

// Recording sets the count of a topic rather than adding to it, and zero or less takes the entry
// out, so a repeated synthesis that drops nothing clears the old count.
TEST(MeetingTopicSalvage, droppedCountsAreSetAndRemoved)
{
    LongSessionAnalysisRun run = freshRun();
    PMA::recordDroppedOutcomes(0, u"T01"_qs, run);
    // The field must stay unset, not become an empty map.
    EXPECT_FALSE(run.droppedCandidateCounts);
    PMA::recordDroppedOutcomes(2, u"T01"_qs, run);
    PMA::recordDroppedOutcomes(1, u"T02"_qs, run);
    EXPECT_EQ(run.droppedCandidateCounts, (std::map<QString, qint64> { { u"T01"_qs, 2 }, { u"T02"_qs, 1 } }));
    PMA::recordDroppedOutcomes(0, u"T01"_qs, run);
    PMA::recordDroppedOutcomes(-1, u"T02"_qs, run);
    // Once the last entry is gone the optional is reset as well, which brings the run back to its
    // first state.
    EXPECT_FALSE(run.droppedCandidateCounts);
}

// Without any usable answer from a model, the summaries of the spans are used, both for a whole
// topic and for one part of it.
TEST(MeetingTopicSalvage, theSpansTellTheTopicAndItsParts)
{
    const auto units = meetingUnits(1, 6);
    const QList<LongSessionSourceUnit> topicUnits { meetingUnit(1), meetingUnit(2), meetingUnit(3),
        meetingUnit(4), meetingUnit(5) };
    // The spans hold the awkward cases: S000009 lies outside the units, S000002 is cited twice,
    // and the middle span has no summary.
    const QList<PMA::MeetingWindowTopicSpan> spans {
        { u"W0001-S01"_qs, u"W0001"_qs, u"a"_qs, u"先谈预算。"_qs, { unitID(2), unitID(9) }, 200 },
        { u"W0001-S02"_qs, u"W0001"_qs, u"b"_qs, QString(), { unitID(1) }, 100 },
        { u"W0002-S01"_qs, u"W0002"_qs, u"c"_qs, u"再谈排期。"_qs, { unitID(5), unitID(2) }, 500 },
    };
    // Ids come in the order in which they are cited, not in transcript order: S000002, then
    // S000001, then S000005. S000009 falls away, the repeat counts once, and the empty summary
    // leaves no double space.
    EXPECT_EQ(PMA::fallbackTopicFromSpans(kPlan, spans, topicUnits, units),
        (PMA::SynthesizedMeetingTopic { u"T03"_qs, 3, u"预算"_qs, u"先谈预算。 再谈排期。"_qs,
            { unitID(2), unitID(1), unitID(5) }, {}, 100 }));
    // Nothing usable is left here, neither a summary nor a known id. The title then stands in for
    // the narrative and the first three units of the topic for the ids, and the 900 of the span is
    // not taken over.
    const QList<PMA::MeetingWindowTopicSpan> unknown { { u"W0001-S01"_qs, u"W0001"_qs, u"a"_qs, QString(),
        { unitID(9) }, 900 } };
    EXPECT_EQ(PMA::fallbackTopicFromSpans(kPlan, unknown, topicUnits, units),
        (PMA::SynthesizedMeetingTopic { u"T03"_qs, 3, u"预算"_qs, u"预算"_qs, unitIDs(1, 3), {}, 100 }));

    // A part cites the first four of its five units, not the ids of the spans, and has no points,
    // as the spans give no outcomes.
    EXPECT_EQ(PMA::spanNoteOfPart(2, topicUnits, spans),
        (PMA::TopicSubstageNote { 2, u"先谈预算。 再谈排期。"_qs, {}, unitIDs(1, 4) }));
    // Unlike the topic fallback, a part can end without a note: no span cites S000003, and the one
    // that cites S000001 has an empty summary.
    EXPECT_FALSE(PMA::spanNoteOfPart(1, { meetingUnit(3) }, spans));
    EXPECT_FALSE(PMA::spanNoteOfPart(1, { meetingUnit(1) }, spans));
}

} // namespace
} // namespace velmora::test
