// Times the capture side of the live segment writer: an hour of 48 kHz mono
// float audio in 10 ms buffers (speech and pauses, so segments are cut both
// at pauses and at the limit) is appended as fast as the loop runs, the way
// a capture thread hands its buffers over. Budgets: append() returns in
// under 0.5 ms at the 99th percentile, and every segment file is closed
// within 20 s of the first buffer. Each segment is removed as soon as it is
// handed on, so the run needs little disk.
//
// Each closed segment then becomes a record on the main thread, one at a
// time as the live road's queue takes them, and is stored through the
// store's writer into a session that already holds earlier segments, so the
// hour ends at segment 2,000. Budget: the main thread's time per segment
// (the hand-over plus taking the published transcript the write resumes it
// with) under 1 ms at the median and at the last segment, segment 2,000; the
// 99th percentile is printed too. Build in Release.
//
// Usage: velmora_live_segment_writer_bench [seconds]
//   seconds: audio to feed, default 3600.

#include "VelmoraTrovik/longsession/LongSessionSegmentWriter.h"
#include "VelmoraTrovik/longsession/LongSessionSerialTaskQueue.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/hash/UuidText.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;

constexpr double kRate = 48000;
constexpr quint32 kBufferFrames = 480; // 10 ms
constexpr double kAppendBudgetMs = 0.5;
constexpr double kClosedWithinSeconds = 20;
constexpr double kMainThreadBudgetMs = 1.0;
// The segment the hour's last one becomes.
constexpr int kLastSegmentIndex = 1999;
// Seconds of this bench's audio per segment, for the earlier segments the
// session is seeded with.
constexpr double kSecondsPerSegment = 6.03;

using Store = LongSessionTranscriptStore;

// A record as live recognition leaves it: about 60 characters of text with
// its timing, validation and revision data.
Store::SegmentRecord liveRecord(int index, const QDateTime& start)
{
    static const QStringList sentences { QStringLiteral("我们先看一下这个季度的预算，然后讨论下一步的计划。"),
        QStringLiteral("The review is next Tuesday, so please send the notes before Monday."),
        QStringLiteral("客户那边反馈说第二版的界面更清楚，但是导出还需要再快一点。"),
        QStringLiteral("OK, let's move on to the hiring plan and the budget for Q3.") };
    Store::SegmentRecord record;
    record.index = index;
    const QString text = sentences[index % sentences.size()];
    record.text = text;
    record.revisedText = text;
    record.status = LongSessionSegmentStatus::completed;
    record.queuedAt = start.addSecs(index * 6);
    record.completedAt = start.addSecs(index * 6 + 2);
    record.recognitionStartedAt = start.addSecs(index * 6 + 1);
    record.detectedLanguageIdentifier = QStringLiteral("zh");
    record.validationStatus = QStringLiteral("accepted");
    record.overlapWithPreviousMilliseconds = 1000;
    return record;
}

struct Stretch {
    double seconds;
    bool speech;
};

// One cycle of 24.1 s: a long turn that runs into the limit, shorter ones
// that end at a pause.
const std::vector<Stretch> kCycle
    = { { 6.3, true }, { 0.8, false }, { 12, true }, { 0.5, false }, { 3, true }, { 1.5, false } };

AudioPcmBuffer speechBuffer()
{
    std::vector<float> samples(kBufferFrames);
    for (quint32 i = 0; i < kBufferFrames; ++i)
        samples[i] = 0.2f * float(std::sin(2 * M_PI * 200 * double(i) / kRate));
    return AudioPcmBuffer::fromInterleavedFloats(kRate, 1, samples);
}

AudioPcmBuffer silenceBuffer()
{
    std::vector<float> samples(kBufferFrames, 0.0f);
    return AudioPcmBuffer::fromInterleavedFloats(kRate, 1, samples);
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    std::nth_element(values.begin(), values.begin() + qsizetype(at), values.end());
    return values[at];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 3600.0;
    const qint64 buffers = qint64(std::llround(seconds * 100));

    QTemporaryDir folder;
    // The session in the working folder, not a temporary folder that may
    // live in memory, so that the syncs reach a disk.
    QTemporaryDir sessions(QDir::currentPath() + QStringLiteral("/live-segment-writer-bench-XXXXXX"));
    if (!folder.isValid() || !sessions.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    GateFileManager files([] { return AppLanguage::en; });
    const LongSessionNoRecordPresentation noRecord;
    const Store::Environment environment { Clock::system(), files, noRecord };
    const Store store(sessions.filePath(UuidText::format(QUuid::createUuid())), environment);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    const int firstIndex
        = std::max(0, kLastSegmentIndex + 1 - int(std::lround(seconds / kSecondsPerSegment)));
    {
        QList<Store::SegmentRecord> earlier;
        for (int i = 0; i < firstIndex; ++i)
            earlier.append(liveRecord(i, start));
        if (!store.create(start, QStringLiteral("Work"), LongSessionAudioSource::microphone)
            || !store.upsertSegments(earlier)) {
            std::fprintf(stderr, "seeding the session failed\n");
            return 2;
        }
    }

    std::atomic<qint64> firstBufferAt { 0 };
    std::mutex lock;
    std::vector<double> closedAfter; // seconds after the first buffer
    int failedRemovals = 0;
    std::atomic<int> writeErrors { 0 };
    const auto sinceFirst = [&] {
        const qint64 now = Steady::now().time_since_epoch().count();
        return double(now - firstBufferAt.load()) * Steady::period::num / Steady::period::den;
    };

    // Main thread only.
    LongSessionStoreWriter storeWriter;
    LongSessionSerialTaskQueue queue;
    int nextIndex = firstIndex;
    std::vector<double> mainMs;
    double lastSegmentMainMs = 0;
    int storeFailures = 0;
    const auto storeSegment = [&](int index) -> QCoro::Task<> {
        const auto begin = Steady::now();
        LongSessionStoreWriter::SegmentWrite write { store, { liveRecord(index, start) }, std::nullopt, {} };
        QCoro::Task<Result<LongSessionStoreWriter::StoredSegments>> writing
            = storeWriter.upsertSegments(std::move(write));
        const auto handedOver = Steady::now();
        std::optional<Result<LongSessionStoreWriter::StoredSegments>> stored(co_await std::move(writing));
        const auto resumed = Steady::now();
        if (!*stored || (*stored)->segmentCount != index + 1) {
            ++storeFailures;
            co_return;
        }
        const PublishedTranscriptAssembler::Document shown = std::move((*stored)->published);
        stored.reset();
        storeFailures += shown.text.isEmpty() ? 1 : 0;
        const double ms = std::chrono::duration<double, std::milli>(handedOver - begin).count()
            + std::chrono::duration<double, std::milli>(Steady::now() - resumed).count();
        mainMs.push_back(ms);
        lastSegmentMainMs = ms;
    };
    const auto segmentStored
        = [&] { queue.enqueue([&, index = nextIndex++]() { return storeSegment(index); }); };

    LongSessionSegmentWriter::Configuration configuration;
    configuration.targetSeconds = 5;
    configuration.overlapSeconds = 1;
    configuration.workFolder = folder.path();
    configuration.callbacks.onSegmentReady = [&](const QString& path, std::function<void()> taken) {
        const double at = sinceFirst();
        const bool removed = QFile::remove(path);
        {
            std::lock_guard guard(lock);
            closedAfter.push_back(at);
            failedRemovals += removed ? 0 : 1;
        }
        taken();
        QMetaObject::invokeMethod(&app, segmentStored, Qt::QueuedConnection);
    };
    configuration.callbacks.onWriteError = [&](const Error&) { ++writeErrors; };

    const AudioPcmBuffer speech = speechBuffer();
    const AudioPcmBuffer silence = silenceBuffer();
    std::vector<double> appendMs;
    appendMs.reserve(size_t(buffers));
    {
        LongSessionSegmentWriter writer(std::move(configuration), files, Clock::system());
        double appendsDone = 0;
        // The capture thread feeds the writer while the main thread's event
        // loop stores the segments.
        std::thread capture([&] {
            firstBufferAt = Steady::now().time_since_epoch().count();
            qint64 fed = 0;
            while (fed < buffers) {
                for (const Stretch& stretch : kCycle) {
                    const AudioPcmBuffer& buffer = stretch.speech ? speech : silence;
                    for (int i = 0, n = int(std::lround(stretch.seconds * 100)); i < n && fed < buffers;
                         ++i, ++fed) {
                        const Steady::time_point begin = Steady::now();
                        writer.append(buffer);
                        appendMs.push_back(
                            std::chrono::duration<double, std::milli>(Steady::now() - begin).count());
                    }
                }
            }
            appendsDone = sinceFirst();
            QMetaObject::invokeMethod(
                &app, [&app] { app.quit(); }, Qt::QueuedConnection);
        });
        app.exec();
        capture.join();
        if (const std::optional<QString> last = QCoro::waitFor(writer.finish())) {
            const double at = sinceFirst();
            {
                std::lock_guard guard(lock);
                closedAfter.push_back(at);
                failedRemovals += QFile::remove(*last) ? 0 : 1;
            }
            QMetaObject::invokeMethod(&app, segmentStored, Qt::QueuedConnection);
        }
        std::printf("appended %lld buffers (%.0f s of audio) in %.2f s\n", static_cast<long long>(buffers),
            seconds, appendsDone);
    }
    // Every segment is handed on by now; after the last hand-over, wait for
    // the queue's tail.
    bool allQueued = false;
    QMetaObject::invokeMethod(
        &app, [&allQueued] { allQueued = true; }, Qt::QueuedConnection);
    while (!allQueued || (queue.tail() && !queue.tail()->isFinished()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    const double p50 = percentile(appendMs, 0.50);
    const double p99 = percentile(appendMs, 0.99);
    const double worst = appendMs.empty() ? 0 : *std::max_element(appendMs.begin(), appendMs.end());
    const double lastClosed
        = closedAfter.empty() ? 0 : *std::max_element(closedAfter.begin(), closedAfter.end());
    std::printf("append: p50 %.4f ms, p99 %.4f ms, max %.3f ms (budget p99 < %.1f ms)\n", p50, p99, worst,
        kAppendBudgetMs);
    std::printf("segments: %zu closed, the last %.2f s after the first buffer (budget %.0f s)\n",
        closedAfter.size(), lastClosed, kClosedWithinSeconds);
    const double mainP50 = percentile(mainMs, 0.50);
    const double mainP99 = percentile(mainMs, 0.99);
    std::printf("main thread per segment, segments %d-%d: p50 %.3f ms, p99 %.3f ms, at segment %d %.3f ms "
                "(budget p50 and segment %d < %.1f ms)\n",
        firstIndex, nextIndex - 1, mainP50, mainP99, nextIndex - 1, lastSegmentMainMs, kLastSegmentIndex + 1,
        kMainThreadBudgetMs);
    if (failedRemovals > 0 || writeErrors > 0 || storeFailures > 0)
        std::printf("problems: %d segments not removed, %d write errors, %d segments not stored\n",
            failedRemovals, writeErrors.load(), storeFailures);

    const bool ok = p99 < kAppendBudgetMs && lastClosed < kClosedWithinSeconds && !closedAfter.empty()
        && failedRemovals == 0 && writeErrors == 0 && storeFailures == 0 && !mainMs.empty()
        && mainP50 < kMainThreadBudgetMs && lastSegmentMainMs < kMainThreadBudgetMs;
    std::printf("%s\n", ok ? "within budget" : "OVER BUDGET");
    return ok ? 0 : 1;
}
