#include "VelmoraApp/ApplicationMain.h"

#include "VelmoraTrovik/app/QuitSignalBridge.h"
#include "VelmoraTrovik/app/SingleInstanceGuard.h"
#include "VelmoraTrovik/app/VelmoraAppDelegate.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/AllocatorArenas.h"
#include "VelmoraBase/process/ResidentPages.h"

#include <QApplication>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// How long work still running on the shared thread pool may take to end once
// the application has torn itself down: a recogniser stopped at quit needs
// its kill grace and the reaping of the child.
constexpr int kBackgroundWorkEndMs = 10000;

// The start-up's passes (records, models, permissions, the first layouts)
// end within a few seconds of a launch; what they touched once is given back
// then, so an idle application holds only what it keeps using.
constexpr int kStartupPagesReleaseMs = 4000;

// Lets the shared pool's work end while the application object still exists.
// Once it is destroyed, Qt delivers nothing to any thread any more: a task
// waiting for a child process or a worker thread's reply would wait for good,
// and the application object's own wait for the pool with it. Work that has
// not ended in time is left behind; everything of the application's own has
// been saved by then.
void endWithBackgroundWork(int exitCode)
{
    if (QThreadPool::globalInstance()->waitForDone(kBackgroundWorkEndMs))
        return;
    TROVLOG_ERROR(velmora::Trovlog::general,
        "AppLaunch: background work still running %d s after teardown; ending the process",
        kBackgroundWorkEndMs / 1000);
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace

namespace velmora {

int runApplication(int argc, char* argv[], const std::function<void(TrovikApp::Options&)>& prepare)
{
    // Before Qt starts a thread of its own.
    AllocatorArenas::limit();
    AllocatorArenas::fixThresholds();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    // The application lives in the tray; closing its last window does not
    // end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // One instance per user: a second start hands its arguments over.
    const auto socketPath = SingleInstanceGuard::defaultSocketPath();
    if (!socketPath) {
        std::fputs("[VelmoraApp] no private runtime folder for the instance socket\n", stderr);
        return 1;
    }
    SingleInstanceGuard guard(*socketPath);
    switch (guard.claim(QApplication::arguments().mid(1))) {
    case SingleInstanceGuard::Claim::forwarded:
        return 0;
    case SingleInstanceGuard::Claim::forwardFailed:
        std::fputs("[VelmoraApp] another instance runs but did not take the start\n", stderr);
        return 1;
    case SingleInstanceGuard::Claim::primary:
        break;
    }

    int exitCode = 0;
    {
        TrovikApp::Options options;
        options.arguments = QApplication::arguments();
        if (prepare)
            prepare(options);
        TrovikApp trovik(std::move(options));
        VelmoraAppDelegate& delegate = trovik.appDelegate();
        QObject::connect(&guard, &SingleInstanceGuard::argumentsReceived, &delegate,
            [&delegate](const QStringList& arguments) { delegate.handleForwardedLaunch(arguments); });
        QuitSignalBridge signalBridge;
        signalBridge.install();
        delegate.attachSignalBridge(&signalBridge);
        delegate.attachApplication();
        QMetaObject::invokeMethod(
            &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); }, Qt::QueuedConnection);
        QTimer::singleShot(kStartupPagesReleaseMs, &delegate, [] {
            TROVLOG_INFO(Trovlog::general, "AppLaunch: start-up pages released kb=%lld",
                static_cast<long long>(ResidentPages::releaseStartupPages()));
        });
        exitCode = QApplication::exec();
    }
    endWithBackgroundWork(exitCode);
    return exitCode;
}

} // namespace velmora
