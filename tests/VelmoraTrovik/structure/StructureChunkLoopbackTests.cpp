/*
 * Sends one transcript chunk through the retry ladder, the real pipeline and a scripted HTTP
 * server, then checks the piece that comes back, the requests the server saw and what was
 * recorded. A test queues its responses first, builds a pipeline with realPipeline() and passes it
 * to structure(), which waits until the ladder is done. Results are read only after that, from the
 * piece, the server, the journal and the mirrored runs. The pipeline points at the fixture's
 * coordinator and HTTP client, so it must not outlive the fixture.
 */
#include "StructureTestSupport.h"

#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/ProviderTestSupport.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/sessions/structure/LongSessionStructureBudget.h"

#include "VelmoraBase/net/HttpClient.h"

#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace Service = LongSessionStructureService;
using Piece = Service::ChunkPiece;

// The finish reason is what separates a whole answer from a cut one: "stop" marks a natural end,
// "length" marks text that ran out of output tokens.
QByteArray compatAnswer(const QString& content, const char* finishReason)
{
    QJsonObject message { { "role", "assistant" }, { "content", content } };
    QJsonObject choice { { "index", 0 }, { "message", message }, { "finish_reason", finishReason } };
    return QJsonDocument(QJsonObject { { "choices", QJsonArray { choice } } }).toJson(QJsonDocument::Compact);
}

// The accepted answer in the first test leaves out the leading 嗯, so cleaned text and the
// untouched original cannot be mistaken for each other.
const QString kChunk = u"嗯我们今天讨论一下项目的进度安排，下周三完成第一版。"_qs;

// One chunk through the ladder, the real pipeline and a model server on the
// loopback interface, with the session's real provenance journal.
class StructureChunkLoopbackTest : public StructureChunkTest {
protected:
    void SetUp() override
    {
        // The base must run first because it creates the session. Its own sample text is then
        // overwritten, so that the raw file holds the same words as the chunk sent.
        StructureChunkTest::SetUp();
        settings->setStructureLocalHTTPBaseURL(server.url(QStringLiteral("/v1")).toString());
        settings->setStructureLocalEndpointKindStorage(QStringLiteral("openaiCompat"));
        ASSERT_TRUE(session->replaceTextFile(session->rawURL(), kChunk));
    }

    // Each test names the result `pipeline`, which hides the scripted pipeline inherited from the
    // base fixture.
    StructurePipeline realPipeline()
    {
        StructurePipeline::Dependencies dependencies { .interfaceLanguage = [] { return AppLanguage::en; } };
        dependencies.inferenceCoordinator = &coordinator;
        dependencies.session = &http;
        dependencies.runtime = runtime.operations();
        dependencies.clock = &Clock::system();
        return StructurePipeline(std::move(dependencies));
    }

    Piece structure(StructurePipeline& pipeline, StructureProviderKind kind)
    {
        Service::ChunkRequest r(*settings, pipeline, StructureModeCatalog::longSessionCleanTranscript(),
            AppLanguage::zhCN, [] { return AppLanguage::en; });
        r.preferred = kind;
        r.resolved = kind;
        r.analysisRuns = runs.get();
        r.storeEnvironment = &environment;
        // The sink holds its own copy of the Store, so appending a record does not go through the
        // fixture's session pointer.
        r.provenanceRecorder = LongSessionGenerationProvenance::Recorder(sessionID, session->directory(),
            archive, clock, [store = *session](const LongSessionGenerationProvenance& record) {
                return store.appendGenerationProvenance(record);
            });
        // The plan is made for a local model with a context of 8192 whatever `kind` is, so the
        // cloud test runs on the same plan.
        const LongStructureChunkPlan plan
            = LongSessionStructureBudget::plan(r.mode, 8192, StructureProviderKind::localHTTP);
        // Waiting here runs an event loop, so network replies are handled meanwhile, and the
        // locals `plan` and `r` stay alive until the coroutine ends.
        return QCoro::waitFor(Service::structureChunkWithLadder(kChunk, plan, r));
    }

    // "status/attempt" of every journal line.
    QStringList journal() const
    {
        // A missing journal reads as an empty list. A line that is not valid JSON is not dropped
        // but shows up as "/0", so a damaged journal fails the comparison.
        QStringList lines;
        const QString text = readText(session->generationProvenanceURL()).value_or(QString());
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            lines.append(
                object.value("status").toString() + u'/' + QString::number(object.value("attempt").toInt()));
        }
        return lines;
    }

    LoopbackHttpServer server;
    HttpClient http { Clock::system() };
    // The scheduler has to stay above the coordinator, whose initializer uses it: members are
    // built in declaration order.
    LocalHeavyTaskScheduler scheduler { Clock::system() };
    LocalStructureInferenceCoordinator coordinator { scheduler, Clock::system(),
        [] { return AppLanguage::en; } };
    FakeRuntime runtime;
};

TEST_F(StructureChunkLoopbackTest, AnAnswerCutOffAtLengthIsRetriedWithARaisedBudgetAndAccepted)
{
    const QString cleaned = u"我们今天讨论一下项目的进度安排，下周三完成第一版。"_qs;
    // The order matters: the first request must meet the cut answer and the second the complete
    // one.
    server.addResponse(
        "POST", "/v1/chat/completions", ScriptedResponse::json(compatAnswer(u"我们今天"_qs, "length")));
    server.addResponse("POST", "/v1/chat/completions", ScriptedResponse::json(compatAnswer(cleaned, "stop")));
    StructurePipeline pipeline = realPipeline();
    const Piece piece = structure(pipeline, StructureProviderKind::localHTTP);
    EXPECT_EQ(piece.kind, Piece::Kind::ok) << piece.reason.toStdString();
    EXPECT_EQ(piece.text, cleaned);
    EXPECT_EQ(piece.numCtx, 8192);
    // The test stops here if a request is missing, since at(1) below would read past the end.
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_TRUE(server.requests().at(0).body.contains("3301"));
    // 1.3 x 3301 is about 4291, so it is the room left that sets the second budget at 3872.
    EXPECT_TRUE(server.requests().at(1).body.contains("3872")) << "1.3 x 3301 within the room left";
    EXPECT_EQ(
        journal(), (QStringList { u"started/1"_qs, u"failed/1"_qs, u"started/2"_qs, u"completed/2"_qs }));
    // Completed comes first because the statuses are sorted by enum value; in time the failure
    // came first, as the journal shows.
    EXPECT_EQ(mirroredStatuses(),
        (std::vector<LongSessionAnalysisRunStatus> {
            LongSessionAnalysisRunStatus::completed, LongSessionAnalysisRunStatus::failed }));
}

TEST_F(StructureChunkLoopbackTest, AnEnglishAnswerToAChineseChunkIsRefusedAndTheChunkKeepsItsWords)
{
    server.addResponse("POST", "/v1/chat/completions",
        ScriptedResponse::json(
            compatAnswer(u"We discussed the schedule; version one is due Wednesday."_qs, "stop")));
    StructurePipeline pipeline = realPipeline();
    // The capture has to exist before structure() runs, or the refusal's log line would go
    // unrecorded.
    LogCapture logs;
    const Piece piece = structure(pipeline, StructureProviderKind::localHTTP);
    EXPECT_EQ(piece, Piece::failedKeepOriginal(kChunk, u"整理结果语言与原文不一致，已保留原文"_qs, 8192));
    EXPECT_TRUE(logs.contains(u"reason=chineseSourceRenderedInEnglish"_qs));
    // There is no second attempt: unlike an answer cut off at length, one in the wrong language is
    // not retried.
    EXPECT_EQ(journal(), (QStringList { u"started/1"_qs, u"failed/1"_qs }));
    EXPECT_EQ(mirroredStatuses(),
        std::vector<LongSessionAnalysisRunStatus> { LongSessionAnalysisRunStatus::failed });
}

TEST_F(StructureChunkLoopbackTest, ACloudHostNotAcknowledgedReceivesNothing)
{
    // A usable answer is queued so that a request, if one were sent, would be served and counted.
    server.addResponse("POST", "/v1/chat/completions", ScriptedResponse::json(compatAnswer(kChunk, "stop")));
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    settings->setStructureCloudBaseURL(server.url(QStringLiteral("/v1")).toString());
    settings->setStructureCloudModel(QStringLiteral("gpt-test"));
    StructurePipeline pipeline = realPipeline();
    const Piece piece = structure(pipeline, StructureProviderKind::cloud);
    EXPECT_NE(piece.kind, Piece::Kind::ok);
    // Gives pending network events a chance to arrive before the requests are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(journal(), (QStringList { u"started/1"_qs, u"failed/1"_qs }));
}

} // namespace
} // namespace velmora::test
