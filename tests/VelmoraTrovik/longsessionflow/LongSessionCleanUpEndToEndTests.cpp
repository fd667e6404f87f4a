// The automatic clean-up after a complete file, end to end: the coordinator,
// the real pipeline, a model server on the loopback interface and the
// session's real store.

#include "LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/ProviderTestSupport.h"
#include "VelmoraTrovik/longsession/PublishedTranscriptAssembler.h"
#include "VelmoraTrovik/longsession/analysis/LongSessionAnalysisCompatibilityArchive.h"
#include "VelmoraTrovik/longsession/analysis/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/longsession/analysis/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/longsession/structure/LongSessionCleanGuard.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/net/HttpClient.h"

#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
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

// A model server that tells the chunks apart by their text: the first three
// requests are refused as busy, the first answer for the second chunk runs
// out of tokens, the third chunk is answered in English, and every other
// request gets its chunk back without the fillers.
class ScriptedModel {
public:
    struct Served {
        int chunk = 0; // 1-based, in the order first seen; 0 for a busy refusal
        QString answer;
    };

    ScriptedResponse answer(const RecordedRequest& request)
    {
        std::lock_guard lock(m_mutex);
        const QString chunk = chunkOf(request);
        if (++m_requests <= 3) {
            m_served.push_back({ 0, QString() });
            return ScriptedResponse::json(QByteArray("{}"), 503).withHeader("Retry-After", "0");
        }
        if (!m_chunks.contains(chunk))
            m_chunks.append(chunk);
        const int ordinal = int(m_chunks.indexOf(chunk)) + 1;
        const bool firstForChunk = std::none_of(
            m_served.begin(), m_served.end(), [&](const Served& s) { return s.chunk == ordinal; });
        QString text = QString(chunk).remove(u"嗯，"_qs);
        const char* finish = "stop";
        if (ordinal == 2 && firstForChunk) {
            text = text.left(60);
            finish = "length";
        } else if (ordinal == 3) {
            text = u"Every check of group 3 is confirmed this afternoon."_qs;
        }
        m_served.push_back({ ordinal, text });
        return ScriptedResponse::json(compatAnswer(text, finish));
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
    int m_requests = 0;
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
        hooks.structureAnalysisRuns = &runs;
        // The store's recorder, with an archive: every call is mirrored into
        // the session's analysis runs too.
        hooks.generationProvenanceRecorderFactory = [](const Store& s) -> Result<Recorder> {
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
            StructurePipeline::Dependencies d;
            d.inferenceCoordinator = &inference;
            d.session = &http;
            d.runtime = runtime.operations();
            d.clock = &Clock::system();
            d.interfaceLanguage = [] { return AppLanguage::en; };
            return std::make_shared<StructurePipeline>(std::move(d));
        };
        coordinator
            = std::make_unique<LongSessionCoordinator>(dependencies(viewModel, initialAsr, whisper, ops));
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
        viewModel.setPhase(LongSessionPhase::draining);
        probe.setTranscriptStore(store);
        QCoro::waitFor(probe.finalizeFileTranscription(store, QString(), 180));
        const auto wait = [](TaskHandle h) -> QCoro::Task<> { co_await h.finished(); };
        if (const auto task = probe.structureTask())
            QCoro::waitFor(wait(*task));
        // The history reload the stored result starts reads the store's
        // environment on a worker; it ends before the fixture does.
        if (const std::optional<TaskHandle> load = viewModel.historyCatalogLoadTask())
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

// The chunks are told apart by the text the server receives, so the answers
// stay matched to their chunks however the transcript is cut.
TEST_F(CleanUpEndToEndTest, AFinishedFileIsCleanedThroughADegradeALengthRetryAndARefusedAnswer)
{
    ScriptedModel model;
    server.setHandler("POST", QStringLiteral("/v1/chat/completions"),
        [&model](const RecordedRequest& request) { return model.answer(request); });
    const QStringList texts { numberedSegment(1, 30), numberedSegment(2, 30), numberedSegment(3, 30) };

    LogCapture logs;
    const Store store = finishFile(texts);

    EXPECT_EQ(logs.messages().filter(u"sticky degrade num_ctx 8192→4096"_qs).size(), 1);
    EXPECT_EQ(logs.messages()
                  .filter(u"reject language-mismatched output reason=chineseSourceRenderedInEnglish"_qs)
                  .size(),
        1);
    const QStringList chunks = model.chunks();
    ASSERT_EQ(chunks.size(), 3);
    const auto served = model.served();
    const std::vector<int> order = [&] {
        std::vector<int> ordinals;
        for (const auto& s : served)
            ordinals.push_back(s.chunk);
        return ordinals;
    }();
    EXPECT_EQ(order, (std::vector<int> { 0, 0, 0, 1, 2, 2, 3 }));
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
    EXPECT_EQ(summary,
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
