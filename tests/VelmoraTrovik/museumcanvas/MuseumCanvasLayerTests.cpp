#include "MuseumCanvasHarness.h"

#include "VelmoraTrovik/museum/graph/MuseumGraphLayout.h"
#include "VelmoraTrovik/museumgraph/MuseumGraphTestSupport.h"

#include "support/Gallery.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <functional>

// Animation frames painted from kept drawings against the same frame
// painted in full.
namespace velmora::canvastest {
namespace {

using graphtest::addTopic;

// Twelve keywords over sixty records in three folders, every record in four
// keywords: enough edges that a fade from no focus moves hundreds at once.
MuseumGraph denseGraph()
{
    MuseumSnapshot snapshot;
    snapshot.folders = { QStringLiteral("Research"), QStringLiteral("Product"), QStringLiteral("Field") };
    std::vector<QList<MuseumExcerpt>> excerpts(12);
    for (int r = 0; r < 60; ++r) {
        MuseumSource source;
        source.id = QStringLiteral("rec-%1").arg(r);
        source.title = QStringLiteral("Notes %1").arg(r);
        source.folder = snapshot.folders[r % 3];
        for (int j = 0; j < 4; ++j) {
            MuseumExcerpt excerpt;
            excerpt.source = source;
            excerpt.count = 1;
            excerpts[size_t((r % 3) * 4 + (r / 3 + j) % 4 + (j == 3 && r % 5 == 0 ? 4 : 0)) % 12].append(
                excerpt);
        }
    }
    for (int k = 0; k < 12; ++k) {
        MuseumTopic& topic = addTopic(snapshot, QStringLiteral("topic-%1").arg(k), {});
        topic.keyword.name = topic.keyword.id;
        topic.excerpts = excerpts[size_t(k)];
        topic.keyword.colorSlot = k;
    }
    for (MuseumKeyword& keyword : snapshot.rules.keywords)
        keyword.name = keyword.id;
    return graphtest::buildAll(snapshot);
}

// How far two frames are apart: the share of pixels with a channel more
// than 8 levels off, and the largest channel difference between the means
// of 4 × 4 blocks (what is left once strokes drawn a little thinner or
// blurred are averaged out).
struct Apart {
    double offPixels = 0;
    int blockDifference = 0;
};

Apart apart(QImage a, QImage b)
{
    a = a.convertToFormat(QImage::Format_ARGB32);
    b = b.convertToFormat(QImage::Format_ARGB32);
    Apart result;
    if (a.size() != b.size())
        return { 1.0, 255 };
    qsizetype off = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({ std::abs(qRed(pa[x]) - qRed(pb[x])),
                std::abs(qGreen(pa[x]) - qGreen(pb[x])), std::abs(qBlue(pa[x]) - qBlue(pb[x])) });
            off += d > 8;
        }
    }
    result.offPixels = double(off) / double(a.width() * a.height());
    for (int by = 0; by + 4 <= a.height(); by += 4) {
        for (int bx = 0; bx + 4 <= a.width(); bx += 4) {
            int sum[2][3] = {};
            for (int y = by; y < by + 4; ++y) {
                for (int x = bx; x < bx + 4; ++x) {
                    const QRgb pixels[2] = { a.pixel(x, y), b.pixel(x, y) };
                    for (int i = 0; i < 2; ++i) {
                        sum[i][0] += qRed(pixels[i]);
                        sum[i][1] += qGreen(pixels[i]);
                        sum[i][2] += qBlue(pixels[i]);
                    }
                }
            }
            for (int c = 0; c < 3; ++c)
                result.blockDifference
                    = std::max(result.blockDifference, std::abs(sum[0][c] - sum[1][c]) / 16);
        }
    }
    return result;
}

class DenseCanvas {
public:
    DenseCanvas() : h(QSize(900, 600))
    {
        h.appearance.setDesktopColorScheme(VLSystemAppearance::DesktopColorScheme::preferLight);
        graph = denseGraph();
        h.host.language = AppLanguage::en;
        h.host.graph = graph;
        // Drawn closer together than laid out, so the fit leaves room to
        // zoom either way.
        const auto laid = MuseumGraphLayout::clusteredPositions(graph, {}, {}, 100);
        for (const auto& [id, p] : laid.value())
            h.host.workspace.positions[id] = { p.x / 4, p.y / 4 };
        h.apply();
        h.advance(1.0);
        h.view->grab();
    }

    QString keywordID(int i) const
    {
        int seen = 0;
        for (const MuseumGraphNode& node : graph.nodes)
            if (node.kind == MuseumGraphNode::Kind::keyword && seen++ == i)
                return node.id;
        return {};
    }

    CanvasHarness h;
    MuseumGraph graph;
};

// How close a kept frame comes to the frame painted in full.
struct Closeness {
    double mostOffPixels;
    int mostBlockDifference;
};
// A fade mixes or repaints its edges at their opacities of the instant.
constexpr Closeness kFade { 0.002, 12 };
// A camera move at the end its drawing was made for: only the folder titles
// lie over the edges rather than under them.
constexpr Closeness kCameraAtItsDrawing { 0.002, 32 };
// Elsewhere in a move the drawing is scaled: edges come out a little
// thinner or blurred, nothing moves.
constexpr Closeness kCameraScaled { 0.03, 40 };

struct Step {
    const char* name;
    // Seconds after the animation started.
    double at;
    Closeness closeness;
};

struct Animation {
    const char* name;
    // The gallery's name for its frames.
    const char* tag;
    // Brings the canvas to where the animation starts.
    std::function<void(DenseCanvas&)> before;
    std::function<void(DenseCanvas&)> start;
    std::vector<Step> steps;
};

TEST(MuseumCanvasLayerTest, KeptDrawingsShowTheFramePaintedInFullAtAnAnimationsEnds)
{
    const Animation animations[] = {
        { "fade from no focus onto a keyword", "fade-in", [](DenseCanvas&) {},
            [](DenseCanvas& c) { c.h.hover(c.h.viewPointOf(c.keywordID(0))); },
            { { "start", 0, kFade }, { "middle", 0.08, kFade }, { "end", 0.2, kFade } } },
        { "fade from one keyword to another", "fade-across",
            [](DenseCanvas& c) {
                c.h.hover(c.h.viewPointOf(c.keywordID(0)));
                c.h.advance(0.5);
            },
            [](DenseCanvas& c) { c.h.hover(c.h.viewPointOf(c.keywordID(7))); },
            { { "start", 0, kFade }, { "end", 0.2, kFade } } },
        // A hover change while a fade runs starts where that fade stood.
        { "fade to another keyword halfway through a fade", "fade-over",
            [](DenseCanvas& c) {
                c.h.hover(c.h.viewPointOf(c.keywordID(0)));
                c.h.advance(0.02);
                c.h.view->grab();
                c.h.advance(0.06);
            },
            [](DenseCanvas& c) { c.h.hover(c.h.viewPointOf(c.keywordID(7))); },
            { { "start", 0, kFade }, { "next", 0.02, kFade }, { "middle", 0.1, kFade },
                { "end", 0.2, kFade } } },
        // The second fade mixes its two ends in the first one's memory.
        { "fade back to no focus after a fade came to rest", "fade-out",
            [](DenseCanvas& c) {
                c.h.hover(c.h.viewPointOf(c.keywordID(0)));
                c.h.advance(0.02);
                c.h.view->grab();
                c.h.advance(0.02);
                c.h.view->grab();
                c.h.advance(0.5);
            },
            [](DenseCanvas& c) { c.h.canvas().mouseExited(); },
            { { "start", 0, kFade }, { "next", 0.02, kFade }, { "middle", 0.08, kFade },
                { "end", 0.2, kFade } } },
        { "zoom in", "zoom-in", [](DenseCanvas&) {},
            [](DenseCanvas& c) { c.h.command(MuseumCanvasCommand::ZoomIn {}); },
            { { "start", 0, kCameraScaled }, { "middle", 0.17, kCameraScaled },
                { "end", 0.34, kCameraScaled } } },
        { "zoom out", "zoom-out", [](DenseCanvas&) {},
            [](DenseCanvas& c) { c.h.command(MuseumCanvasCommand::ZoomOut {}); },
            { { "start", 0, kCameraAtItsDrawing }, { "end", 0.34, kCameraScaled } } },
        // From rest the move's drawing is made ahead, between frames.
        { "zoom in from rest", "zoom-in-ahead", [](DenseCanvas& c) { c.h.flush(); },
            [](DenseCanvas& c) { c.h.command(MuseumCanvasCommand::ZoomIn {}); },
            { { "start", 0, kCameraScaled }, { "middle", 0.17, kCameraScaled },
                { "end", 0.34, kCameraScaled } } },
        { "zoom in from rest over a hovered keyword", "zoom-in-ahead-hovered",
            [](DenseCanvas& c) {
                c.h.hover(c.h.viewPointOf(c.keywordID(3)));
                c.h.advance(0.5);
                c.h.view->grab();
                c.h.flush();
            },
            [](DenseCanvas& c) { c.h.command(MuseumCanvasCommand::ZoomIn {}); },
            { { "start", 0, kCameraScaled }, { "end", 0.34, kCameraScaled } } },
        // The second move needs a drawing of its own, made in the first
        // one's memory.
        { "zoom in twice", "zoom-twice",
            [](DenseCanvas& c) {
                c.h.command(MuseumCanvasCommand::ZoomIn {});
                c.h.advance(0.17);
                c.h.view->grab();
                c.h.advance(0.3);
            },
            [](DenseCanvas& c) { c.h.command(MuseumCanvasCommand::ZoomIn {}); },
            { { "start", 0, kCameraScaled }, { "middle", 0.17, kCameraScaled },
                { "end", 0.34, kCameraScaled } } },
        // The second move is shown from the first one's drawing.
        { "zoom in, then back out near its end", "zoom-back",
            [](DenseCanvas& c) {
                c.h.command(MuseumCanvasCommand::ZoomIn {});
                c.h.advance(0.3);
                c.h.view->grab();
            },
            [](DenseCanvas& c) { c.h.command(MuseumCanvasCommand::ZoomOut {}); },
            { { "start", 0, kCameraScaled }, { "middle", 0.17, kCameraScaled },
                { "end", 0.34, kCameraScaled } } },
    };
    for (const Animation& animation : animations) {
        DenseCanvas c;
        animation.before(c);
        c.h.view->grab();
        animation.start(c);
        double now = 0;
        for (const Step& step : animation.steps) {
            c.h.advance(step.at - now);
            now = step.at;
            const QImage kept = c.h.view->grab().toImage();
            ASSERT_TRUE(c.h.view->lastFrameFromLayers()) << animation.name << ", " << step.name;
            kept.save(test::galleryFolder(QStringLiteral("museum"))
                + QStringLiteral("/canvas-animating-%1-%2.png").arg(QLatin1String(animation.tag), step.name));
            const Apart d = apart(kept, c.h.view->paintInFull());
            SCOPED_TRACE(std::string(animation.name) + ", " + step.name);
            EXPECT_LT(d.offPixels, step.closeness.mostOffPixels);
            EXPECT_LE(d.blockDifference, step.closeness.mostBlockDifference);
        }
        // At rest the frame is painted in full again.
        c.h.advance(0.3);
        c.h.view->grab();
        EXPECT_FALSE(c.h.view->lastFrameFromLayers()) << animation.name;
    }
}

TEST(MuseumCanvasLayerTest, AChangeDuringAnAnimationIsShownAtOnce)
{
    struct Change {
        const char* name;
        std::function<void(DenseCanvas&)> start;
        std::function<void(DenseCanvas&)> change;
    };
    const Change changes[] = {
        { "dark mode during a fade", [](DenseCanvas& c) { c.h.hover(c.h.viewPointOf(c.keywordID(2))); },
            [](DenseCanvas& c) {
                c.h.appearance.setDesktopColorScheme(VLSystemAppearance::DesktopColorScheme::preferDark);
            } },
        { "dark mode during a camera move in",
            [](DenseCanvas& c) { c.h.command(MuseumCanvasCommand::ZoomIn {}); },
            [](DenseCanvas& c) {
                c.h.appearance.setDesktopColorScheme(VLSystemAppearance::DesktopColorScheme::preferDark);
            } },
        // A host state of the same scene keeps the drawing; a new one does not.
        { "fewer edges during a camera move in",
            [](DenseCanvas& c) { c.h.command(MuseumCanvasCommand::ZoomIn {}); },
            [](DenseCanvas& c) {
                c.h.host.graph.edges.remove(0, c.h.host.graph.edges.size() / 2);
                c.h.apply();
            } },
        { "dark mode during a camera move out",
            [](DenseCanvas& c) { c.h.command(MuseumCanvasCommand::ZoomOut {}); },
            [](DenseCanvas& c) {
                c.h.appearance.setDesktopColorScheme(VLSystemAppearance::DesktopColorScheme::preferDark);
            } },
    };
    for (const Change& change : changes) {
        DenseCanvas c;
        change.start(c);
        c.h.advance(0.05);
        c.h.view->grab();
        ASSERT_TRUE(c.h.view->lastFrameFromLayers()) << change.name;
        change.change(c);
        c.h.advance(0.05);
        const QImage kept = c.h.view->grab().toImage();
        ASSERT_TRUE(c.h.view->lastFrameFromLayers()) << change.name;
        const Apart d = apart(kept, c.h.view->paintInFull());
        const Closeness closeness = c.h.canvas().cameraFrom ? kCameraScaled : kFade;
        EXPECT_LT(d.offPixels, closeness.mostOffPixels) << change.name;
        EXPECT_LE(d.blockDifference, closeness.mostBlockDifference) << change.name;
    }
}

} // namespace
} // namespace velmora::canvastest
