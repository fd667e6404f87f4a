/*
 * Drives a scripted HTTP server over the loopback interface and checks both what a client receives
 * and what the server records. Most tests register answers for a method and path, send requests
 * through the fixture's fetch, and compare the ClientReply it returns with the script. Tests that
 * depend on exact wire bytes talk through a raw QTcpSocket and cut its input apart with readUntil.
 * A route has to be registered before the request that needs it, and answers queued on one route
 * are used up in order, so the sequence of calls within a test matters.
 */
#include "support/LoopbackHttpServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// A copy of what a QNetworkReply held, so that a test can inspect the outcome after fetch has
// deleted the reply.
struct ClientReply {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Stays 0 when the connection ends before any status line arrives, because the missing
    // attribute converts to 0.
    int status = 0;
    HttpHeaderList headers;
    std::vector<QByteArray> reads; // what each readyRead delivered
    bool finished = false;

    // Joins the reads in arrival order. The reads themselves stay separate because the streaming
    // test needs to know what came first, not only the whole.
    QByteArray body() const
    {
        QByteArray all;
        for (const auto& read : reads)
            all += read;
        return all;
    }
    // Compares names without regard to case, as HTTP does, and returns the first match. A missing
    // header gives an empty array, so it can't be told from a header with an empty value.
    QByteArray header(QByteArrayView name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

class LoopbackHttpServerTest : public ::testing::Test {
protected:
    // Keeps a proxy configured on the machine from taking the requests meant for the loopback
    // server.
    LoopbackHttpServerTest() { m_network.setProxy(QNetworkProxy::NoProxy); }

    // Sends one request and blocks in a local event loop until the reply finishes or five seconds
    // pass. The body is sent only for methods other than GET and HEAD; for those two it is
    // ignored.
    ClientReply fetch(const QByteArray& method, const QString& pathAndQuery,
        const HttpHeaderList& headers = {}, const QByteArray& body = {})
    {
        QNetworkRequest request(server.url(pathAndQuery));
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply* reply = nullptr;
        if (method == "GET")
            reply = m_network.get(request);
        else if (method == "HEAD")
            reply = m_network.head(request);
        else
            reply = m_network.sendCustomRequest(request, method, body);

        ClientReply result;
        QEventLoop loop;
        // The loop is the context object of both connections, so they end with it and the lambdas
        // can't run later on locals that are gone.
        QObject::connect(
            reply, &QNetworkReply::readyRead, &loop, [&] { result.reads.push_back(reply->readAll()); });
        // Picks up bytes that are still unread when the reply finishes, so that body() doesn't
        // lose the tail.
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
            if (reply->bytesAvailable() > 0)
                result.reads.push_back(reply->readAll());
            result.finished = true;
            loop.quit();
        });
        // Bounds the wait, so a server that never answers can't hang the test run.
        QTimer::singleShot(5s, &loop, &QEventLoop::quit);
        loop.exec();
        // The error is copied before abort(), which would replace it with OperationCanceledError
        // on a reply that is still running.
        result.error = reply->error();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        for (const auto& pair : reply->rawHeaderPairs())
            result.headers.append(pair);
        reply->abort();
        // A direct delete is fine here: loop.exec() has returned, so no signal handler of the
        // reply is still on the stack.
        delete reply;
        return result;
    }

    // GoogleTest builds a new fixture for each test, so routes and recorded requests never carry
    // over from one test to the next.
    LoopbackHttpServer server;

private:
    QNetworkAccessManager m_network;
};

TEST_F(LoopbackHttpServerTest, ScriptedJsonReplyReachesTheClient)
{
    server.addResponse("GET", "/api/tags", ScriptedResponse::json(R"({"models":[{"name":"qwen"}]})"));

    const ClientReply reply = fetch("GET", "/api/tags");

    EXPECT_TRUE(reply.finished);
    EXPECT_EQ(reply.error, QNetworkReply::NoError);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(reply.body(), R"({"models":[{"name":"qwen"}]})");
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path(), "/api/tags");
}

TEST_F(LoopbackHttpServerTest, RecordsQueryHeadersAndBodyOfEachRequest)
{
    // The route names only the path, yet it answers the request below, which adds a query.
    server.addResponse("POST", "/v1/chat/completions", ScriptedResponse::json("{}"));
    const QByteArray body = R"({"model":"m","messages":[{"role":"user","content":"你好"}]})";

    fetch("POST", "/v1/chat/completions?api-version=2&x=%20y",
        { { "Authorization", "Bearer secret" }, { "Content-Type", "application/json" } }, body);

    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    // The target is recorded as sent: %20 stays encoded, and query() hands it out undecoded too.
    EXPECT_EQ(request.target, "/v1/chat/completions?api-version=2&x=%20y");
    EXPECT_EQ(request.path(), "/v1/chat/completions");
    EXPECT_EQ(request.query(), "api-version=2&x=%20y");
    EXPECT_EQ(request.header("authorization"), "Bearer secret");
    EXPECT_EQ(request.header("AUTHORIZATION"), "Bearer secret");
    EXPECT_TRUE(request.hasHeader("content-type"));
    EXPECT_FALSE(request.hasHeader("X-Absent"));
    // header() reads as empty for an absent name, so hasHeader() is what tells absent from empty.
    EXPECT_EQ(request.header("X-Absent"), "");
    // Compares bytes, so the two Chinese characters, three UTF-8 bytes each, must arrive
    // unchanged.
    EXPECT_EQ(request.body, body);
    EXPECT_FALSE(request.chunked);
}

TEST_F(LoopbackHttpServerTest, RouteQueueAnswersInOrderThenRepeatsTheLast)
{
    // Two answers for three requests: the first fetch takes the 503, the second takes the 200, and
    // the third gets the 200 again because the last answer of a queue is not used up.
    server.addResponse("GET", "/health", ScriptedResponse::text("loading", 503));
    server.addResponse("GET", "/health", ScriptedResponse::text("ok"));

    const ClientReply first = fetch("GET", "/health");
    const ClientReply second = fetch("GET", "/health");
    const ClientReply third = fetch("GET", "/health");

    EXPECT_EQ(first.status, 503);
    EXPECT_EQ(first.body(), "loading");
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body(), "ok");
    EXPECT_EQ(third.status, 200);
    EXPECT_EQ(third.body(), "ok");
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(LoopbackHttpServerTest, MostSpecificRouteAnswersAndUnmatchedRequestsGet404)
{
    // The routes overlap on purpose. GET /models/big/b.bin fits both prefixes and the longer one
    // wins; GET /models/a fits the GET and the "*" route and the named method wins, which leaves
    // "*" to answer DELETE.
    server.addResponse("GET", "/models", ScriptedResponse::text("exact"));
    server.addResponse("GET", "/models/", ScriptedResponse::text("short prefix"), PathMatch::Prefix);
    server.addResponse("GET", "/models/big/", ScriptedResponse::text("long prefix"), PathMatch::Prefix);
    server.addResponse("*", "/models/", ScriptedResponse::text("any method"), PathMatch::Prefix);
    // A route with a query matches only that query. full=1 gets this answer, while full=2 falls
    // back to the /health route without one.
    server.addResponse("GET", "/health?full=1", ScriptedResponse::text("with query"));
    server.addResponse("GET", "/health", ScriptedResponse::text("health"));

    struct Case {
        QByteArray method;
        QString target;
        int status;
        QByteArray body;
    };
    // The last two cases match nothing: POST /models lacks the trailing slash of the "*" prefix
    // and the exact route is for GET, while /modelsx merely starts with the same letters. The 404
    // body names the method and target, which makes a missing route easy to spot.
    const Case cases[] = {
        { "GET", "/models", 200, "exact" },
        { "GET", "/models?page=2", 200, "exact" },
        { "GET", "/models/a", 200, "short prefix" },
        { "GET", "/models/big/b.bin", 200, "long prefix" },
        { "DELETE", "/models/a", 200, "any method" },
        { "GET", "/health?full=1", 200, "with query" },
        { "GET", "/health?full=2", 200, "health" },
        { "POST", "/models", 404, "no scripted route for POST /models" },
        { "GET", "/modelsx", 404, "no scripted route for GET /modelsx" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " " + c.target.toStdString());
        const ClientReply reply = fetch(c.method, c.target);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body(), c.body);
    }
    // Requests answered with 404 are recorded as well, so the count equals the number of cases.
    EXPECT_EQ(server.requestCount(), std::size(cases));
}

TEST_F(LoopbackHttpServerTest, HandlerAnswersFromTheParsedRequestAndReplacesTheQueue)
{
    server.addResponse("POST", "/inference", ScriptedResponse::text("queued"));
    // Setting a handler discards the answer queued above; otherwise the first fetch would read
    // "queued".
    server.setHandler("POST", "/inference", [](const RecordedRequest& request) {
        return ScriptedResponse::text(
            request.query().toUtf8() + "|" + request.header("X-Id") + "|" + request.body);
    });

    const ClientReply handled = fetch("POST", "/inference?lang=zh", { { "X-Id", "7" } }, "audio");
    // Works the other way round too: a response added after a handler takes the route over from
    // it.
    server.addResponse("POST", "/inference", ScriptedResponse::text("queued again"));
    const ClientReply queued = fetch("POST", "/inference", {}, "audio");

    EXPECT_EQ(handled.body(), "lang=zh|7|audio");
    EXPECT_EQ(queued.body(), "queued again");
}

TEST_F(LoopbackHttpServerTest, StreamedBodyReachesTheClientPieceByPiece)
{
    struct Case {
        const char* name;
        ScriptedResponse response;
        std::vector<QByteArray> pieces;
    };
    // Each event is given as bare data. The server wraps it as "data: ...\n\n", which is why the
    // expected pieces of the first case differ from its input while the other two cases expect
    // their lines back unchanged.
    const std::vector<QByteArray> events = { R"({"delta":"你"})", R"({"delta":"好"})", "[DONE]" };
    const std::vector<QByteArray> lines
        = { "{\"response\":\"a\"}\n", "{\"response\":\"b\"}\n", "{\"done\":true}\n" };
    const Case cases[] = {
        { "server-sent events, chunked", ScriptedResponse::serverSentEvents(events, 150ms),
            { "data: {\"delta\":\"你\"}\n\n", "data: {\"delta\":\"好\"}\n\n", "data: [DONE]\n\n" } },
        { "content length", ScriptedResponse::stream(lines, 150ms, BodyFraming::ContentLength), lines },
        { "close delimited", ScriptedResponse::stream(lines, 150ms, BodyFraming::CloseDelimited), lines },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The position in the array numbers the path, giving each case a route of its own. This
        // needs c to be a reference into cases; a copy would make the subtraction meaningless.
        const QString path = QStringLiteral("/stream/%1").arg(&c - cases);
        server.addResponse("POST", path, c.response);

        const ClientReply reply = fetch("POST", path, {}, "{}");

        EXPECT_TRUE(reply.finished);
        EXPECT_EQ(reply.error, QNetworkReply::NoError);
        QByteArray whole;
        for (const auto& piece : c.pieces)
            whole += piece;
        // Only the joined body is compared, because later pieces may arrive together in one read.
        EXPECT_EQ(reply.body(), whole);
        // The first piece was readable before the server sent the rest.
        ASSERT_GE(reply.reads.size(), 2u);
        // The pause of 150 ms after the first piece is what lets it arrive alone. With no pause
        // the pieces could merge and this check would fail.
        EXPECT_EQ(reply.reads.front(), c.pieces.front());
    }
}

TEST_F(LoopbackHttpServerTest, ClientCancellingMidStreamLeavesTheServerAnswering)
{
    server.addResponse("GET", "/events", ScriptedResponse::serverSentEvents({ "1", "2", "3" }, 300ms));
    server.addResponse("GET", "/health", ScriptedResponse::text("ok"));
    // A manager of its own, since fetch reads a reply to its end and can't cancel one halfway.
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);

    QNetworkReply* reply = network.get(QNetworkRequest(server.url("/events")));
    QByteArray received;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // Read before abort(), which closes the reply and drops whatever is unread.
        received += reply->readAll();
        reply->abort();
        loop.quit();
    });
    QTimer::singleShot(5s, &loop, &QEventLoop::quit);
    loop.exec();
    delete reply;

    // The events are 300 ms apart, so the client has hung up before the second one is due and only
    // the first is seen.
    EXPECT_EQ(received, "data: 1\n\n");
    EXPECT_EQ(fetch("GET", "/health").body(), "ok");
}

TEST_F(LoopbackHttpServerTest, DroppedConnectionReachesTheClientAsAnErrorAfterTheBytesSent)
{
    struct Case {
        const char* name;
        ScriptedResponse response;
        QByteArray received;
    };
    // The limit counts body bytes, not chunk framing: 5 bytes of "abc" and "defgh" are "abc" and
    // "de". A limit of 3 ends exactly after the first chunk, but the closing zero-size chunk never
    // comes, so the client still sees an error.
    const Case cases[] = {
        { "before any response", ScriptedResponse::droppedConnection(), "" },
        { "inside a sized body", ScriptedResponse::text("0123456789").closingAfterBodyBytes(4), "0123" },
        { "inside a chunk", ScriptedResponse::stream({ "abc", "defgh" }, 0ms).closingAfterBodyBytes(5),
            "abcde" },
        { "between chunks", ScriptedResponse::stream({ "abc", "defgh" }, 0ms).closingAfterBodyBytes(3),
            "abc" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/file/%1").arg(&c - cases);
        server.addResponse("GET", path, c.response);

        const ClientReply reply = fetch("GET", path);

        EXPECT_TRUE(reply.finished);
        EXPECT_EQ(reply.error, QNetworkReply::RemoteHostClosedError);
        // The bytes that arrived before the drop must remain readable although the reply ends in
        // an error.
        EXPECT_EQ(reply.body(), c.received);
    }
}

TEST_F(LoopbackHttpServerTest, RangedBodyAnswersRangeRequests)
{
    struct Case {
        const char* name;
        QByteArray method;
        HttpHeaderList headers;
        int status;
        QByteArray body;
        QByteArray contentRange;
    };
    // The content has 10 bytes, at offsets 0 to 9, and range ends are inclusive: 2-5 is four
    // bytes, -3 means the last three, 8-100 is cut to 8-9, and a start of 10 lies outside and
    // gives 416. A list of ranges, or an If-Range that doesn't match the ETag, gets the whole body
    // with 200.
    const Case cases[] = {
        { "no range", "GET", {}, 200, "0123456789", "" },
        { "closed range", "GET", { { "Range", "bytes=2-5" } }, 206, "2345", "bytes 2-5/10" },
        { "open-ended range", "GET", { { "Range", "bytes=7-" } }, 206, "789", "bytes 7-9/10" },
        { "suffix range", "GET", { { "Range", "bytes=-3" } }, 206, "789", "bytes 7-9/10" },
        { "end past the size", "GET", { { "Range", "bytes=8-100" } }, 206, "89", "bytes 8-9/10" },
        { "start past the end", "GET", { { "Range", "bytes=10-" } }, 416, "", "bytes */10" },
        { "several ranges", "GET", { { "Range", "bytes=0-1,4-5" } }, 200, "0123456789", "" },
        { "validator matches", "GET", { { "Range", "bytes=4-" }, { "If-Range", "\"v1\"" } }, 206, "456789",
            "bytes 4-9/10" },
        { "validator stale", "GET", { { "Range", "bytes=4-" }, { "If-Range", "\"v0\"" } }, 200, "0123456789",
            "" },
        { "head", "HEAD", {}, 200, "", "" },
    };
    // One response serves all the cases: "*" covers both GET and HEAD, and the only entry of a
    // queue repeats.
    server.addResponse("*", "/blob", ScriptedResponse::ranged("0123456789", "\"v1\""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClientReply reply = fetch(c.method, "/blob", c.headers);
        EXPECT_TRUE(reply.finished);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body(), c.body);
        EXPECT_EQ(reply.header("Content-Range"), c.contentRange);
        // The validator and Accept-Ranges are expected on each status, the 416 included.
        EXPECT_EQ(reply.header("ETag"), "\"v1\"");
        EXPECT_EQ(reply.header("Accept-Ranges"), "bytes");
        // HEAD has no body but must still announce the size that a GET would deliver.
        if (c.method == "HEAD") {
            EXPECT_EQ(reply.header("Content-Length"), "10");
        }
    }
}

TEST_F(LoopbackHttpServerTest, InterruptedDownloadResumesFromARange)
{
    // Being const, file is left whole by closingAfterBodyBytes, so the first queued answer breaks
    // off and the second is complete.
    const ScriptedResponse file = ScriptedResponse::ranged("0123456789", "\"v1\"");
    server.addResponse("GET", "/model.bin", file.closingAfterBodyBytes(4));
    server.addResponse("GET", "/model.bin", file);

    const ClientReply interrupted = fetch("GET", "/model.bin");
    // The resume starts at offset 4 because 4 bytes arrived, and If-Range makes sure they belong
    // to the same content. "0123" and "456789" together give the full ten bytes.
    const ClientReply resumed
        = fetch("GET", "/model.bin", { { "Range", "bytes=4-" }, { "If-Range", "\"v1\"" } });

    EXPECT_EQ(interrupted.error, QNetworkReply::RemoteHostClosedError);
    EXPECT_EQ(interrupted.body(), "0123");
    EXPECT_EQ(resumed.status, 206);
    EXPECT_EQ(resumed.body(), "456789");
    EXPECT_EQ(resumed.header("Content-Range"), "bytes 4-9/10");
}

TEST_F(LoopbackHttpServerTest, DelayBeforeHeadersHoldsTheResponseButNotTheRecord)
{
    server.addResponse("GET", "/slow", ScriptedResponse::text("late").withDelayBeforeHeaders(150ms));
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    // Started before the request is sent, so the time measured includes the full delay of the
    // server.
    QElapsedTimer elapsed;
    elapsed.start();

    // Held by a unique_ptr because the ASSERT below may return early, and declared after network
    // so that the reply is destroyed first.
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(server.url("/slow"))));
    // Returns as soon as the request is recorded, which happens while the answer is still held
    // back; the reply must therefore be unfinished on the next line.
    ASSERT_TRUE(server.waitForRequests(1, 5s));
    EXPECT_FALSE(reply->isFinished());
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5s, &loop, &QEventLoop::quit);
    loop.exec();

    EXPECT_GE(elapsed.elapsed(), 150);
    EXPECT_EQ(reply->readAll(), "late");
}

TEST_F(LoopbackHttpServerTest, WaitForRequestsGivesUpAfterTheTimeOut)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // No request is ever sent, so the wait can end only by its time limit.
    EXPECT_FALSE(server.waitForRequests(1, 40ms));
    EXPECT_GE(elapsed.elapsed(), 40);
}

// Raw sockets show what QNetworkAccessManager never sends: an upload that
// waits for "100 Continue" and a chunked request body. Blocking reads on the
// test's thread work because the server answers from its own thread.
QByteArray readUntil(QTcpSocket& socket, QByteArray& buffer, const QByteArray& marker)
{
    // Returns everything up to and including the marker and leaves what follows in buffer, so
    // successive calls must share one buffer. If a head and "stored" arrive in a single read, the
    // call for the head keeps "stored" for the next call.
    QElapsedTimer elapsed;
    elapsed.start();
    // The buffer is checked before the socket, since an earlier call may already have read the
    // marker. Short waits let the limit of five seconds apply even when bytes keep trickling in.
    while (!buffer.contains(marker) && elapsed.elapsed() < 5000) {
        if (socket.waitForReadyRead(100))
            buffer += socket.readAll();
    }
    const qsizetype end = buffer.indexOf(marker);
    // On a time-out the result is empty, and the bytes read so far stay in buffer.
    if (end < 0)
        return {};
    const QByteArray head = buffer.left(end + marker.size());
    buffer.remove(0, end + marker.size());
    return head;
}

TEST_F(LoopbackHttpServerTest, UploadWaitingForContinueIsDecodedAndTheConnectionKeptAlive)
{
    struct Case {
        const char* name;
        QByteArray framingHeader;
        QByteArray wireBody;
        bool chunked;
    };
    // The chunks hold 4 bytes, "Wiki", and 5 bytes, "pedia". The extension after the semicolon and
    // the trailer after the zero-size chunk must not end up in the body, so both cases decode to
    // the same 9 bytes.
    const Case cases[] = {
        { "chunked with extension and trailer", "Transfer-Encoding: chunked",
            "4\r\nWiki\r\n5;name=v\r\npedia\r\n0\r\nX-Checksum: 1\r\n\r\n", true },
        { "sized", "Content-Length: 9", "Wikipedia", false },
    };
    server.addResponse("POST", "/upload", ScriptedResponse::text("stored", 201));
    server.addResponse("GET", "/after", ScriptedResponse::text("again"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server outlives the cases, so the second one finds two requests already recorded and
        // has to count from there.
        const qsizetype before = server.requestCount();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(socket.waitForConnected(5000));
        QByteArray buffer;

        socket.write(
            "POST /upload HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n" + c.framingHeader + "\r\n\r\n");
        // The body is held back until this interim answer arrives, as a client that sends Expect
        // would do.
        EXPECT_EQ(readUntil(socket, buffer, "\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
        // Split mid-chunk so the server must reassemble across reads.
        socket.write(c.wireBody.left(6));
        // Pushes the first six bytes out before the rest is written. In the chunked case they are
        // "4\r\nWik", which ends inside the first chunk.
        socket.flush();
        socket.waitForBytesWritten(1000);
        socket.write(c.wireBody.mid(6));
        const QByteArray head = readUntil(socket, buffer, "\r\n\r\n");
        EXPECT_TRUE(head.startsWith("HTTP/1.1 201 Created\r\n")) << head.toStdString();
        // The result includes anything ahead of the marker, so equality also shows that nothing
        // stood between the head and the body.
        EXPECT_EQ(readUntil(socket, buffer, "stored"), "stored");

        // Reuses the same connection. Trailer bytes left unread from the upload would be taken for
        // the start of this request.
        socket.write("GET /after HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_TRUE(readUntil(socket, buffer, "\r\n\r\n").startsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_EQ(readUntil(socket, buffer, "again"), "again");

        ASSERT_EQ(server.requestCount(), before + 2);
        const RecordedRequest upload = server.requests()[before];
        EXPECT_EQ(upload.body, "Wikipedia");
        EXPECT_EQ(upload.chunked, c.chunked);
        EXPECT_EQ(server.requests()[before + 1].path(), "/after");
    }
}

// An endless answer goes on for as long as the client reads, never closed by
// the server first: only the client hanging up, or the server stopping,
// ends it, and the server answers others meanwhile.
TEST_F(LoopbackHttpServerTest, EndlessAnswerRunsUntilTheClientHangsUpOrTheServerStops)
{
    // 64 KiB is 65536 bytes, hexadecimal 10000, which is the chunk size expected on the wire
    // below; the opening {"a":" has 6 bytes and forms a chunk of its own.
    const QByteArray piece(64 * 1024, 'e');
    struct Case {
        const char* name;
        BodyFraming framing;
        QByteArray framingHeader;
        QByteArray firstBytes; // the body as it starts on the wire
    };
    const Case cases[] = {
        { "close delimited", BodyFraming::CloseDelimited, "Connection: close", "{\"a\":\"" + piece + piece },
        { "chunked", BodyFraming::Chunked, "Transfer-Encoding: chunked",
            "6\r\n{\"a\":\"\r\n10000\r\n" + piece + "\r\n10000\r\n" + piece + "\r\n" },
    };
    server.addResponse("GET", "/health", ScriptedResponse::text("ok"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptedResponse endless = ScriptedResponse::endless("{\"a\":\"", piece, 200, c.framing);
        // A handler replaces the one from the previous case, so the second case can't be answered
        // with the first one's framing.
        server.setHandler("GET", "/endless", [endless](const RecordedRequest&) { return endless; });
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write("GET /endless HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray buffer;
        const QByteArray head = readUntil(socket, buffer, "\r\n\r\n");
        EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK\r\n")) << head.toStdString();
        EXPECT_TRUE(head.contains(c.framingHeader)) << head.toStdString();
        EXPECT_FALSE(head.contains("Content-Length")) << head.toStdString();

        // Far more than the server ever buffers ahead: it keeps writing as
        // the client reads.
        constexpr qsizetype kRead = 32 * 1024 * 1024;
        // Keeps only as much of the beginning as is compared; the rest is counted and dropped
        // rather than held in memory.
        QByteArray start;
        qsizetype received = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        while (received < kRead && socket.state() == QAbstractSocket::ConnectedState && elapsed.elapsed() < 30000) {
            // On the first pass the buffer may already hold body bytes that readUntil read along
            // with the head. They are counted before the socket is read again.
            if (buffer.isEmpty() && socket.waitForReadyRead(100))
                buffer = socket.readAll();
            if (start.size() < c.firstBytes.size())
                start += buffer.left(c.firstBytes.size() - start.size());
            received += buffer.size();
            buffer.clear();
        }
        // Compared with == inside EXPECT_TRUE so that a mismatch prints 32 bytes instead of more
        // than 128 KiB.
        EXPECT_TRUE(start == c.firstBytes) << start.left(32).toStdString();
        EXPECT_GE(received, kRead);
        EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
        // Drops the connection at once, which is the hang-up that ends the answer.
        socket.abort();

        // The server is free for the next client.
        EXPECT_EQ(fetch("GET", "/health").body(), "ok");
    }

    // A server stopped while a client still holds an endless answer, unread,
    // stops writing and ends.
    auto stopping = std::make_unique<LoopbackHttpServer>();
    stopping->addResponse("GET", "/endless", ScriptedResponse::endless({}, piece));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, stopping->port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("GET /endless HTTP/1.1\r\nHost: x\r\n\r\n");
    // Without this wait the server could be stopped before it has taken the request, and no
    // endless answer would be under way.
    ASSERT_TRUE(stopping->waitForRequests(1));
    stopping.reset();
    QElapsedTimer elapsed;
    elapsed.start();
    // Drains what was already on its way until the close shows. No event loop runs here, so the
    // socket notices the close only inside waitForReadyRead.
    while (socket.state() == QAbstractSocket::ConnectedState && elapsed.elapsed() < 30000) {
        if (socket.waitForReadyRead(100))
            socket.readAll();
    }
    EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState);
}

} // namespace
