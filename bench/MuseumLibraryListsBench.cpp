// Times the lists of the museum page over a year of use: 10,000 records,
// 8,000 of them organised with 20,000 viewpoints and 2,000 raw transcripts
// waiting for extraction, 300 keywords. Each figure is main-thread time:
// a key in the search (the record search, the graph's matches and the
// results panel over them, typed letter by letter; goal p99 < 8 ms), the
// opening of each sheet or panel that lists something (goal < 50 ms) and
// the slowest single step of all (goal: no main-thread gap > 50 ms).
// Build in Release; run offscreen.
//
// Usage: QT_QPA_PLATFORM=offscreen velmora_museum_lists_bench

#include "BenchClock.h"

#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"
#include "VelmoraTrovik/museum/graph/MuseumGraph.h"
#include "VelmoraTrovik/museum/index/MuseumIndexBuild.h"
#include "VelmoraTrovik/museum/keywords/MuseumVocabularyPresentation.h"
#include "VelmoraTrovik/museum/model/DiziRedizoModel.h"
#include "VelmoraTrovik/museum/page/DiziRedizoView.h"
#include "VelmoraTrovik/museum/page/MuseumOriginalRecordSheet.h"
#include "VelmoraTrovik/museum/page/MuseumRecordPanel.h"
#include "VelmoraTrovik/museum/page/MuseumSearchPanel.h"
#include "VelmoraTrovik/museum/page/MuseumSeedSheet.h"
#include "VelmoraTrovik/museum/page/MuseumUnorganizedRecordsSheet.h"
#include "VelmoraTrovik/museum/page/MuseumVocabularyPanel.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingPresentation.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/text/LexicalTagger.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using velmora::bench::loadAverage;
using velmora::bench::msSince;

using namespace velmora;
using Steady = std::chrono::steady_clock;

// Generates a repeatable synthetic library, indexes it once, then opens the museum's widgets over
// it and prints how long each step takes. The records from library() and the rules become one
// snapshot, and the graph and vocabulary are built from that snapshot before the timed blocks run.
// The blocks share this data and the system clock but own their widgets, which die with the block.
// A time given to line() is printed with a verdict and raises g_worstGap; others are only printed.
// Repeated steps collect in a Figures, whose worst value main() folds into g_worstGap by hand.
constexpr int kRecords = 10000;
constexpr int kRawTranscripts = 2000;
// library() gives an organised record 2 or 3 viewpoints, so it reaches this total only while the
// total lies between two and three per organised record, here 16,000 to 24,000.
constexpr int kViewpoints = 20000;
constexpr int kKeywords = 300;

const QStringList kTopics = { QStringLiteral("缓存"), QStringLiteral("预算"), QStringLiteral("招聘"),
    QStringLiteral("roadmap"), QStringLiteral("latency"), QStringLiteral("customer"), QStringLiteral("部署"),
    QStringLiteral("pricing"), QStringLiteral("合同"), QStringLiteral("release") };

// The remainder picks the topic and the quotient numbers it, so names stay unique for any index:
// 23 gives "roadmap 2" and 30 gives "缓存 3". With ten topics, 300 keywords use the numbers 0 to 29.
QString keywordName(int index)
{
    return kTopics[index % kTopics.size()] + QStringLiteral(" %1").arg(index / kTopics.size());
}

// Depends on nothing but the constants, so two runs time the same records. The raw transcripts are
// the tail of the list, from rec08000 to rec09999.
QList<MuseumSource> library()
{
    QList<MuseumSource> sources;
    const QDateTime start(QDate(2025, 1, 1), QTime(9, 0), QTimeZone::utc());
    const int organised = kRecords - kRawTranscripts;
    for (int r = 0; r < kRecords; ++r) {
        MuseumSource source;
        source.id = QStringLiteral("rec%1").arg(r, 5, 10, QLatin1Char('0'));
        // The strides 7 and 13 share no factor with 300, so each sequence visits every keyword
        // before it repeats. The two names of one record never coincide, since they differ by 6r +
        // 5 places, an odd number that cannot be a multiple of 300. Record 1, for example, gets
        // keywords 7 and 18.
        const QString first = keywordName((r * 7) % kKeywords);
        const QString second = keywordName((r * 13 + 5) % kKeywords);
        source.title = r % 2 == 0 ? QStringLiteral("周会 %1：%2").arg(r).arg(first)
                                  : QStringLiteral("Weekly call %1 on %2").arg(r).arg(second);
        source.folder = QStringList { QStringLiteral("工作"), QStringLiteral("生活"),
            QStringLiteral("Projects") }[r % 3];
        // One record every 50 minutes puts the last one a little over 347 days after the first.
        source.date = start.addSecs(qint64(r) * 3000);
        source.text
            = QStringLiteral("我们讨论了%1和%2。We reviewed the %2 again and agreed on the next step. "
                             "下周继续跟进%1的问题，整理会议记录。")
                  .arg(first, second);
        // A raw transcript keeps its text but gets neither overview nor viewpoints, so code that
        // takes a record's first viewpoint must not be given one of these.
        if (r >= organised) {
            source.isUnorganizedRawTranscript = true;
        } else {
            source.overview = QStringLiteral("关于%1的讨论").arg(first);
            // Two viewpoints each would make 16,000; the remaining 4,000 go one apiece to the
            // first 4,000 records. That gives 4,000 x 3 + 4,000 x 2 = 20,000.
            const int count = r < kViewpoints - 2 * organised ? 3 : 2;
            for (int v = 0; v < count; ++v) {
                MuseumReadingInsight insight;
                insight.point = QStringLiteral("%1 应该先于 %2 处理（第%3条）").arg(first, second).arg(v);
                insight.detail = QStringLiteral("细节说明，讨论了几种做法的取舍。");
                insight.quotes = { QStringLiteral("我们讨论了%1").arg(first) };
                source.readingInsights.append(insight);
            }
        }
        sources.append(source);
    }
    return sources;
}

// Collects the times of one repeated step in milliseconds. The order of the samples carries no
// meaning, because quantile() sorts them in place.
struct Figures {
    std::vector<double> samples;
    void add(double ms) { samples.push_back(ms); }
    // Takes the sample at index q x n, rounded down, without interpolating: the median of 10
    // samples is the sixth smallest. The index is held to the last sample, so q = 1 is valid, and
    // an empty set gives 0 before size() - 1 could wrap around.
    double quantile(double q)
    {
        std::sort(samples.begin(), samples.end());
        return samples.empty() ? 0
                               : samples[std::min(samples.size() - 1, size_t(q * double(samples.size())))];
    }
    // Searches for the maximum instead of reading the last sample, so it does not rely on
    // quantile() having sorted first.
    double worst() { return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end()); }
};

// Highest main-thread time so far, in milliseconds. It is raised by line() and, where a quantile
// could hide the slowest sample, directly in main().
double g_worstGap = 0;

// Use it for main-thread times only, because whatever is passed here counts towards the slowest
// step of the whole run. A time equal to its goal is reported as not met.
void line(const char* what, double ms, double goal)
{
    g_worstGap = std::max(g_worstGap, ms);
    std::printf("%-48s %9.2f ms   goal < %.0f ms   %s\n", what, ms, goal, ms < goal ? "met" : "NOT met");
}

} // namespace

// Returns 1 only when the index cannot be built. A missed goal changes the printed text and not
// the exit code, so a script has to read the output.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::printf("museum lists bench, %d records (%d raw transcripts), %d viewpoints, %d keywords; load %s\n",
        kRecords, kRawTranscripts, kViewpoints, kKeywords, qPrintable(loadAverage()));

    MuseumRules rules = MuseumRules::forMissingFile();
    rules.discoversKeywords = false;
    for (int k = 0; k < kKeywords; ++k) {
        MuseumKeyword keyword;
        keyword.id = QStringLiteral("kw%1").arg(k);
        keyword.name = keywordName(k);
        keyword.enabled = true;
        keyword.pendingReview = false;
        rules.keywords.append(keyword);
    }
    const QList<MuseumSource> sources = library();
    Steady::time_point start = Steady::now();
    Result<MuseumSnapshot> built = MuseumIndex::build(sources, rules, 0, false, true, CancellationToken());
    if (!built) {
        std::fprintf(stderr, "index build failed\n");
        return 1;
    }
    // Moves the snapshot out of the result, so built must not be read after this.
    MuseumSnapshot snapshot = *std::move(built);
    // Adds each folder name once, in the order the records first use it. This loop falls inside
    // the build time printed below.
    for (const MuseumSource& source : sources)
        if (!snapshot.folders.contains(source.folder))
            snapshot.folders.push_back(source.folder);
    const MuseumGraph graph = MuseumGraph::build(snapshot, std::nullopt, std::nullopt, AppLanguage::zhCN);
    const MuseumVocabularyPresentation vocabulary(snapshot);
    std::printf("(library built on the worker in the application: index, graph and vocabulary %.0f ms; "
                "%lld graph nodes, %lld topics)\n",
        msSince(start), static_cast<long long>(graph.nodes.size()),
        static_cast<long long>(snapshot.topics.size()));

    const MuseumViewContext context { AppLanguage::zhCN, VLAppearance::light, false };
    Clock& clock = Clock::system();

    // A key in the search: the record search, the graph's matches and the
    // panel over them, as the page does at each key.
    {
        QWidget host;
        host.resize(320, 640);
        auto* panel = new MuseumSearchPanel(context, clock, {}, &host);
        panel->setGeometry(0, 0, 320, 640);
        host.show();
        // Lets the first show and layout finish before any key is timed, so the samples hold the
        // cost of a search and not that of opening the panel.
        application.processEvents();
        // Folded on the worker once per scope, at the first search after it
        // changed.
        start = Steady::now();
        const QStringList searchTexts = DiziRedizoModel::searchTexts(snapshot.sources);
        std::printf("%-48s %9.2f ms   (worker, once per scope)\n", "the records' texts folded for the search",
            msSince(start));
        // Folded once per graph, at the first key after it changed.
        start = Steady::now();
        const QStringList titles = DiziRedizoView::searchTitles(graph);
        line("the graph's titles folded for the search", msSince(start), 50);
        Figures keys;
        Figures matching;
        Figures records;
        qsizetype most = 0;
        // The entries mix record titles, keyword names and viewpoint wording in both languages.
        // Their prefixes add up to 31, so three rounds of two passes give 186 main-thread samples
        // and 93 worker samples.
        const QStringList typed = { QStringLiteral("周会"), QStringLiteral("weekly"),
            QStringLiteral("缓存 3"), QStringLiteral("call 12"), QStringLiteral("roadmap"),
            QStringLiteral("e"), QStringLiteral("应该先于") };
        for (int round = 0; round < 3; ++round) {
            for (const QString& text : typed) {
                for (int length = 1; length <= text.size(); ++length) {
                    const QString search = text.left(length);
                    // On the worker: the record search.
                    const Steady::time_point worker = Steady::now();
                    const QList<MuseumGraphNode> semantic = DiziRedizoModel::semanticMatches(
                        snapshot.sources, searchTexts, graph.nodes, search);
                    records.add(msSince(worker));
                    // On the main thread: the graph's matches and the panel,
                    // once at the key and once more when the record search
                    // publishes.
                    for (const QList<MuseumGraphNode>& found : { QList<MuseumGraphNode>(), semantic }) {
                        const Steady::time_point key = Steady::now();
                        const QList<MuseumGraphNode> results
                            = DiziRedizoView::searchResults(search, graph, titles, vocabulary, found);
                        // Read from the same starting point as the key's own time, so the matching
                        // is a part of that figure and must not be added to it.
                        matching.add(msSince(key));
                        most = std::max(most, results.size());
                        panel->setResults(results);
                        // Runs the layout and paint events that setResults() may have queued, so
                        // that their cost belongs to this key.
                        application.processEvents();
                        keys.add(msSince(key));
                    }
                }
            }
        }
        std::printf("search: %zu main-thread steps, up to %lld matches; graph matches p99 %.2f ms\n",
            keys.samples.size(), static_cast<long long>(most), matching.quantile(0.99));
        std::printf("%-48s %9.2f ms   (worker, each key cancels the one before)\n", "record search, p99",
            records.quantile(0.99));
        std::printf("%-48s %9.2f ms\n", "a key in the search, median", keys.quantile(0.5));
        line("a key in the search, p99", keys.quantile(0.99), 8);
        // With 186 samples the p99 is index 184, the second slowest, so the slowest has to be
        // folded in separately or the final verdict would miss it.
        g_worstGap = std::max(g_worstGap, keys.worst());
        std::printf("%-48s %9.2f ms\n", "a key in the search, slowest", keys.worst());
        // Describes the last search shown, "应该先于" with its record matches, as the panel is not
        // updated after the loops.
        std::printf("%-48s %9d\n", "result rows with widgets at the end",
            panel->rowsWithWidgets().second - panel->rowsWithWidgets().first);
    }

    // The keyword library: its opening on each tab, and a key in its search.
    {
        QWidget host;
        host.resize(300, 700);
        start = Steady::now();
        auto* panel = new MuseumVocabularyPanel(context, clock, {}, &host);
        panel->setGeometry(0, 0, 300, 700);
        MuseumVocabularyPanel::Inputs inputs;
        inputs.list.presentation = vocabulary;
        inputs.loadedSnapshot = true;
        panel->setInputs(inputs);
        host.show();
        application.processEvents();
        line("keyword library open, 300 keywords", msSince(start), 50);
        Figures keys;
        for (const QString& text : { QStringLiteral("缓存"), QStringLiteral("roadmap 2") }) {
            // Starts at length 0, so clearing the field is timed too, including the change from
            // "缓存" to an empty search before the second word.
            for (int length = 0; length <= text.size(); ++length) {
                inputs.list.search = text.left(length);
                const Steady::time_point key = Steady::now();
                panel->setInputs(inputs);
                application.processEvents();
                keys.add(msSince(key));
            }
        }
        // There are 3 + 10 = 13 samples, and 0.99 x 13 rounds down to index 12, so this p99 is the
        // slowest key.
        line("keyword library, a search key, p99", keys.quantile(0.99), 8);
        g_worstGap = std::max(g_worstGap, keys.worst());
    }

    // The records waiting for extraction.
    {
        MuseumReadingDates dates { QTimeZone::utc() };
        MuseumUnorganizedRecordsSheet::Inputs inputs;
        // Filtered before the clock starts, so the figure covers the sheet alone.
        for (const MuseumSource& source : sources)
            if (source.isUnorganizedRawTranscript)
                inputs.sources.append(source);
        start = Steady::now();
        MuseumUnorganizedRecordsSheet sheet(context, clock, dates, {});
        sheet.setInputs(inputs);
        sheet.show();
        application.processEvents();
        line("unorganized-records sheet open, 2,000 records", msSince(start), 50);
    }

    // One record's own panel and sheet: the topics it belongs to, its text.
    {
        // A reference into the snapshot, which must stay unchanged while this block runs. The
        // index also needs a library of more than 4,321 records.
        const MuseumSource& source = snapshot.sources[4321];
        MuseumReadingDates dates { QTimeZone::utc() };
        start = Steady::now();
        MuseumRecordPanel::Inputs inputs;
        inputs.source = source;
        // Scans the excerpts of every topic and stops at the first one from this record, so a
        // topic is added at most once. A topic without the record costs a full pass over its
        // excerpts.
        for (const MuseumTopic& topic : snapshot.topics) {
            const auto excerpt = std::find_if(topic.excerpts.cbegin(), topic.excerpts.cend(),
                [&](const MuseumExcerpt& entry) { return entry.source.id == source.id; });
            if (excerpt != topic.excerpts.cend())
                inputs.topics.push_back(topic);
        }
        // An intermediate reading: start is not reset, so the panel figure below includes this
        // time.
        const double topicsMs = msSince(start);
        QWidget host;
        host.resize(360, 700);
        auto* panel = new MuseumRecordPanel(context, clock, dates, {}, &host);
        panel->setGeometry(0, 0, 360, 700);
        panel->setInputs(inputs);
        host.show();
        application.processEvents();
        line("record panel open (its topics found in the scope)", msSince(start), 50);
        std::printf("%-48s %9.2f ms   (each page sync while a record is selected)\n",
            "  of which finding its topics", topicsMs);

        MuseumSource meeting = source;
        QString text;
        // Appends whole blocks until the limit is reached, so the text may run past 130,000 by
        // less than one block. The clock is restarted afterwards to leave this out.
        while (text.size() < 130000)
            text += QStringLiteral(
                "我们讨论了缓存和预算，We reviewed the roadmap and the latency budget again. "
                "下周继续跟进部署的问题。\n");
        meeting.text = text;
        start = Steady::now();
        MuseumOriginalRecordSheet sheet(meeting, false, {}, context, dates, clock);
        sheet.show();
        application.processEvents();
        line("original-record sheet open, 130,000 characters", msSince(start), 50);
    }

    // A seed's sheet: its viewpoint, chain or history check, run controls.
    {
        // Declared first so that it is destroyed last. The coordinator receives pointers to the
        // defaults, clock and tagger, and paths inside this folder, so all of them have to outlive
        // it.
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")), clock);
        LexicalTagger tagger;
        MuseumThinkingChainCoordinator::Dependencies dependencies;
        dependencies.archivePath = folder.filePath(QStringLiteral("thinking-chains-v1.json"));
        dependencies.defaults = &defaults;
        dependencies.clock = &clock;
        dependencies.tagger = &tagger;
        dependencies.injectedShortEntries = QList<MuseumShortEntry> {};
        // Nothing is run here; the sheets only open.
        dependencies.injectedCall
            = [](QString, StructureMode, CancellationToken) -> QCoro::Task<Result<QString>> {
            // A call would end at once with a cancelled error. The lambda captures nothing, so its
            // coroutine does not depend on the closure staying alive.
            co_return std::unexpected(Error::cancelled());
        };
        MuseumThinkingChainCoordinator chains(std::move(dependencies));
        // Both sheets use the same coordinator, and the first is destroyed before the second is
        // built, so they are never open together.
        for (const MuseumSeedAction action : { MuseumSeedAction::chain, MuseumSeedAction::history }) {
            MuseumSeedRequest request;
            request.action = action;
            request.source = snapshot.sources[17];
            // front() needs at least one viewpoint, so the record chosen above has to be an
            // organised one.
            request.seed = request.source.readingInsights.front();
            start = Steady::now();
            MuseumSeedSheet sheet(chains, request, QColor(40, 120, 200), false, {}, {}, {}, clock, context);
            sheet.show();
            application.processEvents();
            line(action == MuseumSeedAction::chain ? "seed sheet open, thinking chain"
                                                   : "seed sheet open, history",
                msSince(start), 50);
        }
    }

    // Holds the largest value from every block to the 50 ms limit, so a search key may miss its
    // own 8 ms goal and still pass here.
    std::printf("%-48s %9.2f ms   goal < 50 ms   %s\n", "slowest main-thread step of all", g_worstGap,
        g_worstGap < 50 ? "met" : "NOT met");
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}
