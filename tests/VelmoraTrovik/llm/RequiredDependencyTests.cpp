#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/OllamaBootstrap.h"
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"
#include "VelmoraTrovik/llm/ShortDictationStructureStep.h"
#include "VelmoraTrovik/llm/StructureModelResidencyRelief.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace {

AppLanguage english()
{
    return AppLanguage::en;
}

// Every other operation of the step, so that only the one left out is missing.
ShortDictationStructureStep::Operations stepOperations()
{
    ShortDictationStructureStep::Operations operations;
    operations.interfaceLanguage = &english;
    operations.clock = &Clock::system();
    return operations;
}

} // namespace

// A service built without its clock or its interface language stops at
// once, naming what it lacks, instead of falling back to the process's own.
TEST(LanguageModelDependencies, AMissingClockOrLanguageStopsTheConstruction)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        std::function<void()> build;
        const char* message;
    } cases[] = {
        { "lane without a language",
            [] {
                LocalHeavyTaskScheduler scheduler(Clock::system());
                LocalStructureInferenceCoordinator lane(scheduler, Clock::system(), {});
            },
            "no interface language provider" },
        { "pipeline without a clock",
            [] {
                StructurePipeline::Dependencies dependencies;
                dependencies.interfaceLanguage = &english;
                StructurePipeline pipeline(std::move(dependencies));
            },
            "lack a clock" },
        { "pipeline without a language",
            [] {
                StructurePipeline::Dependencies dependencies;
                dependencies.clock = &Clock::system();
                StructurePipeline pipeline(std::move(dependencies));
            },
            "lack interfaceLanguage" },
        { "pipeline without a session or a provider factory",
            [] {
                StructurePipeline::Dependencies dependencies;
                dependencies.clock = &Clock::system();
                dependencies.interfaceLanguage = &english;
                StructurePipeline pipeline(std::move(dependencies));
            },
            "lack a session or a provider factory" },
        { "catalog without a clock",
            [] {
                OllamaModelCatalog::Operations operations;
                operations.interfaceLanguage = &english;
                OllamaModelCatalog catalog(std::move(operations));
            },
            "lack a clock" },
        { "catalog without a language",
            [] {
                OllamaModelCatalog::Operations operations;
                operations.clock = &Clock::system();
                OllamaModelCatalog catalog(std::move(operations));
            },
            "lack interfaceLanguage" },
        { "residency relief without a clock",
            [] { StructureModelResidencyRelief relief(StructureModelResidencyRelief::Operations {}); },
            "lack a clock" },
        { "structure step without a clock",
            [] {
                ShortDictationStructureStep::Operations operations = stepOperations();
                operations.clock = nullptr;
                ShortDictationStructureStep step(std::move(operations));
            },
            "lack a clock" },
        { "warm-up with a lane but no language",
            [] {
                LocalHeavyTaskScheduler scheduler(Clock::system());
                LocalStructureInferenceCoordinator lane(scheduler, Clock::system(), &english);
                StructureWarmup::Services services;
                services.coordinator = &lane;
                StructureWarmup::install(services);
            },
            "lack interfaceLanguage" },
        { "daemon wake without a clock",
            [] {
                OllamaBootstrap::WakeOperations operations;
                operations.interfaceLanguage = &english;
                (void)QCoro::waitFor(
                    OllamaBootstrap::ensureInstalledDaemonReadyIfPossible(std::nullopt, operations));
            },
            "lack a clock or interfaceLanguage" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.build(), c.message);
    }
}

} // namespace velmora
