#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "support/FakeExecutable.h"
#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"
#include "support/audio/HeadlessPulseAudio.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>

// The built application on a private X11 desktop with a tray host: it puts
// its item in the tray, a second start hands over to it, and SIGTERM ends it
// through the graceful quit, also in the middle of a recording.

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::waitUntil;

QString applicationPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/VelmoraApp/velmora"));
}

// The same application, told the identity of a stand-in Whisper model.
QString standInModelsApplicationPath()
{
    return QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/velmora_stand_in_models");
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

    bool start(const QStringList& arguments, const QString& program = applicationPath())
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, arguments);
        return m_process.waitForStarted(10000);
    }

    bool said(const QString& line)
    {
        m_output += m_process.readAll();
        return QString::fromUtf8(m_output).contains(line);
    }
    bool waitFor(const QString& line, int timeoutMs = test::kWaitTimeoutMs)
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
        trayHost.start(QStringLiteral("trayer"),
            { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                QStringLiteral("--height"), QStringLiteral("24") });
        ASSERT_TRUE(trayHost.waitForStarted(5000));
        // The host owns the tray selection a moment after it starts.
        test::runEventsFor(800);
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
    ASSERT_TRUE(app.waitFor(QStringLiteral("AppLaunch: did finish launching launchedAtLogin=0")))
        << app.output().toStdString();
    ASSERT_TRUE(app.waitFor(QStringLiteral("StatusBarController.attach: success visible=1")))
        << app.output().toStdString();
    saveScreenshot(QStringLiteral("velmora-running.png"));

    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(applicationPath(), { QStringLiteral("--from-a-second-start") });
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    EXPECT_TRUE(app.waitFor(QStringLiteral("AppLaunch: second launch forwarded")))
        << app.output().toStdString();
    EXPECT_EQ(app.process().state(), QProcess::Running) << "the first instance keeps running";

    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(15000)) << app.output().toStdString();
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0) << app.output().toStdString();
    EXPECT_TRUE(app.said(QStringLiteral("AppLaunch: quit requested by signal 15")))
        << app.output().toStdString();
}

TEST_F(VelmoraApplication, LoginLaunchStaysInTheTray)
{
    RunningApplication app;
    ASSERT_TRUE(app.start({ QStringLiteral("--launched-at-login") }));
    ASSERT_TRUE(app.waitFor(QStringLiteral("AppLaunch: did finish launching launchedAtLogin=1")))
        << app.output().toStdString();
    ASSERT_TRUE(app.waitFor(QStringLiteral("StatusBarController.attach: success visible=1")))
        << app.output().toStdString();
    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(15000));
    EXPECT_EQ(app.process().exitCode(), 0) << app.output().toStdString();
}

// What is wrong with a WAVE file whose writer may have been cut off: every
// chunk must fit the file, the RIFF size must be the file's, and the data
// chunk must hold whole frames. Empty when the file is whole.
QString wavDefects(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read");
    const QByteArray bytes = file.readAll();
    auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return QStringLiteral("no RIFF/WAVE header");
    if (u32(4) != quint32(bytes.size() - 8))
        return QStringLiteral("RIFF size %1 for a file of %2 bytes").arg(u32(4)).arg(bytes.size());
    quint16 blockAlign = 0;
    qsizetype dataSize = -1;
    for (qsizetype at = 12; at < bytes.size();) {
        if (at + 8 > bytes.size())
            return QStringLiteral("a chunk header is cut off");
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = u32(at + 4);
        if (at + 8 + size > bytes.size())
            return QStringLiteral("chunk %1 runs past the end").arg(QString::fromLatin1(id));
        if (id == "fmt " && size >= 16)
            blockAlign = u16(at + 8 + 12);
        if (id == "data")
            dataSize = size;
        at += 8 + size + (size & 1);
    }
    if (blockAlign == 0 || dataSize < 0)
        return QStringLiteral("no format or no data chunk");
    if (dataSize == 0 || dataSize % blockAlign != 0)
        return QStringLiteral("data chunk of %1 bytes with frames of %2").arg(dataSize).arg(blockAlign);
    return {};
}

QStringList sessionRecordings(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, { QStringLiteral("velmora-session-*.wav") }, QDir::Files);
    while (it.hasNext())
        found << it.next();
    return found;
}

// The real application with a microphone (a headless sound server) and a
// whisper.cpp install whose recogniser takes far longer than a session
// manager waits. The recording shortcut is pressed on the desktop.
class VelmoraApplicationRecording : public test::HeadlessPulseAudio {
protected:
    QString home;
    QString recordingsFolder;
    // Tells the application the stand-in model's identity.
    QString modelIdentityArgument;

    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that VelmoraApplicationRecordingRun starts";
        ASSERT_TRUE(QFile::exists(standInModelsApplicationPath()))
            << standInModelsApplicationPath().toStdString();
        test::HeadlessPulseAudio::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        home = QDir::homePath();
        recordingsFolder = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(QStringLiteral("velmora"));

        // whisper-cli where a user installs it; it recognises nothing for a
        // minute and, told to stop, takes a moment to end, so its run is
        // still ending while the application goes. The model is a few bytes
        // of its own, which the application is told to expect, so it stays
        // usable once its digest has been checked.
        const QString bin = QDir(home).filePath(QStringLiteral(".local/bin"));
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_FALSE(test::FakeExecutable::write(bin, QStringLiteral("whisper-cli"),
            QStringLiteral("trap 'kill $!; sleep 2; exit 1' TERM\nsleep 60 & wait\n"))
                         .isEmpty());
        const QString models = QDir(home).filePath(QStringLiteral(".cache/whisper-models"));
        ASSERT_TRUE(QDir().mkpath(models));
        QFile model(QDir(models).filePath(QStringLiteral("ggml-small.bin")));
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
        const QByteArray modelBytes("a stand-in model\n");
        ASSERT_EQ(model.write(modelBytes), modelBytes.size());
        modelIdentityArgument
            = QStringLiteral("--whisper-model=small:%1:%2")
                  .arg(modelBytes.size())
                  .arg(QString::fromLatin1(
                      QCryptographicHash::hash(modelBytes, QCryptographicHash::Sha256).toHex()));

        UserDefaults defaults(QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                                  .filePath(QStringLiteral("Velmora/defaults.json")),
            Clock::system());
        ASSERT_TRUE(defaults.set(QStringLiteral("recordingShortcut"), QStringLiteral("ctrl+opt+k")));
        ASSERT_TRUE(defaults.set(QStringLiteral("recordingTriggerMode"), QStringLiteral("toggle")));
    }
};

TEST_F(VelmoraApplicationRecording, SigtermDuringARecordingQuitsWithoutAskingAndKeepsTheRecordingWhole)
{
    RunningApplication app;
    ASSERT_TRUE(app.start(
        { QStringLiteral("--launched-at-login"), modelIdentityArgument }, standInModelsApplicationPath()));
    ASSERT_TRUE(app.waitFor(QStringLiteral("GlobalHotKeyService: grabbed X11 hotkey"))) << app.output().toStdString();

    ASSERT_TRUE(
        test::runTool(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("ctrl+alt+k") }));
    ASSERT_TRUE(app.waitFor(QStringLiteral("Coordinator: capture-ready committed"), 20000))
        << app.output().toStdString();
    // Someone speaks, so the dictation has something to recognise.
    const QString speech = QDir(workDir).filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(test::runTool(QStringLiteral("espeak-ng"),
        { QStringLiteral("-w"), speech, QStringLiteral("Velmora records one two three") }));
    ASSERT_TRUE(test::runTool(QStringLiteral("paplay"), { QStringLiteral("--device=feed"), speech }));
    QString recording;
    ASSERT_TRUE(waitUntil([&] {
        const QStringList files = sessionRecordings(recordingsFolder);
        if (files.size() == 1 && QFileInfo(files.first()).size() > 100000)
            recording = files.first();
        return !recording.isEmpty();
    })) << app.output().toStdString();

    ::kill(pid_t(app.process().processId()), SIGTERM);
    // Ends by itself: through the teardown, or at the latest when the
    // system's grace runs out.
    const int graceMs = int(GracefulQuitController::kSystemQuitGraceSeconds * 1000);
    ASSERT_TRUE(app.process().waitForFinished(graceMs + test::kWaitTimeoutMs)) << app.output().toStdString();
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0) << app.output().toStdString();
    EXPECT_TRUE(app.said(QStringLiteral("GracefulQuit: stopping short dictation before quit")))
        << app.output().toStdString();

    ASSERT_TRUE(QFile::exists(recording)) << app.output().toStdString();
    EXPECT_EQ(wavDefects(recording), QString()) << recording.toStdString();
}

TEST(VelmoraApplicationRun, RunsTheApplicationOnAPrivateX11Desktop)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "no tray host (trayer) is installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("VelmoraApplication.*"), 2);
}

TEST(VelmoraApplicationRecordingRun, RecordsOnAPrivateX11Desktop)
{
    for (const char* tool : { "pulseaudio", "pactl", "paplay", "parec", "espeak-ng", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("VelmoraApplicationRecording.*"), 1);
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

// The frame of the process's first visible window that `matches`.
std::optional<QRect> visibleWindow(qint64 pid, const std::function<bool(QRect)>& matches)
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
        if (matches(frame))
            return frame;
    }
    return std::nullopt;
}

// The frame of the process's visible window of exactly `size`.
std::optional<QRect> visibleWindowOfSize(qint64 pid, QSize size)
{
    return visibleWindow(pid, [size](QRect frame) { return frame.size() == size; });
}

// The workbench window: the only one of the application at least 600 by 400.
std::optional<QRect> visibleWorkbench(qint64 pid)
{
    return visibleWindow(pid, [](QRect frame) { return frame.width() >= 600 && frame.height() >= 400; });
}

// The X window id of the process's workbench window.
std::optional<QString> workbenchWindowID(qint64 pid)
{
    const QStringList windows = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--pid"), QString::number(pid) })
                                    .value_or(QString())
                                    .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& window : windows) {
        const QString shell
            = xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window.trimmed() })
                  .value_or(QString());
        int width = 0, height = 0;
        for (const QString& line : shell.split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(QStringLiteral("WIDTH=")))
                width = line.mid(6).toInt();
            else if (line.startsWith(QStringLiteral("HEIGHT=")))
                height = line.mid(7).toInt();
        }
        if (width >= 600 && height >= 400)
            return window.trimmed();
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
        test::runEventsFor(1000);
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
        ASSERT_TRUE(waitUntil([&] {
            return (card = visibleWindowOfSize(app.process().processId(), cardSize)).has_value();
        })) << "the card's window is on screen";
        test::runEventsFor(500);
        saveScreenshot(QStringLiteral("velmora-first-start.png"));

        // The quiet skip button sits at the card's lower left.
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(card->x() + 60),
            QString::number(card->y() + 162), QStringLiteral("click"), QStringLiteral("1") }));
        EXPECT_TRUE(app.waitFor(QStringLiteral("Coachmarks: completed flow=homeActions")))
            << app.output().toStdString();
        EXPECT_TRUE(waitUntil([&] { return !visibleWindowOfSize(app.process().processId(), cardSize); }));
        ::kill(pid_t(app.process().processId()), SIGTERM);
        ASSERT_TRUE(app.process().waitForFinished(15000));
    }
    {
        RunningApplication again;
        ASSERT_TRUE(again.start({}));
        ASSERT_TRUE(again.waitFor(QStringLiteral("StatusBarController.attach: success visible=1")))
            << again.output().toStdString();
        test::runEventsFor(1000);
        EXPECT_FALSE(again.said(presented)) << again.output().toStdString();
        EXPECT_FALSE(visibleWindowOfSize(again.process().processId(), cardSize));
        // Once the tour is done a manual start shows the workbench on its
        // home page, not the settings.
        EXPECT_TRUE(waitUntil([&] { return visibleWorkbench(again.process().processId()).has_value(); }));
        saveScreenshot(QStringLiteral("velmora-home-page.png"));
        EXPECT_FALSE(again.said(QStringLiteral("WindowRouter: present embedded Settings")))
            << again.output().toStdString();
        ::kill(pid_t(again.process().processId()), SIGTERM);
        ASSERT_TRUE(again.process().waitForFinished(15000));
    }
}

// The usage guide as a person meets it: over the home page of a first
// manual start, "Get started" moves it on, Escape postpones it, and a
// restart does not show it again.
class VelmoraUsageGuide : public VelmoraApplication { };

TEST_F(VelmoraUsageGuide, ShowsOverTheHomePageUntilPostponed)
{
    {
        // The first manual start shows the dictation card; skipping it
        // lets the next start open the workbench.
        const QSize cardSize(380, 224);
        RunningApplication first;
        ASSERT_TRUE(first.start({}));
        std::optional<QRect> card;
        ASSERT_TRUE(waitUntil([&] {
            return (card = visibleWindowOfSize(first.process().processId(), cardSize)).has_value();
        }));
        test::runEventsFor(500);
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(card->x() + 60),
            QString::number(card->y() + 162), QStringLiteral("click"), QStringLiteral("1") }));
        ASSERT_TRUE(first.waitFor(QStringLiteral("Coachmarks: completed flow=homeActions")))
            << first.output().toStdString();
        ::kill(pid_t(first.process().processId()), SIGTERM);
        ASSERT_TRUE(first.process().waitForFinished(15000));
    }
    {
        RunningApplication app;
        ASSERT_TRUE(app.start({}));
        ASSERT_TRUE(app.waitFor(QStringLiteral("UsageGuide: shown step=0"))) << app.output().toStdString();
        std::optional<QRect> workbench;
        ASSERT_TRUE(waitUntil([&] {
            return (workbench = visibleWorkbench(app.process().processId())).has_value();
        }));
        test::runEventsFor(800);
        saveScreenshot(QStringLiteral("velmora-usage-guide.png"));
        // "Get started" sits at the card's lower right: the card is centred,
        // 24 from the window's edges at least, at most 720 by 510. The
        // pointer moves relative to the window itself: the window manager
        // may report its position with the frame it would draw.
        const int cardWidth = std::min(workbench->width() - 48, 720);
        const int cardHeight = std::min(workbench->height() - 48, 510);
        const int cardRight = (workbench->width() + cardWidth) / 2;
        const int cardBottom = (workbench->height() + cardHeight) / 2;
        const std::optional<QString> window = workbenchWindowID(app.process().processId());
        ASSERT_TRUE(window);
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), *window,
            QString::number(cardRight - 28 - 40), QString::number(cardBottom - 28 - 12) }));
        ASSERT_TRUE(xdotool({ QStringLiteral("click"), QStringLiteral("1") }));
        EXPECT_TRUE(app.waitFor(QStringLiteral("UsageGuide: step=1"))) << app.output().toStdString();
        test::runEventsFor(500);
        saveScreenshot(QStringLiteral("velmora-usage-guide-model.png"));
        ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }));
        EXPECT_TRUE(app.waitFor(QStringLiteral("UsageGuide: later"))) << app.output().toStdString();
        test::runEventsFor(500);
        saveScreenshot(QStringLiteral("velmora-usage-guide-postponed.png"));
        ::kill(pid_t(app.process().processId()), SIGTERM);
        ASSERT_TRUE(app.process().waitForFinished(15000));
    }
    {
        RunningApplication again;
        ASSERT_TRUE(again.start({}));
        EXPECT_TRUE(waitUntil([&] { return visibleWorkbench(again.process().processId()).has_value(); }));
        test::runEventsFor(1000);
        EXPECT_FALSE(again.said(QStringLiteral("UsageGuide: shown"))) << again.output().toStdString();
        ::kill(pid_t(again.process().processId()), SIGTERM);
        ASSERT_TRUE(again.process().waitForFinished(15000));
    }
}

TEST(VelmoraUsageGuideRun, ShowsTheUsageGuideOnAPrivateX11Desktop)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "no tray host (trayer) is installed";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "no xdotool is installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("VelmoraUsageGuide.*"), 1);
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
