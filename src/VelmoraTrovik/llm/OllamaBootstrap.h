#pragma once

#include "VelmoraBase/core/Clock.h"

#include <memory>

namespace velmora {

class ProcessSupervisor;

// The language-model daemons this application started itself. Whoever
// starts one hands it over here so that a quit can stop it. Safe from any
// thread.
class OllamaBootstrap {
public:
    static void adoptManagedDaemon(std::shared_ptr<ProcessSupervisor> daemon);

    // Takes every adopted daemon and asks the ones still running to
    // terminate; one still running `killAfter` later is killed. Returns at
    // once.
    static void shutdownManagedDaemons(Clock::Duration killAfter);
    // Blocks until every daemon asked to stop has ended, killing those still
    // running once their time is up. For the last moment before exit, when
    // no timer would fire any more.
    static void reapStoppingDaemons();

    // Adopted daemons not yet asked to stop.
    static size_t managedDaemonCount();
};

} // namespace velmora
