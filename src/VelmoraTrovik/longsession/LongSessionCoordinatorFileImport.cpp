// The coordinator's commands and asks that the file road answers, forwarded
// to it; what the road reads of the others' state, each from its owner; and
// the one wiring of what it says to the roads that listen.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionGenerationProvenanceSource.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRevision.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"
#include "VelmoraTrovik/longsession/LongSessionSessionHousekeeping.h"
#include "VelmoraTrovik/longsession/LongSessionSessionOwners.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"
#include "VelmoraTrovik/longsession/LongSessionStructureRoad.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/LongSessionTransitionGuard.h"
#include "VelmoraTrovik/longsession/LongSessionWindowClose.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

namespace velmora {

void LongSessionRoadCoordinator::chooseAndTranscribeFile()
{
    m_fileImport->chooseAndTranscribeFile();
}

void LongSessionRoadCoordinator::chooseFileForImportConfirmation()
{
    m_fileImport->chooseFileForImportConfirmation();
}

void LongSessionRoadCoordinator::stageImportForConfirmation(const QString& path)
{
    m_fileImport->stageImportForConfirmation(path);
}

void LongSessionRoadCoordinator::startPendingImport()
{
    m_fileImport->startPendingImport();
}

void LongSessionRoadCoordinator::cancelFileTranscription()
{
    m_fileImport->cancelFileTranscription();
}

void LongSessionRoadCoordinator::beginResumeFileTranscription()
{
    m_fileImport->beginResumeFileTranscription();
}

QCoro::Task<> LongSessionRoadCoordinator::tidyInterruptedImports()
{
    return m_fileImport->tidyInterruptedImports();
}

// Each is its owner's own: the live road, the discard and the segments road
// are reached when the ask is made, the discard being built after the file
// road; the revision and the records, built before it, are held from the
// start.
LongSessionFileImportContext LongSessionRoadCoordinator::fileImportContext()
{
    return LongSessionFileImportContext {
        .hasLiveCaptureResources = [this] { return m_live->hasLiveCaptureResources(); },
        .prepareTranscriptRevisionGlossary =
            [revision = m_revision.get()](
                LongSessionTranscriptStore store, LongSessionTranscriptStore::Manifest manifest) {
                return revision->prepareTranscriptRevisionGlossary(std::move(store), std::move(manifest));
            },
        .discardEmptySession =
            [this](AppLanguage lang, bool cancelled) {
                return m_discard->discardEmptyRecognizedSession(lang, true, cancelled);
            },
        .publishFinishedRecord = [stored = m_stored.get()](QString sessionDirectory) {
            return stored->publishFinishedRecord(std::move(sessionDirectory));
        },
        .recogniseInterruptedLiveSegments =
            [this](LongSessionTranscriptStore store) {
                return m_segments->recogniseInterruptedLiveSegments(std::move(store), true);
            },
    };
}

// Reached when the ask is made: the file road is built after the revision.
std::function<CancellationToken()> LongSessionRoadCoordinator::fileTranscriptionTokenOfFileRoad()
{
    return [this] { return m_fileImport->currentFileTranscriptionToken(); };
}

// Each listener is the context of its connection, so that a road gone
// hears nothing more; each is heard at once, before the file road goes on.
void LongSessionRoadCoordinator::wireFileImportEvents()
{
    LongSessionFileImport* fileImport = m_fileImport.get();
    LongSessionStructureRoad* structure = m_structure.get();
    QObject::connect(fileImport, &LongSessionFileImport::fileSessionStarting, structure,
        &LongSessionStructureRoad::cancel);
    QObject::connect(fileImport, &LongSessionFileImport::automaticCleanUpDue, structure,
        &LongSessionStructureRoad::startAutomaticCleanUp);
    LongSessionSessionDiscard* discard = m_discard.get();
    QObject::connect(fileImport, &LongSessionFileImport::fileSessionDropped, discard, [discard] {
        discard->clearWorkbenchSessionStateAfterDiscard(LongSessionHistoryListOnDiscard::close);
    });
}

// Defined beside the file road, whose running task it cancels, so that the
// coordinator's own unit builds the roads without their declarations.
LongSessionRoadCoordinator::~LongSessionRoadCoordinator()
{
    m_live->stopLiveSubtitleStream();
    // The stored-sessions road ends its record-archive passes as it goes.
    m_engines->cancelASRWarmup();
    // A file run still going ends with its owner: the request in flight is
    // cancelled, so the engine does not launch a server again to retry it.
    if (m_fileImport->task())
        m_fileImport->task()->cancel();
    // The last line of defence when nothing else stopped the engines.
    m_engines->shutDownInto(m_teardownTasks);
}

} // namespace velmora
