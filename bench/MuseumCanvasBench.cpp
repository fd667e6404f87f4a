// Times the museum's network canvas: a generated graph of 100 keywords and
// 400 records (500 nodes) with 2,000 edges over four folders, laid out as the
// model lays it out, painted into a 1440 × 900 image on the CPU raster
// engine, 600 frames each while idle, during a hover fade and while
// interacting (a camera transition). Each frame steps the canvas's
// animations by 1/60 s and paints. Goal per case: frame time p90 under
// 8 ms and the longest frame under 16 ms, so the canvas holds 60 frames a
// second; resident size grows less than 32 MiB over the whole run. Also
// shown: the resident size the canvas holds at the end, against before it
// was first shown (its kept drawings are made at rest before the run, so the
// growth does not hold them). Build in Release.
//
// Usage: velmora_museum_canvas_bench

#include "PeakMemory.h"

#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/museum/canvas/MuseumNetworkView.h"
#include "VelmoraTrovik/museum/graph/MuseumGraph.h"
#include "VelmoraTrovik/museum/graph/MuseumGraphLayout.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;

constexpr int kKeywords = 100;
constexpr int kRecords = 400;
constexpr int kFolders = 4;
constexpr int kKeywordsPerRecord = 5;
constexpr int kFrames = 600;

// Time that moves only when the bench says so; frames are driven by hand.
class StepClock final : public Clock {
public:
    TimePoint monotonicNow() const override { return m_now; }
    QDateTime wallNow() const override
    {
        return QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    }
    CallId callAfter(Duration, QObject*, std::function<void()>) override { return ++m_next; }
    void cancel(CallId) override { }
    void advance(Duration by) { m_now += by; }

private:
    TimePoint m_now { std::chrono::hours(1) };
    CallId m_next = 0;
};

struct Sequence {
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    int next(int bound)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return int((state >> 33) % std::uint64_t(bound));
    }
};

// Every record holds five distinct keywords of its folder, one record in
// ten one of the next folder's, so the domains are bridged.
MuseumGraph generated()
{
    Sequence sequence;
    MuseumSnapshot snapshot;
    for (int f = 0; f < kFolders; ++f)
        snapshot.folders.append(QStringLiteral("Folder %1").arg(f));
    const int perFolder = kKeywords / kFolders;
    std::vector<QList<MuseumExcerpt>> excerpts(kKeywords);
    for (int r = 0; r < kRecords; ++r) {
        MuseumSource source;
        source.id = QStringLiteral("record-%1").arg(r);
        source.title = QStringLiteral("Notes on the subject of record %1").arg(r);
        const int folder = r % kFolders;
        source.folder = snapshot.folders[folder];
        std::vector<int> chosen;
        while (int(chosen.size()) < kKeywordsPerRecord) {
            const int home = chosen.empty() && r % 10 == 0 ? (folder + 1) % kFolders : folder;
            const int k = home * perFolder + sequence.next(perFolder);
            if (std::find(chosen.begin(), chosen.end(), k) == chosen.end())
                chosen.push_back(k);
        }
        for (int k : chosen) {
            MuseumExcerpt excerpt;
            excerpt.source = source;
            excerpt.count = 1;
            excerpts[size_t(k)].append(excerpt);
        }
    }
    for (int k = 0; k < kKeywords; ++k) {
        MuseumKeyword keyword;
        keyword.id = QStringLiteral("keyword-%1").arg(k);
        keyword.name = QStringLiteral("topic %1").arg(k);
        keyword.colorSlot = k % 12;
        snapshot.rules.keywords.append(keyword);
        snapshot.topics.append(MuseumTopic { keyword, excerpts[size_t(k)] });
    }
    return MuseumGraph::build(snapshot, std::nullopt, std::nullopt, AppLanguage::en);
}

struct Figures {
    double p90 = 0;
    double longest = 0;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return { ms[size_t(double(ms.size() - 1) * 0.9)], ms.back() };
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const MuseumGraph graph = generated();
    const auto positions = MuseumGraphLayout::clusteredPositions(graph, {}, {}, 100);
    if (!positions) {
        std::fprintf(stderr, "layout failed\n");
        return 1;
    }

    StepClock clock;
    VLSystemAppearance appearance;
    // The bench's own target, touched before the canvas is measured.
    QImage image(1440, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const long long residentUnshown = bench::statusKiB("VmRSS");
    MuseumNetworkView view(clock, appearance, AppLanguage::en);
    view.resize(1440, 900);
    view.show();
    MuseumCanvasHostState host;
    host.language = AppLanguage::en;
    host.graph = graph;
    host.workspace.positions = *positions;
    view.applyHostState(host);
    MuseumCanvasState& canvas = view.canvas();
    const auto step = std::chrono::nanoseconds(1'000'000'000 / 60);
    auto paintFrame = [&] {
        clock.advance(step);
        canvas.frame();
        QPainter painter(&image);
        view.render(&painter);
    };
    // The entrance fade and a first paint, outside the figures.
    for (int i = 0; i < 30; ++i) {
        paintFrame();
        QCoreApplication::processEvents();
    }

    const long long residentBefore = bench::statusKiB("VmRSS");
    std::vector<QPointF> keywordPoints;
    for (const MuseumGraphNode& node : graph.nodes)
        if (node.kind == MuseumGraphNode::Kind::keyword)
            keywordPoints.push_back(canvas.viewPoint(*canvas.activePosition(node.id)));

    struct Case {
        const char* name;
        std::function<void(int)> before;
    };
    const Case cases[] = {
        { "idle", [](int) {} },
        // A new node is hovered every 0.2 s, so a fade always runs.
        { "hover fade",
            [&](int frame) {
                if (frame % 12 == 0)
                    canvas.hoverAt(keywordPoints[size_t(frame / 12) % keywordPoints.size()]);
            } },
        // A new camera target every 0.3 s, so a transition always runs.
        { "interacting",
            [&](int frame) {
                if (frame % 18 == 0)
                    canvas.perform(frame % 36 == 0
                            ? MuseumCanvasCommand::Action(MuseumCanvasCommand::ZoomIn {})
                            : MuseumCanvasCommand::Action(MuseumCanvasCommand::ZoomOut {}));
            } },
    };
    bool ok = true;
    std::printf("%lld nodes, %lld edges, %lld domains, %d frames a case at 1440 x 900\n",
        static_cast<long long>(graph.nodes.size()), static_cast<long long>(graph.edges.size()),
        static_cast<long long>(graph.projectDomains.size()), kFrames);
    for (const Case& c : cases) {
        std::vector<double> ms;
        ms.reserve(kFrames);
        for (int frame = 0; frame < kFrames; ++frame) {
            const auto start = Steady::now();
            c.before(frame);
            paintFrame();
            ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
            // A window's event loop turns between its frames.
            QCoreApplication::processEvents();
        }
        const Figures f = figures(ms);
        const bool met = f.p90 < 8 && f.longest < 16;
        ok = ok && met;
        std::printf("%-12s p90 %6.2f ms (goal < 8), longest %6.2f ms (goal < 16)  %s\n", c.name, f.p90,
            f.longest, met ? "ok" : "OVER");
    }
    const long long residentAfter = bench::statusKiB("VmRSS");
    const double grown = double(residentAfter - residentBefore) / 1024.0;
    const bool small = grown < 32;
    std::printf("resident size grew %.1f MiB (goal < 32)  %s\n", grown, small ? "ok" : "OVER");
    std::printf("resident size held by the canvas, from before it was first shown: %.1f MiB\n",
        double(residentAfter - residentUnshown) / 1024.0);
    return ok && small ? 0 : 1;
}
