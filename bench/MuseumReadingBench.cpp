// Times the museum's reading panel over one keyword with 800 cards (three
// viewpoints each, two folders) and the library search behind "Trace" and
// "Compare history" over 20,000 viewpoints. Goals: open < 300 ms, a focus
// change < 8 ms, an unchanged publish < 2 ms, the switch to "Thinking
// chain" < 200 ms; the search runs in the run's task off the main thread, so
// the figure printed for it is the worker's time, not a main-thread gap.
// Then "Trace" pressed on a seed of the real museum page over the same
// library: the time until its sheet shows "preparing" (< 50 ms) and the
// longest main-thread gap until the sheet shows its answer (< 50 ms), taken
// by a 10 ms timer on the main thread.
// Build in Release; run offscreen.
//
// Usage: QT_QPA_PLATFORM=offscreen velmora_museum_reading_bench

#include "BenchClock.h"
#include "VelmoraTrovik/museumpage/MuseumPageTestSupport.h"
#include "VelmoraTrovik/museum/chains/MuseumChainMaterials.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingPanel.h"

#include "VelmoraBase/core/Clock.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QTimeZone>

#include <chrono>
#include <cstdio>

namespace {

using velmora::bench::loadAverage;
using velmora::bench::msSince;

using namespace velmora;
using Steady = std::chrono::steady_clock;

constexpr int kCards = 800;
constexpr int kRecords = 5000;
constexpr int kViewpointsPerRecord = 4;

MuseumReadingInsight viewpoint(const QString& point)
{
    MuseumReadingInsight insight;
    insight.point = point;
    insight.detail = QStringLiteral("细节说明，讨论了几种做法的取舍。");
    insight.quotes = { QStringLiteral("缓存要分层") };
    return insight;
}

QList<MuseumReadingCard> cards()
{
    QList<MuseumReadingCard> list;
    const QDateTime start(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc());
    for (int n = 0; n < kCards; ++n) {
        MuseumReadingCard card;
        card.source.id = QStringLiteral("r%1").arg(n, 4, 10, QLatin1Char('0'));
        card.source.title = QStringLiteral("缓存讨论第%1次").arg(n + 1);
        card.source.text = QStringLiteral("我们讨论缓存失效。缓存要分层。");
        card.source.folder = n % 3 == 0 ? QStringLiteral("生活") : QStringLiteral("工作");
        card.source.date = start.addSecs(qint64(n) * 3600);
        for (int v = 0; v < 3; ++v) {
            const MuseumReadingInsight insight = viewpoint(QStringLiteral("缓存观点 %1 %2").arg(n).arg(v));
            card.viewpoints.append(insight);
            card.source.readingInsights.append(insight);
        }
        list.append(card);
    }
    return list;
}

void line(const char* what, double ms, double goal)
{
    std::printf("%-40s %9.1f ms   goal < %.0f ms   %s\n", what, ms, goal, ms < goal ? "met" : "NOT met");
}

// The museum page of the tests (scripted store, real model, real chain
// coordinator over a scripted language model) over `sources`.
class TracePage final : public test::MuseumPageTest {
public:
    explicit TracePage(QList<MuseumSource> sources)
    {
        scripted.sources = std::move(sources);
        scripted.rules.keywords = { test::keyword(QStringLiteral("Redis")) };
    }
    void TestBody() override { }

    // Presses "Trace" on the first record's first viewpoint.
    int run()
    {
        makePage();
        if (!test::waitUntil([&] {
                return page->model().loadedSnapshot() && !page->model().loading() && !page->model().arranging();
            }, 120000)) {
            std::fprintf(stderr, "the museum did not load\n");
            return 1;
        }
        settle();
        MuseumSeedRequest request;
        request.action = MuseumSeedAction::chain;
        request.source = scripted.sources.front();
        request.seed = request.source.readingInsights.front();

        const auto sheetRunning = [&]() -> std::optional<MuseumMessage> {
            MuseumSeedSheet* sheet = page->seedSheet();
            return sheet ? sheet->controls()->state().running : std::nullopt;
        };
        double preparing = -1;
        double worstGap = 0;
        Steady::time_point last = Steady::now();
        QTimer ticks;
        ticks.setInterval(10);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const Steady::time_point now = Steady::now();
            worstGap = std::max(worstGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        const Steady::time_point press = Steady::now();
        last = press;
        ticks.start();
        page->presentSeedRequest(request);
        // The sheet's own state, checked as soon as the press returns and at
        // every turn after.
        const auto preparingShown = [&] {
            const std::optional<MuseumMessage> running = sheetRunning();
            return running && running->key == MuseumL10n::Key::chainStagePreparing;
        };
        if (preparingShown())
            preparing = msSince(press);
        const bool answered = test::waitUntil([&] {
            if (preparing < 0 && preparingShown())
                preparing = msSince(press);
            return page->seedSheet() && !sheetRunning();
        }, 120000);
        ticks.stop();
        const double answer = msSince(press);
        std::printf("load average: %s\n", qPrintable(loadAverage()));
        if (preparing < 0)
            std::printf("%-40s   never shown\n", "Trace: sheet shows \"preparing\"");
        else
            line("Trace: sheet shows \"preparing\"", preparing, 50);
        line("Trace: longest main-thread gap", worstGap, 50);
        std::printf("%-40s %9.1f ms   (%s; %lld language-model calls)\n", "Trace: sheet shows its answer", answer,
            answered ? "answered" : "no answer in 120 s", static_cast<long long>(llm->requests.size()));
        return answered ? 0 : 1;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::printf("load average: %s\n", qPrintable(loadAverage()));

    MuseumReadingQuoteMemo quotes;
    MuseumReadingDates dates { QTimeZone::utc() };
    MuseumReadingPanel::Inputs inputs;
    inputs.topic.keyword.id = QStringLiteral("k1");
    inputs.topic.keyword.name = QStringLiteral("缓存");
    inputs.cards = cards();
    inputs.folders = { QStringLiteral("工作"), QStringLiteral("生活") };
    MuseumReadingPanel::Callbacks callbacks;
    callbacks.onFocus = [](const QString&, bool) {};

    Steady::time_point start = Steady::now();
    MuseumReadingPanel panel(inputs, callbacks,
        MuseumViewContext { AppLanguage::zhCN, VLAppearance::light, false }, Clock::system(), quotes, dates);
    panel.resize(900, 640);
    panel.show();
    application.processEvents();
    line("reading panel open, 800 cards", msSince(start), 300);

    start = Steady::now();
    panel.setInputs(inputs);
    line("unchanged publish", msSince(start), 2);

    // As the wheel reports them: each next card down the shown column.
    double worstFocus = 0;
    for (int n = 0; n < 20; ++n) {
        inputs.focusedID = panel.presentation().visible[n].source.id;
        start = Steady::now();
        panel.setInputs(inputs);
        worstFocus = std::max(worstFocus, msSince(start));
    }
    line("focus change (worst of 20)", worstFocus, 8);

    start = Steady::now();
    panel.setSortByTimeline(true);
    application.processEvents();
    line("switch to the time line", msSince(start), 200);

    // The library search of a seed: one matcher, every viewpoint scored.
    QList<MuseumSource> sources;
    for (int r = 0; r < kRecords; ++r) {
        MuseumSource source;
        source.id = QStringLiteral("s%1").arg(r);
        source.folder = QStringLiteral("工作");
        source.date = QDateTime(QDate(2025, 1, 1), QTime(9, 0), QTimeZone::utc()).addSecs(qint64(r) * 600);
        for (int v = 0; v < kViewpointsPerRecord; ++v)
            source.readingInsights.append(
                viewpoint(r % 5 == 0 ? QStringLiteral("Redis 降低数据库延迟第%1条").arg(v)
                                     : QStringLiteral("别的事情第%1条").arg(v)));
        sources.append(source);
    }
    MuseumChainMaterials::SeedTerms terms;
    terms.keywords = { QStringLiteral("Redis") };
    terms.nouns = { QStringLiteral("数据库"), QStringLiteral("延迟") };
    const MuseumReadingInsight seed = sources.front().readingInsights.front();
    start = Steady::now();
    const QList<MuseumChainMaterials::Candidate> found
        = MuseumChainMaterials::candidates(seed, sources.front(), sources, terms);
    std::printf("%-40s %9.1f ms   (worker thread; %lld candidates)\n", "Trace search, 20,000 viewpoints",
        msSince(start), static_cast<long long>(found.size()));

    for (MuseumSource& source : sources) {
        source.title = QStringLiteral("记录 ") + source.id;
        source.text = QStringLiteral("我们讨论 Redis 和数据库延迟。");
    }
    TracePage trace(std::move(sources));
    return trace.run();
}
