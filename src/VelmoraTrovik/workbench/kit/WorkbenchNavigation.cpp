/*
 * Holds the page and the history-list flag, and announces a value only when it really changes.
 * Requests from a followed screen go through the same setters as direct calls, so both paths share
 * that check.
 */
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

namespace velmora {

WorkbenchNavigation::WorkbenchNavigation(QObject* parent) : QObject(parent) { }

void WorkbenchNavigation::setPage(WorkbenchPage page)
{
    if (m_page == page)
        return;
    // Stored before the signal, so a directly connected slot already reads the new page.
    m_page = page;
    Q_EMIT pageChanged();
}

void WorkbenchNavigation::setShowingHistory(bool showing)
{
    if (m_showingHistory == showing)
        return;
    m_showingHistory = showing;
    Q_EMIT showingHistoryChanged();
}

void WorkbenchNavigation::follow(const LongSessionViewModel& screen)
{
    // Passing this as the context drops the connection when this object is destroyed.
    connect(&screen, &LongSessionViewModel::navigationRequested, this,
        [this](LongSessionViewModel::Destination destination) {
            setPage(destination == LongSessionViewModel::Destination::session ? WorkbenchPage::workspace
                                                                              : WorkbenchPage::home);
        });
    connect(
        &screen, &LongSessionViewModel::historyListRequested, this, &WorkbenchNavigation::setShowingHistory);
}

} // namespace velmora
