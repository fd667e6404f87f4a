/*
 * Checks how memory pressure is classified from Linux pressure-stall and meminfo text, and how a
 * guard turns levels into warning, critical and emergency reports. Levels reach the guard either
 * from a reader it polls each second after start(), or directly through report(). Thirty seconds
 * of unbroken critical pressure make an episode that yields one emergency. Polled levels are
 * reported when they change, direct ones each time.
 */
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"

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
    // The level follows the available share of the total: 8000000 of 16000000 kB is 50 %, 1200000
    // is 7.5 % and 700000 is about 4.4 %. Without a MemAvailable line there is no level at all,
    // rather than a guess from MemFree.
    for (const Case& c : {
             Case {"MemTotal:       16000000 kB\nMemFree: 1 kB\nMemAvailable:    8000000 kB\n", Level::normal},
             Case {"MemTotal:       16000000 kB\nMemAvailable:    1200000 kB\n", Level::warning},
             Case {"MemTotal:       16000000 kB\nMemAvailable:     700000 kB\n", Level::critical},
             Case {"MemTotal:       16000000 kB\n", std::nullopt},
         }) {
        EXPECT_EQ(SystemMemoryPressureGuard::levelFromMemInfo(c.text), c.expected) << c.text;
    }
    // Reads the real machine, so only the presence of a level can be required, not which one.
    EXPECT_TRUE(SystemMemoryPressureGuard::readSystemPressure(Level::normal).has_value());
}

TEST(SystemMemoryPressureGuardTest, EmergencyFiresOnceAfterThirtySecondsOfUnbrokenCriticalPressure)
{
    test::FakeClock clock;
    Level reading = Level::normal;
    SystemMemoryPressureGuard guard(clock, [&](Level) { return std::optional<Level>(reading); });
    int critical = 0;
    int emergencies = 0;
    QObject::connect(&guard, &SystemMemoryPressureGuard::criticalReported, [&] { ++critical; });
    QObject::connect(&guard, &SystemMemoryPressureGuard::emergencyReported, [&] { ++emergencies; });
    guard.start();

    reading = Level::critical;
    clock.advance(20s);
    reading = Level::warning; // a break starts the 30 s again
    clock.advance(1s);
    reading = Level::critical;
    // The warning poll falls at 21 s and critical returns at 22 s, so at 50 s the new episode is
    // 28 s old. The next 2 s bring it to exactly 30.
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
    // A normal spell followed by critical would count as a new rise if the guard were still
    // polling.
    reading = Level::normal;
    clock.advance(5s);
    reading = Level::critical;
    clock.advance(60s);
    EXPECT_EQ(emergencies, 1);
    EXPECT_EQ(critical, 2);
}

TEST(SystemMemoryPressureGuardTest, LevelIsLeftOnlyWellBelowItsThreshold)
{
    const auto stall = [](double some, double full) {
        return QStringLiteral("some avg10=%1 avg60=0.00 avg300=0.00 total=1\nfull avg10=%2 avg60=0.00 avg300=0.00 total=0\n")
            .arg(some)
            .arg(full)
            .toLatin1();
    };
    // The total is 1000000 kB, so 10000 kB is one percent and memInfo(6) has 60000 kB available.
    const auto memInfo = [](int availablePercent) {
        return QStringLiteral("MemTotal: 1000000 kB\nMemAvailable: %1 kB\n").arg(availablePercent * 10000).toLatin1();
    };
    struct Case {
        Level current;
        QByteArray text;
        bool pressureStall;
        Level expected;
    };
    // The same text can give different levels depending on the current one: 6 % available is a
    // warning from normal but stays critical from critical. This gap stops a value hovering near a
    // threshold from toggling the level. A large enough drop skips a level, as stall(4, 4) does
    // from critical to normal.
    const Case cases[] = {
        {Level::normal, stall(9, 0), true, Level::normal},
        {Level::warning, stall(6, 0), true, Level::warning},
        {Level::warning, stall(4, 0), true, Level::normal},
        {Level::normal, stall(20, 8), true, Level::warning},
        {Level::critical, stall(20, 6), true, Level::critical},
        {Level::critical, stall(20, 4), true, Level::warning},
        {Level::critical, stall(4, 4), true, Level::normal},
        {Level::normal, memInfo(6), false, Level::warning},
        {Level::critical, memInfo(6), false, Level::critical},
        {Level::critical, memInfo(8), false, Level::warning},
        {Level::warning, memInfo(12), false, Level::warning},
        {Level::warning, memInfo(13), false, Level::normal},
        {Level::normal, memInfo(11), false, Level::normal},
    };
    for (const Case& c : cases) {
        const auto level = c.pressureStall ? SystemMemoryPressureGuard::levelFromPressureStall(c.text, c.current)
                                           : SystemMemoryPressureGuard::levelFromMemInfo(c.text, c.current);
        EXPECT_EQ(level, c.expected) << c.text.constData() << " from " << static_cast<int>(c.current);
    }
}

TEST(SystemMemoryPressureGuardTest, DirectReadingsRunEpisodesOnTheMonotonicClock)
{
    test::FakeClock clock;
    // With an empty reader, the readings this test counts come from report() alone.
    SystemMemoryPressureGuard guard(clock, {});
    int warnings = 0;
    int critical = 0;
    int emergencies = 0;
    QObject::connect(&guard, &SystemMemoryPressureGuard::warningReported, [&] { ++warnings; });
    QObject::connect(&guard, &SystemMemoryPressureGuard::criticalReported, [&] { ++critical; });
    QObject::connect(&guard, &SystemMemoryPressureGuard::emergencyReported, [&] { ++emergencies; });
    guard.report(Level::critical); // not started: ignored
    EXPECT_EQ(critical, 0);
    guard.start();

    // Two critical readings 10 s apart: both are reported critical, one emergency
    // 30 s after the first.
    guard.report(Level::critical);
    clock.advance(10s);
    guard.report(Level::critical);
    // 29 s after the first critical reading. The second one at 10 s neither restarted the count
    // nor began another, so the emergency is due at 30 s.
    clock.advance(19s);
    EXPECT_EQ(emergencies, 0);
    clock.advance(1s);
    EXPECT_EQ(emergencies, 1);
    EXPECT_EQ(critical, 2);
    // More critical readings in the same episode never re-arm it.
    guard.report(Level::critical);
    clock.advance(60s);
    EXPECT_EQ(emergencies, 1);

    // A warning ends the episode; 20 s of critical then a warning: none.
    guard.report(Level::warning);
    guard.report(Level::critical);
    clock.advance(20s);
    guard.report(Level::warning);
    clock.advance(60s);
    EXPECT_EQ(emergencies, 1);
    EXPECT_EQ(warnings, 2);

    // A normal reading calls nothing; stop forgets the episode and the level.
    guard.report(Level::normal);
    // Two warnings and four critical readings so far; the normal one added to neither counter.
    EXPECT_EQ(warnings + critical, 2 + 4);
    guard.report(Level::critical);
    guard.stop();
    EXPECT_EQ(guard.currentPressure(), Level::normal);
    clock.advance(60s);
    EXPECT_EQ(emergencies, 1);
    // The critical reading just before stop() left nothing behind, so this start needs a full 30 s
    // of its own.
    guard.start();
    guard.report(Level::critical);
    clock.advance(30s);
    EXPECT_EQ(emergencies, 2);
}

TEST(SystemMemoryPressureGuardTest, PollingReportsChangesOnlyAndKeepsTheLevelThroughUnreadableMoments)
{
    test::FakeClock clock;
    std::optional<Level> reading = Level::warning;
    std::vector<Level> seenCurrent;
    // The reader is given the level in force, which a real source needs in order to apply the gap
    // between entering and leaving a level.
    SystemMemoryPressureGuard guard(clock, [&](Level current) {
        seenCurrent.push_back(current);
        return reading;
    });
    int warnings = 0;
    int critical = 0;
    int emergencies = 0;
    QObject::connect(&guard, &SystemMemoryPressureGuard::warningReported, [&] { ++warnings; });
    QObject::connect(&guard, &SystemMemoryPressureGuard::criticalReported, [&] { ++critical; });
    QObject::connect(&guard, &SystemMemoryPressureGuard::emergencyReported, [&] { ++emergencies; });
    guard.start();
    clock.advance(5s);
    EXPECT_EQ(warnings, 1); // five warning polls, one report
    reading = Level::critical;
    clock.advance(10s);
    // An empty reading is not a normal one: the level stays critical and the 30 s keep counting.
    reading = std::nullopt; // the source fails for a while: the episode goes on
    clock.advance(10s);
    EXPECT_EQ(guard.currentPressure(), Level::critical);
    reading = Level::critical;
    // Critical polls began at 6 s and the clock now stands at 35 s, so the 10 s of failed readings
    // count towards the 29.
    clock.advance(10s); // 29 s since the first critical poll
    EXPECT_EQ(emergencies, 0);
    clock.advance(1s);
    EXPECT_EQ(emergencies, 1);
    EXPECT_EQ(critical, 1);
    ASSERT_FALSE(seenCurrent.empty());
    EXPECT_EQ(seenCurrent.back(), Level::critical); // the source sees the level in force
}
