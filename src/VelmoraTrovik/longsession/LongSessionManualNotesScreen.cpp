// A new manual note's manifest, which the store writes, and the screen that
// shows the note once it is bound. These are the notes' steps that read the
// store's records (the manifest, the history row the screen lets go of).

#include "VelmoraTrovik/longsession/LongSessionManualNotes.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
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
    m_sessionModel.setActiveSessionDirectory(store.directory());
    m_sessionModel.setSessionBound(true);
    m_sessionModel.setManualNote(true);
    m_sessionModel.setSessionOrigin(LongSessionSessionOrigin::live);
    const QString title = TextTrimming::trimmedWhitespacesAndNewlines(note.displayTitle.value_or(QString()));
    m_sessionModel.setSessionTitle(
        title.isEmpty() ? LongSessionL10n::defaultNeutralSessionTitle(lang, note.startedAt) : title);
    m_sessionModel.announceSessionLeftScreen();
    m_sessionModel.setSelectedHistoryItem(std::nullopt);
    m_sessionModel.setResumableSessionDirectory(std::nullopt);
    m_sessionModel.refreshSourceAudioAvailability();
    m_fileImport.stagedImportDropped();
    m_sessionModel.setMode(LongSessionMode::live);
    m_sessionModel.advancePhase(LongSessionPhaseEvent::manualNoteCreated);
    m_sessionModel.setElapsedSeconds(0);
    m_sessionModel.setCompletedSegmentCount(0);
    m_sessionModel.setQueueDepth(0);
    m_fileImport.sessionCleared();
    m_sessionModel.setThroughputStatus(QString());
    m_sessionModel.setErrorMessage(std::nullopt);
    m_sessionModel.setInsightPromptPurpose(LongSessionPromptPurpose::personal);
    m_sessionModel.setInsightPromptPurposeSelectedByUser(true);
    m_sessionModel.setRawEditingAllowed(true);
    m_sessionModel.requestNavigation(LongSessionSessionModel::Destination::session);
    m_sessionModel.requestHistoryList(false);

    m_sessionModel.requestHistoryCatalogLoad(m_sessionModel.historyBaseDirectory());
    m_sessionModel.refreshStatusDetail(lang);
}

} // namespace velmora
