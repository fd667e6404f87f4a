#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include <utility>

namespace velmora {

TaskHandle LongSessionHistoryPaging::reloadAsked()
{
    return m_model.requestHistoryCatalogLoad(m_model.historyBaseDirectory());
}

TaskHandle LongSessionHistoryPaging::reloadAsked(const QString& baseDirectory)
{
    return m_model.requestHistoryCatalogLoad(baseDirectory);
}

std::optional<TaskHandle> LongSessionHistoryPaging::firstReaderCame()
{
    return m_model.requestFirstHistoryCatalogLoad();
}

void LongSessionHistoryPaging::catalogRead(const LongSessionHistoryCatalog& catalog)
{
    m_model.applyHistoryCatalog(catalog);
}

QCoro::Task<> LongSessionHistoryPaging::nextPageAsked()
{
    return m_model.loadMoreBrowsingHistory();
}

QCoro::Task<> LongSessionHistoryPaging::nextFullListPageAsked()
{
    return m_model.loadMoreHistory();
}

void LongSessionHistoryPaging::folderChosen(const std::optional<QString>& name)
{
    m_model.selectHistoryFolder(name);
}

void LongSessionHistoryPaging::folderReloadAsked(const std::optional<QString>& name)
{
    m_model.selectHistoryFolder(name, true);
}

void LongSessionHistoryPaging::dayPicked(const QDateTime& date)
{
    m_model.selectHistoryDate(date);
}

void LongSessionHistoryPaging::monthShown(const QDateTime& date)
{
    m_model.setSelectedHistoryDate(date);
}

void LongSessionHistoryPaging::rowChosen(std::optional<HistoryItem> item)
{
    m_model.setSelectedHistoryItem(std::move(item));
}

void LongSessionHistoryPaging::recordBound(const HistoryItem& item)
{
    m_model.setSelectedHistoryItem(item);
}

void LongSessionHistoryPaging::openedRecordLeft()
{
    m_model.setSelectedHistoryItem(std::nullopt);
}

} // namespace velmora
