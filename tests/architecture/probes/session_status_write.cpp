// Compiled as if it belonged to a long-session road: only the session binding
// writes the capture status, the shown time and the open record, and a road
// reads them through the model's const getters, so a road that writes the
// error it reads must not compile (session_status_read.cpp, which compiles,
// differs by this write).
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

int sessionStatusProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionSessionBinding& binding)
{
    binding.errorCleared();
    binding.elapsedMeasured(0);
    binding.deletionEnded();
    model.errorMessageValue().reset();
    return (model.errorMessage() ? 1 : 0) + static_cast<int>(model.elapsedSeconds())
        + (model.isDeletingSession() ? 1 : 0);
}
