#pragma once

#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"
#include "VelmoraTrovik/workbench/LongSessionStructureActions.h"
#include "VelmoraTrovik/workbench/LongSessionStructureControls.h"
#include "VelmoraTrovik/workbench/LongSessionStructureDraftPanel.h"

#include "VelmoraBase/net/HttpClient.h"

#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <condition_variable>
#include <mutex>

namespace velmora::test {

// The real workbench view over the coordinator whose clean-up runs talk to
// a model server on the loopback interface: an OpenAI-compatible endpoint
// set as the local provider in the fixture's own user defaults.
class StructureModelTest : public WorkbenchViewTest {
protected:
    StructureModelTest()
    {
        settings->setStructureSkipBelowChars(0);
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        settings->setStructureLocalHTTPBaseURL(server.url(QStringLiteral("/v1")).toString());
        settings->setStructureLocalEndpointKindStorage(QStringLiteral("openaiCompat"));
        // The model calls keep real time: their retries and time limits run
        // on the system clock.
        LongSessionCoordinator::Operations ops = operations();
        ops.historyFolderName = [this](const QString& directory) { return folderOf(directory); };
        ops.makeStructurePipeline = [this] {
            StructurePipeline::Dependencies d { .interfaceLanguage = [] { return AppLanguage::en; } };
            d.inferenceCoordinator = &inference;
            d.session = &http;
            d.clock = &Clock::system();
            return std::make_shared<StructurePipeline>(std::move(d));
        };
        coordinator = LongSessionCoordinatorTestAccess::make(
            hooks, dependencies(viewModel, initialAsr, whisper, ops));
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
        makeSubmitter();
    }
    ~StructureModelTest() override
    {
        release();
        waitForRun();
        view.reset();
    }

    static QByteArray compatAnswer(const QString& content, const char* finishReason = "stop")
    {
        QJsonObject message { { "role", "assistant" }, { "content", content } };
        QJsonObject choice { { "index", 0 }, { "message", message }, { "finish_reason", finishReason } };
        return QJsonDocument(QJsonObject { { "choices", QJsonArray { choice } } })
            .toJson(QJsonDocument::Compact);
    }
    // The chunk a chat request carries.
    static QString chunkOf(const RecordedRequest& request)
    {
        const QJsonArray messages
            = QJsonDocument::fromJson(request.body).object().value("messages").toArray();
        const QString user = messages.last().toObject().value("content").toString();
        const QString label = QStringLiteral("Dictation transcript:\n");
        const qsizetype at = user.indexOf(label);
        return at < 0 ? QString() : user.mid(at + label.size());
    }
    // Answers every chat request with `answer(chunk)`.
    void answerWith(std::function<ScriptedResponse(const QString& chunk)> answer)
    {
        server.setHandler("POST", QStringLiteral("/v1/chat/completions"),
            [answer = std::move(answer)](const RecordedRequest& request) { return answer(chunkOf(request)); });
    }
    // Holds every chat request until release(), then answers it with 500.
    void hangRequests()
    {
        server.setHandler("POST", QStringLiteral("/v1/chat/completions"), [this](const RecordedRequest&) {
            std::unique_lock lock(gateLock);
            ++held;
            gateChanged.notify_all();
            gateChanged.wait(lock, [this] { return released; });
            return ScriptedResponse::json(QByteArray("{}"), 500);
        });
    }
    bool waitForHeldRequest()
    {
        return waitUntil([this] {
            std::lock_guard lock(gateLock);
            return held > 0;
        });
    }
    void release()
    {
        std::lock_guard lock(gateLock);
        released = true;
        gateChanged.notify_all();
    }
    // A finished record of these lines, open in a shown view.
    Store openRecord(const QString& text)
    {
        const Store store = finishedSession(text);
        shownView();
        navigation.setPage(WorkbenchPage::workspace);
        bindToView(store);
        return store;
    }
    // Waits for the clean-up task the coordinator holds, if any.
    void waitForRun()
    {
        if (const auto task = probe.structureTask()) {
            EXPECT_TRUE(waitUntil([&] { return task->isFinished(); }, 60'000));
        }
        settle();
    }
    void pressStructure()
    {
        view->recordPage()->structureActions()->startStructure();
        settle();
    }
    QString rawOnDisk(const Store& store) const
    {
        return readText(Store::preferredRawURL(store.directory())).value_or(QString());
    }

    // The record folder of a stored session; none is filed by default.
    std::function<QString(const QString&)> folderOf
        = [](const QString&) { return LongSessionRecordArchive::untrackedFolderMarker(); };
    // The held requests' gate, before the server: its thread waits on it.
    std::mutex gateLock;
    std::condition_variable gateChanged;
    int held = 0;
    bool released = false;
    LoopbackHttpServer server;
    HttpClient http { Clock::system() };
    LocalHeavyTaskScheduler scheduler { Clock::system() };
    LocalStructureInferenceCoordinator inference { scheduler, Clock::system(),
        [] { return AppLanguage::en; } };
};

} // namespace velmora::test
