// The home page of the application's own workbench window, built by the
// router over the coordinator as the application wires it, on a private X
// desktop with a headless sound server and whisper.cpp's real programs with
// their small test model: the record card and Return start a recording,
// someone speaks, the stop button ends it. The test model hears nothing in
// speech, so the session ends empty and is put away.

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/app/StandInAppOptions.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/applive/ApplicationLiveSupport.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeCreationCards.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomePage.h"
#include "VelmoraTrovik/workbench/home/LongSessionRecordStartDialog.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"

#include "support/Gallery.h"
#include "support/LogCapture.h"
#include "support/PrivateX11Desktop.h"
#include "support/TrovikAppTestAccess.h"
#include "support/WaitUntil.h"
#include "support/audio/HeadlessPulseAudio.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::waitUntil;

// The home the outer run started with, where the install script links
// whisper.cpp's programs; read before the test's own home replaces it.
const QString kStartedHome = qEnvironmentVariable("HOME");
// Tells the run inside the private desktop where those programs are.
constexpr const char* kWhisperBinVariable = "VELMORA_TEST_WHISPER_BIN";
// whisper.cpp's worker threads spin at every step's barrier by default.
// Beside a load that fills the cores, the spinning threads take the time of
// the one thread with work left, and a request of a few seconds of CPU runs
// into the server's 60 s timeout. The run's servers let waiting threads
// sleep; the product's own runs and timeout are unchanged.
constexpr const char* kWhisperThreadsWait = "OMP_WAIT_POLICY";
constexpr const char* kWhisperThreadsSleep = "PASSIVE";

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool click(QWidget* widget)
{
    const QPoint point = widget->mapToGlobal(widget->rect().center());
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
        QStringLiteral("click"), QStringLiteral("1") });
}

void saveScreen(const QString& name)
{
    test::quietScreen().save(test::galleryFolder(QStringLiteral("workbench")) + u'/' + name);
}

// The shown button of the window's record page that stops the recording.
QAbstractButton* shownStopButton(QWidget* window)
{
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>(QStringLiteral("long-session-microphone")))
        if (button->isVisible() && button->isEnabled())
            return button;
    return nullptr;
}

class HomeWhisperLive : public test::HeadlessPulseAudio {
protected:
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that HomeWhisperLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        test::HeadlessPulseAudio::SetUp();
    }
};

TEST_F(HomeWhisperLive, ARecordingFromTheHomePageGoesThroughWhisperCppsServerAndAnEmptyOneIsPutAway)
{
    using namespace std::chrono_literals;
    // whisper.cpp as a user installs it, in this home's ~/.local/bin.
    const QString bin = QDir::home().filePath(QStringLiteral(".local/bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString installedBin = qEnvironmentVariable(kWhisperBinVariable);
    ASSERT_FALSE(installedBin.isEmpty());
    for (const QString& program : { QStringLiteral("whisper-cli"), QStringLiteral("whisper-server") }) {
        const QString installed = QDir(installedBin).filePath(program);
        ASSERT_TRUE(QFileInfo(installed).isExecutable()) << installed.toStdString();
        QFile::remove(QDir(bin).filePath(program));
        ASSERT_TRUE(QFile::link(installed, QDir(bin).filePath(program)));
    }
    // The small test model where the small tier lies, with its identity.
    QFile source(QStringLiteral(VELMORA_WHISPER_TEST_MODEL));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray model = source.readAll();
    const QString models = QDir::home().filePath(QStringLiteral(".cache/whisper-models"));
    ASSERT_TRUE(QDir().mkpath(models));
    QFile copy(QDir(models).filePath(QStringLiteral("ggml-small.bin")));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(copy.write(model), model.size());
    copy.close();

    UserDefaults& defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("en")).has_value());
    ASSERT_TRUE(defaults
                    .set(LongSessionCoachmarks::completedCoachmarkFlowsKey(),
                        QStringLiteral("homeActions,liveRecording,modelSetup,recordPreparation,recordingResult"))
                    .has_value());
    ASSERT_TRUE(test::markUsageGuideSeen(defaults, QCoreApplication::applicationFilePath()));
    LongSessionSettings(defaults).setDisplayModeStorage(QStringLiteral("standard"));
    test::LogCapture log;
    TrovikApp::Options options = test::standInAppOptions();
    options.whisperModelIdentities = test::standInWhisperModelIdentities(WhisperModelTier::small, model);
    TrovikApp app(std::move(options));
    LongSessionSessionModel& screen = TrovikAppTestAccess::longSessionModel(app);

    app.windowRouter().showLongSessionWindow();
    QWidget* window = app.windowRouter().longSessionWindow();
    ASSERT_NE(window, nullptr);
    window->move(0, 0);
    auto* workbench = window->findChild<LongSessionWorkbenchView*>();
    ASSERT_NE(workbench, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->isVisible() && workbench->homeView()->isVisible(); }));
    ASSERT_TRUE(xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->winId()) }));
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));

    const QString speech = QDir(workDir).filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(test::runTool(QStringLiteral("espeak-ng"),
        { QStringLiteral("-w"), speech, QStringLiteral("The budget review starts on Monday morning.") }));

    // The record card, then Return in the dialog.
    ASSERT_TRUE(click(workbench->homePage()->dashboardCards()->recordCard()));
    ASSERT_TRUE(waitUntil([&] { return workbench->recordStartDialog()->isVisible(); }));
    saveScreen(QStringLiteral("home-whisper-live-1-dialog.png"));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Return") }));
    ASSERT_TRUE(waitUntil([&] { return screen.phase() == LongSessionPhase::recording; }, 30000))
        << screen.errorMessage().value_or(QString()).toStdString();

    // The screen records before the microphone has started, and the start
    // checks that the microphone hears a signal: someone speaks from now on,
    // over and over, with the main thread turning so that the start goes on
    // meanwhile, until the server has answered for a segment (a segment's
    // latency is known once one is done), with nothing heard.
    QProcess voice;
    const auto speak = [&] {
        voice.start(QStringLiteral("paplay"), { QStringLiteral("--device=feed"), speech });
        return voice.waitForStarted(5000);
    };
    ASSERT_TRUE(speak());
    ASSERT_TRUE(waitUntil([&] {
        if (voice.state() == QProcess::NotRunning && !speak())
            ADD_FAILURE() << "paplay did not start";
        return screen.latencyP95Seconds().has_value();
    }, 60000)) << log.messages().join(u'\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return voice.state() == QProcess::NotRunning; }, 20000));
    EXPECT_TRUE(screen.rawText().trimmed().isEmpty()) << screen.rawText().toStdString();
    saveScreen(QStringLiteral("home-whisper-live-2-recording.png"));

    QAbstractButton* stop = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (stop = shownStopButton(window)) != nullptr; }));
    ASSERT_TRUE(click(stop));
    ASSERT_TRUE(waitUntil([&] {
        return screen.phase() != LongSessionPhase::recording && screen.phase() != LongSessionPhase::draining;
    }, 60000));
    // Nothing was heard: the empty session is put away and the home page
    // shows again, ready for the next recording.
    EXPECT_EQ(screen.phase(), LongSessionPhase::idle);
    EXPECT_TRUE(screen.rawText().trimmed().isEmpty()) << screen.rawText().toStdString();
    EXPECT_EQ(screen.activeSessionDirectory(), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return workbench->homeView()->isVisible(); }));
    saveScreen(QStringLiteral("home-whisper-live-3-ended.png"));
    window->close();
}

TEST(HomeWhisperLiveRun, TheHomePageOverWhisperCppOnAPrivateX11Desktop)
{
    for (const char* tool : { "pulseaudio", "pactl", "paplay", "parec", "espeak-ng", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    const QString bin = QDir(kStartedHome).filePath(QStringLiteral(".local/bin"));
    for (const char* program : { "whisper-cli", "whisper-server" })
        if (!QFileInfo(QDir(bin).filePath(QString::fromLatin1(program))).isExecutable())
            GTEST_SKIP() << "whisper.cpp's " << program << " is not installed in ~/.local/bin";
    qputenv(kWhisperBinVariable, QFile::encodeName(bin));
    qputenv(kWhisperThreadsWait, kWhisperThreadsSleep);
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("HomeWhisperLive.*"), 1, 240000);
}

} // namespace
} // namespace velmora
