#include "VelmoraTrovik/engines/whisper/WhisperServerExchange.h"

#include "VelmoraBase/net/HttpClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/MainThreadWatch.h"
#include "support/RawAnswerServer.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace velmora {
namespace {

using Exchange = WhisperServerExchange;
using namespace std::chrono_literals;

const QString kRoute = QStringLiteral("/velmora-x/inference");

Exchange::Result post(const QUrl& url, const QByteArray& body, std::chrono::milliseconds idle = 5s,
    std::function<bool()> cancelled = {})
{
    return QCoro::waitFor(
        Exchange::post(url, "multipart/form-data; boundary=B", body, idle, std::move(cancelled)));
}

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7) % 26);
    return bytes;
}

TEST(WhisperServerExchangeTest, SendsTheWholeRequestAndReadsAnswersWhateverTheirFraming)
{
    test::LoopbackHttpServer server;
    const QByteArray large = pattern(300 * 1024);
    std::vector<QByteArray> pieces;
    for (int i = 0; i < 8; ++i)
        pieces.push_back(pattern(5000 + i));
    QByteArray joined;
    for (const QByteArray& piece : pieces)
        joined += piece;
    struct Case {
        const char* name;
        test::ScriptedResponse response;
        Exchange::Answer answer;
    };
    const Case cases[] = {
        { "by length", test::ScriptedResponse::json(R"({"text":"hi"})"), { 200, R"({"text":"hi"})" } },
        { "error status", test::ScriptedResponse::json(R"({"error":"busy"})", 500),
            { 500, R"({"error":"busy"})" } },
        { "large by length", test::ScriptedResponse::text(large), { 200, large } },
        { "chunked", test::ScriptedResponse::stream(pieces, 0ms), { 200, joined } },
        { "to the close", test::ScriptedResponse::stream(pieces, 0ms, test::BodyFraming::CloseDelimited),
            { 200, joined } },
        // Longer than the socket reads at a time, so the end comes while
        // most of the answer still waits in the system.
        { "large to the close",
            test::ScriptedResponse::stream(
                { large, large, large, large }, 0ms, test::BodyFraming::CloseDelimited),
            { 200, large.repeated(4) } },
        { "empty", test::ScriptedResponse::text({}, 200), { 200, {} } },
    };
    // A body of many socket writes, so the request goes out in pieces too.
    const QByteArray body = pattern(200 * 1024 + 3);
    for (const Case& c : cases) {
        server.setHandler(
            "POST", kRoute, [response = c.response](const test::RecordedRequest&) { return response; });
        const Exchange::Result result = post(server.url(kRoute + QStringLiteral("?x=1")), body);
        ASSERT_TRUE(result.has_value()) << c.name << " error " << int(result.error());
        EXPECT_EQ(result->status, c.answer.status) << c.name;
        EXPECT_EQ(result->body.size(), c.answer.body.size()) << c.name;
        EXPECT_TRUE(result->body == c.answer.body) << c.name;
    }
    ASSERT_EQ(server.requestCount(), qsizetype(std::size(cases)));
    for (const test::RecordedRequest& sent : server.requests()) {
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.target, kRoute + QStringLiteral("?x=1"));
        EXPECT_EQ(sent.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
        EXPECT_EQ(sent.header("Content-Type"), "multipart/form-data; boundary=B");
        EXPECT_EQ(sent.header("Content-Length"), QByteArray::number(body.size()));
        EXPECT_FALSE(sent.chunked);
        EXPECT_TRUE(sent.body == body);
    }
}

// Answers each connection with `reply` once it has read something, then closes.
class RawServer {
public:
    explicit RawServer(QByteArray reply)
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, reply] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, reply] {
                socket->readAll();
                socket->write(reply);
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
};

TEST(WhisperServerExchangeTest, ConnectionsThatEndWithoutAWholeAnswerKeepTheirCodes)
{
    test::LoopbackHttpServer server;
    const auto answer = [&server](test::ScriptedResponse response) {
        server.setHandler("POST", kRoute, [response](const test::RecordedRequest&) { return response; });
    };
    answer(test::ScriptedResponse::droppedConnection());
    EXPECT_EQ(post(server.url(kRoute), "x"), std::unexpected(QNetworkReply::RemoteHostClosedError));

    answer(test::ScriptedResponse::text("0123456789").closingAfterBodyBytes(4));
    EXPECT_EQ(post(server.url(kRoute), "x"), std::unexpected(QNetworkReply::RemoteHostClosedError));

    QUrl closed = server.url(kRoute);
    closed.setPort(1);
    EXPECT_EQ(post(closed, "x"), std::unexpected(QNetworkReply::ConnectionRefusedError));

    struct Case {
        const char* name;
        QByteArray reply;
        Exchange::Result result;
    };
    const Case cases[] = {
        { "not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", std::unexpected(QNetworkReply::ProtocolFailure) },
        { "bad status", "HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n",
            std::unexpected(QNetworkReply::ProtocolFailure) },
        { "bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
            std::unexpected(QNetworkReply::ProtocolFailure) },
        { "two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
            std::unexpected(QNetworkReply::ProtocolFailure) },
        { "closed in the head", "HTTP/1.1 200 OK\r\nContent-",
            std::unexpected(QNetworkReply::RemoteHostClosedError) },
        { "closed in a chunk", "HTTP/1.0 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n5\r\nab",
            std::unexpected(QNetworkReply::RemoteHostClosedError) },
        { "interim answer first",
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\ncontent-length: 2\r\n\r\nok",
            Exchange::Answer { 201, "ok" } },
        { "chunk extensions and trailers",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;x=y\r\nok\r\n0\r\nTrailer: 1\r\n\r\n",
            Exchange::Answer { 200, "ok" } },
    };
    for (const Case& c : cases) {
        RawServer raw(c.reply);
        EXPECT_EQ(post(raw.url(), "x"), c.result) << c.name;
    }
}

// A body of `pieces` MiB after `before`, sent as it is until the server
// closes (the server holds one shared piece however long it is).
test::ScriptedResponse endless(
    int status, test::HttpHeaderList headers, QByteArray before, int pieces, char fill)
{
    const QByteArray piece(1024 * 1024, fill);
    test::ScriptedResponse response;
    response.status = status;
    response.headers = std::move(headers);
    response.framing = test::BodyFraming::CloseDelimited;
    response.chunks.push_back({ std::move(before), 0ms });
    for (int i = 0; i < pieces; ++i)
        response.chunks.push_back({ piece, 0ms });
    return response;
}

// However long the server's answer, or a line of its framing, only its
// bound is held: past it the request fails, and an error answer keeps its
// first bytes.
TEST(WhisperServerExchangeTest, AnAnswerPastItsBoundFailsWithoutBeingHeld)
{
    test::LoopbackHttpServer server;
    const QByteArray oversized(HttpClient::kAnswerLimit + 1, 'x');
    struct Case {
        const char* name;
        test::ScriptedResponse response;
        Exchange::Result result;
    };
    const Case cases[] = {
        { "a declared length past the bound", test::ScriptedResponse::text(oversized),
            std::unexpected(QNetworkReply::ProtocolFailure) },
        { "a body without a length or an end", endless(200, {}, "{", 512, 'x'),
            std::unexpected(QNetworkReply::ProtocolFailure) },
        { "a chunk size without its line end",
            endless(200, { { "Transfer-Encoding", "chunked" } }, "1", 512, '1'),
            std::unexpected(QNetworkReply::ProtocolFailure) },
        { "an endless body without a length",
            test::ScriptedResponse::endless(
                "{", QByteArray(64 * 1024, 'x'), 200, test::BodyFraming::CloseDelimited, "application/json"),
            std::unexpected(QNetworkReply::ProtocolFailure) },
        { "endless small chunks",
            test::ScriptedResponse::endless(
                "{", QByteArray(100, 'x'), 200, test::BodyFraming::Chunked, "application/json"),
            std::unexpected(QNetworkReply::ProtocolFailure) },
        { "256 MiB of small chunks",
            test::ScriptedResponse::repeated("{", QByteArray(4000, 'x'), 256 * 1024 * 1024 / 4000,
                test::BodyFraming::Chunked, "application/json"),
            std::unexpected(QNetworkReply::ProtocolFailure) },
        { "an endless error", endless(500, {}, "busy ", 512, 'x'),
            Exchange::Answer { 500, "busy " + QByteArray(HttpClient::kErrorBodyLimit - 5, 'x') } },
    };
    for (const Case& c : cases) {
        server.setHandler(
            "POST", kRoute, [response = c.response](const test::RecordedRequest&) { return response; });
        test::MainThreadWatch watch;
        const Exchange::Result result = post(server.url(kRoute), "x");
        EXPECT_EQ(result, c.result) << c.name;
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer build keeps what is freed in a quarantine of its own,
        // so there the resident size says nothing of what the reader holds.
        EXPECT_LE(watch.residentGrowth(), HttpClient::kAnswerLimit + 64 * 1024 * 1024) << c.name;
#endif
    }
}

// A server that only ever says "100 Continue" makes no progress: the idle
// limit ends the request all the same.
TEST(WhisperServerExchangeTest, InterimAnswersDoNotExtendTheIdleLimit)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&listener] {
        QTcpSocket* socket = listener.nextPendingConnection();
        auto* interim = new QTimer(socket);
        // For five seconds at most, then the connection closes.
        auto sent = std::make_shared<int>(0);
        QObject::connect(interim, &QTimer::timeout, socket, [socket, sent] {
            if (++*sent > 250)
                socket->disconnectFromHost();
            else
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, interim] {
            socket->readAll();
            if (!interim->isActive())
                interim->start(20ms);
        });
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/x").arg(listener.serverPort()));
    EXPECT_EQ(post(url, "x", 300ms), std::unexpected(QNetworkReply::TimeoutError));
}

// Nor does an answer whose bytes carry no body: a chunk extension or
// trailers that trickle end at the idle limit, within a second of it, and a
// byte of body for each 512 KiB of framing at the answer's bound, as a
// request that can never succeed. A watch far past the limit cancels one
// that would never end.
TEST(WhisperServerExchangeTest, FramingWithoutABodyDoesNotExtendTheIdleLimit)
{
    constexpr auto kIdle = 2s;
    for (const test::NoProgressAnswer& c : test::noProgressAnswers()) {
        SCOPED_TRACE(c.name);
        test::RawAnswerServer server(c.prefix, c.piece, std::nullopt, c.pace);
        QElapsedTimer elapsed;
        elapsed.start();
        const Exchange::Result result = post(server.url(kRoute), "x", kIdle,
            [&elapsed] { return elapsed.elapsed() > 22000; });
        EXPECT_EQ(result,
            std::unexpected(c.endsAtTheBound ? QNetworkReply::ProtocolFailure : QNetworkReply::TimeoutError));
        RecordProperty(std::string("ms to end, ") + c.name, int(elapsed.elapsed()));
        // The idle limit and a second; the slack beyond is for a loaded machine only.
        EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(kIdle + 1s + 5s).count());
    }
}

TEST(WhisperServerExchangeTest, OnlyStillnessTimesOutAndACancelEndsTheRequestAtOnce)
{
    test::LoopbackHttpServer server;
    const auto answer = [&server](test::ScriptedResponse response) {
        server.setHandler("POST", kRoute, [response](const test::RecordedRequest&) { return response; });
    };
    answer(test::ScriptedResponse::json(R"({"text":"slow"})").withDelayBeforeHeaders(1500ms));
    EXPECT_EQ(post(server.url(kRoute), "x", 200ms), std::unexpected(QNetworkReply::TimeoutError));

    // Pieces that keep coming are progress, however long the whole answer takes.
    std::vector<QByteArray> pieces(12, QByteArray("piece"));
    answer(test::ScriptedResponse::stream(pieces, 50ms));
    const Exchange::Result streamed = post(server.url(kRoute), "x", 400ms);
    ASSERT_TRUE(streamed.has_value()) << int(streamed.error());
    EXPECT_EQ(streamed->body, QByteArray("piece").repeated(12));

    // A cancel is not a time-out, and does not wait for the late answer.
    answer(test::ScriptedResponse::json(R"({"text":"slow"})").withDelayBeforeHeaders(10s));
    std::atomic<bool> cancelled = false;
    QTimer::singleShot(100ms, [&cancelled] { cancelled = true; });
    EXPECT_EQ(post(server.url(kRoute), "x", 60s, [&cancelled] { return cancelled.load(); }),
        std::unexpected(QNetworkReply::OperationCanceledError));
}

} // namespace
} // namespace velmora
