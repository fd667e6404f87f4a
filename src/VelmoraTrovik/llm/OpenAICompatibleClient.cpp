/*
 * Sends chat messages to a chat-completions endpoint and turns the answer, whole or streamed, into
 * an LLMResult. The public calls build one request with prepareRequest and send copies of it in a
 * loop, while performOnce and performStreamOnce each make a single attempt. An attempt answered
 * with an error status leaves the server's wish for a pause in m_retryAfter, and the loop empties
 * that field when it picks the wait. Text from error bodies passes through the masking functions
 * before it enters a result. The streamed path also shares an emission flag across attempts,
 * because text already handed out rules out a retry.
 */
#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/WorkSlice.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraTrovik/llm/LLMHttpSupport.h"
#include "VelmoraTrovik/llm/LanguageModelTexts.h"
#include "VelmoraTrovik/llm/OpenAISSEStreamParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <array>
#include <utility>

namespace velmora {

namespace {

constexpr int kMessageLimit = 500;

// A missing key and a key of blanks both come out empty, so callers have one case to test.
QString trimmedKey(const std::optional<QString>& key)
{
    return key ? key->trimmed() : QString();
}

// The kind is tested as well as the status, so an error of another kind ends the retry loop at
// once.
bool isRetryableStatus(const StructureError& error)
{
    return error.kind == StructureError::Kind::http
        && (error.status == 429 || error.status == 502 || error.status == 503 || error.status == 504);
}

QString firstGraphemes(const QString& text, int count)
{
    // Counting grapheme boundaries keeps an emoji or a letter with combining marks whole, where a
    // cut by QChar could split it. A text with fewer than count graphemes runs out of boundaries
    // (-1) and is returned unchanged.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

// What reads as a credential in a provider's message, and what it becomes.
// A word starts after anything but an ASCII letter, digit or underscore, and
// blanks are ASCII ones, so a key right after a Chinese word is still found.
const std::array<std::pair<RegularExpression, QString>, 3>& credentialPatterns()
{
    // Compiled once, on first use. The order matters: "Authorization: Bearer abcdefgh1" first
    // becomes "Authorization: Bearer [REDACTED]", then the third pattern takes the word "Bearer"
    // as the value and gives "Authorization: [REDACTED] [REDACTED]". With the third pattern first,
    // only "Bearer" would be replaced and the token after it would stay. The second pattern keeps
    // the prefix, so "sk_abcdefgh1" reads "sk-[REDACTED]".
    static const std::array<std::pair<RegularExpression, QString>, 3> patterns {
        std::pair {
            *RegularExpression::compile(uR"((?<![A-Za-z0-9_])Bearer[\t\n\x0B\f\r ]+[A-Za-z0-9._~+\-/=]{8,})",
                RegexOption::caseInsensitive),
            QStringLiteral("Bearer [REDACTED]") },
        std::pair { *RegularExpression::compile(
                        uR"((?<![A-Za-z0-9_])(sk|rk|pk|ak|gsk|xai|key|token)[-_][A-Za-z0-9._~+\-/=]{8,})",
                        RegexOption::caseInsensitive),
            QStringLiteral("$1-[REDACTED]") },
        std::pair {
            *RegularExpression::compile(
                uR"((api[_ -]?key|authorization|cookie)([\t\n\x0B\f\r ]*[:=][\t\n\x0B\f\r ]*)[^\t\n\x0B\f\r ,;]+)",
                RegexOption::caseInsensitive),
            QStringLiteral("$1$2[REDACTED]") },
    };
    return patterns;
}

StructureError errorOfStatus(int status, const QByteArray& body, const std::optional<QString>& key)
{
    // The provider's own words are preferred; the bare status is used when the body yields no
    // message. Only this second form is built with the http kind, which isRetryableStatus asks
    // for.
    if (auto message = OpenAICompatibleClient::providerErrorMessage(body, key))
        return StructureError::providerUnavailable(*message);
    return StructureError::http(status);
}

} // namespace

OpenAICompatibleClient::OpenAICompatibleClient(QString providerId, QUrl baseURL,
    std::optional<QString> apiKey, bool conservativeCompatibility, HttpClient& session, Clock& clock)
    : m_providerId(std::move(providerId))
    , m_baseURL(std::move(baseURL))
    , m_conservativeCompatibility(conservativeCompatibility)
    , m_session(session)
    , m_clock(clock)
{
    if (const QString key = trimmedKey(apiKey); !key.isEmpty())
        m_apiKey = key;
}

QUrl OpenAICompatibleClient::chatCompletionsURL(const QUrl& baseURL)
{
    const QString trimmed = baseURL.toString(QUrl::FullyEncoded).trimmed();
    QUrl url = QUrl(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        url = baseURL;
    if (url.isValid()) {
        // Trailing slashes go first so that the suffix is neither doubled nor joined with "//":
        // "/v1/" becomes "/v1/chat/completions", a lone "/" becomes "/chat/completions", and a
        // path that already ends in the suffix stays as it is.
        QString path = url.path(QUrl::FullyEncoded);
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        if (path == QLatin1String("/"))
            path.clear();
        if (!path.endsWith(QLatin1String("/chat/completions")))
            path += QLatin1String("/chat/completions");
        // Only the path of the copy changes, so a query in the base URL survives. The path was
        // read fully encoded, and the tolerant mode takes "%20" as an escape; the default decoded
        // mode would turn it into "%2520".
        QUrl result = url;
        result.setPath(path, QUrl::TolerantMode);
        if (result.isValid())
            return result;
    }
    // Reached when the path route gave no valid URL: the same rule is applied to the plain text.
    // The last fallback is returned unchecked, so a caller can still receive an invalid URL.
    QString text = trimmed;
    while (text.endsWith(u'/'))
        text.chop(1);
    if (text.endsWith(QLatin1String("/chat/completions"))) {
        const QUrl parsed(text, QUrl::StrictMode);
        return parsed.isValid() ? parsed : baseURL;
    }
    const QUrl appended(text + QLatin1String("/chat/completions"), QUrl::StrictMode);
    if (appended.isValid())
        return appended;
    QUrl fallback = baseURL;
    fallback.setPath(fallback.path() + QLatin1String("/chat/completions"));
    return fallback;
}

QString OpenAICompatibleClient::completionLimitKey(const QUrl& baseURL)
{
    return shouldDisableThinking(baseURL) ? QStringLiteral("max_completion_tokens")
                                          : QStringLiteral("max_tokens");
}

bool OpenAICompatibleClient::shouldDisableThinking(const QUrl& baseURL)
{
    // The whole host must match, in any letter case; a subdomain of either host does not count.
    const QString host = baseURL.host().toLower();
    return !host.isEmpty() && (host == kKimiHost || host == kMoonshotHost);
}

QJsonObject OpenAICompatibleClient::requestBody(const QList<LLMChatMessage>& messages,
    const LLMCompletionOptions& options, bool conservativeCompatibility, const QString& completionLimitKey,
    bool disableThinking)
{
    QJsonArray list;
    for (const LLMChatMessage& message : messages)
        list.append(QJsonObject { { QStringLiteral("role"), toString(message.role) },
            { QStringLiteral("content"), message.content } });
    QJsonObject body { { QStringLiteral("model"), options.model }, { QStringLiteral("messages"), list } };
    // Conservative mode leaves the temperature out and writes the limit under the name passed in.
    // The other branch writes "max_tokens" and does not look at completionLimitKey.
    if (conservativeCompatibility) {
        body.insert(completionLimitKey, options.maxTokens);
    } else {
        body.insert(QStringLiteral("temperature"), options.temperature);
        body.insert(QStringLiteral("max_tokens"), options.maxTokens);
    }
    // The switch is sent only to hosts that take it, and a caller who wants to keep the provider's
    // reasoning overrides it.
    if (disableThinking && !options.preserveProviderReasoning)
        body.insert(QStringLiteral("thinking"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("disabled") } });
    return body;
}

std::optional<QString> OpenAICompatibleClient::providerErrorMessage(
    const QByteArray& body, const std::optional<QString>& apiKey)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject root = document.object();
        const QJsonValue errorMember = root.value(QLatin1String("error"));
        const QJsonObject errorObject = errorMember.toObject();
        const QJsonValue errors = root.value(QLatin1String("errors"));
        QJsonObject firstOfErrors;
        if (errors.isArray()) {
            const QJsonArray array = errors.toArray();
            // One entry that is not an object rules out the whole list. all_of is true for an
            // empty array, so emptiness is tested separately before first() is called.
            const bool allObjects
                = std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); });
            if (allObjects && !array.isEmpty())
                firstOfErrors = array.first().toObject();
        }
        // Listed from the most specific place to the least. For
        // {"error":{"message":"a"},"message":"b"} the first entry gives "a"; for {"error":"a"} the
        // first two are null and the third, the member itself, gives "a".
        const QJsonValue candidates[] = {
            errorMember.isObject() ? errorObject.value(QLatin1String("message")) : QJsonValue(),
            errorMember.isObject() ? errorObject.value(QLatin1String("detail")) : QJsonValue(),
            errorMember,
            root.value(QLatin1String("message")),
            root.value(QLatin1String("detail")),
            root.value(QLatin1String("error_description")),
            firstOfErrors.value(QLatin1String("message")),
            firstOfErrors.value(QLatin1String("detail")),
        };
        // The first string decides, even a blank one: sanitizing then returns none and the later
        // candidates are not tried.
        for (const QJsonValue& candidate : candidates) {
            if (candidate.isString())
                return sanitizedProviderErrorMessage(candidate.toString(), apiKey);
        }
        // A JSON object without a usable string gives none instead of its raw text.
        return std::nullopt;
    }
    // Any other body, such as plain text, an HTML page or a JSON array, is itself taken as the
    // message. Bytes that are not valid UTF-8 clear the text, which then counts as no message.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        text.clear();
    return sanitizedProviderErrorMessage(text, apiKey);
}

std::optional<QString> OpenAICompatibleClient::sanitizedProviderErrorMessage(
    const QString& text, const std::optional<QString>& apiKey)
{
    QString result = text.trimmed();
    if (result.isEmpty())
        return std::nullopt;
    const QString key = trimmedKey(apiKey);
    // Keys of five characters or fewer are not searched for, since replacing so short a text could
    // garble ordinary words.
    if (key.size() > 5) {
        result.replace(key, QStringLiteral("[REDACTED]"));
        // A message that quotes a URL may hold the key percent-encoded. The listed characters stay
        // as they are, so "ab/c#123" is searched for as "ab/c%23123" too. When encoding changes
        // nothing, the first replacement has already done the work.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(key, "!$&'()*+,-./:;=?@_~"));
        if (encoded != key && encoded.size() >= 6)
            result.replace(encoded, QStringLiteral("[REDACTED]"));
    }
    // A pattern that runs past its time limit leaves what it should have
    // hidden unknown: the message is dropped rather than shown unredacted.
    for (const auto& [pattern, replacement] : credentialPatterns()) {
        auto redacted = pattern.replaceAll(result, replacement);
        if (!redacted)
            return std::nullopt;
        result = std::move(*redacted);
    }
    // The cut comes last: done earlier, it could leave the first part of a key at the end, which
    // the replacements above would no longer recognise.
    return firstGraphemes(result, kMessageLimit);
}

StructureError OpenAICompatibleClient::maskedStreamError(StructureError error) const
{
    // An error event may quote the request's own key back.
    if (!error.text.isEmpty())
        error.text = sanitizedProviderErrorMessage(error.text, m_apiKey).value_or(QString());
    return error;
}

int OpenAICompatibleClient::attemptCount(const LLMCompletionOptions& options)
{
    // The limit counts retries, not attempts: 2 gives three attempts, 0 or a negative number gives
    // one, and no limit gives three.
    return options.transientRetryLimit ? std::max(0, *options.transientRetryLimit) + 1 : 3;
}

HttpRequest OpenAICompatibleClient::prepareRequest(
    const QList<LLMChatMessage>& messages, const LLMCompletionOptions& options, bool streamed) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = chatCompletionsURL(m_baseURL);
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    if (m_apiKey)
        request.headers.append(
            qMakePair(QByteArray("Authorization"), QByteArray("Bearer " + m_apiKey->toUtf8())));
    if (streamed)
        request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("text/event-stream")));
    QJsonObject body = requestBody(messages, options, m_conservativeCompatibility,
        completionLimitKey(m_baseURL), shouldDisableThinking(m_baseURL));
    if (streamed)
        body.insert(QStringLiteral("stream"), true);
    request.body = llmhttp::compactJson(body);
    // A streamed request waits at least 300 between signs of life: a timeout of 60 is raised to
    // 300, while 600 stays 600. A request for a whole answer uses the timeout as given.
    request.idleTimeout = llmhttp::idleLimit(streamed ? std::max(options.timeout, 300.0) : options.timeout);
    // The key must never reach another origin, whatever the server says.
    request.redirects = HttpRedirects::sameOrigin;
    request.proxy = llmhttp::proxyFor(request.url);
    return request;
}

QCoro::Task<LLMResult> OpenAICompatibleClient::complete(
    QList<LLMChatMessage> messages, LLMCompletionOptions options, CancellationToken cancellation)
{
    const HttpRequest request = prepareRequest(messages, options, false);
    const int attempts = attemptCount(options);
    for (int attempt = 1;; ++attempt) {
        if (cancellation.isCancelled())
            co_return std::unexpected(StructureError::of(StructureError::Kind::cancelled));
        auto once = performOnce(request, cancellation);
        LLMResult result = co_await std::move(once);
        if (result || !isRetryableStatus(result.error()) || attempt >= attempts)
            co_return result;
        // Taking the Retry-After out of the member keeps it from being applied to a later attempt.
        // Without one the pause grows with the attempt, 500 ms and then 1000 ms with the default
        // three attempts. When retryPause gives no wait, the error goes back to the caller at
        // once.
        const auto wait = llmhttp::retryPause(std::exchange(m_retryAfter, std::nullopt),
            std::chrono::milliseconds(500 * attempt), options.timeout);
        if (!wait)
            co_return result;
        // The outcome of the pause can be ignored because the loop starts with the cancellation
        // check, so a cancel during the wait ends as a cancelled error without another request.
        auto pause = sleepFor(m_clock, *wait, cancellation);
        (void)co_await std::move(pause);
    }
}

QCoro::Task<LLMResult> OpenAICompatibleClient::performOnce(
    HttpRequest request, CancellationToken cancellation)
{
    auto sending = m_session.send(std::move(request), std::move(cancellation));
    auto answer = co_await std::move(sending);
    if (!answer)
        co_return std::unexpected(llmhttp::structureErrorOf(answer.error()));
    if (!answer->head.isSuccess()) {
        // Written for each error status, with none when there is no such header, so an older value
        // cannot linger. It must be set before the return, since the caller reads it right after
        // the attempt.
        m_retryAfter = llmhttp::retryAfter(answer->head, m_clock.wallNow());
        co_return std::unexpected(errorOfStatus(answer->status(), answer->body, m_apiKey));
    }
    auto parsing = llmhttp::readJsonAway(std::exchange(answer->body, {}),
        [](const QJsonDocument& document) { return completionOf(document); });
    co_return co_await std::move(parsing);
}

LLMResult OpenAICompatibleClient::completionOf(const QByteArray& body)
{
    // A body that is not valid JSON parses to a null document, which the other overload reports as
    // a malformed response.
    return completionOf(QJsonDocument::fromJson(body));
}

LLMResult OpenAICompatibleClient::completionOf(const QJsonDocument& document)
{
    const QJsonValue choices = document.object().value(QLatin1String("choices"));
    const QJsonArray array = choices.toArray();
    const bool allObjects
        = std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); });
    // All choices must be objects although only the first is read. The empty array needs its own
    // test, because all_of accepts it and first() needs an element.
    if (!document.isObject() || !choices.isArray() || array.isEmpty() || !allObjects)
        return std::unexpected(StructureError::of(StructureError::Kind::malformedResponse));
    const QJsonObject first = array.first().toObject();
    const QJsonValue message = first.value(QLatin1String("message"));
    if (!message.isObject())
        return std::unexpected(StructureError::of(StructureError::Kind::malformedResponse));
    auto text = StructureMessageParsing::requireAssistantContent(message.toObject());
    if (!text)
        return std::unexpected(text.error());
    const QJsonValue reason = first.value(QLatin1String("finish_reason"));
    LLMCompletion completion;
    completion.text = std::move(*text);
    // A missing, null or non-string finish reason is passed on as none and does not fail the
    // completion.
    completion.finishReason
        = LLMFinishReason::fromRawValue(reason.isString() ? std::optional(reason.toString()) : std::nullopt);
    completion.metrics.metricUnavailableReason = QStringLiteral("provider-did-not-report-native-timings");
    return completion;
}

QCoro::Task<LLMResult> OpenAICompatibleClient::completeStream(QList<LLMChatMessage> messages,
    LLMCompletionOptions options, LLMDeltaCallback onDelta, CancellationToken cancellation)
{
    // The empty lambda stands in for the activity callback, so both overloads share one retry
    // loop.
    auto streaming = completeStream(
        std::move(messages), std::move(options), std::move(onDelta), [] {}, std::move(cancellation));
    co_return co_await std::move(streaming);
}

QCoro::Task<LLMResult> OpenAICompatibleClient::completeStream(QList<LLMChatMessage> messages,
    LLMCompletionOptions options, LLMDeltaCallback onDelta, LLMActivityCallback onActivity,
    CancellationToken cancellation)
{
    const HttpRequest request = prepareRequest(messages, options, true);
    const int attempts = attemptCount(options);
    // One flag serves all attempts. Once a delta has been taken in, a retry would start the answer
    // again from its beginning under a caller who already shows part of it, so even a retryable
    // error is then returned as it is.
    const auto emission = std::make_shared<LLMStreamEmissionFlag>();
    for (int attempt = 1;; ++attempt) {
        if (cancellation.isCancelled())
            co_return std::unexpected(StructureError::of(StructureError::Kind::cancelled));
        auto once = performStreamOnce(request, emission, onDelta, onActivity, cancellation);
        LLMResult result = co_await std::move(once);
        if (result || !isRetryableStatus(result.error()) || attempt >= attempts || emission->emitted())
            co_return result;
        const auto wait = llmhttp::retryPause(std::exchange(m_retryAfter, std::nullopt),
            std::chrono::milliseconds(500 * attempt), options.timeout);
        if (!wait)
            co_return result;
        auto pause = sleepFor(m_clock, *wait, cancellation);
        (void)co_await std::move(pause);
    }
}

QCoro::Task<LLMResult> OpenAICompatibleClient::performStreamOnce(HttpRequest request,
    std::shared_ptr<LLMStreamEmissionFlag> emission, LLMDeltaCallback onDelta, LLMActivityCallback onActivity,
    CancellationToken cancellation)
{
    // Read before the request is moved into open(), after which its fields can no longer be relied
    // on.
    const Clock::Duration idle = request.idleTimeout;
    const std::unique_ptr<HttpStream> stream = m_session.open(std::move(request), std::move(cancellation));
    // A local server's stream ends at its idle limit once it says nothing:
    // empty deltas and comments keep the connection busy, not the answer
    // going. The limit is the transport's, so it runs on the HTTP client's
    // clock. A cloud stream's caller keeps its own deadlines through
    // `onActivity`.
    std::optional<llmhttp::StreamWatchdog> watchdog;
    // The watchdog is declared after the stream it is given, so on every return it is destroyed
    // first and never outlives that stream.
    if (isLocal() && idle > Clock::Duration::zero())
        watchdog.emplace(m_session.clock(), *stream, idle, idle);
    auto waitHead = stream->head();
    const auto head = co_await std::move(waitHead);
    if (!head)
        co_return std::unexpected(llmhttp::structureErrorOf(head.error()));
    if (watchdog)
        watchdog->stamp();
    if (onActivity)
        onActivity();

    // The body of an error answer is read as an error text and does not reach the event parser, so
    // the emission flag stays unset and the outer loop may still retry.
    if (!head->isSuccess()) {
        auto reading = llmhttp::readErrorBody(*stream);
        const QByteArray body = co_await std::move(reading);
        m_retryAfter = llmhttp::retryAfter(*head, m_clock.wallNow());
        co_return std::unexpected(errorOfStatus(head->status, body, m_apiKey));
    }

    OpenAISSEStreamParser parser;
    llmhttp::StreamedText text;
    bool tooLarge = false;
    LLMFinishReason finishReason;
    bool finishSeen = false;
    bool doneSeen = false;
    bool eventsSeen = false;
    // Shared by the read loop and the tail below. It stops at the first delta that no longer fits
    // and skips the events after it, so tooLarge must be checked after each call. The finish and
    // done events only set flags; reading goes on until the stream reports its end.
    const auto handle = [&](const OpenAISSEStreamParser::Events& events) {
        eventsSeen = eventsSeen || !events.isEmpty();
        for (const auto& event : events) {
            switch (event.kind) {
            case OpenAISSEStreamParser::Event::Kind::delta:
                if (!text.append(event.text)) {
                    tooLarge = true;
                    return;
                }
                emission->markEmitted();
                // The callback gets the whole text so far, not the new piece: deltas "Hel" and
                // "lo" arrive as "Hel" and "Hello".
                if (onDelta)
                    onDelta(text.text());
                break;
            case OpenAISSEStreamParser::Event::Kind::finishReason:
                finishReason = LLMFinishReason::fromRawValue(event.text);
                finishSeen = true;
                break;
            case OpenAISSEStreamParser::Event::Kind::done:
                doneSeen = true;
                break;
            }
        }
    };
    WorkSlice slice;
    for (;;) {
        auto waitBytes = stream->read();
        const auto part = co_await std::move(waitBytes);
        if (!part)
            co_return std::unexpected(llmhttp::structureErrorOf(part.error()));
        if (part->isEnd())
            break;
        if (onActivity)
            onActivity();
        // Parsed as it arrives, a slice at a time: a fast sender hands over
        // many events at once, and the thread still turns between them.
        const QByteArrayView bytes(part->bytes);
        // The last slice is cut to the bytes that remain. The view borrows from part, which lives
        // until the end of this round and so stays valid while the loop gives up its turn.
        for (qsizetype at = 0; at < bytes.size(); at += llmhttp::kFeedSlice) {
            auto events = parser.feed(bytes.sliced(at, std::min(llmhttp::kFeedSlice, bytes.size() - at)));
            if (!events)
                co_return std::unexpected(maskedStreamError(events.error()));
            handle(*events);
            // Only parsed events renew the local idle limit, whereas onActivity above has already
            // fired for the raw bytes. Half an event therefore counts as activity but not as
            // progress.
            if (watchdog && !events->isEmpty())
                watchdog->stamp();
            if (tooLarge) {
                // The stream is stopped before the error is returned, since the rest of the answer
                // is of no use.
                stream->abort();
                co_return std::unexpected(llmhttp::streamedAnswerTooLarge());
            }
            if (slice.spent()) {
                auto turn = slice.turn();
                co_await std::move(turn);
            }
        }
    }
    // A stream that breaks off inside an event before its end marker was
    // cut, even where the connection's close passed for the end of the body
    // (Qt can take a chunked body cut short for a whole one).
    const auto cutOrMalformed = [&](const StructureError& failure) {
        // A malformed tail counts as a cut only if events came before it and no end was seen. A
        // body that never held an event keeps its malformed error, and a failure after the end
        // marker keeps its own error too.
        if (eventsSeen && !doneSeen && !finishSeen && failure.kind == StructureError::Kind::malformedResponse)
            return StructureError::underlying(
                LanguageModelTexts::streamEndedWithoutEndMarker(ValueTexts::kCarriedRefusalLanguage));
        return maskedStreamError(failure);
    };
    OpenAISSEStreamParser::Events kept;
    // A body may end without a final newline or the blank line that closes an event. The leftover
    // line has to be processed before dispatchEvent flushes the pending event, or its data would
    // be missing from that event. A closing "data: [DONE]" with no newline is picked up this way.
    if (const QByteArray last = parser.takeLineBuffer(); !last.isEmpty()) {
        auto events = parser.processLine(last);
        if (!events)
            co_return std::unexpected(cutOrMalformed(events.error()));
        kept += *events;
    }
    auto pendingEvent = parser.dispatchEvent();
    if (!pendingEvent)
        co_return std::unexpected(cutOrMalformed(pendingEvent.error()));
    kept += *pendingEvent;
    // The tail's events go through the same handler, so a late delta still reaches onDelta and the
    // size limit still holds.
    handle(kept);
    if (tooLarge)
        co_return std::unexpected(llmhttp::streamedAnswerTooLarge());
    // Either a finish reason or the done marker is enough. With neither, the call fails even
    // though onDelta may already have delivered text, so a partial answer is not taken for a
    // complete one.
    if (!doneSeen && !finishSeen)
        co_return std::unexpected(StructureError::underlying(
            LanguageModelTexts::streamEndedWithoutEndMarker(ValueTexts::kCarriedRefusalLanguage)));
    // When only the done marker came, finishReason still has its default value.
    LLMCompletion completion;
    completion.text = text.text();
    completion.finishReason = finishReason;
    completion.metrics.metricUnavailableReason = QStringLiteral("provider-did-not-report-native-timings");
    co_return completion;
}

} // namespace velmora
