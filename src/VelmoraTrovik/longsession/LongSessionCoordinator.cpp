/*
 * Builds the long-session coordinator out of one bundle of dependencies and refuses to run when a
 * required one is absent. The constructor takes ownership of the bundle, creates the session-state
 * owners, and then hands parts of both to the roads for live segments, stored sessions, structure,
 * insights, live recording and file import. Roads built later receive earlier ones by reference,
 * so control flows strictly from the bundle through the owners to the roads. Once all of them
 * exist, the required operations are checked, and only then are the roads' events wired.
 */
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionGenerationProvenanceSource.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRevision.h"
#include "VelmoraTrovik/longsession/LongSessionOwnerKey.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"
#include "VelmoraTrovik/longsession/LongSessionSessionHousekeeping.h"
#include "VelmoraTrovik/longsession/LongSessionSessionOwners.h"
#include "VelmoraTrovik/longsession/LongSessionTransitionGuard.h"
#include "VelmoraTrovik/longsession/LongSessionWindowClose.h"

#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

namespace velmora {

namespace {

// Turns the optional pointer into a reference inside the constructor's initialiser list, where the
// stored sessions need it. The check therefore cannot wait for the constructor's body, where the
// other required dependencies are tested. qFatal ends the process, so the dereference is reached
// only with a non-null pointer.
LongSessionArchiveHooks& requiredArchiveHooks(LongSessionArchiveHooks* hooks)
{
    if (!hooks)
        qFatal("LongSessionCoordinator: the dependencies lack archiveHooks");
    return *hooks;
}

} // namespace

// Callers get the concrete coordinator through its abstract base and pass dependencies only; the
// provenance source and the seams keep the constructor's defaults.
std::unique_ptr<LongSessionCoordinator> LongSessionCoordinator::create(Dependencies dependencies)
{
    return std::make_unique<LongSessionRoadCoordinator>(std::move(dependencies));
}

// Members are initialised in the order the class declares them, whatever the order written here,
// so that declaration order has to keep each member behind those it reads: m_services first, then
// m_owners before the state taken from it, and m_engines, m_segments and m_stored before the roads
// that dereference them. Two moves depend on it too. m_stored reads seams.live.newSessionStore
// before m_live moves seams.live away, and liveAsr leaves the bundle when m_engines is built. A
// null `provenance` is replaced by the store-backed source.
LongSessionRoadCoordinator::LongSessionRoadCoordinator(
    Dependencies dependencies, std::unique_ptr<LongSessionGenerationProvenanceSource> provenance, Seams seams)
    : m_services(new Dependencies(std::move(dependencies)))
    , m_sessionModel(m_services->sessionModel)
    , m_settings(m_services->settings)
    , m_engineResolver(m_services->engineResolver)
    , m_learnedCorrections(m_services->learnedCorrections)
    , m_memoryGuard(m_services->memoryGuard)
    , m_storeEnvironment(m_services->storeEnvironment)
    , m_clock(m_services->clock)
    , m_warmPool(m_services->warmPool)
    , m_heavyTasks(m_services->heavyTasks)
    , m_teardownTasks(m_services->teardownTasks)
    , m_operations(m_services->operations)
    , m_files(m_services->files)
    , m_whisperSession(m_services->whisperSession)
    , m_owners(std::make_unique<LongSessionSessionOwners>(LongSessionOwnerKey(), m_sessionModel))
    , m_binding(m_owners->binding())
    , m_transcript(m_owners->transcript())
    , m_structureState(m_owners->structure())
    , m_insightsState(m_owners->insights())
    , m_fileImportState(m_owners->fileImport())
    , m_historyPaging(m_owners->history())
    , m_storeWriter(std::make_unique<LongSessionStoreWriter>())
    // The engines own the live recogniser from now on: they replace it, and
    // no older one is kept alive beside it. They read the session model
    // through sessionModel(), its read-only face.
    , m_engines(std::make_unique<LongSessionEngines>(std::move(m_services->liveAsr), sessionModel(), m_clock,
          m_operations.makeLiveAsr, m_operations.whisperServerConfiguration, m_warmPool, m_heavyTasks,
          m_whisperSession))
    , m_revision(std::make_unique<LongSessionLiveRevision>(m_binding, m_settings, m_learnedCorrections, m_clock,
          m_operations.historyFolderName, std::move(seams.pronunciation), fileTranscriptionTokenOfFileRoad(),
          *m_storeWriter))
    , m_transitionGuard(std::make_unique<LongSessionTransitionGuard>(transitionGuardContext()))
    , m_provenance(
          provenance ? std::move(provenance) : std::make_unique<LongSessionStoreGenerationProvenance>())
    , m_segments(makeLongSessionLiveSegments(*m_services, m_transcript, m_binding, liveSegmentsContext(),
          *m_engines, *m_storeWriter, std::move(seams.segmentRecognition)))
    , m_stored(makeLongSessionStoredSessions(*m_services,
          { *m_owners, m_binding, m_transcript, m_insightsState, m_historyPaging, m_structureState,
              m_fileImportState },
          *m_segments, *m_engines, *m_storeWriter,
          storedSessionsContext(), requiredArchiveHooks(m_services->archiveHooks), seams.live.newSessionStore))
    , m_structure(makeLongSessionStructureRoad(m_sessionModel, m_historyPaging, m_structureState, m_settings,
          m_clock, m_storeEnvironment, *m_storeWriter, m_operations.makeStructurePipeline,
          m_operations.historyFolderName, m_binding, *m_provenance))
    , m_insights(makeLongSessionInsightsRoad(m_sessionModel, m_historyPaging, m_transcript, m_insightsState,
          m_settings, m_clock, m_storeEnvironment, *m_storeWriter, m_memoryGuard,
          m_operations.makeStructurePipeline, m_operations.historyFolderName, m_services->postMeetingAnalysis,
          m_services->analysisRuns, m_binding, *m_provenance, *m_stored))
    , m_live(makeLongSessionLiveRecording(*m_services,
          { *m_owners, m_binding, m_transcript, m_insightsState, m_historyPaging }, *m_segments, *m_engines, *m_storeWriter,
          *m_revision, liveRecordingContext(), std::move(seams.live)))
    , m_fileImport(makeLongSessionFileImport(*m_services,
          { *m_owners, m_binding, m_transcript, m_insightsState, m_historyPaging, m_fileImportState }, *m_engines, *m_storeWriter, fileImportContext(),
          *m_insights, m_transitionGuard->transition(), std::move(seams.fileImport)))
    , m_discard(std::make_unique<LongSessionSessionDiscard>(
          LongSessionSessionDiscardOwners { *m_owners, m_binding, m_transcript, m_historyPaging, m_fileImportState },
          *m_segments, m_sessionModel,
          m_storeEnvironment, *m_storeWriter, m_memoryGuard, m_whisperSession, *m_engines, *m_live, *m_fileImport,
          *m_insights, *m_structure))
    , m_housekeeping(std::make_unique<LongSessionSessionHousekeeping>(m_binding, *m_storeWriter, m_sessionModel,
          m_historyPaging, m_transcript, m_settings, m_clock, m_operations.historyFolderName))
    , m_windowClose(
          std::make_unique<LongSessionWindowClose>(windowCloseContext(), m_sessionModel, *m_transitionGuard))
{
    // Holds the name of the first absent dependency, or null when none is. With both makeLiveAsr
    // and liveAsr absent, for example, the message names makeLiveAsr, because the chain stops at
    // its first match. The live recogniser is asked of m_engines, since the bundle's own pointer
    // was moved there. The members are already built at this point, so their constructors cannot
    // count on these checks having passed.
    const char* missing = nullptr;
    if (!m_operations.microphonePermissionRequester)
        missing = "microphonePermissionRequester";
    else if (!m_operations.systemAudioAvailability)
        missing = "systemAudioAvailability";
    else if (!m_operations.makeLiveAsr)
        missing = "makeLiveAsr";
    else if (!m_operations.whisperServerConfiguration)
        missing = "whisperServerConfiguration";
    else if (!m_operations.liveStartRefusal)
        missing = "liveStartRefusal";
    else if (!m_operations.qwenColdProcessRunner)
        missing = "qwenColdProcessRunner";
    else if (!m_engines->liveAsr())
        missing = "liveAsr";
    else if (!m_whisperSession)
        missing = "whisperSession";
    if (missing)
        qFatal("LongSessionCoordinator: the dependencies lack %s", missing);
    // Wiring comes last: every road exists by now and the checks have passed, so a handler may
    // reach any of them.
    wireLiveSegmentsEvents();
    wireLiveRecordingEvents();
    wireStoredSessionsEvents();
    wireFileImportEvents();
}

// Defined here because deleting the bundle needs its complete type, which the coordinator's public
// header only forward-declares.
void LongSessionRoadCoordinator::DependenciesDeleter::operator()(Dependencies* services) const
{
    delete services;
}

} // namespace velmora
