#include "UpdatePackageTestSupport.h"

#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/designkit/VelmoraResourceBundle.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/updater/VelmoraReleaseSource.h"
#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

using test::fileBytes;
using test::identity;
using test::program;
using test::StandIn;
using test::writeFile;
using Installed = std::expected<void, VelmoraUpdateFailure>;
using Reply = GracefulQuitController::TerminateReply;

// Gives the permission bits of the entry itself, without following a link. A failed lstat gives 0,
// which none of the expected modes equals, so a missing path fails the comparison.
mode_t modeOf(const QString& path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The mask keeps setuid, setgid and sticky as well as the nine permission bits; with 0777 a
    // copied 04755 would pass for 0755.
    return info.st_mode & 07777;
}

// True only for a failure that holds this very update error. Success and a failure that holds the
// other kind, Error, both leave the pointer null and give false.
bool isUpdateError(const Installed& result, VelmoraUpdateError expected)
{
    const auto* e = result ? nullptr : std::get_if<VelmoraUpdateError>(&result.error());
    return e && *e == expected;
}

// Field 6 of /proc/<pid>/stat, counted after the command name.
qint64 sessionOf(qint64 pid)
{
    const QByteArray status = fileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name may itself contain spaces and parentheses, so counting starts after the
    // last closing one. What follows begins with state, parent, group and session, which puts the
    // session at index 3; simplified() drops the leading space that would otherwise add an empty
    // field.
    const QList<QByteArray> fields = status.mid(status.lastIndexOf(')') + 1).simplified().split(' ');
    return fields.size() > 3 ? fields[3].toLongLong() : -1;
}

const QByteArray kOldIdentity = identity(QStringLiteral("1.4.1"), 6);
// Must agree with the version and build that stage() puts into the prepared update, since a copy
// whose identity differs from it is refused as an invalid package.
const QByteArray kNewIdentity = identity(QStringLiteral("1.4.2"), 7);

// A short dictation that is recording, so that a user's quit asks first.
class RecordingShortDictation final : public GracefulQuitController::ShortDictation {
public:
    // The one answer that reports work in progress; the other queries say idle, so the recording
    // alone is what makes the quit ask.
    SessionStatus recordingState() const override { return SessionStatus::active; }
    bool isPreparingRecording() const override { return false; }
    bool isFinalizingDeliverable() const override { return false; }
    bool isStructuring() const override { return false; }
    bool hasOpenShortDeliveryWork() const override { return false; }
    bool hasPendingShortDelivery() const override { return false; }
    std::optional<DeliverySessionToken> deliverySessionToken() const override { return std::nullopt; }
    bool suppressAutomaticStopOutputHandling() const override { return false; }
    void setIsQuitPending(bool) override { }
    bool isQuitPending() const override { return false; }
    bool isAttached() const override { return true; }
    QCoro::Task<> stopRecording() override { co_return; }
    void markSessionCaptureAborted() override { }
};

// Holds one installation, its folders and a quit controller, and counts the callbacks the updater
// makes. Nothing here ends the test process: the terminate action only counts, and a test plays
// the quit by calling handleShouldTerminate itself.
class UpdateInstall : public ::testing::Test {
protected:
    UpdateInstall()
        : folders(AppFolderRoots { root.path() + "/run", root.path() + "/tmp", root.path() + "/data",
            root.path() + "/config", root.path() + "/cache", root.path() + "/run", root.path() + "/home" })
    {
        prefix = root.path() + "/prefix";
        install = prefix + "/Velmora";
        appLog = root.path() + "/started";
        QDir().mkpath(appLog);
        makeTree(install, kOldIdentity);
        // Child processes inherit the variable, so the installer and the program it starts learn
        // the log folder without an argument. It has to be set before the quit launches them.
        qputenv("VELMORA_FAKE_APP_LOG", QFile::encodeName(appLog));
    }

    // The body runs while the members still exist, which the queued quit request needs because its
    // callback counts in this object. The log folder must also still be there, as it is the source
    // of the process numbers to kill.
    ~UpdateInstall() override
    {
        // The installed programs that stay up are not ours to wait for.
        for (const qint64 pid : startedPids())
            ::kill(pid_t(pid), SIGKILL);
        // A quit request still queued must not outlive the test.
        QCoreApplication::sendPostedEvents();
        qunsetenv("VELMORA_FAKE_APP_LOG");
    }

    // An application tree: its identity and the fake program.
    static void makeTree(const QString& tree, const QByteArray& identityBytes)
    {
        // The tree must not hold a program yet, because QFile::copy does not overwrite. Callers
        // that reuse a path remove the old tree first.
        QDir().mkpath(tree + "/bin");
        QDir().mkpath(tree + "/share/doc");
        writeFile(tree + "/velmora-release.json", identityBytes);
        // Read-only for everybody, 0444, so that a copy which falls back to default permissions
        // shows up in the mode check.
        writeFile(tree + "/share/doc/README", "read me\n",
            QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        ASSERT_TRUE(QFile::copy(program("fake_velmora"), tree + "/bin/velmora"));
        ASSERT_EQ(::chmod(QFile::encodeName(tree + "/bin/velmora").constData(), 0755), 0);
    }

    // A prepared update of 1.4.2 build 7 in a claimed staging folder, as a
    // download leaves it. `exitStatus` makes its program exit at once, as one
    // that cannot start; `runSeconds` makes it quit that long after it is up.
    VelmoraPreparedUpdate stage(
        std::optional<int> exitStatus = std::nullopt, std::optional<int> runSeconds = std::nullopt)
    {
        const QString work = *folders.workFolder();
        // A fresh UUID for each call lets two prepared updates exist side by side, as the test
        // with a second install needs. The name also has the form that the clean-up passes accept.
        const QString staging = work + "/VelmoraUpdate-" + UuidText::format(QUuid::createUuid());
        // Checks in this function are EXPECT and not ASSERT, because ASSERT returns without a
        // value and this function has one to return.
        EXPECT_EQ(::mkdir(QFile::encodeName(staging).constData(), 0700), 0);
        const QString tree = staging + "/Velmora";
        makeTree(tree, kNewIdentity);
        // A second program with the setuid bit, 04755, that should arrive in the copy as plain
        // 0755.
        writeFile(tree + "/bin/helper", "#!/bin/sh\n");
        ::chmod(QFile::encodeName(tree + "/bin/helper").constData(), 04755);
        // These files lie in the tree itself, so they travel with the copy into the installation
        // and steer the new version only. The old tree has neither and runs normally.
        if (exitStatus)
            writeFile(tree + "/exit-status", QByteArray::number(*exitStatus));
        if (runSeconds)
            writeFile(tree + "/run-seconds", QByteArray::number(*runSeconds));
        writeFile(staging + "/Velmora.tar.gz", "package");
        // The claim is made once the staging folder is complete, and goes into the prepared update
        // together with the folder it names.
        const auto claim = ExecuteSafetyGate::claimWorkDirectory(
            staging, ExecuteSafetyGate::WorkDirectoryPurpose::updateStaging, work, gateFiles);
        EXPECT_TRUE(claim);
        return VelmoraPreparedUpdate { *VelmoraReleaseVersion::make(u"1.4.2", QStringView(u"7")), tree,
            QFileInfo(install).canonicalFilePath(), claim->url, *claim };
    }

    VelmoraReleaseUpdater::Environment environment()
    {
        VelmoraReleaseUpdater::Environment environment { nullptr, std::nullopt, &folders, &clock, {}, {} };
        environment.files = &gateFiles;
        return environment;
    }

    VelmoraReleaseUpdater::InstallEnvironment installEnvironment()
    {
        VelmoraReleaseUpdater::InstallEnvironment environment;
        // Splits the hand-off into the two ways a quit can go: launchInstaller when it proceeds,
        // cancelCleanup when it is called off or the launch fails. The controller owns both
        // closures from here on.
        environment.registerHandoff = [this](VelmoraReleaseUpdater::InstallHandoff handoff) {
            ++handoffs;
            quit.setPendingUpdateHandoff(GracefulQuitController::PendingUpdateHandoff {
                std::move(handoff.launchInstaller), std::move(handoff.cancelCleanup) });
        };
        // Counts first and then runs the test's hook, so a test can act, for example cancel, at
        // the exact point where the updater waits for the eviction.
        environment.evictIdleWarmRecognizer = [this]() -> QCoro::Task<> {
            ++evictions;
            if (onEviction)
                onEviction();
            co_return;
        };
        environment.terminateAction = [this] { ++terminations; };
        environment.installerScript = VelmoraResourceBundle::bundle().url("install-update", "sh");
        environment.relaunchSettle = 1s;
        // The script waits for this process to end. With the number of the test process it would
        // wait for the test that is waiting for it.
        environment.processId = standIn.pid();
        return environment;
    }

    // Runs the coroutine to its end and returns its result. Success means only that the copy is
    // ready and the hand-off registered: the folders are exchanged later, in
    // handleShouldTerminate.
    Installed installAndRestart(const VelmoraPreparedUpdate& prepared,
        std::optional<VelmoraReleaseUpdater::InstallEnvironment> custom = std::nullopt,
        CancellationToken cancel = {})
    {
        std::optional<Installed> out;
        // The closure is a named local because a coroutine lambda reaches its captures through the
        // closure object, which has to live until the coroutine has finished.
        auto run = [&]() -> QCoro::Task<void> {
            auto task = VelmoraReleaseUpdater::installAndRestart(
                environment(), custom ? *custom : installEnvironment(), prepared, [this] { ++cancellations; },
                cancel);
            out = co_await std::move(task);
        };
        QCoro::waitFor(run());
        return std::move(*out);
    }

    // Lists the copies beside the installation. Their names begin with a dot, so without
    // QDir::Hidden the list would be empty and the checks for removal would pass for nothing.
    QStringList incomingCopies() const
    {
        return QDir(prefix).entryList({ ".Velmora-update-*" }, QDir::Dirs | QDir::Hidden);
    }
    QStringList stagingFolders() const
    {
        return QDir(folders.workFolderPath()).entryList({ "VelmoraUpdate-*" }, QDir::Dirs | QDir::Hidden);
    }
    // The identity files of the programs the installer started, by pid.
    std::map<qint64, QByteArray> started() const
    {
        // Read afresh at each call, because programs add their files while a test waits. The key
        // is the process number, so the order of the map says nothing about which program started
        // first.
        std::map<qint64, QByteArray> out;
        for (const QString& name : QDir(appLog).entryList(QDir::Files))
            out[name.toLongLong()] = fileBytes(appLog + "/" + name);
        return out;
    }
    std::vector<qint64> startedPids() const
    {
        std::vector<qint64> pids;
        for (const auto& [pid, bytes] : started())
            pids.push_back(pid);
        return pids;
    }

    // Members are initialised in the order of declaration: the folders are built from the path of
    // this one, and the quit controller takes the clock declared before it. Moving either pair
    // around would use an object that does not exist yet.
    QTemporaryDir root;
    AppFolders folders;
    QString prefix;
    QString install;
    QString appLog;
    GateFileManager gateFiles { [] { return AppLanguage::en; } };
    test::FakeClock clock;
    GracefulQuitController quit { clock, {} };
    // Plays the old application process. Until a test ends it, an installer that was given its
    // number keeps waiting.
    StandIn standIn;
    int handoffs = 0;
    int evictions = 0;
    int terminations = 0;
    int cancellations = 0;
    std::function<void()> onEviction;
};

} // namespace

TEST_F(UpdateInstall, TheQuitSwapsInTheNewVersionWhichTheInstallerStartsOnceTheOldProcessHasGone)
{
    const VelmoraPreparedUpdate prepared = stage();
    const Installed installed = installAndRestart(prepared);
    ASSERT_TRUE(installed);

    // A validated copy beside the installation, the script in the staging
    // folder, the hand-off with graceful quit and a quit asked for later.
    ASSERT_EQ(incomingCopies().size(), 1);
    const QString incoming = prefix + "/" + incomingCopies().first();
    // The copy is private until the quit, although the installation it will replace may be open to
    // others.
    EXPECT_EQ(modeOf(incoming), 0700u);
    EXPECT_EQ(fileBytes(incoming + "/velmora-release.json"), kNewIdentity);
    EXPECT_EQ(modeOf(incoming + "/bin/velmora"), 0755u);
    EXPECT_EQ(modeOf(incoming + "/bin/helper"), 0755u) << "setuid is never copied";
    EXPECT_EQ(modeOf(incoming + "/share/doc/README"), 0444u);
    EXPECT_EQ(modeOf(prepared.stagingDirectory + "/install-update.sh"), 0700u);
    EXPECT_EQ(fileBytes(prepared.stagingDirectory + "/install-update.sh"),
        fileBytes(*VelmoraResourceBundle::bundle().url("install-update", "sh")));
    EXPECT_EQ(evictions, 1);
    EXPECT_EQ(handoffs, 1);
    EXPECT_TRUE(quit.pendingUpdateHandoff().has_value());
    EXPECT_EQ(terminations, 0) << "the quit is queued, not run inside the call";
    ASSERT_TRUE(test::waitUntil([&] { return terminations == 1; }));

    // The quit goes ahead: the folders are exchanged and the installer waits.
    // A descriptor someone opened without close-on-exec stays ours.
    const int leaked = ::open(QFile::encodeName(install + "/velmora-release.json").constData(), O_RDONLY);
    ASSERT_GE(leaked, 0);
    ASSERT_EQ(quit.handleShouldTerminate(), Reply::terminateNow);
    ::close(leaked);
    EXPECT_FALSE(quit.pendingUpdateHandoff().has_value());
    EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kNewIdentity);
    EXPECT_EQ(fileBytes(incoming + "/velmora-release.json"), kOldIdentity);
    test::expectNothingWithin(300);
    EXPECT_TRUE(started().empty()) << "nothing starts while the old process runs";

    standIn.end();
    ASSERT_TRUE(test::waitUntil([&] { return !started().empty(); }));
    ASSERT_EQ(started().size(), 1u);
    EXPECT_EQ(started().begin()->second, kNewIdentity);
    // Once the new program has said it is up, the old copy and the staging go.
    ASSERT_TRUE(test::waitUntil([&] { return incomingCopies().isEmpty() && stagingFolders().isEmpty(); }));
    EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kNewIdentity);
    const qint64 relaunched = started().begin()->first;
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(pid_t(relaunched), 0), 0) << "the new version is still running";
    // It runs in a session of its own with nothing of ours open.
    EXPECT_NE(sessionOf(relaunched), qint64(::getsid(0)));
    // QDir::System is needed because descriptors may lead to devices or pipes, which the other
    // filters leave out.
    EXPECT_EQ(QDir(QStringLiteral("/proc/%1/fd").arg(relaunched))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
        (QStringList { "0", "1", "2" }));
    EXPECT_EQ(cancellations, 0);
}

TEST_F(UpdateInstall, ANewVersionThatExitsAtOnceIsUndoneAndTheOldOneStartedAgain)
{
    // The program exits with status 1 as soon as it has recorded itself, without ever saying that
    // it is up. That is what the installer takes for a version that cannot start.
    const VelmoraPreparedUpdate prepared = stage(1);
    VelmoraReleaseUpdater::InstallEnvironment environment = installEnvironment();
    // Long enough for a loaded machine to start and end the program.
    environment.relaunchSettle = 5s;
    ASSERT_TRUE(installAndRestart(prepared, environment));
    const QString incoming = prefix + "/" + incomingCopies().value(0);
    ASSERT_EQ(quit.handleShouldTerminate(), Reply::terminateNow);
    standIn.end();

    // The new program records itself and fails; the old one is started again.
    ASSERT_TRUE(test::waitUntil([&] { return started().size() == 2; }));
    // Only the number of starts of each version is checked, not their order, because process
    // numbers can wrap around and the map is sorted by them.
    std::vector<QByteArray> identities;
    for (const auto& [pid, bytes] : started())
        identities.push_back(bytes);
    EXPECT_EQ(std::count(identities.begin(), identities.end(), kNewIdentity), 1);
    EXPECT_EQ(std::count(identities.begin(), identities.end(), kOldIdentity), 1);
    EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kOldIdentity);
    // Nothing is removed: the new copy waits where the old one was, the
    // staging for the next start.
    EXPECT_EQ(incomingCopies(), QStringList { QFileInfo(incoming).fileName() });
    // The second exchange turns the first one round: 1.4.2 is back under the incoming name and
    // 1.4.1 under the name of the installation.
    EXPECT_EQ(fileBytes(incoming + "/velmora-release.json"), kNewIdentity);
    EXPECT_EQ(stagingFolders().size(), 1);
    EXPECT_TRUE(QFile::exists(prepared.stagingDirectory + "/install-update.sh"));
    EXPECT_FALSE(QFile::exists(prepared.stagingDirectory + "/started")) << "the old version is not asked";

    // The old version's start-up pass takes both away.
    VelmoraReleaseUpdater::removeUpdateLeftovers(install, folders.workFolderPath(), gateFiles);
    EXPECT_TRUE(incomingCopies().isEmpty());
    EXPECT_TRUE(stagingFolders().isEmpty());
    EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kOldIdentity);
}

TEST_F(UpdateInstall, ANewVersionThatIsQuitSoonAfterItStartedKeepsTheUpdateAndLeavesNothingBehind)
{
    // No exit status, but a run of one second. The program gets as far as saying that it is up, so
    // its end within the settle time is a user's quit and not a failed start.
    const VelmoraPreparedUpdate prepared = stage(std::nullopt, 1);
    VelmoraReleaseUpdater::InstallEnvironment environment = installEnvironment();
    // Far longer than the new version runs.
    environment.relaunchSettle = 30s;
    ASSERT_TRUE(installAndRestart(prepared, environment));
    ASSERT_EQ(quit.handleShouldTerminate(), Reply::terminateNow);
    standIn.end();

    ASSERT_TRUE(test::waitUntil([&] { return incomingCopies().isEmpty() && stagingFolders().isEmpty(); }));
    ASSERT_EQ(started().size(), 1u);
    const qint64 relaunched = started().begin()->first;
    ASSERT_TRUE(test::waitUntil([&] { return ::kill(pid_t(relaunched), 0) != 0; })) << "it quits on its own";
    EXPECT_EQ(started().size(), 1u) << "the old version is not started again";
    EXPECT_EQ(started().begin()->second, kNewIdentity);
    EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kNewIdentity);
    // The whole folder is listed, hidden names included, so a leftover under an unforeseen name
    // would be noticed too.
    EXPECT_EQ(QDir(prefix).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { "Velmora" });
}

TEST_F(UpdateInstall, TheNewInstallationKeepsTheModeOfTheOldFolder)
{
    // The last one is the one another account is let in by.
    for (const mode_t mode : { mode_t(0750), mode_t(0711), mode_t(0755) }) {
        SCOPED_TRACE(mode);
        // Each round starts from 1.4.1 again, since the round before left 1.4.2 here.
        QDir(install).removeRecursively();
        makeTree(install, kOldIdentity);
        ASSERT_EQ(::chmod(QFile::encodeName(install).constData(), mode), 0);
        // A quit of its own each time: a quit controller quits once.
        GracefulQuitController quitting { clock, {} };
        StandIn running;
        VelmoraReleaseUpdater::InstallEnvironment environment = installEnvironment();
        environment.registerHandoff = [&quitting](VelmoraReleaseUpdater::InstallHandoff handoff) {
            quitting.setPendingUpdateHandoff(GracefulQuitController::PendingUpdateHandoff {
                std::move(handoff.launchInstaller), std::move(handoff.cancelCleanup) });
        };
        environment.processId = running.pid();
        ASSERT_TRUE(installAndRestart(stage(), environment));
        ASSERT_EQ(modeOf(prefix + "/" + incomingCopies().value(0)), 0700u) << "private until the quit";
        ASSERT_EQ(quitting.handleShouldTerminate(), Reply::terminateNow);
        running.end();
        ASSERT_TRUE(
            test::waitUntil([&] { return incomingCopies().isEmpty() && stagingFolders().isEmpty(); }));

        EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kNewIdentity);
        // The mode comes from the folder that was replaced: in the first round the copy goes from
        // 0700 to 0750. What lies inside keeps its own modes, as the program does with 0755.
        EXPECT_EQ(modeOf(install), mode);
        EXPECT_EQ(modeOf(install + "/bin/velmora"), 0755u);
    }

    // An account without privileges can still list the folder, read its
    // files and run the program.
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking on another account needs root";
    const QByteArray folder = QFile::encodeName(install);
    const QByteArray identityFile = QFile::encodeName(install + "/velmora-release.json");
    const QByteArray programFile = QFile::encodeName(install + "/bin/velmora");
    // QTemporaryDir creates its folder for the owner alone, so another account would be stopped
    // above the installation. This object has to live as long as the check under the other
    // account.
    const test::PassableFoldersAbove passable(install);
    // The number tells which step failed: 1 for listing the folder, 2 for reading the identity, 3
    // for running the program, and 0 when the three of them work.
    EXPECT_EQ(test::asNobody([&] {
        DIR* listing = ::opendir(folder.constData());
        if (!listing)
            return 1;
        ::closedir(listing);
        if (::access(identityFile.constData(), R_OK) != 0)
            return 2;
        return ::access(programFile.constData(), X_OK) == 0 ? 0 : 3;
    }),
        0);
}

TEST_F(UpdateInstall, TheStartUpPassRemovesOnlyWhatEarlierUpdatesLeftAndOnlyThroughTheGate)
{
    const QString work = *folders.workFolder();
    const QString uuid = UuidText::format(QUuid::createUuid());
    const QString other = UuidText::format(QUuid::createUuid());
    // Beside the installation: an old copy an installer did not get to remove,
    // and folders of other names.
    makeTree(prefix + "/.Velmora-update-" + uuid, kOldIdentity);
    // It has the right prefix but no UUID after it, which is enough to be kept.
    QDir().mkpath(prefix + "/.Velmora-update-not-a-uuid");
    QDir().mkpath(prefix + "/Velmora-previous");
    // In the work folder: a staging folder as a failed attempt leaves it, one
    // someone put a file of their own into, and another folder.
    const QString left = work + "/VelmoraUpdate-" + uuid;
    makeTree(left + "/Velmora", kNewIdentity);
    writeFile(left + "/Velmora.tar.gz", "package");
    writeFile(left + "/install-update.sh", "#!/bin/sh\n");
    writeFile(left + "/started", {});
    // The name is a valid one, so the unexpected file inside is the only thing that sets this
    // folder apart from the one that is removed.
    const QString changed = work + "/VelmoraUpdate-" + other;
    QDir().mkpath(changed + "/Velmora");
    writeFile(changed + "/notes.txt", "mine");
    QDir().mkpath(work + "/unrelated");

    test::LogCapture logs;
    VelmoraReleaseUpdater::removeUpdateLeftovers(install, work, gateFiles);
    // The exact list shows both halves at once: the copy with a valid UUID is gone and the three
    // other folders remain.
    EXPECT_EQ(QDir(prefix).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { ".Velmora-update-not-a-uuid", "Velmora", "Velmora-previous" }));
    EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kOldIdentity);
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_TRUE(QFile::exists(changed + "/notes.txt")) << "the gate refuses what it did not expect";
    EXPECT_EQ(logs.count("Update: preserved changed or unverified staging"), 1);
    EXPECT_TRUE(QFile::exists(work + "/unrelated"));

    // Beside a folder that is no installation of ours nothing is looked at.
    const QString elsewhere = root.path() + "/elsewhere";
    QDir().mkpath(elsewhere + "/Build");
    // The same kind of name that was removed above. Here it stays because the empty folder Build
    // is not recognised as an installation.
    QDir().mkpath(elsewhere + "/.Velmora-update-" + uuid);
    VelmoraReleaseUpdater::removeUpdateLeftovers(elsewhere + "/Build", work, gateFiles);
    EXPECT_TRUE(QFile::exists(elsewhere + "/.Velmora-update-" + uuid));
}

TEST_F(UpdateInstall, TheNewVersionTellsTheInstallerItIsUpOnlyInsideItsOwnStagingFolder)
{
    const QString work = *folders.workFolder();
    const QString staging = work + "/VelmoraUpdate-" + UuidText::format(QUuid::createUuid());
    ASSERT_EQ(::mkdir(QFile::encodeName(staging).constData(), 0700), 0);
    const QString outside = root.path() + "/VelmoraUpdate-" + UuidText::format(QUuid::createUuid());
    ASSERT_EQ(::mkdir(QFile::encodeName(outside).constData(), 0700), 0);
    // The link has a valid name in the right place, but leads to a folder outside the work folder.
    const QString linked = work + "/VelmoraUpdate-" + UuidText::format(QUuid::createUuid());
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(linked).constData()), 0);
    // The folder has to exist, so that a refusal is due to its name and not to a failed write.
    QDir().mkpath(work + "/VelmoraUpdate-x");

    struct Case {
        const char* name;
        QString marker;
        bool told;
    };
    // The order matters for the first two: the first call creates the file and the second finds
    // it, and both count as told.
    const Case cases[] = {
        { "the staging folder's start file", staging + "/started", true },
        { "again: it is there already", staging + "/started", true },
        { "another file name", staging + "/install-update.sh", false },
        { "a folder of another name", work + "/VelmoraUpdate-x/started", false },
        { "a staging folder outside the work folder", outside + "/started", false },
        { "a link in the staging folder's place", linked + "/started", false },
        { "a relative name", "VelmoraUpdate-x/started", false },
        { "nothing", QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VelmoraReleaseUpdater::announceStarted(c.marker, work), c.told);
    }
    EXPECT_EQ(QDir(staging).entryList(QDir::Files), QStringList { "started" });
    // Covers two cases, the direct path and the one through the link, since both would have
    // written here.
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_TRUE(QDir(work + "/VelmoraUpdate-x").isEmpty());
}

TEST_F(UpdateInstall, AnInstallerThatCannotStartPutsTheOldVersionBackAndCleansUp)
{
    const VelmoraPreparedUpdate prepared = stage();
    VelmoraReleaseUpdater::InstallEnvironment environment = installEnvironment();
    // A shell that does not exist makes the launch fail at the quit, after installAndRestart has
    // already succeeded.
    environment.shell = root.path() + "/no-such-shell";
    ASSERT_TRUE(installAndRestart(prepared, environment));
    test::LogCapture logs;
    ASSERT_EQ(quit.handleShouldTerminate(), Reply::terminateNow);

    EXPECT_TRUE(logs.contains("GracefulQuit: failed to launch update helper: "));
    EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kOldIdentity);
    EXPECT_EQ(fileBytes(install + "/share/doc/README"), "read me\n");
    EXPECT_TRUE(incomingCopies().isEmpty());
    EXPECT_TRUE(stagingFolders().isEmpty());
    EXPECT_EQ(cancellations, 1);
    EXPECT_FALSE(quit.pendingUpdateHandoff().has_value());
    test::expectNothingWithin(200);
    EXPECT_TRUE(started().empty());
}

TEST_F(UpdateInstall, ACancelledQuitRemovesTheUpdateFilesAndSaysSoOnce)
{
    // Without a recording in progress the quit would go ahead unasked. With it the confirm handler
    // is called, and its answer of false cancels the quit.
    quit.bind(std::make_shared<RecordingShortDictation>(), {}, nullptr);
    quit.confirmHandler = [] { return false; };
    ASSERT_TRUE(installAndRestart(stage()));
    EXPECT_EQ(quit.handleShouldTerminate(), Reply::terminateCancel);

    EXPECT_EQ(cancellations, 1);
    EXPECT_TRUE(incomingCopies().isEmpty());
    EXPECT_TRUE(stagingFolders().isEmpty());
    EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kOldIdentity);
    EXPECT_FALSE(quit.pendingUpdateHandoff().has_value());
    // The second quit is cancelled in the same way but finds no hand-off left, so the count stays
    // at 1.
    EXPECT_EQ(quit.handleShouldTerminate(), Reply::terminateCancel);
    EXPECT_EQ(cancellations, 1) << "a hand-off is cleaned up once";
}

TEST_F(UpdateInstall, ASecondInstallReplacesThePendingOne)
{
    const VelmoraPreparedUpdate first = stage();
    ASSERT_TRUE(installAndRestart(first));
    // Taken before the second install, because afterwards this copy is gone and its name could no
    // longer be read from the folder.
    const QString firstIncoming = incomingCopies().value(0);
    const VelmoraPreparedUpdate second = stage();
    ASSERT_TRUE(installAndRestart(second));

    // The first update counts as cancelled: its copy and its staging folder are removed, while
    // those of the second stay for the quit.
    EXPECT_EQ(cancellations, 1);
    ASSERT_EQ(incomingCopies().size(), 1);
    EXPECT_NE(incomingCopies().first(), firstIncoming);
    EXPECT_FALSE(QFile::exists(first.stagingDirectory));
    EXPECT_TRUE(QFile::exists(second.stagingDirectory));
    EXPECT_TRUE(quit.pendingUpdateHandoff().has_value());
}

// Each case spoils one input and names the failure it expects. In each of them the copy and the
// staging folder must be gone and the old version untouched, with no hand-off and no cancellation
// reported, because the caller gets the failure as the result.
TEST_F(UpdateInstall, AFailedInstallLeavesNothingOfTheUpdate)
{
    struct Case {
        const char* name;
        std::function<void(
            VelmoraPreparedUpdate&, VelmoraReleaseUpdater::InstallEnvironment&, CancellationToken&)>
            arrange;
        std::function<bool(const Installed&)> expected;
        // Shows how far the call got: 0 means that it failed before asking for the eviction, 1
        // that it failed afterwards. A missing script must be noticed early enough to leave the
        // recognizer alone.
        int evictions;
    };
    const auto updateError = [](VelmoraUpdateError error) {
        return [error](const Installed& result) { return isUpdateError(result, error); };
    };
    const auto cancelled = [](const Installed& result) {
        const auto* e = result ? nullptr : std::get_if<Error>(&result.error());
        return e && e->isCancelled();
    };
    // An ordinary Error that is not a cancellation. The two are kept apart because both arrive as
    // the same type.
    const auto fileError = [](const Installed& result) {
        const auto* e = result ? nullptr : std::get_if<Error>(&result.error());
        return e && !e->isCancelled();
    };
    const std::vector<Case> cases = {
        { "no place for the copy beside the installation",
            [this](auto& prepared, auto&, auto&) {
                writeFile(root.path() + "/not-a-folder", "x");
                prepared.destination = root.path() + "/not-a-folder/Velmora";
            },
            fileError, 0 },
        { "no installer script in the resources",
            [](auto&, auto& environment, auto&) { environment.installerScript.reset(); },
            updateError(VelmoraUpdateError::installationStartFailed), 0 },
        { "an installer script that cannot be read",
            [this](auto&, auto& environment, auto&) {
                environment.installerScript = root.path() + "/absent.sh";
            },
            updateError(VelmoraUpdateError::installationStartFailed), 0 },
        { "a copy of another version than prepared",
            [](auto& prepared, auto&, auto&) {
                // The tree identifies itself as 1.4.2 build 7 while the update now claims 1.4.3
                // build 7, so the check of the finished copy fails.
                prepared.installedVersion = *VelmoraReleaseVersion::make(u"1.4.3", QStringView(u"7"));
            },
            updateError(VelmoraUpdateError::invalidPackage), 0 },
        { "cancelled before the copy ends", [](auto&, auto&, auto& cancel) { cancel.cancel(); }, cancelled,
            0 },
        { "cancelled during the eviction",
            [this](auto&, auto&, auto& cancel) { onEviction = [cancel]() mutable { cancel.cancel(); }; },
            cancelled, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Prepared anew for each case, because the failure before it removed the staging folder.
        // The token is new as well, since a cancelled one would end the next case at once.
        VelmoraPreparedUpdate prepared = stage();
        VelmoraReleaseUpdater::InstallEnvironment environment = installEnvironment();
        CancellationToken cancel;
        evictions = 0;
        onEviction = {};
        c.arrange(prepared, environment, cancel);
        const Installed installed = installAndRestart(prepared, environment, cancel);
        EXPECT_TRUE(c.expected(installed));
        EXPECT_TRUE(incomingCopies().isEmpty());
        EXPECT_TRUE(stagingFolders().isEmpty());
        EXPECT_EQ(evictions, c.evictions);
        EXPECT_EQ(handoffs, 0);
        EXPECT_EQ(cancellations, 0);
        EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kOldIdentity);
    }
    // A quit request is queued and not run inside the call, so time has to pass before a count of
    // 0 proves that none was made.
    test::expectNothingWithin(50);
    EXPECT_EQ(terminations, 0);
}

TEST_F(UpdateInstall, TheInstallerTellsAReusedProcessNumberApartAndRemovesOnlyFoldersOfItsOwnNaming)
{
    const QString script = root.path() + "/install-update.sh";
    writeFile(script, fileBytes(*VelmoraResourceBundle::bundle().url("install-update", "sh")));
    const QString uuid = UuidText::format(QUuid::createUuid());
    struct Case {
        const char* name;
        QString oldName;
        QString stagingName;
        bool oldRemoved;
        bool stagingRemoved;
    };
    // The two folders are judged separately, as the last case shows: the old copy has a valid name
    // and goes, while the folder called staging stays. A prefix with a UUID one character short,
    // or with nothing after it, is not enough.
    const std::vector<Case> cases = {
        { "the updater's names", ".Velmora-update-" + uuid, "VelmoraUpdate-" + uuid, true, true },
        { "names of another shape", "Velmora-previous", "VelmoraUpdate-" + uuid + "-x", false, false },
        { "a shortened UUID", ".Velmora-update-" + uuid.chopped(1), "VelmoraUpdate-", false, false },
        { "only the old copy named right", ".Velmora-update-" + uuid, "staging", true, false },
    };
    // Number and start time together identify a process, because the system hands out numbers
    // again after a process has ended.
    const quint64 start = *VelmoraReleaseUpdater::processStartTime(standIn.pid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As the quit leaves them: the new version in place, the old beside it.
        QDir(install).removeRecursively();
        makeTree(install, kNewIdentity);
        const QString old = prefix + "/" + c.oldName;
        makeTree(old, kOldIdentity);
        const QString staging = root.path() + "/" + c.stagingName;
        QDir().mkpath(staging + "/Velmora");
        // The log keeps growing over the cases, so the check below is for one more start than
        // before and not for a fixed number.
        const size_t before = started().size();

        // The stand-in still runs, but the number now names another start.
        QProcess installer;
        installer.start("/bin/sh",
            { script, install, old, QString::number(standIn.pid()), QString::number(start + 1), staging,
                "1" });
        ASSERT_TRUE(installer.waitForFinished(test::kWaitTimeoutMs));
        EXPECT_EQ(installer.exitCode(), 0);
        ASSERT_EQ(started().size(), before + 1);
        EXPECT_EQ(QFile::exists(old), !c.oldRemoved);
        EXPECT_EQ(QFile::exists(staging), !c.stagingRemoved);
        EXPECT_EQ(fileBytes(install + "/velmora-release.json"), kNewIdentity);
        // Clears what the script rightly left, since a later case may use the same name and the
        // program cannot be copied over an existing one.
        QDir(old).removeRecursively();
        QDir(staging).removeRecursively();
    }
}

TEST(UpdateInstallProcess, TheQuitRequestRunsOnALaterPassOfTheLoopEvenInsideAModalOne)
{
    int calls = 0;
    QEventLoop modal;
    VelmoraReleaseUpdater::requestApplicationTerminateFromMainRunLoop([&] {
        ++calls;
        modal.quit();
    });
    EXPECT_EQ(calls, 0) << "never inside the call";
    // Ends the loop if the request never arrives, so that the test fails on the count instead of
    // hanging.
    QTimer::singleShot(test::kWaitTimeoutMs, &modal, &QEventLoop::quit);
    // The request was queued before this loop began and is still delivered in it. A quit asked for
    // while a dialog runs its own loop therefore does not wait for the dialog to close.
    modal.exec();
    EXPECT_EQ(calls, 1);
}

TEST(UpdateInstallProcess, TheStartTimeIsReadPastACommandNameWithSpacesAndParentheses)
{
    const std::optional<quint64> own = VelmoraReleaseUpdater::processStartTime(::getpid());
    ASSERT_TRUE(own.has_value());
    EXPECT_GT(*own, 0u);
    // A command name that looks like more fields must not shift them.
    QTemporaryDir folder;
    // In the stat file this name reads "(a) 1 2 (b)". Reading on from the first closing
    // parenthesis would take 1 for the state and shift each later field.
    const QString oddName = folder.path() + "/a) 1 2 (b";
    ASSERT_TRUE(QFile::copy(program("echo_lines"), oddName));
    ASSERT_EQ(::chmod(QFile::encodeName(oddName).constData(), 0755), 0);
    QProcess child;
    child.start(oddName, {});
    ASSERT_TRUE(child.waitForStarted());
    // Read while the child is still running, as its entry under /proc goes away with it.
    const std::optional<quint64> start = VelmoraReleaseUpdater::processStartTime(child.processId());
    ASSERT_TRUE(start.has_value());
    EXPECT_GE(*start, *own);
    // Start times are counted in clock ticks since boot, so a child cannot have started before its
    // parent. The upper bound, 1000 seconds at the usual 100 ticks a second, rules out a much
    // larger number taken from another field.
    EXPECT_LT(*start, *own + 100000u);
    // The child reads its input until it ends, so closing the channel is what lets it finish.
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(test::kWaitTimeoutMs));
    // No process has an entry under /proc with number 0, so the answer is empty and not a start
    // time of 0.
    EXPECT_FALSE(VelmoraReleaseUpdater::processStartTime(0).has_value());
}
