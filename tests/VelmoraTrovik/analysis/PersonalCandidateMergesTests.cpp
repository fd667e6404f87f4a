// The pieces of a merge round: batches, related batches, the merge input and
// the judge of merge operations under each policy.

#include "VelmoraTrovik/analysis/PersonalStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/personal/PersonalCandidateMerges.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

namespace velmora::test {
namespace {

using Cards = QList<LongSessionMeetingCandidate>;
using Policy = PMA::MergePolicy;

// The single detail cites the same sourceIDs as the card itself, so a card's source list and the
// evidence behind its text agree from the start. `start` feeds the ordering of batches and the
// start position of a merged card.
LongSessionMeetingCandidate card(const QString& id, const QString& title, const QString& detail,
    const QStringList& sourceIDs, qint64 start,
    LongSessionInsightKind type = LongSessionInsightKind::discussion)
{
    LongSessionMeetingCandidate candidate;
    candidate.id = id;
    candidate.type = type;
    candidate.title = title;
    candidate.details = { { detail, sourceIDs } };
    candidate.sourceIDs = sourceIDs;
    candidate.firstSourceStartChar = start;
    return candidate;
}

// Order is kept both between batches and inside them, so a comparison fails on a wrong sequence as
// well as on a wrong split. An empty batch would show as an empty list and not vanish.
QList<QStringList> ids(const QList<Cards>& batches)
{
    QList<QStringList> result;
    for (const Cards& batch : batches) {
        QStringList line;
        for (const LongSessionMeetingCandidate& candidate : batch)
            line.append(candidate.id);
        result.append(line);
    }
    return result;
}

TEST(PersonalCandidateMerges, batchesFollowPositionTitleOrRelatedness)
{
    // Estimates of 120: 20 characters of title, 20 of detail, 80.
    const Cards estimated { card(u"C3"_qs, QString(20, u'c'), QString(20, u'd'), { u"S3"_qs }, 30),
        card(u"C1"_qs, QString(20, u'a'), QString(20, u'd'), { u"S1"_qs }, 10),
        card(u"C2"_qs, QString(20, u'b'), QString(20, u'd'), { u"S2"_qs }, 20) };
    // The cards arrive as C3, C1, C2 and are put in order of start position before packing. C1 and
    // C2 add up to 240, within 300; C3 would bring the batch to 360 and so opens the next one.
    EXPECT_EQ(ids(PMA::mergeBatches(estimated, 300, false, false, std::nullopt)),
        (QList<QStringList> { { u"C1"_qs, u"C2"_qs }, { u"C3"_qs } }));
    EXPECT_TRUE(PMA::mergeBatches({}, 300, false, false, std::nullopt).isEmpty());
    // A limit below a single estimate (10 against 120) neither drops a card nor fails: each card
    // gets a batch of its own.
    EXPECT_EQ(ids(PMA::mergeBatches(estimated, 10, false, false, std::nullopt)),
        (QList<QStringList> { { u"C1"_qs }, { u"C2"_qs }, { u"C3"_qs } }));

    // All three start at 0, so position cannot decide and the third argument asks for title order.
    // By plain code point "Älpha" would sort after "beta"; the expected order needs a comparison
    // that places it beside "Alpha".
    const Cards titled { card(u"B"_qs, u"beta"_qs, u"x"_qs, {}, 0),
        card(u"A1"_qs, u"Alpha"_qs, u"x"_qs, {}, 0), card(u"A2"_qs, u"Älpha"_qs, u"x"_qs, {}, 0) };
    EXPECT_EQ(ids(PMA::mergeBatches(titled, 100000, true, false, std::nullopt)),
        (QList<QStringList> { { u"A1"_qs, u"A2"_qs, u"B"_qs } }));

    // Related batches: at most four, the most similar first; a card sharing
    // one token only is placed by position.
    const SourceFixture source(sameLengthTexts(7, 8));
    const LongSessionSourceSegmenter::UnitsByID& units = source.byID;
    // R1, R3, R5, R6 and R7 each hold the words login, release, plan and budget across title and
    // detail, one card more than a batch may take. R4 shares just login with them, and R2 shares
    // no word.
    const Cards related { card(u"R1"_qs, u"login release plan"_qs, u"login release budget"_qs,
                              { sourceID(1) }, 10),
        card(u"R2"_qs, u"weather"_qs, u"sunny weather"_qs, { sourceID(2) }, 20),
        card(u"R3"_qs, u"login release"_qs, u"plan budget"_qs, { sourceID(3) }, 30),
        card(u"R4"_qs, u"login"_qs, u"something"_qs, { sourceID(4) }, 40),
        card(u"R5"_qs, u"login release plan"_qs, u"budget"_qs, { sourceID(5) }, 50),
        card(u"R6"_qs, u"login release plan budget"_qs, u"again"_qs, { sourceID(6) }, 60),
        card(u"R7"_qs, u"release plan budget"_qs, u"login"_qs, { sourceID(7) }, 70) };
    const QList<Cards> batches = PMA::mergeBatches(related, 100000, false, true, units);
    ASSERT_FALSE(batches.isEmpty());
    // Five close cards compete for four places, so the first batch has to be full. Which of R3,
    // R5, R6 and R7 moves to a later batch is left open here.
    EXPECT_EQ(batches.front().size(), 4);
    for (const Cards& batch : batches)
        EXPECT_LE(batch.size(), 4);
    EXPECT_TRUE(ids(batches).front().contains(u"R1"_qs));
    EXPECT_FALSE(ids(batches).front().contains(u"R2"_qs));
    // The fourth argument together with units must give the same batches as the direct call, order
    // included.
    EXPECT_EQ(ids(batches), ids(PMA::relatedLocalMeetingBatches(related, 100000, units)));
    // With room for the seed alone, every card is a batch of its own.
    EXPECT_EQ(PMA::relatedLocalMeetingBatches(related, 10, units).size(), 7);
}

TEST(PersonalCandidateMerges, theInputListsCardsAndWithUnitsTheirEvidence)
{
    const SourceFixture source({ u"周三发布"_qs, u"先修登录"_qs });
    // C1 lists its sources in reverse and C2 cites one of them again, which tells the order of
    // citation from the order of evidence. C2's empty detail checks that a card without text still
    // gets its line.
    const Cards batch { card(u"C1"_qs, u"发布"_qs, u"周三"_qs, { sourceID(2), sourceID(1) }, 0,
                            LongSessionInsightKind::decision),
        card(u"C2"_qs, u"空"_qs, QString(), { sourceID(1) }, 5) };
    // The second argument picks the heading, and without units the input ends after the card
    // lines.
    EXPECT_EQ(PMA::mergeInput(batch, true, false, std::nullopt),
        u"[GLOBAL_COMPACT_CANDIDATES]\n[C1] type=decision | title=发布 | details=周三\n[C2] type=discussion | title=空 | details="_qs);
    // The source id lines keep each card's own order (S000002 before S000001), while the evidence
    // runs in unit order and shows S000001 once although both cards cite it.
    EXPECT_EQ(PMA::mergeInput(batch, false, true, source.byID),
        u"[LOCAL_CANDIDATES]\n[C1] type=decision | title=发布 | details=周三\n[C2] type=discussion | "
        u"title=空\n"
        "[CANDIDATE_SOURCE_IDS]\n[C1] sourceIDs=S000002,S000001\n[C2] sourceIDs=S000001\n[SOURCE_EVIDENCE]\n"
        "[S000001] 周三发布\n[S000002] 先修登录"_qs);
}

TEST(PersonalCandidateMerges, eachPolicyJudgesOperationsOnTheirOwn)
{
    const SourceFixture source({ u"预算 300 元"_qs, u"先修登录"_qs, u"再谈"_qs });
    // Start positions (30, 10, 20) differ from batch order on purpose: the expected lists below
    // show that untouched cards keep batch order and are not sorted by position.
    const Cards batch { card(u"C1"_qs, u"预算"_qs, u"三百万"_qs, { sourceID(1) }, 30),
        card(u"C2"_qs, u"登录"_qs, u"先修"_qs, { sourceID(2) }, 10),
        card(u"C3"_qs, u"再谈"_qs, u"以后"_qs, { sourceID(3) }, 20) };
    // The id depends on the member ids alone, joined by a bar and hashed, so title and details of
    // an answer do not change it.
    const QString mergedID = u"M-"_qs + LongSessionStableSHA256::hexDigest(u"C1|C2"_qs).left(16);
    // A refused operation leaves its cards as they were, while valid ones in the same answer still
    // apply: with C1+C2 followed by C2+C3, the first merge stands and C3 stays single. Merged
    // cards come first, the rest follow. The last assertion of this test takes the exact-type row
    // by index 9; a row inserted above it must move that index, because the neighbouring rows are
    // refused even with units and the check would then pass without proving anything.
    const struct {
        const char* name;
        Policy policy;
        QString answer;
        QStringList result;
    } rows[] = {
        { "idMerge: one id", Policy::idMerge, uR"({"operations":[{"candidateIDs":["C1"],"title":"x"}]})"_qs,
            { u"C1"_qs, u"C2"_qs, u"C3"_qs } },
        { "idMerge: two ids keep their details", Policy::idMerge,
            uR"({"operations":[{"candidateIDs":["C1","C2"],"title":"合"}]})"_qs, { mergedID, u"C3"_qs } },
        { "candidateCited: one id with a detail", Policy::candidateCited,
            uR"({"operations":[{"candidateIDs":["C3"],"title":"改","details":[{"text":"改写","candidateIDs":["C3"]}]}]})"_qs,
            { u"M-"_qs + LongSessionStableSHA256::hexDigest(u"C3"_qs).left(16), u"C1"_qs, u"C2"_qs } },
        { "candidateCited: no detail", Policy::candidateCited,
            uR"({"operations":[{"candidateIDs":["C1","C2"],"title":"合"}]})"_qs,
            { u"C1"_qs, u"C2"_qs, u"C3"_qs } },
        { "an id used again", Policy::idMerge,
            uR"({"operations":[{"candidateIDs":["C1","C2"],"title":"合"},{"candidateIDs":["C2","C3"],"title":"再"}]})"_qs,
            { mergedID, u"C3"_qs } },
        { "a drop with a reason", Policy::candidateCited,
            uR"({"operations":[{"op":"drop","candidateIDs":["C3"],"reason":"寒暄"}]})"_qs,
            { u"C1"_qs, u"C2"_qs } },
        { "a drop without a reason", Policy::candidateCited,
            uR"({"operations":[{"op":"drop","candidateIDs":["C3"]}]})"_qs, { u"C1"_qs, u"C2"_qs, u"C3"_qs } },
        { "a drop with 501 characters", Policy::candidateCited,
            uR"({"operations":[{"op":"drop","candidateIDs":["C3"],"reason":")"_qs + QString(501, u'因')
                + uR"("}]})"_qs,
            { u"C1"_qs, u"C2"_qs, u"C3"_qs } },
        { "sourceCited: a capitalised type", Policy::sourceCited,
            uR"({"operations":[{"candidateIDs":["C1","C2"],"type":"Decision","title":"合","details":[{"text":"预算 300 元","sourceIDs":["S000001"]}]}]})"_qs,
            { u"C1"_qs, u"C2"_qs, u"C3"_qs } },
        { "sourceCited: an exact type", Policy::sourceCited,
            uR"({"operations":[{"candidateIDs":["C1","C2"],"type":"decision","title":"合","details":[{"text":"预算 300 元","sourceIDs":["S000001"]}]}]})"_qs,
            { mergedID, u"C3"_qs } },
        { "sourceCited: a detail citing another card's source", Policy::sourceCited,
            uR"({"operations":[{"candidateIDs":["C1","C2"],"type":"decision","title":"合","details":[{"text":"再谈","sourceIDs":["S000003"]}]}]})"_qs,
            { u"C1"_qs, u"C2"_qs, u"C3"_qs } },
        { "sourceCited: a number the source lacks", Policy::sourceCited,
            uR"({"operations":[{"candidateIDs":["C1","C2"],"type":"decision","title":"合","details":[{"text":"预算 400 元","sourceIDs":["S000001"]}]}]})"_qs,
            { u"C1"_qs, u"C2"_qs, u"C3"_qs } },
        { "sourceCited: a title quoting a card id", Policy::sourceCited,
            uR"({"operations":[{"candidateIDs":["C1","C2"],"type":"decision","title":"C1 合","details":[{"text":"先修登录","sourceIDs":["S000002"]}]}]})"_qs,
            { u"C1"_qs, u"C2"_qs, u"C3"_qs } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Cards result = PMA::applyMergeOperations(row.answer, batch, row.policy, source.byID);
        EXPECT_EQ(ids({ result }).front(), row.result);
    }
    // Under idMerge a padded, capitalised type is accepted and normalised, whereas sourceCited
    // refuses "Decision" in the rows above.
    const Cards merged = PMA::applyMergeOperations(
        uR"({"operations":[{"candidateIDs":["C1","C2"],"type":" Pending ","title":"合"}]})"_qs, batch,
        Policy::idMerge, std::nullopt);
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged.front().type, LongSessionInsightKind::pending);
    // The merged card takes the earliest start of its members, here 10 from C2, although C1 with
    // 30 is named first.
    EXPECT_EQ(merged.front().firstSourceStartChar, 10);
    EXPECT_EQ(merged.front().details.size(), 2);
    // The sources are those of both members, in member order, since the answer itself cites none.
    EXPECT_EQ(merged.front().sourceIDs, (QStringList { sourceID(1), sourceID(2) }));
    EXPECT_FALSE(merged.front().personalPlacement);
    // Without units no operation stands under sourceCited.
    EXPECT_EQ(PMA::applyMergeOperations(rows[9].answer, batch, Policy::sourceCited, std::nullopt), batch);
}

} // namespace
} // namespace velmora::test
