#include "VelmoraTrovik/engines/qwen/QwenHttpSession.h"

#include "VelmoraBase/concurrency/ResumeSlot.h"
#include "VelmoraTrovik/engines/EngineTexts.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <coroutine>

namespace velmora {

namespace {

// Resumes the awaiting coroutine when the reply has bytes, has ended, or the
// token was cancelled (which also aborts the reply).
class ReplyNews {
public:
    ReplyNews(QNetworkReply* reply, CancellationToken token) : m_reply(reply), m_token(std::move(token)) { }

    bool await_ready() const
    {
        return m_reply->bytesAvailable() > 0 || m_reply->isFinished() || m_token.isCancelled();
    }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto slot = m_suspend.arm(handle);
        QObject* context = m_suspend.context();
        QObject::connect(m_reply, &QIODevice::readyRead, context, [slot] { slot->wake(); });
        QObject::connect(m_reply, &QNetworkReply::finished, context, [slot] { slot->wake(); });
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, context, [slot] { slot->wake(); });
        m_registration = m_token.onCancel([slot] { slot->wake(); });
    }
    void await_resume() { m_registration.reset(); }

private:
    QNetworkReply* m_reply;
    CancellationToken m_token;
    detail::SuspendPoint m_suspend;
    CancellationRegistration m_registration;
};

void dispose(QNetworkReply* reply)
{
    if (!reply)
        return;
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

std::optional<int> statusOf(const QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

// Errors Qt reports for an HTTP status; the status itself tells those apart.
bool isStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

Error transportError(const QNetworkReply* reply)
{
    return Error(QwenHttpTransportError { int(reply->error()) });
}

} // namespace

bool QwenHttpTransportError::isRetryable() const
{
    switch (QNetworkReply::NetworkError(code)) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // a transfer time-out
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return true;
    default:
        return false;
    }
}

bool QwenHttpTransportError::isCertificateFailure() const
{
    return code == QNetworkReply::SslHandshakeFailedError;
}

QString errorDomain(const QwenHttpTransportError&)
{
    return QStringLiteral("Velmora.QwenHttpTransport");
}

int errorCode(const QwenHttpTransportError& error)
{
    return error.code;
}

QString errorMessage(const QwenHttpTransportError&, AppLanguage language)
{
    return EngineTexts::networkConnectionFailed(language);
}

QwenHttpSession::QwenHttpSession(bool bypassProxy) : m_manager(std::make_unique<QNetworkAccessManager>())
{
    if (bypassProxy)
        m_manager->setProxy(QNetworkProxy::NoProxy);
}

QwenHttpSession::~QwenHttpSession() = default;

QNetworkRequest QwenHttpSession::request(const QUrl& url, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    // Nothing is remembered between requests, and the body is the file's bytes.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

QCoro::Task<Result<QwenHttpSession::Body>> QwenHttpSession::get(
    QNetworkRequest request, CancellationToken token)
{
    Stream stream;
    QCoro::Task<Result<void>> opening = open(stream, std::move(request), token);
    if (Result<void> opened = co_await std::move(opening); !opened)
        co_return std::unexpected(opened.error());
    Body answer { stream.status(), {} };
    for (;;) {
        QCoro::Task<Result<Bytes>> reading = stream.next(1 << 20, token);
        Result<Bytes> piece = co_await std::move(reading);
        if (!piece)
            co_return std::unexpected(piece.error());
        if (piece->data.isEmpty())
            co_return answer;
        answer.body.append(piece->data);
    }
}

QCoro::Task<Result<void>> QwenHttpSession::open(
    Stream& stream, QNetworkRequest request, CancellationToken token)
{
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    Q_ASSERT(!stream.m_reply);
    stream.m_reply = m_manager->get(request);
    QNetworkReply* reply = stream.m_reply;
    // The head comes with the first body bytes, or with the end.
    while (!statusOf(reply) && !reply->isFinished() && reply->bytesAvailable() == 0) {
        if (token.isCancelled())
            co_return std::unexpected(Error::cancelled());
        ReplyNews news(reply, token);
        co_await std::move(news);
    }
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    if (!statusOf(reply) && reply->error() != QNetworkReply::NoError)
        co_return std::unexpected(transportError(reply));
    co_return {};
}

QwenHttpSession::Stream::~Stream()
{
    dispose(m_reply);
}

std::optional<int> QwenHttpSession::Stream::status() const
{
    return statusOf(m_reply);
}

QByteArray QwenHttpSession::Stream::header(const QByteArray& name) const
{
    return m_reply->rawHeader(name);
}

QCoro::Task<Result<QwenHttpSession::Bytes>> QwenHttpSession::Stream::next(
    qint64 maximum, CancellationToken token)
{
    for (;;) {
        if (token.isCancelled())
            co_return std::unexpected(Error::cancelled());
        // Bytes that arrived before a failure are handed out first.
        if (const qint64 available = m_reply->bytesAvailable(); available > 0)
            co_return Bytes { m_reply->read(std::min(available, maximum)) };
        if (m_reply->isFinished()) {
            const QNetworkReply::NetworkError error = m_reply->error();
            if (error != QNetworkReply::NoError && !(status() && isStatusError(error)))
                co_return std::unexpected(transportError(m_reply));
            co_return Bytes {};
        }
        ReplyNews news(m_reply, token);
        co_await std::move(news);
    }
}

} // namespace velmora
