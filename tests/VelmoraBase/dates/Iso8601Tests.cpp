/*
 * Checks writing and reading of internet date-times such as 2025-01-02T03:04:05Z. format writes
 * UTC to the whole second, and parse accepts a complete text with a zone designator and returns
 * the instant in UTC. A Fraction mode decides whether a fraction of a second is forbidden,
 * required or allowed when reading. A date written and read back therefore loses its milliseconds.
 */
#include "VelmoraBase/dates/Iso8601.h"

#include <QTimeZone>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Gives the milliseconds a default, since most expected instants fall on whole seconds.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

TEST(Iso8601, WritesUtcWholeSecondsWithZ)
{
    // Fractions are cut towards the past, not towards zero: 500 ms before 1970 is written as
    // 23:59:59, not 00:00:00. Shanghai's 07:30 on New Year's Day is 23:30 UTC in the old year.
    struct Case {
        const char* name;
        QDateTime date;
        const char* expected;
    } const cases[] = {
        { "plain", utc(2025, 1, 2, 3, 4, 5), "2025-01-02T03:04:05Z" },
        { "fraction is dropped, not rounded", utc(2025, 3, 1, 9, 29, 59, 999), "2025-03-01T09:29:59Z" },
        { "other zones are converted to UTC",
            QDateTime(QDate(2025, 1, 1), QTime(7, 30), QTimeZone("Asia/Shanghai")), "2024-12-31T23:30:00Z" },
        { "before 1970 the fraction still goes down", QDateTime::fromMSecsSinceEpoch(-500, Qt::UTC),
            "1969-12-31T23:59:59Z" },
        { "small years keep four digits", utc(987, 6, 5, 4, 3, 2), "0987-06-05T04:03:02Z" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Iso8601::format(c.date), QString::fromLatin1(c.expected)) << c.name;
}

TEST(Iso8601, ReadsInternetDateTimesWithZoneDesignators)
{
    // An offset is subtracted to reach UTC: 11:04:05 at +08:00 and 22:34:05 at -04:30 on the day
    // before are both 03:04:05 UTC.
    struct Case {
        const char* text;
        QDateTime expected;
    } const cases[] = {
        { "2025-01-02T03:04:05Z", utc(2025, 1, 2, 3, 4, 5) },
        { "2025-01-02t03:04:05z", utc(2025, 1, 2, 3, 4, 5) },
        { "2025-01-02T11:04:05+08:00", utc(2025, 1, 2, 3, 4, 5) },
        { "2025-01-01T22:34:05-04:30", utc(2025, 1, 2, 3, 4, 5) },
        { "2024-02-29T23:59:59Z", utc(2024, 2, 29, 23, 59, 59) },
    };
    for (const auto& c : cases) {
        const auto parsed = Iso8601::parse(QString::fromLatin1(c.text));
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
        // Equal instants compare equal whatever their zone, so the time spec is checked on its
        // own: the offset in the text is not kept.
        EXPECT_EQ(parsed->timeSpec(), Qt::UTC) << c.text;
    }
}

TEST(Iso8601, RejectsTextThatIsNotAWholeInternetDateTime)
{
    const char* const rejected[] = {
        "", "2025-01-02",
        "2025-01-02T03:04:05", // no zone
        "2025-01-02 03:04:05Z", // space instead of T
        "2025-1-02T03:04:05Z", // short month
        "2025-01-02T03:04Z", // no seconds
        "2025-01-02T03:04:05Z ", // trailing text
        " 2025-01-02T03:04:05Z", // leading text
        "2025-01-02T03:04:05+0800", // offset without colon
        "2025-01-02T03:04:05+24:00", // offset out of range
        "2025-02-29T03:04:05Z", // no 29 February in 2025
        "2025-04-31T03:04:05Z", "2025-13-01T03:04:05Z", "2025-01-02T24:00:00Z", "2025-01-02T23:60:00Z",
        "2025-01-02T23:59:60Z", // leap second
        "２０２５-01-02T03:04:05Z", // full-width digits
    };
    // Read as UTF-8 for the sake of the full-width digits, which count as digits in Unicode but
    // must not be taken for ASCII ones.
    for (const char* text : rejected)
        EXPECT_FALSE(Iso8601::parse(QString::fromUtf8(text)).has_value()) << text;
}

TEST(Iso8601, FractionalSecondsFollowTheChosenMode)
{
    using F = Iso8601::Fraction;
    const QString whole = QStringLiteral("2024-06-04T14:38:31Z");
    // Five digits, more than QDateTime can hold, together with an offset: 14:38:31 at -07:00 is
    // 21:38:31 UTC.
    const QString fractional = QStringLiteral("2024-06-04T14:38:31.83753-07:00");
    struct Case {
        F mode;
        bool wholeAccepted;
        bool fractionAccepted;
    } const cases[] = {
        { F::forbidden, true, false },
        { F::required, false, true },
        { F::allowed, true, true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Iso8601::parse(whole, c.mode).has_value(), c.wholeAccepted) << int(c.mode);
        EXPECT_EQ(Iso8601::parse(fractional, c.mode).has_value(), c.fractionAccepted) << int(c.mode);
    }
    // Milliseconds are kept, further digits dropped.
    EXPECT_EQ(*Iso8601::parse(fractional, F::required), utc(2024, 6, 4, 21, 38, 31, 837));
    // The digits are a decimal fraction, not a count of milliseconds: .5 means 500 ms, not 5.
    EXPECT_EQ(*Iso8601::parse(QStringLiteral("2024-06-04T14:38:31.5Z"), F::allowed),
        utc(2024, 6, 4, 14, 38, 31, 500));
    // A point without digits is no fraction and is refused even where a fraction may be left out.
    EXPECT_FALSE(Iso8601::parse(QStringLiteral("2024-06-04T14:38:31.Z"), F::allowed).has_value());
}

TEST(Iso8601, WrittenDateReadsBackTruncatedToTheSecond)
{
    // 730 ms would round up to the next second; reading back 9 seconds shows that writing cut it
    // off.
    const QDateTime original = utc(2025, 3, 5, 14, 7, 9, 730);
    const auto readBack = Iso8601::parse(Iso8601::format(original));
    ASSERT_TRUE(readBack.has_value());
    EXPECT_EQ(*readBack, utc(2025, 3, 5, 14, 7, 9));
}
