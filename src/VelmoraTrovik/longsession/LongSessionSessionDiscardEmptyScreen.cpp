// What the screen shows once an empty session is unbound: the phase the
// empty discard leads to, and what each owner shows of it (a cancelled file
// run says so, any other file run failed, a live recording just ends).

#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"

#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionOwnerFanOut.h"

namespace velmora {

void LongSessionSessionDiscard::showEmptySessionDiscarded(AppLanguage, bool isFile, bool cancelled)
{
    clearWorkbenchSessionStateAfterDiscard(LongSessionHistoryListOnDiscard::close);
    const LongSessionPhaseEvent putAway = !isFile ? LongSessionPhaseEvent::emptyRecordingPutAway
        : cancelled                               ? LongSessionPhaseEvent::emptyImportCancelled
                                                  : LongSessionPhaseEvent::emptyImportFailed;
    if (!m_screen.advancePhase(putAway)) {
        // The session is already let go (idle). Were the step refused, the
        // preview and the owners are still told: the session is gone.
    }
    m_engines.flushPartialText();
    m_engines.endPartialText();
    m_owners.emptySessionDiscarded(isFile, cancelled);
}

} // namespace velmora
