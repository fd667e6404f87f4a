#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRevision.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

namespace velmora {

namespace {

LongSessionArchiveHooks& requiredArchiveHooks(LongSessionArchiveHooks* hooks)
{
    if (!hooks)
        qFatal("LongSessionCoordinator: the dependencies lack archiveHooks");
    return *hooks;
}

} // namespace

std::unique_ptr<LongSessionCoordinator> LongSessionCoordinator::create(Dependencies dependencies)
{
    return std::make_unique<LongSessionRoadCoordinator>(std::move(dependencies));
}

LongSessionRoadCoordinator::LongSessionRoadCoordinator(
    Dependencies dependencies, std::unique_ptr<LongSessionGenerationProvenanceSource> provenance, Seams seams)
    : m_services(std::make_unique<Dependencies>(std::move(dependencies)))
    , m_viewModel(m_services->viewModel)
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
    // The session owns the live recogniser from now on: the engines replace
    // it there, and no older one is kept alive beside it.
    , m_boundSession(std::make_unique<LongSessionBoundSession>(std::move(m_services->liveAsr)))
    , m_session(*m_boundSession)
    , m_engines(std::make_unique<LongSessionEngines>(
          m_session, m_viewModel, m_operations.makeLiveAsr,
          m_operations.whisperServerConfiguration, m_warmPool, m_heavyTasks, m_whisperSession))
    , m_revision(std::make_unique<LongSessionLiveRevision>(
          m_session, m_settings, m_learnedCorrections, m_clock, m_operations.historyFolderName,
          std::move(seams.pronunciation)))
    , m_provenance(
          provenance ? std::move(provenance) : std::make_unique<LongSessionStoreGenerationProvenance>())
    , m_stored(makeLongSessionStoredSessions(*m_services, m_session, storedRoads(),
          requiredArchiveHooks(m_services->archiveHooks), seams.live.newSessionStore))
    , m_structure(makeLongSessionStructureRoad(m_viewModel, m_clock, m_storeEnvironment,
          m_operations.makeStructurePipeline, m_operations.historyFolderName, m_session, *m_provenance))
    , m_insights(makeLongSessionInsightsRoad(m_viewModel, m_settings, m_clock, m_storeEnvironment, m_memoryGuard,
          m_operations.makeStructurePipeline, m_operations.historyFolderName, m_services->postMeetingAnalysis,
          m_services->analysisRuns, m_session, *m_provenance, *m_stored))
    , m_live(makeLongSessionLiveRecording(*m_services, m_session, liveRoads(), std::move(seams.live)))
    , m_fileImport(
          makeLongSessionFileImport(*m_services, m_session, fileRoads(), *m_insights, std::move(seams.fileImport)))
    , m_segments(makeLongSessionLiveSegments(
          *m_services, m_session, segmentRoads(), std::move(seams.segmentRecognition)))
{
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
    else if (!m_session.m_liveAsr)
        missing = "liveAsr";
    else if (!m_whisperSession)
        missing = "whisperSession";
    if (missing)
        qFatal("LongSessionCoordinator: the dependencies lack %s", missing);
}

const LongSessionViewModel& LongSessionRoadCoordinator::viewModel() const
{
    return m_viewModel;
}

const std::optional<LongSessionTranscriptStore>& LongSessionRoadCoordinator::transcriptStore() const
{
    return m_session.m_transcriptStore;
}

bool LongSessionRoadCoordinator::hasPendingLiveSegmentPersists() const
{
    return !m_session.m_pendingLiveSegmentPersists.isEmpty();
}

bool LongSessionRoadCoordinator::hasPendingContinuationSave() const
{
    const LongSessionPhase phase = m_viewModel.phase();
    return m_session.m_liveContinuation && !hasLiveCaptureResources()
        && (phase == LongSessionPhase::failed || phase == LongSessionPhase::incomplete);
}

bool LongSessionRoadCoordinator::hasPendingRecordsRootWork() const
{
    return hasLiveCaptureResources()
        || (!m_viewModel.isDeletingSession() && m_viewModel.phase() == LongSessionPhase::recording)
        || m_session.m_liveContinuation || hasPendingFileTranscription() || hasPendingContinuationSave()
        || !m_session.m_pendingLiveSegmentPersists.isEmpty() || hasPendingBackgroundAnalysisWork()
        || m_viewModel.insightPhase() == LongSessionInsightPhase::paused
        || m_viewModel.isOpeningHistoricalSession() || m_viewModel.isDeletingSession();
}

void LongSessionRoadCoordinator::adoptRecognitionConfiguration(
    const LongSessionRecognitionConfiguration& configuration)
{
    m_engines->adoptRecognitionConfiguration(configuration);
}

void LongSessionRoadCoordinator::scheduleASRWarmup(const QString& invocationContractID)
{
    m_engines->scheduleASRWarmup(invocationContractID);
}

QCoro::Task<> LongSessionRoadCoordinator::registerLongRuntimeOwner()
{
    co_await m_engines->registerLongRuntimeOwner();
}

void LongSessionRoadCoordinator::withdrawLongRuntimeOwner()
{
    m_engines->withdrawLongRuntimeOwner();
}

QCoro::Task<> LongSessionRoadCoordinator::stopEnginesAndWait()
{
    co_await m_engines->stopEnginesAndWait();
}

Result<LongSessionGenerationProvenance::Recorder>
LongSessionRoadCoordinator::requiredGenerationProvenanceRecorder(
    const LongSessionTranscriptStore& store, const QString& operation) const
{
    return velmora::requiredGenerationProvenanceRecorder(*m_provenance, store, operation);
}

void LongSessionRoadCoordinator::updatePendingRecordFolder(const QString& name)
{
    if (!m_viewModel.isLiveActive() || !m_session.m_transcriptStore)
        return;
    const LongSessionTranscriptStore& store = *m_session.m_transcriptStore;
    const QString folder = m_operations.historyFolderName ? m_operations.historyFolderName(store.directory())
                                                          : LongSessionRecordArchive::untrackedFolderMarker();
    if (folder != LongSessionRecordArchive::untrackedFolderMarker())
        return;
    // Read as it stands on disk: a pending folder choice repairs nothing.
    const auto saved = [&]() -> bool {
        const auto bytes = PosixFile::readFile(store.manifestURL());
        if (!bytes)
            return false;
        auto manifest = LongSessionTranscriptStore::Manifest::decode(*bytes);
        if (!manifest)
            return false;
        manifest->recordFolderName = name;
        return store.writeManifest(*manifest).has_value();
    };
    if (!saved())
        TROVLOG_ERROR(Trovlog::general, "LongSession: unable to save pending record folder");
}

} // namespace velmora
