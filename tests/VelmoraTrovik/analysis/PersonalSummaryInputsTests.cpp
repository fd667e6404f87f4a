// The inputs, batching, modes and answer reader shared by every call of
// the personal summary.

#include "VelmoraTrovik/analysis/PersonalStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/personal/PersonalSummaryInputs.h"

#include "VelmoraBase/text/Graphemes.h"

namespace velmora::test {
namespace {

using Cards = QList<LongSessionMeetingCandidate>;
using Placement = PersonalInsightPlacement;
using PMA::PersonalSummaryTask;

// The point id equals the card id, so a relation can name its target by card id. Titles are
// derived from the ids, for example "观点C2" and "主题T1", which lets the expected texts be read off
// the arguments.
LongSessionMeetingCandidate placed(const QString& id, const QString& topic, bool primary = true,
    Placement::Role role = Placement::Role::point)
{
    LongSessionMeetingCandidate card = personalCard(id, { sourceID(1) }, QStringLiteral("观点") + id);
    card.personalPlacement = Placement(id, topic, QStringLiteral("主题") + topic, primary, role);
    return card;
}

// Works on its own copy, so the card passed in stays unlinked. The card must already have a
// placement, as the optional is dereferenced without a check. Just the target id is set, not its
// title.
LongSessionMeetingCandidate pointingAt(LongSessionMeetingCandidate card, const QString& target)
{
    card.personalPlacement->relation = Placement::Relation::supports;
    card.personalPlacement->relatedPointID = target;
    return card;
}

// Reduces cards to their ids in list order, so comparisons cover membership and order and a
// failure prints something short.
QStringList ids(const Cards& cards)
{
    QStringList out;
    for (const LongSessionMeetingCandidate& card : cards)
        out.append(card.id);
    return out;
}

QList<QStringList> ids(const QList<Cards>& batches)
{
    QList<QStringList> out;
    for (const Cards& batch : batches)
        out.append(ids(batch));
    return out;
}

TEST(PersonalSummaryInputs, PresentationLinesCarryPlacementAndRelationPieces)
{
    LongSessionMeetingCandidate bare
        = personalCard(QStringLiteral("C1"), { sourceID(1) }, QStringLiteral("标题"));
    // With neither placement nor details, the line has no topic pieces and ends in an empty last
    // field, separator included.
    bare.details.clear();
    LongSessionMeetingCandidate condition
        = placed(QStringLiteral("C2"), QStringLiteral("T"), false, Placement::Role::condition);
    condition.details.append({ QStringLiteral("第二条"), { sourceID(1) } });
    LongSessionMeetingCandidate relationOnly = placed(QStringLiteral("C3"), QStringLiteral("T"));
    // A relation without the title of its target prints nothing, because there is no text to show
    // for the other point.
    relationOnly.personalPlacement->relation = Placement::Relation::contrasts;
    LongSessionMeetingCandidate titleOnly = placed(QStringLiteral("C4"), QStringLiteral("T"));
    // The opposite case: a title without a relation is printed under the neutral word "related".
    titleOnly.personalPlacement->relatedPointTitle = QStringLiteral("观点C2");
    // Copied from titleOnly to keep its related title. The placement still carries the point id
    // C4, yet the line starts with C5: the label comes from the card, not from the placement.
    LongSessionMeetingCandidate both = titleOnly;
    both.id = QStringLiteral("C5");
    both.title = QStringLiteral("观点C5");
    both.personalPlacement->relation = Placement::Relation::qualifies;

    EXPECT_EQ(PMA::finalPresentationInput(
                  { bare, condition, relationOnly, titleOnly, both }, LongSessionPromptPurpose::personal),
        QStringLiteral(
            "[FINAL_PERSONAL_INSIGHTS]\n"
            "[C1] discussion | 标题 | \n"
            "[C2] topic=主题T | priority=secondary | role=condition | discussion | 观点C2 | "
            "等测试通过再发布 / 第二条\n"
            "[C3] topic=主题T | priority=main | role=point | discussion | 观点C3 | 等测试通过再发布\n"
            "[C4] topic=主题T | priority=main | role=point | related=观点C2 | discussion | 观点C4 | "
            "等测试通过再发布\n"
            "[C5] topic=主题T | priority=main | role=point | qualifies=观点C2 | discussion | 观点C5 | "
            "等测试通过再发布"));
    // The purpose selects the header, and an empty list gives the header alone without a trailing
    // newline.
    EXPECT_EQ(PMA::finalPresentationInput({}, LongSessionPromptPurpose::meeting),
        QStringLiteral("[FINAL_MEETING_NOTES]"));
}

TEST(PersonalSummaryInputs, TopicDirectoryListsFirstAppearanceWithFirstPriority)
{
    // T2 appears first as secondary in C1 and later as primary in C4. It is listed once, in first
    // place, and keeps the false from C1. C2 has no placement and adds no topic.
    const Cards cards { placed(u"C1"_qs, u"T2"_qs, false), personalCard(u"C2"_qs, { sourceID(1) }),
        placed(u"C3"_qs, u"T1"_qs, true), placed(u"C4"_qs, u"T2"_qs, true) };
    EXPECT_EQ(PMA::personalSummaryTopicDirectory(cards, false),
        QStringLiteral(
            "[GLOBAL_PERSONAL_TOPICS]\n"
            R"([{"id":"T2","isPrimary":false,"title":"主题T2"},{"id":"T1","isPrimary":true,"title":"主题T1"}])"));
    EXPECT_EQ(PMA::personalSummaryTopicDirectory(cards, true),
        QStringLiteral("[GLOBAL_PERSONAL_TOPICS] schema=[id,title,isPrimary]\n"
                       R"([["T2","主题T2",false],["T1","主题T1",true]])"));
    // An empty list still prints its header and an empty array, so the block is present in the
    // input in any case.
    EXPECT_EQ(PMA::personalSummaryTopicDirectory({}, true),
        QStringLiteral("[GLOBAL_PERSONAL_TOPICS] schema=[id,title,isPrimary]\n[]"));
}

TEST(PersonalSummaryInputs, RelatedCardsInAndOutOfTheBatch)
{
    const LongSessionMeetingCandidate a = placed(u"A"_qs, u"T1"_qs);
    // The links are B to A, C to X and D to B, so the cases below cover targets as well as cards
    // that point into the batch.
    const LongSessionMeetingCandidate b = pointingAt(placed(u"B"_qs, u"T1"_qs), u"A"_qs);
    const LongSessionMeetingCandidate c = pointingAt(placed(u"C"_qs, u"T2"_qs), u"X"_qs);
    const LongSessionMeetingCandidate d = pointingAt(placed(u"D"_qs, u"T2"_qs), u"B"_qs);
    const LongSessionMeetingCandidate x = placed(u"X"_qs, u"T3"_qs);
    const Cards all { a, b, c, d, x };

    // B points at A inside the batch: nothing added for it.
    EXPECT_EQ(ids(PMA::personalSummaryRelatedCards({ a, b }, all)), QStringList { u"D"_qs });
    // A and X are targets of the batch, and D points at B. The result follows the order of the
    // full list, not that of the batch, which is given here as C before B.
    EXPECT_EQ(
        ids(PMA::personalSummaryRelatedCards({ c, b }, all)), (QStringList { u"A"_qs, u"D"_qs, u"X"_qs }));
    // The link from C to X lies wholly inside the batch, so there is nothing to add, whichever of
    // the two comes first.
    EXPECT_TRUE(PMA::personalSummaryRelatedCards({ x, c }, { x, c }).isEmpty());

    // A leaf lists the topics as objects and appends the cards linked from outside, here D, after
    // its own cards. An input without such links omits the whole block, header included.
    const QString leaf = PMA::personalSummaryLeafInput({ a, b }, all, QString(), PersonalSummaryTask::leaf);
    EXPECT_TRUE(leaf.startsWith(u"[PERSONAL_SUMMARY_TASK] leaf\n[GLOBAL_PERSONAL_TOPICS]\n"_qs))
        << leaf.toStdString();
    EXPECT_TRUE(
        leaf.endsWith(u"\n[RELATED_PERSONAL_INSIGHTS_READ_ONLY]\n"_qs + PMA::personalSummaryCardText({ d })));
    EXPECT_FALSE(PMA::personalSummaryLeafInput({ x }, { x }, QString(), PersonalSummaryTask::leaf)
                     .contains(u"RELATED_PERSONAL"_qs));
    // The same two cards as a final task: the frame comes first, the topics of all cards are
    // listed as tuples, and D is left out although it still points at B.
    const QString final = PMA::personalSummaryLeafInput(
        { a, b }, all, u"[PERSONAL_SOURCE_FRAME]\n{}"_qs, PersonalSummaryTask::final);
    EXPECT_EQ(final,
        u"[PERSONAL_SOURCE_FRAME]\n{}\n[PERSONAL_SUMMARY_TASK] final\n"_qs
            + PMA::personalSummaryTopicDirectory(all, true) + u"\n[FINAL_PERSONAL_INSIGHTS]\n"_qs
            + PMA::personalSummaryCardText({ a, b }));
}

TEST(PersonalSummaryInputs, LeafBatchesKeepTopicRunsAndCutOversizedRuns)
{
    const Cards cards { placed(u"A1"_qs, u"TA"_qs), placed(u"A2"_qs, u"TA"_qs), placed(u"B1"_qs, u"TB"_qs),
        placed(u"B2"_qs, u"TB"_qs) };
    // Measures the complete input with headers and topic directory, not the cards alone. The
    // limits below are exact sizes from this measure, so they also show that a batch of exactly
    // the limit is accepted.
    const auto size = [&](const Cards& list) {
        return qint64(Graphemes::count(
            PMA::personalSummaryLeafInput(list, cards, QString(), PersonalSummaryTask::leaf)));
    };
    const Cards runA = cards.first(2);
    const Cards runB = cards.sliced(2);

    struct Case {
        const char* name;
        qint64 limit;
        QList<QStringList> batches;
    };
    // The second limit holds the larger of the two topics but not both together. The third holds
    // the largest single card, so even cards of one topic have to be separated.
    const Case cases[] = {
        { "everything fits", size(cards), { { u"A1"_qs, u"A2"_qs, u"B1"_qs, u"B2"_qs } } },
        { "A and B each fit alone", std::max(size(runA), size(runB)),
            { { u"A1"_qs, u"A2"_qs }, { u"B1"_qs, u"B2"_qs } } },
        { "runs cut card by card",
            std::max({ size({ cards[0] }), size({ cards[1] }), size({ cards[2] }), size({ cards[3] }) }),
            { { u"A1"_qs }, { u"A2"_qs }, { u"B1"_qs }, { u"B2"_qs } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto batches = PMA::personalSummaryLeafBatches(cards, QString(), c.limit);
        ASSERT_TRUE(batches);
        EXPECT_EQ(ids(*batches), c.batches);
    }

    // A run of B that does not fit whole after A's batch: A stays on its own.
    const Cards mixed { placed(u"A1"_qs, u"TA"_qs), placed(u"B1"_qs, u"TB"_qs), placed(u"B2"_qs, u"TB"_qs),
        placed(u"B3"_qs, u"TB"_qs) };
    const auto mixedSize = [&](const Cards& list) {
        return qint64(Graphemes::count(
            PMA::personalSummaryLeafInput(list, mixed, QString(), PersonalSummaryTask::leaf)));
    };
    // Exactly the size of B1 and B2 together. The check below makes sure that the three B cards
    // exceed it, since otherwise the run would not be cut and the case would prove nothing.
    const qint64 limit = mixedSize(mixed.sliced(1, 2));
    ASSERT_LT(limit, mixedSize(mixed.sliced(1)));
    const auto cut = PMA::personalSummaryLeafBatches(mixed, QString(), limit);
    ASSERT_TRUE(cut);
    // The cut run starts a batch of its own instead of filling up the one with A1, and its
    // remainder B3 follows separately.
    EXPECT_EQ(ids(*cut), (QList<QStringList> { { u"A1"_qs }, { u"B1"_qs, u"B2"_qs }, { u"B3"_qs } }));

    // One less than the first card needs alone. A card cannot be divided, so the whole batching
    // fails and no card is dropped silently.
    const auto tooLarge = PMA::personalSummaryLeafBatches(cards, QString(), size({ cards[0] }) - 1);
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(structureKindOf(tooLarge.error()), StructureError::Kind::inputTruncated);
    // Without cards the limit does not matter: the result is a success with no batches, not an
    // error.
    const auto none = PMA::personalSummaryLeafBatches({}, QString(), 10);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
}

TEST(PersonalSummaryInputs, HalvesAndReductionLines)
{
    Cards five;
    for (int i = 1; i <= 5; ++i)
        five.append(placed(QStringLiteral("C%1").arg(i), u"T1"_qs));
    // The middle is rounded down, so five cards split into two and three with their order kept.
    const auto halves = PMA::personalSummaryChildren(five);
    ASSERT_EQ(halves.size(), 2);
    EXPECT_EQ(ids(halves[0]), (QStringList { u"C1"_qs, u"C2"_qs }));
    EXPECT_EQ(ids(halves[1]), (QStringList { u"C3"_qs, u"C4"_qs, u"C5"_qs }));
    // One card gives an empty first half and the same card again in the second. Splitting does not
    // shrink it further, so a caller that recurses must stop at one card.
    const auto one = PMA::personalSummaryChildren(five.first(1));
    EXPECT_TRUE(one[0].isEmpty());
    EXPECT_EQ(ids(one[1]), QStringList { u"C1"_qs });

    const Cards cards { placed(u"C1"_qs, u"T1"_qs), personalCard(u"C2"_qs, { sourceID(1) }),
        placed(u"C3"_qs, u"T1"_qs) };
    // C1 and C3 share T1, which is listed once. C2 has no placement and counts as "unassigned",
    // and C9 is not among the cards and adds no further entry. Parts are numbered by position from
    // P1, and the slash in the summary is written escaped.
    const QList<PMA::PersonalSummaryPart> parts { { u"甲/乙"_qs, { u"C1"_qs, u"C2"_qs, u"C3"_qs, u"C9"_qs } },
        { u"丙"_qs, { u"C3"_qs } } };
    EXPECT_EQ(PMA::personalSummaryReductionInput(parts, cards, QString(), PersonalSummaryTask::reduction),
        u"[PERSONAL_SUMMARY_TASK] reduction\n"_qs + PMA::personalSummaryTopicDirectory(cards, true)
            + u"\n[PARTIAL_PERSONAL_SUMMARIES]\n"_qs
            + QStringLiteral(R"([P1] {"sourceTopicIDs":["T1","unassigned"],"summary":"甲\/乙"})"
                             "\n"
                             R"([P2] {"sourceTopicIDs":["T1"],"summary":"丙"})"));
}

TEST(PersonalSummaryInputs, ModesByProviderAndTask)
{
    // Serves as the reference for the loop: the three local tasks may differ in the first line of
    // the prompt, while the other two lines must be identical.
    const StructureMode localLeaf = PMA::makePersonalSummaryMode(3000, false, PersonalSummaryTask::leaf);
    for (PersonalSummaryTask task :
        { PersonalSummaryTask::leaf, PersonalSummaryTask::reduction, PersonalSummaryTask::final }) {
        const StructureMode local = PMA::makePersonalSummaryMode(4128, false, task);
        EXPECT_EQ(local.id, u"post_personal_summary_json_v4_hierarchical"_qs);
        const QStringList lines = local.systemPrompt.split(u'\n');
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines.sliced(1), localLeaf.systemPrompt.split(u'\n').sliced(1));
        EXPECT_EQ(lines[2],
            u"Output one compact single-line JSON object and nothing else: {\"summary\":\"...\"}."_qs);
        EXPECT_EQ(local.maxTranscriptCharsOverride, 4128);
        EXPECT_EQ(local.temperature, 0.15);
        EXPECT_EQ(local.maxOutputTokens, 768);
        EXPECT_EQ(local.localMaxOutputTokens, 2560);
        EXPECT_TRUE(local.allowsFoundationModels);
    }
    EXPECT_TRUE(PMA::makePersonalSummaryMode(3000, false, PersonalSummaryTask::final)
                    .systemPrompt.contains(u"separated by escaped double newlines (\"\\n\\n\") for key"_qs));

    const StructureMode leaf = PMA::makePersonalSummaryMode(3000, true, PersonalSummaryTask::leaf);
    const StructureMode reduction = PMA::makePersonalSummaryMode(3000, true, PersonalSummaryTask::reduction);
    const StructureMode final = PMA::makePersonalSummaryMode(3000, true, PersonalSummaryTask::final);
    EXPECT_EQ(leaf.id, u"post_personal_summary_json_v9_structured_prose"_qs);
    EXPECT_EQ(reduction.id, u"post_personal_summary_json_v9_structured_prose_topic_tuples"_qs);
    // Reduction and final share one mode id although their prompts differ, with 5 lines against 9,
    // so the id alone does not tell which task was asked.
    EXPECT_EQ(final.id, reduction.id);
    EXPECT_EQ(leaf.systemPrompt.split(u'\n').size(), 5);
    EXPECT_EQ(reduction.systemPrompt.split(u'\n').size(), 5);
    EXPECT_EQ(final.systemPrompt.split(u'\n').size(), 9);
    EXPECT_TRUE(
        leaf.systemPrompt.contains(u"priorities and sourceCardsByTopic are internal context only"_qs));
    EXPECT_TRUE(final.systemPrompt.contains(u"priorities and sourceTopicIDs are internal context only"_qs));
    // The doubled backslashes put a literal backslash and n into the prompt. They are no line
    // breaks, so they do not count towards the nine lines checked above.
    EXPECT_TRUE(final.systemPrompt.endsWith(
        u"(`\\n\\n`), never flattening distinct stages of reasoning into one wall of text. Return one "
        u"complete "
        u"JSON object and nothing else: {\"summary\":\"Opening paragraph.\\n\\nNext paragraph.\"}."_qs));
    EXPECT_TRUE(final.systemPrompt.contains(u"bullet prefixes (`- `, `\u2022`)"_qs));
}

TEST(PersonalSummaryInputs, ParserAcceptsOnlyOneCompleteObject)
{
    struct Case {
        QString answer;
        std::optional<QString> summary;
    };
    // Accepts a bare object or one wholly inside a code fence, trims the summary and ignores other
    // keys. The fence tag may be missing or "json" in any case with a space after it, but not
    // before it. Text around the object, an unclosed fence or object, an outer array, and a blank
    // or non-text summary are rejected, not repaired.
    const Case cases[] = {
        { u"{\"summary\":\" A \\n\",\"other\":1}"_qs, u"A"_qs },
        { u"  ```json\n{\"summary\":\"A\"}\n```\n"_qs, u"A"_qs },
        { u"```JSON \n{\"summary\":\"A\"}\n```"_qs, u"A"_qs },
        { u"``` json\n{\"summary\":\"A\"}\n```"_qs, std::nullopt },
        { u"```\n{\"summary\":\"A\"}\n```"_qs, u"A"_qs },
        { u"```jsonc\n{\"summary\":\"A\"}\n```"_qs, std::nullopt },
        { u"```json\n{\"summary\":\"A\"}"_qs, std::nullopt },
        { u"```json {\"summary\":\"A\"}```"_qs, std::nullopt },
        { u"Here it is: {\"summary\":\"A\"}"_qs, std::nullopt },
        { u"{\"summary\":\"A\"} done"_qs, std::nullopt },
        { u"{\"summary\":\"A\""_qs, std::nullopt },
        { u"[{\"summary\":\"A\"}]"_qs, std::nullopt },
        { u"{\"summary\":\"   \"}"_qs, std::nullopt },
        { u"{\"summary\":7}"_qs, std::nullopt },
        { u"{\"title\":\"A\"}"_qs, std::nullopt },
        { u"```\n```"_qs, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PMA::parseCompletePersonalSummary(c.answer), c.summary) << c.answer.toStdString();
}

} // namespace
} // namespace velmora::test
