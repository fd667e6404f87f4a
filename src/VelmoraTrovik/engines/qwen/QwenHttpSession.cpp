/*
 * Runs HTTP requests for the Qwen engine over a shared client and turns the client's failures into
 * this engine's errors. open sends a request and waits for the response head, and Stream::next
 * then hands out the body in pieces of bounded size; get joins the two into one bounded answer. An
 * empty piece marks the end of the body. The cancel token is tested before and after each wait, so
 * a cancelled call reports cancellation and not the wire error it may have caused.
 */
#include "VelmoraTrovik/engines/qwen/QwenHttpSession.h"

#include "VelmoraTrovik/engines/EngineTexts.h"

#include <QNetworkReply>

#include <algorithm>

namespace velmora {

namespace {

// A failure the client met on the wire is the transport's; one it decided
// itself (a line or an answer past its bound) keeps its own text.
Error transportError(const HttpError& error)
{
    if (error.kind == HttpErrorKind::cancelled)
        return Error::cancelled();
    if (error.networkError == 0)
        return Error(error);
    return Error(QwenHttpTransportError { error.networkError });
}

} // namespace

// The code holds a QNetworkReply::NetworkError value, cast back here. A value not listed, a failed
// TLS handshake among them, counts as lasting.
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

QwenHttpSession::QwenHttpSession(HttpClient& http, bool bypassProxy)
    : m_http(http), m_bypassProxy(bypassProxy)
{
}

HttpRequest QwenHttpSession::request(const QUrl& url, std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.url = url;
    request.idleTimeout = timeout;
    request.redirects = HttpRedirects::noLessSafe;
    request.maximumRedirects = kMaximumRedirects;
    // The body is the file's bytes.
    request.headers.append(qMakePair(QByteArray("Accept-Encoding"), QByteArray("identity")));
    return request;
}

// The HTTP status is passed on, not judged: a 404 with its body is a successful result here, and
// the caller must look at the status.
QCoro::Task<Result<QwenHttpSession::Body>> QwenHttpSession::get(
    HttpRequest request, CancellationToken token, qint64 limit)
{
    Stream stream;
    QCoro::Task<Result<void>> opening = open(stream, std::move(request), token);
    if (Result<void> opened = co_await std::move(opening); !opened)
        co_return std::unexpected(opened.error());
    Body answer { stream.status(), {} };
    for (;;) {
        QCoro::Task<Result<Bytes>> reading = stream.next(HttpStream::kUnreadBodyLimit, token);
        Result<Bytes> piece = co_await std::move(reading);
        if (!piece)
            co_return std::unexpected(piece.error());
        if (piece->data.isEmpty())
            co_return answer;
        // Tested before appending, so the answer does not grow past the limit. With a limit of 100
        // and 90 bytes held, a piece of 10 passes and one of 11 aborts the transfer.
        if (answer.body.size() + piece->data.size() > limit) {
            stream.m_stream->abort();
            co_return std::unexpected(Error(HttpClient::answerTooLarge(limit)));
        }
        answer.body.append(piece->data);
    }
}

QCoro::Task<Result<void>> QwenHttpSession::open(Stream& stream, HttpRequest request, CancellationToken token)
{
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    // A Stream serves one request; opening it again would mix the new head with body bytes held
    // from the old one.
    Q_ASSERT(!stream.m_stream);
    if (m_bypassProxy)
        request.proxy = HttpProxy::none;
    stream.m_stream = m_http.open(std::move(request), token);
    auto heading = stream.m_stream->head();
    std::expected<HttpResponseHead, HttpError> head = co_await std::move(heading);
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    if (!head)
        co_return std::unexpected(transportError(head.error()));
    // Set on success alone, so status() gives nothing and header() an empty value until a head has
    // arrived.
    stream.m_head = std::move(*head);
    co_return {};
}

QwenHttpSession::Stream::~Stream() = default;

std::optional<int> QwenHttpSession::Stream::status() const
{
    return m_head ? std::optional(m_head->status) : std::nullopt;
}

QByteArray QwenHttpSession::Stream::header(const QByteArray& name) const
{
    return m_head ? m_head->header(name) : QByteArray();
}

QCoro::Task<Result<QwenHttpSession::Bytes>> QwenHttpSession::Stream::next(
    qint64 maximum, CancellationToken token)
{
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    // The client is read again once the held part is used up. With 10 bytes held and a maximum of
    // 4, three calls give 4, 4 and 2, and the fourth reads. After the end no read is made, and
    // further calls give empty pieces.
    if (m_taken == m_held.size() && !m_ended) {
        m_held.clear();
        m_taken = 0;
        auto reading = m_stream->read();
        std::expected<HttpBodyPart, HttpError> part = co_await std::move(reading);
        if (token.isCancelled())
            co_return std::unexpected(Error::cancelled());
        if (!part)
            co_return std::unexpected(transportError(part.error()));
        if (part->isEnd())
            m_ended = true;
        else
            m_held = std::move(part->bytes);
    }
    // The maximum is raised to at least 1, because a zero would give an empty piece while bytes
    // are still held, and callers would take that for the end.
    const qint64 take = std::min<qint64>(m_held.size() - m_taken, std::max<qint64>(maximum, 1));
    QByteArray bytes = m_held.sliced(m_taken, take);
    m_taken += take;
    co_return Bytes { std::move(bytes) };
}

} // namespace velmora
