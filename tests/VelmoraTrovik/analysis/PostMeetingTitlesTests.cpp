// The length directive, the two title modes, and how a generated title is
// cleaned, measured and judged.

#include "VelmoraTrovik/analysis/PromptFixtures.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingTitles.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
using Validation = LongSessionPostMeetingAnalysis::GeneratedTitleValidation;

TEST(PostMeetingTitles, theDirectiveFollowsTheHintInItsOrderOfTests)
{
    const struct {
        std::optional<QString> hint;
        const QString& directive;
    } rows[] = {
        { std::nullopt, prompt_fixtures::directiveUndetermined },
        { QString(), prompt_fixtures::directiveUndetermined },
        { QStringLiteral(" \n\t"), prompt_fixtures::directiveUndetermined },
        { QStringLiteral("ja"), prompt_fixtures::directiveUndetermined },
        { QStringLiteral(" ZH-hant "), prompt_fixtures::directiveChinese },
        { QStringLiteral("中文"), prompt_fixtures::directiveChinese },
        { QStringLiteral("English (US)"), prompt_fixtures::directiveEnglish },
        { QStringLiteral("en-zh"), prompt_fixtures::directiveEnglish },
        { QStringLiteral("english, chinese"), prompt_fixtures::directiveChinese },
        { QStringLiteral("mixed"), prompt_fixtures::directiveUndetermined },
    };
    for (const auto& row : rows)
        EXPECT_EQ(PMA::titleLengthPromptDirective(row.hint), row.directive)
            << row.hint.value_or(u"<none>"_qs).toStdString();
}

TEST(PostMeetingTitles, personalTitlesLoseFramingOnceAndGenericNamesAreNoTitle)
{
    const struct {
        std::optional<QString> title;
        std::optional<QString> cleaned;
    } rows[] = {
        { QStringLiteral("关于周末计划的想法"), QStringLiteral("周末计划") },
        // The full stop still stands when the suffix is tested.
        { QStringLiteral("关于周末计划的想法。"), QStringLiteral("周末计划的想法") },
        { QStringLiteral("关于关于预算"), QStringLiteral("关于预算") },
        { QStringLiteral("围绕发布的总结"), QStringLiteral("发布") },
        { QStringLiteral("  —— Budget, review!  "), QStringLiteral("Budget, review") },
        { QStringLiteral("Launch Plan"), QStringLiteral("Launch Plan") },
        { QStringLiteral("  Diary  "), std::nullopt },
        { QStringLiteral("Personal Recording"), std::nullopt },
        { QStringLiteral("个人想法"), std::nullopt },
        { QStringLiteral("的讨论"), std::nullopt },
        { QStringLiteral("关于录音"), std::nullopt },
        { QStringLiteral("，。!?"), std::nullopt },
        { QStringLiteral(" \n "), std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& row : rows)
        EXPECT_EQ(PMA::normalizedPersonalTitle(row.title), row.cleaned)
            << row.title.value_or(u"<none>"_qs).toStdString();
}

QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("word%1").arg(i));
    return list.join(u' ');
}

TEST(PostMeetingTitles, theLimitCountsCharactersForCJKTitlesAndWordsForOthers)
{
    const QString han30 = QString(30, QChar(0x9884));
    const struct {
        QString title;
        bool fits;
    } rows[] = {
        { han30, true },
        { han30 + QChar(0x7B97), false },
        // Blanks between Chinese characters are not counted.
        { QString(han30).insert(10, u"  ").insert(20, u"\u3000"), true },
        { QString(15, QChar(0xD55C)) + u' ' + QString(15, QChar(0x3042)), true },
        { words(12), true },
        { words(13), false },
        { QStringLiteral("Plan — next steps"), true },
        { QStringLiteral("a — — — — — — — — — — — — b c d e f g h i j k"), true },
        { QStringLiteral("——"), false },
        { QStringLiteral("   "), false },
        // Five CJK characters and six Latin letters are judged by words:
        // two words, though the characters are over 30.
        { QStringLiteral("预算审查会 abcdef ") + QString(25, QChar(0x2014)), true },
        // A tie goes to characters: two CJK, two others.
        { QStringLiteral("Q3 预算"), true },
        { QStringLiteral("预算 ab ") + QString(27, QChar(0x2014)), false },
        { QStringLiteral("Q3") + QString(29, QChar(0x9884)), false },
        { QStringLiteral("Budget review 预算"), true },
    };
    for (const auto& row : rows)
        EXPECT_EQ(PMA::titleFitsLanguageAwareLimit(row.title), row.fits) << row.title.toStdString();
}

TEST(PostMeetingTitles, theVerdictCleansByPurposeAndMeasuresTheCleanedTitle)
{
    const QString han31 = QString(31, QChar(0x9884));
    const struct {
        std::optional<QString> title;
        LongSessionPromptPurpose purpose;
        Validation verdict;
    } rows[] = {
        { QStringLiteral(" Recording "), LongSessionPromptPurpose::meeting,
            Validation::accepted(u"Recording"_qs) },
        { QStringLiteral("Recording"), LongSessionPromptPurpose::personal, Validation::invalid() },
        { QStringLiteral("关于周末计划的想法"), LongSessionPromptPurpose::personal,
            Validation::accepted(u"周末计划"_qs) },
        { QStringLiteral("关于周末计划的想法"), LongSessionPromptPurpose::meeting,
            Validation::accepted(u"关于周末计划的想法"_qs) },
        { han31, LongSessionPromptPurpose::meeting, Validation::overLanguageLimit(han31) },
        { QStringLiteral("关于") + han31, LongSessionPromptPurpose::personal,
            Validation::overLanguageLimit(han31) },
        { QStringLiteral(" \n "), LongSessionPromptPurpose::meeting, Validation::invalid() },
        { QStringLiteral(" \n "), LongSessionPromptPurpose::personal, Validation::invalid() },
        { std::nullopt, LongSessionPromptPurpose::meeting, Validation::invalid() },
        { std::nullopt, LongSessionPromptPurpose::personal, Validation::invalid() },
    };
    for (const auto& row : rows)
        EXPECT_EQ(PMA::validateGeneratedTitle(row.title, row.purpose), row.verdict)
            << row.title.value_or(u"<none>"_qs).toStdString();
}

TEST(PostMeetingTitles, theSourceTitleModeCarriesTheDirectiveOfItsHint)
{
    const StructureMode mode = PMA::makeSourceTitleMode(5128, QStringLiteral("zh"));
    EXPECT_EQ(mode.id, u"post_meeting_source_title_json_v3_sharp"_qs);
    EXPECT_EQ(mode.displayName.value(u"zhCN"_qs), u"会议标题"_qs);
    EXPECT_EQ(mode.displayName.value(u"en"_qs), u"Meeting title"_qs);
    EXPECT_FALSE(mode.displayName.value(u"zhTW"_qs).isEmpty());
    EXPECT_EQ(mode.systemPrompt, prompt_fixtures::sourceTitleChinese);
    EXPECT_EQ(mode.userPromptTemplate, u"{{transcript}}"_qs);
    EXPECT_DOUBLE_EQ(mode.temperature, 0.15);
    EXPECT_EQ(mode.maxOutputTokens, 4096);
    EXPECT_EQ(mode.localMaxOutputTokens, 256);
    EXPECT_FALSE(mode.allowsFoundationModels);
    EXPECT_FALSE(mode.usesCommonPrefix);
    EXPECT_FALSE(mode.usesSourceUnitDetailJSON);
    EXPECT_EQ(mode.maxTranscriptCharsOverride, 5128);
    EXPECT_FALSE(mode.localAllowedInsightKinds || mode.localRevisableInsightTargets
        || mode.localMeetingResponseShape || mode.localProseLeadOverride);
    EXPECT_EQ(PMA::makeSourceTitleMode(1, u"en"_qs).systemPrompt, prompt_fixtures::sourceTitleEnglish);
    EXPECT_EQ(
        PMA::makeSourceTitleMode(1, std::nullopt).systemPrompt, prompt_fixtures::sourceTitleUndetermined);
}

TEST(PostMeetingTitles, theShorteningModeIsNamedByPurposeAndSharesItsPrompt)
{
    const StructureMode meeting
        = PMA::makeTitleShorteningMode(512, LongSessionPromptPurpose::meeting, std::nullopt);
    const StructureMode personal
        = PMA::makeTitleShorteningMode(640, LongSessionPromptPurpose::personal, std::nullopt);
    EXPECT_EQ(meeting.id, u"post_meeting_title_shortening_json_v1"_qs);
    EXPECT_EQ(personal.id, u"post_personal_title_shortening_json_v1"_qs);
    for (const StructureMode* mode : { &meeting, &personal }) {
        EXPECT_EQ(mode->displayName.value(u"zhCN"_qs), u"缩短录音标题"_qs);
        EXPECT_EQ(mode->displayName.value(u"en"_qs), u"Shorten recording title"_qs);
        EXPECT_EQ(mode->systemPrompt, prompt_fixtures::titleShorteningUndetermined);
        EXPECT_EQ(mode->userPromptTemplate, u"{{transcript}}"_qs);
        EXPECT_DOUBLE_EQ(mode->temperature, 0.1);
        EXPECT_EQ(mode->maxOutputTokens, 128);
        EXPECT_EQ(mode->localMaxOutputTokens, 96);
        EXPECT_TRUE(mode->allowsFoundationModels);
        EXPECT_FALSE(mode->usesCommonPrefix || mode->usesSourceUnitDetailJSON);
        EXPECT_FALSE(mode->localAllowedInsightKinds || mode->localRevisableInsightTargets
            || mode->localMeetingResponseShape || mode->localProseLeadOverride);
    }
    EXPECT_EQ(meeting.maxTranscriptCharsOverride, 512);
    EXPECT_EQ(personal.maxTranscriptCharsOverride, 640);
    EXPECT_EQ(PMA::makeTitleShorteningMode(1, LongSessionPromptPurpose::meeting, u"zh-CN"_qs).systemPrompt,
        prompt_fixtures::titleShorteningChinese);
}

} // namespace
} // namespace velmora::test
