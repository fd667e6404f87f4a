// Compiled as if it belonged to a long-session road: only the session binding
// writes the capture status, the shown time and the open record, so a road's
// own write of the model must not compile (session_status_read.cpp, which
// compiles, differs by this write).
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

int sessionStatusProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionSessionBinding& binding)
{
    binding.errorCleared();
    binding.elapsedMeasured(0);
    binding.deletionEnded();
    model.setErrorMessage(std::nullopt);
    return (model.errorMessage() ? 1 : 0) + static_cast<int>(model.elapsedSeconds())
        + (model.isDeletingSession() ? 1 : 0);
}
