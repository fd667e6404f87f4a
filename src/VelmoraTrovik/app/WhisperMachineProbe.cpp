#include "VelmoraTrovik/app/WhisperMachineProbe.h"

#include "VelmoraPlatform/process/ProcessorShare.h"

namespace velmora {

WhisperPersistentSession::MachineProbe whisperMachineProbe()
{
    return [] {
        const ProcessorShare::Sample sample = ProcessorShare::sample(WhisperPersistentSession::kMachineSampleWindow);
        return WhisperMachineState { sample.allowedProcessors, sample.freeProcessors() };
    };
}

} // namespace velmora
