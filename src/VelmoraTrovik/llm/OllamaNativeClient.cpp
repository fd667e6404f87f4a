/*
 * Talks to an Ollama daemon over its native HTTP interface. complete runs completeCall, which
 * swaps the wanted model for a cached installed name, builds the JSON body and sends it in a loop
 * that can wake the daemon, retry or give up. If the daemon reports the model as not found, the
 * cached name is dropped, the installed list is read again and a different name gets one more
 * call. The name cache is guarded by a mutex and may be shared between clients. The static daemon
 * queries stand apart from that loop and report failure through an empty or false result.
 */
#include "VelmoraTrovik/llm/OllamaNativeClient.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/dates/Iso8601.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/LLMHttpSupport.h"
#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <cmath>

namespace velmora {

namespace {

// Thirty minutes, counted from just before the model list is requested.
constexpr double kResolutionLifetimeSeconds = 1800;

double wallSeconds(const Clock& clock)
{
    return double(clock.wallNow().toMSecsSinceEpoch()) / 1000.0;
}

// Stateless decoding also treats a sequence cut off at the end as an error. Bad bytes give an
// empty string, for which looksLikeModelNotFound returns false.
QString utf8OrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

std::optional<qint64> integerMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double number = std::trunc(value.toDouble());
    // A count past what 64 bits hold is no count (and no conversion).
    constexpr double kBound = 9223372036854775808.0; // 2^63
    // 2^63 is exact as a double while the largest qint64 is not, hence >= for the upper limit and
    // < for the lower: -2^63 itself still fits.
    if (!std::isfinite(number) || number >= kBound || number < -kBound)
        return std::nullopt;
    return qint64(number);
}

// Cuts to whole milliseconds: 1,999,999 ns gives 1 and 999,999 ns gives 0. A negative duration
// becomes 0, while a missing one stays empty.
std::optional<qint64> milliseconds(const QJsonObject& object, const char* key)
{
    const auto nanoseconds = integerMember(object, key);
    if (!nanoseconds)
        return std::nullopt;
    return std::max<qint64>(0, *nanoseconds / 1'000'000);
}

} // namespace

// A server error keeps the daemon's own words ("llama runner process has
// terminated"), masked like any provider message.
StructureError OllamaNativeClient::daemonError(int status, const QByteArray& body)
{
    // Statuses on the transient list, and those below 500, keep the plain HTTP error even if the
    // body has a message.
    if (status >= 500 && !transientHTTPRetryStatuses.contains(status)) {
        if (auto message = OpenAICompatibleClient::providerErrorMessage(body, std::nullopt))
            return StructureError::providerUnavailable(
                QStringLiteral("HTTP %1: %2").arg(QString::number(status), *message));
    }
    return StructureError::http(status);
}

namespace {

// Attempts 1 to 5 wait 600, 1200, 1800, 2400 and 2500 ms; later ones stay at 2500.
Clock::Duration backoff(int attempt)
{
    return std::chrono::milliseconds(qint64(std::min(600.0 * attempt, 2500.0)));
}

// Counts retries, not sends: the default of 3 allows four sends, and a negative limit means no
// retry.
int retryCount(const LLMCompletionOptions& options)
{
    return std::max(0, options.transientRetryLimit.value_or(3));
}

} // namespace

// An entry is valid while now is below expiresAt, so equality counts as expired. A stale entry is
// erased when it is looked up; there is no sweep of the others.
std::optional<QString> OllamaInstalledModelResolutionCache::value(const QString& key, double now)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(key);
    if (found == m_entries.end())
        return std::nullopt;
    if (now < found->second.expiresAt)
        return found->second.model;
    m_entries.erase(found);
    return std::nullopt;
}

void OllamaInstalledModelResolutionCache::removeValue(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(key);
}

// Replaces an existing entry together with its expiry. The model comes before the key, and both
// are strings, so a swap would still compile.
void OllamaInstalledModelResolutionCache::store(const QString& model, const QString& key, double expiresAt)
{
    std::lock_guard lock(m_mutex);
    m_entries[key] = Entry { model, expiresAt };
}

// Uses the cache from the runtime operations if there is one and creates its own otherwise. The
// initialisers read m_runtime because the parameter has been moved from, so m_runtime must be
// declared before both cache members.
OllamaNativeClient::OllamaNativeClient(QString providerId, QUrl baseURL, qint64 numCtx, QString keepAlive,
    HttpClient& session, OllamaRuntimeOperations runtime, Clock& clock)
    : m_providerId(std::move(providerId))
    , m_baseURL(std::move(baseURL))
    , m_numCtx(numCtx)
    , m_keepAlive(std::move(keepAlive))
    , m_session(session)
    , m_runtime(std::move(runtime))
    , m_clock(clock)
    , m_ownResolutions(m_runtime.installedModelResolutions
              ? nullptr
              : std::make_unique<OllamaInstalledModelResolutionCache>())
    , m_resolutions(m_runtime.installedModelResolutions ? *m_runtime.installedModelResolutions : *m_ownResolutions)
{
}

// Cuts a closing "/v1" off the base to get the daemon's root. Slashes go first, or "/v1/" would
// not be recognised, and once more afterwards for those that stood before "/v1". If the result is
// empty or fails strict parsing, the given URL comes back unchanged.
QUrl OllamaNativeClient::rootURL(const QUrl& baseURL)
{
    QString text = baseURL.toString(QUrl::FullyEncoded).trimmed();
    while (text.endsWith(u'/'))
        text.chop(1);
    if (text.endsWith(QLatin1String("/v1")))
        text.chop(3);
    while (text.endsWith(u'/'))
        text.chop(1);
    const QUrl parsed(text, QUrl::StrictMode);
    return parsed.isValid() && !text.isEmpty() ? parsed : baseURL;
}

// A path in front is kept: base path "/ollama/v1" with "chat" gives "/ollama/api/chat".
QUrl OllamaNativeClient::endpointURL(const QUrl& baseURL, const char* name)
{
    QUrl url = rootURL(baseURL);
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QLatin1String("api/") + QLatin1String(name));
    return url;
}

// The words "not found" are not enough: a bare "404 page not found" mentions no model and has no
// "error" key, so it stays an ordinary HTTP error.
bool OllamaNativeClient::looksLikeModelNotFound(int statusCode, const QString& body)
{
    if (statusCode != 400 && statusCode != 404)
        return false;
    const QString lower = body.toLower();
    if (lower.isEmpty())
        return false;
    const bool notFound = lower.contains(QLatin1String("not found"));
    return notFound && (lower.contains(QLatin1String("model")) || lower.contains(QLatin1String("\"error\"")));
}

LLMProviderMetrics OllamaNativeClient::metrics(const QJsonObject& object)
{
    LLMProviderMetrics result;
    result.totalMs = milliseconds(object, "total_duration");
    result.loadMs = milliseconds(object, "load_duration");
    result.promptEvalMs = milliseconds(object, "prompt_eval_duration");
    result.promptEvalCount = integerMember(object, "prompt_eval_count");
    result.generationMs = milliseconds(object, "eval_duration");
    result.evalCount = integerMember(object, "eval_count");
    // The reason is set when all six values are absent; one reported value, even zero, is enough
    // to leave it out.
    if (!result.totalMs && !result.loadMs && !result.promptEvalMs && !result.promptEvalCount
        && !result.generationMs && !result.evalCount)
        result.metricUnavailableReason = QStringLiteral("ollama-response-did-not-report-native-timings");
    return result;
}

QJsonObject OllamaNativeClient::chatBody(const QList<LLMChatMessage>& messages,
    const LLMCompletionOptions& options, const QString& model, bool stream) const
{
    QList<LLMChatMessage> sent = messages;
    if (options.chatPrefill) {
        // The suffix joins the first system message, or becomes a new one at the front.
        const auto system = std::find_if(sent.begin(), sent.end(),
            [](const LLMChatMessage& m) { return m.role == LLMChatMessage::Role::system; });
        if (system != sent.end())
            system->content += QStringLiteral("\n\n") + options.chatPrefill->systemSuffix;
        else
            sent.prepend({ LLMChatMessage::Role::system, options.chatPrefill->systemSuffix });
        // The prefill goes last, since the model continues from a closing assistant message.
        sent.append({ LLMChatMessage::Role::assistant, options.chatPrefill->assistantContent });
    }
    QJsonArray list;
    for (const LLMChatMessage& message : sent)
        list.append(QJsonObject { { QStringLiteral("role"), toString(message.role) },
            { QStringLiteral("content"), message.content } });
    QJsonObject modelOptions { { QStringLiteral("num_ctx"), m_numCtx },
        { QStringLiteral("num_predict"), options.maxTokens },
        { QStringLiteral("temperature"), options.temperature } };
    if (!options.stopSequences.isEmpty())
        modelOptions.insert(QStringLiteral("stop"), QJsonArray::fromStringList(options.stopSequences));
    QJsonObject body { { QStringLiteral("model"), model }, { QStringLiteral("stream"), stream },
        { QStringLiteral("keep_alive"), m_keepAlive }, { QStringLiteral("options"), modelOptions },
        { QStringLiteral("messages"), list } };
    // To keep the reasoning, the key is left out and the daemon's default applies; it is not sent
    // as true.
    if (!options.preserveProviderReasoning)
        body.insert(QStringLiteral("think"), false);
    if (options.requiresJSONResponse) {
        // Plain JSON mode is the fallback: a missing schema, or one that does not parse to an
        // object, leaves "json" in place.
        QJsonValue format = QStringLiteral("json");
        if (options.responseJSONSchema) {
            const QJsonDocument schema = QJsonDocument::fromJson(*options.responseJSONSchema);
            if (schema.isObject())
                format = schema.object();
        }
        body.insert(QStringLiteral("format"), format);
    }
    return body;
}

// Built from the root, so bases with and without "/v1" share an entry. The session's address
// separates clients that share a cache but send through different HttpClient objects. Callers pass
// the name trimmed.
QString OllamaNativeClient::cacheKey(const QString& preferred) const
{
    return rootURL(m_baseURL).toString(QUrl::FullyEncoded).toLower() + u'|' + preferred.toLower()
        + QLatin1String("|session:") + QString::number(quintptr(&m_session));
}

// Reads the cache without asking the daemon; on a miss the trimmed name is used as it is. The key
// is returned too, so that completeCall can drop the entry when the daemon rejects the model.
OllamaNativeClient::Resolution OllamaNativeClient::resolveInstalledModel(const QString& preferred) const
{
    const QString trimmed = preferred.trimmed();
    const QString key = cacheKey(trimmed);
    if (trimmed.isEmpty())
        return { preferred, key };
    const auto cached = m_resolutions.value(key, wallSeconds(m_clock));
    return { cached.value_or(trimmed), key };
}

// Without a match function in the runtime operations nothing matches, which leaves
// refreshInstalledModel with exact names.
bool OllamaNativeClient::namesMatch(const QString& installed, const QString& requested) const
{
    return m_runtime.modelNamesMatch && m_runtime.modelNamesMatch(installed, requested);
}

// An empty list can mean a failed request, an unusable answer or a daemon without models; the
// caller cannot tell which.
QCoro::Task<QStringList> OllamaNativeClient::fetchInstalledModelNames()
{
    HttpRequest request;
    request.url = endpointURL(m_baseURL, "tags");
    request.idleTimeout = std::chrono::seconds(5);
    request.proxy = llmhttp::proxyFor(request.url);
    auto sending = m_session.send(std::move(request));
    const auto answer = co_await std::move(sending);
    QStringList names;
    if (!answer || !answer->head.isSuccess())
        co_return names;
    const QJsonDocument document = QJsonDocument::fromJson(answer->body);
    const QJsonValue models = document.object().value(QLatin1String("models"));
    if (!document.isObject() || !models.isArray())
        co_return names;
    const QJsonArray array = models.toArray();
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); }))
        co_return names;
    for (const QJsonValue& model : array) {
        const QJsonValue name = model.toObject().value(QLatin1String("name"));
        if (name.isString() && !name.toString().trimmed().isEmpty())
            names.append(name.toString().trimmed());
    }
    co_return names;
}

// Looks for the wanted name in a fresh list and caches the choice. Without a match it stores
// nothing and leaves an old entry alone; completeCall removes that before calling.
QCoro::Task<std::optional<OllamaNativeClient::Resolution>> OllamaNativeClient::refreshInstalledModel(
    QString preferred)
{
    const QString trimmed = preferred.trimmed();
    if (trimmed.isEmpty())
        co_return std::nullopt;
    const QString key = cacheKey(trimmed);
    // Read before the wait, so a slow answer does not lengthen the entry's life.
    const double now = wallSeconds(m_clock);
    auto fetching = fetchInstalledModelNames();
    const QStringList installed = co_await std::move(fetching);
    QString choice;
    if (installed.contains(trimmed)) {
        choice = trimmed;
    } else {
        // The longest match wins, and the earlier one on equal length. For "qwen3", if both match,
        // "qwen3:latest" (12 characters) beats "qwen3:4b" (8).
        for (const QString& name : installed) {
            if (namesMatch(name, trimmed) && name.size() > choice.size())
                choice = name;
        }
        if (choice.isEmpty())
            co_return std::nullopt;
    }
    m_resolutions.store(choice, key, now + kResolutionLifetimeSeconds);
    if (choice != trimmed)
        TROVLOG_INFO(Trovlog::session, "OllamaNativeClient: resolved model %s → %s", qPrintable(trimmed),
            qPrintable(choice));
    co_return Resolution { choice, key };
}

QCoro::Task<bool> OllamaNativeClient::wake()
{
    if (!m_runtime.wakeInstalledDaemon)
        co_return false;
    auto waking = m_runtime.wakeInstalledDaemon(m_baseURL);
    co_return co_await std::move(waking);
}

QCoro::Task<LLMResult> OllamaNativeClient::complete(
    QList<LLMChatMessage> messages, LLMCompletionOptions options, CancellationToken cancellation)
{
    auto call = completeCall(std::move(messages), std::move(options), true, std::move(cancellation));
    co_return co_await std::move(call);
}

// allowCachedModelRefresh limits the recursion to one level: the nested call gets false and ends
// with modelMissing if the daemon rejects that name too. Parameters are taken by value because
// references could dangle while the coroutine is suspended.
QCoro::Task<LLMResult> OllamaNativeClient::completeCall(QList<LLMChatMessage> messages,
    LLMCompletionOptions options, bool allowCachedModelRefresh, CancellationToken cancellation)
{
    const Resolution resolution = resolveInstalledModel(options.model);
    HttpRequest request;
    request.method = "POST";
    request.url = endpointURL(m_baseURL, "chat");
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = llmhttp::compactJson(chatBody(messages, options, resolution.model, false));
    // At least 15 seconds. NaN is tested apart because std::max(NaN, 15.0) returns NaN.
    request.idleTimeout
        = llmhttp::idleLimit(std::isnan(options.timeout) ? 15.0 : std::max(options.timeout, 15.0));
    request.proxy = llmhttp::proxyFor(request.url);
    const int retries = retryCount(options);
    bool wakeTried = false;

    // attempt grows where a retry is used up; a successful wake sends again without counting. With
    // 3 retries that makes at most five sends in this loop.
    for (int attempt = 1;;) {
        // Checked on each round, since the result of the pause is ignored and a cancelled pause
        // comes back here.
        if (cancellation.isCancelled())
            co_return std::unexpected(StructureError::of(StructureError::Kind::cancelled));
        auto sending = m_session.send(request, cancellation);
        auto answer = co_await std::move(sending);
        if (!answer) {
            const HttpError& failure = answer.error();
            if (failure.kind == HttpErrorKind::cancelled || failure.kind == HttpErrorKind::timedOut)
                co_return std::unexpected(llmhttp::structureErrorOf(failure));
            // wakeTried is set before the wait, so the loop tries one wake at most. If that fails,
            // the same error goes on to the normal retry.
            if (!wakeTried && failure.isConnectionFailure()) {
                wakeTried = true;
                auto waking = wake();
                if (co_await std::move(waking)) {
                    TROVLOG_INFO(
                        Trovlog::session, "OllamaNativeClient: woke installed local Ollama daemon; retrying");
                    continue;
                }
            }
            if (attempt <= retries) {
                TROVLOG_ERROR(Trovlog::session, "OllamaNativeClient: transport error attempt=%ld %s; retry",
                    long(attempt), qPrintable(failure.description));
                auto pause = sleepFor(m_clock, backoff(attempt), cancellation);
                (void)co_await std::move(pause);
                ++attempt;
                continue;
            }
            co_return std::unexpected(StructureError::underlying(failure.description));
        }
        const int status = answer->status();
        if (status == 401 || status == 403)
            co_return std::unexpected(StructureError::of(StructureError::Kind::unauthorized));
        if (!answer->head.isSuccess()) {
            // Tested before the transient statuses, so a missing model leads to a new lookup
            // instead of a pause. The entry is dropped first, so a failed refresh leaves no
            // rejected name in the cache.
            if (looksLikeModelNotFound(status, utf8OrEmpty(answer->body))) {
                m_resolutions.removeValue(resolution.cacheKey);
                if (!allowCachedModelRefresh)
                    co_return std::unexpected(StructureError::modelMissing(options.model));
                auto refreshing = refreshInstalledModel(options.model);
                const auto refreshed = co_await std::move(refreshing);
                // The same name would be rejected again. A different one is found by the nested
                // call under the same key: if cached "qwen3:4b" is gone and "qwen3:8b" was chosen,
                // that is sent, with a fresh count of retries.
                if (refreshed && refreshed->model != resolution.model) {
                    auto nested = completeCall(messages, options, false, cancellation);
                    co_return co_await std::move(nested);
                }
                co_return std::unexpected(StructureError::modelMissing(options.model));
            }
            // Both the server's Retry-After and the backoff go into the pause. If none comes out,
            // there is no retry, even with attempts left.
            const auto wait = llmhttp::retryPause(llmhttp::retryAfter(answer->head, m_clock.wallNow()),
                std::chrono::duration_cast<std::chrono::milliseconds>(backoff(attempt)),
                std::isnan(options.timeout) ? 15.0 : std::max(options.timeout, 15.0));
            if (transientHTTPRetryStatuses.contains(status) && attempt <= retries && wait) {
                TROVLOG_ERROR(Trovlog::session,
                    "OllamaNativeClient: HTTP %ld attempt=%ld; auto-retry for user", long(status),
                    long(attempt));
                auto pause = sleepFor(m_clock, *wait, cancellation);
                (void)co_await std::move(pause);
                ++attempt;
                continue;
            }
            co_return std::unexpected(daemonError(status, answer->body));
        }
        // The body is moved out, as the answer is not needed again. The lambda captures nothing,
        // so it depends on neither the client nor the request.
        auto parsing = llmhttp::readJsonAway(std::exchange(answer->body, {}),
            [](const QJsonDocument& document) -> LLMResult {
                const QJsonValue message = document.object().value(QLatin1String("message"));
                if (!document.isObject() || !message.isObject())
                    return std::unexpected(StructureError::of(StructureError::Kind::malformedResponse));
                auto text = StructureMessageParsing::requireAssistantContent(message.toObject());
                if (!text)
                    return std::unexpected(text.error());
                const QJsonObject root = document.object();
                const QJsonValue reason = root.value(QLatin1String("done_reason"));
                return LLMCompletion { std::move(*text),
                    LLMFinishReason::fromRawValue(
                        reason.isString() ? std::optional(reason.toString()) : std::nullopt),
                    metrics(root) };
            });
        co_return co_await std::move(parsing);
    }
}

// Daemon queries.

namespace {

// The timeout is passed on without the floor of 15 seconds that the chat call applies.
HttpRequest queryRequest(const QUrl& url, double timeout)
{
    HttpRequest request;
    request.url = url;
    request.idleTimeout = llmhttp::idleLimit(timeout);
    request.proxy = llmhttp::proxyFor(url);
    return request;
}

// The "models" array of a 200 answer, when every element is an object.
std::optional<QJsonArray> modelsOf(const std::expected<HttpResponse, HttpError>& answer)
{
    // The status must be exactly 200 here, whereas fetchInstalledModelNames goes by isSuccess.
    if (!answer || answer->status() != 200)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(answer->body);
    const QJsonValue models = document.object().value(QLatin1String("models"));
    if (!document.isObject() || !models.isArray())
        return std::nullopt;
    const QJsonArray array = models.toArray();
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); }))
        return std::nullopt;
    return array;
}

// "model" is preferred to "name"; a value that is not a string is passed over as if absent.
std::optional<QString> nameOf(const QJsonObject& model)
{
    for (const char* key : { "model", "name" }) {
        const QJsonValue value = model.value(QLatin1String(key));
        if (value.isString())
            return value.toString();
    }
    return std::nullopt;
}

} // namespace

// None means the query failed or its answer was unusable; an empty vector means the daemon
// answered but listed no named model. A model without an expiry is still included.
QCoro::Task<std::optional<std::vector<OllamaNativeClient::ResidentModel>>> OllamaNativeClient::residentModels(
    QUrl baseURL, double timeout, HttpClient& session)
{
    auto sending = session.send(queryRequest(endpointURL(baseURL, "ps"), timeout));
    const auto answer = co_await std::move(sending);
    const auto models = modelsOf(answer);
    if (!models)
        co_return std::nullopt;
    std::vector<ResidentModel> result;
    for (const QJsonValue& value : *models) {
        const QJsonObject model = value.toObject();
        const auto name = nameOf(model);
        if (!name)
            continue;
        const QJsonValue expires = model.value(QLatin1String("expires_at"));
        std::optional<QDateTime> expiresAt;
        if (expires.isString())
            expiresAt = Iso8601::parse(expires.toString(), Iso8601::Fraction::allowed);
        result.push_back({ *name, expiresAt });
    }
    co_return result;
}

// Compares names exactly, so "qwen3" does not find "qwen3:latest". None covers a failed query, an
// unlisted model and a listed one without a usable size.
QCoro::Task<std::optional<quint64>> OllamaNativeClient::modelDiskSize(
    QUrl baseURL, QString model, double timeout, HttpClient& session)
{
    auto sending = session.send(queryRequest(endpointURL(baseURL, "tags"), timeout));
    const auto answer = co_await std::move(sending);
    const auto models = modelsOf(answer);
    if (!models)
        co_return std::nullopt;
    for (const QJsonValue& value : *models) {
        const QJsonObject entry = value.toObject();
        if (nameOf(entry) != model)
            continue;
        const QJsonValue size = entry.value(QLatin1String("size"));
        // Values below 1 are refused before the cast, since a double such as -1 has no quint64
        // value. The search goes on, so a later entry of the same name can still answer.
        if (!size.isDouble() || !(size.toDouble() >= 1))
            continue;
        co_return quint64(size.toDouble());
    }
    co_return std::nullopt;
}

// Sends an empty prompt with a keep_alive of 0, which asks Ollama to drop the model from memory.
// The result reflects the HTTP status; whether the model has left memory is not checked.
QCoro::Task<bool> OllamaNativeClient::unloadModel(
    QUrl baseURL, QString model, double timeout, HttpClient& session)
{
    const QString trimmed = model.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    HttpRequest request = queryRequest(endpointURL(baseURL, "generate"), timeout);
    request.method = "POST";
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = llmhttp::compactJson(
        QJsonObject { { QStringLiteral("model"), trimmed }, { QStringLiteral("prompt"), QString() },
            { QStringLiteral("stream"), false }, { QStringLiteral("keep_alive"), 0 } });
    auto sending = session.send(std::move(request));
    const auto answer = co_await std::move(sending);
    if (!answer) {
        TROVLOG_ERROR(Trovlog::general, "OllamaNativeClient: unload failed model=%s %s", qPrintable(trimmed),
            qPrintable(answer.error().description));
        co_return false;
    }
    TROVLOG_INFO(Trovlog::general, "OllamaNativeClient: unload model=%s http=%ld", qPrintable(trimmed),
        long(answer->status()));
    co_return answer->head.isSuccess();
}

} // namespace velmora
