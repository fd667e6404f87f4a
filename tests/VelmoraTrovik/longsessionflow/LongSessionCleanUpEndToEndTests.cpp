// The automatic clean-up after a complete file, end to end: the coordinator,
// the real pipeline, a model server on the loopback interface and the
// session's real store.

#include "LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/ProviderTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisCompatibilityArchive.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/sessions/structure/LongSessionCleanGuard.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/net/HttpClient.h"

#include "support/LogCapture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>

namespace velmora::test {
namespace {

using Recorder = LongSessionGenerationProvenance::Recorder;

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

// Distinct numbered sentences, each opened by a filler that the model's
// clean answer drops.
QString numberedSegment(int segment, int sentences)
{
    QString text;
    for (int i = 1; i <= sentences; ++i)
        text += u"嗯，第%1项检查由第%2组负责，今天下午确认结果。"_qs.arg(segment * 100 + i).arg(segment);
    return text;
}

// The chunk a chat request carries: what follows the transcript label of its
// user message.
QString chunkOf(const RecordedRequest& request)
{
    const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value("messages").toArray();
    const QString user = messages.last().toObject().value("content").toString();
    const QString label = QStringLiteral("Dictation transcript:\n");
    const qsizetype at = user.indexOf(label);
    return at < 0 ? QString() : user.mid(at + label.size());
}

// The chunk without the fillers: what a sound clean-up of these chunks says.
QString withoutFillers(const QString& chunk)
{
    return QString(chunk).remove(u"嗯，"_qs);
}

// A model server that tells the chunks apart by their text, so its answers
// stay matched to their chunks however the transcript is cut. The first
// `busyRequests` requests are refused as busy; the script answers the rest.
class ScriptedModel {
public:
    struct Answer {
        QString text;
        const char* finishReason = "stop";
    };
    // The answer for a request carrying the chunk of the given ordinal (in
    // the order first seen); `first` tells its first request from a retry.
    using Script = std::function<Answer(int ordinal, const QString& chunk, bool first)>;
    struct Served {
        int chunk = 0; // 0 for a busy refusal
        QString answer;
    };

    ScriptedModel(int busyRequests, Script script) : m_busyRequests(busyRequests), m_script(std::move(script))
    {
    }

    ScriptedResponse answer(const RecordedRequest& request)
    {
        std::lock_guard lock(m_mutex);
        if (int(m_served.size()) < m_busyRequests) {
            m_served.push_back({ 0, QString() });
            return ScriptedResponse::json(QByteArray("{}"), 503).withHeader("Retry-After", "0");
        }
        const QString chunk = chunkOf(request);
        if (!m_chunks.contains(chunk))
            m_chunks.append(chunk);
        const int ordinal = int(m_chunks.indexOf(chunk)) + 1;
        const bool first = std::none_of(
            m_served.begin(), m_served.end(), [&](const Served& s) { return s.chunk == ordinal; });
        const Answer answer = m_script(ordinal, chunk, first);
        m_served.push_back({ ordinal, answer.text });
        return ScriptedResponse::json(compatAnswer(answer.text, answer.finishReason));
    }

    QStringList chunks() const
    {
        std::lock_guard lock(m_mutex);
        return m_chunks;
    }
    std::vector<Served> served() const
    {
        std::lock_guard lock(m_mutex);
        return m_served;
    }

private:
    mutable std::mutex m_mutex;
    const int m_busyRequests;
    const Script m_script;
    QStringList m_chunks;
    std::vector<Served> m_served;
};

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
        provenanceRuns = &runs;
        // The store's recorder, with an archive: every call is mirrored into
        // the session's analysis runs too.
        provenanceRecorder = [](const Store& s) -> Result<Recorder> {
            Result<Recorder> journal = s.makeGenerationProvenanceRecorder();
            if (!journal)
                return journal;
            auto archive = std::make_shared<LongSessionAnalysisCompatibilityArchive>(
                s.directory(), journal->sessionID());
            return Recorder(journal->sessionID(), s.directory(), archive, journal->clock(),
                [journal = *journal](
                    const LongSessionGenerationProvenance& line) { return journal.record(line); });
        };
        LongSessionCoordinator::Operations ops = operations();
        ops.makeStructurePipeline = [this] {
            StructurePipeline::Dependencies d { .interfaceLanguage = [] { return AppLanguage::en; } };
            d.inferenceCoordinator = &inference;
            d.session = &http;
            d.runtime = runtime.operations();
            d.clock = &Clock::system();
            return std::make_shared<StructurePipeline>(std::move(d));
        };
        coordinator = LongSessionCoordinatorTestAccess::make(
            hooks, dependencies(viewModel, initialAsr, whisper, ops), provenanceSource());
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    // A finished file of the given texts, one a segment, finalised; waits
    // for the clean-up it starts.
    Store finishFile() { return finishFile(paragraphs); }
    Store finishFile(const QStringList& texts)
    {
        Store store = createdStore();
        QList<Segment> segments;
        for (int i = 0; i < texts.size(); ++i) {
            Segment s = segment(i, texts[i]);
            s.startSec = i * 60.0;
            s.endSec = (i + 1) * 60.0;
            segments.append(s);
        }
        EXPECT_TRUE(store.upsertSegments(segments));
        test::drivePhase(viewModel, LongSessionPhase::draining);
        probe.setTranscriptStore(store);
        QCoro::waitFor(probe.finalizeFileTranscription(store, QString(), 180));
        const auto wait = [](TaskHandle h) -> QCoro::Task<> { co_await h.finished(); };
        if (const auto task = probe.structureTask())
            QCoro::waitFor(wait(*task));
        // The history reload the stored result starts reads the store's
        // environment on a worker; it ends before the fixture does.
        if (const std::optional<TaskHandle> load = viewModel.history().historyCatalogLoadTask())
            QCoro::waitFor(wait(*load));
        return store;
    }

    QList<QJsonObject> journalLines(const Store& store) const
    {
        QList<QJsonObject> lines;
        const QString text = readText(store.generationProvenanceURL()).value_or(QString());
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
            lines.append(QJsonDocument::fromJson(line.toUtf8()).object());
        return lines;
    }

    const QStringList paragraphs { paragraph(u"我们今天讨论项目的进度安排，下周三完成第一版。"_qs, 25),
        paragraph(u"测试团队下周一开始回归，问题当天同步给开发。"_qs, 25),
        paragraph(u"发布前还要确认文档和安装包，周五前全部完成。"_qs, 25) };
    LoopbackHttpServer server;
    HttpClient http { Clock::system() };
    LocalHeavyTaskScheduler scheduler { Clock::system() };
    LocalStructureInferenceCoordinator inference { scheduler, Clock::system(),
        [] { return AppLanguage::en; } };
    FakeRuntime runtime;
    LongSessionAnalysisRunTable runs { [] { return AppLanguage::en; } };
};

TEST_F(CleanUpEndToEndTest, AFinishedFileIsCleanedThroughADegradeALengthRetryAndARefusedAnswer)
{
    // Busy three times (the client's retries of the first request), then the
    // second chunk runs out of tokens once and the third is answered in English.
    const auto model = std::make_shared<ScriptedModel>(
        3, [](int ordinal, const QString& chunk, bool first) -> ScriptedModel::Answer {
            if (ordinal == 2 && first)
                return { withoutFillers(chunk).left(60), "length" };
            if (ordinal == 3)
                return { u"Every check of group 3 is confirmed this afternoon."_qs };
            return { withoutFillers(chunk) };
        });
    // Shared with the handler: the fixture's server may still answer on its
    // thread once this test's locals are gone.
    server.setHandler("POST", QStringLiteral("/v1/chat/completions"),
        [model](const RecordedRequest& request) { return model->answer(request); });
    const QStringList texts { numberedSegment(1, 30), numberedSegment(2, 30), numberedSegment(3, 30) };

    LogCapture logs;
    const Store store = finishFile(texts);

    EXPECT_EQ(logs.messages().filter(u"sticky degrade num_ctx 8192→4096"_qs).size(), 1);
    EXPECT_EQ(logs.messages()
                  .filter(u"reject language-mismatched output reason=chineseSourceRenderedInEnglish"_qs)
                  .size(),
        1);
    const QStringList chunks = model->chunks();
    ASSERT_EQ(chunks.size(), 3);
    const auto served = model->served();
    const std::vector<int> order = [&] {
        std::vector<int> ordinals;
        for (const auto& s : served)
            ordinals.push_back(s.chunk);
        return ordinals;
    }();
    ASSERT_EQ(order, (std::vector<int> { 0, 0, 0, 1, 2, 2, 3 }));
    // The busy refusals came for the first chunk as the first cut made it.
    EXPECT_EQ(chunkOf(server.requests().front()), chunks[0]);

    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::partial);
    EXPECT_EQ(viewModel.structureStatusLabel(),
        u"Cleaned · 1 section(s) kept baseline transcript to prevent over-editing"_qs);
    EXPECT_EQ(viewModel.structureProgressCurrent(), 3);
    EXPECT_EQ(viewModel.structureProgressTotal(), 3);

    // The refused third chunk keeps its own words, cleaned of fillers only.
    const QString clean = readText(store.cleanURL()).value_or(QString());
    EXPECT_EQ(clean,
        served[3].answer + u"\n\n"_qs + served[5].answer + u"\n\n"_qs
            + LongSessionCleanGuard::conservativeFallbackText(chunks[2], {}));
    EXPECT_EQ(viewModel.structuredText(), clean);
    EXPECT_FALSE(clean.contains(u"Every check"_qs));
    for (int segment = 1; segment <= 3; ++segment) {
        for (int item = 1; item <= 30; ++item)
            EXPECT_TRUE(clean.contains(u"第%1项"_qs.arg(segment * 100 + item))) << segment << '/' << item;
    }

    const Manifest manifest = loaded(store);
    EXPECT_EQ(manifest.structureStatus, u"partial"_qs);
    EXPECT_EQ(manifest.structureModeID, u"long_session_clean_transcript"_qs);
    EXPECT_EQ(manifest.structureSourceStale, false);
    EXPECT_EQ(
        manifest.structuredCharacterCount, PublishedTranscriptAssembler::nonWhitespaceCharacterCount(clean));

    // One started line and one end line per attempt, each naming its chunk.
    const QList<QJsonObject> lines = journalLines(store);
    QStringList summary;
    for (const QJsonObject& line : lines) {
        summary.append(u"%1 %2/%3 #%4"_qs.arg(line.value("status").toString())
                           .arg(line.value("chunkIndex").toInt())
                           .arg(line.value("chunkCount").toInt())
                           .arg(line.value("attempt").toInt()));
    }
    ASSERT_EQ(summary,
        (QStringList { u"started 1/3 #1"_qs, u"failed 1/3 #1"_qs, u"started 1/3 #1"_qs,
            u"completed 1/3 #1"_qs, u"started 2/3 #1"_qs, u"failed 2/3 #1"_qs, u"started 2/3 #2"_qs,
            u"completed 2/3 #2"_qs, u"started 3/3 #1"_qs, u"failed 3/3 #1"_qs }));
    for (const QJsonObject& line : lines) {
        EXPECT_EQ(line.value("stage").toString(), u"structureChunk"_qs);
        EXPECT_EQ(line.value("modeID").toString(), u"long_session_clean_transcript"_qs);
        const QString input = chunks[line.value("chunkIndex").toInt() - 1];
        EXPECT_EQ(line.value("inputSHA256").toString(), LongSessionStableSHA256::hexDigest(input));
    }
    EXPECT_EQ(
        lines[3].value("outputSHA256").toString(), LongSessionStableSHA256::hexDigest(served[3].answer));
    EXPECT_EQ(
        lines[7].value("outputSHA256").toString(), LongSessionStableSHA256::hexDigest(served[5].answer));
    // No line holds the text sent or answered.
    const QString journalText = readText(store.generationProvenanceURL()).value_or(QString());
    EXPECT_FALSE(journalText.contains(u"检查"_qs));

    // Every attempt opened a mirror run, and every run is closed.
    const auto runsOfSession = LongSessionAnalysisRepository(runs, store.directory()).storedRuns();
    EXPECT_EQ(runsOfSession.size(), 5);
    std::multiset<LongSessionAnalysisRunStatus> statuses;
    for (const auto& run : runsOfSession)
        statuses.insert(run.status);
    EXPECT_EQ(statuses,
        (std::multiset { LongSessionAnalysisRunStatus::failed, LongSessionAnalysisRunStatus::failed,
            LongSessionAnalysisRunStatus::failed, LongSessionAnalysisRunStatus::completed,
            LongSessionAnalysisRunStatus::completed }));
}

TEST_F(CleanUpEndToEndTest, AnAnswerThatLeavesOutAParagraphOfItsChunkIsRefused)
{
    // The first chunk's answer is well cleaned but starts a paragraph late:
    // most of its length is there, and the paragraph it leaves out holds no
    // number that could go missing.
    const auto model = std::make_shared<ScriptedModel>(
        0, [](int ordinal, const QString& chunk, bool) -> ScriptedModel::Answer {
            const QString text = withoutFillers(chunk);
            if (ordinal == 1)
                return { text.mid(text.indexOf(u"\n\n"_qs) + 2) };
            return { text };
        });
    // Shared with the handler: the fixture's server may still answer on its
    // thread once this test's locals are gone.
    server.setHandler("POST", QStringLiteral("/v1/chat/completions"),
        [model](const RecordedRequest& request) { return model->answer(request); });
    const QString testing
        = u"测试这边下周开始做回归。嗯，发现的问题当天就同步给开发。严重的问题要在群里单独提醒。"
          u"回归用例由测试组长重新整理。自动化脚本先覆盖核心流程。性能测试安排在回归之后。"
          u"测试环境的数据每天晚上重置。验收标准和产品经理再对一遍。"_qs;
    const QString release
        = u"发布之前还要确认文档和安装包。市场部希望尽早拿到版本说明。嗯，安装包需要在三种系统上验证。"
          u"升级说明要写清楚注意事项。客服团队需要提前培训。官网的下载链接由运维更新。"
          u"发布当天大家保持在线。出现问题先回滚再排查。"_qs;
    const QString support
        = u"上线以后客服每天汇总用户反馈。嗯，常见问题整理成帮助文章。紧急反馈直接转给值班同事。"
          u"每周五开一次复盘会议。复盘记录放在共享文件夹里。下个版本的需求从反馈里挑选。"
          u"用户访谈由产品经理安排。访谈结论要和设计组一起过。新版本的培训视频由市场部录制。"
          u"视频上传之前要请法务看一遍。合作伙伴的接入文档单独维护。接入过程中遇到的问题记在共享表格里。"
          u"季度总结在月底之前提交。总结里要写清楚遗留的风险。下季度的目标在总结会上讨论。"
          u"讨论结果发给所有参与的同事。"_qs;

    LogCapture logs;
    const Store store = finishFile({ testing + release, support, numberedSegment(1, 40) });

    const QStringList chunks = model->chunks();
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(logs.messages().filter(u"reject clean chunk reason=excessive-omission"_qs).size(), 1);
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::partial);
    QStringList ends;
    for (const QJsonObject& line : journalLines(store)) {
        if (line.value("status").toString() != u"started"_qs)
            ends.append(
                u"%1 %2"_qs.arg(line.value("chunkIndex").toInt()).arg(line.value("status").toString()));
    }
    EXPECT_EQ(ends, (QStringList { u"1 failed"_qs, u"2 completed"_qs }));
    // The refused chunk keeps its own words, the first paragraph's included.
    const QString clean = readText(store.cleanURL()).value_or(QString());
    EXPECT_EQ(clean,
        LongSessionCleanGuard::conservativeFallbackText(chunks[0], {}) + u"\n\n"_qs
            + model->served()[1].answer);
    EXPECT_TRUE(clean.contains(u"测试这边下周开始做回归"_qs)) << clean.toStdString();
    EXPECT_EQ(loaded(store).structureStatus, u"partial"_qs);
}

TEST_F(CleanUpEndToEndTest, AnUnacknowledgedCloudHostReceivesNothing)
{
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    settings->setStructureCloudBaseURL(server.url(QStringLiteral("/v1")).toString());
    settings->setStructureCloudModel(QStringLiteral("gpt-test"));
    (void)settings->setStructureCloudAPIKeyStorage(QStringLiteral("sk-test"));
    server.addResponse(
        "POST", "/v1/chat/completions", ScriptedResponse::json(compatAnswer(paragraphs[0], "stop")));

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
