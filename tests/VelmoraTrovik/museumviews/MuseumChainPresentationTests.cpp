/*
 * Checks the pure text, path and key helpers behind the museum's chain views, with no widget or
 * coordinator involved. Link paths are tested on hand-placed node positions, so each expected
 * control point can be worked out from the coordinates. The format tests feed small lists of
 * edges, dates and materials and compare whole results, order included. The last test pins the
 * strings by which a seed request is stored and told apart, which the sheet tests rely on when
 * they save an archive under such a key.
 */
#include "VelmoraTrovik/museum/chains/MuseumChainPresentation.h"

#include "../chains/ChainTestSupport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using chaintest::may;
using Kind = MuseumChainEdge::Kind;

TEST(MuseumChainLinkPath, SameLaneStraightBendAroundANodeSCurveBetweenLanes)
{
    // Main lane at x 17, attempts at 32.
    const QMap<int, QPointF> points {
        { 0, QPointF(17, 9) }, { 1, QPointF(17, 59) }, { 2, QPointF(32, 109) }, { 3, QPointF(17, 159) },
        { 4, QPointF(32, 209) }, { 5, QPointF(32, 259) },
    };
    // The edge kind is fixed here because these cases turn on the two end points and the nodes
    // between them.
    const auto path = [&](int from, int to) { return MuseumChainFormat::linkPath({ from, to, Kind::leadsTo }, points); };

    // Neighbours in one lane: one straight segment.
    const std::optional<QPainterPath> straight = path(0, 1);
    ASSERT_TRUE(straight);
    EXPECT_EQ(straight->elementCount(), 2);
    EXPECT_EQ(straight->elementAt(1).type, QPainterPath::LineToElement);

    // Over a main-lane node: bends 9 points left of x ≤ 18.
    const std::optional<QPainterPath> bend = path(0, 3);
    ASSERT_TRUE(bend);
    // QPainterPath stores a cubic as one CurveToElement followed by two data elements, so with the
    // opening move a single curve counts four.
    ASSERT_EQ(bend->elementCount(), 4);
    EXPECT_EQ(bend->elementAt(1).type, QPainterPath::CurveToElement);
    // Lane x 17 minus 9 gives 8. The link runs from y 9 to 159, so the control points sit at a
    // quarter and three quarters of 150: 46.5 and 121.5.
    EXPECT_DOUBLE_EQ(bend->elementAt(1).x, 8);
    EXPECT_DOUBLE_EQ(bend->elementAt(1).y, 9 + 0.25 * 150);
    EXPECT_DOUBLE_EQ(bend->elementAt(2).y, 9 + 0.75 * 150);
    // Another lane bends to its right.
    const QMap<int, QPointF> attempts { { 0, QPointF(32, 0) }, { 1, QPointF(32, 40) }, { 2, QPointF(32, 80) } };
    const std::optional<QPainterPath> right = MuseumChainFormat::linkPath({ 0, 2, Kind::revises }, attempts);
    ASSERT_TRUE(right);
    // Lane x 32 is past the limit of 18, so the 9 points are added instead of taken away.
    EXPECT_DOUBLE_EQ(right->elementAt(1).x, 41);

    // Same lane with only other lanes between: straight.
    EXPECT_EQ(path(1, 3)->elementAt(1).type, QPainterPath::LineToElement);
    // Node 3 lies between these two in height, but at x 17 and not 32, so it is not in the way.
    EXPECT_EQ(path(2, 4)->elementAt(1).type, QPainterPath::LineToElement);

    // Between lanes: an S through the vertical midpoint.
    const std::optional<QPainterPath> s = path(1, 2);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->elementAt(1).type, QPainterPath::CurveToElement);
    // From (17, 59) to (32, 109) the middle height is 84. Both control points take it, each
    // keeping the x of its own end, so the curve leaves and arrives vertically.
    EXPECT_EQ(QPointF(s->elementAt(1)), QPointF(17, 84));
    EXPECT_EQ(QPointF(s->elementAt(2)), QPointF(32, 84));

    // An index without a node is skipped.
    EXPECT_FALSE(path(1, 9));
    EXPECT_FALSE(path(-1, 2));
}

TEST(MuseumChainFormat, LegendKeepsDeclarationOrder)
{
    const QList<MuseumChainEdge> edges {
        { 0, 1, Kind::conflicts }, { 1, 2, Kind::revises }, { 0, 2, Kind::leadsTo }, { 1, 3, Kind::revises } };
    // The kinds come in as conflicts, revises, leadsTo, revises. The repeated one is listed once
    // and the order of first appearance is dropped.
    EXPECT_EQ(MuseumChainFormat::legendKinds(edges), (QList<Kind> { Kind::leadsTo, Kind::revises, Kind::conflicts }));
    EXPECT_TRUE(MuseumChainFormat::legendKinds({}).isEmpty());
}

TEST(MuseumChainFormat, DaysAndDateRangesInThreeLanguages)
{
    const QTimeZone zone = QTimeZone::utc();
    const auto at = [](int year, int month, int day) {
        return QDateTime(QDate(year, month, day), QTime(12, 0), QTimeZone::utc());
    };
    // Ids follow the order given (M1, M2, …), not the dates, so a range test can pass its dates
    // unsorted.
    const auto materials = [&](QList<QDateTime> dates) {
        QList<MuseumChainMaterial> list;
        for (const QDateTime& date : dates)
            list.append(chaintest::material(QStringLiteral("M%1").arg(list.size() + 1), QStringLiteral("r"), date));
        return list;
    };
    struct Case {
        AppLanguage language;
        QString day;
        QString range;
        QString sameDay;
    } cases[] {
        { AppLanguage::zhCN, "2025年5月3日", "5月3日–6月12日", "5月3日" },
        { AppLanguage::zhTW, "2025年5月3日", "5月3日–6月12日", "5月3日" },
        { AppLanguage::en, "May 3, 2025", "May 3–Jun 12", "May 3" },
    };
    for (const Case& test : cases) {
        EXPECT_EQ(MuseumChainFormat::day(at(2025, 5, 3), test.language, zone), test.day);
        // The earliest date is second in the list and the latest is first: the range has to search
        // for both ends and cannot take the first and last entry.
        EXPECT_EQ(MuseumChainFormat::dateRange(materials({ at(2025, 6, 12), at(2025, 5, 3), at(2025, 5, 20) }),
                      test.language, zone),
            test.range);
        // Another year on the same month and day reads as one date.
        EXPECT_EQ(MuseumChainFormat::dateRange(materials({ at(2024, 5, 3), at(2025, 5, 3) }), test.language, zone),
            test.sameDay);
    }
    // Without materials there is no date to show, and the text is empty.
    EXPECT_EQ(MuseumChainFormat::dateRange({}, AppLanguage::en, zone), QString());
}

TEST(MuseumChainFormat, StageMaterialsSkipUnknownIds)
{
    MuseumThinkingChainResult result;
    result.materials = { chaintest::material("M1", "r1", may(1)), chaintest::material("M2", "r2", may(2)) };
    // M9 has no material and is dropped. The rest follow the stage's own order, M2 before M1, not
    // that of the result's materials.
    const MuseumChainStage stage = chaintest::stage(MuseumChainStageKind::problem, { "M2", "M9", "M1" });
    const QList<MuseumChainMaterial> found = MuseumChainFormat::stageMaterials(result, stage);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].id, "M2");
    EXPECT_EQ(found[1].id, "M1");
}

TEST(MuseumSeedRequest, IdentitiesAndKeys)
{
    MuseumSeedRequest request;
    request.seed.point = QStringLiteral("缓存要分层");
    request.source.id = QStringLiteral("r1");
    const QString seedKey = request.runKey();
    EXPECT_TRUE(seedKey.startsWith(QStringLiteral("seed:r1:")));
    // The point's text enters the key as 16 characters of fixed length, after the record's id.
    EXPECT_EQ(seedKey.size(), QStringLiteral("seed:r1:").size() + 16);
    EXPECT_EQ(request.id(), QStringLiteral("chain:") + seedKey);

    MuseumSeedRequest history = request;
    history.action = MuseumSeedAction::history;
    EXPECT_EQ(history.runKey(), QStringLiteral("history:") + seedKey);
    // A history request has the same string as id and run key, while a chain's id puts "chain:"
    // before its run key. One seed can so have both requests without their ids meeting.
    EXPECT_EQ(history.id(), QStringLiteral("history:") + seedKey);
    EXPECT_NE(history.id(), request.id());

    // Another record with the same text: another key.
    MuseumSeedRequest other = request;
    other.source.id = QStringLiteral("r2");
    EXPECT_NE(other.runKey(), seedKey);
    // The detail is not part of the key.
    MuseumSeedRequest detailed = request;
    detailed.seed.detail = QStringLiteral("细节");
    EXPECT_EQ(detailed.id(), request.id());

    EXPECT_EQ(museumSeedActionFromString(u"history"), MuseumSeedAction::history);
    // Matching is case-sensitive, and an unknown word gives no action instead of a default one.
    EXPECT_EQ(museumSeedActionFromString(u"Chain"), std::nullopt);
}

} // namespace
} // namespace velmora
