/*
 * Checks how memory pressure is classified from kernel text and how long critical pressure must
 * last before the guard reports an emergency. The first test feeds fixed texts to the two static
 * parsers and then reads the running machine once. The second drives a guard with a fake clock and
 * a reading the test can change at will, so a new reading takes effect only when the clock is
 * advanced and the guard samples again.
 */
#include "VelmoraTrovik/app/SystemMemoryPressureGuard.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using Level = SystemMemoryPressureGuard::Level;

TEST(SystemMemoryPressureGuardTest, StallInformationAndAvailableMemoryClassifyPressure)
{
    struct Case {
        const char* text;
        std::optional<Level> expected;
    };
    for (const Case& c : {
             Case {"some avg10=0.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
                 Level::normal},
             Case {"some avg10=12.50 avg60=1.00 avg300=0.00 total=1\nfull avg10=2.00 avg60=0.00 avg300=0.00 total=0\n",
                 Level::warning},
             Case {"some avg10=40.00 avg60=1.00 avg300=0.00 total=1\nfull avg10=10.00 avg60=0.00 avg300=0.00 total=0\n",
                 Level::critical},
             Case {"garbage\n", std::nullopt},
         }) {
        EXPECT_EQ(SystemMemoryPressureGuard::levelFromPressureStall(c.text), c.expected) << c.text;
    }
    for (const Case& c : {
             // As shares of the total, 8000000 of 16000000 kB is 50 % and normal, 1200000 is 7.5 %
             // and a warning, and 700000 is about 4.4 % and critical. Without MemAvailable there
             // is no level.
             Case {"MemTotal:       16000000 kB\nMemFree: 1 kB\nMemAvailable:    8000000 kB\n", Level::normal},
             Case {"MemTotal:       16000000 kB\nMemAvailable:    1200000 kB\n", Level::warning},
             Case {"MemTotal:       16000000 kB\nMemAvailable:     700000 kB\n", Level::critical},
             Case {"MemTotal:       16000000 kB\n", std::nullopt},
         }) {
        EXPECT_EQ(SystemMemoryPressureGuard::levelFromMemInfo(c.text), c.expected) << c.text;
    }
    EXPECT_TRUE(SystemMemoryPressureGuard::readSystemPressure().has_value());
}

TEST(SystemMemoryPressureGuardTest, EmergencyFiresOnceAfterThirtySecondsOfUnbrokenCriticalPressure)
{
    test::FakeClock clock;
    Level reading = Level::normal;
    SystemMemoryPressureGuard guard(clock, [&] { return std::optional<Level>(reading); });
    int critical = 0;
    int emergencies = 0;
    guard.onCritical = [&] { ++critical; };
    guard.onEmergency = [&] { ++emergencies; };
    guard.start();

    reading = Level::critical;
    clock.advance(20s);
    reading = Level::warning; // a break starts the 30 s again
    clock.advance(1s);
    reading = Level::critical;
    // Critical time now adds up to 49 s, but only 29 s of it since the break, so the emergency
    // must still wait.
    clock.advance(29s);
    EXPECT_EQ(emergencies, 0);
    clock.advance(2s);
    EXPECT_EQ(emergencies, 1);
    clock.advance(60s);
    EXPECT_EQ(emergencies, 1);
    EXPECT_EQ(critical, 2); // once per rise
    EXPECT_EQ(guard.currentPressure(), Level::critical);

    // Stopped, nothing fires any more.
    guard.stop();
    // A fall and a new rise would raise both counts if the guard still sampled.
    reading = Level::normal;
    clock.advance(5s);
    reading = Level::critical;
    clock.advance(60s);
    EXPECT_EQ(emergencies, 1);
    EXPECT_EQ(critical, 2);
}
