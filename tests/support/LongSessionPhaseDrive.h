#pragma once

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include <gtest/gtest.h>

namespace velmora {

// Places the one phase no road's step leads to, for the cases that show how
// the screen reads it; the session model lets this alone write its phase.
struct LongSessionPhaseTestProbe {
    static void placeUnreachablePhase(LongSessionSessionModel& model, LongSessionPhase phase)
    {
        ASSERT_EQ(phase, LongSessionPhase::cancelled) << "a phase a step leads to is reached by that step";
        model.setPhase(phase);
    }
};

namespace test {

// Brings the session on screen to `target` the way the roads do: through the
// first step of the phase table that leads there from the phase it shows, so
// every notifier fires as that step makes it fire (a step to the phase shown
// counts too). A test that names the phase in a variable drives it with this;
// one that knows what happened names the step itself (advancePhase).
inline void drivePhase(LongSessionSessionModel& model, LongSessionPhase target)
{
    if (target == LongSessionPhase::cancelled) {
        LongSessionPhaseTestProbe::placeUnreachablePhase(model, target);
        return;
    }
    for (const LongSessionPhaseTransition& row : longSessionPhaseTransitions()) {
        if (row.to == target && row.from.contains(model.phase())) {
            ASSERT_TRUE(model.advancePhase(row.event));
            return;
        }
    }
    ADD_FAILURE() << "no step of the phase table leads from " << toString(model.phase()).toStdString()
                  << " to " << toString(target).toStdString();
}

} // namespace test
} // namespace velmora
