#include "VelmoraBase/net/HttpClient.h"

#include "VelmoraBase/concurrency/ResumeSlot.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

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
    QNetworkReply* reply = nullptr;
    // A reply that finished while the reader had not taken all it holds,
    // and how the exchange ends once it has.
    QNetworkReply* endingReply = nullptr;
    struct Ending {
        std::optional<HttpResponseHead> head;
        std::optional<HttpError> failure;
    };
    std::optional<Ending> ending;
    // Body bytes of the current hop as they came off the wire.
    qint64 bodyBytes = 0;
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

// Qt reports 4xx and 5xx answers as errors too; with a status they are answers.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownServerError
        && error != QNetworkReply::ProtocolFailure;
}

HttpResponseHead headOf(const QNetworkReply* reply)
{
    HttpResponseHead head;
    head.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    head.headers = reply->rawHeaderPairs();
    head.url = reply->url();
    return head;
}

class HttpWorker final : public QObject {
public:
    void start(const std::shared_ptr<HttpExchange>& exchange)
    {
        exchange->current = exchange->request;
        exchange->redirectsLeft = exchange->request.maximumRedirects.value_or(kDefaultMaximumRedirects);
        send(exchange);
    }

    // Ends every open request before the managers go.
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

private:
    using Ending = HttpExchange::Ending;
    static constexpr int kDefaultMaximumRedirects = 20;
    // Qt's own buffer per reply, beside the reader's bound.
    static constexpr qint64 kReplyBufferBytes = 1024 * 1024;

    void send(const std::shared_ptr<HttpExchange>& exchange)
    {
        {
            std::lock_guard lock(exchange->mutex);
            if (exchange->finished)
                return;
        }
        const HttpRequest& request = exchange->current;
        QNetworkRequest wire(request.url);
        for (const auto& [name, value] : request.headers)
            wire.setRawHeader(name, value);
        // Qt takes the idle limit as int milliseconds: a longer one is clamped,
        // never wrapped round into a short or negative one.
        wire.setTransferTimeout(int(std::clamp<qint64>(
            qint64(request.idleTimeout.count()), 0, qint64(std::numeric_limits<int>::max()))));
        wire.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        // Same-origin redirects are followed here, not by Qt: it can only be
        // told yes or no per hop, and a refused hop must still be the answer.
        wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
            request.redirects == HttpRedirects::noLessSafe ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                           : QNetworkRequest::ManualRedirectPolicy);
        if (request.redirects == HttpRedirects::noLessSafe)
            wire.setMaximumRedirectsAllowed(exchange->redirectsLeft);

        QNetworkAccessManager* network = manager(request.proxy);
        QNetworkReply* reply = nullptr;
        if (request.method == "GET" && request.body.isEmpty())
            reply = network->get(wire);
        else if (request.method == "HEAD" && request.body.isEmpty())
            reply = network->head(wire);
        else
            reply = network->sendCustomRequest(wire, request.method, request.body);
        exchange->reply = reply;
        exchange->bodyBytes = 0;
        m_live.insert(exchange);

        connect(reply, &QNetworkReply::metaDataChanged, this, [this, exchange, reply] {
            if (!isRedirectToFollow(*exchange, reply))
                publishHead(*exchange, reply);
        });
        // Qt stops reading the socket once its own buffer is full, so a
        // reader that falls behind slows the sender instead of filling memory.
        reply->setReadBufferSize(kReplyBufferBytes);
        connect(reply, &QIODevice::readyRead, this, [this, exchange, reply] { drain(*exchange, reply); });
        connect(
            reply, &QNetworkReply::sslErrors, this, [exchange] { exchange->sawCertificateErrors = true; });
        connect(reply, &QNetworkReply::finished, this, [this, exchange, reply] { finish(exchange, reply); });
    }

    // Moves body bytes from the reply to the reader while it holds less
    // than the bound; the rest waits in the reply until read() asks again.
    void drain(HttpExchange& exchange, QNetworkReply* reply)
    {
        const bool ended = reply == exchange.endingReply;
        // The body of a hop we follow is nobody's business.
        if (!ended && isRedirectToFollow(exchange, reply))
            return;
        if (!ended)
            publishHead(exchange, reply);
        qint64 room = 0;
        {
            std::lock_guard lock(exchange.mutex);
            if (exchange.finished) {
                if (ended)
                    release(exchange);
                return;
            }
            room = HttpStream::kUnreadBodyLimit - exchange.pending.size();
        }
        // Qt is asked to stop taking bytes off the connection while its own
        // buffer is full, but it does not always do so (a chunked body of
        // small chunks, with Qt 6.4): once what it holds and the reader has
        // not taken passes the unread bound of the whole client, the answer
        // ends here rather than in memory.
        if (!ended
            && reply->bytesAvailable() > HttpStream::kHeldBodyLimit - (HttpStream::kUnreadBodyLimit - room)) {
            endOverBound(exchange, reply);
            return;
        }
        if (room > 0) {
            const QByteArray bytes = reply->isOpen() ? reply->read(room) : QByteArray();
            exchange.bodyBytes += bytes.size();
            std::lock_guard lock(exchange.mutex);
            if (exchange.finished)
                return;
            if (!bytes.isEmpty()) {
                exchange.pending += bytes;
                exchange.wakeReader();
            }
        }
        if (ended && (!reply->isOpen() || reply->bytesAvailable() == 0))
            complete(exchange);
    }

    void endOverBound(HttpExchange& exchange, QNetworkReply* reply)
    {
        {
            std::lock_guard lock(exchange.mutex);
            if (exchange.finished)
                return;
            exchange.finished = true;
            exchange.pending.clear();
            exchange.failure = HttpClient::answerTooLarge(HttpClient::kAnswerLimit);
            exchange.wakeReader();
        }
        reply->abort();
    }

public:
    // After the reader took bytes: more may wait in the reply.
    void resume(const std::shared_ptr<HttpExchange>& exchange)
    {
        if (exchange->reply)
            drain(*exchange, exchange->reply);
        else if (exchange->endingReply)
            drain(*exchange, exchange->endingReply);
    }

    // The reader went or ended the exchange: a reply that is still running
    // is aborted, one that finished is let go with what it held.
    void stop(const std::shared_ptr<HttpExchange>& exchange)
    {
        if (exchange->reply)
            exchange->reply->abort();
        else
            release(*exchange);
    }

private:
    // Where a same-origin redirect leads, when this answer is one we follow.
    static std::optional<QUrl> sameOriginTarget(const HttpExchange& exchange, const QNetworkReply* reply)
    {
        if (exchange.current.redirects != HttpRedirects::sameOrigin)
            return std::nullopt;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
            return std::nullopt;
        const QByteArray location = reply->rawHeader("Location");
        if (location.isEmpty())
            return std::nullopt;
        const QUrl target = reply->url().resolved(QUrl::fromEncoded(location));
        if (!target.isValid() || !httpSameOrigin(exchange.request.url, target))
            return std::nullopt;
        return target;
    }

    bool isRedirectToFollow(const HttpExchange& exchange, const QNetworkReply* reply) const
    {
        return exchange.redirectsLeft > 0 && sameOriginTarget(exchange, reply).has_value();
    }

    QNetworkAccessManager* manager(HttpProxy proxy)
    {
        // Created here, on the network thread, which owns them from the start.
        if (proxy == HttpProxy::none) {
            if (!m_direct) {
                m_direct = new QNetworkAccessManager(this);
                m_direct->setProxy(QNetworkProxy::NoProxy);
            }
            return m_direct;
        }
        if (!m_system)
            m_system = new QNetworkAccessManager(this);
        return m_system;
    }

    static void publishHead(HttpExchange& exchange, QNetworkReply* reply)
    {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        // A redirect Qt may still follow is not the answer yet.
        const int code = status.toInt();
        if (code >= 300 && code <= 399 && exchange.current.redirects == HttpRedirects::noLessSafe
            && reply->hasRawHeader("Location"))
            return;
        std::lock_guard lock(exchange.mutex);
        if (exchange.finished || exchange.head)
            return;
        exchange.head = headOf(reply);
        exchange.wakeReader();
    }

    void finish(const std::shared_ptr<HttpExchange>& exchange, QNetworkReply* reply)
    {
        exchange->reply = nullptr;
        if (reply->error() == QNetworkReply::NoError && exchange->redirectsLeft > 0) {
            if (const auto target = sameOriginTarget(*exchange, reply)) {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                HttpRequest& next = exchange->current;
                next.url = *target;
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
                reply->deleteLater();
                send(exchange);
                return;
            }
        }

        // What Qt still holds reaches the reader as it reads, never all at
        // once: the reply stays until its last byte was taken.
        Ending ending;
        const QNetworkReply::NetworkError error = reply->error();
        const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (error == QNetworkReply::NoError && isBodyCutShort(*exchange, reply)) {
            // Qt sometimes ends a reply whose connection closed in mid-body
            // as if it were complete; a body shorter than its declared
            // length is a lost connection, never an answer.
            ending.failure = HttpError { HttpErrorKind::networkConnectionLost,
                int(QNetworkReply::RemoteHostClosedError), QStringLiteral("connection closed in mid-body") };
        } else if (error == QNetworkReply::NoError || (hasStatus && isHttpStatusError(error))) {
            ending.head = headOf(reply);
        } else {
            HttpErrorKind kind = httpErrorKindOf(error);
            QString description = reply->errorString();
            // Our own cancels and deadlines ended the exchange before the
            // abort; what reaches here as cancelled is Qt's transfer time-out.
            if (kind == HttpErrorKind::cancelled) {
                kind = HttpErrorKind::timedOut;
                description = QStringLiteral("The request timed out");
            } else if (kind == HttpErrorKind::secureConnectionFailed && exchange->sawCertificateErrors) {
                kind = HttpErrorKind::serverCertificateUntrusted;
            }
            ending.failure = HttpError { kind, int(error), description };
        }
        exchange->ending = std::move(ending);
        exchange->endingReply = reply;
        drain(*exchange, reply);
    }

    // The reply finished and the reader took its last byte: the exchange ends as it did.
    void complete(HttpExchange& exchange)
    {
        QNetworkReply* reply = std::exchange(exchange.endingReply, nullptr);
        if (!reply || !exchange.ending)
            return;
        Ending ending = *std::exchange(exchange.ending, std::nullopt);
        m_live.erase(exchange.shared_from_this());
        // Never deleted inside its own finished signal.
        reply->deleteLater();
        std::lock_guard lock(exchange.mutex);
        if (exchange.finished)
            return;
        exchange.finished = true;
        if (ending.failure)
            exchange.failure = ending.failure;
        else if (!exchange.head)
            exchange.head = ending.head;
        exchange.wakeReader();
    }

    // Drops a finished reply whose bytes nobody will read any more.
    void release(HttpExchange& exchange)
    {
        exchange.ending.reset();
        if (QNetworkReply* reply = std::exchange(exchange.endingReply, nullptr)) {
            m_live.erase(exchange.shared_from_this());
            reply->deleteLater();
        }
    }

    // Whether the body is shorter than the Content-Length the answer
    // declared. Only a plain body can be counted: Qt unpacks compressed ones.
    static bool isBodyCutShort(const HttpExchange& exchange, const QNetworkReply* reply)
    {
        if (exchange.current.method == "HEAD")
            return false;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status == 204 || status == 304)
            return false;
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!encoding.isEmpty() && encoding != "identity")
            return false;
        if (!reply->hasRawHeader("Content-Length"))
            return false;
        bool ok = false;
        const qint64 declared = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        return ok && declared >= 0 && exchange.bodyBytes + reply->bytesAvailable() < declared;
    }

    QNetworkAccessManager* m_system = nullptr;
    QNetworkAccessManager* m_direct = nullptr;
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
