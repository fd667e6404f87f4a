// The note of one topic over a scripted pipeline: the whole-topic and the
// part way, their inputs and budgets, cloud failures with their reasons
// and local fallbacks.

#include "VelmoraTrovik/analysis/MeetingStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSynthesis.h"
#include "VelmoraTrovik/sessions/analysis/meeting/TopicSubstageNotes.h"
#include "support/WaitUntil.h"
#include "support/WorkerPoolBlockade.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
using Analysis = LongSessionPostMeetingAnalysis;
using Kind = StructureError::Kind;
using Units = QList<LongSessionSourceUnit>;

// The scripts compare these ids to tell the call that writes the topic from the calls that note
// its parts.
const QString kSynthesisMode = QStringLiteral("post_meeting_local_topic_synthesis_json_v1");
const QString kCloudSynthesisMode = QStringLiteral("post_meeting_cloud_topic_synthesis_json_v1");

// Unit n with a text of `length` characters ("Point n…" padded with "x").
LongSessionSourceUnit unitOfLength(int n, qsizetype length)
{
    LongSessionSourceUnit unit = meetingUnit(n);
    // Padding first and cutting afterwards gives the exact length whether the unit's own text is
    // shorter or longer than asked.
    unit.text = (unit.text + QString(length, u'x')).left(length);
    // The end moves with the text, so the range of the unit still fits its new length.
    unit.endChar = unit.startChar + length;
    return unit;
}

// Cites S000001 and S000002, so a test that expects the whole topic back must have both units in
// its table.
const char* const kGoodTopic
    = R"({"topicTitle":"预算","narrative":"维持 300。","outcomes":[{"type":"decision","title":"先不动","detail":"等财务","sourceIDs":["S000002"]}],"narrativeSourceIDs":["S000001"]})";

class MeetingTopicSynthesis : public MeetingStageTest {
protected:
    // Sets a low merge limit as the starting point. Tests that need another topic budget set the
    // limit themselves before the call.
    MeetingTopicSynthesis() { profile.mergeInputCharacterLimit = 2000; }

    // The synthesis gets the units as a list, as a table and as ids in the plan. They are replaced
    // together here so that the three agree and nothing of an earlier row remains.
    void useUnits(const Units& used)
    {
        topicUnits = used;
        units.clear();
        for (const LongSessionSourceUnit& unit : used)
            units.insert(unit.id, unit);
        plan.sourceIDs.clear();
        for (const LongSessionSourceUnit& unit : used)
            plan.sourceIDs.append(unit.id);
    }

    // Runs one topic to its end with the fixture's current state. The flag chooses between the
    // cloud way, which fails the run, and the local way, which falls back.
    Result<PMA::SynthesizedMeetingTopic> synthesize(bool cloud)
    {
        const LongSessionAnalysisStageContext stageContext = context();
        return QCoro::waitFor(PMA::synthesizeOneMeetingTopic(
            plan, topicUnits, spans, units, profile, cloud, run, stageContext, environment));
    }

    // The title is exactly ten characters long, and the input lengths expected below count on
    // that. The source ids stay empty until useUnits fills them.
    PMA::AlignedMeetingTopicPlan plan { u"T01"_qs, 1, u"预算议题的十个字符长"_qs, { u"W0001-S01"_qs }, {},
        100 };
    Units topicUnits { meetingUnit(1), meetingUnit(2), meetingUnit(3) };
    LongSessionSourceSegmenter::UnitsByID units = meetingUnits(1, 3);
    // The text and ids of this span are what a local topic falls back to when the model gives
    // nothing usable.
    QList<PMA::MeetingWindowTopicSpan> spans { { u"W0001-S01"_qs, u"W0001"_qs, u"预算"_qs,
        u"窗口里谈了预算。"_qs, { unitID(1), unitID(2) }, 100 } };
};

TEST_F(MeetingTopicSynthesis, aTopicThatFitsMakesOneCallOverAllItsLines)
{
    // A source line is ten characters longer than its text, so texts of 40 and 50 make lines of 50
    // and 60.
    useUnits({ unitOfLength(1, 50 - 10), unitOfLength(2, 60 - 10) });
    script([](const QString&, const QString&) { return answered(kGoodTopic); });
    const auto topic = synthesize(false);
    ASSERT_TRUE(topic) << topic.error().message(AppLanguage::en).toStdString();
    ASSERT_EQ(calls().size(), 1u);
    // The sum is 48 for header, title and marker, then 50, a line break and 60.
    EXPECT_EQ(calls()[0].input.size(), 159);
    EXPECT_EQ(calls()[0].input,
        u"[TOPIC_HEADER]\n预算议题的十个字符长\n\n[TOPIC_SOURCE_UNITS]\n[S000001] "_qs + topicUnits[0].text
            + u"\n[S000002] "_qs + topicUnits[1].text);
    EXPECT_EQ(calls()[0].mode, PMA::makeMeetingTopicSynthesisMode(3500, false, std::nullopt));
    EXPECT_EQ(calls()[0].maxOutputTokens, 2560);
    // The title and narrative come from the answer. The id, the index and the start of 100 come
    // from the plan, whose own title is not used here.
    EXPECT_EQ(*topic,
        (PMA::SynthesizedMeetingTopic { u"T01"_qs, 1, u"预算"_qs, u"维持 300。"_qs, { unitID(1) },
            { { LongSessionInsightKind::decision, u"先不动"_qs, u"等财务"_qs, { unitID(2) } } }, 100 }));
    // With nothing dropped the counts stay unset, rather than holding a zero for the topic.
    EXPECT_FALSE(run.droppedCandidateCounts);
}

// With every worker held, the answer of the model waits to be read while
// the main thread goes on; once a worker is free the topic comes.
TEST_F(MeetingTopicSynthesis, theAnswerIsReadOnAWorker)
{
    useUnits({ unitOfLength(1, 40), unitOfLength(2, 50) });
    script([](const QString&, const QString&) { return answered(kGoodTopic); });
    const LongSessionAnalysisStageContext stageContext = context();
    std::optional<Result<PMA::SynthesizedMeetingTopic>> topic;
    // The workers are held before the synthesis starts, so the reading of the answer cannot slip
    // through early.
    WorkerPoolBlockade workers;
    // The coroutine reaches the test's locals through the captures of this lambda. It needs a name
    // because a temporary lambda would be gone while the coroutine is still suspended.
    const auto synthesis = [&]() -> QCoro::Task<> {
        topic = co_await PMA::synthesizeOneMeetingTopic(
            plan, topicUnits, spans, units, profile, false, run, stageContext, environment);
    };
    QCoro::Task<> running = synthesis();

    // The request itself goes out while the workers are held, so what waits afterwards is the
    // reading of the answer.
    ASSERT_TRUE(waitUntil([&] { return calls().size() == 1; }));
    expectNothingWithin(50);
    // The model has answered by now. A topic at this point would mean that the answer had been
    // read on the main thread.
    EXPECT_FALSE(topic);
    workers.release();
    ASSERT_TRUE(waitUntil([&] { return topic.has_value(); }));
    ASSERT_TRUE(*topic);
    EXPECT_EQ((*topic)->narrative, u"维持 300。"_qs);
}

TEST_F(MeetingTopicSynthesis, theTopicBudgetChoosesTheWayAndSetsTheModeLimit)
{
    // Header and markers take 15 + 10 + 23 characters, a line 10 more.
    const struct {
        const char* name;
        qint64 limit;
        qsizetype input;
        QString firstMode;
        // Empty for the part way, whose first input holds a part header and so does not have the
        // length of the row.
        std::optional<qint64> modeLimit;
    } rows[] = {
        { "3200 at a limit of 2000", 2000, 3200, kSynthesisMode, 3500 },
        { "3201 at a limit of 2000", 2000, 3201, u"post_meeting_local_topic_substage_json_v1"_qs,
            std::nullopt },
        { "1000", 2000, 1000, kSynthesisMode, 3500 },
        { "5000 at a limit of 5000", 5000, 5000, kSynthesisMode, 5128 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        profile.mergeInputCharacterLimit = row.limit;
        // One unit fills the input exactly: 48 for header and markers and 10 for the line mark
        // leave 3142 characters of text for an input of 3200.
        useUnits({ unitOfLength(1, row.input - 48 - 10) });
        // This answer is a valid note but no topic. The outcome does not matter here, since the
        // checks look at the first call.
        script([](const QString&, const QString&) { return answered(R"({"summary":"阶段"})"); });
        (void)synthesize(false);
        ASSERT_FALSE(calls().empty());
        EXPECT_EQ(calls()[0].modeID, row.firstMode);
        if (row.modeLimit) {
            EXPECT_EQ(calls()[0].input.size(), row.input);
            EXPECT_EQ(calls()[0].mode.maxTranscriptCharsOverride, row.modeLimit);
        }
    }
}

TEST_F(MeetingTopicSynthesis, partsTakeUnitsUnderThePartBudget)
{
    // Units estimated at 1,000 (7 + 989 + 4) go three to a part under 3,600.
    Units thousand;
    for (int n = 1; n <= 7; ++n)
        thousand.append(unitOfLength(n, 989));
    const auto parts = PMA::topicParts(thousand, 3600);
    // Three units come to 3,000 and a fourth would make 4,000, over the 3,600. Seven units
    // therefore split 3, 3, 1.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].size(), 3);
    EXPECT_EQ(parts[1].size(), 3);
    EXPECT_EQ(parts[2].size(), 1);
    // The middle unit is larger than a whole part. It gets a part to itself, uncut, and its small
    // neighbours are not merged across it, which keeps the source order.
    const auto alone
        = PMA::topicParts({ unitOfLength(1, 100), unitOfLength(2, 4989), unitOfLength(3, 100) }, 3600);
    ASSERT_EQ(alone.size(), 3);
    EXPECT_EQ(alone[1].first().id, unitID(2));

    const struct {
        qint64 limit;
        qint64 budget;
    } budgets[] = { { 2000, 2200 }, { 3399, 2200 }, { 3400, 2200 }, { 5000, 3800 } };
    for (const auto& row : budgets) {
        profile.mergeInputCharacterLimit = row.limit;
        EXPECT_EQ(PMA::substageNoteBudget(profile), row.budget) << row.limit;
    }
}

TEST_F(MeetingTopicSynthesis, thePartWayNotesEachPartThenWritesTheTopicFromTheNotes)
{
    // Topic budget 4,000: seven units of 1,000 make three parts.
    profile.mergeInputCharacterLimit = 4000;
    Units used;
    for (int n = 1; n <= 7; ++n)
        used.append(unitOfLength(n, 989));
    useUnits(used);
    // The mode is tested first, so the final call gets a topic and the remaining calls get notes.
    script([](const QString& mode, const QString& input) {
        if (mode == kSynthesisMode)
            return answered(kGoodTopic);
        // Only the second part returns a point with a source. The other two return a bare summary,
        // which shows what ids a note gets without any.
        if (input.contains(u"(Part 2/3)"))
            return answered(
                R"({"summary":"中段","points":[{"type":"action","text":"核对","sourceIDs":["S000005"]}]})");
        return answered(R"({"summary":"阶段"})");
    });
    const auto topic = synthesize(false);
    ASSERT_TRUE(topic);
    // Three part calls and then one final call, so the index 3 below is the call that writes the
    // topic.
    ASSERT_EQ(calls().size(), 4u);
    for (int n = 1; n <= 3; ++n) {
        // The second line of the input is the title with the number of the part.
        EXPECT_EQ(calls()[n - 1].input.section(u'\n', 1, 1),
            QStringLiteral("预算议题的十个字符长 (Part %1/3)").arg(n));
        EXPECT_TRUE(calls()[n - 1].input.contains(u"\n\n[TOPIC_SOURCE_UNITS]\n[S00000"_qs));
    }
    // A part input of about 3,060 characters stays at the floor of 3,200.
    EXPECT_EQ(calls()[0].mode.maxTranscriptCharsOverride, 3200);
    // A note without cited ids takes the first unit of its part: S000001 for units 1 to 3 and
    // S000007 for the last. The second part starts at S000004 but keeps the S000005 it cites. A
    // point that has text but no title uses the text for both.
    const QList<PMA::TopicSubstageNote> notes { { 1, u"阶段"_qs, {}, { unitID(1) } },
        { 2, u"中段"_qs, { { LongSessionInsightKind::action, u"核对"_qs, u"核对"_qs, { unitID(5) } } },
            { unitID(5) } },
        { 3, u"阶段"_qs, {}, { unitID(7) } } };
    // The key ids are those of the notes in part order, and the last argument is the topic budget
    // of 4,000.
    EXPECT_EQ(calls()[3].input,
        PMA::topicFinalSynthesisInput(
            plan.topicTitle, notes, { unitID(1), unitID(5), unitID(7) }, units, 4000));
    EXPECT_TRUE(calls()[3].input.contains(u"\n\n[TOPIC_KEY_SOURCE_UNITS]\n[S000001] "_qs));
    EXPECT_EQ(topic->topicTitle, u"预算"_qs);
}

TEST_F(MeetingTopicSynthesis, theFinalInputKeepsItsBudget)
{
    const QString title = u"预算议题的十个字符长"_qs;
    PMA::TopicSubstageNote note { 1, QString(), {}, {} };
    // The note is first measured with an empty summary, and the summary then fills the rest, so
    // the formatted notes are exactly 2,000 characters long.
    note.summary = QString(2000 - PMA::formatSubstageNotes({ note }).size(), QChar(0x8BAE));
    ASSERT_EQ(PMA::formatSubstageNotes({ note }).size(), 2000);
    const QString bare = PMA::topicFinalSynthesisInput(title, { note }, {}, units, 6000);
    // The sum is 15 for the header, 10 for the title, 34 for the marker of the notes and 2,000 for
    // the notes.
    EXPECT_EQ(bare.size(), 2059);
    EXPECT_FALSE(bare.contains(u"[TOPIC_KEY_SOURCE_UNITS]"));

    // Room 6000 - 2059 - 27 = 3914: a line of 3915 is passed over, one of
    // 3900 taken, and 14 left end the list.
    LongSessionSourceSegmenter::UnitsByID table;
    table.insert(unitID(1), unitOfLength(1, 3915 - 10));
    table.insert(unitID(2), unitOfLength(2, 3900 - 10));
    table.insert(unitID(3), unitOfLength(3, 1));
    // S000009 has no unit in the table and is passed over. The line of S000003 has 11 characters
    // and would fit in the 14 that are left, but so small a rest ends the list before it is tried.
    const QString keyed = PMA::topicFinalSynthesisInput(
        title, { note }, { unitID(9), unitID(1), unitID(2), unitID(3) }, table, 6000);
    EXPECT_EQ(keyed, bare + u"\n\n[TOPIC_KEY_SOURCE_UNITS]\n[S000002] "_qs + table[unitID(2)].text);
    // With room left after a line the next one still comes.
    table.insert(unitID(2), unitOfLength(2, 3800 - 10));
    const QString two = PMA::topicFinalSynthesisInput(title, { note }, { unitID(2), unitID(3) }, table, 6000);
    EXPECT_TRUE(two.endsWith(u"\n[S000003] "_qs + table[unitID(3)].text));

    // Notes longer than the budget less 360 are cut there.
    note.summary = QString(9000, QChar(0x8BAE));
    const QString cut = PMA::topicFinalSynthesisInput(title, { note }, {}, units, 6000);
    // The notes are cut to 5,640 characters, so the whole input comes to 5,699 and stays under
    // 6,000.
    EXPECT_EQ(cut.size(), 15 + 10 + 34 + 6000 - 360);
}

TEST_F(MeetingTopicSynthesis, cloudFailuresFailTheRunWithTheirReason)
{
    Units parted;
    for (int n = 1; n <= 7; ++n)
        parted.append(unitOfLength(n, 989));
    const struct {
        const char* name;
        bool parts;
        ScriptedStructurePipeline::Script answer;
        // The error text on the run before the call. In these rows it survives when the call
        // itself fails, and it is replaced when an answer arrives but is rejected.
        std::optional<QString> earlier;
        QString error;
        // A failure of the provider keeps its own kind. An answer that arrived but cannot be used
        // is reported as a malformed response.
        Kind thrown;
    } rows[] = {
        { "a failed whole-topic call", false,
            [](const QString&, const QString&) { return failedWith(StructureError::http(503)); },
            std::nullopt, u"cloud-meeting-topic-synthesis-failed:T01"_qs, Kind::http },
        { "an earlier text kept", false,
            [](const QString&, const QString&) { return failedWith(StructureError::http(503)); },
            u"早先的错误"_qs, u"早先的错误"_qs, Kind::http },
        { "a whole-topic answer cut at the limit", false,
            [](const QString&, const QString&) {
                return failedWith(StructureError::of(Kind::outputTruncated));
            },
            std::nullopt, u"cloud-meeting-topic-synthesis-failed:T01"_qs, Kind::outputTruncated },
        { "an empty whole-topic answer", false,
            [](const QString&, const QString&) { return answered(R"({"topics":[]})"); }, std::nullopt,
            u"cloud-meeting-topic-synthesis-empty:T01"_qs, Kind::malformedResponse },
        { "a rejected answer replaces an earlier text", false,
            [](const QString&, const QString&) {
                return answered(
                    R"({"topicTitle":"预算","narrative":"n","narrativeSourceIDs":["S000001"],"outcomes":[{"type":"risk","title":"t","detail":"d","sourceIDs":["S000001"]}]})");
            },
            u"早先的错误"_qs, u"invalid-meeting-outcome-kind:risk"_qs, Kind::malformedResponse },
        { "a failed part call", true,
            [](const QString&, const QString& input) {
                return input.contains(u"(Part 2/3)") ? failedWith(StructureError::of(Kind::timeout))
                                                     : answered(R"({"summary":"阶段"})");
            },
            std::nullopt, u"cloud-meeting-substage-failed:T01-2"_qs, Kind::timeout },
        { "a part answer that is no note", true,
            [](const QString&, const QString&) { return answered("阶段"); }, u"早先的错误"_qs,
            u"cloud-meeting-substage-invalid:T01-1"_qs, Kind::malformedResponse },
        { "a failed final call", true,
            [](const QString& mode, const QString&) {
                return mode == kCloudSynthesisMode ? failedWith(StructureError::http(500))
                                                   : answered(R"({"summary":"阶段"})");
            },
            std::nullopt, u"cloud-meeting-final-synthesis-failed:T01"_qs, Kind::http },
        { "a final answer without topics", true,
            [](const QString& mode, const QString&) {
                return mode == kCloudSynthesisMode ? answered(R"({"noValidContent":true})")
                                                   : answered(R"({"summary":"阶段"})");
            },
            std::nullopt, u"invalid-final-topic-synthesis"_qs, Kind::malformedResponse },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        profile.mergeInputCharacterLimit = 4000;
        // Seven units of 1,000 exceed the budget of 4,000 and force the part way. Two short ones
        // go out in a single call.
        useUnits(row.parts ? parted : Units { meetingUnit(1), meetingUnit(2) });
        // The row before left the run failed, with an error and an end time. These are reset and
        // stored, so that what is read back afterwards was written by this row.
        run.status = LongSessionAnalysisRunStatus::running;
        run.error = row.earlier;
        run.endedAt.reset();
        ASSERT_TRUE(repository.updateRun(run));
        script(row.answer);
        const auto topic = synthesize(true);
        ASSERT_FALSE(topic);
        // The error returned keeps its structure type, so a caller can still tell a timeout from a
        // bad answer.
        const StructureError* structure = topic.error().as<StructureError>();
        ASSERT_TRUE(structure);
        EXPECT_EQ(structure->kind, row.thrown);
        EXPECT_EQ(run.status, LongSessionAnalysisRunStatus::failed);
        EXPECT_EQ(run.error, row.error);
        EXPECT_EQ(run.endedAt, clock.wallNow());
        // The failure must be in the repository as well as in the run held in memory.
        EXPECT_EQ(stored().error, row.error);
        EXPECT_EQ(stored().status, LongSessionAnalysisRunStatus::failed);
    }
}

TEST_F(MeetingTopicSynthesis, aLocalMeetingAlwaysGetsANote)
{
    // The fallback topic takes its title from the plan, and its text and ids from the window span.
    // It has no outcomes.
    const PMA::SynthesizedMeetingTopic fromSpans { u"T01"_qs, 1, plan.topicTitle, u"窗口里谈了预算。"_qs,
        { unitID(1), unitID(2) }, {}, 100 };
    // Breaks off inside the second narrative id. The complete S000002 before it is enough to close
    // the answer and keep the model's own text.
    const QString cutAnswer = QStringLiteral(
        R"({"topicTitle":"预算","narrative":"维持 300。","outcomes":[],"narrativeSourceIDs":["S000002","S00)");
    const struct {
        const char* name;
        ScriptedStructurePipeline::Script answer;
        PMA::SynthesizedMeetingTopic expected;
    } rows[] = {
        { "a provider failure",
            [](const QString&, const QString&) { return failedWith(StructureError::http(503)); }, fromSpans },
        { "an empty answer", [](const QString&, const QString&) { return answered(R"({"topics":[]})"); },
            fromSpans },
        { "an answer cut inside the closing ids",
            [cutAnswer](const QString&, const QString&) { return Result<QString>(u"<cut>"_qs + cutAnswer); },
            { u"T01"_qs, 1, u"预算"_qs, u"维持 300。"_qs, { unitID(2) }, {}, 100 } },
        { "an answer cut inside outcomes",
            [](const QString&, const QString&) {
                return Result<QString>(
                    u"<cut>{\"topicTitle\":\"预算\",\"narrative\":\"n\",\"outcomes\":[{\"ty"_qs);
            },
            fromSpans },
        { "a failure reported as a cut answer without text",
            [](const QString&, const QString&) {
                return failedWith(StructureError::of(Kind::outputTruncated));
            },
            fromSpans },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        script(row.answer);
        const auto topic = synthesize(false);
        ASSERT_TRUE(topic);
        EXPECT_EQ(*topic, row.expected);
        // A fallback is not a failure of the run, which goes on with the next topic.
        EXPECT_EQ(run.status, LongSessionAnalysisRunStatus::running);
    }

    // A cancellation is the one failure a local meeting passes on.
    script([](const QString&, const QString&) { return failedWith(StructureError::of(Kind::cancelled)); });
    const auto cancelled = synthesize(false);
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(Analysis::isCancellationError(cancelled.error()));
    // A cancellation goes up to the caller without an error text being left on the run.
    EXPECT_FALSE(run.error);
}

TEST_F(MeetingTopicSynthesis, aLocalPartWhoseCallsAllFailEndsInTheSpansWithoutAFinalCall)
{
    profile.mergeInputCharacterLimit = 4000;
    Units used;
    // Starts at S000004 so that the ids of the span, S000001 and S000002, are not in the topic's
    // table.
    for (int n = 4; n <= 10; ++n)
        used.append(unitOfLength(n, 989));
    useUnits(used);
    script([](const QString&, const QString&) { return failedWith(StructureError::http(502)); });
    const auto topic = synthesize(false);
    ASSERT_TRUE(topic);
    // The three calls are the three parts. With no note from any of them there is nothing for a
    // final call to work on.
    EXPECT_EQ(calls().size(), 3u);
    // The spans cite no unit of the topic's table: its first three units.
    EXPECT_EQ(*topic,
        (PMA::SynthesizedMeetingTopic {
            u"T01"_qs, 1, plan.topicTitle, u"窗口里谈了预算。"_qs, unitIDs(4, 6), {}, 100 }));
}

TEST_F(MeetingTopicSynthesis, droppedOutcomesAreCountedAndCleared)
{
    // Both outcomes are dropped for different reasons: the second cites S000009, outside units 1
    // to 3, while the first cites a known unit and is refused over its text. The narrative is
    // good, so the topic itself stands.
    script([](const QString&, const QString&) {
        return answered(
            R"({"topicTitle":"预算","narrative":"维持 300。","narrativeSourceIDs":["S000001"],"outcomes":[{"type":"decision","title":"涨 40%","detail":"d","sourceIDs":["S000002"]},{"type":"action","title":"a","detail":"d","sourceIDs":["S000009"]}]})");
    });
    ASSERT_TRUE(synthesize(false));
    // The two drops are counted together under the topic id.
    EXPECT_EQ(run.droppedCandidateCounts, (std::map<QString, qint64> { { u"T01"_qs, 2 } }));
    script([](const QString&, const QString&) { return answered(kGoodTopic); });
    ASSERT_TRUE(synthesize(false));
    // Writing the same topic again without drops removes its entry, and with no entry left the
    // whole field is unset.
    EXPECT_FALSE(run.droppedCandidateCounts);
}

} // namespace
} // namespace velmora::test
