/*
 * Tests the checks that decide whether a rewritten insight still says what its source quote says.
 * The first tests call the single checks: pronouns, protected cues, newly introduced ideographs,
 * role relations, sensitive tokens and the status of a statement. The last one calls the combined
 * card test, which takes point, detail and quote and refuses a card that fails in one respect. The
 * functions are called directly on literal strings and share no state here.
 */
#include "VelmoraTrovik/sessions/store/InsightCloudRewriteChecks.h"
#include "VelmoraTrovik/sessions/store/InsightSourceEvidence.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace LongSessionInsightService;

TEST(CloudRewriteChecks, PronounsAreFoundOnlyWhereTheyStandAlone)
{
    // The only 他 belongs to 他们, so it does not count. In the next text the first hit is again part
    // of 他们 and the second stands alone, so the search must go on after a rejected hit.
    EXPECT_FALSE(containsDirectPersonalPronoun(u"他"_qs, u"他们来了"_qs));
    EXPECT_TRUE(containsDirectPersonalPronoun(u"他"_qs, u"他们和他"_qs));
    EXPECT_TRUE(containsDirectPersonalPronoun(u"他"_qs, u"去找他"_qs));
    EXPECT_TRUE(containsDirectPersonalPronoun(u"我们"_qs, u"我们"_qs));

    struct Case {
        const char* name;
        QString field;
        QString source;
        bool kept;
    };
    // A cue may change its wording but not vanish: 待 can stand for 如果 or 等, yet dropping the
    // condition fails. A question in the source binds the rewrite only while it is open; with 只改标题
    // following it, the plain statement is accepted.
    const Case cases[] = {
        { "我们 may become the team", u"团队下周上线"_qs, u"我们下周上线。"_qs, true },
        { "a lone 他 must stay", u"下周上线"_qs, u"他下周上线。"_qs, false },
        { "他们 does not demand a lone 他", u"他们下周上线"_qs, u"他们下周上线。"_qs, true },
        { "待 keeps a condition", u"预算待批后上线"_qs, u"如果预算批了就上线。"_qs, true },
        { "a dropped condition", u"预算批了就上线"_qs, u"如果预算批了就上线。"_qs, false },
        { "待 for 等 with 后 and 再", u"测试待通过后再上线"_qs, u"等测试通过后再上线。"_qs, true },
        { "等…后…再 dropped", u"测试通过后上线"_qs, u"等测试通过后再上线。"_qs, false },
        { "an answered question need not stay one", u"只改标题"_qs, u"改哪个标题？只改标题。"_qs, true },
        { "an open question must stay one", u"改标题"_qs, u"改哪个标题？"_qs, false },
        { "a dropped day", u"提交报告"_qs, u"明天提交报告。"_qs, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preservesCloudProtectedCues(c.field, c.source), c.kept);
    }
    // The local rule is stricter about 我们.
    EXPECT_FALSE(preservesProtectedCues(u"团队下周上线"_qs, u"我们下周上线。"_qs));
}

TEST(CloudRewriteChecks, ARewriteAddsOnlyFunctionCharacters)
{
    // Characters missing from this sentence decide the result. 的, 将 and 于 are tolerated, 会 is not,
    // and Latin letters, digits and punctuation are not counted at all.
    const QString source = u"接口下周冻结。"_qs;
    EXPECT_TRUE(introducesNoCloudContentCharacters(u"接口的下周冻结"_qs, source));
    EXPECT_TRUE(introducesNoCloudContentCharacters(u"接口将于下周冻结"_qs, source));
    EXPECT_TRUE(introducesNoCloudContentCharacters(u"API 接口 v2 下周冻结!"_qs, source));
    EXPECT_FALSE(introducesNoCloudContentCharacters(u"接口下周会冻结"_qs, source));
    // An extension-A ideograph lies outside the checked range.
    EXPECT_TRUE(introducesNoCloudContentCharacters(u"接口\u3400下周冻结"_qs, source));
}

TEST(CloudRewriteChecks, RoleRelationsAndStatusComeFromTheQuote)
{
    // Two relations in one source: 小王 and 负责文档 both occur, but not together, so pairing them must
    // fail. Looking for the person and the task separately would wrongly accept it.
    const QString source = u"小王负责测试，小李负责文档。"_qs;
    EXPECT_TRUE(hasCloudRelationLocalSupport(u"小王负责测试"_qs, source));
    EXPECT_FALSE(hasCloudRelationLocalSupport(u"小王负责文档"_qs, source));
    EXPECT_FALSE(hasCloudRelationLocalSupport(u"交付文档"_qs, u"文档写好。"_qs));
    EXPECT_EQ(rawSensitiveTokens(u"由小王负责V2测试"_qs, cloudRoleRelationRegex()),
        std::optional(QStringList { u"由小王负责V2测试"_qs }));
    EXPECT_EQ(rawSensitiveTokens(u"用 V2.1 和 10:30"_qs, sensitiveTokenRegex()),
        std::optional(QStringList { u"V2.1"_qs, u"10:30"_qs }));
    EXPECT_EQ(rawSensitiveTokens(u"anything"_qs, std::nullopt), std::optional(QStringList()));

    struct Case {
        const char* name;
        QString point;
        QString source;
        bool kept;
    };
    // The status has to survive, not the exact words: 先放一放 may become 先不做, but 暂缓 is not accepted
    // for it. 是否延期？ has no answer, so 延期 would settle it; 要不要延期？不可以。 does have one, so 不延期 is a
    // fair summary.
    const Case cases[] = {
        { "a dropped negation", u"上线"_qs, u"我们暂不上线。"_qs, false },
        { "a deferral kept as a deferral", u"这个先不做"_qs, u"这个先放一放。"_qs, true },
        { "a deferral made a plan", u"这个暂缓"_qs, u"这个先放一放。"_qs, false },
        { "a dropped doubt", u"延期"_qs, u"可能延期。"_qs, false },
        { "an open question made a statement", u"延期"_qs, u"是否延期？"_qs, false },
        { "an answered question", u"不延期"_qs, u"要不要延期？不可以。"_qs, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preservesCloudPointStatus(c.point, c.source), c.kept);
    }
}

TEST(CloudRewriteChecks, TheCardSupportTestRunsEveryCheck)
{
    struct Case {
        const char* name;
        QString point;
        QString detail;
        QString quote;
        bool supported;
    };
    // Point and detail count together for what must be kept: a date missing from the point may
    // stand in the detail. Tokens are compared whole, so v2.1 does not preserve v2.1.3. The quote
    // must end exactly with its sentence ender; even a trailing space fails. Points may have up to
    // 80 characters and details up to 220; those rows repeat one character so that only the length
    // can decide. A heading such as 待办： is stripped before the checks, so a point made of nothing
    // else is empty and refused.
    const Case cases[] = {
        { "a faithful point", u"接口下周三冻结"_qs, QString(), u"接口下周三冻结。"_qs, true },
        { "a dropped version", u"版本号定为v2.1"_qs, QString(), u"版本号定为v2.1.3。"_qs, false },
        { "a dropped date", u"提交报告"_qs, QString(), u"6月30日提交报告。"_qs, false },
        { "a date kept in the detail", u"提交报告"_qs, u"6月30日"_qs, u"6月30日提交报告。"_qs, true },
        { "a quote without an ender", u"接口下周三冻结"_qs, QString(), u"接口下周三冻结"_qs, false },
        { "a quote with a trailing space", u"接口下周三冻结"_qs, QString(), u"接口下周三冻结。 "_qs, false },
        { "an 80-character point", QString(80, u'好'), QString(), QString(80, u'好') + u"。"_qs, true },
        { "an 81-character point", QString(81, u'好'), QString(), QString(81, u'好') + u"。"_qs, false },
        { "a 220-character detail", u"好"_qs, QString(220, u'好'), u"好好好。"_qs, true },
        { "a 221-character detail", u"好"_qs, QString(221, u'好'), u"好好好。"_qs, false },
        { "a heading is stripped", u"待办：测试由小王负责"_qs, QString(), u"测试由小王负责。"_qs, true },
        { "another person in the relation", u"小王负责文档"_qs, QString(), u"小王负责测试，小李负责文档。"_qs,
            false },
        { "a dropped pronoun", u"明天提交报告"_qs, QString(), u"他明天提交报告。"_qs, false },
        { "a detail that adds content", u"发布时间延后"_qs, u"因为服务器迁移"_qs, u"发布时间延后。"_qs,
            false },
        { "a new ideograph", u"接口下周三必冻结"_qs, QString(), u"接口下周三冻结。"_qs, false },
        { "an empty point", u"待办："_qs, u"接口"_qs, u"接口下周三冻结。"_qs, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isCloudCardSupported(c.point, c.detail, c.quote), c.supported);
    }
}

} // namespace
} // namespace velmora
