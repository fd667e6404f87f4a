#include "VelmoraTrovik/workbench/history/LongSessionWorkbenchHistory.h"

#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerOverlay.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryPage.h"
#include "VelmoraTrovik/workbench/history/LongSessionMoveToFolderDialog.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

// The history page of the workbench and what its lists share: the open
// record's save before leaving, the anchor, continuing and the move dialog.

namespace velmora {

LongSessionWorkbenchHistory::LongSessionWorkbenchHistory(
    LongSessionHistoryEnvironment environment, QWidget* pageArea, QWidget* moveLayer, QObject* parent)
    : QObject(parent), m_environment(std::make_unique<LongSessionHistoryEnvironment>(std::move(environment)))
{
    LongSessionHistoryEnvironment& env = *m_environment;
    m_page = new LongSessionHistoryPage(env, pageArea);
    m_page->hide();

    // The move dialog on the move layer, dimmed behind it; it has the keys
    // while it shows.
    m_moveDialog = new LongSessionMoveToFolderDialog(env);
    auto* overlay = new LongSessionFolderManagerOverlay(
        m_moveDialog, LongSessionFolderManagerOverlay::Card::preparation, moveLayer);
    overlay->setObjectName(QStringLiteral("workbench.moveOverlay"));
    LongSessionWorkbenchState* state = &env.state;
    connect(state, &LongSessionWorkbenchState::changed, this, [this, state, overlay, moveLayer] {
        const bool shown = state->fields().pendingMoveItems != nullptr;
        if (shown == overlay->isVisible())
            return;
        overlay->setVisible(shown);
        if (shown) {
            overlay->setGeometry(moveLayer->rect());
            m_moveDialog->refresh();
            m_moveDialog->setFocus(Qt::OtherFocusReason);
        }
    });
    overlay->hide();
}

LongSessionWorkbenchHistory::~LongSessionWorkbenchHistory() = default;

} // namespace velmora
