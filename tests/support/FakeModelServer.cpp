/*
 * Serves both chat endpoints from one loopback HTTP server: each handler hands its request to
 * answer(), which records it, runs the current script and turns the resulting ModelAnswer into the
 * wire form of that lane. makePipeline() builds pipelines whose provider factory notes what it was
 * asked for and connects the cloud client to the same server. One mutex guards the script, the
 * provider id and both record lists, because handlers run on the server's thread while the test
 * uses them from its own. The pipelines point into this object, so it must outlive them.
 */
#include "support/FakeModelServer.h"

#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmora::test {

namespace {

// Takes the first message with that role. The result is empty when there is none, and also when
// its content is not a plain JSON string.
QString messageOf(const QJsonObject& body, const QString& role)
{
    for (const QJsonValue& message : body.value(QStringLiteral("messages")).toArray()) {
        if (message.toObject().value(QStringLiteral("role")).toString() == role)
            return message.toObject().value(QStringLiteral("content")).toString();
    }
    return QString();
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Ollama's last (or only) chat line.
QByteArray ollamaLine(const ModelAnswer& answer)
{
    const QJsonObject message { { "role", "assistant" }, { "content", answer.text } };
    // The newline ends the record: in NDJSON each line is one complete object, so the object
    // itself must be compact.
    return compact(QJsonObject { { "model", "fake" }, { "message", message }, { "done", true },
               { "done_reason", answer.finishReason }, { "eval_count", 3 } })
        + '\n';
}

// The chat completion, or its events for a client that streams.
ScriptedResponse compatResponse(const ModelAnswer& answer, bool stream)
{
    if (!stream) {
        const QJsonObject message { { "role", "assistant" }, { "content", answer.text } };
        const QJsonObject choice { { "index", 0 }, { "message", message },
            { "finish_reason", answer.finishReason } };
        return ScriptedResponse::json(QJsonObject { { "choices", QJsonArray { choice } } });
    }
    // A real server sends the content in many small deltas; a long answer
    // comes in pieces of 4,096 characters, as no server sends megabytes in
    // one event.
    constexpr qsizetype kDeltaCharacters = 4096;
    std::vector<QByteArray> events;
    // The `at == 0` test lets an empty text still produce one delta. A text of 10,000 characters
    // gives pieces at 0, 4096 and 8192, the last one 1,808 long.
    for (qsizetype at = 0; at == 0 || at < answer.text.size(); at += kDeltaCharacters) {
        const QJsonObject delta { { "choices",
            QJsonArray { QJsonObject { { "index", 0 },
                { "delta", QJsonObject { { "content", answer.text.mid(at, kDeltaCharacters) } } } } } } };
        events.push_back(compact(delta));
    }
    // The finish reason travels in an event of its own with an empty delta, after all the content;
    // "[DONE]" then closes the stream.
    const QJsonObject finish { { "choices",
        QJsonArray { QJsonObject {
            { "index", 0 }, { "delta", QJsonObject {} }, { "finish_reason", answer.finishReason } } } } };
    events.push_back(compact(finish));
    events.push_back("[DONE]");
    return ScriptedResponse::serverSentEvents(std::move(events), std::chrono::milliseconds(0));
}

} // namespace

FakeModelServer::FakeModelServer()
{
    m_http.setHandler("POST", QStringLiteral("/api/chat"),
        [this](const RecordedRequest& request) { return answer(ModelRequest::Lane::local, request); });
    m_http.setHandler("POST", QStringLiteral("/v1/chat/completions"),
        [this](const RecordedRequest& request) { return answer(ModelRequest::Lane::cloud, request); });
}

FakeModelServer::~FakeModelServer() = default;

void FakeModelServer::setScript(Script script)
{
    std::lock_guard guard(m_lock);
    m_script = std::move(script);
}

void FakeModelServer::answerAlways(ModelAnswer answer)
{
    setScript([answer = std::move(answer)](const ModelRequest&) { return answer; });
}

void FakeModelServer::setLocalProviderID(std::optional<QString> id)
{
    std::lock_guard guard(m_lock);
    m_localProviderID = std::move(id);
}

QUrl FakeModelServer::localURL() const
{
    return m_http.baseUrl();
}

QUrl FakeModelServer::cloudURL() const
{
    // Only the scheme differs from the server's own address. The factory in makePipeline()
    // connects through the unchanged one.
    QUrl url = m_http.url(QStringLiteral("/v1"));
    url.setScheme(QStringLiteral("https"));
    return url;
}

std::vector<ModelRequest> FakeModelServer::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

void FakeModelServer::forgetRequests()
{
    {
        std::lock_guard guard(m_lock);
        // Swapping with a temporary also gives back the vector's storage, which clear() would
        // keep. The provider requests stay recorded.
        std::vector<ModelRequest>().swap(m_requests);
    }
    m_http.forgetRequests();
}

std::vector<ProviderRequest> FakeModelServer::providerRequests() const
{
    std::lock_guard guard(m_lock);
    return m_providerRequests;
}

std::shared_ptr<StructurePipeline> FakeModelServer::makePipeline()
{
    StructurePipeline::Dependencies d { .interfaceLanguage = [] { return AppLanguage::en; } };
    d.inferenceCoordinator = &m_inference;
    d.session = &m_client;
    d.clock = &Clock::system();
    d.runtime.wakeInstalledDaemon = [](QUrl) -> QCoro::Task<bool> { co_return false; };
    // Ignores case and outer spaces, so " Fake" matches "fake".
    d.runtime.modelNamesMatch = [](const QString& installed, const QString& requested) {
        return installed.trimmed().compare(requested.trimmed(), Qt::CaseInsensitive) == 0;
    };
    d.runtime.shouldUseDefaultOllamaCLI = [](const QString&) { return false; };
    d.runtime.installedModelResolutions = &m_resolutions;
    // The factory copies `d.runtime` as it stands here, so hooks set on it further down would not
    // reach the providers.
    d.makeProvider
        = [this, runtime = d.runtime](StructureProviderKind kind,
              const StructurePipeline::StructureRuntimeConfig& config) -> std::shared_ptr<LLMProvider> {
        std::optional<QString> localID;
        {
            std::lock_guard guard(m_lock);
            m_providerRequests.push_back({ kind, config });
            localID = m_localProviderID;
        }
        // A set id applies to every kind but cloud; without one the pipeline's own local factory
        // decides. The cloud client takes its key from the config but its address from this
        // server.
        if (kind != StructureProviderKind::cloud && localID)
            return std::make_shared<OllamaNativeClient>(*localID, config.localHTTPBaseURL, config.localNumCtx,
                config.localKeepAlive, m_client, runtime, Clock::system());
        if (kind != StructureProviderKind::cloud)
            return StructurePipeline::makeLocalHTTPProvider(config, m_client, runtime, Clock::system());
        return std::make_shared<OpenAICompatibleClient>(QStringLiteral("cloud-openai-compatible"),
            m_http.url(QStringLiteral("/v1")), config.cloudAPIKey, true, m_client, Clock::system());
    };
    return std::make_shared<StructurePipeline>(std::move(d));
}

ScriptedResponse FakeModelServer::answer(ModelRequest::Lane lane, const RecordedRequest& request)
{
    ModelRequest seen;
    seen.lane = lane;
    // A body that is not a JSON object becomes an empty one; the request is still recorded, with
    // empty prompts.
    seen.body = QJsonDocument::fromJson(request.body).object();
    seen.systemPrompt = messageOf(seen.body, QStringLiteral("system"));
    seen.userPrompt = messageOf(seen.body, QStringLiteral("user"));
    Script script;
    {
        std::lock_guard guard(m_lock);
        m_requests.push_back(seen);
        // The script is copied under the lock and run after it is released, so it may itself call
        // requests() or setScript(), which take the same non-recursive mutex. Its own request is
        // already in the list by then.
        script = m_script;
    }
    const ModelAnswer answer = script ? script(seen) : ModelAnswer::reply(QStringLiteral("{}"));
    ScriptedResponse response;
    // The first match wins: a dropped connection overrides any status, and a status such as 503
    // sends `errorBody` and ignores the text.
    if (answer.dropConnection) {
        response = ScriptedResponse::droppedConnection();
    } else if (answer.status != 200) {
        response = ScriptedResponse::json(answer.errorBody, answer.status);
    } else if (lane == ModelRequest::Lane::local) {
        response = ScriptedResponse::text(ollamaLine(answer), 200, "application/x-ndjson");
    } else {
        // Only this lane heeds "stream", and a missing value counts as false; the local lane gets
        // its single line either way.
        response = compatResponse(answer, seen.body.value(QStringLiteral("stream")).toBool());
    }
    return response.withDelayBeforeHeaders(answer.delay);
}

} // namespace velmora::test
