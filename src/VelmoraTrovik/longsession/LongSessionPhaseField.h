#pragma once

namespace velmora {

enum class LongSessionPhase;
enum class LongSessionPhaseEvent;

// The phase of the session on screen, as the model holds it, and how many
// times it was assigned. Its value is written by its own two members alone,
// and they are the phase table's (longsession/LongSessionPhaseTransitions.cpp):
// one takes a step the table holds, the other places the one phase no step
// leads to. The value is private and the field is neither copied nor
// assigned, so the code that holds the field (the model's own functions)
// reads it and asks for a step, and cannot write the phase past the table.
class LongSessionPhaseField {
public:
    // Idle, never assigned.
    LongSessionPhaseField();
    LongSessionPhaseField(const LongSessionPhaseField&) = delete;
    LongSessionPhaseField& operator=(const LongSessionPhaseField&) = delete;

    // A copy: a reference would let a cast write through it.
    LongSessionPhase value() const { return m_value; }
    // Every assignment counts, also one of the phase it was.
    int assignmentCount() const { return m_assignmentCount; }

    // Moves on as the table says `event` does; false, logged, with the
    // phase as it was, when the table refuses `event` in the phase held.
    [[nodiscard]] bool advance(LongSessionPhaseEvent event);
    // Places `phase` when no step of the table leads to it (cancelled); any
    // other is refused and logged, false, with the phase as it was.
    [[nodiscard]] bool placeUnreachable(LongSessionPhase phase);

private:
    LongSessionPhase m_value;
    int m_assignmentCount = 0;
};

} // namespace velmora
