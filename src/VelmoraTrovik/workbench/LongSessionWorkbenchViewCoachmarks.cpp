/*
 * Gathers the view's current state into one plain value from which the coachmarks are decided. The
 * inputs are taken once at the top, so the values drawn from them describe the same moment, and
 * nothing in the view is changed.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

namespace velmora {

LongSessionCoachmarks::Screen LongSessionWorkbenchView::coachmarkScreen() const
{
    namespace P = LongSessionWorkbenchPredicates;
    const LongSessionWorkbenchInputs in = inputs();
    const LongSessionWorkbenchState::Fields& f = m_state->fields();
    LongSessionCoachmarks::Screen screen;
    screen.hasFinishedInitialHistoryLoad = in.hasFinishedInitialHistoryLoad;
    screen.isLoadingHistory = in.isLoadingHistory;
    screen.page = in.page;
    screen.isLiveCaptureActive = m_dependencies.screen && m_dependencies.screen->isLiveCaptureActive();
    // A settings view already on show counts as a request, as does a pending one from the optional
    // callback; with neither, this is false.
    screen.hasSettingsOverlayRequest = m_settingsView
        || (m_dependencies.settingsOverlayRequest && m_dependencies.settingsOverlayRequest().has_value());
    screen.isUsageGuidePresented = P::isUsageGuidePresented(f, in);
    screen.isMinimalLongSession = P::isMinimalLongSession(in);
    screen.phase = in.phase;
    screen.isResultReady = LongSessionCoachmarks::isResultReady(in.phase, P::currentRawForActions(f, in),
        in.structurePhase, m_dependencies.screen && m_dependencies.screen->structureBlockedByLiveSession());
    return screen;
}

} // namespace velmora
