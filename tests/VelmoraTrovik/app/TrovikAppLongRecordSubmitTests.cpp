/*
 * Runs the application twice over the same private home and checks which long-session records
 * reach the desktop root after a quit and a second start. Sessions are written straight into the
 * store, then either handed to the submitter or left for the start-up to find. What passes from
 * one run to the next is on disk: the session folders, the submit journals and the written
 * records. The first application must be destroyed before the second is launched, so each test
 * keeps it in an inner block and holds only paths outside it.
 */
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraTrovik/delivery/DeliveryFakes.h"
#include "VelmoraTrovik/hotkeys/FakeHotKeyPlatform.h"
#include "VelmoraTrovik/recordsync/SubmitterTestSupport.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CanonicalPath.h"

#include "support/StagingFiles.h"
#include "support/AppStandIns.h"
#include "support/TrovikAppTestAccess.h"
#include "support/RestoredDefaults.h"
#include "support/FakeClock.h"
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"
#include "VelmoraTrovik/app/StandInAppOptions.h"
#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <semaphore>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Clears the records-sync settings for the test and puts them back after it.
class ClearedDefaults {
public:
    // The member is built before the body runs, so it is given the keys while their old values are
    // still in place. Removing them first would leave nothing to put back.
    explicit ClearedDefaults(const QStringList& keys) : m_restored(keys)
    {
        for (const QString& key : keys)
            (void)UserDefaults::standard().remove(key);
    }

private:
    test::RestoredDefaults m_restored;
};

QStringList records(const QString& root)
{
    // Searches the subfolders too, since a record may be filed below the root. The iterator
    // promises no order, so the tests compare only how many files there are. A root that does not
    // exist yet gives an empty list.
    QStringList files;
    QDirIterator it(root, { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// The whole application over stand-ins, in a private home with no records
// root chosen, on a fake clock: its records go to the desktop.
class TrovikAppLongRecordSubmit : public ::testing::Test {
protected:
    std::unique_ptr<TrovikApp> launch()
    {
        TrovikApp::Options options = test::standInAppOptions(clock);
        auto app = std::make_unique<TrovikApp>(std::move(options));
        // Start-up work waits in the event queue, so the application has not started until the
        // events are processed. A test that needs to act before the start builds the application
        // itself.
        QCoreApplication::processEvents();
        return app;
    }

    // A session of the application's sessions folder with a transcript,
    // final or not.
    QString session(const TrovikApp& app, const QString& id, bool terminal)
    {
        const QString directory = QDir(app.longSessionViewModel().historyBaseDirectory()).filePath(id);
        finishAt(directory, terminal);
        return directory;
    }

    void finishAt(const QString& directory, bool terminal)
    {
        const test::Store store(directory, environment);
        // The session is created only on the first call. A later call on the same directory keeps
        // the existing manifest and changes just its terminal flag, which is how a test finishes a
        // session it handed over earlier.
        if (!QFile::exists(store.manifestURL())) {
            EXPECT_TRUE(store.create(test::utc(2026, 3, 7, 9), std::nullopt, std::nullopt));
        }
        auto manifest = store.load();
        EXPECT_TRUE(manifest);
        manifest->terminal = terminal;
        EXPECT_TRUE(store.writeManifest(*manifest));
        test::writeText(store.rawURL(), test::kSubmitRaw);
    }

    void hand(TrovikApp& app, const QString& directory)
    {
        const LongSessionRecordArchive::RecordsRootSources sources { UserDefaults::standard(),
            *app.services().cloudDrive };
        const auto queued = app.longRecordSubmitter().enqueue(
            test::submissionContent(directory, environment, sources), LongRecordSubmitter::Boundary::sourceFinalized,
            false);
        // Fails both when enqueue returns no result and when it returns false. The assertion
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(queued && *queued);
    }

    bool pending(const TrovikApp& app, const QString& directory) const
    {
        QFile file(QDir(app.longRecordSubmitter().directory())
                       .filePath(LongRecordSubmitter::key(directory) + QStringLiteral(".json")));
        // A journal that cannot be opened also counts as not pending. Waiting for this to turn
        // false therefore means something only after it has been seen true, which the tests assert
        // first.
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"pending\"");
    }

    test::ScopedTestHome home;
    const ClearedDefaults cleared { { RecordsSyncConfiguration::cloudEnabledKey,
        RecordsSyncConfiguration::cloudRootKey, RecordsSyncConfiguration::cloudIdentityKey,
        RecordsSyncConfiguration::localRootKey } };
    test::FakeClock clock;
    GateFileManager files { [] { return AppLanguage::en; } };
    test::FakeRecordPresentation presentation;
    // Built from the clock, files and presentation above, so it has to be declared after them.
    test::Store::Environment environment { clock, files, presentation };
};

// Two sessions handed over while still being finished: at the quit one is
// final and the quit publishes it, the other is not and stays in its
// journal; the next start publishes that one into the desktop records root.
TEST_F(TrovikAppLongRecordSubmit, AQuitLeavesAnUnpublishableCandidateInItsJournalForTheNextStart)
{
    const QString desktopRoot = *DesktopRecordsEntry::legacyDesktopBaseDirectory();
    QString first;
    QString second;
    {
        auto app = launch();
        first = session(*app, QStringLiteral("7A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"), false);
        second = session(*app, QStringLiteral("8A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"), false);
        hand(*app, first);
        hand(*app, second);
        // Lets the submitter finish its attempt first, so a journal still pending afterwards was
        // held back because the session is not final, not because its turn had not come.
        app->longRecordSubmitter().waitUntilIdle();
        ASSERT_TRUE(pending(*app, first));
        ASSERT_TRUE(pending(*app, second));
        EXPECT_TRUE(records(desktopRoot).isEmpty());

        // Only the second session becomes final, which gives the quit one record it can publish
        // and one it cannot.
        finishAt(second, true);
        // Answers the quit question with yes, and the empty shutdown handler below keeps the test
        // process running.
        app->quitController().confirmHandler = [] { return true; };
        app->quitController().shutdownHandler = [] {};
        (void)app->quitController().handleShouldTerminate();
        ASSERT_TRUE(test::waitUntil([&] { return !pending(*app, second); })) << "the quit publishes what it can";
        EXPECT_EQ(records(desktopRoot).size(), 1);
        EXPECT_TRUE(pending(*app, first));
    }

    // Done with no application running, so only the next start can notice that the session is now
    // final.
    finishAt(first, true);
    auto next = launch();
    ASSERT_TRUE(test::waitUntil([&] { return !pending(*next, first); })) << "the start-up resume publishes it";
    // One record from the quit and one from this start; a third would mean the second session was
    // published again.
    EXPECT_EQ(records(desktopRoot).size(), 2);
}

// Two finished sessions, one's submit journal cut in half: the next start
// moves that journal aside as it was, writes both records, the broken one's
// made from the session itself, and remembers it for its card.
TEST_F(TrovikAppLongRecordSubmit, AJournalCutInHalfIsSetAsideAndTheNextStartWritesTheRecordFromTheSession)
{
    const QString desktopRoot = *DesktopRecordsEntry::legacyDesktopBaseDirectory();
    QString broken;
    QString journal;
    {
        auto app = launch();
        // Not final yet, so its submission stays pending and leaves a journal to cut. The other
        // session is final but never handed over, so it has no journal from this test.
        broken = session(*app, QStringLiteral("5A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"), false);
        (void)session(*app, QStringLiteral("6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"), true);
        hand(*app, broken);
        app->longRecordSubmitter().waitUntilIdle();
        ASSERT_TRUE(pending(*app, broken));
        journal = QDir(app->longRecordSubmitter().directory())
                      .filePath(LongRecordSubmitter::key(broken) + QStringLiteral(".json"));
    }
    finishAt(broken, true);
    QByteArray half;
    {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        half = file.readAll();
        // Integer division rounds down: a journal of 101 bytes keeps its first 50.
        half.truncate(half.size() / 2);
        ASSERT_TRUE(file.resize(0));
        // Reading left the position at the old end, and resizing does not promise to move it.
        // Writing from there would put a gap before the kept half.
        ASSERT_TRUE(file.seek(0));
        file.write(half);
    }

    auto next = launch();
    ASSERT_TRUE(test::waitUntil([&] { return !next->longRecordSubmitter().rebuiltRecords().isEmpty(); }))
        << "the start-up backfill rebuilds the record";
    EXPECT_EQ(next->longRecordSubmitter().rebuiltRecords(), QStringList { CanonicalPath::standardized(broken) });
    // A separate wait, because the rebuilt record can be reported before the other session's
    // record is written.
    ASSERT_TRUE(test::waitUntil([&] { return records(desktopRoot).size() == 2; }));
    const QDir journals(next->longRecordSubmitter().directory());
    const QStringList aside
        = journals.entryList({ LongRecordSubmitter::key(broken) + QStringLiteral(".unreadable-*.json") });
    ASSERT_EQ(aside.size(), 1);
    QFile kept(journals.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Byte for byte the cut content, so setting the journal aside neither repaired nor rewrote it.
    EXPECT_EQ(kept.readAll(), half);
    EXPECT_FALSE(pending(*next, broken));
}

// A quit while the start-up is about to write the records of finished
// sessions that have none: the start-up's passes stop, the teardown does not
// wait for them and leaves nothing half-written, and the next start writes
// every record.
TEST_F(TrovikAppLongRecordSubmit, AQuitStopsTheStartUpBackfillAndTheNextStartWritesTheRecords)
{
    const QString desktopRoot = *DesktopRecordsEntry::legacyDesktopBaseDirectory();
    QStringList sessions;
    {
        // Built without launch(), which would process events and let the start-up go ahead before
        // the sessions exist and its thread is held.
        auto app = std::make_unique<TrovikApp>(test::standInAppOptions(clock));
        for (const char* id : { "1A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "2A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",
                 "3A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D" })
            sessions.append(session(*app, QString::fromLatin1(id), true));
        // The start-up's thread is held before its passes begin.
        std::binary_semaphore release(0);
        // Posted ahead of the start-up's own work, so the passes queue behind this task until the
        // semaphore is released.
        ASSERT_TRUE(TrovikAppTestAccess::recordsStartup(*app).post([&release] { release.acquire(); }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(TrovikAppTestAccess::hasStarted(*app));
        ASSERT_TRUE(app->recordsSync().startupBootstrapTask());

        app->quitController().confirmHandler = [] { return true; };
        app->quitController().shutdownHandler = [] {};
        EXPECT_EQ(app->quitController().handleShouldTerminate(GracefulQuitController::QuitSource::system),
            GracefulQuitController::TerminateReply::terminateNow);
        EXPECT_TRUE(app->recordsSync().startupBootstrapTask()->token().isCancelled());
        // Released only after the cancellation has been checked, so the passes first get their
        // turn when their token is already cancelled.
        release.release();
    }
    EXPECT_TRUE(records(desktopRoot).isEmpty()) << "the quit did not wait for the backfill";
    EXPECT_EQ(test::stagingFilesUnder(home.root()), QStringList());

    auto next = launch();
    // Three sessions were made and none had a record after the quit, so all three files come from
    // this start.
    EXPECT_TRUE(test::waitUntil([&] { return records(desktopRoot).size() == sessions.size(); }))
        << "the next start's backfill writes them";
}

} // namespace
} // namespace velmora
