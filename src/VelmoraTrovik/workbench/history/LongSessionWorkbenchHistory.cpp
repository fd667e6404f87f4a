#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchContinuation.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerOverlay.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryPage.h"
#include "VelmoraTrovik/workbench/history/LongSessionMoveToFolderDialog.h"

#include <QVBoxLayout>

// The history page of the workbench and what its lists share: the open
// record's save before leaving, the anchor, continuing and the move dialog.

namespace velmora {

void LongSessionWorkbenchView::installHistory(const HomeDependencies& home)
{
    Clock* clock = m_dependencies.clock ? m_dependencies.clock : home.clock;
    m_historyEnvironment = std::make_unique<LongSessionHistoryEnvironment>(LongSessionHistoryEnvironment {
        *m_dependencies.settings, *m_state, *home.screen, home.commands, clock, m_dependencies.language });
    LongSessionHistoryEnvironment& env = *m_historyEnvironment;
    env.leaveCurrentSession = home.leaveCurrentSession;
    env.captureHistoryScrollAnchor = [this] {
        if (m_continuation)
            m_continuation->captureHistoryScrollAnchor();
    };
    env.canContinueHistoricalRecording = [this](const LongSessionTranscriptStore::HistoryItem& item) {
        return m_continuation && m_continuation->canContinueHistoricalRecording(item);
    };
    env.continueRecording = [this](const LongSessionTranscriptStore::HistoryItem& item) {
        if (m_continuation)
            m_continuation->continueRecording(item);
    };
    env.saveRawDraftIfNeeded = [this] { return !m_drafts || m_drafts->saveRawDraftIfNeeded(true); };
    env.beginMove = [this](const QList<LongSessionTranscriptStore::HistoryItem>& items) { beginMove(items); };
    env.isBlockingOverlayPresented
        = [this] { return LongSessionWorkbenchPredicates::isBlockingOverlayPresented(m_state->fields(), inputs()); };
    env.isSettingsOverlayRequested = [this] { return m_shownRequest.has_value(); };
    env.showHistoryMonth = [screen = home.screen](const QDateTime& date) { screen->setSelectedHistoryDate(date); };
    env.storeDisplayMode = [this](const QString& mode) {
        if (m_dependencies.storeDisplayMode)
            m_dependencies.storeDisplayMode(mode);
        else
            m_localDisplayMode = mode;
        refreshSurface();
    };

    m_historyPage = new LongSessionHistoryPage(env, m_page);
    m_historyPage->hide();
    // Under the toolbar, 10 points below it.
    auto* pageLayout = static_cast<QVBoxLayout*>(m_page->layout());
    pageLayout->insertWidget(pageLayout->indexOf(m_toolbar) + 1, m_historyPage, 1);
    m_historyPage->setContentsMargins(0, 10, 0, 0);
    connect(m_historyPage, &LongSessionHistoryPage::backToTranscriptRequested, this,
        [screen = home.screen] { screen->setShowingHistory(false); });

    // The move dialog on the move layer, dimmed behind it; it has the keys
    // while it shows.
    m_moveDialog = new LongSessionMoveToFolderDialog(env);
    auto* overlay = new LongSessionFolderManagerOverlay(
        m_moveDialog, LongSessionFolderManagerOverlay::Card::preparation, m_moveSlot);
    overlay->setObjectName(QStringLiteral("workbench.moveOverlay"));
    connect(m_state, &LongSessionWorkbenchState::changed, this, [this, overlay] {
        const bool shown = m_state->fields().pendingMoveItems.has_value();
        if (shown == overlay->isVisible())
            return;
        overlay->setVisible(shown);
        if (shown) {
            overlay->setGeometry(m_moveSlot->rect());
            m_moveDialog->refresh();
            m_moveDialog->setFocus(Qt::OtherFocusReason);
        }
    });
    overlay->hide();
}

} // namespace velmora
