// Times the main-thread work of one rolling insight step on a long
// transcript: 200,000 characters of mixed Chinese and English, then a
// 1,500-character append. One round counts the transcript again (the kept
// index extended by the appended text), chooses the window and its
// background, digests the covered prefix for the step's context, checks
// that context as a result arriving after one more segment would (the
// index extended again, the prefix compared), and numbers and merges
// two new cards into the cards published so far. The model call itself is
// not on the main thread and is not timed. Budget: p90 under 8 ms (half a
// 60 Hz frame). Build in Release.
//
// Usage: velmora_rolling_insight_step_bench [characters] [rounds]
//   characters: default 200000; rounds: default 200.

#include "VelmoraTrovik/sessions/insights/InsightMerging.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingWindow.h"

#include "VelmoraBase/text/Graphemes.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace velmora;
using namespace velmora::LongSessionInsightService;
using Steady = std::chrono::steady_clock;

const QStringList kSentences { QStringLiteral("我们先看一下这个季度的预算，然后讨论下一步的计划。"),
    QStringLiteral("The review is next Tuesday, so please send the notes before Monday. "),
    QStringLiteral("客户那边反馈说第二版的界面更清楚，但是导出还需要再快一点。"),
    QStringLiteral("OK, let's move on to the hiring plan and the budget for Q3. ") };

// Sentences from `from` on until the text holds `characters` characters.
QString transcript(qsizetype characters, int& from)
{
    QString text;
    qsizetype count = 0;
    while (count < characters) {
        const QString& sentence = kSentences[from % kSentences.size()];
        const QString numbered = sentence + QString::number(from++) + u' ';
        text += numbered;
        count += Graphemes::count(numbered);
    }
    return text;
}

LongSessionInsightItem card(qint64 seq, const GraphemeIndex& raw, qsizetype start)
{
    LongSessionInsightItem item;
    item.seq = seq;
    item.point = QStringLiteral("第%1项决定").arg(seq);
    item.detail = QStringLiteral("detail %1").arg(seq);
    item.startChar = start;
    item.endChar = start + 20;
    item.sourceQuote = raw.substring({ start, 20 });
    item.evidencePolicy = LongSessionInsightEvidencePolicy::localDirectV10;
    item.sourceAnchors = QList<LongSessionInsightSourceAnchor> { { start, start + 20, *item.sourceQuote } };
    return item;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qsizetype characters = argc > 1 ? std::atoll(argv[1]) : 200000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;

    int next = 0;
    const QString base = transcript(characters, next);
    std::vector<double> total, indexing, window, digest, check, merge;
    for (int round = 0; round < rounds; ++round) {
        int from = next + round * 100;
        const QString appended = base + transcript(1500, from);

        // The state before the append: the kept index and the cards so far.
        RollingTranscriptIndex kept;
        const GraphemeIndex& before = kept.of(base);
        const qsizetype digested = before.count();
        QList<LongSessionInsightItem> published;
        for (qsizetype start = 0, seq = 1; start + 1500 <= digested; start += 1500, ++seq)
            published.append(card(seq, before, start));

        const auto t0 = Steady::now();
        const GraphemeIndex& raw = kept.of(appended);
        const auto t1 = Steady::now();
        const std::optional<RollingWindowBounds> bounds = rollingWindowFrom(raw, digested);
        if (!bounds)
            return 1;
        const std::optional<QString> windowText = rawTextSlice(raw, bounds->start, bounds->end);
        const std::optional<GraphemeIndex::Range> background
            = rollingBackgroundRange(bounds->start, bounds->end - bounds->start);
        const std::optional<QString> backgroundText
            = background ? rawTextSlice(raw, background->start, background->end()) : std::nullopt;
        const auto t2 = Steady::now();
        const std::optional<QString> prefixDigest = rawPrefixDigest(raw, bounds->end);
        const auto t3 = Steady::now();
        // The context keeps the transcript it was made on; when the answer
        // comes, another segment has been appended, and the covered prefix
        // is compared with the transcript of that moment.
        const QString snapshot = raw.text();
        const qsizetype covered = raw.utf16Offset(bounds->end);
        const QString later = snapshot + kSentences[0];
        const GraphemeIndex& now = kept.of(later);
        const bool current = rawPrefixEquals(now, bounds->end, QStringView(snapshot).first(covered));
        const auto t4 = Steady::now();
        const QList<LongSessionInsightItem> incoming { card(0, now, bounds->start),
            card(0, now, bounds->start + 40) };
        const ExactLocalMeetingMerge merged = mergedExactLocalMeetingItems(published, incoming);
        const AcceptedInsightItems numbered = numberedAfterPublished(merged.published, merged.accepted);
        const auto t5 = Steady::now();
        if (!windowText || !prefixDigest || !current || numbered.accepted.isEmpty()
            || (background && !backgroundText))
            return 1;

        const auto ms
            = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
        indexing.push_back(ms(t0, t1));
        window.push_back(ms(t1, t2));
        digest.push_back(ms(t2, t3));
        check.push_back(ms(t3, t4));
        merge.push_back(ms(t4, t5));
        total.push_back(ms(t0, t5));
    }

    std::printf("rolling insight step on %lld characters + 1500 appended, %d rounds\n",
        static_cast<long long>(characters), rounds);
    const auto line = [](const char* name, const std::vector<double>& values) {
        std::printf("  %-10s p50 %7.3f ms  p90 %7.3f ms  max %7.3f ms\n", name, percentile(values, 0.5),
            percentile(values, 0.9), *std::max_element(values.begin(), values.end()));
    };
    line("index", indexing);
    line("window", window);
    line("digest", digest);
    line("check", check);
    line("merge", merge);
    line("total", total);
    const bool withinBudget = percentile(total, 0.9) < 8.0;
    std::printf("budget p90 < 8 ms: %s\n", withinBudget ? "met" : "MISSED");
    return withinBudget ? 0 : 2;
}
