/*
 * Checks how a transcript segment is revised and that each recorded edit can be traced back to the
 * text it changed. An edit names the stage whose text it reads, and its offset and length count
 * UTF-16 units of that text. Control runs from overlap removal through projection of glossary
 * terms and learned corrections to disfluency cleanup, with each step adding its edits after the
 * earlier ones. One glossary snapshot feeds all the steps and carries the policy names and digests
 * that identify it. The helpers in the second half replay edits stage by stage, so a wrong offset,
 * stage or order shows up as a different text.
 */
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

// The policy name is the first part of the hashed data, so changing one character of it changes
// the digest of every snapshot under that policy.
const QString kCurrent
    = u"long-session-deterministic-revision-v2|term-glossary-v2|live-adjacent-overlap-v1"_qs;
// Differs from the current policy in the first two parts only; the overlap part is the same.
const QString kLegacy
    = u"long-session-deterministic-revision-v1|term-separator-v1|live-adjacent-overlap-v1"_qs;

// The U+0000 separator keeps part boundaries in the hash, so "AI" followed by "OpenAI" cannot
// collide with "AIOpenAI". A single part is hashed without any separator.
QString sha(const QStringList& parts)
{
    const QString joined = parts.join(QChar(0));
    return Sha256::hexDigest(QStringView(joined));
}

// The last two optional fields are fixed to nullopt, so comparing with a result also requires them
// to be unset there.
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
    // Terms are trimmed, deduplicated without regard to case with the first spelling kept, and
    // then sorted: " OpenAI " and "openai" become one "OpenAI", which follows "AI".
    const Glossary current({ " OpenAI ", "openai", "AI" }, rules, false);
    EXPECT_EQ(current.terms, QStringList({ "AI", "OpenAI" }));
    // Rules in code-point order, source and replacement split by U+0001.
    EXPECT_EQ(current.digest,
        sha({ kCurrent, "AI", "OpenAI", "user-learned-correction-v1", u"teh\u0001the"_qs,
            u"魔性\u0001模型"_qs }));
    EXPECT_EQ(current.publicationPolicyID, kCurrent);
    EXPECT_EQ(current.publicationDigest, current.digest);
    EXPECT_EQ(current.frozenCorrectionRules, QList<Rule>({ rules[0], rules[1] }));

    // A legacy snapshot has two identities. The frozen one keeps the old policy name, while the
    // publication one takes the v2 pipeline name but still the old term policy, so the two digests
    // differ. With no rules, the hash also leaves out the rule version label.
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
    // The raw and the already cleaned term lists give the same digest, and raising a score from 5
    // to 50 does not alter it. Equality is stricter than the digest, so the digest alone cannot
    // tell that two snapshots rank their rules alike.
    EXPECT_EQ(rescored.digest, current.digest);
    EXPECT_NE(rescored, current);
}

// Under the current policy both revisers read the same input, so all offsets here refer to that
// input and not to a partly edited text.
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
    // In the first case "U S A" starts at 11 and "teh" at 7. Replacing at 11 first shortens five
    // units to three without moving offset 7. In the second, the term match covers 0 to 7 and
    // overlaps the learned match 0 to 4, so the term edit is dropped whole. In the third, the
    // ranges 0 to 5 and 5 to 7 only touch, so both stay. The emoji takes two units, which puts the
    // name at 2 and "teh" at 7.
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
    // The source text must stay the unrevised input even when edits were made, since the offsets
    // are only meaningful against it.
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
    // This source exists only after the term reviser has joined "Open AI", so the rule shows which
    // text the corrections read.
    const QList<Rule> rules { { "OpenAI", "OpenAI Inc.", 3 } };
    const Pipeline::Result legacy
        = Pipeline::projectBaseline(u"Open AI"_qs, Stage::engineText, Glossary({ "OpenAI" }, rules, true));
    EXPECT_EQ(legacy.text, u"OpenAI Inc."_qs);
    // The second edit has length 6 because it measures "OpenAI", the output of the first, and not
    // the 7 units of "Open AI". Its stage records that change of base text.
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

namespace velmora {
namespace {

using Pipeline = LongSessionTranscriptRevisionPipeline;
using Glossary = Pipeline::GlossarySnapshot;
using Rule = UserLearnedCorrectionReviser::Rule;
using Edit = LongSessionTranscriptRevisionEdit;
using Stage = Edit::InputStage;
using Reason = Edit::Reason;

// Applies edits that all refer to `text`, from the highest offset down; each
// edit's source must be what the text holds there.
QString applied(QString text, QList<Edit> edits)
{
    // Working from the highest offset down keeps the lower offsets valid while lengths change. The
    // sort is stable, so edits at the same offset keep their list order.
    std::ranges::stable_sort(
        edits, [](const Edit& a, const Edit& b) { return a.sourceUTF16Offset > b.sourceUTF16Offset; });
    for (const Edit& edit : edits) {
        // A mismatch is reported without stopping, so the replay still runs to its end and the
        // final text is compared as well.
        EXPECT_EQ(text.mid(edit.sourceUTF16Offset, edit.sourceUTF16Length), edit.source);
        text.replace(edit.sourceUTF16Offset, edit.sourceUTF16Length, edit.replacement);
    }
    return text;
}

// Replays a segment's edits stage by stage, in pipeline order, from the engine text.
QString replayed(const QString& engineText, const QList<Edit>& edits)
{
    QString text = engineText;
    // The stage order matters, because each stage's offsets refer to the text left by the stages
    // before it. A stage without edits passes the text on unchanged.
    for (Stage stage : { Stage::engineText, Stage::audioOverlapOutput, Stage::termBoundaryOutput,
             Stage::contextualCorrectionOutput }) {
        QList<Edit> ofStage;
        for (const Edit& edit : edits) {
            if (edit.inputStage == stage)
                ofStage.append(edit);
        }
        text = applied(text, ofStage);
    }
    return text;
}

// One live segment the way the long-session coordinator revises it.
Pipeline::Result reviseLive(const QString& previous, const QString& engineText, const Glossary& glossary)
{
    // The overlap step comes first and compares the new segment with the previous one, so repeated
    // audio is gone before terms are matched.
    const LongSessionLiveOverlapReviser::Result overlap
        = LongSessionLiveOverlapReviser::revise(previous, engineText, glossary.overlapSnapshot);
    QList<Edit> edits;
    // The removal is recorded as an edit with an empty replacement, located in the untouched
    // engine text.
    if (overlap.edit) {
        edits.append(
            Edit { Stage::engineText, overlap.edit->incomingUTF16Location, overlap.edit->incomingUTF16Length,
                overlap.edit->removedText, QString(), Reason::audioOverlap, std::nullopt, std::nullopt });
    }
    // If the overlap step changed nothing, its output is still the engine text, and later edits
    // must be labelled so. The projection's source text is the text after overlap removal, which
    // is why a replay needs the engine text passed separately.
    Pipeline::Result projected = Pipeline::projectBaseline(
        overlap.revisedText, overlap.changed() ? Stage::audioOverlapOutput : Stage::engineText, glossary);
    // The overlap edit goes in front, so the list follows pipeline order.
    projected.edits = edits + projected.edits;
    return Pipeline::applyingConservativeDisfluencyCleanup(projected, glossary, true);
}

TEST(RevisionGlossarySnapshot, EmptyIsNothingUnderTheCurrentPolicyAndTheOverlapSharesTheTerms)
{
    EXPECT_EQ(Glossary::empty(), Glossary({}, {}, false));
    EXPECT_NE(Glossary::empty(), Glossary({}, {}, true));
    const Glossary glossary({ " OpenAI ", "openai", u"北京"_qs }, {}, false);
    // Overlap and term matching must work from the same cleaned list, here without the duplicate
    // "openai".
    EXPECT_EQ(glossary.overlapSnapshot.terms, glossary.terms);
}

TEST(RevisionRoad, EachStagesEditsReplayToItsOutput)
{
    const Glossary current({ "OpenAI" }, { { "teh", "the", 1 } }, false);
    const Glossary legacy({ "OpenAI" }, { { "OpenAI", "OpenAI Inc.", 1 } }, true);
    struct Case {
        const char* name;
        // Held by reference, so the glossaries are declared before the table and outlive it.
        const Glossary& glossary;
        QString previous;
        QString engineText;
        QString expected;
        QList<Stage> stages;
    };
    // In the first case the overlap edit reads the engine text, the term and learned edits both
    // read the overlap output, and removing the filler reads what they produced. The legacy case
    // has no previous segment, so its term edit reads the engine text directly. In the third case
    // no term or rule matches, and each doubled mark yields a cleanup edit of its own.
    const Case cases[] = {
        { "overlap, term, learned correction and filler", current, u"我们说到，今天天气很好"_qs,
            u"今天天气很好，我觉得，嗯，Open AI 😀 teh 方案可以。"_qs, u"我觉得，OpenAI 😀 the 方案可以。"_qs,
            { Stage::engineText, Stage::audioOverlapOutput, Stage::audioOverlapOutput,
                Stage::contextualCorrectionOutput } },
        { "legacy corrections read the term reviser's output", legacy, QString(),
            u"嗯，我们用 Open AI 吧。"_qs, u"我们用 OpenAI Inc. 吧。"_qs,
            { Stage::engineText, Stage::termBoundaryOutput, Stage::contextualCorrectionOutput } },
        { "astral overlap and doubled pause marks", current, u"说到，𠀀𠀁𠀂𠀃"_qs,
            u"𠀀𠀁𠀂𠀃，好的，，😀结束，。"_qs, u"好的，😀结束。"_qs,
            { Stage::engineText, Stage::contextualCorrectionOutput, Stage::contextualCorrectionOutput } },
        { "nothing to revise", current, u"上一段"_qs, u"plain words"_qs, u"plain words"_qs, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pipeline::Result result = reviseLive(c.previous, c.engineText, c.glossary);
        EXPECT_EQ(result.text, c.expected);
        QList<Stage> stages;
        for (const Edit& edit : result.edits)
            stages.append(edit.inputStage);
        EXPECT_EQ(stages, c.stages);
        // The recorded edits alone must rebuild the final text, independently of how the pipeline
        // produced it.
        EXPECT_EQ(replayed(c.engineText, result.edits), result.text);
    }
}

TEST(RevisionStageEdits, DescribeAMinimalDifferenceInUTF16RangesOfTheSource)
{
    // Hides the helper of the same name and fixes the stage and reason that all cases here share.
    const auto edit = [](qint64 offset, qint64 length, const QString& source, const QString& replacement) {
        return Edit { Stage::contextualCorrectionOutput, offset, length, source, replacement,
            Reason::conservativeDisfluencyCleanup, std::nullopt, std::nullopt };
    };
    struct Case {
        const char* name;
        QString source;
        QString target;
        QList<Edit> edits;
    };
    // The longest common start is kept, so removing one of two equal characters takes the later
    // one: after the emoji at 0 and 1, the edit is at 3 and not 2. An astral character is removed
    // as a whole pair, with length 2. For "a1b2c" the second edit stays at 3, since the first
    // deletion does not shift source offsets.
    const Case cases[] = {
        { "one character replaced", "abcdef", "abXdef", { edit(2, 1, "c", "X") } },
        { "equal texts", u"同样"_qs, u"同样"_qs, {} },
        { "a filler removed", u"我觉得，嗯，可以"_qs, u"我觉得，可以"_qs, { edit(4, 2, u"嗯，"_qs, "") } },
        { "an insertion keeps its place", "ac", "abc", { edit(1, 0, "", "b") } },
        { "offsets after an emoji", u"😀嗯嗯好"_qs, u"😀嗯好"_qs, { edit(3, 1, u"嗯"_qs, "") } },
        { "an astral character removed at the end", u"好𠀀"_qs, u"好"_qs, { edit(1, 2, u"𠀀"_qs, "") } },
        { "changes apart give one edit each", "a1b2c", "ab c",
            { edit(1, 1, "1", ""), edit(3, 1, "2", " ") } },
        { "everything replaced", "ab", u"中"_qs, { edit(0, 2, "ab", u"中"_qs) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Edit> edits = Pipeline::stageEdits(
            c.source, c.target, Stage::contextualCorrectionOutput, Reason::conservativeDisfluencyCleanup);
        EXPECT_EQ(edits, c.edits);
        EXPECT_EQ(applied(c.source, edits), c.target);
    }
}

TEST(RevisionCleanup, AppendsItsEditsAfterTheEarlierOnesAndProtectsTerms)
{
    // The term begins with the filler that cleanup removes elsewhere, so the same glossary serves
    // both the removal and the protection check.
    const Glossary glossary({ u"嗯哼"_qs }, { { "teh", "the", 1 } }, false);
    const Pipeline::Result projected
        = Pipeline::projectBaseline(u"嗯，teh 计划"_qs, Stage::engineText, glossary);
    // Projection corrects "teh" but leaves the filler in place; the assertion also guards the
    // indexing below.
    ASSERT_EQ(projected.edits.size(), 1);

    const Pipeline::Result cleaned
        = Pipeline::applyingConservativeDisfluencyCleanup(projected, glossary, true);
    EXPECT_EQ(cleaned.text, u"the 计划"_qs);
    EXPECT_EQ(cleaned.sourceText, projected.sourceText);
    ASSERT_EQ(cleaned.edits.size(), 2);
    EXPECT_EQ(cleaned.edits[0], projected.edits[0]);
    // Offset 0 refers to the projected text, while the earlier edit keeps its offset 2 in the
    // engine text; neither is adjusted for the other.
    EXPECT_EQ(cleaned.edits[1],
        (Edit { Stage::contextualCorrectionOutput, 0, 2, u"嗯，"_qs, "",
            Reason::conservativeDisfluencyCleanup, std::nullopt, std::nullopt }));

    // With cleanup switched off the result comes back equal in text, edits and source.
    EXPECT_EQ(Pipeline::applyingConservativeDisfluencyCleanup(projected, glossary, false), projected);
    const Pipeline::Result empty { {}, {}, {} };
    EXPECT_EQ(Pipeline::applyingConservativeDisfluencyCleanup(empty, glossary, true), empty);
    // A glossary term that holds a filler is left whole.
    const Pipeline::Result term { u"嗯哼，今天开会"_qs, {}, u"嗯哼，今天开会"_qs };
    EXPECT_EQ(Pipeline::applyingConservativeDisfluencyCleanup(term, glossary, true), term);
}

TEST(RevisionPausePunctuation, DropsASoftMarkBeforeItsDoubleOrAStrongMarkOutsideProtectedSpans)
{
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    // Blanks between a soft and a strong mark go together with the soft one, but blanks with no
    // mark after them stay. In a run of three equal marks before a full stop, the first two fall
    // to their double and the last to the strong mark. Quotations, inline code and fenced blocks
    // keep their marks, while the same pair outside them is still reduced.
    const Case cases[] = {
        { "soft before strong", u"好，。"_qs, u"好。"_qs },
        { "soft, blanks, strong", u"好， \t？走"_qs, u"好？走"_qs },
        { "two equal soft marks keep the second", u"好，，走"_qs, u"好，走"_qs },
        { "a run of equal marks before a strong one", u"好；；；。"_qs, u"好。"_qs },
        { "two different soft marks stay", u"好，、走"_qs, u"好，、走"_qs },
        { "a line break is no blank", u"好，\n。"_qs, u"好，\n。"_qs },
        { "blanks up to the end", u"好，  "_qs, u"好，  "_qs },
        { "soft before a letter", u"好，走。"_qs, u"好，走。"_qs },
        { "inside a quotation", u"他说“好，。”然后，。"_qs, u"他说“好，。”然后。"_qs },
        { "inside inline code", u"`a，。` 和，。"_qs, u"`a，。` 和。"_qs },
        { "inside a fenced block", u"```\n好，。\n```"_qs, u"```\n好，。\n```"_qs },
        { "empty", QString(), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pipeline::normalizeRedundantPausePunctuation(c.text), c.expected);
    }
}

} // namespace
} // namespace velmora
