// Compiled as if it belonged to the long session: the insight panel's face
// reads what the insights' owner wrote, and the owner restores and clears
// the insights, so this must compile (face_write.cpp differs from it by a
// write of the cards the face gives).
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"

int faceProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionInsights& insights)
{
    insights.storedInsightsShown(std::nullopt, model.rawText(), false);
    const velmora::LongSessionInsightScreen& face = model.insights();
    return static_cast<int>(face.displayedInsightItems().size()) + face.insightDisplayVersion();
}
