/*
 * Runs the structure pipeline over real HTTP against a scripted server on the loopback address, so
 * that request paths, bodies and the reading of answers are tested together. The first tests call
 * the pipeline directly through a fixture whose coordinator, session and fake runtime are shared
 * by its runs. The later ones go through the short dictation step, which sends the text to the
 * model, checks the answer against what was dictated and then delivers the model's text, the
 * dictated words with new punctuation, or the original. Callbacks given to that step record what
 * it delivered and reported.
 */
#include "VelmoraTrovik/llm/StructurePipeline.h"

#include "ProviderTestSupport.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/correction/ConservativeDisfluencyCleaner.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/ShortDictationStructureStep.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

using Config = StructurePipeline::StructureRuntimeConfig;

// The form of a finished, non-streamed answer from Ollama's own chat path: the message sits at the
// top level, and "done_reason" is where the finish reason comes from.
QByteArray ollamaAnswer(const QString& content)
{
    QJsonObject message { { "role", "assistant" }, { "content", content } };
    return QJsonDocument(QJsonObject { { "message", message }, { "done", true }, { "done_reason", "stop" },
                             { "eval_count", 3 } })
        .toJson(QJsonDocument::Compact);
}

// The form of the OpenAI-compatible path, where the text sits inside the first entry of "choices"
// and the reason is called "finish_reason".
QByteArray compatAnswer(const QString& content)
{
    QJsonObject message { { "role", "assistant" }, { "content", content } };
    QJsonObject choice { { "index", 0 }, { "message", message }, { "finish_reason", "stop" } };
    return QJsonDocument(QJsonObject { { "choices", QJsonArray { choice } } }).toJson(QJsonDocument::Compact);
}

// The user template is nothing but the transcript placeholder, and the local token limit differs
// from the general one.
StructureMode cleanMode()
{
    StructureMode mode;
    mode.id = QStringLiteral("clean_transcript");
    mode.systemPrompt = QStringLiteral("Clean the transcript.");
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    mode.maxOutputTokens = 2048;
    mode.localMaxOutputTokens = 1024;
    return mode;
}

// GoogleTest builds a new fixture for each test, so request counts and anything remembered about
// the loaded model start fresh. The order of the members matters: the coordinator is given the
// scheduler by reference, so the scheduler is declared first and destroyed after it.
class LoopbackPipelineTest : public ::testing::Test {
protected:
    LoopbackHttpServer server;
    HttpClient session { Clock::system() };
    LocalHeavyTaskScheduler scheduler { Clock::system() };
    LocalStructureInferenceCoordinator coordinator { scheduler, Clock::system(),
        [] { return AppLanguage::en; } };
    FakeRuntime runtime;

    // Makes a new pipeline on each call, but hands over pointers to the fixture's coordinator and
    // session, which therefore have to outlive it. State that must last from one run to the next
    // can only do so outside the pipeline object.
    StructurePipeline pipeline()
    {
        StructurePipeline::Dependencies dependencies { .interfaceLanguage = [] { return AppLanguage::en; } };
        dependencies.inferenceCoordinator = &coordinator;
        dependencies.session = &session;
        dependencies.runtime = runtime.operations();
        dependencies.clock = &Clock::system();
        return StructurePipeline(std::move(dependencies));
    }

    // The base address ends in /v1 for both dialects. The Ollama requests are nevertheless
    // expected at /api/chat, so the pipeline has to work out that path itself and not just append
    // to the address.
    Config config(StructureLocalEndpointKind kind, qint64 numCtx = 4096)
    {
        Config c;
        c.localHTTPBaseURL = server.url(QStringLiteral("/v1"));
        c.localHTTPModel = QStringLiteral("llama3:8b");
        c.localEndpointKind = kind;
        c.timeout = 30;
        c.cloudTimeout = 30;
        c.localNumCtx = numCtx;
        c.localKeepAlive = QStringLiteral("30m");
        return c;
    }

    // Blocks until the coroutine is finished while the event loop keeps turning, which the sockets
    // on both ends need. Because of that wait, the local pipeline stays alive for the whole run.
    Result<StructureResult> run(Config c, StructureProviderKind kind = StructureProviderKind::localHTTP)
    {
        StructurePipeline::RunArguments arguments;
        arguments.request.transcript = QStringLiteral("hello there");
        arguments.request.mode = cleanMode();
        arguments.preferred = kind;
        arguments.config = std::move(c);
        arguments.requestID = QUuid::createUuid();
        arguments.localTaskKind = StructureInferenceTaskKind::shortDelivery;
        StructurePipeline p = pipeline();
        return QCoro::waitFor(p.run(std::move(arguments)));
    }

    // The index must be below the number of requests received, so callers assert the count first.
    QJsonObject body(qsizetype index) const
    {
        return QJsonDocument::fromJson(server.requests().at(index).body).object();
    }
};

} // namespace

TEST_F(LoopbackPipelineTest, OneRequestThroughEachLocalDialectReturnsTextWithDiagnostics)
{
    // Both paths are scripted before either case runs, with different texts, so a request sent in
    // the wrong dialect would still be answered but show the wrong text and path.
    server.addResponse("POST", "/api/chat", ScriptedResponse::json(ollamaAnswer("Hello there.")));
    server.addResponse("POST", "/v1/chat/completions", ScriptedResponse::json(compatAnswer("Hi there.")));
    struct Case {
        StructureLocalEndpointKind kind;
        QString path, text, providerId;
    };
    const std::vector<Case> cases {
        { StructureLocalEndpointKind::ollama, "/api/chat", "Hello there.", "ollama-native" },
        { StructureLocalEndpointKind::openaiCompat, "/v1/chat/completions", "Hi there.", "local-http" },
    };
    for (const Case& c : cases) {
        // One server handles both cases, so the count before the run is also the index of the
        // request about to arrive: 0 for the first case and 1 for the second.
        const qsizetype before = server.requestCount();
        const auto result = run(config(c.kind));
        ASSERT_TRUE(result) << qPrintable(c.path) << ": "
                            << qPrintable(result.error().message(AppLanguage::en));
        EXPECT_EQ(result->structuredText, c.text);
        EXPECT_EQ(result->providerId, c.providerId);
        EXPECT_EQ(result->finishReason, QStringLiteral("stop"));
        // Asserted because the next line reads through the optional. A run that succeeded must
        // have "completed" as its last recorded phase.
        ASSERT_TRUE(result->diagnostics);
        EXPECT_EQ(result->diagnostics->phases.back().phase, StructureInferencePhase::completed);
        ASSERT_EQ(server.requestCount(), before + 1);
        EXPECT_EQ(server.requests().back().path(), c.path);
        EXPECT_EQ(body(before).value("model").toString(), QStringLiteral("llama3:8b"));
    }
}

TEST_F(LoopbackPipelineTest, ALocalRunKeepsTheLargerContextOfTheResidentModel)
{
    server.addResponse("POST", "/api/chat", ScriptedResponse::json(ollamaAnswer("Fine.")));
    // The larger size has to come first. The second run asks for 4096 and must still send 8192, as
    // a smaller num_ctx would make Ollama load the model again. Each run has its own pipeline, so
    // the size is remembered outside it.
    ASSERT_TRUE(run(config(StructureLocalEndpointKind::ollama, 8192)));
    ASSERT_TRUE(run(config(StructureLocalEndpointKind::ollama, 4096)));
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(body(0)["options"].toObject()["num_ctx"].toInt(), 8192);
    EXPECT_EQ(body(1)["options"].toObject()["num_ctx"].toInt(), 8192) << "not reloaded smaller";
}

// The acknowledgement is given, but for another host than the one configured. The flag alone is
// not enough: the stored host has to match the host of the cloud address.
TEST_F(LoopbackPipelineTest, ACloudHostWithoutThePrivacyAcknowledgementIsNeverContacted)
{
    server.addResponse("POST", "/v1/chat/completions", ScriptedResponse::json(compatAnswer("leaked")));
    Config c = config(StructureLocalEndpointKind::automatic);
    QUrl cloud = server.url(QStringLiteral("/v1"));
    cloud.setScheme(QStringLiteral("https"));
    c.cloudBaseURL = cloud;
    c.cloudModel = QStringLiteral("gpt-x");
    c.cloudAPIKey = QStringLiteral("sk-test");
    c.cloudPrivacyAcknowledged = true;
    c.cloudPrivacyAcknowledgedHost = QStringLiteral("api.elsewhere.example");
    const auto result = run(c, StructureProviderKind::cloud);
    ASSERT_FALSE(result);
    // as() gives a pointer that is null when the error is of another type, hence the assertion
    // before the kind is read.
    const auto* error = result.error().as<StructureError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, StructureError::Kind::providerUnavailable);
    // Lets events that are already waiting be handled before the count is read, so a connection
    // just arriving is not overlooked.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0);
}

namespace {

// The optionals stay empty when the matching callback brings no text, which is how a refused
// answer is told apart from a validated one.
struct CleanUpRun {
    QString delivered;
    std::optional<QString> feedback;
    std::optional<QString> validated;
};

// The removals of the deterministic cleaner, bound into the checks as the
// application binds them.
ShortDictationTextProcessing::Tools applicationCheckTools()
{
    return ShortDictationTextProcessing::Tools::standard({}, {},
        [](const QString& text, const std::optional<QString>& hint, const QStringList& terms) {
            // Only the cleaned text is handed on, not the cleaner's report. The checks can use it
            // to tell a filler that may go from a word that the model dropped on its own.
            return ConservativeDisfluencyCleaner::cleanWithReport(text, hint, terms).text;
        });
}

// One short dictation through the AI step and the built-in pipeline over a
// model session, against the local model server at `server`.
CleanUpRun runCleanUp(const LoopbackHttpServer& server, const QString& dictated, const QString& recognitionLanguage,
    ShortDictationTextProcessing::Tools tools = {})
{
    // The interface language is a process-wide default, so the earlier value is kept for
    // restoring. It is set to English because the notices are compared as English sentences.
    const std::optional<QVariant> previousLanguage = UserDefaults::standard().object("appLanguage");
    (void)UserDefaults::standard().set("appLanguage", QStringLiteral("en"));
    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setPostDictationActionStorage(QStringLiteral("pasteStructured"));
    settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
    settings->setStructureLocalHTTPBaseURL(server.url(QStringLiteral("/v1")).toString());
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:4b"));
    settings->setStructureModeId(QStringLiteral("clean_transcript"));
    // With a limit of 0 no text counts as too short, so even 谢谢你帮忙, five characters long, is sent
    // to the model.
    settings->setStructureSkipBelowChars(0);
    settings->setRecognitionLanguage(recognitionLanguage);

    // The callbacks below write into this object by reference, so it has to exist before them and
    // stay until the last one has run.
    CleanUpRun run;
    ShortDictationStructureStep::Operations operations { .interfaceLanguage
        = [] { return AppLanguage::en; } };
    operations.journal.noteBatch = [](const JsonObject&, const std::optional<QString>&) {};
    operations.journal.emit
        = [](const QString&, const QString&, const std::optional<QString>&, const JsonObject&) {};
    // An empty vocabulary, so no user terms influence the prompt or the checks.
    operations.vocabulary = [](const AppSettings&, const std::optional<QString>&) {
        return ShortDictationStructureStep::Vocabulary {};
    };
    operations.setIsStructuring = [](bool) {};
    operations.setStructureStatusText = [](const std::optional<QString>&) {};
    // A later call replaces an earlier one, so what is left after the run is the final notice.
    operations.setLastStructureFeedback = [&run](const std::optional<QString>& text) { run.feedback = text; };
    operations.setLastRawDeliverable = [](const std::optional<QString>&) {};
    operations.setPendingStructuredAdvice = [](const std::optional<QString>&) {};
    operations.setStructuredAdviceAccepted = [](bool) {};
    operations.linkDeliveryRequest = [](const QUuid&, const QString&) {};
    operations.unlinkDeliveryRequest = [](const QUuid&) {};
    operations.clock = &Clock::system();
    operations.textTools = std::move(tools);
    ShortDictationStructureStep step(std::move(operations));

    ShortDictationStructureStep::Request request;
    request.from = dictated;
    // A plain pointer: the settings stay owned by this function, which does not return before the
    // step has finished.
    request.settings = settings.get();
    request.onValidatedStructure = [&run](const QString& text) { run.validated = text; };
    HttpClient session(Clock::system());
    // Unlike the fixture, this sets neither a coordinator nor a runtime, so the pipeline runs with
    // what it has by default.
    StructurePipeline::Dependencies dependencies { .interfaceLanguage = [] { return AppLanguage::en; } };
    dependencies.session = &session;
    dependencies.clock = &Clock::system();
    request.pipeline = std::make_shared<StructurePipeline>(std::move(dependencies));
    run.delivered = QCoro::waitFor(step.run(std::move(request)));
    // Work that was queued during the run is handled here, while the result, the settings and the
    // session captured or pointed to above still exist.
    velmora::test::drainEvents();
    // A key that was absent before is removed and not set to some value, so later tests in the
    // same process find the defaults as they were.
    if (previousLanguage)
        (void)UserDefaults::standard().set("appLanguage", *previousLanguage);
    else
        (void)UserDefaults::standard().remove("appLanguage");
    return run;
}

} // namespace

// The short dictation's AI step reaches the model server through the
// built-in pipeline.
TEST(ShortDictationOnTheRealPipeline, TheCleanUpComesFromTheLocalModelServer)
{
    LoopbackHttpServer server;
    const QString answer = QStringLiteral("我们明天三点去公园，然后吃饭。");
    // Only the Ollama path has an answer, so the text can be delivered only if the step chose that
    // dialect for the configured address.
    server.addResponse("POST", "/api/chat", ScriptedResponse::json(ollamaAnswer(answer)));

    const CleanUpRun run = runCleanUp(server, QStringLiteral("我们明天三点去公园然后吃饭"), QStringLiteral("zh-CN"));

    EXPECT_EQ(run.delivered, answer);
    EXPECT_EQ(run.validated, answer);
    // Exactly one request: the model is reached without a separate probe and is not asked a second
    // time.
    ASSERT_EQ(server.requestCount(), 1);
    const QJsonObject sent = QJsonDocument::fromJson(server.requests().front().body).object();
    EXPECT_EQ(sent.value("model").toString(), QStringLiteral("qwen3:4b"));
}

// Ordinary clean-ups are pasted as the model made them and the notice says
// what was pasted; unfaithful ones are refused. The last row's server is LM
// Studio, which answers the Ollama chat path with 200 and a JSON error.
TEST(ShortDictationOnTheRealPipeline, CleanUpsArePastedOrRefusedAndTheNoticeSaysWhich)
{
    const QString organized = QStringLiteral("Pasted AI organized text");
    const QString punctuation = QStringLiteral("Pasted dictated text with AI punctuation only");
    const QString unchanged = QStringLiteral("Pasted dictated text (AI clean-up changed nothing)");
    const QString refused = QStringLiteral("AI draft failed integrity check; pasted original text");
    // The flag comes last and defaults to false, so only the row that needs the other server
    // behaviour has to mention it.
    struct Row {
        const char* what;
        QString dictated;
        QString language;
        QString answer;
        QString delivered;
        QString feedback;
        bool lmStudio = false;
    };
    const QString en = QStringLiteral("en-US");
    const QString zh = QStringLiteral("zh-CN");
    // The notice follows from what changed: words removed gives the organized text, marks and
    // capitals alone give punctuation only, and an identical answer gives unchanged. Refused words
    // need not mean the original text: for 谢谢你帮忙 the model drops one 谢, so its wording is
    // rejected, but its final 。 is added to the dictated words. For "we had had enough" nothing is
    // carried over and the text is delivered exactly as dictated.
    const std::vector<Row> rows {
        { "fillers and a clause-opening so", QStringLiteral("um so I think we should uh meet tomorrow"), en,
            QStringLiteral("I think we should meet tomorrow."), QStringLiteral("I think we should meet tomorrow."),
            organized },
        { "a sentence break", QStringLiteral("we shipped the fix yesterday the tests pass now"), en,
            QStringLiteral("We shipped the fix yesterday. The tests pass now."),
            QStringLiteral("We shipped the fix yesterday. The tests pass now."), punctuation },
        { "嗯 and 那个", QStringLiteral("嗯那个我们明天开会吧"), zh, QStringLiteral("我们明天开会吧。"),
            QStringLiteral("我们明天开会吧。"), organized },
        { "嗯 before a mixed clause", QStringLiteral("嗯，这个 bug 我们明天 fix 一下"), zh,
            QStringLiteral("这个 bug 我们明天 fix 一下。"), QStringLiteral("这个 bug 我们明天 fix 一下。"), organized },
        { "a leading filler", QStringLiteral("uh we can start now"), en, QStringLiteral("We can start now."),
            QStringLiteral("We can start now."), organized },
        { "a Chinese stutter", QStringLiteral("我我我们明天去公园"), zh, QStringLiteral("我们明天去公园。"),
            QStringLiteral("我们明天去公园。"), organized },
        { "punctuation only", QStringLiteral("let us meet at noon"), en, QStringLiteral("Let us meet at noon."),
            QStringLiteral("Let us meet at noon."), punctuation },
        { "nothing changed", QStringLiteral("let us meet at noon"), en, QStringLiteral("let us meet at noon"),
            QStringLiteral("let us meet at noon"), unchanged },
        // Refused words; the model's punctuation alone is carried over where it can be.
        { "a repeat the cleaner keeps", QStringLiteral("I think I think we should go now"), en,
            QStringLiteral("I think we should go now."), QStringLiteral("I think I think we should go now."),
            punctuation },
        { "had had", QStringLiteral("we had had enough"), en, QStringLiteral("We had enough."),
            QStringLiteral("we had had enough"), refused },
        { "那个 before a noun", QStringLiteral("我要那个苹果"), zh, QStringLiteral("我要苹果"),
            QStringLiteral("我要那个苹果"), refused },
        { "谢谢", QStringLiteral("谢谢你帮忙"), zh, QStringLiteral("谢你帮忙。"), QStringLiteral("谢谢你帮忙。"),
            punctuation },
        { "an answered question", QStringLiteral("what time is it"), en, QStringLiteral("It is three o'clock."),
            QStringLiteral("what time is it"), refused },
        { "a translation", QStringLiteral("我们明天开会"), zh, QStringLiteral("We meet tomorrow."),
            QStringLiteral("我们明天开会"), refused },
        { "a dropped sentence", QStringLiteral("we shipped the fix yesterday the tests pass now"), en,
            QStringLiteral("We shipped the fix yesterday."),
            QStringLiteral("we shipped the fix yesterday the tests pass now"), refused },
        { "LM Studio at the local address", QStringLiteral("um we can start now"), en,
            QStringLiteral("We can start now."), QStringLiteral("We can start now."), organized, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A server for each row, so a scripted answer cannot be picked up by the next row.
        LoopbackHttpServer server;
        // The status is 200, so the failure shows only in the body. The pipeline has to notice the
        // error there and ask again on the compatible path, where the usable answer waits.
        if (row.lmStudio) {
            server.addResponse("POST", "/api/chat",
                ScriptedResponse::json(R"json({"error":"Unexpected endpoint or method. (POST /api/chat)"})json"));
            server.addResponse("POST", "/v1/chat/completions", ScriptedResponse::json(compatAnswer(row.answer)));
        } else {
            server.addResponse("POST", "/api/chat", ScriptedResponse::json(ollamaAnswer(row.answer)));
        }
        // Has to exist before the run, as it is to catch the lines written during it, and it is
        // renewed for each row so that the count below covers one dictation.
        LogCapture log;
        const CleanUpRun run = runCleanUp(server, row.dictated, row.language, applicationCheckTools());
        EXPECT_EQ(run.delivered, row.delivered);
        EXPECT_EQ(run.feedback, row.feedback);
        // The validation callback is expected for each outcome but the refusal, so also where only
        // the model's punctuation was used and where nothing changed.
        EXPECT_EQ(run.validated.has_value(), row.feedback != refused);
        // The reason is a fixed value, logged in the clear.
        if (row.feedback == refused) {
            // Counted, not just searched for, so a refusal that is logged twice fails as well.
            EXPECT_EQ(log.count(QStringLiteral("reject unfaithful clean output")), 1);
            EXPECT_EQ(log.count(QStringLiteral("reason=<private>")), 0);
            // Either reason will do, since the refused rows differ in kind: some answers leave
            // words out and others bring in new ones. The test does not fix which row gives which
            // reason.
            EXPECT_TRUE(log.contains(QStringLiteral("reason=missingUniqueContent"))
                || log.contains(QStringLiteral("reason=addedOrReorderedContent")));
        }
    }
}
