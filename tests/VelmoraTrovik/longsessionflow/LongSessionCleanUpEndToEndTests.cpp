// The automatic clean-up after a complete file, end to end: the coordinator,
// the real pipeline, a model server on the loopback interface and the
// session's real store.

#include "LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/ProviderTestSupport.h"
#include "VelmoraTrovik/longsession/analysis/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"

#include "VelmoraBase/net/HttpClient.h"

#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

QByteArray compatAnswer(const QString& content, const char* finishReason)
{
    QJsonObject message { { "role", "assistant" }, { "content", content } };
    QJsonObject choice { { "index", 0 }, { "message", message }, { "finish_reason", finishReason } };
    return QJsonDocument(QJsonObject { { "choices", QJsonArray { choice } } }).toJson(QJsonDocument::Compact);
}

QString paragraph(const QString& sentence, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += sentence;
    return text;
}

class CleanUpEndToEndTest : public CoordinatorTest {
protected:
    void SetUp() override
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        settings->setStructureSkipBelowChars(0);
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        settings->setStructureLocalHTTPBaseURL(server.url(QStringLiteral("/v1")).toString());
        settings->setStructureLocalEndpointKindStorage(QStringLiteral("openaiCompat"));
        LongSessionSettings(settings->defaults()).setAutoCleanPolicyStorage(QStringLiteral("always"));
        hooks.structureAnalysisRuns = &runs;
        LongSessionCoordinator::Operations ops = operations();
        ops.makeStructurePipeline = [this] {
            StructurePipeline::Dependencies d;
            d.inferenceCoordinator = &inference;
            d.session = &http;
            d.runtime = runtime.operations();
            d.clock = &Clock::system();
            d.interfaceLanguage = [] { return AppLanguage::en; };
            return std::make_shared<StructurePipeline>(std::move(d));
        };
        coordinator = std::make_unique<LongSessionCoordinator>(dependencies(viewModel, initialAsr, whisper, ops));
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    // A finished file of three paragraphs, one a segment, finalised.
    Store finishFile()
    {
        Store store = createdStore();
        QList<Segment> segments;
        for (int i = 0; i < 3; ++i) {
            Segment s = segment(i, paragraphs[i]);
            s.startSec = i * 60.0;
            s.endSec = (i + 1) * 60.0;
            segments.append(s);
        }
        EXPECT_TRUE(store.upsertSegments(segments));
        viewModel.setPhase(LongSessionPhase::draining);
        probe.setTranscriptStore(store);
        QCoro::waitFor(probe.finalizeFileTranscription(store, QString(), 180));
        if (const auto task = probe.structureTask())
            QCoro::waitFor([](TaskHandle h) -> QCoro::Task<> { co_await h.finished(); }(*task));
        return store;
    }

    const QStringList paragraphs { paragraph(u"我们今天讨论项目的进度安排，下周三完成第一版。"_qs, 25),
        paragraph(u"测试团队下周一开始回归，问题当天同步给开发。"_qs, 25),
        paragraph(u"发布前还要确认文档和安装包，周五前全部完成。"_qs, 25) };
    LoopbackHttpServer server;
    HttpClient http { Clock::system() };
    LocalHeavyTaskScheduler scheduler { Clock::system() };
    LocalStructureInferenceCoordinator inference { scheduler, Clock::system(), [] { return AppLanguage::en; } };
    FakeRuntime runtime;
    LongSessionAnalysisRunTable runs { [] { return AppLanguage::en; } };
};

TEST_F(CleanUpEndToEndTest, AnUnacknowledgedCloudHostReceivesNothing)
{
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    settings->setStructureCloudBaseURL(server.url(QStringLiteral("/v1")).toString());
    settings->setStructureCloudModel(QStringLiteral("gpt-test"));
    (void)settings->setStructureCloudAPIKeyStorage(QStringLiteral("sk-test"));
    server.addResponse("POST", "/v1/chat/completions", ScriptedResponse::json(compatAnswer(paragraphs[0], "stop")));

    const Store store = finishFile();

    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::idle);
    EXPECT_FALSE(readText(store.cleanURL()).has_value());
    const Manifest manifest = loaded(store);
    EXPECT_EQ(manifest.structureStatus, std::nullopt);
    EXPECT_FALSE(QFile::exists(store.generationProvenanceURL()));
}

} // namespace
} // namespace velmora::test
