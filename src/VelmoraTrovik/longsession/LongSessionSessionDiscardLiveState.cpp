// What the bound session keeps of its live run and its continuation,
// forgotten when the workbench lets the session go.

#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"

#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"

namespace velmora {

void LongSessionSessionDiscard::forgetLiveAndContinuationState()
{
    m_owner.resetLiveSubtitles();
    m_session.m_liveContinuation.reset();
    m_live.forgetContinuationFinishing();
    m_session.m_continuationAppendedText.clear();
    m_revisionState.startOver();
}

} // namespace velmora
