/*
 * Chooses the model provider for a run and supplies the clock and the local inference lane. What
 * the dependencies bring goes first: a provider factory replaces the built-in choice, and a
 * coordinator replaces the pipeline's own lane. Otherwise the provider kind, and for local HTTP
 * also the endpoint kind, decides which client is built from the run's configuration. The
 * constructor checks the dependencies once, and the later methods rely on that.
 */
#include "VelmoraTrovik/llm/StructurePipeline.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/AutoLocalHTTPProvider.h"
#include "VelmoraTrovik/llm/FoundationModelsClient.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/OllamaNativeClient.h"
#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"

namespace velmora {

// The scheduler and lane a pipeline makes for itself when its dependencies bring no coordinator.
struct StructurePipeline::OwnLane {
    OwnLane(Clock& clock, LanguageProvider interfaceLanguage)
        : scheduler(clock), lane(scheduler, clock, std::move(interfaceLanguage))
    {
    }

    // Must stay declared before the lane: members are built in this order and destroyed in
    // reverse, so the scheduler exists before the lane receives it and outlasts it.
    LocalHeavyTaskScheduler scheduler;
    LocalStructureInferenceCoordinator lane;
};

namespace {

// Dependencies for a pipeline that never asks for a provider. The factory satisfies the
// constructor's check without a session, and ends the process if it is called after all.
StructurePipeline::Dependencies answeringItself(Clock& clock, LanguageProvider interfaceLanguage)
{
    StructurePipeline::Dependencies dependencies { .interfaceLanguage = interfaceLanguage };
    dependencies.makeProvider
        = [](StructureProviderKind,
              const StructurePipeline::StructureRuntimeConfig&) -> std::shared_ptr<LLMProvider> {
        qFatal("StructurePipeline: a pipeline that answers its runs itself makes no provider");
    };
    dependencies.clock = &clock;
    return dependencies;
}

} // namespace

StructurePipeline::StructurePipeline(Clock& clock, LanguageProvider interfaceLanguage)
    : StructurePipeline(answeringItself(clock, std::move(interfaceLanguage)))
{
}

StructurePipeline::StructurePipeline(Dependencies dependencies) : m_dependencies(std::move(dependencies))
{
    // Lets clock() dereference the pointer without a check of its own.
    if (!m_dependencies.clock)
        qFatal("StructurePipeline: the dependencies lack a clock");
    // One of the two is enough: makeProvider touches the session only when there is no factory.
    if (!m_dependencies.makeProvider && !m_dependencies.session)
        qFatal("StructurePipeline: the dependencies lack a session or a provider factory");
}

// Defined here because OwnLane is complete only in this file, and destroying the owned lane needs
// the complete type.
StructurePipeline::~StructurePipeline() = default;

Clock& StructurePipeline::clock() const
{
    return *m_dependencies.clock;
}

std::shared_ptr<LLMProvider> StructurePipeline::makeProvider(
    StructureProviderKind kind, const StructureRuntimeConfig& config) const
{
    if (m_dependencies.makeProvider)
        return m_dependencies.makeProvider(kind, config);
    return makeBuiltInProvider(kind, config, *m_dependencies.session, m_dependencies.runtime, clock());
}

// The own lane is built on first use and then kept, so later calls share one scheduler and one
// lane. The reference to it is valid only while this pipeline lives. Creation takes no lock, so a
// first call must not overlap another.
LocalStructureInferenceCoordinator& StructurePipeline::inferenceCoordinator() const
{
    if (m_dependencies.inferenceCoordinator)
        return *m_dependencies.inferenceCoordinator;
    if (!m_ownLane)
        m_ownLane = std::make_unique<OwnLane>(clock(), m_dependencies.interfaceLanguage);
    return m_ownLane->lane;
}

std::shared_ptr<LLMProvider> StructurePipeline::makeBuiltInProvider(StructureProviderKind kind,
    const StructureRuntimeConfig& config, HttpClient& session, const OllamaRuntimeOperations& runtime,
    Clock& clock)
{
    // There is no default case, so a compiler that checks enum switches can point out a new kind.
    // Local HTTP leaves the switch for the call below it.
    switch (kind) {
    case StructureProviderKind::cloud:
        return std::make_shared<OpenAICompatibleClient>(QStringLiteral("cloud-openai-compatible"),
            config.cloudBaseURL, config.cloudAPIKey, true, session, clock);
    // Uses the platform's model and takes nothing from the configuration, session or runtime.
    case StructureProviderKind::foundationModels:
        return std::make_shared<FoundationModelsClient>(
            QStringLiteral("apple-intelligence"), FoundationModelsClient::platformModel());
    case StructureProviderKind::localHTTP:
        break;
    }
    return makeLocalHTTPProvider(config, session, runtime, clock);
}

std::shared_ptr<LLMProvider> StructurePipeline::makeLocalHTTPProvider(const StructureRuntimeConfig& config,
    HttpClient& session, const OllamaRuntimeOperations& runtime, Clock& clock)
{
    switch (config.localEndpointKind) {
    case StructureLocalEndpointKind::ollama:
        return std::make_shared<OllamaNativeClient>(QStringLiteral("ollama-native"), config.localHTTPBaseURL,
            config.localNumCtx, config.localKeepAlive, session, runtime, clock);
    case StructureLocalEndpointKind::openaiCompat:
        // Passes no key, even if the configuration holds one for the cloud. The context size and
        // keep-alive are not passed on either, unlike for the other two local choices.
        return std::make_shared<OpenAICompatibleClient>(
            QStringLiteral("local-http"), config.localHTTPBaseURL, std::nullopt, false, session, clock);
    case StructureLocalEndpointKind::automatic:
        break;
    }
    // The automatic kind gets both what the Ollama client needs and the base URL the compatible
    // client uses.
    return std::make_shared<AutoLocalHTTPProvider>(QStringLiteral("local-http-auto"), config.localHTTPBaseURL,
        config.localNumCtx, config.localKeepAlive, session, runtime, clock);
}

// Two configurations share a key when their root URL and model match; the other settings play no
// part. For root R and model m the key is local-structure|R|m, and with no model chosen it ends in
// unselected.
QString StructurePipeline::localResourceKey(const StructureRuntimeConfig& config)
{
    const QString root = OllamaNativeClient::rootURL(config.localHTTPBaseURL).toString(QUrl::FullyEncoded);
    return QStringLiteral("local-structure|") + root + u'|'
        + config.localHTTPModel.value_or(QStringLiteral("unselected"));
}

} // namespace velmora
