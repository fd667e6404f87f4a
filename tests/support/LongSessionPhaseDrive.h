#pragma once

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "support/LongSessionOwnersFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace velmora {

namespace test {

// Brings the session on screen to `target` the way the roads do: through the
// steps of the phase table, each from the phase the one before left, so every
// notifier fires as those steps make it fire. A step that leads to `target`
// from the phase shown is taken at once (a step to the phase shown counts
// too); otherwise the fewest steps that lead there. A test that names the
// phase in a variable, or only needs the screen in a phase, drives it with
// this; one that knows what happened names the step itself (advancePhase).
inline void drivePhase(LongSessionSessionModel& model, LongSessionPhase target)
{
    // The one phase no step leads to is placed, for the cases that show how
    // the screen reads it.
    if (target == LongSessionPhase::cancelled) {
        LongSessionOwnersTestFixture::placeUnreachablePhase(model, target);
        return;
    }
    constexpr int kPhaseCount = int(LongSessionPhase::cancelled) + 1;
    // The step that first reached each phase, walking back from the phase shown.
    std::array<std::optional<LongSessionPhaseEvent>, kPhaseCount> reachedBy;
    std::array<LongSessionPhase, kPhaseCount> reachedFrom {};
    std::vector<LongSessionPhase> frontier { model.phase() };
    std::array<bool, kPhaseCount> seen {};
    seen[int(model.phase())] = true;
    bool found = false;
    for (std::size_t next = 0; next < frontier.size() && !found; ++next) {
        const LongSessionPhase from = frontier[next];
        for (const LongSessionPhaseTransition& row : longSessionPhaseTransitions()) {
            if (!row.from.contains(from))
                continue;
            if (row.to == target) {
                reachedBy[int(target)] = row.event;
                reachedFrom[int(target)] = from;
                found = true;
                break;
            }
            if (!seen[int(row.to)]) {
                seen[int(row.to)] = true;
                reachedBy[int(row.to)] = row.event;
                reachedFrom[int(row.to)] = from;
                frontier.push_back(row.to);
            }
        }
    }
    if (!found) {
        ADD_FAILURE() << "no steps of the phase table lead from " << toString(model.phase()).toStdString()
                      << " to " << toString(target).toStdString();
        return;
    }
    std::vector<LongSessionPhaseEvent> steps;
    for (LongSessionPhase at = target;;) {
        steps.insert(steps.begin(), *reachedBy[int(at)]);
        at = reachedFrom[int(at)];
        if (at == model.phase())
            break;
    }
    for (const LongSessionPhaseEvent step : steps) {
        ASSERT_TRUE(model.advancePhase(step));
    }
}

} // namespace test
} // namespace velmora
