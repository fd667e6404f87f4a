/*
 * Runs the structuring pipeline from end to end with a scripted provider in place of a real model,
 * so a test sees both the pipeline's result and the messages and options that reached the
 * provider. A fixture owns a fake clock, a scheduler and an inference coordinator and builds a
 * fresh pipeline for a run, wired to them by pointer. Tests mostly start from a configuration that
 * passes the checks, change one thing and run. The scripted provider answers at once, so those
 * runs need no clock; the time-out test moves the fake clock by hand instead. Some tests call the
 * pipeline's static helpers directly.
 */
#include "VelmoraTrovik/llm/StructurePipeline.h"

#include "VelmoraBase/concurrency/OneShot.h"

#include "VelmoraTrovik/llm/LLMProvider.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <mutex>

using namespace velmora;
using namespace velmora::test;

namespace {

using Config = StructurePipeline::StructureRuntimeConfig;

// Answers every call with one scripted text and keeps what it was asked.
class ScriptedProvider final : public LLMProvider {
public:
    // The pipeline is expected to copy this id into the result; the finish-reason test compares it
    // there.
    QString id = QStringLiteral("scripted");
    QString answer = QStringLiteral("Done.");
    // A normal stop by default. Tests for cut or cancelled answers overwrite it before the run
    // starts.
    LLMFinishReason finish { LLMFinishReason::Kind::stop, std::nullopt };
    // Grows over the life of a test, oldest call first. Read back() for the latest call, or clear
    // it before counting the calls of one run.
    std::vector<std::pair<QList<LLMChatMessage>, LLMCompletionOptions>> calls;

    QString providerId() const override { return id; }
    QCoro::Task<LLMResult> complete(
        QList<LLMChatMessage> messages, LLMCompletionOptions options, CancellationToken) override
    {
        // Returns without suspending and ignores the cancellation token. The answer and finish
        // reason are copied at the moment of the call, so changing them between two runs affects
        // just the later one.
        calls.emplace_back(std::move(messages), std::move(options));
        co_return LLMCompletion { answer, finish, {} };
    }
};

// The id matters as much as the limits: the envelope applies to "clean_transcript", and one other
// id makes the pipeline accept a cut answer. With no override, a cloud run sends this mode's 3000
// tokens, while a local run sends 1024, below both limits set here.
StructureMode mode(const QString& id = QStringLiteral("clean_transcript"))
{
    StructureMode m;
    m.id = id;
    m.systemPrompt = QStringLiteral("Clean the transcript.");
    m.userPromptTemplate = QStringLiteral("{{transcript}}");
    m.temperature = 0.2;
    m.maxOutputTokens = 3000;
    m.localMaxOutputTokens = 4000;
    return m;
}

// Passes the local checks: a loopback address and a model name. A cloud run on this configuration
// is refused, because its cloud address is the sentinel, so a cloud test has to start from
// cloudConfig().
Config localConfig(const QString& model = QStringLiteral("llama3:8b"))
{
    Config config;
    config.localHTTPBaseURL = QUrl(QStringLiteral("http://127.0.0.1:11434/v1"));
    config.localHTTPModel = model;
    config.timeout = 30;
    config.cloudTimeout = 30;
    // The last test expects this same 4096 to arrive at the provider factory.
    config.localNumCtx = 4096;
    config.localKeepAlive = QStringLiteral("30m");
    config.cloudBaseURL = CloudHTTPEndpointPolicy::invalidCloudSentinelURL();
    return config;
}

// Builds on the local configuration, so the local half stays valid and one table can run both
// local and cloud rows from it. The acknowledged host has to equal the host of cloudBaseURL; with
// a different one the run fails with the privacy message before a provider is built.
Config cloudConfig()
{
    Config config = localConfig();
    config.cloudBaseURL = QUrl(QStringLiteral("https://api.example.com/v1"));
    config.cloudModel = QStringLiteral("gpt-x");
    config.cloudAPIKey = QStringLiteral("sk-test");
    config.cloudPrivacyAcknowledged = true;
    config.cloudPrivacyAcknowledgedHost = QStringLiteral("api.example.com");
    return config;
}

class PipelineTest : public ::testing::Test {
protected:
    FakeClock clock;
    // Members are constructed in the order of declaration and destroyed in reverse. The scheduler
    // takes the clock and the coordinator takes both, so this order must stay: moving the clock
    // down would hand out a reference to an object not yet constructed.
    LocalHeavyTaskScheduler scheduler { clock };
    LocalStructureInferenceCoordinator coordinator { scheduler, clock, [] { return AppLanguage::en; } };
    // Shared with the pipelines through the factory, so the recorded calls can still be read after
    // the pipeline of a run is gone.
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    // Counts how often a pipeline asked for a provider. Zero after a failed run shows that the
    // checks stopped it first.
    int factoryCalls = 0;

    // Gives a new pipeline for each call, but all of them share the fixture's coordinator, clock
    // and provider. The factory captures this, and the other two are raw pointers, so a pipeline
    // must not outlive the fixture.
    StructurePipeline pipeline()
    {
        StructurePipeline::Dependencies dependencies { .interfaceLanguage = [] { return AppLanguage::en; } };
        dependencies.makeProvider = [this](StructureProviderKind, const Config&) {
            ++factoryCalls;
            return provider;
        };
        dependencies.inferenceCoordinator = &coordinator;
        dependencies.clock = &clock;
        return StructurePipeline(std::move(dependencies));
    }

    // Fills in what a run needs to succeed: a transcript that is not blank, the clean-up mode and
    // a fresh request id. Optional parts such as observers, a prepared prompt or a response
    // protocol are left for the test to set.
    static StructurePipeline::RunArguments arguments(Config config,
        StructureProviderKind kind = StructureProviderKind::localHTTP,
        const QString& transcript = QStringLiteral("hello there"))
    {
        StructurePipeline::RunArguments arguments;
        arguments.request.transcript = transcript;
        arguments.request.mode = mode();
        arguments.preferred = kind;
        arguments.config = std::move(config);
        arguments.requestID = QUuid::createUuid();
        return arguments;
    }

    // waitFor turns an event loop until the task is done, so the local pipeline outlives the
    // coroutine running on it. Don't use this helper where the fake clock has to advance during
    // the run; nothing could move it meanwhile.
    Result<StructureResult> run(StructurePipeline::RunArguments arguments)
    {
        StructurePipeline p = pipeline();
        return QCoro::waitFor(p.run(std::move(arguments)));
    }

    // Empty both for a success and for an error of another type. Comparing the outcome with an
    // expected error therefore fails in either case, and a test need not check for success first.
    static std::optional<StructureError> structureError(const Result<StructureResult>& result)
    {
        if (result)
            return std::nullopt;
        const auto* error = result.error().as<StructureError>();
        return error ? std::optional(*error) : std::nullopt;
    }
};

} // namespace

// The rows fix two things: which message a fault gives, and which check comes first when a
// configuration has two faults. The first row pairs a blank transcript with a plain http address
// and expects the transcript error.
TEST_F(PipelineTest, MisconfiguredProvidersFailInCheckOrderBeforeAnyProviderIsBuilt)
{
    // Decodes as UTF-8 because the expected messages hold Chinese text.
    const auto unavailable
        = [](const char* text) { return StructureError::providerUnavailable(QString::fromUtf8(text)); };
    struct Case {
        const char* what;
        StructureProviderKind kind;
        // Applied to a fresh valid cloud configuration, so the error of a row comes from this
        // change, the row's provider kind or its transcript.
        std::function<void(Config&)> change;
        QString transcript;
        StructureError expected;
    };
    const std::vector<Case> cases {
        { "blank transcript beats a broken configuration", StructureProviderKind::cloud,
            [](Config& c) { c.cloudBaseURL = QUrl(QStringLiteral("http://x")); }, QStringLiteral(" \n\t "),
            StructureError::of(StructureError::Kind::emptyTranscript) },
        { "remote local endpoint", StructureProviderKind::localHTTP,
            [](Config& c) { c.localHTTPBaseURL = QUrl(QStringLiteral("http://192.168.1.5:11434")); },
            QStringLiteral("hi"),
            unavailable("本机整理仅允许回环地址（127.0.0.1 / localhost）。远程端点请改用「云端」引擎。") },
        { "on-device preference is checked as local", StructureProviderKind::foundationModels,
            [](Config& c) { c.localHTTPBaseURL = QUrl(QStringLiteral("http://example.com")); },
            QStringLiteral("hi"),
            unavailable("本机整理仅允许回环地址（127.0.0.1 / localhost）。远程端点请改用「云端」引擎。") },
        { "blank local model", StructureProviderKind::localHTTP,
            [](Config& c) { c.localHTTPModel = QStringLiteral("  "); }, QStringLiteral("hi"),
            unavailable("未选择模型") },
        { "http cloud before the missing key", StructureProviderKind::cloud,
            [](Config& c) {
                // Two faults at once: no https and no key. The https message has to win, which
                // puts the address check before the key check.
                c.cloudBaseURL = QUrl(QStringLiteral("http://api.example.com/v1"));
                c.cloudAPIKey.reset();
            },
            QStringLiteral("hi"),
            StructureError::providerUnavailable(CloudHTTPEndpointPolicy::httpsRequiredMessage()) },
        { "sentinel host with key and model", StructureProviderKind::cloud,
            [](Config& c) { c.cloudBaseURL = CloudHTTPEndpointPolicy::invalidCloudSentinelURL(); },
            QStringLiteral("hi"), unavailable("请填写服务地址") },
        { "empty key", StructureProviderKind::cloud, [](Config& c) { c.cloudAPIKey = QString(); },
            QStringLiteral("hi"), unavailable("请填写 API Key") },
        { "a key the keyring did not give", StructureProviderKind::cloud,
            [](Config& c) {
                // The key is absent as well as flagged unreadable. The flag is what turns the
                // request to fill in a key into one to unlock the keyring and try again.
                c.cloudAPIKey.reset();
                c.cloudAPIKeyUnreadable = true;
            },
            QStringLiteral("hi"), unavailable("未能从系统密钥环读取 API Key，请解锁密钥环后重试") },
        { "blank cloud model", StructureProviderKind::cloud,
            [](Config& c) { c.cloudModel = QStringLiteral(" "); }, QStringLiteral("hi"),
            unavailable("请填写模型名称") },
        { "acknowledged for another host", StructureProviderKind::cloud,
            [](Config& c) { c.cloudPrivacyAcknowledgedHost = QStringLiteral("other.example.com"); },
            QStringLiteral("hi"), unavailable("请先在设置中确认云端隐私提示（听写原文会发送到该在线服务）") },
        { "not acknowledged", StructureProviderKind::cloud,
            [](Config& c) { c.cloudPrivacyAcknowledged = false; }, QStringLiteral("hi"),
            unavailable("请先在设置中确认云端隐私提示（听写原文会发送到该在线服务）") },
    };
    for (const Case& c : cases) {
        Config config = cloudConfig();
        c.change(config);
        const auto result = run(arguments(config, c.kind, c.transcript));
        EXPECT_EQ(structureError(result), c.expected) << c.what;
    }
    // The count runs over all the rows, so one row that gets as far as building a provider is
    // enough to fail here.
    EXPECT_EQ(factoryCalls, 0);
    EXPECT_TRUE(provider->calls.empty());
}

// Follows the token limit, time-out and model name from the configuration to the options that the
// provider receives, for both lanes.
TEST_F(PipelineTest, OptionsFollowTheLaneLimitsAndOverrides)
{
    struct Case {
        const char* what;
        StructureProviderKind kind;
        // Null means no override, and 0 is treated the same: the local row with 0 still sends
        // 1024, not 0. A positive override replaces the lane's limit, so 3000 goes out even
        // locally, above the 1024 that applies otherwise.
        std::optional<qint64> overrideTokens;
        double timeout;
        qint64 maxTokens;
        // Time-outs below five seconds are raised to five in both lanes: 2 is sent as 5, while 30
        // stays 30.
        double sentTimeout;
        // The loop stores both names with a blank on either side. The local name is sent trimmed
        // and the cloud name exactly as stored, which is why the cloud rows expect " gpt-x ".
        QString model;
    };
    const std::vector<Case> cases {
        { "local caps the mode's limit", StructureProviderKind::localHTTP, std::nullopt, 30, 1024, 30,
            "llama3:8b" },
        { "cloud keeps the mode's limit", StructureProviderKind::cloud, std::nullopt, 30, 3000, 30,
            " gpt-x " },
        { "override 0 is ignored", StructureProviderKind::localHTTP, 0, 30, 1024, 30, "llama3:8b" },
        { "override used locally", StructureProviderKind::localHTTP, 3000, 30, 3000, 30, "llama3:8b" },
        { "override used in the cloud", StructureProviderKind::cloud, 3000, 30, 3000, 30, " gpt-x " },
        { "on-device preference runs locally", StructureProviderKind::foundationModels, std::nullopt, 2, 1024,
            5, "llama3:8b" },
        { "short local time-out is raised", StructureProviderKind::localHTTP, std::nullopt, 2, 1024, 5,
            "llama3:8b" },
        { "short cloud time-out is raised", StructureProviderKind::cloud, std::nullopt, 2, 3000, 5,
            " gpt-x " },
    };
    for (const Case& c : cases) {
        // The provider is shared by the rows, so without this the check for exactly one call would
        // fail from the second row on.
        provider->calls.clear();
        Config config = cloudConfig();
        config.localHTTPModel = QStringLiteral(" llama3:8b ");
        config.cloudModel = QStringLiteral(" gpt-x ");
        config.maxOutputTokensOverride = c.overrideTokens;
        config.timeout = c.timeout;
        // Both time-outs get the row's value, so a row does not depend on which of the two its
        // lane reads.
        config.cloudTimeout = c.timeout;
        auto args = arguments(config, c.kind);
        // The limit is passed through to the provider's options. The scripted answer succeeds, so
        // there is still a single call.
        args.transientRetryLimit = 2;
        // Copied before args is moved into the run; the diagnostics must come back with this same
        // id.
        const QUuid requestID = args.requestID;
        std::vector<StructurePhaseSnapshot> phases;
        // Captures phases by reference, which holds because run() blocks until the pipeline is
        // done and phases is declared before it.
        args.observer = [&phases](const StructurePhaseSnapshot& s) { phases.push_back(s); };
        const auto result = run(std::move(args));
        ASSERT_TRUE(result) << c.what;
        ASSERT_EQ(provider->calls.size(), 1u) << c.what;
        const LLMCompletionOptions& options = provider->calls[0].second;
        EXPECT_EQ(options.maxTokens, c.maxTokens) << c.what;
        EXPECT_EQ(options.timeout, c.sentTimeout) << c.what;
        EXPECT_EQ(options.model, c.model) << c.what;
        EXPECT_EQ(options.transientRetryLimit, 2) << c.what;
        EXPECT_EQ(options.temperature, 0.2) << c.what;
        EXPECT_FALSE(phases.empty()) << c.what;
        ASSERT_TRUE(result->diagnostics) << c.what;
        EXPECT_EQ(result->diagnostics->requestID, requestID) << c.what;
        EXPECT_EQ(result->diagnostics->phases.back().phase, StructureInferencePhase::completed) << c.what;
    }
}

// Tests the decision by itself first, through the static function, and then what a whole run does
// once the envelope is in force.
TEST_F(PipelineTest, TheEnvelopeAppliesOnlyToALocalQwen3CleanUpWhosePromptLacksTheTags)
{
    struct Case {
        const char* what;
        QString model;
        StructureLocalEndpointKind endpoint;
        StructureProviderKind kind;
        QString modeId;
        QString promptText;
        bool envelope;
    };
    const auto automatic = StructureLocalEndpointKind::automatic;
    const auto local = StructureProviderKind::localHTTP;
    // The first two rows meet all the conditions, one of them with a padded, capitalised model
    // name, so blanks and case are ignored. Each later row breaks a single condition. "qwen3.5" is
    // refused although it begins with "qwen3", and "</FINAL>" in the prompt counts as the tag
    // despite its capitals.
    const std::vector<Case> cases {
        { "padded Qwen3:8b on auto", QStringLiteral(" Qwen3:8b "), automatic, local, "clean_transcript", "x",
            true },
        { "bare qwen3", QStringLiteral("qwen3"), StructureLocalEndpointKind::ollama, local,
            "clean_transcript", "x", true },
        { "openaiCompat endpoint", QStringLiteral("qwen3:8b"), StructureLocalEndpointKind::openaiCompat,
            local, "clean_transcript", "x", false },
        { "qwen3.5", QStringLiteral("qwen3.5"), automatic, local, "clean_transcript", "x", false },
        { "other mode", QStringLiteral("qwen3"), automatic, local, "one_liner", "x", false },
        { "cloud", QStringLiteral("qwen3"), automatic, StructureProviderKind::cloud, "clean_transcript", "x",
            false },
        { "prompt mentions the closing tag", QStringLiteral("qwen3"), automatic, local, "clean_transcript",
            "say </FINAL>", false },
    };
    for (const Case& c : cases) {
        Config config = localConfig(c.model);
        config.localEndpointKind = c.endpoint;
        // Built by hand rather than assembled, so the tags can come from nowhere but the row's own
        // prompt text.
        PromptAssembler::Assembled prompt;
        prompt.system = QStringLiteral("sys");
        prompt.user = c.promptText;
        EXPECT_EQ(StructurePipeline::usesFinalEnvelope(
                      StructurePipeline::kCleanFinalEnvelopeProtocol, c.kind, c.modeId, config, prompt),
            c.envelope)
            << c.what;
        // The same inputs without a requested protocol give false, even for the rows that
        // otherwise qualify: the caller has to ask for the envelope.
        EXPECT_FALSE(StructurePipeline::usesFinalEnvelope(std::nullopt, c.kind, c.modeId, config, prompt))
            << c.what;
    }

    // In force, the call stops at the closing tag, pre-opens the block, and
    // the answer loses its tags; a standard run keeps them.
    const QString tagged = QStringLiteral("<final>\n Hello \n</final>");
    provider->answer = tagged;
    auto enveloped = arguments(localConfig(QStringLiteral("qwen3:8b")));
    enveloped.responseProtocol = StructurePipeline::kCleanFinalEnvelopeProtocol;
    const auto result = run(std::move(enveloped));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->structuredText, QStringLiteral("Hello"));
    const LLMCompletionOptions& options = provider->calls.back().second;
    EXPECT_EQ(options.stopSequences, QStringList { QStringLiteral("</final>") });
    ASSERT_TRUE(options.chatPrefill);
    EXPECT_EQ(options.chatPrefill->assistantContent, QStringLiteral("<final>"));
    // With the second argument false the text comes back unchanged, tags and line breaks included.
    EXPECT_EQ(StructurePipeline::normalizedCompletionText(tagged, false), tagged);
}

// Covers three outcomes for a prompt assembled ahead of the run: used as it is, refused because
// its input was cut, or replaced by a new one.
TEST_F(PipelineTest, APreparedPromptIsReusedOnlyWhileItMatchesTheRequest)
{
    // A base for the three blocks. Each takes its own copy, since run() consumes the arguments and
    // all three must describe the same request.
    auto base = arguments(localConfig());
    PromptAssembler::Assembled prepared
        = PromptAssembler::assemble(base.request, StructureProviderKind::localHTTP, {});
    // Changed after assembly to mark this prompt: if the provider receives this text, the prepared
    // prompt was used. It is still accepted, so the match does not depend on the system text.
    prepared.system = QStringLiteral("PREPARED SYSTEM");

    {
        auto args = base;
        args.assembledPrompt = prepared;
        // Lives for one block, so a stale-prompt line logged for another block cannot influence
        // this check.
        LogCapture log;
        ASSERT_TRUE(run(std::move(args)));
        EXPECT_EQ(provider->calls.back().first.front().content, QStringLiteral("PREPARED SYSTEM"));
        EXPECT_FALSE(log.messages().join(u'\n').contains(QStringLiteral("stale prepared prompt")));
    }
    {
        auto args = base;
        auto truncated = prepared;
        // The flag alone decides. The prompt otherwise matches the request, yet the run fails with
        // inputTruncated instead of sending a shortened transcript or assembling again.
        truncated.truncated = true;
        args.assembledPrompt = truncated;
        EXPECT_EQ(
            structureError(run(std::move(args))), StructureError::of(StructureError::Kind::inputTruncated));
    }
    {
        // Prepared for the cloud, used locally: rebuilt, and said so.
        auto args = base;
        auto forCloud = prepared;
        // Provider and fingerprint are changed together, so this is a consistent prompt for the
        // cloud lane that merely does not fit a local run.
        forCloud.provider = StructureProviderKind::cloud;
        forCloud.requestFingerprint
            = PromptAssembler::requestFingerprint(base.request, StructureProviderKind::cloud);
        args.assembledPrompt = forCloud;
        LogCapture log;
        // The first block has already made a call, so the new one is counted against this starting
        // point.
        const std::size_t before = provider->calls.size();
        ASSERT_TRUE(run(std::move(args)));
        ASSERT_EQ(provider->calls.size(), before + 1);
        EXPECT_NE(provider->calls.back().first.front().content, QStringLiteral("PREPARED SYSTEM"));
        EXPECT_TRUE(log.messages().join(u'\n').contains(StructurePipeline::kStalePromptLogLine));
    }
}

// The raw observer gets the provider's text and finish reason in every row, including those whose
// run then fails. The pipeline judges the answer after that.
TEST_F(PipelineTest, FinishReasonsAndEmptyAnswersAfterTheRawObserverSawThem)
{
    struct Case {
        const char* what;
        QString modeId;
        LLMFinishReason finish;
        QString answer;
        // Null means that the run has to succeed.
        std::optional<StructureError::Kind> error;
    };
    // Used by two rows with the same cut text. They differ just in the mode id: the clean-up mode
    // fails with outputTruncated, the other one returns the partial answer as a success.
    const LLMFinishReason length { LLMFinishReason::Kind::length, std::nullopt };
    const std::vector<Case> cases {
        { "cut answer", "clean_transcript", length, "partial", StructureError::Kind::outputTruncated },
        { "cut answer of a tolerant mode", "insight_rolling_cloud_candidate_card_a", length, "partial",
            std::nullopt },
        { "cancelled", "clean_transcript", { LLMFinishReason::Kind::cancelled, std::nullopt }, "x",
            StructureError::Kind::cancelled },
        { "blank answer", "clean_transcript", { LLMFinishReason::Kind::stop, std::nullopt }, " \n ",
            StructureError::Kind::emptyResponse },
        { "unknown reason kept", "clean_transcript",
            { LLMFinishReason::Kind::unknown, QStringLiteral("eos") }, "ok", std::nullopt },
    };
    for (const Case& c : cases) {
        provider->answer = c.answer;
        provider->finish = c.finish;
        auto args = arguments(localConfig());
        args.request.mode = mode(c.modeId);
        // Starts empty, so an observer that is not called fails the comparison below, even in the
        // row whose answer is blank.
        std::optional<QString> seenText;
        std::optional<QString> seenReason;
        args.rawResponseObserver = [&](const QString& text, const std::optional<QString>& reason,
                                       const std::optional<StructureDiagnostics>&) {
            seenText = text;
            seenReason = reason;
        };
        const auto result = run(std::move(args));
        // The text arrives as the provider gave it: the blank row expects " \n " here, untrimmed,
        // although its run ends as emptyResponse.
        EXPECT_EQ(seenText, c.answer) << c.what;
        EXPECT_EQ(seenReason, c.finish.displayText()) << c.what;
        if (c.error) {
            EXPECT_EQ(structureError(result), StructureError::of(*c.error)) << c.what;
        } else {
            ASSERT_TRUE(result) << c.what;
            EXPECT_EQ(result->finishReason, c.finish.displayText()) << c.what;
            EXPECT_EQ(result->providerId, QStringLiteral("scripted")) << c.what;
        }
    }
}

// This key identifies a local model to the coordinator, so the address has to come out the same
// whether or not it was written with "/v1".
TEST(StructurePipelineKeys, TheLocalResourceKeyNamesTheRootAndTheModelAsStored)
{
    Config config = localConfig();
    config.localHTTPModel.reset();
    EXPECT_EQ(StructurePipeline::localResourceKey(config),
        QStringLiteral("local-structure|http://127.0.0.1:11434|unselected"));
    Config withoutV1 = config;
    withoutV1.localHTTPBaseURL = QUrl(QStringLiteral("http://127.0.0.1:11434"));
    EXPECT_EQ(StructurePipeline::localResourceKey(withoutV1), StructurePipeline::localResourceKey(config));
    // The key keeps the blanks that are trimmed from the name sent to the provider, so " qwen3 "
    // and "qwen3" give two different keys.
    config.localHTTPModel = QStringLiteral(" qwen3 ");
    EXPECT_TRUE(StructurePipeline::localResourceKey(config).endsWith(QStringLiteral("| qwen3 ")));
}

namespace {

// A cloud endpoint that accepts the call and then says nothing.
class SilentProvider final : public LLMProvider {
public:
    // Holds the call open until the test fulfils it. It can be fulfilled once, so a new provider
    // is needed for each case.
    OneShot<LLMResult> release;

    QString providerId() const override { return QStringLiteral("silent"); }
    QCoro::Task<LLMResult> complete(QList<LLMChatMessage>, LLMCompletionOptions, CancellationToken) override
    {
        auto waiting = release.wait();
        co_return co_await std::move(waiting);
    }
    // Goes through the same wait as complete() and drops both callbacks, so the pipeline sees no
    // text and no activity, whichever of the two it calls.
    QCoro::Task<LLMResult> completeStream(QList<LLMChatMessage> messages, LLMCompletionOptions options,
        LLMDeltaCallback, LLMActivityCallback, CancellationToken cancellation) override
    {
        return complete(std::move(messages), std::move(options), std::move(cancellation));
    }
};

} // namespace

// Only a short delivery holds a silent cloud call to its own time-out; other
// callers give the first answer at least three minutes.
TEST_F(PipelineTest, ASilentCloudCallTimesOutAfterTheFirstResponseLimitOfItsTaskKind)
{
    struct Case {
        StructureInferenceTaskKind kind;
        // The configured cloud time-out is 30 seconds in both cases. A short delivery ends after
        // those 30; for the other kind the minimum of 180 is larger and applies.
        int seconds;
    };
    for (const Case& c : { Case { StructureInferenceTaskKind::shortDelivery, 30 },
             Case { StructureInferenceTaskKind::userStructure, 180 } }) {
        auto silent = std::make_shared<SilentProvider>();
        StructurePipeline::Dependencies dependencies { .interfaceLanguage = [] { return AppLanguage::en; } };
        dependencies.makeProvider = [silent](StructureProviderKind, const Config&) { return silent; };
        dependencies.inferenceCoordinator = &coordinator;
        dependencies.clock = &clock;
        // Built here because the fixture's pipeline() would supply the scripted provider. It is
        // declared before the running task, so it is destroyed after it.
        StructurePipeline p(std::move(dependencies));
        auto args = arguments(cloudConfig(), StructureProviderKind::cloud);
        args.localTaskKind = c.kind;
        // Started but not waited for: the run can end just by the fake clock moving, and the loop
        // below has to move it.
        auto running = p.run(std::move(args));
        int elapsed = 0;
        while (!running.isReady() && elapsed < 400) {
            // Waits until the run has something pending on the clock. Seconds advanced before that
            // would be counted in elapsed without bringing the time-out closer.
            ASSERT_TRUE(waitUntil([&] { return running.isReady() || clock.pendingCalls() > 0; }));
            if (running.isReady())
                break;
            // Steps of one second make the count exact, so a limit that fires a second early or
            // late changes elapsed.
            clock.advance(std::chrono::seconds(1));
            ++elapsed;
            ASSERT_TRUE(waitUntil([&] { return running.isReady() || clock.pendingCalls() > 0; }));
        }
        const auto result = QCoro::waitFor(std::move(running));
        EXPECT_EQ(
            structureError(result), StructureError::of(StructureError::Kind::cloudFirstResponseTimeout));
        EXPECT_EQ(elapsed, c.seconds);
        // The provider's coroutine is still suspended after the time-out, and this lets it finish.
        // The run already has its result, so the cancelled error does not show in the checks
        // above.
        silent->release.fulfil(std::unexpected(StructureError::of(StructureError::Kind::cancelled)));
    }
}

// Only the built-in factory follows the resident model's context length; an
// injected one gets the configuration as given.
TEST_F(PipelineTest, AnInjectedFactoryGetsTheRequestedContextLength)
{
    // Notes the context length on each call of the factory; the comparison at the end also
    // requires that there was exactly one.
    std::vector<qint64> built;
    StructurePipeline::Dependencies dependencies { .interfaceLanguage = [] { return AppLanguage::en; } };
    dependencies.makeProvider = [&](StructureProviderKind, const Config& config) {
        built.push_back(config.localNumCtx);
        return provider;
    };
    dependencies.inferenceCoordinator = &coordinator;
    dependencies.clock = &clock;
    StructurePipeline p(std::move(dependencies));
    // Setting makeProvider is enough to make the pipeline regard its factory as an injected one.
    EXPECT_FALSE(p.usesDefaultProviderFactory());
    (void)coordinator.effectiveResidentNumCtx(
        8192, StructurePipeline::localResourceKey(localConfig()), 1800, clock.wallNow());
    // Just before, the coordinator was asked about a context of 8192 under the resource key of
    // this same configuration. The factory must still be handed the 4096 from localConfig().
    ASSERT_TRUE(QCoro::waitFor(p.run(arguments(localConfig()))));
    EXPECT_EQ(built, std::vector<qint64> { 4096 });
}
