#include "VelmoraBase/concurrency/WorkSlice.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// A coroutine that keeps handing its thread a turn holds no timer back: one
// that is due runs before the coroutine goes on, on every turn, not on every
// other one (the glib event loop runs its timers at a lower priority right
// after it ran them, until posted events ran once).
TEST(WorkSlice, EveryTurnRunsTheTimersThatAreDueFirst)
{
    using Steady = std::chrono::steady_clock;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    int ticks = 0;
    Steady::time_point lastTick = Steady::now();
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        lastTick = Steady::now();
    });
    timer.start(1ms);
    auto turns = [](const int& ticks, const Steady::time_point& lastTick) -> QCoro::Task<std::vector<int>> {
        std::vector<int> ticksDuringTurn;
        WorkSlice slice;
        for (int i = 0; i < 20; ++i) {
            // Work until the timer is due, however slowly the machine runs.
            while (Steady::now() < lastTick + 2ms) { }
            const int before = ticks;
            auto turn = slice.turn();
            co_await std::move(turn);
            ticksDuringTurn.push_back(ticks - before);
        }
        co_return ticksDuringTurn;
    };
    const std::vector<int> ticksDuringTurn = QCoro::waitFor(turns(ticks, lastTick));
    ASSERT_EQ(ticksDuringTurn.size(), 20U);
    for (std::size_t i = 0; i < ticksDuringTurn.size(); ++i)
        EXPECT_GE(ticksDuringTurn[i], 1) << "turn " << i;
}

} // namespace
