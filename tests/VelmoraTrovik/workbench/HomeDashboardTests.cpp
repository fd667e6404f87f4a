// The home dashboard's greeting and today's statistics over sessions the
// store wrote, on the fake clock in Shanghai's zone.

#include "HistoryTestSupport.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/history/LongSessionHomeGreetingRow.h"


namespace velmora::test {
namespace {

using Manifest = LongSessionTranscriptStore::Manifest;

// Checks the greeting row on the shown page, and the day's count as plain rules over items built
// in memory, so the count's cases need no session on disk. The clock is set by hand and the row
// reads it again on refresh().
class HomeDashboardTest : public HistoryFixture {
protected:
    LongSessionHomeGreetingRow& greeting() const
    {
        // The row belongs to the home page, so a test calls showView() before it asks for it.
        return *qobject_cast<LongSessionHomeGreetingRow*>(page().greetingRow());
    }
    static LongSessionTranscriptStore::HistoryItem row(
        const QDateTime& started, qint64 characters, std::optional<QDateTime> last = std::nullopt)
    {
        LongSessionTranscriptStore::HistoryItem item;
        item.id = QUuid::createUuid();
        item.manifest.startedAt = started;
        item.manifest.lastRecordedAt = last;
        item.manifest.rawCharacterCount = characters;
        return item;
    }
};

TEST_F(HomeDashboardTest, TheGreetingFollowsTheHourOfTheDay)
{
    showView();
    const Calendar calendar = viewModel.calendar();
    const auto at = [&](int hour, int minute) { return calendar.date(2026, 1, 2, hour, minute).value(); };
    const auto text = [&](int hour) { return LongSessionL10n::homeGreeting(AppLanguage::en, at(hour, 30), calendar); };
    // Each expected text is taken from another hour of the same part of the day, so the limits are
    // tested and not the wording: 4:59 must read like 20:30, but 5:00 like 6:30.
    const QList<std::tuple<int, int, QString>> hours {
        { 4, 59, text(20) },
        { 5, 0, text(6) },
        { 11, 0, text(12) },
        { 14, 0, text(15) },
        { 18, 0, text(20) },
    };
    QStringList distinct;
    for (const auto& [hour, minute, expected] : hours) {
        clock.setWallNow(at(hour, minute));
        greeting().refresh();
        EXPECT_EQ(greeting().greeting(), expected) << hour << ":" << minute;
        if (!distinct.contains(expected))
            distinct.append(expected);
    }
    // A greeting that never changed would pass every comparison above; this rules it out.
    EXPECT_GE(distinct.size(), 3) << "evening, morning and afternoon at least";
}

TEST_F(HomeDashboardTest, NoRecordsReadZeroAndTheLineIsEmptyWhileTheFirstPageLoads)
{
    showView();
    // With no rows and the first page still loading the line stays empty, since a zero would claim
    // a count that is not known yet.
    EXPECT_TRUE(LongSessionHistoryRules::statsLine({}, false, true, 0, AppLanguage::en, viewModel.calendar()).isEmpty());
    loadHistory();
    EXPECT_EQ(greeting().stats(), LongSessionL10n::homeStatsInline(AppLanguage::en, u"0"_qs, u"0"_qs));
}

TEST_F(HomeDashboardTest, TodaysCountCountsOnlyTodaysBatchesAndIsALowerBoundWhileTodayGoesOn)
{
    const Calendar calendar = viewModel.calendar();
    // Started yesterday, continued today: only today's batch counts.
    auto continued = row(today(9).addDays(-1), 500, today(10));
    LongSessionTranscriptStore::RecordingBatch yesterday;
    yesterday.startedAt = today(9).addDays(-1);
    yesterday.characterContributions = { { today(9).addDays(-1), 300 } };
    LongSessionTranscriptStore::RecordingBatch morning;
    morning.startedAt = today(10);
    morning.characterContributions = { { today(10), 200 } };
    // The manifest's 500 characters are 300 from yesterday and 200 from today, and only the 200
    // may count.
    continued.manifest.recordingBatches = QList { yesterday, morning };
    const auto startedToday = row(today(11), 40);
    const auto older = row(today(9).addDays(-2), 900);
    struct Case {
        const char* name;
        QList<LongSessionTranscriptStore::HistoryItem> items;
        bool hasMore;
        LongSessionHistoryRules::TodaySummary summary;
    };
    // The sum is 200 from the continued record plus 40 from the one started today, and the older
    // 900 adds nothing. The flag says whether the sum is final: it is once a record from before
    // today is loaded or no page is left.
    const QList<Case> cases {
        { "only today's loaded, more pages", { startedToday, continued }, true, { 240, false } },
        { "an older one loaded", { startedToday, continued, older }, true, { 240, true } },
        { "no page left", { startedToday, continued }, false, { 240, true } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LongSessionHistoryRules::todaySummary(
                      LongSessionHistoryRow::listed(c.items), c.hasMore, calendar),
            c.summary)
            << c.name;
    // More pages may follow and no older record is loaded, so the 240 is shown as a lower bound,
    // while the total of 1234 is only grouped.
    const QString line
        = LongSessionHistoryRules::statsLine(LongSessionHistoryRow::listed({ startedToday, continued }), true,
            false, 1234, AppLanguage::en, calendar);
    EXPECT_EQ(line, LongSessionL10n::homeStatsInline(AppLanguage::en, u"≥240"_qs, u"1,234"_qs));
}

TEST_F(HomeDashboardTest, ANarrowWindowPutsTheStatisticsUnderTheGreeting)
{
    showView();
    loadHistory();
    // A separate row on the same environment can be resized freely, without the page's layout
    // setting its width.
    LongSessionHomeGreetingRow row(*view->historyEnvironment());
    row.resize(900, 40);
    row.show();
    // The arrangement is read only after events have run, because a widget gets its layout when it
    // is shown or resized, not when the size is set.
    settle();
    EXPECT_EQ(row.arrangement(), 0);
    row.resize(120, 80);
    settle();
    EXPECT_EQ(row.arrangement(), 1) << "two lines, nothing cut";
}

} // namespace
} // namespace velmora::test
