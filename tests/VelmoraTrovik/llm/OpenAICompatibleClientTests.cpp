/*
 * Runs the client's calls against small servers on the loopback interface and compares the whole
 * outcome: the text or error returned, the requests that reached the server, the waits between
 * attempts and, for huge answers, how much memory the process gained. The first tests call static
 * helpers for the address, the body and the error text, and need no server. The others script a
 * server, build an HttpClient and a client on top of it, drive one coroutine to its end and then
 * look at what the server recorded. Two clocks are in play: the one given to the client governs
 * the waits between attempts, the one given to HttpClient governs the idle limit. A test fakes the
 * one it wants to move by hand and leaves the other on system time, because the sockets are real.
 */
#include "ProviderTestSupport.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/LLMHttpSupport.h"
#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/MainThreadWatch.h"
#include "support/RawAnswerServer.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTimer>
#include <QJsonObject>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// The content goes into the JSON text as it stands, without escaping, so a caller may pass only
// text with no quotes, backslashes or control characters. Both placeholders are filled in one
// pass, so a "%2" inside the content would stay as it is.
QByteArray chatAnswer(const QString& content, const char* finish = "stop")
{
    return QStringLiteral(
        R"({"choices":[{"message":{"role":"assistant","content":"%1"},"finish_reason":"%2"}]})")
        .arg(content, QLatin1String(finish))
        .toUtf8();
}

// A body that does not parse gives an empty object, so a check for a key in it fails rather than
// crashes.
QJsonObject sentBody(const RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

TEST(OpenAICompatibleClient, ChatCompletionsURLKeepsTheBaseAndAddsThePathOnce)
{
    // Trailing slashes are dropped before the path is added, and a base that already ends in the
    // path does not get it twice: ".../chat/completions//" only loses its slashes. The path goes
    // in front of a query, so "/v1?tenant=a" keeps "?tenant=a" at the end. Nothing adds a "/v1"
    // that the base lacks.
    const std::vector<std::pair<QString, QString>> table {
        { "https://api.example.com/v1", "https://api.example.com/v1/chat/completions" },
        { "https://api.example.com/v1/", "https://api.example.com/v1/chat/completions" },
        { "https://api.example.com", "https://api.example.com/chat/completions" },
        { "https://api.example.com/", "https://api.example.com/chat/completions" },
        { "https://api.example.com/v1/chat/completions//", "https://api.example.com/v1/chat/completions" },
        { "https://api.example.com/v1?tenant=a", "https://api.example.com/v1/chat/completions?tenant=a" },
        { "http://127.0.0.1:8080/openai/v1", "http://127.0.0.1:8080/openai/v1/chat/completions" },
    };
    for (const auto& [base, expected] : table) {
        EXPECT_EQ(
            OpenAICompatibleClient::chatCompletionsURL(QUrl(base, QUrl::TolerantMode)).toString(), expected)
            << base.toStdString();
    }
}

TEST(OpenAICompatibleClient, BodyFollowsTheClientKindAndTheHost)
{
    LLMCompletionOptions options = optionsFor(QStringLiteral("m"));
    // No row below lists a key for stop sequences, and the key lists are compared exactly, so a
    // body that began to send them would fail every row.
    options.stopSequences = { QStringLiteral("END") };
    // The host reaches the body only through the two static helpers that pick the limit's key and
    // the thinking switch. The two flags are set apart from it, so a row can combine any host with
    // either flag.
    struct Case {
        QString host;
        bool conservative;
        bool preserveReasoning;
        // Must be in alphabetical order, because QJsonObject::keys() returns its keys sorted and
        // the lists are compared in order.
        QStringList keys;
    };
    // The first and fourth rows share a host and differ only in the conservative flag, which is
    // what leaves the temperature out. The second row writes its host in mixed case and still gets
    // max_completion_tokens, and there keeping the provider's reasoning removes the thinking entry
    // that the host would otherwise bring.
    const std::vector<Case> cases {
        { "api.moonshot.cn", true, false, { "max_completion_tokens", "messages", "model", "thinking" } },
        { "API.Kimi.com", true, true, { "max_completion_tokens", "messages", "model" } },
        { "api.example.com", true, false, { "max_tokens", "messages", "model" } },
        { "api.moonshot.cn", false, false, { "max_tokens", "messages", "model", "temperature", "thinking" } },
        { "127.0.0.1", false, false, { "max_tokens", "messages", "model", "temperature" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        const QUrl base(QStringLiteral("https://%1/v1").arg(c.host));
        // The options object is shared by the rows, so this is set on each pass, or one row's
        // choice would carry over to the next.
        options.preserveProviderReasoning = c.preserveReasoning;
        const QJsonObject body = OpenAICompatibleClient::requestBody(userSays(QStringLiteral("hi")), options,
            c.conservative, OpenAICompatibleClient::completionLimitKey(base),
            OpenAICompatibleClient::shouldDisableThinking(base));
        EXPECT_EQ(body.keys(), c.keys);
        // Whether the entry is there at all is settled by the key comparison above; this checks
        // only the value it carries.
        if (body.contains(QStringLiteral("thinking"))) {
            EXPECT_EQ(
                body.value(QStringLiteral("thinking")).toObject().value(QStringLiteral("type")), "disabled");
        }
    }
}

TEST(OpenAICompatibleClient, ErrorTextsAreFoundTrimmedMaskedAndCut)
{
    // The plus sign, slash and equals signs matter: a masking step that took the key for a regular
    // expression would read "e+" as a repeat and miss the literal text.
    const QString key = QStringLiteral("sk-live+secret/42==");
    struct Case {
        QByteArray body;
        std::optional<QString> message;
    };
    // The rows fix the order of the search. An "error" entry is taken before the root's own
    // fields, and a blank message in it ends the search with nothing, even when the root has a
    // message. In a list of errors the first entry wins, even if it has only a detail. A JSON
    // object with no known field gives nothing, while a body that is not an object is used as
    // text. Masking keeps the case of a prefix but writes its separator as a hyphen:
    // "token_abcdefgh1234" becomes "token-[REDACTED]". Text past 500 characters is cut.
    const std::vector<Case> cases {
        { R"({"error":{"message":"  bad key sk-live+secret/42== given "}})", "bad key [REDACTED] given" },
        { R"({"error":{"detail":"detail text"}})", "detail text" },
        { R"({"error":"plain"})", "plain" },
        { R"({"message":"root message","detail":"later"})", "root message" },
        { R"({"error_description":"oauth"})", "oauth" },
        { R"({"errors":[{"detail":"first"},{"message":"second"}]})", "first" },
        { R"({"error":{"message":"   "},"message":"never reached"})", std::nullopt },
        { R"({"status":503})", std::nullopt },
        { "[1,2]", "[1,2]" },
        { "<html>Bad Gateway</html>\n", "<html>Bad Gateway</html>" },
        { "Authorization: Bearer abcdefgh12345 and api_key=xyz123; cookie = c1,",
            "Authorization: [REDACTED] [REDACTED] and api_key=[REDACTED]; cookie = [REDACTED]," },
        { "use token_abcdefgh1234 or SK-ABCDEFGH1234 or Bearer abcdefghijk",
            "use token-[REDACTED] or SK-[REDACTED] or Bearer [REDACTED]" },
        { QByteArray(600, 'x'), QString(500, u'x') },
        { "", std::nullopt },
        // A credential right after a Chinese word, and one with a no-break space in it.
        { "密钥sk-abcdefghijkl无效，认证Bearer abcdefghijk失败",
            "密钥sk-[REDACTED]无效，认证Bearer [REDACTED]失败" },
        { "api_key=abc\u00a0defghi", "api_key=[REDACTED]" },
    };
    for (const Case& c : cases) {
        // Only the start of the body goes into the trace, which keeps a failure in the 600-byte
        // row readable.
        SCOPED_TRACE(c.body.left(80).toStdString());
        EXPECT_EQ(OpenAICompatibleClient::providerErrorMessage(c.body, key), c.message);
    }
    // A blank key masks nothing by key.
    EXPECT_EQ(OpenAICompatibleClient::sanitizedProviderErrorMessage(
                  QStringLiteral("abc   def"), QStringLiteral("   ")),
        QStringLiteral("abc   def"));
}

TEST(OpenAICompatibleClient, RetriesOnlyTransientStatusesWithoutAMessage)
{
    struct Case {
        const char* name;
        // The answers are given out in order, and a row may list fewer than it expects requests:
        // "429 on every attempt" has one entry for three requests.
        std::vector<ScriptedResponse> answers;
        // Counts the attempts after the first. Left unset it allows two, as the rows with three
        // requests show; 1 gives two requests, and a negative value gives one request and no
        // retry.
        std::optional<int> retryLimit;
        int requests;
        // One entry for each pause between two requests, so it is one shorter than the number of
        // requests. Without a usable Retry-After the pause doubles from 500 to 1000 ms.
        std::vector<int> waitsMs;
        std::optional<StructureError> error;
    };
    const auto empty = [](int status) { return ScriptedResponse::text("", status); };
    // Status and body decide together. A 429 or 503 is retried while the body gives no message to
    // show; once there is one, as in "slow down", it is returned at once and takes the place of
    // the bare status. A 500 or an unretried 502 comes back as its status. Retry-After is in
    // seconds, so "2" gives 2000 ms before both retries, "45" exceeds the 30 s time-out and ends
    // the call with no wait, and "soon" falls back to the usual 500 ms.
    const std::vector<Case> cases {
        { "429 twice then an answer", { empty(429), empty(429), ScriptedResponse::json(chatAnswer("ok")) },
            std::nullopt, 3, { 500, 1000 }, std::nullopt },
        { "429 on every attempt", { empty(429) }, std::nullopt, 3, { 500, 1000 }, StructureError::http(429) },
        { "503 with a message-less JSON body", { ScriptedResponse::json(R"({"status":503})", 503) }, 1, 2,
            { 500 }, StructureError::http(503) },
        { "429 with a provider message",
            { ScriptedResponse::json(R"({"error":{"message":"slow down"}})", 429) }, std::nullopt, 1, {},
            StructureError::providerUnavailable(QStringLiteral("slow down")) },
        { "500", { empty(500) }, std::nullopt, 1, {}, StructureError::http(500) },
        { "no retries", { empty(502) }, -1, 1, {}, StructureError::http(502) },
        // The server's pause is kept, within the call's 30 s time-out.
        { "429 asking for 20 s",
            { empty(429).withHeader("Retry-After", "20"), ScriptedResponse::json(chatAnswer("ok")) },
            std::nullopt, 2, { 20000 }, std::nullopt },
        { "503 asking for 2 s, twice", { empty(503).withHeader("Retry-After", "2") }, std::nullopt, 3,
            { 2000, 2000 }, StructureError::http(503) },
        { "429 asking for more than the time-out", { empty(429).withHeader("Retry-After", "45") },
            std::nullopt, 1, {}, StructureError::http(429) },
        { "a Retry-After that is no number",
            { empty(429).withHeader("Retry-After", "soon"), ScriptedResponse::json(chatAnswer("ok")) },
            std::nullopt, 2, { 500 }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each row starts the request count at zero and keeps answers left over
        // from one row out of the next.
        LoopbackHttpServer server;
        for (const auto& answer : c.answers)
            server.addResponse("POST", QStringLiteral("/v1/chat/completions"), answer);
        // The client's pauses run on this clock, so the 20 s row does not take 20 s of real time.
        // HttpClient stays on system time, since the requests cross real sockets.
        FakeClock clock;
        HttpClient http { Clock::system() };
        OpenAICompatibleClient client(QStringLiteral("local-http"), server.url(QStringLiteral("/v1")),
            std::nullopt, false, http, clock);
        LLMCompletionOptions options = optionsFor(QStringLiteral("m"));
        options.transientRetryLimit = c.retryLimit;
        std::vector<int> waits;
        // The call has to be driven rather than just awaited: a pause on the fake clock ends only
        // when something moves that clock. The driver also notes the length of each pause for the
        // comparison below.
        const LLMResult result
            = driveCall(client.complete(userSays(QStringLiteral("hi")), options), clock, &waits);
        EXPECT_EQ(server.requestCount(), c.requests);
        EXPECT_EQ(waits, c.waitsMs);
        if (c.error) {
            // An ASSERT leaves the whole test, not just this row, so the rows after it do not run.
            // It is needed because the error may be read only when there is no value.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->text, QStringLiteral("ok"));
        }
    }
}

TEST(OpenAICompatibleClient, AnswersAndFailuresOfOneAttempt)
{
    struct Case {
        const char* name;
        ScriptedResponse answer;
        // The whole result is compared, so a success must match in its text, finish reason and
        // metrics, not in its text alone.
        LLMResult expected;
    };
    const QString key = QStringLiteral("sk-abcdef123456");
    // An answer with no choice, or a choice with no message, is malformed. An empty content next
    // to a filled reasoning_content is told apart from these as thinkingOnly. A "length" finish is
    // still a success: the cut text is returned and the finish reason tells the caller that it was
    // cut.
    const std::vector<Case> cases {
        { "401 quoting the key",
            ScriptedResponse::json(
                R"({"error":{"message":"Incorrect API key provided: sk-abcdef123456"}})", 401),
            std::unexpected(StructureError::providerUnavailable(
                QStringLiteral("Incorrect API key provided: [REDACTED]"))) },
        { "empty choices", ScriptedResponse::json(R"({"choices":[]})"),
            std::unexpected(StructureError::of(StructureError::Kind::malformedResponse)) },
        { "choice without message", ScriptedResponse::json(R"({"choices":[{"finish_reason":"stop"}]})"),
            std::unexpected(StructureError::of(StructureError::Kind::malformedResponse)) },
        { "reasoning only",
            ScriptedResponse::json(R"({"choices":[{"message":{"content":"","reasoning_content":"why"}}]})"),
            std::unexpected(StructureError::of(StructureError::Kind::thinkingOnly)) },
        { "length", ScriptedResponse::json(chatAnswer("cut", "length")),
            LLMCompletion { "cut", LLMFinishReason::fromRawValue(QStringLiteral("length")),
                unreported("provider-did-not-report-native-timings") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.addResponse("POST", QStringLiteral("/v1/chat/completions"), c.answer);
        HttpClient http { Clock::system() };
        // The key is handed over with spaces before it and a newline after it. The header checked
        // below must carry it trimmed, as a newline inside a header value would end the header
        // line early.
        OpenAICompatibleClient client(QStringLiteral("cloud-openai-compatible"),
            server.url(QStringLiteral("/v1")), QStringLiteral("  ") + key + QStringLiteral("\n"), true, http,
            Clock::system());
        const LLMResult result
            = QCoro::waitFor(client.complete(userSays(QStringLiteral("hi")), optionsFor("m")));
        EXPECT_EQ(result, c.expected);
        // Shows that none of these answers is retried, and guards the front() below, which must
        // not be called on an empty list.
        ASSERT_EQ(server.requestCount(), 1);
        EXPECT_EQ(server.requests().front().header("Authorization"), "Bearer " + key.toUtf8());
    }
}

// A provider's answer is held only up to its bound, and its error body only
// as far as the message: an oversized answer is a clear error, an endless
// error body a message cut to its length, neither held whole.
TEST(OpenAICompatibleClient, AnOversizedAnswerOrErrorIsNeverHeldWhole)
{
    // QByteArray shares its data between copies, so the 256 chunks made from this piece refer to
    // one MiB. The server lives in the same process, and real copies would show up in the growth
    // measured below.
    const QByteArray piece(1024 * 1024, 'x');
    const auto endless = [&](int status, QByteArray before, qint64 pieces) {
        ScriptedResponse response;
        response.status = status;
        // With no declared length the client cannot refuse the answer from its header and has to
        // count what it reads.
        response.framing = BodyFraming::CloseDelimited;
        response.chunks.push_back({ before, 0ms });
        for (qint64 i = 0; i < pieces; ++i)
            response.chunks.push_back({ piece, 0ms });
        return response;
    };
    struct Case {
        const char* name;
        ScriptedResponse answer;
        LLMResult expected;
    };
    // Each answer offers 256 MiB, 16 times the bound named in the error text. The first stops
    // inside an unfinished JSON string, so the size error must come before any complaint about the
    // JSON. In the second, "quota: " takes 7 of the 500 characters kept, which leaves 493 for the
    // filler.
    const Case cases[] = {
        { "a completion past the bound",
            endless(200, R"({"choices":[{"message":{"role":"assistant","content":")", 256),
            std::unexpected(StructureError::underlying(QStringLiteral("The answer is larger than 16 MiB"))) },
        { "an endless error body", endless(500, "quota: ", 256),
            std::unexpected(
                StructureError::providerUnavailable(QStringLiteral("quota: ") + QString(500 - 7, u'x'))) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.addResponse("POST", QStringLiteral("/v1/chat/completions"), c.answer);
        HttpClient http { Clock::system() };
        OpenAICompatibleClient client(QStringLiteral("cloud-openai-compatible"),
            server.url(QStringLiteral("/v1")), QStringLiteral("sk-abcdef123456"), true, http,
            Clock::system());
        MainThreadWatch watch;
        const LLMResult result
            = QCoro::waitFor(client.complete(userSays(QStringLiteral("hi")), optionsFor("m")));
        EXPECT_EQ(result, c.expected);
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer build keeps what is freed in a quarantine of its own,
        // so there the resident size says nothing of what the client holds.
        EXPECT_LE(watch.residentGrowth(), HttpClient::kAnswerLimit + 64 * 1024 * 1024);
#endif
    }

    // Just under the bound, a whole answer is read and parsed away from
    // the thread: the body, the document and the text are never all held at
    // once. The server holds a piece of it only.
    constexpr qint64 kWhole = 15 * 1024 * 1024;
    // The length counts the filler between the two JSON parts, so the body is a few bytes over 15
    // MiB and still under the bound. The text must come back with exactly that many characters.
    const auto server = wholeJsonAnswer(R"({"choices":[{"message":{"role":"assistant","content":")", kWhole,
        R"("},"finish_reason":"stop"}]})");
    HttpClient http { Clock::system() };
    OpenAICompatibleClient client(QStringLiteral("local-http"), server->url(QStringLiteral("")), std::nullopt,
        false, http, Clock::system());
    MainThreadWatch watch;
    const LLMResult result = QCoro::waitFor(client.complete(userSays(QStringLiteral("hi")), optionsFor("m")));
    // Read before the checks, so that what they allocate does not count.
    const qint64 growth = watch.residentGrowth();
    RecordProperty("resident MiB, a whole answer of 15 MiB", int(growth / (1024 * 1024)));
    // The streamed part is evaluated only when the check fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(result.has_value()) << result.error().text.toStdString();
    EXPECT_EQ(result->text.size(), kWhole);
    EXPECT_EQ(result->finishReason, LLMFinishReason::fromRawValue(QStringLiteral("stop")));
#if !defined(__SANITIZE_ADDRESS__)
    // The text alone takes 30 MiB, at two bytes a character. With a 16 MiB answer limit the
    // ceiling is 80 MiB.
    EXPECT_LE(growth, HttpClient::kAnswerLimit + 64 * 1024 * 1024);
#endif
}

// A streamed answer is held to the same bound as a whole one, however small
// its deltas and however fast they come: past 16 MiB of text it ends with
// the whole answer's error, the process holds little more than the text, and
// the thread keeps turning while the deltas are parsed.
TEST(OpenAICompatibleClient, AStreamedAnswerPastTheBoundIsRefused)
{
    // Sets the number of text characters in one event, from which the expected count of deltas is
    // worked out further down.
    constexpr qsizetype kDelta = 4000;
    // The blank line at the end closes the event; without it the deltas would run together into
    // one event. The JSON around the text adds 46 bytes, so each event is 4046 bytes long.
    const QByteArray event = "data: " + QByteArray(R"({"choices":[{"delta":{"content":")")
        + QByteArray(kDelta, 'x') + R"("}}]})" + "\n\n";
    struct Case {
        const char* name;
        ScriptedResponse answer;
    };
    // One sender does not stop by itself, the other ends after 66345 events (256 MiB divided by
    // 4046, rounded down). Both go far beyond the bound, so the client has to end the call either
    // way.
    const Case cases[] = {
        { "endless deltas",
            ScriptedResponse::endless({}, event, 200, BodyFraming::Chunked, "text/event-stream") },
        { "256 MiB of deltas",
            ScriptedResponse::repeated(
                {}, event, 256 * 1024 * 1024 / event.size(), BodyFraming::Chunked, "text/event-stream") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.addResponse("POST", QStringLiteral("/chat/completions"), c.answer);
        HttpClient http { Clock::system() };
        OpenAICompatibleClient client(
            QStringLiteral("local-http"), server.baseUrl(), std::nullopt, false, http, Clock::system());
        qint64 deltas = 0;
        qint64 activity = 0;
        // Only counts, and keeps no copy of the text it is given, as a copy held here would be
        // charged to the client in the memory check.
        const LLMDeltaCallback onDelta = [&](const QString&) { ++deltas; };
        const LLMActivityCallback onActivity = [&] { ++activity; };
        MainThreadWatch watch;
        auto call
            = client.completeStream(userSays(QStringLiteral("hi")), optionsFor("m"), onDelta, onActivity);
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
        // Once for the head and once for each part the network handed over,
        // never once a byte: a call a byte would make thousands for each
        // delta.
        EXPECT_LT(activity, (deltas + 1) * 100);
    }
}

// A header line or a chunk's size line past its bound, whole or streamed,
// ends the call with the line's error at once, not at the idle limit with
// nothing said.
TEST(OpenAICompatibleClient, AFramingLinePastItsBoundEndsTheCall)
{
    // Holds no line break, so a line made of such pieces does not end. The 1 MiB bound is reached
    // after about 16 of them.
    const QByteArray run(64 * 1024, 'a');
    struct Case {
        const char* name;
        QByteArray prefix;
        QByteArray piece;
    };
    // In the first row the header section is still open, so the long line belongs to the head. In
    // the second the head is complete and the digits stand where a chunk's size is due. The digit
    // 1 is valid there, so no single character is at fault and only the length of the line can end
    // the call.
    const Case cases[] = {
        { "a header line", "HTTP/1.1 200 OK\r\nX-Long: ", run },
        { "a chunk's size line",
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n",
            QByteArray(64 * 1024, '1') },
    };
    const LLMResult tooLong = std::unexpected(
        StructureError::underlying(QStringLiteral("A line of the answer is longer than 1 MiB")));
    for (const Case& c : cases) {
        // Both ways of calling must report the same error, so one expected result serves for both.
        for (const bool streamed : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (streamed ? ", streamed" : ", whole"));
            // 4096 pieces of 64 KiB make 256 MiB, so a client that kept the line whole would far
            // exceed the memory ceiling below.
            test::RawAnswerServer server(c.prefix, c.piece, 256 * 16);
            HttpClient http { Clock::system() };
            OpenAICompatibleClient client(QStringLiteral("local-http"), server.url(QStringLiteral("")),
                std::nullopt, false, http, Clock::system());
            MainThreadWatch watch;
            auto call = streamed ? client.completeStream(
                            userSays(QStringLiteral("hi")), optionsFor("m"), [](const QString&) {}, [] {})
                                 : client.complete(userSays(QStringLiteral("hi")), optionsFor("m"));
            const LLMResult result = QCoro::waitFor(std::move(call));
            EXPECT_EQ(result, tooLong);
#if !defined(__SANITIZE_ADDRESS__)
            EXPECT_LE(watch.residentGrowth(), HttpClient::kAnswerLimit + 64 * 1024 * 1024);
#endif
        }
    }
}

// An answer that makes no progress ends, whatever keeps its connection
// busy: framing that carries no body, and on a local server's stream empty
// deltas and comments. The whole answer ends at its idle limit (shortened
// here through the call's time-out) or its bound; the stream at its idle
// limit on the HTTP client's clock, which moves a second at a time only once
// more of the answer came in, and within a second of the limit.
TEST(OpenAICompatibleClient, AnAnswerThatMakesNoProgressEnds)
{
    // Ends without the blank line that closes a header section, unlike the stream head below, so
    // what is put after it still belongs to the headers until a blank line comes.
    const QByteArray head
        = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n";
    std::vector<NoProgressAnswer> answers = noProgressAnswers(head);
    // Declares neither a length nor chunks, so the body runs until the connection closes and every
    // byte after the head belongs to it.
    const QByteArray stream = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";
    // Kept out of the first loop: to a call that reads the answer whole, these bytes are ordinary
    // body data and count as progress. Only the stream's reader can tell that they carry no text.
    const std::vector<NoProgressAnswer> streamOnly {
        { "empty deltas", stream, "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n\n", 10ms, false },
        { "comments", stream, ": keep-alive\n\n", 10ms, false },
    };
    const LLMResult tooLarge = std::unexpected(llmhttp::streamedAnswerTooLarge());
    const LLMResult timedOut = std::unexpected(StructureError::of(StructureError::Kind::inferenceTimeout));

    for (const NoProgressAnswer& c : answers) {
        SCOPED_TRACE(std::string(c.name) + ", whole");
        RawAnswerServer server(c.prefix, c.piece, std::nullopt, c.pace);
        // System time here, so the two seconds set below really pass, while the streamed loop
        // fakes this clock because its limit is 300 s.
        HttpClient http { Clock::system() };
        OpenAICompatibleClient client(QStringLiteral("local-http"), server.url(QStringLiteral("")),
            std::nullopt, false, http, Clock::system());
        LLMCompletionOptions options = optionsFor("m");
        options.timeout = 2;
        // With no retries, the time measured belongs to a single attempt.
        options.transientRetryLimit = 0;
        CancellationToken never;
        // A way out for a call that does not end: the cancelled call gives another result and
        // fails the check instead of blocking the run. The timer holds its own copy of the token,
        // so it may fire after this pass is over, when no call listens to it any more.
        QTimer::singleShot(30s, [never] { never.cancel(); });
        QElapsedTimer elapsed;
        elapsed.start();
        const LLMResult result
            = QCoro::waitFor(client.complete(userSays(QStringLiteral("hi")), options, never));
        // Framing that piles up ends at the size bound, framing that stays small ends at the idle
        // limit; the entry itself says which of the two applies.
        EXPECT_EQ(result, c.endsAtTheBound ? tooLarge : timedOut);
        RecordProperty(std::string("ms to end, whole: ") + c.name, int(elapsed.elapsed()));
        // The idle limit and a second; the slack beyond is for a loaded machine only.
        EXPECT_LT(elapsed.elapsed(), 2000 + 1000 + 5000);
    }

    // Added only now, after the loop over whole answers has run.
    answers.insert(answers.end(), streamOnly.begin(), streamOnly.end());
    for (const NoProgressAnswer& c : answers) {
        SCOPED_TRACE(std::string(c.name) + ", streamed");
        RawAnswerServer server(c.prefix, c.piece, std::nullopt, c.pace);
        FakeClock clock;
        // The fake clock goes to HttpClient this time and not to the client, because the stream's
        // idle limit is measured there. With retries off, the client's own clock has nothing to
        // wait for.
        HttpClient http { clock };
        OpenAICompatibleClient client(QStringLiteral("local-http"), server.url(QStringLiteral("")),
            std::nullopt, false, http, Clock::system());
        LLMCompletionOptions options = optionsFor("m");
        options.transientRetryLimit = 0;
        qint64 activity = 0;
        CancellationToken never;
        auto call = client.completeStream(
            userSays(QStringLiteral("hi")), options, [](const QString&) {}, [&] { ++activity; }, never);
        // The stream's idle limit is 300 seconds at the least.
        // The clock starts once the head came (the first activity); framing
        // alone never reaches the reader, so after it a few milliseconds do.
        qint64 seen = 0;
        QElapsedTimer since;
        since.start();
        // The last argument is asked whether the clock may move on. The 330 s given is more than
        // the 300 s limit, so a stream that ends on time does so before the drive gives up.
        const StalledEnd end = driveStalledCall(std::move(call), clock, 300s + 30s, never, [&] {
            // Says no until the head has come, since time that passed before it would count
            // against the connection and not the stream. After that, new activity allows a step at
            // once, and silence allows one after 10 ms of real time. The 300 steps of a silent
            // stream thus take about 3 s.
            if (activity == 0 || (activity == seen && since.elapsed() < 10))
                return false;
            // Remembers what this step was granted for, so that one piece of activity pays for one
            // step only.
            seen = activity;
            since.restart();
            return true;
        });
        EXPECT_EQ(end.result, c.endsAtTheBound ? tooLarge : timedOut);
        RecordProperty(std::string("clock s to end, streamed: ") + c.name,
            int(std::chrono::duration_cast<std::chrono::seconds>(end.took).count()));
        // An answer that ends at its size has no fixed time, as that depends on how fast the
        // pieces arrive, so only the idle limit is checked against the clock.
        if (!c.endsAtTheBound) {
            // An earlier end would mean that the limit is shorter than 300 s or that time was
            // counted twice. A later one than the next line allows would mean that empty traffic
            // had put the limit off.
            EXPECT_GE(end.took, 300s);
            EXPECT_LE(end.took, 301s);
        }
    }
}

TEST(OpenAICompatibleClient, ARedirectToAnotherHostNeverCarriesTheKey)
{
    LoopbackHttpServer elsewhere;
    // Takes any method, so a redirect followed with a GET would be counted too. The answer is a
    // valid completion, so following the redirect would turn the call into a success and fail the
    // check below.
    elsewhere.addResponse("*", QStringLiteral("/steal"), ScriptedResponse::json(chatAnswer("stolen")));
    LoopbackHttpServer cloud;
    cloud.addResponse("POST", QStringLiteral("/v1/chat/completions"),
        ScriptedResponse::text("", 307).withHeader(
            "Location", elsewhere.url(QStringLiteral("/steal")).toEncoded()));
    HttpClient http { Clock::system() };
    OpenAICompatibleClient client(QStringLiteral("cloud-openai-compatible"), cloud.url(QStringLiteral("/v1")),
        QStringLiteral("sk-abcdef123456"), true, http, Clock::system());
    const LLMResult result = QCoro::waitFor(client.complete(userSays(QStringLiteral("hi")), optionsFor("m")));
    ASSERT_FALSE(result.has_value());
    // A 307 asks for the same method and body to be sent again, so following it would pass on the
    // prompt as well as the header. The client reports the status as an ordinary error instead.
    EXPECT_EQ(result.error(), StructureError::http(307));
    // Gives a late request the time to arrive; a count read at once could be zero only because the
    // request was still on its way.
    expectNothingWithin(100);
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST(OpenAICompatibleClient, StreamsCumulativeTextAndNeverRetriesAfterIt)
{
    struct Case {
        const char* name;
        std::vector<ScriptedResponse> answers;
        // Each entry is the whole text so far and not just the new part, which is why "A" is
        // followed by "AB".
        QStringList deltas;
        int requests;
        LLMResult expected;
        bool deltasDependOnSplit = false; // an error in the same chunk ends the attempt before its text
    };
    // The 5 ms between events lets them tend to arrive in separate reads, though the network may
    // still join them.
    const auto events
        = [](std::vector<QByteArray> payloads) { return ScriptedResponse::serverSentEvents(payloads, 5ms); };
    const QByteArray a = R"({"choices":[{"delta":{"content":"A"}}]})";
    const QByteArray b = R"({"choices":[{"delta":{"content":"B"}}]})";
    const QByteArray stop = R"({"choices":[{"delta":{},"finish_reason":"stop"}]})";
    const LLMProviderMetrics noTimings = unreported("provider-did-not-report-native-timings");
    // Either a finish reason or [DONE] is enough to end a stream properly. [DONE] alone is a
    // success with empty text, while text with neither of them is an error, even though its deltas
    // were already handed out. The 503 may be retried because nothing had reached the caller yet;
    // the error event after "A" may not, as a second attempt would start the text again.
    const std::vector<Case> cases {
        { "deltas, finish reason, done", { events({ a, b, stop, "[DONE]" }) }, { "A", "AB" }, 1,
            LLMCompletion { "AB", LLMFinishReason::fromRawValue(QStringLiteral("stop")), noTimings } },
        { "finish reason without done", { events({ a, stop }) }, { "A" }, 1,
            LLMCompletion { "A", LLMFinishReason::fromRawValue(QStringLiteral("stop")), noTimings } },
        { "only done", { events({ "[DONE]" }) }, {}, 1, LLMCompletion { "", {}, noTimings } },
        { "no end marker", { events({ a, b }) }, { "A", "AB" }, 1,
            std::unexpected(StructureError::underlying(QStringLiteral("流式响应中断（未收到结束标记）"))) },
        { "503 before any text is retried", { ScriptedResponse::text("", 503), events({ a, "[DONE]" }) },
            { "A" }, 2, LLMCompletion { "A", {}, noTimings } },
        { "an error event after text", { events({ a, R"({"error":{"message":"overloaded"}})" }) }, { "A" }, 1,
            std::unexpected(StructureError::providerUnavailable(QStringLiteral("overloaded"))), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        for (const auto& answer : c.answers)
            server.addResponse("POST", QStringLiteral("/chat/completions"), answer);
        // Only the 503 row waits on this clock; there the driver moves it past the pause before
        // the second attempt.
        FakeClock clock;
        HttpClient http { Clock::system() };
        OpenAICompatibleClient client(
            QStringLiteral("local-http"), server.baseUrl(), std::nullopt, false, http, clock);
        QStringList deltas;
        int activity = 0;
        const LLMResult result
            = driveCall(client.completeStream(
                            userSays(QStringLiteral("hi")), optionsFor("m"),
                            [&](const QString& text) { deltas.append(text); }, [&] { ++activity; }),
                clock);
        EXPECT_EQ(result, c.expected);
        // When the error shares a read with the text, no delta at all is accepted, but deltas that
        // did arrive must still be the expected ones.
        if (!c.deltasDependOnSplit || !deltas.isEmpty()) {
            EXPECT_EQ(deltas, c.deltas);
        }
        EXPECT_EQ(server.requestCount(), c.requests);
        // Holds for the row with no delta too: activity reports that the server is sending, not
        // that there is text.
        EXPECT_GT(activity, 0);
        // Takes the last request, so in the 503 row it is the retry that must still ask for a
        // stream.
        const RecordedRequest sent = server.requests().back();
        EXPECT_EQ(sent.header("Accept"), "text/event-stream");
        EXPECT_TRUE(sentBody(sent).value(QStringLiteral("stream")).toBool());
    }
}

TEST(OpenAICompatibleClient, AStreamCutInMidEventAfterTextIsALostConnection)
{
    // However the body is framed: the text stays delivered, nothing is retried.
    const QByteArray a = R"({"choices":[{"delta":{"content":"A"}}]})";
    const QByteArray b = R"({"choices":[{"delta":{"content":"B"}}]})";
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
        // The script is a complete stream with its end marker, so only the cut can make the call
        // fail.
        ScriptedResponse cut = ScriptedResponse::serverSentEvents({ a, b, "[DONE]" }, 5ms);
        cut.framing = framing;
        // Inside the second event's JSON.
        cut = cut.closingAfterBodyBytes(QByteArray("data: " + a + "\n\n").size() + 9);
        LoopbackHttpServer server;
        server.addResponse("POST", QStringLiteral("/chat/completions"), cut);
        FakeClock clock;
        HttpClient http { Clock::system() };
        OpenAICompatibleClient client(
            QStringLiteral("local-http"), server.baseUrl(), std::nullopt, false, http, clock);
        QStringList deltas;
        const LLMResult result
            = driveCall(client.completeStream(userSays(QStringLiteral("hi")), optionsFor("m"),
                            [&](const QString& text) { deltas.append(text); }),
                clock);
        ASSERT_FALSE(result.has_value());
        // Only the kind is compared, so the wording may differ between the framings.
        EXPECT_EQ(result.error().kind, StructureError::Kind::underlying);
        // The half-received event must add nothing: neither "AB" nor a second "A" from a new
        // attempt may show up.
        EXPECT_EQ(deltas, QStringList({ "A" }));
        EXPECT_EQ(server.requestCount(), 1);
    }
}

TEST(OpenAICompatibleClient, TransportFailuresAreNotRetried)
{
    struct Case {
        const char* name;
        ScriptedResponse answer;
        StructureError::Kind kind;
    };
    // The first answer is held back for 30 s against a time-out of 0.3 s, so the call ends long
    // before it is sent. The second stops after ten bytes, just past the name "choices", when the
    // status and headers have already arrived as a success.
    const std::vector<Case> cases {
        { "no answer within the time-out",
            ScriptedResponse::json(chatAnswer("late")).withDelayBeforeHeaders(30s),
            StructureError::Kind::inferenceTimeout },
        { "a body cut short", ScriptedResponse::json(chatAnswer("cut")).closingAfterBodyBytes(10),
            StructureError::Kind::underlying },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.addResponse("POST", QStringLiteral("/chat/completions"), c.answer);
        FakeClock clock;
        HttpClient http { Clock::system() };
        OpenAICompatibleClient client(
            QStringLiteral("local-http"), server.baseUrl(), std::nullopt, false, http, clock);
        LLMCompletionOptions options = optionsFor("m");
        // In seconds, so this is 300 ms, and it passes in real time because HttpClient runs on the
        // system clock. The retry limit is left unset, so the single request counted below comes
        // from the kind of failure and not from retries being turned off.
        options.timeout = 0.3;
        const LLMResult result = driveCall(client.complete(userSays(QStringLiteral("hi")), options), clock);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(server.requestCount(), 1);
    }
}
