// The coordinator's commands and asks that the stored-sessions road answers, forwarded to it.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

namespace velmora {

void LongSessionRoadCoordinator::requestHistoryCatalogLoad()
{
    m_stored->requestHistoryCatalogLoad();
}

QCoro::Task<> LongSessionRoadCoordinator::loadMoreBrowsingHistory()
{
    return m_stored->loadMoreBrowsingHistory();
}

void LongSessionRoadCoordinator::selectHistoryFolder(const std::optional<QString>& name)
{
    m_stored->selectHistoryFolder(name);
}

void LongSessionRoadCoordinator::selectHistoryDate(const QDateTime& date)
{
    m_stored->selectHistoryDate(date);
}

void LongSessionRoadCoordinator::selectHistoryItem(const std::optional<HistoryItem>& item)
{
    m_stored->selectHistoryItem(item);
}

void LongSessionRoadCoordinator::cancelRecordArchiveMonitoring()
{
    m_stored->cancelRecordArchiveMonitoring();
}

void LongSessionRoadCoordinator::cancelHistoricalSessionOpen()
{
    m_stored->cancelHistoricalSessionOpen();
}

QCoro::Task<bool> LongSessionRoadCoordinator::moveHistoricalSessionsAsync(
    QList<LongSessionTranscriptStore::HistoryItem> items, QString folder,
    std::optional<QString> archiveBaseDirectory)
{
    return m_stored->moveHistoricalSessionsAsync(
        std::move(items), std::move(folder), std::move(archiveBaseDirectory));
}

void LongSessionRoadCoordinator::startRecordArchiveMonitoring(
    double intervalSeconds, std::optional<QString> baseDirectory, QString sessionsBaseDirectory)
{
    m_stored->startRecordArchiveMonitoring(
        intervalSeconds, std::move(baseDirectory), std::move(sessionsBaseDirectory));
}

void LongSessionRoadCoordinator::reconcileRecordArchiveMappings(
    std::optional<QString> baseDirectory, QString sessionsBaseDirectory, bool forceReloadHistory)
{
    m_stored->reconcileRecordArchiveMappings(
        std::move(baseDirectory), std::move(sessionsBaseDirectory), forceReloadHistory);
}

void LongSessionRoadCoordinator::refreshRecordPresentationIfDisplayed(const QString& sessionDirectory)
{
    m_stored->refreshRecordPresentationIfDisplayed(sessionDirectory);
}

QCoro::Task<> LongSessionRoadCoordinator::confirmRecordsRootDeletion()
{
    return m_stored->confirmRecordsRootDeletion();
}

QCoro::Task<> LongSessionRoadCoordinator::deleteHistoricalSession(
    LongSessionTranscriptStore::HistoryItem item)
{
    return m_stored->deleteHistoricalSession(std::move(item));
}

QCoro::Task<> LongSessionRoadCoordinator::discardCurrentSession()
{
    return m_stored->discardCurrentSession();
}

QCoro::Task<> LongSessionRoadCoordinator::publishFinishedRecord(QString sessionDirectory)
{
    return m_stored->publishFinishedRecord(std::move(sessionDirectory));
}

void LongSessionRoadCoordinator::openHistoricalSessionFromHistoryCard(
    const HistoryItem& item, bool cancelRunningInsights, bool recoverPreviousAnalysis)
{
    m_stored->openHistoricalSessionFromHistoryCard(item, cancelRunningInsights, recoverPreviousAnalysis);
}

void LongSessionRoadCoordinator::openHistoricalSession(
    const HistoryItem& item, bool cancelRunningInsights, bool recoverPreviousAnalysis)
{
    m_stored->openHistoricalSession(item, cancelRunningInsights, recoverPreviousAnalysis);
}

bool LongSessionRoadCoordinator::canOpenHistoricalSession(const std::optional<HistoryItem>& item)
{
    return m_stored->canOpenHistoricalSession(item);
}

bool LongSessionRoadCoordinator::isBackgroundWorkActive(const QString& directory) const
{
    return m_stored->isBackgroundWorkActive(directory);
}

bool LongSessionRoadCoordinator::saveRawEdits(
    const QString& text, const std::optional<QString>& expectedDirectory)
{
    return m_stored->saveRawEdits(text, expectedDirectory);
}

bool LongSessionRoadCoordinator::promoteStructuredToRaw(
    const QString& text, const std::optional<QString>& expectedDirectory)
{
    return m_stored->promoteStructuredToRaw(text, expectedDirectory);
}

bool LongSessionRoadCoordinator::saveStructuredEdits(
    const QString& text, const std::optional<QString>& expectedDirectory)
{
    return m_stored->saveStructuredEdits(text, expectedDirectory);
}

bool LongSessionRoadCoordinator::canCreateManualNote() const
{
    return m_stored->canCreateManualNote();
}

bool LongSessionRoadCoordinator::createManualNote(const std::optional<QString>& folderName)
{
    return m_stored->createManualNote(folderName);
}

bool LongSessionRoadCoordinator::discardEmptyManualNoteIfNeeded(
    const std::optional<QString>& expectedDirectory, const QString& currentDraft)
{
    return m_stored->discardEmptyManualNoteIfNeeded(expectedDirectory, currentDraft);
}

bool LongSessionRoadCoordinator::canContinueRecording() const
{
    return m_stored->canContinueRecording();
}

QCoro::Task<> LongSessionRoadCoordinator::continueRecording()
{
    return m_stored->continueRecording();
}

QCoro::Task<> LongSessionRoadCoordinator::continueRecording(HistoryItem item)
{
    return m_stored->continueRecording(std::move(item));
}

QCoro::Task<bool> LongSessionRoadCoordinator::saveRawEditsAsync(
    QString text, std::optional<QString> expectedDirectory)
{
    return m_stored->saveRawEditsAsync(std::move(text), std::move(expectedDirectory));
}

QCoro::Task<bool> LongSessionRoadCoordinator::saveStructuredEditsAsync(
    QString text, std::optional<QString> expectedDirectory)
{
    return m_stored->saveStructuredEditsAsync(std::move(text), std::move(expectedDirectory));
}

QCoro::Task<bool> LongSessionRoadCoordinator::discardEmptyManualNoteIfNeededAsync(
    std::optional<QString> expectedDirectory, QString currentDraft,
    std::shared_ptr<const std::atomic<bool>> keysTyped)
{
    return m_stored->discardEmptyManualNoteIfNeededAsync(
        std::move(expectedDirectory), std::move(currentDraft), std::move(keysTyped));
}

} // namespace velmora
