// What the live segments road reads of the others' state, each from its
// owner, and the one wiring of what it says to the roads that listen.

#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRevision.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSegmentWrite.h"

namespace velmora {

// Each ask reaches its owner when it is made: the roads it names are built
// after the segments road.
LongSessionLiveSegmentsContext LongSessionRoadCoordinator::liveSegmentsContext()
{
    // The lambdas that capture this read m_live and m_fileImport at each call, so neither has to
    // exist while the context is being built. The glossary ask is the exception: it copies the
    // pointer out of m_revision here, so the revision must be built before this runs and must not
    // be replaced while the context is in use.
    return LongSessionLiveSegmentsContext {
        .isCurrentLiveSession =
            [this](const QUuid& generation, const LongSessionTranscriptStore& store) {
                return m_live->isCurrentLiveSession(generation, store);
            },
        .drainProgressLabel = [this] { return m_live->drainProgressLabel(); },
        .continuationCaptureCheckpoint = [this] { return m_live->continuationCaptureCheckpoint(); },
        .capturesSegments = [this] { return m_live->capturesSegments(); },
        .liveSubtitles = [this]() -> LongSessionLiveSubtitleState& { return m_live->liveSubtitles(); },
        .enqueueRecognition
        = [this](LongSessionSerialTaskQueue::Job job) { m_live->enqueueRecognition(std::move(job)); },
        .currentFileTranscriptionToken = [this] { return m_fileImport->currentFileTranscriptionToken(); },
        .beginFileTranscriptionTask =
            [this](std::function<QCoro::Task<>()> operation) {
                m_fileImport->beginFileTranscriptionTask(std::move(operation));
            },
        .prepareTranscriptRevisionGlossary =
            [revision = m_revision.get()](
                LongSessionTranscriptStore store, LongSessionTranscriptStore::Manifest manifest) {
                // The lambda hands back the revision's task and is no coroutine itself, so a
                // suspended task does not depend on this lambda's captures staying alive.
                return revision->prepareTranscriptRevisionGlossary(std::move(store), std::move(manifest));
            },
    };
}

// Each listener is the context of its connection, so that a road gone
// hears nothing more.
void LongSessionRoadCoordinator::wireLiveSegmentsEvents()
{
    // Every owner read below must be built by now, because the raw pointers are taken once and
    // kept in the connections. Call this once per set of roads: the connections are not unique
    // ones, so a second call would deliver each closed segment twice.
    LongSessionLiveSegments* segments = m_segments.get();
    LongSessionInsightsRoad* insights = m_insights.get();
    QObject::connect(segments, &LongSessionLiveSegments::transcriptAdvanced, insights,
        &LongSessionInsightsRoad::takeTranscriptAdvanced);
    LongSessionStructureState* structure = &m_structureState;
    LongSessionInsights* insightsState = &m_insightsState;
    // The two states are members of the coordinator reached by address, so the segments road
    // serves as both sender and context, and the connection ends with it. One lambda for both
    // keeps their order fixed: insights first, then structure.
    QObject::connect(
        segments, &LongSessionLiveSegments::continuationTextAdded, segments, [insightsState, structure] {
            insightsState->continuationAddedText();
            structure->continuationAddedText();
        });
    LongSessionLiveRecording* live = m_live.get();
    // Here the circle between the two roads starts: recording hands a closed segment to the
    // segments road, and segmentsWritten below brings the stored result back to recording.
    QObject::connect(live, &LongSessionLiveRecording::segmentClosed, segments,
        &LongSessionLiveSegments::takeClosedSegment);
    // The optional is passed on as it comes, empty or filled, so the recording road has to accept
    // both.
    QObject::connect(segments, &LongSessionLiveSegments::segmentsWritten, live,
        [live](const std::optional<LongSessionStoreStoredSegments>& stored) {
            live->resyncRawUIFromDiskIfNeeded(stored);
        });
    LongSessionEngines* engines = m_engines.get();
    // The segments road only announces the configuration; adopting it is left to the engines, so
    // that road needs no pointer to them.
    QObject::connect(segments, &LongSessionLiveSegments::recognitionConfigurationChosen, engines,
        [engines](const LongSessionRecognitionConfiguration& configuration) {
            engines->adoptRecognitionConfiguration(configuration);
        });
    LongSessionStoredSessions* stored = m_stored.get();
    QObject::connect(segments, &LongSessionLiveSegments::interruptedSegmentsRecognised, stored,
        [stored] { stored->requestHistoryCatalogLoad(); });
    // In this order: the insights are finished before the history reads the
    // session again.
    QObject::connect(live, &LongSessionLiveRecording::sessionEnded, insights,
        &LongSessionInsightsRoad::takeEndedLiveSession);
    // Qt calls the slots of one signal in the order they were connected, which is what puts this
    // reload second. That holds only while both run directly; a queued connection for the insights
    // listener would let the reload go first.
    QObject::connect(live, &LongSessionLiveRecording::sessionEnded, stored,
        [stored] { stored->requestHistoryCatalogLoad(); });
    // The recording road raises the signal, but only the insights road acts on it here; this
    // connection asks nothing of capture or of the segments.
    QObject::connect(live, &LongSessionLiveRecording::memoryPressureCritical, insights,
        &LongSessionInsightsRoad::pauseInsightsForMemoryPressure);
}

} // namespace velmora
