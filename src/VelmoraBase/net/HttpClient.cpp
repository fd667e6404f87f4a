#include "VelmoraBase/net/HttpClient.h"

#include "VelmoraBase/concurrency/ResumeSlot.h"

#include "VelmoraBase/net/HttpAnswerFraming.h"

#include <QMetaObject>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <mutex>
#include <set>

#include <algorithm>
#include <limits>

namespace velmora {

namespace detail {

// Posts work to the network thread for as long as the client lives.
struct HttpHub {
    std::mutex mutex;
    QObject* worker = nullptr;

    // `fn` runs on the network thread with the worker; never after the client went.
    void post(std::function<void(QObject* worker)> fn)
    {
        std::lock_guard lock(mutex);
        if (worker)
            QMetaObject::invokeMethod(
                worker, [fn = std::move(fn), target = worker] { fn(target); }, Qt::QueuedConnection);
    }
};

// One hop of a request on the wire: its connection and the reading of its answer.
struct HttpHop {
    QTcpSocket* socket = nullptr;
    std::optional<HttpAnswerFraming> framing;
    QTimer* idle = nullptr;
    // Read off the socket but not yet framed: what follows a head that came
    // in the same read.
    QByteArray carry;
    bool peerClosed = false;
    bool paused = false;
};

// What the network thread and the reading thread share about one request.
struct HttpExchange : std::enable_shared_from_this<HttpExchange> {
    HttpRequest request;
    std::shared_ptr<HttpHub> hub;

    std::mutex mutex;
    std::optional<HttpResponseHead> head;
    QByteArray pending;
    bool finished = false;
    std::optional<HttpError> failure;
    std::shared_ptr<ResumeSlot> waiter;

    // Network thread only.
    std::optional<HttpHop> hop;
    bool sawCertificateErrors = false;
    // What goes on the wire next: the request, or where a followed redirect points.
    HttpRequest current;
    int redirectsLeft = 0;

    // Under `mutex`.
    void wakeReader()
    {
        if (waiter) {
            const auto slot = std::move(waiter);
            waiter.reset();
            slot->wake();
        }
    }

    // Under `mutex`: ends the exchange with our own failure; false when it had already ended.
    bool endLocked(HttpErrorKind kind)
    {
        if (finished)
            return false;
        finished = true;
        pending.clear();
        failure = HttpError { kind, 0,
            kind == HttpErrorKind::timedOut ? QStringLiteral("The request timed out")
                                            : QStringLiteral("The request was cancelled") };
        wakeReader();
        return true;
    }

    static void stopOn(QObject* worker, const std::shared_ptr<HttpExchange>& exchange);

    void abort(HttpErrorKind kind)
    {
        {
            std::lock_guard lock(mutex);
            if (!endLocked(kind))
                return;
        }
        hub->post([self = shared_from_this()](QObject* worker) { stopOn(worker, self); });
    }
};

namespace {

// The socket's failures as QNetworkReply names them, for the one table of kinds.
QNetworkReply::NetworkError replyErrorOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::TemporaryNetworkFailureError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyProtocolError:
        return QNetworkReply::UnknownProxyError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// The path and query as the request line carries them.
QByteArray originForm(const QUrl& url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return target;
}

QByteArray hostHeader(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int standard = url.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port() >= 0 && url.port() != standard)
        host += ':' + QByteArray::number(url.port());
    return host;
}

class HttpWorker final : public QObject {
public:
    void start(const std::shared_ptr<HttpExchange>& exchange)
    {
        exchange->current = exchange->request;
        exchange->redirectsLeft = exchange->request.maximumRedirects.value_or(kDefaultMaximumRedirects);
        send(exchange);
    }

    // Ends every open request before the worker goes.
    void shutdown()
    {
        const auto live = m_live;
        for (const auto& exchange : live) {
            {
                std::lock_guard lock(exchange->mutex);
                exchange->endLocked(HttpErrorKind::cancelled);
            }
            stop(exchange);
        }
    }

    // After the reader took bytes: more may wait on the connection.
    void resume(const std::shared_ptr<HttpExchange>& exchange) { drain(exchange); }

    // The reader went or ended the exchange: its connection closes.
    void stop(const std::shared_ptr<HttpExchange>& exchange)
    {
        closeHop(*exchange);
        m_live.erase(exchange);
    }

private:
    static constexpr int kDefaultMaximumRedirects = 20;
    // What the socket takes off the connection ahead of the reader. Once the
    // reader's bytes reach the unread bound nothing more is taken, so the
    // sender waits on the connection's own window.
    static constexpr qint64 kSocketBufferBytes = 64 * 1024;

    void send(const std::shared_ptr<HttpExchange>& exchange)
    {
        {
            std::lock_guard lock(exchange->mutex);
            if (exchange->finished)
                return;
        }
        m_live.insert(exchange);
        const HttpRequest& request = exchange->current;
        const QUrl& url = request.url;
        const bool secure = url.scheme() == QLatin1String("https");
        if (!url.isValid() || (!secure && url.scheme() != QLatin1String("http")) || url.host().isEmpty()) {
            end(*exchange,
                HttpError { HttpErrorKind::other, int(QNetworkReply::ProtocolUnknownError),
                    QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme()) });
            return;
        }

        // Through a proxy an http request goes to the proxy with the whole
        // address; an https one tunnels through it.
        QNetworkProxy proxy(QNetworkProxy::NoProxy);
        if (request.proxy == HttpProxy::system) {
            const QList<QNetworkProxy> found = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
            if (!found.isEmpty())
                proxy = found.front();
        }
        const bool forward = !secure && proxy.type() == QNetworkProxy::HttpProxy;

        exchange->hop.emplace();
        HttpHop& hop = *exchange->hop;
        hop.framing.emplace(request.method == "HEAD");
        hop.socket = secure ? new QSslSocket(this) : new QTcpSocket(this);
        QTcpSocket* socket = hop.socket;
        socket->setReadBufferSize(kSocketBufferBytes);
        if (!forward && proxy.type() != QNetworkProxy::HttpCachingProxy
            && proxy.type() != QNetworkProxy::FtpCachingProxy && proxy.type() != QNetworkProxy::DefaultProxy)
            socket->setProxy(proxy);
        else
            socket->setProxy(QNetworkProxy::NoProxy);

        if (request.idleTimeout.count() > 0) {
            hop.idle = new QTimer(socket);
            hop.idle->setSingleShot(true);
            // A timer takes int milliseconds: a longer limit is clamped,
            // never wrapped round into a short or negative one.
            hop.idle->setInterval(int(std::min<qint64>(
                qint64(request.idleTimeout.count()), qint64(std::numeric_limits<int>::max()))));
            connect(hop.idle, &QTimer::timeout, this, [this, exchange] {
                end(*exchange,
                    HttpError { HttpErrorKind::timedOut, int(QNetworkReply::TimeoutError),
                        QStringLiteral("The request timed out") });
            });
            hop.idle->start();
        }

        QByteArray wire = request.method + ' '
            + (forward ? url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment) : originForm(url))
            + " HTTP/1.1\r\n";
        const auto has = [&](QByteArrayView name) {
            return std::any_of(request.headers.begin(), request.headers.end(),
                [&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
        };
        wire += "Host: " + hostHeader(url) + "\r\n";
        for (const auto& [name, value] : request.headers) {
            if (name.compare("Host", Qt::CaseInsensitive) == 0
                || name.compare("Connection", Qt::CaseInsensitive) == 0
                || name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                continue;
            wire += name + ": " + value + "\r\n";
        }
        if (!has("User-Agent"))
            wire += "User-Agent: Mozilla/5.0\r\n";
        const bool bodyGoes
            = !request.body.isEmpty() || (request.method != "GET" && request.method != "HEAD");
        if (bodyGoes)
            wire += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
        // One request a connection: the answer's end is never in doubt.
        wire += "Connection: close\r\n\r\n";
        if (bodyGoes)
            wire += request.body;

        const auto progress = [exchange] {
            if (exchange->hop && exchange->hop->idle && exchange->hop->idle->isActive())
                exchange->hop->idle->start();
        };
        connect(socket, &QAbstractSocket::readyRead, this, [this, exchange] { drain(exchange); });
        connect(socket, &QIODevice::bytesWritten, this, progress);
        connect(socket, &QAbstractSocket::disconnected, this, [this, exchange, socket] {
            if (exchange->hop && exchange->hop->socket == socket) {
                exchange->hop->peerClosed = true;
                drain(exchange);
            }
        });
        connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, exchange, socket](QAbstractSocket::SocketError error) {
                if (!exchange->hop || exchange->hop->socket != socket)
                    return;
                if (error == QAbstractSocket::RemoteHostClosedError) {
                    exchange->hop->peerClosed = true;
                    drain(exchange);
                    return;
                }
                const QNetworkReply::NetworkError code = replyErrorOf(error);
                HttpErrorKind kind = httpErrorKindOf(int(code));
                if (kind == HttpErrorKind::secureConnectionFailed && exchange->sawCertificateErrors)
                    kind = HttpErrorKind::serverCertificateUntrusted;
                end(*exchange, HttpError { kind, int(code), socket->errorString() });
            });
        if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
            connect(tls, &QSslSocket::sslErrors, this, [exchange] { exchange->sawCertificateErrors = true; });
            connect(tls, &QSslSocket::encrypted, this, [tls, wire] { tls->write(wire); });
            tls->setPeerVerifyName(url.host());
            tls->connectToHostEncrypted(url.host(), quint16(url.port(443)));
        } else {
            connect(socket, &QAbstractSocket::connected, this, [socket, wire] { socket->write(wire); });
            if (forward)
                socket->connectToHost(proxy.hostName(), proxy.port());
            else
                socket->connectToHost(url.host(), quint16(url.port(80)));
        }
    }

    // Reads the connection while the reader holds less than the bound; the
    // rest waits in the socket, and behind it in the sender, until read()
    // asks again.
    void drain(const std::shared_ptr<HttpExchange>& exchange)
    {
        if (!exchange->hop)
            return;
        HttpHop& hop = *exchange->hop;
        for (;;) {
            qint64 room = 0;
            {
                std::lock_guard lock(exchange->mutex);
                if (exchange->finished) {
                    stop(exchange);
                    return;
                }
                room = HttpStream::kUnreadBodyLimit - exchange->pending.size();
            }
            // A head still to come is read whatever the reader holds: it holds nothing yet.
            if (hop.framing->headSeen() && room <= 0) {
                // The reader is behind: the wait is its own, not the sender's.
                if (hop.idle)
                    hop.idle->stop();
                hop.paused = true;
                return;
            }
            if (std::exchange(hop.paused, false) && hop.idle)
                hop.idle->start();
            if (hop.carry.isEmpty() && hop.socket->bytesAvailable() <= 0) {
                if (hop.peerClosed) {
                    std::optional<HttpError> failure = hop.framing->closed();
                    if (failure)
                        end(*exchange, *failure);
                    else
                        complete(exchange);
                }
                return;
            }
            QByteArray raw = std::exchange(hop.carry, {});
            if (raw.isEmpty())
                raw = hop.socket->read(std::clamp<qint64>(room, 1, kSocketBufferBytes));
            QByteArray body;
            qsizetype used = 0;
            const std::optional<HttpError> failure = hop.framing->feed(raw, body, used);
            // The final head and body bytes are progress; bytes that carry
            // no body (an interim answer, a chunk's size line or extension,
            // trailers) do not show the server working, however many come.
            if (hop.idle && (!body.isEmpty() || hop.framing->hasNewHead()))
                hop.idle->start();
            if (failure) {
                end(*exchange, *failure);
                return;
            }
            if (used < raw.size() && !hop.framing->isComplete())
                hop.carry = raw.sliced(used);
            if (hop.framing->hasNewHead()) {
                HttpResponseHead head = hop.framing->takeHead();
                head.url = exchange->current.url;
                if (std::optional<QUrl> target = redirectToFollow(*exchange, head)) {
                    follow(exchange, head.status, *target);
                    return;
                }
                if (std::optional<HttpError> refused = refusedRedirect(*exchange, head)) {
                    end(*exchange, *refused);
                    return;
                }
                std::lock_guard lock(exchange->mutex);
                if (!exchange->finished && !exchange->head) {
                    exchange->head = std::move(head);
                    exchange->wakeReader();
                }
            }
            if (!body.isEmpty()) {
                std::lock_guard lock(exchange->mutex);
                if (exchange->finished)
                    continue;
                exchange->pending += body;
                exchange->wakeReader();
            }
            if (hop.framing->isComplete()) {
                complete(exchange);
                return;
            }
        }
    }

    // Where a redirect leads, when this answer is one to follow.
    static std::optional<QUrl> redirectTarget(const HttpExchange& exchange, const HttpResponseHead& head)
    {
        if (exchange.current.redirects == HttpRedirects::none)
            return std::nullopt;
        const int status = head.status;
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
            return std::nullopt;
        const QByteArray location = head.header("Location");
        if (location.isEmpty())
            return std::nullopt;
        const QUrl target = exchange.current.url.resolved(QUrl::fromEncoded(location));
        if (!target.isValid())
            return std::nullopt;
        return target;
    }

    static std::optional<QUrl> redirectToFollow(const HttpExchange& exchange, const HttpResponseHead& head)
    {
        if (exchange.redirectsLeft <= 0)
            return std::nullopt;
        const std::optional<QUrl> target = redirectTarget(exchange, head);
        if (!target)
            return std::nullopt;
        if (exchange.current.redirects == HttpRedirects::sameOrigin)
            return httpSameOrigin(exchange.request.url, *target) ? target : std::nullopt;
        const bool downgrade = exchange.current.url.scheme() == QLatin1String("https")
            && target->scheme() != QLatin1String("https");
        return downgrade ? std::nullopt : target;
    }

    // A redirect that may be followed anywhere safe ends the request when it
    // cannot be: a same-origin one is the answer instead.
    static std::optional<HttpError> refusedRedirect(
        const HttpExchange& exchange, const HttpResponseHead& head)
    {
        if (exchange.current.redirects != HttpRedirects::noLessSafe || !redirectTarget(exchange, head))
            return std::nullopt;
        if (exchange.redirectsLeft <= 0)
            return HttpError { HttpErrorKind::other, int(QNetworkReply::TooManyRedirectsError),
                QStringLiteral("Too many redirects") };
        return HttpError { HttpErrorKind::other, int(QNetworkReply::InsecureRedirectError),
            QStringLiteral("Redirect from https to http refused") };
    }

    void follow(const std::shared_ptr<HttpExchange>& exchange, int status, const QUrl& target)
    {
        closeHop(*exchange);
        HttpRequest& next = exchange->current;
        // Credentials are for the origin they were given for: another host
        // a redirect leads to never sees them (a storage host that signs its
        // own links would refuse them anyway).
        if (!httpSameOrigin(next.url, target)) {
            next.headers.removeIf([](const auto& header) {
                return header.first.compare("Authorization", Qt::CaseInsensitive) == 0
                    || header.first.compare("Cookie", Qt::CaseInsensitive) == 0;
            });
        }
        next.url = target;
        // As browsers do: 303, and 301/302 after a POST, continue as a GET without the body.
        if ((status == 303 && next.method != "HEAD")
            || ((status == 301 || status == 302) && next.method == "POST")) {
            next.method = "GET";
            next.body.clear();
            next.headers.removeIf([](const auto& header) {
                return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
            });
        }
        --exchange->redirectsLeft;
        send(exchange);
    }

    // The body ended whole: the reader takes what it holds, then the end.
    void complete(const std::shared_ptr<HttpExchange>& exchange)
    {
        closeHop(*exchange);
        m_live.erase(exchange);
        std::lock_guard lock(exchange->mutex);
        if (exchange->finished)
            return;
        exchange->finished = true;
        exchange->wakeReader();
    }

    // The answer failed: the reader takes the bytes that came before, then the failure.
    void end(HttpExchange& exchange, HttpError error)
    {
        closeHop(exchange);
        m_live.erase(exchange.shared_from_this());
        std::lock_guard lock(exchange.mutex);
        if (exchange.finished)
            return;
        exchange.finished = true;
        exchange.failure = std::move(error);
        exchange.wakeReader();
    }

    static void closeHop(HttpExchange& exchange)
    {
        if (!exchange.hop)
            return;
        QTcpSocket* socket = exchange.hop->socket;
        if (exchange.hop->idle)
            exchange.hop->idle->stop();
        exchange.hop.reset();
        if (socket) {
            socket->disconnect();
            socket->abort();
            // Never deleted inside one of its own signals.
            socket->deleteLater();
        }
    }

    std::set<std::shared_ptr<HttpExchange>> m_live;
};

} // namespace

void HttpExchange::stopOn(QObject* worker, const std::shared_ptr<HttpExchange>& exchange)
{
    static_cast<HttpWorker*>(worker)->stop(exchange);
}

namespace {

// Suspends the reader until the exchange has what it waits for.
class ExchangeWait {
public:
    ExchangeWait(std::shared_ptr<HttpExchange> exchange, bool forHead)
        : m_exchange(std::move(exchange)), m_forHead(forHead)
    {
    }

    bool await_ready()
    {
        std::lock_guard lock(m_exchange->mutex);
        return ready();
    }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        auto slot = m_suspend.arm(handle);
        std::lock_guard lock(m_exchange->mutex);
        if (ready())
            return false;
        m_exchange->waiter = std::move(slot);
        return true;
    }
    void await_resume() const noexcept { }

private:
    bool ready() const
    {
        return m_exchange->finished
            || (m_forHead ? m_exchange->head.has_value() : !m_exchange->pending.isEmpty());
    }

    std::shared_ptr<HttpExchange> m_exchange;
    bool m_forHead;
    SuspendPoint m_suspend;
};

} // namespace
} // namespace detail

HttpClient::HttpClient(Clock& clock)
    : m_clock(clock), m_hub(std::make_shared<detail::HttpHub>()), m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("Velmora.HttpClient"));
    auto* worker = new detail::HttpWorker;
    worker->moveToThread(m_thread.get());
    m_hub->worker = worker;
    m_thread->start();
}

HttpClient::~HttpClient()
{
    m_lifetime.cancel();
    QObject* worker = nullptr;
    {
        std::lock_guard lock(m_hub->mutex);
        worker = std::exchange(m_hub->worker, nullptr);
    }
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            static_cast<detail::HttpWorker*>(worker)->shutdown();
            delete worker;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

std::unique_ptr<HttpStream> HttpClient::open(HttpRequest request, CancellationToken token)
{
    auto exchange = std::make_shared<detail::HttpExchange>();
    exchange->request = std::move(request);
    exchange->hub = m_hub;
    std::unique_ptr<HttpStream> stream(new HttpStream(exchange, m_clock));
    // Registered before the start is posted, so a token cancelled already
    // ends the exchange before it reaches the network.
    stream->m_registration = token.onCancel([exchange] { exchange->abort(HttpErrorKind::cancelled); });
    m_hub->post([exchange](QObject* worker) { static_cast<detail::HttpWorker*>(worker)->start(exchange); });
    return stream;
}

QCoro::Task<std::expected<HttpResponse, HttpError>> HttpClient::send(
    HttpRequest request, CancellationToken token)
{
    const std::unique_ptr<HttpStream> stream = open(std::move(request), std::move(token));
    auto waitHead = stream->head();
    auto head = co_await std::move(waitHead);
    if (!head)
        co_return std::unexpected(head.error());
    HttpResponse response { std::move(*head), {} };
    const bool success = response.head.isSuccess();
    if (success) {
        bool declared = false;
        const qint64 length = response.head.header("Content-Length").trimmed().toLongLong(&declared);
        if (declared && length > kAnswerLimit) {
            stream->abort();
            co_return std::unexpected(answerTooLarge(kAnswerLimit));
        }
        // Room for a declared body at once: one block, never grown by copies
        // that leave the allocator holding the smaller ones.
        if (declared && length > 0)
            response.body.reserve(qsizetype(length));
    }
    for (;;) {
        auto waitBytes = stream->read();
        auto bytes = co_await std::move(waitBytes);
        if (!bytes)
            co_return std::unexpected(bytes.error());
        if (bytes->isEnd())
            break;
        if (!success) {
            // An error answer is read only as far as a message can need.
            response.body
                += QByteArrayView(bytes->bytes)
                       .first(std::min<qint64>(bytes->bytes.size(), kErrorBodyLimit - response.body.size()));
            if (response.body.size() >= kErrorBodyLimit) {
                stream->abort();
                break;
            }
            continue;
        }
        if (response.body.size() + bytes->bytes.size() > kAnswerLimit) {
            stream->abort();
            co_return std::unexpected(answerTooLarge(kAnswerLimit));
        }
        response.body += bytes->bytes;
    }
    co_return response;
}

HttpError HttpClient::answerTooLarge(qint64 limit)
{
    return HttpError { HttpErrorKind::other, 0,
        QStringLiteral("The answer is larger than %1 MiB").arg(limit / (1024 * 1024)) };
}

HttpError HttpClient::lineTooLong(qint64 limit)
{
    return HttpError { HttpErrorKind::other, 0,
        QStringLiteral("A line of the answer is longer than %1 MiB").arg(limit / (1024 * 1024)) };
}

qint64 HttpStream::bufferedBytes() const
{
    std::lock_guard lock(m_exchange->mutex);
    return m_exchange->pending.size();
}

HttpStream::HttpStream(std::shared_ptr<detail::HttpExchange> exchange, Clock& clock)
    : m_exchange(std::move(exchange)), m_clock(clock), m_timerContext(std::make_unique<QObject>())
{
    if (const auto deadline = m_exchange->request.totalDeadline) {
        m_deadline = m_clock.callAfter(*deadline, m_timerContext.get(),
            [exchange = m_exchange] { exchange->abort(HttpErrorKind::timedOut); });
    }
}

HttpStream::~HttpStream()
{
    m_registration.reset();
    if (m_deadline)
        m_clock.cancel(m_deadline);
    m_exchange->abort(HttpErrorKind::cancelled);
}

void HttpStream::abort(HttpErrorKind reason)
{
    m_exchange->abort(reason);
}

QCoro::Task<std::expected<HttpResponseHead, HttpError>> HttpStream::head()
{
    const auto exchange = m_exchange;
    detail::ExchangeWait wait(exchange, true);
    co_await std::move(wait);
    std::lock_guard lock(exchange->mutex);
    if (exchange->head)
        co_return *exchange->head;
    if (exchange->failure)
        co_return std::unexpected(*exchange->failure);
    co_return std::unexpected(HttpError { HttpErrorKind::other, 0, QStringLiteral("No response") });
}

QCoro::Task<std::expected<HttpBodyPart, HttpError>> HttpStream::read()
{
    const auto exchange = m_exchange;
    detail::ExchangeWait wait(exchange, false);
    co_await std::move(wait);
    std::unique_lock lock(exchange->mutex);
    if (!exchange->pending.isEmpty()) {
        HttpBodyPart part { std::exchange(exchange->pending, {}) };
        const bool more = !exchange->finished;
        lock.unlock();
        if (more) {
            exchange->hub->post(
                [exchange](QObject* worker) { static_cast<detail::HttpWorker*>(worker)->resume(exchange); });
        }
        co_return part;
    }
    if (exchange->failure)
        co_return std::unexpected(*exchange->failure);
    co_return HttpBodyPart {};
}

} // namespace velmora
