#include "VelmoraTrovik/llm/StrictCleanIntegrityGate.h"

#include <gtest/gtest.h>

using namespace velmora;

using Reason = StrictCleanIntegrityGate::RejectionReason;

namespace {

struct Case {
    const char* what;
    QString source, candidate;
    QStringList glossary;
    std::optional<QString> hint;
    std::optional<Reason> reason; // none: accepted
};

void expectDecisions(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        const auto decision = StrictCleanIntegrityGate::validate(c.source, c.candidate, c.glossary, c.hint);
        EXPECT_EQ(decision.accepted, !c.reason) << c.what;
        EXPECT_EQ(decision.reason, c.reason) << c.what;
    }
}

const std::optional<QString> zh = QStringLiteral("zh");
const std::optional<QString> en = QStringLiteral("en");

} // namespace

TEST(StrictCleanIntegrityGate, RejectsEachKindOfRewrite)
{
    expectDecisions({
        { "punctuation only", QStringLiteral("我们明天去"), QStringLiteral("。 \n"), {}, zh,
            Reason::emptyCandidate },
        { "added word", QStringLiteral("我们明天去"), QStringLiteral("我们明天去吧。"), {}, zh,
            Reason::addedOrReorderedContent },
        { "changed number", QStringLiteral("我们3点见"), QStringLiteral("我们4点见。"), {}, zh,
            Reason::addedOrReorderedContent },
        { "swapped", QStringLiteral("我们明天去"), QStringLiteral("我们天明去"), {}, zh,
            Reason::addedOrReorderedContent },
        { "capitalised sentence start", QStringLiteral("so we go"), QStringLiteral("So we go."), {}, en,
            Reason::addedOrReorderedContent },
        { "lost version", QStringLiteral("version 2.1 uses GPT-4"), QStringLiteral("version uses GPT-4."), {},
            en, Reason::missingProtectedAnchor },
        { "lost glossary name", QStringLiteral("我和张三去"), QStringLiteral("我和张去。"),
            { QStringLiteral("张三") }, zh, Reason::missingProtectedAnchor },
        { "non-adjacent repeat", QStringLiteral("我去，你去，我去"), QStringLiteral("我去，你去"), {}, zh,
            Reason::missingUniqueContent },
        { "question made a statement", QStringLiteral("你去？"), QStringLiteral("你去。"), {}, zh,
            Reason::missingUniqueContent },
        { "dropped a clause", QStringLiteral("我们明天去公园然后吃饭吧"),
            QStringLiteral("我们明天去公园，然后吃饭。"), {}, zh, Reason::missingUniqueContent },
        { "statement made a question", QStringLiteral("你去。"), QStringLiteral("你去？"), {}, zh,
            Reason::changedClauseForce },
        { "split into characters", QStringLiteral("我喜欢苹果香蕉葡萄西瓜"),
            QStringLiteral("我喜欢：苹、果、香、蕉、葡、萄、西、瓜"), {}, zh,
            Reason::fragmentedCharacterEnumeration },
    });
}

TEST(StrictCleanIntegrityGate, AcceptsTheCleaningRights)
{
    expectDecisions({
        { "punctuation and spacing", QStringLiteral("我们明天去公园然后吃饭"),
            QStringLiteral("我们明天去公园，然后吃饭。\n"), {}, zh, std::nullopt },
        { "stutter", QStringLiteral("我我我们明天去"), QStringLiteral("我们明天去"), {}, zh, std::nullopt },
        { "doubled possessive", QStringLiteral("我的我的书"), QStringLiteral("我的书。"), {}, zh,
            std::nullopt },
        { "first question mark", QStringLiteral("你去吗"), QStringLiteral("你去吗？"), {}, zh, std::nullopt },
        { "glossary case", QStringLiteral("i use iphone daily"), QStringLiteral("i use iPhone daily."),
            { QStringLiteral("iPhone") }, en, std::nullopt },
        { "filler dropped at the start", QStringLiteral("嗯，我们明天去"), QStringLiteral("我们明天去。"), {},
            zh, std::nullopt },
        { "english filler dropped", QStringLiteral("um so we go"), QStringLiteral("so we go."), {}, en,
            std::nullopt },
        { "enumeration the speaker said", QStringLiteral("我喜欢：苹、果、香、蕉、葡、萄、西、瓜"),
            QStringLiteral("我喜欢：苹、果、香、蕉、葡、萄、西、瓜。"), {}, zh, std::nullopt },
        // Seven "、" but the first character runs on from "喜欢": a run of seven.
        { "run of seven", QStringLiteral("我喜欢苹果香蕉葡萄西瓜"),
            QStringLiteral("我喜欢苹、果、香、蕉、葡、萄、西、瓜"), {}, zh, std::nullopt },
        { "six separators", QStringLiteral("我喜欢苹果香蕉葡萄西"),
            QStringLiteral("我喜欢：苹、果、香、蕉、葡、萄、西"), {}, zh, std::nullopt },
    });
}

TEST(StrictCleanIntegrityGate, AmbiguousGlossaryAllowsNoSpellingChange)
{
    const QStringList glossary { QStringLiteral("Foo"), QStringLiteral("FOO") };
    const auto decision = StrictCleanIntegrityGate::validate(
        QStringLiteral("use foo now"), QStringLiteral("use Foo now."), glossary, en);
    EXPECT_EQ(decision.reason, Reason::addedOrReorderedContent);
    EXPECT_TRUE(StrictCleanIntegrityGate::validate(
        QStringLiteral("use foo now"), QStringLiteral("use foo now."), glossary, en)
                    .accepted);
}

TEST(StrictCleanIntegrityGate, CountsAreFilledWhateverTheOutcome)
{
    const auto duplicate = StrictCleanIntegrityGate::validate(
        QStringLiteral("我们明天去，我们明天去。"), QStringLiteral("我们明天去。"), {}, zh);
    EXPECT_TRUE(duplicate.accepted);
    EXPECT_EQ(duplicate.redundantUnitCount, 1);
    EXPECT_EQ(duplicate.sourceLexicalCount, 10);
    EXPECT_EQ(duplicate.candidateLexicalCount, 5);

    const auto empty = StrictCleanIntegrityGate::validate(
        QStringLiteral("version 2.1 uses GPT-4"), QStringLiteral(" ,"), {}, en);
    EXPECT_EQ(empty.reason, Reason::emptyCandidate);
    EXPECT_EQ(empty.sourceLexicalCount, 17);
    EXPECT_EQ(empty.candidateLexicalCount, 0);
    EXPECT_EQ(empty.protectedAnchorCount, 4); // version, 2.1, uses, GPT-4

    // A filler the sanitizer drops is no anchor.
    EXPECT_EQ(StrictCleanIntegrityGate::validate(QStringLiteral("um so"), QStringLiteral("so"), {}, en)
                  .protectedAnchorCount,
        1);
    EXPECT_EQ(StrictCleanIntegrityGate::rawValue(Reason::fragmentedCharacterEnumeration),
        QStringLiteral("fragmentedCharacterEnumeration"));
}
