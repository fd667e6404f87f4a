// Resident memory of a two-hour live session with the workbench window
// shown and the strip's recorder ticking: the tests' coordinator in a
// private home, the scripted microphone speaking one second at a time with
// the clock moving along, scripted recognition. Prints the resident size
// at 0, 10, 60 and 120 minutes and the growth of the first and the last hour.
//
// Usage: velmora_workbench_live_memory_bench [minutes] [--realistic]
// --realistic: each segment is recognised as the lines of the insight tests'
// meeting (Chinese with English terms) that fill 18 characters per second
// of the segment, about 130,000 characters in two hours, as a person speaks;
// without it each segment is a short word.

#include "PeakMemory.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/longsessionflow/LongSessionLiveCaptureFixture.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/kit/LongSessionTitlebarRecorder.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

using namespace velmora;

class LiveMemory final : public test::LiveCaptureTest {
public:
    void TestBody() override { }

    int run(int minutes, bool realistic)
    {
        if (realistic && !useMeetingSpeech())
            return 1;
        WorkbenchNavigation navigation;
        navigation.setPage(WorkbenchPage::workspace);
        LongSessionWorkbenchView::Dependencies d { .language = [] { return AppLanguage::en; } };
        d.settings = settings.get();
        d.screen = &viewModel.screen();
        d.navigation = &navigation;
        LongSessionWorkbenchView window(std::move(d));
        window.resize(1200, 800);
        window.show();
        LongSessionWorkbenchState state;
        LongSessionTitlebarRecorder recorder(LongSessionTitlebarRecorder::Environment { state, viewModel,
            *coordinator, clock, [] { return AppLanguage::en; },
            [this, &navigation] { return LongSessionWorkbenchInputs::read(viewModel, navigation); },
            [] { return false; } });
        recorder.resize(640, 40);
        recorder.show();

        startRecording();
        const double at0 = bench::residentMiB();
        double at10 = 0;
        double at60 = 0;
        double at120 = 0;
        for (int minute = 1; minute <= minutes; ++minute) {
            speakFor(60);
            if (minute == 10)
                at10 = bench::residentMiB();
            if (minute == 60)
                at60 = bench::residentMiB();
            if (minute == 120)
                at120 = bench::residentMiB();
        }
        std::printf("ticking timeline: %s\n", recorder.timeline()->isActive() ? "yes" : "no");
        QCoro::waitFor(coordinator->stopLive());
        const qsizetype segments = loaded(sessionStore()).segments.size();
        std::printf("segments stored: %lld\n", static_cast<long long>(segments));
        std::printf("transcript: %lld characters\n", static_cast<long long>(viewModel.rawText().size()));
        std::printf("resident MiB at 0 min: %.1f, 10 min: %.1f, 60 min: %.1f, 120 min: %.1f\n", at0, at10,
            at60, at120);
        std::printf(
            "growth 10->120 min: %.1f MiB (goal < %d); first hour: %.1f, last hour: %.1f (goal: less)\n",
            at120 - at10, realistic ? 15 : 24, at60 - at0, at120 - at60);
        return 0;
    }

private:
    // Segments recognised as the meeting's lines, in turn, as many as fill
    // the time since the last segment at 18 characters a second.
    bool useMeetingSpeech()
    {
        QFile file(QStringLiteral(VELMORA_INSIGHT_FIXTURES "/product-sync-meeting.txt"));
        if (!file.open(QIODevice::ReadOnly)) {
            std::printf("cannot read %s\n", qPrintable(file.fileName()));
            return false;
        }
        m_lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        m_lastSegmentAt = clock.monotonicNow();
        outcomeFor = [this](int) {
            const double seconds
                = std::chrono::duration<double>(clock.monotonicNow() - m_lastSegmentAt).count();
            m_lastSegmentAt = clock.monotonicNow();
            QString text;
            while (text.size() < qsizetype(seconds * 18))
                text += m_lines[m_nextLine++ % m_lines.size()];
            return Outcome::text(text);
        };
        return true;
    }

    QStringList m_lines;
    qsizetype m_nextLine = 0;
    Clock::TimePoint m_lastSegmentAt;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int minutes = 120;
    bool realistic = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--realistic")
            realistic = true;
        else
            minutes = std::atoi(argv[i]);
    }
    LiveMemory bench;
    return bench.run(minutes, realistic);
}
