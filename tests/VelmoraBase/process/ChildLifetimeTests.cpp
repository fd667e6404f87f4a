#include "ProcessTestHelpers.h"

#include "VelmoraBase/process/ProcessIdentity.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace velmora::test {
namespace {

constexpr const char* kReportVariable = "VELMORA_CHILD_LIFETIME_REPORT";

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A process that still runs: not gone and not a zombie waiting to be reaped.
bool runs(qint64 pid)
{
    return ProcessIdentity::of(pid).has_value();
}

// Run only as the child of the test below: starts a long sleep the way every
// helper program is started, says which pid it got, and waits to be killed.
TEST(ChildLifetimeChild, DISABLED_StartsASleeperAndWaits)
{
    const QString report = qEnvironmentVariable(kReportVariable);
    ASSERT_FALSE(report.isEmpty());
    ProcessLaunch launch;
    launch.program = QStringLiteral("sleep");
    launch.arguments = { QStringLiteral("300") };
    launch.environment = ProcessLaunch::currentEnvironment({ QStringLiteral("PATH") });
    const std::unique_ptr<ProcessSupervisor> sleeper = startOrFail(launch);
    ASSERT_TRUE(sleeper);
    QFile part(report + QStringLiteral(".part"));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(QByteArray::number(sleeper->pid()));
    part.close();
    ASSERT_TRUE(QFile::rename(part.fileName(), report));
    for (;;)
        ::pause();
}

TEST(ChildLifetime, AChildEndsWhenTheProcessThatStartedItIsKilledOutright)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString report = dir.filePath(QStringLiteral("sleeper"));
    QProcess parent;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kReportVariable), report);
    parent.setProcessEnvironment(environment);
    parent.setProcessChannelMode(QProcess::MergedChannels);
    parent.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=ChildLifetimeChild.DISABLED_StartsASleeperAndWaits") });
    ASSERT_TRUE(parent.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(report) || parent.state() == QProcess::NotRunning; }))
        << parent.readAll().toStdString();
    const qint64 sleeper = fileBytes(report).toLongLong();
    ASSERT_GT(sleeper, 0) << parent.readAll().toStdString();
    ASSERT_TRUE(runs(sleeper));

    parent.kill();
    ASSERT_TRUE(parent.waitForFinished());
    const bool ended = waitUntil([&] { return !runs(sleeper); });
    if (!ended)
        ::kill(pid_t(sleeper), SIGKILL);
    EXPECT_TRUE(ended) << "the sleeper outlived the process that started it";
}

TEST(ChildLifetime, AChildStartedFromAThreadThatHasEndedKeepsRunning)
{
    std::unique_ptr<ProcessSupervisor> echo;
    std::atomic<qint64> startingThread = 0;
    std::thread starter([&] {
        startingThread = qint64(::syscall(SYS_gettid));
        ProcessLaunch launch = launchOf("echo_lines");
        launch.keepStandardInputOpen = true;
        echo = startOrFail(launch);
    });
    starter.join();
    ASSERT_TRUE(echo);
    // Once the thread's entry is gone the kernel has finished with its exit,
    // and a signal tied to that thread would have been sent.
    const QString task = QStringLiteral("/proc/self/task/%1").arg(startingThread.load());
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(task); }));

    // Only a child that is still alive can answer.
    ASSERT_TRUE(echo->writeStandardInput("still here\n"));
    echo->closeStandardInput();
    const ProcessResult result = waitOrFail(*echo);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, QByteArray("still here\n"));
}

} // namespace
} // namespace velmora::test
