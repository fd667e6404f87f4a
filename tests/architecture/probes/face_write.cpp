// Compiled as if it belonged to the long session: the insight panel's face
// reads the insights' slice and writes nothing, not even through a reference
// that is not const: what it gives is const, and the restore and the reset
// are the insights' owner's, so clearing the cards it shows must not compile
// (face_read.cpp, which compiles, asks the owner).
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"

int faceProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionInsights& insights)
{
    insights.storedInsightsShown(std::nullopt, model.rawText(), false);
    auto& face = const_cast<velmora::LongSessionInsightScreen&>(model.insights());
    face.insightFinalItems().clear();
    return static_cast<int>(face.displayedInsightItems().size()) + face.insightDisplayVersion();
}
