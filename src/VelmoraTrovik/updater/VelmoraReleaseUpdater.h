#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraTrovik/updater/OperatingSystemVersion.h"
#include "VelmoraTrovik/updater/VelmoraAppBundle.h"
#include "VelmoraTrovik/updater/VelmoraInstallLocationProblem.h"
#include "VelmoraTrovik/updater/VelmoraInstallableRelease.h"
#include "VelmoraTrovik/updater/VelmoraPreparedUpdate.h"
#include "VelmoraTrovik/updater/VelmoraReleaseSource.h"
#include "VelmoraTrovik/updater/VelmoraUpdateError.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

namespace velmora {

class AppFolders;
class Clock;
class GateFileManager;
class HttpClient;

// The updater's view of the release site and of the installed
// application: the signed feed of the newest stable release, the running
// application's own version, the download that turns a release into a
// verified, unpacked update in a private staging folder, and the install
// that hands a prepared update to the installer at quit. Static operations
// only; they hold no state and may run on any thread with an event loop,
// except the install, which runs on the main thread.
class VelmoraReleaseUpdater {
public:
    VelmoraReleaseUpdater() = delete;

    using ReadOnlyProbe = std::function<bool(const QString& folder)>;

    // A fetch stops the process when `http` is missing; a download also
    // when `folders`, `clock` or `files` is, an install when `clock` or
    // `files` is.
    struct Environment {
        HttpClient* http = nullptr;
        // None in a build without a release site: every fetch fails at once.
        std::optional<VelmoraReleaseSource> source;
        // Where staging folders are made: its work folder.
        const AppFolders* folders = nullptr;
        // Bounds the unpacking and the library check.
        Clock* clock = nullptr;
        // The user the install location must belong to; the effective user
        // when missing.
        std::optional<uint> userId;
        // The dynamic loader that lists the libraries the unpacked program
        // needs; when empty, the one the running program was loaded by.
        QString dynamicLoader;
        // Whether a folder sits on a read-only mount; statvfs when empty.
        ReadOnlyProbe readOnlyProbe = {};
        // The unpacking library, loaded with the first package; when empty,
        // the one the build was made against.
        QString archiveLibrary = {};
        // The deletion gate's view of the file system the staging and
        // incoming folders are claimed and removed through.
        GateFileManager* files = nullptr;
    };

    // The installer's hand-over to graceful quit, which keeps at most one:
    // `launchInstaller` when the quit goes ahead, `cancelCleanup` when it
    // does not or the installer cannot start. Both on the main thread.
    struct InstallHandoff {
        std::function<Result<void>()> launchInstaller;
        std::function<void()> cancelCleanup;
    };

    // What the install needs of the application; the operations are called
    // on the main thread, and a missing one stops the process.
    struct InstallEnvironment {
        // Stores the hand-off with graceful quit; one already pending is
        // cleaned up first.
        std::function<void(InstallHandoff)> registerHandoff;
        // Evicts the idle warm recogniser, if no one holds it, and waits
        // until its helper has exited.
        std::function<QCoro::Task<>()> evictIdleWarmRecognizer;
        // Asks the application to quit; queued on the main loop.
        std::function<void()> terminateAction;
        // The installer script ("install-update.sh" of the resource
        // bundle); none when the build lacks it.
        std::optional<QString> installerScript;
        QString shell = QStringLiteral("/bin/sh");
        // How long the installer waits for the new program to say it is up;
        // one still running by then counts as up as well.
        std::chrono::seconds relaunchSettle { 10 };
        // The process the installer waits for; this one when missing.
        std::optional<qint64> processId;
    };

    // The file the installed tree describes itself in, at its top.
    static inline const QString kIdentityFileName = QStringLiteral("velmora-release.json");
    static constexpr std::chrono::seconds kExtractionLimit { 120 };
    static constexpr std::chrono::seconds kValidationLimit { 10 };

    // Fetches the feed and returns the release it offers. invalidResponse
    // when there is no release source (nothing is sent), for any status but
    // 200, an answer that ends off the feed's address (a redirect elsewhere,
    // to another port too, included), an HTML page, a body over 1 MiB (not
    // read further) or one that is no feed record;
    // noInstallablePackage when the record fails its signature or a rule;
    // the transport failure unchanged otherwise. Nothing is cached or
    // written.
    static QCoro::Task<std::expected<VelmoraInstallableRelease, VelmoraUpdateFailure>> latest(
        Environment environment, OperatingSystemVersion currentOSVersion, CancellationToken cancel = {});

    // Downloads the release's package into a new staging folder
    // ("VelmoraUpdate-<UUID>", mode 0700, in the work folder, claimed through
    // the deletion gate), checks where it came from, its size and its
    // SHA-256, unpacks it and validates the tree. `destination` is the
    // installed "Velmora" folder to replace; `currentVersion` the installed
    // version (the running build's when missing).
    //
    // unsupportedInstallLocation, before anything is made or sent, when the
    // destination or the release fail installLocationAdmits;
    // unexpectedDownload for an answer other than 200, off the release
    // site's host or off the package's path, of an HTML type, or of another
    // size than announced; digestMismatch; invalidPackage from the unpacking
    // or the validation; the transport or file system failure unchanged;
    // HttpError cancelled once `cancel` fires. Every failure after the claim
    // removes the staging folder through the claim first.
    static QCoro::Task<std::expected<VelmoraPreparedUpdate, VelmoraUpdateFailure>> downloadAndPrepare(
        Environment environment, VelmoraInstallableRelease release, QString destination,
        std::optional<VelmoraReleaseVersion> currentVersion = std::nullopt, CancellationToken cancel = {});

    // Takes a prepared update the last steps: copies its tree into a new
    // incoming folder ".Velmora-update-<UUID>" (0700, beside the
    // destination, claimed through the deletion gate; modes kept, setuid and
    // setgid dropped) and validates the copy, writes the installer script
    // into the staging folder (0700), evicts the idle warm recogniser,
    // registers the hand-off and asks the application to quit. Returns once
    // the quit is requested.
    //
    // The hand-off's `launchInstaller` gives the incoming copy the
    // destination's own mode (less setuid and setgid), exchanges the
    // destination with it and starts the installer detached in a session of its
    // own (`shell` install-update.sh <destination> <old copy> <pid> <pid
    // start time> <staging> <settle seconds>, output to /dev/null); when the
    // installer cannot start, the exchange is undone before it fails. Its
    // `cancelCleanup` removes the incoming copy and the staging folder and
    // calls `onCancelled`.
    //
    // On failure nothing of the update is left: the incoming copy (when
    // claimed) and the staging folder are removed first. The file system
    // or gate error of the incoming folder; invalidPackage when the copy
    // fails validation; installationStartFailed when there is no readable
    // installer script; Error::cancelled() once `cancel` fires before the
    // copy ends or during the eviction. Main thread.
    static QCoro::Task<std::expected<void, VelmoraUpdateFailure>> installAndRestart(Environment environment,
        InstallEnvironment install, VelmoraPreparedUpdate prepared, std::function<void()> onCancelled = {},
        CancellationToken cancel = {});
    // Queues `terminateAction` on the main thread's event loop, so that it
    // runs on a later pass, modal loops included, after the caller returned.
    static void requestApplicationTerminateFromMainRunLoop(std::function<void()> terminateAction);
    // The variable the installer names the file in that the new program
    // writes once it is up ("<staging>/started").
    static inline const QString kStartedMarkerVariable = QStringLiteral("VELMORA_UPDATE_STARTED");
    // Creates the file the installer named in kStartedMarkerVariable, so
    // that it keeps the update; only "started" directly in a staging folder
    // ("VelmoraUpdate-<UUID>", the user's own real folder) in `workFolder`
    // is ever written. False when `marker` names anything else or the file
    // cannot be made.
    static bool announceStarted(const QString& marker, const QString& workFolder);
    // Removes what earlier updates left: ".Velmora-update-<UUID>" folders
    // beside `installLocation` (a "Velmora" folder) and staging folders in
    // `workFolder`, each only through a claim of the deletion gate over
    // `files`.
    static void removeUpdateLeftovers(
        const QString& installLocation, const QString& workFolder, GateFileManager& files);

    // Field 22 of /proc/<pid>/stat: when the process started, in clock
    // ticks after boot; nothing when the process is gone.
    static std::optional<quint64> processStartTime(qint64 pid);

    // The "Velmora" folder the running program was installed as: two levels
    // above the resolved running executable.
    static QString runningInstallLocation();

    // What keeps `destination` (resolved) from taking an update in place,
    // tested in this order: it must be named "Velmora"; hold an identity
    // file of this application, architecture and exactly `current`; it and
    // its parent must belong to `userId`, the parent writable by its owner
    // (`userId` 0, root, never is); and neither may sit on a read-only mount
    // (`readOnly`, statvfs when empty). None when it can.
    static std::optional<VelmoraInstallLocationProblem> installLocationProblem(const QString& destination,
        const VelmoraReleaseVersion& current, uint userId, const ReadOnlyProbe& readOnly = {});
    // Whether the file system that holds `folder` is mounted read-only; a
    // folder that cannot be looked at counts as read-only.
    static bool isOnReadOnlyFileSystem(const QString& folder);

    // Whether the update may replace `destination`: no install-location
    // problem, and the release newer: higher components with, when both
    // carry one, a higher build; or equal components and a higher signed
    // build.
    static bool installLocationAdmits(const QString& destination, const VelmoraInstallableRelease& release,
        const VelmoraReleaseVersion& current, uint userId, const ReadOnlyProbe& readOnly = {});

    // Discards a prepared update: removes its staging folder through its
    // claim; without a claim nothing is deleted and one line is logged.
    static void cleanupPreparedUpdate(const VelmoraPreparedUpdate& update, GateFileManager& files);
    // Removes a claimed folder through the deletion gate over `files`; a
    // refusal leaves it, logs one line, and is no error for the caller.
    static void cleanupWorkDirectory(const ExecuteSafetyGate::WorkDirectory& claim, GateFileManager& files);

    // The lower-case hexadecimal SHA-256 of a file, read in 1 MiB pieces.
    static std::expected<QString, Error> sha256(const QString& path);

    // Unpacks the package into `stagedApp` (which must be "Velmora" beside
    // the package) and validates the tree; returns the tree's version.
    // invalidPackage for any entry outside "Velmora/", a link, a device, a
    // fifo or a socket, a tree more than eight times the package's size,
    // an unpacking that outlasts kExtractionLimit, and every refusal of
    // validateApp. Setuid and setgid bits are dropped, owners never
    // restored. Blocks: run it off the caller's thread.
    static std::expected<VelmoraReleaseVersion, VelmoraUpdateFailure> extractAndValidate(
        const Environment& environment, const QString& package, const QString& stagedApp,
        const VelmoraReleaseVersion& version, std::optional<qint64> expectedBuild);

    // Checks an unpacked tree: its identity file names this application and
    // architecture, `expectedVersion`'s components, a build, and the build
    // of `expectedVersion` and `expectedBuild` where they carry one;
    // "bin/velmora" is a regular executable ELF file for this machine whose
    // libraries the dynamic loader finds within kValidationLimit. Returns
    // the tree's version; invalidPackage otherwise.
    static std::expected<VelmoraReleaseVersion, VelmoraUpdateFailure> validateApp(const Environment& environment,
        const QString& tree, const VelmoraReleaseVersion& expectedVersion, std::optional<qint64> expectedBuild);

    // The running C library's version, the system version releases are
    // checked against; 0.0.0 when it cannot be read, which fails every
    // release that names a minimum.
    static OperatingSystemVersion currentOSVersion();

    // The bundle's version with its build; nothing when either key is
    // missing or does not parse (a dotted build included).
    static std::optional<VelmoraReleaseVersion> installedVersion(const VelmoraAppBundle& bundle);
    // The installed version's label; else the trimmed version text when it
    // is not empty; else "—".
    static QString installedDisplayVersion(const VelmoraAppBundle& bundle);
};

} // namespace velmora
