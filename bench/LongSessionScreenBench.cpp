// Times the long-session screen's transcript and insight presentation over
// a three-hour live session: about 200,000 characters of mixed Chinese and
// English arriving as pieces half a second apart, each with a new partial
// line. Three figures: an append that does not lay the transcript out again
// (with the shown partial read, as the view does), an append that lays the
// whole transcript out (once every 2 seconds), and the shown cards of 300
// rolling insights right after a raw edit, when every check runs again.
// Budgets: p99 under 0.5 ms, under 30 ms and under 30 ms. Build in Release.
//
// Usage: velmora_long_session_screen_bench [characters] [edits]
//   characters: default 200000; edits: default 20.

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "support/LongSessionOwnersFixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;

const QStringList kSentences { QStringLiteral("我们先看一下这个季度的预算，然后讨论下一步的计划。"),
    QStringLiteral("The review is next Tuesday, so please send the notes before Monday."),
    QStringLiteral("客户那边反馈说第二版的界面更清楚，但是导出还需要再快一点。"),
    QStringLiteral("OK, let's move on to the hiring plan and the budget for Q3.") };

// Time that moves only when told, so the replay decides which appends fall
// inside the 2-second layout window.
class ReplayClock final : public Clock {
public:
    TimePoint monotonicNow() const override { return m_now; }
    QDateTime wallNow() const override { return QDateTime::currentDateTimeUtc(); }
    CallId callAfter(Duration, QObject*, std::function<void()>) override { return 0; }
    void cancel(CallId) override { }
    void advance(Duration by) { m_now += by; }

private:
    TimePoint m_now { std::chrono::hours(1) };
};

double milliseconds(Steady::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

void report(const char* name, const std::vector<double>& values, double budget, double p)
{
    std::printf("%-40s n=%zu p50=%.3f ms p%.0f=%.3f ms max=%.3f ms (budget %.1f ms)\n", name, values.size(),
        percentile(values, 0.5), p * 100, percentile(values, p),
        values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()), budget);
}

// 300 cards quoting 20 characters each, spread over the transcript.
QList<LongSessionInsightItem> cards(const QString& raw)
{
    const GraphemeIndex index(raw);
    QList<LongSessionInsightItem> items;
    const qsizetype step = std::max<qsizetype>(index.count() / 301, 1);
    for (qint64 seq = 1; seq <= 300; ++seq) {
        const qsizetype start = std::min(seq * step, std::max<qsizetype>(index.count() - 20, 0));
        LongSessionInsightItem item;
        item.seq = seq;
        item.point = QStringLiteral("第%1项决定").arg(seq);
        item.detail = QStringLiteral("detail %1").arg(seq);
        item.startChar = start;
        item.endChar = start + 20;
        item.sourceQuote = index.substring({ start, 20 });
        item.evidencePolicy = LongSessionInsightEvidencePolicy::localDirectV10;
        item.sourceAnchors
            = QList<LongSessionInsightSourceAnchor> { { start, start + 20, *item.sourceQuote } };
        items.append(item);
    }
    return items;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qsizetype characters = argc > 1 ? std::atoll(argv[1]) : 200000;
    const int edits = argc > 2 ? std::atoi(argv[2]) : 20;

    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")), Clock::system());
    AppSettings settings(defaults);
    ReplayClock clock;
    LongSessionViewModel::Environment environment { defaults, settings, [] { return AppLanguage::en; }, clock,
        QTimeZone::utc(), QStringLiteral("en_US_POSIX") };
    environment.copyPlainText = [](const QString&) {};
    LongSessionSessionModel screen(dir.filePath(QStringLiteral("LongSessions")), std::move(environment));
    // The window's screen over it, as the application builds them.
    const LongSessionViewModel projection(screen);
    // The owners of its state, as the tests' fixture builds them; a live
    // session bound as its start binds it.
    LongSessionSessionOwners owners = test::owners(screen);
    owners.binding().sessionShownBound(
        dir.filePath(QStringLiteral("LongSessions/live")), LongSessionSessionOrigin::live);
    // The roads' writer of the transcript.
    LongSessionTranscript& transcript = owners.transcript();
    if (!screen.advancePhase(LongSessionPhaseEvent::liveSessionStarted)) {
        std::fprintf(stderr, "the screen refused the step liveSessionStarted\n");
        return 1;
    }

    std::vector<double> plain;
    std::vector<double> reformatting;
    qsizetype shownCharacters = 0;
    for (int i = 0; screen.rawCharCount() < characters; ++i) {
        const QString piece = kSentences[i % kSentences.size()] + QString::number(i);
        const QString partial = kSentences[(i + 1) % kSentences.size()].left(12 + i % 9);
        clock.advance(std::chrono::milliseconds(500));
        const qsizetype laidOut = projection.formattedRawText().size();
        const Steady::time_point start = Steady::now();
        transcript.piecePublished(piece);
        transcript.previewHeard(partial);
        shownCharacters += screen.displayPartialText().size();
        const Steady::duration took = Steady::now() - start;
        (projection.formattedRawText().size() != laidOut ? reformatting : plain)
            .push_back(milliseconds(took));
    }
    std::printf("transcript: %lld visible characters in %zu pieces (%lld preview characters shown)\n",
        static_cast<long long>(screen.rawCharCount()), plain.size() + reformatting.size(),
        static_cast<long long>(shownCharacters));
    report("append, no layout, with shown partial", plain, 0.5, 0.99);
    report("append that lays the transcript out", reformatting, 30, 0.99);

    if (!screen.advancePhase(LongSessionPhaseEvent::recordingEndedComplete)) {
        std::fprintf(stderr, "the screen refused the step recordingEndedComplete\n");
        return 1;
    }
    owners.insights().windowCardsAccepted(std::nullopt, cards(screen.rawText()));
    std::vector<double> displayed;
    qsizetype shownCards = 0;
    for (int round = 0; round < edits; ++round) {
        // An edit that keeps every quote where it is: all 300 are checked
        // again and stay.
        transcript.textTaken(screen.rawText() + (round % 2 ? QStringLiteral(" ") : QStringLiteral("。")));
        const Steady::time_point start = Steady::now();
        shownCards = screen.insights().displayedInsightItems().size();
        displayed.push_back(milliseconds(Steady::now() - start));
    }
    std::printf("cards shown after each edit: %lld of 300\n", static_cast<long long>(shownCards));
    report("300 rolling cards after a raw edit", displayed, 30, 0.99);
    return 0;
}
