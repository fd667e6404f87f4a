/*
 * Tests the switch between a local records folder and a cloud drive folder, with real file copies
 * inside a private home. A fixture owns the drive, the defaults, the lease and the activity probe,
 * and builds the controller from them, so a test can arrange a state first and then read the keys,
 * notices and files left behind. Switches and account news arrive asynchronously, so tests poll
 * while events are handled and move the drive's clock by hand. The controller must be destroyed
 * before the objects it was built from. Two plain tests check the static rules for spotting a
 * library and choosing a language.
 */
#include "VelmoraTrovik/recordsync/BridgeTestSupport.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"

#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraRecords/library/RecordLibraryHandle.h"

#include "support/WaitUntil.h"

#include "VelmoraBase/concurrency/OneShot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace velmora {
namespace {

using namespace test;
using SyncError = RecordsSyncConfiguration::SyncError;

// What the root transition guard reads, set by each test.
class SettableActivity final : public RecordsRootTransition::ActivityProbe {
public:
    std::optional<RecordsRootTransition::Activity> activity() const override { return value; }
    // The default value describes an idle application. Resetting the optional stands for a probe
    // that can no longer read its state, which the guard must refuse like a busy one.
    std::optional<RecordsRootTransition::Activity> value = RecordsRootTransition::Activity {};
};

// A controller on this system's own cloud drive in a private home: the
// drive's folder names a temporary folder, the records start in the desktop
// folder, and the copy runs for real. The drive's rescans wait on a clock the
// test holds still.
class RecordsSyncControllerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The cloud folder is left uncreated, so a file found there later was put there by the
        // test or by a copy.
        ASSERT_TRUE(QDir().mkpath(desktopRecords()));
        ASSERT_TRUE(QDir().mkpath(home.root() + QStringLiteral("/locks")));
    }

    void TearDown() override
    {
        // The controller goes first and the queued events are drained afterwards, while the drive,
        // the defaults and the other members still exist for late work to use.
        controller.reset();
        settle();
    }

    QString driveRoot() const { return home.root() + QStringLiteral("/Drive"); }
    QString cloudRoot() const
    {
        // The controller is expected to work out this same path from the drive root, so the tests
        // compare it with the committed root key.
        return driveRoot() + u'/' + QString(LocalCloudDrive::kContainerFolderName) + QStringLiteral("/Documents");
    }
    QString desktopRecords() const { return home.root() + QStringLiteral("/Desktop/Velmora Records"); }
    QString supportRoot() const { return home.dataHome() + QStringLiteral("/Velmora"); }

    // With no runner the default switch-on does the real copy; a runner is called for it and lets
    // a test count the runs or hold one open.
    RecordsSyncController& make(RecordsSyncController::DefaultBootstrapRunner runner = {})
    {
        // The new controller is built before the assignment drops the old one, so a test that
        // calls this in a loop resets the controller first and two do not overlap.
        controller = std::make_unique<RecordsSyncController>(RecordsSyncController::Environment {
            defaults, drive, files, Clock::system(), notifications, learnedStore, lease, activity, supportRoot(),
            supportRoot() + QStringLiteral("/LongSessions"),
            [this] { return std::optional<QString>(desktopRecords()); },
            [this] { return Result<QString>(desktopRecords()); }, [this] { ++reconciles; },
            [](const QString&, const QString&, AppLanguage) { return Result<RecordPresentationIndex>(); },
            {}, [] { return QStringList { QStringLiteral("en-US") }; },
            RootAccessOptions { home.root() + QStringLiteral("/locks") }, {}, {}, std::move(runner) });
        return *controller;
    }

    // Lets queued work and the workers' results arrive until `done`.
    static bool until(const std::function<bool()>& done) { return waitUntil(done, 60000); }
    static void settle() { velmora::test::drainEvents(); }

    void writeRecord(const QString& root, const QString& relative, const QByteArray& text = "# A record\n\nbody\n")
    {
        ASSERT_TRUE(writeBytes(root + u'/' + relative, text));
    }
    void makeRecordFolder(const QString& root, const QString& name)
    {
        // The marker file is what makes this a record folder. With nothing else in it, the folder
        // shows whether a copy carries over folders that hold no records.
        ASSERT_TRUE(writeBytes(root + u'/' + name + u'/' + LongSessionRecordArchive::configuredFolderMarkerFileName(),
            LongSessionRecordArchive::configuredFolderMarkerContent()));
    }
    // Besides the two settings files, the marker inside the empty folder must have been carried
    // over, since a folder without records would leave no other trace.
    void expectSettingsFiles(const QString& root, const QString& emptyFolder)
    {
        for (const char* name : { ".velmora-folders.md", ".velmora-lexicon.md" })
            EXPECT_TRUE(QFileInfo::exists(root + u'/' + QString::fromLatin1(name))) << name << " in " << root.toStdString();
        EXPECT_TRUE(QFileInfo::exists(
            root + u'/' + emptyFolder + u'/' + LongSessionRecordArchive::configuredFolderMarkerFileName()))
            << "the empty folder " << emptyFolder.toStdString() << " in " << root.toStdString();
    }

    // True means that the switch ended in time, not that it succeeded: a refusal also clears the
    // busy state. Callers check isEnabled for the outcome.
    bool enableAndWait(RecordsSyncController& sync)
    {
        sync.enable();
        return until([&] { return !sync.isBusy(); });
    }

    // Declared first because the members below build their paths from it, and so also destroyed
    // after them.
    ScopedTestHome home;
    // Outlives the drive's monitors, which may end after the test.
    FakeClock& driveClock = FakeClock::keptUntilExit();
    // Stands before the drive so that the root is already named when the drive's operations are
    // made.
    CloudDriveRootVariable variable { driveRoot() };
    CloudDrive drive = LocalCloudDrive::operations(driveClock);
    UserDefaults defaults { home.configHome() + QStringLiteral("/defaults.json"), driveClock };
    NotificationCenter notifications;
    GateFileManager files { [] { return AppLanguage::en; } };
    LearnedCorrectionStore learnedStore { home.root() + QStringLiteral("/learned"), notifications };
    ProductSessionLease lease;
    SettableActivity activity;
    int reconciles = 0;
    // Declared last, so it is destroyed before the members it was built from even without the
    // reset in TearDown.
    std::unique_ptr<RecordsSyncController> controller;
};

TEST_F(RecordsSyncControllerTest, SwitchingOnCommitsTheKeysAndKeepsTheSourceRecords)
{
    // Work holds a record and Empty holds just its marker, so the copy is checked for both kinds
    // of folder.
    writeRecord(desktopRecords(), QStringLiteral("Work/Kept.md"));
    makeRecordFolder(desktopRecords(), QStringLiteral("Work"));
    makeRecordFolder(desktopRecords(), QStringLiteral("Empty"));
    RecordsSyncController& sync = make();
    ASSERT_TRUE(enableAndWait(sync));

    EXPECT_TRUE(sync.isEnabled());
    EXPECT_EQ(sync.noticeText(),
        QStringLiteral("Automatic sync is on. The copies in the original location were kept."));
    EXPECT_TRUE(defaults.boolValue(RecordsSyncConfiguration::cloudEnabledKey));
    EXPECT_FALSE(defaults.boolValue(RecordsSyncConfiguration::userDisabledKey));
    // The key holds the cleaned form of the path, so the expected path is cleaned before the two
    // are compared.
    EXPECT_EQ(defaults.string(RecordsSyncConfiguration::cloudRootKey), QDir::cleanPath(cloudRoot()));
    EXPECT_EQ(defaults.data(RecordsSyncConfiguration::cloudIdentityKey), LocalCloudDrive::identityData());
    EXPECT_TRUE(QFileInfo::exists(cloudRoot() + QStringLiteral("/Work/Kept.md")));
    // The record must exist on both sides: switching on copies and does not move.
    EXPECT_TRUE(QFileInfo::exists(desktopRecords() + QStringLiteral("/Work/Kept.md")));
    expectSettingsFiles(cloudRoot(), QStringLiteral("Empty"));
    EXPECT_EQ(reconciles, 1);
    EXPECT_TRUE(sync.hasEventTask());
}

// Each refusal leaves the keys, the records and the cloud folder as they
// were, and says why.
struct Refusal {
    const char* name;
    // Runs before the controller is made, so the refusing state is there from the start. It takes
    // the fixture as an argument because the table is built apart from a given test object.
    std::function<void(RecordsSyncControllerTest&)> arrange;
    QString notice;
};

// The parameter is an index into a table inside the test, since the cases hold functions and
// messages that are built at run time.
class SwitchOnRefusals : public RecordsSyncControllerTest, public ::testing::WithParamInterface<int> { };

TEST_P(SwitchOnRefusals, LeaveEverythingInPlace)
{
    const QString busy = errorMessage(RecordsRootTransition::Failure::busy, AppLanguage::en);
    const std::vector<Refusal> cases {
        { "a session holds the lease",
            [](RecordsSyncControllerTest& t) {
                ASSERT_TRUE(t.lease.tryAcquire(ProductSessionOwner::longSession));
            },
            QStringLiteral("Turn on sync after the current recording ends.") },
        { "the application is busy",
            [](RecordsSyncControllerTest& t) { t.activity.value->isLongSessionBusy = true; }, busy },
        { "the probe lost what it reads", [](RecordsSyncControllerTest& t) { t.activity.value.reset(); },
            busy },
        { "no cloud drive",
            [](RecordsSyncControllerTest&) { qunsetenv(LocalCloudDrive::kRootVariable.data()); },
            errorMessage(SyncError::accountUnavailable, AppLanguage::en) },
    };
    // The checked access throws for an index past the table, so a suite range that is too long
    // fails loudly.
    const Refusal& refusal = cases.at(GetParam());
    SCOPED_TRACE(refusal.name);
    writeRecord(desktopRecords(), QStringLiteral("Kept.md"));
    refusal.arrange(*this);
    RecordsSyncController& sync = make();
    ASSERT_TRUE(enableAndWait(sync));
    EXPECT_FALSE(sync.isEnabled());
    // The wish for sync outlives the refusal; just the switch itself did not happen.
    EXPECT_TRUE(sync.prefersSyncEnabled());
    EXPECT_EQ(sync.noticeText(), refusal.notice);
    // The raw object is looked up because boolValue would not tell a stored false from a key that
    // was not written.
    EXPECT_FALSE(defaults.object(RecordsSyncConfiguration::cloudEnabledKey));
    EXPECT_FALSE(defaults.object(RecordsSyncConfiguration::cloudRootKey));
    EXPECT_TRUE(QFileInfo::exists(desktopRecords() + QStringLiteral("/Kept.md")));
    // The path comes from the fixture and not from the environment variable, so it can be checked
    // even in the case that unsets the variable.
    EXPECT_FALSE(QFileInfo::exists(cloudRoot() + QStringLiteral("/Kept.md")));
}

// The end of the range is excluded, so this gives 0 to 3, one for each of the four rows. A row
// added to the table runs only when the bound is raised with it.
INSTANTIATE_TEST_SUITE_P(Cases, SwitchOnRefusals, ::testing::Range(0, 4));

// A held lock at the commit refuses the switch as busy and removes the
// staged copy; the lock is only tried, never waited for.
TEST_F(RecordsSyncControllerTest, AHeldArchiveLockAtTheCommitRollsTheCopyBack)
{
    // Each lock is held alone in its own round, so a commit that tried just one of them would fail
    // the other round.
    for (const bool shortRecords : { false, true }) {
        SCOPED_TRACE(shortRecords ? "short-record lock" : "archive lock");
        writeRecord(desktopRecords(), QStringLiteral("Kept.md"));
        std::atomic<bool> held = false;
        std::atomic<bool> release = false;
        // The lock is held from another thread until the switch has ended. A switch that waited
        // for it would not end, and the wait below would run out.
        std::thread holder([&] {
            if (shortRecords) {
                std::lock_guard lock(ShortRecordArchiveMaintenance::operationLock());
                held = true;
                while (!release)
                    std::this_thread::yield();
            } else {
                std::lock_guard lock(LongSessionRecordArchive::synchronizationLock());
                held = true;
                while (!release)
                    std::this_thread::yield();
            }
        });
        // The switch must not start until the lock is surely held, or it could commit before the
        // holder gets it.
        while (!held)
            std::this_thread::yield();
        RecordsSyncController& sync = make();
        // Kept in a variable and asserted after the join: an ASSERT leaving the test here would
        // destroy a joinable thread, which ends the whole process.
        const bool ended = enableAndWait(sync);
        release = true;
        holder.join();
        ASSERT_TRUE(ended);
        EXPECT_FALSE(sync.isEnabled());
        EXPECT_EQ(sync.noticeText(), errorMessage(RecordsRootTransition::Failure::busy, AppLanguage::en));
        EXPECT_FALSE(defaults.boolValue(RecordsSyncConfiguration::cloudEnabledKey));
        EXPECT_FALSE(QFileInfo::exists(cloudRoot() + QStringLiteral("/Kept.md")));
        EXPECT_TRUE(QFileInfo::exists(desktopRecords() + QStringLiteral("/Kept.md")));
        // Ends this round's controller and its queued work before the next round makes another on
        // the same folders and defaults.
        controller.reset();
        settle();
    }
}

TEST_F(RecordsSyncControllerTest, SwitchingOffCopiesIntoAFreshLocalFolderEachTime)
{
    writeRecord(desktopRecords(), QStringLiteral("Work/Kept.md"));
    makeRecordFolder(desktopRecords(), QStringLiteral("Work"));
    makeRecordFolder(desktopRecords(), QStringLiteral("Empty"));
    RecordsSyncController& sync = make();
    ASSERT_TRUE(enableAndWait(sync));
    ASSERT_TRUE(sync.isEnabled());
    // Remembered from the first switch-on to show that switching off leaves the cloud root and
    // identity stored.
    const auto cloudRootKey = defaults.string(RecordsSyncConfiguration::cloudRootKey);
    const auto identityKey = defaults.data(RecordsSyncConfiguration::cloudIdentityKey);

    QStringList locals;
    // Round 0 switches off the sync enabled above; round 1 has to enable it again first, then
    // switches off a second time.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            ASSERT_TRUE(enableAndWait(sync));
            ASSERT_TRUE(sync.isEnabled());
        }
        sync.disableKeepingLocalCopy();
        ASSERT_TRUE(until([&] { return !sync.isBusy(); }));
        EXPECT_FALSE(sync.isEnabled());
        EXPECT_FALSE(sync.hasEventTask());
        EXPECT_EQ(sync.noticeText(),
            QStringLiteral("Sync is off; your documents are kept on this computer. The copies in the cloud "
                           "drive folder were not deleted."));
        const auto local = defaults.string(RecordsSyncConfiguration::localRootKey);
        ASSERT_TRUE(local);
        EXPECT_TRUE(local->startsWith(supportRoot() + QStringLiteral("/Local Records/")));
        // The short records have a root key of their own, which must move to the same folder or
        // the two kinds of record would part.
        EXPECT_EQ(defaults.string(RecordsSyncController::shortRecordRootKey), local);
        EXPECT_TRUE(defaults.boolValue(RecordsSyncConfiguration::userDisabledKey));
        EXPECT_FALSE(defaults.boolValue(RecordsSyncConfiguration::cloudEnabledKey));
        // The dismissal key ends in the account's scope, so switching off marks this account's
        // library as declined and says nothing of another account.
        EXPECT_TRUE(defaults.boolValue(RecordsSyncController::dismissalKeyPrefix
            + CloudDrive::accountScope(*LocalCloudDrive::identityData())));
        EXPECT_EQ(defaults.string(RecordsSyncConfiguration::cloudRootKey), cloudRootKey);
        EXPECT_EQ(defaults.data(RecordsSyncConfiguration::cloudIdentityKey), identityKey);
        EXPECT_TRUE(QFileInfo::exists(*local + QStringLiteral("/Work/Kept.md")));
        EXPECT_TRUE(QFileInfo::exists(cloudRoot() + QStringLiteral("/Work/Kept.md")));
        expectSettingsFiles(*local, QStringLiteral("Empty"));
        EXPECT_TRUE(QFileInfo::exists(*local + QStringLiteral("/.velmora-records.md")));
        // The desktop entry leads to the new root.
        EXPECT_EQ(QFileInfo(desktopRecords()).canonicalFilePath(), QFileInfo(*local).canonicalFilePath());
        locals.append(*local);
    }
    // The second switch-off must not reuse or overwrite the folder made by the first.
    EXPECT_NE(locals.at(0), locals.at(1));
}

TEST_F(RecordsSyncControllerTest, DecliningBeforeTheFirstCommitOnlyRecordsTheRefusal)
{
    RecordsSyncController& sync = make();
    sync.disableBeforeFirstCommit();
    EXPECT_FALSE(sync.prefersSyncEnabled());
    EXPECT_EQ(
        sync.noticeText(), QStringLiteral("Automatic sync is off; your records are kept on this computer."));
    EXPECT_TRUE(defaults.boolValue(RecordsSyncConfiguration::userDisabledKey));
    EXPECT_FALSE(defaults.boolValue(RecordsSyncConfiguration::cloudEnabledKey));
    EXPECT_TRUE(defaults.boolValue(
        RecordsSyncController::dismissalKeyPrefix + CloudDrive::accountScope(*LocalCloudDrive::identityData())));
    // Nothing was copied, so there is neither a stored local root nor a folder for one.
    EXPECT_FALSE(defaults.object(RecordsSyncConfiguration::localRootKey));
    EXPECT_FALSE(QDir(supportRoot() + QStringLiteral("/Local Records")).exists());
    // Switching off while off does nothing.
    sync.disableKeepingLocalCopy();
    EXPECT_FALSE(sync.isBusy());
}

TEST_F(RecordsSyncControllerTest, TheDefaultSwitchOnRunsOnlyWithADriveAndWithoutARefusal)
{
    struct Case {
        const char* name;
        bool drive;
        bool declined;
        bool enabled;
    };
    for (const Case& c : { Case { "drive, no refusal", true, false, true }, Case { "no drive", false, false, false },
             Case { "the user switched off", true, true, false } }) {
        SCOPED_TRACE(c.name);
        // The rounds share one environment and one defaults store, so each sets the drive variable
        // and both switch keys itself instead of inheriting them from the round before.
        if (!c.drive)
            qunsetenv(LocalCloudDrive::kRootVariable.data());
        else
            qputenv(LocalCloudDrive::kRootVariable.data(), driveRoot().toUtf8());
        (void)defaults.remove(RecordsSyncConfiguration::cloudEnabledKey);
        (void)defaults.set(RecordsSyncConfiguration::userDisabledKey, c.declined);
        RecordsSyncController& sync = make();
        bool done = false;
        // The coroutine reads its captures through the lambda object, so the lambda is kept in a
        // named variable that lives until the run is done.
        auto run = [&]() -> QCoro::Task<> {
            co_await sync.bootstrapDefaultSyncIfNeeded(true);
            done = true;
        };
        QCoro::Task<> running = run();
        ASSERT_TRUE(until([&] { return done; }));
        EXPECT_EQ(sync.isEnabled(), c.enabled);
        EXPECT_FALSE(sync.isBusy());
        // Silent: no success notice, and no notice for a missing drive.
        EXPECT_EQ(sync.noticeText(), QString());
        controller.reset();
        settle();
    }
}

// A record whose session marker does not read (a space after the colon, as
// a hand edit leaves it), already in the cloud folder or among the local
// records, is unmarked text, and a record another program appended to after
// its marker is still its session's: the first start's switch-on still turns
// sync on, every file reaches the cloud folder as it was, and switching off
// keeps them all in the local copy.
TEST_F(RecordsSyncControllerTest, AMalformedOrFollowedSessionMarkerDoesNotStopTheDefaultSwitchOn)
{
    // The space after the colon is the one thing that breaks the marker; the id itself is valid,
    // in upper case and without braces.
    const QByteArray malformed = QStringLiteral("# Trip\n\n## Transcript\n\nnotes\n\n<!-- velmora-session: %1 -->\n")
                                     .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                                     .toUtf8();
    // Placed in the cloud folder before sync is switched on, so the switch meets an existing
    // library there as well as the local records.
    writeRecord(cloudRoot(), QStringLiteral("Trip.md"), malformed);
    writeRecord(desktopRecords(), QStringLiteral("Work/Trip notes.md"), malformed);
    // Here the marker is well formed, and the text after it is what makes the case.
    const QByteArray appended = QStringLiteral("# Call\n\n## Transcript\n\nnotes\n\n<!-- velmora-session:%1 -->\n"
                                               "A paragraph appended.\n")
                                    .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                                    .toUtf8();
    writeRecord(desktopRecords(), QStringLiteral("Call.md"), appended);
    RecordsSyncController& sync = make();
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await sync.bootstrapDefaultSyncIfNeeded(true);
        done = true;
    };
    QCoro::Task<> running = run();
    ASSERT_TRUE(until([&] { return done; }));
    EXPECT_TRUE(sync.isEnabled()) << sync.noticeText().toStdString();
    EXPECT_TRUE(defaults.boolValue(RecordsSyncConfiguration::cloudEnabledKey));
    QFile cloud(cloudRoot() + QStringLiteral("/Trip.md"));
    ASSERT_TRUE(cloud.open(QIODevice::ReadOnly));
    // Whole files are compared byte for byte, so a marker that was repaired or normalised on the
    // way would fail.
    EXPECT_EQ(cloud.readAll(), malformed);
    QFile copied(cloudRoot() + QStringLiteral("/Work/Trip notes.md"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly)) << "the local record was not copied";
    EXPECT_EQ(copied.readAll(), malformed);
    QFile call(cloudRoot() + QStringLiteral("/Call.md"));
    ASSERT_TRUE(call.open(QIODevice::ReadOnly)) << "the appended record was not copied";
    EXPECT_EQ(call.readAll(), appended);

    sync.disableKeepingLocalCopy();
    ASSERT_TRUE(until([&] { return !sync.isBusy(); }));
    EXPECT_FALSE(sync.isEnabled());
    const auto local = defaults.string(RecordsSyncConfiguration::localRootKey);
    ASSERT_TRUE(local) << sync.noticeText().toStdString();
    // Trip.md was written to the cloud folder alone, so finding it here shows that the local copy
    // is taken from the cloud folder and not from the old desktop records.
    for (const auto& [relative, bytes] : { std::pair { QStringLiteral("/Trip.md"), malformed },
             std::pair { QStringLiteral("/Work/Trip notes.md"), malformed },
             std::pair { QStringLiteral("/Call.md"), appended } }) {
        QFile kept(*local + relative);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << relative.toStdString() << " is not in the local copy";
        EXPECT_EQ(kept.readAll(), bytes);
    }
}

TEST_F(RecordsSyncControllerTest, ConcurrentDefaultSwitchOnsShareOneRun)
{
    int runs = 0;
    OneShot<std::monostate> release;
    // The runner counts itself and then waits, which keeps the first run open while the second
    // call arrives.
    RecordsSyncController& sync = make([&]() -> QCoro::Task<> {
        ++runs;
        co_await release.wait();
    });
    int finished = 0;
    auto call = [&]() -> QCoro::Task<> {
        co_await sync.bootstrapDefaultSyncIfNeeded(true);
        ++finished;
    };
    // Both calls start before the runner is released, so the second one finds a run in progress.
    QCoro::Task<> first = call();
    QCoro::Task<> second = call();
    ASSERT_TRUE(until([&] { return runs == 1; }));
    // Gives a wrongly started second run, or a call that returns early, the chance to show before
    // the check.
    settle();
    EXPECT_EQ(finished, 0);
    // One release must finish both callers, since the second waits for the run of the first.
    release.fulfil(std::monostate {});
    ASSERT_TRUE(until([&] { return finished == 2; }));
    EXPECT_EQ(runs, 1);
}

// The library and the controller each hear of an account change from the
// drive, in either order. Here the controller's own news (it subscribes on
// this thread) comes last, as a loaded machine sometimes has it: the change
// is still told once, and nothing is told after monitoring ended.
TEST_F(RecordsSyncControllerTest, RewritingTheIdentityMarkerStopsMonitoringWithANotice)
{
    // Held back, on a thread of its own, until the library's news was told
    // (bounded), and never delivered once the controller's watch is gone.
    struct Held {
        // Guards the watched flag together with the delivery, so the watch cannot end between the
        // check and the call.
        std::mutex mutex;
        bool watched = true;
        std::atomic<bool> libraryTold = false;
        std::atomic<int> controllerHeard = 0;
    };
    struct HeldObservation final : CloudDriveObservation {
        std::unique_ptr<CloudDriveObservation> inner;
        std::shared_ptr<Held> held;
        ~HeldObservation() override
        {
            // Waits for a delivery in progress and then bars later ones, so the callback is not
            // called once this destructor has returned.
            const std::lock_guard guard(held->mutex);
            held->watched = false;
        }
    };
    auto held = std::make_shared<Held>();
    // The capture copies the drive's own function before the assignment replaces it, so the
    // wrapper can still call the real one. This has to happen before the controller is made from
    // the drive.
    drive.observeIdentity = [observe = drive.observeIdentity, held](
                                std::function<void()> changed) -> std::unique_ptr<CloudDriveObservation> {
        // Subscriptions made on other threads pass through unchanged; those made on the
        // application's thread are the ones delayed.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return observe(std::move(changed));
        auto observation = std::make_unique<HeldObservation>();
        observation->held = held;
        observation->inner = observe([changed = std::move(changed), held] {
            // Waiting on a thread of its own lets the drive's callback return at once. The copies
            // of the callback and of the shared state keep both alive for the detached thread.
            std::thread([changed, held] {
                // At most 1000 waits of 10 ms, about ten seconds, so the thread ends even when the
                // test fails before setting the flag.
                for (int waited = 0; !held->libraryTold && waited < 1000; ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const std::lock_guard guard(held->mutex);
                if (held->watched) {
                    changed();
                    // Counted just after a real delivery, so the wait on this number further down
                    // shows that the late news did reach the controller.
                    ++held->controllerHeard;
                }
            }).detach();
        });
        return observation;
    };
    RecordsSyncController& sync = make();
    ASSERT_TRUE(enableAndWait(sync));
    ASSERT_TRUE(sync.isEnabled());
    int changes = 0;
    sync.startMonitoring([&] { ++changes; });
    // Waits for the first report, so that monitoring is known to run before the account changes.
    ASSERT_TRUE(until([&] { return changes > 0; }));
    ASSERT_TRUE(writeBytes(driveRoot() + u'/' + QString(LocalCloudDrive::kIdentityMarkerName),
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8()));
    const QString unavailable = errorMessage(SyncError::accountUnavailable, AppLanguage::en);
    // The drive's clock stands still between polls, so each poll moves it six seconds on until a
    // rescan sees the new marker and the notice appears.
    ASSERT_TRUE(until([&] {
        driveClock.advance(std::chrono::seconds(6));
        return sync.noticeText() == unavailable;
    }));
    // Taken once the notice is there, so it includes the one report of the change; the held news
    // is let go after it.
    const int before = changes;
    held->libraryTold = true;
    ASSERT_TRUE(until([&] { return held->controllerHeard > 0; }));
    settle();
    EXPECT_EQ(changes, before) << "the account change was told again after monitoring ended";
    EXPECT_EQ(sync.noticeText(), unavailable);
    // Losing the account ends the monitoring but not the setting: sync stays on and the ended
    // event task is still held, which is what keeps the next start from making a new one.
    EXPECT_TRUE(sync.isEnabled());
    EXPECT_TRUE(sync.hasEventTask());
    // No new monitor starts until a switch clears the ended one.
    sync.startMonitoring([&] { ++changes; });
    settle();
    EXPECT_EQ(changes, before) << "a monitor started again before a switch";
}

// With sync wanted but off, a change of the drive's account runs the
// default switch-on again.
TEST_F(RecordsSyncControllerTest, AnAccountChangeWhileSyncIsOffRunsTheDefaultSwitchOnAgain)
{
    int runs = 0;
    // This runner returns without switching anything on, which leaves sync wanted but off, the
    // state the test needs.
    RecordsSyncController& sync = make([&]() -> QCoro::Task<> {
        ++runs;
        co_return;
    });
    bool done = false;
    auto first = [&]() -> QCoro::Task<> {
        co_await sync.bootstrapDefaultSyncIfNeeded(true);
        done = true;
    };
    QCoro::Task<> running = first();
    ASSERT_TRUE(until([&] { return done; }));
    ASSERT_EQ(runs, 1);
    // The observation must already be in place, or the marker written next would be taken as the
    // first account seen and not as a change.
    ASSERT_TRUE(sync.isObservingAccount());
    ASSERT_TRUE(writeBytes(driveRoot() + u'/' + QString(LocalCloudDrive::kIdentityMarkerName),
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8()));
    // The clock has to be moved while polling, since the rescan that notices the marker waits on
    // it.
    ASSERT_TRUE(until([&] {
        driveClock.advance(std::chrono::seconds(6));
        return runs == 2;
    }));
}

TEST_F(RecordsSyncControllerTest, AnExistingCloudLibraryIsOfferedOncePerAccount)
{
    (void)defaults.set(RecordsSyncConfiguration::userDisabledKey, true);
    // The record lies in a subfolder and has an upper-case suffix, so detection has to search
    // deeply and ignore case.
    writeRecord(cloudRoot(), QStringLiteral("Sub/NOTES.MD"));
    RecordsSyncController& sync = make();
    ASSERT_FALSE(sync.prefersSyncEnabled());
    sync.refreshAvailableCloudLibraryPromptIfNeeded();
    ASSERT_TRUE(until([&] { return sync.hasDetectedExistingCloudLibrary(); }));
    EXPECT_EQ(sync.detectedCloudAccountScope(), CloudDrive::accountScope(*LocalCloudDrive::identityData()));
    sync.dismissCloudLibraryPrompt();
    EXPECT_FALSE(sync.hasDetectedExistingCloudLibrary());
    sync.refreshAvailableCloudLibraryPromptIfNeeded();
    settle();
    // With the scope known, the check below means that an account was found and passed over, not
    // that no account was there.
    ASSERT_TRUE(until([&] { return sync.detectedCloudAccountScope().has_value(); }));
    EXPECT_FALSE(sync.hasDetectedExistingCloudLibrary());
    // Another account with records is offered again.
    ASSERT_TRUE(writeBytes(driveRoot() + u'/' + QString(LocalCloudDrive::kIdentityMarkerName),
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8()));
    sync.refreshAvailableCloudLibraryPromptIfNeeded();
    // The records are the same as before; just the identity changed, so the earlier dismissal must
    // have been stored for the account and not for the folder.
    ASSERT_TRUE(until([&] { return sync.hasDetectedExistingCloudLibrary(); }));
}

TEST(RecordsSyncControllerRules, WhatCountsAsAnExistingLibrary)
{
    struct Case {
        const char* name;
        std::vector<const char*> files;
        bool expected;
    };
    // A placeholder is named by a dot, the file's name and ".icloud": ".x.md.icloud" stands for
    // "x.md", and "..velmora-folders.md.icloud" for ".velmora-folders.md". It counts like the file
    // itself, as do records in hidden folders; other files do not.
    const std::vector<Case> cases {
        { "nothing", {}, false },
        { "the folder file's placeholder", { "..velmora-folders.md.icloud" }, true },
        { "the index", { ".velmora-records.md" }, true },
        { "an upper-case record in a subfolder", { "A/B/NOTE.MD" }, true },
        { "a record placeholder", { "A/.x.md.icloud" }, true },
        { "only .DS_Store and images", { ".DS_Store", "A/.DS_Store", "A/pic.png" }, false },
        { "a record in the recently-deleted folder", { ".Trash/old.md" }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so files from one row cannot make the next one count as a
        // library.
        QTemporaryDir dir;
        for (const char* file : c.files)
            ASSERT_TRUE(writeBytes(dir.path() + u'/' + QString::fromUtf8(file), "x"));
        EXPECT_EQ(RecordsSyncController::directoryContainsExistingCloudRecords(dir.path()), c.expected);
    }
    // A folder that does not exist is an answer of no, not an error.
    EXPECT_FALSE(RecordsSyncController::directoryContainsExistingCloudRecords(QStringLiteral("/nonexistent/x")));
}

TEST(RecordsSyncControllerRules, TheTitleLanguage)
{
    struct Case {
        std::optional<QString> stored;
        QStringList preferred;
        AppLanguage expected;
    };
    // A known stored language wins over the preferred list. An unknown or missing one falls to the
    // first supported entry, with hyphen or underscore: "fr_FR" is passed over and "zh_HK" gives
    // zhTW, while "zh-Hans-CN" gives zhCN. With no match, or an empty list, the result is English.
    const std::vector<Case> cases {
        { QStringLiteral("zhTW"), { QStringLiteral("en") }, AppLanguage::zhTW },
        { QStringLiteral("en"), { QStringLiteral("zh-CN") }, AppLanguage::en },
        { std::nullopt, { QStringLiteral("fr_FR"), QStringLiteral("zh_HK") }, AppLanguage::zhTW },
        { QStringLiteral("other"), { QStringLiteral("zh-Hans-CN") }, AppLanguage::zhCN },
        { std::nullopt, { QStringLiteral("fr-FR") }, AppLanguage::en },
        { std::nullopt, {}, AppLanguage::en },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordsSyncController::resolvedLanguage(c.stored, c.preferred), c.expected)
            << c.stored.value_or(QStringLiteral("-")).toStdString() << " " << c.preferred.join(u',').toStdString();
}

} // namespace
} // namespace velmora
