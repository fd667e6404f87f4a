/*
 * Keeps the coachmarks in step with the workbench. Signals schedule evaluate(), which compares a
 * snapshot of phase, page, layout, settings overlay, history loading and usage guide with the last
 * one, and adjusts the tour for each difference. Clearing and reconciling happen at once, while
 * presenting is queued on the event loop, so it runs after evaluate() has returned and sees the
 * settled screen. The coachmarks object and the callbacks are optional, and without them the
 * matching steps are skipped.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchTour.h"

#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchWindowMode.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

namespace velmora {

LongSessionWorkbenchTour::LongSessionWorkbenchTour(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_turn(this, [this] { evaluate(); })
{
    const auto schedule = [this] { m_turn.schedule(); };
    connect(&m_env.screen, &LongSessionViewModel::statusChanged, this, schedule);
    connect(&m_env.screen, &LongSessionViewModel::historyChanged, this, schedule);
    // The overlay request and the guide flag are read through callbacks with no signal connected
    // here, so a change in them is noticed only when one of these signals brings an evaluation.
    connect(&m_env.state, &LongSessionWorkbenchState::changed, this, schedule);
    connect(&m_env.navigation, &WorkbenchNavigation::pageChanged, this, schedule);
    connect(&m_env.settings, &AppSettings::settingsChanged, this, schedule);
}

void LongSessionWorkbenchTour::start()
{
    m_started = true;
    m_last = read();
    // The screen already showing gets its coachmarks too, although evaluate() sees no change in
    // it.
    presentCoachmarksLater(false);
}

void LongSessionWorkbenchTour::stop()
{
    m_started = false;
}

LongSessionWorkbenchTour::Snapshot LongSessionWorkbenchTour::read() const
{
    const LongSessionViewModel& s = m_env.screen;
    Snapshot now;
    now.phase = s.phase();
    now.page = m_env.navigation.page();
    now.displayMode = LongSessionWorkbenchWindowMode::storedDisplayMode(m_env.settings);
    // A missing callback counts as no overlay requested.
    now.settingsOverlayRequested = m_env.settingsOverlayRequested && m_env.settingsOverlayRequested();
    // Until the first load has finished the history counts as loading.
    now.isLoadingHistory = !s.history().historyBrowsing().hasFinishedInitialHistoryLoad
        || s.history().historyBrowsing().isLoadingHistory;
    now.usageGuidePresented = m_env.coachmarkScreen && m_env.coachmarkScreen().isUsageGuidePresented;
    return now;
}

void LongSessionWorkbenchTour::refreshUsageGuide()
{
    if (m_env.coachmarks && !m_env.executablePath.isEmpty())
        m_env.coachmarks->refreshUsageGuideForCurrentInstallation(m_env.executablePath);
}

void LongSessionWorkbenchTour::presentCoachmarksLater(bool afterGuideFirst)
{
    if (!m_env.coachmarks || !m_env.coachmarkScreen)
        return;
    // The tour may be destroyed before the queued call runs, so it is held weakly. Passing this
    // object as context drops the call if this object goes first.
    QPointer<LongSessionCoachmarks> tour(m_env.coachmarks);
    QMetaObject::invokeMethod(
        this,
        [this, tour, afterGuideFirst] {
            // Checked again because stop() may have come between queuing and running.
            if (!tour || !m_started)
                return;
            // The screen is asked for anew for each call, so the second sees what the first
            // changed.
            if (afterGuideFirst)
                tour->presentHomeCoachmarksAfterGuideIfReady(m_env.coachmarkScreen());
            tour->presentCoachmarksForCurrentScreen(m_env.coachmarkScreen());
        },
        Qt::QueuedConnection);
}

void LongSessionWorkbenchTour::presentHomeCoachmarksAfterGuideLater()
{
    if (!m_env.coachmarks || !m_env.coachmarkScreen)
        return;
    QPointer<LongSessionCoachmarks> tour(m_env.coachmarks);
    QMetaObject::invokeMethod(
        this,
        [this, tour] {
            if (tour && m_started)
                tour->presentHomeCoachmarksAfterGuideIfReady(m_env.coachmarkScreen());
        },
        Qt::QueuedConnection);
}

void LongSessionWorkbenchTour::evaluate()
{
    if (!m_started)
        return;
    const Snapshot before = m_last;
    const Snapshot now = read();
    // Stored even when there is no tour, so old differences do not pile up.
    m_last = now;
    LongSessionCoachmarks* tour = m_env.coachmarks;
    if (!tour)
        return;
    const auto active = [tour] { return tour->activeCoachmark(); };
    if (now.settingsOverlayRequested != before.settingsOverlayRequested) {
        if (now.settingsOverlayRequested) {
            // The card goes; the signature stays, so the same screen does not
            // present again while the settings show.
            tour->setActiveCoachmark(std::nullopt, tour->lastCoachmarkPresentationSignature());
        } else {
            // Keeps the active card but drops the signature, so the screen behind the settings can
            // present again.
            tour->setActiveCoachmark(active(), std::nullopt);
            presentCoachmarksLater(false);
        }
    }
    if (now.displayMode != before.displayMode) {
        if (now.displayMode == LongSessionDisplayMode::standard)
            presentCoachmarksLater(false);
        else
            tour->reconcileWithMinimalLayout();
    }
    if (now.page != before.page) {
        if (now.page != WorkbenchPage::workspace)
            tour->setStartingRecordingForCoachmarks(false);
        // Unlike the overlay case, the signature goes as well, so the new page is not held back by
        // what the last one presented.
        tour->setActiveCoachmark(std::nullopt, std::nullopt);
        presentCoachmarksLater(true);
    }
    // Only the end of loading counts; the start of a reload presents nothing.
    if (now.isLoadingHistory != before.isLoadingHistory && !now.isLoadingHistory)
        presentCoachmarksLater(true);
    if (now.usageGuidePresented != before.usageGuidePresented && !now.usageGuidePresented)
        presentHomeCoachmarksAfterGuideLater();
    // The tour is reconciled with the new phase before presenting is queued. If the page changed
    // in the same run, two calls are queued and run in order, the one that tries the home
    // coachmarks first.
    if (now.phase != before.phase) {
        tour->reconcileCoachmarks(now.phase);
        presentCoachmarksLater(false);
    }
    // What the tour changed is not a change to act on again.
    m_last = read();
}

} // namespace velmora
