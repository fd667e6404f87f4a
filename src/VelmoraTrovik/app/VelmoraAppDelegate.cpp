/*
 * Announces the launch once and leads quit requests to a single exit. The launch flags are set at
 * once, while the start-up's callback runs on a later turn of the event loop. The shortcut,
 * signals and session end all reach requestTermination(), which asks the quit controller; an
 * immediate approval or a later terminationReplied(true) leads to finishTermination(), which runs
 * the last flush and then ends the loop. A loop that ends another way still gets the flush through
 * aboutToQuit, and flags keep both flush and exit from running twice.
 */
#include "VelmoraTrovik/app/VelmoraAppDelegate.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/app/QuitSignalBridge.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMetaMethod>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

namespace velmora {

namespace {

bool defaultLoginItemRule(const QStringList& arguments, const QProcessEnvironment& environment)
{
    // Either sign is enough, but the variable must be exactly "1": a value of "true" without the
    // argument gives false.
    return environment.value(QStringLiteral("VELMORA_LAUNCHED_AT_LOGIN")) == QLatin1String("1")
        || arguments.contains(QStringLiteral("--launched-at-login"));
}

} // namespace

VelmoraAppDelegate::VelmoraAppDelegate(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
    Q_ASSERT(m_env.quitController);
    // Filled in here so that later calls need no test, since calling an empty std::function
    // throws. The menu and visible-window hooks may stay empty and are tested at each use.
    if (!m_env.isLoginItemLaunch)
        m_env.isLoginItemLaunch = defaultLoginItemRule;
    if (!m_env.exitApplication)
        m_env.exitApplication = [] { QCoreApplication::quit(); };
    // Completes a request that was answered with terminateLater. A reply of false changes nothing
    // here, so a later request can ask again.
    connect(
        &quitController(), &GracefulQuitController::terminationReplied, this, [this](bool shouldTerminate) {
            if (shouldTerminate)
                finishTermination();
        });
}

VelmoraAppDelegate::~VelmoraAppDelegate() = default;

GracefulQuitController& VelmoraAppDelegate::quitController() const
{
    return *m_env.quitController;
}

void VelmoraAppDelegate::setOnApplicationDidFinishLaunching(
    std::function<void(bool launchedAtLogin)> callback)
{
    m_onApplicationDidFinishLaunching = std::move(callback);
    // Before the launch block has run, that block calls the new value; only
    // a later store calls it from here, so it runs exactly once either way.
    if (!m_launchBlockRan || !m_onApplicationDidFinishLaunching)
        return;
    const bool launchedAtLogin = m_launchedAtLogin;
    // Copied, so the queued call runs this callback even if another is stored before the next
    // turn; two such stores queue two calls.
    auto callbackNow = m_onApplicationDidFinishLaunching;
    QTimer::singleShot(0, this, [callbackNow, launchedAtLogin] { callbackNow(launchedAtLogin); });
}

void VelmoraAppDelegate::applicationDidFinishLaunching()
{
    if (m_didFinishLaunching)
        return;
    m_launchedAtLogin = m_env.isLoginItemLaunch(m_env.arguments, m_env.environment);
    m_didFinishLaunching = true;
    TROVLOG_INFO(
        Trovlog::general, "AppLaunch: did finish launching launchedAtLogin=%{bool}d", m_launchedAtLogin);
    // Deferred so that code running later in this same turn can still store its callback and have
    // it called here.
    QTimer::singleShot(0, this, [this] {
        m_launchBlockRan = true;
        if (m_env.installStandardEditMenuIfNeeded)
            m_env.installStandardEditMenuIfNeeded();
        if (m_onApplicationDidFinishLaunching)
            m_onApplicationDidFinishLaunching(m_launchedAtLogin);
    });
}

void VelmoraAppDelegate::applicationDidBecomeActive()
{
    // Runs on every activation, so the hook must bear repeated calls.
    if (m_env.installStandardEditMenuIfNeeded)
        m_env.installStandardEditMenuIfNeeded();
    Q_EMIT applicationReady();
}

bool VelmoraAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    QPointer<VelmoraAppDelegate> self(this);
    // The receiver is looked for now, not when the timer fires. With no receiver and a visible
    // window, nothing is emitted.
    if (isSignalConnected(QMetaMethod::fromSignal(&VelmoraAppDelegate::reopenApplication))) {
        QTimer::singleShot(0, this, [self, hasVisibleWindows] {
            if (self)
                Q_EMIT self->reopenApplication(hasVisibleWindows);
        });
    } else if (!hasVisibleWindows) {
        QTimer::singleShot(0, this, [self] {
            if (self)
                Q_EMIT self->reopenWithoutVisibleWindows();
        });
    }
    return true;
}

void VelmoraAppDelegate::handleForwardedLaunch(const QStringList& arguments)
{
    TROVLOG_INFO(Trovlog::general, "AppLaunch: second launch forwarded arguments=%d",
        static_cast<int>(arguments.size()));
    ++m_forwardedLaunchCount;
    // A missing hook counts as no visible windows. The forwarded arguments are only counted in the
    // log and do not affect the reopen.
    applicationShouldHandleReopen(m_env.hasVisibleWindows && m_env.hasVisibleWindows());
}

GracefulQuitController::TerminateReply VelmoraAppDelegate::applicationShouldTerminate(
    GracefulQuitController::QuitSource source)
{
    return quitController().handleShouldTerminate(source);
}

void VelmoraAppDelegate::applicationWillTerminate()
{
    // finishTermination() calls this before ending the loop, and aboutToQuit then calls it again;
    // the flag stops the second flush.
    if (m_willTerminateRan)
        return;
    m_willTerminateRan = true;
    quitController().handleWillTerminate();
}

void VelmoraAppDelegate::requestTermination(GracefulQuitController::QuitSource source)
{
    // Set only once the exit has begun, so a repeated request during a terminateLater wait still
    // reaches the controller.
    if (m_terminating)
        return;
    switch (applicationShouldTerminate(source)) {
    case GracefulQuitController::TerminateReply::terminateNow:
        finishTermination();
        return;
    case GracefulQuitController::TerminateReply::terminateLater:
        // terminationReplied() finishes it.
        return;
    case GracefulQuitController::TerminateReply::terminateCancel:
        return;
    }
}

void VelmoraAppDelegate::finishTermination()
{
    if (m_terminating)
        return;
    // Set before the calls below, so a request or reply arriving during the flush cannot start a
    // second exit. The flush has to come before the loop is told to end.
    m_terminating = true;
    applicationWillTerminate();
    m_env.exitApplication();
}

QShortcut* VelmoraAppDelegate::installQuitShortcut(QWidget* window)
{
    auto* shortcut = new QShortcut(QKeySequence::Quit, window);
    // The shortcut works from any window of the application but belongs to `window` and is deleted
    // with it. A second one active at the same time would make the key ambiguous, and Qt then does
    // not emit activated.
    shortcut->setContext(Qt::ApplicationShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { requestTermination(); });
    return shortcut;
}

void VelmoraAppDelegate::attachSignalBridge(QuitSignalBridge* bridge)
{
    connect(bridge, &QuitSignalBridge::quitRequested, this, [this](int signalNumber) {
        TROVLOG_INFO(Trovlog::general, "AppLaunch: quit requested by signal %d", signalNumber);
        requestTermination(GracefulQuitController::QuitSource::system);
    });
}

void VelmoraAppDelegate::attachApplication()
{
    // Null under a plain QCoreApplication, which has no session or activation signals; the
    // aboutToQuit connection below is made all the same.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app) {
        // Logout: the session manager asks the application to save and end.
        connect(app, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { requestTermination(GracefulQuitController::QuitSource::system); });
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
    }
    // The loop ended without the controller's approval: the last flush
    // still runs.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
        [this] { applicationWillTerminate(); });
}

} // namespace velmora
