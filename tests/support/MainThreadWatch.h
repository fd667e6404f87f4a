#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

namespace velmora::test {

// Watches the calling thread's event loop while a test drives work on it:
// the longest stretch of processor time the thread spent between two turns
// of its loop (work that blocks it, not time it waited to be scheduled), the
// longest gap on the wall clock between two turns (what a user sees: a wait
// on a lock or a blocking read counts too, and so does a wait for a core),
// and the highest resident size of the process seen at those turns, over
// what it was when the watch started.
//
// Behaviour tests assert the resident growth only. Both times grow on a
// loaded machine, the processor time too (a reader that falls behind takes
// more of the answer in one turn, and the faults of fresh pages cost more
// when memory is contended), so they are the benches' figures, never a
// test's budget.
//
// With VELMORA_MAIN_THREAD_WATCH_REPORT set, each watch prints these as it
// goes, on one line of standard error under the running test's name, for
// the benches that read them off the tests (bench/hostile-answer-stalls.sh),
// with when the longest wall-clock gap ended on the monotonic clock, to find
// it in a trace (perf record -k mono).
class MainThreadWatch {
public:
    MainThreadWatch();
    ~MainThreadWatch();

    MainThreadWatch(const MainThreadWatch&) = delete;
    MainThreadWatch& operator=(const MainThreadWatch&) = delete;

    // Each reads the loop once more first.
    std::chrono::milliseconds longestBlock();
    std::chrono::milliseconds longestWallGap();
    qint64 residentGrowth(); // bytes

private:
    void tick();

    std::unique_ptr<QTimer> m_timer;
    qint64 m_startResident = 0;
    qint64 m_peakResident = 0;
    std::chrono::nanoseconds m_lastCpu {};
    std::chrono::nanoseconds m_longest {};
    std::chrono::steady_clock::time_point m_lastTurn;
    std::chrono::nanoseconds m_longestGap {};
    std::chrono::steady_clock::time_point m_longestGapEnd;
};

// The process's resident size now, in bytes.
qint64 residentBytes();

} // namespace velmora::test
