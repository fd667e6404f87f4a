// The workbench reset that the discard, the deletion and the empty-session
// paths share: the session on screen is forgotten, down to a flat waveform
// and the home page.

#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

namespace velmora {

namespace {

} // namespace

void LongSessionSessionDiscard::clearWorkbenchSessionStateAfterDiscard(
    LongSessionHistoryListOnDiscard historyList)
{
    const LongSessionSessionModel::ChangeBatch screenChange(m_screen);
    forgetLiveAndContinuationState();

    m_transcript.sessionForgotten();
    m_screen.setSessionBound(false);
    m_screen.setActiveSessionDirectory(std::nullopt);
    m_screen.setSelectedHistoryItem(std::nullopt);
    m_screen.setResumableSessionDirectory(std::nullopt);
    m_screen.refreshSourceAudioAvailability();
    m_transcript.titleShown(QString());
    m_screen.setSessionOrigin(LongSessionSessionOrigin::unknown);
    m_screen.announceSessionLeftScreen();
    m_screen.advancePhase(LongSessionPhaseEvent::sessionLetGo);
    m_screen.setElapsedSeconds(0);
    m_transcript.segmentCountsCleared();
    m_transcript.throughputCleared();
    m_transcript.recognitionRetryEnded();
    m_segments.resetVoicedEmptySegments();
    m_screen.setErrorMessage(std::nullopt);
    m_screen.setFileImportStatus(QString());
    m_screen.setFileProgressDone(0);
    m_screen.setFileProgressTotal(0);
    m_screen.setSelectedFileName(std::nullopt);
    m_transcript.inputReset();
    m_transcript.editingAllowed(false);
    if (historyList == LongSessionHistoryListOnDiscard::close)
        m_screen.requestHistoryList(false);
    m_screen.requestNavigation(LongSessionSessionModel::Destination::home);
}

} // namespace velmora
