#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/net/HttpError.h"
#include "VelmoraBase/net/HttpRequest.h"

#include <QCoro/QCoroTask>

#include <expected>
#include <memory>

class QObject;
class QThread;

namespace velmora {

namespace detail {
struct HttpExchange;
struct HttpHub;
} // namespace detail

class HttpStream;

// Body bytes handed over by one read; empty once the body is complete.
struct HttpBodyPart {
    QByteArray bytes;

    bool isEnd() const { return bytes.isEmpty(); }
};

// HTTP/1.1 for the whole process: one network thread owns every connection
// (one a request) and reads each answer itself, bounded as it reads (a line
// of the framing, a status line with its headers, at most kStreamLineLimit);
// callers on any thread with an event loop await the answers there, and body
// bytes are handed to the caller's thread as they arrive.
//
// An answer that makes no progress ends: only the final head and body bytes
// restart the idle limit, never bytes that carry no body (interim answers,
// chunk size lines and extensions, trailers), and the body's framing counts
// towards the answer's bound: past the body by kAnswerLimit it ends the
// answer (see HttpAnswerFraming).
//
// Failures are HttpError values. A time-out (the request's idle limit, or
// the total deadline on the injected clock) is always
// timedOut, never cancelled: callers retry the two differently. TLS errors are
// never ignored.
//
// Destroying the client ends every open request with `cancelled`; streams and
// awaits that are still held stay safe to use.
class HttpClient {
public:
    explicit HttpClient(Clock& clock);
    ~HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request at once; read the answer from the stream on the
    // calling thread. Cancelling `token` ends the request with `cancelled`.
    std::unique_ptr<HttpStream> open(HttpRequest request, CancellationToken token = {});

    // The whole answer, any status, or the transport failure. Another
    // program's answer is held whole only up to a bound: a successful
    // answer over kAnswerLimit bytes ends the request with an error of kind
    // `other` (before its bytes are held, where it declares its length); an
    // answer with an error status keeps its first kErrorBodyLimit bytes and
    // the rest is not read.
    QCoro::Task<std::expected<HttpResponse, HttpError>> send(
        HttpRequest request, CancellationToken token = {});

    static constexpr qint64 kAnswerLimit = 16 * 1024 * 1024;
    static constexpr qint64 kErrorBodyLimit = 65'536;
    // A line of a streamed answer (an event, a JSON line, a chunk's size):
    // its reader ends the request once one grows past this without its end.
    static constexpr qint64 kStreamLineLimit = 1024 * 1024;
    // The errors that end an answer, or a line of it, over its bound.
    static HttpError answerTooLarge(qint64 limit);
    static HttpError lineTooLong(qint64 limit);

    Clock& clock() const { return m_clock; }
    // Cancelled as the client goes: work that holds on to the client (or to
    // its clock) between requests stops with it.
    const CancellationToken& lifetime() const { return m_lifetime; }

private:
    Clock& m_clock;
    CancellationToken m_lifetime;
    std::shared_ptr<detail::HttpHub> m_hub;
    std::unique_ptr<QThread> m_thread;
};

// One request in flight, read by one coroutine on the thread that opened it.
class HttpStream {
public:
    ~HttpStream(); // a request still running is aborted

    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // The status line and headers, or the failure that came first.
    QCoro::Task<std::expected<HttpResponseHead, HttpError>> head();
    // Every body byte that arrived since the last read (waits for at least
    // one); an empty array once the body is complete; the failure that cut
    // the body short, after the bytes that came before it. A body shorter
    // than its Content-Length, or a chunked body without its last chunk, is
    // always such a failure; a body that runs to the close of the connection
    // cannot tell a cut from its end, so readers of streams rely on their own
    // end mark (a closing line, an end event, a digest), never on the end alone.
    QCoro::Task<std::expected<HttpBodyPart, HttpError>> read();

    // The body bytes that arrived and wait for read(). The client takes
    // no more off the connection while they reach kUnreadBodyLimit, so a
    // slow reader slows the sender rather than filling memory: the client
    // reads the answer off the socket itself, and the socket holds at most
    // 64 KiB besides, whatever the framing or the sender's speed.
    static constexpr qint64 kUnreadBodyLimit = 4 * 1024 * 1024;
    qint64 bufferedBytes() const;

    // Ends the request at once with an error of this kind; bytes not read yet
    // are dropped. Safe from any thread; nothing happens after the end.
    void abort(HttpErrorKind reason = HttpErrorKind::cancelled);

private:
    friend class HttpClient;
    HttpStream(std::shared_ptr<detail::HttpExchange> exchange, Clock& clock);

    std::shared_ptr<detail::HttpExchange> m_exchange;
    Clock& m_clock;
    std::unique_ptr<QObject> m_timerContext;
    Clock::CallId m_deadline = 0;
    CancellationRegistration m_registration;
};

} // namespace velmora
