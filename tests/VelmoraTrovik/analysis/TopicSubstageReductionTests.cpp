// The reduction of an over-long topic's stage notes to the final call's
// budget: batches of neighbours, merge calls, model-free merges, levels.

#include "VelmoraTrovik/analysis/MeetingStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/meeting/TopicSubstageNotes.h"
#include "VelmoraTrovik/sessions/analysis/meeting/TopicSubstageReduction.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
using Analysis = LongSessionPostMeetingAnalysis;
using Kind = StructureError::Kind;
using Notes = QList<PMA::TopicSubstageNote>;

// The title 预算 is the part of the plan that shows up in the header of the merge calls checked
// below.
const PMA::AlignedMeetingTopicPlan kPlan { u"T05"_qs, 5, u"预算"_qs, {}, {}, 100 };

// A note whose block measures `measure` characters with its line feed.
PMA::TopicSubstageNote sized(qint64 part, qsizetype measure, int unit)
{
    // The note is first rendered with an empty summary to learn what its frame costs, then the
    // summary fills the rest. For part 1 the frame is 37 characters plus the line feed, so a
    // measure of 900 leaves 862 for the summary. The measure must not be below the frame, or the
    // block comes out longer than asked.
    PMA::TopicSubstageNote note { part, QString(), {}, { unitID(unit) } };
    const qsizetype frame = PMA::formatSubstageNotes({ note }).size() + 1;
    note.summary = QString(measure - frame, QChar(0x8BAE));
    return note;
}

// Note n is part n and cites unit n, so the ids in a result tell which notes went into a batch.
Notes sizedNotes(int count, qsizetype measure)
{
    Notes notes;
    for (int n = 1; n <= count; ++n)
        notes.append(sized(n, measure, n));
    return notes;
}

QString secondLine(const QString& input)
{
    // Section 1 is the line after [TOPIC_HEADER]: the topic title with the batch number and the
    // batch count of the level.
    return input.section(u'\n', 1, 1);
}

class TopicSubstageReduction : public MeetingStageTest {
protected:
    // Runs the coroutine to its end before returning, so a test can read the recorded calls right
    // after it. The default allowed set matches the ids of `units`; a test passes a narrower one
    // to cut the notes off from their own ids.
    Result<Notes> reduce(
        const Notes& notes, qint64 budget, bool cloud, const QSet<QString>& allowed = idSet(unitIDs(1, 20)))
    {
        const LongSessionAnalysisStageContext stageContext = context();
        return QCoro::waitFor(PMA::reduceOversizedSubstageNotesIfNeeded(
            notes, kPlan, allowed, units, budget, profile, cloud, run, stageContext, environment));
    }

    LongSessionSourceSegmenter::UnitsByID units = meetingUnits(1, 20);
};

// A single note stays as it is even at 5000 characters against a budget of 2200, since it has no
// neighbour to merge with. Two notes of 1000 add up to 2000 and fit.
TEST_F(TopicSubstageReduction, notesThatFitOrStandAloneAreLeftAsTheyAre)
{
    script([](const QString&, const QString&) { return answered(R"({"summary":"合"})"); });
    const Notes one { sized(7, 5000, 1) };
    EXPECT_EQ(reduce(one, 2200, false), Result<Notes>(one));
    const Notes fitting = sizedNotes(2, 1000);
    EXPECT_EQ(reduce(fitting, 2200, false), Result<Notes>(fitting));
    EXPECT_TRUE(calls().empty());
}

// Four notes of 900 need 3600 characters. Two fit the budget of 2200 with 1800, a third would make
// 2700, so the batches are notes 1 and 2, then 3 and 4.
TEST_F(TopicSubstageReduction, neighboursThatFitTogetherShareOneMergeCall)
{
    // The answer depends on the batch number in the input, so swapped results would show. S000009
    // is in the allowed set of the topic but is cited by neither note of the first batch.
    script([](const QString&, const QString& input) {
        return input.contains(u"Stage Merge 1/")
            ? answered(R"({"summary":"前半","sourceIDs":["S000002","S000009"]})")
            : answered(R"({"summary":"后半"})");
    });
    const auto reduced = reduce(sizedNotes(4, 900), 2200, false);
    ASSERT_TRUE(reduced);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(secondLine(calls()[0].input), u"预算 (Stage Merge 1/2)"_qs);
    EXPECT_EQ(calls()[0].input,
        u"[TOPIC_HEADER]\n预算 (Stage Merge 1/2)\n\n[TOPIC_SUBSTAGE_BATCH]\n"_qs
            + PMA::formatSubstageNotes(sizedNotes(2, 900)));
    // An input of this size leaves the mode as built; the next test covers one that raises its
    // character limit.
    EXPECT_EQ(calls()[0].mode, PMA::makeMeetingTopicSubstageReduceMode(3200, false, std::nullopt));
    // The second batch reads against its own ids S000003 and S000004; the
    // first keeps only its own cited id.
    EXPECT_EQ(
        *reduced, (Notes { { 1, u"前半"_qs, {}, { unitID(2) } }, { 2, u"后半"_qs, {}, { unitID(3) } } }));

    // Six notes of 900 make three batches.
    script([](const QString&, const QString&) { return answered(R"({"summary":"合"})"); });
    ASSERT_TRUE(reduce(sizedNotes(6, 900), 2200, false));
    // Three and not five: the two calls of the first reduction are no longer in the record once a
    // new script is set.
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(secondLine(calls()[1].input), u"预算 (Stage Merge 2/3)"_qs);
}

// Each note of 2500 is over the budget by itself. Batching by size alone would leave batches of
// one and make no progress, so neighbours are paired although they do not fit.
TEST_F(TopicSubstageReduction, oversizedNotesArePairedAndALongInputRaisesTheModeLimit)
{
    script([](const QString&, const QString&) { return answered(R"({"summary":"合"})"); });
    const Notes notes = sizedNotes(3, 2500);
    const auto reduced = reduce(notes, 2200, false);
    ASSERT_TRUE(reduced);
    // Level 1 merges notes 1 and 2 and passes note 3 on as note 2; the two
    // still do not fit, so level 2 merges them.
    ASSERT_EQ(calls().size(), 2u);
    // The count of 2 includes the batch that holds note 3 alone, although that batch makes no
    // call.
    EXPECT_EQ(secondLine(calls()[0].input), u"预算 (Stage Merge 1/2)"_qs);
    // Two blocks of 2500 joined by a line feed make 4999 characters, the header lines add 60, so
    // the input is 5059 long and the limit becomes 5187.
    EXPECT_EQ(calls()[0].mode.maxTranscriptCharsOverride, calls()[0].input.size() + 128);
    // A note passed on keeps its summary and ids; its part number alone changes, to its place in
    // the new level.
    PMA::TopicSubstageNote third = notes[2];
    third.partIndex = 2;
    EXPECT_EQ(calls()[1].input,
        u"[TOPIC_HEADER]\n预算 (Stage Merge 1/1)\n\n[TOPIC_SUBSTAGE_BATCH]\n"_qs
            + PMA::formatSubstageNotes({ { 1, u"合"_qs, {}, { unitID(1) } }, third }));
    EXPECT_EQ(*reduced, (Notes { { 1, u"合"_qs, {}, { unitID(1) } } }));
}

TEST_F(TopicSubstageReduction, atMostThreeLevelsRun)
{
    // Merged summaries of 3000 characters keep any two notes over the budget of 2200, so the size
    // check cannot end the reduction and the level limit has to.
    script([](const QString&, const QString&) {
        return Result<QString>(QStringLiteral(R"({"summary":"%1"})").arg(QString(3000, QChar(0x8BAE))));
    });
    const auto reduced = reduce(sizedNotes(16, 900), 2200, false);
    ASSERT_TRUE(reduced);
    // Sixteen notes of 900 pair up into 8 calls, the 8 results into 4 and those into 2. The two
    // notes left are returned as they are, still over the budget, and not as an error.
    EXPECT_EQ(calls().size(), 8u + 4u + 2u);
    ASSERT_EQ(reduced->size(), 2);
    EXPECT_EQ(reduced->at(1).partIndex, 2);
}

TEST_F(TopicSubstageReduction, unusableAnswersAndLocalFailuresMergeWithoutTheModel)
{
    const Notes notes = sizedNotes(2, 2000);
    // Together the notes take 4000 characters, so they form batch 1 of 1. The expected note comes
    // from the merge function itself; its own rules are tested further down.
    const PMA::TopicSubstageNote fallback = PMA::fallbackMergedSubstageNote(notes, 1, 1, 2200);
    const struct {
        const char* name;
        bool cloud;
        Result<QString> answer;
        std::optional<QSet<QString>> allowed = std::nullopt;
    } rows[] = {
        { "a summary of 4001 characters", false,
            Result<QString>(QStringLiteral(R"({"summary":"%1"})").arg(QString(4001, QChar(0x8BAE)))) },
        { "a cloud point outside the batch", true,
            answered(
                R"({"summary":"合","points":[{"type":"decision","text":"定","sourceIDs":["S000009"]}]})") },
        { "a local provider failure", false, failedWith(StructureError::http(503)) },
        { "a local superseded call", false, failedWith(StructureError::of(Kind::superseded)) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The script refers to the row instead of copying it. That holds because reduce() finishes
        // within the same turn of the loop.
        script([&row](const QString&, const QString&) { return row.answer; });
        EXPECT_EQ(reduce(notes, 2200, row.cloud), Result<Notes>(Notes { fallback }));
    }
    // A batch citing nothing allowed reads the answer against all of it.
    script([](const QString&, const QString&) {
        return answered(R"({"summary":"合","sourceIDs":["S000015"]})");
    });
    // The notes cite S000001 and S000002, neither of which is in this set, so the batch has no ids
    // of its own to read against.
    const auto wide = reduce(notes, 2200, true, idSet({ unitID(15), unitID(16) }));
    ASSERT_TRUE(wide);
    EXPECT_EQ(*wide, (Notes { { 1, u"合"_qs, {}, { unitID(15) } } }));
}

// Unlike a local failure, a cloud failure is passed on to the caller, and a cancellation ends the
// step for a local model too.
TEST_F(TopicSubstageReduction, cloudFailuresAndCancellationsEndTheStep)
{
    const struct {
        const char* name;
        bool cloud;
        Error error;
        bool cancellation;
    } rows[] = {
        { "a cloud provider failure", true, Error(StructureError::http(503)), false },
        { "a local cancellation", false, Error(StructureError::of(Kind::cancelled)), true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        script(
            [&row](const QString&, const QString&) -> Result<QString> { return std::unexpected(row.error); });
        const auto reduced = reduce(sizedNotes(4, 900), 2200, row.cloud);
        ASSERT_FALSE(reduced);
        EXPECT_EQ(Analysis::isCancellationError(reduced.error()), row.cancellation);
        // Four notes of 900 make two batches; one recorded call shows that the second batch is not
        // tried after the first one failed.
        EXPECT_EQ(calls().size(), 1u);
    }
    script([](const QString&, const QString&) { return answered(R"({"summary":"合"})"); });
    // The token stays cancelled from here on, so this case has to come after the others. Cancelled
    // beforehand, the step ends before it makes a call.
    cancel.cancel();
    const auto cancelled = reduce(sizedNotes(4, 900), 2200, false);
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(Analysis::isCancellationError(cancelled.error()));
    EXPECT_TRUE(calls().empty());
}

TEST(TopicSubstageFallbackMerge, summariesPointsAndIds)
{
    const PMA::SynthesizedMeetingOutcome point { LongSessionInsightKind::action, u"p"_qs, u"p"_qs, {} };
    Notes notes { { 1, QString(3000, u'a'), {}, unitIDs(1, 4) },
        { 2, QString(3000, u'b'), {}, unitIDs(5, 8) } };
    for (int i = 0; i < 5; ++i) {
        notes[0].points.append(
            { LongSessionInsightKind::action, QStringLiteral("a%1").arg(i), u"x"_qs, { unitID(10 + i) } });
        notes[1].points.append(
            { LongSessionInsightKind::pending, QStringLiteral("b%1").arg(i), u"x"_qs, { unitID(20 + i) } });
    }
    // The summary limit depends on the budget and the batch count. The sizes agree with half of a
    // batch's share: 12200 over 2 batches gives 3050, while 2200 over 4 would give 275 and is held
    // at 320.
    EXPECT_EQ(PMA::fallbackMergedSubstageNote(notes, 3, 4, 2200).summary.size(), 320);
    const PMA::TopicSubstageNote wide = PMA::fallbackMergedSubstageNote(notes, 2, 2, 48800);
    EXPECT_EQ(wide.summary, QString(3000, u'a') + u' ' + QString(3000, u'b'));
    EXPECT_EQ(PMA::fallbackMergedSubstageNote(notes, 1, 2, 48800 / 4).summary.size(), 3050);
    EXPECT_EQ(wide.partIndex, 2);
    // Ten points go in and the first eight stay, in note order: a0 to a4, then b0 to b2.
    ASSERT_EQ(wide.points.size(), 8);
    EXPECT_EQ(wide.points[5].title, u"b0"_qs);
    EXPECT_EQ(wide.points[7].title, u"b2"_qs);
    // The ids of the notes come first, then those of the kept points, cut to six by keeping both
    // ends. The tail stops at S000022 because b3 and b4, which cite S000023 and S000024, were
    // dropped.
    EXPECT_EQ(wide.sourceIDs,
        (QStringList { unitID(1), unitID(2), unitID(3), unitID(20), unitID(21), unitID(22) }));
}

} // namespace
} // namespace velmora::test
