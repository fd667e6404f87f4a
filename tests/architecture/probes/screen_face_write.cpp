// Compiled as if it belonged to the workbench: the screen's faces have no
// public write either, not even through a reference that is not const: what
// they give is const, so a view that drops the opened record it reads must
// not compile (screen_read.cpp, which compiles, differs by this write).
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include <QObject>

int screenProbe(velmora::LongSessionViewModel& screen)
{
    QObject::connect(&screen, &velmora::LongSessionViewModel::errorMessageChanged, [] {});
    QObject::connect(&screen.history(), &velmora::LongSessionHistoryScreen::historyBrowsingChanged, [] {});
    QObject::connect(&screen.insights(), &velmora::LongSessionInsightScreen::insightFinalItemsChanged, [] {});
    const_cast<velmora::LongSessionHistoryScreen&>(screen.history()).selectedHistoryItem().reset();
    return (screen.errorMessage() ? 1 : 0) + static_cast<int>(screen.history().historyItems().size())
        + static_cast<int>(screen.insights().insightFinalItems().size());
}
