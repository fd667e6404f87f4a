// Times the personal summary road of a two-hour personal recording, the
// model calls answered at once: 480 organised cards (a card every 15 s, 12
// topics) summarised with the local profile (leaf batches and reduction
// rounds) and with the cloud profile (the whole-card tree, its call cache
// and split records, then a second execution served from the cache).
// Measured: the process CPU time of the whole road besides the model calls,
// the peak resident memory rise, and the longest gap between 10 ms ticks
// of the main thread's event loop while the road runs. Budget: under 2 s of
// CPU, under 64 MiB of peak rise, no gap over 100 ms. Build in Release.
//
// Usage: velmora_post_meeting_analysis_bench [cards]
//   cards: default 480.

#include "PeakMemory.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSummaryRounds.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using namespace velmora;
namespace PMA = PostMeetingAnalysis;
using Stages = LongSessionPostMeetingAnalysisStages;

QList<LongSessionMeetingCandidate> cards(int count)
{
    QList<LongSessionMeetingCandidate> out;
    for (int i = 0; i < count; ++i) {
        LongSessionMeetingCandidate card;
        card.id = QStringLiteral("W%1-C%2")
                      .arg(i / 8 + 1, 4, 10, QLatin1Char('0'))
                      .arg(i % 8 + 1, 4, 10, QLatin1Char('0'));
        card.title = QStringLiteral("第%1个观点：先把登录修好再发布 release %1").arg(i);
        card.details = { { QStringLiteral("等测试通过再发布第一版，预算控制在三万以内，下周二之前给出结论。"),
            { card.id } } };
        card.sourceIDs = { card.id };
        const int topic = i * 12 / count;
        card.personalPlacement = PersonalInsightPlacement(card.id, QStringLiteral("T%1").arg(topic + 1),
            QStringLiteral("主题%1").arg(topic + 1), topic < 3, PersonalInsightPlacement::Role::point);
        out.append(card);
    }
    return out;
}

// One answer without a model, after one turn of the event loop as a reply
// from a server would come.
QCoro::Task<Result<LongSessionPostMeetingAnalysis::CallResult>> answered(QString input)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    LongSessionPostMeetingAnalysis::CallResult result;
    const QString text = QStringLiteral("这一部分的要点是先修登录，再发布第一版，预算和时间都有明确的边界。")
        + QString::number(input.size());
    result.output = QString::fromUtf8(
        QJsonDocument(QJsonObject { { QStringLiteral("summary"), text } }).toJson(QJsonDocument::Compact));
    co_return result;
}

Stages stages(int& callCount)
{
    Stages s;
    s.performCall = [&callCount](Stages::CallRequest request, LongSessionAnalysisRun&,
                        const LongSessionAnalysisStageContext&) {
        ++callCount;
        return answered(std::move(request.input));
    };
    s.validatePersonalRecordContext
        = [](const LongSessionAnalysisRun&, const QString&) -> Result<void> { return {}; };
    s.personalRuntimeIdentity
        = [](const AppSettings&, const std::optional<QString>&, const QString&) { return QString(64, u'a'); };
    s.personalSourceFrameContext = [](const LongSessionAnalysisRun&) { return QString(); };
    return s;
}

struct Figures {
    double cpuSeconds = 0;
    qint64 longestGapMs = 0;
    int calls = 0;
};

Figures road(const QList<LongSessionMeetingCandidate>& input, bool cloud, const QString& directory,
    const AppSettings& settings)
{
    Figures figures;
    const Stages s = stages(figures.calls);
    LongSessionAnalysisRunTable table([] { return AppLanguage::en; });
    const LongSessionAnalysisRepository repository(table, directory);
    LongSessionAnalysisRun run;
    run.id = QUuid::createUuid();
    run.startedAt = run.updatedAt = QDateTime::currentDateTimeUtc();
    run.providerGroup = cloud ? QStringLiteral("cloud") : QStringLiteral("local:qwen3:8b");
    if (cloud)
        run.personalRecoveryIdentity = QString(64, u'7');
    if (!repository.createRun(run))
        std::exit(1);
    PostMeetingCapabilityProfile profile;
    profile.mergeInputCharacterLimit = cloud ? 24000 : 6000;
    profile.mergeOutputTokens = cloud ? 4096 : 2560;
    const std::optional<QString> hint = QStringLiteral("zh");
    const std::shared_ptr<StructurePipeline> pipeline;
    const LongSessionAnalysisStageContext context { repository, settings, hint, pipeline, directory, {} };

    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout,
        [&] { figures.longestGapMs = std::max(figures.longestGapMs, sinceTick.restart()); });
    ticker.start();
    const std::clock_t started = std::clock();
    for (int execution = 0; execution < (cloud ? 2 : 1); ++execution) {
        const Result<QString> summary
            = QCoro::waitFor(PMA::generatePersonalSummary(s, input, profile, run, context));
        if (!summary) {
            std::fprintf(
                stderr, "summary failed: %s\n", qPrintable(summary.error().message(AppLanguage::en)));
            std::exit(1);
        }
    }
    figures.cpuSeconds = double(std::clock() - started) / CLOCKS_PER_SEC;
    ticker.stop();
    figures.longestGapMs = std::max(figures.longestGapMs, sinceTick.elapsed());
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 480;
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")), Clock::system());
    AppSettings settings(defaults);
    const QList<LongSessionMeetingCandidate> input = cards(count);
    const double before = bench::peakMemoryMiB();
    bool ok = true;
    for (const bool cloud : { false, true }) {
        const Figures figures = road(input, cloud, dir.filePath(QStringLiteral("session")), settings);
        std::printf(
            "%s profile, %d cards: %d calls, CPU %.3f s (budget 2 s), longest main-thread gap %lld ms "
            "(budget 100 ms)\n",
            cloud ? "cloud" : "local", count, figures.calls, figures.cpuSeconds,
            static_cast<long long>(figures.longestGapMs));
        ok = ok && figures.cpuSeconds < 2 && figures.longestGapMs <= 100;
    }
    const double rise = bench::peakMemoryMiB() - before;
    std::printf("peak resident rise %.1f MiB (budget 64 MiB)\n", rise);
    return ok && rise < 64 ? 0 : 1;
}
