// The source frame of a personal run: one cached call over the first
// window's core units, through the real model call to a scripted pipeline.

#include "VelmoraTrovik/analysis/HostileAnswers.h"
#include "VelmoraTrovik/analysis/PersonalStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidenceCalls.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSourceFrameStage.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/sessions/analysis/PersonalEvidenceCache.h"

namespace velmora::test {
namespace {

using Frame = PersonalSourceFrame;
// The stage stores its answer under this name and also appends it to the error for a repeated
// attempt, so the lookups and the reason text checked below both depend on this exact spelling.
const QString kArtifact = QStringLiteral("personal-source-frame.json");

class PersonalSourceFrameStage : public PersonalStageTest {
protected:
    // Runs the coroutine to its end before returning. The run goes in by reference because the
    // stage writes the frame into it, so a test can compare the run in memory with the copy in the
    // repository.
    Result<void> resolve(const SourceFixture& source, const LongSessionAnalysisWindow& first,
        LongSessionAnalysisRun& run, const QString& recordContext = QString())
    {
        const LongSessionAnalysisStageContext stageContext = context();
        return wait(PMA::resolvePersonalSourceFrame(
            stages, first, source.byID, recordContext, profile, run, stageContext));
    }

    // Replaces the script with one that ignores the mode id and the input. The text is captured by
    // value, because the script runs later, when the argument may be gone.
    void answerAlways(const QString& text)
    {
        pipeline->setScript([text](const QString&, const QString&) { return Result<QString>(text); });
    }

    // Reads the record back from the repository, not from the run, so it shows what a later
    // execution would find. It is empty when no record can be loaded.
    std::optional<velmora::PersonalEvidenceCache> stored(const LongSessionAnalysisRun& run) const
    {
        return repository.loadArtifact<velmora::PersonalEvidenceCache>(run.id, kArtifact);
    }
};

// The blocks are joined by one blank line, and an empty record context drops out together with its
// separator. The limit sent with the mode counts graphemes: the input without a context has 113,
// which gives 241 after the margin of 128, and the context block adds 21 more.
TEST_F(PersonalSourceFrameStage, theInputListsTheCoreUnitsAfterTheRecordContext)
{
    const SourceFixture source({ QStringLiteral("我先记一下今天的想法"), QStringLiteral("明天改登录") });
    const LongSessionAnalysisWindow first = source.window(QStringLiteral("W0001"), 1, 2);
    answerAlways(QStringLiteral(R"({"kind":"owner","evidenceSourceIDs":["S000001"]})"));
    const QString units = QStringLiteral("[SOURCE_FRAME_UNITS]\n[S000001] 我先记一下今天的想法\n[S000002] "
                                         "明天改登录\n[END_SOURCE_FRAME_UNITS]");
    const struct {
        const char* name;
        QString recordContext;
        QString input;
    } rows[] = {
        { "no record context", QString(), QStringLiteral("[PERSONAL_SOURCE_FRAME_INPUT]\n\n") + units },
        { "a record context", QStringLiteral("[RECORD_CONTEXT]\n周会"),
            QStringLiteral("[PERSONAL_SOURCE_FRAME_INPUT]\n\n[RECORD_CONTEXT]\n周会\n\n") + units },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pipeline->clearCalls();
        // A new run per row has its own id, so the record left by the row before cannot answer
        // this one and the count of one call holds.
        LongSessionAnalysisRun run = storedRun();
        ASSERT_TRUE(resolve(source, first, run, row.recordContext));
        ASSERT_EQ(pipeline->calls().size(), 1u);
        const ScriptedStructurePipeline::Call call = pipeline->calls().front();
        EXPECT_EQ(call.modeID, QStringLiteral("post_personal_source_frame_json_v2"));
        EXPECT_EQ(call.input, row.input);
        EXPECT_EQ(call.mode.maxTranscriptCharsOverride, Graphemes::count(row.input) + 128);
        const Frame expected { Frame::Kind::owner, { sourceID(1) } };
        EXPECT_EQ(run.personalSourceFrame, expected);
        EXPECT_EQ(kept(run.id).personalSourceFrame, expected);
        // The whole record is compared: the identity made from run, prompt version and input, the
        // answer as the model wrote it, and the execution that asked. A change to how the input is
        // built therefore changes the identity too, and older records stop matching.
        const velmora::PersonalEvidenceCache cache { PMA::personalCallIdentity(
                                                         run, PMA::kSourceFramePromptVersion, row.input),
            QStringLiteral(R"({"kind":"owner","evidenceSourceIDs":["S000001"]})"), run.personalExecutionID };
        EXPECT_EQ(stored(run), cache);
    }
}

TEST_F(PersonalSourceFrameStage, anInputOverSixThousandCharactersIsRefusedBeforeTheCache)
{
    // Everything in the input except the unit's text, 87 graphemes in all. The text is sized to
    // fill the rest, so 5913 characters give exactly 6000 and 5914 give 6001, which pins the limit
    // as inclusive.
    const QString overhead = QStringLiteral(
        "[PERSONAL_SOURCE_FRAME_INPUT]\n\n[SOURCE_FRAME_UNITS]\n[S000001] \n[END_SOURCE_FRAME_UNITS]");
    answerAlways(QStringLiteral(R"({"kind":"unknown","evidenceSourceIDs":[]})"));
    for (const qint64 length : { qint64(6000), qint64(6001) }) {
        SCOPED_TRACE(length);
        pipeline->clearCalls();
        const SourceFixture source({ QString(length - Graphemes::count(overhead), u'话') });
        LongSessionAnalysisRun run = storedRun();
        const Result<void> resolved = resolve(source, source.window(QStringLiteral("W0001"), 1, 1), run);
        if (length == 6000) {
            ASSERT_TRUE(resolved);
            ASSERT_EQ(pipeline->calls().size(), 1u);
            EXPECT_EQ(Graphemes::count(pipeline->calls().front().input), 6000);
            continue;
        }
        ASSERT_FALSE(resolved);
        EXPECT_EQ(structureKindOf(resolved.error()), StructureError::Kind::inputTruncated);
        EXPECT_TRUE(pipeline->calls().empty());
        // The refusal must come before the reservation is written. A stored reservation or a
        // counted attempt would block a call that was never made.
        EXPECT_FALSE(repository.holdsArtifact(run.id, kArtifact));
        EXPECT_FALSE(run.personalEvidenceAttempts);
    }
}

TEST_F(PersonalSourceFrameStage, coreIdsWithoutUnitsAllowOnlyAnUnknownFrameWithoutEvidence)
{
    const SourceFixture source({ QStringLiteral("别的窗口") });
    LongSessionAnalysisWindow first = source.window(QStringLiteral("W0001"), 1, 1);
    // The core list now names an id that has no unit, while S000001 exists but is not in the core.
    // Neither gets a line, so the input keeps its two markers around an empty body, and the call
    // is still made.
    first.coreSourceIDs = { QStringLiteral("S000050") };
    // Being listed in the core is not enough for an id to count as evidence: it needs a unit. The
    // second row shows that this also holds for the kind unknown, which passes here with an empty
    // list.
    const struct {
        QString answer;
        bool accepted;
    } rows[] = {
        { QStringLiteral(R"({"kind":"owner","evidenceSourceIDs":["S000050"]})"), false },
        { QStringLiteral(R"({"kind":"unknown","evidenceSourceIDs":["S000050"]})"), false },
        { QStringLiteral(R"({"kind":"unknown","evidenceSourceIDs":[]})"), true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer.toStdString());
        pipeline->clearCalls();
        answerAlways(row.answer);
        LongSessionAnalysisRun run = storedRun();
        const Result<void> resolved = resolve(source, first, run);
        ASSERT_EQ(pipeline->calls().size(), 1u);
        EXPECT_EQ(pipeline->calls().front().input,
            QStringLiteral(
                "[PERSONAL_SOURCE_FRAME_INPUT]\n\n[SOURCE_FRAME_UNITS]\n\n[END_SOURCE_FRAME_UNITS]"));
        EXPECT_EQ(bool(resolved), row.accepted);
        if (!row.accepted) {
            EXPECT_EQ(fidelityReason(resolved.error()), QStringLiteral("invalid-source-frame"));
        }
    }
}

// A run without a frame gives an empty string, so no empty block reaches a later prompt. With a
// frame, the keys come in a fixed order but the ids keep the order of the frame: S000002 stays
// ahead of S000001.
TEST_F(PersonalSourceFrameStage, theFrameBlockListsEvidenceBeforeKind)
{
    LongSessionAnalysisRun run = freshRun();
    EXPECT_EQ(PMA::personalSourceFrameContext(run), QString());
    run.personalSourceFrame = Frame { Frame::Kind::owner, { sourceID(2), sourceID(1) } };
    EXPECT_EQ(PMA::personalSourceFrameContext(run), QStringLiteral(R"([PERSONAL_SOURCE_FRAME]
{"evidenceSourceIDs":["S000002","S000001"],"kind":"owner"})"));
}

TEST_F(PersonalSourceFrameStage, aLaterExecutionReadsTheStoredAnswerWithoutACall)
{
    const SourceFixture source({ QStringLiteral("这是一期节目"), QStringLiteral("各位听众") });
    const LongSessionAnalysisWindow first = source.window(QStringLiteral("W0001"), 1, 2);
    answerAlways(QStringLiteral(R"({"kind":"external","evidenceSourceIDs":["S000002"]})"));
    LongSessionAnalysisRun run = storedRun();
    ASSERT_TRUE(resolve(source, first, run));
    const auto answer = stored(run);
    pipeline->clearCalls();

    // A new execution id leaves the call identity alone, so the record written by the first
    // execution still matches.
    nextExecution(run);
    // With the frame cleared in memory, the value checked below has to come from the stored
    // answer.
    run.personalSourceFrame.reset();
    ASSERT_TRUE(resolve(source, first, run));
    EXPECT_TRUE(pipeline->calls().empty());
    const Frame expected { Frame::Kind::external, { sourceID(2) } };
    EXPECT_EQ(run.personalSourceFrame, expected);
    EXPECT_EQ(kept(run.id).personalSourceFrame, expected);
    // The record also holds the id of the execution that asked, so equality here shows that a
    // cache hit does not write it again under the new execution.
    EXPECT_EQ(stored(run), answer);

    // A changed record context is another input: asked again.
    nextExecution(run);
    // The run still carries the frame from the step before. That does not stop the call: the stage
    // decides by the identity of the input, not by whether a frame is present.
    ASSERT_TRUE(resolve(source, first, run, QStringLiteral("[RECORD_CONTEXT]\n节目")));
    EXPECT_EQ(pipeline->calls().size(), 1u);
}

TEST_F(PersonalSourceFrameStage, aHostileAnswerFailsAndLeavesTheReservationForTheNextExecution)
{
    const SourceFixture source({ QStringLiteral("我先记一下") });
    const LongSessionAnalysisWindow first = source.window(QStringLiteral("W0001"), 1, 1);
    for (const HostileAnswer& hostile : hostileAnswers()) {
        SCOPED_TRACE(hostile.name);
        answerAlways(hostile.text);
        LongSessionAnalysisRun run = storedRun();
        const Result<void> resolved = resolve(source, first, run);
        ASSERT_FALSE(resolved);
        const std::optional<QString> reason = fidelityReason(resolved.error());
        // Which reason appears depends on the hostile text: one that cannot be read as JSON stops
        // at the parser, another parses but is no valid frame.
        EXPECT_TRUE(
            reason == QStringLiteral("invalid-json") || reason == QStringLiteral("invalid-source-frame"))
            << reason.value_or(QStringLiteral("-")).toStdString();
        EXPECT_FALSE(run.personalSourceFrame);
        EXPECT_FALSE(kept(run.id).personalSourceFrame);
        // The record exists without an output. It is written before the answer is accepted and
        // stays after a failure, which is how a second attempt in the same execution is
        // recognised.
        const auto reservation = stored(run);
        ASSERT_TRUE(reservation);
        EXPECT_FALSE(reservation->output);

        // The same execution may not ask again; the next one does, once.
        pipeline->clearCalls();
        // The run keeps its execution id, so the open reservation refuses the call before the
        // pipeline is reached, whatever the script would answer.
        const Result<void> again = resolve(source, first, run);
        ASSERT_FALSE(again);
        EXPECT_EQ(
            fidelityReason(again.error()), QStringLiteral("evidence-call-already-attempted:") + kArtifact);
        EXPECT_TRUE(pipeline->calls().empty());
        // A reservation from another execution does not block. The new execution takes it over and
        // asks once more, this time with a valid answer.
        nextExecution(run);
        answerAlways(QStringLiteral(R"({"kind":"owner","evidenceSourceIDs":["S000001"]})"));
        ASSERT_TRUE(resolve(source, first, run));
        EXPECT_EQ(pipeline->calls().size(), 1u);
        pipeline->clearCalls();
    }
}

} // namespace
} // namespace velmora::test
