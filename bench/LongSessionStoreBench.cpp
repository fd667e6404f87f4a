// Times one segment update of a long session that already holds 1,999
// segments: the merge of segment 2,000 loads the manifest, rewrites and syncs
// the whole of it, rebuilds and syncs "raw.txt" and loads it once more. Each
// round replaces that segment again, so every round writes a manifest of
// 2,000 segments. Budget: under 60 ms at the median. Build in Release.
//
// Then the same update as the live road makes it, handed to the store's
// writer from the main thread's event loop: the main thread's time per
// segment is the hand-over plus taking what the write resumes it with (the
// published transcript the screen shows, assembled on the writer's thread).
// Budget: under 1 ms at the median.
//
// Then times the history over 300 finished sessions of 500 such segments:
// listing the session folders, and the first page of 20 light rows. Budget:
// the page under 1 s.
//
// Usage: velmora_long_session_store_bench [segments] [rounds]
//   segments: default 2000; rounds: default 21 (the best, the median and the
//   worst are printed).

#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/hash/UuidText.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;
using Store = LongSessionTranscriptStore;

// A segment as live recognition leaves it: about 60 characters of revised
// Chinese and English text with its timing, validation and revision data.
Store::SegmentRecord liveSegment(int index, const QDateTime& start, const QUuid& series)
{
    static const QStringList sentences { QStringLiteral("我们先看一下这个季度的预算，然后讨论下一步的计划。"),
        QStringLiteral("The review is next Tuesday, so please send the notes before Monday."),
        QStringLiteral("客户那边反馈说第二版的界面更清楚，但是导出还需要再快一点。"),
        QStringLiteral("OK, let's move on to the hiring plan and the budget for Q3.") };
    Store::SegmentRecord segment;
    segment.index = index;
    const QString text = sentences[index % sentences.size()];
    segment.text = text;
    segment.status = LongSessionSegmentStatus::completed;
    segment.audioPath = QStringLiteral("/home/user/.cache/Velmora/work/segment-%1.wav").arg(index);
    segment.queuedAt = start.addSecs(index * 6);
    segment.completedAt = start.addSecs(index * 6 + 2);
    segment.startSec = index * 6.0;
    segment.endSec = index * 6.0 + 6.5;
    segment.attempt = 1;
    segment.detectedLanguageIdentifier = QStringLiteral("zh");
    segment.validationStatus = QStringLiteral("accepted");
    segment.recognitionStartedAt = start.addSecs(index * 6 + 1);
    segment.revisedText = text;
    segment.revisionPolicyID
        = QStringLiteral("long-session-deterministic-revision-v2|term-glossary-v2|live-adjacent-overlap-v1");
    segment.revisionGlossaryDigest = QStringLiteral("9f2c4e1a7b3d5f60");
    segment.revisionEdits = QList<LongSessionTranscriptRevisionEdit> {
        { LongSessionTranscriptRevisionEdit::InputStage::audioOverlapOutput, 0, 2, text.left(2), text.left(2),
            LongSessionTranscriptRevisionEdit::Reason::audioOverlap, std::nullopt, std::nullopt }
    };
    segment.continuousSeriesID = series;
    segment.overlapWithPreviousMilliseconds = 500;
    return segment;
}

struct MainThreadTimes {
    std::vector<double> mainMs;
    std::vector<double> writeMs;
    bool failed = false;
};

// Hands segment `index` to the writer `rounds` times from the main thread
// and awaits each write as the live road does.
QCoro::Task<> handOverRounds(LongSessionStoreWriter& writer, Store store, int index, QDateTime start,
    QUuid series, int rounds, MainThreadTimes& times)
{
    for (int round = 0; round < rounds; ++round) {
        const auto begin = Steady::now();
        LongSessionStoreWriter::SegmentWrite write { store, { liveSegment(index, start, series) },
            std::nullopt, {} };
        QCoro::Task<Result<LongSessionStoreWriter::StoredSegments>> writing
            = writer.upsertSegments(std::move(write));
        const auto handedOver = Steady::now();
        std::optional<Result<LongSessionStoreWriter::StoredSegments>> stored(co_await std::move(writing));
        const auto resumed = Steady::now();
        if (!*stored || (*stored)->segmentCount != index + 1) {
            times.failed = true;
            co_return;
        }
        // The screen takes the published transcript; the rest goes here.
        const PublishedTranscriptAssembler::Document shown = std::move((*stored)->published);
        stored.reset();
        if (shown.text.isEmpty()) {
            times.failed = true;
            co_return;
        }
        const auto settled = Steady::now();
        times.mainMs.push_back(std::chrono::duration<double, std::milli>(handedOver - begin).count()
            + std::chrono::duration<double, std::milli>(settled - resumed).count());
        times.writeMs.push_back(std::chrono::duration<double, std::milli>(resumed - handedOver).count());
    }
}

// Writes the history's sessions, then lists their folders and loads the
// first page, `rounds` times. Returns whether the median page kept its budget.
bool historyBench(const QString& base, const Store::Environment& environment, int rounds)
{
    constexpr int kSessions = 300;
    constexpr int kSegments = 500;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-kSessions);
    const QUuid series = QUuid::createUuid();
    QList<Store::SegmentRecord> segments;
    for (int i = 0; i < kSegments; ++i)
        segments.append(liveSegment(i, start, series));
    for (int i = 0; i < kSessions; ++i) {
        const Store session(QDir(base).filePath(UuidText::format(QUuid::createUuid())), environment);
        const QDateTime startedAt = start.addSecs(i * 3600);
        if (!session.create(startedAt, QStringLiteral("Work"), LongSessionAudioSource::microphone)
            || !session.upsertSegments(segments)
            || !session.markTerminal(
                startedAt.addSecs(kSegments * 6), kSegments * 6.0, 0, QStringLiteral("complete"))) {
            std::fprintf(stderr, "history seeding failed\n");
            return false;
        }
    }
    std::vector<double> listing;
    std::vector<double> pages;
    for (int round = 0; round < rounds; ++round) {
        const auto begin = Steady::now();
        const QStringList directories = Store::historySessionDirectories(base, environment);
        const auto listed = Steady::now();
        const Store::HistoryPage page = Store::historyPage(directories, 0, 20, environment);
        const auto end = Steady::now();
        if (directories.size() != kSessions || page.items.size() != 20 || !page.hasMore) {
            std::fprintf(stderr, "history listing failed\n");
            return false;
        }
        listing.push_back(std::chrono::duration<double, std::milli>(listed - begin).count());
        pages.push_back(std::chrono::duration<double, std::milli>(end - listed).count());
    }
    std::sort(listing.begin(), listing.end());
    std::sort(pages.begin(), pages.end());
    const double median = pages[pages.size() / 2];
    std::printf("history of %d sessions of %d segments (%d rounds): folder listing median %.1f ms; "
                "page of 20: best %.1f ms, median %.1f ms, worst %.1f ms (budget 1000 ms median)\n",
        kSessions, kSegments, rounds, listing[listing.size() / 2], pages.front(), median, pages.back());
    return median < 1000;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int segmentCount = argc > 1 ? std::max(2, std::atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;

    // In the working folder, not a temporary folder that may live in memory,
    // so that the syncs reach a disk.
    QTemporaryDir root(QDir::currentPath() + QStringLiteral("/long-session-store-bench-XXXXXX"));
    if (!root.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    GateFileManager files([] { return AppLanguage::en; });
    const LongSessionNoRecordPresentation noRecord;
    const Store::Environment environment { Clock::system(), files, noRecord };
    const Store store(root.filePath(UuidText::format(QUuid::createUuid())), environment);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    if (!store.create(start, QStringLiteral("Work"), LongSessionAudioSource::microphone)) {
        std::fprintf(stderr, "create failed\n");
        return 1;
    }
    const QUuid series = QUuid::createUuid();
    QList<Store::SegmentRecord> earlier;
    for (int i = 0; i < segmentCount - 1; ++i)
        earlier.append(liveSegment(i, start, series));
    if (!store.upsertSegments(earlier)) {
        std::fprintf(stderr, "seeding failed\n");
        return 1;
    }

    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        const QList<Store::SegmentRecord> last { liveSegment(segmentCount - 1, start, series) };
        const auto begin = Steady::now();
        const auto merged = store.upsertSegments(last);
        const auto end = Steady::now();
        if (!merged || merged->segments.size() != segmentCount) {
            std::fprintf(stderr, "upsert failed\n");
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf(
        "upsert of segment %d (manifest %lld bytes, %d rounds): best %.1f ms, median %.1f ms, worst %.1f ms "
        "(budget 60 ms median)\n",
        segmentCount, static_cast<long long>(QFileInfo(store.manifestURL()).size()), rounds, ms.front(),
        median, ms.back());

    MainThreadTimes times;
    {
        LongSessionStoreWriter writer;
        QCoro::waitFor(handOverRounds(writer, store, segmentCount - 1, start, series, rounds, times));
    }
    if (times.failed || times.mainMs.empty()) {
        std::fprintf(stderr, "upsert through the writer failed\n");
        return 1;
    }
    std::sort(times.mainMs.begin(), times.mainMs.end());
    std::sort(times.writeMs.begin(), times.writeMs.end());
    const double mainMedian = times.mainMs[times.mainMs.size() / 2];
    std::printf(
        "main thread per segment at segment %d through the store's writer (%d rounds): best %.3f ms, "
        "median %.3f ms, worst %.3f ms (budget 1 ms median); the write on the writer's thread: median "
        "%.1f ms\n",
        segmentCount, rounds, times.mainMs.front(), mainMedian, times.mainMs.back(),
        times.writeMs[times.writeMs.size() / 2]);

    QDir(root.path()).mkdir(QStringLiteral("history"));
    const bool historyInBudget = historyBench(root.filePath(QStringLiteral("history")), environment, 5);
    return median < 60 && mainMedian < 1 && historyInBudget ? 0 : 2;
}
