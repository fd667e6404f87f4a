// The texts of the final insights and the folder batch notes.

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/MeetingProgressStage.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The two parts of the notice are independent: each appears only if its own number is above zero,
// and the sentence must read well with either or both.
TEST(LongSessionFinalInsightTexts, theSkippedNoticeNamesSegmentsFirstThenPoints)
{
    // The fields follow the argument order, with the points before the segments, while the text
    // names them the other way round.
    struct Case {
        AppLanguage lang;
        qint64 count;
        qint64 segments;
        qint64 percent;
        const char* text;
    };
    // With 2 points and 0 segments, no segment part and no percentage appear. With 1 segment at 13
    // percent and 2 points, both parts are joined, by a comma in Chinese and by "and" in English.
    const Case cases[] = {
        { AppLanguage::zhCN, 2, 0, 0,
            "已完成整理，但有 2 条观点未通过来源核对，未收入结果。原文未变，可重新整理补齐。" },
        { AppLanguage::zhCN, 2, 1, 13,
            "已完成整理，但有 1 段（约 13% 原文）未能整理，有 2 "
            "条观点未通过来源核对，未收入结果。原文未变，可重新整理补齐。" },
        { AppLanguage::zhTW, 0, 3, 40,
            "已完成整理，但有 3 段（約 40% 原文）未能整理。原文未變，可重新整理補齊。" },
        { AppLanguage::zhCN, 0, 3, 40,
            "已完成整理，但有 3 段（约 40% 原文）未能整理。原文未变，可重新整理补齐。" },
        { AppLanguage::zhTW, 2, 0, 0,
            "已完成整理，但有 2 條觀點未通過來源核對，未收入結果。原文未變，可重新整理補齊。" },
        { AppLanguage::zhTW, 2, 1, 13,
            "已完成整理，但有 1 段（約 13% 原文）未能整理，有 2 "
            "條觀點未通過來源核對，未收入結果。原文未變，可重新整理補齊。" },
        { AppLanguage::en, 0, 3, 40,
            "Organizing finished, but 3 segment(s) (about 40% of the transcript) could not be organized. The "
            "transcript is unchanged; you can organize again to fill the gap." },
        { AppLanguage::en, 2, 0, 0,
            "Organizing finished, but 2 point(s) did not pass the source check and were left out. The "
            "transcript "
            "is unchanged; you can organize again to fill the gap." },
        { AppLanguage::en, 1, 2, 25,
            "Organizing finished, but 2 segment(s) (about 25% of the transcript) could not be organized and "
            "1 "
            "point(s) did not pass the source check and were left out. The transcript is unchanged; you can "
            "organize again to fill the gap." },
    };
    // The expected texts are plain UTF-8 literals in the table, so they are converted before the
    // comparison.
    for (const Case& c : cases)
        EXPECT_EQ(LongSessionL10n::insightSomeCandidatesSkipped(c.lang, c.count, c.segments, c.percent),
            QString::fromUtf8(c.text));
}

TEST(LongSessionFinalInsightTexts, eachMeetingStageHasItsLine)
{
    // The two numbers given to a stage do not appear in its line; the label names the step, not
    // how far it has got.
    EXPECT_EQ(LongSessionL10n::meetingStageProgressLabel(AppLanguage::zhCN, MeetingProgressStage::scanningWindows(1, 2)),
        QStringLiteral("正在通读全文梳理脉络"));
    EXPECT_EQ(
        LongSessionL10n::meetingStageProgressLabel(AppLanguage::zhTW, MeetingProgressStage::synthesizingTopics(1, 2)),
        QStringLiteral("正在撰寫議題紀要"));
    EXPECT_EQ(LongSessionL10n::meetingStageProgressLabel(AppLanguage::en, MeetingProgressStage::aligningTopics()),
        QStringLiteral("Aligning meeting topics"));
    EXPECT_EQ(LongSessionL10n::meetingStageProgressLabel(AppLanguage::zhCN, MeetingProgressStage::generatingOverview()),
        QStringLiteral("正在生成会议总览"));
}

// Each note starts with the session's title, so several notes from one batch can be told apart.
TEST(LongSessionFinalInsightTexts, batchNotesFollowTheTitle)
{
    const QString t = QStringLiteral("周会");
    // The separator belongs to the language: a full-width colon without a space in Chinese, a
    // plain colon and a space in English.
    EXPECT_EQ(LongSessionL10n::batchOrganizeSkippedBusy(AppLanguage::zhTW, t), QStringLiteral("周会：正在處理"));
    EXPECT_EQ(LongSessionL10n::batchOrganizeSkippedMissingSourceOrPurpose(AppLanguage::en, t),
        QStringLiteral("周会: missing transcript or Meeting/Personal mode"));
    EXPECT_EQ(LongSessionL10n::batchOrganizePartialPreserved(AppLanguage::zhCN, t),
        QStringLiteral("周会：提炼未完成，旧结果保留"));
}

} // namespace
} // namespace velmora
