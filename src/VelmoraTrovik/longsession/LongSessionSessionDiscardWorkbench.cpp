// The workbench reset that the discard, the deletion and the empty-session
// paths share: the session on screen is forgotten, down to a flat waveform
// and the home page.

#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"

#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

namespace velmora {

namespace {

constexpr int kFlatWaveformBars = LongSessionSessionModel::kWaveformBarCount;
constexpr float kFlatWaveformLevel = 2.0f;

} // namespace

void LongSessionSessionDiscard::clearWorkbenchSessionStateAfterDiscard(
    LongSessionHistoryListOnDiscard historyList)
{
    const LongSessionSessionModel::ChangeBatch screenChange(m_screen);
    forgetLiveAndContinuationState();

    m_screen.resetTranscript();
    m_screen.setSessionBound(false);
    m_screen.setActiveSessionDirectory(std::nullopt);
    m_screen.setSelectedHistoryItem(std::nullopt);
    m_screen.setResumableSessionDirectory(std::nullopt);
    m_screen.refreshSourceAudioAvailability();
    m_screen.setSessionTitle(QString());
    m_screen.setSessionOrigin(LongSessionSessionOrigin::unknown);
    m_screen.announceSessionLeftScreen();
    m_screen.advancePhase(LongSessionPhaseEvent::sessionLetGo);
    m_screen.setElapsedSeconds(0);
    m_screen.setCompletedSegmentCount(0);
    m_screen.setQueueDepth(0);
    m_screen.setThroughputStatus(QString());
    m_screen.setRecognitionRetryStatus(std::nullopt);
    m_segments.resetVoicedEmptySegments();
    m_screen.setErrorMessage(std::nullopt);
    m_fileImportState.sessionCleared();
    m_screen.setInputLevel(0);
    m_screen.setCapturedBufferCount(0);
    m_screen.setInputLevels(QList<float>(kFlatWaveformBars, kFlatWaveformLevel));
    m_screen.setRawEditingAllowed(false);
    if (historyList == LongSessionHistoryListOnDiscard::close)
        m_screen.requestHistoryList(false);
    m_screen.requestNavigation(LongSessionSessionModel::Destination::home);
}

} // namespace velmora
