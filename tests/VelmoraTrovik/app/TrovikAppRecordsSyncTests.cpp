#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraTrovik/longsessionflow/LongSessionFlowTestSupport.h"
#include "VelmoraTrovik/recordsync/SubmitterTestSupport.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraPlatform/clouddrive/LocalCloudDrive.h"

#include "support/AppStandIns.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/RestoredDefaults.h"
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"
#include "VelmoraTrovik/app/StandInAppOptions.h"
#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"
#include "support/CloudDriveRootVariable.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The records-sync settings cleared for the test and put back after it.
class ClearedSyncDefaults {
public:
    explicit ClearedSyncDefaults(const QStringList& keys) : m_restored(keys)
    {
        for (const QString& key : keys)
            (void)UserDefaults::standard().remove(key);
    }

private:
    test::RestoredDefaults m_restored;
};

// The whole application over stand-ins in a fresh private home whose cloud
// drive is an empty temporary folder, on a fake clock.
class TrovikAppRecordsSync : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A reconcile pass started by a change notice ends before the
        // services it reads go.
        if (app) {
            LongSessionCoordinatorTestProbe probe { static_cast<LongSessionRoadCoordinator&>(
                app->longSessionCoordinator()) };
            EXPECT_TRUE(test::waitUntil([&] { return !probe.isReconcilingRecordArchive(); }));
        }
        app.reset();
        // What the application's going left to be deleted later goes too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The sessions folder exists, as it does once a session was recorded:
    // the index is made from it.
    void launch()
    {
        QDir().mkpath(home.dataHome() + QStringLiteral("/Velmora/LongSessions"));
        app = std::make_unique<TrovikApp>(test::standInAppOptions(clock));
        QCoreApplication::processEvents();
    }

    QString cloudRoot() const
    {
        return home.root() + QStringLiteral("/Drive/") + QString(LocalCloudDrive::kContainerFolderName)
            + QStringLiteral("/Documents");
    }
    QString desktopEntry() const { return *DesktopRecordsEntry::legacyDesktopBaseDirectory(); }

    bool started()
    {
        return test::waitUntil([&] {
            return app->recordsSync().isEnabled()
                && QFileInfo(desktopEntry()).canonicalFilePath() == QFileInfo(cloudRoot()).canonicalFilePath()
                && QFileInfo::exists(cloudRoot() + QStringLiteral("/.velmora-records.md"));
        });
    }

    test::ScopedTestHome home;
    const ClearedSyncDefaults cleared { { RecordsSyncConfiguration::cloudEnabledKey,
        RecordsSyncConfiguration::cloudRootKey, RecordsSyncConfiguration::cloudIdentityKey,
        RecordsSyncConfiguration::localRootKey, RecordsSyncConfiguration::userDisabledKey,
        RecordsSyncController::shortRecordRootKey } };
    test::CloudDriveRootVariable drive { home.root() + QStringLiteral("/Drive") };
    test::FakeClock clock;
    GateFileManager files { [] { return AppLanguage::en; } };
    test::FakeRecordPresentation presentation;
    test::Store::Environment environment { clock, files, presentation };
    std::unique_ptr<TrovikApp> app;
};

// A fresh start with a drive: sync goes on by itself, once, before the
// desktop entry is made (a link into the drive's folder) and the index is
// published there.
TEST_F(TrovikAppRecordsSync, TheStartUpSwitchesSyncOnOnceThenLinksTheEntryAndPublishesTheIndex)
{
    test::LogCapture log;
    launch();
    ASSERT_TRUE(started());
    EXPECT_TRUE(QFileInfo(desktopEntry()).isSymLink());
    EXPECT_EQ(UserDefaults::standard().string(RecordsSyncConfiguration::cloudRootKey), QDir::cleanPath(cloudRoot()));
    test::expectNothingWithin(100);
    const QStringList lines = log.messages();
    const auto at = [&](const QString& fragment) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).contains(fragment))
                return i;
        }
        return qsizetype(-1);
    };
    EXPECT_EQ(log.count(QStringLiteral("RecordsSync: enabled")), 1);
    EXPECT_EQ(log.count(QStringLiteral("RecordsSync: desktop entry updated")), 1);
    EXPECT_LT(at(QStringLiteral("RecordsSync: enabled")), at(QStringLiteral("RecordsSync: desktop entry updated")));
}

TEST_F(TrovikAppRecordsSync, ASecondStartUpScheduleCancelsTheFirst)
{
    launch();
    ASSERT_TRUE(started());
    RecordsSyncController& sync = app->recordsSync();
    std::optional<CancellationToken> first;
    OneShot<std::monostate> gate;
    bool firstEnded = false;
    bool secondRan = false;
    sync.scheduleStartupBootstrap([&](CancellationToken token) -> QCoro::Task<> {
        first = token;
        co_await gate.wait();
        firstEnded = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return first.has_value(); }));
    sync.scheduleStartupBootstrap([&](CancellationToken) -> QCoro::Task<> {
        secondRan = true;
        co_return;
    });
    EXPECT_TRUE(first->isCancelled());
    ASSERT_TRUE(test::waitUntil([&] { return secondRan; }));
    gate.fulfil(std::monostate {});
    ASSERT_TRUE(test::waitUntil([&] { return firstEnded; }));
}

// A record published into the synced folder and then edited there with sed
// comes back into its session after the drive's change notice, long before
// the monitor's 300 s pass.
TEST_F(TrovikAppRecordsSync, ARecordEditedWithSedInTheSyncedFolderIsMergedIntoItsSession)
{
    launch();
    ASSERT_TRUE(started());
    const QString directory = QDir(app->longSessionViewModel().historyBaseDirectory())
                                  .filePath(QStringLiteral("9A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
    const test::Store store(directory, environment);
    ASSERT_TRUE(store.create(test::utc(2026, 3, 7, 9), std::nullopt, std::nullopt));
    auto manifest = store.load();
    ASSERT_TRUE(manifest);
    manifest->terminal = true;
    ASSERT_TRUE(store.writeManifest(*manifest));
    test::writeText(store.rawURL(), test::kSubmitRaw);
    const LongSessionRecordArchive::RecordsRootSources sources { UserDefaults::standard(),
        *app->services().cloudDrive };
    const auto queued = app->longRecordSubmitter().enqueue(test::submissionContent(directory, environment, sources),
        LongRecordSubmitter::Boundary::sourceFinalized, false);
    ASSERT_TRUE(queued && *queued);
    QString record;
    ASSERT_TRUE(test::waitUntil([&] {
        QDirIterator it(cloudRoot(), { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(test::kSubmitRaw.toUtf8())) {
                record = path;
                return true;
            }
        }
        return false;
    }));
    // The publication has been noted as the application's own before the
    // record is edited outside it.
    app->longRecordSubmitter().waitUntilIdle();

    QProcess sed;
    sed.start(QStringLiteral("sed"), { QStringLiteral("-i"), QStringLiteral("s/let us start/we begin now/"), record });
    ASSERT_TRUE(sed.waitForFinished(10000));
    ASSERT_EQ(sed.exitCode(), 0);
    // What the session shows of its record takes the edit.
    const auto merged = [&] {
        QFile shown(QDir(directory).filePath(QStringLiteral("record-presentation.json")));
        return shown.open(QIODevice::ReadOnly) && shown.readAll().contains("we begin now");
    };
    // The drive's change debounce is well under a second; the monitor's
    // own pass would come only after 300 s.
    bool done = false;
    for (int step = 0; step < 15 && !done; ++step) {
        clock.advance(std::chrono::milliseconds(700));
        done = test::waitUntil(merged, 1000);
    }
    EXPECT_TRUE(done) << "not merged within the change notice";
}

} // namespace
} // namespace velmora
