// Times the capture side of the live segment writer: an hour of 48 kHz mono
// float audio in 10 ms buffers (speech and pauses, so segments are cut both
// at pauses and at the limit) is appended as fast as the loop runs, the way
// a capture thread hands its buffers over. Budgets: append() returns in
// under 0.5 ms at the 99th percentile, and every segment file is closed
// within 20 s of the first buffer. Each segment is removed as soon as it is
// handed on, so the run needs little disk. Build in Release.
//
// Usage: velmora_live_segment_writer_bench [seconds]
//   seconds: audio to feed, default 3600.

#include "VelmoraTrovik/longsession/LongSessionSegmentWriter.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "VelmoraBase/core/Clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;

constexpr double kRate = 48000;
constexpr quint32 kBufferFrames = 480; // 10 ms
constexpr double kAppendBudgetMs = 0.5;
constexpr double kClosedWithinSeconds = 20;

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
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    GateFileManager files([] { return AppLanguage::en; });

    std::atomic<qint64> firstBufferAt { 0 };
    std::mutex lock;
    std::vector<double> closedAfter; // seconds after the first buffer
    int failedRemovals = 0;
    std::atomic<int> writeErrors { 0 };
    const auto sinceFirst = [&] {
        const qint64 now = Steady::now().time_since_epoch().count();
        return double(now - firstBufferAt.load()) * Steady::period::num / Steady::period::den;
    };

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
    };
    configuration.callbacks.onWriteError = [&](const Error&) { ++writeErrors; };

    const AudioPcmBuffer speech = speechBuffer();
    const AudioPcmBuffer silence = silenceBuffer();
    std::vector<double> appendMs;
    appendMs.reserve(size_t(buffers));
    {
        LongSessionSegmentWriter writer(std::move(configuration), files, Clock::system());
        firstBufferAt = Steady::now().time_since_epoch().count();
        qint64 fed = 0;
        while (fed < buffers) {
            for (const Stretch& stretch : kCycle) {
                const AudioPcmBuffer& buffer = stretch.speech ? speech : silence;
                for (int i = 0, n = int(std::lround(stretch.seconds * 100)); i < n && fed < buffers;
                     ++i, ++fed) {
                    const Steady::time_point start = Steady::now();
                    writer.append(buffer);
                    appendMs.push_back(
                        std::chrono::duration<double, std::milli>(Steady::now() - start).count());
                }
            }
        }
        const double appendsDone = sinceFirst();
        if (const std::optional<QString> last = writer.finish()) {
            const double at = sinceFirst();
            std::lock_guard guard(lock);
            closedAfter.push_back(at);
            failedRemovals += QFile::remove(*last) ? 0 : 1;
        }
        std::printf("appended %lld buffers (%.0f s of audio) in %.2f s\n", static_cast<long long>(buffers),
            seconds, appendsDone);
    }

    const double p50 = percentile(appendMs, 0.50);
    const double p99 = percentile(appendMs, 0.99);
    const double worst = appendMs.empty() ? 0 : *std::max_element(appendMs.begin(), appendMs.end());
    const double lastClosed
        = closedAfter.empty() ? 0 : *std::max_element(closedAfter.begin(), closedAfter.end());
    std::printf("append: p50 %.4f ms, p99 %.4f ms, max %.3f ms (budget p99 < %.1f ms)\n", p50, p99, worst,
        kAppendBudgetMs);
    std::printf("segments: %zu closed, the last %.2f s after the first buffer (budget %.0f s)\n",
        closedAfter.size(), lastClosed, kClosedWithinSeconds);
    if (failedRemovals > 0 || writeErrors > 0)
        std::printf(
            "problems: %d segments not removed, %d write errors\n", failedRemovals, writeErrors.load());

    const bool ok = p99 < kAppendBudgetMs && lastClosed < kClosedWithinSeconds && !closedAfter.empty()
        && failedRemovals == 0 && writeErrors == 0;
    std::printf("%s\n", ok ? "within budget" : "OVER BUDGET");
    return ok ? 0 : 1;
}
