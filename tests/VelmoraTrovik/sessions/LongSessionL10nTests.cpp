/*
 * Pins the exact texts and rules for keycaps, dictation tips, default session titles, greetings
 * and the statistics line, in English, Simplified Chinese and Traditional Chinese. Most tests walk
 * a table of cases and use EXPECT, so one wrong row does not hide the rest. The title and greeting
 * tests share a fixture with a clock and three calendars, since a stamp or a greeting depends on
 * the zone a moment is read in. Titles are built in the system zone and must be recognised through
 * a calendar of that same zone, while the remaining cases use fixed zones.
 */
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/dates/Calendar.h"
#include "support/FakeClock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

using LongSessionL10n::HomeKeycap;
using LongSessionL10n::HomeTip;

// The modifiers show the words of a PC keyboard in every language; the
// stored glyphs never reach the keycap.
TEST(LongSessionL10nHomeKeycap, NamesModifiersSpaceAndFnAndKeepsOtherKeys)
{
    // Surrounding white space is dropped, for known keys and for unknown ones such as " Right Ctrl
    // ". Case is not ignored throughout: "CTRL" passes through as an unknown key instead of
    // becoming "Ctrl".
    const struct {
        const char* key;
        AppLanguage language;
        // Two strings: the one drawn on the key and the one used in spoken labels. Here both must
        // be the same word, so no glyph survives in either.
        HomeKeycap keycap;
    } cases[] = {
        { "⌘", AppLanguage::en, { "Super", "Super" } },
        { " Cmd ", AppLanguage::en, { "Super", "Super" } },
        { "command", AppLanguage::zhCN, { "Super", "Super" } },
        { "⇧", AppLanguage::zhTW, { "Shift", "Shift" } },
        { "Shift", AppLanguage::en, { "Shift", "Shift" } },
        { "⌥", AppLanguage::zhCN, { "Alt", "Alt" } },
        { "alt", AppLanguage::en, { "Alt", "Alt" } },
        { "Option", AppLanguage::zhTW, { "Alt", "Alt" } },
        { "Ctrl", AppLanguage::en, { "Ctrl", "Ctrl" } },
        { "⌃", AppLanguage::en, { "Ctrl", "Ctrl" } },
        { " ⌃\n", AppLanguage::zhTW, { "Ctrl", "Ctrl" } },
        { "Space", AppLanguage::en, { "Space", "Space" } },
        { "␣", AppLanguage::zhCN, { "空格", "空格" } },
        { "space", AppLanguage::zhTW, { "空格", "空格" } },
        { "fn", AppLanguage::en, { "Fn", "Fn" } },
        { " Right Ctrl ", AppLanguage::en, { "Right Ctrl", "Right Ctrl" } },
        { "CTRL", AppLanguage::en, { "CTRL", "CTRL" } },
        { "F5", AppLanguage::zhCN, { "F5", "F5" } },
    };
    // The keys are narrow UTF-8 literals, which is why they go through fromUtf8 and can be printed
    // as they are on failure.
    for (const auto& c : cases)
        EXPECT_EQ(HomeKeycap::fromDisplayKey(QString::fromUtf8(c.key), c.language), c.keycap) << c.key;
}

TEST(LongSessionL10nHomeTips, TheShortDictationTipFollowsTheTrigger)
{
    // The two strings of the first key differ on purpose: the labels below must say "Option", not
    // the glyph.
    const QList<HomeKeycap> keys { { "⌥", "Option" }, { "Space", "Space" } };
    // Hold outranks middle: the first row sets both and still expects the "Hold" wording. Without
    // hold, middle chooses "Click" and its absence chooses "Press".
    const struct {
        AppLanguage language;
        bool hold;
        bool middle;
        QString label;
        QString hint;
    } cases[] = {
        { AppLanguage::en, true, true,
            "Hold Option Space to start short dictation; release to stop and deliver the text.",
            "Hold to talk, release to send" },
        { AppLanguage::en, false, true, "Click Option Space to start short dictation; click again to stop.",
            "Click to start, click again to stop" },
        { AppLanguage::en, false, false, "Press Option Space to start short dictation; press again to stop.",
            "Press to start, press again to stop" },
        { AppLanguage::zhCN, false, false, "按一下 Option Space 开始短录音（语音输入）；再按一下结束。",
            "按一下开始，再按一下结束" },
        { AppLanguage::zhTW, false, true, "點一下 Option Space 開始短錄音（語音輸入）；再點一下結束。",
            "點一下開始，再點一下結束" },
        { AppLanguage::zhTW, true, false,
            "按住 Option Space 開始短錄音（語音輸入），鬆開後結束，並把文字送出。", "按住說話，鬆開送出" },
    };
    for (const auto& c : cases) {
        const auto tips = LongSessionL10n::homeUsageTips(c.language, keys, c.hold, c.middle, { "M3", "M3" });
        // Calling first() on an empty list is undefined, so an empty result ends the test here
        // instead of going on to the next case.
        ASSERT_FALSE(tips.isEmpty());
        EXPECT_EQ(tips.first().keys, keys);
        EXPECT_EQ(tips.first().accessibilityLabel(), c.label);
        EXPECT_EQ(LongSessionL10n::homeShortcutActionHint(c.language, c.hold, c.middle), c.hint);
    }
    // With no keys configured the tip is still listed, just without keycaps.
    EXPECT_TRUE(LongSessionL10n::homeUsageTips(AppLanguage::en, {}, true, false, { "M3", "M3" })
                    .first()
                    .keys.isEmpty());
}

// A keycap's identity puts the word before the glyph, the reverse of the order in which the two
// are stored.
TEST(LongSessionL10nHomeTips, IdentitiesJoinTheirPartsWithBars)
{
    const HomeKeycap command { "⌘", "Command" };
    EXPECT_EQ(command.id(), "Command|⌘");
    const HomeTip tip { "Use ", { command, { "⇧", "Shift" } }, " to start." };
    // The text before, the keys and the text after are joined with bars, and the keys among
    // themselves with a plus sign. As each key holds a bar of its own, the result has four bars.
    EXPECT_EQ(tip.id(), "Use |Command|⌘+Shift|⇧| to start.");
    // Empty parts keep their bars, hence the two at the end. The outer parentheses stop the macro
    // from splitting its arguments at the commas inside the braces.
    EXPECT_EQ((HomeTip { "Only words", {}, {} }).id(), "Only words||");
}

// Dates and calendars of the title and greeting rules: a fixed zone, so the
// hour a date falls in does not depend on the machine.
class LongSessionL10nTitles : public ::testing::Test {
protected:
    // The year is fixed as well; the titles show only month, day, hour and minute.
    static QDateTime shanghai(int month, int day, int hour, int minute)
    {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone("Asia/Shanghai"));
    }
    // The builders read the date in the system zone.
    static QDateTime local(int month, int day, int hour, int minute)
    {
        // Without a zone argument QDateTime takes local time, so the hour given here is the hour
        // the builders print on any machine.
        return QDateTime(QDate(2026, month, day), QTime(hour, minute));
    }

    // Must stay above the calendars: members are initialised in order of declaration, and each
    // calendar is constructed with this clock.
    test::FakeClock clock;
    const Calendar calendar { clock, QTimeZone("Asia/Shanghai"), "zh_CN" };
    const Calendar utc { clock, QTimeZone::utc(), "en_US_POSIX" };
    // For titles made from local() dates. Reading them through the Shanghai calendar would give
    // another hour on a machine in a different zone.
    const Calendar system { clock, QTimeZone::systemTimeZone(), "en_US_POSIX" };
};

TEST_F(LongSessionL10nTitles, DefaultTitlesAreAWordAndTheStartStamp)
{
    // Month and day carry no leading zero, while hour and minute have two digits: 7 March at five
    // past nine gives "3/7 09:05", and midnight gives "00:00".
    const struct {
        AppLanguage language;
        QDateTime date;
        QString live;
        QString neutral;
    } cases[] = {
        { AppLanguage::zhCN, local(3, 7, 9, 5), "录音 3/7 09:05", "会话 3/7 09:05" },
        { AppLanguage::zhTW, local(3, 7, 9, 5), "錄音 3/7 09:05", "工作階段 3/7 09:05" },
        { AppLanguage::en, local(3, 7, 9, 5), "Recording 3/7 09:05", "Session 3/7 09:05" },
        { AppLanguage::en, local(11, 12, 23, 59), "Recording 11/12 23:59", "Session 11/12 23:59" },
        { AppLanguage::zhCN, local(1, 1, 0, 0), "录音 1/1 00:00", "会话 1/1 00:00" },
    };
    // Each date yields two titles, one with the word for a recording and one with the neutral word
    // for a session; they share the stamp.
    for (const auto& c : cases) {
        const QString live = LongSessionL10n::defaultLiveTitle(c.language, c.date);
        const QString neutral = LongSessionL10n::defaultNeutralSessionTitle(c.language, c.date);
        EXPECT_EQ(live, c.live);
        EXPECT_EQ(neutral, c.neutral);
        // What is built is recognised again for the same date.
        EXPECT_TRUE(LongSessionL10n::isBuiltInTimestampedSessionTitle(live, c.date, system))
            << live.toStdString();
        EXPECT_TRUE(LongSessionL10n::isBuiltInTimestampedSessionTitle(neutral, c.date, system));
    }
}

// No language is passed in, so the words of all three languages are tried against the stamp of the
// date.
TEST_F(LongSessionL10nTitles, ABuiltInTitleMatchesExactlyInAnyLanguage)
{
    const QDateTime date = shanghai(3, 7, 9, 5);
    // The match is strict: an outer space, a padded month, an unpadded hour, another letter case,
    // a trailing word or a missing space each make the title the user's own. So does a stamp one
    // minute off.
    const struct {
        QString title;
        bool builtIn;
    } cases[] = {
        { "工作階段 3/7 09:05", true },
        { "录音 3/7 09:05", true },
        { "会话 3/7 09:05", true },
        { "錄音 3/7 09:05", true },
        { "Session 3/7 09:05", true },
        { "Recording 3/7 09:05", true },
        { "工作階段 3/7 09:05 ", false },
        { " Recording 3/7 09:05", false },
        { "工作階段 3/7 09:06", false },
        { "工作階段 03/7 09:05", false },
        { "Session 3/7 9:05", false },
        { "recording 3/7 09:05", false },
        { "Recording 3/7 09:05 notes", false },
        { "录音3/7 09:05", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LongSessionL10n::isBuiltInTimestampedSessionTitle(c.title, date, calendar), c.builtIn)
            << c.title.toStdString();
    }
    // The calendar decides the stamp: the same moment is 01:05 in UTC.
    EXPECT_FALSE(LongSessionL10n::isBuiltInTimestampedSessionTitle("Recording 3/7 09:05", date, utc));
    EXPECT_TRUE(LongSessionL10n::isBuiltInTimestampedSessionTitle("Recording 3/7 01:05", date, utc));
    // An invalid date has no stamp to compare with, so even a well-formed title is not recognised.
    EXPECT_FALSE(
        LongSessionL10n::isBuiltInTimestampedSessionTitle("Recording 3/7 09:05", QDateTime(), calendar));
}

// Looser than the exact match above: a title counts as meaningless when it is missing, blank, or a
// default word followed by nothing but digits, punctuation and white space.
TEST_F(LongSessionL10nTitles, PlaceholderTitlesAreMeaningless)
{
    const QDateTime date = shanghai(3, 7, 9, 5);
    // The date is optional and need not agree with the title: "Recording 11/12 23:59" is
    // meaningless although the date is 7 March. A real word decides the other way, so "产品评审 3/7
    // 09:05" is kept even though its stamp fits the date. Letters after the default word also save
    // a title, as in "录音稿" or "Recording notes".
    const struct {
        std::optional<QString> title;
        std::optional<QDateTime> date;
        bool meaningless;
    } cases[] = {
        { std::nullopt, date, true },
        { "", date, true },
        { " \n\t ", std::nullopt, true },
        { "\n 錄音 3/7 09:05 \n", date, true },
        { "录音", std::nullopt, true },
        { "新录音（2）", std::nullopt, true },
        { "工作階段 #3", std::nullopt, true },
        { "New   Recording 12", std::nullopt, true },
        { "UNTITLED", std::nullopt, true },
        { "untitled note 1", std::nullopt, true },
        { "Untitled\tRecording", std::nullopt, true },
        { "Session 3/7 09:05", std::nullopt, true },
        { "Recording 3/7 09:05", std::nullopt, true },
        { "Recording 11/12 23:59", date, true },
        { "未命名 2024-03-07", std::nullopt, true },
        { "新建筆記·1", std::nullopt, true },
        { "新增錄音 (3)", std::nullopt, true },
        { "未命名笔记", std::nullopt, true },
        { "会议", date, false },
        { "Recording notes", std::nullopt, false },
        { "Session - final", std::nullopt, false },
        { "录音稿", std::nullopt, false },
        { "my recording", std::nullopt, false },
        { "Newrecording", std::nullopt, false },
        { "录音 第2段", std::nullopt, false },
        { "产品评审 3/7 09:05", date, false },
        // Case is folded as Unicode folds it, and white space and digits are
        // those of every script.
        { "\u017Fession", std::nullopt, true },
        { "NEW\u3000\u00A0Recording\u2028#\uFF11\u0662", std::nullopt, true },
        { "新录音（2）·", std::nullopt, true },
        { "未命名录音x", std::nullopt, false },
        { "untitled  note", std::nullopt, true },
        { "untitled\u200Bnote", std::nullopt, false },
    };
    for (const auto& c : cases) {
        // The fallback text lets a failure tell a missing title from an empty one.
        EXPECT_EQ(LongSessionL10n::isMeaninglessDefaultSessionTitle(c.title, c.date, calendar), c.meaningless)
            << c.title.value_or("(none)").toStdString();
    }
}

// The hour is read through the calendar passed in, not from the zone the date itself carries.
TEST_F(LongSessionL10nTitles, TheGreetingFollowsTheHourInTheCalendar)
{
    // Rows come in pairs around each boundary, so a limit moved by one hour fails: 4:59 is still
    // evening and 5:00 is morning. The evening runs across midnight, from 18:00 to 4:59.
    // Simplified Chinese splits the time from 11:00 to 17:59 at 14:00, while the other two
    // languages use one greeting for all of it.
    const struct {
        int hour;
        int minute;
        QString zhCN;
        QString zhTW;
        QString en;
    } cases[] = {
        { 0, 0, "晚上好", "晚上好", "Good evening" },
        { 4, 59, "晚上好", "晚上好", "Good evening" },
        { 5, 0, "早上好", "早安", "Good morning" },
        { 10, 59, "早上好", "早安", "Good morning" },
        { 11, 0, "中午好", "午安", "Good afternoon" },
        { 13, 59, "中午好", "午安", "Good afternoon" },
        { 14, 0, "下午好", "午安", "Good afternoon" },
        { 17, 59, "下午好", "午安", "Good afternoon" },
        { 18, 0, "晚上好", "晚上好", "Good evening" },
        { 23, 59, "晚上好", "晚上好", "Good evening" },
    };
    for (const auto& c : cases) {
        const QDateTime date = shanghai(3, 7, c.hour, c.minute);
        EXPECT_EQ(LongSessionL10n::homeGreeting(AppLanguage::zhCN, date, calendar), c.zhCN) << c.hour;
        EXPECT_EQ(LongSessionL10n::homeGreeting(AppLanguage::zhTW, date, calendar), c.zhTW) << c.hour;
        EXPECT_EQ(LongSessionL10n::homeGreeting(AppLanguage::en, date, calendar), c.en) << c.hour;
    }
    // 09:00 in Shanghai is 01:00 in UTC.
    EXPECT_EQ(LongSessionL10n::homeGreeting(AppLanguage::en, shanghai(3, 7, 9, 0), utc), "Good evening");
}

// Both numbers arrive as finished strings, so the grouping comma in "1,234" is passed through and
// not produced here. The first is today's character count, the second the overall number of
// entries.
TEST(LongSessionL10nHome, StatisticsLineInEachLanguage)
{
    EXPECT_EQ(
        LongSessionL10n::homeStatsInline(AppLanguage::zhCN, "1,234", "56"), "今日 1,234 字 · 全部 56 条");
    EXPECT_EQ(
        LongSessionL10n::homeStatsInline(AppLanguage::zhTW, "1,234", "56"), "今日 1,234 字 · 全部 56 條");
    EXPECT_EQ(
        LongSessionL10n::homeStatsInline(AppLanguage::en, "1,234", "56"), "Today 1,234 chars · 56 total");
}

} // namespace
} // namespace velmora
