#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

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

// The HTTP side of the Qwen runtime and model downloads: one session per
// request series that keeps no cookies and offers no credentials, and that
// can go around every proxy. A cancel aborts the request in flight; the
// awaiting coroutine then gets Error::cancelled(). Use from one thread, which
// runs an event loop.
class QwenHttpSession {
public:
    explicit QwenHttpSession(bool bypassProxy = false);
    ~QwenHttpSession();
    QwenHttpSession(const QwenHttpSession&) = delete;
    QwenHttpSession& operator=(const QwenHttpSession&) = delete;

    // A GET with the given time-out for the whole transfer (no data for that long ends it).
    static QNetworkRequest request(const QUrl& url, std::chrono::milliseconds timeout);

    // Bytes of a body (a plain Result<QByteArray> does not compile as a task's value with g++ 12).
    struct Bytes {
        QByteArray data;
    };

    // A whole answer. The status is none for a response that is not HTTP.
    struct Body {
        std::optional<int> status;
        QByteArray body;
    };
    // A transport failure is a QwenHttpTransportError.
    QCoro::Task<Result<Body>> get(QNetworkRequest request, CancellationToken token);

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
        // transport failure of the body is a QwenHttpTransportError.
        QCoro::Task<Result<Bytes>> next(qint64 maximum, CancellationToken token);

    private:
        friend class QwenHttpSession;
        QNetworkReply* m_reply = nullptr;
    };
    // Resumes once the response head (or the end) is there. A transport
    // failure before any head is a QwenHttpTransportError.
    // `stream` must be new and outlive the wait.
    QCoro::Task<Result<void>> open(Stream& stream, QNetworkRequest request, CancellationToken token);

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace velmora
