/*
 * Follows a model's answer from raw text to insight items. Small readers recognise the
 * no-new-point marker, kinds and candidate numbers; the parser builds card drafts from JSON or
 * plain lines; the validating steps then tie a card to the source sentence whose number it cites
 * and drop repeats. The ordinary step works on a window with a character offset, the live step on
 * an input that must be prepared first, which the fixture does in SetUp. The two steps differ on
 * purpose in the expectations: only the live one fills anchors, counts rejections and accepts an
 * answer made of repeats alone.
 */
#include "InsightTestSupport.h"

#include "VelmoraTrovik/sessions/insights/InsightCloudRollingGeneration.h"

#include "support/LogCapture.h"

#include <QJsonDocument>

#include <vector>

namespace velmora {
namespace {

using namespace LongSessionInsightService;
using Kind = LongSessionInsightKind;
using Card = CloudCandidateCardDraft;

// Five candidates when the window starts at a boundary.
const QString kWindow
    = u"我们决定下周三发布 2.4 版本。后端 API 的 rate limit 要调到 1200 次。小王负责压测报告。"
      u"这个还需要确认吗？Android 还有一个 crash 没修。"_qs;

// The order of the operands matters: error() may only be read once the result is known to hold no
// value.
bool isMalformed(const std::expected<RollingGeneration, StructureError>& result)
{
    return !result && result.error().kind == StructureError::Kind::malformedResponse;
}

// Runs the ordinary step with the settings the expectations below rely on: the first item gets seq
// 7, and 100 is added to positions within kWindow. The sentences of kWindow are candidates 1 to 5,
// so source 3 is 小王负责压测报告。 and source 9 names nothing.
std::expected<RollingGeneration, StructureError> ordinary(
    const QString& answer, const QList<LongSessionInsightItem>& existing = {})
{
    return validatedCloudRollingGeneration(
        answer, kWindow, {}, 7, 100, existing, true, test::insightTestDate());
}

// Expected result of an answer that was read as cards: neither of the two flags is set.
CloudCandidateCardParseResult cardsOf(QList<Card> cards)
{
    return CloudCandidateCardParseResult { std::move(cards), false, false };
}

// Expected result without cards. The conditional expression picks the flag that is assigned to, so
// flagged(true) means malformed and flagged(false) means the model reported no new point.
CloudCandidateCardParseResult flagged(bool malformed)
{
    CloudCandidateCardParseResult result;
    (malformed ? result.isMalformed : result.isNoNewPoint) = true;
    return result;
}

TEST(CloudRollingAnswer, NoNewPointCountsWhateverItIsWrappedIn)
{
    struct Case {
        QString line;
        bool noNewPoint;
    };
    // Letter case, Markdown marks, a bullet or number in front and closing punctuation are
    // ignored. The inner underscores are required, although underscores around the marker are
    // stripped, and words after the marker make the line ordinary text.
    const std::vector<Case> cases {
        { u"NO_NEW_POINT"_qs, true },
        { u"no_new_point"_qs, true },
        { u"**NO_NEW_POINT**"_qs, true },
        { u"`NO_NEW_POINT`"_qs, true },
        { u"~~_NO_NEW_POINT_~~"_qs, true },
        { u"- NO_NEW_POINT"_qs, true },
        { u"1. NO_NEW_POINT。"_qs, true },
        { u"NO_NEW_POINT."_qs, true },
        { u"NO_NEW_POINT："_qs, true },
        { u"NO NEW POINT"_qs, false },
        { u"NO_NEW_POINTS"_qs, false },
        { u"NO_NEW_POINT，但是"_qs, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNoNewPointLine(c.line), c.noNewPoint) << c.line.toStdString();
}

TEST(CloudRollingAnswer, KindsNumbersAndTextsAreReadLeniently)
{
    // Words are matched without regard to case or surrounding spaces. An unknown word, an empty
    // one and a missing one all fall back to discussion, so a bad type never costs a card.
    const std::vector<std::pair<std::optional<QString>, Kind>> kinds {
        { u" Decision "_qs, Kind::decision },
        { u"结论"_qs, Kind::decision },
        { u"action_item"_qs, Kind::action },
        { u"待办"_qs, Kind::action },
        { u"open_question"_qs, Kind::pending },
        { u"待确认"_qs, Kind::pending },
        { u"risk"_qs, Kind::discussion },
        { QString(), Kind::discussion },
        { std::nullopt, Kind::discussion },
    };
    for (const auto& [word, kind] : kinds)
        EXPECT_EQ(cloudInsightKind(word), kind) << word.value_or(u"(none)"_qs).toStdString();

    // A C and a # may precede the number, in that order. Only whole numbers from 1 up are ids. The
    // last row has 20 digits, more than a qint64 can hold, and must give no number instead of a
    // wrapped one.
    const std::vector<std::pair<QString, std::optional<qint64>>> numbers {
        { u"12"_qs, 12 },
        { u" C12 "_qs, 12 },
        { u"c12"_qs, 12 },
        { u"#12"_qs, 12 },
        { u"C#12"_qs, 12 },
        { u"+3"_qs, 3 },
        { u"C 4"_qs, 4 },
        { u"0"_qs, std::nullopt },
        { u"-2"_qs, std::nullopt },
        { u"C"_qs, std::nullopt },
        { u"3.5"_qs, std::nullopt },
        { u"99999999999999999999"_qs, std::nullopt },
    };
    for (const auto& [text, number] : numbers)
        EXPECT_EQ(cloudCandidateID(text), number) << text.toStdString();

    // Prefixes are stripped repeatedly, not just once: here a dash, a bullet, two # numbers and
    // "2)" go before the text starts.
    EXPECT_EQ(stripLeadingPresentationPrefix(u"  - • #3 #4 2) 发布定在周三"_qs), u"发布定在周三"_qs);
    EXPECT_EQ(
        normalizeInsightText(u" 决定： 下周（周三）发布 “2.4”。！ "_qs), u"决定:下周(周三)发布\"2.4\""_qs);
    // The ideographic space U+3000 is removed like an ordinary one, and letters are lowered. This
    // form is meant for comparing, not for display.
    EXPECT_EQ(normalizeInsightText(u"Rate\u3000Limit"_qs), u"ratelimit"_qs);
}

TEST(CloudRollingAnswer, TheReaderTakesEveryAcceptedFormat)
{
    // One character too many for a title, which makes the only card of that row unusable. The
    // detail below, with 1200 characters, is still accepted.
    const QString title241(241, QChar(u'题'));
    const QString detail1200(1200, QChar(u'详'));
    struct Case {
        const char* name;
        QString answer;
        CloudCandidateCardParseResult expected;
    };
    // The same cards may come as JSON Lines, an array, an object around an array, a single object
    // or plain lines, with or without a fence. In plain lines a candidate number opens a card, and
    // the lines up to the next number become its detail, joined by line feeds; the lone ~~~ is
    // dropped. 2.0 counts as 2, but 2.5 is no id. A card followed by NO_NEW_POINT contradicts
    // itself, so the whole answer is malformed, and so is an answer in which no card is found.
    const std::vector<Case> cases {
        { "no new point", u"  NO_NEW_POINT \n"_qs, flagged(false) },
        { "no new point in a fence", u"```\nNO_NEW_POINT\n```"_qs, flagged(false) },
        { "JSON Lines",
            u"{\"source\":1,\"type\":\"decision\",\"title\":\"下周三发布\",\"detail\":\"2.4 版本\"}\n"
            u"{\"source\":\"C3\",\"type\":\"action\",\"title\":\"小王出压测报告\",\"detail\":\"\"}"_qs,
            cardsOf({ { 1, u"下周三发布"_qs, u"2.4 版本"_qs, Kind::decision },
                { 3, u"小王出压测报告"_qs, QString(), Kind::action } }) },
        { "a fenced bare array", u"```json\n[{\"source\":2,\"title\":\"限流调到 1200\"}]\n```"_qs,
            cardsOf({ { 2, u"限流调到 1200"_qs, QString(), Kind::discussion } }) },
        { "an object holding cards",
            u"{\"cards\":[{\"candidate\":\"#4\",\"point\":\"是否确认\",\"kind\":\"question\"}]}"_qs,
            cardsOf({ { 4, u"是否确认"_qs, QString(), Kind::pending } }) },
        { "an object holding items",
            u"{\"items\":[{\"id\":5,\"headline\":\"crash 没修\",\"内容\":\"Android\"}]}"_qs,
            cardsOf({ { 5, u"crash 没修"_qs, u"Android"_qs, Kind::discussion } }) },
        { "a single card object", u"{\"来源\":\"C2\",\"类型\":\"决定\",\"标题\":\"限流调到 1200\"}"_qs,
            cardsOf({ { 2, u"限流调到 1200"_qs, QString(), Kind::decision } }) },
        // The text "C3" and the number 3 name the same candidate: the first card wins.
        { "C3 and 3 are one candidate",
            u"{\"source\":\"C3\",\"title\":\"第一张\"}\n{\"source\":3,\"title\":\"第二张\"}"_qs,
            cardsOf({ { 3, u"第一张"_qs, QString(), Kind::discussion } }) },
        // Aliases are tried in their order, not in the object's key order
        // ("point" sorts before "title"); a key in another case still counts.
        { "aliases in their order",
            u"{\"point\":\"后\",\"title\":\"先\",\"SOURCE\":1,\"Detail\":\"细节\"}"_qs,
            cardsOf({ { 1, u"先"_qs, u"细节"_qs, Kind::discussion } }) },
        { "an integral number as text", u"{\"source\":2.0,\"title\":\"限流\"}"_qs,
            cardsOf({ { 2, u"限流"_qs, QString(), Kind::discussion } }) },
        { "a line with typed parts", u"C2｜类型：决定 | 标题: 限流调到 1200 | detail: 后端本周改"_qs,
            cardsOf({ { 2, u"限流调到 1200"_qs, u"后端本周改"_qs, Kind::decision } }) },
        { "free text lines",
            u"- [C1] — **发布定在下周三**\n版本是 2.4\n审核不过就顺延\n~~~\nC5: crash 没修"_qs,
            cardsOf({ { 1, u"发布定在下周三"_qs, u"版本是 2.4\n审核不过就顺延"_qs, Kind::discussion },
                { 5, u"crash 没修"_qs, QString(), Kind::discussion } }) },
        { "an empty items array", u"{\"items\":[]}"_qs, flagged(true) },
        { "a card line, then no new point", u"C1: 发布定在下周三\nNO_NEW_POINT"_qs, flagged(true) },
        { "a title of 241 characters", u"{\"source\":1,\"title\":\""_qs + title241 + u"\"}"_qs,
            flagged(true) },
        { "a detail of 1200 characters",
            u"{\"source\":1,\"title\":\"t\",\"detail\":\""_qs + detail1200 + u"\"}"_qs,
            cardsOf({ { 1, u"t"_qs, detail1200, Kind::discussion } }) },
        { "a fractional number", u"{\"source\":2.5,\"title\":\"限流\"}"_qs, flagged(true) },
        { "prose", u"好的，以下是本窗口的观点。"_qs, flagged(true) },
        { "an oversized answer", QString(300 * 1024, QChar(u'x')), flagged(true) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseCloudRollingCandidateCards(c.answer), c.expected);
    }
}

TEST(CloudRollingAnswer, OrdinaryStepAnchorsCardsOnTheCitedCandidate)
{
    // Of these four cards two survive: the second one repeats source 3 and the third cites a
    // candidate that does not exist. The items keep the order of the answer, so source 3 comes
    // before source 1 although it stands later in the window.
    const auto result = ordinary(
        u"{\"source\":3,\"type\":\"action\",\"title\":\"小王负责压测报告\",\"detail\":\"\"}\n"
        u"{\"source\":3,\"type\":\"decision\",\"title\":\"再说一次\",\"detail\":\"\"}\n"
        u"{\"source\":9,\"title\":\"没有这个候选\"}\n"
        u"{\"source\":1,\"type\":\"decision\",\"title\":\"下周三发布 2.4 版本\",\"detail\":\"已决定\"}"_qs);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->items.size(), 2);
    const LongSessionInsightItem& first = result->items[0];
    EXPECT_EQ(first.seq, 7);
    EXPECT_EQ(first.point, u"小王负责压测报告"_qs);
    EXPECT_EQ(first.sourceQuote, u"小王负责压测报告。"_qs);
    // The position comes from the cited sentence, not from the card's title: 100 for the window
    // plus the sentence's offset in it. The end is exclusive and includes the "。", which makes 9
    // characters.
    EXPECT_EQ(first.startChar, 100 + test::characterOffset(kWindow, u"小王"_qs));
    EXPECT_EQ(first.endChar, first.startChar + 9);
    EXPECT_EQ(first.kind, Kind::action);
    EXPECT_EQ(first.modelTypeHint, Kind::action);
    EXPECT_EQ(first.modelCandidateID, 3);
    EXPECT_EQ(first.evidencePolicy, LongSessionInsightEvidencePolicy::cloudSourcePointDetailV1);
    // The ordinary step leaves the anchors unset; position and quote alone tie the item to its
    // source.
    EXPECT_FALSE(first.sourceAnchors.has_value());
    EXPECT_EQ(result->items[1].seq, 8);
    // The first sentence has offset 0, so its item starts at the window's own 100.
    EXPECT_EQ(result->items[1].startChar, 100);
    // Stays 0 although the card for source 9 was dropped: this step does not report such losses.
    EXPECT_EQ(result->rejectedSourceCount, 0);

    // The marker is a success with no items, which a caller must be able to tell from the failures
    // below.
    EXPECT_EQ(ordinary(u"NO_NEW_POINT"_qs), RollingGeneration {});
    EXPECT_TRUE(isMalformed(ordinary(u"{\"source\":9,\"title\":\"没有这个候选\"}"_qs)));
    EXPECT_TRUE(isMalformed(ordinary(u"C1: 标题\nNO_NEW_POINT"_qs)));
}

TEST(CloudRollingAnswer, OrdinaryStepDropsRepeatsAndFailsWhenNothingNewIsLeft)
{
    // The same card as a published one but for a final "。" and a space.
    const QList<LongSessionInsightItem> published { test::quotedItem(
        2, u"小王负责压测报告。"_qs, u"周五 前"_qs, u"小王负责压测报告。"_qs, 0) };
    // Differs from the published card only in what normalizing removes: the point has lost its
    // "。", while the detail has gained one and lost a space.
    const QString repeat = u"{\"source\":3,\"title\":\"小王负责压测报告\",\"detail\":\"周五前。\"}"_qs;
    // When the repeats are dropped and nothing is left, this step fails. The live step returns an
    // empty success for the same situation.
    EXPECT_TRUE(isMalformed(ordinary(repeat, published)));
    // One new card is enough for success; the repeat beside it vanishes without an error.
    const auto mixed = ordinary(repeat + u"\n{\"source\":5,\"title\":\"Android crash 没修\"}"_qs, published);
    ASSERT_TRUE(mixed.has_value());
    ASSERT_EQ(mixed->items.size(), 1);
    EXPECT_EQ(mixed->items[0].modelCandidateID, 5);
}

TEST(CloudRollingAnswer, ACardInTheWrongLanguageBecomesItsSourceSentence)
{
    // Has to exist before the call below, whose log line it is to catch.
    test::LogCapture log;
    const auto result = ordinary(
        u"{\"source\":3,\"title\":\"Xiao Wang owns the load test report\",\"detail\":\"By Friday\"}"_qs);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->items.size(), 1);
    // The source sentence takes over unchanged, with its "。", and the English detail is emptied as
    // well, so no part of the mismatched card is left.
    EXPECT_EQ(result->items[0].point, u"小王负责压测报告。"_qs);
    EXPECT_EQ(result->items[0].detail, QString());
    EXPECT_EQ(
        log.count(
            u"LongSessionInsight: replaced language-mismatched cloud card with source reason=chineseSourceRenderedInEnglish"_qs),
        1);
    // The log may name the reason, but neither the model's words nor the user's conversation.
    EXPECT_FALSE(log.contains(u"Xiao Wang"_qs));
    EXPECT_FALSE(log.contains(u"小王"_qs));
}

// Prepares one live input from a fixed transcript before a test runs, so that the tests only
// differ in the answer they validate.
class CloudLiveAnswer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window starts at character 3, right after 开场。, which is passed as background
        // instead. The remaining three sentences become sources 1 to 3. If an assertion fails
        // here, GoogleTest skips the test body, so no test runs on an empty input.
        const auto input
            = prepareCloudLiveRollingInput(m_transcript, 3, Graphemes::count(m_transcript), u"开场。"_qs, {});
        ASSERT_TRUE(input.has_value());
        ASSERT_EQ(input->sources.size(), 3);
        prepared = *input;
    }

    // The number 4 is the seq of the first item; later items count on from it.
    std::expected<RollingGeneration, CloudLiveRollingError> validated(
        const QString& answer, const QList<LongSessionInsightItem>& existing = {}) const
    {
        return validatedCloudLiveRollingGeneration(answer, prepared, 4, existing, test::insightTestDate());
    }

    // Hides the free function of the same name, because the live step's error is a variant. The
    // alternative is checked before std::get, which would throw on another one.
    static bool isMalformed(const std::expected<RollingGeneration, CloudLiveRollingError>& result)
    {
        return !result && std::holds_alternative<StructureError>(result.error())
            && std::get<StructureError>(result.error()).kind == StructureError::Kind::malformedResponse;
    }

    // A 300-character third sentence: a card replaced by it is too long a title.
    const QString m_transcript = u"开场。小王负责压测报告。后端 API 的 rate limit 要调到 1200 次。"_qs
        + QString(299, QChar(u'长')) + u"。"_qs;
    // Set by SetUp; a test that wants to change it works on a copy.
    PreparedCloudRollingInput prepared;
};

TEST_F(CloudLiveAnswer, CardsAreAnchoredOnThePreparedSourcesAndRejectionsCounted)
{
    // Six cards, of which two can be published: the first for source 1 and the one for source 2.
    // The others show the different ways in which a card is lost.
    const auto result = validated(u"{\"source\":1,\"type\":\"action\",\"title\":\"小王负责压测报告\"}\n"
                                  u"{\"source\":1,\"title\":\"同一候选的第二张\"}\n"
                                  u"{\"source\":9,\"title\":\"没有第九个\"}\n"
                                  u"{\"title\":\"没有编号\"}\n"
                                  u"{\"source\":3,\"title\":\"An English card\"}\n"
                                  u"{\"source\":2,\"title\":\"API rate limit 调到 1200 次\"}"_qs);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->items.size(), 2);
    const LongSessionInsightItem& first = result->items[0];
    EXPECT_EQ(first.seq, 4);
    // Positions are those of the whole transcript, not of the window: the sentence of 9 characters
    // runs from 3 up to, but not including, 12.
    EXPECT_EQ(first.startChar, 3);
    EXPECT_EQ(first.endChar, 12);
    EXPECT_EQ(first.sourceQuote, u"小王负责压测报告。"_qs);
    EXPECT_EQ(first.sourceAnchors, (QList<LongSessionInsightSourceAnchor> { prepared.sources[0] }));
    // Dropped cards use up no seq, so the second item follows directly although four cards were
    // lost in between.
    EXPECT_EQ(result->items[1].seq, 5);
    EXPECT_EQ(result->items[1].modelCandidateID, 2);
    // Not counted: the repeated number. Counted: C9, the object without a
    // card, and the English card whose 300-character source cannot be a title.
    EXPECT_EQ(result->rejectedSourceCount, 3);
}

TEST_F(CloudLiveAnswer, RepeatsGiveAnEmptyResultWhileNothingPublishableIsMalformed)
{
    EXPECT_EQ(validated(u"no_new_point."_qs), RollingGeneration {});
    const QList<LongSessionInsightItem> published { test::quotedItem(
        1, u"小王负责压测报告"_qs, QString(), u"小王负责压测报告。"_qs, 3) };
    // A valid card that is already published is no failure here: the result is empty and the
    // repeat is not counted as rejected.
    const auto repeated = validated(u"C1: 小王负责压测报告。"_qs, published);
    ASSERT_TRUE(repeated.has_value());
    EXPECT_TRUE(repeated->items.isEmpty());
    EXPECT_EQ(repeated->rejectedSourceCount, 0);

    // Here no card matches a source, so there is nothing that could have been a repeat, and the
    // answer counts as malformed.
    EXPECT_TRUE(isMalformed(validated(u"{\"source\":9,\"title\":\"没有第九个\"}"_qs)));
    EXPECT_TRUE(isMalformed(validated(u"{\"items\":[]}"_qs)));

    // The prepared input is checked again before the answer is used. One added character in the
    // prompt is enough to refuse even a good answer, and the error is then the variant's other
    // alternative.
    PreparedCloudRollingInput altered = prepared;
    altered.prompt += u"。"_qs;
    const auto refused = validatedCloudLiveRollingGeneration(
        u"C1: 小王负责压测报告"_qs, altered, 4, {}, test::insightTestDate());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(std::get<PreparedCloudRollingInputError>(refused.error()),
        PreparedCloudRollingInputError::alteredPrompt);
}

} // namespace
} // namespace velmora
