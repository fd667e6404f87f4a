// The live segments road's construction: it binds the coordinator's
// services and the members of the bound session it works on.

#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"

#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"

namespace velmora {

LongSessionLiveSegments::LongSessionLiveSegments(LongSessionCoordinatorDependencies& services,
    LongSessionBoundSession& session, LongSessionLiveSegmentsRoads& roads,
    std::shared_ptr<LongSessionLiveSegmentRecognition> recognition)
    : m_roads(roads)
    , m_givenRecognition(std::move(recognition))
    , m_recognition(
          m_givenRecognition ? *m_givenRecognition : static_cast<LongSessionLiveSegmentRecognition&>(*this))
    , m_sessionModel(services.sessionModel)
    , m_settings(services.settings)
    , m_engineResolver(services.engineResolver)
    , m_clock(services.clock)
    , m_warmPool(services.warmPool)
    , m_heavyTasks(services.heavyTasks)
    , m_files(services.files)
    , m_operations(services.operations)
    , m_whisperService(services.whisperService)
    , m_transcriptStore(session.m_transcriptStore)
    , m_sessionGeneration(session.m_sessionGeneration)
    , m_liveContinuation(session.m_liveContinuation)
    , m_continuationAppendedText(session.m_continuationAppendedText)
    , m_segmentWriter(session.m_segmentWriter)
    , m_liveCaptureLifecycle(session.m_liveCaptureLifecycle)
    , m_liveSubtitleState(session.m_liveSubtitleState)
    , m_transcriptionQueue(session.m_transcriptionQueue)
    , m_liveAsr(session.m_liveAsr)
    , m_recognitionConfiguration(session.m_recognitionConfiguration)
    , m_whisperSession(services.whisperSession)
    , m_storeWriter(*session.m_storeWriter)
    , m_segmentJournal(session.m_segmentJournal)
    , m_nextSegmentIndex(session.m_nextSegmentIndex)
    , m_pendingLiveSegmentPersists(session.m_pendingLiveSegmentPersists)
    , m_pendingLiveSegmentStore(session.m_pendingLiveSegmentStore)
    , m_lastLiveSegmentPersistAt(session.m_lastLiveSegmentPersistAt)
    , m_consecutiveVoicedEmptySegments(session.m_consecutiveVoicedEmptySegments)
    , m_partialCoalescer(session.m_partialCoalescer)
    , m_activePartialRequestID(session.m_activePartialRequestID)
    , m_liveRevisionSeam(session.m_liveRevisionSeam)
    , m_preContextualLiveText(session.m_preContextualLiveText)
    , m_transcriptRevisionGlossary(*session.m_transcriptRevisionGlossary)
    , m_transcriptRevisionEnabled(session.m_transcriptRevisionEnabled)
{
}

} // namespace velmora
