#pragma once

// What the live tests of the built application share: the paths of the two
// application binaries, a running application whose output the test reads,
// xdotool's view of its windows, the fixture that starts the tray host, and
// the records a case seeds.

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/workbench/LongSessionCoachmarks.h"
#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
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
        m_process.start(program, arguments);
        return m_process.waitForStarted(10000);
    }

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

private:
    QProcess m_process;
    QByteArray m_output;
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

class VelmoraApplication : public ::testing::Test {
protected:
    QProcess trayHost;

    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that the suite's run test starts";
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

    static void saveScreenshot(const QString& name) { saveDesktopScreenshot(name); }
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
    const LongSessionTranscriptStore::Environment environment { Clock::system(), files, records,
        [](const QString& text) { return text.simplified().left(120); } };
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

} // namespace velmora::test
