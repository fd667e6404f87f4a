// The history page's requests: paging, the folder tabs, the calendar's day
// and the chosen row, handed to the screen state.

#include "VelmoraTrovik/longsession/LongSessionCoordinatorImpl.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

namespace velmora {

QCoro::Task<> LongSessionCoordinatorImpl::loadMoreBrowsingHistory()
{
    QCoro::Task<> load = m_viewModel.loadMoreBrowsingHistory();
    co_await std::move(load);
}

void LongSessionCoordinatorImpl::selectHistoryFolder(const std::optional<QString>& name)
{
    m_viewModel.selectHistoryFolder(name);
}

void LongSessionCoordinatorImpl::selectHistoryDate(const QDateTime& date)
{
    m_viewModel.selectHistoryDate(date);
}

void LongSessionCoordinatorImpl::selectHistoryItem(const std::optional<HistoryItem>& item)
{
    m_viewModel.setSelectedHistoryItem(item);
}

} // namespace velmora
