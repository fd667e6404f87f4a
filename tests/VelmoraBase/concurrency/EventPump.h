#pragma once

#include "support/WaitUntil.h"

#include <QCoreApplication>

namespace velmora::test {

// Runs every event already posted to this thread, without waiting for more.
inline void pumpPosted()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace velmora::test
