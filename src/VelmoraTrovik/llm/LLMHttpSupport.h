#pragma once

#include <QDateTime>

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/StructureError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace velmora::llmhttp {

// Loopback servers are ours to reach directly; a configured proxy never sees them.
HttpProxy proxyFor(const QUrl& url);
// A time-out in seconds as the request's idle limit; none for a value that is not positive.
std::chrono::milliseconds idleLimit(double seconds);
// Cancellation stays cancellation and a time-out is the inference time-out;
// every other transport failure carries its description.
StructureError structureErrorOf(const HttpError& error);
QByteArray compactJson(const QJsonObject& object);

// The text of a streamed answer, held to the bound of a whole answer
// (HttpClient::kAnswerLimit, as the bytes the text takes in memory).
class StreamedText {
public:
    // False, and the text as it was, when `delta` would take it past the bound.
    bool append(QStringView delta);
    const QString& text() const { return m_text; }

private:
    QString m_text;
};
// Reads a whole answer's body as JSON on a pool thread: `read` gets the
// document there, so parsing an answer near its bound never holds the
// calling thread, and the body goes as soon as it is parsed, before `read`
// takes what it needs from the document.
template <class Read>
QCoro::Task<std::invoke_result_t<Read&, const QJsonDocument&>> readJsonAway(QByteArray body, Read read)
{
    auto parse = [body = std::move(body), read = std::move(read)]() mutable {
        const QJsonDocument document = QJsonDocument::fromJson(std::exchange(body, {}));
        return read(document);
    };
    co_return co_await runBlocking(std::move(parse));
}

// A time in seconds on the client's clock.
Clock::Duration seconds(double value);

// Ends a stream that makes no progress for too long: before the first sign
// of an answer the first-byte limit applies, after it the inter-byte limit.
// The reader says what progress is (stamp()); checks once a second on the
// client's clock, so a stream ends within its limit and a second.
class StreamWatchdog {
public:
    StreamWatchdog(Clock& clock, HttpStream& stream, Clock::Duration firstByte, Clock::Duration interByte);
    ~StreamWatchdog();

    StreamWatchdog(const StreamWatchdog&) = delete;
    StreamWatchdog& operator=(const StreamWatchdog&) = delete;

    void stamp();

private:
    void arm();
    void check();

    Clock& m_clock;
    HttpStream& m_stream;
    const Clock::Duration m_firstByte;
    const Clock::Duration m_interByte;
    Clock::TimePoint m_lastActivity;
    bool m_observed = false;
    QObject m_context;
    Clock::CallId m_tick = 0;
};

// What ends a streamed answer whose text passes the bound: the error a
// whole answer over it gives.
StructureError streamedAnswerTooLarge();
// How many bytes of a part a stream reader parses between two looks at its
// work slice, so one part of small events never holds its thread long.
inline constexpr qsizetype kFeedSlice = 64 * 1024;

// The most of an error answer's body a client reads.
inline constexpr qsizetype kErrorBodyLimit = 65536;
// Reads an error answer's body, at most kErrorBodyLimit + 1 bytes (one more
// tells a cut body apart); empty when reading failed. `onBytes` runs for
// every part that arrives.
QCoro::Task<QByteArray> readErrorBody(HttpStream& stream, std::function<void()> onBytes = {});

// The pause a Retry-After header asks for (seconds or a date, read against
// `now`); nothing when the header is absent or unreadable.
std::optional<std::chrono::milliseconds> retryAfter(const HttpResponseHead& head, const QDateTime& now);
// The pause before the next attempt: the server's advice when it gave one,
// else `backoff`; nothing when the advice exceeds the call's time-out in
// seconds (not positive: no limit), so the caller gives up at once.
std::optional<std::chrono::milliseconds> retryPause(std::optional<std::chrono::milliseconds> advice,
    std::chrono::milliseconds backoff, double timeoutSeconds);

} // namespace velmora::llmhttp
