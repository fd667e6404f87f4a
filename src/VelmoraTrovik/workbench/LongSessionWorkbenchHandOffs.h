#pragma once

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchTurn.h"

#include <QObject>
#include <QString>

#include <optional>

namespace velmora {

class LongSessionViewModel;
class LongSessionWorkbenchDrafts;

// The open record's automatic hand-offs to the submitter: once when its
// source becomes final (a recording, an import or a continuation on screen
// ends), and once when a derived result of it completes (the insights, the
// AI draft). What changed decides, before anything is read: binding another
// record, or showing the same one again, is no change of its source or of
// what was derived from it, and hands nothing over. Changes seen in one
// turn make one hand-off. Leaving the record is the drafts' own hand-off
// (LongSessionWorkbenchDrafts::leave).
//
// It acts only between start() and stop(), never for the values it started
// with. Main thread only; the screen and the drafts outlive it.
class LongSessionWorkbenchHandOffs final : public QObject {
    Q_OBJECT

public:
    LongSessionWorkbenchHandOffs(
        const LongSessionViewModel& screen, LongSessionWorkbenchDrafts& drafts, QObject* parent = nullptr);

    // Takes the values as they stand; later changes are acted on.
    void start();
    void stop();

private:
    struct Snapshot {
        std::optional<QString> activeSessionDirectory;
        LongSessionPhase phase = LongSessionPhase::idle;
        LongSessionInsightPhase insightPhase = LongSessionInsightPhase::idle;
        bool insightGenerationInFlight = false;
        StructureUIPhase structurePhase = StructureUIPhase::idle;
    };

    Snapshot read() const;
    void evaluate();

    const LongSessionViewModel& m_screen;
    LongSessionWorkbenchDrafts& m_drafts;
    LongSessionWorkbenchTurn m_turn { this, [this] { evaluate(); } };
    bool m_started = false;
    Snapshot m_last;
    // The bound session was seen live since it was bound: its next finished
    // phase is its source becoming final.
    bool m_sourceLive = false;
};

} // namespace velmora
