// Compiled as if it belonged to a long-session road: a road reads the
// capture status, the shown time and the open record from the session model
// and changes them through the session binding, so this must compile
// (session_status_write.cpp differs from it by one write of the model).
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

int sessionStatusProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionSessionBinding& binding)
{
    binding.errorCleared();
    binding.elapsedMeasured(0);
    binding.deletionEnded();
    return (model.errorMessage() ? 1 : 0) + static_cast<int>(model.elapsedSeconds())
        + (model.isDeletingSession() ? 1 : 0);
}
