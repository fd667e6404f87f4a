// Renaming the bound session and clearing its title back to the default of
// its origin, the record folder chosen while a session records, and the
// gate that decides whether a past session may replace what the screen
// shows.

#include "VelmoraTrovik/fileimport/FileImportTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "support/HeldStoreWrite.h"
#include "support/LogCapture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace velmora::test {
namespace {

using Store = LongSessionTranscriptStore;

// Renames run against a session bound both ways, the store on disk and the title on screen,
// because a rename has to change the two together.
class SessionTitleTest : public FileImportTest {
protected:
    // Leaves disk and screen agreeing on "Custom" with a user source. The title is put into the
    // store before the store is bound, and the screen is told separately. The fixed start time is
    // what the default titles in the cases below are computed from.
    Store bindCustomTitled()
    {
        const Store store = createdStore(utc(2026, 3, 4, 5, 6));
        EXPECT_TRUE(store.updateDisplayTitle(QStringLiteral("Custom"), LongSessionDisplayTitleSource::user));
        probe.setTranscriptStore(store);
        test::owners(viewModel).transcript().titleShown(QStringLiteral("Custom"));
        return store;
    }
};

// A title of white space alone counts as a request to clear. The manifest then holds no title at
// all, and the default is worked out for the screen rather than stored. Only the source stays
// behind, and it depends on the origin: user for file sessions, system for live and unknown ones.
TEST_F(SessionTitleTest, aBlankTitleClearsTheStoredOneAndShowsTheDefaultOfTheSessionsOrigin)
{
    const AppLanguage lang = settings->appLanguage();
    const QDateTime started = utc(2026, 3, 4, 5, 6);
    struct Case {
        const char* name;
        LongSessionSessionOrigin origin;
        std::optional<QString> fileName;
        QString shown;
        LongSessionDisplayTitleSource storedSource;
    };
    // Only the last suffix is taken off a file name, so "song.take2.m4a" shows as "song.take2".
    // The last row has a file name too, but its origin is unknown, so the name is not used and the
    // neutral title appears.
    const Case cases[] = {
        { "a live session", LongSessionSessionOrigin::live, std::nullopt,
            LongSessionL10n::defaultLiveTitle(lang, started), LongSessionDisplayTitleSource::system },
        { "a file session", LongSessionSessionOrigin::file, QStringLiteral("song.take2.m4a"),
            QStringLiteral("song.take2"), LongSessionDisplayTitleSource::user },
        { "a file session without a file name", LongSessionSessionOrigin::file, std::nullopt,
            LongSessionL10n::defaultNeutralSessionTitle(lang, started), LongSessionDisplayTitleSource::user },
        { "a session of unknown origin", LongSessionSessionOrigin::unknown, QStringLiteral("song.m4a"),
            LongSessionL10n::defaultNeutralSessionTitle(lang, started),
            LongSessionDisplayTitleSource::system },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = bindCustomTitled();
        test::owners(viewModel).binding().storedSessionShown(c.origin);
        // The view model is shared by all rows. Without the clearing branch, the row without a
        // file name would still see "song.take2.m4a" from the row before it.
        if (c.fileName)
            viewModel.fileImport().transcriptionStarting(*c.fileName);
        else
            viewModel.fileImport().sessionCleared();

        coordinator->renameSession(QStringLiteral(" \n\t "));

        EXPECT_EQ(viewModel.sessionTitle(), c.shown);
        const Store::Manifest manifest = loaded(store);
        EXPECT_EQ(manifest.displayTitle, std::nullopt);
        EXPECT_EQ(manifest.displayTitleSource, c.storedSource);
    }
}

// Covers the order of trimming and cutting, and that the comparison with the stored title is made
// on the shortened form.
TEST_F(SessionTitleTest, aLongTitleIsCutAndTheSameTitleAgainWritesNothing)
{
    const Store store = bindCustomTitled();
    const QString longTitle = QString(200, u'題');

    // The white space goes before the cut: 2 spaces, 200 characters and a newline become 200
    // characters, then 120. Cutting first would leave only 118 of them after the trim.
    coordinator->renameSession(QStringLiteral("  ") + longTitle + QStringLiteral("\n"));
    EXPECT_EQ(viewModel.sessionTitle(), longTitle.left(120));
    const Store::Manifest renamed = loaded(store);
    EXPECT_EQ(renamed.displayTitle, longTitle.left(120));
    EXPECT_EQ(renamed.displayTitleSource, LongSessionDisplayTitleSource::user);

    // Time has to move on, or a needless second write would carry the same stamp and go unnoticed.
    // The title passed again is the full 200 characters, so it matches the stored 120 only once it
    // has been cut as well.
    clock.advance(std::chrono::minutes(1));
    coordinator->renameSession(longTitle);
    EXPECT_EQ(loaded(store).updatedAt, renamed.updatedAt);
}

// With no store bound there is nowhere to keep a title, so neither a new title nor a null one may
// touch what the screen shows.
TEST_F(SessionTitleTest, withoutABoundSessionARenameChangesNothing)
{
    test::owners(viewModel).transcript().titleShown(QStringLiteral("Shown"));
    coordinator->renameSession(QStringLiteral("New"));
    coordinator->renameSession(QString());
    EXPECT_EQ(viewModel.sessionTitle(), QStringLiteral("Shown"));
}

// The record folder picked while a live session without a record records.
// The coordinator is asked for the session's record folder through the
// fixture's `recordFolder`.
class PendingRecordFolderTest : public FileImportTest {
protected:
    PendingRecordFolderTest()
    {
        LongSessionCoordinator::Operations ops = fileOperations();
        // The member is read at each call, not copied when the coordinator is made, so a test can
        // change the answer between cases by assigning `recordFolder`.
        ops.historyFolderName = [this](const QString&) { return recordFolder; };
        // The coordinator takes its operations when it is made, so the fixture needs a new one to
        // get the changed answer in. The probe is then built again in place on this coordinator;
        // the tests would otherwise bind stores to the replaced one.
        coordinator = LongSessionCoordinatorTestAccess::make(
            hooks, dependencies(viewModel, initialAsr, whisper, std::move(ops)), nullptr, fileImportSeams);
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    // The marker means the session has no record yet, which is the state in which a pending folder
    // may be chosen. Another name, such as "Elsewhere", makes it count as recorded.
    QString recordFolder = LongSessionRecordArchive::untrackedFolderMarker();
};

// The manifest is read and written on the store's writer: while the writer
// is busy the main thread turns, the manifest is as it was and nothing is
// logged; a failure is logged only while the session it was asked for is
// still bound.
TEST_F(PendingRecordFolderTest, theChoiceIsWrittenOnTheStoresWriterAndAFailureIsLoggedOnlyForTheSessionStillBound)
{
    const QString kLogged = QStringLiteral("unable to save pending record folder");
    // The folder a created store is filed in, and the one chosen.
    const QString kCreated = QStringLiteral("Work");
    const QString kChosen = QStringLiteral("Ideas");
    struct Case {
        const char* name;
        LongSessionPhase phase;
        bool hasRecord;
        bool garbledManifest;
        bool writeFails;
        bool otherSessionBoundMeanwhile;
        // The folder in the manifest afterwards; none: the manifest is garbled.
        std::optional<QString> stored;
        bool logged;
    };
    // A choice is written only while recording or paused and only without a record; otherwise the
    // manifest keeps "Work" and nothing is logged. The last two rows differ just in the session
    // bound meanwhile: the same EIO is logged in the first and passed over in silence in the
    // second.
    const Case cases[] = {
        { "written", LongSessionPhase::recording, false, false, false, false, kChosen, false },
        { "while paused", LongSessionPhase::paused, false, false, false, false, kChosen, false },
        { "a session with a record", LongSessionPhase::recording, true, false, false, false, kCreated, false },
        { "no live session", LongSessionPhase::completed, false, false, false, false, kCreated, false },
        { "an unreadable manifest", LongSessionPhase::recording, false, true, false, false, std::nullopt, true },
        { "a failed write", LongSessionPhase::recording, false, false, true, false, kCreated, true },
        { "a failed write after another session was bound", LongSessionPhase::recording, false, false, true,
            true, kCreated, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        // Made in every row, though only the last binds it, because making it later would put its
        // own writes on the main thread under the counting hook.
        const Store other = createdStore();
        if (c.garbledManifest)
            writeBytes(store.manifestURL(), "{ not json");
        // Each row gets a generation of its own, so an ask belongs to the store bound right after
        // this and not to the row before.
        probe.renewSessionGeneration();
        probe.setTranscriptStore(store);
        test::drivePhase(viewModel, c.phase);
        recordFolder = c.hasRecord ? QStringLiteral("Elsewhere") : LongSessionRecordArchive::untrackedFolderMarker();
        QThread* const mainThread = QThread::currentThread();
        std::atomic<int> mainThreadSteps = 0;
        // The hook sees each step of an atomic write: 0 lets it go on, an errno value makes it
        // fail. A step on the main thread is counted and let through, so a write on the wrong
        // thread shows in the count even in the failing rows. It is installed after the set-up,
        // whose writes are not meant to count.
        environment.faultHook = [&](AtomicWriteStep) {
            if (QThread::currentThread() == mainThread) {
                ++mainThreadSteps;
                return 0;
            }
            return c.writeFails ? EIO : 0;
        };
        LogCapture log;

        // The writer is occupied before the choice is made, so the update has to queue behind the
        // hold. What is checked up to the release is therefore the state before any write.
        StoreWriterHold hold(probe.storeWriter());
        QCoro::Task<> updating = coordinator->updatePendingRecordFolder(kChosen);
        EXPECT_TRUE(hold.mainThreadTurnsWhileHeld());
        EXPECT_FALSE(log.contains(kLogged));
        if (!c.garbledManifest) {
            EXPECT_EQ(loaded(store).recordFolderName, kCreated) << "written before the writer was free";
        }
        // The switch falls between the ask and the write: the update was started for the old
        // generation, and its failure arrives when a new one is current.
        if (c.otherSessionBoundMeanwhile) {
            probe.renewSessionGeneration();
            probe.setTranscriptStore(other);
        }
        EXPECT_TRUE(hold.release());
        QCoro::waitFor(std::move(updating));
        // The hook refers to locals of this pass and would also fail or count the writes that set
        // up the next row, so it goes before either can happen.
        environment.faultHook = {};

        EXPECT_EQ(mainThreadSteps, 0);
        EXPECT_EQ(log.contains(kLogged), c.logged);
        // The garbled manifest cannot be loaded, so that row is judged by its log entry alone.
        if (c.stored) {
            EXPECT_EQ(loaded(store).recordFolderName, *c.stored);
        }
    }
    test::drivePhase(viewModel, LongSessionPhase::idle);
}

// The manifest is changed inside the store's transaction: the session's
// close, asked on another thread while the writer stands at its first write
// step, waits for it, and the manifest keeps the close and the folder both.
TEST_F(PendingRecordFolderTest, theChoiceIsWrittenInsideTheStoresTransactionAndACloseMeanwhileIsKept)
{
    const Store store = createdStore();
    probe.renewSessionGeneration();
    probe.setTranscriptStore(store);
    test::drivePhase(viewModel, LongSessionPhase::recording);
    const QDateTime endedAt = utc(2026, 1, 2, 4);

    // Stops the writer in the middle of its change, after the manifest was read and before the new
    // one is in place. A close slipping in there would be overwritten by the writer's older copy.
    HeldStoreWrite held(environment);
    QCoro::Task<> updating = coordinator->updatePendingRecordFolder(QStringLiteral("Ideas"));
    ASSERT_TRUE(held.waitUntilHeld());
    {
        // Tried from the main thread, which does not own the lock, so failing to get it shows that
        // the writer holds it. Should the attempt succeed, the block gives the lock back at once
        // and the close below can still run.
        std::unique_lock attempt(Store::continuationTransactionLock(), std::try_to_lock);
        EXPECT_FALSE(attempt.owns_lock())
            << "the writer changes the manifest outside the store's transaction";
    }
    // The close waits for the transaction, so calling it on the main thread would block before
    // `release` is reached, and neither side could go on.
    std::thread closing([&] { EXPECT_TRUE(store.markTerminal(endedAt, 60, 0, QStringLiteral("complete"))); });
    held.release();
    QCoro::waitFor(std::move(updating));
    // The manifest may be read only after both the update and the close have ended; the join makes
    // sure of the second.
    closing.join();
    EXPECT_TRUE(held.releasedInTime());

    const Store::Manifest manifest = loaded(store);
    EXPECT_EQ(manifest.recordFolderName, QStringLiteral("Ideas"));
    EXPECT_TRUE(manifest.terminal);
    EXPECT_EQ(manifest.endedAt, endedAt);
    test::drivePhase(viewModel, LongSessionPhase::idle);
}

class HistoryGateTest : public FileImportTest {
protected:
    // Only the directory is filled in, as it is what tells the session on screen from another one
    // here.
    LongSessionTranscriptStore::HistoryItem itemAt(const QString& directory)
    {
        LongSessionTranscriptStore::HistoryItem item;
        item.directory = directory;
        return item;
    }
    LongSessionTranscriptStore::SegmentRecord segment()
    {
        LongSessionTranscriptStore::SegmentRecord record;
        record.index = 0;
        record.status = LongSessionSegmentStatus::completed;
        record.text = QStringLiteral("hello");
        return record;
    }
};

// Records that cannot be saved must not be lost by a switch: another session is refused with a
// message and the record stays in the waiting list, while the session that owns it can still be
// opened.
TEST_F(HistoryGateTest, segmentsThatCannotBeWrittenKeepOnlyTheSessionOnScreenOpenable)
{
    const QString active = newSessionDirectory();
    test::owners(viewModel).binding().sessionShownBound(active, std::nullopt);
    // A file where the pending session's folder should be: every flush fails.
    QDir().mkpath(base());
    QFile blocker(active);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    probe.setPendingSegments({ segment() }, storeAt(active));

    EXPECT_TRUE(coordinator->canOpenHistoricalSession(itemAt(active)));
    EXPECT_FALSE(coordinator->canOpenHistoricalSession(itemAt(newSessionDirectory())));
    EXPECT_EQ(viewModel.errorMessage(), QStringLiteral("当前录音仍有未写入磁盘的内容，请稍后重试。"));
    EXPECT_EQ(probe.pendingSegmentCount(), 1);
}

TEST_F(HistoryGateTest, anOpenFromTheHistoryWritesTheWaitingRecordsFirstAndThenOpens)
{
    Store::SegmentRecord waiting = segment();
    waiting.queuedAt = utc(2026, 3, 4, 5, 7);
    const Store shown = createdStore(utc(2026, 3, 4, 5, 6));
    test::owners(viewModel).binding().sessionShownBound(shown.directory(), std::nullopt);
    probe.setPendingSegments({ waiting }, shown);
    const Store other = createdStore(utc(2026, 3, 5, 5, 6));
    // Were both stores in one folder, the wait below would be met at once without any open having
    // happened.
    ASSERT_NE(QDir::cleanPath(other.directory()), QDir::cleanPath(shown.directory()));
    ASSERT_TRUE(other.upsertSegments({ waiting }));

    coordinator->openHistoricalSessionFromHistoryCard(itemAt(other.directory()), false, false);
    // The open finishes later on the event loop, so the test waits for the binding to change.
    // Paths are cleaned on both sides so that a different spelling of the same folder does not
    // matter.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<QString> active = viewModel.activeSessionDirectory();
        return active && QDir::cleanPath(*active) == QDir::cleanPath(other.directory());
    })) << "the open is refused or never made";
    EXPECT_EQ(probe.pendingSegmentCount(), 0);
    EXPECT_EQ(loaded(shown).segments.size(), 1) << "the waiting record is on disk";
}

TEST_F(HistoryGateTest, aHeldCaptureBringsTheRecordingBackAndRefusesOtherSessions)
{
    const QString active = newSessionDirectory();
    test::owners(viewModel).binding().sessionShownBound(active, std::nullopt);
    test::drivePhase(viewModel, LongSessionPhase::idle);
    historyList.setShown(true);
    // Having a stop function set is what makes a capture count as held, even though the phase was
    // just put to idle.
    probe.setStopMeetingCapture([] {});

    // Refusing is not all this call does: it also sets the phase back to recording and leaves the
    // history list, so the user lands on the running capture. A missing item is refused as well.
    EXPECT_FALSE(coordinator->canOpenHistoricalSession(itemAt(newSessionDirectory())));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);
    EXPECT_FALSE(historyList.showsHistoryList());
    EXPECT_TRUE(coordinator->canOpenHistoricalSession(itemAt(active)));
    EXPECT_FALSE(coordinator->canOpenHistoricalSession(std::nullopt));
}

TEST_F(HistoryGateTest, withoutCaptureABusySessionOnScreenStaysOpenableAndAnActiveScreenRefusesOthers)
{
    const QString active = newSessionDirectory();
    test::owners(viewModel).binding().sessionShownBound(active, std::nullopt);
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
    test::drivePhase(viewModel, LongSessionPhase::draining);
    probe.replaceFileTranscriptionRun(QUuid::createUuid());

    EXPECT_TRUE(coordinator->canOpenHistoricalSession(itemAt(active)));
    EXPECT_FALSE(coordinator->canOpenHistoricalSession(itemAt(newSessionDirectory())));

    // Only the phase changes here, and that is enough for another session to be let in.
    test::drivePhase(viewModel, LongSessionPhase::completed);
    EXPECT_TRUE(coordinator->canOpenHistoricalSession(itemAt(newSessionDirectory())));

    // A continuation whose save failed must be retried first.
    test::drivePhase(viewModel, LongSessionPhase::failed);
    // An empty continuation is enough: in the failed phase its presence alone closes the gate,
    // even for the session on screen, which the earlier checks let through.
    probe.setContinuation(LongSessionTranscriptStore::ContinuationContext {});
    EXPECT_FALSE(coordinator->canOpenHistoricalSession(itemAt(active)));
    EXPECT_EQ(viewModel.errorMessage(), QStringLiteral("请先重试保存本次续录。"));
}

} // namespace
} // namespace velmora::test
