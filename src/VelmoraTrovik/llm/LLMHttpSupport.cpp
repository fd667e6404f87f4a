#include "VelmoraTrovik/llm/LLMHttpSupport.h"

#include "VelmoraBase/net/RetryAfter.h"

#include <QHostAddress>
#include <QJsonDocument>

#include <cmath>

namespace velmora::llmhttp {

HttpProxy proxyFor(const QUrl& url)
{
    const QString host = url.host();
    const QHostAddress address(host);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || (!address.isNull() && address.isLoopback()))
        return HttpProxy::none;
    return HttpProxy::system;
}

std::chrono::milliseconds idleLimit(double seconds)
{
    if (!(seconds > 0) || !std::isfinite(seconds))
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(qint64(std::ceil(std::min(seconds, 1e9) * 1000.0)));
}

StructureError structureErrorOf(const HttpError& error)
{
    switch (error.kind) {
    case HttpErrorKind::cancelled:
        return StructureError::of(StructureError::Kind::cancelled);
    case HttpErrorKind::timedOut:
        return StructureError::of(StructureError::Kind::inferenceTimeout);
    default:
        return StructureError::underlying(error.description);
    }
}

Clock::Duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

StreamWatchdog::StreamWatchdog(
    Clock& clock, HttpStream& stream, Clock::Duration firstByte, Clock::Duration interByte)
    : m_clock(clock)
    , m_stream(stream)
    , m_firstByte(firstByte)
    , m_interByte(interByte)
    , m_lastActivity(clock.monotonicNow())
{
    arm();
}

StreamWatchdog::~StreamWatchdog()
{
    m_clock.cancel(m_tick);
}

void StreamWatchdog::stamp()
{
    m_lastActivity = m_clock.monotonicNow();
    m_observed = true;
}

void StreamWatchdog::arm()
{
    m_tick = m_clock.callAfter(std::chrono::seconds(1), &m_context, [this] { check(); });
}

void StreamWatchdog::check()
{
    const Clock::Duration limit = m_observed ? m_interByte : m_firstByte;
    if (m_clock.monotonicNow() - m_lastActivity >= limit) {
        m_stream.abort(HttpErrorKind::timedOut);
        return;
    }
    arm();
}

bool StreamedText::append(QStringView delta)
{
    if ((m_text.size() + delta.size()) * qsizetype(sizeof(QChar)) > HttpClient::kAnswerLimit)
        return false;
    m_text += delta;
    return true;
}

StructureError streamedAnswerTooLarge()
{
    return StructureError::underlying(HttpClient::answerTooLarge(HttpClient::kAnswerLimit).description);
}

QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QCoro::Task<QByteArray> readErrorBody(HttpStream& stream, std::function<void()> onBytes)
{
    QByteArray body;
    while (body.size() <= kErrorBodyLimit) {
        auto waitBytes = stream.read();
        const auto part = co_await std::move(waitBytes);
        if (!part)
            co_return QByteArray();
        if (part->isEnd())
            break;
        if (onBytes)
            onBytes();
        body += part->bytes;
    }
    co_return body.left(kErrorBodyLimit + 1);
}

std::optional<std::chrono::milliseconds> retryAfter(const HttpResponseHead& head, const QDateTime& now)
{
    return parseRetryAfter(head.header("Retry-After"), now);
}

std::optional<std::chrono::milliseconds> retryPause(
    std::optional<std::chrono::milliseconds> advice, std::chrono::milliseconds backoff, double timeoutSeconds)
{
    if (!advice)
        return backoff;
    if (timeoutSeconds > 0 && double(advice->count()) > timeoutSeconds * 1000.0)
        return std::nullopt;
    return advice;
}

} // namespace velmora::llmhttp
