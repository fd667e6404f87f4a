// Manual notes and continuing a finished session: the work is the notes'
// own (LongSessionManualNotes); continuing a history card opens the card
// first and records once it is the session on screen.

#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"

#include "VelmoraTrovik/longsession/LongSessionManualNotes.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

namespace velmora {

bool LongSessionStoredSessions::canCreateManualNote() const
{
    return m_manualNotes->canCreateManualNote();
}

QCoro::Task<bool> LongSessionStoredSessions::createManualNote(std::optional<QString> folderName)
{
    return m_manualNotes->createManualNote(std::move(folderName));
}

bool LongSessionStoredSessions::discardEmptyManualNoteIfNeeded(
    const std::optional<QString>& expectedDirectory, const QString& currentDraft)
{
    return m_manualNotes->discardEmptyManualNoteIfNeeded(expectedDirectory, currentDraft);
}

QCoro::Task<bool> LongSessionStoredSessions::discardEmptyManualNoteIfNeededAsync(
    std::optional<QString> expectedDirectory, QString currentDraft,
    std::shared_ptr<const std::atomic<bool>> keysTyped)
{
    return m_manualNotes->discardEmptyManualNoteIfNeededAsync(
        std::move(expectedDirectory), std::move(currentDraft), std::move(keysTyped));
}

bool LongSessionStoredSessions::canContinueRecording() const
{
    return m_manualNotes->canContinueRecording();
}

QCoro::Task<> LongSessionStoredSessions::continueRecording()
{
    return m_manualNotes->continueRecording();
}

QCoro::Task<> LongSessionStoredSessions::continueRecording(HistoryItem item)
{
    if (m_sessionModel.isLiveActive() || m_context.hasLiveCaptureResources() || m_context.hasPendingFileTranscription()
        || m_sessionModel.insightGenerationInFlight() || m_sessionModel.structurePhase() == StructureUIPhase::running)
        co_return;
    openHistoricalSessionFromHistoryCard(item, true, false);
    if (m_historicalSessionOpenTask) {
        LifetimeGuard guard(this);
        const TaskHandle open = *m_historicalSessionOpenTask;
        co_await open.finished();
        if (!guard.stillValid())
            co_return;
    }
    // Refused, superseded or failed: the item is not the one on screen.
    if (m_sessionModel.isActiveSessionDirectory(item.directory))
        co_await continueRecording();
}

} // namespace velmora
