/*
 * Answers HTTP requests on a loopback port from scripted routes, so that a test controls the
 * bytes, delays and broken connections its client sees. The listener and its connections live on a
 * thread of their own; the test's thread adds routes and reads the recorded requests through a
 * shared state guarded by one mutex. A connection parses a request from its buffer, has it
 * recorded and matched to a route, turns the chosen answer into a plan of timed writes, and
 * carries the plan out before it parses the next request. Construction returns once the attempt to
 * listen is over, and destruction closes the connections on the server's thread before that thread
 * stops.
 */
#include "support/LoopbackHttpServer.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <deque>
#include <mutex>
#include <variant>

namespace velmora::test {

namespace {

// Compares without regard to ASCII case, as HTTP wants for header names; it also reads the values
// of Connection and Expect, so "Close" counts as "close".
bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The words after the code in the status line. A status not in the list gets a neutral word, so a
// test may script an unusual code and still send a complete status line.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// These statuses end at the blank line after the headers. The planner then sends neither body
// bytes nor a length or chunked header, even when the script gives a body; otherwise the client
// would read them as the start of the next answer.
bool statusHasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// The first header of that name wins when it is repeated. An absent header and an empty one both
// give an empty value; hasHeaderNamed() tells them apart.
QByteArray headerValue(const HttpHeaderList& headers, QByteArrayView name)
{
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

bool hasHeaderNamed(const HttpHeaderList& headers, QByteArrayView name)
{
    for (const auto& header : headers) {
        if (sameName(header.first, name))
            return true;
    }
    return false;
}

// Positions in the whole body, both ends included, so its length is last - first + 1. The pair {
// 1, 0 } stands for a range that cannot be satisfied.
struct ByteRange {
    qsizetype first = 0;
    qsizetype last = 0; // inclusive
};

// The range a "Range" header asks of a body of `size` bytes: nullopt when the
// header should be ignored (absent, malformed, several ranges), a range with
// first > last when it cannot be satisfied.
std::optional<ByteRange> requestedRange(const QByteArray& header, qsizetype size)
{
    const QByteArray spec = header.trimmed();
    if (!spec.startsWith("bytes=") || spec.contains(','))
        return std::nullopt;
    const QByteArray range = spec.mid(6).trimmed();
    const qsizetype dash = range.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const QByteArray from = range.left(dash).trimmed();
    const QByteArray to = range.mid(dash + 1).trimmed();
    bool ok = false;
    // No start means a suffix: the last `to` bytes. With a body of 50 bytes, "bytes=-10" gives 40
    // to 49, and "bytes=-80" is held at the start and gives 0 to 49.
    if (from.isEmpty()) {
        const qsizetype suffix = to.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        if (suffix <= 0 || size == 0)
            return ByteRange { 1, 0 };
        return ByteRange { std::max<qsizetype>(0, size - suffix), size - 1 };
    }
    const qsizetype first = from.toLongLong(&ok);
    if (!ok || first < 0)
        return std::nullopt;
    // An open end runs to the last byte and an end past the body is cut back to it: for 50 bytes,
    // "bytes=20-" and "bytes=20-99" both give 20 to 49. An end before the start makes the header
    // malformed, so it is ignored rather than refused.
    qsizetype last = size - 1;
    if (!to.isEmpty()) {
        last = to.toLongLong(&ok);
        if (!ok || last < first)
            return std::nullopt;
        last = std::min(last, size - 1);
    }
    // Tested after the syntax, so that a well-formed start beyond the body is answered with 416
    // while a malformed header gets the full body. An empty body ends here for any start, since 0
    // >= 0.
    if (first >= size)
        return ByteRange { 1, 0 };
    return ByteRange { first, last };
}

// One write to the socket, made after waiting `delay`.
struct WireStep {
    std::chrono::milliseconds delay { 0 };
    QByteArray bytes;
};

// What a connection writes for one answer, in order: the timed steps, then `repeat` as often as
// asked, then `tail`, then the close if one is due. The bytes already carry their HTTP framing, so
// the connection writes them unchanged.
struct WirePlan {
    std::vector<WireStep> steps;
    bool closeAtEnd = false;
    // Written over and over once the steps are done, framing included.
    QByteArray repeat;
    // How many times, when not forever; then `tail` ends the body.
    std::optional<qsizetype> repeatsLeft;
    QByteArray tail;
};

// Turns a script into wire bytes for this request. The order matters: ranges settle the status and
// the pieces first, the length header is computed from those pieces before a cut shortens them,
// and the close is decided before the head is put together because it adds a header of its own.
WirePlan planResponse(const RecordedRequest& request, const ScriptedResponse& scripted, bool clientWantsClose)
{
    WirePlan plan;
    // A step without bytes keeps the delay, so the connection is dropped after the wait and with
    // nothing written.
    if (scripted.closeWithoutResponse) {
        plan.steps.push_back({ scripted.delayBeforeHeaders, {} });
        plan.closeAtEnd = true;
        return plan;
    }

    int status = scripted.status;
    HttpHeaderList headers = scripted.headers;
    std::vector<HttpChunk> pieces = scripted.chunks;
    // Chunks take precedence over `body`; a plain body becomes a single piece, so the code below
    // handles one form.
    if (pieces.empty() && !scripted.body.isEmpty())
        pieces.push_back({ scripted.body, {} });
    BodyFraming framing = scripted.framing;
    // A byte limit turns repetition off, so the answer then consists of the pieces alone.
    // `endless` also covers a counted repeat; `finiteRepeat` tells the two apart.
    const bool endless = !scripted.repeatsForever.isEmpty() && !scripted.closeAfterBodyBytes;
    const bool finiteRepeat = endless && scripted.repeatCount.has_value();
    // A body without an end has no length to announce, so it is delimited by the close instead. A
    // counted repeat keeps Content-Length, because its total is known.
    if (endless && !finiteRepeat && framing == BodyFraming::ContentLength)
        framing = BodyFraming::CloseDelimited;

    if (scripted.servesRanges && status == 200) {
        const QByteArray& whole = scripted.body;
        headers.emplaceBack("Accept-Ranges", "bytes");
        const QByteArray ifRange = request.header("If-Range");
        // If-Range asks for the part only if the client's copy is still current. It must equal the
        // scripted ETag byte for byte; on a mismatch the range is dropped and the whole body goes
        // out with 200, which lets a test play a file that changed between two downloads.
        const bool validatorMatches = ifRange.isEmpty() || ifRange == headerValue(scripted.headers, "ETag");
        const auto range = request.hasHeader("Range") && validatorMatches
            ? requestedRange(request.header("Range"), whole.size())
            : std::nullopt;
        if (range && range->first > range->last) {
            status = 416;
            headers.emplaceBack("Content-Range", "bytes */" + QByteArray::number(whole.size()));
            pieces.clear();
        } else if (range) {
            status = 206;
            headers.emplaceBack("Content-Range",
                "bytes " + QByteArray::number(range->first) + '-' + QByteArray::number(range->last) + '/'
                    + QByteArray::number(whole.size()));
            // For 50 bytes and "bytes=10-19" this sends the 10 bytes from offset 10 with "bytes
            // 10-19/50".
            pieces = { { whole.mid(range->first, range->last - range->first + 1), {} } };
        }
        framing = BodyFraming::ContentLength;
    }

    const bool noBody = statusHasNoBody(status);
    const bool headOnly = request.method == "HEAD";
    qsizetype bodySize = 0;
    for (const auto& piece : pieces)
        bodySize += piece.data.size();

    bool closeAtEnd = clientWantsClose || framing == BodyFraming::CloseDelimited;
    // A HEAD answer gets the same length or chunked header as a GET, though its body is left out
    // further down. For a counted repeat the length covers both parts: 10 bytes before and 3
    // pieces of 100 announce 310.
    if (!noBody) {
        if (framing == BodyFraming::ContentLength)
            headers.emplaceBack("Content-Length",
                QByteArray::number(
                    bodySize + (finiteRepeat ? scripted.repeatsForever.size() * *scripted.repeatCount : 0)));
        else if (framing == BodyFraming::Chunked)
            headers.emplaceBack("Transfer-Encoding", "chunked");
    }

    std::vector<HttpChunk> sent;
    bool truncated = false;
    if (!noBody && !headOnly) {
        // Counts body bytes without chunk framing. With pieces of 4 and 6 bytes and a limit of 7,
        // the first goes out whole and the second is cut to 3, while Content-Length still says 10,
        // so the client sees the body break off. A limit equal to the body size or above it cuts
        // nothing.
        qsizetype budget = scripted.closeAfterBodyBytes.value_or(bodySize);
        for (const auto& piece : pieces) {
            if (budget < piece.data.size()) {
                truncated = true;
                if (budget > 0)
                    sent.push_back({ piece.data.left(budget), piece.delayBefore });
                // A chunk header still announces the whole piece, so the client
                // sees the body end inside a chunk.
                if (framing == BodyFraming::Chunked && budget > 0)
                    sent.back().data.prepend(QByteArray::number(piece.data.size(), 16) + "\r\n");
                break;
            }
            budget -= piece.data.size();
            sent.push_back(piece);
            if (framing == BodyFraming::Chunked && !piece.data.isEmpty())
                sent.back().data = QByteArray::number(piece.data.size(), 16) + "\r\n" + piece.data + "\r\n";
        }
    }
    // A cut body has to end with a close: on an open connection the client would go on waiting for
    // the announced bytes, or take the next answer for them.
    closeAtEnd = closeAtEnd || truncated;
    if (closeAtEnd)
        headers.emplaceBack("Connection", "close");

    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    // The head is one step of its own, so its delay is separate from the delays of the pieces. A
    // status without a body and a HEAD request end their writes here.
    plan.steps.push_back({ scripted.delayBeforeHeaders, head });
    for (auto& piece : sent) {
        // An empty chunk would end a chunked body early; keep only its delay.
        plan.steps.push_back({ piece.delayBefore, std::move(piece.data) });
    }
    // The repeated piece is framed once and then written as it stands: 26 bytes in chunked framing
    // become "1a", a line break, the data and a line break. A counted chunked body needs the zero
    // chunk as its tail; one without a count gets no end.
    if (endless && !noBody && !headOnly) {
        plan.repeat = framing == BodyFraming::Chunked ? QByteArray::number(scripted.repeatsForever.size(), 16)
                + "\r\n" + scripted.repeatsForever + "\r\n"
                                                      : scripted.repeatsForever;
        if (finiteRepeat) {
            plan.repeatsLeft = scripted.repeatCount;
            if (framing == BodyFraming::Chunked)
                plan.tail = "0\r\n\r\n";
        }
    } else if (framing == BodyFraming::Chunked && !noBody && !headOnly && !truncated) {
        // The zero chunk tells the client that the body is complete. It is left out after a cut,
        // which would otherwise look like a regular end.
        plan.steps.push_back({ {}, "0\r\n\r\n" });
    }
    plan.closeAtEnd = closeAtEnd;
    return plan;
}

// The answers for one combination of method, path and match. It works from either the queue or the
// handler: addResponse() drops a handler, and setHandler() empties the queue.
struct Route {
    QByteArray method;
    QString path;
    PathMatch match = PathMatch::Exact;
    std::deque<ScriptedResponse> queue;
    LoopbackHttpServer::Handler handler;

    bool matches(const RecordedRequest& request) const
    {
        if (method != "*" && method != request.method)
            return false;
        // A route whose path holds a "?" is compared with the whole target, query included; one
        // without it ignores the query, so "/a" also answers "/a?x=1".
        const QString subject = path.contains(u'?') ? request.target : request.path();
        return match == PathMatch::Exact ? subject == path : subject.startsWith(path);
    }

    // Higher wins: exact over prefix, longer prefix over shorter, named method over "*".
    qsizetype rank() const
    {
        // The doubled length leaves the lowest bit to the method, so length counts first: a prefix
        // of 11 characters for "*" ranks 22 and beats one of 10 for GET, which ranks 21. The exact
        // base lies far above the rank of a path of ordinary length.
        const qsizetype base = match == PathMatch::Exact ? (qsizetype(1) << 40) : path.size() * 2;
        return base + (method == "*" ? 0 : 1);
    }
};

} // namespace

QString RecordedRequest::path() const
{
    const qsizetype mark = target.indexOf(u'?');
    return mark < 0 ? target : target.left(mark);
}

QString RecordedRequest::query() const
{
    const qsizetype mark = target.indexOf(u'?');
    return mark < 0 ? QString() : target.mid(mark + 1);
}

QByteArray RecordedRequest::header(QByteArrayView name) const
{
    return headerValue(headers, name);
}

bool RecordedRequest::hasHeader(QByteArrayView name) const
{
    return hasHeaderNamed(headers, name);
}

ScriptedResponse ScriptedResponse::json(QByteArray body, int status)
{
    ScriptedResponse response;
    response.status = status;
    response.headers = { { "Content-Type", "application/json" } };
    response.body = std::move(body);
    return response;
}

ScriptedResponse ScriptedResponse::json(const QJsonObject& object, int status)
{
    return json(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

ScriptedResponse ScriptedResponse::text(QByteArray body, int status, QByteArray contentType)
{
    ScriptedResponse response;
    response.status = status;
    response.headers = { { "Content-Type", std::move(contentType) } };
    response.body = std::move(body);
    return response;
}

// The interval falls between pieces, not before the first: three pieces at 50 ms take about 100 ms
// after the head. The delays are waited out on the server's thread by timers, so other connections
// go on meanwhile.
ScriptedResponse ScriptedResponse::stream(const std::vector<QByteArray>& pieces,
    std::chrono::milliseconds interval, BodyFraming framing, QByteArray contentType)
{
    ScriptedResponse response;
    response.headers = { { "Content-Type", std::move(contentType) } };
    response.framing = framing;
    for (const auto& piece : pieces)
        response.chunks.push_back(
            { piece, response.chunks.empty() ? std::chrono::milliseconds(0) : interval });
    return response;
}

// Each payload becomes one event: "data: ", the payload, and the blank line that ends the event.
ScriptedResponse ScriptedResponse::serverSentEvents(
    const std::vector<QByteArray>& payloads, std::chrono::milliseconds interval)
{
    std::vector<QByteArray> events;
    for (const auto& payload : payloads)
        events.push_back("data: " + payload + "\n\n");
    return stream(events, interval, BodyFraming::Chunked, "text/event-stream")
        .withHeader("Cache-Control", "no-cache");
}

// The body is kept whole and cut per request by planResponse(). With an empty etag no ETag header
// is sent, and a request that carries If-Range then gets the full body, as its value matches
// nothing.
ScriptedResponse ScriptedResponse::ranged(QByteArray body, QByteArray etag, QByteArray contentType)
{
    ScriptedResponse response;
    response.headers = { { "Content-Type", std::move(contentType) } };
    if (!etag.isEmpty())
        response.headers.emplaceBack("ETag", std::move(etag));
    response.body = std::move(body);
    response.servesRanges = true;
    return response;
}

ScriptedResponse ScriptedResponse::droppedConnection()
{
    ScriptedResponse response;
    response.closeWithoutResponse = true;
    return response;
}

// `before` goes out once, then `piece` again and again until the client leaves. With
// Content-Length framing the planner falls back to a close-delimited body.
ScriptedResponse ScriptedResponse::endless(
    QByteArray before, QByteArray piece, int status, BodyFraming framing, QByteArray contentType)
{
    ScriptedResponse response;
    response.status = status;
    response.headers = { { "Content-Type", std::move(contentType) } };
    response.framing = framing;
    response.body = std::move(before);
    response.repeatsForever = std::move(piece);
    return response;
}

ScriptedResponse ScriptedResponse::repeated(
    QByteArray before, QByteArray piece, qsizetype count, BodyFraming framing, QByteArray contentType)
{
    ScriptedResponse response
        = endless(std::move(before), std::move(piece), 200, framing, std::move(contentType));
    response.repeatCount = count;
    return response;
}

// Works on a copy, as the other modifiers do, so calls can be chained and one response can serve
// as the base for several variants. A name already present is added a second time, not replaced.
ScriptedResponse ScriptedResponse::withHeader(QByteArray name, QByteArray value) const
{
    ScriptedResponse copy = *this;
    copy.headers.emplaceBack(std::move(name), std::move(value));
    return copy;
}

ScriptedResponse ScriptedResponse::withDelayBeforeHeaders(std::chrono::milliseconds delay) const
{
    ScriptedResponse copy = *this;
    copy.delayBeforeHeaders = delay;
    return copy;
}

ScriptedResponse ScriptedResponse::closingAfterBodyBytes(qsizetype count) const
{
    ScriptedResponse copy = *this;
    copy.closeAfterBodyBytes = count;
    return copy;
}

// Shared between the creating thread and the server's thread.
struct LoopbackHttpServer::State {
    // Guards `routes` and `requests`. route() does not lock by itself: its callers hold the lock,
    // and must keep it while they use the returned reference, which a later push_back may
    // invalidate.
    mutable std::mutex mutex;
    std::vector<Route> routes;
    std::vector<RecordedRequest> requests;

    Route& route(const QByteArray& method, const QString& path, PathMatch match)
    {
        for (auto& route : routes) {
            if (route.method == method && route.path == path && route.match == match)
                return route;
        }
        routes.push_back(Route { method, path, match, {}, {} });
        return routes.back();
    }

    // Records the request and picks its answer; the handler, if any, is
    // called by the caller outside the lock so it may use the server.
    std::variant<ScriptedResponse, LoopbackHttpServer::Handler> takeAnswer(const RecordedRequest& request)
    {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        Route* best = nullptr;
        for (auto& route : routes) {
            // Strictly greater, so of two routes with equal rank the one added first answers.
            if (route.matches(request) && (!best || route.rank() > best->rank()))
                best = &route;
        }
        if (!best)
            return ScriptedResponse::text(
                "no scripted route for " + request.method + ' ' + request.target.toUtf8(), 404);
        // Returned as a copy, so that replacing the route from within the handler does not destroy
        // the function being run.
        if (best->handler)
            return best->handler;
        if (best->queue.empty())
            return ScriptedResponse::text("route has no responses", 500);
        // The last response stays in the queue and answers further requests too. With A and B
        // queued, the first request gets A, the second and later ones get B.
        if (best->queue.size() == 1)
            return best->queue.front();
        ScriptedResponse next = std::move(best->queue.front());
        best->queue.pop_front();
        return next;
    }
};

namespace {

// One accepted connection: reads requests one after another (keep-alive),
// answers each before reading the next.
class Connection : public QObject {
public:
    using TakeAnswer = std::function<ScriptedResponse(const RecordedRequest&)>;

    Connection(QTcpSocket* socket, TakeAnswer takeAnswer, QObject* parent)
        : QObject(parent), m_socket(socket), m_takeAnswer(std::move(takeAnswer))
    {
        // Makes the socket a child of this object, so both go together when the connection is
        // deleted.
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, [this] {
            m_in += m_socket->readAll();
            process();
        });
        connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // An endless body is topped up only as the socket drains, so a slow
        // or stalled reader costs no processor time.
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_phase == Phase::Streaming)
                topUp();
        });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
            if (m_phase == Phase::Streaming)
                m_phase = Phase::Closing;
        });
        // Bytes that arrived before the signals were connected raise no new readyRead, so they are
        // picked up here.
        if (m_socket->bytesAvailable() > 0) {
            m_in += m_socket->readAll();
            process();
        }
    }

private:
    // Head and Body parse input. Responding runs the timed steps and Streaming the repeats; bytes
    // that arrive meanwhile wait in m_in. Closing is final: neither parsing nor topping up starts
    // again from it.
    enum class Phase { Head, Body, Responding, Streaming, Closing };

    // How far an endless body runs ahead of what the kernel took.
    static constexpr qint64 kStreamAhead = 256 * 1024;

    // Parses as far as the buffer allows and returns when more bytes are needed. A finished answer
    // calls it again, because a request the client sent early is already in m_in and no further
    // readyRead would announce it.
    void process()
    {
        while (m_phase == Phase::Head || m_phase == Phase::Body) {
            if (m_phase == Phase::Head && !readHead())
                return;
            if (m_phase == Phase::Body && !readBody())
                return;
        }
    }

    bool readHead()
    {
        // Tolerate the stray line break some clients send after a body.
        while (m_in.startsWith("\r\n"))
            m_in.remove(0, 2);
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off.
        const QList<QByteArray> lines = m_in.left(end).split('\n');
        m_in.remove(0, end + 4);

        m_request = RecordedRequest {};
        const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/")) {
            fail();
            return false;
        }
        m_request.method = requestLine[0];
        m_request.target = QString::fromUtf8(requestLine[1]);
        m_request.version = requestLine[2];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                fail();
                return false;
            }
            m_request.headers.emplaceBack(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }

        // Chunked framing takes precedence: a Content-Length beside it is not read, since the
        // chunks mark their own end.
        m_request.chunked = m_request.header("Transfer-Encoding").toLower().contains("chunked");
        m_remaining = 0;
        if (!m_request.chunked && m_request.hasHeader("Content-Length")) {
            bool ok = false;
            m_remaining = m_request.header("Content-Length").toLongLong(&ok);
            if (!ok || m_remaining < 0) {
                fail();
                return false;
            }
        }
        m_inTrailers = false;
        const bool bodyFollows = m_request.chunked || m_remaining > 0;
        // A client that asked first waits for the go-ahead before sending
        // the body; one that sent it anyway needs none.
        if (bodyFollows && m_in.isEmpty() && sameName(m_request.header("Expect"), "100-continue")
            && m_request.version == "HTTP/1.1")
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        // Also taken when no body follows: readBody() then finds nothing remaining and responds at
        // once.
        m_phase = Phase::Body;
        return true;
    }

    bool readBody()
    {
        if (!m_request.chunked) {
            const qsizetype take = std::min(m_remaining, m_in.size());
            m_request.body += m_in.left(take);
            m_in.remove(0, take);
            m_remaining -= take;
            if (m_remaining > 0)
                return false;
            respond();
            return true;
        }
        for (;;) {
            const qsizetype lineEnd = m_in.indexOf("\r\n");
            if (lineEnd < 0)
                return false;
            // The size line of the zero chunk is already consumed, so this flag carries the state
            // over to the next read. Trailer lines are dropped; the empty line ends the request.
            if (m_inTrailers) {
                m_in.remove(0, lineEnd + 2);
                if (lineEnd == 0) {
                    respond();
                    return true;
                }
                continue;
            }
            QByteArray sizeText = m_in.left(lineEnd);
            // A chunk extension after the semicolon is ignored: "1a;x=y" reads as hexadecimal 1a,
            // 26 bytes.
            if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
                sizeText.truncate(semicolon);
            bool ok = false;
            const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                fail();
                return false;
            }
            if (size == 0) {
                m_in.remove(0, lineEnd + 2);
                m_inTrailers = true;
                continue;
            }
            // Waits for the size line, the data and the closing line break together, and leaves
            // them in m_in until then, so the next call parses the same size line again. For "4",
            // a line break, 4 bytes and a line break that is 1 + 2 + 4 + 2 = 9 bytes.
            if (m_in.size() < lineEnd + 2 + size + 2)
                return false;
            m_request.body += m_in.mid(lineEnd + 2, size);
            m_in.remove(0, lineEnd + 2 + size + 2);
        }
    }

    void respond()
    {
        m_phase = Phase::Responding;
        // A version other than HTTP/1.1 closes after the answer, whatever its Connection header
        // says.
        const bool clientWantsClose
            = m_request.version != "HTTP/1.1" || sameName(m_request.header("Connection"), "close");
        m_plan = planResponse(m_request, m_takeAnswer(m_request), clientWantsClose);
        runStep(0);
    }

    // Writes the steps from `index` on. At a delay it sets m_waited and leaves; the timer calls it
    // again for the same index, where the flag lets the write through and is cleared for the next
    // step. The timer is bound to this object, so it does not fire after the connection is
    // deleted.
    void runStep(size_t index)
    {
        while (index < m_plan.steps.size()) {
            const WireStep& step = m_plan.steps[index];
            if (step.delay > std::chrono::milliseconds(0) && !m_waited) {
                m_waited = true;
                QTimer::singleShot(step.delay, this, [this, index] { runStep(index); });
                return;
            }
            m_waited = false;
            if (!step.bytes.isEmpty())
                m_socket->write(step.bytes);
            ++index;
        }
        if (!m_plan.repeat.isEmpty()) {
            m_phase = Phase::Streaming;
            topUp();
            return;
        }
        if (m_plan.closeAtEnd) {
            m_phase = Phase::Closing;
            // disconnectFromHost() lets the socket send what is still buffered before it closes,
            // so the last step is not lost.
            m_socket->disconnectFromHost();
            return;
        }
        m_phase = Phase::Head;
        process();
    }

    // Fills the socket's buffer up to kStreamAhead and returns; bytesWritten calls it again as the
    // buffer drains. The phase is checked on each turn because a failed write ends the streaming.
    // A count of 0 ends the body before the first piece.
    void topUp()
    {
        while (m_phase == Phase::Streaming && m_socket->state() == QAbstractSocket::ConnectedState
            && m_socket->bytesToWrite() < kStreamAhead) {
            if (m_plan.repeatsLeft && *m_plan.repeatsLeft == 0) {
                endRepeats();
                return;
            }
            if (m_socket->write(m_plan.repeat) < 0)
                m_phase = Phase::Closing;
            if (m_plan.repeatsLeft)
                --*m_plan.repeatsLeft;
        }
    }

    // A finite repeat is done: the body ends, and the connection with it
    // when the answer is close-delimited.
    void endRepeats()
    {
        if (!m_plan.tail.isEmpty())
            m_socket->write(m_plan.tail);
        if (m_plan.closeAtEnd) {
            m_phase = Phase::Closing;
            m_socket->disconnectFromHost();
            return;
        }
        m_phase = Phase::Head;
        process();
    }

    // Answers input that cannot be parsed. Where the next request would begin is unknown by then,
    // so the connection is given up instead of read further.
    void fail()
    {
        m_phase = Phase::Closing;
        m_socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        m_socket->disconnectFromHost();
    }

    QTcpSocket* m_socket;
    TakeAnswer m_takeAnswer;
    QByteArray m_in;
    Phase m_phase = Phase::Head;
    RecordedRequest m_request;
    // Body bytes still to come under Content-Length; 0 for a chunked request.
    qsizetype m_remaining = 0;
    bool m_inTrailers = false;
    WirePlan m_plan;
    // Whether the delay of the current step is already over.
    bool m_waited = false;
};

} // namespace

// Lives on the server's thread; owns the listening socket and, as children,
// every open connection.
class LoopbackHttpServer::Listener : public QTcpServer {
public:
    Listener(std::shared_ptr<State> state, LoopbackHttpServer* owner)
        : m_state(std::move(state)), m_owner(owner)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection())
                new Connection(
                    socket, [this](const RecordedRequest& request) { return answer(request); }, this);
        });
    }

    // Must run on the server's thread, where the sockets and their timers live. Deleting the
    // connections directly ends them before the call returns, so no pending step can reach the
    // owner afterwards.
    void shutDown()
    {
        close();
        for (QObject* child : children()) {
            if (auto* connection = dynamic_cast<Connection*>(child))
                delete connection;
        }
    }

private:
    ScriptedResponse answer(const RecordedRequest& request)
    {
        auto answer = m_state->takeAnswer(request);
        // Emitted from the server's thread once the request is recorded but before its answer is
        // made or sent, so a test woken by it may be ahead of its client. The handler runs on this
        // same thread, and one that blocks holds up the other connections.
        Q_EMIT m_owner->requestRecorded();
        if (auto* handler = std::get_if<Handler>(&answer))
            return (*handler)(request);
        return std::get<ScriptedResponse>(std::move(answer));
    }

    std::shared_ptr<State> m_state;
    LoopbackHttpServer* m_owner;
};

LoopbackHttpServer::LoopbackHttpServer(QObject* parent)
    : QObject(parent), m_state(std::make_shared<State>()), m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("LoopbackHttpServer"));
    // Created without a parent, because an object with a parent cannot be moved to another thread.
    // It is deleted through the thread's finished signal instead.
    m_listener = new Listener(m_state, this);
    m_listener->moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::finished, m_listener, &QObject::deleteLater);
    m_thread->start();
    // Sockets have to be opened on the thread that serves them. The blocking call needs the
    // running event loop, hence start() before it, and it makes the port known before the
    // constructor returns. Port 0 lets the system choose a free one, so servers in parallel tests
    // do not collide.
    QMetaObject::invokeMethod(
        m_listener,
        [this] {
            if (m_listener->listen(QHostAddress::LocalHost, 0))
                m_port = m_listener->serverPort();
            else
                qWarning("LoopbackHttpServer: cannot listen: %s", qPrintable(m_listener->errorString()));
        },
        Qt::BlockingQueuedConnection);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Comes before quit(), as a blocking call to a thread whose event loop has ended would not
    // return. For the same reason the server must not be destroyed from one of its handlers, which
    // run on that thread.
    QMetaObject::invokeMethod(
        m_listener, [this] { m_listener->shutDown(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

QUrl LoopbackHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl LoopbackHttpServer::url(const QString& pathAndQuery) const
{
    const QString path = pathAndQuery.startsWith(u'/') ? pathAndQuery : u'/' + pathAndQuery;
    return QUrl(baseUrl().toString() + path);
}

void LoopbackHttpServer::addResponse(
    const QByteArray& method, const QString& path, ScriptedResponse response, PathMatch match)
{
    std::lock_guard lock(m_state->mutex);
    Route& route = m_state->route(method, path, match);
    // Going back from a handler to scripted responses starts with an empty queue.
    if (route.handler) {
        route.handler = nullptr;
        route.queue.clear();
    }
    route.queue.push_back(std::move(response));
}

void LoopbackHttpServer::setHandler(
    const QByteArray& method, const QString& path, Handler handler, PathMatch match)
{
    std::lock_guard lock(m_state->mutex);
    Route& route = m_state->route(method, path, match);
    route.queue.clear();
    route.handler = std::move(handler);
}

// Returns a copy taken under the lock, so the caller can go through it while further requests
// arrive.
std::vector<RecordedRequest> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

qsizetype LoopbackHttpServer::requestCount() const
{
    std::lock_guard lock(m_state->mutex);
    return qsizetype(m_state->requests.size());
}

void LoopbackHttpServer::forgetRequests()
{
    std::lock_guard lock(m_state->mutex);
    std::vector<RecordedRequest>().swap(m_state->requests);
}

// `count` is the total since the start or the last forgetRequests(), not the number of new
// requests. The wait runs a nested event loop, so a client living on the calling thread can go on
// sending meanwhile.
bool LoopbackHttpServer::waitForRequests(qsizetype count, std::chrono::milliseconds timeout)
{
    if (requestCount() >= count)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Queued to this thread, so a request recorded before exec() still wakes the loop.
    connect(this, &LoopbackHttpServer::requestRecorded, &loop, [&] {
        if (requestCount() >= count)
            loop.quit();
    });
    timer.start(timeout);
    loop.exec();
    // Counts again instead of trusting the reason the loop ended, so requests recorded just as the
    // timer fires still count.
    return requestCount() >= count;
}

} // namespace velmora::test
