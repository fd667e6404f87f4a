#include "VelmoraTrovik/adapters/delivery/LinuxDeliveryDesktop.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

// A child that has ended but is not reaped yet: a zombie, still listed.
class ZombieChild {
public:
    explicit ZombieChild(const char* name)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_NAME, name, 0, 0, 0);
            ::_exit(0);
        }
        siginfo_t info{};
        // Waits for the end without reaping it.
        ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOWAIT);
    }
    ~ZombieChild() { reap(); }
    void reap()
    {
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    qint32 pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

TEST(LinuxDeliveryDesktop, ProcessesAreApplicationsNamedByTheirExecutableAndEndedOnesAreTerminated)
{
    LinuxDeliveryDesktop desktop;
    const qint32 self = desktop.currentProcessIdentifier();
    EXPECT_EQ(self, qint32(::getpid()));

    const auto own = desktop.runningApplication(self);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->processIdentifier, self);
    EXPECT_EQ(own->bundleIdentifier, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_TRUE(own->localizedName);
    EXPECT_FALSE(own->isTerminated);

    // A process name may hold the very characters that end the name field
    // of the process status line.
    ZombieChild zombie("a) R (b");
    const auto ended = desktop.runningApplication(zombie.pid());
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->isTerminated);
    EXPECT_EQ(ended->localizedName, QStringLiteral("a) R (b"));
    EXPECT_EQ(ended->bundleIdentifier, QStringLiteral("a) R (b")) << "a zombie has no executable left to name";

    const qint32 reaped = zombie.pid();
    zombie.reap();
    EXPECT_EQ(desktop.runningApplication(reaped), std::nullopt);
    EXPECT_EQ(desktop.runningApplication(0), std::nullopt);
    EXPECT_EQ(desktop.runningApplication(-1), std::nullopt);
}

} // namespace
} // namespace velmora
