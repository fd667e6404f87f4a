/*
 * Returns a callable that samples the processors and the memory afresh on each call and keeps
 * nothing in between.
 */
#include "VelmoraTrovik/app/WhisperMachineProbe.h"

#include "VelmoraPlatform/process/ProcessorShare.h"
#include "VelmoraTrovik/llm/MemoryBudgetProbe.h"

namespace velmora {

WhisperPersistentSession::MachineProbe whisperMachineProbe()
{
    return [] {
        const ProcessorShare::Sample sample = ProcessorShare::sample(WhisperPersistentSession::kMachineSampleWindow);
        WhisperMachineState state { sample.allowedProcessors, sample.freeProcessors(), std::nullopt };
        // Without memory figures the field stays empty rather than zero; 16 GiB in total with 10
        // in use gives 6.
        if (const std::optional<SystemMemoryFigures> memory = MemoryBudgetProbe().systemMemory())
            state.availableMemoryBytes = memory->totalBytes - memory->inUseBytes;
        return state;
    };
}

} // namespace velmora
