// A new manual note's manifest, which the store writes, and the screen that
// shows the note once it is bound. These are the notes' steps that read the
// store's records (the manifest, the history row the screen lets go of).

#include "VelmoraTrovik/longsession/LongSessionManualNotes.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionMode.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

namespace velmora {

std::optional<LongSessionManualNotes::NoteRecord> LongSessionManualNotes::writeNoteRecord(
    const LongSessionTranscriptStore& store, const QDateTime& startedAt, const QString& recordFolder,
    const QString& title)
{
    const auto manifest = store.createManualNote(startedAt, recordFolder, title);
    if (!manifest)
        return std::nullopt;
    return NoteRecord {manifest->displayTitle, manifest->startedAt};
}

void LongSessionManualNotes::showNewNote(
    const LongSessionTranscriptStore& store, const NoteRecord& note, AppLanguage lang)
{
    m_viewModel.setActiveSessionDirectory(store.directory());
    m_viewModel.setSessionBound(true);
    m_viewModel.setManualNote(true);
    m_viewModel.setSessionOrigin(LongSessionSessionOrigin::live);
    const QString title = TextTrimming::trimmedWhitespacesAndNewlines(note.displayTitle.value_or(QString()));
    m_viewModel.setSessionTitle(
        title.isEmpty() ? LongSessionL10n::defaultNeutralSessionTitle(lang, note.startedAt) : title);
    m_viewModel.announceSessionLeftScreen();
    m_viewModel.setSelectedHistoryItem(std::nullopt);
    m_viewModel.setResumableSessionDirectory(std::nullopt);
    m_viewModel.refreshSourceAudioAvailability();
    m_viewModel.setPendingImportURL(std::nullopt);
    m_viewModel.setPendingImportDisplayName(std::nullopt);
    m_viewModel.setMode(LongSessionMode::live);
    m_viewModel.setPhase(LongSessionPhase::completed);
    m_viewModel.setElapsedSeconds(0);
    m_viewModel.setCompletedSegmentCount(0);
    m_viewModel.setQueueDepth(0);
    m_viewModel.setSelectedFileName(std::nullopt);
    m_viewModel.setFileImportStatus(QString());
    m_viewModel.setFileProgressDone(0);
    m_viewModel.setFileProgressTotal(0);
    m_viewModel.setThroughputStatus(QString());
    m_viewModel.setErrorMessage(std::nullopt);
    m_viewModel.setInsightPromptPurpose(LongSessionPromptPurpose::personal);
    m_viewModel.setInsightPromptPurposeSelectedByUser(true);
    m_viewModel.setRawEditingAllowed(true);
    m_viewModel.requestNavigation(LongSessionViewModel::Destination::session);
    m_viewModel.requestHistoryList(false);

    m_viewModel.requestHistoryCatalogLoad(m_viewModel.historyBaseDirectory());
    m_viewModel.refreshStatusDetail(lang);
}

} // namespace velmora
