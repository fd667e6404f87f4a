/*
 * Runs the native Ollama client against scripted loopback servers and checks the requests it
 * sends, the results it returns and the bounds it keeps on time and memory. A fixture joins a
 * server, a clock moved by hand, an HTTP client and a fake runtime, and builds the client from
 * them. Retry waits, the name cache and the idle limits of a stream follow that clock, so tests
 * step it instead of sleeping through the waits. Short real pauses remain where the client or the
 * server needs time to act between two steps. Plain and streamed calls are tested separately
 * because they differ in how they end, retry and report errors.
 */
#include "ProviderTestSupport.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/LLMHttpSupport.h"
#include "VelmoraTrovik/llm/OllamaNativeClient.h"
#include "support/RawAnswerServer.h"
#include "support/LoopbackHttpServer.h"
#include "support/MainThreadWatch.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// The content is pasted into the JSON as it is, so it must hold no quotes or backslashes. The
// extra text lands right behind the "done" value and therefore has to start with its own comma.
// Both are filled in by one arg call, so a "%2" inside the content would not be replaced.
QByteArray chatAnswer(const QString& content, const QString& extra = {})
{
    return QStringLiteral(R"({"message":{"role":"assistant","content":"%1"},"done":true%2})")
        .arg(content, extra)
        .toUtf8();
}

QJsonObject sentBody(const RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Lists the requested models in order of arrival. Requests to other endpoints, such as the tag
// list fetched to resolve a missing model, are left out, so tests can compare the exact sequence
// of names tried.
QStringList sentModels(const LoopbackHttpServer& server)
{
    QStringList models;
    for (const RecordedRequest& request : server.requests()) {
        if (request.path().endsWith(QLatin1String("/api/chat")))
            models.append(sentBody(request).value(QStringLiteral("model")).toString());
    }
    return models;
}

// Listening without a port number lets the system pick a free one. Closing the probe again leaves
// an address where a connection is refused at once, as long as no other process takes the port in
// the meantime.
QUrl closedPortUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

struct Fixture {
    LoopbackHttpServer server;
    FakeClock clock;
    // The HTTP client runs on system time while the client under test gets the fixture's clock.
    // Moving that clock ends a retry wait or an idle limit without shifting the time the transport
    // goes by.
    HttpClient http { Clock::system() };
    FakeRuntime runtime;

    // Without an argument the client talks to the fixture's own server. Tests pass a base of their
    // own to reach a closed port, a separate raw daemon or a path with a version segment.
    OllamaNativeClient client(QUrl base = {})
    {
        return OllamaNativeClient(QStringLiteral("ollama-native"), base.isEmpty() ? server.baseUrl() : base,
            4096, QStringLiteral("5m"), http, runtime.operations(), clock);
    }
};

} // namespace

TEST(OllamaNativeClient, RootURLDropsOneVersionSegmentAndTrailingSlashes)
{
    // A single "v1" segment is removed, so "/v1/v1" keeps one. The comparison is case-sensitive,
    // which leaves "/V1" in place, and a path in front of the segment survives, as behind a proxy
    // that serves the daemon under "/ollama".
    const std::vector<std::pair<QString, QString>> table {
        { "http://127.0.0.1:11434/v1/", "http://127.0.0.1:11434" },
        { "http://127.0.0.1:11434//", "http://127.0.0.1:11434" },
        { "http://127.0.0.1:11434/v1/v1", "http://127.0.0.1:11434/v1" },
        { "http://127.0.0.1:11434/V1", "http://127.0.0.1:11434/V1" },
        { "http://localhost:11434/ollama/v1", "http://localhost:11434/ollama" },
    };
    for (const auto& [base, root] : table)
        EXPECT_EQ(OllamaNativeClient::rootURL(QUrl(base)).toString(), root) << base.toStdString();
    EXPECT_EQ(OllamaNativeClient::endpointURL(QUrl("http://127.0.0.1:11434/v1/"), "chat").toString(),
        QStringLiteral("http://127.0.0.1:11434/api/chat"));
}

TEST(OllamaNativeClient, ChatBodyCarriesOptionsPrefillAndFormat)
{
    Fixture f;
    const OllamaNativeClient client = f.client();
    LLMCompletionOptions options = optionsFor(QStringLiteral("qwen3:8b"));

    QJsonObject body
        = client.chatBody(userSays(QStringLiteral("U")), options, QStringLiteral("qwen3:8b"), false);
    // QJsonObject returns its keys sorted, so the lists compare exactly. They also show what is
    // left out by default: no "format" and no "stop" when the options do not ask for them.
    EXPECT_EQ(body.keys(), QStringList({ "keep_alive", "messages", "model", "options", "stream", "think" }));
    EXPECT_EQ(
        body.value("options").toObject().keys(), QStringList({ "num_ctx", "num_predict", "temperature" }));

    // Sets the optional fields together. Keeping the provider's reasoning drops the "think" key.
    // The prefill has two parts: its suffix is joined to the system message behind a blank line,
    // and its opening text becomes a last assistant message for the model to continue, so two
    // messages go in and three come out.
    options.preserveProviderReasoning = true;
    options.stopSequences = { QStringLiteral("END") };
    options.requiresJSONResponse = true;
    options.responseJSONSchema = QByteArray("[1]");
    options.chatPrefill = LLMChatPrefill { QStringLiteral("SUFFIX"), QStringLiteral("{") };
    const QList<LLMChatMessage> withSystem { { LLMChatMessage::Role::system, QStringLiteral("S") },
        { LLMChatMessage::Role::user, QStringLiteral("U") } };
    body = client.chatBody(withSystem, options, QStringLiteral("qwen3:8b"), true);
    EXPECT_FALSE(body.contains("think"));
    EXPECT_EQ(body.value("format"), "json") << "a schema that is not an object asks for plain JSON";
    EXPECT_EQ(body.value("options").toObject().value("stop").toArray(), QJsonArray({ "END" }));
    EXPECT_TRUE(body.value("stream").toBool());
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0].toObject().value("content"), "S\n\nSUFFIX");
    EXPECT_EQ(messages[2].toObject(), QJsonObject({ { "role", "assistant" }, { "content", "{" } }));

    // An object schema is passed on as the format itself. With no system message to extend, the
    // suffix becomes the content of the first message, ahead of the user's.
    options.responseJSONSchema = QByteArray(R"({"type":"object"})");
    body = client.chatBody(userSays(QStringLiteral("U")), options, QStringLiteral("m"), false);
    EXPECT_EQ(body.value("format").toObject().value("type"), "object");
    EXPECT_EQ(body.value("messages").toArray()[0].toObject().value("content"), "SUFFIX");
}

TEST(OllamaNativeClient, MetricsAndFinishReasonOfAnAnswer)
{
    // Durations arrive in nanoseconds and are cut to whole milliseconds, not rounded: 1999999
    // gives 1 and 999999 gives 0. A negative duration counts as 0, while a field that is absent
    // stays without a value. The reason for unavailable metrics is set when nothing at all was
    // reported, not when a single field is missing.
    const QJsonObject timings { { "total_duration", 1999999 }, { "load_duration", 999999 },
        { "prompt_eval_duration", -5000000 }, { "eval_count", 42 } };
    const LLMProviderMetrics metrics = OllamaNativeClient::metrics(timings);
    EXPECT_EQ(metrics.totalMs, 1);
    EXPECT_EQ(metrics.loadMs, 0);
    EXPECT_EQ(metrics.promptEvalMs, 0);
    EXPECT_EQ(metrics.evalCount, 42);
    EXPECT_FALSE(metrics.generationMs.has_value());
    EXPECT_FALSE(metrics.metricUnavailableReason.has_value());
    EXPECT_EQ(OllamaNativeClient::metrics({}), unreported("ollama-response-did-not-report-native-timings"));
    // Numbers no 64-bit count holds are not reported, never converted.
    const LLMProviderMetrics huge = OllamaNativeClient::metrics(
        { { "eval_count", 1e300 }, { "prompt_eval_count", -1e19 }, { "total_duration", 9.3e18 } });
    EXPECT_FALSE(huge.evalCount.has_value());
    EXPECT_FALSE(huge.promptEvalCount.has_value());
    EXPECT_FALSE(huge.totalMs.has_value());

    Fixture f;
    // The scripted route sits at the server's root while the client is given the "/v1" address, so
    // the call succeeds only if that segment is dropped first.
    f.server.addResponse(
        "POST", "/api/chat", ScriptedResponse::json(chatAnswer("hi", R"(,"done_reason":"length")")));
    OllamaNativeClient client = f.client(f.server.url("/v1"));
    const LLMResult result = QCoro::waitFor(client.complete(userSays("x"), optionsFor(" qwen3:8b ")));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->text, "hi");
    EXPECT_EQ(result->finishReason, LLMFinishReason::fromRawValue(QStringLiteral("length")));
    EXPECT_EQ(sentModels(f.server), QStringList({ "qwen3:8b" })) << "trimmed, sent to the root's api/chat";
}

TEST(OllamaNativeClient, RetryAndErrorTableOfThePlainCall)
{
    // The request count includes the first attempt, so it is one more than the number of waits. An
    // empty retry limit stands for the client's default.
    struct Case {
        const char* name;
        ScriptedResponse answer;
        std::optional<int> retryLimit;
        int requests;
        std::vector<int> waitsMs;
        StructureError error;
    };
    const auto status = [](int code, QByteArray body = {}) { return ScriptedResponse::text(body, code); };
    // The default is three retries. The wait grows by 600 ms with each attempt and stops at 2500
    // ms, so the fifth is 2500 and not 3000. A negative limit counts as zero. A Retry-After value
    // replaces the computed wait, but one beyond the time-out ends the call at once with the
    // status. A plain 500 is not retried. An error text in a JSON body is carried into the result
    // with a bearer token blanked out, while a 401 stays unauthorized whatever its body says.
    const std::vector<Case> cases {
        { "503 on every attempt", status(503), std::nullopt, 4, { 600, 1200, 1800 },
            StructureError::http(503) },
        { "503 with five retries", status(503), 5, 6, { 600, 1200, 1800, 2400, 2500 },
            StructureError::http(503) },
        { "503 without retries", status(503), 0, 1, {}, StructureError::http(503) },
        { "a negative limit", status(502), -2, 1, {}, StructureError::http(502) },
        { "429 like the cloud", status(429), std::nullopt, 4, { 600, 1200, 1800 },
            StructureError::http(429) },
        { "429 asking for 10 s", status(429).withHeader("Retry-After", "10"), 1, 2, { 10000 },
            StructureError::http(429) },
        { "503 asking for more than the time-out", status(503).withHeader("Retry-After", "60"), std::nullopt,
            1, {}, StructureError::http(503) },
        { "500", status(500), std::nullopt, 1, {}, StructureError::http(500) },
        { "500 with the daemon's words",
            ScriptedResponse::json(R"({"error":"llama runner process has terminated: exit status 2"})", 500),
            std::nullopt, 1, {},
            StructureError::providerUnavailable(
                QStringLiteral("HTTP 500: llama runner process has terminated: exit status 2")) },
        { "500 quoting a key", ScriptedResponse::json(R"({"error":"bad header Bearer abcdefghijkl"})", 500),
            std::nullopt, 1, {},
            StructureError::providerUnavailable(QStringLiteral("HTTP 500: bad header Bearer [REDACTED]")) },
        { "401", status(401, "model not found"), std::nullopt, 1, {},
            StructureError::of(StructureError::Kind::unauthorized) },
        { "403", status(403), std::nullopt, 1, {}, StructureError::of(StructureError::Kind::unauthorized) },
        { "404 not found without model", status(404, "page not found"), std::nullopt, 1, {},
            StructureError::http(404) },
        { "not JSON", ScriptedResponse::text("<html>"), std::nullopt, 1, {},
            StructureError::of(StructureError::Kind::malformedResponse) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case starts the request count and the clock afresh.
        Fixture f;
        f.server.addResponse("POST", "/api/chat", c.answer);
        OllamaNativeClient client = f.client();
        LLMCompletionOptions options = optionsFor("m");
        options.transientRetryLimit = c.retryLimit;
        std::vector<int> waits;
        // The call is driven on the fixture's clock and its waits are collected on the way, so
        // even the 10 s wait is compared as a number.
        const LLMResult result = driveCall(client.complete(userSays("x"), options), f.clock, &waits);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(f.server.requestCount(), c.requests);
        EXPECT_EQ(waits, c.waitsMs);
    }
}

TEST(OllamaNativeClient, ConnectionRefusedWakesTheDaemonOnceAndKeepsTheAttemptNumber)
{
    // The port stays closed whatever the wake reports, so both runs end in the connection's error.
    // Three waits mean four numbered attempts, the same schedule as for a 503. The wake happens
    // once for the whole call, not once for each refused attempt.
    for (const bool wakeAnswer : { true, false }) {
        SCOPED_TRACE(wakeAnswer);
        Fixture f;
        f.runtime.wakeAnswer = wakeAnswer;
        OllamaNativeClient client = f.client(closedPortUrl());
        std::vector<int> waits;
        const LLMResult result = driveCall(client.complete(userSays("x"), optionsFor("m")), f.clock, &waits);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, StructureError::Kind::underlying);
        EXPECT_EQ(f.runtime.wakes->load(), 1);
        EXPECT_EQ(waits, (std::vector<int> { 600, 1200, 1800 })) << "a wake uses up no attempt";
    }
}

TEST(OllamaNativeClient, MissingModelRefreshesTheListOnceAndCachesTheLongestMatch)
{
    Fixture f;
    // The request "qwen3" fits two of the installed names. "qwen3:1.7b" is the longer one, with
    // ten characters against eight, and is chosen although it stands later in the list.
    const QByteArray tags = R"({"models":[{"name":"llama3"},{"name":"qwen3:8b"},{"name":"qwen3:1.7b"}]})";
    f.server.addResponse("GET", "/api/tags", ScriptedResponse::json(tags));
    // The answer depends on the name in the request, so the text "resolved" can only come from a
    // request that carried the installed name.
    f.server.setHandler("POST", "/api/chat", [](const RecordedRequest& request) {
        const QString model = QJsonDocument::fromJson(request.body).object().value("model").toString();
        if (model == QLatin1String("qwen3:1.7b"))
            return ScriptedResponse::json(chatAnswer("resolved"));
        return ScriptedResponse::json(R"({"error":"model 'x' not found"})", 404);
    });
    OllamaNativeClient client = f.client();
    // The requested name is tried first. The 404 leads to one fetch of the tag list and then to a
    // second request under the name found there.
    const LLMResult first = QCoro::waitFor(client.complete(userSays("x"), optionsFor("qwen3")));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->text, "resolved");
    EXPECT_EQ(sentModels(f.server), QStringList({ "qwen3", "qwen3:1.7b" }));

    // Within 30 minutes the cached name goes out at once; after them the requested name again.
    const LLMResult second = QCoro::waitFor(client.complete(userSays("x"), optionsFor("qwen3")));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(sentModels(f.server).last(), "qwen3:1.7b");
    f.clock.advance(30min);
    (void)QCoro::waitFor(client.complete(userSays("x"), optionsFor("qwen3")));
    // Skips the two requests of the first call and takes the single one of the second call and the
    // first one of the third. Exactly 30 minutes are enough for the cached name to expire.
    EXPECT_EQ(sentModels(f.server).mid(2, 2), QStringList({ "qwen3:1.7b", "qwen3" }));

    // No other matching name: the caller's name comes back as missing, with no third try.
    Fixture g;
    g.server.addResponse("GET", "/api/tags", ScriptedResponse::json(R"({"models":[{"name":"llama3"}]})"));
    g.server.addResponse("POST", "/api/chat", ScriptedResponse::json(R"({"error":"not found"})", 404));
    OllamaNativeClient other = g.client();
    const LLMResult missing = QCoro::waitFor(other.complete(userSays("x"), optionsFor(" mistral ")));
    ASSERT_FALSE(missing.has_value());
    // The error carries the name as the caller wrote it, spaces included, although names are
    // trimmed before they are sent.
    EXPECT_EQ(missing.error(), StructureError::modelMissing(" mistral "));
    EXPECT_EQ(sentModels(g.server).size(), 1);
}

// The daemon's answer is held only to its bound: a plain answer past it, or
// a streamed line that never ends, is a clear error, never held whole.
TEST(OllamaNativeClient, AnAnswerOrAStreamedLinePastItsBoundIsAClearError)
{
    const QByteArray piece(1024 * 1024, 'x');
    ScriptedResponse endless;
    // Without a declared length the client cannot refuse the answer from its header and has to
    // notice the size while reading. The body opens a JSON string and adds 256 MiB to it, with
    // neither a closing quote nor a line break.
    endless.framing = BodyFraming::CloseDelimited;
    endless.chunks.push_back({ R"({"message":{"role":"assistant","content":")", 0ms });
    for (int i = 0; i < 256; ++i)
        endless.chunks.push_back({ piece, 0ms });
    struct Case {
        const char* name;
        bool streamed;
        StructureError error;
    };
    // The same body meets two different bounds. A plain call collects it up to 16 MiB, whereas a
    // streamed call is still looking for the end of the first line and gives up at 1 MiB.
    const Case cases[] = {
        { "plain", false, StructureError::underlying(QStringLiteral("The answer is larger than 16 MiB")) },
        { "streamed", true,
            StructureError::underlying(QStringLiteral("A line of the answer is longer than 1 MiB")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.server.addResponse("POST", "/api/chat", endless);
        OllamaNativeClient client = f.client();
        LLMCompletionOptions options = optionsFor("m");
        // Without retries the measured memory belongs to a single attempt.
        options.transientRetryLimit = 0;
        MainThreadWatch watch;
        const LLMResult result = c.streamed
            ? QCoro::waitFor(client.completeStream(
                userSays("x"), options, [](const QString&) {}, [] {}))
            : driveCall(client.complete(userSays("x"), options), f.clock, nullptr);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer build keeps what is freed in a quarantine of its own,
        // so there the resident size says nothing of what the client holds.
        EXPECT_LE(watch.residentGrowth(), HttpClient::kAnswerLimit + 64 * 1024 * 1024);
#endif
    }

    // Just under the bound, a whole answer is read and parsed away from
    // the thread: the body, the document and the text are never all held at
    // once. The daemon holds a piece of it only.
    constexpr qint64 kWhole = 15 * 1024 * 1024;
    // The text alone has 15 Mi characters, so the body with its JSON around it is slightly larger
    // but still under 16 MiB. As UTF-16 the text takes 30 MiB and is accepted all the same: for a
    // plain answer the bound applies to the bytes of the body, not to the decoded text.
    const auto daemon
        = wholeJsonAnswer(R"({"message":{"role":"assistant","content":")", kWhole, R"("},"done":true})");
    Fixture f;
    OllamaNativeClient client = f.client(daemon->url(QStringLiteral("")));
    LLMCompletionOptions options = optionsFor("m");
    options.transientRetryLimit = 0;
    MainThreadWatch watch;
    const LLMResult result = driveCall(client.complete(userSays("x"), options), f.clock, nullptr);
    const qint64 growth = watch.residentGrowth();
    // Recorded ahead of the assertions, so the figure is kept even when one of them ends the test.
    RecordProperty("resident MiB, a whole answer of 15 MiB", int(growth / (1024 * 1024)));
    ASSERT_TRUE(result.has_value()) << result.error().text.toStdString();
    EXPECT_EQ(result->text.size(), kWhole);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LE(growth, HttpClient::kAnswerLimit + 64 * 1024 * 1024);
#endif
}

// A streamed answer is held to the same bound as a whole one, however small
// its lines and however fast they come.
TEST(OllamaNativeClient, AStreamedAnswerPastTheBoundIsRefused)
{
    // A line with 4000 characters of text stays far below the 1 MiB bound for a single line, so it
    // has to be the total that ends the stream.
    constexpr qsizetype kDelta = 4000;
    const QByteArray line = R"({"message":{"role":"assistant","content":")" + QByteArray(kDelta, 'x')
        + R"("},"done":false})" + "\n";
    struct Case {
        const char* name;
        ScriptedResponse answer;
    };
    // One sender never stops and the other has a fixed 256 MiB to send. Both must be cut off at
    // the same point, which shows that the refusal does not depend on how or whether the body
    // ends.
    const Case cases[] = {
        { "endless lines",
            ScriptedResponse::endless({}, line, 200, BodyFraming::Chunked, "application/x-ndjson") },
        { "256 MiB of lines",
            ScriptedResponse::repeated(
                {}, line, 256 * 1024 * 1024 / line.size(), BodyFraming::Chunked, "application/x-ndjson") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.server.addResponse("POST", "/api/chat", c.answer);
        OllamaNativeClient client = f.client();
        LLMCompletionOptions options = optionsFor("m");
        options.transientRetryLimit = 0;
        // Deltas are counted, not kept. Each one carries the whole text so far, and storing them
        // would add to the resident size measured below.
        qint64 deltas = 0;
        const LLMDeltaCallback onDelta = [&](const QString&) { ++deltas; };
        MainThreadWatch watch;
        auto call = client.completeStream(userSays("x"), options, onDelta, [] {});
        const LLMResult result = QCoro::waitFor(std::move(call));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(
            result.error(), StructureError::underlying(QStringLiteral("The answer is larger than 16 MiB")));
        // The text is held as UTF-16, two bytes a character: every delta
        // that fits is handed on. A sender that outruns the parser only
        // waits, so the text's bound is what ends the answer.
        EXPECT_EQ(deltas, HttpClient::kAnswerLimit / 2 / kDelta);
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer build keeps what is freed in a quarantine of its own,
        // so there the resident size says nothing of what the client holds.
        EXPECT_LE(watch.residentGrowth(), HttpClient::kAnswerLimit + 64 * 1024 * 1024);
#endif
    }
}

// A stream that makes no progress ends at its idle limit on the client's
// clock, within a second of it, whatever keeps its connection busy: framing
// that carries no body, or lines of empty text; a byte of body for each
// 512 KiB of framing ends it at the answer's bound. The clock moves a second
// at a time, each time after the daemon had a moment to send more.
TEST(OllamaNativeClient, AStreamThatMakesNoProgressEnds)
{
    std::vector<NoProgressAnswer> answers = noProgressAnswers(
        "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n");
    // Here complete, valid lines keep arriving every 10 ms but add no text. They must not restart
    // the idle limit, or such a stream could go on for as long as the daemon likes.
    answers.push_back({ "lines of empty text",
        "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n\r\n",
        R"({"message":{"role":"assistant","content":""},"done":false})" "\n", 10ms, false });
    for (const NoProgressAnswer& c : answers) {
        SCOPED_TRACE(c.name);
        RawAnswerServer daemon(c.prefix, c.piece, std::nullopt, c.pace);
        Fixture f;
        OllamaNativeClient client = f.client(daemon.url(QStringLiteral("")));
        LLMCompletionOptions options = optionsFor("m");
        options.transientRetryLimit = 0;
        const OllamaNativeClient::StreamLimits limits = OllamaNativeClient::streamLimits(options.timeout);
        CancellationToken never;
        auto call = client.completeStream(userSays("x"), options, [](const QString&) {}, never);
        // A moment for the head first, then a step each time the daemon had
        // the time for another piece.
        QElapsedTimer since;
        since.start();
        bool first = true;
        const StalledEnd end = driveStalledCall(std::move(call), f.clock,
            llmhttp::seconds(limits.interByte) + 30s, never, [&] {
                // Returning false holds the clock where it is. The head gets 200 ms of real time
                // and each later step 20 ms, twice the pace of the empty lines added above.
                // Without this pause the clock could run through the idle limit before the daemon
                // had sent anything, and the case would only test silence.
                if (since.elapsed() < (first ? 200 : 20))
                    return false;
                first = false;
                since.restart();
                return true;
            });
        RecordProperty(std::string("clock s to end, ") + c.name,
            int(std::chrono::duration_cast<std::chrono::seconds>(end.took).count()));
        // Framing with a trickle of body does count as progress, so such a stream ends by size and
        // its duration is not checked. The others must end by time, no earlier than the idle
        // limit.
        if (c.endsAtTheBound) {
            EXPECT_EQ(end.result, std::unexpected(llmhttp::streamedAnswerTooLarge()));
        } else {
            EXPECT_EQ(
                end.result, std::unexpected(StructureError::of(StructureError::Kind::inferenceTimeout)));
            EXPECT_GE(end.took, llmhttp::seconds(limits.interByte));
            // The limit and a second from the head; the clock may have moved
            // a few seconds before the head reached the client on a loaded
            // machine.
            EXPECT_LE(end.took, llmhttp::seconds(limits.interByte) + 1s + 5s);
        }
    }
}

TEST(OllamaNativeClient, StreamsCumulativeTextUntilDone)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> lines;
        QStringList deltas;
        LLMResult expected;
    };
    // The lines carry no role, which the client does not need. Callbacks get the text so far and
    // not the new piece: "A" is followed by "AB".
    const QByteArray a = R"({"message":{"content":"A"},"done":false})"
                         "\n";
    const QByteArray b = R"({"message":{"content":"B"},"done":false})"
                         "\n";
    const QByteArray done = R"({"done":true,"done_reason":"stop","eval_count":3})"
                            "\n";
    LLMProviderMetrics counted;
    counted.evalCount = 3;
    // The "done" line supplies the finish reason and the counts but does not close the answer:
    // text behind it is still added. A body that ends without it is an error, even though its text
    // was already delivered. Reasoning alone yields an empty answer and no delta, and an error
    // line turns its message into the result's error.
    const std::vector<Case> cases {
        { "deltas and done", { a, b, done }, { "A", "AB" },
            LLMCompletion { "AB", LLMFinishReason::fromRawValue(QStringLiteral("stop")), counted } },
        { "content after done", { a, done, b }, { "A", "AB" },
            LLMCompletion { "AB", LLMFinishReason::fromRawValue(QStringLiteral("stop")), counted } },
        { "no done", { a, b }, { "A", "AB" },
            std::unexpected(StructureError::underlying(QStringLiteral("流式响应中断（未收到 done）"))) },
        { "reasoning only",
            { R"({"message":{"content":"","thinking":"hm"},"done":false})"
              "\n",
                done },
            {}, LLMCompletion { "", LLMFinishReason::fromRawValue(QStringLiteral("stop")), counted } },
        { "error line",
            { R"({"error":"out of memory"})"
              "\n" },
            {}, std::unexpected(StructureError::underlying(QStringLiteral("out of memory"))) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.server.addResponse("POST", "/api/chat", ScriptedResponse::stream(c.lines, 5ms));
        OllamaNativeClient client = f.client();
        QStringList deltas;
        int activity = 0;
        auto call = client.completeStream(
            userSays("x"), optionsFor("m"), [&](const QString& text) { deltas.append(text); },
            [&] { ++activity; });
        const LLMResult result = QCoro::waitFor(std::move(call));
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(deltas, c.deltas);
        // The activity callback comes once for a call, not once for a line, and it comes even when
        // the answer holds just an error or reasoning.
        EXPECT_EQ(activity, 1);
        EXPECT_EQ(f.server.requestCount(), 1);
        EXPECT_TRUE(sentBody(f.server.requests().front()).value("stream").toBool());
    }
}

TEST(OllamaNativeClient, StreamRetriesOnlyBeforeText)
{
    // 503 on every attempt: four requests, then the status.
    {
        Fixture f;
        f.server.addResponse("POST", "/api/chat", ScriptedResponse::text("", 503));
        OllamaNativeClient client = f.client();
        auto call = client.completeStream(userSays("x"), optionsFor("m"), [](const QString&) {});
        // Three rounds lead from the first request to the fourth. The clock moves in steps of 100
        // ms because the test cannot see when a retry wait begins; one large jump might come
        // before the wait was set up and would then not shorten it.
        for (int request = 1; request < 4; ++request) {
            ASSERT_TRUE(waitUntil([&] { return f.server.requestCount() == request; }));
            // The retry wait starts once the answer is in; step until the next request.
            ASSERT_TRUE(waitUntil([&] {
                f.clock.advance(100ms);
                return f.server.requestCount() == request + 1;
            }));
        }
        const LLMResult result = QCoro::waitFor(std::move(call));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), StructureError::http(503));
        EXPECT_EQ(f.server.requestCount(), 4);
    }
    // A connection lost after text, in mid-line, however the body is framed:
    // the text stays delivered, nothing is retried.
    // With no length the close is the body's end by HTTP's rules, which is
    // what the client sees when the transport takes a cut chunked body for
    // a whole one.
    const std::vector<std::pair<BodyFraming, const char*>> framings {
        { BodyFraming::Chunked, "chunked" },
        { BodyFraming::ContentLength, "declared length" },
        { BodyFraming::CloseDelimited, "no length" },
    };
    for (const auto& [framing, framingName] : framings) {
        SCOPED_TRACE(framingName);
        Fixture f;
        const QByteArray a = R"({"message":{"content":"A"},"done":false})"
                             "\n";
        // Cuts the body three bytes into the second line, so one line is complete and one delta is
        // due. The three bytes left over must not be taken for a line of their own.
        ScriptedResponse cut
            = ScriptedResponse::stream({ a, a, a }, 5ms, framing).closingAfterBodyBytes(a.size() + 3);
        f.server.addResponse("POST", "/api/chat", cut);
        OllamaNativeClient client = f.client();
        QStringList deltas;
        const LLMResult result = QCoro::waitFor(client.completeStream(
            userSays("x"), optionsFor("m"), [&](const QString& t) { deltas.append(t); }));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, StructureError::Kind::underlying);
        EXPECT_EQ(deltas, QStringList({ "A" }));
        expectNothingWithin(100);
        EXPECT_EQ(f.server.requestCount(), 1);
    }
}

TEST(OllamaNativeClient, WatchdogEndsSilentStreamsBeforeAndBetweenBytes)
{
    // The time-out is kept within limits: 5 s is raised to 15 s for the first byte and 1000 s is
    // lowered to 300 s. The pause allowed between bytes is capped at 180 s.
    EXPECT_EQ(OllamaNativeClient::streamLimits(5).firstByte, 15);
    EXPECT_EQ(OllamaNativeClient::streamLimits(1000).firstByte, 300);
    EXPECT_EQ(OllamaNativeClient::streamLimits(1000).interByte, 180);

    struct Case {
        const char* name;
        ScriptedResponse answer;
        // With a time-out of 200 s the wait for the first byte is the full 200 s, while a stall
        // after text ends at the 180 s cap.
        double silenceLimit; // seconds, with a 200-second time-out
        QStringList deltas;
    };
    const QByteArray a = R"({"message":{"content":"A"},"done":false})"
                         "\n";
    ScriptedResponse stall;
    stall.framing = BodyFraming::Chunked;
    // The ten minutes are real time on the server, so the second chunk does not arrive during the
    // test. Only the moved clock can end the call.
    stall.chunks = { { a, 0ms }, { "never", 10min } };
    const std::vector<Case> cases {
        { "no headers", ScriptedResponse::text("late").withDelayBeforeHeaders(10min), 200, {} },
        { "a stall after text", stall, 180, { "A" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.server.addResponse("POST", "/api/chat", c.answer);
        OllamaNativeClient client = f.client();
        LLMCompletionOptions options = optionsFor("m");
        options.timeout = 200;
        QStringList deltas;
        auto call
            = client.completeStream(userSays("x"), options, [&](const QString& t) { deltas.append(t); });
        // The request, and the delta if one is due, must be in before the clock moves. The idle
        // time is counted from the last byte, so an earlier step would leave the limit at an
        // unknown point. The short pause after that gives the client time to start waiting.
        ASSERT_TRUE(f.server.waitForRequests(1));
        ASSERT_TRUE(waitUntil([&] { return deltas.size() == c.deltas.size(); }));
        expectNothingWithin(50);
        // Stops one second short, at 199 s or 179 s, where the call must still be running. The
        // last second then has to end it, which fixes the limit from both sides.
        f.clock.advance(std::chrono::seconds(qint64(c.silenceLimit) - 1));
        expectNothingWithin(50);
        EXPECT_FALSE(call.isReady()) << "not before the limit";
        f.clock.advance(1s);
        ASSERT_TRUE(waitUntil([&] { return call.isReady(); }));
        const LLMResult result = QCoro::waitFor(std::move(call));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), StructureError::of(StructureError::Kind::inferenceTimeout));
        EXPECT_EQ(deltas, c.deltas);
        EXPECT_EQ(f.server.requestCount(), 1) << "a time-out is not retried";
    }
}

TEST(OllamaNativeClient, DaemonQueries)
{
    Fixture f;
    // Each entry tests one rule: "model" is used when it is a string, "name" takes over when it is
    // not, an expiry that is no date is left empty, and an entry without either name is dropped.
    // Four entries therefore give three models.
    f.server.addResponse("GET", "/api/ps",
        ScriptedResponse::json(
            R"({"models":[{"model":"qwen3:8b","expires_at":"2026-01-02T03:04:05.123456789+08:00"},
            {"model":1,"name":"llama3","expires_at":"2026-01-02T03:04:05Z"},{"name":"x","expires_at":"soon"},{"size":1}]})"));
    // The zero size of the first "qwen3:8b" entry does not count, and the search goes on to the
    // later one. The name has to match exactly here: "qwen3" does not find "qwen3:latest", unlike
    // in the matching used to resolve a missing model.
    f.server.addResponse("GET", "/api/tags",
        ScriptedResponse::json(
            R"({"models":[{"name":"qwen3:latest","size":7},{"name":"qwen3:8b","size":0},{"model":"qwen3:8b","size":5000000000}]})"));
    f.server.addResponse("POST", "/api/generate", ScriptedResponse::json("{}"));
    const QUrl base = f.server.url("/v1/");

    const auto resident = QCoro::waitFor(OllamaNativeClient::residentModels(base, 1.5, f.http));
    ASSERT_TRUE(resident.has_value());
    ASSERT_EQ(resident->size(), 3u);
    EXPECT_EQ(resident->at(0).name, "qwen3:8b");
    // Times are converted to UTC and cut to milliseconds: 03:04:05.123456789 at +08:00 is
    // 19:04:05.123 on the day before.
    EXPECT_EQ(resident->at(0).expiresAt, QDateTime(QDate(2026, 1, 1), QTime(19, 4, 5, 123), Qt::UTC));
    EXPECT_EQ(resident->at(1),
        (OllamaNativeClient::ResidentModel {
            "llama3", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC) }));
    EXPECT_EQ(resident->at(2), (OllamaNativeClient::ResidentModel { "x", std::nullopt }));

    EXPECT_EQ(
        QCoro::waitFor(OllamaNativeClient::modelDiskSize(base, "qwen3:8b", 1.5, f.http)), 5000000000ull);
    EXPECT_EQ(QCoro::waitFor(OllamaNativeClient::modelDiskSize(base, "qwen3", 1.5, f.http)), std::nullopt);

    // A blank name is turned down, since there is no model to unload. A usable one is trimmed
    // before it is sent.
    EXPECT_FALSE(QCoro::waitFor(OllamaNativeClient::unloadModel(base, "   ", 4, f.http)));
    EXPECT_TRUE(QCoro::waitFor(OllamaNativeClient::unloadModel(base, " qwen3:8b ", 4, f.http)));
    const RecordedRequest unload = f.server.requests().back();
    EXPECT_EQ(unload.path(), "/api/generate");
    // An empty prompt with a "keep_alive" of 0 makes Ollama drop the model from memory without
    // generating anything.
    EXPECT_EQ(sentBody(unload),
        QJsonObject({ { "model", "qwen3:8b" }, { "prompt", "" }, { "stream", false }, { "keep_alive", 0 } }));

    // Failed queries give no value instead of an empty result: an answer to the process list
    // without "models" is not read as "nothing loaded".
    Fixture g;
    g.server.addResponse("GET", "/api/ps", ScriptedResponse::json("{}"));
    g.server.addResponse("GET", "/api/tags", ScriptedResponse::json(R"({"models":[]})", 204));
    g.server.addResponse("POST", "/api/generate", ScriptedResponse::json(R"({"error":"nope"})", 404));
    EXPECT_EQ(
        QCoro::waitFor(OllamaNativeClient::residentModels(g.server.baseUrl(), 1.5, g.http)), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(OllamaNativeClient::modelDiskSize(g.server.baseUrl(), "m", 1.5, g.http)),
        std::nullopt);
    EXPECT_FALSE(QCoro::waitFor(OllamaNativeClient::unloadModel(g.server.baseUrl(), "m", 4, g.http)));
}

TEST(OllamaNativeClient, StreamReResolvesAMissingModelOnceBeforeText)
{
    Fixture f;
    f.server.addResponse(
        "GET", "/api/tags", ScriptedResponse::json(R"({"models":[{"name":"gemma3:4b-it"}]})"));
    // The first chat request gets a 404 that names the model, and the tag list then offers
    // "gemma3:4b-it", whose tag extends the requested one. Switching names is still possible at
    // this point because no text has reached the caller. The streamed line with the text has no
    // "done" key, which is taken as not finished.
    f.server.setHandler("POST", "/api/chat", [](const RecordedRequest& request) {
        const QString model = QJsonDocument::fromJson(request.body).object().value("model").toString();
        if (model == QLatin1String("gemma3:4b-it"))
            return ScriptedResponse::stream({ R"({"message":{"content":"ok"}})"
                                              "\n",
                                                R"({"done":true})"
                                                "\n" },
                std::chrono::milliseconds(5));
        return ScriptedResponse::json(
            R"({"error":"model \"gemma3:4b\" not found, try pulling it first"})", 404);
    });
    OllamaNativeClient client = f.client();
    QStringList deltas;
    const LLMResult result = QCoro::waitFor(client.completeStream(
        userSays("x"), optionsFor("gemma3:4b"), [&](const QString& t) { deltas.append(t); }));
    ASSERT_TRUE(result.has_value());
    // The refused first request leaves no trace in the deltas; the caller sees just the text of
    // the second.
    EXPECT_EQ(deltas, QStringList({ "ok" }));
    EXPECT_EQ(sentModels(f.server), QStringList({ "gemma3:4b", "gemma3:4b-it" }));
}
