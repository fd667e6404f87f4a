/*
 * Builds two finished sessions, opens them in turn through a test fixture used as a plain object,
 * then types into the pane showing the last one. Both phases collect durations in milliseconds,
 * which are reduced to a median and a high percentile for printing. The typing phase works on the
 * editor the last open left behind, so the opens must come first.
 */
#include "MarkdownEditorRecordOpen.h"

#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include <QElapsedTimer>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;

const QStringList kSentences { QStringLiteral("我们先看一下这个季度的预算，然后讨论下一步的计划。"),
    QStringLiteral("The review is next Tuesday, so please send the notes before Monday. "),
    QStringLiteral("客户那边反馈说第二版的界面更清楚，但是导出还需要再快一点。"),
    QStringLiteral("OK, let's move on to the hiring plan and the budget for Q3. ") };

double milliseconds(Steady::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Takes a copy, so sorting leaves the caller's order alone. The index is rounded down and capped
// at the last element: for six opens, 0.5 gives index 3, the upper of the two middle values, and
// 1.0 gives 6, capped to 5, the maximum.
double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * share))];
}

// The workbench over the tests' coordinator, store and submitter in a
// private home; the bench drives it as a person would.
class RecordOpen final : public test::WorkbenchViewTest {
public:
    // GoogleTest leaves TestBody pure virtual, so this empty override lets the fixture be created
    // directly. Its runner takes no part, and run() does the work.
    void TestBody() override { }

    // A finished session of about `characters` characters in 20-second
    // segments.
    test::Store storedRecord(qsizetype characters)
    {
        test::Store store = createdStore();
        QList<LongSessionTranscriptStore::SegmentRecord> segments;
        qsizetype count = 0;
        QString text;
        for (int i = 0; count < characters; ++i) {
            text += kSentences[i % kSentences.size()];
            // The count grows only when a segment is cut, so the loop ends right after a cut and
            // no text is left over. The first segment takes seven sentences, 304 characters.
            if (text.size() > 300) {
                count += text.size();
                segments.append(test::segment(int(segments.size()), text));
                text.clear();
            }
        }
        (void)store.upsertSegments(segments);
        (void)store.markTerminal(test::utc(2026, 1, 2, 5), 7200, 14, QStringLiteral("complete"));
        return store;
    }

    // From the open call until the pane has painted the record's text.
    double open(const test::Store& store)
    {
        // Fetched before the clock starts, so that reading the item is not timed.
        const LongSessionTranscriptStore::HistoryItem item = itemOf(store);
        const Steady::time_point start = Steady::now();
        coordinator->openHistoricalSessionFromHistoryCard(item, true, true);
        // Both records hold the same text, so only the directory checks tell the new record from
        // the one shown before. The document must also pass 1,000 characters, which a very small
        // record never does.
        test::waitUntil(
            [&] {
                return viewModel.activeSessionDirectory() == store.directory() && panel().editor()
                    && panel().editorDirectory() == store.directory() && !fields().rawEditDraft.isEmpty()
                    && panel().editor()->textEdit().document()->characterCount() > 1000;
            },
            60000);
        // repaint() paints before it returns, which keeps the painting inside the measured time;
        // update() would only queue it.
        panel().editor()->textEdit().viewport()->repaint();
        return milliseconds(Steady::now() - start);
    }

    int run(qsizetype characters, int keys)
    {
        const test::Store first = storedRecord(characters);
        const test::Store second = storedRecord(characters);
        shownView();
        navigation.setPage(WorkbenchPage::workspace);
        view->resize(1200, 800);
        settle();
        // Warm: each record once.
        open(first);
        open(second);
        std::vector<double> opens;
        // Warming ended on the second record, so starting with the first makes every timed open a
        // real switch.
        for (int round = 0; round < 6; ++round)
            opens.push_back(open(round % 2 ? second : first));
        std::printf(
            "stored record: %lld characters, opened through the coordinator into the transcript pane, "
            "to first paint median %.1f ms, max %.1f ms (budget 500 ms)\n",
            static_cast<long long>(fields().rawEditDraft.size()), percentile(opens, 0.5),
            percentile(opens, 1.0));

        VelmoraFormattedTextEdit& edit = panel().editor()->textEdit();
        edit.setFocus();
        QTextCursor middle(edit.document());
        middle.setPosition(edit.document()->characterCount() / 2);
        edit.setTextCursor(middle);
        std::vector<double> typed;
        for (int i = 0; i < keys; ++i) {
            const QString letter = QString(QChar(u'a' + i % 26));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, letter);
            const Steady::time_point start = Steady::now();
            QCoreApplication::sendEvent(&edit, &press);
            // sendEvent() returns after the key is handled; work queued for the event loop runs
            // below, outside the measured time.
            typed.push_back(milliseconds(Steady::now() - start));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, letter);
            QCoreApplication::sendEvent(&edit, &release);
            QCoreApplication::processEvents();
        }
        std::printf("stored record typing: %d keys into the pane, key to draft median %.2f ms, p99 %.2f ms "
                    "(budget 16 ms)\n",
            keys, percentile(typed, 0.5), percentile(typed, 0.99));
        // The budgets are only printed: slow results still return 0.
        return 0;
    }
};

} // namespace

int runStoredRecordOpenBench(qsizetype characters, int keys)
{
    RecordOpen bench;
    return bench.run(characters, keys);
}
