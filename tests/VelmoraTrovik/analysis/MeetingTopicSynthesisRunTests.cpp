// The synthesis of all aligned topics: stored and reused topics, progress
// after each, the items shown meanwhile and the cards of finished topics.

#include "VelmoraTrovik/analysis/MeetingStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSynthesisRun.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
using Analysis = LongSessionPostMeetingAnalysis;
using Plans = QList<PMA::AlignedMeetingTopicPlan>;

// Derives the fields from n, so a plan is easy to recognise in the results: plan(3, …) has id T03,
// index 3, title 议题3 and start 300.
PMA::AlignedMeetingTopicPlan plan(int n, QStringList sourceIDs, QStringList spanIDs = {})
{
    return { QStringLiteral("T%1").arg(n, 2, 10, QLatin1Char('0')), n, QStringLiteral("议题%1").arg(n),
        std::move(spanIDs), std::move(sourceIDs), n * 100 };
}

// A topic answer for the plan whose input cites `unit`.
Result<QString> topicAnswer(const QString& input)
{
    // The search goes upward, so an input that cites several units is answered for the lowest of
    // them.
    for (int n = 1; n <= 20; ++n) {
        // The brackets match the mark at the head of a source line, so an id elsewhere in the text
        // does not count.
        if (input.contains(u'[' + unitID(n) + u']'))
            return Result<QString>(QStringLiteral(
                R"({"topicTitle":"议题%1","narrative":"谈了 300。","narrativeSourceIDs":["%2"],"outcomes":[]})")
                                       .arg(n)
                                       .arg(unitID(n)));
    }
    // Reached when no unit from 1 to 20 is cited. It holds no topic, so a plan with a wrong input
    // would not pass as a written one.
    return answered(R"({"topics":[]})");
}

// Turns a stage into a short text so that whole progress sequences can be compared as lists.
QString stageText(const std::optional<MeetingProgressStage>& stage)
{
    if (!stage)
        return u"none"_qs;
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            // The alternatives are told apart at compile time. The last branch takes whatever is
            // not named before it, so an alternative added to the variant would read as "overview"
            // until it has a branch here.
            if constexpr (std::is_same_v<S, MeetingProgressStage::SynthesizingTopics>)
                return QStringLiteral("synthesizing %1/%2").arg(s.completed).arg(s.total);
            else if constexpr (std::is_same_v<S, MeetingProgressStage::ScanningWindows>)
                return QStringLiteral("scanning %1/%2").arg(s.completed).arg(s.total);
            else if constexpr (std::is_same_v<S, MeetingProgressStage::AligningTopics>)
                return u"aligning"_qs;
            else
                return u"overview"_qs;
        },
        stage->stage);
}

class MeetingTopicSynthesisRun : public MeetingStageTest {
protected:
    // Blocks until the synthesis is done, which keeps the local context and the captured `this`
    // valid throughout. Reports are appended, so a test that looks at a second run must clear them
    // first.
    Result<QList<PMA::SynthesizedMeetingTopic>> synthesize(const Plans& plans, qint64 scanned, qint64 total)
    {
        const LongSessionAnalysisStageContext stageContext = context();
        return QCoro::waitFor(PMA::synthesizeAlignedMeetingTopics(plans, spans, units, profile, false,
            scanned, total, run, stageContext, environment,
            [this](const Analysis::ExtractionProgress& progress) { reports.append(progress); }));
    }

    // Gives one line per report, steps first and then the stage, as in "5/9 synthesizing 1/4".
    QStringList reportLines() const
    {
        QStringList lines;
        for (const Analysis::ExtractionProgress& progress : reports)
            lines.append(QStringLiteral("%1/%2 %3")
                             .arg(progress.completedWindowCount)
                             .arg(progress.totalWindowCount)
                             .arg(stageText(progress.meetingStage)));
        return lines;
    }

    // The table ends at 20, so the tests use S000098 and S000099 as ids without a unit.
    LongSessionSourceSegmenter::UnitsByID units = meetingUnits(1, 20);
    // Stays empty in these tests. Even the plans that name span ids are written from their units.
    QList<PMA::MeetingWindowTopicSpan> spans;
    QList<Analysis::ExtractionProgress> reports;
};

TEST_F(MeetingTopicSynthesisRun, reportsEveryTopicAsAStepAndStoresIt)
{
    script([](const QString&, const QString& input) { return topicAnswer(input); });
    // Three windows and four plans: 4 steps done, 9 in all.
    const Plans plans { plan(1, { unitID(1) }), plan(2, { unitID(2) }), plan(3, { unitID(3) }),
        plan(4, { unitID(4) }) };
    const auto topics = synthesize(plans, 4, 9);
    ASSERT_TRUE(topics);
    ASSERT_EQ(topics->size(), 4);
    // A finished topic adds one step to the 4 passed in. After the fourth the count is 8 and the
    // stage turns to the overview, which is the ninth step.
    EXPECT_EQ(reportLines(),
        (QStringList { u"5/9 synthesizing 1/4"_qs, u"6/9 synthesizing 2/4"_qs, u"7/9 synthesizing 3/4"_qs,
            u"8/9 overview"_qs }));
    EXPECT_EQ(calls().size(), 4u);
    // The topic is stored under its topic id. A missing file would load as an empty optional,
    // which is not equal to a topic.
    EXPECT_EQ(repository.loadArtifact<PMA::SynthesizedMeetingTopic>(run.id, u"synthesized-topic-T02.json"_qs),
        topics->at(1));
    EXPECT_EQ(reports[1].runID, run.id);
    EXPECT_EQ(reports[1].runStatus, LongSessionAnalysisRunStatus::running);

    // A resumed run with every topic stored makes no call and still reports.
    reports.clear();
    const auto again = synthesize(plans, 4, 9);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *topics);
    // The call count stays where the first run left it, so the four topics came from the store.
    EXPECT_EQ(calls().size(), 4u);
    EXPECT_EQ(reports.size(), 4);
}

TEST_F(MeetingTopicSynthesisRun, aPlanWithoutKnownUnitsIsSkipped)
{
    script([](const QString&, const QString& input) { return topicAnswer(input); });
    // Plan 2 cites S000099 alone, which leaves it without a single source line.
    const Plans plans { plan(1, { unitID(1) }), plan(2, { unitID(99) }), plan(3, { unitID(3) }),
        plan(4, { unitID(4) }) };
    const auto topics = synthesize(plans, 2, 8);
    ASSERT_TRUE(topics);
    EXPECT_EQ(topics->size(), 3);
    // Three topics on top of 2 steps make 5. The skipped plan still counts in the total, so the
    // stage ends at 3/4 and does not turn to the overview.
    EXPECT_EQ(reportLines().last(), u"5/8 synthesizing 3/4"_qs);
    // A skipped plan leaves nothing in the store that a later run could take for a finished topic.
    EXPECT_FALSE(
        repository.loadArtifact<PMA::SynthesizedMeetingTopic>(run.id, u"synthesized-topic-T02.json"_qs));
}

TEST_F(MeetingTopicSynthesisRun, stageReportsClampTheirCounts)
{
    QList<Analysis::ExtractionProgress> seen;
    QCoro::waitFor(PMA::emitMeetingStageProgress(run, 5, 0, {}, MeetingProgressStage::aligningTopics(),
        [&seen](const Analysis::ExtractionProgress& progress) { seen.append(progress); }));
    ASSERT_EQ(seen.size(), 1);
    // The done count is held to the total that was passed, 0, and not to the total of 1 that is
    // reported. So 5 of 0 comes out as 0 of 1, not 1 of 1.
    EXPECT_EQ(seen[0].completedWindowCount, 0);
    EXPECT_EQ(seen[0].totalWindowCount, 1);
    EXPECT_EQ(seen[0].meetingStage, MeetingProgressStage::aligningTopics());
    // Without a callback there is nothing to report to, and the call must simply finish.
    QCoro::waitFor(PMA::emitMeetingStageProgress(run, 1, 3, {}, std::nullopt, {}));
}

TEST_F(MeetingTopicSynthesisRun, progressiveItemsHoldFinishedTopicsAndPlaceholders)
{
    // Plans 1 and 3 are finished, 2 and 4 are still open, and 5 has no known unit. Plan 2 begins
    // with an unknown id, so its item has to look further for a quote.
    const Plans plans { plan(1, { unitID(1) }), plan(2, { unitID(99), unitID(6), unitID(7) }),
        plan(3, { unitID(3) }), plan(4, { unitID(8) }), plan(5, { unitID(98) }) };
    // Finished topics are looked up by topic id, and the items still follow the order of the
    // plans.
    QHash<QString, PMA::SynthesizedMeetingTopic> done;
    done.insert(u"T01"_qs, { u"T01"_qs, 1, u"议题1"_qs, u"谈了。"_qs, { unitID(1) }, {}, 100 });
    done.insert(u"T03"_qs, { u"T03"_qs, 3, u"议题3"_qs, u"谈了。"_qs, { unitID(3) }, {}, 300 });
    const QList<LongSessionInsightItem> items
        = PMA::buildProgressiveMeetingItems(plans, done, units, clock.wallNow());
    QStringList lines;
    for (const LongSessionInsightItem& item : items)
        lines.append(QStringLiteral("%1 %2 %3 %4")
                         .arg(item.seq)
                         .arg(item.point)
                         .arg(item.sourceQuote.value_or(QString()))
                         .arg(item.isMeetingTopicPlaceholder));
    // The last number is the placeholder flag, printed as 0 or 1. Plan 2 passes over S000099 and
    // quotes S000006, and plan 5 gives no item at all.
    EXPECT_EQ(lines,
        (QStringList { u"1 议题1 "_qs + meetingUnit(1).text + u" 0"_qs,
            u"2 议题2 "_qs + meetingUnit(6).text + u" 1"_qs, u"3 议题3 "_qs + meetingUnit(3).text + u" 0"_qs,
            u"4 议题4 "_qs + meetingUnit(8).text + u" 1"_qs }));
    // Plan 2 has two known units, S000006 and S000007, but its placeholder is anchored to one.
    ASSERT_EQ(items[1].sourceAnchors.value_or(QList<LongSessionInsightSourceAnchor> {}).size(), 1);
}

TEST_F(MeetingTopicSynthesisRun, finishedTopicsBecomePlacedCards)
{
    // The three outcomes cover a known unit, an unknown one and a repeated one. The start of 900
    // is deliberately far from the units cited.
    const PMA::SynthesizedMeetingTopic topic { u"T01"_qs, 1, u"预算"_qs, u"谈了。"_qs,
        { unitID(2), unitID(9), unitID(99) },
        { { LongSessionInsightKind::decision, u"先不动"_qs, u"等财务"_qs, { unitID(3) } },
            { LongSessionInsightKind::action, u"核对"_qs, u"周三"_qs, { unitID(99) } },
            { LongSessionInsightKind::pending, u"再议"_qs, u"下周"_qs, { unitID(4), unitID(4) } } },
        900 };
    // The index passed in, 3, replaces the topic's own index and id, so the cards are named after
    // T03 and not T01.
    const QList<LongSessionMeetingCandidate> cards = PMA::materializeOneTopicCandidates(topic, 3, units);
    QStringList ids;
    for (const LongSessionMeetingCandidate& card : cards)
        ids.append(card.id);
    // The second outcome has no known unit and gives no card. The third keeps the number of its
    // place, O03, instead of moving up to O02.
    EXPECT_EQ(ids, (QStringList { u"T03-NARRATIVE"_qs, u"T03-O01"_qs, u"T03-O03"_qs }));
    EXPECT_EQ(cards[0].sourceIDs, (QStringList { unitID(2), unitID(9) }));
    // The start follows the cited units, not the 900 held by the topic.
    EXPECT_EQ(cards[0].firstSourceStartChar, 200);
    EXPECT_EQ(cards[0].meetingPlacement,
        MeetingTopicPlacement(u"T03"_qs, 3, u"预算"_qs, MeetingTopicPlacement::Role::narrative));
    EXPECT_EQ(cards[2].sourceIDs, (QStringList { unitID(4) }));
    // An outcome's placement also carries its kind as text, which the narrative placement does not
    // have.
    EXPECT_EQ(cards[2].meetingPlacement,
        MeetingTopicPlacement(u"T03"_qs, 3, u"预算"_qs, MeetingTopicPlacement::Role::outcome, u"pending"_qs));

    PMA::SynthesizedMeetingTopic outcomesOnly = topic;
    outcomesOnly.narrative.clear();
    // The outcomes with known units give their cards even when there is no narrative.
    EXPECT_EQ(PMA::materializeOneTopicCandidates(outcomesOnly, 1, units).size(), 2);
    PMA::SynthesizedMeetingTopic untitled = topic;
    // A title that consists of a source mark counts as no title, and the topic then gives no
    // cards.
    untitled.topicTitle = u"[S000002]"_qs;
    EXPECT_TRUE(PMA::materializeOneTopicCandidates(untitled, 1, units).isEmpty());

    // Equal starts in topic-index order, numbered in source order.
    const PMA::SynthesizedMeetingTopic late { u"T01"_qs, 1, u"晚"_qs, u"n"_qs, { unitID(5) }, {}, 500 };
    const PMA::SynthesizedMeetingTopic second { u"T03"_qs, 3, u"乙"_qs, u"n"_qs, { unitID(2) }, {}, 200 };
    const PMA::SynthesizedMeetingTopic first { u"T02"_qs, 2, u"甲"_qs, u"n"_qs, { unitID(1) }, {}, 200 };
    QStringList titles;
    for (const LongSessionMeetingCandidate& card :
        PMA::materializeTopicsIntoCandidates({ late, second, first }, units))
        titles.append(card.id + u' ' + card.title);
    // The topics at 200 come before the one at 500, and index 2 goes before index 3 between them.
    // The cards are then numbered afresh, so the topic that held T01 ends as T03.
    EXPECT_EQ(
        titles, (QStringList { u"T01-NARRATIVE 甲"_qs, u"T02-NARRATIVE 乙"_qs, u"T03-NARRATIVE 晚"_qs }));
}

// A resumed run whose alignment changed (a failed window now has spans):
// the topics of changed plans are written again, the others are reused.
TEST_F(MeetingTopicSynthesisRun, storedTopicsAreReusedOnlyForAnUnchangedPlan)
{
    script([](const QString&, const QString& input) { return topicAnswer(input); });
    const Plans before { plan(1, { unitID(1) }, { u"W0001-S01"_qs }),
        plan(2, { unitID(9) }, { u"W0003-S01"_qs }) };
    ASSERT_TRUE(synthesize(before, 4, 6));
    EXPECT_EQ(calls().size(), 2u);

    // The topic of S000009 is the same as before but has moved from second to third place, so its
    // id is now T03.
    PMA::AlignedMeetingTopicPlan moved = plan(3, { unitID(9) }, { u"W0003-S01"_qs });
    const Plans after { before[0], plan(2, { unitID(5) }, { u"W0002-S01"_qs }), moved };
    const auto topics = synthesize(after, 4, 7);
    ASSERT_TRUE(topics);
    // Two new calls join the first two. T01 is unchanged and reused. T02 has a stored topic, but
    // for another plan, and T03 has none under its new id, so both are written.
    ASSERT_EQ(calls().size(), 4u);
    EXPECT_TRUE(calls()[2].input.contains(u"[S000005]"));
    EXPECT_TRUE(calls()[3].input.contains(u"[S000009]"));
    // Had the stored T02 been taken by its id alone, S000009 would stand here.
    EXPECT_EQ(topics->at(1).narrativeSourceIDs, QStringList { unitID(5) });
    EXPECT_EQ(topics->at(2).topicID, u"T03"_qs);
}

} // namespace
} // namespace velmora::test
