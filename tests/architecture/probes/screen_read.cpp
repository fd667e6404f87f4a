// Compiled as if it belonged to the workbench: a view reads the long-session
// screen and its faces and listens to them, so this must compile
// (screen_write.cpp and screen_face_write.cpp differ from it by one write).
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include <QObject>

int screenProbe(velmora::LongSessionViewModel& screen)
{
    QObject::connect(&screen, &velmora::LongSessionViewModel::errorMessageChanged, [] {});
    QObject::connect(&screen.history(), &velmora::LongSessionHistoryScreen::historyBrowsingChanged, [] {});
    QObject::connect(&screen.insights(), &velmora::LongSessionInsightScreen::insightFinalItemsChanged, [] {});
    return (screen.errorMessage() ? 1 : 0) + static_cast<int>(screen.history().historyItems().size())
        + static_cast<int>(screen.insights().insightFinalItems().size());
}
