#pragma once

#include "VelmoraTrovik/app/GracefulQuitController.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

class QShortcut;
class QWidget;

namespace velmora {

class QuitSignalBridge;

// The application's launch bookkeeping and the one road out of it. It
// records whether this launch came from the login item, forwards a second
// launch (handed over by the single-instance guard) as a reopen, and sends
// every quit request through the graceful quit controller before the event
// loop ends. What the callbacks do is bound at start-up. Main thread only.
class VelmoraAppDelegate final : public QObject {
    Q_OBJECT

public:
    struct Environment {
        QStringList arguments;
        QProcessEnvironment environment;
        // The launch-at-login rule; when empty: VELMORA_LAUNCHED_AT_LOGIN
        // equal to "1" or the argument "--launched-at-login".
        std::function<bool(const QStringList& arguments, const QProcessEnvironment& environment)>
            isLoginItemLaunch;
        // Adds the standard Edit menu when it is missing.
        std::function<void()> installStandardEditMenuIfNeeded;
        // Whether any of the application's windows is visible.
        std::function<bool()> hasVisibleWindows;
        // Ends the event loop; QCoreApplication::quit() when empty.
        std::function<void()> exitApplication;
        GracefulQuitController* quitController = nullptr; // required
    };

    explicit VelmoraAppDelegate(Environment environment, QObject* parent = nullptr);
    ~VelmoraAppDelegate() override;

    // ---- Callback slots, bound by the start-up

    // Storing a callback after the launch has been announced calls it once,
    // on the next turn of the event loop, with the stored login flag.
    void setOnApplicationDidFinishLaunching(std::function<void(bool launchedAtLogin)> callback);

    bool didFinishLaunching() const { return m_didFinishLaunching; }
    bool launchedAtLogin() const { return m_launchedAtLogin; }
    // How many later starts handed over to this one.
    int forwardedLaunchCount() const { return m_forwardedLaunchCount; }

    // ---- Events

    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    // A second launch forwarded by the single-instance guard. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void handleForwardedLaunch(const QStringList& arguments);
    GracefulQuitController::TerminateReply applicationShouldTerminate(
        GracefulQuitController::QuitSource source = GracefulQuitController::QuitSource::user);
    void applicationWillTerminate();

    // ---- Quit sources

    // The platform's terminate request: asks the quit controller and ends
    // the event loop once it approves. The user's own Quit by default; a
    // signal and the session ending are the system's.
    void requestTermination(
        GracefulQuitController::QuitSource source = GracefulQuitController::QuitSource::user);
    // Ctrl+Q anywhere in the application's windows.
    QShortcut* installQuitShortcut(QWidget* window);
    // SIGTERM and SIGINT.
    void attachSignalBridge(QuitSignalBridge* bridge);
    // Session logout and an event loop ended from elsewhere.
    void attachApplication();

Q_SIGNALS:
    // A reopen, on the next turn of the event loop. With no receiver of
    // reopenApplication, a reopen without visible windows emits
    // reopenWithoutVisibleWindows instead.
    void reopenApplication(bool hasVisibleWindows);
    void reopenWithoutVisibleWindows();
    // The application became active.
    void applicationReady();

private:
    GracefulQuitController& quitController() const;
    void finishTermination();

    Environment m_env;
    std::function<void(bool)> m_onApplicationDidFinishLaunching;
    bool m_didFinishLaunching = false;
    bool m_launchedAtLogin = false;
    bool m_launchBlockRan = false;
    bool m_willTerminateRan = false;
    bool m_terminating = false;
    int m_forwardedLaunchCount = 0;
};

} // namespace velmora
