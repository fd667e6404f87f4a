/*
 * Checks which node labels the canvas draws, where they go and how their cut lines are cached. The
 * canvas tests fill the host state of a CanvasHarness, apply it, advance the clock so that nothing
 * is still moving, and grab the view. Labels, rectangles and leader lines are read only after that
 * grab, so they describe a painted frame. Placement and the line cache are also tested straight on
 * MuseumCanvasLabels, with fixed rectangles and no canvas.
 */
#include "MuseumCanvasHarness.h"

#include "VelmoraTrovik/designkit/VLFont.h"

namespace velmora::canvastest {
namespace {

// n keywords on a grid of ten columns, far enough apart at scale 0.5 that
// no two labels overlap.
MuseumGraph keywordRow(int n, MuseumPositions& positions)
{
    QList<MuseumGraphNode> nodes;
    for (int i = 0; i < n; ++i) {
        nodes.append(keyword(QString::number(i)));
        // The remainder gives the column and the quotient the row: node 23 lands at (-300, -100).
        // Neighbours are 200 units apart, which is 100 view pixels at scale 0.5.
        positions[nodes.last().id] = { -900.0 + 200.0 * (i % 10), -500.0 + 200.0 * (i / 10) };
    }
    return graphOf(nodes, {});
}

TEST(MuseumCanvasLabelTest, OrdinaryLabelsStopAtTheBudgetButPriorityLabelsDoNot)
{
    CanvasHarness h(QSize(800, 600));
    MuseumPositions positions;
    h.host.graph = keywordRow(60, positions);
    h.host.workspace.positions = positions;
    h.host.workspace.hasCamera = true;
    h.host.workspace.scale = 0.5;
    h.apply();
    h.advance(0.5);
    h.view->grab();
    // 800 × 600 / 20000 × 0.7 = 16.8.
    EXPECT_EQ(h.view->labels().budget(), 16);
    // Sixty keywords compete and none is selected, so the queue fills up exactly to the budget.
    EXPECT_EQ(h.view->labels().queued().size(), 16u);

    // A selected node's label is placed on top of the budget.
    h.host.selected = QStringLiteral("k:59");
    h.apply();
    h.advance(0.5);
    h.view->grab();
    std::vector<QString> priority;
    for (const MuseumCanvasLabel& label : h.view->labels().queued())
        if (label.priority)
            priority.push_back(label.id);
    // Comparing the whole list shows that the selection gives priority to its own label and to no
    // other.
    EXPECT_EQ(priority, (std::vector<QString> { QStringLiteral("k:59") }));
    // Being queued is not yet being drawn, so the painted labels are checked as well.
    EXPECT_TRUE(h.canvas().renderedLabels.contains(QStringLiteral("k:59")));
}

TEST(MuseumCanvasLabelTest, RecordLabelsNeedZoomWithoutAFocus)
{
    struct Case {
        double scale;
        bool unorganized;
        bool shown;
    };
    // Each pair of scales brackets a threshold: ordinary records gain their label between 0.65 and
    // 0.7, low-priority unorganized ones between 0.9 and 1.0.
    const Case cases[]
        = { { 0.65, false, false }, { 0.7, false, true }, { 0.9, true, false }, { 1.0, true, true } };
    for (const Case& c : cases) {
        // A new harness for each case keeps labels and camera of the previous scale out of the
        // result.
        CanvasHarness h(QSize(800, 600));
        MuseumGraphNode rec = record(QStringLiteral("x"));
        rec.isLowPriorityUnorganized = c.unorganized;
        h.host.graph = graphOf({ rec }, {});
        h.host.workspace.positions = { { rec.id, { 0, 0 } } };
        h.host.workspace.hasCamera = true;
        h.host.workspace.scale = c.scale;
        h.apply();
        h.advance(0.5);
        h.view->grab();
        EXPECT_EQ(h.canvas().renderedLabels.contains(rec.id), c.shown) << c.scale << " " << c.unorganized;
    }
}

TEST(MuseumCanvasLabelTest, APriorityLabelWhosePlaceIsTakenMovesAndGetsALeaderLine)
{
    CanvasHarness h(QSize(800, 600));
    // Two records in the selection's focus at one spot.
    h.host.graph
        = graphOf({ keyword(QStringLiteral("a")), record(QStringLiteral("x")), record(QStringLiteral("y")) },
            { { QStringLiteral("k:a"), QStringLiteral("r:x") },
                { QStringLiteral("k:a"), QStringLiteral("r:y") } });
    h.host.workspace.positions = { { QStringLiteral("k:a"), { -200, -150 } },
        { QStringLiteral("r:x"), { 0, 0 } }, { QStringLiteral("r:y"), { 0, 0 } } };
    h.host.workspace.hasCamera = true;
    h.host.selected = QStringLiteral("k:a");
    h.apply();
    h.advance(0.5);
    h.view->grab();
    // at() throws for an absent id, so these two reads also require that both labels were drawn.
    const QRectF x = h.canvas().renderedLabels.at(QStringLiteral("r:x"));
    const QRectF y = h.canvas().renderedLabels.at(QStringLiteral("r:y"));
    EXPECT_FALSE(x.intersects(y));
    const std::vector<QLineF> leaders = h.view->labels().leaderLines();
    // One leader for two labels means that the first kept its place and only the second moved. The
    // assert guards the indexing below.
    ASSERT_EQ(leaders.size(), 1u);
    EXPECT_EQ(leaders[0].p1(), QPointF(400, 300));
    EXPECT_GT(leaders[0].length(), 22);

    // Free places are taken first; a crowded spot goes to the best ring
    // place, a dense focus to the nearest free cell.
    const QRectF bounds(0, 0, 800, 600);
    const QRectF proposed(360, 320, 80, 19);
    EXPECT_EQ(MuseumCanvasLabels::focusedLabelRect(proposed, QPointF(400, 300), {}, false, bounds), proposed);
    // The taken area is the proposed label grown by a margin: (356, 317) to (444, 342). Moving the
    // label down by 27 puts its top at 347, 5 below that area.
    const std::vector<QRectF> taken { proposed.adjusted(-4, -3, 4, 3) };
    const QRectF moved
        = MuseumCanvasLabels::focusedLabelRect(proposed, QPointF(400, 300), taken, false, bounds);
    EXPECT_EQ(moved, proposed.translated(0, 27));
    const QRectF cell
        = MuseumCanvasLabels::focusedLabelRect(proposed, QPointF(400, 300), taken, true, bounds);
    // For a dense focus only the clearance is fixed, not the cell that is picked.
    EXPECT_FALSE(cell.adjusted(-3, -2, 3, 2).intersects(taken[0]));
}

TEST(MuseumCanvasLabelTest, TheLineCacheEmptiesBeforeTheLabelPastItsLimit)
{
    MuseumCanvasLabels labels(AppLanguage::en);
    const QFont font = VLFont::system(12, VLFontWeight::medium, AppLanguage::en);
    for (size_t i = 0; i < MuseumCanvasLabels::kLineCacheLimit; ++i)
        labels.labelLine(QString::number(i), font, 150);
    EXPECT_EQ(labels.lineCacheSize(), 4000u);
    labels.labelLine(QStringLiteral("0"), font, 150);
    EXPECT_EQ(labels.lineCacheSize(), 4000u) << "a cached line is reused";
    // The cache is full and this text is new, so all 4000 entries go and just the new line
    // remains.
    labels.labelLine(QStringLiteral("the 4001st"), font, 150);
    EXPECT_EQ(labels.lineCacheSize(), 1u);

    // A long title is cut with an ellipsis to the width.
    const MuseumLabelLine cut = labels.labelLine(QString(80, QLatin1Char('w')), font, 150);
    EXPECT_LE(cut.width, 150);
    EXPECT_TRUE(cut.text.endsWith(QChar(0x2026)));
}

} // namespace
} // namespace velmora::canvastest
