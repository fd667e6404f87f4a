#include "VelmoraTrovik/workbench/LongSessionWorkbenchHandOffs.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"

namespace velmora {

namespace {

using Boundary = LongRecordSubmitter::Boundary;

bool isLive(LongSessionPhase phase)
{
    return phase == LongSessionPhase::recording || phase == LongSessionPhase::paused
        || phase == LongSessionPhase::draining;
}

bool isFinished(LongSessionPhase phase)
{
    return phase == LongSessionPhase::completed || phase == LongSessionPhase::incomplete
        || phase == LongSessionPhase::failed || phase == LongSessionPhase::cancelled;
}

bool hasCompletedDraft(StructureUIPhase phase)
{
    return phase == StructureUIPhase::completed || phase == StructureUIPhase::partial;
}

bool hasCompletedInsights(LongSessionInsightPhase phase, bool inFlight)
{
    return !inFlight && phase == LongSessionInsightPhase::completed;
}

} // namespace

LongSessionWorkbenchHandOffs::LongSessionWorkbenchHandOffs(
    const LongSessionViewModel& screen, LongSessionWorkbenchDrafts& drafts, QObject* parent)
    : QObject(parent), m_screen(screen), m_drafts(drafts)
{
    // The groups of the bound session and its phase, of the insights and of
    // the AI draft. Connected after the window's handlers of the same
    // groups, so that a turn is handed over once the drafts have loaded it.
    const LongSessionViewModel* s = &m_screen;
    const auto schedule = [this] { m_turn.schedule(); };
    connect(s, &LongSessionViewModel::statusChanged, this, schedule);
    connect(s, &LongSessionViewModel::insightsChanged, this, schedule);
    connect(s, &LongSessionViewModel::structureChanged, this, schedule);
}

void LongSessionWorkbenchHandOffs::start()
{
    if (m_started)
        return;
    m_started = true;
    m_last = read();
    m_sourceLive = isLive(m_last.phase);
}

void LongSessionWorkbenchHandOffs::stop()
{
    m_started = false;
}

LongSessionWorkbenchHandOffs::Snapshot LongSessionWorkbenchHandOffs::read() const
{
    Snapshot now;
    now.activeSessionDirectory = m_screen.activeSessionDirectory();
    now.phase = m_screen.phase();
    now.insightPhase = m_screen.insightPhase();
    now.insightGenerationInFlight = m_screen.insightGenerationInFlight();
    now.structurePhase = m_screen.structurePhase();
    return now;
}

void LongSessionWorkbenchHandOffs::evaluate()
{
    if (!m_started)
        return;
    const Snapshot before = m_last;
    const Snapshot now = read();
    m_last = now;
    // Another record bound (opened, started, cleared) shows what its store
    // holds: nothing of it changed. A finished one that has no record yet
    // (its own hand-off failed, or it was never made) is handed over now.
    if (now.activeSessionDirectory != before.activeSessionDirectory) {
        m_sourceLive = isLive(now.phase);
        if (now.activeSessionDirectory && isFinished(now.phase)
            && m_drafts.loadedWithoutRecord(*now.activeSessionDirectory))
            m_drafts.archiveCurrentSessionIfReady(Boundary::sourceFinalized);
        return;
    }
    bool sourceFinalized = false;
    if (isLive(now.phase)) {
        m_sourceLive = true;
    } else if (m_sourceLive && isFinished(now.phase)) {
        m_sourceLive = false;
        sourceFinalized = true;
    }
    const bool insightsCompleted = hasCompletedInsights(now.insightPhase, now.insightGenerationInFlight)
        && !hasCompletedInsights(before.insightPhase, before.insightGenerationInFlight);
    const bool draftCompleted = now.structurePhase != before.structurePhase && hasCompletedDraft(now.structurePhase);
    if (sourceFinalized)
        m_drafts.archiveCurrentSessionIfReady(Boundary::sourceFinalized);
    else if (insightsCompleted || draftCompleted)
        m_drafts.archiveCurrentSessionIfReady(Boundary::derivedCompleted);
}

} // namespace velmora
