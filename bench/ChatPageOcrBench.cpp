// Times one captured chat page read into chat items: a drawn 1000 × 720
// message pane of nine entries (times, white and green bubbles, Chinese and
// English, ten lines) through the pane regions, text recognition with
// Tesseract and the page parsing. Taken for a whole window, the pane loses
// its top 58 pixels to the title bar, and with them the first time stamp.
// The engine is loaded by an untimed first round. Budget: under 1 s at the
// median. Build in Release. The engine reads on its calling thread alone, so
// the figure is what one core does.
//
// Usage: velmora_chat_ocr_bench [rounds]
//   rounds: default 11 (the best, the median, the 90th percentile and the
//   worst are printed, per stage).

#include "VelmoraTrovik/adapters/capture/TesseractChatTextRecognition.h"
#include "VelmoraTrovik/capture/wechat/WeChatPageParser.h"

#include "support/DrawnChatPage.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace velmora;
using namespace velmora::WeChatPageParser;
using Steady = std::chrono::steady_clock;

double millisecondsBetween(Steady::time_point begin, Steady::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - begin).count();
}

void print(const char* stage, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const auto at
        = [&](double share) { return times[std::min(times.size() - 1, size_t(share * times.size()))]; };
    std::printf("%-12s best %7.1f ms, median %7.1f ms, p90 %7.1f ms, worst %7.1f ms\n", stage, times.front(),
        at(0.5), at(0.9), times.back());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;

    const QImage pane = test::drawMessagePane(QSize(1000, 720), test::sampleGroupChat());
    const TextRecognition recognize = tesseractChatTextRecognition();

    std::vector<double> regionTimes, recognitionTimes, parsingTimes, totals;
    qsizetype lines = 0, items = 0;
    for (int round = -1; round < rounds; ++round) {
        const auto begin = Steady::now();
        const ChatPaneRegions regions = detectChatPaneRegions(pane);
        const auto found = Steady::now();
        const Result<QList<PositionedObservation>> page
            = recognizeMessagePage(pane, regions.messagesRect, recognize);
        const auto read = Steady::now();
        if (!page) {
            std::fprintf(
                stderr, "recognition failed: %s\n", qPrintable(page.error().message(AppLanguage::en)));
            return 1;
        }
        const QList<WeChatChatItem> parsed = parseObservations(*page, QStringLiteral("产品讨论群"));
        const auto end = Steady::now();
        // The first round loads the engine.
        if (round < 0)
            continue;
        lines = page->size();
        items = parsed.size();
        regionTimes.push_back(millisecondsBetween(begin, found));
        recognitionTimes.push_back(millisecondsBetween(found, read));
        parsingTimes.push_back(millisecondsBetween(read, end));
        totals.push_back(millisecondsBetween(begin, end));
    }
    std::printf("chat page 1000 x 720, %d rounds: %lld lines, %lld items\n", rounds,
        static_cast<long long>(lines), static_cast<long long>(items));
    print("regions", regionTimes);
    print("recognition", recognitionTimes);
    print("parsing", parsingTimes);
    print("total", totals);
    std::sort(totals.begin(), totals.end());
    const double median = totals[totals.size() / 2];
    std::printf("budget: 1000 ms median total\n");
    return median < 1000 ? 0 : 2;
}
