// The history page over 10,000 sessions the store wrote in a private home,
// over 400 days and 8 record folders: the time from asking for the page
// (the "Recent files" tab) until its first page of cards is painted, cold
// and warm, and the time of each further page down to the 10th, from the
// page request until the new cards are laid out and painted.

#include "VelmoraTrovik/workbench/HistoryTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace velmora;
using test::Store;
using test::utc;

class HistoryBench final : public test::HistoryFixture {
public:
    void TestBody() override { }

    // At least `count` cards are built and the last one is shown (laid out
    // in the list), so that the figures hold the layout of the new cards.
    static bool cardsShown(const LongSessionHistoryListPane& list, int count)
    {
        const QList<LongSessionHistoryCard*> cards = list.cards();
        return cards.size() >= count && cards.last()->isVisible();
    }

    int run()
    {
        QElapsedTimer writing;
        writing.start();
        for (int i = 0; i < 10000; ++i) {
            const QDateTime at = utc(2026, 1, 2, 3).addSecs(-qint64(i) * 400 * 86400 / 10000);
            Store store = storeAt(newSessionDirectory());
            if (!store.create(at, QStringLiteral("Folder %1").arg(i % 8 + 1), LongSessionAudioSource::microphone)
                || !store.replaceTextFile(store.rawURL(),
                    QStringLiteral("Record %1: what was said in this meeting about plan %2.").arg(i).arg(i % 97))
                || !store.markTerminal(at.addSecs(900), 900, 60, QStringLiteral("complete"))) {
                std::printf("could not write session %d\n", i);
                return 1;
            }
        }
        std::printf("10000 sessions written in %.1f s\n", writing.elapsed() / 1000.0);
        view->resize(1200, 800);
        view->show();
        settle();
        for (const char* pass : { "cold", "warm" }) {
            navigation.setPage(WorkbenchPage::home);
            settle();
            QElapsedTimer opening;
            opening.start();
            // What the "Recent files" tab does.
            navigation.setPage(WorkbenchPage::workspace);
            coordinator->showHistoryList();
            coordinator->requestHistoryCatalogLoad();
            LongSessionHistoryListPane& list = *historyPage().listPane();
            if (!test::waitUntil([&] {
                    return cardsShown(list, 20) && list.content() == LongSessionHistoryListPane::Content::list;
                })) {
                std::printf("the first page never came\n");
                return 1;
            }
            view->repaint();
            std::printf("%s: first page of cards painted in %lld ms\n", pass,
                static_cast<long long>(opening.elapsed()));
        }
        LongSessionHistoryListPane& list = *historyPage().listPane();
        // The reload behind the warm page ends first; pages wait for it.
        test::waitUntil([&] { return !viewModel.historyBrowsing().isLoadingHistory; });
        std::vector<qint64> pages;
        std::vector<qint64> reads;
        for (int page = 2; page <= 10; ++page) {
            QElapsedTimer paging;
            paging.start();
            list.requestNextHistoryPage();
            // The read of the page's records, then its cards.
            if (!test::waitUntil([&] { return viewModel.browsingHistoryItems().size() >= 20 * page; })) {
                std::printf("page %d was never read\n", page);
                return 1;
            }
            reads.push_back(paging.elapsed());
            if (!test::waitUntil([&] { return cardsShown(list, 20 * page); })) {
                std::printf("page %d never came\n", page);
                return 1;
            }
            view->repaint();
            pages.push_back(paging.elapsed());
        }
        std::printf("pages 2-10 in ms:");
        for (const qint64 ms : pages)
            std::printf(" %lld", static_cast<long long>(ms));
        std::printf("; slowest %lld ms\n", static_cast<long long>(*std::max_element(pages.begin(), pages.end())));
        std::printf("of which reading the records:");
        for (const qint64 ms : reads)
            std::printf(" %lld", static_cast<long long>(ms));
        std::printf("\n");
        return 0;
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    HistoryBench bench;
    return bench.run();
}
