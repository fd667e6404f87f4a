/*
 * Moves the first-use tour along as the window's state changes, and does nothing when there is no
 * tour. handleCoachmarkChanges() compares two snapshots and clears or adjusts the current card at
 * once. Presenting goes through the two "Later" methods, which queue it on the event loop, so the
 * screen is read only after the change has been handled.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchLifecycle.h"

#include <QPointer>

namespace velmora {

void LongSessionWorkbenchLifecycle::refreshUsageGuide()
{
    if (m_env.coachmarks && !m_env.executablePath.isEmpty())
        m_env.coachmarks->refreshUsageGuideForCurrentInstallation(m_env.executablePath);
}

void LongSessionWorkbenchLifecycle::presentCoachmarksLater(bool afterGuideFirst)
{
    if (!m_env.coachmarks || !m_env.coachmarkScreen)
        return;
    // The lifecycle is the call's context, so its destruction drops the call; the tour can go
    // separately, hence the weak pointer.
    QPointer<LongSessionCoachmarks> tour(m_env.coachmarks);
    QMetaObject::invokeMethod(
        this,
        [this, tour, afterGuideFirst] {
            // Checked when the call runs, since the window may have been hidden after it was
            // queued.
            if (!tour || !m_shown)
                return;
            if (afterGuideFirst)
                tour->presentHomeCoachmarksAfterGuideIfReady(m_env.coachmarkScreen());
            tour->presentCoachmarksForCurrentScreen(m_env.coachmarkScreen());
        },
        Qt::QueuedConnection);
}

void LongSessionWorkbenchLifecycle::presentHomeCoachmarksAfterGuideLater()
{
    if (!m_env.coachmarks || !m_env.coachmarkScreen)
        return;
    QPointer<LongSessionCoachmarks> tour(m_env.coachmarks);
    QMetaObject::invokeMethod(
        this,
        [this, tour] {
            if (tour && m_shown)
                tour->presentHomeCoachmarksAfterGuideIfReady(m_env.coachmarkScreen());
        },
        Qt::QueuedConnection);
}

// The checks are independent: if page and phase change together, two presentations are queued, and
// the page's runs first.
void LongSessionWorkbenchLifecycle::handleCoachmarkChanges(const Snapshot& before, const Snapshot& now)
{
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
            // The card stays but its signature is forgotten, so the screen that was up before the
            // settings can present again.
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
        tour->setActiveCoachmark(std::nullopt, std::nullopt);
        presentCoachmarksLater(true);
    }
    // Only the end of loading counts; a change from false to true presents nothing.
    if (now.isLoadingHistory != before.isLoadingHistory && !now.isLoadingHistory)
        presentCoachmarksLater(true);
    if (now.usageGuidePresented != before.usageGuidePresented && !now.usageGuidePresented)
        presentHomeCoachmarksAfterGuideLater();
    if (now.phase != before.phase) {
        tour->reconcileCoachmarks(now.phase);
        presentCoachmarksLater(false);
    }
}

} // namespace velmora
