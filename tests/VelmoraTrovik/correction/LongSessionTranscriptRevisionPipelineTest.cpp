#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"

#include "VelmoraBase/hash/Sha256.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Pipeline = LongSessionTranscriptRevisionPipeline;
using Glossary = Pipeline::GlossarySnapshot;
using Rule = UserLearnedCorrectionReviser::Rule;
using Edit = LongSessionTranscriptRevisionEdit;
using Stage = Edit::InputStage;
using Reason = Edit::Reason;

const QString kCurrent
    = u"long-session-deterministic-revision-v2|term-glossary-v2|live-adjacent-overlap-v1"_qs;
const QString kLegacy
    = u"long-session-deterministic-revision-v1|term-separator-v1|live-adjacent-overlap-v1"_qs;

QString sha(const QStringList& parts)
{
    const QString joined = parts.join(QChar(0));
    return Sha256::hexDigest(QStringView(joined));
}

Edit edit(Stage stage, qint64 offset, qint64 length, const QString& source, const QString& replacement,
    Reason reason)
{
    return Edit { stage, offset, length, source, replacement, reason, std::nullopt, std::nullopt };
}

TEST(RevisionGlossarySnapshot, PoliciesAndDigestsFollowTheLegacyFlag)
{
    const Glossary empty;
    EXPECT_EQ(empty.frozenPolicyID, kCurrent);
    EXPECT_EQ(empty.digest, sha({ kCurrent }));
    EXPECT_EQ(empty, Glossary({}, {}, false));

    const QList<Rule> rules { { "teh", "the", 5 }, { u"魔性"_qs, u"模型"_qs, 1 } };
    const Glossary current({ " OpenAI ", "openai", "AI" }, rules, false);
    EXPECT_EQ(current.terms, QStringList({ "AI", "OpenAI" }));
    // Rules in code-point order, source and replacement split by U+0001.
    EXPECT_EQ(current.digest,
        sha({ kCurrent, "AI", "OpenAI", "user-learned-correction-v1", u"teh\u0001the"_qs,
            u"魔性\u0001模型"_qs }));
    EXPECT_EQ(current.publicationPolicyID, kCurrent);
    EXPECT_EQ(current.publicationDigest, current.digest);
    EXPECT_EQ(current.frozenCorrectionRules, QList<Rule>({ rules[0], rules[1] }));

    const Glossary legacy({ "OpenAI" }, {}, true);
    EXPECT_EQ(legacy.frozenPolicyID, kLegacy);
    EXPECT_EQ(legacy.digest, sha({ kLegacy, "OpenAI" }));
    EXPECT_EQ(legacy.publicationPolicyID,
        u"long-session-deterministic-revision-v2|term-separator-v1|live-adjacent-overlap-v1"_qs);
    EXPECT_EQ(legacy.publicationDigest, sha({ legacy.publicationPolicyID, "OpenAI" }));
    EXPECT_EQ(legacy.termSnapshot.policyVersion, u"term-separator-v1"_qs);

    // Scores are not hashed, but they are part of the frozen state.
    const Glossary rescored(
        { "AI", "OpenAI" }, { { "teh", "the", 50 }, { u"魔性"_qs, u"模型"_qs, 1 } }, false);
    EXPECT_EQ(rescored.digest, current.digest);
    EXPECT_NE(rescored, current);
}

TEST(RevisionProjection, MergesTermAndLearnedEditsAndAppliesThemBackToFront)
{
    const Glossary glossary({ "OpenAI", "USA", u"张三丰"_qs },
        { { "teh", "the", 3 }, { "Open", "OPEN", 3 }, { "!!", "!", 3 } }, false);
    struct Case {
        const char* name;
        QString input;
        Stage stage;
        QString expected;
        QList<Edit> edits;
    };
    const Case cases[] = {
        { "term edits first, learned ones after, applied back to front", u"we met teh U S A team"_qs,
            Stage::engineText, u"we met the USA team"_qs,
            { edit(Stage::engineText, 11, 5, "U S A", "USA", Reason::termBoundary),
                edit(Stage::engineText, 7, 3, "teh", "the", Reason::userLearnedCorrection) } },
        { "a learned correction inside a term match wins", u"Open AI"_qs, Stage::engineText, u"OPEN AI"_qs,
            { edit(Stage::engineText, 0, 4, "Open", "OPEN", Reason::userLearnedCorrection) } },
        { "a learned correction touching a term match keeps both", u"U S A!!"_qs, Stage::audioOverlapOutput,
            u"USA!"_qs,
            { edit(Stage::audioOverlapOutput, 0, 5, "U S A", "USA", Reason::termBoundary),
                edit(Stage::audioOverlapOutput, 5, 2, "!!", "!", Reason::userLearnedCorrection) } },
        { "offsets after an emoji count UTF-16 units", u"😀章三丰说 teh"_qs, Stage::engineText,
            u"😀张三丰说 the"_qs,
            { edit(Stage::engineText, 2, 3, u"章三丰"_qs, u"张三丰"_qs, Reason::exactGlossaryPhoneticMatch),
                edit(Stage::engineText, 7, 3, "teh", "the", Reason::userLearnedCorrection) } },
        { "nothing to do", u"plain words"_qs, Stage::engineText, u"plain words"_qs, {} },
        { "empty text", u""_qs, Stage::engineText, u""_qs, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pipeline::Result result = Pipeline::projectBaseline(c.input, c.stage, glossary);
        EXPECT_EQ(result.text, c.expected);
        EXPECT_EQ(result.edits, c.edits);
        EXPECT_EQ(result.sourceText, c.input);
    }
}

TEST(RevisionProjection, LegacyPolicyCorrectsTheTermRevisersOutput)
{
    const QList<Rule> rules { { "OpenAI", "OpenAI Inc.", 3 } };
    const Pipeline::Result legacy
        = Pipeline::projectBaseline(u"Open AI"_qs, Stage::engineText, Glossary({ "OpenAI" }, rules, true));
    EXPECT_EQ(legacy.text, u"OpenAI Inc."_qs);
    EXPECT_EQ(legacy.edits,
        QList<Edit>({ edit(Stage::engineText, 0, 7, "Open AI", "OpenAI", Reason::termBoundary),
            edit(Stage::termBoundaryOutput, 0, 6, "OpenAI", "OpenAI Inc.", Reason::userLearnedCorrection) }));

    // The current policy reads the input only, so the rule finds nothing.
    const Pipeline::Result current
        = Pipeline::projectBaseline(u"Open AI"_qs, Stage::engineText, Glossary({ "OpenAI" }, rules, false));
    EXPECT_EQ(current.text, u"OpenAI"_qs);
    EXPECT_EQ(current.edits.size(), 1);

    // The legacy term policy has no two-letter acronyms.
    EXPECT_EQ(Pipeline::projectBaseline(u"A.I."_qs, Stage::engineText, Glossary({ "AI" }, {}, true)).text,
        u"A.I."_qs);
}

} // namespace
} // namespace velmora
