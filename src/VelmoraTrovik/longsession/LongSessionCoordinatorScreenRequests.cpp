// The window's requests that change only what the screen shows.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionScreenRequests.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"

namespace velmora {

// Session errors go through the binding and raw edit errors through the screen requests, so pair
// each show with the dismiss of its own kind.
void LongSessionRoadCoordinator::showError(LongSessionMessage message)
{
    m_binding.errorReported(std::move(message));
}

void LongSessionRoadCoordinator::dismissError()
{
    m_binding.errorCleared();
}

void LongSessionRoadCoordinator::showRawEditError(LongSessionMessage message)
{
    // The helper is built for this one call over the coordinator's own state and then dropped, so
    // anything that must last has to be kept in the four objects passed to it.
    LongSessionScreenRequests(m_sessionModel, m_historyPaging, m_transcript, m_insightsState)
        .showRawEditError(std::move(message));
}

void LongSessionRoadCoordinator::dismissRawEditError()
{
    LongSessionScreenRequests(m_sessionModel, m_historyPaging, m_transcript, m_insightsState)
        .dismissRawEditError();
}

void LongSessionRoadCoordinator::showMode(LongSessionMode mode)
{
    m_binding.modeSwitched(mode);
}

void LongSessionRoadCoordinator::closeHistoryList()
{
    // Closing and showing the list are the same ask with false or true, so both pass through the
    // binding.
    m_binding.askHistoryList(false);
}

void LongSessionRoadCoordinator::showHistoryMonth(const QDateTime& date)
{
    LongSessionScreenRequests(m_sessionModel, m_historyPaging, m_transcript, m_insightsState)
        .showHistoryMonth(date);
}

void LongSessionRoadCoordinator::reloadHistoryFolder(const std::optional<QString>& name)
{
    // An absent name is passed on as it is, which keeps it distinct from an empty string.
    LongSessionScreenRequests(m_sessionModel, m_historyPaging, m_transcript, m_insightsState)
        .reloadHistoryFolder(name);
}

void LongSessionRoadCoordinator::requestFirstHistoryCatalogLoad()
{
    LongSessionScreenRequests(m_sessionModel, m_historyPaging, m_transcript, m_insightsState)
        .requestFirstHistoryCatalogLoad();
}

void LongSessionRoadCoordinator::clearPendingImport()
{
    // Only the file import state is told; the shown mode and error are not changed from here.
    m_fileImportState.stagedImportDropped();
}

void LongSessionRoadCoordinator::selectRecognitionLanguage(const QString& raw)
{
    // The raw text goes on unparsed, so reading it as a language is left to the binding.
    m_binding.recognitionLanguageChosen(raw);
}

void LongSessionRoadCoordinator::selectReadyEngine(LongSessionEngine engine)
{
    // Readiness is not tested here, so the caller has to settle it before choosing the engine.
    m_binding.engineChosen(engine);
}

void LongSessionRoadCoordinator::recordsRootChecked(bool unavailable)
{
    // Mind the sense of the flag: true reports that the records root cannot be used, false that it
    // can.
    m_binding.recordsRootChecked(unavailable);
}

void LongSessionRoadCoordinator::followLiveInsightsSetting(bool enabled)
{
    LongSessionScreenRequests(m_sessionModel, m_historyPaging, m_transcript, m_insightsState)
        .followLiveInsightsSetting(enabled);
}

void LongSessionRoadCoordinator::dismissFolderInsightBatch()
{
    LongSessionScreenRequests(m_sessionModel, m_historyPaging, m_transcript, m_insightsState)
        .dismissFolderInsightBatch();
}

void LongSessionRoadCoordinator::showHistoryList()
{
    m_binding.askHistoryList(true);
}

// Brings the page to file mode with the list closed and no error shown; a staged import is left
// alone, as clearPendingImport is a separate request.
void LongSessionRoadCoordinator::prepareFileImportPage()
{
    // In this order, so the page never shows the history list in file mode.
    m_binding.modeSwitched(LongSessionMode::file);
    m_binding.askHistoryList(false);
    // Coming last, this also clears an error reported during the two steps above.
    m_binding.errorCleared();
}

} // namespace velmora
