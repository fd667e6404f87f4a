// What the history list decides apart from drawing: the search, the day
// groups, the month grid, the first-load flag and the duration texts.

#include "VelmoraTrovik/workbench/history/LongSessionHistoryRules.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryTexts.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryBrowsingState.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {


// Gives a full hour in UTC, noon unless told otherwise. The Shanghai calendars run eight hours
// ahead, so hour 1 is 09:00 there and hours from 16 on belong to the next day.
QDateTime at(int y, int mo, int d, int h = 12)
{
    return QDateTime(QDate(y, mo, d), QTime(h, 0), Qt::UTC);
}

class HistoryRulesTest : public ::testing::Test {
protected:
    // Makes a row in memory; the directory is only a path and nothing is created on disk. The
    // random id lets a test tell rows apart whatever their texts. By default the source is user,
    // so a title is taken as it stands, and all rows start at the same instant.
    LongSessionTranscriptStore::HistoryItem item(std::optional<QString> title, QString preview,
        std::optional<LongSessionDisplayTitleSource> source = LongSessionDisplayTitleSource::user,
        QDateTime started = at(2026, 3, 7, 1))
    {
        LongSessionTranscriptStore::HistoryItem row;
        row.id = QUuid::createUuid();
        row.directory = QStringLiteral("/tmp/") + row.id.toString(QUuid::WithoutBraces);
        row.manifest.startedAt = started;
        row.manifest.displayTitle = std::move(title);
        row.manifest.displayTitleSource = source;
        row.preview = std::move(preview);
        return row;
    }

    // Declared before the calendars, which take it in their initialisers: members are initialised
    // in the order of declaration.
    FakeClock clock { at(2026, 3, 7, 4) };
    Calendar shanghai { clock, QTimeZone(QByteArrayLiteral("Asia/Shanghai")), QStringLiteral("en_US_POSIX") };
    // A calendar whose weeks start on Monday.
    Calendar monday { clock, QTimeZone(QByteArrayLiteral("Asia/Shanghai")), QStringLiteral("de_DE") };
};

TEST_F(HistoryRulesTest, TheSearchFoldsCaseTrimsAndTakesTheQueryAsOneSubstring)
{
    const auto budget = item(QStringLiteral("Budget review"), QStringLiteral("Q3 numbers"));
    const auto followUp = item(QStringLiteral("follow-up call"), QStringLiteral("next steps"));
    const auto untitled = item(std::nullopt, QStringLiteral("random words"));
    // All three rows start at the same instant and so form one day group. The ids found are then
    // in the order of this list, which the comparison below relies on.
    const QList<LongSessionHistoryRow> items = LongSessionHistoryRow::listed({ budget, followUp, untitled });
    struct Case {
        QString query;
        AppLanguage language;
        QList<QUuid> expected;
    };
    const QList<Case> cases {
        { QStringLiteral("   "), AppLanguage::en, { budget.id, followUp.id, untitled.id } },
        { QStringLiteral("  budget  "), AppLanguage::en, { budget.id } },
        { QStringLiteral("BUDGET"), AppLanguage::en, { budget.id } },
        { QStringLiteral("NUMBERS"), AppLanguage::en, { budget.id } },
        // An inner space is part of the query; it does not match a hyphen.
        { QStringLiteral("follow up"), AppLanguage::en, {} },
        { QStringLiteral("follow-up"), AppLanguage::en, { followUp.id } },
        // A record without a title is found by the generic word of the
        // interface language.
        { QStringLiteral("recording"), AppLanguage::en, { untitled.id } },
        { QStringLiteral("录音"), AppLanguage::zhCN, { untitled.id } },
        { QStringLiteral("录音"), AppLanguage::en, {} },
    };
    for (const Case& c : cases) {
        QList<QUuid> found;
        // A group holds row numbers into the list it was made from, not copies, so they mean
        // something only together with that same list.
        for (const HistoryDayGroup& group : LongSessionHistoryRules::dayGroups(items, c.query, c.language, shanghai))
            for (const qsizetype row : group.items)
                found.append(items[row].id);
        EXPECT_EQ(found, c.expected) << c.query.toStdString();
    }
}

// The same text and start time go in three times and only the source differs. A title with no
// recorded source is treated like a system one, while the user's own title is kept even if it
// equals the built-in text.
TEST_F(HistoryRulesTest, ABuiltInTimestampedSystemTitleReadsAsTheGenericWordButAUserTitleStays)
{
    // The default titles carry the stamp of the system's zone.
    const Calendar shanghai = Calendar::current(clock);
    const QDateTime started = at(2026, 3, 7, 1);
    const QString stamped = LongSessionL10n::defaultLiveTitle(AppLanguage::en, started);
    EXPECT_EQ(LongSessionHistoryRules::searchTitle(
                  item(stamped, {}, LongSessionDisplayTitleSource::system, started).manifest, AppLanguage::en, shanghai),
        QStringLiteral("Recording"));
    EXPECT_EQ(LongSessionHistoryRules::searchTitle(
                  item(stamped, {}, std::nullopt, started).manifest, AppLanguage::en, shanghai),
        QStringLiteral("Recording"));
    EXPECT_EQ(LongSessionHistoryRules::searchTitle(
                  item(stamped, {}, LongSessionDisplayTitleSource::user, started).manifest, AppLanguage::en, shanghai),
        stamped);
    // The date stamp is found only through the preview then.
    const auto withStampInPreview = item(std::nullopt, stamped, std::nullopt, started);
    EXPECT_TRUE(LongSessionHistoryRules::matchesSearch(
        LongSessionHistoryRow::listed(withStampInPreview), stamped, AppLanguage::en, shanghai));
    // With an empty preview the stamp is nowhere to be found: the missing title is searched as the
    // generic word, not as a title made up from the start time.
    EXPECT_FALSE(LongSessionHistoryRules::matchesSearch(
        LongSessionHistoryRow::listed(item(std::nullopt, {}, std::nullopt, started)), stamped,
        AppLanguage::en, shanghai));
}

TEST_F(HistoryRulesTest, DayGroupsJoinRunsOfTheSameDayInTheCalendarsZone)
{
    // 16:30 UTC on 6 March is 00:30 on 7 March in Shanghai.
    auto late = item(QStringLiteral("a"), {}, LongSessionDisplayTitleSource::user, at(2026, 3, 6, 16));
    // One hour apart, yet on different days: 16:00 UTC is midnight on 7 March in Shanghai, 15:00
    // UTC is 23:00 on the 6th. Grouping by the UTC date would put both into one group.
    auto early = item(QStringLiteral("b"), {}, LongSessionDisplayTitleSource::user, at(2026, 3, 6, 15));
    auto continued = item(QStringLiteral("c"), {}, LongSessionDisplayTitleSource::user, at(2026, 3, 1, 2));
    // 14:00 UTC is 22:00 on 6 March in Shanghai. By its start on 1 March this row would form a
    // third group.
    continued.manifest.lastRecordedAt = at(2026, 3, 6, 14);
    // The rows are passed newest first by the time that counts: 00:00 on the 7th, then 23:00 and
    // 22:00 on the 6th. Groups are runs of neighbouring rows, so rows of one day have to stand
    // together.
    const QList<HistoryDayGroup> groups = LongSessionHistoryRules::dayGroups(
        LongSessionHistoryRow::listed({ late, early, continued }), QString(), AppLanguage::en, shanghai);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].id, QStringLiteral("2026-03-07"));
    EXPECT_EQ(groups[1].id, QStringLiteral("2026-03-06"));
    EXPECT_EQ(groups[1].items.size(), 2) << "a continued record counts on the day it was last recorded";
    EXPECT_EQ(groups[0].date, shanghai.startOfDay(at(2026, 3, 6, 16)));
}

TEST_F(HistoryRulesTest, TheGridHoldsFortyTwoDaysFromTheFirstWeekday)
{
    // February 2026 starts on a Sunday and has 28 days: a Sunday calendar
    // begins with the 1st and shows 14 days of March.
    const QList<QDateTime> february = LongSessionHistoryRules::gridDates(at(2026, 2, 10), shanghai);
    // Six full weeks, even for a month that would fit into four.
    ASSERT_EQ(february.size(), 42);
    EXPECT_EQ(shanghai.components(february.first()).day, 1);
    EXPECT_EQ(shanghai.components(february.first()).month, 2);
    int march = 0;
    for (const QDateTime& day : february)
        march += shanghai.components(day).month == 3;
    EXPECT_EQ(march, 14);
    // A Monday calendar begins on the Monday before: 26 January.
    const QList<QDateTime> mondays = LongSessionHistoryRules::gridDates(at(2026, 2, 10), monday);
    ASSERT_EQ(mondays.size(), 42);
    EXPECT_EQ(monday.components(mondays.first()).day, 26);
    // Weekdays are numbered from 1 for Sunday, so Monday is 2 whatever day the locale's week
    // starts on.
    EXPECT_EQ(monday.weekday(mondays.first()), 2);
}

TEST_F(HistoryRulesTest, EachColumnLabelNamesTheWeekdayOfEveryDayUnderIt)
{
    // The labels are written Sunday first; the grid starts on the locale's
    // first weekday, so a Monday or Saturday calendar must turn them.
    struct Case {
        const char* locale;
        const char* firstLabel;
    };
    // The letter S stands for both Sunday and Saturday, so the first label alone cannot tell the
    // first calendar from the third. The check of every cell's weekday does.
    for (const Case c : { Case { "en_US_POSIX", "S" }, Case { "de_DE", "M" }, Case { "ar_EG", "S" } }) {
        const Calendar calendar { clock, QTimeZone(QByteArrayLiteral("Asia/Shanghai")),
            QString::fromLatin1(c.locale) };
        const QStringList sundayFirst = LongSessionHistoryTexts::weekdayColumnLabels(AppLanguage::zhCN);
        const QList<QDateTime> grid = LongSessionHistoryRules::gridDates(at(2026, 12, 30), calendar);
        ASSERT_EQ(grid.size(), 42) << c.locale;
        // Cells run row by row, so i % 7 is the column: cell 9 is in column 2 and must share its
        // weekday with cells 2, 16, 23, 30 and 37.
        for (int i = 0; i < grid.size(); ++i)
            EXPECT_EQ(LongSessionHistoryRules::columnWeekday(i % 7, calendar), calendar.weekday(grid[i]))
                << c.locale << " cell " << i;
        // Labels are indexed from 0 and weekdays from 1, hence the minus one. On the Monday
        // calendar column 0 is weekday 2, which gives index 1, "M".
        EXPECT_EQ(LongSessionHistoryTexts::weekdayColumnLabels(AppLanguage::en)
                      .value(LongSessionHistoryRules::columnWeekday(0, calendar) - 1),
            QString::fromLatin1(c.firstLabel))
            << c.locale;
        // 30 December 2026 is a Wednesday: 三.
        const int column = static_cast<int>(grid.indexOf(calendar.startOfDay(at(2026, 12, 30)))) % 7;
        // The day sits in a different column for each locale: cell 31, column 3, with a Sunday
        // start; cell 30, column 2, with Monday; cell 32, column 4, with Saturday. All three must
        // come out as weekday 4, index 3. The cell is found by equality, so the date is first
        // brought to the start of its day, as grid dates are.
        EXPECT_EQ(sundayFirst.value(LongSessionHistoryRules::columnWeekday(column, calendar) - 1),
            QStringLiteral("三"))
            << c.locale;
    }
}

TEST_F(HistoryRulesTest, AMonthForwardFromTheThirtyFirstLandsOnTheLastDayOfFebruary)
{
    const QDateTime january31 = shanghai.date(2026, 1, 31, 15).value();
    // The 15:00 is dropped and the result is the start of the day. The 31st is not remembered
    // either: stepping back from 28 February gives 28 January.
    const QDateTime moved = LongSessionHistoryRules::shiftedMonth(january31, 1, shanghai);
    EXPECT_EQ(moved, shanghai.date(2026, 2, 28).value());
    EXPECT_EQ(LongSessionHistoryRules::shiftedMonth(moved, -1, shanghai), shanghai.date(2026, 1, 28).value());
}

TEST_F(HistoryRulesTest, TheFirstLoadFollowsTheBrowsedScope)
{
    // One state is changed step by step, so each check depends on the flags set before it.
    LongSessionHistoryBrowsingState browsing;
    browsing.hasFinishedInitialHistoryLoad = true;
    EXPECT_FALSE(LongSessionHistoryRules::isInitialHistoryLoading(browsing, {}));
    // A folder tab whose first page loads, with all history loaded.
    browsing.selectedHistoryFolder = QStringLiteral("Clients");
    // The finished flag still stands, but it speaks for all history only. A folder has its own
    // flag, not yet set here.
    EXPECT_TRUE(LongSessionHistoryRules::isInitialHistoryLoading(browsing, {}));
    browsing.folderHistoryInitialLoadDone = true;
    browsing.isLoadingFolderHistory = true;
    EXPECT_TRUE(LongSessionHistoryRules::isInitialHistoryLoading(browsing, {}));
    // One row to show ends the first load, although the folder's loading flag is still on.
    browsing.folderHistoryItems.append(LongSessionHistoryRow::listed(item(QStringLiteral("x"), {})));
    EXPECT_FALSE(LongSessionHistoryRules::isInitialHistoryLoading(browsing, {}));
    // All history reloading over items it already shows is no first load.
    browsing.selectedHistoryFolder.reset();
    browsing.isLoadingHistory = true;
    // The second argument is the list of all history. It counts here because no folder is
    // selected; the folder checks above passed it empty and went by the folder's own rows.
    EXPECT_FALSE(LongSessionHistoryRules::isInitialHistoryLoading(
        browsing, { LongSessionHistoryRow::listed(item(QStringLiteral("y"), {})) }));
    // The same flags with nothing listed: loading an empty list counts as a first load even after
    // an earlier one has finished.
    EXPECT_TRUE(LongSessionHistoryRules::isInitialHistoryLoading(browsing, {}));
}

TEST_F(HistoryRulesTest, DurationTextsHaveNoHourField)
{
    const QList<std::pair<std::optional<double>, QString>> cases {
        { 60.0, QStringLiteral("1:00") },
        { 61.9, QStringLiteral("1:01") },
        { 3725.0, QStringLiteral("62:05") },
        { 0.4, QStringLiteral("0:00") },
        { std::nullopt, QStringLiteral("Duration unknown") },
    };
    // Seconds are cut, not rounded, so 61.9 gives 1:01 and 0.4 gives 0:00. Minutes run on past 59:
    // 3725 is 62 times 60 plus 5, or 62:05.
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(LongSessionHistoryRules::durationLabel(seconds, AppLanguage::en), text);
    EXPECT_EQ(LongSessionHistoryRules::durationLabel(std::nullopt, AppLanguage::zhCN), QStringLiteral("时长未知"));
}

TEST_F(HistoryRulesTest, TheVisibleLengthSkipsWhiteSpaceAndLineBreaks)
{
    // Only a, b and c count. The spaces, the tab, the newline, the line separator U+2028 and the
    // wide space U+3000 are skipped.
    EXPECT_EQ(LongSessionHistoryRules::visibleLength(QStringLiteral(" a\tb\n\u2028c\u3000")), 3);
    // The emoji takes two UTF-16 code units, so the string's size() is 3 while the visible length
    // is 2.
    EXPECT_EQ(LongSessionHistoryRules::visibleLength(QStringLiteral("😀x")), 2) << "scalars, not code units";
}

// 720 itself already counts as beside. The page test checks the same limit on real widgets, so the
// two have to change together.
TEST_F(HistoryRulesTest, TheCalendarSitsBesideTheListFrom720PointsOn)
{
    EXPECT_FALSE(LongSessionHistoryRules::isBesideLayout(719));
    EXPECT_TRUE(LongSessionHistoryRules::isBesideLayout(720));
}

} // namespace
} // namespace velmora::test
