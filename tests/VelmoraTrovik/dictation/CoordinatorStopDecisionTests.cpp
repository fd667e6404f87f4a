/*
 * Puts recognised sentences through the stop-side recognition and decision objects and checks
 * which form of the text each consumer receives. A request is kicked off with an action and
 * perhaps a folder snapshot, and then two things are read from it: the text to deliver, which may
 * be corrected and cleaned, and the input of the structure step, which may be corrected or
 * converted to another script but keeps its fillers. Other cases cover the caching of that input
 * and the vocabulary frozen with the request. Answers depend on a context that matches the stored
 * request; a foreign one gets its text back unchanged.
 */
#include "CoordinatorStopFixture.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Resolver = ShortDictationCorrectionSnapshotResolver;

// One learned correction ("teh" → "the"); "um" is a filler the cleaner removes.
Resolver::Snapshot learnedSnapshot()
{
    const QList<LearnedCorrectionStore::Entry> entries { LearnedCorrectionStore::Entry {
        .folderName = "A", .source = "teh", .replacement = "the", .count = 5 } };
    return Resolver::resolve({ "A" }, {}, entries, QStringLiteral("A"), true, QStringLiteral("en"));
}

// Carries one filler and one learned misspelling, so the result shows which step has run:
// correction alone gives kProjected, and cleaning also takes out "um".
const QString kSpoken = QStringLiteral("we should um go to teh office");
const QString kProjected = QStringLiteral("we should um go to the office");

class CoordinatorStopDecision : public ::testing::Test, public CoordinatorStopFixture {
protected:
    // The answer is set before the kick-off and settle() lets the recognition finish, so the
    // returned id names a request whose model text is already there.
    QString request(std::optional<Resolver::Snapshot> snapshot, PostDictationAction action)
    {
        recognizer->outcome = RecognitionOutcome::makeText(kSpoken);
        DeliveryRequestInput in = input(QStringLiteral("live"), action);
        in.folderCorrection = snapshot;
        // Given with or without a snapshot, so a list that is absent later is due to the missing
        // snapshot and not to missing phrases.
        in.recognitionPhrases = { QStringLiteral("Velmora") };
        const QString id = kickOff(in);
        settle();
        return id;
    }
};

TEST_F(CoordinatorStopDecision, FixtureSnapshotCorrectsAndCleans)
{
    // Guards the test data: if the snapshot stopped correcting or cleaning, expected texts below
    // would coincide and the table would prove nothing.
    const Resolver::Snapshot snapshot = learnedSnapshot();
    ASSERT_EQ(LongSessionTranscriptRevisionPipeline::projectBaseline(
                  kSpoken, LongSessionTranscriptRevisionEdit::InputStage::engineText, snapshot.projection)
                  .text,
        kProjected);
    ASSERT_NE(snapshot.cleanDisfluencies(kProjected, {}).text, kProjected);
}

// Correction always applies with a snapshot; cleaning only for raw pasting.
TEST_F(CoordinatorStopDecision, CorrectionAndCleaningFollowThePostDictationAction)
{
    // Taken from the snapshot's own cleaner, so the table does not repeat its rules on spacing.
    const QString cleaned
        = learnedSnapshot().cleanDisfluencies(kProjected, { QStringLiteral("Velmora") }).text;
    const struct {
        const char* name;
        bool snapshot;
        PostDictationAction action;
        QString delivered;
    } cases[] = {
        { "paste raw: corrected and cleaned", true, PostDictationAction::pasteRaw, cleaned },
        { "structure then paste: corrected, fillers kept", true, PostDictationAction::structureThenPaste,
            kProjected },
        { "paste structured: corrected, fillers kept", true, PostDictationAction::pasteStructured,
            kProjected },
        { "no snapshot: as recognised", false, PostDictationAction::pasteRaw, kSpoken },
        { "no snapshot, structure then paste: as recognised", false, PostDictationAction::structureThenPaste,
            kSpoken },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = request(c.snapshot ? std::optional(learnedSnapshot()) : std::nullopt, c.action);
        EXPECT_EQ(deliverable(id, QStringLiteral("live")), c.delivered);
        const DeliverableRequestState& s = state(id);
        ASSERT_TRUE(s.decision.has_value());
        // The text as recognised is kept beside the delivered one in each row, whatever was
        // corrected or cleaned.
        EXPECT_EQ(s.decision->originalText, kSpoken);
        EXPECT_EQ(s.decision->text, c.delivered);
    }
}

TEST_F(CoordinatorStopDecision, StructureInputIsCorrectedButNeverCleaned)
{
    for (const auto action : { PostDictationAction::pasteRaw, PostDictationAction::structureThenPaste }) {
        SCOPED_TRACE(toString(action).toStdString());
        const QString id = request(learnedSnapshot(), action);
        (void)deliverable(id, QStringLiteral("live"));
        // Asked after the delivery. For raw pasting the delivered text has lost its filler, so
        // this shows that the cleaned form does not leak into the structure input.
        const auto input
            = runFor(recognition->finalDeliverableForStructure(context(id), QStringLiteral("live")));
        ASSERT_TRUE(input.has_value());
        EXPECT_EQ(input->source, u"deliverable");
        EXPECT_EQ(input->text, kProjected);
        EXPECT_EQ(input->originalText, kSpoken);
    }
}

// The language-model step starts from the text in the script of the
// dictation's recognition language, the model's text or the live one.
TEST_F(CoordinatorStopDecision, StructureInputIsInTheRecognitionLanguagesScript)
{
    // Traditional script with Latin words between: only the Chinese characters may change, so "Q3
    // report" and "Sarah" have to come through as they are.
    const QString live = QStringLiteral("請把 Q3 report 發給 Sarah");
    const struct {
        const char* name;
        RecognitionOutcome outcome;
        QString source;
        QString text;
    } cases[] = {
        { "the model's text", RecognitionOutcome::makeText(QStringLiteral("明天下午三點開會")),
            QStringLiteral("deliverable"), QStringLiteral("明天下午三点开会") },
        { "the live text after a failed recognition", RecognitionOutcome::failed(),
            QStringLiteral("frozenStreaming"), QStringLiteral("请把 Q3 report 发给 Sarah") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recognizer->outcome = c.outcome;
        DeliveryRequestInput in = input(live, PostDictationAction::structureThenPaste);
        // This language asks for the simplified script; 請 becomes 请, for instance.
        in.recognitionLanguage = RecognitionLanguage::zhCN;
        const QString id = kickOff(in);
        settle();
        const auto structure = runFor(recognition->finalDeliverableForStructure(context(id), live));
        ASSERT_TRUE(structure.has_value());
        EXPECT_EQ(structure->source, c.source);
        EXPECT_EQ(structure->text, c.text);
        // Conversion reaches the original text as well, unlike a learned correction, which leaves
        // the original as it was recognised.
        EXPECT_EQ(structure->originalText, c.text);
    }
}

TEST_F(CoordinatorStopDecision, StructureInputIsComputedOncePerSourceAndText)
{
    const QString id = request(learnedSnapshot(), PostDictationAction::pasteRaw);
    const auto ctx = context(id);
    // This first call fills the cache. The same source and text are asked for again after the
    // commit and must give an equal answer from a single entry.
    const auto before = decision->structureInput(kSpoken, QStringLiteral("deliverable"), ctx);
    // A decision made afterwards does not change the answer already given.
    decision->commit(
        DeliverySource::selectedModel, DeliveryDecisionReason::selectedModelCompleted, kSpoken, ctx, 0);
    EXPECT_EQ(decision->structureInput(kSpoken, QStringLiteral("deliverable"), ctx), before);
    EXPECT_EQ(state(id).structureInputs.size(), 1u);

    // A context that does not match gets the text unchanged and caches nothing.
    auto other = ctx;
    // The request id is still a known one; the session alone makes the context foreign.
    other.sessionID = QStringLiteral("another");
    const auto unmatched
        = decision->structureInput(kSpoken, QStringLiteral("deliverable"), other);
    EXPECT_EQ(unmatched.text, kSpoken);
    EXPECT_EQ(state(id).structureInputs.size(), 1u);
    // The model's text exists, but a foreign context does not get it: the live text comes back,
    // labelled with the fallback source.
    const auto fallback = runFor(recognition->finalDeliverableForStructure(other, QStringLiteral("live")));
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->source, u"frozenStreaming");
    EXPECT_EQ(fallback->text, u"live");
}

TEST_F(CoordinatorStopDecision, FrozenVocabularyNeedsAFolderSnapshot)
{
    const QString without = request(std::nullopt, PostDictationAction::structureThenPaste);
    EXPECT_EQ(decision->frozenStructureHotwords(without), std::nullopt);
    EXPECT_EQ(decision->frozenStructureGlossary(without), std::nullopt);
    EXPECT_EQ(decision->frozenRecognitionPhrases(without), std::nullopt);
    EXPECT_EQ(decision->frozenRecognitionPhrases(std::nullopt), std::nullopt);

    const QString with = request(learnedSnapshot(), PostDictationAction::structureThenPaste);
    EXPECT_EQ(decision->frozenRecognitionPhrases(with), QStringList { "Velmora" });
    // Compared with a snapshot resolved anew from the same entries, so it is the values that have
    // to agree.
    EXPECT_EQ(decision->frozenStructureHotwords(with), learnedSnapshot().terms);
    // The glossary joins the snapshot's terms with the phrases frozen in the request, so both have
    // to be supplied here.
    EXPECT_EQ(decision->frozenStructureGlossary(with), learnedSnapshot().integrityGlossary({ "Velmora" }));
}

} // namespace
} // namespace velmora::test
