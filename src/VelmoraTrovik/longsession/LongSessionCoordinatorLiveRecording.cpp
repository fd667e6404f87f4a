// The coordinator's commands and asks that the live-recording road answers,
// forwarded to it; the others' work the road awaits, each from its owner; and
// the one wiring of what it says to the owners that listen.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"
#include "VelmoraTrovik/longsession/LongSessionStructureRoad.h"
#include "VelmoraTrovik/longsession/LongSessionTransitionGuard.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSegmentWrite.h"

namespace velmora {

QCoro::Task<> LongSessionRoadCoordinator::startLive(std::optional<LongSessionPromptPurpose> promptPurpose,
    std::optional<LongSessionTranscriptStore> continuationStore, LongSessionAudioSource audioSource)
{
    return m_live->startLive(promptPurpose, std::move(continuationStore), audioSource);
}

QCoro::Task<> LongSessionRoadCoordinator::stopLive()
{
    return m_live->stopLive();
}

QCoro::Task<> LongSessionRoadCoordinator::retryContinuationSave()
{
    return m_live->retryContinuationSave();
}

bool LongSessionRoadCoordinator::hasLiveCaptureResources() const
{
    return m_live->hasLiveCaptureResources();
}

QCoro::Task<> LongSessionRoadCoordinator::pauseLive()
{
    return m_live->pauseLive();
}

QCoro::Task<> LongSessionRoadCoordinator::resumeLive()
{
    return m_live->resumeLive();
}

LongSessionLiveRecordingContext LongSessionRoadCoordinator::liveRecordingContext()
{
    return LongSessionLiveRecordingContext {
        .beginFileTransition = [this] { return m_transitionGuard->begin(false); },
        .cancelAndWaitForFileTranscription
        = [this](QUuid transition) { return m_fileImport->cancelAndWaitForFileTranscription(transition); },
        .discardEmptySession =
            [this](AppLanguage lang) { return m_discard->discardEmptyRecognizedSession(lang, false, false); },
        .publishFinishedRecord =
            [this](QString sessionDirectory) {
                return m_stored->publishFinishedRecord(std::move(sessionDirectory));
            },
        .finalizeRollingInsights = [this] { return m_insights->finalizeRollingInsights(m_settings); },
    };
}

// Every connection is direct, so that each listener has done its part
// before the road goes on, as the road's order relies on; each listener is
// the context of its connection, so that a road gone hears nothing more, and
// two listeners of one signal hear it in the order they are connected here.
void LongSessionRoadCoordinator::wireLiveRecordingEvents()
{
    LongSessionLiveRecording* live = m_live.get();
    QObject::connect(live, &LongSessionLiveRecording::fileTransitionEnded, live,
        [guard = m_transitionGuard.get()](const QUuid& id) { guard->end(id); });
    LongSessionStoredSessions* stored = m_stored.get();
    LongSessionInsightsRoad* insights = m_insights.get();
    LongSessionStructureRoad* structure = m_structure.get();
    QObject::connect(live, &LongSessionLiveRecording::liveStartRequested, stored,
        [stored] { stored->cancelHistoricalSessionOpen(); });
    QObject::connect(live, &LongSessionLiveRecording::liveStartStoppingFileWork, insights,
        [insights] { insights->cancelInsights(); });
    QObject::connect(live, &LongSessionLiveRecording::liveSessionStarting, structure,
        &LongSessionStructureRoad::cancel);
    QObject::connect(live, &LongSessionLiveRecording::liveSessionStarting, insights,
        &LongSessionInsightsRoad::cancelInsights);
    QObject::connect(live, &LongSessionLiveRecording::liveSessionStarted, insights,
        &LongSessionInsightsRoad::takeLiveSessionStarted);
    QObject::connect(live, &LongSessionLiveRecording::continuationCommitted, insights,
        [insights](const std::optional<LongSessionInsightState>& state, const QString& rawText) {
            insights->restoreContinuationInsights(state, rawText);
        });
    LongSessionStructureState* structureState = &m_structureState;
    QObject::connect(live, &LongSessionLiveRecording::continuationCommittedOverStaleDraft, structure,
        [structureState] { structureState->continuationCommittedOverStaleDraft(); });
    QObject::connect(live, &LongSessionLiveRecording::automaticCleanUpDue, structure,
        &LongSessionStructureRoad::startAutomaticCleanUp);
    QObject::connect(live, &LongSessionLiveRecording::finalInsightSummaryDue, insights,
        &LongSessionInsightsRoad::takeFinalInsightSummaryDue);
}

} // namespace velmora
