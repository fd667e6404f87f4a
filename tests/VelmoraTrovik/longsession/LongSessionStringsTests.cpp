// The long-session texts built from values: percents, counts, the move to a
// record folder, insight labels, activity badges and dates.

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionHistoryBackgroundActivity.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightKind.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"
#include "support/FakeClock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace velmora::test {
namespace {

namespace L10n = LongSessionL10n;

// A text function over one language, and what it gives in each.
struct Row {
    // Goes into the failure output. The checks all sit in one shared loop, so this label is what
    // tells which row broke.
    const char* name;
    // std::function lets a row hold either a lambda that has captured its arguments or a plain
    // function that needs only the language, as the row for the missing final notes does.
    std::function<QString(AppLanguage)> text;
    // Rows are filled by position: Simplified Chinese, then Traditional Chinese, then English. The
    // three columns share one type, so swapped texts still compile and show up only as a failed
    // comparison. The pointers own nothing; the rows point them at string literals, which live as
    // long as the program.
    const char* zhCN;
    const char* zhTW;
    const char* en;
};

// Calls the text function of a row once per language and compares the whole string, so punctuation
// and spacing count too. EXPECT_EQ records a failure and goes on, so one run reports every wrong
// language and row instead of stopping at the first.
void expectRows(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        // The expected texts are UTF-8 bytes. Decoding them explicitly turns them into a QString,
        // so the comparison is between characters and a failure prints against the row's name.
        EXPECT_EQ(row.text(AppLanguage::zhCN), QString::fromUtf8(row.zhCN)) << row.name;
        EXPECT_EQ(row.text(AppLanguage::zhTW), QString::fromUtf8(row.zhTW)) << row.name;
        EXPECT_EQ(row.text(AppLanguage::en), QString::fromUtf8(row.en)) << row.name;
    }
}

// Covers the edges of the percent arithmetic: a zero total, more done than the total, a negative
// count and an exact half. For 1 of 8 the share is 12.5, which must read 13%, so cutting off the
// fraction would fail here.
TEST(LongSessionStrings, PercentsRoundHalvesUpAndCountAnythingDoneAgainstATotalOfOneAsComplete)
{
    // The helper returns a second lambda that takes only the language, which is the shape a row
    // needs. It captures by value because done and total are parameters of the outer call and are
    // gone by the time expectRows runs the inner one.
    const auto incomplete = [](qint64 done, qint64 total) {
        return [=](AppLanguage lang) { return L10n::fileIncomplete(lang, done, total); };
    };
    const auto label = [](qint64 done, qint64 total) {
        return [=](AppLanguage lang) { return L10n::fileProgressPercentLabel(lang, done, total); };
    };
    // The second number is what remains, not the total. The whole is the sum of both: 1 done and 2
    // remaining is 1 of 3, so 33%, while 2 done and 0 remaining is 100%. With nothing on either
    // side the sum is zero and the text must still say 0%.
    const auto drain = [](qint64 done, qint64 remaining) {
        return [=](AppLanguage lang) { return L10n::drainQueueProgress(lang, done, remaining); };
    };
    // With a single chunk the text carries no percent at all, since 1 of 1 would read as finished
    // while the work is still running. From two chunks on the share is shown, as in 1 of 2 giving
    // 50%.
    const auto chunks = [](qint64 current, qint64 total) {
        return [=](AppLanguage lang) { return L10n::structureChunkProgressStatus(lang, current, total); };
    };
    // Results are held within 0 to 100: 5 of 4 would be 125% but reads 100%, and -2 of 4 would be
    // -50% but reads 0%. The sentence and the bare label are both tried with 1 of 8 and 0 of 0, so
    // the two must round alike.
    expectRows({
        { "0 of 0", incomplete(0, 0), "转写未完成 · 0%", "轉寫未完成 · 0%", "Incomplete · 0%" },
        { "3 of 1", incomplete(3, 1), "转写未完成 · 100%", "轉寫未完成 · 100%", "Incomplete · 100%" },
        { "5 of 4", incomplete(5, 4), "转写未完成 · 100%", "轉寫未完成 · 100%", "Incomplete · 100%" },
        { "1 of 8", incomplete(1, 8), "转写未完成 · 13%", "轉寫未完成 · 13%", "Incomplete · 13%" },
        { "label 1 of 8", label(1, 8), "13%", "13%", "13%" },
        { "label 0 of 0", label(0, 0), "0%", "0%", "0%" },
        { "label -2 of 4", label(-2, 4), "0%", "0%", "0%" },
        { "drain 0 and 0", drain(0, 0), "转写中 · 已完成 0%", "轉寫中 · 已完成 0%",
            "Transcribing · 0% complete" },
        { "drain 2 and 0", drain(2, 0), "转写中 · 已完成 100%", "轉寫中 · 已完成 100%",
            "Transcribing · 100% complete" },
        { "drain 1 and 2", drain(1, 2), "转写中 · 已完成 33%", "轉寫中 · 已完成 33%",
            "Transcribing · 33% complete" },
        { "chunks of 1", chunks(1, 1), "整理中…", "整理中…", "Structuring…" },
        { "status title", [](AppLanguage lang) { return L10n::transcriptionStatusTitle(lang); }, "转写中",
            "轉寫中", "Transcribing" },
        { "chunk 1 of 2", chunks(1, 2), "整理中 50%", "整理中 50%", "Structuring 50%" },
    });
}

// Zero takes the plural in English, so a test for "more than one" would be wrong; only 1 drops the
// ending. The Chinese texts keep the same form for all the counts.
TEST(LongSessionStrings, CountsAreSingularInEnglishForExactlyOne)
{
    // The flag picks the noun: true counts matches, false counts recordings. Both nouns are tried
    // with 1 and 0, as each has its own English singular.
    const auto results = [](qint64 count, bool matching) {
        return [=](AppLanguage lang) { return L10n::historyResultCount(lang, count, matching); };
    };
    const auto dayItems = [](qint64 count) {
        return [=](AppLanguage lang) { return L10n::historyDayItemCount(lang, count); };
    };
    // Numbers are written without a grouping mark, so 1024 stays 1024 in all three languages. The
    // two duration rows pass a text that is already formatted, and it must appear unchanged.
    expectRows({
        { "1 match", results(1, true), "1 条匹配", "1 條符合", "1 match" },
        { "0 matches", results(0, true), "0 条匹配", "0 條符合", "0 matches" },
        { "12 matches", results(12, true), "12 条匹配", "12 條符合", "12 matches" },
        { "1 recording", results(1, false), "1 条记录", "1 條記錄", "1 recording" },
        { "0 recordings", results(0, false), "0 条记录", "0 條記錄", "0 recordings" },
        { "1 item", dayItems(1), "1 条", "1 條", "1 item" },
        { "2 items", dayItems(2), "2 条", "2 條", "2 items" },
        { "0 items", dayItems(0), "0 条", "0 條", "0 items" },
        { "selected", [](AppLanguage lang) { return L10n::historySelectedCount(lang, 3); }, "已选 3 份",
            "已選 3 份", "3 selected" },
        { "chars", [](AppLanguage lang) { return L10n::charCount(lang, 1024); }, "· 1024 字", "· 1024 字",
            "· 1024 chars" },
        { "notes title", [](AppLanguage lang) { return L10n::batchOrganizeNotesTitle(lang, 4); },
            "失败或跳过详情（4）", "失敗或略過詳情（4）", "Skipped or failed details (4)" },
        { "this recording", [](AppLanguage lang) { return L10n::currentRecordingDuration(lang, "03:12"); },
            "本次 03:12", "本次 03:12", "This recording 03:12" },
        { "total", [](AppLanguage lang) { return L10n::totalRecordingDuration(lang, "1:03:12"); },
            "累计 1:03:12", "累計 1:03:12", "Total 1:03:12" },
    });
}

// The wording depends on the count first and the title second. Up to one record, the message names
// the title if there is one; from two on, it gives the number and leaves the title out.
TEST(LongSessionStrings, MovingToARecordFolderNamesTheRecordsAndTheFolder)
{
    const auto action = [](qint64 count) {
        return [=](AppLanguage lang) { return L10n::moveToRecordFolderAction(lang, count); };
    };
    // The title is optional, and a missing one must read the same as one made only of white space.
    const auto message = [](std::optional<QString> title, qint64 count) {
        return [=](AppLanguage lang) { return L10n::moveToRecordFolderMessage(lang, title, count); };
    };
    const auto done = [](QString folder) {
        return [=](AppLanguage lang) { return L10n::moveToRecordFolderDone(lang, folder); };
    };
    // Shared by the blank title and the missing title, which keeps those two rows tied to one
    // wording.
    const char* untitledZhCN = "将这份记录移到另一个记录夹。对应的 Records 文档文件会一并搬家。";
    const char* untitledZhTW = "將這份記錄移到另一個記錄夾。對應的 Records 文件會一併搬家。";
    const char* untitledEn
        = "Move this recording to another folder. Its Records document file moves with it.";
    // A count of 0 is worded like 1: the action shows no number and the message speaks of one
    // record. Titles and folder names lose their outer white space, line breaks included, before
    // they are tested for being blank, so " \t" falls back to the default folder's name, which is
    // itself translated.
    expectRows({
        { "move 0", action(0), "移动", "移動", "Move" },
        { "move 1", action(1), "移动", "移動", "Move" },
        { "move 2", action(2), "移动 2 份", "移動 2 份", "Move 2" },
        { "one record with a blank title", message(QStringLiteral("  \n "), 1), untitledZhCN, untitledZhTW,
            untitledEn },
        { "one record without a title", message(std::nullopt, 0), untitledZhCN, untitledZhTW, untitledEn },
        { "one record by its trimmed title", message(QStringLiteral(" 周会 \n"), 1),
            "将「周会」移到另一个记录夹。对应的 Records 文档文件会一并搬家。",
            "將「周会」移到另一個記錄夾。對應的 Records 文件會一併搬家。",
            "Move “周会” to another folder. Its Records document file moves with it." },
        { "two records ignore the title", message(QStringLiteral("周会"), 2),
            "将已选的 2 份记录移到目标记录夹。每份对应的 Records 文档文件会一并搬家。",
            "將已選的 2 份記錄移到目標記錄夾。每份對應的 Records 文件會一併搬家。",
            "Move 2 selected recordings to another folder. Each Records document file moves with them." },
        { "a blank folder is the default one", done(QStringLiteral(" \t")), "已移到 默认记录夹",
            "已移到 預設記錄夾", "Moved to Default Folder" },
        { "an empty folder too", done(QString()), "已移到 默认记录夹", "已移到 預設記錄夾",
            "Moved to Default Folder" },
        { "a named folder, trimmed", done(QStringLiteral(" Work ")), "已移到 Work", "已移到 Work",
            "Moved to Work" },
    });
}

// Besides the labels, this fixes the order in which the live progress text weighs its inputs: the
// paused flag, then missing progress, then a paused last outcome, then unresolved windows, then no
// new point. Anything left over gets the gathering text.
TEST(LongSessionStrings, InsightLabelsOverviewAndLiveProgress)
{
    using Kind = LongSessionInsightKind;
    using Status = LongSessionOverviewState::Status;
    using Outcome = LongSessionCloudRollingProgress::Outcome;
    const auto kind = [](Kind k, std::optional<LongSessionPromptPurpose> purpose) {
        return [=](AppLanguage lang) { return L10n::insightKindLabel(k, purpose, lang); };
    };
    const auto overview
        = [](Status status) { return [=](AppLanguage lang) { return L10n::overviewState(status, lang); }; };
    // Builds a progress value with the given last outcome and number of unresolved windows. The
    // gaps are laid end to end, ten characters each: two of them run from 0 to 10 and from 10 to
    // 20.
    const auto progress = [](std::optional<Outcome> outcome, int gaps) {
        LongSessionCloudRollingProgress value;
        value.lastOutcome = outcome;
        for (int i = 0; i < gaps; ++i) {
            LongSessionCloudRollingProgress::Gap gap;
            gap.startChar = i * 10;
            gap.endChar = i * 10 + 10;
            value.unresolvedWindows.append(gap);
        }
        return value;
    };
    // Taking an optional lets a row pass std::nullopt for a session with no progress value yet,
    // which differs from a value whose last outcome is empty. Both end in the gathering text.
    const auto live = [](std::optional<LongSessionCloudRollingProgress> value, bool paused) {
        return [=](AppLanguage lang) { return L10n::cloudLiveProgress(value, lang, paused); };
    };
    const char* pausedZhCN = "实时提炼已暂停，录音和原文保留；录音结束后可重新提炼。";
    const char* pausedZhTW = "即時提煉已暫停，錄音和原文保留；錄音結束後可重新提煉。";
    const char* pausedEn
        = "Live insights paused. Recording and transcript are preserved; extract again after recording.";
    const char* partialZhCN = "部分内容未提炼成功，后续内容继续处理。";
    const char* partialZhTW = "部分內容未提煉成功，後續內容繼續處理。";
    const char* partialEn
        = "Some sections could not be extracted. New content will continue to be processed.";
    const char* gatheringZhCN = "正在积累内容，稍后自动提炼。";
    const char* gatheringZhTW = "正在累積內容，稍後自動提煉。";
    const char* gatheringEn = "Gathering content. Insights will be extracted automatically.";
    // Several rows set two conditions at once to show which wins: a paused outcome with one gap
    // reads as paused, and no new point with one gap reads as partial. The partial text follows
    // the gaps, not the outcome, so a partial outcome with no gaps reads as gathering. Among the
    // insight kinds, a personal purpose changes discussion to "Idea" but leaves decision as it is.
    expectRows({
        { "decision", kind(Kind::decision, LongSessionPromptPurpose::personal), "决策", "決策", "Decision" },
        { "action", kind(Kind::action, std::nullopt), "待办", "待辦", "Action" },
        { "pending", kind(Kind::pending, LongSessionPromptPurpose::meeting), "待确认", "待確認", "Pending" },
        { "personal discussion", kind(Kind::discussion, LongSessionPromptPurpose::personal), "想法", "想法",
            "Idea" },
        { "meeting discussion", kind(Kind::discussion, LongSessionPromptPurpose::meeting), "讨论", "討論",
            "Discussion" },
        { "discussion without a purpose", kind(Kind::discussion, std::nullopt), "讨论", "討論",
            "Discussion" },
        { "overview failed", overview(Status::failed), "总览未完成，观点已保留", "總覽未完成，觀點已保留",
            "Overview incomplete. Viewpoints are preserved." },
        { "overview generating", overview(Status::generating), "正在生成总览", "正在產生總覽",
            "Generating overview" },
        { "overview not generated", overview(Status::notGenerated), "尚未生成总览", "尚未產生總覽",
            "No overview yet" },
        { "overview completed", overview(Status::completed), "尚未生成总览", "尚未產生總覽",
            "No overview yet" },
        { "overview without final notes", L10n::overviewNeedsFinalNotes,
            "总览要从整理后的观点生成，这条记录还没有。请先重新提炼。",
            "總覽要從整理後的觀點產生，這筆記錄還沒有。請先重新提煉。",
            "The overview is made from the final notes, which this record does not have yet. Extract again "
            "first." },
        { "paused wins over the progress", live(progress(Outcome::noNewPoint, 2), true), pausedZhCN,
            pausedZhTW, pausedEn },
        { "paused without progress", live(std::nullopt, true), pausedZhCN, pausedZhTW, pausedEn },
        { "no progress yet", live(std::nullopt, false), gatheringZhCN, gatheringZhTW, gatheringEn },
        { "the last window paused", live(progress(Outcome::paused, 1), false), pausedZhCN, pausedZhTW,
            pausedEn },
        { "unresolved windows before no new point", live(progress(Outcome::noNewPoint, 1), false),
            partialZhCN, partialZhTW, partialEn },
        { "no new point", live(progress(Outcome::noNewPoint, 0), false), "本段暂无新增观点，继续记录中。",
            "本段暫無新增觀點，繼續記錄中。", "No new insights in this section. Recording continues." },
        { "published", live(progress(Outcome::published, 0), false), gatheringZhCN, gatheringZhTW,
            gatheringEn },
        { "a partial window without gaps", live(progress(Outcome::partial, 0), false), gatheringZhCN,
            gatheringZhTW, gatheringEn },
        { "no outcome yet", live(progress(std::nullopt, 0), false), gatheringZhCN, gatheringZhTW,
            gatheringEn },
    });
}

// The transcribing activity carries an optional percent. Without one the badge is the bare word;
// with 42 the number is added after a dot.
TEST(LongSessionStrings, EachBackgroundActivityHasItsBadge)
{
    using Activity = LongSessionHistoryBackgroundActivity;
    const auto badge = [](Activity activity) {
        return [=](AppLanguage lang) { return L10n::historyBackgroundActivityLabel(lang, activity); };
    };
    expectRows({
        { "recording", badge(Activity::recording()), "录音中", "錄音中", "Recording" },
        { "finishing", badge(Activity::finishingTranscription()), "收尾转写中", "收尾轉寫中",
            "Finishing transcription" },
        { "extracting", badge(Activity::extracting()), "提炼中", "提煉中", "Extracting" },
        { "transcribing", badge(Activity::transcribing(std::nullopt)), "转写中", "轉寫中", "Transcribing" },
        { "transcribing 42", badge(Activity::transcribing(42)), "转写中 · 42%", "轉寫中 · 42%",
            "Transcribing · 42%" },
    });
}

// The chosen instants fall on different days or months depending on the zone, so a text that read
// the date in the instant's own zone would fail.
TEST(LongSessionStrings, DateTextsAreReadInTheCalendarsZone)
{
    // 23:30 on 6 March in UTC is already 7 March, 07:30, in Shanghai.
    const QTimeZone shanghai(QByteArrayLiteral("Asia/Shanghai"));
    // The current time is fixed at 10:00 on 7 March in Shanghai, so the row for today does not
    // depend on the day the test runs. The clock is declared before the calendar built on it and
    // therefore outlives it.
    FakeClock clock(QDateTime(QDate(2026, 3, 7), QTime(10, 0), shanghai));
    const Calendar calendar(clock, shanghai, QStringLiteral("en_US_POSIX"));
    const QDateTime thisMorning(QDate(2026, 3, 6), QTime(23, 30), QTimeZone::utc());
    // A Saturday like 7 March, exactly one week before, so the two day titles share a weekday and
    // differ in the date and the prefix for today.
    const QDateTime earlier(QDate(2026, 2, 28), QTime(9, 5), shanghai);
    const QDateTime firstHourOfMarch(QDate(2026, 3, 1), QTime(0, 30), shanghai);
    // These lambdas capture by reference, which holds because expectRows calls them before it
    // returns, while the clock, calendar and dates are still in scope.
    expectRows({
        { "today",
            [&](AppLanguage lang) { return L10n::historyDaySectionTitle(lang, thisMorning, calendar); },
            "今天 · 3月7日 周六", "今天 · 3月7日 週六", "Today · Sat, Mar 7" },
        { "another day",
            [&](AppLanguage lang) { return L10n::historyDaySectionTitle(lang, earlier, calendar); },
            "2月28日 周六", "2月28日 週六", "Sat, Feb 28" },
        { "month", [&](AppLanguage lang) { return L10n::historyMonthTitle(lang, thisMorning, shanghai); },
            "2026年3月", "2026年3月", "2026-03" },
        // The first hour of March in Shanghai is still February in UTC.
        { "month in another zone",
            [&](AppLanguage lang) {
                // The month title takes its zone as an argument instead of from the calendar.
                // 00:30 on 1 March in Shanghai is 16:30 on 28 February in UTC, hence February.
                return L10n::historyMonthTitle(lang, firstHourOfMarch, QTimeZone::utc());
            },
            "2026年2月", "2026年2月", "2026-02" },
    });
    // The recorded time takes no language: it is a 24-hour clock text with both parts padded to
    // two digits.
    EXPECT_EQ(L10n::historyRecordedTime(earlier, calendar), QStringLiteral("09:05"));
    EXPECT_EQ(L10n::historyRecordedTime(thisMorning, calendar), QStringLiteral("07:30"));
    // A default-constructed QDateTime is invalid and has no time to convert; the expected text is
    // midnight, not an empty string.
    EXPECT_EQ(L10n::historyRecordedTime(QDateTime(), calendar), QStringLiteral("00:00"));
}

} // namespace
} // namespace velmora::test
