/*
 * Covers a single attempt at structuring one chunk, from the request sent to the scripted pipeline
 * to the classified result. An attempt leaves two trails: lines in the provenance journal, and a
 * run in the analysis archive that mirrors them. The tests check that both are opened and closed
 * in step with the result, and that a journal that can't be written overrides it. The order
 * matters throughout: cancellation is checked first, then the mirror opens, then the started line
 * is written, and only then is the pipeline called.
 */
#include "StructureTestSupport.h"

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/files/FileError.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace Service = LongSessionStructureService;
using Kind = Service::AttemptResult::Kind;
using RunStatus = LongSessionAnalysisRunStatus;
using Pipeline = ScriptedStructurePipeline;

// 23 characters long, which the "chars=23" log line below relies on. It holds the numerals 三 and
// 一, so an answer may write 1 for 一, but a 2 would be new.
const QString kChunk = u"我们今天讨论项目的进度安排，下周三完成第一版。"_qs;

// The same values as the local "formal" row at 8192 in the budget tests. The 3301 and the 8192
// reappear in the expected log lines.
LongStructureChunkPlan localPlan()
{
    return { 3000, 3301, 8192, 300 };
}

// Blocks until the coroutine has finished, so the text and request passed by reference outlive it.
Service::AttemptResult attempt(const QString& text, const Service::ChunkRequest& request,
    LongStructureChunkPlan plan = localPlan(), int number = 1)
{
    return QCoro::waitFor(Service::tryRunChunk(text, plan, number, request));
}

// A true here means that a smaller context may help. Gateway statuses 502 to 504 count, while 500
// and 429 do not. For an underlying error the message decides, whatever its case. A missing model
// is not judged by its text, even when that says "out of memory". A time-out counts while loading
// but not during inference.
TEST(StructureChunkAttempt, ContextCapacityFailures)
{
    using E = StructureError;
    const std::pair<StructureError, bool> cases[] = {
        { E::http(502), true },
        { E::http(503), true },
        { E::http(504), true },
        { E::http(500), false },
        { E::http(429), false },
        { E::providerUnavailable(u"anything"_qs), true },
        { E::underlying(u"CUDA OUT OF MEMORY"_qs), true },
        { E::underlying(u"bad gateway 502"_qs), true },
        { E::underlying(u"num_ctx too large"_qs), true },
        { E::underlying(u"exceeds Context Length"_qs), true },
        { E::underlying(u"connection reset"_qs), false },
        { E::of(E::Kind::loadTimeout), true },
        { E::of(E::Kind::inferenceTimeout), false },
        { E::modelMissing(u"out of memory"_qs), false },
    };
    for (const auto& [error, expected] : cases)
        EXPECT_EQ(Service::isContextCapacityFailure(error), expected)
            << Error(error).message(AppLanguage::en).toStdString();
}

// The journal and the mirror can close differently. A superseded run ends as cancelled in the
// journal but as failed in the mirror, and the attempt itself is a hard failure. A context or
// length failure carries no reason, since the caller is expected to try again in another way
// rather than show a message.
TEST_F(StructureChunkTest, AcceptsOrClassifiesEveryAnswerWithOneStartAndOneEndRecord)
{
    using E = StructureError;
    struct Case {
        const char* name;
        Pipeline::Answer answer;
        StructureMode mode;
        Kind kind;
        QString reason;
        QString endStatus; // of the provenance journal
        RunStatus runStatus; // of the mirror
        QString log;
    };
    const StructureMode clean = StructureModeCatalog::longSessionCleanTranscript();
    const StructureMode formal = StructureModeCatalog::formal();
    // The 1 is covered by 第一版 in the source, but the 2 has no counterpart. The same text is
    // refused in the clean mode and accepted in the formal one, which shows that the number check
    // belongs to the clean mode.
    const QString added = u"我们今天讨论项目的进度安排，下周三完成第1版和第2版。"_qs;
    const Case cases[] = {
        { "accepted", Pipeline::text(u"  我们今天讨论项目进度安排，下周三完成第一版。\n"_qs), clean,
            Kind::success, {}, u"completed"_qs, RunStatus::completed, {} },
        { "blank", Pipeline::text(u" \n "_qs), clean, Kind::hardFail, u"整理结果为空，已保留原文"_qs,
            u"failed"_qs, RunStatus::failed, {} },
        { "english",
            Pipeline::text(u"We discussed the schedule today; version one is due next Wednesday."_qs), clean,
            Kind::hardFail, u"整理结果语言与原文不一致，已保留原文"_qs, u"failed"_qs, RunStatus::failed,
            u"reject language-mismatched output reason=chineseSourceRenderedInEnglish"_qs },
        { "invented numbers", Pipeline::text(added), clean, Kind::hardFail,
            u"整理结果出现原文未提及的数字，已保留基础整理原文"_qs, u"failed"_qs, RunStatus::failed,
            u"reject clean chunk reason=invented-number"_qs },
        { "other mode skips the guard", Pipeline::text(added), formal, Kind::success, {}, u"completed"_qs,
            RunStatus::completed, {} },
        { "503", Pipeline::failure(E::http(503)), clean, Kind::contextCapacity, {}, u"failed"_qs,
            RunStatus::failed, u"context capacity ctx=8192"_qs },
        { "500", Pipeline::failure(E::http(500)), clean, Kind::hardFail,
            Error(E::http(500)).message(AppLanguage::en), u"failed"_qs, RunStatus::failed,
            u"chunk hard fail"_qs },
        { "truncated", Pipeline::failure(E::of(E::Kind::outputTruncated)), clean, Kind::lengthLimited, {},
            u"failed"_qs, RunStatus::failed, u"chunk length-limited out=3301 ctx=8192 chars=23"_qs },
        { "input truncated", Pipeline::failure(E::of(E::Kind::inputTruncated)), clean, Kind::lengthLimited,
            {}, u"failed"_qs, RunStatus::failed, {} },
        { "cancelled", Pipeline::failure(E::of(E::Kind::cancelled)), clean, Kind::cancelled, {},
            u"cancelled"_qs, RunStatus::cancelled, {} },
        { "superseded", Pipeline::failure(E::of(E::Kind::superseded)), clean, Kind::hardFail,
            Error(E::of(E::Kind::superseded)).message(AppLanguage::en), u"cancelled"_qs, RunStatus::failed,
            {} },
        // Errors of other kinds close the mirrored run too.
        { "other error",
            Pipeline::failure(Error(FileError::make(FileErrorCode::NSFileNoSuchFileError, u"/x"_qs))), clean,
            Kind::hardFail,
            Error(FileError::make(FileErrorCode::NSFileNoSuchFileError, u"/x"_qs)).message(AppLanguage::en),
            u"failed"_qs, RunStatus::failed, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all rows, so both trails are emptied first. Otherwise the exact
        // status lists below would include the lines of earlier rows.
        freshAnalysisRecords();
        provenance.records.clear();
        pipeline.script({ c.answer });
        // Created inside the loop, so that a log line of an earlier row can't satisfy this one.
        LogCapture logs;
        // Ordinal 2, count 3 and attempt 4 are all different, so a mix-up between them would show
        // in the started record.
        Service::ChunkRequest r = request(c.mode);
        r.provenanceRecorder = recorder(true);
        r.chunkOrdinal = 2;
        r.chunkCount = 3;
        const Service::AttemptResult result = attempt(kChunk, r, localPlan(), 4);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(provenance.statuses(), (std::vector<QString> { u"started"_qs, c.endStatus }));
        EXPECT_EQ(mirroredStatuses(), std::vector<RunStatus> { c.runStatus });
        if (!c.log.isEmpty()) {
            EXPECT_TRUE(logs.contains(c.log)) << logs.messages().join(u'\n').toStdString();
        }
        // Has to stop the test on failure, because front() and back() on an empty vector are
        // undefined.
        ASSERT_EQ(provenance.records.size(), 2u);
        const LongSessionGenerationProvenance& started = provenance.records.front();
        EXPECT_EQ(started.stage, LongSessionGenerationProvenance::Stage::structureChunk);
        EXPECT_EQ(started.chunkIndex, 2);
        EXPECT_EQ(started.chunkCount, 3);
        EXPECT_EQ(started.attempt, 4);
        EXPECT_EQ(started.providerID, u"local-auto"_qs);
        EXPECT_EQ(started.modelID, u"qwen3:8b"_qs);
        EXPECT_EQ(started.modeID, c.mode.id);
        // Ties the journal line to the call it describes: both must carry the same request id.
        EXPECT_EQ(started.requestID, pipeline.calls().back().requestID);
        // The result is the trimmed answer, and the recorded hash is taken from that trimmed text.
        // Hashing the raw answer would give another value in the "accepted" row, which has blanks
        // around it.
        if (result.kind == Kind::success) {
            EXPECT_EQ(
                result.text, TextTrimming::trimmedWhitespacesAndNewlines(c.answer.result->structuredText));
            EXPECT_EQ(
                provenance.records.back().outputSHA256, LongSessionStableSHA256::hexDigest(result.text));
        }
        // The error travels with the result, so that the ladder can hand it on when it asks for a
        // smaller context.
        if (result.kind == Kind::contextCapacity) {
            EXPECT_EQ(result.error, E::http(503));
        }
    }
}

// Unlike the "cancelled" row above, the failure is the general Error::cancelled() and not a
// StructureError. It must still close both trails as cancelled.
TEST_F(StructureChunkTest, ATaskCancellationClosesTheMirroredRunAsCancelled)
{
    pipeline.script({ Pipeline::failure(Error::cancelled()) });
    Service::ChunkRequest r = request();
    r.provenanceRecorder = recorder(true);
    // Says no on the first call and yes from the second on, so the attempt gets past its opening
    // check and is cancelled while running. The counter is shared through a pointer, so copies of
    // the callback keep counting together.
    r.isCancelled = [calls = std::make_shared<int>(0)] { return ++*calls > 1; };
    EXPECT_EQ(attempt(kChunk, r).kind, Kind::cancelled);
    EXPECT_EQ(provenance.statuses(), (std::vector<QString> { u"started"_qs, u"cancelled"_qs }));
    EXPECT_EQ(mirroredStatuses(), std::vector<RunStatus> { RunStatus::cancelled });
}

// When the started line fails, the mirror is already open, so it has to be closed as failed
// although the pipeline was not called. When the completed line fails, the accepted text is given
// up and a failed line is written in its place. When the failed line itself can't be written, the
// journal ends at started, and the write failure replaces the original reason.
TEST_F(StructureChunkTest, AFailedProvenanceWriteOutranksEveryOtherOutcome)
{
    using Status = LongSessionGenerationProvenance::Status;
    const QString message = LongSessionL10n::provenanceSinkFailure();
    struct Case {
        const char* name;
        Status failing;
        Pipeline::Answer answer;
        std::vector<QString> written;
        RunStatus runStatus;
        size_t pipelineCalls;
    };
    const Case cases[] = {
        { "started", Status::started, Pipeline::text(kChunk), {}, RunStatus::failed, 0 },
        { "completed", Status::completed, Pipeline::text(kChunk), { u"started"_qs, u"failed"_qs },
            RunStatus::failed, 1 },
        { "failed after a rejection", Status::failed, Pipeline::text(u" "_qs), { u"started"_qs },
            RunStatus::failed, 1 },
        { "failed after an error", Status::failed, Pipeline::failure(StructureError::http(500)),
            { u"started"_qs }, RunStatus::failed, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshAnalysisRecords();
        provenance.records.clear();
        provenance.failing = c.failing;
        pipeline.script({ c.answer });
        // Calls are counted as a difference, because the pipeline serves all rows.
        const size_t before = pipeline.calls().size();
        Service::ChunkRequest r = request();
        r.provenanceRecorder = recorder(true);
        const Service::AttemptResult result = attempt(kChunk, r);
        EXPECT_EQ(result.kind, Kind::hardFail);
        EXPECT_EQ(result.reason, message);
        EXPECT_EQ(provenance.statuses(), c.written);
        // The mirror must reach an end state even when the journal could not.
        EXPECT_EQ(mirroredStatuses(), std::vector<RunStatus> { c.runStatus }) << "never left running";
        EXPECT_EQ(pipeline.calls().size() - before, c.pipelineCalls);
    }
}

TEST_F(StructureChunkTest, WhatIsRecordedDependsOnTheRecorder)
{
    // Cancelled before it starts: nothing at all.
    cancelled = true;
    Service::ChunkRequest r = request();
    r.provenanceRecorder = recorder(true);
    EXPECT_EQ(attempt(kChunk, r).kind, Kind::cancelled);
    EXPECT_TRUE(pipeline.calls().empty());
    EXPECT_TRUE(provenance.records.empty());
    EXPECT_TRUE(mirroredStatuses().empty());
    // The request built above is used again and now runs, so it reads this flag at the time of the
    // check and not when it was built.
    cancelled = false;

    // No recorder: no lines, no mirror, and a failure keeps its own reason.
    pipeline.script({ Pipeline::text(u" "_qs) });
    r.provenanceRecorder.reset();
    EXPECT_EQ(attempt(kChunk, r).reason, u"整理结果为空，已保留原文"_qs);
    EXPECT_TRUE(provenance.records.empty());

    // A recorder without an archive: lines, but no mirror.
    pipeline.script({ Pipeline::text(kChunk) });
    r.provenanceRecorder = recorder(false);
    EXPECT_EQ(attempt(kChunk, r).kind, Kind::success);
    EXPECT_EQ(provenance.statuses(), (std::vector<QString> { u"started"_qs, u"completed"_qs }));
    EXPECT_TRUE(mirroredStatuses().empty());

    // A mirror over a session without a readable transcript cannot start.
    provenance.records.clear();
    // Blanks count as no transcript. This comes last because it spoils the session for later
    // attempts. The mirror fails to open, so neither a journal line nor a pipeline call follows.
    ASSERT_TRUE(session->replaceTextFile(session->rawURL(), u"  "_qs));
    pipeline.script({ Pipeline::text(kChunk) });
    r.provenanceRecorder = recorder(true);
    const size_t before = pipeline.calls().size();
    const Service::AttemptResult refused = attempt(kChunk, r);
    EXPECT_EQ(refused.reason, LongSessionL10n::provenanceSinkFailure());
    EXPECT_TRUE(provenance.records.empty());
    EXPECT_EQ(pipeline.calls().size(), before);
}

// Local time-outs grow with the text between two bounds: 100 characters get 60 seconds, 1000 get
// 230, and 2000 stop at 300, the cap in the plan. The cloud goes by its setting instead, and the 2
// set here comes out as 5.
TEST_F(StructureChunkTest, TheRequestCarriesThePlanAndATimeOutThatGrowsWithSpeech)
{
    struct Case {
        StructureProviderKind resolved;
        qsizetype scalars;
        double timeout;
    };
    settings->setStructureCloudTimeoutSeconds(2);
    const Case cases[] = {
        { StructureProviderKind::localHTTP, 100, 60 },
        { StructureProviderKind::foundationModels, 1000, 230 },
        { StructureProviderKind::localHTTP, 2000, 300 },
        { StructureProviderKind::cloud, 1000, 5 },
    };
    for (const Case& c : cases) {
        pipeline.script({ Pipeline::text(u"好"_qs) });
        Service::ChunkRequest r = request(StructureModeCatalog::formal());
        r.resolved = c.resolved;
        // Kept apart from the resolved provider on purpose: the preference is passed on as it is,
        // while the resolved provider selects the time-out and the token limits.
        r.preferred = StructureProviderKind::cloud;
        // Blanks do not count.
        const QString text = QString(c.scalars, u'好') + u" \n "_qs;
        attempt(text, r, { 3000, 2222, 4096, 300 });
        const StructurePipeline::RunArguments call = pipeline.calls().back();
        EXPECT_EQ(call.config.timeout, c.timeout) << c.scalars;
        EXPECT_EQ(call.preferred, StructureProviderKind::cloud);
        EXPECT_EQ(call.localTaskKind, StructureInferenceTaskKind::userStructure);
        EXPECT_FALSE(call.assembledPrompt);
        EXPECT_FALSE(call.responseProtocol);
        EXPECT_FALSE(call.transientRetryLimit);
        // A cloud call leaves the output limit unset, whereas a local one takes both the 4096 and
        // the 2222 from the plan.
        if (c.resolved == StructureProviderKind::cloud) {
            EXPECT_EQ(call.config.cloudTimeout, 5);
            EXPECT_FALSE(call.config.maxOutputTokensOverride);
        } else {
            EXPECT_EQ(call.config.localNumCtx, 4096);
            EXPECT_EQ(call.config.maxOutputTokensOverride, 2222);
        }
    }
}

// A delta is the whole text so far and not just the new part, so a receiver replaces what it
// shows. It arrives under the chunk's ordinal, here 7.
TEST_F(StructureChunkTest, StreamedTextIsReportedUnderTheChunkOrdinal)
{
    Pipeline::Answer answer = Pipeline::text(u"我们今天讨论项目的进度安排。"_qs);
    answer.deltas = { u"我们"_qs, u"我们今天"_qs };
    pipeline.script({ answer });
    std::vector<std::pair<int, QString>> seen;
    Service::ChunkRequest r = request();
    r.chunkOrdinal = 7;
    r.onChunkDelta = [&seen](int ordinal, const QString& text) { seen.emplace_back(ordinal, text); };
    EXPECT_EQ(attempt(u"我们今天讨论项目的进度安排。"_qs, r).kind, Kind::success);
    EXPECT_EQ(seen, (std::vector<std::pair<int, QString>> { { 7, u"我们"_qs }, { 7, u"我们今天"_qs } }));
}

} // namespace
} // namespace velmora::test
