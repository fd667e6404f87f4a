// The window's lists other than the record list at the sizes a year of use
// brings, offscreen. The open record's insight list in the side panel (300,
// 600 and 800 cards): the first refresh with every card, a refresh with nothing
// changed (the workbench refreshes the panel at every change of its state,
// a key typed in the transcript included), a change of the focused card, a
// real change (a card more) and how many card widgets exist. The museum's
// sheet of unorganized records (500 and 2,000): the first showing, a
// progress update, one record fewer and how many rows exist; its merge
// picker (500, 2,000 and 20,000 keywords): the opening, a
// search typed key by key and how many buttons exist.

#include "BenchClock.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/museum/page/MuseumKeywordSheets.h"
#include "VelmoraTrovik/museum/page/MuseumUnorganizedRecordsSheet.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/workbench/RecordingLongSessionCommands.h"
#include "VelmoraTrovik/workbench/WorkbenchRecordTestSupport.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightsPanel.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"
#include "support/LongSessionOwnersFixture.h"
#include <QTimeZone>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace velmora;
using velmora::bench::loadAverage;
using Fields = LongSessionWorkbenchState::Fields;

// Sorts a copy and takes the middle: index 3 of the 7 search keys, index 2 of the 5 added cards,
// and index 10, the upper middle, of 20 refreshes. An empty list would be read past its end.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Uses the test fixture as a ready workbench. The insight panel is measured on the fixture's open
// record, the museum's sheets on lists made up here.
class ListsBench final : public test::WorkbenchRecordTest {
public:
    void TestBody() override { }

    // The museum's sheets of unorganized records and of merge targets.
    void runMuseumSheets()
    {
        // The same zone as the dates of the sources below, and declared outside the loop so that
        // it outlives each sheet given it.
        MuseumReadingDates dates(QTimeZone::utc());
        for (const int count : { 500, 2000 }) {
            MuseumUnorganizedRecordsSheet sheet(MuseumViewContext {}, clock, dates, {});
            sheet.resize(600, 700);
            sheet.show();
            // The empty sheet is shown and its events handled first, so the first figure is the
            // cost of filling it, not of opening it.
            test::drainEvents();
            MuseumUnorganizedRecordsSheet::Inputs inputs;
            for (int i = 0; i < count; ++i) {
                MuseumSource source;
                source.id = QStringLiteral("s%1").arg(i);
                source.title = QStringLiteral("会议记录 %1").arg(i);
                source.text = QStringLiteral("我们讨论了计划。").repeated(20);
                // One day further back for each record: record 0 is from 2 January 2026, record 31
                // from 2 December 2025. The last in the list is thus the oldest.
                source.date = QDateTime(QDate(2026, 1, 2), QTime(3, 0), QTimeZone::utc()).addDays(-i);
                source.isUnorganizedRawTranscript = true;
                inputs.sources.append(source);
            }
            QElapsedTimer t;
            t.start();
            sheet.setInputs(inputs);
            // Inside the timing, so that work setInputs queues counts as well as what it does
            // directly.
            QCoreApplication::processEvents();
            const double first = t.nsecsElapsed() / 1e6;
            // The sources stay the same; the count is the one difference from the inputs before.
            inputs.completedCount = 1;
            t.restart();
            sheet.setInputs(inputs);
            QCoreApplication::processEvents();
            const double progress = t.nsecsElapsed() / 1e6;
            // completedCount stays at 1, so this update differs from the last by the missing
            // record alone.
            inputs.sources.removeLast();
            t.restart();
            sheet.setInputs(inputs);
            QCoreApplication::processEvents();
            const double fewer = t.nsecsElapsed() / 1e6;
            int rows = 0;
            // Counts one named button for each row, and leaves out those that exist but are
            // hidden.
            for (const QPushButton* open :
                sheet.findChildren<QPushButton*>(QStringLiteral("museum.unorganized.open")))
                rows += open->isVisible() ? 1 : 0;
            std::printf("unorganized sheet %d records: first %.1f ms, a progress update %.1f ms, one record "
                        "fewer %.1f ms; rows shown %d\n",
                count, first, progress, fewer, rows);
        }
        // A search typed key by key, narrowing and widening again.
        const QStringList keys { QStringLiteral("关"), QStringLiteral("关键"), QStringLiteral("关键词"),
            QStringLiteral("关键词 1"), QStringLiteral("关键词 12"), QStringLiteral("关键词 1"), QString() };
        for (const int count : { 500, 2000, 20000 }) {
            QList<MuseumKeyword> keywords;
            for (int i = 0; i < count; ++i) {
                MuseumKeyword k;
                k.id = QStringLiteral("k%1").arg(i);
                // Every name starts with the first three searches, while the numbers narrow it
                // down: of 500 names, 111 start with "关键词 1" (1, 10 to 19, 100 to 199) and 11 with
                // "关键词 12" (12, 120 to 129).
                k.name = QStringLiteral("关键词 %1").arg(i);
                keywords.append(k);
            }
            QElapsedTimer t;
            t.start();
            // Constructed with the clock running, so opening includes building the picker for all
            // the keywords, unlike the sheet above, which is already shown when its timing starts.
            MuseumMergePicker picker(keywords[0], keywords, MuseumViewContext {}, clock, {});
            picker.show();
            QCoreApplication::processEvents();
            const double open = t.nsecsElapsed() / 1e6;
            std::vector<double> perKey;
            for (const QString& key : keys) {
                t.restart();
                picker.setSearchText(key);
                QCoreApplication::processEvents();
                // Paints at once, so each key's time runs up to the painted result.
                picker.repaint();
                perKey.push_back(t.nsecsElapsed() / 1e6);
            }
            // The buttons are counted whether visible or not, since the figure is how many exist;
            // the row counts elsewhere take visible ones.
            std::printf(
                "merge picker %d keywords: open %.1f ms, a search key median %.1f ms, slowest %.1f ms "
                "(goal < 16 ms); %d buttons exist\n",
                count, open, median(perKey), *std::max_element(perKey.begin(), perKey.end()),
                int(picker.findChildren<QPushButton*>().size()));
        }
    }

    int run()
    {
        std::printf("load average at start: %s\n", qPrintable(loadAverage()));
        const test::Store store
            = finishedSession(QStringLiteral("We ship on Wednesday. Tests start Monday."));
        open(store);
        // The panel reads the workspace page, with no history list over it.
        WorkbenchNavigation workspace;
        // The panel's inputs callback holds workspace by reference, so it is declared outside the
        // loop and outlives every panel.
        workspace.setPage(WorkbenchPage::workspace);
        for (const int count : { 300, 600, 800 }) {
            // A new panel for each count, over the fixture's state and view model, which keep what
            // the pass before left in them. The callback that receives an action runs it at once,
            // so nothing waits for an answer.
            LongSessionInsightsPanel panel(LongSessionInsightsPanel::Environment { state, viewModel, commands,
                *settings, clock, [] { return AppLanguage::en; },
                [this, &workspace] { return LongSessionWorkbenchInputs::read(viewModel, workspace); },
                [](bool, const std::function<void()>& action) { action(); }, [] {}, [] { return true; } });
            panel.resize(420, 800);
            panel.show();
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
                // Ends with the braces, before the clock starts, so what the end of the batch sets
                // off isn't timed as part of the first refresh.
                const LongSessionSessionModel::ChangeBatch batch(viewModel);
                LongSessionSessionOwners owners = test::owners(viewModel);
                LongSessionInsights& insightsState = owners.insights();
                insightsState.purposeAssigned(LongSessionPromptPurpose::personal);
                insightsState.roundsCompletedForFinalRun();
                // The whole list goes in as the first argument here; the cards added later go in
                // one by one as the second, with no list in the first.
                insightsState.windowCardsAccepted(items, {});
            }
            // From here to the end of the pass this hides the fixture's clock, which the panel
            // already has.
            QElapsedTimer clock;
            clock.start();
            panel.refresh();
            panel.repaint();
            const double first = clock.nsecsElapsed() / 1e6;
            // Clears what the first refresh left queued, so that the first unchanged round doesn't
            // pay for it.
            test::drainEvents();

            std::vector<double> unchanged;
            // Nothing is changed between rounds, so each one shows what a refresh costs when there
            // is nothing new to show.
            for (int i = 0; i < 20; ++i) {
                clock.restart();
                panel.refresh();
                QCoreApplication::processEvents();
                unchanged.push_back(clock.nsecsElapsed() / 1e6);
            }
            std::vector<double> focus;
            for (int i = 1; i <= 20; ++i) {
                // Set before the restart, so the refresh is timed and not the update. The values 1
                // to 20 are the numbers of existing cards, and each moves the focus.
                state.update([i](Fields& f) { f.activeInsightSeq = i; });
                clock.restart();
                panel.refresh();
                QCoreApplication::processEvents();
                focus.push_back(clock.nsecsElapsed() / 1e6);
            }
            // A real change: a card more, five times.
            std::vector<double> added;
            for (int i = 1; i <= 5; ++i) {
                LongSessionInsightItem card = items.last();
                // Continues the numbering, so no number is used twice: with 300 cards the new ones
                // are 301 to 305. The copy in items serves as the pattern for the next card.
                card.seq = count + i;
                card.point = QStringLiteral("决定 %1: the draft of the plan is due on Friday").arg(card.seq);
                items.append(card);
                // Accepted before the restart, so the figure covers the panel's refresh and the
                // events after it, not the change to the record.
                test::owners(viewModel).insights().windowCardsAccepted(std::nullopt, { card });
                clock.restart();
                panel.refresh();
                QCoreApplication::processEvents();
                added.push_back(clock.nsecsElapsed() / 1e6);
            }
            // Matches a row's own name and nothing longer, so named parts inside a row aren't
            // counted as rows.
            static const QRegularExpression row(QStringLiteral(R"(^insights\.row\.\d+$)"));
            qsizetype rows = 0;
            for (const QWidget* widget : panel.findChildren<QWidget*>(row))
                rows += widget->isVisible() ? 1 : 0;
            // The line is headed by the count at the start, but rows and builds are read after
            // five more cards came in: 305 cards in the line for 300.
            std::printf("%d cards: first refresh %.1f ms; unchanged refresh median %.1f ms, slowest %.1f ms; "
                        "focus change median %.1f ms; a card more median %.1f ms, slowest %.1f ms; card rows "
                        "shown %lld, card builds %d\n",
                count, first, median(unchanged), *std::max_element(unchanged.begin(), unchanged.end()),
                median(focus), median(added), *std::max_element(added.begin(), added.end()),
                static_cast<long long>(rows), panel.cardBuilds());
        }
        // Runs once the last panel is gone, so no insight panel is alive while the museum's lists
        // are timed.
        runMuseumSheets();
        std::printf("load average at end: %s\n", qPrintable(loadAverage()));
        return 0;
    }

    // A member, so it outlives the panels that run makes and hands it to.
    test::RecordingLongSessionCommands commands;
};

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is constructed, which is when the platform is chosen; the bench then
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ListsBench bench;
    return bench.run();
}
