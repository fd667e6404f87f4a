/*
 * Supplies the operations for callers that have no relief of their own and runs one relief with
 * them. Daemon requests go through the given HTTP client, memory figures come from
 * MemoryBudgetProbe, and the lane is represented by fixed answers.
 */
#include "VelmoraTrovik/llm/StructureModelResidencyRelief.h"

#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/OllamaDaemonApi.h"

namespace velmora {

StructureModelResidencyRelief::Operations StructureModelResidencyRelief::systemOperations(HttpClient& http)
{
    Operations ops;
    // The three daemon operations hold the client by reference, so it must outlive the returned
    // operations and every run that uses them.
    ops.residentModels = [&http](const QUrl& baseURL, Clock::Duration timeout) {
        return OllamaDaemonApi::residentModels(http, baseURL, timeout);
    };
    ops.modelDiskSize = [&http](const QUrl& baseURL, const QString& model, Clock::Duration timeout) {
        return OllamaDaemonApi::modelDiskSize(http, baseURL, model, timeout);
    };
    ops.unloadModel = [&http](const QUrl& baseURL, const QString& model, Clock::Duration timeout) {
        return OllamaDaemonApi::unloadModel(http, baseURL, model, timeout);
    };
    ops.systemMemory = [] { return MemoryBudgetProbe().systemMemory(); };
    ops.runnerFootprint = [] { return MemoryBudgetProbe().localOllamaRunnerFootprint(); };
    // The local structure lane keeps no record of its last completion yet,
    // so no residency is attributed to us and nothing is ever released.
    ops.structureLaneBusy = [] { return false; };
    ops.lastCompletion
        = [](const StructurePipeline::StructureRuntimeConfig&) { return std::optional<QDateTime>(); };
    // Without a token, even a release decision would end in prepare as not attributable, before
    // any unload request.
    ops.beginIdleMaintenance = [] { return std::optional<QUuid>(); };
    ops.endIdleMaintenance = [](const QUuid&) {};
    ops.warmupsSuspendedForLongSession = [] { return false; };
    // Unlike the lane's answers this is a real hold, so a decision to defer does keep the
    // structure warm-up back.
    ops.beginRecognitionHold = [] { return StructureWarmup::beginRecognitionHold(); };
    // The relief measures and waits on the client's own clock.
    ops.clock = &http.clock();
    return ops;
}

QCoro::Task<std::optional<StructureModelResidencyRelief::Outcome>>
StructureModelResidencyRelief::prepareForRecognition(
    const AppSettings& settings, std::optional<quint64> recognizerPeakBytes, HttpClient& http)
{
    // For callers nobody bound a relief for.
    auto relief = std::make_shared<StructureModelResidencyRelief>(systemOperations(http));
    // The coroutine keeps the relief alive until the run has finished. The settings are read only
    // before the first suspension, but the client is needed to the end.
    auto prepared = relief->prepare(settings, recognizerPeakBytes);
    co_return co_await std::move(prepared);
}

} // namespace velmora
