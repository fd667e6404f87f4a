#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/net/HttpClient.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace velmora {

// A transfer that failed below HTTP; `code` is the network layer's
// QNetworkReply::NetworkError.
struct QwenHttpTransportError {
    int code = 0;

    // Timed out, connection lost, host not found, cannot connect, offline.
    bool isRetryable() const;
    bool isCertificateFailure() const;

    bool operator==(const QwenHttpTransportError&) const = default;
};

QString errorDomain(const QwenHttpTransportError& error);
int errorCode(const QwenHttpTransportError& error);
QString errorMessage(const QwenHttpTransportError& error, AppLanguage language);

// The HTTP side of the Qwen runtime and model downloads, over the process's
// HTTP client: it keeps no cookies and offers no credentials, and can go
// around every proxy. An answer is read as fast as its reader writes it out:
// the client holds at most its unread bound, whatever the sender's speed. A
// cancel aborts the request in flight; the awaiting coroutine then gets
// Error::cancelled(). Use from one thread, which runs an event loop.
class QwenHttpSession {
public:
    explicit QwenHttpSession(HttpClient& http, bool bypassProxy = false);
    QwenHttpSession(const QwenHttpSession&) = delete;
    QwenHttpSession& operator=(const QwenHttpSession&) = delete;

    // Redirects followed to anywhere no less safe.
    static constexpr int kMaximumRedirects = 50;

    // A GET that ends when no data moves for `timeout`.
    static HttpRequest request(const QUrl& url, std::chrono::milliseconds timeout);

    // Bytes of a body (a plain Result<QByteArray> does not compile as a task's value with g++ 12).
    struct Bytes {
        QByteArray data;
    };

    // A whole answer. The status is none for a response that is not HTTP.
    struct Body {
        std::optional<int> status;
        QByteArray body;
    };
    // A transport failure is a QwenHttpTransportError; a body past `limit`
    // ends the request with the client's HttpError ("The answer is larger
    // than 16 MiB").
    QCoro::Task<Result<Body>> get(
        HttpRequest request, CancellationToken token, qint64 limit = HttpClient::kAnswerLimit);

    // An answer read piece by piece; ends (aborting what is left) when destroyed.
    class Stream {
    public:
        Stream() = default;
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        std::optional<int> status() const;
        QByteArray header(const QByteArray& name) const;
        // The next bytes of the body, at most `maximum`; empty at its end. A
        // transport failure of the body is a QwenHttpTransportError, one the
        // client names itself (a framing line past its bound) its HttpError.
        QCoro::Task<Result<Bytes>> next(qint64 maximum, CancellationToken token);

    private:
        friend class QwenHttpSession;
        std::unique_ptr<HttpStream> m_stream;
        std::optional<HttpResponseHead> m_head;
        // Handed over by the client beyond what the last next() could take.
        QByteArray m_held;
        qsizetype m_taken = 0;
        bool m_ended = false;
    };
    // Resumes once the response head (or the end) is there. A transport
    // failure before any head is a QwenHttpTransportError.
    // `stream` must be new and outlive the wait.
    QCoro::Task<Result<void>> open(Stream& stream, HttpRequest request, CancellationToken token);

private:
    HttpClient& m_http;
    bool m_bypassProxy = false;
};

} // namespace velmora
