// The coordinator's commands and asks that the stored-sessions road answers,
// forwarded to it; what the road reads of the others' state and awaits of
// their work, each from its owner; and the one wiring of what it says to the
// roads that listen.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"
#include "VelmoraTrovik/longsession/LongSessionStructureRoad.h"
#include "VelmoraTrovik/longsession/LongSessionTransitionGuard.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

namespace velmora {

void LongSessionRoadCoordinator::requestHistoryCatalogLoad()
{
    m_stored->requestHistoryCatalogLoad();
}

// Not a coroutine itself: it hands back the task the road made, so no code of the coordinator runs
// after the wait. The other forwards here that return a task do the same.
QCoro::Task<> LongSessionRoadCoordinator::loadMoreBrowsingHistory()
{
    return m_stored->loadMoreBrowsingHistory();
}

// A folder is optional: an empty optional and an optional that holds an empty string are two
// different values, and both reach the road as they are.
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

// The list, the folder and the archive directory come by value and are moved on, because the task
// can still be running when the caller's own variables are gone. The synchronous forwards can take
// references, since their work with the arguments ends before they return.
QCoro::Task<bool> LongSessionRoadCoordinator::moveHistoricalSessionsAsync(
    QList<LongSessionTranscriptStore::HistoryItem> items, QString folder,
    std::optional<QString> archiveBaseDirectory)
{
    return m_stored->moveHistoricalSessionsAsync(
        std::move(items), std::move(folder), std::move(archiveBaseDirectory));
}

// The interval is in seconds. A plain QString converts to an optional one, so two plain strings
// passed in the wrong order still compile: the optional base directory comes first, the sessions'
// own base directory second.
void LongSessionRoadCoordinator::startRecordArchiveMonitoring(
    double intervalSeconds, std::optional<QString> baseDirectory, QString sessionsBaseDirectory)
{
    m_stored->startRecordArchiveMonitoring(
        intervalSeconds, std::move(baseDirectory), std::move(sessionsBaseDirectory));
}

// Takes the two directories in the same order as startRecordArchiveMonitoring, with the same risk
// of a silent swap.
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

// The two flags are neighbours of one type, so the compiler does not notice a swap: cancelling the
// running insights comes first, recovering the previous analysis second. openHistoricalSession
// takes them in the same order.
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

// Not const, unlike canCreateManualNote and canContinueRecording, so it cannot be asked through a
// const coordinator.
bool LongSessionRoadCoordinator::canOpenHistoricalSession(const std::optional<HistoryItem>& item)
{
    return m_stored->canOpenHistoricalSession(item);
}

bool LongSessionRoadCoordinator::isBackgroundWorkActive(const QString& directory) const
{
    return m_stored->isBackgroundWorkActive(directory);
}

// The bool is the road's own answer, passed on unchanged, so a caller that drops it does not learn
// that a save was refused. The arguments stay references because nothing here outlasts the call;
// saveRawEditsAsync takes copies instead.
bool LongSessionRoadCoordinator::saveRawEdits(
    const QString& text, const std::optional<QString>& expectedDirectory)
{
    return m_stored->saveRawEdits(text, expectedDirectory);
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

QCoro::Task<bool> LongSessionRoadCoordinator::createManualNote(std::optional<QString> folderName)
{
    return m_stored->createManualNote(std::move(folderName));
}

// Works on the draft as it was when the call was made. The asynchronous form below needs the extra
// keysTyped flag because typing can go on while it waits.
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

// The overload for a session the caller names; the one above takes no item and leaves the choice
// to the road. The item is moved into the task, so the caller's list may change while the task
// waits.
QCoro::Task<> LongSessionRoadCoordinator::continueRecording(HistoryItem item)
{
    return m_stored->continueRecording(std::move(item));
}

QCoro::Task<bool> LongSessionRoadCoordinator::saveRawEditsAsync(
    QString text, std::optional<QString> expectedDirectory)
{
    return m_stored->saveRawEditsAsync(std::move(text), std::move(expectedDirectory));
}

QCoro::Task<bool> LongSessionRoadCoordinator::promoteStructuredToRawAsync(
    QString text, std::optional<QString> expectedDirectory)
{
    return m_stored->promoteStructuredToRawAsync(std::move(text), std::move(expectedDirectory));
}

QCoro::Task<bool> LongSessionRoadCoordinator::saveStructuredEditsAsync(
    QString text, std::optional<QString> expectedDirectory)
{
    return m_stored->saveStructuredEditsAsync(std::move(text), std::move(expectedDirectory));
}

// keysTyped is shared so that it lives as long as either side needs it, atomic so that it can be
// set while this task is under way, and const here so that the road can read it but not change it.
// The text in currentDraft is a copy and does not follow later typing.
QCoro::Task<bool> LongSessionRoadCoordinator::discardEmptyManualNoteIfNeededAsync(
    std::optional<QString> expectedDirectory, QString currentDraft,
    std::shared_ptr<const std::atomic<bool>> keysTyped)
{
    return m_stored->discardEmptyManualNoteIfNeededAsync(
        std::move(expectedDirectory), std::move(currentDraft), std::move(keysTyped));
}

// Each ask reaches its owner when it is made: the roads it names are built
// after the stored-sessions road.
LongSessionStoredSessionsContext LongSessionRoadCoordinator::storedSessionsContext()
{
    // The asks capture the coordinator by bare pointer, so the road must not call them once the
    // coordinator is gone. Designated initialisers have to follow the order in which the context
    // declares its fields; a new ask goes in at the matching place.
    return LongSessionStoredSessionsContext {
        .hasLiveCaptureResources = [this] { return m_live->hasLiveCaptureResources(); },
        .hasUnwrittenRecordsWithoutCapture = [this] { return m_live->hasUnwrittenRecordsWithoutCapture(); },
        .hasPendingContinuationSave = [this] { return m_live->hasPendingContinuationSave(); },
        .hasPendingFileTranscription = [this] { return m_fileImport->hasPendingFileTranscription(); },
        .hasFileTranscriptionTask = [this] { return m_fileImport->task().has_value(); },
        .hasFolderInsightBatch = [this] { return m_insights->hasFolderInsightBatch(); },
        .effectiveInsightPromptPurpose = [this] { return m_insights->effectiveInsightPromptPurpose(); },
        .beginFileTransition =
            [this](bool allowPendingContinuationDeletion) {
                // Opens a transition on the same guard that the fileTransitionEnded connection in
                // wireStoredSessionsEvents closes. A path that begins one and never sends that
                // signal leaves it open as far as this wiring goes.
                return m_transitionGuard->begin(allowPendingContinuationDeletion);
            },
        .stopSessionWorkForDiscard =
            [this](QUuid transition) { return m_discard->stopSessionWorkForDiscard(transition); },
        .releaseLongLease = [this] { return m_live->releaseLongLease(); },
        .cancelAndWaitForCloudInsight =
            [this](QString sessionDirectory) {
                // The final insights are looked up through the insights road at the moment of the
                // ask, so no pointer to them is kept in the context.
                return m_insights->finalInsights().cancelAndWaitForCloudInsight(std::move(sessionDirectory));
            },
        .startLive =
            [this](std::optional<LongSessionPromptPurpose> promptPurpose,
                std::optional<LongSessionTranscriptStore> continuationStore, LongSessionAudioSource audioSource) {
                // The store is moved because the ask already owns its copy; the purpose and the
                // audio source are passed on as they came.
                return m_live->startLive(promptPurpose, std::move(continuationStore), audioSource);
            },
    };
}

// Every connection is direct, so that each listener has done its part
// before the road goes on, as the road's order relies on; each listener is
// the context of its connection, so that a road gone hears nothing more, and
// two listeners of one signal hear it in the order they are connected here.
void LongSessionRoadCoordinator::wireStoredSessionsEvents()
{
    // The pointers are read once, so the roads, the discard and the transition guard must all be
    // built before this runs. It must also run only once: a second call would connect everything
    // again, and each listener would then act twice on one signal.
    LongSessionStoredSessions* stored = m_stored.get();
    LongSessionInsightsRoad* insights = m_insights.get();
    LongSessionStructureRoad* structure = m_structure.get();
    QObject::connect(stored, &LongSessionStoredSessions::openReplacingSession, insights,
        &LongSessionInsightsRoad::takeOpenReplacingSession);
    // cancel takes none of the signal's arguments; Qt lets a slot accept fewer than the signal
    // sends.
    QObject::connect(stored, &LongSessionStoredSessions::openReplacingSession, structure,
        &LongSessionStructureRoad::cancel);
    QObject::connect(stored, &LongSessionStoredSessions::historicalSessionBinding, insights,
        [insights](const LongSessionHistoryItem& item, bool recoverPreviousAnalysis) {
            insights->restoreHistoricalSessionInsights(item, recoverPreviousAnalysis);
        });
    // finalInsights() is asked again on each signal, which is why this is a lambda and not a
    // direct connection to a member.
    QObject::connect(stored, &LongSessionStoredSessions::historicalSessionShown, insights,
        [insights](const QString& directory) {
            insights->finalInsights().restoreCloudFinalInsightPresentation(directory);
        });
    LongSessionLiveSegments* segments = m_segments.get();
    // The store and the manifest arrive as references to the sender's objects. They are good for
    // the length of this direct call; anything that goes on after it needs its own copy.
    QObject::connect(stored, &LongSessionStoredSessions::liveSessionOpened, segments,
        [segments](const LongSessionTranscriptStore& store, const LongSessionManifest& manifest) {
            segments->recogniseInterruptedLiveSegmentsIfAny(store, manifest);
        });
    // The same two listeners as for openReplacingSession, in the same order: insights first, then
    // the clean-up is cancelled.
    QObject::connect(stored, &LongSessionStoredSessions::transcriptEditBegun, insights,
        &LongSessionInsightsRoad::takeTranscriptEditBegun);
    QObject::connect(stored, &LongSessionStoredSessions::transcriptEditBegun, structure,
        &LongSessionStructureRoad::cancel);
    // The count was taken on the text before the edit. If 4000 characters were digested and the
    // edit leaves 3000, the old count would point past the end, so counting starts again from 0.
    QObject::connect(stored, &LongSessionStoredSessions::editedTranscriptAccepted, insights,
        [insights] { insights->setDigestedCharCount(0); });
    LongSessionSessionDiscard* discard = m_discard.get();
    QObject::connect(stored, &LongSessionStoredSessions::sessionDiscarded, discard,
        [discard](LongSessionHistoryListOnDiscard historyList) {
            discard->clearWorkbenchSessionStateAfterDiscard(historyList);
        });
    // The context here is the stored-sessions road itself and the guard is a bare pointer, so this
    // connection does not end with the guard: the guard has to live for as long as the road can
    // send the signal.
    QObject::connect(stored, &LongSessionStoredSessions::fileTransitionEnded, stored,
        [guard = m_transitionGuard.get()](const QUuid& id) { guard->end(id); });
}

} // namespace velmora
