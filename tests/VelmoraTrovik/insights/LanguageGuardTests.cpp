/*
 * Tests a guard that compares generated text with its source by script and decides whether the
 * text is kept. One function judges a whole output and returns an optional reason; the other takes
 * a card's point and detail together and returns either those fields or the source in their place.
 * Both are run over tables of named cases, where an empty reason means that the text is kept.
 */
#include "VelmoraTrovik/sessions/store/LongSessionLanguageGuard.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velmora {
namespace {

using namespace LongSessionLanguageGuard;
using Reason = RejectionReason;

QString repeated(const QString& unit, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

TEST(LanguageGuard, WholeOutputIsRefusedOnlyWhenItSwitchesTheSourcesScript)
{
    struct Case {
        const char* name;
        QString source;
        QString candidate;
        std::optional<Reason> reason;
    };
    // A refusal needs one clear script in the source and the other in the candidate. The cases
    // with mixed, blank or purely numeric text on one side give no reason.
    const std::vector<Case> cases {
        { "Chinese answered in English", u"我们下周三发布新版本。"_qs,
            u"We ship the new version next Wednesday."_qs, Reason::chineseSourceRenderedInEnglish },
        { "English answered in Chinese", u"We ship the new version next Wednesday."_qs,
            u"我们下周三发布新版本。"_qs, Reason::englishSourceRenderedInChinese },
        { "Chinese answered in Chinese", u"我们下周三发布新版本。"_qs, u"下周三发布新版本"_qs, std::nullopt },
        // 4 letters of 100 counted scalars stay under 5 percent: Chinese.
        { "96 Han and 4 letters is Chinese", repeated(u"中"_qs, 96) + u"abcd"_qs, u"All in English now."_qs,
            Reason::chineseSourceRenderedInEnglish },
        // 5 of 100 is not under 5 percent: mixed, which nothing rejects.
        { "95 Han and 5 letters is mixed", repeated(u"中"_qs, 95) + u"abcde"_qs, u"All in English now."_qs,
            std::nullopt },
        { "no letters or Han in the source", u"2026-06-18, 600/1200!"_qs, u"全是中文"_qs, std::nullopt },
        { "a blank candidate", u"我们下周三发布新版本。"_qs, u"  \n "_qs, std::nullopt },
        { "an undetectable candidate", u"我们下周三发布新版本。"_qs, u"2026-06-18"_qs, std::nullopt },
        { "Chinese answered in mixed text", u"我们下周三发布新版本。"_qs, u"我们下周三 release 新版本"_qs,
            std::nullopt },
        { "English answered in mixed text", u"We ship the new version next Wednesday."_qs,
            u"We ship 新版本 next Wednesday."_qs, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rejectionReasonForWholeOutput(c.source, c.candidate), c.reason);
    }
}

TEST(LanguageGuard, LinkedFieldsKeepTheSourcesTermsOrFallBackToTheSource)
{
    // The surrounding spaces and line break show that a fallback returns the source trimmed, since
    // the expected point below has neither.
    const QString kubernetes = u"  我们下周把服务部署到 Kubernetes 集群。\n"_qs;
    struct Case {
        const char* name;
        QString point;
        QString detail;
        QString source;
        LinkedFields expected;
    };
    // On a fallback the source becomes the point, the detail is emptied, the flag is true and a
    // reason is set; otherwise both fields come back trimmed. For a mixed source, a term such as
    // Kubernetes is matched without regard to case and may stand in either field, so KUBERNETES
    // passes and k8s does not. An all-English card passes even without the term.
    const std::vector<Case> cases {
        { "k8s for Kubernetes loses the term", u"服务部署到 k8s 集群"_qs, u"下周完成"_qs, kubernetes,
            { u"我们下周把服务部署到 Kubernetes 集群。"_qs, QString(), true,
                Reason::mixedSourceTermsNotPreserved } },
        { "the term in capitals is kept", u" 服务部署到 KUBERNETES 集群 "_qs, u"下周完成\n"_qs, kubernetes,
            { u"服务部署到 KUBERNETES 集群"_qs, u"下周完成"_qs, false, std::nullopt } },
        { "the term in the detail is enough", u"服务下周上集群"_qs, u"目标是 Kubernetes，另加 Helm"_qs,
            kubernetes, { u"服务下周上集群"_qs, u"目标是 Kubernetes，另加 Helm"_qs, false, std::nullopt } },
        // "A" and "3" are single characters: the source has no terms to lose.
        { "single letters and digits are no terms", u"先走甲方案"_qs, QString(),
            u"我们先走方案 A，第 3 步再说。"_qs, { u"先走甲方案"_qs, QString(), false, std::nullopt } },
        { "an all-English card of a mixed source", u"Deploy to the cluster next week"_qs, QString(),
            kubernetes, { u"Deploy to the cluster next week"_qs, QString(), false, std::nullopt } },
        { "a Chinese source answered in English", u"Ship next Wednesday"_qs, u"Confirmed"_qs,
            u"我们下周三发布新版本。"_qs,
            { u"我们下周三发布新版本。"_qs, QString(), true, Reason::chineseSourceRenderedInEnglish } },
        { "an empty point and detail", u" "_qs, QString(), kubernetes,
            { QString(), QString(), false, std::nullopt } },
        { "a source of digits and punctuation", u"Ship it on the 18th"_qs, u"全是中文"_qs,
            u"2026-06-18, 600/1200!"_qs, { u"Ship it on the 18th"_qs, u"全是中文"_qs, false, std::nullopt } },
        { "an empty source", u"服务部署到 k8s 集群"_qs, QString(), u"\n"_qs,
            { u"服务部署到 k8s 集群"_qs, QString(), false, std::nullopt } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preserveLinkedFields(c.point, c.detail, c.source), c.expected);
    }
    // The returned text is spelled exactly like the enumerator.
    EXPECT_EQ(toString(Reason::mixedSourceTermsNotPreserved), u"mixedSourceTermsNotPreserved"_qs);
}

} // namespace
} // namespace velmora
