// Compiled as if it belonged to the workbench: the long-session screen has
// no public write, not even through a reference that is not const; what the
// model tells it comes through its listener, which is its own, so a view
// that tells it a property changed must not compile (screen_read.cpp, which
// compiles, differs by this write).
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include <QObject>

int screenProbe(velmora::LongSessionViewModel& screen)
{
    QObject::connect(&screen, &velmora::LongSessionViewModel::errorMessageChanged, [] {});
    QObject::connect(&screen.history(), &velmora::LongSessionHistoryScreen::historyBrowsingChanged, [] {});
    QObject::connect(&screen.insights(), &velmora::LongSessionInsightScreen::insightFinalItemsChanged, [] {});
    screen.propertyChanged(velmora::LongSessionViewModel::Property::errorMessage);
    return (screen.errorMessage() ? 1 : 0) + static_cast<int>(screen.history().historyItems().size())
        + static_cast<int>(screen.insights().insightFinalItems().size());
}
