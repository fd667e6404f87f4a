/*
 * Runs the launch-time heal of the stored local structure models against a loopback HTTP server
 * and checks which selections survive. Each test scripts the server's tag listing, stores model
 * names in test settings, calls heal() and then reads back the settings and the captured log. The
 * listing, the stored names and the log capture all have to be in place before heal(), since the
 * heal does its work within that one call.
 */
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/app/StructureModelLaunchHeal.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::LogCapture;
using velmora::test::RecordedRequest;
using velmora::test::ScriptedResponse;

namespace {

// The start-up heal against a fake Ollama daemon that lists two models.
class LaunchHealTest : public ::testing::Test {
protected:
    test::LoopbackHttpServer ollama;
    HttpClient http { Clock::system() };
    test::SettingsTestStore store;
    std::unique_ptr<AppSettings> settings = store.makeSettings();
    int wakes = 0;

    void SetUp() override
    {
        // The stored address ends in /v1 while the listing is served at /api/tags on the same
        // host, so the heal has to get from one to the other by itself.
        settings->setStructureLocalHTTPBaseURL(ollama.baseUrl().toString() + QStringLiteral("/v1"));
        settings->setUseSeparateLongSessionStructureAI(true);
    }

    void listModels(int status = 200)
    {
        // The status is captured by value because the handler runs later, when a request arrives
        // and this call has returned.
        ollama.setHandler("GET", "/api/tags", [status](const RecordedRequest&) {
            QJsonArray models;
            for (const char* name : { "qwen3:4b", "llama3.2:latest" })
                models.append(QJsonObject { { "name", name }, { "size", 1000 } });
            return ScriptedResponse::json(QJsonObject { { "models", models } }, status);
        });
    }

    void heal()
    {
        OllamaModelCatalog::Operations operations { .interfaceLanguage = [] { return AppLanguage::en; } };
        operations.http = &http;
        operations.clock = &Clock::system();
        operations.daemonReachable
            = [](const std::optional<QString>&) -> QCoro::Task<bool> { co_return true; };
        operations.wakeInstalledDaemon = [this](const std::optional<QString>&) -> QCoro::Task<bool> {
            ++wakes;
            co_return false;
        };
        operations.resolveCLI = [] { return std::optional<QString>(); };
        // Blocks until the heal's coroutine ends, so the operations it was given outlive it and
        // the caller's checks see the final settings.
        QCoro::waitFor(healLocalStructureModelsAtLaunch(*settings, operations));
    }
};

} // namespace

TEST_F(LaunchHealTest, ASelectionOfAModelTheDaemonDoesNotListIsCleared)
{
    listModels();
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
    settings->setLongSessionStructureLocalHTTPModel(QStringLiteral("llama3.2"));
    LogCapture log;
    heal();
    EXPECT_EQ(settings->structureLocalHTTPModel(), QString());
    // "llama3.2" is the listed "llama3.2:latest".
    EXPECT_EQ(settings->longSessionStructureLocalHTTPModel(), "llama3.2");
    EXPECT_TRUE(log.contains(QStringLiteral("AppLaunch: cleared missing structure selection short=1 long=0")))
        << log.messages().join(QLatin1Char('\n')).toStdString();
    // Both selections are judged from a single listing.
    EXPECT_EQ(ollama.requestCount(), 1);
}

TEST_F(LaunchHealTest, NothingIsClearedWhenTheListingFails)
{
    // The body still lists both models and only the status says failure. Neither stored name is in
    // that list, so a heal that read the body anyway would clear both.
    listModels(500);
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
    settings->setLongSessionStructureLocalHTTPModel(QStringLiteral("mistral"));
    LogCapture log;
    heal();
    EXPECT_EQ(settings->structureLocalHTTPModel(), "qwen3:8b");
    EXPECT_EQ(settings->longSessionStructureLocalHTTPModel(), "mistral");
    EXPECT_TRUE(log.contains(QStringLiteral("AppLaunch: skip structure model heal (catalog fetch failed)")));
    EXPECT_FALSE(log.contains(QStringLiteral("AppLaunch: cleared missing structure selection")));
}

TEST_F(LaunchHealTest, InstalledSelectionsAreKeptWithoutALogLine)
{
    listModels();
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:4b"));
    LogCapture log;
    heal();
    EXPECT_EQ(settings->structureLocalHTTPModel(), "qwen3:4b");
    EXPECT_FALSE(log.contains(QStringLiteral("AppLaunch: cleared missing structure selection")));
}
