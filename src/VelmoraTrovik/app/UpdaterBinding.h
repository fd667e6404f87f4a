#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraTrovik/updater/VelmoraAppBundle.h"
#include "VelmoraTrovik/updater/VelmoraReleaseSource.h"
#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"

#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace velmora {

class Clock;
class GateFileManager;
class GracefulQuitController;
class ShortDictationWarmRecognizerPool;

// Binds the update controller to the application: the release feed and the
// download of the updater, the install through graceful quit, the activity
// test over the sessions the quit controller is bound to, the notice, the
// restart alert and the warm recogniser. Main thread only.
namespace UpdaterBinding {

// Where updates come from and what they replace.
struct Site {
    // None in a build without a release site: no check ever finds a
    // release.
    std::optional<VelmoraReleaseSource> source;
    // The installed "Velmora" folder an update replaces.
    QString destination;
    // The installed version's keys.
    VelmoraAppBundle bundle;
    // Where staging folders are made (the work folder of these roots).
    AppFolderRoots roots;
    // The user the installation must belong to; the effective user when
    // missing.
    std::optional<uint> userId;
    // Whether a folder sits on a read-only mount; statvfs when empty.
    VelmoraReleaseUpdater::ReadOnlyProbe readOnlyProbe = {};
    // The shell the installer script runs under.
    QString shell = QStringLiteral("/bin/sh");
    // How long the installer waits for the new version to say it is up;
    // one still running by then counts as up as well.
    std::chrono::seconds relaunchSettle { 10 };
    // The process the installer waits for; this one when missing.
    std::optional<qint64> processId;

    // The running application as this build was configured and installed.
    static Site running();
};

// The application's objects the operations reach; all outlive the
// controller.
struct Parts {
    Clock& clock;
    // The deletion gate's file system the staging and incoming folders go
    // through.
    GateFileManager& files;
    GracefulQuitController& quit;
    ShortDictationWarmRecognizerPool& warmPool;
    // Asks the application to quit, as its Quit command does.
    std::function<void()> requestTermination;
    // The application's transient notice.
    std::function<void(const QString& text, double seconds)> presentToast;
    // The window in front, which the restart alert goes on; none for an
    // alert of its own.
    std::function<QWidget*()> frontWindow;
};

// The controller's operations over `site` and `parts`.
VelmoraUpdateController::Operations operations(Site site, Parts parts);

// The updater's part of a start, once the services are up: a start by the
// installer (its variable in `environment`) tells it this version is up, and
// leaves the attempt's files to it; any other start removes what earlier
// updates left beside the install and in the work folder, through `files`.
void finishStart(const Site& site, const QProcessEnvironment& environment, GateFileManager& files);

// What the user is busy with, read from the sessions `quit` is bound to:
// the long session first (recording, paused or draining; a file
// transcription; a continuation save; segment writes left without live
// capture; background analysis), then the short dictation (waiting for the
// device, active or rebuilding; preparing; a pending delivery;
// structuring).
VelmoraUpdateController::ActiveWorkKind activeWork(const GracefulQuitController& quit);

// The restart question after a long session, on `window` when it has no
// alert of its own up, else on its own: true when "Restart & Update" was
// chosen (Return), false for "Later" (Escape).
QCoro::Task<bool> confirmRestart(QWidget* window, QString version, AppLanguage language);

} // namespace UpdaterBinding

} // namespace velmora
