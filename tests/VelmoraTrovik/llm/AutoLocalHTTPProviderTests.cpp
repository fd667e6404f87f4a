/*
 * Runs AutoLocalHTTPProvider against a loopback server that can play both an Ollama daemon and an
 * OpenAI-compatible server. The provider asks /api/chat first and turns to the compatible path
 * only when the reply shows that no Ollama is there. What it finds goes into
 * LocalEndpointProbeCache under the root URL, and later calls follow that entry without asking
 * again. The tests read the outcome from three places: the answer's text, the requests the server
 * recorded, and the cache entry.
 */
#include "ProviderTestSupport.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/AutoLocalHTTPProvider.h"
#include "VelmoraTrovik/llm/OllamaNativeClient.h"
#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

using namespace velmora;
using namespace velmora::test;

namespace {

// The two bodies carry different texts, so the text of a result tells which side served it.
const QByteArray kOllamaAnswer = R"({"message":{"role":"assistant","content":"from ollama"},"done":true})";
const QByteArray kCompatAnswer
    = R"({"choices":[{"message":{"content":"from compat"},"finish_reason":"stop"}]})";

// Every test gets root URLs of its own: the probe cache lives as long as the process.
QString uniquePath()
{
    // Id128 writes the UUID as bare hex digits, without braces or hyphens, so it fits into a URL
    // path unescaped.
    return QStringLiteral("/") + QUuid::createUuid().toString(QUuid::Id128);
}

// Counts by exact path and ignores the method, over everything the server has recorded so far. To
// check a single call, take the count before and after it.
int requestsTo(const LoopbackHttpServer& server, const QString& path)
{
    int count = 0;
    for (const RecordedRequest& request : server.requests())
        count += request.path() == path ? 1 : 0;
    return count;
}

} // namespace

TEST(AutoLocalHTTPProvider, DecidesTheProtocolPerRootURL)
{
    struct Case {
        const char* name;
        ScriptedResponse ollamaChat;
        // Without a value, no /api/tags route is registered at all. Only the two rows with a JSON
        // 404 need one, because that reply alone leaves open whether the model or the whole API is
        // missing.
        std::optional<ScriptedResponse> ollamaTags;
        std::optional<QString> answer; // the first call's text
        // The cache entry expected after the first call. nullopt means that the call settled
        // nothing, so the next one has to probe again.
        std::optional<StructureLocalEndpointKind> stored;
    };
    // The two JSON 404 rows differ by their model list. A reply with "models" proves an Ollama
    // daemon that lacks this model, so the call fails and the compatible side is not tried. A 500
    // says nothing about the kind of server, so it fails as well and leaves no entry.
    const std::vector<Case> cases {
        { "an Ollama daemon", ScriptedResponse::json(kOllamaAnswer), std::nullopt,
            QStringLiteral("from ollama"), StructureLocalEndpointKind::ollama },
        { "a generic 404", ScriptedResponse::text("404 page not found", 404), std::nullopt,
            QStringLiteral("from compat"), StructureLocalEndpointKind::openaiCompat },
        { "a 400", ScriptedResponse::text("bad request", 400), std::nullopt, QStringLiteral("from compat"),
            StructureLocalEndpointKind::openaiCompat },
        // A generic JSON 404 reads like a missing model; a server without an
        // Ollama model list is not Ollama.
        { "a JSON 404 and no model list", ScriptedResponse::json(R"({"error":"not found"})", 404),
            ScriptedResponse::json(R"({"error":"not found"})", 404), QStringLiteral("from compat"),
            StructureLocalEndpointKind::openaiCompat },
        { "an Ollama daemon without the model",
            ScriptedResponse::json(R"({"error":"model 'm' not found"})", 404),
            ScriptedResponse::json(R"({"models":[{"name":"llama3"}]})"), std::nullopt, std::nullopt },
        { "a 500", ScriptedResponse::text("", 500), std::nullopt, std::nullopt, std::nullopt },
        // LM Studio answers a path it does not know with 200 and a JSON error.
        { "a 200 with an error and no message",
            ScriptedResponse::json(R"json({"error":"Unexpected endpoint or method. (POST /api/chat)"})json"), std::nullopt,
            QStringLiteral("from compat"), StructureLocalEndpointKind::openaiCompat },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        const QString prefix = uniquePath();
        server.addResponse("POST", prefix + "/api/chat", c.ollamaChat);
        if (c.ollamaTags)
            server.addResponse("GET", prefix + "/api/tags", *c.ollamaTags);
        // The compatible route answers in every row, even where it must stay unused. A wrong
        // fallback would then succeed visibly instead of hiding behind another error.
        server.addResponse("POST", prefix + "/v1/chat/completions", ScriptedResponse::json(kCompatAnswer));
        HttpClient http { Clock::system() };
        FakeClock clock;
        FakeRuntime runtime;
        // The base URL ends in /v1, yet the Ollama route sits beside it at prefix + "/api/chat":
        // the provider has to drop the suffix for one protocol and keep it for the other.
        AutoLocalHTTPProvider provider(QStringLiteral("local-http-auto"), server.url(prefix + "/v1"), 4096,
            QStringLiteral("5m"), http, runtime.operations(), clock);
        LLMCompletionOptions options = optionsFor("m");
        // Without transient retries a failing reply such as the 500 settles the call at once.
        options.transientRetryLimit = 0;

        const LLMResult first = driveCall(provider.complete(userSays("x"), options), clock);
        // The cache is keyed by the string form of the root URL, so the test has to derive the key
        // through rootURL as well. The raw base URL with its /v1 would be a different key.
        const QString root = OllamaNativeClient::rootURL(server.url(prefix + "/v1")).toString();
        EXPECT_EQ(LocalEndpointProbeCache::resolved(root), c.stored);
        if (!c.answer) {
            EXPECT_FALSE(first.has_value());
            // A failure has to come from the Ollama side itself. A request here would mean that
            // the provider had fallen back on a reply that does not justify it.
            EXPECT_EQ(requestsTo(server, prefix + "/v1/chat/completions"), 0);
            continue;
        }
        ASSERT_TRUE(first.has_value()) << errorMessage(first.error(), AppLanguage::en).toStdString();
        EXPECT_EQ(first->text, *c.answer);

        // Later calls go straight to the side found.
        const int ollamaCalls = requestsTo(server, prefix + "/api/chat");
        const LLMResult second = driveCall(provider.complete(userSays("x"), options), clock);
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(second->text, *c.answer);
        const bool ollama = c.stored == StructureLocalEndpointKind::ollama;
        // With Ollama found, the second call adds one request to /api/chat. With the compatible
        // side found it adds none, because the cached kind skips the probe.
        EXPECT_EQ(requestsTo(server, prefix + "/api/chat"), ollamaCalls + (ollama ? 1 : 0));
    }
}

TEST(AutoLocalHTTPProvider, TheCompatibleSideGetsNoStopSequencesOrPrefill)
{
    LoopbackHttpServer server;
    const QString prefix = uniquePath();
    // A plain-text 404 sends the call on to the compatible side, so one call produces a request
    // body in each protocol to compare.
    server.addResponse("POST", prefix + "/api/chat", ScriptedResponse::text("not here", 404));
    // This base URL ends in a bare slash, without /v1, and the compatible path is then appended as
    // it stands: prefix + "/chat/completions".
    server.addResponse("POST", prefix + "/chat/completions",
        ScriptedResponse::serverSentEvents(
            { R"({"choices":[{"delta":{"content":"hi"}}]})", "[DONE]" }, std::chrono::milliseconds(5)));
    HttpClient http { Clock::system() };
    FakeRuntime runtime;
    AutoLocalHTTPProvider provider(QStringLiteral("local-http-auto"), server.url(prefix + "/"), 4096, "5m",
        http, runtime.operations(), Clock::system());
    LLMCompletionOptions options = optionsFor("m");
    options.stopSequences = { QStringLiteral("END") };
    options.chatPrefill = LLMChatPrefill { QStringLiteral("SUFFIX"), QStringLiteral("{") };
    QStringList deltas;
    const LLMResult result = QCoro::waitFor(
        provider.completeStream(userSays("x"), options, [&](const QString& text) { deltas.append(text); }));
    ASSERT_TRUE(result.has_value()) << errorMessage(result.error(), AppLanguage::en).toStdString();
    // The refused first attempt must not leak text to the caller; the one delta comes from the
    // second request.
    EXPECT_EQ(deltas, QStringList({ "hi" }));

    const auto requests = server.requests();
    // The order matters below: requests[0] is the Ollama attempt and requests[1] the compatible
    // one. ASSERT stops the test before either index could run out of range.
    ASSERT_EQ(requests.size(), 2u);
    const QJsonObject ollamaBody = QJsonDocument::fromJson(requests[0].body).object();
    EXPECT_TRUE(ollamaBody.value("options").toObject().contains("stop"));
    // Three messages here against one on the compatible side: the prefill accounts for the other
    // two.
    EXPECT_EQ(ollamaBody.value("messages").toArray().size(), 3);
    const QJsonObject compatBody = QJsonDocument::fromJson(requests[1].body).object();
    EXPECT_FALSE(compatBody.contains("stop"));
    EXPECT_EQ(compatBody.value("messages").toArray().size(), 1);
}

TEST(AutoLocalHTTPProvider, StoresOnlyTheTwoConcreteKinds)
{
    // No server is needed, since the test only calls the cache's static functions. The unique path
    // keeps the entry apart from those of other tests.
    const QString root = QStringLiteral("http://127.0.0.1:1") + uniquePath();
    // Storing "automatic" must leave no entry, because it would not tell a later call which
    // protocol to speak.
    LocalEndpointProbeCache::store(StructureLocalEndpointKind::automatic, root);
    EXPECT_EQ(LocalEndpointProbeCache::resolved(root), std::nullopt);
    LocalEndpointProbeCache::store(StructureLocalEndpointKind::ollama, root);
    LocalEndpointProbeCache::store(StructureLocalEndpointKind::openaiCompat, root);
    // A later store replaces the earlier one, so a root whose server has changed does not stay
    // bound to the old kind.
    EXPECT_EQ(LocalEndpointProbeCache::resolved(root), StructureLocalEndpointKind::openaiCompat);
}

TEST(AutoLocalHTTPProvider, AStreamAnsweredWithAJsonErrorIsTriedOnTheCompatibleSide)
{
    LoopbackHttpServer server;
    const QString prefix = uniquePath();
    // The status is 200 and the body plain JSON although a stream was asked for, so neither the
    // status nor a stream parser alone would reveal the wrong server.
    server.addResponse("POST", prefix + "/api/chat",
        ScriptedResponse::json(R"json({"error":"Unexpected endpoint or method. (POST /api/chat)"})json"));
    server.addResponse("POST", prefix + "/v1/chat/completions",
        ScriptedResponse::serverSentEvents({ R"({"choices":[{"delta":{"content":"We go."}}]})", "[DONE]" },
            std::chrono::milliseconds(5)));
    HttpClient http { Clock::system() };
    FakeRuntime runtime;
    AutoLocalHTTPProvider provider(QStringLiteral("local-http-auto"), server.url(prefix + "/v1"), 4096, "5m",
        http, runtime.operations(), Clock::system());
    QStringList deltas;
    const LLMResult result = QCoro::waitFor(provider.completeStream(
        userSays("we go"), optionsFor("m"), [&](const QString& text) { deltas.append(text); }));
    ASSERT_TRUE(result.has_value()) << errorMessage(result.error(), AppLanguage::en).toStdString();
    EXPECT_EQ(result->text, QStringLiteral("We go."));
    EXPECT_EQ(requestsTo(server, prefix + "/api/chat"), 1);
    // A streamed call records its finding just as a whole-answer call does.
    EXPECT_EQ(LocalEndpointProbeCache::resolved(
                  OllamaNativeClient::rootURL(server.url(prefix + "/v1")).toString()),
        StructureLocalEndpointKind::openaiCompat);
}
