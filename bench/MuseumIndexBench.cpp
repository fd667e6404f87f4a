// Times the museum store over a generated home: 1,500 Markdown records in 8
// folders and 500 long sessions, about 5 kB each of Chinese, English or
// mixed text, a vocabulary of 60 keywords with discovery on. Goals for the
// store alone: a cold refresh (new store, no cache, the first discovery
// included) under 1.5 s; a warm start (a new store's cachedSnapshot() from
// the file) under 150 ms; an unchanged refresh under 200 ms; one touched
// record under 300 ms; peak resident size under 300 MiB; heap in use after
// releaseSourceCache() within 16 MiB of its value before the first refresh.
// With the graph as the museum model draws it: the cold refresh, scoping,
// graph build, communities and a layout of 100 iterations together under
// 2 s; a warm start (a new store's cachedSnapshot(), the saved workspace of
// the same layout signature, scoping, graph build and the layout's pinned
// fast path) under 200 ms. Prints each figure and the cache file's size.
// Build in Release.
//
// Usage: velmora_museum_index_bench [records] [sessions]

#include "BenchClock.h"
#include "PeakMemory.h"

#include "VelmoraTrovik/museum/graph/MuseumGraph.h"
#include "VelmoraTrovik/museum/graph/MuseumGraphCommunities.h"
#include "VelmoraTrovik/museum/graph/MuseumGraphLayout.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/store/DiziRedizoStoreCore.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"

#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/hash/UuidText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>

namespace {

using velmora::bench::msSince;

using namespace velmora;
using Steady = std::chrono::steady_clock;

// With the 16 English words below, these 18 make 34 of the 60 keywords; main makes up the other
// 26. The step that touches a record swaps 预算 for another word, so that entry ties this list to
// the edit near the end of main.
const QStringList kChinese = { QStringLiteral("向量数据库"), QStringLiteral("模型推理"),
    QStringLiteral("用户访谈"), QStringLiteral("产品路线"), QStringLiteral("成本"), QStringLiteral("延迟"),
    QStringLiteral("预算"), QStringLiteral("团队"), QStringLiteral("客户"), QStringLiteral("数据"),
    QStringLiteral("市场"), QStringLiteral("设计"), QStringLiteral("测试"), QStringLiteral("部署"),
    QStringLiteral("招聘"), QStringLiteral("合同"), QStringLiteral("供应商"), QStringLiteral("季度目标") };
const QStringList kEnglish = { QStringLiteral("vector database"), QStringLiteral("inference"),
    QStringLiteral("roadmap"), QStringLiteral("budget"), QStringLiteral("latency"),
    QStringLiteral("customer"), QStringLiteral("Kubernetes cluster"), QStringLiteral("GitHub"),
    QStringLiteral("CRM platform"), QStringLiteral("onboarding"), QStringLiteral("pricing"),
    QStringLiteral("release"), QStringLiteral("API"), QStringLiteral("analytics"), QStringLiteral("hiring"),
    QStringLiteral("contract") };

// Everyday words that are no keyword of the vocabulary.
const QStringList kChineseFiller
    = { QStringLiteral("时间"), QStringLiteral("会议"), QStringLiteral("方案"), QStringLiteral("问题"),
          QStringLiteral("想法"), QStringLiteral("进度"), QStringLiteral("文档"), QStringLiteral("同事"),
          QStringLiteral("流程"), QStringLiteral("反馈"), QStringLiteral("细节"), QStringLiteral("安排"),
          QStringLiteral("结果"), QStringLiteral("资料"), QStringLiteral("邮件"), QStringLiteral("周报"),
          QStringLiteral("版本"), QStringLiteral("页面"), QStringLiteral("接口"), QStringLiteral("日程") };
// Drawn separately from the themes, so the bulk of each text comes from words that are not among
// the rules' keywords.
const QStringList kEnglishFiller = { QStringLiteral("meeting"), QStringLiteral("schedule"),
    QStringLiteral("draft"), QStringLiteral("question"), QStringLiteral("idea"), QStringLiteral("progress"),
    QStringLiteral("document"), QStringLiteral("colleague"), QStringLiteral("process"),
    QStringLiteral("feedback"), QStringLiteral("detail"), QStringLiteral("plan"), QStringLiteral("result"),
    QStringLiteral("email"), QStringLiteral("report"), QStringLiteral("version"), QStringLiteral("page"),
    QStringLiteral("team"), QStringLiteral("week"), QStringLiteral("summary") };

// About 5 kB of one of the three kinds of text: everyday sentences around
// the two or three keywords the record is about.
QString text(int index, QRandomGenerator& random, const QStringList& vocabulary)
{
    // Three independent draws, so the same word can come up twice and a text then has fewer than
    // three distinct themes. A braced list is evaluated from left to right, which keeps the draws
    // in a fixed order for a given seed.
    const QStringList themes = { vocabulary[random.bounded(vocabulary.size())],
        vocabulary[random.bounded(vocabulary.size())], vocabulary[random.bounded(vocabulary.size())] };
    QString body;
    // 0 is Chinese, 1 English, 2 mixed. Records are spread over folders by index % 8, and 3 and 8
    // share no factor, so with enough records each folder gets all three kinds.
    const int kind = index % 3;
    // The limit counts UTF-8 bytes, not characters: a Chinese character here takes three bytes, so
    // a Chinese text stops at far fewer characters than an English one. The loop ends with the
    // sentence that reaches 5000, so a text runs over by less than one sentence and its line
    // break.
    while (body.toUtf8().size() < 5000) {
        const QString zh = kChineseFiller[random.bounded(kChineseFiller.size())];
        const QString zh2 = kChineseFiller[random.bounded(kChineseFiller.size())];
        const QString en = kEnglishFiller[random.bounded(kEnglishFiller.size())];
        const QString en2 = kEnglishFiller[random.bounded(kEnglishFiller.size())];
        // About one sentence in four names a theme. In the others the string is empty but is still
        // passed to arg(), so that the %3 place is filled with nothing rather than left in the
        // text.
        const QString theme = random.bounded(4) == 0 ? themes[random.bounded(themes.size())] : QString();
        if (kind == 0)
            body += QStringLiteral("我们讨论了%1和%2，下周继续跟进%1的问题%3。").arg(zh, zh2, theme);
        else if (kind == 1)
            body += QStringLiteral(
                "We reviewed the %1 and the %2, and agreed to revisit the %1 next week %3. ")
                        .arg(en, en2, theme);
        else
            body += QStringLiteral("关于%1，我们看了 %2 的情况，%3也要考虑%4。").arg(zh, en, zh2, theme);
        // Breaks the text into paragraphs of about six sentences on average.
        if (random.bounded(6) == 0)
            body += u'\n';
    }
    return body;
}

double heapMiB()
{
    // Counts bytes in blocks that are allocated now, so memory that was freed but kept by the
    // allocator does not show, as it would in the resident size. The fields of mallinfo2 are
    // size_t, where those of the older mallinfo are int and wrap on large heaps.
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

} // namespace

// The graph of a snapshot as the museum model builds it at a rebuild.
std::optional<MuseumGraph> scopedGraph(const MuseumSnapshot& snapshot)
{
    // The cold and the warm measurement both come through here with the same arguments. That
    // matters because the warm one compares its graph's layout signature with the one saved by the
    // cold one; different scoping could make them disagree.
    const auto scoped
        = snapshot.scoped(std::nullopt, std::nullopt, MuseumSourceFilter::all, false, false, {});
    if (!scoped)
        return std::nullopt;
    MuseumGraph graph = MuseumGraph::build(*scoped, std::nullopt, std::nullopt, AppLanguage::en);
    auto groups = MuseumGraphCommunities::effectiveNodeGroups(graph, {});
    if (!groups)
        return std::nullopt;
    // The groups are computed from the finished graph and then stored in it, so this has to happen
    // before a caller lays the graph out or takes its signature.
    graph.layoutGroups = *std::move(groups);
    return graph;
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // atoi gives 0 for text that is no number, which becomes 1 here. At least one record is
    // needed, since the record touched later is the one at records / 2; with one record that is
    // index 0. Sessions may be 0.
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1500;
    const int sessions = argc > 2 ? std::max(0, std::atoi(argv[2])) : 500;

    // Made under the working directory rather than the system's temporary folder, so the figures
    // depend on the file system the bench is started from. The folder is removed when main
    // returns, on the failure paths too.
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/museum-index-bench-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString root = folder.filePath(QStringLiteral("Records"));
    const QString base = folder.filePath(QStringLiteral("LongSessions"));
    const QString museum = folder.filePath(QStringLiteral("DiziRedizo"));
    const QString locks = folder.filePath(QStringLiteral("locks"));
    QDir().mkpath(root);
    QDir().mkpath(base);
    QDir().mkpath(museum);
    QDir().mkpath(locks);

    Clock& clock = Clock::system();
    // The location below keeps a pointer to this object, so it has to outlive the library.
    const CloudDrive drive {};
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")), clock);
    // The fixed seed gives the same texts for the same arguments. Session and keyword ids are
    // fresh UUIDs, so they still differ from run to run.
    QRandomGenerator random(20260301);
    QStringList vocabulary = kChinese + kEnglish;
    // Runs for i = 34 to 59. Each name ends in a different character, counted on from 甲, so no two
    // made-up keywords are equal.
    for (int i = static_cast<int>(vocabulary.size()); i < 60; ++i)
        vocabulary.append(QStringLiteral("主题%1").arg(QChar(u'甲' + i)));
    QString touched;
    {
        // This block ends the library's life before the store under test is built, so neither the
        // timings nor the heap baseline include a live library.
        const LibraryLocation location = LibraryLocation::make(
            root, LibraryLocation::Kind::local, std::nullopt, std::nullopt, &drive, AppLanguage::en);
        RecordLibrary library(location, std::nullopt, drive, clock, RootAccessOptions { locks });
        for (int f = 0; f < 8; ++f)
            (void)library.createFolder(QStringLiteral("项目 %1").arg(f));
        for (int i = 0; i < records; ++i) {
            const auto created = library.create(QStringLiteral("记录 %1").arg(i), text(i, random, vocabulary),
                QStringLiteral("项目 %1").arg(i % 8));
            if (!created) {
                std::fprintf(stderr, "record setup failed\n");
                return 1;
            }
            // With the default 1500 records this is index 750: a Chinese text (750 % 3 is 0) in
            // folder 6 (750 % 8).
            if (i == records / 2)
                touched = root + u'/' + created->summary.relativePath;
        }
    }
    {
        GateFileManager files([] { return AppLanguage::en; });
        LongSessionNoRecordPresentation presentation;
        const LongSessionTranscriptStore::Environment environment { clock, files, presentation };
        const QDateTime start(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc());
        for (int i = 0; i < sessions; ++i) {
            const LongSessionTranscriptStore store(
                base + u'/' + UuidText::format(QUuid::createUuid()), environment);
            // Continues the records' numbering, so the three kinds of text keep alternating from
            // the records into the sessions.
            const QString body = text(i + records, random, vocabulary);
            // One session an hour, each marked as ended after 1800 s, so they never overlap. The
            // LL suffix makes the product 64 bits wide before it is passed on.
            const QDateTime started = start.addSecs(3600LL * i);
            // The steps run in this order and stop at the first that fails. The length given to
            // markTerminal is body.size(), which counts UTF-16 units, not the bytes of the file.
            if (!store.create(started, std::nullopt, LongSessionAudioSource::microphone)
                || !store.replaceTextFile(store.rawURL(), body)
                || !store.markTerminal(started.addSecs(1800), 1800, body.size(), QStringLiteral("complete"))
                || !store.updateDisplayTitle(
                    QStringLiteral("会议 %1").arg(i), LongSessionDisplayTitleSource::user)) {
                std::fprintf(stderr, "session setup failed\n");
                return 1;
            }
        }
    }
    MuseumRules rules = MuseumRules::forMissingFile();
    // Takes the first 60 vocabulary entries, so the vocabulary must hold at least that many; the
    // filling loop above sees to it.
    for (int i = 0; i < 60; ++i) {
        MuseumKeyword keyword;
        keyword.id = UuidText::format(QUuid::createUuid());
        keyword.name = vocabulary[i];
        keyword.automaticallySelected = false;
        rules.keywords.append(keyword);
    }
    {
        // Written before any store exists, so the first refresh already finds the rules. The block
        // closes the file, which flushes it to disk.
        QFile file(museum + QStringLiteral("/keywords-v1.json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(*MuseumRulesFile::encode(rules)) < 0) {
            std::fprintf(stderr, "rules setup failed\n");
            return 1;
        }
    }

    // Both stores are built from this one setup, so the second finds the files the first has
    // written.
    const DiziRedizoStoreSetup setup { base, museum, std::nullopt, root, {}, defaults, drive, clock };
    // Taken after all test data is made. The vocabulary, rules and setup stay alive until the
    // second reading, so they cancel out in the comparison.
    const double heapBefore = heapMiB();

    // Every result is dropped at once, so that only the store holds memory.
    auto store = std::make_unique<DiziRedizoStoreCore>(setup);
    // Started after the store is constructed, so the cold figure covers the refresh alone.
    auto started = Steady::now();
    int sources = 0;
    qsizetype keywords = 0;
    double coldMs = 0;
    double graphMs = 0;
    qsizetype graphNodes = 0;
    {
        const auto cold = store->refresh(CancellationToken());
        if (!cold) {
            std::fprintf(stderr, "cold refresh failed\n");
            return 1;
        }
        sources = cold->sourceCount;
        keywords = cold->rules.keywords.size();
        // Read before the index cache is written; the graph's clock starts after it. The cost of
        // writing the cache is therefore in neither figure.
        coldMs = msSince(started);
        // As the store does after the answer, so that the unchanged refresh
        // below finds the index cache written.
        (void)store->writeOutdatedIndexCache();
        const auto graphStarted = Steady::now();
        const auto graph = scopedGraph(*cold);
        const auto positions
            = graph ? MuseumGraphLayout::clusteredPositions(*graph, {}, {}, 100) : Result<MuseumPositions> {};
        if (!graph || !positions) {
            std::fprintf(stderr, "cold graph failed\n");
            return 1;
        }
        // Saves what the warm start needs to reuse this layout: all positions, every node pinned,
        // and the layout version and signature to check them against.
        MuseumWorkspace workspace;
        workspace.positions = *positions;
        for (const auto& [id, point] : *positions)
            workspace.pinned.insert(id);
        workspace.layoutVersion = MuseumWorkspace::kLayoutVersion;
        workspace.layoutSignature = MuseumGraphLayout::signature(*graph);
        graphNodes = graph->nodes.size();
        // Includes filling the workspace and computing the signature, but not saving it to disk.
        graphMs = msSince(graphStarted);
        if (!store->saveWorkspace(workspace)) {
            std::fprintf(stderr, "workspace save failed\n");
            return 1;
        }
    }

    started = Steady::now();
    const bool unchanged = store->refresh(CancellationToken()).has_value();
    const double unchangedMs = msSince(started);
    const int unchangedReloads = store->sourceReloadCount();

    // A second store with nothing in memory, so its snapshot has to come from the cache file. The
    // first store stays alive, because the touched-record refresh below needs what it holds.
    auto restarted = std::make_unique<DiziRedizoStoreCore>(setup);
    started = Steady::now();
    bool warm = false;
    double warmMs = 0;
    bool warmGraph = false;
    // A block of its own, so that the restored snapshot is gone before the
    // heap is read.
    {
        const auto cached = restarted->cachedSnapshot();
        warm = cached.has_value();
        warmMs = msSince(started);
        // The model's warm start: the saved layout still fits, so every
        // saved node is pinned and the layout takes its fast path.
        const MuseumWorkspace workspace = restarted->loadWorkspace();
        const auto graph = cached ? scopedGraph(*cached) : std::nullopt;
        // Saved positions are used only if they belong to this very graph. On a mismatch the
        // layout is skipped and the printed line says that it was not reused.
        if (graph && workspace.layoutSignature == MuseumGraphLayout::signature(*graph)) {
            const auto positions
                = MuseumGraphLayout::clusteredPositions(*graph, workspace.positions, workspace.pinned, 100);
            // Exact equality, without a tolerance: with every node pinned, the layout has to hand
            // back the saved positions unchanged.
            warmGraph = positions && *positions == workspace.positions;
        }
    }
    // Counts from the same start as warmMs and so already contains it; the cold figures, in
    // contrast, are added up when printed. Freeing the snapshot and the graph at the end of the
    // block is included as well.
    const double warmGraphMs = msSince(started);
    restarted.reset();

    {
        QFile file(touched);
        file.open(QIODevice::ReadWrite);
        QByteArray bytes = file.readAll();
        // Both words take six bytes in UTF-8, so the file keeps its size even when its content
        // changes. A text without the word is written back with the same bytes.
        bytes.replace("预算", "开支");
        // Also moves the position back from the end, where readAll() left it, so the write starts
        // at byte 0.
        file.resize(0);
        file.write(bytes);
    }
    started = Steady::now();
    const bool afterTouch = store->refresh(CancellationToken()).has_value();
    const double touchedMs = msSince(started);
    const int touchedReloads = store->sourceReloadCount();

    // A high-water mark of the whole process, so it covers making the test data too, and releasing
    // memory later cannot lower it.
    const double peak = bench::peakMemoryMiB();
    store->releaseSourceCache();
    // Read while the store still exists, to show what it keeps after the release; destroying it
    // first would hide that.
    const double heapAfter = heapMiB();
    store.reset();

    const qint64 cacheBytes = QFileInfo(museum + QStringLiteral("/index-cache-v1.bin")).size();
    std::printf("museum index bench: %d records, %d sessions, %d sources, %lld keywords after discovery\n",
        records, sessions, sources, static_cast<long long>(keywords));
    std::printf("cold refresh            %8.1f ms   (goal < 1500 ms)\n", coldMs);
    std::printf(
        "warm cachedSnapshot     %8.1f ms   (goal < 150 ms)%s\n", warmMs, warm ? "" : "  [no snapshot]");
    std::printf("cold refresh and graph  %8.1f ms   (goal < 2000 ms), graph of %lld nodes %.1f ms\n",
        coldMs + graphMs, static_cast<long long>(graphNodes), graphMs);
    std::printf("warm start with graph   %8.1f ms   (goal < 200 ms)%s\n", warmGraphMs,
        warmGraph ? "" : "  [saved layout not reused]");
    std::printf("unchanged refresh       %8.1f ms   (goal < 200 ms), %d read again%s\n", unchangedMs,
        unchangedReloads, unchanged ? "" : "  [failed]");
    std::printf("one touched record      %8.1f ms   (goal < 300 ms), %d read again%s\n", touchedMs,
        touchedReloads, afterTouch ? "" : "  [failed]");
    std::printf("peak resident (VmHWM)   %8.1f MiB  (goal < 300 MiB)\n", peak);
    std::printf("heap in use             %8.1f MiB before, %.1f MiB after release (goal: within 16 MiB)\n",
        heapBefore, heapAfter);
    std::printf("index cache file        %8.1f MiB\n", static_cast<double>(cacheBytes) / (1024.0 * 1024.0));
    // Reached whether or not the goals are met. A failed warm, unchanged or touched step shows
    // only as a note in brackets on its line, while a failure in the setup or the cold phase has
    // already returned 1.
    return 0;
}
