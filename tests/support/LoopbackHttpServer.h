#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QJsonObject;
class QThread;

namespace velmora::test {

// Headers in the order and spelling they were sent; lookups ignore case.
using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the server received it.
struct RecordedRequest {
    QByteArray method;
    QString target; // path with query, as sent
    QByteArray version; // "HTTP/1.1"
    HttpHeaderList headers;
    QByteArray body; // chunked framing already removed
    bool chunked = false; // the body came with chunked transfer encoding

    QString path() const; // target without the query
    QString query() const; // after '?', empty when none
    // First value of the header, empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;

    bool operator==(const RecordedRequest&) const = default;
};

// How a response body is delimited on the wire.
enum class BodyFraming {
    ContentLength,
    Chunked,
    CloseDelimited, // no length; the server closes the connection at the end
};

// A piece of a streamed body, sent after waiting delayBefore.
struct HttpChunk {
    QByteArray data;
    std::chrono::milliseconds delayBefore { 0 };

    bool operator==(const HttpChunk&) const = default;
};

// What the server answers to one request. A plain aggregate; the static
// builders cover the usual shapes and the with…() helpers return modified
// copies so they chain.
struct ScriptedResponse {
    int status = 200;
    HttpHeaderList headers;
    QByteArray body;
    // When not empty, sent instead of body, piece by piece with their delays.
    std::vector<HttpChunk> chunks;
    BodyFraming framing = BodyFraming::ContentLength;
    std::chrono::milliseconds delayBeforeHeaders { 0 };
    // Closes the connection once this many body bytes (payload, not framing)
    // went out, in the middle of a chunk if need be.
    std::optional<qsizetype> closeAfterBodyBytes;
    // Reads the request, then closes without sending a byte.
    bool closeWithoutResponse = false;
    // When not empty, sent again and again after the body, as fast as the
    // client reads, until the client closes the connection or the server
    // stops: the body never ends and the server never closes first. A
    // length-framed answer goes without a length, as a close-delimited one.
    QByteArray repeatsForever;
    // With repeatsForever: the piece goes out this many times, then the body
    // ends as its framing ends it (a length-framed answer declares the whole
    // length), so a long answer costs the server no more than one piece.
    std::optional<qsizetype> repeatCount;
    // Serves body as a static resource: a single "Range: bytes=…" gets 206
    // with Content-Range (416 when unsatisfiable); an "If-Range" that differs
    // from the ETag header gets the whole body.
    bool servesRanges = false;

    static ScriptedResponse json(QByteArray body, int status = 200);
    static ScriptedResponse json(const QJsonObject& object, int status = 200);
    static ScriptedResponse text(
        QByteArray body, int status = 200, QByteArray contentType = "text/plain; charset=utf-8");
    // Chunks sent `interval` apart (the first one right after the headers).
    static ScriptedResponse stream(const std::vector<QByteArray>& pieces, std::chrono::milliseconds interval,
        BodyFraming framing = BodyFraming::Chunked, QByteArray contentType = "application/octet-stream");
    // Server-sent events: each payload goes out as "data: <payload>\n\n" in its
    // own chunk, `interval` apart.
    static ScriptedResponse serverSentEvents(
        const std::vector<QByteArray>& payloads, std::chrono::milliseconds interval);
    static ScriptedResponse ranged(
        QByteArray body, QByteArray etag = {}, QByteArray contentType = "application/octet-stream");
    static ScriptedResponse droppedConnection();
    // An answer that never ends: `before`, then `piece` over and over.
    static ScriptedResponse endless(QByteArray before, QByteArray piece, int status = 200,
        BodyFraming framing = BodyFraming::CloseDelimited,
        QByteArray contentType = "application/octet-stream");
    // `before`, then `piece` `count` times, then the end of the body.
    static ScriptedResponse repeated(QByteArray before, QByteArray piece, qsizetype count,
        BodyFraming framing = BodyFraming::ContentLength,
        QByteArray contentType = "application/octet-stream");

    ScriptedResponse withHeader(QByteArray name, QByteArray value) const;
    ScriptedResponse withDelayBeforeHeaders(std::chrono::milliseconds delay) const;
    ScriptedResponse closingAfterBodyBytes(qsizetype count) const;

    bool operator==(const ScriptedResponse&) const = default;
};

enum class PathMatch {
    Exact,
    Prefix,
};

// A small HTTP/1.1 server on 127.0.0.1 and a free port, for testing clients.
//
// It runs on a thread of its own, so a client may be driven any way a test
// likes: an event loop on the main thread (QSignalSpy::wait, QCoro::waitFor,
// waitForRequests()) or a blocking call. Configure and inspect it from the
// thread that created it; every member is safe to call while requests are
// in flight. Handlers run on the server's thread.
//
// Routes: a method ("*" for any) plus a path. A route path holding '?' is
// compared with the whole target, otherwise with the target's path. An exact
// route beats a prefix route, a longer prefix a shorter one, a named method
// "*". Requests no route matches get 404 and are still recorded.
//
// Note that QNetworkAccessManager resends a request whose connection closed
// before any response byte, so a dropped connection may be seen more than
// once; the route's last response repeats for those retries.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    explicit LoopbackHttpServer(QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    quint16 port() const { return m_port; }
    QUrl baseUrl() const; // "http://127.0.0.1:<port>"
    QUrl url(const QString& pathAndQuery) const;

    // Appends to the route's queue: responses go out in order, the last one
    // repeats. Replaces a handler set on the same route.
    void addResponse(const QByteArray& method, const QString& path, ScriptedResponse response,
        PathMatch match = PathMatch::Exact);
    // Answers every request on the route by calling handler; replaces the queue.
    void setHandler(
        const QByteArray& method, const QString& path, Handler handler, PathMatch match = PathMatch::Exact);

    std::vector<RecordedRequest> requests() const;
    qsizetype requestCount() const;
    // Drops the requests recorded so far (a long run's bodies add up); the
    // count starts again from 0.
    void forgetRequests();
    // Runs the calling thread's event loop until at least count requests
    // arrived or the time-out passed; returns whether they arrived.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

Q_SIGNALS:
    // Emitted from the server's thread each time a request is recorded.
    void requestRecorded();

private:
    struct State;
    class Listener;

    std::shared_ptr<State> m_state;
    std::unique_ptr<QThread> m_thread;
    Listener* m_listener = nullptr;
    quint16 m_port = 0;
};

} // namespace velmora::test
