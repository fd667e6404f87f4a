/*
 * Builds the function tables through which the warm-up, the structure pipeline and the residency
 * relief reach the local lane and the Ollama daemon. Nothing is contacted while the tables are
 * built by the code here; the work happens when a consumer calls an entry. The entries refer to
 * the coordinator, the HTTP session and the name cache without owning them, so these objects must
 * outlive every copy of a table.
 */
#include "VelmoraTrovik/app/StructureWarmupBindings.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/OllamaBootstrap.h"
#include "VelmoraTrovik/llm/OllamaModelListing.h"
#include "VelmoraTrovik/llm/OllamaNativeClient.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"

namespace velmora {

StructureWarmup::Services structureWarmupServices(LocalStructureInferenceCoordinator& coordinator,
    HttpClient& session, OllamaInstalledModelResolutionCache& resolutions, LanguageProvider interfaceLanguage)
{
    StructureWarmup::Services services { .interfaceLanguage = interfaceLanguage };
    services.coordinator = &coordinator;
    // A warm-up touches only the local server: it never asks the keyring.
    services.runtimeConfig = &localStructureRuntimeConfig;
    // The daemon operations are put together for each provider, but all of them share one session
    // and one cache, so a model name resolved for one client is there for the next.
    services.makeLocalHTTPProvider = [&session, &resolutions, interfaceLanguage](
                                         const StructurePipeline::StructureRuntimeConfig& config) {
        return StructurePipeline::makeLocalHTTPProvider(config, session,
            ollamaRuntimeOperations(session, resolutions, interfaceLanguage), session.clock());
    };
    services.localResourceKey = &StructurePipeline::localResourceKey;
    // Detached: a long session starting must not wait for the server.
    services.unloadModel = [&session](const QUrl& baseURL, const QString& model, double timeoutSeconds) {
        // Address, model name and timeout are copied into the task because the caller's references
        // may end before it runs. The session is only referred to and has to outlast the request.
        spawnTask([&session, baseURL, model, timeoutSeconds](CancellationToken) -> QCoro::Task<> {
            auto unloading = OllamaNativeClient::unloadModel(baseURL, model, timeoutSeconds, session);
            co_await std::move(unloading);
        });
    };
    return services;
}

OllamaRuntimeOperations ollamaRuntimeOperations(
    HttpClient& session, OllamaInstalledModelResolutionCache& resolutions, LanguageProvider interfaceLanguage)
{
    OllamaRuntimeOperations operations;
    const OllamaBootstrap::WakeOperations wake = OllamaBootstrap::systemWakeOperations(
        session, ExecuteSafetyGate::productVelmoraSupportRoot(), std::move(interfaceLanguage));
    // The wake operations are prepared once and copied into the function, so it stays usable after
    // this method has returned.
    operations.wakeInstalledDaemon = [wake](QUrl baseURL) {
        return OllamaBootstrap::ensureInstalledDaemonReadyIfPossible(baseURL.toString(), wake);
    };
    operations.modelNamesMatch = &OllamaModelListing::modelNamesMatch;
    operations.shouldUseDefaultOllamaCLI = [](const QString& baseURLString) {
        return OllamaBootstrap::shouldUseDefaultOllamaCLI(baseURLString);
    };
    // Held by pointer, so all clients given these operations read and write the same cache.
    operations.installedModelResolutions = &resolutions;
    return operations;
}

StructurePipeline::Dependencies structurePipelineDependencies(LocalStructureInferenceCoordinator& coordinator,
    HttpClient& session, OllamaInstalledModelResolutionCache& resolutions, Clock& clock,
    LanguageProvider interfaceLanguage)
{
    StructurePipeline::Dependencies dependencies { .interfaceLanguage = std::move(interfaceLanguage) };
    // Coordinator, session and clock are stored as plain pointers; the pipeline's user must keep
    // them alive.
    dependencies.inferenceCoordinator = &coordinator;
    dependencies.session = &session;
    dependencies.runtime = ollamaRuntimeOperations(session, resolutions, interfaceLanguage);
    dependencies.clock = &clock;
    return dependencies;
}

StructureModelResidencyRelief::Operations structureResidencyReliefOperations(
    LocalStructureInferenceCoordinator& coordinator, HttpClient& session)
{
    // Starts from the system's own operations and then sets those that depend on the lane or the
    // warm-up.
    StructureModelResidencyRelief::Operations operations
        = StructureModelResidencyRelief::systemOperations(session);
    operations.structureLaneBusy = [&coordinator] { return coordinator.isBusy(); };
    // Completions are looked up under the same resource key that the warm-up services use, so both
    // speak of the same model at the same endpoint.
    operations.lastCompletion = [&coordinator](const StructurePipeline::StructureRuntimeConfig& config) {
        return coordinator.lastCompletion(StructurePipeline::localResourceKey(config));
    };
    operations.beginIdleMaintenance = [&coordinator] { return coordinator.beginIdleMaintenance(); };
    // Takes the token that identifies the maintenance to end, so the lane can tell it from another
    // one.
    operations.endIdleMaintenance
        = [&coordinator](const QUuid& token) { coordinator.endIdleMaintenance(token); };
    operations.warmupsSuspendedForLongSession = &StructureWarmup::isSuspendedForLongSession;
    operations.beginRecognitionHold = &StructureWarmup::beginRecognitionHold;
    return operations;
}

} // namespace velmora
