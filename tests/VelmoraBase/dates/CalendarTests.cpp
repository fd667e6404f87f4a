/*
 * Checks calendar arithmetic in named time zones: day and month bounds, adding days and months,
 * weekdays, day keys and dates made from fields. Inputs and expected instants are mostly given in
 * UTC through utc(), so a wrong offset shows up as a wrong instant. The fixture owns a fake clock
 * and in() builds a Calendar on it for a zone and a locale; the clock matters to the tests of
 * today, which move it after the calendar is made.
 */
#include "VelmoraBase/dates/Calendar.h"
#include "support/FakeClock.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

class CalendarTest : public ::testing::Test {
protected:
    test::FakeClock clock { utc(2026, 3, 28, 12) };

    // The calendar goes on reading the fixture's clock, so a test can move the clock afterwards
    // and see the calendar follow.
    Calendar in(const char* zone, const char* locale = "en_US_POSIX")
    {
        return Calendar(clock, QTimeZone(zone), QString::fromLatin1(locale));
    }
};

} // namespace

TEST_F(CalendarTest, DayLengthFollowsDaylightSavingChanges)
{
    struct Case {
        const char* zone;
        int year, month, day;
        // Hours from one local midnight to the next: 23 when clocks go forward that day, 25 when
        // they go back, otherwise 24.
        qint64 expectedHours;
    } const cases[] = {
        { "Europe/Berlin", 2026, 3, 29, 23 },
        { "Europe/Berlin", 2026, 10, 25, 25 },
        { "Europe/Berlin", 2026, 7, 1, 24 },
        { "America/New_York", 2026, 3, 8, 23 },
        { "America/New_York", 2026, 11, 1, 25 },
        { "Asia/Shanghai", 2026, 3, 29, 24 },
    };
    for (const auto& c : cases) {
        const Calendar calendar = in(c.zone);
        // Noon lies far from the night-time clock change, so adding one day lands safely inside
        // the next date whatever the day's length.
        const QDateTime noon = *calendar.date(c.year, c.month, c.day, 12);
        const QDateTime start = calendar.startOfDay(noon);
        const QDateTime nextStart = calendar.startOfDay(*calendar.addingDays(noon, 1));
        EXPECT_EQ(start.secsTo(nextStart), c.expectedHours * 3600)
            << c.zone << " " << c.month << "/" << c.day;
        EXPECT_EQ(calendar.components(start).hour, 0) << c.zone;
    }
}

TEST_F(CalendarTest, StartOfDayWhenMidnightIsSkipped)
{
    // São Paulo moved its clocks from 00:00 to 01:00 on 4 November 2018.
    const Calendar calendar = in("America/Sao_Paulo");
    // 18:00 UTC is 16:00 local time at UTC-2, well after the skipped midnight.
    const QDateTime afternoon = utc(2018, 11, 4, 18);
    const QDateTime start = calendar.startOfDay(afternoon);
    EXPECT_EQ(start, utc(2018, 11, 4, 3)); // 01:00 local, UTC-2
    EXPECT_EQ(calendar.components(start).hour, 1);
    EXPECT_EQ(calendar.dayKey(start), "2018-11-04");
    EXPECT_EQ(calendar.monthInterval(afternoon)->start, utc(2018, 11, 1, 3)); // UTC-3 before the change
}

TEST_F(CalendarTest, AddingDaysKeepsTheTimeOfDayAcrossAChange)
{
    const Calendar calendar = in("Europe/Berlin");
    const QDateTime saturdayMorning = *calendar.date(2026, 3, 28, 9, 30);
    const QDateTime sundayMorning = *calendar.addingDays(saturdayMorning, 1);
    // 09:30 at UTC+1 is 08:30 UTC and 09:30 at UTC+2 is 07:30 UTC the next day, so 23 hours pass,
    // not 24.
    EXPECT_EQ(saturdayMorning.secsTo(sundayMorning), 23 * 3600);
    const DateComponents c = calendar.components(sundayMorning);
    EXPECT_EQ((std::array { c.year, c.month, c.day, c.hour, c.minute }), (std::array { 2026, 3, 29, 9, 30 }));
    // Going back has to undo the step exactly, again over 23 hours.
    EXPECT_EQ(*calendar.addingDays(sundayMorning, -1), saturdayMorning);
}

TEST_F(CalendarTest, AddingMonthsClampsToTheEndOfTheTargetMonth)
{
    const Calendar calendar = in("Asia/Shanghai");
    struct Case {
        // The month is moved first and the day then cut to what it holds: 31 January plus 1 gives
        // 28 February, or 29 in 2024. Steps may be negative or pass a year end: January 2026 plus
        // 13 is February 2027.
        int year, month, day, months;
        int expectedYear, expectedMonth, expectedDay;
    } const cases[] = {
        { 2026, 1, 31, 1, 2026, 2, 28 },
        { 2024, 1, 31, 1, 2024, 2, 29 },
        { 2026, 3, 31, -1, 2026, 2, 28 },
        { 2025, 12, 31, 2, 2026, 2, 28 },
        { 2026, 8, 31, 1, 2026, 9, 30 },
        { 2026, 1, 15, 13, 2027, 2, 15 },
        { 2026, 5, 31, -12, 2025, 5, 31 },
    };
    for (const auto& c : cases) {
        const auto result = calendar.addingMonths(*calendar.date(c.year, c.month, c.day, 8, 15), c.months);
        ASSERT_TRUE(result.has_value());
        const DateComponents r = calendar.components(*result);
        EXPECT_EQ((std::array { r.year, r.month, r.day, r.hour, r.minute }),
            (std::array { c.expectedYear, c.expectedMonth, c.expectedDay, 8, 15 }))
            << c.year << "-" << c.month << "-" << c.day << " + " << c.months;
    }
}

TEST_F(CalendarTest, MonthIntervalRunsFromTheFirstToTheNextFirst)
{
    const Calendar shanghai = in("Asia/Shanghai");
    const auto february = shanghai.monthInterval(utc(2024, 2, 15));
    ASSERT_TRUE(february.has_value());
    // Midnight on 1 February at UTC+8 is 16:00 UTC on 31 January.
    EXPECT_EQ(february->start, utc(2024, 1, 31, 16));
    EXPECT_EQ(february->end, utc(2024, 2, 29, 16));
    EXPECT_TRUE(february->contains(utc(2024, 2, 29, 15, 59, 59)));
    // The interval is half-open: its end is the first instant of March and belongs to March, so
    // neighbouring months share no instant.
    EXPECT_FALSE(february->contains(february->end));

    // Late on 31 December in UTC is already January in Shanghai.
    const auto january = shanghai.monthInterval(utc(2025, 12, 31, 20));
    EXPECT_EQ(january->start, utc(2025, 12, 31, 16));
    EXPECT_EQ(january->end, utc(2026, 1, 31, 16));

    // A month with a clock change is one hour short.
    const Calendar berlin = in("Europe/Berlin");
    const auto march = berlin.monthInterval(utc(2026, 3, 10));
    // March starts at UTC+1 and ends at UTC+2, which makes 31 * 24 - 1 = 743 hours.
    EXPECT_EQ(march->start.secsTo(march->end), (31 * 24 - 1) * 3600);
}

TEST_F(CalendarTest, FirstWeekdayComesFromTheLocale)
{
    struct Case {
        const char* locale;
        // Weekdays count from 1 for Sunday to 7 for Saturday, so 2 means that the week starts on
        // Monday.
        int expected;
    } const cases[] = { { "en_US_POSIX", 1 }, { "zh_TW", 1 }, { "zh_CN", 2 }, { "de_DE", 2 } };
    for (const auto& c : cases)
        EXPECT_EQ(in("Asia/Shanghai", c.locale).firstWeekday(), c.expected) << c.locale;

    // Saturday 7 March 2026 in Shanghai, still Friday in New York.
    const QDateTime instant = utc(2026, 3, 7, 1, 5);
    // 01:05 UTC is 09:05 on Saturday in Shanghai, but 20:05 on Friday in New York at UTC-5.
    EXPECT_EQ(in("Asia/Shanghai").weekday(instant), 7);
    EXPECT_EQ(in("America/New_York").weekday(instant), 6);
}

TEST_F(CalendarTest, DayKeyUsesTheCalendarsTimeZone)
{
    // 20:00 UTC is 04:00 on 2 January at UTC+8 and 15:00 on 1 January at UTC-5.
    const QDateTime instant = utc(2026, 1, 1, 20);
    EXPECT_EQ(in("Asia/Shanghai").dayKey(instant), "2026-01-02");
    EXPECT_EQ(in("America/New_York").dayKey(instant), "2026-01-01");
}

TEST_F(CalendarTest, TodayFollowsTheInjectedClock)
{
    const Calendar calendar = in("Asia/Shanghai");
    clock.setWallNow(utc(2026, 3, 28, 15, 30)); // 23:30 in Shanghai
    const QDateTime lateTonight = utc(2026, 3, 28, 15, 45);
    EXPECT_TRUE(calendar.isDateInToday(lateTonight));
    // Shanghai's 28 March began at 16:00 UTC on the 27th.
    EXPECT_EQ(calendar.startOfToday(), utc(2026, 3, 27, 16));

    clock.advance(1h); // 00:30 the next day
    EXPECT_FALSE(calendar.isDateInToday(lateTonight));
    // The fake clock's wall time moves along with advance: 15:30 plus an hour is 16:30 UTC, past
    // Shanghai's midnight at 16:00.
    EXPECT_TRUE(calendar.isDateInToday(utc(2026, 3, 28, 16)));
    EXPECT_EQ(calendar.startOfToday(), utc(2026, 3, 28, 16));
}

TEST_F(CalendarTest, DateFromFieldsRejectsImpossibleDays)
{
    const Calendar calendar = in("Europe/Berlin");
    // Impossible fields give no date instead of rolling over: 29 February 2026 does not become 1
    // March.
    EXPECT_FALSE(calendar.date(2026, 2, 29).has_value());
    EXPECT_FALSE(calendar.date(2026, 13, 1).has_value());
    EXPECT_FALSE(calendar.date(2026, 4, 31).has_value());
    // Hour 24 is refused as well, not read as midnight of the next day.
    EXPECT_FALSE(calendar.date(2026, 4, 1, 24).has_value());
    // Berlin is at UTC+1 in February, so 12:00 there is 11:00 UTC.
    EXPECT_EQ(calendar.date(2024, 2, 29, 12), utc(2024, 2, 29, 11));
    // 02:30 does not exist on 29 March 2026; it moves on by the gap.
    EXPECT_EQ(calendar.date(2026, 3, 29, 2, 30), utc(2026, 3, 29, 1, 30));
}
