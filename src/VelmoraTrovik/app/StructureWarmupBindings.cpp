#include "VelmoraTrovik/app/StructureWarmupBindings.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/llm/OllamaNativeClient.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"

namespace velmora {

StructureWarmup::Services structureWarmupServices(
    LocalStructureInferenceCoordinator& coordinator, HttpClient& session)
{
    StructureWarmup::Services services;
    services.coordinator = &coordinator;
    services.runtimeConfig = &structureRuntimeConfig;
    services.makeLocalHTTPProvider = [&session](const StructurePipeline::StructureRuntimeConfig& config) {
        return StructurePipeline::makeLocalHTTPProvider(config, session, {});
    };
    services.localResourceKey = &StructurePipeline::localResourceKey;
    // Detached: a long session starting must not wait for the server.
    services.unloadModel = [&session](const QUrl& baseURL, const QString& model, double timeoutSeconds) {
        spawnTask([&session, baseURL, model, timeoutSeconds](CancellationToken) -> QCoro::Task<> {
            auto unloading = OllamaNativeClient::unloadModel(baseURL, model, timeoutSeconds, session);
            co_await std::move(unloading);
        });
    };
    return services;
}

} // namespace velmora
