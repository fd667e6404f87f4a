// Compiled as if it belonged to the session model: the model's own functions
// hold the phase field, read it and move it on through the phase table, so
// this must compile (phase_field_write.cpp and phase_field_replaced.cpp each
// differ by one write made past the table).
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseField.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"

int phaseFieldProbe(velmora::LongSessionPhaseField& phase)
{
    const bool moved = phase.advance(velmora::LongSessionPhaseEvent::liveSessionStarted);
    const bool placed = phase.placeUnreachable(velmora::LongSessionPhase::cancelled);
    auto& alias = phase;
    return (alias.value() == velmora::LongSessionPhase::cancelled ? 1 : 0) + (moved ? 2 : 0) + (placed ? 4 : 0)
        + alias.assignmentCount();
}
