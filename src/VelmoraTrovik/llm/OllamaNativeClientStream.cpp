/*
 * Runs a streamed chat call: streamCall picks the installed model name, builds one request and
 * loops over performStreamOnce, which opens the stream, feeds its bytes to the parser and returns
 * a completion or an AttemptFailure. The flags in that failure and the kind of its error steer the
 * loop: wake the daemon, pause and try again, resolve the model anew, or give up. Both methods
 * share one emission flag across the attempts; once text has been accepted it is set, and from
 * then on no new attempt starts.
 */
#include "VelmoraTrovik/llm/OllamaNativeClient.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/WorkSlice.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/LLMHttpSupport.h"
#include "VelmoraTrovik/llm/LanguageModelTexts.h"
#include "VelmoraTrovik/llm/OllamaChatStreamParser.h"

#include <QObject>
#include <QStringDecoder>

#include <cmath>

namespace velmora {

namespace {

constexpr double kFirstByteCap = 300;
constexpr double kInterByteCap = 180;

// Decoding is strict: one invalid byte, or a sequence cut off at the end, makes the whole text
// empty, so the search for a missing model sees the full body or nothing.
QString utf8OrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts lazily, on assignment to the QString, so hasError() must come after this
    // line.
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

} // namespace

// A timeout of 5 is raised to 15 for all three limits; 600 gives a budget of 600, 300 to the first
// byte and 180 between bytes.
OllamaNativeClient::StreamLimits OllamaNativeClient::streamLimits(double timeout)
{
    // std::max(timeout, 15.0) would hand a NaN back, since comparing with NaN is false, so NaN is
    // replaced first.
    const double budget = std::isnan(timeout) ? 15.0 : std::max(timeout, 15.0);
    return { budget, std::max(std::min(budget, kFirstByteCap), 1.0),
        std::max(std::min(budget, kInterByteCap), 1.0) };
}

QCoro::Task<LLMResult> OllamaNativeClient::completeStream(QList<LLMChatMessage> messages,
    LLMCompletionOptions options, LLMDeltaCallback onDelta, CancellationToken cancellation)
{
    auto call = streamCall(
        std::move(messages), std::move(options), std::move(onDelta), true, std::move(cancellation));
    co_return co_await std::move(call);
}

QCoro::Task<LLMResult> OllamaNativeClient::streamCall(QList<LLMChatMessage> messages,
    LLMCompletionOptions options, LLMDeltaCallback onDelta, bool allowCachedModelRefresh,
    CancellationToken cancellation)
{
    const Resolution resolution = resolveInstalledModel(options.model);
    const StreamLimits limits = streamLimits(options.timeout);
    HttpRequest request;
    request.method = "POST";
    request.url = endpointURL(m_baseURL, "chat");
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = llmhttp::compactJson(chatBody(messages, options, resolution.model, true));
    request.idleTimeout = llmhttp::idleLimit(limits.budget);
    request.proxy = llmhttp::proxyFor(request.url);
    const auto emission = std::make_shared<LLMStreamEmissionFlag>();
    // With the default of 3 there are at most four counted attempts, as attempt starts at 1 and
    // may retry while it is no greater than 3. A negative limit counts as 0.
    const int retries = std::max(0, options.transientRetryLimit.value_or(3));
    bool wakeTried = false;

    for (int attempt = 1;;) {
        // Also catches a cancel that came during a wake or pause below, where the result of the
        // sleep is ignored.
        if (cancellation.isCancelled())
            co_return std::unexpected(StructureError::of(StructureError::Kind::cancelled));
        auto once = performStreamOnce(request, resolution.model, limits, emission, onDelta, cancellation);
        AttemptResult result = co_await std::move(once);
        if (result)
            co_return *result;
        const StructureError failure = result.error().error;
        const bool mayRetry = attempt <= retries && !emission->emitted();

        if (result.error().whileOpening) {
            // wakeTried is set before the wait, so a second connection failure goes to the timed
            // retries instead of waking again. A successful wake continues without a pause and
            // without raising attempt, which leaves the full number of retries.
            if (!wakeTried && !emission->emitted() && result.error().connectionFailure) {
                wakeTried = true;
                auto waking = wake();
                if (co_await std::move(waking)) {
                    TROVLOG_INFO(Trovlog::session,
                        "OllamaNativeClient stream: woke installed local Ollama daemon; retrying");
                    continue;
                }
            }
            if (mayRetry) {
                TROVLOG_ERROR(Trovlog::session,
                    "OllamaNativeClient stream: transport error attempt=%ld %s; retry", long(attempt),
                    qPrintable(failure.text));
                // The waits grow by 600 ms per attempt up to a ceiling: 600, 1200, 1800, 2400,
                // then 2500.
                auto pause = sleepFor(m_clock,
                    std::chrono::milliseconds(qint64(std::min(600.0 * attempt, 2500.0))), cancellation);
                (void)co_await std::move(pause);
                ++attempt;
                continue;
            }
            co_return std::unexpected(failure);
        }
        if (failure.kind == StructureError::Kind::modelMissing) {
            // The daemon does not know the remembered name, so it is dropped even when no refresh
            // follows; otherwise a later call could pick it again.
            m_resolutions.removeValue(resolution.cacheKey);
            if (allowCachedModelRefresh) {
                auto refreshing = refreshInstalledModel(options.model);
                const auto refreshed = co_await std::move(refreshing);
                if (refreshed && refreshed->model != resolution.model && !emission->emitted()) {
                    // The nested call looks the name up again and starts with its own flag,
                    // attempt count and wake; passing false keeps it from nesting further.
                    auto nested = streamCall(messages, options, onDelta, false, cancellation);
                    co_return co_await std::move(nested);
                }
            }
            co_return std::unexpected(failure);
        }
        // Combines the daemon's Retry-After, the growing wait and the idle budget. An empty result
        // means no retry, even when attempts are left.
        const auto wait = llmhttp::retryPause(result.error().retryAfter,
            std::chrono::milliseconds(qint64(std::min(600.0 * attempt, 2500.0))), limits.budget);
        if (failure.kind == StructureError::Kind::http && transientHTTPRetryStatuses.contains(failure.status)
            && mayRetry && wait) {
            TROVLOG_ERROR(Trovlog::session,
                "OllamaNativeClient stream: HTTP %ld attempt=%ld; auto-retry for user", long(failure.status),
                long(attempt));
            auto pause = sleepFor(m_clock, *wait, cancellation);
            (void)co_await std::move(pause);
            ++attempt;
            continue;
        }
        co_return std::unexpected(failure);
    }
}

namespace {

// A success answer that is one plain JSON document instead of a stream
// (another server's JSON error, say) reads as a malformed answer; an error
// line inside an Ollama stream keeps the daemon's words.
StructureError notAChatStream(const HttpResponseHead& head, StructureError failure)
{
    // Upper and lower case may vary in the header, hence toLower(). "application/json;
    // charset=utf-8" becomes a malformed answer; "application/x-ndjson" contains both words and
    // keeps the parser's failure.
    const QByteArray type = head.header("Content-Type").toLower();
    if (!type.contains("json") || type.contains("ndjson"))
        return failure;
    return StructureError::of(StructureError::Kind::malformedResponse);
}

} // namespace

// Makes one attempt and leaves the retry decision to streamCall: whileOpening is set only for a
// failure before the answer head, and later failures are told apart by the kind of their error.
QCoro::Task<OllamaNativeClient::AttemptResult> OllamaNativeClient::performStreamOnce(HttpRequest request,
    QString model, StreamLimits limits, std::shared_ptr<LLMStreamEmissionFlag> emission,
    LLMDeltaCallback onDelta, CancellationToken cancellation)
{
    const std::unique_ptr<HttpStream> stream = m_session.open(std::move(request), std::move(cancellation));
    // Declared after the stream it is given, so that it is destroyed first.
    llmhttp::StreamWatchdog watchdog(
        m_clock, *stream, llmhttp::seconds(limits.firstByte), llmhttp::seconds(limits.interByte));

    auto waitHead = stream->head();
    const auto head = co_await std::move(waitHead);
    if (!head) {
        const HttpError& failure = head.error();
        // A cancel or timeout at this point leaves whileOpening false, so the caller neither wakes
        // the daemon nor sends the request again.
        const bool ended
            = failure.kind == HttpErrorKind::cancelled || failure.kind == HttpErrorKind::timedOut;
        co_return std::unexpected(
            AttemptFailure { llmhttp::structureErrorOf(failure), !ended, failure.isConnectionFailure() });
    }
    watchdog.stamp();

    if (!head->isSuccess()) {
        auto reading = llmhttp::readErrorBody(*stream, [&watchdog] { watchdog.stamp(); });
        const QByteArray body = co_await std::move(reading);
        const int status = head->status;
        if (status == 401 || status == 403)
            co_return std::unexpected(
                AttemptFailure { StructureError::of(StructureError::Kind::unauthorized) });
        if (looksLikeModelNotFound(status, utf8OrEmpty(body)))
            co_return std::unexpected(AttemptFailure { StructureError::modelMissing(model) });
        // Retry-After may hold a date instead of a number of seconds, so reading it needs the wall
        // clock.
        co_return std::unexpected(AttemptFailure {
            daemonError(status, body), false, false, llmhttp::retryAfter(*head, m_clock.wallNow()) });
    }

    OllamaChatStreamParser parser;
    llmhttp::StreamedText text;
    bool tooLarge = false;
    LLMFinishReason finishReason;
    LLMProviderMetrics metrics;
    bool doneSeen = false;
    bool linesSeen = false;
    // Serves the read loop and the final flush. onDelta receives the whole answer so far, not just
    // the new piece: for the deltas "Hel" and "lo" it is called with "Hel" and then "Hello". When
    // the text grows too large, the remaining events are dropped and tooLarge tells the code after
    // the call.
    const auto handle = [&](const OllamaChatStreamParser::Events& events) {
        linesSeen = linesSeen || !events.isEmpty();
        for (const auto& event : events) {
            if (event.kind == OllamaChatStreamParser::Event::Kind::delta) {
                if (!text.append(event.text)) {
                    tooLarge = true;
                    return;
                }
                emission->markEmitted();
                if (onDelta)
                    onDelta(text.text());
            } else {
                finishReason = LLMFinishReason::fromRawValue(event.doneReason);
                metrics = event.metrics;
                doneSeen = true;
            }
        }
    };
    WorkSlice slice;
    for (;;) {
        auto waitBytes = stream->read();
        const auto part = co_await std::move(waitBytes);
        if (!part) {
            const HttpError& failure = part.error();
            if (failure.kind == HttpErrorKind::cancelled || failure.kind == HttpErrorKind::timedOut)
                co_return std::unexpected(AttemptFailure { llmhttp::structureErrorOf(failure) });
            // A stream cut short after it began is never retried.
            co_return std::unexpected(AttemptFailure { StructureError::underlying(failure.description) });
        }
        if (part->isEnd())
            break;
        // Parsed as it arrives, a slice at a time: a fast sender hands over
        // many lines at once, and the thread still turns between them. Only
        // a line that says something (text, the closing line) shows the
        // daemon working: lines of empty text, however many, do not hold
        // the stream open.
        const QByteArrayView bytes(part->bytes);
        for (qsizetype at = 0; at < bytes.size(); at += llmhttp::kFeedSlice) {
            auto events = parser.feed(bytes.sliced(at, std::min(llmhttp::kFeedSlice, bytes.size() - at)));
            if (!events)
                co_return std::unexpected(AttemptFailure { notAChatStream(*head, events.error()) });
            handle(*events);
            if (!events->isEmpty())
                watchdog.stamp();
            if (tooLarge) {
                stream->abort();
                co_return std::unexpected(AttemptFailure { llmhttp::streamedAnswerTooLarge() });
            }
            // Suspending in the middle of a part is possible because part, which owns the viewed
            // bytes, lives in the coroutine frame until the next read.
            if (slice.spent()) {
                auto turn = slice.turn();
                co_await std::move(turn);
            }
        }
    }
    // What the parser still holds comes out here and may include the closing line, so the final
    // test of doneSeen has to follow handle(*last).
    auto last = parser.finish();
    // Ollama ends every line, so a chat stream that breaks off inside a line
    // before its closing line was cut, even where the connection's close
    // passed for the end of the body (Qt can take a chunked body cut short
    // for a whole one).
    if (!last && linesSeen && !doneSeen && last.error().kind == StructureError::Kind::malformedResponse)
        co_return std::unexpected(AttemptFailure { StructureError::underlying(
            LanguageModelTexts::streamEndedWithoutDone(ValueTexts::kCarriedRefusalLanguage)) });
    if (!last)
        co_return std::unexpected(AttemptFailure { notAChatStream(*head, last.error()) });
    handle(*last);
    if (tooLarge)
        co_return std::unexpected(AttemptFailure { llmhttp::streamedAnswerTooLarge() });
    // A body that ended in good order but without a closing line still fails, even though onDelta
    // may already have shown its text.
    if (!doneSeen)
        co_return std::unexpected(AttemptFailure { StructureError::underlying(
            LanguageModelTexts::streamEndedWithoutDone(ValueTexts::kCarriedRefusalLanguage)) });
    co_return LLMCompletion { text.text(), finishReason, metrics };
}

} // namespace velmora
