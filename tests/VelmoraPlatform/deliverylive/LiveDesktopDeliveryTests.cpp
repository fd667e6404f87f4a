#include "VelmoraPlatform/delivery/AtspiAccessibility.h"
#include "VelmoraPlatform/delivery/SystemClipboard.h"
#include "VelmoraPlatform/delivery/X11Desktop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

// One run of these tests needs a whole X11 desktop, so the test executable
// plays three roles, chosen by VELMORA_DELIVERY_LIVE_ROLE: without it, it
// starts Xvfb, a window manager and a session bus and runs itself inside them
// as "desktop"; the desktop role starts itself once more as "window", a
// separate application with a focused line edit that the text is delivered
// into.

namespace velmora {
namespace {

const char* const kRoleVariable = "VELMORA_DELIVERY_LIVE_ROLE";

QString role() { return qEnvironmentVariable(kRoleVariable); }

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// ---- the "window" role ------------------------------------------------------

// Prints every text the line edit takes as "text:<hex of UTF-8>" and ends
// when its standard input closes.
TEST(LiveDeliveryTargetWindow, ServesAFocusedLineEdit)
{
    if (role() != QLatin1String("window"))
        GTEST_SKIP() << "runs only as the target application of the live delivery tests";
    QWidget window;
    window.setWindowTitle(QStringLiteral("Velmora delivery target"));
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    layout->addWidget(edit);
    window.resize(400, 80);
    QFile out;
    ASSERT_TRUE(out.open(stdout, QIODevice::WriteOnly));
    QObject::connect(edit, &QLineEdit::textChanged, [&out](const QString& text) {
        out.write("text:" + text.toUtf8().toHex() + "\n");
        out.flush();
    });
    window.show();
    window.activateWindow();
    edit->setFocus();
    ASSERT_TRUE(waitUntil([&] { return edit->hasFocus(); }, 10000)) << "the line edit got the focus";
    out.write("ready\n");
    out.flush();

    QEventLoop loop;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}

// ---- the "desktop" role -----------------------------------------------------

class LiveDesktopDelivery : public ::testing::Test {
protected:
    QProcess target;
    QByteArray targetOutput;
    qint32 targetPid = 0;
    X11Desktop desktop;

    void SetUp() override
    {
        if (role() != QLatin1String("desktop"))
            GTEST_SKIP() << "runs inside the private desktop that LiveDelivery starts";
        ASSERT_TRUE(desktop.isConnected());
        ASSERT_TRUE(waitUntil([&] { return desktop.windowsFrontToBack().has_value(); }, 10000))
            << "the window manager publishes its window list";

        // The bus starts switched off, as on a desktop without a screen
        // reader; applications read the switch at start-up.
        QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
        ASSERT_TRUE(bus.isValid()) << "the accessibility bus launcher answers";
        bus.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
            QVariant::fromValue(QDBusVariant(true)));
        ASSERT_TRUE(AtspiAccessibility::isEnabled());
        AtspiAccessibility::setTimeout(std::chrono::seconds(2));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kRoleVariable), QStringLiteral("window"));
        target.setProcessEnvironment(environment);
        QObject::connect(&target, &QProcess::readyReadStandardOutput,
            [this] { targetOutput += target.readAllStandardOutput(); });
        target.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=LiveDeliveryTargetWindow.*") });
        ASSERT_TRUE(target.waitForStarted(5000));
        targetPid = static_cast<qint32>(target.processId());
        ASSERT_TRUE(waitUntil([&] { return targetOutput.contains("ready\n"); }, 15000))
            << "the target window came up: " << targetOutput.toStdString();
        ASSERT_TRUE(waitUntil([&] { return desktop.activeProcessIdentifier() == targetPid; }, 10000))
            << "the target window is active";
    }

    void TearDown() override
    {
        if (target.state() == QProcess::NotRunning)
            return;
        target.closeWriteChannel();
        if (!target.waitForFinished(5000)) {
            target.kill();
            target.waitForFinished(2000);
        }
    }

    AtspiElementRef waitForFocusedElement()
    {
        AtspiElementRef focused;
        waitUntil(
            [&] {
                focused = AtspiAccessibility::focusedElement(targetPid);
                return focused != nullptr;
            },
            10000);
        return focused;
    }

    bool targetShowed(const QString& text) const
    {
        return targetOutput.contains("text:" + text.toUtf8().toHex() + "\n");
    }
};

TEST_F(LiveDesktopDelivery, PastedTextArrivesInTheFocusedFieldOfAnotherApplicationAndTheClipboardComesBack)
{
    const AtspiElementRef field = waitForFocusedElement();
    ASSERT_TRUE(field) << "the line edit is found as the focused object";
    EXPECT_EQ(field->processIdentifier(), targetPid);
    EXPECT_TRUE(field->acceptsTextInput()) << field->roleName().value_or(QStringLiteral("?")).toStdString();
    EXPECT_EQ(field->text(), QString());
    const AtspiElementRef window = field->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->processIdentifier() == targetPid);

    SystemClipboard clipboard;
    ASSERT_TRUE(clipboard.watchesOtherApplications());
    const QList<ClipboardFormat> userContents {
        { QStringLiteral("text/plain"), QByteArray("what the user copied") },
        { QStringLiteral("text/html"), QByteArray("<b>what the user copied</b>") },
        { QStringLiteral("application/x-velmora-test"), QByteArray("\x00\x01\xff", 3) },
    };
    ASSERT_TRUE(clipboard.write(userContents));
    const QList<ClipboardFormat> saved = clipboard.snapshot();
    for (const ClipboardFormat& format : userContents)
        EXPECT_TRUE(saved.contains(format)) << format.mimeType.toStdString();

    const QString dictated = QStringLiteral("Grüße aus Velmora, 你好");
    const qint64 before = clipboard.changeCount();
    ASSERT_TRUE(clipboard.setText(dictated));
    const qint64 afterWrite = clipboard.changeCount();
    EXPECT_GT(afterWrite, before) << "our own write moves the counter";
    EXPECT_EQ(clipboard.text(), dictated);

    ASSERT_EQ(desktop.postPasteShortcut(targetPid), PasteKeystrokeOutcome::posted);
    // The target fetches the text from this process while it pastes, so no
    // blocking bus call to it may run until it has the text.
    EXPECT_TRUE(waitUntil([&] { return targetShowed(dictated); }, 5000)) << "the application itself has the text";
    EXPECT_TRUE(waitUntil([&] { return field->text() == dictated; }, 5000))
        << "the insertion is seen through the accessibility bus: "
        << field->text().value_or(QStringLiteral("<unreadable>")).toStdString();
    EXPECT_EQ(clipboard.changeCount(), afterWrite) << "pasting reads the clipboard without changing it";

    ASSERT_TRUE(clipboard.write(saved));
    const QList<ClipboardFormat> restored = clipboard.snapshot();
    for (const ClipboardFormat& format : userContents)
        EXPECT_TRUE(restored.contains(format)) << "restored " << format.mimeType.toStdString();
}

TEST_F(LiveDesktopDelivery, AnotherClientTakingTheClipboardIsSeenAndItsContentsStay)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    SystemClipboard clipboard;
    ASSERT_TRUE(clipboard.setText(QStringLiteral("earlier text")));
    const qint64 baseline = clipboard.changeCount();

    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i") });
    ASSERT_TRUE(xclip.waitForStarted(5000));
    xclip.write("another application's text");
    xclip.closeWriteChannel();
    // xclip returns at once and leaves a child behind that takes the
    // selection a moment later.
    ASSERT_TRUE(xclip.waitForFinished(5000));

    EXPECT_TRUE(waitUntil([&] { return clipboard.changeCount() != baseline; }, 5000))
        << "the change by another client is counted";
    EXPECT_EQ(clipboard.text(), QStringLiteral("another application's text"));
    EXPECT_EQ(clipboard.changeCount(), clipboard.changeCount()) << "reading does not move the counter";
}

TEST_F(LiveDesktopDelivery, KeystrokeIsRefusedWhileAnotherApplicationIsActiveAndActivationBringsTheTargetBack)
{
    const auto keys = desktop.pasteKeyCodes();
    ASSERT_TRUE(keys);
    EXPECT_NE(keys->control, keys->v);

    QWidget other;
    other.setWindowTitle(QStringLiteral("Another application"));
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(waitUntil([&] { return desktop.windowsFrontToBack()->contains(quint32(other.winId())); }, 10000));
    ASSERT_TRUE(desktop.activateWindow(quint32(other.winId())));
    ASSERT_TRUE(waitUntil([&] { return desktop.activeProcessIdentifier() == qint32(QCoreApplication::applicationPid()); }, 10000));

    SystemClipboard clipboard;
    ASSERT_TRUE(clipboard.setText(QStringLiteral("must not be typed anywhere")));
    EXPECT_EQ(desktop.postPasteShortcut(targetPid), PasteKeystrokeOutcome::targetLost);

    ASSERT_TRUE(desktop.activateProcess(targetPid));
    ASSERT_TRUE(waitUntil([&] { return desktop.activeProcessIdentifier() == targetPid; }, 10000))
        << "a pager-style activation request is honoured";
    const auto frame = desktop.windowFrame(*desktop.activeWindow());
    ASSERT_TRUE(frame);
    EXPECT_GT(frame->width(), 0);
    EXPECT_FALSE(desktop.isWindowHidden(*desktop.activeWindow()));
    EXPECT_FALSE(targetShowed(QStringLiteral("must not be typed anywhere")));
}

// ---- the outer test ---------------------------------------------------------

class ChildProcess {
public:
    QProcess process;
    ~ChildProcess()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
};

TEST(LiveDelivery, DeliversIntoAnotherApplicationOnAPrivateX11Desktop)
{
    if (!role().isEmpty())
        GTEST_SKIP() << "already inside the private desktop";
    for (const char* tool : { "Xvfb", "openbox", "dbus-run-session", "xclip" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << "no private desktop can be started here: " << tool << " is not installed";
    if (!QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")))
        GTEST_SKIP() << "no accessibility bus can be started here: at-spi2-core is not installed";

    ChildProcess xvfb;
    xvfb.process.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    ASSERT_TRUE(xvfb.process.waitForStarted(5000));
    QByteArray displayNumber;
    ASSERT_TRUE(waitUntil(
        [&] {
            displayNumber += xvfb.process.readAllStandardOutput();
            return displayNumber.contains('\n');
        },
        10000))
        << "Xvfb reports its display";
    const QString display = QLatin1Char(':') + QString::fromLatin1(displayNumber.trimmed());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));

    ChildProcess windowManager;
    windowManager.process.setProcessEnvironment(environment);
    windowManager.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    windowManager.process.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    ASSERT_TRUE(windowManager.process.waitForStarted(5000));

    environment.insert(QString::fromLatin1(kRoleVariable), QStringLiteral("desktop"));
    QProcess session;
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start(QStringLiteral("dbus-run-session"),
        { QStringLiteral("--"), QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_filter=LiveDesktopDelivery.*") });
    ASSERT_TRUE(session.waitForStarted(5000));
    const bool finished = session.waitForFinished(60000);
    const QString output = QString::fromLocal8Bit(session.readAll());
    if (!finished) {
        session.kill();
        session.waitForFinished(2000);
    }
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(session.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("[  SKIPPED ]"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 3 tests"))) << output.toStdString();
}

} // namespace
} // namespace velmora
