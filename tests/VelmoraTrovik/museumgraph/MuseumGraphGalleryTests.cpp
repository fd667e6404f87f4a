/*
 * Lays out a sample graph of two folders and saves it as a picture for a person to look at.
 * galleryGraph() makes the data, the layout gives node positions, and the edge bends are computed
 * from those positions, so they must come after them. The checks are few: that the layout
 * succeeds, stays within a width limit, covers all nodes, and that the image can be saved.
 */
#include "MuseumGraphTestSupport.h"

#include "VelmoraTrovik/museum/graph/MuseumEdgeBends.h"
#include "VelmoraTrovik/museum/graph/MuseumGraphLayout.h"

#include "support/Gallery.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

using graphtest::addTopic;
using graphtest::buildAll;

// Two folders of a dozen records each with a few bridging keywords.
MuseumGraph galleryGraph()
{
    MuseumSnapshot snapshot;
    snapshot.folders = { QStringLiteral("Work"), QStringLiteral("Home") };
    // Topics t0 to t2 go to Work and t3 to t5 to Home.
    for (int k = 0; k < 6; ++k) {
        const QString folder = k < 3 ? QStringLiteral("Work") : QStringLiteral("Home");
        MuseumTopic& topic = addTopic(snapshot, QStringLiteral("t%1").arg(k), {});
        for (int r = 0; r < 12; ++r) {
            // Every third record, shifted by the topic's number, plus the one with that number:
            // topic 1 takes records 2, 5, 8, 11 and 1. Topics of a folder thus share some records,
            // which ties the folder together.
            if ((r + k) % 3 == 0 || r == k) {
                MuseumExcerpt excerpt;
                excerpt.source = graphtest::source({ folder + QString::number(r), folder });
                topic.excerpts.append(excerpt);
            }
        }
    }
    // These ids also occur in the topics above, so the bridges join existing records of both
    // folders.
    addTopic(snapshot, "bridge1", { { "Work1", "Work" }, { "Home2", "Home" }, { "Home5", "Home" } });
    addTopic(snapshot, "bridge2", { { "Work4", "Work" }, { "Home4", "Home" } });
    return buildAll(snapshot);
}

// The layout drawn as dots and bent lines, to look at before the canvas
// exists: keywords large, records small, bridges orange.
TEST(MuseumGraphGallery, TwoDomainLayout)
{
    const MuseumGraph graph = galleryGraph();
    ASSERT_EQ(graph.projectDomains.size(), 2);
    const auto laid = MuseumGraphLayout::clusteredPositions(graph, {}, {}, 100);
    ASSERT_TRUE(laid);
    const MuseumPositions& positions = *laid;
    const auto bends = MuseumEdgeBends::compute(graph, positions);

    // Starting from zero keeps the origin within the bounds, even when all nodes lie to one side
    // of it.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const auto& [id, p] : positions) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double margin = 40;
    const QSize size(int(maxX - minX + 2 * margin), int(maxY - minY + 2 * margin));
    // Stops here before a layout that has spread too far asks for a huge image.
    ASSERT_LT(size.width(), 4000);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shifts the smallest coordinates to the margin; its 40 pixels leave room for dots of radius
    // 9.
    const auto map = [&](const MuseumPoint& p) { return QPointF(p.x - minX + margin, p.y - minY + margin); };
    for (const MuseumGraphEdge& edge : graph.edges) {
        const QPointF a = map(positions.at(edge.keyword));
        const QPointF b = map(positions.at(edge.record));
        const MuseumPoint bend = bends.at(edge.id());
        QPainterPath path(a);
        // The bend moves the control point away from the middle of the straight line, and the
        // curve follows by half of that: a bend of 20 pixels bows the line by 10.
        path.quadTo((a + b) / 2 + QPointF(bend.x, bend.y), b);
        painter.setPen(QPen(edge.isCrossProjectBridge ? QColor(230, 130, 30) : QColor(150, 160, 175), 1.2));
        painter.drawPath(path);
    }
    // The dots are drawn after the lines and cover their ends; without this they would also get an
    // outline in the last edge's colour.
    painter.setPen(Qt::NoPen);
    for (const MuseumGraphNode& node : graph.nodes) {
        const bool keyword = node.kind == MuseumGraphNode::Kind::keyword;
        const QColor colour = node.isCrossProjectBridge ? QColor(230, 130, 30)
            : node.projectFolder == "Work"              ? QColor(60, 110, 200)
                                                        : QColor(60, 160, 90);
        painter.setBrush(colour);
        const double radius = keyword ? 9 : 4;
        painter.drawEllipse(map(positions.at(node.id)), radius, radius);
    }
    // Painting has to be finished before the image is saved.
    painter.end();

    const QString path
        = test::galleryFolder(QStringLiteral("museum")) + QStringLiteral("/graph-layout-two-domains.png");
    EXPECT_TRUE(image.save(path));
    // Every node drawn inside the picture.
    EXPECT_EQ(positions.size(), size_t(graph.nodes.size()));
}

} // namespace
} // namespace velmora
