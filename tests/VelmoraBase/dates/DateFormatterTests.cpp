/*
 * Checks formatting and strict parsing of dates by ICU patterns, with text and zone decided by the
 * arguments. A DateFormatter object is built once and asked isValid, format and parse; the static
 * format takes pattern, locale and zone at each call and keeps formatters between calls. Most
 * tests share one instant, exampleDate, and one zone, kShanghai, so the expected texts differ by
 * pattern, locale or zone alone. The last two tests mix those static calls in changing order and
 * from several threads.
 */
#include "VelmoraBase/dates/DateFormatter.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <thread>
#include <vector>

using namespace velmora;

namespace {

const QTimeZone kShanghai("Asia/Shanghai");

// Saturday 7 March 2026, 09:05 in Shanghai.
QDateTime exampleDate()
{
    // 01:05 UTC plus Shanghai's eight hours is 09:05. The hour has one digit, which shows that HH
    // pads, and M and d do not.
    return QDateTime(QDate(2026, 3, 7), QTime(1, 5), QTimeZone::utc());
}

} // namespace

TEST(DateFormatter, ExamplePatternsInTheThreeInterfaceLocales)
{
    struct Case {
        const char* pattern;
        const char* locale;
        const char* expected;
    } const cases[] = {
        { "yyyy年M月d日", "zh_CN", "2026年3月7日" },
        { "yyyy年M月d日", "zh_TW", "2026年3月7日" },
        { "M/d HH:mm", "zh_CN", "3/7 09:05" },
        { "M/d HH:mm", "zh_TW", "3/7 09:05" },
        { "M/d HH:mm", "en_US_POSIX", "3/7 09:05" },
        { "yyyy年M月", "zh_CN", "2026年3月" },
        { "yyyy年M月", "zh_TW", "2026年3月" },
        { "yyyy-MM", "en_US_POSIX", "2026-03" },
        { "M月d日 EEE", "zh_CN", "3月7日 周六" },
        { "M月d日 EEE", "zh_TW", "3月7日 週六" },
        { "EEE, MMM d", "en_US_POSIX", "Sat, Mar 7" },
        { "M月d日 HH:mm", "zh_CN", "3月7日 09:05" },
        { "M月d日 HH:mm", "zh_TW", "3月7日 09:05" },
        { "M月d日", "zh_CN", "3月7日" },
        { "M月d日", "zh_TW", "3月7日" },
        { "MMM d", "en_US", "Mar 7" },
        { "yyyy-MM-dd", "en_US_POSIX", "2026-03-07" },
        { "HH:mm:ss", "en_US_POSIX", "09:05:00" },
        { "yyyy-MM-dd HH:mm:ss", "en_US_POSIX", "2026-03-07 09:05:00" },
    };
    for (const auto& c : cases) {
        // Patterns hold Chinese characters and need UTF-8, while locale names are plain ASCII.
        const DateFormatter formatter(QString::fromUtf8(c.pattern), QString::fromLatin1(c.locale), kShanghai);
        // Checked first, as a refused pattern formats to empty text and would fail below without
        // saying why.
        ASSERT_TRUE(formatter.isValid()) << c.pattern;
        EXPECT_EQ(formatter.format(exampleDate()), QString::fromUtf8(c.expected))
            << c.pattern << " " << c.locale;
    }
}

TEST(DateFormatter, LocaleStylesForEnglishDays)
{
    // The style none leaves out that half, so no time and no separator follow the date.
    const auto dateOnly = DateFormatter::withStyles(
        DateFormatter::Style::mediumStyle, DateFormatter::Style::none, QStringLiteral("en_US"), kShanghai);
    EXPECT_EQ(dateOnly.format(exampleDate()), QStringLiteral("Mar 7, 2026"));
    const auto withTime = DateFormatter::withStyles(DateFormatter::Style::mediumStyle,
        DateFormatter::Style::shortStyle, QStringLiteral("en_US"), kShanghai);
    // ICU 72 puts a narrow no-break space before the day period.
    EXPECT_EQ(withTime.format(exampleDate()), QStringLiteral("Mar 7, 2026, 9:05\u202FAM"));
}

TEST(DateFormatter, TheGivenTimeZoneDecidesDayAndHour)
{
    // Late enough in UTC that an eastern zone is already on the next date: 23:30 plus 8 hours is
    // 07:30 on the 8th.
    const QDateTime lateEvening(QDate(2026, 3, 7), QTime(23, 30), QTimeZone::utc());
    const QString pattern = QStringLiteral("yyyy-MM-dd HH:mm");
    const QString posix = QStringLiteral("en_US_POSIX");
    EXPECT_EQ(DateFormatter::format(lateEvening, pattern, posix, QTimeZone::utc()), "2026-03-07 23:30");
    EXPECT_EQ(DateFormatter::format(lateEvening, pattern, posix, kShanghai), "2026-03-08 07:30");
    // New York is still at UTC-5, as its clocks go forward on 8 March 2026: 23:30 minus 5 hours is
    // 18:30 on the 7th.
    EXPECT_EQ(DateFormatter::format(lateEvening, pattern, posix, QTimeZone("America/New_York")),
        "2026-03-07 18:30");
    // A fixed-offset zone has no IANA name; its offset still applies.
    EXPECT_EQ(
        DateFormatter::format(lateEvening, pattern, posix, QTimeZone(5 * 3600 + 1800)), "2026-03-08 05:00");
}

TEST(DateFormatter, StrictParsingOfTheWholeText)
{
    const DateFormatter day(QStringLiteral("yyyy-MM-dd"), QStringLiteral("en_US_POSIX"), kShanghai);
    const auto parsed = day.parse(QStringLiteral("2026-03-07"));
    ASSERT_TRUE(parsed.has_value());
    // Fields the pattern lacks start at zero in the formatter's own zone: midnight of 7 March in
    // Shanghai is 16:00 UTC on the 6th.
    EXPECT_EQ(*parsed, QDateTime(QDate(2026, 3, 6), QTime(16, 0), QTimeZone::utc()));

    // The text must match to its last character and name a real day: 30 February is not rolled on
    // to 2 March, and a single trailing space is enough to refuse.
    const char* const rejected[]
        = { "", "2026-02-30", "2026-13-01", "2026-03-07x", "2026-03-07 ", "notadate" };
    for (const char* text : rejected)
        EXPECT_FALSE(day.parse(QString::fromLatin1(text)).has_value()) << text;

    const DateFormatter stamp(
        QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("en_US_POSIX"), kShanghai);
    // exampleDate has no seconds or milliseconds, so a pattern down to seconds gives back the same
    // instant.
    EXPECT_EQ(stamp.parse(QStringLiteral("2026-03-07 09:05:00")), exampleDate());
    EXPECT_FALSE(stamp.parse(QStringLiteral("2026-03-07 25:05:00")).has_value());
}

TEST(DateFormatter, RefusedPatternGivesEmptyTextAndNoDates)
{
    // The letter j belongs to ICU skeletons and is not accepted in a pattern, so the whole pattern
    // is refused.
    const DateFormatter broken(QStringLiteral("yyyy-MM-dd j"), QStringLiteral("en_US_POSIX"), kShanghai);
    EXPECT_FALSE(broken.isValid());
    EXPECT_TRUE(broken.format(exampleDate()).isEmpty());
    // Refused although the text fits the part of the pattern before the j.
    EXPECT_FALSE(broken.parse(QStringLiteral("2026-03-07")).has_value());
}

// The one-call form keeps its formatters: a call must get the one for its own
// pattern, locale and zone however the calls before it were mixed, and a
// refused pattern must not be taken for a good one.
TEST(DateFormatter, OneCallFormsKeepEachPatternLocaleAndZoneApart)
{
    struct Case {
        const char* pattern;
        const char* locale;
        // May be an invalid QTimeZone, as in the last case, which still has to give a date instead
        // of empty text.
        QTimeZone zone;
        const char* expected;
    };
    // Neighbouring cases often differ in one part alone, such as the zone in the first three, so a
    // lookup that ignored that part would return another case's text.
    const Case cases[] = {
        { "M/d HH:mm", "en_US_POSIX", kShanghai, "3/7 09:05" },
        { "M/d HH:mm", "en_US_POSIX", QTimeZone::utc(), "3/7 01:05" },
        { "M/d HH:mm", "en_US_POSIX", QTimeZone(-5 * 3600), "3/6 20:05" },
        { "M/d HH:mm", "zh_CN", kShanghai, "3/7 09:05" },
        { "EEE, MMM d", "en_US_POSIX", kShanghai, "Sat, Mar 7" },
        { "M月d日 EEE", "zh_CN", kShanghai, "3月7日 周六" },
        { "M月d日 EEE", "zh_TW", kShanghai, "3月7日 週六" },
        { "yyyy-MM-dd j", "en_US_POSIX", kShanghai, "" },
        { "yyyy-MM-dd", "en_US_POSIX", QTimeZone(), "2026-03-07" },
    };
    // Twice through, forwards then backwards, so every case follows others.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            // The second round mirrors the index: with nine cases, i = 0 takes the case at 8 and i
            // = 8 the case at 0.
            const Case& c = cases[round == 0 ? i : std::size(cases) - 1 - i];
            EXPECT_EQ(DateFormatter::format(exampleDate(), QString::fromUtf8(c.pattern),
                          QString::fromUtf8(c.locale), c.zone),
                QString::fromUtf8(c.expected))
                << c.pattern << " " << c.locale << " " << c.zone.id().constData() << " round " << round;
        }
    }
}

// Threads formatting at once, each in its own zone and with more distinct
// patterns than are kept, so kept formatters are dropped while others use them.
TEST(DateFormatter, OneCallFormsFromManyThreadsAtOnce)
{
    const QDateTime date = exampleDate();
    const std::vector<QTimeZone> zones { QTimeZone::utc(), kShanghai, QTimeZone(-5 * 3600), QTimeZone(3 * 3600) };
    // One list per thread, sized before the threads start and not resized after, so the threads
    // append without a lock.
    std::vector<QStringList> wrong(zones.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < zones.size(); ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            // Worked out by Qt instead of the formatter under test: 01:05 UTC gives 01, 09, 20 and
            // 04 for the four zones.
            const QString hour = date.toTimeZone(zones[t]).toString(QStringLiteral("HH"));
            // i % 100 gives 100 patterns for each zone, 400 combinations over the four threads.
            // Each thread passes through its own four times, so dropped formatters are asked for
            // again.
            for (int i = 0; i < 400; ++i) {
                // A quoted literal makes each pattern distinct without changing the hour.
                const QString pattern = QStringLiteral("HH '%1'").arg(i % 100);
                const QString text = DateFormatter::format(date, pattern, QStringLiteral("en_US_POSIX"), zones[t]);
                // For i = 107 in Shanghai the pattern is HH '7' and the text has to be "09 7"; a
                // formatter taken from another thread would show another hour.
                if (text != hour + u' ' + QString::number(i % 100))
                    wrong[t].append(text);
            }
        });
    }
    // The lists may be read here only after every thread has ended.
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < zones.size(); ++t)
        EXPECT_TRUE(wrong[t].isEmpty()) << zones[t].id().constData() << ": " << wrong[t].join(u',').toStdString();
}
