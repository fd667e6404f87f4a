/*
 * Tests the text checks that tie an insight to its source. verifiedSourceRange finds a quote in
 * the source and returns its character range, and isInsightFieldSupported decides whether a field
 * says no more, and hides no more, than its quote. The remaining tests take the smaller text
 * functions one at a time: cues, sensitive tokens, normalization, clauses and headings. Apart from
 * the length limit, the tests are tables or single calls on literal text, with no state shared
 * between them.
 */
#include "InsightTestSupport.h"

#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/InsightSourceEvidence.h"

namespace velmora {
namespace {

using namespace LongSessionInsightService;
using test::characterOffset;

// A match needs at least six characters, must start at the source's beginning or after an ender,
// and must itself finish with an ender. It must also be unique, because a second occurrence leaves
// the position undecided. Overlaps count: the quote of three short sentences fits at 0 and again
// at 2.
TEST(SourceEvidence, AQuoteIsLocatedOnlyAsOneWholeSentenceFoundOnce)
{
    const InsightCharacterSet& ordinary = Policy::sentenceEnders();
    const InsightCharacterSet& extended = quoteEnders(LongSessionInsightEvidencePolicy::localDirectV10);
    struct Case {
        const char* name;
        QString quote;
        QString source;
        const InsightCharacterSet* enders;
        // Allows a second search that ignores differences in character width and spacing when the
        // exact search fails.
        bool normalized;
        std::optional<SourceRange> expected;
    };
    // Ranges refer to the source as written, not to the quote or a folded copy. In the fallback
    // row the quote has 11 characters, but the source adds two spaces, so the match runs from 4 to
    // 17. In the ZWJ row the family and the flag count as one character each, which puts the quote
    // at 7.
    const Case cases[] = {
        { "five characters are too few", u"一二三四。"_qs, u"一二三四。"_qs, &ordinary, true, std::nullopt },
        { "six characters starting the source", u"一二三四五。"_qs, u"一二三四五。后面还有。"_qs, &ordinary,
            false, SourceRange { 0, 6 } },
        { "trimmed before it is searched", u"  一二三四五。\n"_qs, u"一二三四五。"_qs, &ordinary, false,
            SourceRange { 0, 6 } },
        { "after an ender and white space", u"我们决定下周上线。"_qs, u"开场。  我们决定下周上线。"_qs,
            &ordinary, false, SourceRange { 5, 14 } },
        { "overlapping repeats", u"啦。啦。啦。"_qs, u"啦。啦。啦。啦。"_qs, &ordinary, true, std::nullopt },
        { "two separate repeats", u"预算先不动。"_qs, u"预算先不动。好。预算先不动。"_qs, &ordinary, true,
            std::nullopt },
        { "starting mid-sentence", u"决定下周上线。"_qs, u"我们决定下周上线。"_qs, &ordinary, true,
            std::nullopt },
        { "not ending a sentence", u"我们决定下周上线"_qs, u"我们决定下周上线。"_qs, &ordinary, false,
            std::nullopt },
        { "an ASCII full stop under the ordinary enders", u"Ship v2.1 today."_qs, u"Ship v2.1 today."_qs,
            &ordinary, false, std::nullopt },
        { "an ASCII full stop under the extended enders", u"Ship v2.1 today."_qs, u"Ship v2.1 today."_qs,
            &extended, false, SourceRange { 0, 16 } },
        { "a closing quotation mark under the extended enders", u"他说“下周上线。”"_qs,
            u"他说“下周上线。”"_qs, &extended, false, SourceRange { 0, 9 } },
        { "width and spacing found by the fallback", u"预算是12万，先不动。"_qs,
            u"第一句。预算是 12万, 先不动。"_qs, &ordinary, true, SourceRange { 4, 17 } },
        { "the fallback only when allowed", u"预算是12万，先不动。"_qs, u"第一句。预算是 12万, 先不动。"_qs,
            &ordinary, false, std::nullopt },
        { "the fallback refuses a folded form found twice", u"好的，收到了。"_qs,
            u"好的,收到了。好的， 收到了。"_qs, &ordinary, true, std::nullopt },
        { "the fallback keeps the sentence rule", u"的，收到了。"_qs, u"好的, 收到了。"_qs, &ordinary, true,
            std::nullopt },
        { "offsets after a ZWJ sequence and a flag", u"预算先不动。"_qs,
            u"\U0001F468\u200D\U0001F469\u200D\U0001F467 开会\U0001F1E8\U0001F1F3。 预算先不动。"_qs,
            &ordinary, false, SourceRange { 7, 13 } },
        { "offsets after a combining mark", u"预算先不动。"_qs, u"Cafe\u0301 ready。 预算先不动。"_qs,
            &ordinary, false, SourceRange { 12, 18 } },
        { "a composed quote in decomposed text", u"Café ready。"_qs, u"Cafe\u0301 ready。"_qs, &ordinary,
            false, SourceRange { 0, 11 } },
        { "fallback offsets count the unchanged source after an emoji", u"好的，收到了。"_qs,
            u"\U0001F44D。好的，  收到了。"_qs, &ordinary, true, SourceRange { 2, 11 } },
        { "half of an emoji is no character", u"开会\U0001F1E8。"_qs, u"开会\U0001F1E8\U0001F1F3。"_qs,
            &ordinary, true, std::nullopt },
        { "an empty source", u"一二三四五。"_qs, QString(), &ordinary, true, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The set of enders is passed in because it decides what counts as a sentence: the same
        // English quote is refused under the ordinary set and found under the extended one.
        EXPECT_EQ(verifiedSourceRange(c.quote, c.source, Policy::kMaxQuoteChars, *c.enders, c.normalized),
            c.expected);
    }
}

TEST(SourceEvidence, TheQuoteLengthLimitCountsCharacters)
{
    // 159 emoji flags and an ender: 160 characters in 637 UTF-16 units.
    const QString flags = QString(u"\U0001F1E8\U0001F1F3"_qs).repeated(159) + u"。"_qs;
    EXPECT_EQ(
        verifiedSourceRange(flags, flags, 160, Policy::sentenceEnders(), false), (SourceRange { 0, 160 }));
    const QString longer = u"好"_qs + flags;
    // One more character makes 161, which 160 refuses and 1200 accepts, so the limit is inclusive
    // and nothing else about the text is at fault.
    EXPECT_EQ(verifiedSourceRange(longer, longer, 160, Policy::sentenceEnders(), false), std::nullopt);
    EXPECT_EQ(
        verifiedSourceRange(longer, longer, 1200, Policy::sentenceEnders(), false), (SourceRange { 0, 161 }));
}

// Rows come largely in pairs, where the field first loses a word that alters the meaning and then
// keeps it. Finding the field's characters in order is not enough: dropping the negation from a
// sentence leaves such a subsequence, yet turns its meaning round, so cues and tokens are compared
// as well.
TEST(SourceEvidence, AFieldIsSupportedClauseByClauseWithItsCuesAndTokens)
{
    struct Case {
        const char* name;
        QString field;
        QString quote;
        bool supported;
    };
    // Clauses must map to separate source clauses in the same order, which is why splitting one
    // source clause in two with a comma fails. For a relation the wording must be one unbroken
    // run: the tester's row skips over the front-end work named in between and is refused, while
    // the shortened one that stops there passes.
    const Case cases[] = {
        { "a faithful shortening", u"预算先不动"_qs, u"预算先不动，等财务确认。"_qs, true },
        { "a dropped negation", u"我们上线新版本"_qs, u"我们暂不上线新版本。"_qs, false },
        { "a kept negation", u"我们暂不上线新版本"_qs, u"我们暂不上线新版本。"_qs, true },
        { "a doubt stated as certain", u"下周延期"_qs, u"下周可能延期。"_qs, false },
        { "a kept doubt", u"下周可能延期"_qs, u"下周可能延期。"_qs, true },
        { "a dropped day", u"提交报告"_qs, u"明天提交报告。"_qs, false },
        { "a kept day", u"明天提交报告"_qs, u"明天提交报告。"_qs, true },
        { "a dropped pronoun", u"负责测试"_qs, u"他负责测试。"_qs, false },
        { "a kept pronoun", u"他负责测试"_qs, u"他负责测试。"_qs, true },
        { "a kept version", u"这次用v2.1.3发布"_qs, u"这次用v2.1.3发布。"_qs, true },
        { "a shortened version", u"这次用v2.1发布"_qs, u"这次用v2.1.3发布。"_qs, false },
        { "a changed time of day", u"会议改到10:35开始"_qs, u"会议改到10:30开始。"_qs, false },
        { "a changed Chinese numeral", u"预算三十万"_qs, u"预算二十万。"_qs, false },
        { "clauses in the source's order", u"先做接口，再做界面"_qs, u"先做接口，再做界面。"_qs, true },
        { "clauses out of order", u"再做界面，先做接口"_qs, u"先做接口，再做界面。"_qs, false },
        { "two field clauses on one source clause", u"接口，冻结"_qs, u"接口冻结。"_qs, false },
        { "a heading with a full-width colon", u"待办：他负责测试"_qs, u"他负责测试。"_qs, true },
        { "a clause of punctuation only", u"预算先不动，……"_qs, u"预算先不动，等财务确认。"_qs, true },
        { "a relation taken apart", u"小王负责测试"_qs, u"小王负责前端和测试。"_qs, false },
        { "a relation as one run", u"小王负责前端"_qs, u"小王负责前端和测试。"_qs, true },
        { "the condition of the previous clause", u"我们就上线"_qs, u"如果预算批下来，我们就上线。"_qs,
            false },
        { "the condition kept", u"如果预算批下来，我们就上线"_qs, u"如果预算批下来，我们就上线。"_qs, true },
        { "a dropped speaker", u"下周上线"_qs, u"老张表示下周上线。"_qs, false },
        { "a kept speaker", u"老张表示下周上线"_qs, u"老张表示下周上线。"_qs, true },
        { "a question made a statement", u"下周上线"_qs, u"是否下周上线？"_qs, false },
        { "wait, then, again", u"测试通过后发布"_qs, u"等测试通过后再发布。"_qs, false },
        { "full-width letters and case", u"ＡＰＩ文档更新"_qs, u"api文档更新。"_qs, true },
        { "an empty heading", u"待办："_qs, u"待办事项。"_qs, false },
        { "nothing in the quote", u"预算"_qs, u"。"_qs, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isInsightFieldSupported(c.field, c.quote), c.supported);
    }
}

// Cues are matched on wording, not on grammar. The word for name contains the character for
// stating but is not an attribution, whereas a set phrase containing the verb for saying is,
// although nobody is quoted.
TEST(SourceEvidence, CuePredicates)
{
    struct Case {
        const char* text;
        bool attribution;
        bool question;
        bool answeredChoice;
    };
    // An answered choice needs a question followed by a recognizable answer. A bare letter after
    // the question is not enough, nor is a second question or a reply that nothing is settled yet;
    // the row that states a selection passes.
    const Case cases[] = {
        { "他说", true, false, false },
        { "据称", true, false, false },
        { "产品名称", false, false, false },
        { "老李表示同意", true, false, false },
        { "这事说了算", true, false, false },
        { "这个说法", false, false, false },
        { "说明书", false, false, false },
        { "他称：好", true, false, false },
        { "老李说他们会来", true, false, false },
        { "要不要改标题？只改标题。", false, true, true },
        { "能不能上线？可以。", false, true, true },
        { "能不能上线？还没确定。", false, true, false },
        { "用哪个方案？选A方案。", false, true, true },
        { "用哪个方案？A。", false, true, false },
        { "用哪个方案？你觉得呢？", false, true, false },
        { "是否延期", false, true, false },
        { "你来吗", false, true, false },
        { "Ready to ship?", false, true, false },
        { "好的。", false, false, false },
    };
    for (const Case& c : cases) {
        // The text stays a narrow string so that it can also label a failure, and is decoded once
        // for the three checks.
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(containsAttributionCue(text), c.attribution);
        EXPECT_EQ(isQuestionText(text), c.question);
        EXPECT_EQ(isAnsweredChoiceSource(text), c.answeredChoice);
    }
    // Cues are matched without regard to case, and an empty list of cues matches nothing.
    EXPECT_TRUE(containsAnyCue(u"We MIGHT ship"_qs, { u"might"_qs }));
    EXPECT_FALSE(containsAnyCue(u"任何文本"_qs, {}));
}

TEST(SourceEvidence, TextFormsOfTheSupportTest)
{
    // Tokens come out lower-cased and in reading order, numerals in Chinese characters included,
    // while ordinary words are left out.
    EXPECT_EQ(sensitiveTokens(u"V2.1.3 和 10:30 以及 API-Key 三十 a_b"_qs),
        std::optional(QStringList { u"v2.1.3"_qs, u"10:30"_qs, u"api-key"_qs, u"三十"_qs, u"a_b"_qs }));
    // The first text's tokens must appear in the second in the same order, with extra ones allowed
    // there. Each occurrence is used up once, so naming v1 twice fails against a single v1, and a
    // text without tokens passes trivially.
    EXPECT_TRUE(preservesSensitiveTokens(u"只有文字"_qs, u"v1"_qs));
    EXPECT_TRUE(preservesSensitiveTokens(u"V1 和 v2"_qs, u"v1, v3, V2"_qs));
    EXPECT_FALSE(preservesSensitiveTokens(u"v2 和 v1"_qs, u"v1, v2"_qs));
    EXPECT_FALSE(preservesSensitiveTokens(u"v1 和 v1"_qs, u"v1"_qs));

    // Folding removes the dot, so v2.1 and v21 become equal here. Versions can only be told apart
    // by the token check, which keeps the punctuation inside a token.
    EXPECT_EQ(normalizeForEvidenceSupport(u"Ｖ２.１，ＡＢ！①"_qs), u"v21ab1"_qs);
    EXPECT_EQ(
        supportClauses(u" 第一，，第二；…\n第三 "_qs), (QStringList { u"第一"_qs, u"第二"_qs, u"第三"_qs }));

    // Only a known heading followed by a colon of either width is removed. The last of these has a
    // longer word before its colon and comes back unchanged.
    EXPECT_EQ(strippingSafeInsightUIPrefix(u"  待办：  跟进报价  "_qs), u"跟进报价"_qs);
    EXPECT_EQ(strippingSafeInsightUIPrefix(u"暂定结论:下周上线"_qs), u"下周上线"_qs);
    EXPECT_EQ(strippingSafeInsightUIPrefix(u"待办事项：整理"_qs), u"待办事项：整理"_qs);

    // An empty first argument is refused, contrary to the usual mathematical convention, so a
    // field with nothing left in it cannot count as supported.
    EXPECT_FALSE(isOrderedSubsequence(QString(), u"abc"_qs));
    EXPECT_TRUE(isOrderedSubsequence(u"ac"_qs, u"abc"_qs));
    EXPECT_FALSE(isOrderedSubsequence(u"ca"_qs, u"abc"_qs));
    EXPECT_FALSE(isOrderedSubsequence(u"aa"_qs, u"a"_qs));
}

} // namespace
} // namespace velmora
