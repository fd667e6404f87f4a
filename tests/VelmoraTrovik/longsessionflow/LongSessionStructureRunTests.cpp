/*
 * Runs the long-session structuring service over whole transcripts and checks how it cuts them
 * into chunks, reports progress and recovers from failed model calls. A scripted pipeline hands
 * out its answers in call order and records each call, so a test can place a failure on a chosen
 * chunk and then read the contexts and texts that were sent. Each run goes through a request built
 * by the fixture, whose callbacks store the progress reports and read a cancel flag that a test
 * may set during the run. Most cases expect an outcome even when chunks failed; a blank transcript
 * and a cancellation are the ones that give an error.
 */
#include "LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/structure/StructureTestSupport.h"

#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/files/PosixFile.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace Service = LongSessionStructureService;
using Progress = Service::Progress;

// A paragraph of `n` characters of one kind, so each stands for one chunk.
QString paragraph(const QString& character, int n)
{
    return character.repeated(n);
}

// Joined by blank lines, these paragraphs give one chunk each in the local runs below, so a
// position in the outcome names a paragraph. Another length could merge or split them and shift
// the expected positions.
const QString kP1 = paragraph(u"甲"_qs, 2000);
const QString kP2 = paragraph(u"乙"_qs, 2000);
const QString kP3 = paragraph(u"丙"_qs, 2000);
const QString kP4 = paragraph(u"丁"_qs, 2000);

// The status decides the road taken: the local runs treat 503 as a context overflow that can lower
// the context, while 401 is an ordinary failed chunk.
ScriptedStructurePipeline::Answer http(int status)
{
    return ScriptedStructurePipeline::failure(StructureError::http(status));
}

class StructureRunTest : public CoordinatorTest {
protected:
    void SetUp() override
    {
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        settings->setStructureTimeoutSeconds(60);
    }

    // Passing nullopt leaves the choice of mode to the settings. The callbacks hold the fixture,
    // so the request must not outlive it.
    Service::RunRequest request(std::optional<StructureMode> mode = StructureModeCatalog::formal())
    {
        Service::RunRequest r(*settings, pipeline, AppLanguage::zhCN, [] { return AppLanguage::en; });
        r.modeOverride = std::move(mode);
        r.isCancelled = [this] { return cancelled; };
        // The report is stored before the test's own hook runs, so a hook that cancels the run
        // still leaves its report in the list.
        r.onProgress = [this](const Progress& progress) {
            progresses.push_back(progress);
            if (onProgress)
                onProgress(progress);
        };
        return r;
    }

    std::expected<Service::Outcome, StructureError> run(const QString& text, Service::RunRequest r)
    {
        return QCoro::waitFor(Service::run(text, std::move(r)));
    }

    // The context each model call was made with.
    QList<qint64> contexts() const
    {
        QList<qint64> result;
        for (const auto& call : pipeline.calls())
            result.append(call.config.localNumCtx);
        return result;
    }

    ScriptedStructurePipeline pipeline { clock };
    // Reports pile up over all runs of a test; one that runs twice clears the list in between.
    std::vector<Progress> progresses;
    std::function<void(const Progress&)> onProgress;
    bool cancelled = false;
};

TEST_F(StructureRunTest, ABlankTranscriptFailsBeforeAnyCallOrProgress)
{
    // The text is not empty as a string, only blank, so a plain check for length would let it
    // through.
    const auto outcome = run(u" \n\t\n "_qs, request());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, StructureError::Kind::emptyTranscript);
    EXPECT_TRUE(progresses.empty());
    EXPECT_TRUE(pipeline.calls().empty());
}

TEST_F(StructureRunTest, AFailedChunkKeepsItsTextBehindTheMarkerAndTheRunGoesOn)
{
    // The second call gets the failure, and with one call per chunk that is chunk 2.
    pipeline.script({ ScriptedStructurePipeline::text(u"一段"_qs),
        ScriptedStructurePipeline::failure(StructureError::of(StructureError::Kind::unauthorized)),
        ScriptedStructurePipeline::text(u"三段"_qs) });
    const auto outcome = run(kP1 + u"\n\n"_qs + kP2 + u"\n\n"_qs + kP3, request());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->chunkCount, 3);
    // Positions count from 1, and the reasons are looked up by the same number.
    EXPECT_EQ(outcome->failedChunkIndices, QList<int> { 2 });
    ASSERT_EQ(outcome->failedChunkReasons.size(), 1u);
    EXPECT_FALSE(outcome->failedChunkReasons.at(2).isEmpty());
    // The marker stands on its own line directly above the kept text, while a blank line separates
    // the chunks.
    EXPECT_EQ(
        outcome->structuredText, u"一段\n\n【第 2 段整理未完成，以下保留原文】\n"_qs + kP2 + u"\n\n三段"_qs);
    EXPECT_EQ(outcome->modeId, u"formal"_qs);
    EXPECT_EQ(outcome->providerId, u"local-http"_qs);
    EXPECT_FALSE(outcome->degradedNumCtx);
    // Progress after every chunk; the draft shows once outputs outnumber failures.
    ASSERT_EQ(progresses.size(), 4u);
    EXPECT_EQ(progresses[0], (Progress { 0, 3, QString() }));
    EXPECT_EQ(progresses[1], (Progress { 1, 3, u"一段"_qs }));
    EXPECT_EQ(progresses[2].current, 2);
    // After chunk 2 there are two outputs and one failure, 2 > 1, so the draft is shown with the
    // kept text in it.
    EXPECT_TRUE(progresses[2].committedDraft.startsWith(u"一段\n\n【第 2 段"_qs));
    EXPECT_EQ(progresses[3].current, 3);

    // Every chunk failing leaves no text although the outputs kept theirs.
    progresses.clear();
    pipeline.script({ http(401), http(401) });
    const auto failed = run(kP1 + u"\n\n"_qs + kP2, request());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failedChunkIndices, (QList<int> { 1, 2 }));
    // Two outputs against two failures do not outnumber them, so neither the draft nor the final
    // text is filled. The run still returns an outcome rather than an error.
    EXPECT_TRUE(failed->structuredText.isEmpty());
    EXPECT_TRUE(progresses.back().committedDraft.isEmpty());
}

TEST_F(StructureRunTest, AContextOverflowLowersTheContextOnceAndCutsTheRestAgain)
{
    // Chunk 2 overflows at 8192: chunks 2 to 4 are joined and cut again at
    // the 4096 plan's size; a second overflow later is an ordinary failure.
    std::vector<ScriptedStructurePipeline::Answer> answers { ScriptedStructurePipeline::text(u"一"_qs),
        http(503) };
    // The number of chunks after the re-cut depends on the smaller plan, so the script holds more
    // answers than the run needs.
    for (int i = 0; i < 20; ++i)
        answers.push_back(ScriptedStructurePipeline::text(u"好"_qs));
    // Index 4 is the fifth call. Calls 1 and 2 go to chunk 1 and the overflowing chunk 2, then
    // calls 3, 4 and 5 go to the new positions 2, 3 and 4.
    answers[4] = http(503);
    pipeline.script(answers);
    LogCapture logs;
    const auto outcome = run(kP1 + u"\n\n"_qs + kP2 + u"\n\n"_qs + kP3 + u"\n\n"_qs + kP4, request());
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->degradedNumCtx);
    EXPECT_EQ(outcome->numCtx, 4096);
    EXPECT_TRUE(logs.contains(u"sticky degrade num_ctx 8192→4096"_qs));

    const QList<qint64> used = contexts();
    ASSERT_GE(used.size(), 3);
    // The overflowing call itself was still made at 8192; the lower context holds from the third
    // call to the end.
    EXPECT_EQ(used.mid(0, 2), (QList<qint64> { 8192, 8192 }));
    for (qsizetype i = 2; i < used.size(); ++i)
        EXPECT_EQ(used[i], 4096) << i;

    // Back to position 1 after the overflow, with more chunks in all.
    ASSERT_GE(progresses.size(), 3u);
    EXPECT_EQ(progresses[1], (Progress { 1, 4, u"一"_qs }));
    EXPECT_EQ(progresses[2].current, 1);
    EXPECT_GT(progresses[2].total, 4);
    // The call after the re-cut that overflows again is the fourth chunk
    // position: recorded, not degraded again.
    EXPECT_EQ(outcome->failedChunkIndices, QList<int> { 4 });
    EXPECT_EQ(outcome->chunkCount, progresses[2].total);
    // The overflowing call belongs to no chunk of the final plan, which leaves one call more than
    // chunks.
    EXPECT_EQ(outcome->chunkCount, used.size() - 1);
}

TEST_F(StructureRunTest, ACloudOverflowIsAFailedChunkWithoutALowerContext)
{
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    pipeline.script({ http(503), ScriptedStructurePipeline::text(u"好"_qs) });
    // A single paragraph of 6000 characters is cut in two here. Two chunks and two calls show that
    // the 503 was neither sent again nor followed by a new cut.
    const auto outcome = run(paragraph(u"甲"_qs, 6000), request());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->chunkCount, 2);
    EXPECT_EQ(outcome->failedChunkIndices, QList<int> { 1 });
    EXPECT_FALSE(outcome->degradedNumCtx);
    EXPECT_EQ(outcome->numCtx, 4096);
    EXPECT_EQ(pipeline.calls().size(), 2u);
}

TEST_F(StructureRunTest, AProvenanceWriteFailureStopsTheRunAndCountsEveryChunkFailed)
{
    const auto store = createdStore();
    const QUuid sessionID = loaded(store).sessionID;
    int writes = 0;
    // Chunks 1 and 2 write started and completed; chunk 3's started line fails.
    Service::RunRequest r = request();
    r.provenanceRecorder = LongSessionGenerationProvenance::Recorder(sessionID, store.directory(), nullptr,
        clock, [&writes](const LongSessionGenerationProvenance&) -> Result<void> {
            // Two writes for each finished chunk make four, so the fifth is the first one of chunk
            // 3.
            if (++writes == 5)
                return std::unexpected(
                    Error(QStringLiteral("Test.Sink"), 1, LocalizedText { u"x"_qs, u"x"_qs, u"x"_qs }));
            return {};
        });
    std::vector<std::pair<int, QString>> deltas;
    r.onChunkDelta = [&deltas](int position, const QString& text) { deltas.emplace_back(position, text); };
    auto streamed = ScriptedStructurePipeline::text(u"一"_qs);
    // The first answer carries a streamed piece, without which the check for no deltas would prove
    // nothing.
    streamed.deltas = { u"一"_qs };
    pipeline.script({ streamed, ScriptedStructurePipeline::text(u"二"_qs),
        ScriptedStructurePipeline::text(u"三"_qs), ScriptedStructurePipeline::text(u"四"_qs) });

    const auto outcome = run(kP1 + u"\n\n"_qs + kP2 + u"\n\n"_qs + kP3 + u"\n\n"_qs + kP4, std::move(r));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(pipeline.calls().size(), 2u) << "chunks 3 and 4 are never sent";
    // Chunks 1 and 2 had answers and still count as failed, while chunk 4, which was never
    // reached, is not listed.
    EXPECT_EQ(outcome->failedChunkIndices, (QList<int> { 1, 2, 3 }));
    for (int position = 1; position <= 3; ++position)
        EXPECT_EQ(outcome->failedChunkReasons.at(position), LongSessionL10n::provenanceSinkFailure());
    EXPECT_TRUE(outcome->structuredText.isEmpty());
    // The total drops from 4 to 3, the chunks the run got to.
    EXPECT_EQ(progresses.back(), (Progress { 3, 3, QString() }));
    EXPECT_TRUE(deltas.empty()) << "no streamed text while provenance is recorded";
}

TEST_F(StructureRunTest, ACancellationAfterTheLastChunkStillFailsTheRun)
{
    pipeline.script({ ScriptedStructurePipeline::text(u"一"_qs), ScriptedStructurePipeline::text(u"二"_qs) });
    // The flag is set inside the report for the last of two chunks, when no further call is due.
    // The run must therefore ask about cancellation once more before it returns its outcome.
    onProgress = [this](const Progress& progress) {
        if (progress.current == 2)
            cancelled = true;
    };
    const auto outcome = run(kP1 + u"\n\n"_qs + kP2, request());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, StructureError::Kind::cancelled);
    EXPECT_EQ(pipeline.calls().size(), 2u);
}

TEST_F(StructureRunTest, TheSettingsCleanModeBecomesTheLongSessionCleanModeWithShortChunks)
{
    settings->setStructureModeId(QStringLiteral("clean_transcript"));
    // The answers do not matter here, since a failed chunk counts as a chunk too.
    pipeline.script({});
    const auto outcome = run(paragraph(u"甲"_qs, 2500), request(std::nullopt));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->modeId, u"long_session_clean_transcript"_qs);
    ASSERT_FALSE(pipeline.calls().empty());
    EXPECT_EQ(pipeline.calls().front().request.transcript.size(), 1100);
    // The first chunk takes 1100 of the 2500 characters, and the remaining 1400 need two more.
    EXPECT_EQ(outcome->chunkCount, 3);
}

} // namespace
} // namespace velmora::test
