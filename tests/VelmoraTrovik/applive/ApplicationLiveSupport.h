#pragma once

// What the live tests of the built application share: the paths of the two
// application binaries, a running application whose output the test reads,
// xdotool's view of its windows, the fixture that starts the tray host, the
// records a case seeds, the application's accessibility tree as a screen
// reader sees it, and the fixture of the home page with a microphone and a
// whisper.cpp install.

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraPlatform/delivery/AtspiAccessibility.h"
#include "VelmoraPlatform/delivery/AtspiElement.h"
#include "VelmoraPlatform/x11/X11Display.h"
#include "VelmoraTrovik/app/AppStateQuery.h"
#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"
#include "support/AppState.h"
#include "support/FakeExecutable.h"
#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"
#include "support/WaitUntil.h"
#include "support/audio/HeadlessPulseAudio.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atspi/atspi.h>
#include <xcb/xcb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>

namespace velmora::test {

inline QString applicationPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/VelmoraApp/velmora"));
}

// The same application, told the identity of a stand-in Whisper model.
inline QString standInModelsApplicationPath()
{
    return QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/velmora_stand_in_models");
}

// The usage guide behind this user on this installation of `program`: its
// card then does not lie over the home page of a test about something else.
inline bool markUsageGuideSeen(UserDefaults& defaults, const QString& program = applicationPath())
{
    const std::optional<QString> identity = LongSessionCoachmarks::installIdentity(program);
    return identity && defaults.set(LongSessionCoachmarks::usageGuideInstallIdentityKey(), *identity)
        && defaults.set(LongSessionCoachmarks::usageGuideIntroSeenKey(), true);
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
        QProcessEnvironment environment = m_environment.value_or(QProcessEnvironment::systemEnvironment());
        environment.insert(QString::fromLatin1(AppStateQuery::kEnvironmentVariable), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
        return m_process.waitForStarted(10000);
    }

    // Waits until this process's state satisfies `holds`.
    bool waitForState(const std::function<bool(const AppState&)>& holds, int timeoutMs = kWaitTimeoutMs)
    {
        return waitForAppState(
            [&](const AppState& state) {
                return state.at(QStringLiteral("pid")).toInteger() == m_process.processId() && holds(state);
            },
            timeoutMs, &m_lastState);
    }
    // Whether its state satisfies `holds` at every read through a span of
    // `milliseconds`: for the checks that something does NOT happen.
    bool keepsStateThroughout(int milliseconds, const std::function<bool(const AppState&)>& holds)
    {
        QElapsedTimer span;
        span.start();
        bool kept = true;
        while (kept && span.elapsed() < milliseconds) {
            if (std::optional<AppState> now = queryAppState();
                now && now->at(QStringLiteral("pid")).toInteger() == m_process.processId()) {
                m_lastState = *now;
                kept = holds(*now);
            }
            expectNothingWithin(20);
        }
        return kept;
    }
    // The state it answers now (empty when it does not answer).
    AppState state()
    {
        if (std::optional<AppState> now = queryAppState();
            now && now->at(QStringLiteral("pid")).toInteger() == m_process.processId())
            m_lastState = *now;
        else
            m_lastState = {};
        return m_lastState;
    }
    // Its state now (else the last one read) and its output, for a failure
    // message.
    std::string story()
    {
        const AppState last = m_lastState;
        if (state().object().isEmpty())
            m_lastState = last;
        return "state: " + m_lastState.text() + "\n" + output().toStdString();
    }

    // Its log text: for the checks where a line is itself the behaviour. A
    // wait for what the application does reads its state instead.
    bool said(const QString& line)
    {
        m_output += m_process.readAll();
        return QString::fromUtf8(m_output).contains(line);
    }
    bool waitFor(const QString& line, int timeoutMs = kWaitTimeoutMs)
    {
        return waitUntil([&] { return said(line); }, timeoutMs);
    }
    QString output()
    {
        m_output += m_process.readAll();
        return QString::fromUtf8(m_output);
    }
    QProcess& process() { return m_process; }
    // The environment every later start() gives the application instead of
    // the test's own.
    void setEnvironment(const QProcessEnvironment& environment) { m_environment = environment; }

private:
    QProcess m_process;
    std::optional<QProcessEnvironment> m_environment;
    QByteArray m_output;
    AppState m_lastState;
};

// What xdotool printed; nothing when it failed.
inline std::optional<QString> xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The frame of the process's first visible window that `matches`.
inline std::optional<QRect> visibleWindow(qint64 pid, const std::function<bool(QRect)>& matches)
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
inline std::optional<QRect> visibleWindowOfSize(qint64 pid, QSize size)
{
    return visibleWindow(pid, [size](QRect frame) { return frame.size() == size; });
}

// The workbench window: the only one of the application at least 600 by 400.
inline std::optional<QRect> visibleWorkbench(qint64 pid)
{
    return visibleWindow(pid, [](QRect frame) { return frame.width() >= 600 && frame.height() >= 400; });
}

// The private desktop's screen, into the gallery's "app" area.
inline void saveDesktopScreenshot(const QString& name)
{
    const QString folder = test::galleryFolder(QStringLiteral("app"));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(QDir(folder).filePath(name));
}

// Until the screen is quiet, before a click on what has just appeared.
inline void waitForQuietScreen()
{
    (void)quietScreen();
}

// The screen as it is now, to see an action's effect on it.
inline QImage screenNow()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage() : QImage();
}

// Whether the screen comes to differ from `before` (what an action shows
// has been drawn); then until it is quiet.
inline bool screenChangedFrom(const QImage& before)
{
    if (!waitUntil([&] { return screenNow() != before; }))
        return false;
    waitForQuietScreen();
    return true;
}

// The same, once the screen is quiet.
inline void saveQuietScreenshot(const QString& name)
{
    quietScreen().save(QDir(test::galleryFolder(QStringLiteral("app"))).filePath(name));
}

// Whether a tray host comes to own "_NET_SYSTEM_TRAY_S<screen>" of the
// desktop, as a tray item's application waits for it.
inline bool trayHostOwnsTheTray()
{
    const std::optional<X11Display> display = X11Display::open();
    if (!display)
        return false;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(display->screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(display->connection,
        xcb_intern_atom(display->connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(atom);
    const bool owned = selection != XCB_ATOM_NONE && test::waitUntil([&] {
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            display->connection, xcb_get_selection_owner(display->connection, selection), nullptr);
        const bool found = owner && owner->owner != XCB_WINDOW_NONE;
        free(owner);
        return found;
    });
    xcb_disconnect(display->connection);
    return owned;
}

// A tray host along the top edge of the private desktop, for the
// application's tray item.
inline bool startTrayHost(QProcess& trayHost)
{
    trayHost.start(QStringLiteral("trayer"),
        { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
            QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
            QStringLiteral("24") });
    if (!trayHost.waitForStarted(5000))
        return false;
    // The host is ready once it owns the tray selection of the screen.
    return trayHostOwnsTheTray();
}

inline void stopTrayHost(QProcess& trayHost)
{
    if (trayHost.state() == QProcess::NotRunning)
        return;
    trayHost.terminate();
    if (!trayHost.waitForFinished(3000))
        trayHost.kill();
}

class VelmoraApplication : public ::testing::Test {
protected:
    QProcess trayHost;

    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that the suite's run test starts";
        ASSERT_TRUE(QFile::exists(applicationPath())) << applicationPath().toStdString();
        ASSERT_TRUE(startTrayHost(trayHost));
    }

    void TearDown() override { stopTrayHost(trayHost); }

    static void saveScreenshot(const QString& name) { saveQuietScreenshot(name); }
};

// Where the workbench's content shows on the screen: the window manager
// may report the frame below the top of a window as tall as the screen.
inline QRect shownWorkbench(QRect window)
{
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    return QRect(window.x(), std::min(window.y(), screenHeight - window.height()), window.width(), window.height());
}

// A finished session of today with `raw` as its transcript.
inline void writeSession(const QString& title, const QString& raw, int minutesAgo)
{
    static GateFileManager files([] { return AppLanguage::en; });
    static LongSessionNoRecordPresentation records;
    const LongSessionTranscriptStore::Environment environment { Clock::system(), files, records };
    const QString base = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(QStringLiteral("Velmora/LongSessions"));
    const QUuid id = QUuid::createUuid();
    const LongSessionTranscriptStore store(
        QDir(base).filePath(id.toString(QUuid::WithoutBraces).toUpper()), environment);
    const QDateTime started = Clock::system().wallNow().addSecs(-60 * minutesAgo);
    ASSERT_TRUE(store.create(started, std::nullopt, LongSessionAudioSource::microphone));
    ASSERT_TRUE(store.replaceTextFile(store.rawURL(), raw));
    ASSERT_TRUE(store.markTerminal(started.addSecs(120), 120, raw.size(), QStringLiteral("complete")));
    Result<LongSessionTranscriptStore::Manifest> manifest = store.load();
    ASSERT_TRUE(manifest);
    manifest->displayTitle = title;
    manifest->displayTitleSource = LongSessionDisplayTitleSource::user;
    ASSERT_TRUE(store.writeManifest(*manifest));
}

inline constexpr AppLanguage kEnglish = AppLanguage::en;
inline const QString kButton = QStringLiteral("push button");

// ---- the accessibility tree of the application ------------------------------

inline bool isShowing(const AtspiElement& element)
{
    AtspiStateSet* set = atspi_accessible_get_state_set(element.handle());
    if (!set)
        return false;
    const bool showing = atspi_state_set_contains(set, ATSPI_STATE_SHOWING)
        && !atspi_state_set_contains(set, ATSPI_STATE_DEFUNCT);
    g_object_unref(set);
    return showing;
}

// The first showing element below `root` (its windows, for the
// application) that `matches`; hidden branches are not walked.
inline AtspiElementRef findShowing(const AtspiElementRef& root,
    const std::function<bool(const AtspiElement&)>& matches, int depth = 40)
{
    if (!root || depth < 0)
        return nullptr;
    for (const AtspiElementRef& child : root->children(200)) {
        if (!isShowing(*child))
            continue;
        if (matches(*child))
            return child;
        if (AtspiElementRef found = findShowing(child, matches, depth - 1))
            return found;
    }
    return nullptr;
}

// "role: name" of every showing element, one a line, indented by depth.
inline void describeShowing(const AtspiElementRef& root, QString& out, int depth = 0)
{
    if (!root || depth > 40)
        return;
    for (const AtspiElementRef& child : root->children(200)) {
        if (!isShowing(*child))
            continue;
        out += QString(depth * 2, u' ') + child->roleName().value_or(QString()) + QStringLiteral(": ")
            + child->name().value_or(QString()) + u'\n';
        describeShowing(child, out, depth + 1);
    }
}

inline AtspiElementRef application(qint64 pid) { return AtspiAccessibility::applicationElement(qint32(pid)); }

// The first showing element of that name (any, when empty) and role (any,
// when empty).
inline AtspiElementRef showingNamed(qint64 pid, const QString& name, const QString& role = {})
{
    return findShowing(application(pid), [&](const AtspiElement& element) {
        return (name.isEmpty() || element.name() == name) && (role.isEmpty() || element.roleName() == role);
    });
}

// A showing text of the application that holds `words`.
inline AtspiElementRef showingTextWith(qint64 pid, const QString& words)
{
    return findShowing(application(pid),
        [&](const AtspiElement& element) { return element.text().value_or(QString()).contains(words); });
}

inline bool clickOn(const AtspiElementRef& element, QPoint offset = {})
{
    const std::optional<QRect> extents = element ? element->screenExtents() : std::nullopt;
    if (!extents || extents->isEmpty())
        return false;
    const QPoint point = (offset.isNull() ? extents->center() : extents->topLeft() + offset);
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
               QStringLiteral("click"), QStringLiteral("1") })
        .has_value();
}

inline bool key(const QString& keys) { return xdotool({ QStringLiteral("key"), keys }).has_value(); }

// How many windows of the process are on screen; a popup menu or list
// that opens adds one.
inline qsizetype visibleWindowCount(qint64 pid)
{
    return xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                       QString::number(pid) })
        .value_or(QString())
        .split(u'\n', Qt::SkipEmptyParts)
        .size();
}

// The Markdown records below `folder` that hold `words`.
inline QStringList markdownRecordsWith(const QString& folder, const QString& words)
{
    QStringList found;
    QDirIterator it(folder, { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(words))
            found << path;
    }
    return found;
}

inline QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What the stand-in server answers, in order (the last one repeats).
inline QByteArray answer(const char* words)
{
    return QByteArrayLiteral(R"(answer=200 {"text":")") + words + QByteArrayLiteral(R"(","segments":[]})") + '\n';
}

// ---- the application with a microphone and a whisper.cpp install -----------

class HomeOnTheDesktop : public HeadlessPulseAudio {
protected:
    QProcess trayHost;
    QString recordsRoot;
    QString modelIdentityArgument;
    RunningApplication app;

    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that the suite's run test starts";
        ASSERT_TRUE(QFile::exists(standInModelsApplicationPath()));
        HeadlessPulseAudio::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString home = QDir::homePath();

        // whisper.cpp where a user installs it: a whisper-cli that always
        // fails, so every line shown comes from the server beside it.
        const QString bin = QDir(home).filePath(QStringLiteral(".local/bin"));
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_FALSE(FakeExecutable::write(bin, QStringLiteral("whisper-cli"), QStringLiteral("exit 1\n")).isEmpty());
        const QString server = QDir(bin).filePath(QStringLiteral("whisper-server"));
        QFile::remove(server);
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/fake_whisper_server"), server));
        ASSERT_TRUE(QFile(server).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        UserDefaults defaults(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora/defaults.json")),
            Clock::system());
        ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("en")));
        // The record page in its standard layout, where the lines show as
        // they come.
        ASSERT_TRUE(defaults.set(QStringLiteral("longSessionDisplayMode"), QStringLiteral("standard")));
        // A user who has been through every tour.
        ASSERT_TRUE(defaults.set(LongSessionCoachmarks::completedCoachmarkFlowsKey(),
            QStringLiteral("homeActions,liveRecording,modelSetup,recordPreparation,recordingResult")));
        ASSERT_TRUE(test::markUsageGuideSeen(defaults, standInModelsApplicationPath()));

        recordsRoot = DesktopRecordsEntry::legacyDesktopBaseDirectory().value_or(QString());
        ASSERT_FALSE(recordsRoot.isEmpty());
        ASSERT_TRUE(QDir().mkpath(QDir(recordsRoot).filePath(QStringLiteral("Team"))));

        ASSERT_TRUE(startTrayHost(trayHost));
        ASSERT_TRUE(PrivateX11Desktop::enableAccessibility()) << "the accessibility bus launcher answers";
        ASSERT_TRUE(AtspiAccessibility::isEnabled());
        AtspiAccessibility::setTimeout(std::chrono::seconds(3));
    }

    void TearDown() override
    {
        if (app.process().state() != QProcess::NotRunning) {
            ::kill(pid_t(app.process().processId()), SIGTERM);
            if (!app.process().waitForFinished(15000))
                ADD_FAILURE() << "the application did not end on SIGTERM";
        }
        stopTrayHost(trayHost);
        HeadlessPulseAudio::TearDown();
    }

    // The stand-in reads its answers from the model file as it starts; the
    // application is told that file's size and digest.
    void installModel(const QByteArray& script)
    {
        const QString models = QDir::home().filePath(QStringLiteral(".cache/whisper-models"));
        ASSERT_TRUE(QDir().mkpath(models));
        QFile model(QDir(models).filePath(QStringLiteral("ggml-small.bin")));
        ASSERT_TRUE(model.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(model.write(script), script.size());
        model.close();
        modelIdentityArgument = QStringLiteral("--whisper-model=small:%1:%2")
                                    .arg(script.size())
                                    .arg(QString::fromLatin1(
                                        QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex()));
    }

    // Started at login it stays in the tray; starting it again shows the
    // workbench on its home page.
    void openHome()
    {
        ASSERT_TRUE(app.start({ QStringLiteral("--launched-at-login"), modelIdentityArgument },
            standInModelsApplicationPath()));
        ASSERT_TRUE(app.waitForState(states::trayItemShown)) << app.story();
        QProcess second;
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(standInModelsApplicationPath(), {});
        ASSERT_TRUE(second.waitForFinished(15000));
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
        ASSERT_TRUE(waitUntil([&] { return visibleWorkbench(app.process().processId()).has_value(); }))
            << app.output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return element(LongSessionHomeTexts::recordCardTitle(kEnglish)) != nullptr; }))
            << "the home page's record card is on the accessibility bus";
        EXPECT_TRUE(states::noSettings(app.state())) << app.story();
        waitForQuietScreen();
    }

    qint64 pid() { return app.process().processId(); }
    AtspiElementRef element(const QString& name, const QString& role = {})
    {
        return showingNamed(pid(), name, role);
    }
    // Waits for the element to be shown and laid out, and clicks it. An element
    // can be on the bus before its window has placed it (a page being swapped
    // in), with no extents to click yet.
    void click(const QString& name, const QString& role = {})
    {
        AtspiElementRef found;
        if (!waitUntil([&] {
                found = element(name, role);
                const std::optional<QRect> extents = found ? found->screenExtents() : std::nullopt;
                return extents && !extents->isEmpty();
            })) {
            QString tree;
            describeShowing(application(pid()), tree);
            saveDesktopScreenshot(QStringLiteral("home-live-missing.png"));
            FAIL() << name.toStdString() << " is not shown; the showing elements:\n" << tree.toStdString();
        }
        ASSERT_TRUE(clickOn(found)) << name.toStdString();
    }

    void speak(const QString& name, const QString& sentence)
    {
        const QString speech = QDir(workDir).filePath(name);
        ASSERT_TRUE(runTool(QStringLiteral("espeak-ng"), { QStringLiteral("-w"), speech, sentence }));
        ASSERT_TRUE(runTool(QStringLiteral("paplay"), { QStringLiteral("--device=feed"), speech }));
    }
};

} // namespace velmora::test

namespace velmora {
namespace states = test::states;
} // namespace velmora
