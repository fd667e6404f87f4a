// The end of a two-hour live session, in two parts.
//
// Below the window, as the drain runs it on the main thread's event loop:
// the last batch of segments is awaited on the store's writer, the session
// of 2,000 segments is measured and closed in one job there, handed to the
// records submission's awaited hand-off (the record content made from the
// store on its own queue) and published into a local records root. A 1 ms
// timer on the main thread measures the longest gap between its turns from
// the stop until the record is on disk. What the coordinator does on the
// main thread besides (the screen's updates) is not part of this road.
//
// With the window (built with the tests' helpers): a live session of 2,000
// segments over the tests' coordinator and the real workbench window, the
// longest main-thread gap at the page transitions, the stop until the
// record is on disk, an open, the window's close, a discard and a delete
// (FinishedRecordStallWindow.cpp).
//
// Goal everywhere: no gap over 50 ms. Build in Release.
//
// Usage: velmora_finished_record_stall_bench [segments] [rounds] [--continued]
//   segments: default 2000; rounds of the part below the window: default 5
//   (the worst gap of each round and the worst of all are printed);
//   --continued: the window's session is a stored one continued live for
//   its last 8 segments, instead of a new one recording all of them live.

#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSessionEnd.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/hash/UuidText.h"

#if VELMORA_STALL_BENCH_WINDOW
#include "FinishedRecordStallWindow.h"

#include <QApplication>
#endif
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;
using Store = LongSessionTranscriptStore;
namespace Archive = LongSessionRecordArchive;

Store::SegmentRecord liveSegment(int index, const QDateTime& start)
{
    static const QStringList sentences { QStringLiteral("我们先看一下这个季度的预算，然后讨论下一步的计划。"),
        QStringLiteral("The review is next Tuesday, so please send the notes before Monday."),
        QStringLiteral("客户那边反馈说第二版的界面更清楚，但是导出还需要再快一点。"),
        QStringLiteral("OK, let's move on to the hiring plan and the budget for Q3.") };
    Store::SegmentRecord segment;
    segment.index = index;
    segment.text = sentences[index % sentences.size()];
    segment.revisedText = segment.text;
    segment.status = LongSessionSegmentStatus::completed;
    segment.queuedAt = start.addSecs(index * 6);
    segment.completedAt = start.addSecs(index * 6 + 2);
    segment.startSec = index * 6.0;
    segment.endSec = index * 6.0 + 6.5;
    segment.attempt = 1;
    segment.validationStatus = QStringLiteral("accepted");
    return segment;
}

struct Round {
    double worstGapMs = 0;
    double totalMs = 0;
    bool failed = false;
};

// The main thread's share of the road: three awaited hand-offs, then a wait
// (off the main thread) until the submission has written the record.
QCoro::Task<> finishSession(LongSessionStoreWriter& writer, LongRecordSubmitter& submitter, Store store,
    QList<Store::SegmentRecord> lastBatch, Round& round, bool& done)
{
    // Named, as the drain has it: nothing awaited refers to a temporary.
    QCoro::Task<Result<LongSessionStoreWriter::StoredSegments>> writing = writer.upsertSegments(
        LongSessionStoreWriter::SegmentWrite { store, std::move(lastBatch), std::nullopt, {} });
    const Result<LongSessionStoreWriter::StoredSegments> flushed = co_await std::move(writing);
    if (!flushed) {
        round.failed = true;
        done = true;
        co_return;
    }
    auto decide = [](const std::optional<Store::Manifest>& manifest)
        -> std::optional<LongSessionStoreWriter::TerminalWrite> {
        if (!manifest)
            return std::nullopt;
        return LongSessionStoreWriter::TerminalWrite { QDateTime::currentDateTimeUtc(), 12000.0,
            manifest->rawCharacterCount, QStringLiteral("complete") };
    };
    const LongSessionStoreWriter::SessionEnd end = co_await writer.endSession(store, std::move(decide));
    if (!end.closed) {
        round.failed = true;
        done = true;
        co_return;
    }
    LongRecordSubmitter::SessionHandOff handOff { .sessionDirectory = store.directory(),
        .boundary = LongRecordSubmitter::Boundary::sourceFinalized,
        .language = LongSessionRecordLanguage(AppLanguage::en),
        .preferredLanguages = QStringList { QStringLiteral("en-US") } };
    const auto queued = co_await submitter.enqueueSessionAsync(std::move(handOff));
    if (!queued || !*queued) {
        round.failed = true;
        done = true;
        co_return;
    }
    // The publication runs on the submitter's drain; a helper thread waits
    // for it so that the main thread keeps turning.
    std::thread waiter([&submitter, &done] {
        submitter.waitUntilIdle();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&done] { done = true; }, Qt::QueuedConnection);
    });
    waiter.detach();
}

} // namespace

int main(int argc, char** argv)
{
#if VELMORA_STALL_BENCH_WINDOW
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QStringList arguments = app.arguments().mid(1);
    [[maybe_unused]] const bool allLive = arguments.removeAll(QStringLiteral("--continued")) == 0;
    const int segmentCount = arguments.size() > 0 ? std::max(1, arguments[0].toInt()) : 2000;
    const int rounds = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : 5;

    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/finished-record-stall-bench-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString base = folder.filePath(QStringLiteral("LongSessions"));
    const QString root = folder.filePath(QStringLiteral("Records"));
    if (!QDir().mkpath(base) || !QDir().mkpath(root)) {
        std::fprintf(stderr, "setup failed\n");
        return 1;
    }
    GateFileManager files([] { return AppLanguage::en; });
    const LongSessionNoRecordPresentation noRecord;
    const Store::Environment environment { Clock::system(), files, noRecord };
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")), Clock::system());
    if (!defaults.set(RecordsSyncConfiguration::localRootKey, root)) {
        std::fprintf(stderr, "setup failed\n");
        return 1;
    }
    const CloudDrive drive {};
    const Archive::FolderOperationEnvironment records { { defaults, drive }, files, environment, base,
        folder.filePath(QStringLiteral("recovery")),
        [](const QString&) -> std::expected<bool, FileError> { return true; }, {} };
    LongRecordSubmitter submitter(
        { folder.filePath(QStringLiteral("Records Submit/Long")), Clock::system(), records, std::nullopt });
    LongSessionStoreWriter writer;

    double worst = 0;
    bool failed = false;
    for (int r = 0; r < rounds; ++r) {
        const Store store(base + u'/' + UuidText::format(QUuid::createUuid()), environment);
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-12000);
        // The drain stores the last few segments of the queue itself.
        const int lastBatchSize = std::min(segmentCount, 8);
        QList<Store::SegmentRecord> segments;
        for (int i = 0; i < segmentCount - lastBatchSize; ++i)
            segments.append(liveSegment(i, start));
        QList<Store::SegmentRecord> lastBatch;
        for (int i = segmentCount - lastBatchSize; i < segmentCount; ++i)
            lastBatch.append(liveSegment(i, start));
        if (!store.create(start, std::nullopt, LongSessionAudioSource::microphone)
            || (!segments.isEmpty() && !store.upsertSegments(segments))) {
            std::fprintf(stderr, "seeding failed\n");
            return 1;
        }

        Round round;
        bool done = false;
        Steady::time_point last = Steady::now();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const Steady::time_point now = Steady::now();
            round.worstGapMs
                = std::max(round.worstGapMs, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        tick.start(1);
        const Steady::time_point began = Steady::now();
        last = began;
        (void)finishSession(writer, submitter, store, std::move(lastBatch), round, done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        round.totalMs = std::chrono::duration<double, std::milli>(Steady::now() - began).count();
        tick.stop();
        const auto state = Archive::loadState(store.directory());
        if (round.failed || !state || !QFileInfo::exists(state->filePath)) {
            std::fprintf(stderr, "round %d: no record was written\n", r + 1);
            failed = true;
            continue;
        }
        std::printf("round %d: stop to record on disk %.1f ms, longest main-thread gap %.1f ms\n", r + 1,
            round.totalMs, round.worstGapMs);
        worst = std::max(worst, round.worstGapMs);
    }
    std::printf(
        "%d segments below the window: longest main-thread gap %.1f ms from the stop until the record "
        "is on disk, goal: none over 50 ms: %s\n",
        segmentCount, worst, worst <= 50.0 ? "meets" : "misses");
    int outcome = failed ? 1 : worst <= 50.0 ? 0 : 2;
#if VELMORA_STALL_BENCH_WINDOW
    std::printf("with the window:\n");
    std::fflush(stdout);
    const int window = runFinishedRecordWindowStalls(segmentCount, allLive);
    // A failure wins over a miss.
    outcome = outcome == 1 || window == 1 ? 1 : std::max(outcome, window);
#endif
    return outcome;
}
