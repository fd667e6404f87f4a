// A new manual note's manifest, which the store writes, and the screen that
// shows the note once it is bound. These are the notes' steps that read the
// store's records (the manifest, the history row the screen lets go of).

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionManualNotes.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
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
    m_binding.sessionShownBound(store.directory(), LongSessionSessionOrigin::live);
    m_transcript.manualNoteBound(true);
    const QString title = TextTrimming::trimmedWhitespacesAndNewlines(note.displayTitle.value_or(QString()));
    m_transcript.titleShown(
        title.isEmpty() ? LongSessionL10n::defaultNeutralSessionTitle(lang, note.startedAt) : title);
    m_binding.announceSessionLeftScreen();
    m_historyPaging.openedRecordLeft();
    m_binding.resumableSessionFound(std::nullopt);
    m_fileImport.stagedImportDropped();
    m_binding.modeSwitched(LongSessionMode::live);
    if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::manualNoteCreated)) {
        // The note is made on disk and bound already: the screen finishes
        // showing it whatever the phase says, so none of it is half shown.
    }
    m_binding.elapsedMeasured(0);
    m_transcript.segmentCountsCleared();
    m_fileImport.sessionCleared();
    m_transcript.throughputCleared();
    m_binding.errorCleared();
    m_insightsState.purposeAssigned(LongSessionPromptPurpose::personal);
    m_transcript.editingAllowed(true);
    m_binding.askNavigation(LongSessionSessionBinding::Destination::session);
    m_binding.askHistoryList(false);

    m_historyPaging.reloadAsked();
    m_binding.statusChanged();
}

} // namespace velmora
