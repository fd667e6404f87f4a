// Compiled as if it belonged to the session model, whose functions hold the
// phase field: a write of the phase's value past the table's steps, here
// through an alias of the field, must not compile (phase_field_allowed.cpp,
// which compiles, moves it on through the table).
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseField.h"

int phaseFieldProbe(velmora::LongSessionPhaseField& phase)
{
    auto& alias = phase;
    alias.m_value = velmora::LongSessionPhase::failed;
    return phase.value() == velmora::LongSessionPhase::failed ? 1 : 0;
}
