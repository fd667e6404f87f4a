#include "VelmoraTrovik/llm/StructureModelResidencyRelief.h"

namespace velmora {

StructureModelResidencyRelief::Operations StructureModelResidencyRelief::systemOperations()
{
    Operations ops;
    ops.residentModels
        = [](const QUrl&, Clock::Duration) -> QCoro::Task<std::optional<QList<ResidentModel>>> {
        co_return std::nullopt;
    };
    ops.modelDiskSize
        = [](const QUrl&, const QString&, Clock::Duration) -> QCoro::Task<std::optional<quint64>> {
        co_return std::nullopt;
    };
    ops.unloadModel
        = [](const QUrl&, const QString&, Clock::Duration) -> QCoro::Task<bool> { co_return false; };
    ops.systemMemory = [] { return MemoryBudgetProbe().systemMemory(); };
    ops.runnerFootprint = [] { return MemoryBudgetProbe().localOllamaRunnerFootprint(); };
    ops.structureLaneBusy = [] { return false; };
    ops.lastCompletion
        = [](const StructurePipeline::StructureRuntimeConfig&) { return std::optional<QDateTime>(); };
    ops.beginIdleMaintenance = [] { return std::optional<quint64>(); };
    ops.endIdleMaintenance = [](quint64) {};
    ops.warmupsSuspendedForLongSession = [] { return false; };
    ops.beginRecognitionHold = [] { return StructureWarmup::makeRecognitionHold(); };
    return ops;
}

} // namespace velmora
