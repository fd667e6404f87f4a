// What the bound session keeps of its live run and its continuation,
// forgotten when the workbench lets the session go.

#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"

namespace velmora {

void LongSessionSessionDiscard::forgetLiveAndContinuationState()
{
    m_live.forgetDiscardedSession();
    m_binding.continuationEnded();
    m_binding.revisionStartedOver();
}

} // namespace velmora
