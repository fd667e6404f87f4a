#include "VelmoraTrovik/llm/OllamaBootstrap.h"

#include "VelmoraBase/process/ProcessSupervisor.h"

#include <mutex>
#include <vector>

namespace velmora {

namespace {

struct Stopping {
    std::shared_ptr<ProcessSupervisor> daemon;
    std::chrono::steady_clock::time_point killAt;
};

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<ProcessSupervisor>> managed;
    std::vector<Stopping> stopping;
};

Registry& registry()
{
    // Never destroyed: a daemon still held here at exit is not waited for
    // during static destruction.
    static Registry* instance = new Registry;
    return *instance;
}

} // namespace

void OllamaBootstrap::adoptManagedDaemon(std::shared_ptr<ProcessSupervisor> daemon)
{
    if (!daemon)
        return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.managed.push_back(std::move(daemon));
}

void OllamaBootstrap::shutdownManagedDaemons(Clock::Duration killAfter)
{
    Registry& r = registry();
    std::vector<std::shared_ptr<ProcessSupervisor>> taken;
    {
        std::lock_guard lock(r.mutex);
        taken.swap(r.managed);
    }
    const auto killAt = std::chrono::steady_clock::now() + killAfter;
    std::vector<Stopping> asked;
    for (auto& daemon : taken) {
        if (!daemon->isRunning())
            continue;
        // A daemon that ignores the request must not outlive the quit.
        daemon->terminate(killAfter);
        asked.push_back({ std::move(daemon), killAt });
    }
    std::lock_guard lock(r.mutex);
    for (auto& s : asked)
        r.stopping.push_back(std::move(s));
}

void OllamaBootstrap::reapStoppingDaemons()
{
    Registry& r = registry();
    std::vector<Stopping> stopping;
    {
        std::lock_guard lock(r.mutex);
        stopping.swap(r.stopping);
    }
    for (const Stopping& s : stopping) {
        const auto left = s.killAt - std::chrono::steady_clock::now();
        if (s.daemon->waitForFinished(std::max<Clock::Duration>(left, Clock::Duration::zero())))
            continue;
        s.daemon->kill();
        s.daemon->waitForFinished(std::chrono::seconds(5));
    }
}

size_t OllamaBootstrap::managedDaemonCount()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.managed.size();
}

} // namespace velmora
