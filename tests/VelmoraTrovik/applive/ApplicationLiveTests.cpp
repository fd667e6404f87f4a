#include "VelmoraTrovik/applive/ApplicationLiveSupport.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/designkit/VLCoachmarkCard.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"
#include "support/CloudDriveRootVariable.h"
#include "support/FakeExecutable.h"
#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"
#include "support/ScopedTestHome.h"
#include "support/audio/HeadlessPulseAudio.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

// The built application on a private X11 desktop with a tray host: it puts
// its item in the tray, a second start hands over to it, and SIGTERM ends it
// through the graceful quit, also in the middle of a recording.

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::RunningApplication;
using test::standInModelsApplicationPath;
using test::waitUntil;
using test::applicationPath;

using test::quietScreen;
using test::saveDesktopScreenshot;
using test::saveQuietScreenshot;
using test::screenChangedFrom;
using test::screenNow;
using test::shownWorkbench;
using test::VelmoraApplication;
using test::waitForQuietScreen;
using test::writeSession;

TEST_F(VelmoraApplication, NormalLaunchShowsTheTrayItemTakesASecondStartAndQuitsOnSigterm)
{
    RunningApplication app;
    ASSERT_TRUE(app.start({}));
    ASSERT_TRUE(app.waitForState(states::launched(false))) << app.story();
    ASSERT_TRUE(app.waitForState(states::trayItemShown)) << app.story();
    saveScreenshot(QStringLiteral("velmora-running.png"));

    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(applicationPath(), { QStringLiteral("--from-a-second-start") });
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    EXPECT_TRUE(app.waitForState(states::forwardedLaunches(1))) << app.story();
    EXPECT_EQ(app.process().state(), QProcess::Running) << "the first instance keeps running";

    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(15000)) << app.output().toStdString();
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0) << app.output().toStdString();
    EXPECT_TRUE(app.said(QStringLiteral("AppLaunch: quit requested by signal 15")))
        << app.output().toStdString();
}

// Launched at login, the application shows its tray item and nothing else:
// no window, no usage guide, no settings and no card of the tour, also for a
// while after the launch finished, when a window asked late would show.
TEST_F(VelmoraApplication, LoginLaunchStaysInTheTray)
{
    RunningApplication app;
    ASSERT_TRUE(app.start({ QStringLiteral("--launched-at-login") }));
    ASSERT_TRUE(app.waitForState(states::launched(true))) << app.story();
    ASSERT_TRUE(app.waitForState(states::trayItemShown)) << app.story();
    // Each answer holds what it says is not shown.
    EXPECT_TRUE(app.keepsStateThroughout(1500, [](const test::AppState& s) {
        return s.at("windows").isArray() && !states::windowShown(s) && states::noUsageGuide(s)
            && s.at("workbench.settings").isBool() && states::noSettings(s) && states::noCoachmark(s);
    })) << app.story();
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
    ASSERT_TRUE(app.waitForState(states::shortcutRegistered)) << app.story();

    ASSERT_TRUE(
        test::runTool(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("ctrl+alt+k") }));
    ASSERT_TRUE(app.waitForState(states::dictationCaptures, 20000)) << app.story();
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

using test::visibleWindowOfSize;
using test::visibleWorkbench;
using test::xdotool;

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

// The usage guide's card in its window's coordinates: centred, 24 from the
// window's edges at least, at most 720 by 510.
QRect usageGuideCard(const QRect& workbench)
{
    const int width = std::min(workbench.width() - 48, 720);
    const int height = std::min(workbench.height() - 48, 510);
    return QRect((workbench.width() - width) / 2, (workbench.height() - height) / 2, width, height);
}

// Until the usage guide's card has been laid out for the workbench window
// as it is now (its size the one the window manager gives it) and stays
// put; `workbench` is read again meanwhile.
bool usageGuideSettled(RunningApplication& app, std::optional<QRect>& workbench)
{
    QJsonValue last;
    return app.waitForState([&](const test::AppState& s) {
        workbench = visibleWorkbench(app.process().processId());
        const QJsonValue card = s.at("usageGuide.card");
        const bool settled = workbench && card.isObject() && card == last
            && s.at("usageGuide.window.width").toInt() == workbench->width()
            && s.at("usageGuide.window.height").toInt() == workbench->height();
        last = card;
        return settled;
    });
}

// Puts the usage guide off as a person would, with Escape. Escape goes to
// the window a person last clicked, so the card's title is clicked first.
// The pointer moves relative to the window itself: the window manager may
// report its position with the frame it would draw.
bool postponeUsageGuide(const QString& window, const QRect& workbench)
{
    const QRect card = usageGuideCard(workbench);
    if (!xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window,
            QString::number(card.x() + 120), QString::number(card.y() + 40), QStringLiteral("click"),
            QStringLiteral("1") }))
        return false;
    test::paceInput(300);
    return xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }).has_value();
}

// The first start of a user: the onboarding card above the idle panel, only
// for a manual start, and gone for good once skipped.
class VelmoraFirstStart : public VelmoraApplication { };

TEST_F(VelmoraFirstStart, ManualStartShowsTheOnboardingCardUntilItIsSkipped)
{
    const QSize cardSize(380, 224);
    {
        RunningApplication login;
        ASSERT_TRUE(login.start({ QStringLiteral("--launched-at-login") }));
        ASSERT_TRUE(login.waitForState(states::trayItemShown)) << login.story();
        EXPECT_TRUE(login.keepsStateThroughout(1000, states::noCoachmark)) << login.story();
        EXPECT_FALSE(visibleWindowOfSize(login.process().processId(), cardSize));
        ::kill(pid_t(login.process().processId()), SIGTERM);
        ASSERT_TRUE(login.process().waitForFinished(15000));
    }
    {
        RunningApplication app;
        ASSERT_TRUE(app.start({}));
        ASSERT_TRUE(app.waitForState(states::coachmarkShown(QStringLiteral("shortDictation"))))
            << app.story();
        std::optional<QRect> card;
        ASSERT_TRUE(waitUntil([&] {
            return (card = visibleWindowOfSize(app.process().processId(), cardSize)).has_value();
        })) << "the card's window is on screen";
        saveQuietScreenshot(QStringLiteral("velmora-first-start.png"));

        // The quiet skip button sits at the card's lower left.
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(card->x() + 60),
            QString::number(card->y() + 162), QStringLiteral("click"), QStringLiteral("1") }));
        EXPECT_TRUE(app.waitForState(states::flowCompleted(QStringLiteral("homeActions")))) << app.story();
        EXPECT_TRUE(waitUntil([&] { return !visibleWindowOfSize(app.process().processId(), cardSize); }));
        ::kill(pid_t(app.process().processId()), SIGTERM);
        ASSERT_TRUE(app.process().waitForFinished(15000));
    }
    {
        RunningApplication again;
        ASSERT_TRUE(again.start({}));
        ASSERT_TRUE(again.waitForState(states::trayItemShown)) << again.story();
        EXPECT_TRUE(again.keepsStateThroughout(1000, states::noCoachmark)) << again.story();
        EXPECT_FALSE(visibleWindowOfSize(again.process().processId(), cardSize));
        // Once the tour is done a manual start shows the workbench on its
        // home page, not the settings.
        EXPECT_TRUE(waitUntil([&] { return visibleWorkbench(again.process().processId()).has_value(); }));
        saveScreenshot(QStringLiteral("velmora-home-page.png"));
        EXPECT_TRUE(states::noSettings(again.state())) << again.story();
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
        waitForQuietScreen();
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(card->x() + 60),
            QString::number(card->y() + 162), QStringLiteral("click"), QStringLiteral("1") }));
        ASSERT_TRUE(first.waitForState(states::flowCompleted(QStringLiteral("homeActions"))))
            << first.story();
        ::kill(pid_t(first.process().processId()), SIGTERM);
        ASSERT_TRUE(first.process().waitForFinished(15000));
    }
    {
        RunningApplication app;
        ASSERT_TRUE(app.start({}));
        ASSERT_TRUE(app.waitForState(states::usageGuideAt(0))) << app.story();
        std::optional<QRect> workbench;
        ASSERT_TRUE(waitUntil([&] {
            return (workbench = visibleWorkbench(app.process().processId())).has_value();
        }));
        ASSERT_TRUE(usageGuideSettled(app, workbench)) << app.story();
        saveQuietScreenshot(QStringLiteral("velmora-usage-guide.png"));
        // "Get started" sits at the card's lower right.
        const QRect guideCard = usageGuideCard(*workbench);
        const std::optional<QString> window = workbenchWindowID(app.process().processId());
        ASSERT_TRUE(window);
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), *window,
            QString::number(guideCard.x() + guideCard.width() - 28 - 40),
            QString::number(guideCard.y() + guideCard.height() - 28 - 12) }));
        ASSERT_TRUE(xdotool({ QStringLiteral("click"), QStringLiteral("1") }));
        EXPECT_TRUE(app.waitForState(states::usageGuideAt(1))) << app.story();
        ASSERT_TRUE(usageGuideSettled(app, workbench)) << app.story();
        saveQuietScreenshot(QStringLiteral("velmora-usage-guide-model.png"));
        ASSERT_TRUE(postponeUsageGuide(*window, *workbench));
        EXPECT_TRUE(app.waitForState(states::usageGuideClosed)) << app.story();
        saveQuietScreenshot(QStringLiteral("velmora-usage-guide-postponed.png"));
        ::kill(pid_t(app.process().processId()), SIGTERM);
        ASSERT_TRUE(app.process().waitForFinished(15000));
    }
    {
        RunningApplication again;
        ASSERT_TRUE(again.start({}));
        EXPECT_TRUE(waitUntil([&] { return visibleWorkbench(again.process().processId()).has_value(); }));
        EXPECT_TRUE(again.keepsStateThroughout(1000, states::noUsageGuide)) << again.story();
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

// The first-use tour in the application: the card beside the dictation
// panel, then, after "Next", the usage guide in the workbench and, once it
// is put off, the cards beside the record and import cards; a finished tour
// is not offered again, and a replaced executable restarts the usage guide.
class VelmoraFirstStartTour : public VelmoraApplication { };

// The frames of the visible windows titled "Velmora Coachmark".
QList<QRect> coachmarkWindows()
{
    QList<QRect> frames;
    const QStringList windows = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--name"), QStringLiteral("^Velmora Coachmark$") })
                                    .value_or(QString())
                                    .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& window : windows) {
        int x = 0, y = 0, width = 0, height = 0;
        for (const QString& line :
            xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window.trimmed() })
                .value_or(QString())
                .split(u'\n', Qt::SkipEmptyParts)) {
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
        frames.append(QRect(x, y, width, height));
    }
    return frames;
}

// Where the "Next" button of a step's card lies in its window, as the card
// lays it out in English.
QPoint buttonIn(LongSessionCoachmark step, VLCoachmarkCard::ArrowEdge edge, const QString& nextTitle, bool skip)
{
    VLCoachmarkCard card({ WorkbenchTexts::coachmarkTitle(AppLanguage::en, step),
                             WorkbenchTexts::coachmarkMessage(AppLanguage::en, step), QStringLiteral("Skip"),
                             nextTitle, edge, 0 },
        AppLanguage::en, {}, {});
    card.ensurePolished();
    // Laying the card out places its buttons.
    (void)card.grab();
    QPushButton* button = skip ? card.skipButton() : card.nextButton();
    return button->mapTo(&card, button->rect().center());
}

QPoint nextButtonIn(LongSessionCoachmark step, VLCoachmarkCard::ArrowEdge edge, const QString& nextTitle)
{
    return buttonIn(step, edge, nextTitle, false);
}

// The one coachmark window once it stays put: two reads in a row agree.
std::optional<QRect> settledCoachmarkWindow()
{
    std::optional<QRect> last;
    std::optional<QRect> settled;
    waitUntil([&] {
        const QList<QRect> now = coachmarkWindows();
        const std::optional<QRect> read = now.size() == 1 ? std::optional(now[0]) : std::nullopt;
        if (read && read == last)
            settled = read;
        last = read;
        return settled.has_value();
    });
    return settled;
}

// The record-start dialog's card, beside its start button. The dialog's
// layout is final once the sound server has said whether it offers the
// computer's audio; the card follows the button there.
std::optional<QRect> recordStartCard(RunningApplication& app)
{
    if (!app.waitForState(states::recordStartAnswered))
        return std::nullopt;
    return settledCoachmarkWindow();
}

bool clickAt(QPoint point)
{
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
               QStringLiteral("click"), QStringLiteral("1") })
        .has_value();
}

TEST_F(VelmoraFirstStartTour, NextLeadsIntoTheWorkbenchAndAFinishedTourStaysFinished)
{
    const QSize cardSize(380, 224);
    {
        RunningApplication app;
        ASSERT_TRUE(app.start({}));
        ASSERT_TRUE(app.waitForState(states::coachmarkShown(QStringLiteral("shortDictation"))))
            << app.story();
        std::optional<QRect> card;
        ASSERT_TRUE(waitUntil([&] {
            return (card = visibleWindowOfSize(app.process().processId(), cardSize)).has_value();
        }));
        waitForQuietScreen();
        // "Next" sits at the trailing end of the card's button row.
        ASSERT_TRUE(clickAt(card->topLeft()
            + nextButtonIn(LongSessionCoachmark::shortDictation, VLCoachmarkCard::ArrowEdge::bottom, QStringLiteral("Next"))));
        std::optional<QRect> workbench;
        ASSERT_TRUE(waitUntil([&] { return (workbench = visibleWorkbench(app.process().processId())).has_value(); }))
            << app.output().toStdString();
        // The usage guide shows first; the tour waits behind it and comes
        // back at the record card once the guide is put off.
        ASSERT_TRUE(app.waitForState(states::usageGuideAt(0))) << app.story();
        EXPECT_TRUE(app.keepsStateThroughout(800, states::noCoachmark))
            << "no coachmark over the usage guide";
        saveQuietScreenshot(QStringLiteral("velmora-tour-behind-the-guide.png"));
        EXPECT_TRUE(coachmarkWindows().isEmpty()) << "no coachmark over the usage guide";
        const std::optional<QString> window = workbenchWindowID(app.process().processId());
        ASSERT_TRUE(window);
        ASSERT_TRUE(usageGuideSettled(app, workbench)) << app.story();
        ASSERT_TRUE(postponeUsageGuide(*window, *workbench));
        ASSERT_TRUE(app.waitForState(states::usageGuideClosed)) << app.story();
        ASSERT_TRUE(app.waitForState(states::coachmarkShown(QStringLiteral("longRecording")))) << app.story();
        QList<QRect> cards;
        ASSERT_TRUE(waitUntil([&] { return !(cards = coachmarkWindows()).isEmpty(); }))
            << "the record card's coachmark window";
        ASSERT_EQ(cards.size(), 1);
        EXPECT_EQ(cards[0].size(), cardSize);
        // Below the record card, inside the workbench's span.
        EXPECT_TRUE(workbench->intersects(cards[0])) << "card at " << cards[0].x() << "," << cards[0].y();
        saveQuietScreenshot(QStringLiteral("velmora-tour-record-card.png"));

        // Next on the record card's card: the import card's comes, then
        // "Got it" ends the home flow.
        const QRect first = cards[0];
        ASSERT_TRUE(clickAt(first.topLeft()
            + nextButtonIn(LongSessionCoachmark::longRecording, VLCoachmarkCard::ArrowEdge::top, QStringLiteral("Next"))));
        ASSERT_TRUE(waitUntil([&] {
            cards = coachmarkWindows();
            return cards.size() == 1 && cards[0] != first;
        })) << app.output().toStdString();
        saveQuietScreenshot(QStringLiteral("velmora-tour-import-card.png"));
        ASSERT_TRUE(clickAt(cards[0].topLeft()
            + nextButtonIn(LongSessionCoachmark::importAudio, VLCoachmarkCard::ArrowEdge::top, QStringLiteral("Got it"))));
        EXPECT_TRUE(app.waitForState(states::flowCompleted(QStringLiteral("homeActions")))) << app.story();
        EXPECT_TRUE(waitUntil([&] { return coachmarkWindows().isEmpty(); }));

        // The record card opens the record-start dialog, whose start button
        // carries the start step's card to its right.
        ASSERT_TRUE(clickAt(first.topLeft() + QPoint(190, -6 - 40)));
        ASSERT_TRUE(app.waitForState(states::coachmarkShown(QStringLiteral("recordStart")))) << app.story();
        const std::optional<QRect> startCard = recordStartCard(app);
        ASSERT_TRUE(startCard) << app.output().toStdString();
        saveQuietScreenshot(QStringLiteral("velmora-tour-record-start.png"));
        const QRect start = *startCard;
        ASSERT_TRUE(clickAt(start.topLeft()
            + buttonIn(LongSessionCoachmark::recordStart, VLCoachmarkCard::ArrowEdge::leading,
                QStringLiteral("Got it"), true)));
        EXPECT_TRUE(app.waitForState(states::flowCompleted(QStringLiteral("recordPreparation"))))
            << app.story();
        EXPECT_TRUE(waitUntil([&] { return coachmarkWindows().isEmpty(); }));
        // Without a speech model the start shows the model step on the same
        // button; its next opens the recognition settings.
        // The start button: at the trailing end of the 480-wide dialog in
        // the middle of the window (the card may have been kept inside the
        // screen over it), level with the card's middle.
        ASSERT_TRUE(clickAt(QPoint(workbench->center().x() + 240 - 22 - 56, start.y() + 112)));
        ASSERT_TRUE(waitUntil([&] { return (cards = coachmarkWindows()).size() == 1; }))
            << app.output().toStdString();
        saveQuietScreenshot(QStringLiteral("velmora-tour-model-step.png"));
        ASSERT_TRUE(clickAt(cards[0].topLeft()
            + nextButtonIn(LongSessionCoachmark::speechModelDownload, VLCoachmarkCard::ArrowEdge::leading,
                QStringLiteral("Choose a model"))));
        EXPECT_TRUE(app.waitForState(states::settingsShown)) << app.story();
        EXPECT_TRUE(waitUntil([&] { return coachmarkWindows().isEmpty(); }));
        ::kill(pid_t(app.process().processId()), SIGTERM);
        ASSERT_TRUE(app.process().waitForFinished(15000));
    }
    {
        // A restart offers no tour, and the same executable keeps the guide.
        RunningApplication again;
        ASSERT_TRUE(again.start({}));
        EXPECT_TRUE(waitUntil([&] { return visibleWorkbench(again.process().processId()).has_value(); }));
        EXPECT_TRUE(again.keepsStateThroughout(1000, states::noCoachmarkOf(QStringLiteral("homeActions"))))
            << again.story();
        EXPECT_TRUE(coachmarkWindows().isEmpty());
        EXPECT_TRUE(again.state().is("coachmarks.newInstallation", false)) << again.story();
        ::kill(pid_t(again.process().processId()), SIGTERM);
        ASSERT_TRUE(again.process().waitForFinished(15000));
    }
    {
        // A copy of the application in the test's folder, copied over again
        // (a new file): each new file starts the guide from its beginning,
        // a relaunch of the same file does not. The build's own file is
        // never touched.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString copy = folder.filePath(QStringLiteral("velmora"));
        for (int round = 0; round < 3; ++round) {
            if (round != 1) {
                const QString fresh = copy + QStringLiteral(".new");
                ASSERT_TRUE(QFile::copy(applicationPath(), fresh));
                ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(copy).constData()), 0);
            }
            RunningApplication copied;
            ASSERT_TRUE(copied.start({}, copy));
            EXPECT_TRUE(waitUntil([&] { return visibleWorkbench(copied.process().processId()).has_value(); }))
                << copied.output().toStdString();
            // The guide shows over home in every round (none was put off);
            // by then the installation has been checked.
            ASSERT_TRUE(copied.waitForState(states::usageGuideShown)) << "round " << round << copied.story();
            EXPECT_EQ(copied.state().is("coachmarks.newInstallation", true), round != 1)
                << "round " << round << copied.story();
            ::kill(pid_t(copied.process().processId()), SIGTERM);
            ASSERT_TRUE(copied.process().waitForFinished(15000));
        }
    }
}

// The guide walked to its end after "Next" on the first card: the primary
// button of each of its five steps, the last "Open Velmora". The tour that
// waited behind it comes back at the record card, as after "Later". A
// first start of a home of its own.
class VelmoraTourAfterTheGuide : public VelmoraApplication {
protected:
    test::ScopedTestHome home;
};

TEST_F(VelmoraTourAfterTheGuide, AFinishedGuideIsFollowedByTheRecordCardsCard)
{
    const QSize cardSize(380, 224);
    RunningApplication app;
    ASSERT_TRUE(app.start({}));
    ASSERT_TRUE(app.waitForState(states::coachmarkShown(QStringLiteral("shortDictation")))) << app.story();
    std::optional<QRect> card;
    ASSERT_TRUE(
        waitUntil([&] { return (card = visibleWindowOfSize(app.process().processId(), cardSize)).has_value(); }));
    waitForQuietScreen();
    ASSERT_TRUE(clickAt(card->topLeft()
        + nextButtonIn(LongSessionCoachmark::shortDictation, VLCoachmarkCard::ArrowEdge::bottom, QStringLiteral("Next"))));
    std::optional<QRect> workbench;
    ASSERT_TRUE(waitUntil([&] { return (workbench = visibleWorkbench(app.process().processId())).has_value(); }))
        << app.output().toStdString();
    const std::optional<QString> window = workbenchWindowID(app.process().processId());
    ASSERT_TRUE(window);
    for (qint64 step = 0; step <= 4; ++step) {
        ASSERT_TRUE(app.waitForState(states::usageGuideAt(step))) << "step " << step << app.story();
        ASSERT_TRUE(usageGuideSettled(app, workbench)) << app.story();
        EXPECT_TRUE(states::noCoachmark(app.state())) << "no coachmark over the guide";
        if (step == 4)
            saveQuietScreenshot(QStringLiteral("velmora-tour-guide-finished-page.png"));
        // The primary button sits at the card's lower right.
        const QJsonObject at = app.state().at("usageGuide.card").toObject();
        const int x = at.value(QStringLiteral("x")).toInt() + at.value(QStringLiteral("width")).toInt() - 28 - 40;
        const int y = at.value(QStringLiteral("y")).toInt() + at.value(QStringLiteral("height")).toInt() - 28 - 12;
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), *window, QString::number(x),
            QString::number(y), QStringLiteral("click"), QStringLiteral("1") }));
    }
    ASSERT_TRUE(app.waitForState(states::usageGuideClosed)) << app.story();
    ASSERT_TRUE(app.waitForState(states::coachmarkShown(QStringLiteral("longRecording")))) << app.story();
    EXPECT_TRUE(app.state().is("coachmarks.active.flow", QStringLiteral("homeActions"))) << app.story();
    QList<QRect> cards;
    ASSERT_TRUE(waitUntil([&] { return (cards = coachmarkWindows()).size() == 1; }))
        << "the record card's coachmark window";
    EXPECT_EQ(cards[0].size(), cardSize);
    EXPECT_TRUE(workbench->intersects(cards[0])) << "card at " << cards[0].x() << "," << cards[0].y();
    saveQuietScreenshot(QStringLiteral("velmora-tour-after-finished-guide.png"));
    EXPECT_EQ(app.output().count(QStringLiteral("present flow=homeActions step=shortDictation")), 1)
        << "the first card is not offered again";
    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(15000));
}

TEST(VelmoraFirstStartTourRun, FollowsTheTourOnAPrivateX11Desktop)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "no tray host (trayer) is installed";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "no xdotool is installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("VelmoraFirstStartTour.*:VelmoraTourAfterTheGuide.*"), 2);
}

// The tour through a real recording: whisper.cpp's server stood in for by a
// scripted one whose "model" is its script, a headless sound server that
// espeak-ng speaks into, the workbench in its standard layout.
class VelmoraTourRecording : public VelmoraApplicationRecording {
protected:
    void SetUp() override
    {
        VelmoraApplicationRecording::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString bin = QDir(home).filePath(QStringLiteral(".local/bin"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/fake_whisper_server"),
            QDir(bin).filePath(QStringLiteral("whisper-server"))));
        QFile model(QDir(home).filePath(QStringLiteral(".cache/whisper-models/ggml-small.bin")));
        ASSERT_TRUE(model.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray script("answer=200 {\"text\":\"Velmora records one two three\",\"segments\":[]}\n");
        ASSERT_EQ(model.write(script), script.size());
        model.close();
        modelIdentityArgument = QStringLiteral("--whisper-model=small:%1:%2")
                                    .arg(script.size())
                                    .arg(QString::fromLatin1(
                                        QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex()));
        UserDefaults defaults(QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                                  .filePath(QStringLiteral("Velmora/defaults.json")),
            Clock::system());
        ASSERT_TRUE(defaults.set(QStringLiteral("longSessionDisplayMode"), QStringLiteral("standard")));
        ASSERT_TRUE(test::markUsageGuideSeen(defaults, standInModelsApplicationPath()));
    }
};

TEST_F(VelmoraTourRecording, TheLiveStepsPointAtThePauseAndFinishButtons)
{
    RunningApplication app;
    ASSERT_TRUE(app.start({ modelIdentityArgument }, standInModelsApplicationPath()));
    ASSERT_TRUE(app.waitForState(states::coachmarkShown(QStringLiteral("shortDictation")))) << app.story();
    std::optional<QRect> card;
    ASSERT_TRUE(waitUntil([&] {
        return (card = visibleWindowOfSize(app.process().processId(), QSize(380, 224))).has_value();
    }));
    waitForQuietScreen();
    // Next leads into the workbench; Skip on the record card ends the home flow.
    ASSERT_TRUE(clickAt(card->topLeft()
        + buttonIn(LongSessionCoachmark::shortDictation, VLCoachmarkCard::ArrowEdge::bottom, QStringLiteral("Next"),
            false)));
    std::optional<QRect> workbench;
    ASSERT_TRUE(waitUntil([&] { return (workbench = visibleWorkbench(app.process().processId())).has_value(); }));
    QList<QRect> cards;
    ASSERT_TRUE(waitUntil([&] { return (cards = coachmarkWindows()).size() == 1; }));
    const QRect recordCard = cards[0];
    ASSERT_TRUE(clickAt(recordCard.topLeft()
        + buttonIn(LongSessionCoachmark::longRecording, VLCoachmarkCard::ArrowEdge::top, QStringLiteral("Next"),
            true)));
    ASSERT_TRUE(app.waitForState(states::flowCompleted(QStringLiteral("homeActions")))) << app.story();
    ASSERT_TRUE(waitUntil([&] { return coachmarkWindows().isEmpty(); }));

    // The record-start dialog: its card's "Got it", then the start.
    ASSERT_TRUE(clickAt(recordCard.topLeft() + QPoint(190, -6 - 40)));
    const std::optional<QRect> startCard = recordStartCard(app);
    ASSERT_TRUE(startCard) << app.output().toStdString();
    const QRect start = *startCard;
    ASSERT_TRUE(clickAt(start.topLeft()
        + nextButtonIn(LongSessionCoachmark::recordStart, VLCoachmarkCard::ArrowEdge::leading, QStringLiteral("Got it"))));
    ASSERT_TRUE(app.waitForState(states::flowCompleted(QStringLiteral("recordPreparation")))) << app.story();
    ASSERT_TRUE(waitUntil([&] { return coachmarkWindows().isEmpty(); }));
    ASSERT_TRUE(clickAt(QPoint(workbench->center().x() + 240 - 22 - 56, start.y() + 112)));

    // The live recording: the pause button's card, then the microphone's.
    ASSERT_TRUE(app.waitForState(states::coachmarkShown(QStringLiteral("livePause")), 60000)) << app.story();
    const QString speech = QDir(workDir).filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(test::runTool(QStringLiteral("espeak-ng"),
        { QStringLiteral("-w"), speech, QStringLiteral("Velmora records one two three") }));
    ASSERT_TRUE(test::runTool(QStringLiteral("paplay"), { QStringLiteral("--device=feed"), speech }));
    ASSERT_TRUE(waitUntil([&] { return (cards = coachmarkWindows()).size() == 1; })) << app.output().toStdString();
    saveQuietScreenshot(QStringLiteral("velmora-tour-live-pause.png"));
    const QRect pause = cards[0];
    ASSERT_TRUE(clickAt(pause.topLeft()
        + nextButtonIn(LongSessionCoachmark::livePause, VLCoachmarkCard::ArrowEdge::top, QStringLiteral("Next"))));
    ASSERT_TRUE(waitUntil([&] {
        cards = coachmarkWindows();
        return cards.size() == 1 && cards[0] != pause;
    })) << app.output().toStdString();
    saveQuietScreenshot(QStringLiteral("velmora-tour-live-finish.png"));
    // The microphone finishes the recording and, with it, the live flow.
    const QRect finish = cards[0];
    ASSERT_TRUE(clickAt(QPoint(finish.x() + 190 - 104, finish.y() - 6 - 16)));
    EXPECT_TRUE(app.waitForState(states::flowCompleted(QStringLiteral("liveRecording")), 30000))
        << app.story();

    // The recording's result: the structure button carries the result
    // step's card, and its "Skip" ends the tour.
    ASSERT_TRUE(app.waitForState(states::coachmarkShown(QStringLiteral("resultStructure")), 60000))
        << app.story();
    ASSERT_TRUE(waitUntil([&] {
        cards = coachmarkWindows();
        return cards.size() == 1 && cards[0] != finish;
    })) << app.output().toStdString();
    saveQuietScreenshot(QStringLiteral("velmora-tour-result.png"));
    ASSERT_TRUE(clickAt(cards[0].topLeft()
        + buttonIn(LongSessionCoachmark::resultStructure, VLCoachmarkCard::ArrowEdge::top, QStringLiteral("Got it"),
            true)));
    EXPECT_TRUE(app.waitForState(states::flowCompleted(QStringLiteral("recordingResult")))) << app.story();
    EXPECT_TRUE(waitUntil([&] { return coachmarkWindows().isEmpty(); }));
    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(30000)) << app.output().toStdString();
}

TEST(VelmoraTourRecordingRun, FollowsTheLiveStepsOnAPrivateX11Desktop)
{
    for (const char* tool : { "pulseaudio", "pactl", "paplay", "parec", "espeak-ng", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("VelmoraTourRecording.*"), 1);
}

// A cloud drive that already holds records while sync is off: the home
// page offers to turn sync on, and doing so brings the folders in.
class VelmoraCloudLibraryPrompt : public VelmoraApplication { };

TEST_F(VelmoraCloudLibraryPrompt, TheHomePageOffersTheLibraryAndTurningSyncOnBringsItsFoldersIn)
{
    const QString drive = QDir::home().filePath(QStringLiteral("Drive"));
    const QString cloudRecords = drive + QStringLiteral("/Velmora/Documents");
    ASSERT_TRUE(QDir().mkpath(cloudRecords + QStringLiteral("/Trips")));
    {
        QFile record(cloudRecords + QStringLiteral("/Trips/Lisbon.md"));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("# Lisbon\n\nThe tram up the hill.\n");
    }
    test::CloudDriveRootVariable variable(drive);
    {
        // The user turned sync off before and has seen the tour.
        UserDefaults defaults(QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                                  .filePath(QStringLiteral("Velmora/defaults.json")),
            Clock::system());
        ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::userDisabledKey, true));
        ASSERT_TRUE(defaults.set(QStringLiteral("longSession.completedCoachmarkFlows"), QStringLiteral("homeActions")));
        ASSERT_TRUE(test::markUsageGuideSeen(defaults));
        ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("en")));
    }
    RunningApplication app;
    ASSERT_TRUE(app.start({}));
    std::optional<QRect> workbench;
    ASSERT_TRUE(waitUntil([&] { return (workbench = visibleWorkbench(app.process().processId())).has_value(); }))
        << app.output().toStdString();
    ASSERT_TRUE(app.waitForState(states::cloudLibraryOffered)) << app.story();
    // "Turn on sync" is the topmost accent-filled button on the screen: the
    // banner stands above the dashboard's cards.
    const QImage screen = test::quietScreen();
    screen.save(QDir(test::galleryFolder(QStringLiteral("app")))
                    .filePath(QStringLiteral("velmora-cloud-library-prompt.png")));
    const QColor accent = VLColor::vlPrimary().resolve(VLAppearance::light);
    const auto isAccent = [&](QColor c) {
        return std::abs(c.red() - accent.red()) < 12 && std::abs(c.green() - accent.green()) < 12
            && std::abs(c.blue() - accent.blue()) < 12;
    };
    QRect button;
    for (int y = 0; y < screen.height() && (button.isNull() || y < button.top() + 40); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            if (isAccent(screen.pixelColor(x, y)))
                button |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(button.isNull()) << "no accent button on the screen";
    ASSERT_TRUE(clickAt(button.center() / screen.devicePixelRatio()));
    EXPECT_TRUE(app.waitForState(states::recordsSyncEnabled, 60000))
        << "workbench " << workbench->x() << "," << workbench->y() << " " << workbench->width() << "x"
        << workbench->height() << "\n"
        << app.output().toStdString();
    saveQuietScreenshot(QStringLiteral("velmora-cloud-library-synced.png"));
    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(30000)) << app.output().toStdString();
    // The records now live in the cloud library, its folder with them.
    UserDefaults defaults(
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora/defaults.json")),
        Clock::system());
    EXPECT_TRUE(defaults.boolValue(RecordsSyncConfiguration::cloudEnabledKey));
    EXPECT_EQ(defaults.string(RecordsSyncConfiguration::cloudRootKey), QDir::cleanPath(cloudRecords));
    EXPECT_TRUE(QFileInfo::exists(cloudRecords + QStringLiteral("/Trips/Lisbon.md")));
}

TEST(VelmoraCloudLibraryPromptRun, OffersTheCloudLibraryOnAPrivateX11Desktop)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "no tray host (trayer) is installed";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "no xdotool is installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("VelmoraCloudLibraryPrompt.*"), 1);
}

// Past records found again: two records of today listed on the home page,
// a search that narrows them to one, and a click that opens it.
class VelmoraHistoryRoad : public VelmoraApplication { };

TEST_F(VelmoraHistoryRoad, TodaysRecordsAreListedAtHomeASearchNarrowsThemAndAClickOpensOne)
{
    writeSession(QStringLiteral("Weekly budget review"),
        QStringLiteral("We agreed on the budget for the marketing launch."), 30);
    writeSession(QStringLiteral("Team sync"), QStringLiteral("Everyone shared progress on the mobile app."), 10);
    UserDefaults defaults(
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora/defaults.json")),
        Clock::system());
    // The first-use tour is behind this user.
    ASSERT_TRUE(defaults.set(LongSessionCoachmarks::completedCoachmarkFlowsKey(), QStringLiteral("homeActions")));
    ASSERT_TRUE(test::markUsageGuideSeen(defaults));
    // The standard layout, whose transcript pane shows the record's text.
    ASSERT_TRUE(defaults.set(QStringLiteral("longSessionDisplayMode"), QStringLiteral("standard")));

    RunningApplication app;
    ASSERT_TRUE(app.start({}));
    std::optional<QRect> window;
    ASSERT_TRUE(waitUntil([&] { return (window = visibleWorkbench(app.process().processId())).has_value(); }))
        << app.output().toStdString();
    ASSERT_TRUE(app.waitForState(states::homeLists(2))) << app.story();
    saveQuietScreenshot(QStringLiteral("history-live-home.png"));

    // Into the window, then Ctrl+F and a word only one record holds.
    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(window->x() + 30),
        QString::number(window->y() + window->height() - 30), QStringLiteral("click"), QStringLiteral("1") }));
    test::paceInput(300);
    const QImage beforeSearch = screenNow();
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+f") }));
    ASSERT_TRUE(screenChangedFrom(beforeSearch)) << "the search field opens";
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("marketing") }));
    saveQuietScreenshot(QStringLiteral("history-live-search.png"));

    // The one card left lies under the list's header: a click on it opens
    // the record (a click beside it changes nothing).
    const test::AppState beforeOpen = app.state();
    bool opened = false;
    for (int y = 250; y <= 420 && !opened; y += 25) {
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(window->x() + 240),
            QString::number(window->y() + y), QStringLiteral("click"), QStringLiteral("1") }));
        opened = app.waitForState(states::recordOpenedAfter(beforeOpen), 1200);
    }
    ASSERT_TRUE(opened) << app.story();
    saveQuietScreenshot(QStringLiteral("history-live-open.png"));

    // The record in the records root: its Markdown file holds the same text.
    QString markdown;
    const bool found = waitUntil([&] {
        QDirIterator it(QDir::homePath(), { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)
                && QString::fromUtf8(file.readAll()).contains(QStringLiteral("budget for the marketing launch")))
                markdown = file.fileName();
        }
        return !markdown.isEmpty();
    });
    EXPECT_TRUE(found) << app.output().toStdString();
    EXPECT_TRUE(QFileInfo(markdown).fileName().contains(QStringLiteral("Weekly budget review"))) << markdown.toStdString();
    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(15000));
    EXPECT_EQ(app.process().exitCode(), 0) << app.output().toStdString();
}

// Record folders on the home rail: a new one made through the rail's
// new-folder button, dragged above another, the order kept over a restart;
// its tile opens its page, and the page's button opens the idea museum.
TEST_F(VelmoraHistoryRoad, ANewFolderFromTheRailIsDraggedUpKeepsItsPlaceAndItsPageOpensTheMuseum)
{
    writeSession(QStringLiteral("Weekly budget review"), QStringLiteral("We agreed on the budget."), 30);
    const QString config = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora/defaults.json"));
    {
        UserDefaults defaults(config, Clock::system());
        ASSERT_TRUE(defaults.set(LongSessionCoachmarks::completedCoachmarkFlowsKey(), QStringLiteral("homeActions")));
        ASSERT_TRUE(test::markUsageGuideSeen(defaults));
    }
    // One record folder already in the records root.
    const QString records = QDir::home().filePath(QStringLiteral("Desktop/Velmora Records"));
    ASSERT_TRUE(QDir().mkpath(QDir(records).filePath(QStringLiteral("Zeta"))));
    {
        QFile marker(QDir(records).filePath(QStringLiteral("Zeta/.velmora-record-folder")));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("velmora-configured-folder-v1\n");
    }
    const auto click = [](QPoint at) {
        if (!xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) }))
            return false;
        test::paceInput(250);
        return xdotool({ QStringLiteral("click"), QStringLiteral("1") }).has_value();
    };
    // The rail's tiles from the top: home, the default folder, then the
    // named folders, 72 high and 10 apart; the new-folder button above the
    // two other utility buttons at the foot.
    const auto tile = [](QRect window, int index) { return QPoint(window.x() + 33, window.y() + 106 + 82 * index); };
    {
        RunningApplication app;
        ASSERT_TRUE(app.start({}));
        std::optional<QRect> frame;
        ASSERT_TRUE(waitUntil([&] { return (frame = visibleWorkbench(app.process().processId())).has_value(); }))
            << app.output().toStdString();
        const QRect window = shownWorkbench(*frame);
        ASSERT_TRUE(app.waitForState(states::homeLists(1))) << app.story();
        waitForQuietScreen();
        const QImage rail = screenNow();
        ASSERT_TRUE(click(QPoint(window.x() + 33, window.y() + window.height() - 104)));
        ASSERT_TRUE(screenChangedFrom(rail)) << "the folder manager";
        // The folder manager's name field, on its new-folder page.
        ASSERT_TRUE(click(QPoint(window.x() + 478, window.y() + 244)));
        test::paceInput(300);
        const QImage unnamed = screenNow();
        ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("Projects") }));
        ASSERT_TRUE(screenChangedFrom(unnamed)) << "the name shows in its field";
        saveScreenshot(QStringLiteral("history-live-new-folder.png"));
        ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Return") }));
        ASSERT_TRUE(waitUntil([&] { return QDir(records).exists(QStringLiteral("Projects")); }))
            << app.output().toStdString();
        const QImage managed = quietScreen();
        ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }));
        ASSERT_TRUE(screenChangedFrom(managed)) << "the folder manager closes";
        saveQuietScreenshot(QStringLiteral("history-live-rail.png"));
        // Projects, Zeta: Zeta (second) dragged onto Projects.
        const QPoint from = tile(window, 2);
        const QPoint to = tile(window, 1);
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()) }));
        test::paceInput(200);
        ASSERT_TRUE(xdotool({ QStringLiteral("mousedown"), QStringLiteral("1") }));
        for (int step = 1; step <= 10; ++step) {
            test::paceInput(60);
            ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(from.x()),
                QString::number(from.y() + (to.y() - from.y()) * step / 10) }));
        }
        test::paceInput(400);
        ASSERT_TRUE(xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") }));
        saveQuietScreenshot(QStringLiteral("history-live-reordered.png"));
        ::kill(pid_t(app.process().processId()), SIGTERM);
        ASSERT_TRUE(app.process().waitForFinished(15000));
    }
    UserDefaults stored(config, Clock::system());
    EXPECT_EQ(QString::fromUtf8(stored.data(QStringLiteral("longSessionFolderOrderV1")).value_or(QByteArray())),
        QStringLiteral(R"(["Zeta","Projects"])"));
    {
        RunningApplication again;
        ASSERT_TRUE(again.start({}));
        std::optional<QRect> frame;
        ASSERT_TRUE(waitUntil([&] { return (frame = visibleWorkbench(again.process().processId())).has_value(); }));
        const QRect window = shownWorkbench(*frame);
        ASSERT_TRUE(again.waitForState(states::homeLists(1))) << again.story();
        saveQuietScreenshot(QStringLiteral("history-live-rail-restarted.png"));
        // Zeta's tile, first of the named folders now, opens its page.
        const QImage home = screenNow();
        ASSERT_TRUE(click(tile(window, 1)));
        ASSERT_TRUE(screenChangedFrom(home)) << "the folder page";
        saveQuietScreenshot(QStringLiteral("history-live-folder.png"));
        // The museum button at the folder page's top right.
        ASSERT_TRUE(click(QPoint(window.x() + window.width() - 80, window.y() + 44)));
        ASSERT_TRUE(again.waitForState(states::museumLoaded)) << again.story();
        saveQuietScreenshot(QStringLiteral("history-live-museum.png"));
        ::kill(pid_t(again.process().processId()), SIGTERM);
        ASSERT_TRUE(again.process().waitForFinished(15000));
        EXPECT_EQ(again.process().exitCode(), 0) << again.output().toStdString();
    }
}

// Two records selected on the dashboard and moved to a record folder: the
// toast shows, and their Markdown files lie in that folder on disk.
TEST_F(VelmoraHistoryRoad, TwoRecordsSelectedOnTheDashboardMoveToAFolder)
{
    writeSession(QStringLiteral("Design review"), QStringLiteral("The new layout was approved."), 20);
    writeSession(QStringLiteral("Hiring sync"), QStringLiteral("Two candidates move on."), 10);
    {
        UserDefaults defaults(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora/defaults.json")),
            Clock::system());
        ASSERT_TRUE(defaults.set(LongSessionCoachmarks::completedCoachmarkFlowsKey(), QStringLiteral("homeActions")));
        ASSERT_TRUE(test::markUsageGuideSeen(defaults));
    }
    const QString records = QDir::home().filePath(QStringLiteral("Desktop/Velmora Records"));
    const QString folder = QDir(records).filePath(QStringLiteral("Clients"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile marker(QDir(folder).filePath(QStringLiteral(".velmora-record-folder")));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("velmora-configured-folder-v1\n");
    }
    const auto click = [](QPoint at) {
        if (!xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) }))
            return false;
        test::paceInput(250);
        return xdotool({ QStringLiteral("click"), QStringLiteral("1") }).has_value();
    };
    RunningApplication app;
    ASSERT_TRUE(app.start({}));
    std::optional<QRect> frame;
    ASSERT_TRUE(waitUntil([&] { return (frame = visibleWorkbench(app.process().processId())).has_value(); }));
    const QRect window = shownWorkbench(*frame);
    ASSERT_TRUE(app.waitForState(states::homeLists(2))) << app.story();
    waitForQuietScreen();
    // The select toggle in the list's header (the tool after "All history", the
    // usage help line above the list), then the two newest cards.
    const QImage listed = screenNow();
    ASSERT_TRUE(click(QPoint(window.x() + 497, window.y() + 263)));
    ASSERT_TRUE(screenChangedFrom(listed)) << "the list in selection mode";
    const QImage selecting = screenNow();
    ASSERT_TRUE(click(QPoint(window.x() + 300, window.y() + 372)));
    ASSERT_TRUE(click(QPoint(window.x() + 300, window.y() + 479)));
    ASSERT_TRUE(screenChangedFrom(selecting)) << "the selection bar";
    saveQuietScreenshot(QStringLiteral("history-live-selected.png"));
    // The selection bar's Move to Folder…, then Return in the dialog.
    const QImage selected = screenNow();
    ASSERT_TRUE(click(QPoint(window.x() + window.width() / 2 + 150, window.y() + window.height() - 44)));
    ASSERT_TRUE(screenChangedFrom(selected)) << "the move dialog";
    saveQuietScreenshot(QStringLiteral("history-live-move-dialog.png"));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Return") }));
    // The newest record's Markdown file now lies in a record folder (the
    // destination the dialog offered first).
    QString moved;
    EXPECT_TRUE(waitUntil([&] {
        QDirIterator it(records, { QStringLiteral("*Hiring sync*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            for (QDir dir = QFileInfo(file).dir(); dir.absolutePath().size() > records.size(); dir.cdUp()) {
                if (dir.exists(QStringLiteral(".velmora-record-folder")))
                    moved = file;
            }
        }
        return !moved.isEmpty();
    })) << app.output().right(2000).toStdString();
    saveScreenshot(QStringLiteral("history-live-moved-toast.png"));
    // The destination's tile, first of the named folders, lists them.
    ASSERT_TRUE(click(QPoint(window.x() + 33, window.y() + 188)));
    saveQuietScreenshot(QStringLiteral("history-live-moved-folder.png"));
    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(15000));
}

TEST(VelmoraHistoryRoadRun, FindsAndOpensAPastRecordOnAPrivateX11Desktop)
{
    for (const char* tool : { "trayer", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("VelmoraHistoryRoad.*"), 3);
}

} // namespace
} // namespace velmora
