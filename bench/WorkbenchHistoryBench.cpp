// The home dashboard's record list over 10,000 sessions the store wrote in
// a private home, over 400 days and 8 record folders, paged to the end the
// way a person scrolls it: the time of each page, from the request at the
// bottom until its rows are placed and painted (and of that, the read of
// the records), the time of a scroll step over the whole list, and the
// resident size as the pages come in. With --realistic each record is an
// hour's meeting as the recorder leaves it: 60 segments of text, a
// transcript of about 5,000 characters and 20 insight cards.

#include "BenchClock.h"
#include "PeakMemory.h"
#include "VelmoraTrovik/workbench/HistoryTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <tuple>
#include <vector>

namespace {

using velmora::bench::loadAverage;

using namespace velmora;
using test::Store;
using test::utc;

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// What the allocator hands out now, beside what is resident.
double heapInUseMiB()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// The window's event loop deletes the widgets a list lets go of once the
// event that let them go returns. The bench drives the list from outside
// any event, where nothing would delete them before the loop starts.
void deleteWidgetsLetGo()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class HistoryBench final : public test::HistoryFixture {
public:
    void TestBody() override { }

    // What an hour's meeting leaves in its manifest and transcript.
    bool makeRealistic(Store& store, const QDateTime& at, int record)
    {
        LongSessionTranscriptStore::Manifest manifest = loaded(store);
        QStringList lines;
        for (int i = 0; i < 60; ++i) {
            const QString text = QStringLiteral(
                "会议第%1段：我们讨论了 plan %2 的进度、预算和下一步的安排，大家同意在周五之前给出初稿。"
                "Then the team agreed on the review dates for milestone %3.")
                                     .arg(i)
                                     .arg(record % 97)
                                     .arg(i % 7);
            LongSessionTranscriptStore::SegmentRecord segment = test::segment(i, text);
            segment.startSec = i * 60.0;
            segment.endSec = i * 60.0 + 59.0;
            manifest.segments.append(segment);
            lines.append(text);
        }
        LongSessionInsightState insights;
        insights.phase = QStringLiteral("completed");
        insights.summary = QStringLiteral("The meeting settled the plan's budget and the review dates.");
        insights.updatedAt = at.addSecs(3600);
        for (int i = 0; i < 20; ++i) {
            LongSessionInsightItem item;
            item.seq = i + 1;
            item.point
                = QStringLiteral("决定 %1: the draft of plan %2 is due on Friday").arg(i).arg(record % 97);
            item.detail = QStringLiteral(
                "大家同意在周五之前给出初稿，并在下周一评审。The review covers the budget and the dates.");
            item.sourceQuote = lines.at(i * 3);
            item.startChar = i * 150;
            item.endChar = i * 150 + 60;
            item.createdAt = at.addSecs(i * 180);
            insights.items.append(item);
        }
        manifest.insights = insights;
        manifest.rawEditedAt = at.addSecs(3600);
        const QString raw = lines.join(u'\n');
        manifest.rawCharacterCount = raw.size();
        return store.writeManifest(manifest) && store.replaceTextFile(store.rawURL(), raw);
    }

    int run(int records, bool realistic)
    {
        std::printf("load average at start: %s\n", qPrintable(loadAverage()));
        QElapsedTimer writing;
        writing.start();
        for (int i = 0; i < records; ++i) {
            const QDateTime at = utc(2026, 1, 2, 3).addSecs(-qint64(i) * 400 * 86400 / records);
            Store store = storeAt(newSessionDirectory());
            if (!store.create(
                    at, QStringLiteral("Folder %1").arg(i % 8 + 1), LongSessionAudioSource::microphone)
                || !store.replaceTextFile(store.rawURL(),
                    QStringLiteral("Record %1: what was said in this meeting about plan %2.")
                        .arg(i)
                        .arg(i % 97))
                || !store.markTerminal(at.addSecs(900), 900, 60, QStringLiteral("complete"))
                || (realistic && !makeRealistic(store, at, i))) {
                std::printf("could not write session %d\n", i);
                return 1;
            }
        }
        std::printf("%d sessions written in %.1f s\n", records, writing.elapsed() / 1000.0);
        view->resize(1200, 800);
        view->show();
        settle();
        loadHistory();
        LongSessionHistoryListPane& list = homeList();
        if (list.content() != LongSessionHistoryListPane::Content::list) {
            std::printf("the home list shows no records\n");
            return 1;
        }
        QScrollBar* bar = list.listScrollArea()->verticalScrollBar();
        std::vector<double> pages;
        std::vector<double> lists;
        std::vector<std::tuple<int, double, double>> resident;
        for (int page = 2; viewModel.history().hasMoreBrowsingHistory(); ++page) {
            // At the bottom, where the list asks for the next page itself.
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
            deleteWidgetsLetGo();
            const qsizetype before = viewModel.history().browsingHistoryItems().size();
            QElapsedTimer paging;
            paging.start();
            list.requestNextHistoryPage();
            if (!test::waitUntil(
                    [&] { return viewModel.history().browsingHistoryItems().size() > before; }, 30000)) {
                std::printf("page %d was never read\n", page);
                return 1;
            }
            const qint64 read = paging.nsecsElapsed();
            if (!test::waitUntil([&] {
                    return list.listedIDs().size() == viewModel.history().browsingHistoryItems().size();
                })) {
                std::printf("page %d never came\n", page);
                return 1;
            }
            QCoreApplication::processEvents();
            view->repaint();
            const double ms = paging.nsecsElapsed() / 1e6;
            deleteWidgetsLetGo();
            pages.push_back(ms);
            lists.push_back(ms - read / 1e6);
            if (page % 50 == 0 || !viewModel.history().hasMoreBrowsingHistory())
                resident.emplace_back(int(list.listedIDs().size()), bench::residentMiB(), heapInUseMiB());
        }
        settle();
        std::printf("%zu pages to %lld records\n", pages.size() + 1, static_cast<long long>(list.listedIDs().size()));
        std::printf("page (request to painted): median %.1f ms, p99 %.1f ms, slowest %.1f ms (goal each < 50 ms)\n",
            percentile(pages, 0.5), percentile(pages, 0.99), *std::max_element(pages.begin(), pages.end()));
        std::printf("  of which the list after the read: median %.1f ms, slowest %.1f ms\n", percentile(lists, 0.5),
            *std::max_element(lists.begin(), lists.end()));
        std::printf("  first ten pages:");
        for (size_t i = 0; i < std::min<size_t>(10, pages.size()); ++i)
            std::printf(" %.1f", pages[i]);
        std::printf("; last ten:");
        for (size_t i = pages.size() > 10 ? pages.size() - 10 : 0; i < pages.size(); ++i)
            std::printf(" %.1f", pages[i]);
        std::printf("\n");

        // Scroll steps of a wheel notch (120 px), painted: 500 from the top,
        // from a third, from two thirds and up to the end; then deep jumps.
        std::vector<double> steps;
        const int stride = 120;
        const auto step = [&](int to) {
            QElapsedTimer clock;
            clock.start();
            bar->setValue(to);
            // With what the step queued (the visible records' refresh).
            QCoreApplication::processEvents();
            list.listScrollArea()->viewport()->repaint();
            steps.push_back(clock.nsecsElapsed() / 1e6);
            deleteWidgetsLetGo();
        };
        for (const int start : { 0, bar->maximum() / 3, bar->maximum() * 2 / 3, bar->maximum() - 500 * stride }) {
            bar->setValue(start);
            settle();
            for (int i = 0; i < 500 && bar->value() < bar->maximum(); ++i)
                step(bar->value() + stride);
        }
        for (const int to : { bar->maximum() / 3, 0, bar->maximum(), bar->maximum() / 2 })
            step(to);
        settle();
        std::printf("%zu scroll steps of %d px: median %.2f ms, p99 %.2f ms, slowest %.2f ms (goal p99 < 8 ms)\n",
            steps.size(), stride, percentile(steps, 0.5), percentile(steps, 0.99),
            *std::max_element(steps.begin(), steps.end()));
        std::printf("cards with widgets at the end: %lld (card widgets alive: %lld)\n",
            static_cast<long long>(list.cards().size()),
            static_cast<long long>(list.findChildren<LongSessionHistoryCard*>().size()));
        std::printf("resident size (and heap in use) by records loaded:");
        for (const auto& [loaded, mib, heap] : resident)
            std::printf(" %d: %.0f MiB (%.0f)", loaded, mib, heap);
        std::printf("\nresident size at the end %.0f MiB (goal < 150 MiB, not growing with pages)\n",
            bench::residentMiB());
        std::printf("load average at end: %s\n", qPrintable(loadAverage()));
        return 0;
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Fewer records for a quick look; the figures are those of 10,000.
    int records = 10000;
    bool realistic = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--realistic")
            realistic = true;
        else
            records = std::max(std::atoi(argv[i]), 1);
    }
    HistoryBench bench;
    return bench.run(records, realistic);
}
