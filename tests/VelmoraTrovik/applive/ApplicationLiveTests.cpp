#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>

// The built application on a private X11 desktop with a tray host: it puts
// its item in the tray, a second start hands over to it, and SIGTERM ends it
// through the graceful quit.

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::waitUntil;

QString applicationPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/VelmoraApp/velmora"));
}

class RunningApplication {
public:
    ~RunningApplication()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(applicationPath(), arguments);
        return m_process.waitForStarted(10000);
    }

    bool said(const QString& line)
    {
        m_output += m_process.readAll();
        return QString::fromUtf8(m_output).contains(line);
    }
    bool waitFor(const QString& line, int timeoutMs = 15000)
    {
        return waitUntil([&] { return said(line); }, timeoutMs);
    }
    QString output()
    {
        m_output += m_process.readAll();
        return QString::fromUtf8(m_output);
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

class VelmoraApplication : public ::testing::Test {
protected:
    QProcess trayHost;

    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that VelmoraApplicationRun starts";
        ASSERT_TRUE(QFile::exists(applicationPath())) << applicationPath().toStdString();
        trayHost.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"),
            QStringLiteral("--align"), QStringLiteral("right"), QStringLiteral("--widthtype"),
            QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
        ASSERT_TRUE(trayHost.waitForStarted(5000));
        // The host owns the tray selection a moment after it starts.
        waitUntil([] { return false; }, 800);
    }

    void TearDown() override
    {
        trayHost.terminate();
        if (!trayHost.waitForFinished(3000))
            trayHost.kill();
    }

    static void saveScreenshot(const QString& name)
    {
        const QString folder = test::galleryFolder(QStringLiteral("app"));
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(QDir(folder).filePath(name));
    }
};

TEST_F(VelmoraApplication, NormalLaunchShowsTheTrayItemTakesASecondStartAndQuitsOnSigterm)
{
    RunningApplication app;
    ASSERT_TRUE(app.start({}));
    ASSERT_TRUE(app.waitFor(QStringLiteral("AppLaunch: did finish launching launchedAtLogin=0"))) << app.output().toStdString();
    ASSERT_TRUE(app.waitFor(QStringLiteral("StatusBarController.attach: success visible=1")))
        << app.output().toStdString();
    saveScreenshot(QStringLiteral("velmora-running.png"));

    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(applicationPath(), {QStringLiteral("--from-a-second-start")});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    EXPECT_TRUE(app.waitFor(QStringLiteral("AppLaunch: second launch forwarded"))) << app.output().toStdString();
    EXPECT_EQ(app.process().state(), QProcess::Running) << "the first instance keeps running";

    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(15000)) << app.output().toStdString();
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0);
    EXPECT_TRUE(app.said(QStringLiteral("AppLaunch: quit requested by signal 15"))) << app.output().toStdString();
}

TEST_F(VelmoraApplication, LoginLaunchStaysInTheTray)
{
    RunningApplication app;
    ASSERT_TRUE(app.start({QStringLiteral("--launched-at-login")}));
    ASSERT_TRUE(app.waitFor(QStringLiteral("AppLaunch: did finish launching launchedAtLogin=1"))) << app.output().toStdString();
    ASSERT_TRUE(app.waitFor(QStringLiteral("StatusBarController.attach: success visible=1")))
        << app.output().toStdString();
    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(15000));
    EXPECT_EQ(app.process().exitCode(), 0);
}

TEST(VelmoraApplicationRun, RunsTheApplicationOnAPrivateX11Desktop)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "no tray host (trayer) is installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("VelmoraApplication.*"), 2);
}

} // namespace
} // namespace velmora
