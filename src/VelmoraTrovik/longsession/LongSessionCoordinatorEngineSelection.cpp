// The user is asked to choose a recognition engine: the screen says why
// when the engine the session needs is unavailable.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionCoordinatorOperations.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

namespace velmora {

void LongSessionRoadCoordinator::requestEngineSelection(AppLanguage lang, bool reportsError)
{
    if (reportsError) {
        m_sessionModel.setErrorMessage(
            LongSessionMessage::of<&LongSessionL10n::engineUnavailableForLongRecording>());
        m_sessionModel.refreshStatusDetail(lang);
    }
    if (m_operations.onEngineSelectionRequired)
        m_operations.onEngineSelectionRequired();
}

} // namespace velmora
