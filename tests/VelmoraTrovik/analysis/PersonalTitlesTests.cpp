// The title inputs and modes built from the final cards.

#include "VelmoraTrovik/analysis/PersonalStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingTitles.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalTitles.h"

namespace velmora::test {
namespace {

using Placement = PersonalInsightPlacement;

// The input is a header, an optional summary line and one line per card in the given order, ended
// early by the budget.
TEST(PersonalTitles, TitleInputListsCardsWithinTheBudget)
{
    LongSessionMeetingCandidate placed = personalCard(u"C1"_qs, { sourceID(1) }, u"标题一"_qs);
    placed.personalPlacement = Placement(u"C1"_qs, u"T"_qs, u"主题"_qs, false, Placement::Role::condition);
    // The first detail is empty and the second is not. Neither shows up in the card's line, which
    // is built from the title alone here.
    LongSessionMeetingCandidate emptyFirst = personalCard(u"C2"_qs, { sourceID(1) }, u"标题二"_qs);
    emptyFirst.details = { { QString(), { sourceID(1) } }, { u"后面"_qs, { sourceID(1) } } };
    // The same 300-character title is used with and without a placement, so the difference between
    // the two lines comes from the placement.
    LongSessionMeetingCandidate longUnplaced = personalCard(u"C3"_qs, { sourceID(1) }, QString(300, u'长'));
    LongSessionMeetingCandidate longPlaced = longUnplaced;
    longPlaced.id = u"C4"_qs;
    longPlaced.personalPlacement = Placement(u"C4"_qs, u"T"_qs, u"主题"_qs, true, Placement::Role::point);

    const QString input = PMA::finalTitleInput({ placed, emptyFirst, longUnplaced, longPlaced },
        u"  总结\n "_qs, 5000, LongSessionPromptPurpose::personal);
    const QStringList lines = input.split(u'\n');
    // Header, summary and four cards make six lines. The line break at the end of the summary has
    // to be trimmed, or there would be a seventh.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], u"[FINAL_PERSONAL_INSIGHT_TITLES]"_qs);
    EXPECT_EQ(lines[1], u"[PERSONAL_SUMMARY] 总结"_qs);
    EXPECT_EQ(lines[2], u"[C1] discussion | 标题一 | topic=主题 | priority=secondary | role=condition"_qs);
    EXPECT_EQ(lines[3], u"[C2] discussion | 标题二"_qs);
    // A card without a placement has its whole line held to 220 characters, the id and type
    // included. The placed card below keeps its full 300-character title and its topic fields on
    // top.
    EXPECT_EQ(lines[4].size(), 220);
    EXPECT_GT(lines[5].size(), 300);

    // A summary of nothing but spaces gets no line, which leaves the header and one card.
    EXPECT_EQ(PMA::finalTitleInput({ placed }, u"   "_qs, 5000, LongSessionPromptPurpose::personal)
                  .split(u'\n')
                  .size(),
        2);
    // The meeting purpose changes the header and leaves the summary out, even though one is
    // passed.
    EXPECT_EQ(PMA::finalTitleInput({ placed }, u"总结"_qs, 5000, LongSessionPromptPurpose::meeting),
        u"[FINAL_MEETING_NOTE_TITLES]\n[C1] discussion | 标题一 | topic=主题 | priority=secondary | role=condition"_qs);

    // The first line over the budget ends the list, whatever follows.
    LongSessionMeetingCandidate wide = personalCard(u"W"_qs, { sourceID(1) }, QString(190, u'宽'));
    // The wide title has 190 characters and passes the budget of 100 by itself. The short card
    // would fit, but it comes after the line that ended the list, so the header stands alone.
    const LongSessionMeetingCandidate shortCard = personalCard(u"S"_qs, { sourceID(1) }, u"短"_qs);
    EXPECT_EQ(
        PMA::finalTitleInput({ wide, shortCard }, std::nullopt, 100, LongSessionPromptPurpose::personal),
        u"[FINAL_PERSONAL_INSIGHT_TITLES]"_qs);
    // The header is written even with a budget of zero, so the result is not empty.
    EXPECT_EQ(PMA::finalTitleInput({ shortCard }, std::nullopt, 0, LongSessionPromptPurpose::personal),
        u"[FINAL_PERSONAL_INSIGHT_TITLES]"_qs);
}

TEST(PersonalTitles, LanguageDirectivesFollowTheHint)
{
    const QString english = PMA::personalTitleLanguageDirective(u"en-US"_qs);
    const QString chinese = PMA::personalTitleLanguageDirective(u"zh-Hans"_qs);
    const QString same = PMA::personalTitleLanguageDirective(std::nullopt);
    EXPECT_TRUE(english.contains(u"in English only"_qs));
    EXPECT_TRUE(chinese.contains(u"in Chinese only"_qs));
    EXPECT_TRUE(same.contains(u"same language as the supplied material"_qs));
    // Hints are compared without regard to case or surrounding spaces, and a hint naming both
    // languages counts as English. Anything else, an empty string included, gets the same
    // directive as no hint.
    const std::pair<std::optional<QString>, QString> cases[] = {
        { u" English "_qs, english },
        { u"Chinese"_qs, chinese },
        { u"中文"_qs, chinese },
        { u"english and chinese"_qs, english },
        { u"mixed"_qs, same },
        { u"ja"_qs, same },
        { QString(), same },
    };
    for (const auto& [hint, directive] : cases)
        EXPECT_EQ(PMA::personalTitleLanguageDirective(hint), directive)
            << hint.value_or(QString()).toStdString();
}

TEST(PersonalTitles, Modes)
{
    const StructureMode cloud = PMA::makePersonalTitleMode(3000, u"zh"_qs, true);
    // The last argument chooses between the two variants, which differ in id and in the wording of
    // the third prompt line. Changing one variant's prompt should leave the other's checks
    // passing.
    const StructureMode local = PMA::makePersonalTitleMode(4128, u"zh"_qs, false);
    EXPECT_EQ(cloud.id, u"post_personal_title_json_v7_sharp"_qs);
    EXPECT_EQ(local.id, u"post_personal_title_json_v5_sharp"_qs);
    EXPECT_EQ(local.maxTranscriptCharsOverride, 4128);
    const QStringList lines = cloud.systemPrompt.split(u'\n');
    ASSERT_EQ(lines.size(), 7);
    // The language and length lines are compared with the functions that make them, so rewording
    // those directives does not break this test.
    EXPECT_EQ(lines[0], PMA::personalTitleLanguageDirective(u"zh"_qs));
    EXPECT_TRUE(lines[2].startsWith(u"State the dominant claim"_qs));
    EXPECT_TRUE(local.systemPrompt.split(u'\n')[2].startsWith(u"State the dominant judgment"_qs));
    EXPECT_EQ(lines[5], PMA::titleLengthPromptDirective(u"zh"_qs));
    EXPECT_EQ(lines[6], u"Output exactly one JSON object and nothing else: {\"title\":\"...\"}."_qs);
    EXPECT_EQ(cloud.temperature, 0.1);
    EXPECT_EQ(cloud.maxOutputTokens, 256);
    EXPECT_EQ(cloud.localMaxOutputTokens, 192);

    const QString chineseLead = u" The main prose of the whole meeting is Chinese"_qs;
    const auto meeting = [](const std::optional<QString>& hint, const std::optional<QString>& lead) {
        return PMA::makeTitleMode(3000, hint, lead).systemPrompt;
    };
    // The sentence about the main prose needs both the hint `mixed` and a lead language.
    EXPECT_TRUE(meeting(u"mixed"_qs, u"zh"_qs).contains(chineseLead));
    EXPECT_TRUE(
        meeting(u"mixed"_qs, u"en"_qs).contains(u" The main prose of the whole meeting is English"_qs));
    // This hint is matched exactly, unlike the title directive above: a capital letter or a
    // trailing space is enough to lose the sentence. The last pair has a lead but a hint that is
    // not `mixed`.
    for (const auto& [hint, lead] : { std::pair { u"Mixed"_qs, u"zh"_qs },
             std::pair { u"mixed "_qs, u"zh"_qs }, std::pair { u"zh"_qs, u"zh"_qs } })
        EXPECT_FALSE(meeting(hint, lead).contains(u"main prose"_qs)) << hint.toStdString();
    EXPECT_FALSE(meeting(u"mixed"_qs, std::nullopt).contains(u"main prose"_qs));
    // The meeting prompt is pinned word for word, so any edit to it shows up here.
    EXPECT_EQ(meeting(u"en"_qs, std::nullopt),
        u"Write one concise factual meeting title using only the supplied final-note titles.\nUse the same "
        u"language(s) as the notes. Do not output a date or generic text such as \"Meeting\" or \"Recording\". "_qs
            + PMA::titleLengthPromptDirective(u"en"_qs)
            + u"\nOutput exactly one JSON object: {\"title\":\"...\"}."_qs);
    EXPECT_EQ(PMA::makeTitleMode(3000, std::nullopt, std::nullopt).id,
        u"post_meeting_title_json_v2_language_length"_qs);
}

} // namespace
} // namespace velmora::test
