#include "SignedFeed.h"
#include "UpdatePackageTestSupport.h"

#include "support/AppStandIns.h"
#include "support/FakeClock.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedTestHome.h"
#include "support/TrovikAppTestAccess.h"
#include "support/WaitUntil.h"

#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/StandInAppOptions.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/app/UpdaterBinding.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/delivery/DeliveryFakes.h"
#include "VelmoraTrovik/hotkeys/FakeHotKeyPlatform.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/panel/HotkeyToast.h"
#include "VelmoraTrovik/panel/HotkeyToastPresenter.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"
#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"
#include "VelmoraTrovik/updater/VelmoraUpdateL10n.h"
#include "VelmoraTrovik/updater/VelmoraWebsiteRelease.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::RecordedRequest;
using velmora::test::ScriptedResponse;

namespace {

using test::fileBytes;
using test::identity;
using test::program;
using test::StandIn;
using test::writeFile;
using Work = VelmoraUpdateController::ActiveWorkKind;

const QByteArray kOldIdentity = identity(QStringLiteral("1.4.1"), 6);
const QByteArray kNewIdentity = identity(QStringLiteral("1.4.2"), 7);

QMessageBox* openBox()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// An installation of 1.4.1 build 6 in a temporary prefix, and a loopback
// release site whose signed feed offers 1.4.2 build 7 as a package made with
// tar from a tree whose program stands for the new version.
class UpdaterBindingSite : public ::testing::Test {
protected:
    UpdaterBindingSite()
        : roots { root.path() + "/run", root.path() + "/tmp", root.path() + "/data", root.path() + "/config",
            root.path() + "/cache", root.path() + "/run", root.path() + "/home" }
    {
        // Root is never admitted: as root the installation belongs to
        // another user.
        userId = ::geteuid() == 0 ? 4242u : uint(::geteuid());
        prefix = root.path() + "/prefix";
        install = prefix + "/Velmora";
        appLog = root.path() + "/started";
        QDir().mkpath(appLog);
        makeTree(install, kOldIdentity);
        own(prefix);
        own(install);
        qputenv("VELMORA_FAKE_APP_LOG", QFile::encodeName(appLog));

        const QString packaging = root.path() + "/packaging";
        makeTree(packaging + "/Velmora", kNewIdentity);
        QProcess tar;
        tar.start("tar", { "-czf", root.path() + "/package.tar.gz", "-C", packaging, "Velmora" });
        EXPECT_TRUE(tar.waitForFinished(test::kWaitTimeoutMs));
        EXPECT_EQ(tar.exitCode(), 0);
        const QByteArray package = fileBytes(root.path() + "/package.tar.gz");

        source = VelmoraReleaseSource { server.baseUrl(), test::releaseTestPublicKey() };
        const QJsonObject record
            = test::signedFeed(signing.path(), server.baseUrl(), QStringLiteral("1.4.2"), 7, package);
        const auto decoded = VelmoraWebsiteRelease::fromJson(QJsonDocument(record).toJson());
        EXPECT_TRUE(decoded);
        release = decoded->installableRelease(source, VelmoraReleaseUpdater::currentOSVersion());
        EXPECT_TRUE(release);
        server.setHandler("GET", source.releaseURL().path(),
            [record](const RecordedRequest&) { return ScriptedResponse::json(record); });
        server.setHandler("GET", release->downloadURL.path(), [package](const RecordedRequest&) {
            return ScriptedResponse::text(package, 200, "application/gzip");
        });
    }

    ~UpdaterBindingSite() override
    {
        for (const auto& [pid, bytes] : started())
            ::kill(pid_t(pid), SIGKILL);
        QCoreApplication::sendPostedEvents();
        qunsetenv("VELMORA_FAKE_APP_LOG");
    }

    static void makeTree(const QString& tree, const QByteArray& identityBytes)
    {
        QDir().mkpath(tree + "/bin");
        writeFile(tree + "/velmora-release.json", identityBytes);
        ASSERT_TRUE(QFile::copy(program("fake_velmora"), tree + "/bin/velmora"));
        ASSERT_EQ(::chmod(QFile::encodeName(tree + "/bin/velmora").constData(), 0755), 0);
    }

    void own(const QString& path) const
    {
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid_t(userId), gid_t(-1)), 0);
        }
    }

    UpdaterBinding::Site site() const
    {
        UpdaterBinding::Site s;
        s.source = source;
        s.destination = install;
        s.bundle = VelmoraAppBundle { QStringLiteral("1.4.1"), QStringLiteral("6") };
        s.roots = roots;
        s.userId = userId;
        s.relaunchSettle = 1s;
        s.processId = standIn.pid();
        return s;
    }

    // The programs the installer started, by pid, with the identity of the
    // tree each belongs to.
    std::map<qint64, QByteArray> started() const
    {
        std::map<qint64, QByteArray> out;
        for (const QString& name : QDir(appLog).entryList(QDir::Files))
            out[name.toLongLong()] = fileBytes(appLog + "/" + name);
        return out;
    }
    QStringList incomingCopies() const
    {
        return QDir(prefix).entryList({ ".Velmora-update-*" }, QDir::Dirs | QDir::Hidden);
    }
    QStringList stagingFolders() const
    {
        return QDir(AppFolders(roots).workFolderPath())
            .entryList({ "VelmoraUpdate-*" }, QDir::Dirs | QDir::Hidden);
    }

    // The whole application over stand-ins, updating from this site.
    TrovikApp::Options appOptions(test::FakeClock& clock) const
    {
        TrovikApp::Options options = test::standInAppOptions(clock);
        options.updateSite = site();
        return options;
    }

    int feedRequests() const
    {
        int count = 0;
        for (const RecordedRequest& request : server.requests())
            count += request.path() == source.releaseURL().path() ? 1 : 0;
        return count;
    }

    // Lets the whole application run its start-up before the test drives
    // it. A check over loopback can finish without a turn of the event
    // loop, and the start-up's removal of earlier updates' folders would
    // then take the staging of a download this test has begun.
    static bool waitForStart(const TrovikApp& app)
    {
        return test::waitUntil([&] { return TrovikAppTestAccess::hasStarted(app); });
    }

    static void runCheck(VelmoraUpdateController& controller)
    {
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await controller.checkForUpdatesNow();
            done = true;
        };
        QCoro::Task<> running = run();
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
    }

    QTemporaryDir root;
    QTemporaryDir signing;
    AppFolderRoots roots;
    uint userId = 0;
    QString prefix;
    QString install;
    QString appLog;
    test::LoopbackHttpServer server;
    VelmoraReleaseSource source;
    std::optional<VelmoraInstallableRelease> release;
    StandIn standIn;
    GateFileManager files { [] { return AppLanguage::en; } };
};

// The whole path over the real updater, graceful quit and installer: the
// check finds the release, the download stages it, the install hands it to
// graceful quit and asks to quit, the quit's commit swaps the folders and
// starts the installer, which starts the new version once the old process
// is gone and then removes the old copy and the staging.
TEST_F(UpdaterBindingSite, CheckDownloadHandOffAndTheQuitsCommitInstallTheNewVersion)
{
    test::FakeClock clock;
    GracefulQuitController quit { clock, {} };
    ShortDictationWarmRecognizerPool pool(600, true, clock);
    int terminations = 0;
    std::vector<QString> toasts;
    VelmoraUpdateController controller(clock, files,
        UpdaterBinding::operations(site(),
            UpdaterBinding::Parts { clock, files, quit, pool, [&] { ++terminations; },
                [&](const QString& text, double) { toasts.push_back(text); }, [] { return nullptr; } }));

    runCheck(controller);
    ASSERT_EQ(controller.manualCheckOutcome(), VelmoraUpdateController::CheckOutcome::available("1.4.2"));
    ASSERT_EQ(controller.availableRelease(), release);

    controller.installAvailableUpdate(AppLanguage::en);
    EXPECT_EQ(controller.statusMessage(), VelmoraUpdateL10n::downloading(AppLanguage::en, "1.4.2"));
    ASSERT_TRUE(test::waitUntil([&] { return terminations == 1; }));
    EXPECT_TRUE(quit.pendingUpdateHandoff().has_value());
    EXPECT_TRUE(controller.isRestarting());
    EXPECT_EQ(controller.statusMessage(), VelmoraUpdateL10n::verifyingBeforeRestart(AppLanguage::en));
    EXPECT_TRUE(toasts.empty());
    ASSERT_EQ(incomingCopies().size(), 1);
    ASSERT_EQ(stagingFolders().size(), 1);

    ASSERT_EQ(quit.handleShouldTerminate(), GracefulQuitController::TerminateReply::terminateNow);
    EXPECT_FALSE(quit.pendingUpdateHandoff().has_value());
    EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kNewIdentity);
    EXPECT_TRUE(started().empty()) << "the old process still runs";

    standIn.end();
    ASSERT_TRUE(test::waitUntil([&] { return !started().empty(); }));
    EXPECT_EQ(started().begin()->second, kNewIdentity);
    ASSERT_TRUE(test::waitUntil([&] { return incomingCopies().isEmpty() && stagingFolders().isEmpty(); }));
    EXPECT_EQ(started().size(), 1u);
    EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kNewIdentity);
    EXPECT_EQ(::kill(pid_t(started().begin()->first), 0), 0) << "the new version keeps running";
}

// An installation the update could not replace: the check still shows the
// release, with why it cannot install here, and the update button only says
// so again; nothing is downloaded or staged.
TEST_F(UpdaterBindingSite, AFolderThatCannotTakeTheUpdateShowsTheReleaseWithItsReasonAndDownloadsNothing)
{
    using Problem = VelmoraInstallLocationProblem;
    struct Case {
        const char* name;
        std::function<void(UpdaterBinding::Site&)> arrange;
        Problem problem;
    };
    const QString copy = prefix + "/Velmora-1.4.1";
    const Case cases[] = {
        { "a copy kept under another name",
            [&](UpdaterBinding::Site& s) {
                QDir(copy).removeRecursively();
                ASSERT_TRUE(QProcess::execute("cp", { "-a", install, copy }) == 0);
                s.destination = copy;
            },
            Problem::notNamedVelmora },
        { "a folder that holds another build",
            [&](UpdaterBinding::Site& s) {
                s.bundle = VelmoraAppBundle { QStringLiteral("1.4.1"), QStringLiteral("5") };
            },
            Problem::notThisBuild },
        { "a folder on a read-only mount",
            [&](UpdaterBinding::Site& s) {
                const QString folder = QFileInfo(install).canonicalFilePath();
                s.readOnlyProbe = [folder](const QString& path) { return path == folder; };
            },
            Problem::readOnlyFileSystem },
    };
    const QString page = source.websiteURL().host() + "/velmora";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeClock clock;
        GracefulQuitController quit { clock, {} };
        ShortDictationWarmRecognizerPool pool(600, true, clock);
        UpdaterBinding::Site s = site();
        c.arrange(s);
        VelmoraUpdateController controller(clock, files,
            UpdaterBinding::operations(s,
                UpdaterBinding::Parts { clock, files, quit, pool, [] {}, [](const QString&, double) {},
                    [] { return nullptr; } }));
        const size_t before = server.requests().size();

        runCheck(controller);
        EXPECT_EQ(controller.availableRelease(), release);
        EXPECT_EQ(controller.installLocationProblem(), c.problem);
        EXPECT_EQ(controller.manualCheckOutcome(), VelmoraUpdateController::CheckOutcome::available("1.4.2"));

        controller.installAvailableUpdate(AppLanguage::en);
        EXPECT_FALSE(controller.isWorking());
        EXPECT_EQ(controller.statusMessage(),
            VelmoraUpdateL10n::cannotInstallHere(AppLanguage::en, "1.4.2", c.problem, page));
        test::expectNothingWithin(200);
        EXPECT_EQ(server.requests().size(), before + 1) << "the feed only";
        EXPECT_TRUE(stagingFolders().isEmpty());
        EXPECT_TRUE(incomingCopies().isEmpty());
        EXPECT_FALSE(quit.pendingUpdateHandoff().has_value());
        clock.advance(5s);
        EXPECT_FALSE(controller.statusMessage().has_value()) << "the reason shows briefly";
    }
    QDir(copy).removeRecursively();
}

// A start by the installer tells it this version is up and leaves the
// attempt's folders to it; any other start removes what earlier updates
// left.
TEST_F(UpdaterBindingSite, AStartByTheInstallerSaysItIsUpAndAnyOtherStartRemovesLeftovers)
{
    const QString work = *AppFolders(roots).workFolder();
    const QString uuid = UuidText::format(QUuid::createUuid());
    const QString staging = work + "/VelmoraUpdate-" + uuid;
    const QString old = prefix + "/.Velmora-update-" + uuid;
    makeTree(staging + "/Velmora", kNewIdentity);
    makeTree(old, kOldIdentity);

    QProcessEnvironment byInstaller;
    byInstaller.insert(VelmoraReleaseUpdater::kStartedMarkerVariable, staging + "/started");
    UpdaterBinding::finishStart(site(), byInstaller, files);
    EXPECT_TRUE(QFile::exists(staging + "/started"));
    EXPECT_TRUE(QFile::exists(old)) << "the installer removes its own attempt";

    UpdaterBinding::finishStart(site(), QProcessEnvironment(), files);
    EXPECT_TRUE(stagingFolders().isEmpty());
    EXPECT_TRUE(incomingCopies().isEmpty());
    EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kOldIdentity);
}

// A hand-off that graceful quit drops, as a cancelled quit does, removes
// the update's files and returns the controller to the offered release with
// no status; the next request downloads again.
TEST_F(UpdaterBindingSite, ADroppedHandOffReturnsTheControllerToTheOffer)
{
    test::FakeClock clock;
    GracefulQuitController quit { clock, {} };
    ShortDictationWarmRecognizerPool pool(600, true, clock);
    int terminations = 0;
    VelmoraUpdateController controller(clock, files,
        UpdaterBinding::operations(site(),
            UpdaterBinding::Parts { clock, files, quit, pool, [&] { ++terminations; },
                [](const QString&, double) {}, [] { return nullptr; } }));
    runCheck(controller);
    controller.installAvailableUpdate(AppLanguage::en);
    ASSERT_TRUE(
        test::waitUntil([&] { return quit.pendingUpdateHandoff().has_value() && terminations == 1; }));
    ASSERT_TRUE(controller.isRestarting());

    quit.setPendingUpdateHandoff(std::nullopt);
    EXPECT_FALSE(controller.isRestarting());
    EXPECT_FALSE(controller.isWorking());
    EXPECT_FALSE(controller.statusMessage().has_value());
    EXPECT_FALSE(controller.isReadyToRestart());
    EXPECT_EQ(controller.availableRelease(), release);
    EXPECT_TRUE(incomingCopies().isEmpty());
    EXPECT_TRUE(stagingFolders().isEmpty());
    EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kOldIdentity);

    const size_t requests = server.requests().size();
    controller.installAvailableUpdate(AppLanguage::en);
    ASSERT_TRUE(test::waitUntil([&] { return quit.pendingUpdateHandoff().has_value(); }));
    EXPECT_EQ(server.requests().size(), requests + 1) << "a new download";
    quit.setPendingUpdateHandoff(std::nullopt);
}

// The whole application with its long-session coordinator in the
// recording phase: the install request downloads in the background, waits
// for the session, then asks; the answer "Later" keeps the update ready and
// nothing restarts.
TEST_F(UpdaterBindingSite, ALongSessionRecordingEndsInTheRestartAlertNeverInARestart)
{
    // The application's own files go to a home of this test.
    test::ScopedTestHome home;
    test::FakeClock clock;
    TrovikApp app(appOptions(clock));
    ASSERT_TRUE(waitForStart(app));
    VelmoraUpdateController& updates = app.updates();

    test::drivePhase(TrovikAppTestAccess::longSessionModel(app), LongSessionPhase::recording);
    ASSERT_EQ(UpdaterBinding::activeWork(app.quitController()), Work::longRecording);
    runCheck(updates);
    ASSERT_EQ(updates.availableRelease(), release);
    updates.installAvailableUpdate(AppLanguage::en);
    ASSERT_NE(app.notices().current(), nullptr);
    EXPECT_EQ(app.notices().current()->text(),
        VelmoraUpdateL10n::downloadingDuringLongRecording(AppLanguage::en, "1.4.2"));
    ASSERT_TRUE(test::waitUntil([&] { return updates.isReadyToRestart(); }));
    EXPECT_EQ(updates.statusMessage(), VelmoraUpdateL10n::deferredForLongRecording(AppLanguage::en, "1.4.2"));

    // The session ends: the next poll asks.
    test::drivePhase(TrovikAppTestAccess::longSessionModel(app), LongSessionPhase::idle);
    clock.advance(150ms);
    ASSERT_TRUE(test::waitUntil([] { return openBox() != nullptr; }));
    QMessageBox* box = openBox();
    EXPECT_EQ(box->text(), QStringLiteral("Recording saved. Restart now to finish updating?"));
    EXPECT_EQ(
        box->informativeText(), VelmoraUpdateL10n::readyToRestartPromptMessage(AppLanguage::en, "1.4.2"));
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Restart && Update"));
    EXPECT_FALSE(updates.isRestarting());
    EXPECT_FALSE(app.quitController().pendingUpdateHandoff().has_value());

    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] {
        return updates.statusMessage() == VelmoraUpdateL10n::readyManualStatus(AppLanguage::en, "1.4.2");
    }));
    EXPECT_TRUE(updates.isReadyToRestart());
    EXPECT_FALSE(updates.isRestarting());
    EXPECT_FALSE(app.quitController().pendingUpdateHandoff().has_value());
    EXPECT_TRUE(incomingCopies().isEmpty());
    EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kOldIdentity);
    ASSERT_EQ(stagingFolders().size(), 1) << "kept for the restart by hand";

    // A quit without a hand-off discards what was prepared.
    EXPECT_EQ(
        app.quitController().handleShouldTerminate(), GracefulQuitController::TerminateReply::terminateNow);
    EXPECT_FALSE(updates.isReadyToRestart());
    EXPECT_TRUE(stagingFolders().isEmpty());
}

// The settings window asks for an automatic check each time it is shown,
// throttled to one per five minutes.
TEST_F(UpdaterBindingSite, ShowingTheSettingsWindowChecksAtMostOncePerFiveMinutes)
{
    // The application's own files go to a home of this test.
    test::ScopedTestHome home;
    test::FakeClock clock;
    TrovikApp app(appOptions(clock));
    ASSERT_TRUE(waitForStart(app));
    app.windowRouter().showSettingsWindow();
    ASSERT_TRUE(test::waitUntil([&] { return app.updates().availableRelease().has_value(); }));
    EXPECT_EQ(feedRequests(), 1);
    EXPECT_EQ(app.updates().availableRelease(), release);

    app.windowRouter().longSessionWindow()->close();
    QCoreApplication::processEvents();
    app.windowRouter().showSettingsWindow();
    test::expectNothingWithin(100);
    EXPECT_EQ(feedRequests(), 1) << "within five minutes";

    clock.advance(300s);
    app.windowRouter().longSessionWindow()->close();
    QCoreApplication::processEvents();
    app.windowRouter().showSettingsWindow();
    EXPECT_TRUE(test::waitUntil([&] { return feedRequests() == 2; }));
}

// A new user's path: tray → Settings… → Contact & Privacy, over the real
// controller and the loopback release site. The page checks on demand,
// finds the installed version current, then the new release, and shows the
// spinner while it downloads.
TEST_F(UpdaterBindingSite, TheContactAndPrivacyPageChecksAndDownloadsThroughTheLoopbackSite)
{
    test::ScopedTestHome home;
    test::FakeClock clock;
    const QJsonObject current
        = test::signedFeed(signing.path(), server.baseUrl(), QStringLiteral("1.4.1"), 6);
    server.setHandler("GET", source.releaseURL().path(),
        [current](const RecordedRequest&) { return ScriptedResponse::json(current); });
    // The download is refused, so the page goes back to its offer. The
    // refusal waits until the page was seen downloading: on loopback it can
    // otherwise arrive before the click returns.
    auto refuse = std::make_shared<std::promise<void>>();
    std::shared_future<void> refusing = refuse->get_future().share();
    server.setHandler("GET", release->downloadURL.path(), [refusing](const RecordedRequest&) {
        refusing.wait_for(std::chrono::seconds(60));
        return ScriptedResponse::text("gone", 404, "text/plain");
    });
    TrovikApp app(appOptions(clock));
    ASSERT_TRUE(waitForStart(app));
    app.windowRouter().showSettingsWindow();
    auto* view = app.windowRouter().longSessionWindow()->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return feedRequests() == 1 && !app.updates().isChecking(); }));
    view->selectSection(SettingsSection::privacy);
    view->rebuildNow();
    const auto button = [view](const char* name) {
        view->rebuildNow();
        return view->findChild<QAbstractButton*>(QString::fromLatin1(name));
    };
    const auto notice = [view]() -> QString {
        view->rebuildNow();
        auto* label = view->findChild<QLabel*>(QStringLiteral("settings.updateNotice"));
        return label ? label->text() : QString();
    };
    ASSERT_NE(button("settings.update.check"), nullptr);
    EXPECT_EQ(button("settings.update.check")->text(), QStringLiteral("Check for updates"));
    EXPECT_EQ(notice(), QString());

    button("settings.update.check")->click();
    ASSERT_TRUE(test::waitUntil([&] { return app.updates().manualCheckOutcome().has_value(); }));
    EXPECT_EQ(notice(), QStringLiteral("Up to date (1.4.1)"));

    const QJsonObject newer = test::signedFeed(signing.path(), server.baseUrl(), QStringLiteral("1.4.2"), 7);
    server.setHandler("GET", source.releaseURL().path(),
        [newer](const RecordedRequest&) { return ScriptedResponse::json(newer); });
    button("settings.update.check")->click();
    ASSERT_TRUE(test::waitUntil([&] { return app.updates().availableRelease().has_value(); }));
    QAbstractButton* install = button("settings.update.install");
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install->text(), QStringLiteral("Update to 1.4.2"));

    install->click();
    view->rebuildNow();
    auto* downloading = view->findChild<QLabel*>(QStringLiteral("settings.update.downloading.text"));
    ASSERT_NE(downloading, nullptr);
    EXPECT_EQ(downloading->text(), QStringLiteral("Downloading update"));
    refuse->set_value();
    ASSERT_TRUE(test::waitUntil([&] { return !app.updates().isWorking(); }));
    ASSERT_NE(button("settings.update.install"), nullptr) << "the offer stays after a failed download";
}

} // namespace
