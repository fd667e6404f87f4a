/*
 * Starts real calls against a loopback server on the system clock, waits until the request has
 * arrived, then cancels or lets a time limit pass and checks how soon the call ends and with which
 * error. The client test covers each protocol by itself; two further tests go through
 * StructurePipeline, one with the local lane and one with a cloud stream. The remaining test looks
 * at the text of a stream's error. Because the clock is real, upper bounds are generous and lower
 * bounds slightly short.
 */
#include "ProviderTestSupport.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/AutoLocalHTTPProvider.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/OllamaNativeClient.h"
#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "support/LoopbackHttpServer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Model servers that accept a request and then never answer, or answer a
// byte at a time: a cancelled call, a lane deadline or a caller's cancel
// must end the call at once and abort its request, whatever the server does.

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// Far beyond any wait of these tests.
constexpr auto kNever = std::chrono::minutes(10);
// Generous for a loaded machine, far below the servers' own pace.
constexpr int kPromptMs = 3000;

// Not even the status line arrives, so the client is left waiting for headers.
ScriptedResponse neverAnswers()
{
    return ScriptedResponse::json(QByteArray("{}")).withDelayBeforeHeaders(kNever);
}

// Headers at once, then one byte every second for a long while.
ScriptedResponse trickles()
{
    // 600 single spaces, one second apart, last ten minutes. Bytes keep coming all that time, so a
    // time-out on silence alone would not end the call.
    return ScriptedResponse::stream(std::vector<QByteArray>(600, QByteArray(" ")), 1s);
}

LLMResult failed(StructureError::Kind kind)
{
    return std::unexpected(StructureError::of(kind));
}

// Owns all that a provider leans on. The providers work with the rig's own session, so the rig has
// to outlive them: declare it first. Within the rig the server comes before the session and is
// therefore destroyed after it.
struct CancellationRig {
    LoopbackHttpServer server;
    HttpClient session { Clock::system() };
    FakeRuntime runtime;

    // The factories are const because the rows below receive the rig as a const reference, while
    // the clients need a mutable session. Casting the const away is defined only as long as the
    // rig object itself is not declared const.
    std::shared_ptr<LLMProvider> ollama() const
    {
        return std::make_shared<OllamaNativeClient>(QStringLiteral("ollama-native"),
            server.url(QStringLiteral("/v1")), 4096, QStringLiteral("5m"),
            const_cast<HttpClient&>(session), runtime.operations(), Clock::system());
    }
    // Without a key it stands for a plain local server. The masking and cloud tests pass one.
    std::shared_ptr<LLMProvider> compat(std::optional<QString> key = std::nullopt) const
    {
        return std::make_shared<OpenAICompatibleClient>(QStringLiteral("local-http"),
            server.url(QStringLiteral("/v1")), std::move(key), false, const_cast<HttpClient&>(session),
            Clock::system());
    }
    std::shared_ptr<LLMProvider> automatic() const
    {
        return std::make_shared<AutoLocalHTTPProvider>(QStringLiteral("local-http-auto"),
            server.url(QStringLiteral("/v1")), 4096, QStringLiteral("5m"), const_cast<HttpClient&>(session),
            runtime.operations(), Clock::system());
    }
};

} // namespace

TEST(LLMCancellation, ACancelledCallEndsCancelledAtOnceOnEveryClient)
{
    using Call = std::function<QCoro::Task<LLMResult>(LLMProvider&, CancellationToken)>;
    // The token goes in by value, so the test also proves that cancelling the caller's copy
    // reaches the one inside the running call.
    const Call complete = [](LLMProvider& provider, CancellationToken token) {
        return provider.complete(userSays(QStringLiteral("x")), optionsFor(QStringLiteral("m")), token);
    };
    const Call stream = [](LLMProvider& provider, CancellationToken token) {
        return provider.completeStream(
            userSays(QStringLiteral("x")), optionsFor(QStringLiteral("m")), [](const QString&) {}, token);
    };
    // Response and provider are functions, not values, because each row builds them anew for a rig
    // that does not exist before the loop body runs.
    struct Row {
        const char* name;
        QString path;
        std::function<ScriptedResponse()> response;
        std::function<std::shared_ptr<LLMProvider>(const CancellationRig&)> provider;
        Call call;
    };
    const auto ollama = [](const CancellationRig& rig) { return rig.ollama(); };
    const auto compat = [](const CancellationRig& rig) { return rig.compat(); };
    const auto automatic = [](const CancellationRig& rig) { return rig.automatic(); };
    // The automatic provider waits on /api/chat because that is the side it asks first, so its row
    // cancels it in the middle of the probe.
    const Row rows[] = {
        { "Ollama, whole answer, silent", "/api/chat", neverAnswers, ollama, complete },
        { "Ollama, stream, silent", "/api/chat", neverAnswers, ollama, stream },
        { "Ollama, stream, trickling", "/api/chat", trickles, ollama, stream },
        { "OpenAI-compatible, whole answer, silent", "/v1/chat/completions", neverAnswers, compat, complete },
        { "OpenAI-compatible, stream, trickling", "/v1/chat/completions", trickles, compat, stream },
        { "automatic, whole answer, silent", "/api/chat", neverAnswers, automatic, complete },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh rig for each row keeps the server's request count at zero before the call.
        CancellationRig rig;
        rig.server.addResponse("POST", row.path, row.response());
        const std::shared_ptr<LLMProvider> provider = row.provider(rig);
        CancellationToken token;
        auto task = row.call(*provider, token);
        // A cancel before this point might stop the call before anything was sent, and the abort
        // of a request in flight would go untested.
        ASSERT_TRUE(rig.server.waitForRequests(1, 10s)) << "the request reached the server";
        // The call must still be pending after 300 ms. Otherwise an early failure could pass for a
        // quick reaction to the cancel.
        expectNothingWithin(300);
        EXPECT_FALSE(task.isReady());
        QElapsedTimer elapsed;
        elapsed.start();
        token.cancel();
        ASSERT_TRUE(waitUntil([&] { return task.isReady(); }, kPromptMs)) << "the call ends at once";
        EXPECT_LT(elapsed.elapsed(), kPromptMs);
        EXPECT_EQ(QCoro::waitFor(std::move(task)), failed(StructureError::Kind::cancelled));
        // A retry would not come at the very moment the call ends, so give it time to show before
        // counting the requests.
        expectNothingWithin(200);
        // For the automatic provider a second request would also mean that it took the cancelled
        // probe for a missing Ollama and went on to the other side.
        EXPECT_EQ(rig.server.requestCount(), 1) << "no retry after the cancel";
    }
}

// The short dictation's clean-up against a local server that never answers:
// the caller's cancel and the lane's deadline both end the run as soon as
// they come, and the heavy-task lane is free for recognition right after.
TEST(LLMCancellation, AHungLocalServerNeverHoldsTheLaneBeyondItsRequest)
{
    // The order of these locals matters: the pipeline receives plain pointers to the lane and the
    // session, and the lane is built on the scheduler. All of them must be declared before the
    // pipeline so that they are destroyed after it.
    CancellationRig rig;
    rig.server.addResponse("POST", "/api/chat", neverAnswers());
    LocalHeavyTaskScheduler scheduler { Clock::system() };
    LocalStructureInferenceCoordinator lane { scheduler, Clock::system(), [] { return AppLanguage::en; } };
    StructurePipeline::Dependencies dependencies { .interfaceLanguage = [] { return AppLanguage::en; } };
    dependencies.inferenceCoordinator = &lane;
    dependencies.session = &rig.session;
    dependencies.runtime = rig.runtime.operations();
    dependencies.clock = &Clock::system();
    StructurePipeline pipeline(std::move(dependencies));

    // Builds a new set of arguments for each run, with a request id of its own; the two runs
    // differ otherwise only in their token.
    const auto arguments = [&](CancellationToken token) {
        StructurePipeline::RunArguments run;
        run.request.transcript = QStringLiteral("hello there");
        run.request.mode.id = QStringLiteral("clean_transcript");
        run.request.mode.systemPrompt = QStringLiteral("Clean the transcript.");
        run.request.mode.userPromptTemplate = QStringLiteral("{{transcript}}");
        run.request.mode.maxOutputTokens = 256;
        run.request.mode.localMaxOutputTokens = 256;
        run.preferred = StructureProviderKind::localHTTP;
        run.config.localHTTPBaseURL = rig.server.url(QStringLiteral("/v1"));
        run.config.localHTTPModel = QStringLiteral("qwen3:4b");
        // A fixed kind leaves nothing to probe, so the one route on /api/chat is enough.
        run.config.localEndpointKind = StructureLocalEndpointKind::ollama;
        // The second run waits for this time-out to pass, and its bound of 5000 ms plus kPromptMs
        // must leave room for it.
        run.config.timeout = StructurePipeline::kMinimumCallTimeoutSeconds;
        // Longer than the 8 s that the second run is given. A local run that went by the cloud
        // limit would fail there.
        run.config.cloudTimeout = 30;
        run.requestID = QUuid::createUuid();
        run.localTaskKind = StructureInferenceTaskKind::shortDelivery;
        run.cancellation = token;
        return run;
    };
    // Asks the scheduler for a recognition task and returns whether its body ran. The flag is
    // needed because a task can also become ready by failing without ever starting.
    const auto recognitionStartsAtOnce = [&] {
        bool started = false;
        LocalHeavyTaskScheduler::Operation<int> operation = [&started](CancellationToken) -> QCoro::Task<Result<int>> {
            started = true;
            co_return 1;
        };
        auto recognition = scheduler.run<int>(QUuid::createUuid(), LocalHeavyWorkload::deliveryASR,
            LocalHeavyTaskDeadlines {}, LocalHeavyTaskInterruptionPolicy::finishCurrent, {}, std::move(operation));
        EXPECT_TRUE(waitUntil([&] { return recognition.isReady(); }, kPromptMs));
        return started;
    };

    // The user stops waiting.
    CancellationToken token;
    auto cancelled = pipeline.run(arguments(token));
    // The run has to be inside its model request, and so hold the lane, before the cancel comes.
    ASSERT_TRUE(rig.server.waitForRequests(1, 10s));
    QElapsedTimer elapsed;
    elapsed.start();
    token.cancel();
    ASSERT_TRUE(waitUntil([&] { return cancelled.isReady(); }, kPromptMs));
    const auto byCaller = QCoro::waitFor(std::move(cancelled));
    ASSERT_FALSE(byCaller);
    EXPECT_TRUE(byCaller.error().isCancelled());
    // The lane may be released a moment after the result is ready, so this waits instead of
    // checking once.
    EXPECT_TRUE(waitUntil([&] { return !lane.isBusy(); }, kPromptMs)) << "the lane is free again";
    EXPECT_LT(elapsed.elapsed(), kPromptMs);
    EXPECT_TRUE(recognitionStartsAtOnce());

    // The time-out runs out.
    elapsed.restart();
    // This token is never cancelled, which leaves the deadline as the only thing that can end the
    // run. Using the same pipeline and lane again also shows that the cancelled run left them
    // usable.
    auto expiring = pipeline.run(arguments({}));
    ASSERT_TRUE(waitUntil([&] { return expiring.isReady(); }, 5000 + kPromptMs));
    const auto byDeadline = QCoro::waitFor(std::move(expiring));
    ASSERT_FALSE(byDeadline);
    ASSERT_TRUE(byDeadline.error().as<StructureError>());
    // The kind tells the two endings apart: a deadline must not be reported as a cancel by the
    // user.
    EXPECT_EQ(byDeadline.error().as<StructureError>()->kind, StructureError::Kind::totalDeadline);
    EXPECT_TRUE(waitUntil([&] { return !lane.isBusy(); }, kPromptMs)) << "the lane is free again";
    EXPECT_LT(elapsed.elapsed(), 5000 + kPromptMs);
    EXPECT_TRUE(recognitionStartsAtOnce());
}

// A stream's error event that quotes the key back shows it masked, as an
// error body does.
TEST(LLMCancellation, AnErrorEventQuotingTheKeyIsMasked)
{
    const QString key = QStringLiteral("QxK9tM2sEl9qB6hT");
    CancellationRig rig;
    // The event is put together around the key, so the server sends {"error":{"message":"upstream
    // rejected credential <key>"}} as valid JSON.
    rig.server.addResponse("POST", "/v1/chat/completions",
        ScriptedResponse::serverSentEvents(
            { QByteArray(R"({"error":{"message":"upstream rejected credential )") + key.toUtf8() + "\"}}" },
            10ms));
    const std::shared_ptr<LLMProvider> client = rig.compat(key);
    const LLMResult result = QCoro::waitFor(client->completeStream(
        userSays(QStringLiteral("x")), optionsFor(QStringLiteral("m")), [](const QString&) {}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, StructureError::Kind::providerUnavailable);
    EXPECT_FALSE(result.error().text.contains(key)) << result.error().text.toStdString();
    // Only the key is replaced. The rest of the server's message has to survive, since it tells
    // the user what went wrong.
    EXPECT_TRUE(result.error().text.contains(QStringLiteral("upstream rejected credential [REDACTED]")))
        << result.error().text.toStdString();
    // The localised message is built from the same error, so it is checked in each of these
    // languages too.
    for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW })
        EXPECT_FALSE(errorMessage(result.error(), language).contains(key));
}

// A cloud stream that sends a few characters every two seconds keeps no
// short dictation past the time-out the user set: it ends at 10 s, not at
// the 300 s overall limit of other calls.
TEST(LLMCancellation, ATricklingCloudStreamEndsAtTheShortDictationsTimeOut)
{
    CancellationRig rig;
    // 200 events, two seconds apart, go on for 400 s. Each brings real text, so the call never
    // looks idle and only a limit on its total time can end it.
    rig.server.addResponse("POST", "/v1/chat/completions",
        ScriptedResponse::serverSentEvents(
            std::vector<QByteArray>(200, QByteArray(R"({"choices":[{"delta":{"content":"ab"}}]})")), 2s));
    StructurePipeline::Dependencies dependencies { .interfaceLanguage = [] { return AppLanguage::en; } };
    // Puts the rig's client in place of a real cloud provider. The configured address below is
    // thus not the one contacted; requests go to the loopback server.
    dependencies.makeProvider = [&rig](StructureProviderKind, const StructurePipeline::StructureRuntimeConfig&) {
        return rig.compat(QStringLiteral("QxK9tM2sEl9qB6hT"));
    };
    dependencies.clock = &Clock::system();
    StructurePipeline pipeline(std::move(dependencies));

    StructurePipeline::RunArguments run;
    run.request.transcript = QStringLiteral("hello there");
    run.request.mode.id = QStringLiteral("clean_transcript");
    run.request.mode.systemPrompt = QStringLiteral("Clean the transcript.");
    run.request.mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    run.request.mode.maxOutputTokens = 256;
    run.preferred = StructureProviderKind::cloud;
    // An https address, with the same host acknowledged below, meets the conditions of
    // CloudHTTPEndpointPolicy for sending text to a cloud.
    run.config.cloudBaseURL = QUrl(QStringLiteral("https://127.0.0.1/v1"));
    run.config.cloudModel = QStringLiteral("gpt-x");
    run.config.cloudAPIKey = QStringLiteral("QxK9tM2sEl9qB6hT");
    run.config.cloudPrivacyAcknowledged = true;
    run.config.cloudPrivacyAcknowledgedHost = QStringLiteral("127.0.0.1");
    // The two limits differ so that the test can tell which one applies. At 10 s the run ends well
    // inside the 20 s wait, while at 30 s it would miss it.
    run.config.timeout = 30;
    run.config.cloudTimeout = 10;
    run.requestID = QUuid::createUuid();
    run.localTaskKind = StructureInferenceTaskKind::shortDelivery;
    run.onDelta = [](const QString&) {};

    QElapsedTimer elapsed;
    elapsed.start();
    auto running = pipeline.run(std::move(run));
    ASSERT_TRUE(waitUntil([&] { return running.isReady(); }, 20000));
    // Read before the result is unpacked, so that the figure covers the run alone.
    const qint64 took = elapsed.elapsed();
    const auto result = QCoro::waitFor(std::move(running));
    ASSERT_FALSE(result);
    // as() gives a null pointer for an error of another type, so this has to hold before the next
    // line reads the kind.
    ASSERT_TRUE(result.error().as<StructureError>());
    EXPECT_EQ(result.error().as<StructureError>()->kind, StructureError::Kind::cloudResponseDeadline);
    // Not before its time-out; that it ended at the time-out rather than at
    // the stream's end (400 s on) is the deadline's error and the wait above,
    // never a bound on the wall clock, which a loaded machine stretches.
    EXPECT_GE(took, 9500);
}
