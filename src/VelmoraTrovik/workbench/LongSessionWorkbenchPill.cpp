/*
 * Follows insight and structure runs and turns their end into an outcome in the shared window
 * state. A change signal schedules evaluate(), which compares snapshots and passes each changed
 * group to its settle method. A settle method arms its flag while a run is going and, once the run
 * ends, disarms it and presents the outcome. Both kinds of run share one outcome field and one
 * dismissal timer, so whichever writes last replaces the other.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchPill.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <utility>

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;
using Outcome = LongSessionWorkbenchState::ProcessingPillOutcome;

constexpr auto kPillDismissal = std::chrono::milliseconds(2500);

} // namespace

LongSessionWorkbenchPill::LongSessionWorkbenchPill(
    const LongSessionViewModel& screen, LongSessionWorkbenchState& state, Clock& clock, QObject* parent)
    : QObject(parent), m_screen(screen), m_state(state), m_clock(clock), m_turn(this, [this] { evaluate(); })
{
    const auto schedule = [this] { m_turn.schedule(); };
    connect(&m_screen, &LongSessionViewModel::insightsChanged, this, schedule);
    connect(&m_screen, &LongSessionViewModel::structureChanged, this, schedule);
}

LongSessionWorkbenchPill::~LongSessionWorkbenchPill()
{
    // The pending callback captures this object, so it is withdrawn before the object goes.
    if (m_pillDismissal)
        m_clock.cancel(*m_pillDismissal);
}

void LongSessionWorkbenchPill::start()
{
    m_started = true;
    m_last = read();
}

void LongSessionWorkbenchPill::stop()
{
    // Gates evaluate() only: a dismissal already scheduled stays pending and can still clear the
    // outcome.
    m_started = false;
}

LongSessionWorkbenchPill::Snapshot LongSessionWorkbenchPill::read() const
{
    return Snapshot { m_screen.insightPhase(), m_screen.insightGenerationInFlight(), m_screen.structurePhase() };
}

void LongSessionWorkbenchPill::evaluate()
{
    if (!m_started)
        return;
    const Snapshot before = m_last;
    const Snapshot now = read();
    m_last = now;
    // Either value can move alone, and settleInsightPill() needs to look again after each move.
    if (now.insightGenerationInFlight != before.insightGenerationInFlight
        || now.insightPhase != before.insightPhase)
        settleInsightPill();
    if (now.structurePhase != before.structurePhase)
        settleStructurePill();
}

void LongSessionWorkbenchPill::settleInsightPill()
{
    const Fields& f = m_state.fields();
    if (m_screen.insightGenerationInFlight()) {
        // A new run takes the pill over. Left pending, the timer of an earlier success could clear
        // the outcome of this run too early. The exchange empties the id, so it is not cancelled
        // twice.
        if (m_pillDismissal)
            m_clock.cancel(*std::exchange(m_pillDismissal, std::nullopt));
        m_state.update([](Fields& fields) {
            fields.insightPillArmed = true;
            fields.processingPillOutcome.reset();
        });
        return;
    }
    // Without an armed run, a finished phase shows nothing, for example when the screen switches
    // to a record whose insights are already completed.
    if (!f.insightPillArmed)
        return;
    const LongSessionInsightPhase phase = m_screen.insightPhase();
    // The pill stays armed here. If the in-flight flag drops first and the phase reaches completed
    // later, the first evaluation stops at this line and the second presents insightDone.
    if (phase != LongSessionInsightPhase::completed && phase != LongSessionInsightPhase::failed)
        return;
    m_state.update([](Fields& fields) { fields.insightPillArmed = false; });
    presentProcessingOutcome(
        int(phase == LongSessionInsightPhase::completed ? Outcome::insightDone : Outcome::insightFailed));
}

void LongSessionWorkbenchPill::settleStructurePill()
{
    const StructureUIPhase phase = m_screen.structurePhase();
    if (phase == StructureUIPhase::running) {
        if (m_pillDismissal)
            m_clock.cancel(*std::exchange(m_pillDismissal, std::nullopt));
        m_state.update([](Fields& fields) {
            fields.structurePillArmed = true;
            fields.processingPillOutcome.reset();
        });
        return;
    }
    if (!m_state.fields().structurePillArmed)
        return;
    // Unlike the insight pill, this one disarms on whatever phase follows running: going from
    // running to idle ends the run with no outcome shown.
    m_state.update([](Fields& fields) { fields.structurePillArmed = false; });
    if (phase == StructureUIPhase::completed)
        presentProcessingOutcome(int(Outcome::structureDone));
    else if (phase == StructureUIPhase::failed)
        presentProcessingOutcome(int(Outcome::structureFailed));
}

void LongSessionWorkbenchPill::clearProcessingOutcome()
{
    if (m_pillDismissal)
        m_clock.cancel(*std::exchange(m_pillDismissal, std::nullopt));
    m_state.update([](Fields& f) { f.processingPillOutcome.reset(); });
}

// The outcome travels as an int because the header only forward-declares the state class that
// holds the enum.
void LongSessionWorkbenchPill::presentProcessingOutcome(int raw)
{
    const auto outcome = Outcome(raw);
    if (m_pillDismissal)
        m_clock.cancel(*std::exchange(m_pillDismissal, std::nullopt));
    m_state.update([outcome](Fields& f) { f.processingPillOutcome = outcome; });
    if (outcome != Outcome::insightDone && outcome != Outcome::structureDone)
        return;
    m_pillDismissal = m_clock.callAfter(kPillDismissal, this, [this] {
        // The id is spent once the call has fired; emptying it keeps later code from cancelling a
        // finished call.
        m_pillDismissal.reset();
        m_state.update([](Fields& f) { f.processingPillOutcome.reset(); });
    });
}

} // namespace velmora
