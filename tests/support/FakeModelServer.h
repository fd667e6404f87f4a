#pragma once

#include "support/LoopbackHttpServer.h"

#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/OllamaNativeClient.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::test {

// One chat request a model server received.
struct ModelRequest {
    enum class Lane { local, cloud };
    // The local lane speaks Ollama's "POST /api/chat", the cloud lane the
    // OpenAI-compatible chat completions.
    Lane lane = Lane::local;
    QString systemPrompt;
    QString userPrompt;
    QJsonObject body;
};

// What the server answers to one chat request.
struct ModelAnswer {
    QString text;
    // "stop" or "length".
    QString finishReason = QStringLiteral("stop");
    // Anything but 200 answers with `errorBody` and that status.
    int status = 200;
    QByteArray errorBody = QByteArrayLiteral("{\"error\":\"failed\"}");
    std::chrono::milliseconds delay { 0 };
    // Closes the connection without an answer.
    bool dropConnection = false;

    static ModelAnswer reply(QString text, QString finishReason = QStringLiteral("stop"))
    {
        ModelAnswer answer;
        answer.text = std::move(text);
        answer.finishReason = std::move(finishReason);
        return answer;
    }
    static ModelAnswer failure(int status, QByteArray body = QByteArrayLiteral("{\"error\":\"failed\"}"))
    {
        ModelAnswer answer;
        answer.status = status;
        answer.errorBody = std::move(body);
        return answer;
    }
    static ModelAnswer dropped()
    {
        ModelAnswer answer;
        answer.dropConnection = true;
        return answer;
    }
};

// What the pipeline's provider factory was asked for, in order.
struct ProviderRequest {
    StructureProviderKind kind = StructureProviderKind::localHTTP;
    StructurePipeline::StructureRuntimeConfig config;
};

// A language-model server on loopback for both lanes of the structure
// pipeline. A script maps each request (its system and user prompt) to an
// answer; every chat request is recorded. The pipelines it makes name the
// cloud host https (so its privacy acknowledgement and the pipeline's checks
// see that name) and reach the server on the loopback interface, and record
// every provider their factory makes.
//
// The script runs on the server's thread.
class FakeModelServer {
public:
    using Script = std::function<ModelAnswer(const ModelRequest& request)>;

    FakeModelServer();
    ~FakeModelServer();

    FakeModelServer(const FakeModelServer&) = delete;
    FakeModelServer& operator=(const FakeModelServer&) = delete;

    void setScript(Script script);
    // Every request gets this answer.
    void answerAlways(ModelAnswer answer);

    // The provider id the local lane's client reports; its own when none.
    void setLocalProviderID(std::optional<QString> id);

    // The local (Ollama) endpoint.
    QUrl localURL() const;
    // The cloud endpoint as the settings name it: https on this host.
    QUrl cloudURL() const;

    std::vector<ModelRequest> requests() const;
    // Drops the chat and raw requests recorded so far.
    void forgetRequests();
    // Every request the server saw, chat or not.
    qsizetype rawRequestCount() const { return m_http.requestCount(); }
    std::vector<ProviderRequest> providerRequests() const;

    std::shared_ptr<StructurePipeline> makePipeline();
    LoopbackHttpServer& http() { return m_http; }

private:
    ScriptedResponse answer(ModelRequest::Lane lane, const RecordedRequest& request);

    mutable std::mutex m_lock;
    Script m_script;
    std::optional<QString> m_localProviderID;
    std::vector<ModelRequest> m_requests;
    std::vector<ProviderRequest> m_providerRequests;
    HttpClient m_client { Clock::system() };
    LocalHeavyTaskScheduler m_scheduler { Clock::system() };
    LocalStructureInferenceCoordinator m_inference { m_scheduler, Clock::system(),
        [] { return AppLanguage::en; } };
    OllamaInstalledModelResolutionCache m_resolutions;
    // Last, so that its thread stops before the state its handlers read.
    LoopbackHttpServer m_http;
};

} // namespace velmora::test
