// Compiled as if it belonged to the workbench: a view reads the long-session
// screen and listens to it, so this must compile (screen_write.cpp differs
// from it by one write).
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include <QObject>

int screenProbe(velmora::LongSessionViewModel& screen)
{
    QObject::connect(&screen, &velmora::LongSessionViewModel::errorMessageChanged, [] {});
    return screen.errorMessage() ? 1 : 0;
}
