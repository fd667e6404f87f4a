// Compiled as if it belonged to the session model, whose functions hold the
// phase field: the field replaced whole by one in another phase, here a new
// one in idle, must not compile (phase_field_allowed.cpp, which compiles,
// moves it on through the table).
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseField.h"

int phaseFieldProbe(velmora::LongSessionPhaseField& phase)
{
    phase = velmora::LongSessionPhaseField();
    return phase.value() == velmora::LongSessionPhase::idle ? 1 : 0;
}
