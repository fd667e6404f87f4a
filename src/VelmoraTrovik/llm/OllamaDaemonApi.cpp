/*
 * Sends the short HTTP calls to the local daemon and reduces each answer to a bool, a size or a
 * list. A call takes its address from apiURL and its time limits and proxy setting from
 * daemonRequest, then awaits the client and judges the answer. Transport failures become false or
 * an empty optional. The client is held by reference across the wait, so it must outlive the task,
 * while the other arguments are copies kept in the coroutine.
 */
#include "VelmoraTrovik/llm/OllamaDaemonApi.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/LocalHTTPEndpointPolicy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmora {

namespace {

// The one timeout bounds both a silent connection and the whole exchange, so an answer that
// trickles in steadily still ends on time.
HttpRequest daemonRequest(QByteArray method, QUrl url, Clock::Duration timeout)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.idleTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
    request.totalDeadline = timeout;
    // Our own loopback daemon: never through a proxy.
    request.proxy = HttpProxy::none;
    return request;
}

// Tries the form with fractional seconds first, then the plain one. The result is in UTC, so times
// given with different offsets line up: 12:00+02:00 becomes 10:00. Unreadable text gives nothing,
// and the model is then listed without an expiry.
std::optional<QDateTime> parseIsoDate(const QString& text)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

} // namespace

QUrl OllamaDaemonApi::apiURL(const std::optional<QString>& baseURL, const QString& path)
{
    QString text = baseURL.value_or(QString()).trimmed();
    if (text.isEmpty())
        text = LocalHTTPEndpointPolicy::defaultBaseURLString();
    QUrl url(text, QUrl::StrictMode);
    // Text that parses but names no host also falls back to the default: in "localhost:11434" the
    // part before the colon is read as the scheme.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        url = QUrl(LocalHTTPEndpointPolicy::defaultBaseURLString());
    QString root = url.path();
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    // Works only after the trailing slashes are gone; "/v1/" would not match. The slash in the
    // pattern keeps a segment such as "xv1" whole.
    if (root.endsWith(QLatin1String("/v1")))
        root.chop(3);
    url.setPath(root + QLatin1Char('/') + path);
    return url;
}

QCoro::Task<bool> OllamaDaemonApi::isDaemonReachable(
    HttpClient& http, std::optional<QString> baseURL, Clock::Duration timeout)
{
    // Comes before the request is built, so a refused address causes no network traffic.
    if (!LocalHTTPEndpointPolicy::requireLoopbackBaseURLString(baseURL))
        co_return false;
    auto sent = http.send(daemonRequest("GET", apiURL(baseURL, QStringLiteral("api/tags")), timeout));
    const auto answer = co_await std::move(sent);
    co_return answer && answer->head.isSuccess();
}

std::optional<QList<StructureModelResidencyRelief::ResidentModel>> OllamaDaemonApi::parseResidentModels(
    const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue models = document.object().value(QStringLiteral("models"));
    // Separates an unreadable answer from an empty one: `{"models":[]}` passes and gives an empty
    // list, while `{}` gives nothing.
    if (!document.isObject() || !models.isArray())
        return std::nullopt;
    QList<StructureModelResidencyRelief::ResidentModel> result;
    for (const QJsonValue& entry : models.toArray()) {
        const QJsonObject object = entry.toObject();
        QJsonValue name = object.value(QStringLiteral("name"));
        if (!name.isString())
            name = object.value(QStringLiteral("model"));
        if (!name.isString())
            continue;
        StructureModelResidencyRelief::ResidentModel model;
        model.name = name.toString();
        model.expiresAt = parseIsoDate(object.value(QStringLiteral("expires_at")).toString());
        result << model;
    }
    return result;
}

QCoro::Task<std::optional<QList<StructureModelResidencyRelief::ResidentModel>>>
OllamaDaemonApi::residentModels(HttpClient& http, QUrl baseURL, Clock::Duration timeout)
{
    auto sent
        = http.send(daemonRequest("GET", apiURL(baseURL.toString(), QStringLiteral("api/ps")), timeout));
    const auto answer = co_await std::move(sent);
    // Stricter than the reachability probe, because the body is needed: a 204 counts as reachable
    // there but gives nothing here.
    if (!answer || answer->status() != 200)
        co_return std::nullopt;
    co_return parseResidentModels(answer->body);
}

QCoro::Task<std::optional<quint64>> OllamaDaemonApi::modelDiskSize(
    HttpClient& http, QUrl baseURL, QString model, Clock::Duration timeout)
{
    auto sent
        = http.send(daemonRequest("GET", apiURL(baseURL.toString(), QStringLiteral("api/tags")), timeout));
    const auto answer = co_await std::move(sent);
    if (!answer || answer->status() != 200)
        co_return std::nullopt;
    const QJsonArray models
        = QJsonDocument::fromJson(answer->body).object().value(QStringLiteral("models")).toArray();
    for (const QJsonValue& entry : models) {
        const QJsonObject object = entry.toObject();
        QJsonValue name = object.value(QStringLiteral("model"));
        if (!name.isString())
            name = object.value(QStringLiteral("name"));
        // A missing or non-numeric size reads as 0, which stands for unknown; the loop then goes
        // on to the next entry. The name must match in full, so "llama3" does not find
        // "llama3:latest".
        const qint64 size = object.value(QStringLiteral("size")).toInteger();
        if (name.toString() == model && size != 0)
            co_return static_cast<quint64>(size);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> OllamaDaemonApi::unloadModel(
    HttpClient& http, QUrl baseURL, QString model, Clock::Duration timeout)
{
    HttpRequest request
        = daemonRequest("POST", apiURL(baseURL.toString(), QStringLiteral("api/generate")), timeout);
    request.headers = { { "Content-Type", "application/json" } };
    // With an empty prompt the daemon generates no text, and keep_alive 0 makes it drop the model
    // at once. Without streaming the answer comes as a single object.
    request.body = QJsonDocument(
        QJsonObject { { "model", model }, { "prompt", QString() }, { "stream", false },
            { "keep_alive",
                0 } }).toJson(QJsonDocument::Compact);
    auto sent = http.send(std::move(request));
    const auto answer = co_await std::move(sent);
    if (!answer) {
        TROVLOG_INFO(Trovlog::general, "OllamaNativeClient: unload failed model=%{public}s %{public}s",
            qUtf8Printable(model), qUtf8Printable(answer.error().description));
        co_return false;
    }
    // Logged for any status, so a refusal by the daemon shows up here although the caller only
    // sees false.
    TROVLOG_INFO(Trovlog::general, "OllamaNativeClient: unload model=%{public}s http=%ld",
        qUtf8Printable(model), long(answer->status()));
    co_return answer->head.isSuccess();
}

} // namespace velmora
