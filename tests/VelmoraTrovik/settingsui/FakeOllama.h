#pragma once

#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace velmora::test {

// A local Ollama daemon: a model list that deletes change, and pull streams
// scripted per model.
struct FakeOllama {
    std::mutex mutex;
    QStringList installed;
    std::map<QString, ScriptedResponse> pulls;
    bool deleteFails = false;
    bool listFails = false;
    // What the chat endpoint answers, and the models it was asked for.
    QString chatAnswer;
    QStringList chatModels;
    // Last, so its thread, which may still answer a request when the test
    // ends, stops before the state its answers read goes away.
    test::LoopbackHttpServer server;

    FakeOllama()
    {
        server.setHandler("GET", "/api/tags", [this](const RecordedRequest&) {
            std::lock_guard lock(mutex);
            if (listFails)
                return ScriptedResponse::json("{}", 500);
            QJsonArray models;
            for (const QString& name : installed)
                models.append(QJsonObject { { "name", name }, { "size", 1000 } });
            return ScriptedResponse::json(QJsonObject { { "models", models } });
        });
        server.setHandler("POST", "/api/pull", [this](const RecordedRequest& request) {
            std::lock_guard lock(mutex);
            const QString model = QJsonDocument::fromJson(request.body).object().value("model").toString();
            const auto it = pulls.find(model);
            if (it == pulls.end())
                return ScriptedResponse::json("{}", 500);
            // The daemon lists a model once its pull is under way.
            if (!installed.contains(model))
                installed << model;
            return it->second;
        });
        // The daemon answers a chat with an installed model only, as Ollama does.
        server.setHandler("POST", "/api/chat", [this](const RecordedRequest& request) {
            std::lock_guard lock(mutex);
            const QString model = QJsonDocument::fromJson(request.body).object().value("model").toString();
            chatModels << model;
            if (!installed.contains(model))
                return ScriptedResponse::json(
                    QJsonObject { { "error", QStringLiteral("model '%1' not found").arg(model) } }, 404);
            const QJsonObject message { { "role", "assistant" }, { "content", chatAnswer } };
            return ScriptedResponse::json(QJsonObject {
                { "message", message }, { "done", true }, { "done_reason", "stop" }, { "eval_count", 3 } });
        });
        server.setHandler("DELETE", "/api/delete", [this](const RecordedRequest& request) {
            std::lock_guard lock(mutex);
            if (deleteFails)
                return ScriptedResponse::json(R"({"error":"disk busy"})", 500);
            installed.removeAll(QJsonDocument::fromJson(request.body).object().value("model").toString());
            return ScriptedResponse::json("{}");
        });
    }

    QString base() const { return server.baseUrl().toString() + "/v1"; }

    // The test's side takes the lock the daemon's thread answers under.
    void setInstalled(QStringList names)
    {
        std::lock_guard lock(mutex);
        installed = std::move(names);
    }
    void setDeleteFails(bool fails)
    {
        std::lock_guard lock(mutex);
        deleteFails = fails;
    }
    void setChatAnswer(QString answer)
    {
        std::lock_guard lock(mutex);
        chatAnswer = std::move(answer);
    }
    QStringList chatModelsAsked()
    {
        std::lock_guard lock(mutex);
        return chatModels;
    }
    void setListFails(bool fails)
    {
        std::lock_guard lock(mutex);
        listFails = fails;
    }

    // A pull that streams `steps` progress lines `interval` apart and succeeds.
    void scriptPull(const QString& model, std::chrono::milliseconds interval = std::chrono::milliseconds(20),
        int steps = 3)
    {
        std::vector<QByteArray> lines;
        for (int i = 0; i < steps; ++i)
            lines.push_back(
                R"({"status":"downloading","completed":)" + QByteArray::number(i) + R"(,"total":10})" + "\n");
        lines.push_back(R"({"status":"success"})"
                        "\n");
        std::lock_guard lock(mutex);
        pulls[model]
            = ScriptedResponse::stream(lines, interval, test::BodyFraming::Chunked, "application/x-ndjson");
    }
};

} // namespace velmora::test
