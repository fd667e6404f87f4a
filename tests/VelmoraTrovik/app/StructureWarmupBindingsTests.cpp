/*
 * Exercises the process-wide structure warm-up with the application's own bindings, a real
 * coordinator and scheduler, and a loopback server in place of the model daemon. SetUp installs
 * the services built from the fixture's members and selects a local model; the tests then kick,
 * suspend or resume the warm-up and look at the requests that reached the server or at the state
 * of the coordinator's lane. Since the warm-up is reached through static calls, its state can
 * outlive a test, so it is reset on the way in and on the way out.
 */
#include "VelmoraTrovik/app/StructureWarmupBindings.h"

#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/OllamaNativeClient.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitUntil.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class WarmupBindingTest : public ::testing::Test {
protected:
    LoopbackHttpServer server;
    HttpClient session { Clock::system() };
    LocalHeavyTaskScheduler scheduler { Clock::system() };
    // Takes the scheduler, so it has to be declared after it: members are built in this order and
    // destroyed in the reverse one.
    LocalStructureInferenceCoordinator coordinator { scheduler, Clock::system(),
        [] { return AppLanguage::en; } };
    OllamaInstalledModelResolutionCache resolutions;
    SettingsTestStore store;
    std::unique_ptr<AppSettings> settings = store.makeSettings();

    void SetUp() override
    {
        StructureWarmup::resumeAfterLongSession();
        StructureWarmup::install(
            structureWarmupServices(coordinator, session, resolutions, [] { return AppLanguage::en; }));
        settings->setPostDictationActionStorage(QStringLiteral("structureThenPaste"));
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setStructureLocalHTTPBaseURL(server.url(QStringLiteral("/v1")).toString());
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:4b"));
        settings->setStructureLocalEndpointKindStorage(QStringLiteral("ollama"));
    }

    void TearDown() override
    {
        StructureWarmup::resumeAfterLongSession();
        // Has to happen here, while the coordinator, session and cache that the installed services
        // were built from still exist.
        StructureWarmup::uninstall();
    }
};

} // namespace

// The start-up kick and an arm's kick right after it end in one ping of the
// selected model.
TEST_F(WarmupBindingTest, KicksWithALocalModelSelectedSendOnePing)
{
    // The 200 ms delay keeps the first ping unanswered while the second kick arrives.
    server.addResponse("POST", "/api/chat",
        ScriptedResponse::json(R"({"message":{"role":"assistant","content":"ok"},"done":true})")
            .withDelayBeforeHeaders(std::chrono::milliseconds(200)));
    StructureWarmup::kickIfNeeded(*settings);
    StructureWarmup::kickIfNeeded(*settings);
    ASSERT_TRUE(server.waitForRequests(1));
    // Waits for the lane to clear before counting, as a count taken at the first request could
    // miss a second one.
    ASSERT_TRUE(waitUntil([&] { return !coordinator.isBusy(); }));
    ASSERT_EQ(server.requestCount(), 1);
    const QJsonObject sent = QJsonDocument::fromJson(server.requests().front().body).object();
    EXPECT_EQ(sent.value("model").toString(), QStringLiteral("qwen3:4b"));
    EXPECT_EQ(sent.value("options").toObject().value("num_predict").toInt(), 1);
}

TEST_F(WarmupBindingTest, ALongSessionThatNeedsNoLiveInsightsUnloadsTheModel)
{
    server.addResponse("POST", "/api/generate", ScriptedResponse::json(R"({"done":true})"));
    StructureWarmup::suspendForLongSession(*settings, true);
    ASSERT_TRUE(server.waitForRequests(1));
    const QJsonObject sent = QJsonDocument::fromJson(server.requests().front().body).object();
    EXPECT_EQ(server.requests().front().path(), QStringLiteral("/api/generate"));
    EXPECT_EQ(sent.value("model").toString(), QStringLiteral("qwen3:4b"));
    // The default of -1 makes a missing or non-numeric value fail, where a plain toInt() would
    // give 0 and pass.
    EXPECT_EQ(sent.value("keep_alive").toInt(-1), 0);
}

// The residency relief sees the application's own lane: busy while a warm-up
// runs, the warm-up's finish as the model's last use under the pipeline's
// resource key, and its hold keeps the next warm-up waiting.
TEST_F(WarmupBindingTest, TheReliefReadsTheLocalLaneOfTheApplication)
{
    const StructureModelResidencyRelief::Operations relief
        = structureResidencyReliefOperations(coordinator, session);
    // Built from the same settings the warm-up uses, so that both lead to the same key when the
    // last completion is looked up.
    const StructurePipeline::StructureRuntimeConfig config = structureRuntimeConfig(*settings);
    server.addResponse("POST", "/api/chat",
        ScriptedResponse::json(R"({"message":{"role":"assistant","content":"ok"},"done":true})")
            .withDelayBeforeHeaders(std::chrono::milliseconds(200)));
    EXPECT_FALSE(relief.lastCompletion(config).has_value());
    StructureWarmup::kickIfNeeded(*settings);
    ASSERT_TRUE(waitUntil([&] { return relief.structureLaneBusy(); }));
    // Maintenance gets no hold while the warm-up has the lane.
    EXPECT_FALSE(relief.beginIdleMaintenance().has_value());
    ASSERT_TRUE(waitUntil([&] { return !relief.structureLaneBusy(); }));
    EXPECT_TRUE(relief.lastCompletion(config).has_value());

    const std::optional<QUuid> hold = relief.beginIdleMaintenance();
    ASSERT_TRUE(hold.has_value());
    EXPECT_TRUE(relief.structureLaneBusy());
    // The lane stays busy until the hold is handed back by its id.
    relief.endIdleMaintenance(*hold);
    EXPECT_FALSE(relief.structureLaneBusy());

    StructureWarmup::suspendForLongSession(*settings, false);
    EXPECT_TRUE(relief.warmupsSuspendedForLongSession());
    StructureWarmup::resumeAfterLongSession();
    // The hold taken through the relief shows up in the warm-up's shared state.
    const auto recognitionHold = relief.beginRecognitionHold();
    EXPECT_TRUE(StructureWarmup::hasRecognitionHolds());
}
