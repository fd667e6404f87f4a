/*
 * Checks that services refuse to be built without the operations they depend on. What the type
 * system can enforce is asserted at compile time, so a default constructor added by mistake stops
 * the build. A missing clock, session or provider factory shows only at run time, so those cases
 * run as death tests: each builds an incomplete object in a child process and matches the message
 * it dies with.
 */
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
#include <type_traits>

namespace velmora {
namespace {

// A plain function, so that its address can serve as the interface language in each set of
// operations below.
AppLanguage english()
{
    return AppLanguage::en;
}

// Every other operation of the step, so that only the one left out is missing.
ShortDictationStructureStep::Operations stepOperations()
{
    ShortDictationStructureStep::Operations operations { .interfaceLanguage = &english };
    operations.clock = &Clock::system();
    return operations;
}

} // namespace

// None of them can be made without its interface language.
static_assert(!std::is_default_constructible_v<StructurePipeline::Dependencies>);
// Without a default constructor, leaving out the interface language is a compile error and not a
// null callback found later.
static_assert(!std::is_default_constructible_v<OllamaModelCatalog::Operations>);
static_assert(!std::is_default_constructible_v<StructureWarmup::Services>);
// The coordinator takes its language as a constructor argument, so the assertion is that a literal
// nullptr does not fit there.
static_assert(!std::is_constructible_v<LocalStructureInferenceCoordinator, LocalHeavyTaskScheduler&, Clock&,
              std::nullptr_t>);

// A service built without its clock stops at once, naming what it lacks,
// instead of falling back to the process's own.
TEST(LanguageModelDependencies, AMissingClockStopsTheConstruction)
{
    // In this style the child process starts the test binary afresh instead of carrying on from a
    // fork, which matters once the parent may have other threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The message is a pattern searched for in the child's error output, so a fragment is enough.
    // A death for another reason fails the case.
    const struct {
        const char* name;
        std::function<void()> build;
        const char* message;
    } cases[] = {
        { "pipeline without a clock",
            [] {
                StructurePipeline::Dependencies dependencies { .interfaceLanguage = &english };
                StructurePipeline pipeline(std::move(dependencies));
            },
            "lack a clock" },
        { "pipeline without a session or a provider factory",
            [] {
                StructurePipeline::Dependencies dependencies { .interfaceLanguage = &english };
                // The clock is supplied here so that construction gets past the clock check and
                // stops at the next one.
                dependencies.clock = &Clock::system();
                StructurePipeline pipeline(std::move(dependencies));
            },
            "lack a session or a provider factory" },
        { "catalog without a clock",
            [] {
                OllamaModelCatalog::Operations operations { .interfaceLanguage = &english };
                OllamaModelCatalog catalog(std::move(operations));
            },
            "lack a clock" },
        { "residency relief without a clock",
            [] { StructureModelResidencyRelief relief(StructureModelResidencyRelief::Operations {}); },
            "lack a clock" },
        { "structure step without a clock",
            [] {
                ShortDictationStructureStep::Operations operations = stepOperations();
                // Starts from the filled operations and takes the clock away again, so nothing
                // else that helper sets can be the cause.
                operations.clock = nullptr;
                ShortDictationStructureStep step(std::move(operations));
            },
            "lack a clock" },
        { "daemon wake without a clock",
            [] {
                // The wake is a function and not an object, so its check is reached by calling it
                // and waiting for the task.
                OllamaBootstrap::WakeOperations operations { .interfaceLanguage = &english };
                (void)QCoro::waitFor(
                    OllamaBootstrap::ensureInstalledDaemonReadyIfPossible(std::nullopt, operations));
            },
            "the wake operations lack a clock" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.build(), c.message);
    }
}

} // namespace velmora
