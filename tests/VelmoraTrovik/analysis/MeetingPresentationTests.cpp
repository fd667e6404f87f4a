// The pieces of a meeting's title and overview: the overview modes, the
// batches of a level-by-level overview, the card lines the model reads, and
// the guards on what it writes back.

#include "VelmoraTrovik/analysis/MeetingTopicPromptFixtures.h"

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingPresentation.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
namespace fx = meeting_prompt_fixtures;
using Placement = PersonalInsightPlacement;

// Builds a card with the fields that matter to the text builders. Its details share one source id,
// so the tests below compare wording and grouping, not sourcing. With no kind given the card is a
// decision, which is why the expected lines mostly read "decision".
LongSessionMeetingCandidate card(const QString& id, const QString& title, QStringList details,
    LongSessionInsightKind type = LongSessionInsightKind::decision)
{
    LongSessionMeetingCandidate candidate;
    candidate.id = id;
    candidate.type = type;
    candidate.title = title;
    for (const QString& text : details)
        candidate.details.append({ text, { u"S000001"_qs } });
    return candidate;
}

TEST(MeetingPresentation, theOverviewModesAndTheirPrompts)
{
    // The third argument chooses the language of the prompt and the fourth supplies the lead for
    // local prose. The local mode gets no third value, so its prompt must equal the undetermined
    // fixture, yet its lead override is still zh.
    const StructureMode local = PMA::makeSummaryMode(3500, false, std::nullopt, u"zh"_qs);
    const StructureMode cloud = PMA::makeSummaryMode(3600, true, u"zh"_qs, u"zh"_qs);
    EXPECT_EQ(local.id, u"post_meeting_local_overview_json_v1"_qs);
    EXPECT_EQ(cloud.id, u"post_meeting_cloud_overview_json_v6_structured_prose"_qs);
    EXPECT_EQ(local.displayName.value(u"en"_qs), u"Meeting title and overview"_qs);
    EXPECT_EQ(local.localMeetingResponseShape, LocalMeetingResponseShape::overview);
    EXPECT_EQ(local.localProseLeadOverride, u"zh"_qs);
    // The cloud mode receives the same fourth argument but must leave both local-only fields
    // unset.
    EXPECT_FALSE(cloud.localMeetingResponseShape);
    EXPECT_FALSE(cloud.localProseLeadOverride);
    for (const StructureMode* mode : { &local, &cloud }) {
        EXPECT_EQ(mode->temperature, 0.15);
        EXPECT_EQ(mode->maxOutputTokens, 1024);
        EXPECT_EQ(mode->localMaxOutputTokens, 768);
        EXPECT_TRUE(mode->allowsFoundationModels);
        EXPECT_EQ(mode->userPromptTemplate, u"{{transcript}}"_qs);
    }
    // The first argument passes through unchanged as the transcript limit, in both modes.
    EXPECT_EQ(local.maxTranscriptCharsOverride, 3500);
    EXPECT_EQ(cloud.maxTranscriptCharsOverride, 3600);

    const struct {
        const char* name;
        QString built;
        const QString& expected;
        const char* sha256;
    } rows[] = {
        { "local, no hint", local.systemPrompt, fx::localOverviewUndetermined,
            fx::localOverviewUndeterminedSHA256 },
        { "cloud, Chinese", cloud.systemPrompt, fx::cloudOverviewChinese, fx::cloudOverviewChineseSHA256 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture is checked against its recorded digest before the prompt is checked against
        // the fixture. Editing the fixture to follow a changed prompt therefore still fails here
        // until the digest is changed as well.
        EXPECT_EQ(LongSessionStableSHA256::hexDigest(row.expected), QString::fromLatin1(row.sha256))
            << "the fixture";
        EXPECT_EQ(row.built, row.expected);
    }
    EXPECT_TRUE(local.systemPrompt.contains(u"Keep necessary conditions and disagreement. If the title"));
    // The escaped backslashes make this search for the visible characters \n\n in the prompt, not
    // for two real line feeds.
    EXPECT_TRUE(cloud.systemPrompt.contains(u"（`\\n\\n`）"));
}

TEST(MeetingPresentation, overviewBatchesCountTheHeaderAndTheJoiningLineFeeds)
{
    // "[FINAL_MEETING_NOTES]\n" is 22 characters; these lines are 40.
    const auto forty = [](const QString& id) { return card(id, u"t"_qs, { QString(40 - 15, u'x') }); };
    // "decision | t | " takes 15 characters and the detail fills the other 25. A lone card has no
    // joining line feed, so its input is 22 + 40 = 62.
    ASSERT_EQ(PMA::meetingOverviewBatches({ forty(u"C1"_qs) }, 1000, false).first().input.size(), 22 + 40);
    // The limit is an exact fit: 22 + 40 + 1 + 40 = 103, so a batch may reach the limit but not
    // pass it. A third line would bring it to 144 and starts the next batch, which pays for its
    // own header again. The third card repeats the id C1 and must still be kept, so batching may
    // not merge or drop cards by id.
    const QList<PMA::OverviewBatch> batches = PMA::meetingOverviewBatches(
        { forty(u"C1"_qs), forty(u"C2"_qs), forty(u"C1"_qs), forty(u"C4"_qs) }, 103, false);
    ASSERT_EQ(batches.size(), 2);
    EXPECT_EQ(batches[0].input.size(), 103);
    EXPECT_EQ(batches[0].candidateIDs, (QStringList { u"C1"_qs, u"C2"_qs }));
    EXPECT_EQ(batches[1].candidateIDs, (QStringList { u"C1"_qs, u"C4"_qs }));
    EXPECT_TRUE(PMA::meetingOverviewBatches({}, 103, false).isEmpty());
    // The limit of 10 is smaller than the header alone. Each card still gets a batch of its own,
    // so a card that can't fit is sent over the limit and not lost.
    EXPECT_EQ(PMA::meetingOverviewBatches({ forty(u"C1"_qs), forty(u"C2"_qs) }, 10, false).size(), 2);

    // Details are joined with " / ". A card without details keeps its last separator, so the line
    // has the same three columns either way.
    const QList<PMA::OverviewBatch> notes
        = PMA::meetingOverviewBatches({ card(u"C1"_qs, u"预算"_qs, { u"先不动"_qs, u"等财务"_qs }),
                                          card(u"C2"_qs, u"排期"_qs, {}, LongSessionInsightKind::pending) },
            800, false);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(
        notes[0].input, u"[FINAL_MEETING_NOTES]\ndecision | 预算 | 先不动 / 等财务\npending | 排期 | "_qs);
    // With the last argument true the cards are earlier partial overviews: the header changes, and
    // kind and title are left out. The line feed inside the detail survives, so paragraphs of a
    // partial overview reach the next level intact.
    const QList<PMA::OverviewBatch> partial = PMA::meetingOverviewBatches(
        { card(u"meeting-overview-L0-B1"_qs, QString(), { u"第一段\n第二段"_qs }) }, 800, true);
    EXPECT_EQ(partial[0].input, u"[PARTIAL_MEETING_OVERVIEWS]\n第一段\n第二段"_qs);
}

TEST(MeetingPresentation, cardLinesForTheModel)
{
    LongSessionMeetingCandidate bare = card(u"W0001-C0001"_qs, u"预算"_qs, {});
    // A card without a placement goes straight from its id to its kind, with no empty topic,
    // priority or role columns.
    EXPECT_EQ(PMA::finalPresentationLine(bare), u"[W0001-C0001] decision | 预算 | "_qs);
    LongSessionMeetingCandidate placed
        = card(u"C2"_qs, u"理由"_qs, { u"a/b"_qs, u"c"_qs }, LongSessionInsightKind::discussion);
    // The relation is unset although a related point is named. The line then falls back to the
    // neutral label "related=" with that point's title, and a placement that is not primary reads
    // "secondary".
    placed.personalPlacement = Placement(
        u"C2"_qs, u"P1"_qs, u"睡眠"_qs, false, Placement::Role::reason, std::nullopt, u"C1"_qs, u"早睡"_qs);
    EXPECT_EQ(PMA::finalPresentationLine(placed),
        u"[C2] topic=睡眠 | priority=secondary | role=reason | related=早睡 | discussion | 理由 | a/b / c"_qs);
    // Setting the relation replaces the label "related" with the relation's own name; the title
    // after it stays the same.
    placed.personalPlacement->relation = Placement::Relation::supports;
    placed.personalPlacement->isPrimary = true;
    EXPECT_EQ(PMA::finalPresentationLine(placed),
        u"[C2] topic=睡眠 | priority=main | role=reason | supports=早睡 | discussion | 理由 | a/b / c"_qs);

    LongSessionMeetingCandidate withoutRelation = placed;
    // Only the relation is cleared; the related id C1 stays in the placement. The JSON must then
    // omit relatedPointID too, unlike the presentation line, which still shows the related title.
    withoutRelation.personalPlacement->relation.reset();
    // The keys come in alphabetical order and the slash is written as \/, so the text is fixed
    // byte for byte. The unplaced card has only details and title, and an empty details list is
    // still written as [].
    EXPECT_EQ(PMA::personalSummaryCardText({ bare, placed, withoutRelation }),
        u"[W0001-C0001] {\"details\":[],\"title\":\"预算\"}\n"
        "[C2] "
        "{\"details\":[\"a\\/"
        "b\",\"c\"],\"relatedPointID\":\"C1\",\"relation\":\"supports\",\"role\":\"reason\",\"title\":"
        "\"理由\",\"topicID\":\"P1\"}\n"
        "[C2] {\"details\":[\"a\\/b\",\"c\"],\"role\":\"reason\",\"title\":\"理由\",\"topicID\":\"P1\"}"_qs);
}

TEST(MeetingPresentation, leakedCardIdsAreRemovedUnlessTheTranscriptHasThem)
{
    const QString source = u"Budget talk about W0001-C0002 and more."_qs;
    // The list mixes awkward ids: an empty one that must not match everywhere, a duplicate, and
    // a.b, whose dot must match only a dot, so aXb stays. W0001-C0002 also occurs in the source
    // and is therefore left alone.
    const QStringList ids { u"C7"_qs, u""_qs, u"W0001-C0002"_qs, u"a.b"_qs, u"C7"_qs };
    // Brackets, inner spaces and a following colon, ASCII or full-width, go with the id, but a
    // comma stays. An id inside a longer token such as C70 or X-C7 is no match. A text that was
    // nothing but an id ends up empty.
    const struct {
        const char* text;
        const char* expected;
    } rows[] = {
        { "[ C7 ]：Budget approved", "Budget approved" },
        { "see C7, then", "see , then" },
        { "C70 and X-C7 stay", "C70 and X-C7 stay" },
        { "C7:\tdone", "done" },
        { "W0001-C0002 is in the transcript", "W0001-C0002 is in the transcript" },
        { "a.b: x and aXb", "x and aXb" },
        { "  [C7]  ", "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(PMA::removingInternalCandidateReferences(QString::fromUtf8(row.text), ids, source),
            QString::fromUtf8(row.expected))
            << row.text;
}

TEST(MeetingPresentation, aPresentationInTheOtherLanguageIsDroppedWithItsReason)
{
    LogCapture log;
    const QString chinese = u"今天我们讨论了下个季度的预算安排，大家同意先不动，等财务确认以后再说。"_qs;
    EXPECT_FALSE(PMA::safePresentationField(std::nullopt, chinese));
    // An accepted text comes back with its outer spaces, so this guard only decides and does not
    // trim.
    EXPECT_EQ(PMA::safePresentationField(u" 预算先不动 "_qs, chinese), u" 预算先不动 "_qs);
    // This has to run before the rejected call below, because the capture keeps what was logged
    // and could not tell the two apart later.
    EXPECT_FALSE(log.contains(u"reject language-mismatched"_qs));
    EXPECT_FALSE(PMA::safePresentationField(
        u"The team agreed to keep the budget unchanged until finance confirms."_qs, chinese));
    EXPECT_TRUE(log.contains(
        u"LongSessionPostMeeting: reject language-mismatched presentation reason=chineseSourceRenderedInEnglish"_qs))
        << log.messages().join(u'\n').toStdString();
    // The log gives the reason for the rejection but must not repeat the model's text.
    EXPECT_FALSE(log.contains(u"The team agreed"_qs));
}

} // namespace
} // namespace velmora::test
