/*
 * Checks conversion between QDateTime and numbers counted from 1970 or from the start of 2001, in
 * seconds or milliseconds. Writing gives a plain number, while reading gives an optional that is
 * empty when the number fits no date. Dates are kept to the millisecond, which is the step that
 * reading rounds to.
 */
#include "VelmoraBase/dates/EpochTime.h"

#include <QTimeZone>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

TEST(EpochTime, ReferenceDateIsStartOf2001InUtc)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(EpochTime::secondsSinceReferenceDate(reference), 0.0);
    // From 1970 to 2001 there are 11323 days, and 11323 * 86400 = 978307200.
    EXPECT_EQ(EpochTime::secondsSince1970(reference), 978307200.0);
    EXPECT_EQ(*EpochTime::fromSecondsSinceReferenceDate(0), reference);
    // One day and half a second before the reference, so the fraction also counts backwards, to
    // 23:59:59.500.
    EXPECT_EQ(*EpochTime::fromSecondsSinceReferenceDate(-86400.5),
        QDateTime(QDate(2000, 12, 30), QTime(23, 59, 59, 500), QTimeZone::utc()));
    EXPECT_EQ(EpochTime::millisecondsSince1970(reference), 978307200000LL);
}

TEST(EpochTime, NumbersWrittenFromADateReadBackToTheSameDate)
{
    // Both signs, and odd milliseconds: most thousandths of a second have no exact double, so
    // these come back right through rounding alone.
    const qint64 cases[] = { 0, 1, -1, 1735787045123LL, -1735787045123LL, 978307200001LL, 4102444800999LL };
    for (qint64 ms : cases) {
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
        EXPECT_EQ(*EpochTime::fromSecondsSinceReferenceDate(EpochTime::secondsSinceReferenceDate(date)), date)
            << ms;
        EXPECT_EQ(*EpochTime::fromSecondsSince1970(EpochTime::secondsSince1970(date)), date) << ms;
        // The cast loses nothing, as these counts lie far below 2^53.
        EXPECT_EQ(*EpochTime::fromMillisecondsSince1970(double(EpochTime::millisecondsSince1970(date))), date)
            << ms;
    }
}

TEST(EpochTime, ReadingRoundsToTheNearestMillisecond)
{
    // Halves go away from zero on both sides: 1000.5 gives 1001 and -1000.5 gives -1001.
    struct Case {
        double milliseconds;
        qint64 expected;
    } const cases[] = {
        { 1000.4, 1000 },
        { 1000.5, 1001 },
        { 1000.6, 1001 },
        { -1000.5, -1001 },
        { -1000.4, -1000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(EpochTime::fromMillisecondsSince1970(c.milliseconds)->toMSecsSinceEpoch(), c.expected)
            << c.milliseconds;
    // 0.1 s is not exact in binary; it must still land on 100 ms.
    EXPECT_EQ(EpochTime::fromSecondsSince1970(0.1)->toMSecsSinceEpoch(), 100);
}

TEST(EpochTime, NonFiniteOrHugeNumbersGiveNoDate)
{
    // 1e300 is finite but far beyond a 64-bit count of milliseconds, so the range has to be
    // checked before the conversion to an integer.
    const double rejected[] = { std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1e300, -1e300 };
    for (double value : rejected) {
        EXPECT_FALSE(EpochTime::fromMillisecondsSince1970(value).has_value()) << value;
        EXPECT_FALSE(EpochTime::fromSecondsSince1970(value).has_value()) << value;
        EXPECT_FALSE(EpochTime::fromSecondsSinceReferenceDate(value).has_value()) << value;
    }
}
