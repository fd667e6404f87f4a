#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchTurn.h"

#include <QObject>

#include <optional>

namespace velmora {

class LongSessionViewModel;
class LongSessionWorkbenchState;

// The processing pill of the open record: armed when an insight run is seen
// in flight or the AI draft running, it shows how the run ended (a success
// dismissed after 2.5 seconds on the clock, a failure until the next run).
// It follows the screen's insights and AI-draft groups; it keeps its state
// in the window's pill fields. Acts only between start() and stop(), never
// for the values it started with. Main thread only; what it is given
// outlives it.
class LongSessionWorkbenchPill final : public QObject {
    Q_OBJECT

public:
    LongSessionWorkbenchPill(const LongSessionViewModel& screen, LongSessionWorkbenchState& state, Clock& clock,
        QObject* parent = nullptr);
    ~LongSessionWorkbenchPill() override;

    void start();
    void stop();
    // Drops the outcome shown and its pending dismissal.
    void clearProcessingOutcome();

private:
    struct Snapshot {
        LongSessionInsightPhase insightPhase = LongSessionInsightPhase::idle;
        bool insightGenerationInFlight = false;
        StructureUIPhase structurePhase = StructureUIPhase::idle;
    };

    Snapshot read() const;
    void evaluate();
    void settleInsightPill();
    void settleStructurePill();
    void presentProcessingOutcome(int outcome);

    const LongSessionViewModel& m_screen;
    LongSessionWorkbenchState& m_state;
    Clock& m_clock;
    LongSessionWorkbenchTurn m_turn;
    bool m_started = false;
    Snapshot m_last;
    std::optional<Clock::CallId> m_pillDismissal;
};

} // namespace velmora
