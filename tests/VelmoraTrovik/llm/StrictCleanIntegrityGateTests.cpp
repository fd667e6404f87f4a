#include "VelmoraTrovik/llm/StrictCleanIntegrityGate.h"
#include "VelmoraTrovik/llm/StructureOutputSanitizer.h"

#include <gtest/gtest.h>

using namespace velmora;

using Reason = StrictCleanIntegrityGate::RejectionReason;

TEST(StrictCleanIntegrityGate, AcceptsOnlyPunctuationSpacingAndCaseChanges)
{
    struct Case {
        QString source, candidate;
        bool accepted;
        std::optional<Reason> reason;
    };
    const std::vector<Case> cases{
        {QStringLiteral("so we meet at noon"), QStringLiteral("So, we meet at noon."), true, std::nullopt},
        {QStringLiteral("我们中午见"), QStringLiteral("我们中午见。"), true, std::nullopt},
        {QStringLiteral("so we meet at noon"), QStringLiteral("We meet at noon."), false, Reason::missingUniqueContent},
        {QStringLiteral("we meet at noon"), QStringLiteral("We will meet at noon."), false, Reason::addedOrReorderedContent},
        {QStringLiteral("we meet at noon"), QStringLiteral("At noon we meet."), false, Reason::addedOrReorderedContent},
        {QStringLiteral("we meet"), QStringLiteral(" \n"), false, Reason::emptyCandidate},
    };
    for (const Case& c : cases) {
        const auto decision = StrictCleanIntegrityGate::validate(c.source, c.candidate, {}, std::nullopt);
        EXPECT_EQ(decision.accepted, c.accepted) << c.candidate.toStdString();
        EXPECT_EQ(decision.reason, c.reason) << c.candidate.toStdString();
    }
}

TEST(StructureOutputSanitizer, RemovesOnlyWholeFillersAtTheEdges)
{
    struct Case {
        QString text;
        std::optional<QString> hint;
        QString cleaned;
        qsizetype removed;
    };
    const std::vector<Case> cases{
        {QStringLiteral("嗯，我们中午见。"), QStringLiteral("zh"), QStringLiteral("我们中午见。"), 1},
        {QStringLiteral("Um, see you at noon, uh."), QStringLiteral("en"), QStringLiteral("see you at noon."), 2},
        {QStringLiteral("umbrellas are here"), QStringLiteral("en"), QStringLiteral("umbrellas are here"), 0},
        {QStringLiteral("we said um twice"), std::nullopt, QStringLiteral("we said um twice"), 0},
    };
    for (const Case& c : cases) {
        const auto result = StructureOutputSanitizer::sanitizeWithReport(
            c.text, StructureOutputSanitizer::Policy::shortDictation, c.hint);
        EXPECT_EQ(result.text, c.cleaned) << c.text.toStdString();
        EXPECT_EQ(result.removedTokens.size(), c.removed) << c.text.toStdString();
        EXPECT_FALSE(result.policyVersion.isEmpty());
    }
}
