/*
 * Clears what the screen model shows of a session by telling the binding and four state owners in
 * turn to drop their part, all under one change batch on the model they are shown through.
 */
#include "VelmoraTrovik/longsession/LongSessionSessionForgotten.h"

#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

namespace velmora {

void forgetSessionOnScreen(LongSessionSessionModel& model, LongSessionSessionBinding& binding,
    LongSessionTranscript& transcript, LongSessionInsights& insights, LongSessionStructureState& structure,
    LongSessionFileImportState& fileImport)
{
    // Stays in scope until the function returns, so the five calls below fall within one batch.
    const LongSessionSessionModel::ChangeBatch change(model);
    binding.continuationTimeDropped();
    transcript.sessionForgotten();
    insights.sessionForgotten();
    structure.sessionForgotten();
    fileImport.sessionForgotten();
}

} // namespace velmora
