// The workbench reset that the discard, the deletion and the empty-session
// paths share: the session on screen is forgotten, down to a flat waveform
// and the home page.

#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionOwnerFanOut.h"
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

    m_owners.sessionForgotten();
    m_binding.sessionLetGo();
    m_historyPaging.openedRecordLeft();
    m_binding.resumableSessionFound(std::nullopt);
    m_transcript.titleShown(QString());
    m_binding.announceSessionLeftScreen();
    if (!m_screen.advancePhase(LongSessionPhaseEvent::sessionLetGo)) {
        // The step is taken from every phase. Were it refused, the reset
        // still goes on: nothing of a discarded session may stay on screen.
    }
    m_binding.elapsedMeasured(0);
    m_transcript.segmentCountsCleared();
    m_transcript.throughputCleared();
    m_transcript.recognitionRetryEnded();
    m_segments.resetVoicedEmptySegments();
    m_binding.errorCleared();
    m_fileImportState.sessionCleared();
    m_transcript.inputReset();
    m_transcript.editingAllowed(false);
    if (historyList == LongSessionHistoryListOnDiscard::close)
        m_binding.askHistoryList(false);
    m_binding.askNavigation(LongSessionSessionBinding::Destination::home);
}

} // namespace velmora
