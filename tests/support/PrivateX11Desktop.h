#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include "support/WaitUntil.h"

namespace velmora::test {

// A live test of text delivery needs a whole X11 desktop, so its test
// executable plays three roles, chosen by an environment variable: the outer
// role starts Xvfb, a window manager and a session bus and runs the
// executable inside them in the desktop role; the desktop role starts it once
// more in the window role, as a separate application with a focused line edit
// that text is delivered into. Every such executable has one test that calls
// serveTargetWindow() in the window role.
class PrivateX11Desktop {
public:
    enum class Role { outer, desktop, window };
    static Role role();

    // What is missing to start a private desktop here; empty when nothing is.
    static QString missingTool();

    struct Run {
        bool finished = false;
        int exitCode = -1;
        QString output;
    };
    // Runs this executable in the desktop role with the given test filter,
    // on a fresh private desktop.
    static Run runInside(const QString& gtestFilter, int timeoutMs = 90000);
    // The body of an outer test: skipped inside the desktop or where no
    // private desktop can be started; otherwise runs the filter inside one
    // and expects exactly `expectedTests` tests to pass, none skipped,
    // within `timeoutMs`.
    static void expectAllPassInside(const QString& gtestFilter, int expectedTests, int timeoutMs = 90000);

    // This process's environment with the window role chosen, for starting
    // an application of the desktop role's own.
    static QProcessEnvironment windowRoleEnvironment();

    // Switches the accessibility bus on, as a screen reader would;
    // applications read the switch when they start.
    static bool enableAccessibility();

    // The window role: shows a window with a focused line edit, prints
    // "ready", then every text the edit takes as "text:<hex of UTF-8>", and
    // ends when its standard input closes.
    static void serveTargetWindow();
    // The rest of a window role's life: runs the event loop until the
    // standard input closes (at most a minute).
    static void serveUntilInputCloses();
};

// The target application of the desktop role: this executable in the window
// role. Closes and reaps it when destroyed.
class TargetWindowProcess {
public:
    ~TargetWindowProcess();

    // Starts it and waits until its line edit has the focus and its window is
    // active. `windowTestFilter` selects the test that serves the window.
    bool start(const QString& windowTestFilter);
    qint32 processIdentifier() const { return m_pid; }
    QByteArray output() const { return m_output; }
    // Whether the line edit reported exactly this text.
    bool showed(const QString& text) const;
    // Whether the line edit reported any text at all.
    bool showedAnyText() const { return m_output.contains("text:"); }

private:
    QProcess m_process;
    QByteArray m_output;
    qint32 m_pid = 0;
};

// Leaves a gap of about `milliseconds` between two inputs sent to a program
// on the desktop (pointer moves, clicks, keys through xdotool) that needs
// them paced as a person's would be, where the program gives no answer to
// wait on. The event loop runs meanwhile. Never for waiting on a result.
void paceInput(int milliseconds);

} // namespace velmora::test
