/*
 * Runs HttpClient against scripted servers on the loopback interface and checks answers,
 * streaming, memory bounds, cancellation, time-outs, redirects, proxies and the parsing of HTTP
 * framing. A request is built by request() and either sent whole through sendNow() or opened as a
 * stream whose head() is awaited before its read() calls. Both paths run inside QCoro::waitFor,
 * which spins the event loop until the task ends. An HTTP status is an answer whatever its number;
 * an HttpError means that no complete answer came. Tests that need a request to be under way first
 * wait until the server has seen it.
 */
#include "VelmoraBase/net/HttpClient.h"
#include "support/FakeClock.h"
#include "support/LoopbackHttpServer.h"
#include "support/MainThreadWatch.h"
#include "support/RawAnswerServer.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

HttpRequest request(QByteArray method, QUrl url, QByteArray body = {})
{
    HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.body = std::move(body);
    // Bypasses proxies by default, so results do not depend on how the machine is configured; the
    // proxy test sets this field itself.
    r.proxy = HttpProxy::none;
    return r;
}

std::expected<HttpResponse, HttpError> sendNow(
    HttpClient& client, HttpRequest r, CancellationToken token = {})
{
    // Blocks the test but keeps its event loop running, which the client needs to make progress.
    // The request is taken by value, so callers can go on using their own copy.
    return QCoro::waitFor(client.send(std::move(r), std::move(token)));
}

QUrl closedPortUrl()
{
    QTcpServer probe;
    // Without a port argument the system picks a free one. It has to be read before close(), since
    // a server that is not listening reports 0; after closing, nothing listens there and a
    // connection is refused.
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
}

} // namespace

TEST(HttpClient, SendsEveryVerbWithHeadersAndBodyAndTakesAnyStatusAsAnAnswer)
{
    LoopbackHttpServer server;
    // The "*" lets one scripted answer serve each verb. The 404 and 500 below must come back as
    // responses and not as errors.
    server.addResponse(
        "*", QStringLiteral("/api"), ScriptedResponse::text("created", 201).withHeader("X-Reply", "yes"));
    server.addResponse("*", QStringLiteral("/missing"), ScriptedResponse::json(R"({"error":"no"})", 404));
    server.addResponse("*", QStringLiteral("/broken"), ScriptedResponse::text("boom", 500));
    HttpClient client(Clock::system());

    struct Case {
        QByteArray method;
        QString path;
        QByteArray body;
        int status;
        QByteArray answer;
    };
    const std::vector<Case> cases {
        { "GET", QStringLiteral("/api"), {}, 201, "created" },
        { "POST", QStringLiteral("/api"), R"({"a":1})", 201, "created" },
        { "PUT", QStringLiteral("/api"), "put body", 201, "created" },
        { "DELETE", QStringLiteral("/api"), R"({"model":"x"})", 201, "created" },
        { "POST", QStringLiteral("/missing"), "{}", 404, R"({"error":"no"})" },
        { "GET", QStringLiteral("/broken"), {}, 500, "boom" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " " + c.path.toStdString());
        HttpRequest r = request(c.method, server.url(c.path), c.body);
        r.headers = { { "Content-Type", "application/json" }, { "Authorization", "Bearer k" } };
        // Taken before sending, so the check below shows that exactly one request went out, with
        // no silent repeat.
        const auto before = server.requestCount();
        const auto answer = sendNow(client, r);
        ASSERT_TRUE(answer.has_value()) << answer.error().description.toStdString();
        EXPECT_EQ(answer->status(), c.status);
        EXPECT_EQ(answer->body, c.answer);
        ASSERT_EQ(server.requestCount(), before + 1);
        const RecordedRequest seen = server.requests().back();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.body, c.body);
        EXPECT_EQ(seen.header("Authorization"), "Bearer k");
        // Only the /api answer carries the X-Reply header, and 201 is the status that marks it.
        if (c.status == 201) {
            EXPECT_EQ(answer->head.header("x-reply"), "yes") << "header lookups ignore case";
        }
    }
}

TEST(HttpClient, StreamedBytesReachTheOpeningThreadAsTheyArrive)
{
    LoopbackHttpServer server;
    ScriptedResponse slow;
    slow.framing = BodyFraming::Chunked;
    // The second chunk is held back for 30 seconds, so a client that waited for the whole body
    // could not deliver the first in time.
    slow.chunks = { { "first|", 0ms }, { "never", 30s } };
    server.addResponse("POST", QStringLiteral("/stream"), slow);
    HttpClient client(Clock::system());

    const auto stream = client.open(request("POST", server.url(QStringLiteral("/stream")), "{}"));
    QThread* resumedOn = nullptr;
    // A coroutine lambda keeps its captures in the closure object, not in the coroutine frame. The
    // lambda therefore has to stay a named local that outlives waitFor(); calling a temporary one
    // would leave the captures dangling.
    auto readFirst = [&]() -> QCoro::Task<std::expected<HttpBodyPart, HttpError>> {
        auto waitHead = stream->head();
        auto head = co_await std::move(waitHead);
        EXPECT_TRUE(head.has_value());
        if (head) {
            EXPECT_EQ(head->status, 200);
        }
        auto waitBytes = stream->read();
        auto bytes = co_await std::move(waitBytes);
        // Noted right after the co_await, to show that the reader resumes on the thread that
        // opened the stream.
        resumedOn = QThread::currentThread();
        co_return bytes;
    };
    const auto first = QCoro::waitFor(readFirst());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->bytes, "first|") << "the first piece comes long before the body ends";
    EXPECT_EQ(resumedOn, QThread::currentThread());

    stream->abort();
    // The second chunk is still to come, yet a read after abort() ends as cancelled instead of
    // waiting for it.
    const auto after = QCoro::waitFor(stream->read());
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error().kind, HttpErrorKind::cancelled);
}

TEST(HttpClient, AReaderThatStopsReadingHoldsTheUnreadBytesUnderTheBound)
{
    // Far more than the bound, so a client that kept taking bytes off the
    // connection would hold many times the bound before the test looks.
    QByteArray body(48 * 1024 * 1024, Qt::Uninitialized);
    // The first term alone repeats every 256 bytes, so a lost or swapped block could go unnoticed.
    // The second adds one every 4099 bytes: byte 4099 is 22 instead of 21, and later stretches
    // differ from earlier ones.
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char((i * 7 + i / 4099) & 0xff);
    LoopbackHttpServer server;
    // The handler refers to the body instead of copying it, so the body must outlive the server;
    // declaring it first ensures that.
    server.setHandler("GET", QStringLiteral("/big"), [&body](const RecordedRequest&) {
        return ScriptedResponse::text(body, 200, "application/octet-stream");
    });
    HttpClient client(Clock::system());
    const auto stream = client.open(request("GET", server.url(QStringLiteral("/big"))));
    const auto head = QCoro::waitFor(stream->head());
    ASSERT_TRUE(head.has_value());

    // Nobody reads: the client fills up to the bound and takes no more.
    ASSERT_TRUE(waitUntil([&] { return stream->bufferedBytes() >= HttpStream::kUnreadBodyLimit; }));
    // Exactly the bound, not merely near it: the client takes part of what has arrived when the
    // whole would go over.
    EXPECT_EQ(stream->bufferedBytes(), HttpStream::kUnreadBodyLimit);

    // Reading again resumes the transfer, and every byte arrives in order;
    // what the reply still holds when the transfer ends reaches the reader
    // as it reads, so the unread bytes never pass the bound.
    QByteArray all;
    std::optional<HttpError> failure;
    // Errors and the end of the body are told apart: an error is kept for the assertion after the
    // loop, and isEnd() marks a complete body. The bound is checked before each read, so refilling
    // is covered as well as the first fill.
    auto readAll = [&]() -> QCoro::Task<void> {
        for (;;) {
            EXPECT_LE(stream->bufferedBytes(), HttpStream::kUnreadBodyLimit);
            auto waitBytes = stream->read();
            auto part = co_await std::move(waitBytes);
            if (!part) {
                failure = part.error();
                co_return;
            }
            if (part->isEnd())
                co_return;
            all += part->bytes;
        }
    };
    QCoro::waitFor(readAll());
    ASSERT_FALSE(failure.has_value()) << failure->description.toStdString();
    EXPECT_EQ(all.size(), body.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 48 MiB.
    EXPECT_TRUE(all == body);
}

TEST(HttpClient, TheProcessHoldsNoMoreThanTheBoundWhileItsReaderDoesNotRead)
{
    // Short lines as a chatty stream sends them, and long pieces.
    QByteArray lines;
    // Whole lines are added until the piece holds at least 64 KiB, so repeating it never splits a
    // line.
    while (lines.size() < 64 * 1024)
        lines += R"({"status":"pulling","completed":1}
)";
    const QByteArray block(1024 * 1024, 'x');
    constexpr qint64 kMiB = 1024 * 1024;
    struct Case {
        const char* name;
        ScriptedResponse answer;
        qint64 bodyBytes; // 0: endless
    };
    // Each kind of body comes in two framings, as the client reads them by different rules: to the
    // close, by declared length, or chunk by chunk.
    const std::vector<Case> cases {
        { "endless lines, close-delimited", ScriptedResponse::endless({}, lines), 0 },
        { "endless lines, chunked", ScriptedResponse::endless({}, lines, 200, BodyFraming::Chunked), 0 },
        { "256 MiB, with its length", ScriptedResponse::repeated({}, block, 256), 256 * kMiB },
        { "256 MiB, chunked", ScriptedResponse::repeated({}, block, 256, BodyFraming::Chunked), 256 * kMiB },
    };
    // What the reader may be handed unread, and what the process may take
    // beyond it for Qt's buffers, the server's and the allocator's.
    [[maybe_unused]] constexpr qint64 kAllowed = HttpClient::kAnswerLimit + 64 * kMiB;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.addResponse("GET", QStringLiteral("/answer"), c.answer);
        HttpClient client(Clock::system());
        // Created after the server and its scripted body, and before the stream opens, so that the
        // growth measured is that of the transfer.
        MainThreadWatch watch;
        const auto stream = client.open(request("GET", server.url(QStringLiteral("/answer"))));
        ASSERT_TRUE(QCoro::waitFor(stream->head()).has_value());
        ASSERT_TRUE(waitUntil([&] { return stream->bufferedBytes() >= HttpStream::kUnreadBodyLimit; }));
        // A client that kept taking bytes off the connection would hold
        // hundreds of MiB by now: the sender writes at loopback speed.
        expectNothingWithin(300);
        // Still at the bound after the pause: with nobody reading, not one more byte was taken.
        EXPECT_EQ(stream->bufferedBytes(), HttpStream::kUnreadBodyLimit);
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LE(watch.residentGrowth(), kAllowed);
#endif

        qint64 received = 0;
        std::optional<HttpError> failure;
        bool ended = false;
        auto readOn = [&]() -> QCoro::Task<void> {
            // A finite body is read until its end. An endless one has none, so the loop stops by
            // itself once 64 MiB have come through.
            while (c.bodyBytes == 0 ? received < 64 * kMiB : true) {
                EXPECT_LE(stream->bufferedBytes(), HttpStream::kUnreadBodyLimit);
                auto waitBytes = stream->read();
                auto part = co_await std::move(waitBytes);
                if (!part) {
                    failure = part.error();
                    co_return;
                }
                if (part->isEnd()) {
                    ended = true;
                    co_return;
                }
                // Only the size is added up. Keeping the bytes would make the test's own memory
                // count against the limit checked afterwards.
                received += part->bytes.size();
            }
        };
        QCoro::waitFor(readOn());
        ASSERT_FALSE(failure.has_value()) << failure->description.toStdString();
        // The endless cases leave the loop by their own count and never see an end, so only finite
        // bodies are checked for completeness.
        if (c.bodyBytes > 0) {
            EXPECT_TRUE(ended);
            EXPECT_EQ(received, c.bodyBytes);
        }
#if !defined(__SANITIZE_ADDRESS__)
        // Measured a second time because the first check covers only the stalled stream; this one
        // covers the whole transfer.
        EXPECT_LE(watch.residentGrowth(), kAllowed);
#endif
    }
}

TEST(HttpClient, CancellingTheTokenEndsAWaitingRequestAsCancelled)
{
    LoopbackHttpServer server;
    server.addResponse(
        "GET", QStringLiteral("/slow"), ScriptedResponse::text("late").withDelayBeforeHeaders(30s));
    HttpClient client(Clock::system());
    CancellationToken token;
    // The task is kept instead of awaited, so the test can cancel while the request is waiting.
    auto sending = client.send(request("GET", server.url(QStringLiteral("/slow"))), token);
    // Without this wait the cancel could come before the request was sent, which is the separate
    // case tested below.
    ASSERT_TRUE(server.waitForRequests(1));
    // The client was given a copy of the token; cancelling this one reaches it because copies
    // share their state.
    token.cancel();
    ASSERT_TRUE(waitUntil([&] { return sending.isReady(); }));
    const auto answer = QCoro::waitFor(std::move(sending));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, HttpErrorKind::cancelled);
    EXPECT_TRUE(errorIsCancellation(answer.error()));

    // A token cancelled beforehand sends nothing at all.
    CancellationToken early;
    early.cancel();
    const auto none = sendNow(client, request("GET", server.url(QStringLiteral("/slow"))), early);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind, HttpErrorKind::cancelled);
    // Gives a stray request time to arrive before the count is read. The one request counted is
    // the first, cancelled one.
    expectNothingWithin(100);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(HttpClient, TimeOutsAreReportedAsTimedOutNeverAsCancelled)
{
    LoopbackHttpServer server;
    server.addResponse(
        "GET", QStringLiteral("/silent"), ScriptedResponse::text("late").withDelayBeforeHeaders(30s));
    ScriptedResponse stall;
    stall.framing = BodyFraming::Chunked;
    stall.chunks = { { "some|", 0ms }, { "rest", 30s } };
    server.addResponse("GET", QStringLiteral("/stall"), stall);
    // This clock moves only when told to, yet the 300 ms idle limits below still run out: they are
    // kept in real time, and only the total deadline follows this clock.
    FakeClock clock;
    HttpClient client(clock);

    // Nothing before the first byte: the idle limit.
    HttpRequest idle = request("GET", server.url(QStringLiteral("/silent")));
    idle.idleTimeout = 300ms;
    const auto silent = sendNow(client, idle);
    ASSERT_FALSE(silent.has_value());
    EXPECT_EQ(silent.error().kind, HttpErrorKind::timedOut);

    // A stall between bytes: what came before is read first, then the time-out.
    HttpRequest between = request("GET", server.url(QStringLiteral("/stall")));
    between.idleTimeout = 300ms;
    // Read as a stream because the bytes that came before the stall have to be seen; send() would
    // return the error alone.
    const auto stream = client.open(between);
    auto readAll = [&]() -> QCoro::Task<std::pair<QByteArray, std::optional<HttpError>>> {
        QByteArray bytes;
        // The head's result is dropped on purpose: this test is about the bytes and how they end.
        auto waitHead = stream->head();
        (void)co_await std::move(waitHead);
        for (;;) {
            auto waitMore = stream->read();
            auto more = co_await std::move(waitMore);
            if (!more)
                co_return std::pair { bytes, std::optional(more.error()) };
            if (more->isEnd())
                co_return std::pair { bytes, std::optional<HttpError>() };
            bytes += more->bytes;
        }
    };
    const auto [bytes, failure] = QCoro::waitFor(readAll());
    EXPECT_EQ(bytes, "some|");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, HttpErrorKind::timedOut);

    // The total deadline runs on the client's clock, even while bytes move.
    HttpRequest total = request("GET", server.url(QStringLiteral("/stall")));
    total.totalDeadline = 10s;
    auto sending = client.send(total);
    // The third request overall, after /silent and the first /stall. Waiting for it makes sure the
    // deadline has a running request to end.
    ASSERT_TRUE(server.waitForRequests(3));
    expectNothingWithin(50);
    // Nine of the ten seconds must change nothing. The one second added afterwards reaches the
    // deadline exactly, and that has to be enough to end the request.
    clock.advance(9s);
    expectNothingWithin(50);
    EXPECT_FALSE(sending.isReady());
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return sending.isReady(); }));
    const auto late = QCoro::waitFor(std::move(sending));
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().kind, HttpErrorKind::timedOut);
}

TEST(HttpClient, ConnectionFailuresHaveTheirOwnKinds)
{
    LoopbackHttpServer server;
    // The body is 1000 bytes long, but the server closes after 10 of them.
    server.addResponse("GET", QStringLiteral("/cut"),
        ScriptedResponse::text(QByteArray(1000, 'x')).closingAfterBodyBytes(10));
    server.addResponse("GET", QStringLiteral("/dropped"), ScriptedResponse::droppedConnection());
    HttpClient client(Clock::system());

    const auto refused = sendNow(client, request("GET", closedPortUrl()));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, HttpErrorKind::cannotConnectToHost);
    // Callers can ask for this whole group of failures without comparing single kinds.
    EXPECT_TRUE(refused.error().isConnectionFailure());

    const auto cut = sendNow(client, request("GET", server.url(QStringLiteral("/cut"))));
    ASSERT_FALSE(cut.has_value()) << "a body cut short is a failure, not a short answer";
    EXPECT_EQ(cut.error().kind, HttpErrorKind::networkConnectionLost);

    const auto dropped = sendNow(client, request("GET", server.url(QStringLiteral("/dropped"))));
    ASSERT_FALSE(dropped.has_value());
    EXPECT_EQ(dropped.error().kind, HttpErrorKind::networkConnectionLost);
}

TEST(HttpClient, ErrorTableMapsQtErrorsToKinds)
{
    // A refused connection maps to a different kind depending on who refused: the host itself
    // gives cannotConnectToHost, a proxy falls under other.
    const std::vector<std::pair<QNetworkReply::NetworkError, HttpErrorKind>> table {
        { QNetworkReply::TimeoutError, HttpErrorKind::timedOut },
        { QNetworkReply::OperationCanceledError, HttpErrorKind::cancelled },
        { QNetworkReply::ConnectionRefusedError, HttpErrorKind::cannotConnectToHost },
        { QNetworkReply::HostNotFoundError, HttpErrorKind::cannotFindHost },
        { QNetworkReply::RemoteHostClosedError, HttpErrorKind::networkConnectionLost },
        { QNetworkReply::TemporaryNetworkFailureError, HttpErrorKind::networkConnectionLost },
        { QNetworkReply::NetworkSessionFailedError, HttpErrorKind::notConnectedToInternet },
        { QNetworkReply::SslHandshakeFailedError, HttpErrorKind::secureConnectionFailed },
        { QNetworkReply::ProxyConnectionRefusedError, HttpErrorKind::other },
        { QNetworkReply::ProtocolFailure, HttpErrorKind::other },
        { QNetworkReply::UnknownNetworkError, HttpErrorKind::other },
    };
    // The function takes a plain int, hence the cast.
    for (const auto& [error, kind] : table)
        EXPECT_EQ(httpErrorKindOf(int(error)), kind) << int(error);
}

TEST(HttpClient, SameOriginRedirectsNeverCarryTheRequestElsewhere)
{
    LoopbackHttpServer home;
    LoopbackHttpServer elsewhere;
    elsewhere.addResponse("*", QStringLiteral("/steal"), ScriptedResponse::text("stolen"));
    // /moved stays on its own server, while /away leads to the second one. Both run on the same
    // host, but an origin includes the port, so the second server is a different origin.
    home.addResponse("*", QStringLiteral("/moved"),
        ScriptedResponse::text("", 307).withHeader(
            "Location", home.url(QStringLiteral("/here")).toEncoded()));
    home.addResponse("*", QStringLiteral("/here"), ScriptedResponse::text("here"));
    home.addResponse("*", QStringLiteral("/away"),
        ScriptedResponse::text("", 307).withHeader(
            "Location", elsewhere.url(QStringLiteral("/steal")).toEncoded()));
    HttpClient client(Clock::system());

    HttpRequest same = request("POST", home.url(QStringLiteral("/moved")), "{}");
    same.headers = { { "Authorization", "Bearer secret" } };
    same.redirects = HttpRedirects::sameOrigin;
    const auto followed = sendNow(client, same);
    ASSERT_TRUE(followed.has_value()) << followed.error().description.toStdString() << " "
                                      << followed.error().networkError << " " << int(followed.error().kind);
    EXPECT_EQ(followed->status(), 200);
    EXPECT_EQ(followed->body, "here");
    EXPECT_EQ(home.requests().back().path(), QStringLiteral("/here"));

    // Copies the followed request with its key and its redirect rule; only the address differs, so
    // the target alone decides the outcome.
    HttpRequest away = same;
    away.url = home.url(QStringLiteral("/away"));
    const auto stopped = sendNow(client, away);
    ASSERT_TRUE(stopped.has_value()) << stopped.error().description.toStdString();
    EXPECT_EQ(stopped->status(), 307) << "the refused redirect is the answer";
    // Waits a moment so that a request sent after the answer returned would still be counted.
    expectNothingWithin(100);
    EXPECT_EQ(elsewhere.requestCount(), 0) << "another origin never sees the request or its key";

    HttpRequest manual = away;
    // With redirects off, the 307 comes back the same way, here without the origin being compared.
    manual.redirects = HttpRedirects::none;
    const auto unfollowed = sendNow(client, manual);
    ASSERT_TRUE(unfollowed.has_value());
    EXPECT_EQ(unfollowed->status(), 307);
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST(HttpClient, NoProxyBypassesTheApplicationProxy)
{
    // Qt never proxies loopback hosts, so the proxy here stands for a remote one.
    LoopbackHttpServer proxy;
    // The application proxy is shared by the whole process, so the old one is kept and put back.
    const QNetworkProxy previous = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    HttpClient client(Clock::system());

    // The .invalid domain is reserved and never resolves, so an answer can only have come through
    // the proxy.
    HttpRequest viaProxy = request("GET", QUrl(QStringLiteral("http://velmora.invalid/ok")));
    viaProxy.proxy = HttpProxy::system;
    // Keeps a slow name lookup from holding up the test; the direct request inherits it through
    // the copy.
    viaProxy.totalDeadline = 5s;
    const auto proxied = sendNow(client, viaProxy);
    HttpRequest direct = viaProxy;
    direct.proxy = HttpProxy::none;
    const auto straight = sendNow(client, direct);
    // Restored before the first assertion, because a failed ASSERT leaves the test at once and
    // would leave the proxy set for the tests that follow.
    QNetworkProxy::setApplicationProxy(previous);

    ASSERT_TRUE(proxied.has_value());
    ASSERT_EQ(proxy.requestCount(), 1);
    // A plain HTTP request to a proxy carries the full URL in its request line, not just the path,
    // which shows that it was sent as a proxied one.
    EXPECT_EQ(proxy.requests().front().target, QStringLiteral("http://velmora.invalid/ok"));
    EXPECT_FALSE(straight.has_value()) << "straight to a host that does not exist";
    EXPECT_EQ(proxy.requestCount(), 1);
}

TEST(HttpClient, DestroyingTheClientEndsOpenRequestsAsCancelled)
{
    LoopbackHttpServer server;
    server.addResponse(
        "GET", QStringLiteral("/slow"), ScriptedResponse::text("late").withDelayBeforeHeaders(30s));
    auto client = std::make_unique<HttpClient>(Clock::system());
    const auto stream = client->open(request("GET", server.url(QStringLiteral("/slow"))));
    // Taken while the client exists, as it is read again after the client is gone.
    const CancellationToken lifetime = client->lifetime();
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_FALSE(lifetime.isCancelled());
    // Destroys the client while its request waits on the server. The stream is held by the test
    // and still answers afterwards, with cancelled.
    client.reset();
    EXPECT_TRUE(lifetime.isCancelled()) << "work that holds the client learns it went";
    const auto head = QCoro::waitFor(stream->head());
    ASSERT_FALSE(head.has_value());
    EXPECT_EQ(head.error().kind, HttpErrorKind::cancelled);
}

// An idle limit longer than Qt's int milliseconds is clamped, not wrapped
// round into a short one.
TEST(HttpClient, AnIdleLimitBeyondQtsRangeIsClampedNotWrapped)
{
    // The answer takes 600 ms, longer than the 100 ms that a wrapped limit would allow, so
    // wrapping would show as a time-out.
    LoopbackHttpServer server;
    server.addResponse(
        "GET", QStringLiteral("/late"), ScriptedResponse::text("late").withDelayBeforeHeaders(600ms));
    FakeClock clock;
    HttpClient client(clock);
    HttpRequest slow = request("GET", server.url(QStringLiteral("/late")));
    // 2^32 ms + 100 ms: as an int, 100 ms.
    slow.idleTimeout = std::chrono::milliseconds((qint64(1) << 32) + 100);
    const auto answer = sendNow(client, slow);
    ASSERT_TRUE(answer.has_value()) << int(answer.error().kind);
    EXPECT_EQ(answer->body, "late");
}

namespace {

// A body of `size` bytes in 1 MiB pieces that share one buffer, so the
// server holds one piece however long the body is (unless it frames them
// in chunks, which copies each).
std::vector<HttpChunk> sharedPieces(qint64 size)
{
    const QByteArray piece(1024 * 1024, 'x');
    std::vector<HttpChunk> pieces;
    // The last piece takes what is left: 2.5 MiB becomes pieces of 1, 1 and 0.5 MiB. A size of
    // zero gives no pieces at all.
    for (qint64 sent = 0; sent < size; sent += piece.size())
        pieces.push_back({ piece.first(std::min<qint64>(piece.size(), size - sent)), 0ms });
    return pieces;
}

ScriptedResponse pieced(int status, qint64 size, BodyFraming framing)
{
    ScriptedResponse response;
    response.status = status;
    response.headers = { { "Content-Type", "application/json" } };
    response.chunks = sharedPieces(size);
    // Decides how the client learns that the body is over: a closing chunk in one framing, the end
    // of the connection in the other.
    response.framing = framing;
    return response;
}

} // namespace

// Another program's answer is held only up to its bound: past it the
// request ends with an error that says so, without the answer's bytes
// piling up or the reading thread blocking on them.
TEST(HttpClient, AnAnswerOverItsBoundEndsWithAClearErrorWithoutBeingHeld)
{
    constexpr qint64 kLimit = HttpClient::kAnswerLimit;
    struct Case {
        const char* name;
        ScriptedResponse response;
    };
    // A single byte over the bound, so the smallest excess must already be refused.
    QByteArray declared(kLimit + 1, 'x');
    // The cases differ in when the excess can be known: from the declared length at once, or only
    // by counting while bytes arrive. The last body would come to 64 times 16 MiB, or 1 GiB, if it
    // were read to its end.
    const Case cases[] = {
        { "a declared length over the bound", ScriptedResponse::json(declared) },
        { "a chunked body", pieced(200, kLimit + 2 * 1024 * 1024, BodyFraming::Chunked) },
        { "a body without a length or an end", pieced(200, 64 * kLimit, BodyFraming::CloseDelimited) },
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server;
        server.addResponse("GET", QStringLiteral("/answer"), c.response);
        HttpClient client(Clock::system());
        MainThreadWatch watch;
        const auto answer = sendNow(client, request("GET", server.url(QStringLiteral("/answer"))));
        ASSERT_FALSE(answer.has_value()) << c.name;
        // Compares the whole error with the one the client builds for this limit, not only its
        // kind.
        EXPECT_EQ(answer.error(), HttpClient::answerTooLarge(kLimit)) << c.name;
        EXPECT_EQ(answer.error().description, u"The answer is larger than 16 MiB") << c.name;
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer build keeps what is freed in a quarantine of its own,
        // so there the resident size says nothing of what the client holds.
        EXPECT_LE(watch.residentGrowth(), kLimit + 64 * 1024 * 1024) << c.name;
#endif
    }
    declared.clear();

    // An answer of exactly the bound is an answer.
    LoopbackHttpServer server;
    // The bound itself is allowed; only what goes past it is an error.
    server.addResponse("GET", QStringLiteral("/answer"), pieced(200, kLimit, BodyFraming::Chunked));
    HttpClient client(Clock::system());
    const auto answer = sendNow(client, request("GET", server.url(QStringLiteral("/answer"))));
    ASSERT_TRUE(answer.has_value()) << answer.error().description.toStdString();
    EXPECT_EQ(answer->body.size(), kLimit);
}

// An error answer is read only as far as its message can reach, however
// long the server goes on.
TEST(HttpClient, AnErrorAnswerKeepsOnlyItsFirstBytes)
{
    struct Case {
        const char* name;
        ScriptedResponse response;
        qsizetype kept;
    };
    // The first body is 16 bytes long and is kept whole. The other two run far past the error
    // limit and are cut to it, yet the request still succeeds with its status, unlike an oversized
    // answer with status 200.
    const Case cases[] = {
        { "a short error", ScriptedResponse::json(R"({"error":"busy"})", 503), 16 },
        { "a long chunked error", pieced(500, 8 * 1024 * 1024, BodyFraming::Chunked),
            HttpClient::kErrorBodyLimit },
        { "an error without a length or an end", pieced(502, 256 * 1024 * 1024, BodyFraming::CloseDelimited),
            HttpClient::kErrorBodyLimit },
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server;
        server.addResponse("GET", QStringLiteral("/error"), c.response);
        HttpClient client(Clock::system());
        MainThreadWatch watch;
        const auto answer = sendNow(client, request("GET", server.url(QStringLiteral("/error"))));
        ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error().description.toStdString();
        EXPECT_EQ(answer->status(), c.response.status) << c.name;
        EXPECT_EQ(answer->body.size(), c.kept) << c.name;
        EXPECT_LE(watch.residentGrowth(), 64 * 1024 * 1024) << c.name;
    }
}

// A line of the answer's framing (the status line, a header, a chunk's size
// line, the trailers) or a head of endless short lines ends the request with
// the line's error as soon as it passes its bound: never held, never the
// idle limit with nothing said.
TEST(HttpClient, AFramingLinePastItsBoundEndsTheRequestAtOnce)
{
    constexpr qint64 kMiB = 1024 * 1024;
    const QByteArray run(64 * 1024, 'a');
    const QByteArray digits(64 * 1024, '1');
    const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* name;
        QByteArray prefix;
        QByteArray piece;
    };
    // Each case sends a prefix that brings the parser to one kind of line and then repeats a piece
    // that never finishes it. Where the piece is a complete short line or an interim answer, it is
    // the sum of them that must hit the bound.
    const Case cases[] = {
        { "a status line", "HTTP/1.1 200 ", run },
        { "a header line", "HTTP/1.1 200 OK\r\nX-Long: ", run },
        { "endless short headers", "HTTP/1.1 200 OK\r\n", "X-A: b\r\n" },
        { "endless interim answers", {}, "HTTP/1.1 100 Continue\r\n\r\n" },
        { "a chunk's size line", chunkedHead, digits },
        { "a chunk's extension", chunkedHead + "5;", run },
        { "endless trailers", chunkedHead + "2\r\nok\r\n0\r\n", "X-T: v\r\n" },
    };
    for (const Case& c : cases) {
        // Each case runs twice: with a count that adds up to 256 MiB, such as 4096 pieces of 64
        // KiB, and with an empty optional, which makes the server repeat without end.
        for (const std::optional<qint64> repeats :
            { std::optional<qint64>(256 * kMiB / c.piece.size()), std::optional<qint64>() }) {
            SCOPED_TRACE(std::string(c.name) + (repeats ? ", 256 MiB" : ", endless"));
            RawAnswerServer server(c.prefix, c.piece, repeats);
            HttpClient client(Clock::system());
            HttpRequest r = request("GET", server.url(QStringLiteral("/answer")));
            // Long enough that the idle limit should not come first, so the expected error has to
            // come from the line bound.
            r.idleTimeout = 60s;
            MainThreadWatch watch;
            const auto answer = sendNow(client, r);
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error(), HttpClient::lineTooLong(HttpClient::kStreamLineLimit));
            EXPECT_EQ(answer.error().description, u"A line of the answer is longer than 1 MiB");
#if !defined(__SANITIZE_ADDRESS__)
            EXPECT_LE(watch.residentGrowth(), HttpClient::kAnswerLimit + 64 * kMiB);
#endif
        }
    }

    // Just under the bound, a header line is read.
    RawAnswerServer server(
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Long: " + QByteArray(900 * 1024, 'a') + "\r\n\r\n", "ok",
        1);
    // The header just sent is 900 KiB, below the 1 MiB bound, and must come back at its full
    // length.
    HttpClient client(Clock::system());
    const auto answer = sendNow(client, request("GET", server.url(QStringLiteral("/answer"))));
    ASSERT_TRUE(answer.has_value()) << answer.error().description.toStdString();
    EXPECT_EQ(answer->body, "ok");
    EXPECT_EQ(answer->head.header("X-Long").size(), 900 * 1024);
}

// An answer that makes no progress ends, however long its sender keeps
// going: framing that carries no body never restarts the idle limit, and the
// body's framing counts towards the answer's bound. Each ends within its idle
// limit and the second a timer may take, with the request's own words; a
// watch far past that cancels one that would never end.
TEST(HttpClient, AnAnswerThatMakesNoProgressEnds)
{
    constexpr auto kIdle = 2s;
    for (const NoProgressAnswer& c : noProgressAnswers()) {
        SCOPED_TRACE(c.name);
        // The empty optional means that the server never stops by itself; the pace is how it
        // spaces its pieces.
        RawAnswerServer server(c.prefix, c.piece, std::nullopt, c.pace);
        HttpClient client(Clock::system());
        HttpRequest r = request("GET", server.url(QStringLiteral("/answer")));
        r.idleTimeout = kIdle;
        CancellationToken never;
        // If the request never ended, this would cancel it after 22 seconds, and the cancelled
        // kind would fail either check below. The lambda holds its own copy of the token: the
        // timer is not stopped when a case finishes, so it may fire during a later one and must
        // then touch only its own request.
        QTimer::singleShot(kIdle + 20s, [never]() mutable { never.cancel(); });
        QElapsedTimer elapsed;
        elapsed.start();
        const auto answer = sendNow(client, r, never);
        ASSERT_FALSE(answer.has_value());
        // Framing that counts towards the answer's size ends at the bound; framing that carries
        // nothing runs into the idle limit instead. The case says which is expected.
        if (c.endsAtTheBound) {
            EXPECT_EQ(answer.error(), HttpClient::answerTooLarge(HttpClient::kAnswerLimit));
        } else {
            EXPECT_EQ(answer.error().kind, HttpErrorKind::timedOut);
            EXPECT_EQ(answer.error().description, u"The request timed out");
        }
        // Recorded before the check, so the real duration is reported even when the limit is
        // missed.
        RecordProperty(std::string("ms to end, ") + c.name, int(elapsed.elapsed()));
        // The idle limit and a second; the slack beyond is for a loaded machine only.
        EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(kIdle + 1s + 5s).count());
    }
}

// The client reads the answer's framing itself: where a body ends, what an
// interim answer is, and what is no answer at all.
TEST(HttpClient, TheFramingOfAnAnswerDecidesWhereItsBodyEnds)
{
    struct Case {
        const char* name;
        QByteArray method;
        QByteArray sent; // then the server closes
        // Holds either the body that should be read or the kind of error expected instead, so one
        // table serves both outcomes.
        std::expected<QByteArray, HttpErrorKind> body;
    };
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // In the chunked case "2;x=y" announces two bytes and the extension is ignored, "1" adds the
    // "!", and the zero chunk with its trailer ends the body as "ok!". A body that stops before
    // its zero chunk or its declared length counts as a lost connection, not as a short answer.
    // Two different lengths leave the end undecided and are refused.
    const Case cases[] = {
        { "by length, the rest unread", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokay", "ok" },
        { "an interim answer first", "GET",
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok" },
        { "chunks with an extension and trailers", "GET",
            chunked + "2;x=y\r\nok\r\n1\r\n!\r\n0\r\nX-T: v\r\n\r\n", "ok!" },
        { "to the close", "GET", "HTTP/1.1 200 OK\r\n\r\nall of it", "all of it" },
        { "bare line feeds", "GET", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", "ok" },
        { "a HEAD answer declares a length it does not send", "HEAD",
            "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", "" },
        { "no content", "GET", "HTTP/1.1 204 No Content\r\n\r\n", "" },
        { "chunks cut before the last", "GET", chunked + "2\r\nok\r\n",
            std::unexpected(HttpErrorKind::networkConnectionLost) },
        { "a length cut short", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nok",
            std::unexpected(HttpErrorKind::networkConnectionLost) },
        { "nothing at all", "GET", "", std::unexpected(HttpErrorKind::networkConnectionLost) },
        { "not HTTP", "GET", "SSH-2.0-OpenSSH_9.2\r\n\r\n", std::unexpected(HttpErrorKind::other) },
        { "a chunk size that is no number", "GET", chunked + "zz\r\nok\r\n0\r\n\r\n",
            std::unexpected(HttpErrorKind::other) },
        { "two lengths", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok",
            std::unexpected(HttpErrorKind::other) },
    };
    // One client serves the whole table, so a broken answer must not disturb the requests after
    // it.
    HttpClient client(Clock::system());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No repeats: the server sends the case's bytes and nothing more before it closes.
        RawAnswerServer server(c.sent, {}, 0);
        const auto answer = sendNow(client, request(c.method, server.url(QStringLiteral("/x"))));
        if (c.body) {
            ASSERT_TRUE(answer.has_value()) << answer.error().description.toStdString();
            // The expected status is taken from the bytes sent, and only 204 and 200 are told
            // apart. A case with another status needs this line extended.
            EXPECT_EQ(answer->status(), c.sent.contains(" 204 ") ? 204 : 200);
            EXPECT_EQ(answer->body, *c.body);
        } else {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error().kind, c.body.error()) << answer.error().description.toStdString();
        }
    }
}

// Redirects followed anywhere safe: across hosts, never past the limit.
TEST(HttpClient, ARedirectThatMayGoAnywhereSafeIsFollowedUpToItsLimit)
{
    // The two servers differ in port, which is enough to make the redirect from one to the other
    // cross origins.
    LoopbackHttpServer target;
    target.addResponse("GET", QStringLiteral("/file"), ScriptedResponse::text("the file"));
    LoopbackHttpServer home;
    home.addResponse("POST", QStringLiteral("/start"),
        ScriptedResponse::text("", 302).withHeader(
            "Location", target.url(QStringLiteral("/file")).toEncoded()));
    // A relative Location is resolved against the address just asked for, so this one leads back
    // to itself for ever.
    home.addResponse(
        "GET", QStringLiteral("/loop"), ScriptedResponse::text("", 307).withHeader("Location", "/loop"));
    HttpClient client(Clock::system());

    HttpRequest start = request("POST", home.url(QStringLiteral("/start")), "{}");
    // The cookie header is written in lower case, so removing credentials has to ignore case.
    // X-Asked is no credential and must survive the redirect.
    start.headers = { { "Authorization", "Bearer secret" }, { "cookie", "session=1" }, { "X-Asked", "yes" } };
    start.redirects = HttpRedirects::noLessSafe;
    const auto followed = sendNow(client, start);
    ASSERT_TRUE(followed.has_value()) << followed.error().description.toStdString();
    EXPECT_EQ(followed->body, "the file");
    // The head reports the address that answered in the end, not the one first asked for.
    EXPECT_EQ(followed->head.url, target.url(QStringLiteral("/file")));
    ASSERT_EQ(target.requestCount(), 1);
    const RecordedRequest away = target.requests().front();
    EXPECT_EQ(away.method, "GET") << "a 302 after a POST goes on as a GET";
    EXPECT_TRUE(away.header("Authorization").isEmpty()) << "another host never sees the credentials";
    EXPECT_TRUE(away.header("Cookie").isEmpty());
    EXPECT_EQ(away.header("X-Asked"), "yes");

    // Within its origin a followed redirect keeps them.
    HttpRequest loop = request("GET", home.url(QStringLiteral("/loop")));
    loop.headers = { { "Authorization", "Bearer secret" } };
    loop.redirects = HttpRedirects::noLessSafe;
    // Three redirects are followed and the fourth is refused, so /loop is requested four times:
    // once at first and three times more. With the single request to /start, the home server has
    // seen five.
    loop.maximumRedirects = 3;
    const auto endless = sendNow(client, loop);
    ASSERT_FALSE(endless.has_value());
    // Running out of redirects is an error of its own here, unlike a redirect refused for its
    // origin, where the 307 becomes the answer.
    EXPECT_EQ(endless.error().networkError, int(QNetworkReply::TooManyRedirectsError));
    EXPECT_EQ(home.requests().size(), 1 + 4);
    EXPECT_EQ(home.requests().back().header("Authorization"), "Bearer secret");
}
