/*
 * Checks how managed daemons are stopped, with two shell processes in their place. Both are handed
 * to OllamaBootstrap; shutdownManagedDaemons empties its list and reapStoppingDaemons does the
 * waiting. The test keeps its own shared pointers, so it can still read how each process ended
 * after the bootstrap has dropped them from its count.
 */
#include "VelmoraTrovik/llm/OllamaBootstrap.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// A failed start gives a null pointer, which the test's assertion catches. The supervisor is
// shared so that the test and the bootstrap can both hold it.
std::shared_ptr<ProcessSupervisor> startShell(const QString& script)
{
    ProcessLaunch launch;
    launch.program = QStringLiteral("/bin/sh");
    launch.arguments = { QStringLiteral("-c"), script };
    auto started = ProcessSupervisor::start(std::move(launch), {}, Clock::system());
    if (!started)
        return nullptr;
    return std::shared_ptr<ProcessSupervisor>(std::move(*started));
}

} // namespace

TEST(OllamaBootstrapTest, ADaemonThatIgnoresTheStopRequestIsKilledAfterItsTime)
{
    // One daemon stops when asked; the other ignores SIGTERM.
    auto polite = startShell(QStringLiteral("exec sleep 30"));
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready"));
    // The file is created only after the trap is set, so its presence proves that SIGTERM is
    // already ignored.
    auto stubborn
        = startShell(QStringLiteral("trap '' TERM; : > '%1'; while :; do sleep 0.05; done").arg(ready));
    ASSERT_TRUE(polite && stubborn);
    // The stop request must not race the trap.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(ready); }));
    OllamaBootstrap::adoptManagedDaemon(QStringLiteral("127.0.0.1:1"), polite);
    OllamaBootstrap::adoptManagedDaemon(QStringLiteral("127.0.0.1:2"), stubborn);
    EXPECT_EQ(OllamaBootstrap::managedDaemonCount(), 2u);

    OllamaBootstrap::shutdownManagedDaemons(300ms);
    EXPECT_EQ(OllamaBootstrap::managedDaemonCount(), 0u);
    QElapsedTimer timer;
    timer.start();
    OllamaBootstrap::reapStoppingDaemons();
    // The timer starts after the shutdown call, when part of the 300 ms may be gone, so the limit
    // is 50 ms lower.
    EXPECT_GE(timer.elapsed(), 250) << "the stubborn daemon got its time";

    // A wait of zero only collects a result that is already there, so reaping must have seen both
    // processes end.
    const auto politeResult = polite->waitForFinished(0ms);
    const auto stubbornResult = stubborn->waitForFinished(0ms);
    ASSERT_TRUE(politeResult && stubbornResult);
    EXPECT_EQ(politeResult->signal, std::optional<int>(SIGTERM));
    EXPECT_EQ(stubbornResult->signal, std::optional<int>(SIGKILL));

    // A second shutdown has nothing left to stop.
    OllamaBootstrap::shutdownManagedDaemons(300ms);
    OllamaBootstrap::reapStoppingDaemons();
}
