/*
 * Runs a test executable's inner tests on a throwaway X11 desktop and gives them a separate
 * process to type into. expectAllPassInside() calls runInside(), which brings up Xvfb, then
 * openbox, then a session bus that starts this same executable again with the role variable set.
 * Inside, TargetWindowProcess starts the executable once more in the window role and talks to it
 * through pipes: lines on standard output report readiness and text, and closing standard input
 * ends it. Each stage waits for proof that the one before it is up, since a later stage would
 * otherwise meet a display that is not ready.
 */
#include "support/PrivateX11Desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace velmora::test {

namespace {

const char* const kRoleVariable = "VELMORA_DELIVERY_LIVE_ROLE";

// Ends its process when it leaves scope, so the early returns of runInside() leave neither server
// nor window manager behind. Locals are destroyed in reverse order: openbox goes while its display
// still exists, and Xvfb after it.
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

// Openbox takes over the root window before it has finished starting, and a
// window mapped in that moment can stay unmapped and unmanaged: so the desktop
// counts as up once the window manager has framed a probe window, which is
// mapped again for as long as it has not.
bool waitForWindowManager(const QString& display)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), &screenNumber);
    // xcb_connect() returns an object even when it fails, and that one has to be disconnected too,
    // so the guard comes before the error check.
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    if (xcb_connection_has_error(connection))
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The number parsed from the display name is an index into the server's screens. For ":99" it
    // is 0 and the loop does not step at all.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return false;
    const xcb_window_t root = screens.data->root;
    const xcb_window_t probe = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screens.data->root_visual, 0, nullptr);
    QElapsedTimer sinceMap;
    const bool framed = waitUntil([&] {
        // The first pass maps at once because the timer is not yet valid; later ones repeat it
        // every 250 ms. Mapping a window that is already mapped does nothing, so a repeat is
        // harmless.
        if (!sinceMap.isValid() || sinceMap.hasExpired(250)) {
            xcb_map_window(connection, probe);
            xcb_flush(connection);
            sinceMap.start();
        }
        xcb_query_tree_reply_t* tree
            = xcb_query_tree_reply(connection, xcb_query_tree(connection, probe), nullptr);
        // A window manager frames a window by making it the child of its own frame, so a parent
        // other than the root is the sign. A failed query gives null and counts as not framed yet.
        // The reply is malloc'ed by xcb and freed here on every poll.
        const bool reparented = tree && tree->parent != root;
        std::free(tree);
        return reparented;
    });
    xcb_destroy_window(connection, probe);
    xcb_flush(connection);
    return framed;
}

} // namespace

PrivateX11Desktop::Role PrivateX11Desktop::role()
{
    const QString value = qEnvironmentVariable(kRoleVariable);
    if (value == QLatin1String("desktop"))
        return Role::desktop;
    if (value == QLatin1String("window"))
        return Role::window;
    // An unset or unknown value also lands here, so a plain run of the executable is the outer
    // one.
    return Role::outer;
}

QString PrivateX11Desktop::missingTool()
{
    for (const char* tool : {"Xvfb", "openbox", "dbus-run-session", "xclip"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    if (!QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")))
        return QStringLiteral("at-spi2-core");
    return {};
}

PrivateX11Desktop::Run PrivateX11Desktop::runInside(const QString& gtestFilter, int timeoutMs)
{
    Run run;
    ChildProcess xvfb;
    // With -displayfd 1 the server picks a free display number itself and writes it to standard
    // output, so runs side by side do not compete for a fixed one.
    xvfb.process.start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb.process.waitForStarted(5000)) {
        run.output = QStringLiteral("Xvfb did not start");
        return run;
    }
    QByteArray displayNumber;
    const bool reported = waitUntil(
        [&] {
            // The number may arrive in pieces; only the newline shows that it is complete. "99\n"
            // then becomes the display ":99".
            displayNumber += xvfb.process.readAllStandardOutput();
            return displayNumber.contains('\n');
        },
        10000);
    if (!reported) {
        run.output = QStringLiteral("Xvfb reported no display");
        return run;
    }
    const QString display = QLatin1Char(':') + QString::fromLatin1(displayNumber.trimmed());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Without these removals the inner programs could reach the Wayland session, session bus or
    // accessibility bus of whoever runs the tests, instead of the private ones.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));

    ChildProcess windowManager;
    windowManager.process.setProcessEnvironment(environment);
    windowManager.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    windowManager.process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!windowManager.process.waitForStarted(5000)) {
        run.output = QStringLiteral("openbox did not start");
        return run;
    }

    if (!waitForWindowManager(display)) {
        run.output = QStringLiteral("openbox managed no window");
        return run;
    }

    // Set only now, after openbox got its copy of the environment, so just the session and what it
    // starts see the desktop role.
    environment.insert(QString::fromLatin1(kRoleVariable), QStringLiteral("desktop"));
    QProcess session;
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start(QStringLiteral("dbus-run-session"),
        {QStringLiteral("--"), QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + gtestFilter});
    if (!session.waitForStarted(5000)) {
        run.output = QStringLiteral("dbus-run-session did not start");
        return run;
    }
    run.finished = session.waitForFinished(timeoutMs);
    // Read before the timeout branch, so a run that is killed still hands back what it printed up
    // to then.
    run.output = QString::fromLocal8Bit(session.readAll());
    if (!run.finished) {
        session.kill();
        session.waitForFinished(2000);
        return run;
    }
    // After a crash the exit code means nothing, so -1 stands in and cannot pass for success.
    run.exitCode = session.exitStatus() == QProcess::NormalExit ? session.exitCode() : -1;
    return run;
}

bool PrivateX11Desktop::enableAccessibility()
{
    QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    if (!bus.isValid())
        return false;
    const QDBusMessage reply = bus.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"),
        QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true)));
    return reply.type() != QDBusMessage::ErrorMessage;
}

void PrivateX11Desktop::serveTargetWindow()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Velmora delivery target"));
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    layout->addWidget(edit);
    window.resize(400, 80);
    QFile out;
    ASSERT_TRUE(out.open(stdout, QIODevice::WriteOnly));
    // The hex form keeps a line break or any other byte of the text from splitting the line: "hi"
    // goes out as "text:6869". The flush is needed because the parent waits on these lines through
    // a pipe.
    QObject::connect(edit, &QLineEdit::textChanged, [&out](const QString& text) {
        out.write("text:" + text.toUtf8().toHex() + "\n");
        out.flush();
    });
    window.show();
    // Asked again until it holds: on a loaded machine the window may not be
    // mapped yet when it first asks, and the server drops a focus request
    // for a window that is not viewable.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (edit->hasFocus())
                return true;
            window.activateWindow();
            edit->setFocus();
            return edit->hasFocus();
        },
        20000))
        << "the line edit got the focus";
    // Printed only once the edit has the focus; TargetWindowProcess::start() waits for this line,
    // so text sent after it has somewhere to land.
    out.write("ready\n");
    out.flush();
    serveUntilInputCloses();
}

void PrivateX11Desktop::serveUntilInputCloses()
{
    QEventLoop loop;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char buffer[64];
        // The bytes are read only to drain the input, as the notifier would otherwise fire again
        // at once. End of file gives 0 and an error -1, and both end the loop.
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}

TargetWindowProcess::~TargetWindowProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing the pipe is the normal way to end the child: its serveUntilInputCloses() reads end
    // of file and returns, so its test can finish by itself. The kill is for a child that does not
    // react within five seconds.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QProcessEnvironment PrivateX11Desktop::windowRoleEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRoleVariable), QStringLiteral("window"));
    return environment;
}

bool TargetWindowProcess::start(const QString& windowTestFilter)
{
    m_process.setProcessEnvironment(PrivateX11Desktop::windowRoleEnvironment());
    // Connected before the start, so no early output is missed. The text accumulates for the
    // object's whole life, and showed() searches all of it.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
        [this] { m_output += m_process.readAllStandardOutput(); });
    m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + windowTestFilter});
    if (!m_process.waitForStarted(5000))
        return false;
    m_pid = static_cast<qint32>(m_process.processId());
    return waitUntil([&] { return m_output.contains("ready\n"); }, 15000);
}

bool TargetWindowProcess::showed(const QString& text) const
{
    // The closing newline makes the match exact: "a" looks for "text:61\n" and does not match
    // "text:6162\n". Earlier reports count as well, so "a" is found if the edit held it on the way
    // to "ab".
    return m_output.contains("text:" + text.toUtf8().toHex() + "\n");
}

void PrivateX11Desktop::expectAllPassInside(const QString& gtestFilter, int expectedTests, int timeoutMs)
{
    // Without this check, a filter that also matches the outer test would start a desktop within
    // the desktop, again and again.
    if (role() != Role::outer)
        GTEST_SKIP() << "already inside the private desktop";
    if (const QString missing = missingTool(); !missing.isEmpty())
        GTEST_SKIP() << "no private desktop can be started here: " << missing.toStdString() << " is not installed";
    const Run run = runInside(gtestFilter, timeoutMs);
    const std::string output = run.output.toStdString();
    // Figures the inner tests log reach this run's log, pass or fail.
    for (const QString& line : run.output.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("[ FIGURE ]")))
            std::printf("%s\n", qPrintable(line.trimmed()));
    }
    ASSERT_TRUE(run.finished) << output;
    EXPECT_EQ(run.exitCode, 0) << output;
    // GoogleTest exits with 0 when tests are skipped, and also when the filter matches none. So
    // the skip marker and the count of passed tests are checked in the output besides the exit
    // code.
    EXPECT_FALSE(run.output.contains(QStringLiteral("[  SKIPPED ]"))) << output;
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] %1 test%2").arg(expectedTests).arg(expectedTests == 1 ? "" : "s")))
        << output;
}

void paceInput(int milliseconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The limit lies a second above the gap, so that the elapsed time and not the limit normally
    // ends the wait.
    waitUntil([&] { return elapsed.elapsed() >= milliseconds; }, milliseconds + 1000);
}

} // namespace velmora::test
