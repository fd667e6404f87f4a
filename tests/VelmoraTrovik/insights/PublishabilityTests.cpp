/*
 * The rules that decide a card's kind and whether it may be published are exercised on short texts
 * with one expected result each. Kind comes first because publishing a local card depends on it: a
 * stored kind that its text does not yield is refused. Publishing is then tested on the item
 * alone, where range, quote, anchors and details must agree with each other, and on the item with
 * a transcript, where the passages must also stand at the stated positions. An item can pass alone
 * and still fail against the transcript.
 */
#include "InsightTestSupport.h"

#include "VelmoraTrovik/sessions/store/InsightPublishability.h"

namespace velmora {
namespace {

using namespace LongSessionInsightService;
using Kind = LongSessionInsightKind;
using EvidencePolicy = LongSessionInsightEvidencePolicy;
using test::quotedItem;

TEST(InsightKind, TheFirstRuleThatAppliesDecidesTheKind)
{
    struct Case {
        const char* step;
        QString point;
        QString quote;
        // The kind proposed for the card. Some rules weigh it and others override it, as when 可能
        // turns a decision hint into discussion.
        std::optional<Kind> hint;
        // Empty when no rule settles the kind. The hint is no fallback then: 今天天气不错。 with a
        // pending hint still gives nothing.
        std::optional<Kind> expected;
    };
    // The number in each name is the rule that should decide. Some neighbouring rows keep the
    // sentence and change one input: for 如果预算够，就下周上线。 a decision hint gives decision, and no hint
    // gives discussion.
    const Case cases[] = {
        { "1 reported speech", u"下周上线"_qs, u"老张表示下周上线。"_qs, Kind::decision, Kind::discussion },
        { "1 an assignment before the speech word", u"跟进报价"_qs, u"请你跟进报价，老张表示同意。"_qs,
            std::nullopt, Kind::action },
        { "1 an assignment after a later 所以", u"整理报价"_qs, u"老张说了预算不够，所以你们去整理报价。"_qs,
            std::nullopt, Kind::action },
        { "2 doubt, whatever the hint", u"下周上线"_qs, u"我们可能下周上线。"_qs, Kind::decision,
            Kind::discussion },
        { "2 deferral", u"方案先放一放"_qs, u"这个方案先放一放。"_qs, Kind::action, Kind::discussion },
        { "3 wait, then, again", u"测试后上线"_qs, u"等测试通过后再上线。"_qs, Kind::decision,
            Kind::discussion },
        { "4 a condition with a decision hint", u"预算够就上线"_qs, u"如果预算够，就下周上线。"_qs,
            Kind::decision, Kind::decision },
        { "4 a condition without a hint", u"预算够就上线"_qs, u"如果预算够，就下周上线。"_qs, std::nullopt,
            Kind::discussion },
        { "4 a conditional question", u"预算够就上线"_qs, u"如果预算够，要不要下周上线？"_qs, Kind::decision,
            Kind::discussion },
        { "4 a settled rule goes on to 7", u"没有报告不能上线"_qs, u"如果没有测试报告，就不能上线。"_qs,
            std::nullopt, Kind::decision },
        { "5 a delegation in the point", u"由小王负责报价单"_qs, u"报价单下周出。"_qs, std::nullopt,
            Kind::action },
        { "5 a reproach is no assignment", u"你又改了需求"_qs, u"你又改了需求。"_qs, Kind::action,
            std::nullopt },
        { "6 a request in the quote", u"文档"_qs, u"麻烦看一下这个文档。"_qs, std::nullopt, Kind::action },
        { "6 a to-do heading", u"待办：报价单"_qs, u"报价单的事。"_qs, std::nullopt, Kind::action },
        { "6 a request about the past is none", u"文档"_qs, u"请问你看过了吗？"_qs, Kind::action,
            Kind::discussion },
        { "7 an answered choice", u"只改标题"_qs, u"要不要改标题？只改标题。"_qs, std::nullopt,
            Kind::decision },
        { "8 a question", u"接口冻结时间"_qs, u"接口什么时候冻结？"_qs, Kind::decision, Kind::discussion },
        { "9 a deciding subject and verb", u"下周上线"_qs, u"我们决定下周上线。"_qs, std::nullopt,
            Kind::decision },
        { "9 a decision phrase", u"会议确认方案B"_qs, u"方案B已经定了。"_qs, std::nullopt, Kind::decision },
        { "9 'my decision' has no deciding subject", u"方案"_qs, u"我的决定很简单。"_qs, std::nullopt,
            std::nullopt },
        { "10 nothing decides", u"天气不错"_qs, u"今天天气不错。"_qs, Kind::pending, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // The detail is the same in every row, so only point, quote and hint can make the results
        // differ.
        EXPECT_EQ(authoritativeInsightKind(c.point, u"任何细节"_qs, c.quote, c.hint), c.expected);
    }
}

TEST(InsightKind, AssignmentAndDecisionSignals)
{
    EXPECT_TRUE(hasExplicitAssignmentSignal(u"你把报价单发给客户"_qs));
    EXPECT_TRUE(hasExplicitAssignmentSignal(u"我来整理会议纪要"_qs));
    EXPECT_FALSE(hasExplicitAssignmentSignal(u"你把报价单发给客户了吗"_qs)); // a question
    EXPECT_FALSE(hasExplicitAssignmentSignal(u"不用你整理"_qs));
    EXPECT_FALSE(hasExplicitAssignmentSignal(u"你的报价单改了"_qs)); // "你的" addresses nobody
    EXPECT_FALSE(hasExplicitAssignmentSignal(u"你看"_qs)); // too weak a verb alone
    // 检查 is strong enough to stand without an object, unlike 看 in the line above.
    EXPECT_TRUE(hasExplicitAssignmentSignal(u"你检查"_qs));
    // A delegation reaches thirty characters on from "由", on one line.
    EXPECT_TRUE(hasExplicitAssignmentSignal(u"由"_qs + QString(30, u'甲') + u"负责"_qs));
    EXPECT_FALSE(hasExplicitAssignmentSignal(u"由"_qs + QString(31, u'甲') + u"负责"_qs));
    // Counted from the first 由 there are 1 + 29 = 30 characters before 负责, and from the second 29,
    // so either start stays within the limit.
    EXPECT_TRUE(hasExplicitAssignmentSignal(u"由由"_qs + QString(29, u'甲') + u"负责"_qs));
    // U+20000 takes two QChars, so thirty of them are sixty units long. They still pass, which
    // shows that the limit is not counted in UTF-16 units.
    EXPECT_TRUE(
        hasExplicitAssignmentSignal(u"由"_qs + QString::fromUcs4(U"\U00020000").repeated(30) + u"负责"_qs));
    // Something has to stand between 由 and 负责.
    EXPECT_FALSE(hasExplicitAssignmentSignal(u"由负责"_qs));
    // U+2028 is a line separator, so 由 and 负责 are on different lines here.
    EXPECT_FALSE(hasExplicitAssignmentSignal(u"由甲\u2028乙负责"_qs));
    // 你们的 is possessive, like 你的 above, and gives nobody a task.
    EXPECT_FALSE(hasExplicitAssignmentSignal(u"你们的报价单改了"_qs));
    EXPECT_TRUE(hasExplicitAssignmentSignal(u"你们检查"_qs));

    EXPECT_TRUE(isEstablishedRuleSource(u"只要涉及支付，一律走审批。"_qs));
    // 可能 outweighs 就必须: a rule stated with doubt is not an established one.
    EXPECT_FALSE(isEstablishedRuleSource(u"如果涉及支付，可能就必须走审批。"_qs));
    EXPECT_FALSE(isEstablishedRuleSource(u"如果涉及支付，走审批吗？"_qs));

    EXPECT_TRUE(hasExplicitDecisionSignal(u"团队最后同意了方案B"_qs));
    // After 的, 同意 is a noun and nobody is deciding. In the line above it is a verb with 团队 as its
    // subject.
    EXPECT_FALSE(hasExplicitDecisionSignal(u"团队的同意很重要"_qs));
    EXPECT_FALSE(hasExplicitDecisionSignal(u"我们的同意很重要"_qs));
    EXPECT_TRUE(hasExplicitDecisionSignal(u"我们同意了方案B"_qs));
    // 我的 belongs to the plan and does not keep the later 双方 from being the subject that agrees.
    EXPECT_TRUE(hasExplicitDecisionSignal(u"我的方案，双方同意了"_qs));
}

TEST(InsightPublishability, ACloudCardHasAShapeLimit)
{
    LongSessionInsightItem item = quotedItem(
        1, QString(240, u'点'), QString(), u"这是来源原句。"_qs, 0, EvidencePolicy::cloudSourcePointDetailV1);
    // 240 characters is the longest point a cloud card may have; one more is refused below.
    EXPECT_TRUE(isPublishableInsightItem(item));
    item.point = QString(241, u'点');
    EXPECT_FALSE(isPublishableInsightItem(item));
    // Spaces and a line break do not make a point: white space alone counts as blank.
    item.point = u"  \n"_qs;
    EXPECT_FALSE(isCloudAuthoredCardShapeValid(item));

    item.point = u"标题"_qs;
    item.detail = QString(1200, u'细');
    EXPECT_TRUE(isCloudAuthoredCardShapeValid(item));
    item.detail = QString(1201, u'细');
    EXPECT_FALSE(isCloudAuthoredCardShapeValid(item));
    // The list being present lifts the limit of 1200, even while it holds nothing. Publishing is
    // stricter and refuses an empty list, as the next test shows.
    item.finalDetails = QList<LongSessionFinalNoteDetail> {};
    EXPECT_TRUE(isCloudAuthoredCardShapeValid(item)); // a final note may be longer
}

TEST(InsightPublishability, AnItemAloneNeedsConsistentAnchorsQuoteAndKind)
{
    const QString quote = u"接口下周三冻结。"_qs;
    // The end is exclusive: the quote has eight characters, so 10 + 8 = 18.
    const LongSessionInsightSourceAnchor anchor { 10, 18, quote };
    // Five characters, from 30 to 35. That is enough for a further anchor, while a card whose own
    // quote has five is refused in the table below.
    const LongSessionInsightSourceAnchor other { 30, 35, u"另一句话。"_qs };
    // Passing an empty list still sets sourceAnchors, so the card then has a list with nothing in
    // it, which is not the same as having no list.
    const auto anchored = [&](QList<LongSessionInsightSourceAnchor> anchors) {
        LongSessionInsightItem item
            = quotedItem(1, u"接口冻结"_qs, QString(), quote, 10, EvidencePolicy::cloudSourcePointDetailV1);
        item.sourceAnchors = std::move(anchors);
        return item;
    };
    struct Case {
        const char* name;
        LongSessionInsightItem item;
        bool publishable;
    };
    // Takes the item by value, so the change is made on a copy, and userCard and local stay as
    // they are for the next rows.
    const auto with = [](LongSessionInsightItem item, auto change) {
        change(item);
        return item;
    };
    // A user card stands without a source. Giving it a quote or a range is enough to make it
    // unpublishable.
    LongSessionInsightItem userCard;
    userCard.point = u"我写的卡片"_qs;
    userCard.evidencePolicy = EvidencePolicy::userAuthoredRecordV1;
    const LongSessionInsightItem local = quotedItem(1, u"接口下周三冻结"_qs, QString(), quote, 10);
    // The anchor rows break one link at a time: order, repetition, range, and then the details,
    // which may cite only anchors the card has itself. The two English rows differ in policy
    // alone: the ASCII full stop passes under localDirectV10 and fails under
    // cloudSourcePointDetailV1.
    const Case cases[] = {
        { "a user card", userCard, true },
        { "a user card with a quote", with(userCard, [](auto& i) { i.sourceQuote = u"原话。"_qs; }), false },
        { "a user card with a range", with(userCard, [](auto& i) { i.endChar = 3; }), false },
        { "a blank user card", with(userCard, [](auto& i) { i.point = u" "_qs; }), false },
        { "anchors", anchored({ anchor, other }), true },
        { "an empty anchor list", anchored({}), false },
        { "a repeated anchor", anchored({ anchor, other, anchor }), false },
        { "a primary quote that is not the first anchor", anchored({ other, anchor }), false },
        { "an anchor whose range is not its length", anchored({ anchor, { 30, 36, u"另一句话。"_qs } }),
            false },
        { "final details on the card's anchors",
            with(anchored({ anchor, other }),
                [&](auto& i) {
                    i.finalDetails = QList<LongSessionFinalNoteDetail> { { u"细节"_qs, { other } } };
                }),
            true },
        { "a final detail on a foreign anchor",
            with(anchored({ anchor }),
                [&](auto& i) {
                    // The same detail as in the row above, but this card has only the first
                    // anchor, so the citation leads outside the card.
                    i.finalDetails = QList<LongSessionFinalNoteDetail> { { u"细节"_qs, { other } } };
                }),
            false },
        { "a final detail without anchors",
            with(anchored({ anchor }),
                [&](auto& i) {
                    i.finalDetails = QList<LongSessionFinalNoteDetail> { { u"细节"_qs, {} } };
                }),
            false },
        { "an empty final detail list",
            with(anchored({ anchor }),
                [&](auto& i) { i.finalDetails = QList<LongSessionFinalNoteDetail> {}; }),
            false },
        { "a supported local card", local, true },
        { "a local card of the wrong kind", with(local, [](auto& i) { i.kind = Kind::decision; }), false },
        { "a local card its quote does not back",
            with(local, [](auto& i) { i.point = u"接口下周四冻结"_qs; }), false },
        { "a quote of five characters",
            quotedItem(1, u"好"_qs, QString(), u"一二三四。"_qs, 0, EvidencePolicy::cloudSourcePointDetailV1),
            false },
        { "a quote with a trailing space",
            quotedItem(
                1, u"好"_qs, QString(), u"一二三四五。 "_qs, 0, EvidencePolicy::cloudSourcePointDetailV1),
            false },
        { "a range that is not the quote's length", with(local, [](auto& i) { i.endChar += 1; }), false },
        { "no quote", with(local, [](auto& i) { i.sourceQuote.reset(); }), false },
        { "an ASCII full stop under local direct",
            quotedItem(1, u"Ship"_qs, QString(), u"Ship it today."_qs, 0, EvidencePolicy::localDirectV10),
            true },
        { "an ASCII full stop under cloud",
            quotedItem(
                1, u"Ship"_qs, QString(), u"Ship it today."_qs, 0, EvidencePolicy::cloudSourcePointDetailV1),
            false },
        { "a post-meeting card takes the expected kind",
            quotedItem(1, u"整理"_qs, QString(), u"麻烦看一下这个文档。"_qs, 0,
                EvidencePolicy::postMeetingSourceUnitsV1, Kind::action),
            true },
        { "an action hint with a deictic continuation",
            with(quotedItem(1, u"这部分"_qs, QString(), u"这部分到时候再改。"_qs, 0),
                [](auto& i) {
                    i.modelTypeHint = Kind::action;
                    i.kind = Kind::action;
                }),
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No transcript is passed, so no row depends on where its quote would be found.
        EXPECT_EQ(isPublishableInsightItem(c.item), c.publishable);
    }
}

TEST(InsightPublishability, InATranscriptPassagesMustStandWhereTheCardSays)
{
    // The emoji and 开场。 fill 0 to 4, the two equal sentences 4 to 12 and 12 to 20, and the last
    // sentence 20 to 27. Counted in QChars, everything after the emoji would lie one further on.
    const QString transcript = u"\U0001F44D开场。接口下周三冻结。接口下周三冻结。小王负责测试。"_qs;
    // 👍 is one character: the first "接口" starts at 4.
    const GraphemeIndex index(transcript);
    const LongSessionInsightItem once = quotedItem(
        1, u"小王负责测试"_qs, QString(), u"小王负责测试。"_qs, 20, EvidencePolicy::cloudSourcePointDetailV1);
    EXPECT_TRUE(isPublishableInsightItem(once, index));

    LongSessionInsightItem shifted = once;
    // Moving both ends keeps the length at seven, so the item still agrees with itself, but 19 to
    // 26 of the transcript reads 。小王负责测试 instead of the quote.
    shifted.startChar -= 1;
    shifted.endChar -= 1;
    EXPECT_TRUE(isPublishableInsightItem(shifted)); // consistent on its own
    EXPECT_FALSE(isPublishableInsightItem(shifted, index));

    const LongSessionInsightItem twice = quotedItem(
        2, u"接口冻结"_qs, QString(), u"接口下周三冻结。"_qs, 4, EvidencePolicy::cloudSourcePointDetailV1);
    // substring takes a start and a length, so this is the passage from 4 to 12.
    EXPECT_EQ(index.substring({ 4, 8 }), u"接口下周三冻结。"_qs);
    EXPECT_FALSE(isPublishableInsightItem(twice, index)); // found twice, though the offsets match one

    LongSessionInsightItem anchored = twice;
    anchored.sourceAnchors = QList<LongSessionInsightSourceAnchor> { { 4, 12, u"接口下周三冻结。"_qs },
        { 20, 27, u"小王负责测试。"_qs } };
    // An explicit anchor list settles which of the two equal sentences is meant, so being found
    // twice no longer counts against the card.
    EXPECT_TRUE(isPublishableInsightItem(anchored, index)); // anchors are checked in place
    // The range is right, but the transcript has 小王 there. One wrong name in a further anchor
    // refuses the whole card.
    anchored.sourceAnchors->last() = { 20, 27, u"小李负责测试。"_qs };
    EXPECT_FALSE(isPublishableInsightItem(anchored, index));
    // The length still fits, 33 - 26 = 7, but the text ends at 27.
    anchored.sourceAnchors->last() = { 26, 33, u"小王负责测试。"_qs };
    EXPECT_FALSE(isPublishableInsightItem(anchored, index)); // beyond the transcript

    LongSessionInsightItem beyond = once;
    beyond.startChar = 40;
    beyond.endChar = 47;
    // The whole range lies past the end, and the answer must be a plain refusal. The text itself
    // is passed here instead of an index.
    EXPECT_FALSE(isPublishableInsightItem(beyond, transcript));

    LongSessionInsightItem userCard;
    userCard.point = u"我写的卡片"_qs;
    userCard.evidencePolicy = EvidencePolicy::userAuthoredRecordV1;
    // An empty transcript is no obstacle, as this card has no quote to look up.
    EXPECT_TRUE(isPublishableInsightItem(userCard, QString()));
}

} // namespace
} // namespace velmora
