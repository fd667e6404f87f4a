/*
 * Checks the timer that drives animation frames: how long a frame lasts and when the timer runs.
 * The interval comes from the screen's refresh rate or is passed in. Running takes an active
 * clock, a visible view and motion that is not reduced, and the test changes these one at a time.
 * A fake clock is stepped by hand, so frames can be counted exactly.
 */
#include "VelmoraTrovik/designkit/VLFrameClock.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"

#include "support/FakeClock.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(VLFrameClockTest, FrameIntervalFollowsTheRefreshRateWithAFallback)
{
    struct Case {
        double rate;
        Clock::Duration interval;
    };
    // Intervals are nanoseconds rounded to the nearest: a second divided by 60 gives 16,666,667,
    // and by 144 gives 6,944,444. Rates that are zero, negative or not finite take the fallback,
    // which equals the interval for 120.
    const Case cases[] = {
        { 60, Clock::Duration(16'666'667) },
        { 120, Clock::Duration(8'333'333) },
        { 144, Clock::Duration(6'944'444) },
        { 0, VLFrameClock::kFallbackInterval },
        { -5, VLFrameClock::kFallbackInterval },
        { std::numeric_limits<double>::quiet_NaN(), VLFrameClock::kFallbackInterval },
        { std::numeric_limits<double>::infinity(), VLFrameClock::kFallbackInterval },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VLFrameClock::intervalForRefreshRate(c.rate), c.interval) << c.rate;
    EXPECT_EQ(VLFrameClock::kFallbackInterval, Clock::Duration(8'333'333));

    // A view on a screen takes that screen's rate.
    test::FakeClock clock;
    VLSystemAppearance appearance;
    QWidget view;
    VLFrameClock frames(
        &view, clock, appearance, [] {}, false);
    view.show();
    EXPECT_EQ(frames.interval(), VLFrameClock::intervalForRefreshRate(view.screen()->refreshRate()));
}

TEST(VLFrameClockTest, RunsOnlyWhileActiveVisibleAndMotionAllowed)
{
    test::FakeClock clock;
    VLSystemAppearance appearance;
    QWidget view;
    int frames = 0;
    VLFrameClock frameClock(
        &view, clock, appearance, 10ms, [&frames] { ++frames; }, false);
    view.show();
    EXPECT_FALSE(frameClock.isRunning()) << "an inactive clock wakes nothing";
    clock.advance(100ms);
    EXPECT_EQ(frames, 0);

    frameClock.setActive(true);
    EXPECT_TRUE(frameClock.isRunning());
    // With a 10 ms interval, frames fall at 10, 20 and 30 ms, so 35 ms holds three.
    clock.advance(35ms);
    EXPECT_EQ(frames, 3);

    appearance.setReduceMotion(true);
    EXPECT_FALSE(frameClock.isRunning());
    clock.advance(50ms);
    EXPECT_EQ(frames, 3);
    appearance.setReduceMotion(false);
    EXPECT_TRUE(frameClock.isRunning());

    view.hide();
    EXPECT_FALSE(frameClock.isRunning());
    view.show();
    EXPECT_TRUE(frameClock.isRunning());

    // A frame step that ends the animation stops the clock at once.
    frameClock.setActive(false);
    int shots = 0;
    // The callback refers to the very clock being constructed, which works because it first runs
    // when the fake clock is advanced.
    VLFrameClock oneShot(&view, clock, appearance, 10ms, [&] {
        ++shots;
        oneShot.setActive(false);
    });
    clock.advance(50ms);
    EXPECT_EQ(shots, 1);
    EXPECT_FALSE(oneShot.isRunning());
    // Stopping must also withdraw the next scheduled call. The first clock was made inactive above
    // so that none of its calls are counted here.
    EXPECT_EQ(clock.pendingCalls(), 0u);
}

} // namespace
} // namespace velmora
