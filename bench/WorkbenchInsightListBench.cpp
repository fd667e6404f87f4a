// The open record's insight list in the side panel at the sizes a year of
// use brings to one record (300 and 600 cards), offscreen: the first
// refresh with every card, a refresh with nothing changed (the workbench
// refreshes the panel at every change of its state, a key typed in the
// transcript included), a change of the focused card, and how many card
// widgets exist.

#include "BenchClock.h"
#include "VelmoraTrovik/workbench/RecordingLongSessionCommands.h"
#include "VelmoraTrovik/workbench/WorkbenchRecordTestSupport.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightsPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace velmora;
using velmora::bench::loadAverage;
using Fields = LongSessionWorkbenchState::Fields;

// Sorts its own copy, so the caller's order stays as measured. An even count gives the upper of
// the two middle values: 20 timings give index 10, the eleventh smallest. The list must not be
// empty, as the index would then lie past its end.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Borrows the test fixture for its state, view model and open record; the empty TestBody lets main
// construct the class and call run itself.
class InsightListBench final : public test::WorkbenchRecordTest {
public:
    void TestBody() override { }

    int run()
    {
        std::printf("load average at start: %s\n", qPrintable(loadAverage()));
        const test::Store store
            = finishedSession(QStringLiteral("We ship on Wednesday. Tests start Monday."));
        open(store);
        for (const int count : { 300, 600 }) {
            // The panel lives for one count, but state and viewModel belong to the fixture and
            // carry over: the pass with 600 cards starts with activeInsightSeq at 20.
            LongSessionInsightsPanel panel(LongSessionInsightsPanel::Environment { state, viewModel, commands,
                *settings, clock, [] { return AppLanguage::en; },
                [this] { return LongSessionWorkbenchInputs::read(viewModel, WorkbenchPage::workspace); },
                [](bool) { return true; }, [] {}, [] { return true; } });
            panel.resize(420, 800);
            panel.show();
            // Handles the events of showing the panel before the clock starts, so they don't count
            // towards the first refresh.
            test::drainEvents();
            QList<LongSessionInsightItem> items;
            for (int i = 1; i <= count; ++i) {
                LongSessionInsightItem card;
                card.seq = i;
                card.point = QStringLiteral("决定 %1: the draft of the plan is due on Friday").arg(i);
                card.detail = QStringLiteral(
                    "大家同意在周五之前给出初稿，并在下周一评审。\nThe review covers the budget.");
                card.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
                items.append(card);
            }
            {
                // The batch ends with these braces, before the clock starts, so what its end sets
                // off stays out of the first refresh.
                const LongSessionViewModel::ChangeBatch batch(viewModel);
                viewModel.setInsightPromptPurpose(LongSessionPromptPurpose::personal);
                viewModel.setInsightPhase(LongSessionInsightPhase::completed);
                viewModel.setInsightItems(items);
            }
            // Hides the fixture's clock, which the panel was given above, until the end of this
            // pass.
            QElapsedTimer clock;
            clock.start();
            panel.refresh();
            // repaint() paints at once instead of queueing an update, so the figure includes the
            // painting.
            panel.repaint();
            const double first = clock.nsecsElapsed() / 1e6;
            // Work still queued runs here, untimed, or it would fall into the first unchanged
            // round.
            test::drainEvents();

            std::vector<double> unchanged;
            for (int i = 0; i < 20; ++i) {
                clock.restart();
                panel.refresh();
                QCoreApplication::processEvents();
                unchanged.push_back(clock.nsecsElapsed() / 1e6);
            }
            std::vector<double> focus;
            for (int i = 1; i <= 20; ++i) {
                // The change is made before the restart, so its own cost isn't timed. Cards are
                // numbered from 1, so each of these 20 values names an existing card and differs
                // from the one before.
                state.update([i](Fields& f) { f.activeInsightSeq = i; });
                clock.restart();
                panel.refresh();
                QCoreApplication::processEvents();
                focus.push_back(clock.nsecsElapsed() / 1e6);
            }
            // The anchors keep the count to the rows themselves: insights.row.12 matches, a name
            // with anything after the number doesn't.
            static const QRegularExpression row(QStringLiteral(R"(^insights\.row\.\d+$)"));
            qsizetype rows = 0;
            // isVisible() is also true for a shown row scrolled out of sight, so this counts rows
            // that are shown, not rows on screen.
            for (const QWidget* widget : panel.findChildren<QWidget*>(row))
                rows += widget->isVisible() ? 1 : 0;
            std::printf("%d cards: first refresh %.1f ms; unchanged refresh median %.1f ms, slowest %.1f ms; "
                        "focus change median %.1f ms; card rows shown %lld, card builds %d\n",
                count, first, median(unchanged), *std::max_element(unchanged.begin(), unchanged.end()),
                median(focus), static_cast<long long>(rows), panel.cardBuilds());
        }
        std::printf("load average at end: %s\n", qPrintable(loadAverage()));
        return 0;
    }

    test::RecordingLongSessionCommands commands;
};

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin as it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InsightListBench bench;
    return bench.run();
}
