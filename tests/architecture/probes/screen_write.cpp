// Compiled as if it belonged to the workbench: the long-session screen has
// no public write, not even through a reference that is not const, so this
// must not compile (screen_read.cpp, which compiles, differs by this write).
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include <QObject>

int screenProbe(velmora::LongSessionViewModel& screen)
{
    QObject::connect(&screen, &velmora::LongSessionViewModel::errorMessageChanged, [] {});
    screen.setErrorMessage(std::nullopt);
    return screen.errorMessage() ? 1 : 0;
}
