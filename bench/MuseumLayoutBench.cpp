// Times the museum graph layout at the model's 100 iterations over a
// generated graph of 500 keywords and 2,000 records, each record holding
// three keywords: once with every record in one folder (one scope), once
// over four folders, where a keyword of every tenth record comes from
// another folder and so bridges two of them (the star map). Goal: each
// layout under 300 ms. Each is run five times; the bench fails when the
// positions of the runs differ by a single bit. Build in Release.
//
// Usage: velmora_museum_layout_bench

#include "VelmoraTrovik/museum/graph/MuseumGraph.h"
#include "VelmoraTrovik/museum/graph/MuseumGraphLayout.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;

constexpr int kKeywords = 500;
constexpr int kRecords = 2000;
constexpr int kRuns = 5;

// A fixed sequence, so every run of the bench lays out the same graph.
struct Sequence {
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    int next(int bound)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return int((state >> 33) % std::uint64_t(bound));
    }
};

MuseumGraph generated(int folders)
{
    Sequence sequence;
    MuseumSnapshot snapshot;
    for (int f = 0; f < folders; ++f)
        snapshot.folders.append(QStringLiteral("Folder %1").arg(f));
    const int perFolder = kKeywords / folders;
    std::vector<QList<MuseumExcerpt>> excerpts(kKeywords);
    for (int r = 0; r < kRecords; ++r) {
        MuseumSource source;
        source.id = QStringLiteral("record-%1").arg(r);
        source.title = QStringLiteral("Record %1").arg(r);
        const int folder = r % folders;
        source.folder = snapshot.folders[folder];
        int chosen[3];
        for (int k = 0; k < 3; ++k) {
            int home = folder;
            if (k == 2 && folders > 1 && r % 10 == 0)
                home = (folder + 1) % folders;
            chosen[k] = home * perFolder + sequence.next(perFolder);
        }
        std::sort(std::begin(chosen), std::end(chosen));
        for (int k = 0; k < 3; ++k) {
            if (k > 0 && chosen[k] == chosen[k - 1])
                continue;
            MuseumExcerpt excerpt;
            excerpt.source = source;
            excerpt.count = 1;
            excerpts[size_t(chosen[k])].append(excerpt);
        }
    }
    for (int k = 0; k < kKeywords; ++k) {
        MuseumKeyword keyword;
        keyword.id = QStringLiteral("keyword-%1").arg(k);
        keyword.name = QStringLiteral("Keyword %1").arg(k);
        snapshot.rules.keywords.append(keyword);
        snapshot.topics.append(MuseumTopic { keyword, excerpts[size_t(k)] });
    }
    return MuseumGraph::build(snapshot, std::nullopt, std::nullopt, AppLanguage::en);
}

double since(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Returns false when the runs disagree or the layout fails.
bool measure(const char* name, const MuseumGraph& graph)
{
    std::optional<MuseumPositions> first;
    double best = 0;
    double worst = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Steady::now();
        const auto positions = MuseumGraphLayout::clusteredPositions(graph, {}, {}, 100);
        const double ms = since(start);
        if (!positions) {
            std::fprintf(stderr, "%s: layout failed\n", name);
            return false;
        }
        best = run == 0 ? ms : std::min(best, ms);
        worst = std::max(worst, ms);
        if (!first) {
            first = *positions;
        } else if (*positions != *first) {
            std::fprintf(stderr, "%s: run %d gave other positions\n", name, run + 1);
            return false;
        }
    }
    std::printf(
        "%-26s %5lld nodes %5lld edges %2lld domains  best %7.1f ms, worst %7.1f ms  (goal < 300 ms)\n", name,
        static_cast<long long>(graph.nodes.size()), static_cast<long long>(graph.edges.size()),
        static_cast<long long>(graph.projectDomains.size()), best, worst);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool single = measure("one folder", generated(1));
    const bool four = measure("four folders with bridges", generated(4));
    std::printf("positions of %d runs identical: %s\n", kRuns, single && four ? "yes" : "NO");
    return single && four ? 0 : 1;
}
