#pragma once

#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace velmora::ParallelIndices {

// The processors this process may run on: Qt's count, which reads the
// process's affinity (a container's or a `taskset` share), not the
// machine's; at least one.
inline int processorCount()
{
    return std::max(1, QThread::idealThreadCount());
}

// At most this many threads for one run, and never more than the process
// may run on.
inline int threadCount(qsizetype count, int most = 4)
{
    return static_cast<int>(std::clamp<qsizetype>(count, 1, std::min(most, processorCount())));
}

// Runs work(i) once for every i in [0, count) on `threads` threads, the
// calling one among them, and returns when all are done. Each thread first
// makes its own worker with makeWorker() (for state that belongs to one
// thread, such as a tagger); a worker may touch only what belongs to its
// index, so that the result is the same whatever the threads and their order.
// No exception may leave a worker.
template <typename MakeWorker> void run(qsizetype count, int threads, MakeWorker makeWorker)
{
    if (count <= 0)
        return;
    std::atomic<qsizetype> next { 0 };
    const auto drain = [&] {
        auto work = makeWorker();
        for (qsizetype i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            work(i);
    };
    std::vector<std::thread> helpers;
    const int extra = std::clamp<int>(threads, 1, static_cast<int>(std::min<qsizetype>(count, 64))) - 1;
    helpers.reserve(static_cast<std::size_t>(extra));
    for (int t = 0; t < extra; ++t)
        helpers.emplace_back(drain);
    drain();
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace velmora::ParallelIndices
