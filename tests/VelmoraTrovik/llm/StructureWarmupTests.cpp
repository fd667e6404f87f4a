/*
 * Checks when a warm-up ping reaches the local model and what makes it lapse on the way. A kick
 * only starts the work: the submission to the coordinator and the ping itself follow while events
 * are pumped, so the tests slip holds, suspensions and maintenance in between those steps.
 * StructureWarmup keeps its services and its suspended state outside the fixture, which is why
 * SetUp() and TearDown() both reset them. Results are read from a recording provider, a list of
 * unload requests and captured log lines.
 */
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/llm/LLMProvider.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::FakeClock;
using velmora::test::LogCapture;
using velmora::test::SettingsTestStore;

namespace {

// Kicked warm-ups make progress only when this runs. What a test does between a kick and the next
// pump() therefore happens before that kick is submitted.
void pump()
{
    velmora::test::drainEvents();
}

// A local model server that answers every ping at once and records it.
class PingProvider final : public LLMProvider {
public:
    QString providerId() const override { return QStringLiteral("fake-local"); }
    QCoro::Task<LLMResult> complete(
        QList<LLMChatMessage> messages, LLMCompletionOptions options, CancellationToken) override
    {
        // Each request is kept whole, so the tests can check the message and options as well as
        // the number of pings.
        calls.append({ messages, options });
        LLMCompletion answer;
        answer.text = QStringLiteral("p");
        co_return answer;
    }
    QList<std::pair<QList<LLMChatMessage>, LLMCompletionOptions>> calls;
};

// The arguments of one unloadModel call, recorded in place of really unloading anything.
struct Unload {
    QUrl baseURL;
    QString model;
    double timeout = 0;
};

// Member order matters: the scheduler takes the clock, and the coordinator takes both, so each
// must be built after what it is given and destroyed before it. The settings likewise come from
// the store declared ahead of them.
class WarmupTest : public ::testing::Test {
protected:
    FakeClock clock;
    LocalHeavyTaskScheduler scheduler { clock };
    LocalStructureInferenceCoordinator coordinator { scheduler, clock, [] { return AppLanguage::en; } };
    SettingsTestStore store;
    std::unique_ptr<AppSettings> settings = store.makeSettings();
    // One instance is handed out for every warm-up, so its calls add up over a whole test until a
    // test clears them.
    std::shared_ptr<PingProvider> provider = std::make_shared<PingProvider>();
    QList<Unload> unloads;
    LogCapture log;

    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("com.velmora.trovik.*.debug=true"));
        // Clears a suspension that an earlier test may have left behind; otherwise the kicks in
        // this test would be skipped.
        StructureWarmup::resumeAfterLongSession();
        StructureWarmup::Services services { .interfaceLanguage = [] { return AppLanguage::en; } };
        services.coordinator = &coordinator;
        services.runtimeConfig = [](const AppSettings& s) { return structureRuntimeConfig(s); };
        services.makeLocalHTTPProvider
            = [this](const StructurePipeline::StructureRuntimeConfig&) { return provider; };
        // Joins base URL and model with '|', giving a key that ends in "|qwen3:4b" for the
        // settings below. Tests that call lastCompletion() spell out this same key, so both must
        // change together.
        services.localResourceKey = [](const StructurePipeline::StructureRuntimeConfig& config) {
            return config.localHTTPBaseURL.toString() + QLatin1Char('|')
                + config.localHTTPModel.value_or(QString());
        };
        services.unloadModel = [this](const QUrl& url, const QString& model, double timeout) {
            unloads.append({ url, model, timeout });
        };
        StructureWarmup::install(services);
        // The baseline under which a kick does ping: an action that structures the text, the local
        // provider, a loopback URL and a chosen model. Tests that expect no ping change one of
        // these or block the warm-up in another way.
        settings->setPostDictationActionStorage(QStringLiteral("structureThenPaste"));
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setStructureLocalHTTPBaseURL(QStringLiteral("http://127.0.0.1:11434"));
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:4b"));
    }

    void TearDown() override
    {
        StructureWarmup::resumeAfterLongSession();
        // The installed services hold a pointer to the fixture and its coordinator, so they have
        // to be removed before those members are destroyed.
        StructureWarmup::uninstall();
        QLoggingCategory::setFilterRules(QString());
    }
};

} // namespace

TEST_F(WarmupTest, AKickPingsTheSelectedLocalModelOnceWithOneToken)
{
    StructureWarmup::kickIfNeeded(*settings);
    pump();
    ASSERT_EQ(provider->calls.size(), 1);
    const auto& [messages, options] = provider->calls.first();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].role, LLMChatMessage::Role::user);
    EXPECT_EQ(messages[0].content, "ping");
    EXPECT_EQ(options.model, "qwen3:4b");
    EXPECT_EQ(options.maxTokens, 1);
    EXPECT_EQ(options.temperature, 0);
    EXPECT_EQ(options.timeout, 120);
    EXPECT_FALSE(options.requiresJSONResponse);
    EXPECT_TRUE(log.contains(QStringLiteral("StructureWarmup: local model ready model=")));
    // A finished warm-up is recorded as a use of the model under its resource key; the hold test
    // below checks that a suppressed one is not.
    EXPECT_TRUE(coordinator.lastCompletion(QStringLiteral("http://127.0.0.1:11434|qwen3:4b")).has_value());
}

TEST_F(WarmupTest, KicksThatWantNoLocalModelSubmitNothing)
{
    // Two groups: settings that don't call for a local model are passed over silently, while a
    // local setup that can't be used leaves a log line giving the reason. The foundationModels row
    // is the exception that still pings, as that provider is run through the local model. An
    // address on the local network isn't loopback and is refused.
    const struct {
        const char* name;
        const char* action;
        const char* provider;
        const char* baseURL;
        const char* model;
        const char* logLine; // nullptr: silent
        bool pings;
    } cases[] = {
        { "paste raw", "pasteRaw", "localHTTP", "http://127.0.0.1:11434", "qwen3:4b", nullptr, false },
        { "unknown action", "rewrite", "localHTTP", "http://127.0.0.1:11434", "qwen3:4b", nullptr, false },
        { "cloud", "pasteStructured", "cloud", "http://127.0.0.1:11434", "qwen3:4b", nullptr, false },
        { "on-device runs locally", "pasteStructured", "foundationModels", "http://127.0.0.1:11434",
            "qwen3:4b", nullptr, true },
        { "no model", "structureThenPaste", "localHTTP", "http://127.0.0.1:11434", "",
            "StructureWarmup: skipped (no selected local model)", false },
        { "remote host", "structureThenPaste", "localHTTP", "http://192.168.1.20:11434", "qwen3:4b",
            "StructureWarmup: skipped non-loopback local URL", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        provider->calls.clear();
        // A fresh capture for each case, because the fixture's log spans the whole test and would
        // still hold skip lines from earlier rows.
        LogCapture lines;
        settings->setPostDictationActionStorage(QString::fromUtf8(c.action));
        settings->setStructureProviderStorage(QString::fromUtf8(c.provider));
        settings->setStructureLocalHTTPBaseURL(QString::fromUtf8(c.baseURL));
        settings->setStructureLocalHTTPModel(QString::fromUtf8(c.model));
        StructureWarmup::kickIfNeeded(*settings);
        pump();
        EXPECT_EQ(provider->calls.size(), c.pings ? 1 : 0);
        if (c.logLine)
            EXPECT_TRUE(lines.contains(QString::fromUtf8(c.logLine)));
        else
            EXPECT_FALSE(lines.contains(QStringLiteral("StructureWarmup: skipped")));
    }
}

TEST_F(WarmupTest, RecognitionHoldsInvalidateEarlierWarmupsEvenAfterTheyAreGone)
{
    {
        auto hold = StructureWarmup::beginRecognitionHold();
        StructureWarmup::kickIfNeeded(*settings);
        EXPECT_TRUE(log.contains(
            QStringLiteral("StructureWarmup: skipped (recognition or long session owns resources)")));
    }
    // The hold has ended by now, and still nothing is sent: a kick refused during a hold is
    // dropped, not put off until later.
    pump();
    EXPECT_TRUE(provider->calls.isEmpty());

    // Begun (and dropped) between the kick and the submission.
    StructureWarmup::kickIfNeeded(*settings);
    // The hold is over before the submission is attempted, so looking for an active hold at that
    // moment would find none. Merely having begun one must make the earlier kick stale.
    StructureWarmup::beginRecognitionHold().reset();
    pump();
    EXPECT_TRUE(provider->calls.isEmpty());
    // No failure is logged because the stale kick was dropped before it reached the coordinator,
    // unlike the case that follows.
    EXPECT_FALSE(log.contains(QStringLiteral("StructureWarmup: local ping failed")));

    // Begun between the submission and the warm-up's turn: it fails as
    // suppressed without reaching the model, and is no use of the model.
    const auto token = coordinator.beginIdleMaintenance();
    ASSERT_TRUE(token);
    StructureWarmup::kickIfNeeded(*settings);
    // Idle maintenance holds the coordinator, so this pump submits the warm-up but leaves it
    // waiting for its turn.
    pump();
    StructureWarmup::beginRecognitionHold().reset();
    coordinator.endIdleMaintenance(*token);
    pump();
    EXPECT_TRUE(provider->calls.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("StructureWarmup: local ping failed ")));
    EXPECT_FALSE(coordinator.lastCompletion(QStringLiteral("http://127.0.0.1:11434|qwen3:4b")).has_value());
}

TEST_F(WarmupTest, ASecondKickWhileTheFirstWaitsIsCoalesced)
{
    const auto token = coordinator.beginIdleMaintenance();
    ASSERT_TRUE(token);
    StructureWarmup::kickIfNeeded(*settings);
    // The first warm-up is kept waiting by idle maintenance, so the second kick for the same model
    // finds it pending and joins it. One coalesced line and, after the release, a single ping are
    // the result.
    StructureWarmup::kickIfNeeded(*settings);
    pump();
    EXPECT_EQ(log.count(QStringLiteral("StructureWarmup: coalesced model=")), 1);
    coordinator.endIdleMaintenance(*token);
    pump();
    EXPECT_EQ(provider->calls.size(), 1);
}

TEST_F(WarmupTest, ALongSessionSuspendsWarmupsAndMayUnloadTheModel)
{
    StructureWarmup::suspendForLongSession(*settings, false);
    EXPECT_TRUE(StructureWarmup::isSuspendedForLongSession());
    EXPECT_TRUE(log.contains(QStringLiteral(
        "StructureWarmup: suspended for long session (model kept resident for live insights)")));
    EXPECT_TRUE(unloads.isEmpty());
    StructureWarmup::kickIfNeeded(*settings);
    pump();
    EXPECT_TRUE(provider->calls.isEmpty());

    // Suspending again while already suspended is allowed, and the unload request still goes out.
    // The flag alone decides this: the call with false above left the model loaded.
    StructureWarmup::suspendForLongSession(*settings, true);
    ASSERT_EQ(unloads.size(), 1);
    EXPECT_EQ(unloads[0].baseURL, QUrl(QStringLiteral("http://127.0.0.1:11434")));
    EXPECT_EQ(unloads[0].model, "qwen3:4b");
    EXPECT_EQ(unloads[0].timeout, 15);

    settings->setStructureLocalHTTPModel(QString());
    // With no model selected there is nothing to name in an unload request, so the count stays at
    // 1 even though unloading was asked for.
    StructureWarmup::suspendForLongSession(*settings, true);
    EXPECT_EQ(unloads.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("StructureWarmup: suspended for long session")));
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:4b"));

    // A warm-up kicked before a suspension stays invalid after the resume.
    const auto token = coordinator.beginIdleMaintenance();
    StructureWarmup::resumeAfterLongSession();
    StructureWarmup::kickIfNeeded(*settings);
    pump();
    // The warm-up is already waiting when this short suspension comes and goes. By the time
    // maintenance ends nothing is suspended any more, yet the ping must not be sent, since the
    // suspension made it stale for good.
    StructureWarmup::suspendForLongSession(*settings, false);
    StructureWarmup::resumeAfterLongSession();
    coordinator.endIdleMaintenance(*token);
    pump();
    EXPECT_TRUE(provider->calls.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("StructureWarmup: resumed after long session")));

    // Only the older warm-up was lost: a new kick after the resume pings as usual, and it accounts
    // for the single call counted here.
    StructureWarmup::kickIfNeeded(*settings);
    pump();
    EXPECT_EQ(provider->calls.size(), 1);
}
