// The local summary rounds and the cloud whole-card tree, call by call.

#include "VelmoraTrovik/analysis/PersonalSummaryTestSupport.h"

#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Graphemes.h"

#include <QDir>
#include <QFile>

namespace velmora::test {
namespace {

using Cards = QList<LongSessionMeetingCandidate>;
using Placement = PersonalInsightPlacement;
using PMA::PersonalSummaryTask;

// Unplaced cards whose presentation lines have `lineLength` characters.
Cards plainCards(int count, int lineLength = 250)
{
    Cards cards;
    for (int i = 1; i <= count; ++i) {
        const QString id = QStringLiteral("C%1").arg(i);
        // "[Cn] discussion | " + title + " | 等测试通过再发布"
        const int fixed = 5 + int(id.size()) - 2 + 13 + 3 + 8;
        // For C1 the fixed part is 5 + 2 - 2 + 13 + 3 + 8 = 29, so a line of 250 gets a title of
        // 221. For C10 it is 30 and the title shrinks to 220, which keeps the lines equal when the
        // id grows. `lineLength` must not be below the fixed part.
        cards.append(personalCard(id, { sourceID(1) }, QString(lineLength - fixed, u'题')));
    }
    return cards;
}

// Names the units whose default summaries stand in an input, in input order. A default summary is
// "总结 ", the unit name and a filling of 述, so the name runs from three characters after the match
// to the first 述. Lines without the mark, such as the header, are passed over.
QStringList summariesIn(const QString& input)
{
    QStringList texts;
    for (const QString& line : input.split(u'\n')) {
        const qsizetype at = line.indexOf(QStringLiteral("总结 "));
        if (at >= 0)
            texts.append(line.mid(at + 3).section(u'述', 0, 0));
    }
    return texts;
}

class PersonalSummaryRounds : public PersonalSummaryTest {
protected:
    PersonalSummaryRounds() { profile.mergeInputCharacterLimit = 800; }

    // The prompt lead of each recorded call, parallel to `units()`, so that the same index speaks
    // of the same call in both.
    QStringList modeTasks() const
    {
        QStringList out;
        for (const SummaryUnitCall& c : calls)
            out.append(c.promptLead);
        return out;
    }
};

TEST_F(PersonalSummaryRounds, NineCardsGoThroughLeavesAndTwoRounds)
{
    LongSessionAnalysisRun run = localRun();
    const Cards cards = plainCards(9);
    // 25 for the header and 3 × 251 for the cards. This is asserted first because the unit names
    // below rest on three cards to a leaf; a change of the line format should fail here and not
    // there.
    ASSERT_EQ(
        Graphemes::count(PMA::finalPresentationInput(cards.first(3), LongSessionPromptPurpose::personal)),
        778);
    // Two texts of this length share a group and a third does not. The third leaf therefore forms
    // R1-B2 alone, and a group of one text still gets its own call.
    summaryLength = 250;
    const auto summary = summarize(cards, run);
    ASSERT_TRUE(summary) << summary.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(units(),
        (QStringList { u"personal-summary-leaf-1"_qs, u"personal-summary-leaf-2"_qs,
            u"personal-summary-leaf-3"_qs, u"personal-summary-R1-B1"_qs, u"personal-summary-R1-B2"_qs,
            u"personal-summary-R2-B1"_qs }));
    // Leaves and the first round are not final; the last call is.
    EXPECT_EQ(modeTasks(),
        (QStringList {
            u"Distill"_qs, u"Distill"_qs, u"Distill"_qs, u"Synthesize"_qs, u"Synthesize"_qs, u"Write"_qs }));
    // Call 3 is the first after the three leaves, hence R1-B1.
    EXPECT_EQ(summariesIn(calls[3].input),
        (QStringList { u"personal-summary-leaf-1"_qs, u"personal-summary-leaf-2"_qs }));
    EXPECT_TRUE(calls[3].input.startsWith(u"[PARTIAL_PERSONAL_SUMMARIES]\n[P1] 总结 "_qs));
    EXPECT_EQ(*summary, defaultSummary(u"personal-summary-R2-B1"_qs));
}

TEST_F(PersonalSummaryRounds, ExactlyTheLimitIsOneCallAndOneMoreStartsTheLeaves)
{
    profile.mergeInputCharacterLimit = 500; // the local floor is 800
    LongSessionAnalysisRun run = localRun();
    // 25 + 1 + 774 = 800 characters.
    ASSERT_TRUE(summarize(plainCards(1, 774), run));
    EXPECT_EQ(units(), QStringList { u"personal-summary"_qs });
    calls.clear();
    // With 801 characters the input is no longer sent as a whole. There is still just one leaf,
    // and as nothing is left to merge, that leaf is already the final call and has the "Write"
    // prompt.
    ASSERT_TRUE(summarize(plainCards(1, 775), run));
    EXPECT_EQ(units(), QStringList { u"personal-summary-leaf-1"_qs });
    EXPECT_EQ(modeTasks().last(), u"Write"_qs);

    calls.clear();
    // One card cannot be halved, so a cut answer ends the summary with the cut as its error, both
    // for a leaf and for a whole input.
    cutUnits = { u"personal-summary-leaf-1"_qs };
    const auto single = summarize(plainCards(1, 775), run);
    ASSERT_FALSE(single);
    EXPECT_EQ(structureKindOf(single.error()), StructureError::Kind::outputTruncated);
    cutUnits = { u"personal-summary"_qs };
    const auto whole = summarize(plainCards(1, 100), run);
    ASSERT_FALSE(whole);
    EXPECT_EQ(structureKindOf(whole.error()), StructureError::Kind::outputTruncated);

    calls.clear();
    cutUnits.clear();
    // No cards is not an error: one call is made with the bare header.
    ASSERT_TRUE(summarize({}, run));
    ASSERT_EQ(units(), QStringList { u"personal-summary"_qs });
    EXPECT_EQ(calls[0].input, u"[FINAL_PERSONAL_INSIGHTS]"_qs);
}

TEST_F(PersonalSummaryRounds, CutAnswersHalveCardsAndGroups)
{
    LongSessionAnalysisRun run = localRun();
    {
        SCOPED_TRACE("the whole input of five cards is cut");
        cutUnits = { u"personal-summary"_qs };
        // Five lines of 60 make 25 + 5 × 61 = 330 characters, so the input is first tried whole.
        // Only the cut answer brings in the leaves, and they are named as ordinary leaves, without
        // an S suffix.
        ASSERT_TRUE(summarize(plainCards(5, 60), run));
        EXPECT_EQ(units(),
            (QStringList { u"personal-summary"_qs, u"personal-summary-leaf-1"_qs,
                u"personal-summary-leaf-2"_qs, u"personal-summary-R1-B1"_qs }));
        // The header has no line break before it, so the breaks count the cards. Five are halved
        // as two and three, the smaller half first.
        EXPECT_EQ(calls[1].input.count(u'\n'), 2);
        EXPECT_EQ(calls[2].input.count(u'\n'), 3);
        EXPECT_EQ(modeTasks().mid(1), (QStringList { u"Distill"_qs, u"Distill"_qs, u"Write"_qs }));
    }
    {
        SCOPED_TRACE("leaf 2 of four cards is cut");
        calls.clear();
        cutUnits = { u"personal-summary-leaf-2"_qs };
        summaryLength = 100;
        // Four lines of 180 need 25 + 4 × 181 = 749 characters and a fifth would need 930, so
        // twelve cards give three leaves of four.
        const Cards cards = plainCards(12, 180);
        ASSERT_TRUE(summarize(cards, run));
        const QStringList leaves = units().mid(0, 5);
        EXPECT_EQ(leaves,
            (QStringList { u"personal-summary-leaf-1"_qs, u"personal-summary-leaf-2"_qs,
                u"personal-summary-leaf-2-S1"_qs, u"personal-summary-leaf-2-S2"_qs,
                u"personal-summary-leaf-3"_qs }));
        // Call 2 is the first half of leaf 2 and call 3 the second. Together they must hold C5 to
        // C8 once each and in order.
        EXPECT_TRUE(calls[2].input.contains(u"[C5]"_qs) && calls[2].input.contains(u"[C6]"_qs));
        EXPECT_FALSE(calls[2].input.contains(u"[C7]"_qs));
        EXPECT_TRUE(calls[3].input.contains(u"[C7]"_qs) && calls[3].input.contains(u"[C8]"_qs));
        // The two halves take the place of the cut leaf between leaves 1 and 3, so the reduction
        // reads the parts in the order of the cards.
        EXPECT_EQ(summariesIn(calls[5].input).mid(0, 3),
            (QStringList { u"personal-summary-leaf-1"_qs, u"personal-summary-leaf-2-S1"_qs,
                u"personal-summary-leaf-2-S2"_qs }));
    }
}

// What a cut does to a reduction depends on the size of the group: two texts are carried forward
// unmerged, a larger group is halved. A round that ends with as many texts as it began fails,
// which keeps the rounds from going on without progress.
TEST_F(PersonalSummaryRounds, RoundsCarryForwardHalveAndFail)
{
    LongSessionAnalysisRun run = localRun();
    summaryLength = 250;
    {
        SCOPED_TRACE("a cut pair is carried forward and the round does not shrink");
        // Three leaf texts enter round 1. The cut pair stays two texts and R1-B2 adds one, so
        // three come out again and the summary ends with the cut as its error, without a second
        // round.
        cutUnits = { u"personal-summary-R1-B1"_qs };
        const auto result = summarize(plainCards(9), run);
        ASSERT_FALSE(result);
        EXPECT_EQ(structureKindOf(result.error()), StructureError::Kind::outputTruncated);
        EXPECT_EQ(
            units().mid(3), (QStringList { u"personal-summary-R1-B1"_qs, u"personal-summary-R1-B2"_qs }));
    }
    {
        SCOPED_TRACE("the only group of two texts is cut");
        calls.clear();
        // Round 1 succeeds here and leaves two texts. Their only group is cut, so round 2 does not
        // shrink either.
        cutUnits = { u"personal-summary-R2-B1"_qs };
        const auto result = summarize(plainCards(9), run);
        ASSERT_FALSE(result);
        EXPECT_EQ(structureKindOf(result.error()), StructureError::Kind::outputTruncated);
    }
    {
        SCOPED_TRACE("a group of five texts is halved");
        calls.clear();
        cutUnits = { u"personal-summary-R1-B1"_qs };
        // Fifteen cards give five leaves, and texts this short all fit into the single group
        // R1-B1.
        summaryLength = 60;
        profile.mergeInputCharacterLimit = 800;
        ASSERT_TRUE(summarize(plainCards(15), run));
        const QStringList all = units();
        const qsizetype at = all.indexOf(u"personal-summary-R1-B1"_qs);
        // The five leaves come first, so the group cannot stand before index 5. A missing unit
        // gives -1 and stops the test here, before that index is used on `calls`.
        ASSERT_GE(at, 5);
        EXPECT_EQ(all.mid(at, 3),
            (QStringList { u"personal-summary-R1-B1"_qs, u"personal-summary-R1-B1-S1"_qs,
                u"personal-summary-R1-B1-S2"_qs }));
        // Five texts are halved as two and three, like cards.
        EXPECT_EQ(summariesIn(calls[std::size_t(at + 1)].input).size(), 2);
        EXPECT_EQ(summariesIn(calls[std::size_t(at + 2)].input).size(), 3);
        // A half is never the final call, though its group would have been: the two results still
        // have to be merged.
        EXPECT_EQ(modeTasks()[at + 1], u"Synthesize"_qs);
    }
}

TEST_F(PersonalSummaryRounds, PackingAndPairs)
{
    // The texts alone add up to 750, yet the third starts a new batch, so the packing counts more
    // than their bare length.
    EXPECT_EQ(
        PMA::boundedTextBatches({ QString(250, u'a'), QString(250, u'b'), QString(250, u'c') }, 800).size(),
        2);
    EXPECT_TRUE(PMA::boundedTextBatches({}, 800).isEmpty());
    // A text longer than the limit is neither dropped nor refused, but gets a batch to itself.
    EXPECT_EQ(PMA::boundedTextBatches({ QString(900, u'a') }, 800).size(), 1);
    EXPECT_EQ(PMA::localPersonalReductionInput({ u"甲"_qs, u"乙"_qs }),
        u"[PARTIAL_PERSONAL_SUMMARIES]\n[P1] 甲\n[P2] 乙"_qs);

    // No two neighbours fit: each leaf text is its own group, so pairs.
    LongSessionAnalysisRun run = localRun();
    summaryLength = 400;
    // One card needs 25 + 401 = 426 characters and two need 827, so there are six leaves. Groups
    // of one text would never shrink, so neighbours are paired instead: 6 texts become 3, then 2,
    // then 1.
    ASSERT_TRUE(summarize(plainCards(6, 400), run));
    EXPECT_EQ(units().mid(6),
        (QStringList { u"personal-summary-R1-B1"_qs, u"personal-summary-R1-B2"_qs,
            u"personal-summary-R1-B3"_qs, u"personal-summary-R2-B1"_qs, u"personal-summary-R2-B2"_qs,
            u"personal-summary-R3-B1"_qs }));
    // The pair is sent although two texts of 400 fill the limit before the header is added. The
    // local lane prefers too long an input to no progress.
    EXPECT_EQ(summariesIn(calls[6].input),
        (QStringList { u"personal-summary-leaf-1"_qs, u"personal-summary-leaf-2"_qs }));
}

// Every round shrinks here, so it is the limit on the number of rounds that ends the summary, and
// with another error kind than a cut has.
TEST_F(PersonalSummaryRounds, MoreThanEightRoundsAreMalformed)
{
    LongSessionAnalysisRun run = localRun();
    summaryLength = 400;
    // 600 leaves halve to 1 only after ten rounds of pairs.
    const auto result = summarize(plainCards(600, 400), run);
    // The texts go 600, 300, 150, 75, 38, 19, 10, 5, 3: three are left after round 8 and no ninth
    // round is begun.
    ASSERT_FALSE(result);
    EXPECT_EQ(structureKindOf(result.error()), StructureError::Kind::malformedResponse);
    EXPECT_EQ(units().last().left(20), u"personal-summary-R8-"_qs);
}

// ---- The cloud tree ----

LongSessionMeetingCandidate topicCard(int n, const QString& topic, int titleLength = 40)
{
    LongSessionMeetingCandidate card
        = personalCard(QStringLiteral("C%1").arg(n), { sourceID(1) }, QString(titleLength, u'观'));
    // The topic is a parameter of its own so that two cards can share one, as the test of assembly
    // failures needs.
    card.personalPlacement
        = Placement(card.id, topic, QStringLiteral("主题") + topic, true, Placement::Role::point);
    return card;
}

// Cloud summaries on stored runs. Limits are taken from the measured size of real inputs and not
// written as numbers, so the tests keep their meaning when the prompt layout changes.
class CloudPersonalSummary : public PersonalSummaryTest {
protected:
    // Short enough for the parts of a tree to fit one reduction; a test that needs them not to fit
    // raises it.
    CloudPersonalSummary() { summaryLength = 40; }

    // Cards whose single-card leaf input is about `cardLength` characters
    // and whose whole input does not fit.
    Cards cards(int count, int titleLength = 200) const
    {
        Cards out;
        for (int i = 1; i <= count; ++i)
            out.append(topicCard(i, QStringLiteral("T%1").arg(i), titleLength));
        return out;
    }

    // The size of a leaf in graphemes, the unit the limit is set in. The input is built from the
    // batch and from all cards, so `all` must be the list later given to `summarize`, or the limit
    // taken from it is off.
    qint64 leafSize(const Cards& batch, const Cards& all) const
    {
        return Graphemes::count(
            PMA::personalSummaryLeafInput(batch, all, QString(), PersonalSummaryTask::leaf));
    }

    std::optional<PersonalSummaryAssemblyFailure> assemblyFailure(const LongSessionAnalysisRun& run) const
    {
        return repository.loadArtifact<PersonalSummaryAssemblyFailure>(
            run.id, PMA::kPersonalSummaryAssemblyFailureName);
    }
};

TEST_F(CloudPersonalSummary, WholeInputThenLeavesWithSplitsAndASecondExecutionSendsNothing)
{
    LongSessionAnalysisRun run = storedRun();
    const Cards few = cards(2, 20);
    // The whole input is measured with the task `final`, since a single call writes the final
    // text. A size equal to the limit still fits.
    profile.mergeInputCharacterLimit
        = Graphemes::count(PMA::personalSummaryLeafInput(few, few, QString(), PersonalSummaryTask::final));
    ASSERT_TRUE(summarize(few, run));
    EXPECT_EQ(units(), QStringList { u"personal-summary"_qs });

    const Cards all = cards(5);
    // Three cards fill the first leaf exactly and the other two go to the second.
    profile.mergeInputCharacterLimit = leafSize(all.first(3), all);
    calls.clear();
    cutUnits = { u"personal-summary-leaf-1"_qs };
    const auto first = summarize(all, run);
    ASSERT_TRUE(first) << first.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(units(),
        (QStringList { u"personal-summary-leaf-1"_qs, u"personal-summary-leaf-1-S1"_qs,
            u"personal-summary-leaf-1-S2"_qs, u"personal-summary-leaf-2"_qs, u"personal-summary-R1-B1"_qs }));
    const auto split = repository.loadArtifact<PersonalSummarySplit>(
        run.id, u"personal-summary-split-personal-summary-leaf-1.json"_qs);
    ASSERT_TRUE(split);
    // The record names the cards of the leaf that was cut, not those of a half.
    EXPECT_EQ(split->candidateIDs, (QStringList { u"C1"_qs, u"C2"_qs, u"C3"_qs }));
    EXPECT_EQ(split->reason, u"outputTruncated"_qs);
    // Call 4 is the reduction. Each part carries the topics of its own cards: the first half had
    // C1, the second C2 and C3.
    EXPECT_TRUE(calls[4].input.contains(u"[P1] {\"sourceTopicIDs\":[\"T1\"]"_qs));
    EXPECT_TRUE(calls[4].input.contains(u"[P2] {\"sourceTopicIDs\":[\"T2\",\"T3\"]"_qs));

    // Leaf 1 is still listed in `cutUnits`, so any new attempt at it would show up as a call. The
    // split record leads straight to its halves, and their answers are already stored.
    nextExecution(run);
    calls.clear();
    const auto second = summarize(all, run);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_TRUE(calls.empty());
}

TEST_F(CloudPersonalSummary, SplitRecordsAndDepth)
{
    const Cards all = cards(16, 20);
    // Eight cards to a leaf allow three halvings, 8 to 4 to 2 to 1, so the unit at depth 3 holds a
    // single card.
    profile.mergeInputCharacterLimit = leafSize(all.first(8), all);
    {
        SCOPED_TRACE("a leaf cut at every depth fails at depth 3");
        LongSessionAnalysisRun run = storedRun();
        cutUnits = { u"personal-summary-leaf-1"_qs, u"personal-summary-leaf-1-S1"_qs,
            u"personal-summary-leaf-1-S1-S1"_qs, u"personal-summary-leaf-1-S1-S1-S1"_qs };
        const auto result = summarize(all, run);
        ASSERT_FALSE(result);
        EXPECT_EQ(structureKindOf(result.error()), StructureError::Kind::outputTruncated);
        EXPECT_EQ(units().last(), u"personal-summary-leaf-1-S1-S1-S1"_qs);
        // The cut at depth 3 ends the summary; no deeper unit is tried.
        EXPECT_FALSE(units().contains(u"personal-summary-leaf-1-S1-S1-S1-S1"_qs));
    }
    {
        SCOPED_TRACE("a split record with another reason");
        LongSessionAnalysisRun run = storedRun();
        calls.clear();
        cutUnits.clear();
        const QString input
            = PMA::personalSummaryLeafInput(all.first(8), all, QString(), PersonalSummaryTask::leaf);
        // The identity is derived from the run, the task, the exact input and the output budget.
        // It is computed here in the same way as for the real call, so the reason alone makes the
        // record below unacceptable.
        const QString identity = PMA::personalSummarySplitIdentity(
            PMA::personalSummaryCallIdentity(run, PersonalSummaryTask::leaf, input,
                PMA::personalSummaryOutputBudget(PersonalSummaryTask::leaf, true, profile)));
        QStringList ids;
        for (const auto& card : all.first(8))
            ids.append(card.id);
        // Only a cut output may split a leaf. The record is refused as malformed before a call is
        // made, rather than passed over and the leaf sent again.
        ASSERT_TRUE(repository.saveArtifact(PersonalSummarySplit { identity, ids, u"inputTruncated"_qs },
            run.id, PMA::personalSummarySplitName(u"personal-summary-leaf-1"_qs)));
        const auto result = summarize(all, run);
        ASSERT_FALSE(result);
        EXPECT_EQ(structureKindOf(result.error()), StructureError::Kind::malformedResponse);
        EXPECT_TRUE(calls.empty());

        SCOPED_TRACE("a split record in the run folder halves without a call");
        // The identity depends on the run, so the new run needs its own, though cards and input
        // are the same.
        LongSessionAnalysisRun fresh = storedRun();
        const QString freshIdentity = PMA::personalSummarySplitIdentity(
            PMA::personalSummaryCallIdentity(fresh, PersonalSummaryTask::leaf, input,
                PMA::personalSummaryOutputBudget(PersonalSummaryTask::leaf, true, profile)));
        // The record is written as a plain file, without the repository, to show that what lies in
        // the run folder is what counts.
        const QString folder
            = store.directory() + u"/analysis/runs/"_qs + UuidText::format(fresh.id) + u"/artifacts"_qs;
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + u"/"_qs + PMA::personalSummarySplitName(u"personal-summary-leaf-1"_qs));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            *JsonWriter::write(PersonalSummarySplit { freshIdentity, ids, u"outputTruncated"_qs }.toJson(),
                JsonWriter::Options {}));
        // Closed first, so that the buffered bytes are on disk when the summary reads them.
        file.close();
        ASSERT_TRUE(summarize(all, fresh));
        // The first call is already a half, so leaf 1 itself was never sent.
        EXPECT_EQ(units().first(), u"personal-summary-leaf-1-S1"_qs);
    }
}

// The cloud tree never sends an input beyond the limit. It fails with `inputTruncated` and keeps a
// record of the task, the size it reached and the limit.
TEST_F(CloudPersonalSummary, AssemblyFailures)
{
    {
        SCOPED_TRACE("one card alone does not fit");
        LongSessionAnalysisRun run = storedRun();
        const Cards all { topicCard(1, u"T1"_qs, 20), topicCard(2, u"T2"_qs, 300),
            topicCard(3, u"T3"_qs, 20) };
        // One character less than C2 needs by itself. A card is not divided, so no packing can
        // help, and the recorded size is the limit plus one.
        profile.mergeInputCharacterLimit = leafSize({ all[1] }, all) - 1;
        const auto result = summarize(all, run);
        ASSERT_FALSE(result);
        EXPECT_EQ(structureKindOf(result.error()), StructureError::Kind::inputTruncated);
        EXPECT_EQ(assemblyFailure(run),
            (PersonalSummaryAssemblyFailure {
                u"leaf"_qs, 0, leafSize({ all[1] }, all), profile.mergeInputCharacterLimit, 1 }));
    }
    {
        SCOPED_TRACE("one batch although the whole input does not fit");
        LongSessionAnalysisRun run = storedRun();
        // One topic: its compact directory, with the schema header, and the
        // task name "final" make the whole input longer than the leaf input.
        const Cards all { topicCard(1, u"T1"_qs, 20), topicCard(2, u"T1"_qs, 20) };
        const QString whole = PMA::personalSummaryLeafInput(all, all, QString(), PersonalSummaryTask::final);
        profile.mergeInputCharacterLimit = leafSize(all, all);
        // Guards the setup: the cards must fit one leaf while the whole input does not. A lone
        // batch would be the final call, and that is the input that is too long, so the record
        // names "final" and not "leaf".
        ASSERT_GT(Graphemes::count(whole), profile.mergeInputCharacterLimit);
        const auto result = summarize(all, run);
        ASSERT_FALSE(result);
        EXPECT_EQ(structureKindOf(result.error()), StructureError::Kind::inputTruncated);
        EXPECT_EQ(assemblyFailure(run),
            (PersonalSummaryAssemblyFailure {
                u"final"_qs, 0, Graphemes::count(whole), profile.mergeInputCharacterLimit, 1 }));
    }
    {
        SCOPED_TRACE("parts that fit alone but never two together");
        LongSessionAnalysisRun run = storedRun();
        const Cards all = cards(3, 20);
        // Five characters above the leaf of one card leave no room for a second, so each card is a
        // leaf of its own.
        profile.mergeInputCharacterLimit = leafSize(all.first(1), all) + 5;
        // Long parts keep any two from sharing a reduction. The local lane would pair them
        // regardless; here the first round fails.
        summaryLength = 400;
        const auto result = summarize(all, run);
        ASSERT_FALSE(result);
        EXPECT_EQ(structureKindOf(result.error()), StructureError::Kind::inputTruncated);
        const auto failure = assemblyFailure(run);
        // Must hold before the record is read through the optional.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->task, u"reduction"_qs);
        EXPECT_EQ(failure->round, 1);
    }
}

} // namespace
} // namespace velmora::test
