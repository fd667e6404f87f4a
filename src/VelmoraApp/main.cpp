#include "VelmoraTrovik/app/QuitSignalBridge.h"
#include "VelmoraTrovik/app/SingleInstanceGuard.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/app/VelmoraAppDelegate.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    // The application lives in the tray; closing its last window does not
    // end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // One instance per user: a second start hands its arguments over.
    const auto socketPath = velmora::SingleInstanceGuard::defaultSocketPath();
    if (!socketPath) {
        std::fputs("[VelmoraApp] no private runtime folder for the instance socket\n", stderr);
        return 1;
    }
    velmora::SingleInstanceGuard guard(*socketPath);
    switch (guard.claim(QApplication::arguments().mid(1))) {
    case velmora::SingleInstanceGuard::Claim::forwarded:
        return 0;
    case velmora::SingleInstanceGuard::Claim::forwardFailed:
        std::fputs("[VelmoraApp] another instance runs but did not take the start\n", stderr);
        return 1;
    case velmora::SingleInstanceGuard::Claim::primary:
        break;
    }

    velmora::TrovikApp::Options options;
    options.arguments = QApplication::arguments();
    velmora::TrovikApp trovik(std::move(options));
    velmora::VelmoraAppDelegate& delegate = trovik.appDelegate();
    QObject::connect(&guard, &velmora::SingleInstanceGuard::argumentsReceived, &delegate,
        [&delegate](const QStringList& arguments) { delegate.handleForwardedLaunch(arguments); });
    velmora::QuitSignalBridge signalBridge;
    signalBridge.install();
    delegate.attachSignalBridge(&signalBridge);
    delegate.attachApplication();
    QMetaObject::invokeMethod(&delegate, [&delegate] { delegate.applicationDidFinishLaunching(); }, Qt::QueuedConnection);
    return QApplication::exec();
}
