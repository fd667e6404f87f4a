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

namespace velmora {
namespace {

// What xdotool printed; nothing when it failed.
std::optional<QString> xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The frame of the process's visible window of exactly `size`.
std::optional<QRect> visibleWindowOfSize(qint64 pid, QSize size)
{
    const QStringList windows = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--pid"), QString::number(pid) })
                                    .value_or(QString())
                                    .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& window : windows) {
        // Lines "X=…", "Y=…", "WIDTH=…", "HEIGHT=…".
        int x = 0, y = 0, width = 0, height = 0;
        const QStringList lines
            = xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window.trimmed() })
                  .value_or(QString())
                  .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QStringList pair = line.split(u'=');
            if (pair.size() != 2)
                continue;
            const int value = pair[1].toInt();
            if (pair[0] == u"X")
                x = value;
            else if (pair[0] == u"Y")
                y = value;
            else if (pair[0] == u"WIDTH")
                width = value;
            else if (pair[0] == u"HEIGHT")
                height = value;
        }
        const QRect frame(x, y, width, height);
        if (frame.size() == size)
            return frame;
    }
    return std::nullopt;
}

// The first start of a user: the onboarding card above the idle panel, only
// for a manual start, and gone for good once skipped.
class VelmoraFirstStart : public VelmoraApplication { };

TEST_F(VelmoraFirstStart, ManualStartShowsTheOnboardingCardUntilItIsSkipped)
{
    const QString presented = QStringLiteral("Coachmarks: present flow=homeActions step=shortDictation");
    const QSize cardSize(380, 224);
    {
        RunningApplication login;
        ASSERT_TRUE(login.start({ QStringLiteral("--launched-at-login") }));
        ASSERT_TRUE(login.waitFor(QStringLiteral("StatusBarController.attach: success visible=1")))
            << login.output().toStdString();
        waitUntil([] { return false; }, 1000);
        EXPECT_FALSE(login.said(presented)) << login.output().toStdString();
        EXPECT_FALSE(visibleWindowOfSize(login.process().processId(), cardSize));
        ::kill(pid_t(login.process().processId()), SIGTERM);
        ASSERT_TRUE(login.process().waitForFinished(15000));
    }
    {
        RunningApplication app;
        ASSERT_TRUE(app.start({}));
        ASSERT_TRUE(app.waitFor(presented)) << app.output().toStdString();
        std::optional<QRect> card;
        ASSERT_TRUE(waitUntil(
            [&] { return (card = visibleWindowOfSize(app.process().processId(), cardSize)).has_value(); },
            10000))
            << "the card's window is on screen";
        waitUntil([] { return false; }, 500);
        saveScreenshot(QStringLiteral("velmora-first-start.png"));

        // The quiet skip button sits at the card's lower left.
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(card->x() + 60),
            QString::number(card->y() + 162), QStringLiteral("click"), QStringLiteral("1") }));
        EXPECT_TRUE(app.waitFor(QStringLiteral("Coachmarks: completed flow=homeActions")))
            << app.output().toStdString();
        EXPECT_TRUE(
            waitUntil([&] { return !visibleWindowOfSize(app.process().processId(), cardSize); }, 5000));
        ::kill(pid_t(app.process().processId()), SIGTERM);
        ASSERT_TRUE(app.process().waitForFinished(15000));
    }
    {
        RunningApplication again;
        ASSERT_TRUE(again.start({}));
        ASSERT_TRUE(again.waitFor(QStringLiteral("StatusBarController.attach: success visible=1")))
            << again.output().toStdString();
        waitUntil([] { return false; }, 1000);
        EXPECT_FALSE(again.said(presented)) << again.output().toStdString();
        EXPECT_FALSE(visibleWindowOfSize(again.process().processId(), cardSize));
        ::kill(pid_t(again.process().processId()), SIGTERM);
        ASSERT_TRUE(again.process().waitForFinished(15000));
    }
}

TEST(VelmoraFirstStartRun, ShowsTheOnboardingCardOnAPrivateX11Desktop)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "no tray host (trayer) is installed";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "no xdotool is installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("VelmoraFirstStart.*"), 1);
}

} // namespace
} // namespace velmora
