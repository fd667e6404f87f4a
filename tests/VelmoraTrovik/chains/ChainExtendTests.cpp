/*
 * Checks how extend() merges a model's answer into a saved chain: it attaches new materials to old
 * stages, appends new stages and adds edges and conflicts that involve something new. Each test
 * passes saved(), fresh() and an answer text, then inspects the returned chain or error. Old
 * stages go by the labels S1, S2 and so on, new ones by A1, A2 in the order of the answer. Bad
 * entries are skipped one by one, whereas an answer of the wrong shape fails as a whole.
 */
#include "ChainTestSupport.h"

#include "VelmoraTrovik/museum/chains/MuseumChainParser.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace chaintest;
using namespace MuseumChainParser;
using Kind = MuseumChainMaterial::Kind;
using Stage = MuseumChainStageKind;
using Edge = MuseumChainEdge;

// A saved chain of three stages over M1–M3 (1, 3 and 5 May), one edge and
// one conflict; the new materials M4–M6 date from 2, 6 and 8 May.
MuseumThinkingChainResult saved()
{
    MuseumThinkingChainResult chain;
    chain.scopeKey = QStringLiteral("topic:k1");
    chain.scopeTitle = QStringLiteral("缓存");
    // The hash and the omitted count below are marker values that must come through an extension
    // unchanged, while the version and the creation time must be replaced.
    chain.materialHash = QStringLiteral("old");
    chain.promptVersion = QStringLiteral("museum-chain-v2");
    chain.createdAt = may(6);
    chain.materials = { material(QStringLiteral("M1"), QStringLiteral("r1"), may(1)),
        material(QStringLiteral("M2"), QStringLiteral("r2"), may(3)),
        material(QStringLiteral("M3"), QStringLiteral("r3"), may(5)) };
    chain.stages = { stage(Stage::problem, { QStringLiteral("M1") }),
        stage(Stage::attempt, { QStringLiteral("M2") }), stage(Stage::constraint, { QStringLiteral("M3") }) };
    chain.edges = QList<Edge> { { 0, 1, Edge::Kind::leadsTo } };
    chain.conflicts = { { QStringLiteral("M1"), QStringLiteral("M3"), MuseumChainFindingType::conflict,
        QStringLiteral("旧") } };
    chain.omittedCount = 4;
    return chain;
}

// M5 is the only short recording here, so it alone can set includesShortRecordings. M6 comes from
// r1, the record of M1, which makes a conflict between those two one within a single record.
QList<MuseumChainMaterial> fresh()
{
    return { material(QStringLiteral("M4"), QStringLiteral("r4"), may(2)),
        material(QStringLiteral("M5"), QStringLiteral("r5"), may(6), Kind::shortRecording),
        material(QStringLiteral("M6"), QStringLiteral("r1"), may(8)) };
}

TEST(ChainExtendTest, AttachesOnlyNewIdsToExistingStages)
{
    // attach holds one entry of the answer's list, and expected the ids of all three stages
    // afterwards.
    struct Case {
        const char* name;
        const char* attach;
        QList<QStringList> expected;
    };
    const QStringList unchanged[]
        = { { QStringLiteral("M1") }, { QStringLiteral("M2") }, { QStringLiteral("M3") } };
    // In the first case S2 is the stage at index 1 and already has M2. From M4, M4, M2, M99, M5 it
    // gains M4 once and M5; M2 is old and M99 unknown.
    const Case cases[] = {
        { "new ids once each", R"({"stage":"S2","ids":["M4","M4","M2","M99","M5"]})",
            { unchanged[0], { QStringLiteral("M2"), QStringLiteral("M4"), QStringLiteral("M5") },
                unchanged[2] } },
        { "stage 0", R"({"stage":"S0","ids":["M4"]})", { unchanged[0], unchanged[1], unchanged[2] } },
        { "beyond the chain", R"({"stage":"S4","ids":["M4"]})",
            { unchanged[0], unchanged[1], unchanged[2] } },
        { "another letter", R"({"stage":"A1","ids":["M4"]})", { unchanged[0], unchanged[1], unchanged[2] } },
        { "a number", R"({"stage":1,"ids":["M4"]})", { unchanged[0], unchanged[1], unchanged[2] } },
        { "ids are not trimmed", R"({"stage":"S1","ids":[" M4"]})",
            { unchanged[0], unchanged[1], unchanged[2] } },
    };
    for (const Case& c : cases) {
        const auto result = extend(
            QStringLiteral(R"({"attach":[%1]})").arg(QString::fromUtf8(c.attach)), saved(), fresh(), may(9));
        // A label that does not resolve costs only its own entry, so the call still succeeds and
        // returns the stages as they were.
        ASSERT_TRUE(result) << c.name;
        QList<QStringList> ids;
        for (const MuseumChainStage& stage : result->stages)
            ids.append(stage.materialIDs);
        EXPECT_EQ(ids, c.expected) << c.name;
    }
}

TEST(ChainExtendTest, AppendsNewStagesInTimeOrderAndResolvesLabels)
{
    // A1 pivot M4 (2 May, after the problem of 1 May: kept), A2 citing only
    // an old material (nothing: new stages cite new materials), A3 attempt
    // M6 (8 May), A4 open M5 (6 May).
    const QString answer
        = QStringLiteral(R"({"stages":[)"
                         R"({"kind":"pivot","summary":"转向","ids":["M4"]},)"
                         R"({"kind":"resolution","summary":"旧的","ids":["M2"]},)"
                         R"({"kind":"attempt","summary":"再试","ids":["M6"]},)"
                         R"({"kind":"open","summary":"未决","ids":["M5"]}],)"
                         R"("edges":[{"from":"S3","to":"A3","type":"blocked_by"},)"
                         R"({"from":"A2","to":"S1","type":"leads_to"},)"
                         R"({"from":"S2","to":"S1","type":"leads_to"},)"
                         R"({"from":"A1","to":"S1","type":"answers"},)"
                         R"({"from":"S1","to":"A9","type":"leads_to"},)"
                         R"({"from":1,"to":"A1","type":"leads_to"}],)"
                         R"("conflicts":[{"a":"M1","b":"M2","type":"conflict","note":"旧对旧"},)"
                         R"({"a":"M3","b":"M1","type":"changed","note":"重复"},)"
                         R"({"a":"M6","b":"M2","type":"changed","note":"新"},)"
                         R"({"a":"M6","b":"M1","type":"changed","note":"同一记录"}]})");
    const auto result = extend(answer, saved(), fresh(), may(9));
    ASSERT_TRUE(result);
    // Three old stages plus A1, A4 and A3, sorted by date among themselves. They go behind the old
    // ones even though M4 of 2 May is earlier than M2 of 3 May, so the indices in saved edges stay
    // valid.
    ASSERT_EQ(result->stages.size(), 6);
    EXPECT_EQ(result->stages[3].summary, u"转向");
    EXPECT_EQ(result->stages[4].summary, u"未决");
    EXPECT_EQ(result->stages[5].summary, u"再试");
    // Labels follow the answer's order and indices the final one: A3 ends up at 5 and A1 at 3. An
    // answers edge is stored with the earlier stage first, so A1 to S1 becomes 0 to 3.
    EXPECT_EQ(result->edges,
        (QList<Edge> {
            { 0, 1, Edge::Kind::leadsTo }, { 2, 5, Edge::Kind::blockedBy }, { 0, 3, Edge::Kind::answers } }));
    // Only M6 against M2 is added. The first two pairs join old materials, and the last one lies
    // within record r1. The pair is stored with the earlier material as a.
    ASSERT_EQ(result->conflicts.size(), 2);
    EXPECT_EQ(result->conflicts[1].a, u"M2");
    EXPECT_EQ(result->conflicts[1].b, u"M6");
    EXPECT_EQ(result->materials.size(), 6);
    EXPECT_TRUE(result->includesShortRecordings);
    EXPECT_EQ(result->createdAt, may(9));
    EXPECT_EQ(result->promptVersion, u"museum-chain-v3");
    // extend() leaves the hash alone, so a caller that needs one for the larger set of materials
    // has to put it in.
    EXPECT_EQ(result->materialHash, u"old");
    EXPECT_EQ(result->omittedCount, 4);
}

TEST(ChainExtendTest, ReadsSixNewStagesAndDropsEarlyTurns)
{
    QStringList entries;
    for (int n = 0; n < 8; ++n)
        entries.append(QStringLiteral(R"({"kind":"attempt","summary":"第%1","ids":["M6"]})").arg(n + 1));
    // The second entry gives nothing but counts towards the six.
    entries[1] = QStringLiteral(R"({"kind":"attempt","summary":"无","ids":["M1"]})");
    const auto capped
        = extend(QStringLiteral(R"({"stages":[%1]})").arg(entries.join(u',')), saved(), fresh(), may(9));
    ASSERT_TRUE(capped);
    // Entries 1 to 6 are read and entry 2 yields nothing, which leaves five; 7 and 8 are never
    // reached. All five cite M6, so their dates are equal and they keep the order of the answer.
    EXPECT_EQ(capped->stages.size(), 3 + 5);
    EXPECT_EQ(capped->stages.back().summary, u"第6");

    // With the problem moved to 4 May, a resolution citing only 2 May ends
    // before it and goes; edges to it go too.
    MuseumThinkingChainResult later = saved();
    later.materials[0].date = may(4);
    const auto dropped
        = extend(QStringLiteral(R"({"stages":[{"kind":"resolution","summary":"早","ids":["M4"]},)"
                                R"({"kind":"pivot","summary":"晚","ids":["M6"]}],)"
                                R"("edges":[{"from":"S1","to":"A1","type":"answers"},)"
                                R"({"from":"S1","to":"A2","type":"answers"}]})"),
            later, fresh(), may(9));
    ASSERT_TRUE(dropped);
    ASSERT_EQ(dropped->stages.size(), 4);
    EXPECT_EQ(dropped->stages.back().summary, u"晚");
    // A2 still means the second entry of the answer although the first was dropped. It is the only
    // new stage and so has index 3.
    EXPECT_EQ(dropped->edges, (QList<Edge> { { 0, 1, Edge::Kind::leadsTo }, { 0, 3, Edge::Kind::answers } }));
}

TEST(ChainExtendTest, AnswerShapes)
{
    // One known list is enough for a valid answer, even an empty one inside a code fence; the
    // chain's own content then stays as it was.
    const auto attachOnly = extend(u"```\n{\"attach\":[]}\n```", saved(), fresh(), may(9));
    ASSERT_TRUE(attachOnly);
    EXPECT_EQ(attachOnly->stages, saved().stages);
    EXPECT_EQ(attachOnly->edges, saved().edges);
    EXPECT_EQ(attachOnly->conflicts, saved().conflicts);

    MuseumThinkingChainResult withoutEdges = saved();
    // A chain saved without edges comes back with an empty list, so the field is set after any
    // successful extension.
    withoutEdges.edges.reset();
    const auto fromNone = extend(u"{\"stages\":[]}", withoutEdges, fresh(), may(9));
    ASSERT_TRUE(fromNone && fromNone->edges);
    EXPECT_TRUE(fromNone->edges->isEmpty());

    // Refused as a whole: edges without stages or attach, an array around another object, JSON
    // that is never closed, and no text.
    for (QStringView answer : { QStringView(u"{\"edges\":[]}"), QStringView(u"[{\"nodes\":[]}]"),
             QStringView(u"{\"attach\":[{\"stage\":\"S1\",\"ids\":[\"M4\"]}"), QStringView(u"") }) {
        const auto result = extend(answer, saved(), fresh(), may(9));
        ASSERT_FALSE(result) << answer.toString().toStdString();
        EXPECT_EQ(result.error(), MuseumChainError::invalidResponse);
    }
}

} // namespace
} // namespace velmora
