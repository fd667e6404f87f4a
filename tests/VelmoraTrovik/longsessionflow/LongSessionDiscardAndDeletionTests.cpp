// Discarding the session on screen and deleting a past session: what a
// failed check leaves running, what a failed trash leaves behind, the order
// of the steps and the texts of each failure.

#include "VelmoraTrovik/longsessionflow/LongSessionFlowTestSupport.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"

#include "support/LogCapture.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <semaphore>

#include <thread>

namespace velmora::test {
namespace {

using LongSessionRecordArchive::ArchiveError;
using LongSessionRecordArchive::TrashResult;

Error plainFailure()
{
    return Error(QStringLiteral("Test.Disk"), 5,
        LocalizedText {
            QStringLiteral("磁盘错误"), QStringLiteral("磁碟錯誤"), QStringLiteral("disk error") });
}

QString nameOf(const QString& directory)
{
    return QFileInfo(directory).fileName();
}

class LongSessionDiscardAndDeletion : public CoordinatorTest {
protected:
    // The history loads the deletions ask for read the fixture's store
    // environment on a worker thread; they end before the fixture goes.
    void TearDown() override
    {
        const auto waitFor = [](TaskHandle task) -> QCoro::Task<> { co_await task.finished(); };
        if (const std::optional<TaskHandle> load = viewModel.history().historyCatalogLoadTask())
            QCoro::waitFor(waitFor(*load));
    }

    // A live recording on screen: a capture identity with its stop driver, a
    // meeting capture, the lease and the bound store.
    Store bindLiveSession()
    {
        Store store = createdStore();
        test::owners(viewModel).binding().sessionShownBound(store.directory(), std::nullopt);
        test::drivePhase(viewModel, LongSessionPhase::recording);
        probe.setTranscriptStore(store);
        probe.lifecycle().begin();
        probe.lifecycle().installStopDriver([this] { ++stopDriverCalls; });
        probe.setStopMeetingCapture([this] { ++meetingStops; });
        probe.setLeaseToken(*lease.tryAcquire(ProductSessionOwner::longSession));
        return store;
    }

    Store::HistoryItem historyItemOf(const Store& store)
    {
        Store::HistoryItem item;
        item.id = *UuidText::parse(nameOf(store.directory()));
        item.directory = store.directory();
        item.manifest = loaded(store);
        return item;
    }

    QString trashed(const QString& directory) const
    {
        return home.dataHome() + QStringLiteral("/Trash/files/") + nameOf(directory);
    }

    int stopDriverCalls = 0;
    int meetingStops = 0;
};

// A check that refuses the deletion leaves the recording exactly as it was,
// and its message follows the kind of refusal.
TEST_F(LongSessionDiscardAndDeletion, AFailedDeletionCheckStopsNothing)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    struct Case {
        const char* name;
        Error error;
        QString message;
    };
    const std::vector<Case> cases = {
        { "records unreadable", ArchiveError::recordsUnavailableForDeletion,
            QStringLiteral(
                "The Records folder could not be read. Nothing was deleted. Please try again later.") },
        { "identity unverified", ArchiveError::documentIdentityUnverified,
            QStringLiteral("The matching document could not be confirmed. Nothing was deleted. Check its "
                           "location and try "
                           "again.") },
        { "another archive refusal", ArchiveError::unsafeArchivePath,
            QStringLiteral("Deletion did not finish. The app record was kept.") },
        { "a plain disk error", plainFailure(),
            QStringLiteral("Deletion did not finish. The app record was kept.") },
    };
    const Store store = bindLiveSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        archive.validatorError = c.error;
        const size_t callsBefore = archive.calls().size();
        QCoro::waitFor(coordinator->discardCurrentSession());

        EXPECT_EQ(viewModel.historyError(), c.message);
        EXPECT_FALSE(viewModel.isDeletingSession());
        EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);
        EXPECT_EQ(viewModel.activeSessionDirectory(), store.directory());
        EXPECT_EQ(stopDriverCalls, 0);
        EXPECT_EQ(meetingStops, 0);
        EXPECT_TRUE(coordinator->hasLiveCaptureResources());
        EXPECT_TRUE(lease.holder().has_value());
        EXPECT_TRUE(probe.hasTranscriptStore());
        EXPECT_FALSE(probe.fileTransitionID()) << "the transition is given back";
        EXPECT_TRUE(QFileInfo::exists(store.directory()));
        const std::vector<QString> calls = archive.calls();
        EXPECT_EQ(std::vector<QString>(calls.begin() + qsizetype(callsBefore), calls.end()),
            std::vector<QString> { QStringLiteral("validate:") + nameOf(store.directory()) });
    }
}

// A trash step that fails leaves a stopped session: capture ended, lease
// given back, still on screen with its folder, and the live phase marked
// incomplete. Only a record already in the trash republishes the index.
TEST_F(LongSessionDiscardAndDeletion, AFailedTrashLeavesTheStoppedSessionIncomplete)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    struct Case {
        const char* name;
        std::optional<Error> documentError;
        TrashResult documentResult;
        std::optional<Error> sessionError;
        QString message;
        bool publishes;
    };
    const std::vector<Case> cases = {
        { "the record trash fails", plainFailure(), TrashResult::trashed, std::nullopt,
            QStringLiteral("Deletion did not finish. The app record was kept."), false },
        { "the folder trash fails after the record went", std::nullopt, TrashResult::trashed, plainFailure(),
            QStringLiteral("The document is in Trash, but the app record could not be deleted. It was kept; "
                           "please retry."),
            true },
        { "the folder trash fails with no record", std::nullopt, TrashResult::notTracked, plainFailure(),
            QStringLiteral("Deletion did not finish. The app record was kept."), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stopDriverCalls = 0;
        meetingStops = 0;
        const Store store = bindLiveSession();
        archive.documentTrashError = c.documentError;
        archive.documentTrashResult = c.documentResult;
        archive.sessionTrashError = c.sessionError;
        const int publishedBefore = archive.count(QStringLiteral("publishDeletion"));
        LogCapture log;

        QCoro::waitFor(coordinator->discardCurrentSession());

        EXPECT_EQ(viewModel.historyError(), c.message);
        EXPECT_EQ(viewModel.phase(), LongSessionPhase::incomplete);
        EXPECT_FALSE(viewModel.isDeletingSession());
        EXPECT_EQ(stopDriverCalls, 1);
        EXPECT_EQ(meetingStops, 1);
        EXPECT_FALSE(coordinator->hasLiveCaptureResources());
        EXPECT_FALSE(lease.holder().has_value());
        EXPECT_TRUE(probe.hasTranscriptStore());
        EXPECT_EQ(viewModel.activeSessionDirectory(), store.directory());
        EXPECT_TRUE(QFileInfo::exists(store.manifestURL()));
        EXPECT_FALSE(probe.fileTransitionID());
        EXPECT_EQ(archive.count(QStringLiteral("publishDeletion")) - publishedBefore, c.publishes ? 1 : 0);
        EXPECT_EQ(log.count(QStringLiteral("LongSession: discard trash failed ")), 1);
    }
}

// A discard that goes through: the running clean-up stopped, the record,
// then the folder into the real trash, then the index; the workbench is
// empty and the store dropped.
TEST_F(LongSessionDiscardAndDeletion, ADiscardTrashesTheRecordThenTheFolderAndClearsTheWorkbench)
{
    const Store store = bindLiveSession();
    archive.documentTrashResult = TrashResult::trashed;
    test::owners(viewModel).binding().historyErrorReported(QStringLiteral("old"));
    const std::shared_ptr<LongSessionStructureRoad::CancelBox> cleanUp = probe.armStructureCancelBox();
    const QUuid cleanUpRun = probe.structureRunID();
    LogCapture log;

    QCoro::waitFor(coordinator->discardCurrentSession());

    EXPECT_TRUE(cleanUp->cancelled);
    EXPECT_NE(probe.structureRunID(), cleanUpRun) << "a late clean-up result is stale";

    const QString name = nameOf(store.directory());
    EXPECT_EQ(archive.calls(),
        (std::vector<QString> { QStringLiteral("validate:") + name, QStringLiteral("trashDocument:") + name,
            QStringLiteral("trashSession:") + name, QStringLiteral("publishDeletion:LongSessions") }));
    EXPECT_FALSE(QFileInfo::exists(store.directory()));
    EXPECT_TRUE(QFileInfo::exists(trashed(store.directory())));
    EXPECT_EQ(viewModel.historyError(), std::nullopt);
    EXPECT_EQ(viewModel.activeSessionDirectory(), std::nullopt);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::idle);
    EXPECT_FALSE(viewModel.sessionBound());
    EXPECT_FALSE(probe.hasTranscriptStore());
    EXPECT_FALSE(viewModel.isDeletingSession());
    EXPECT_FALSE(lease.holder().has_value());
    EXPECT_EQ(log.count(QStringLiteral("LongSession: discarded current session dir=")), 1);
}

// Without a session on screen, a bound store or a picked row, the discard
// only stops work and clears the workbench; a picked row alone is the
// target otherwise.
TEST_F(LongSessionDiscardAndDeletion, TheDiscardTargetFallsBackToThePickedRow)
{
    {
        LogCapture log;
        test::drivePhase(viewModel, LongSessionPhase::completed);
        QCoro::waitFor(coordinator->discardCurrentSession());
        EXPECT_TRUE(archive.calls().empty());
        EXPECT_EQ(viewModel.phase(), LongSessionPhase::idle);
        EXPECT_FALSE(viewModel.isDeletingSession());
        EXPECT_EQ(log.count(QStringLiteral("LongSession: discarded current session dir=")), 1);
    }
    const Store picked = createdStore();
    test::owners(viewModel).history().rowChosen(historyItemOf(picked));
    QCoro::waitFor(coordinator->discardCurrentSession());
    EXPECT_EQ(archive.count(QStringLiteral("trashSession")), 1);
    EXPECT_TRUE(QFileInfo::exists(trashed(picked.directory())));
    EXPECT_EQ(viewModel.history().selectedHistoryItem(), std::nullopt);
}

// A past session: the record first, then the folder, then the index; the
// row the user had picked goes, the session on screen stays.
TEST_F(LongSessionDiscardAndDeletion, DeletingAPastSessionTrashesItsRecordThenItsFolder)
{
    const Store displayed = bindLiveSession();
    const Store past = createdStore();
    const Store::HistoryItem item = historyItemOf(past);
    test::owners(viewModel).history().rowChosen(item);
    archive.documentTrashResult = TrashResult::trashed;

    QCoro::waitFor(coordinator->deleteHistoricalSession(item));

    const QString name = nameOf(past.directory());
    EXPECT_EQ(archive.calls(),
        (std::vector<QString> { QStringLiteral("trashDocument:") + name,
            QStringLiteral("trashSession:") + name, QStringLiteral("publishDeletion:LongSessions") }));
    EXPECT_TRUE(QFileInfo::exists(trashed(past.directory())));
    EXPECT_EQ(viewModel.history().selectedHistoryItem(), std::nullopt);
    EXPECT_EQ(viewModel.historyError(), std::nullopt);
    EXPECT_FALSE(viewModel.isDeletingSession());
    EXPECT_EQ(viewModel.activeSessionDirectory(), displayed.directory());
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);
    EXPECT_EQ(stopDriverCalls, 0);
}

// The failure texts of a past session's deletion, in the three languages:
// an archive refusal of the record step speaks for itself, everything else
// says whether the document already went to the trash.
TEST_F(LongSessionDiscardAndDeletion, APastSessionsDeletionFailuresSayWhatWasKept)
{
    struct Case {
        const char* name;
        const char* language;
        std::optional<Error> documentError;
        TrashResult documentResult;
        std::optional<Error> sessionError;
        QString message;
        bool publishes;
    };
    const std::vector<Case> cases = {
        { "record step, disk error", "zhCN", plainFailure(), TrashResult::notTracked, std::nullopt,
            QStringLiteral("删除未完成，App 记录已保留。"), false },
        { "record step, identity unverified", "zhTW", ArchiveError::documentIdentityUnverified,
            TrashResult::notTracked, std::nullopt,
            QStringLiteral("無法確認對應文件，本次未刪除。記錄已保留，請確認檔案位置後重試。"), false },
        { "folder step after the record went", "zhCN", std::nullopt, TrashResult::trashed, plainFailure(),
            QStringLiteral("文档已移入废纸篓，但 App 记录未能删除，已保留。请重试。"), true },
        { "folder step after the record went, archive error", "zhTW", std::nullopt, TrashResult::trashed,
            ArchiveError::recordsUnavailableForDeletion,
            QStringLiteral("文件已移入廢紙簍，但 App 記錄未能刪除，已保留。請重試。"), true },
        { "folder step, record already missing", "en", std::nullopt, TrashResult::alreadyMissing,
            plainFailure(), QStringLiteral("Deletion did not finish. The app record was kept."), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setAppLanguageRaw(QString::fromLatin1(c.language));
        const Store past = createdStore();
        archive.documentTrashError = c.documentError;
        archive.documentTrashResult = c.documentResult;
        archive.sessionTrashError = c.sessionError;
        const int publishedBefore = archive.count(QStringLiteral("publishDeletion"));
        const int folderStepsBefore = archive.count(QStringLiteral("trashSession"));

        QCoro::waitFor(coordinator->deleteHistoricalSession(historyItemOf(past)));

        EXPECT_EQ(viewModel.historyError(), c.message);
        EXPECT_FALSE(viewModel.isDeletingSession());
        EXPECT_TRUE(QFileInfo::exists(past.manifestURL()));
        EXPECT_EQ(archive.count(QStringLiteral("trashSession")) - folderStepsBefore, c.documentError ? 0 : 1)
            << "a failed record step leaves the folder alone";
        EXPECT_EQ(archive.count(QStringLiteral("publishDeletion")) - publishedBefore, c.publishes ? 1 : 0);
    }
}

// The session on screen is not deleted from the history list: it goes
// through the discard, with its deletion check.
TEST_F(LongSessionDiscardAndDeletion, DeletingTheSessionOnScreenDiscardsIt)
{
    const Store displayed = bindLiveSession();
    QCoro::waitFor(coordinator->deleteHistoricalSession(historyItemOf(displayed)));
    const QString name = nameOf(displayed.directory());
    ASSERT_FALSE(archive.calls().empty());
    EXPECT_EQ(archive.calls().front(), QStringLiteral("validate:") + name);
    EXPECT_EQ(stopDriverCalls, 1);
    EXPECT_TRUE(QFileInfo::exists(trashed(displayed.directory())));
    EXPECT_EQ(viewModel.activeSessionDirectory(), std::nullopt);
}

// A clean-up result already being written on the store's thread when the
// session is discarded or deleted ends before the folder goes: it is in the
// folder in the trash, nothing is written there after the trash and no
// folder is made again where the session was. So for the session on screen
// and for one the user left for another while its write was still under way.
enum class RemovalBehindAWrite { discard, deletionFromTheHistory, deletionAfterAnotherWasOpened };

class FolderRemovalBehindAStoreWrite : public LongSessionDiscardAndDeletion,
                                       public ::testing::WithParamInterface<RemovalBehindAWrite> { };

TEST_P(FolderRemovalBehindAStoreWrite, TheFolderGoesOnlyAfterTheWriteUnderWayEnded)
{
    const RemovalBehindAWrite removal = GetParam();
    const QString cleaned = u"整理后的会议记录。"_qs;
    const Store store = bindLiveSession();
    const QString name = nameOf(store.directory());
    // Read before the write holds the store's lock.
    const Store::HistoryItem item = historyItemOf(store);
    const auto trashBegun = [this, name] {
        const std::vector<QString> calls = archive.calls();
        return std::ranges::find(calls, QStringLiteral("trashSession:") + name) != calls.end();
    };
    std::atomic<bool> held = false;
    std::atomic<bool> releasedInTime = true;
    std::atomic<int> stepsAfterTrash = 0;
    std::binary_semaphore release(0);
    environment.faultHook = [&](AtomicWriteStep) {
        if (QThread::currentThread()->objectName() != LongSessionStoreWriter::kExecutorName)
            return 0;
        // The first write of the store's thread waits for the test; the
        // bound makes a lost release fail instead of hang.
        if (!held.exchange(true))
            releasedInTime = release.try_acquire_for(std::chrono::seconds(20));
        if (trashBegun())
            ++stepsAfterTrash;
        return 0;
    };
    LongSessionStructureService::Outcome outcome;
    outcome.chunkCount = 1;
    outcome.modeId = u"long_session_clean_transcript"_qs;
    outcome.structuredText = cleaned;
    QCoro::Task<> applying = probe.applyingStructureOutcome(
        outcome, false, AppLanguage::en, StructureModeCatalog::longSessionCleanTranscript());
    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    std::optional<Store> other;
    if (removal == RemovalBehindAWrite::deletionAfterAnotherWasOpened) {
        other = createdStore();
        test::owners(viewModel).binding().sessionShownBound(other->directory(), std::nullopt);
        probe.setTranscriptStore(*other);
    }

    QCoro::Task<> removing = removal == RemovalBehindAWrite::discard ? coordinator->discardCurrentSession()
                                                                     : coordinator->deleteHistoricalSession(item);
    // Either the removal waits behind the write, or it trashed the folder
    // meanwhile.
    ASSERT_TRUE(waitUntil([&] { return probe.storeWriter().waitsBehindJobs() > 0 || trashBegun(); }));
    release.release();
    QCoro::waitFor(std::move(removing));
    QCoro::waitFor(std::move(applying));
    probe.storeWriter().drain();
    environment.faultHook = {};

    EXPECT_TRUE(releasedInTime);
    EXPECT_EQ(stepsAfterTrash, 0);
    EXPECT_FALSE(QFileInfo::exists(store.directory()));
    const Store inTrash(trashed(store.directory()), environment);
    QFile clean(inTrash.cleanURL());
    ASSERT_TRUE(clean.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(clean.readAll()), cleaned);
    EXPECT_EQ(loaded(inTrash).structureStatus, u"completed"_qs);
    EXPECT_EQ(viewModel.activeSessionDirectory(),
        other ? std::optional<QString>(other->directory()) : std::optional<QString>());
}

INSTANTIATE_TEST_SUITE_P(DiscardAndDeletion, FolderRemovalBehindAStoreWrite,
    ::testing::Values(RemovalBehindAWrite::discard, RemovalBehindAWrite::deletionFromTheHistory,
        RemovalBehindAWrite::deletionAfterAnotherWasOpened),
    [](const ::testing::TestParamInfo<RemovalBehindAWrite>& info) {
        switch (info.param) {
        case RemovalBehindAWrite::discard:
            return std::string("discard");
        case RemovalBehindAWrite::deletionFromTheHistory:
            return std::string("deletionFromTheHistory");
        case RemovalBehindAWrite::deletionAfterAnotherWasOpened:
            return std::string("deletionAfterAnotherWasOpened");
        }
        return std::string();
    });

// A listed record that came on screen while its deletion waited leaves the
// screen with it. Deleted from the history list, the list stays over the
// emptied screen, in live mode, without being closed and shown again;
// otherwise the list is closed.
TEST_F(LongSessionDiscardAndDeletion, ARecordThatCameOnScreenDuringItsDeletionKeepsTheListItWasDeletedFrom)
{
    for (const bool fromTheList : { true, false }) {
        SCOPED_TRACE(fromTheList ? "from the history list" : "with the list closed");
        const Store past = createdStore();
        historyList.setShown(fromTheList);
        test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
        archive.holdNext(QStringLiteral("trashSession"));
        LongSessionRoadCoordinator* const owner = coordinator.get();
        const TaskHandle task
            = spawnTask([owner, item = historyItemOf(past)](CancellationToken) -> QCoro::Task<> {
                  co_await owner->deleteHistoricalSession(item);
              });
        ASSERT_TRUE(waitUntil([&] { return archive.isHolding(); }));
        test::owners(viewModel).binding().sessionShownBound(past.directory(), std::nullopt);
        const int asksBefore = historyList.asks();
        archive.release();
        ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));

        EXPECT_EQ(viewModel.activeSessionDirectory(), std::nullopt);
        EXPECT_FALSE(viewModel.isDeletingSession());
        EXPECT_EQ(historyList.showsHistoryList(), fromTheList);
        EXPECT_EQ(historyList.asks() - asksBefore, fromTheList ? 0 : 1);
        EXPECT_EQ(viewModel.mode(), fromTheList ? LongSessionMode::live : LongSessionMode::file);
    }
}

// The workbench starts each deletion as a task of its own, which the quit
// does not wait for. A step still on a worker reads the hooks, which the
// application frees right after the coordinator: the coordinator's teardown
// waits for it, and the task's remaining steps find the coordinator gone.
struct HeldStep {
    const char* name;
    // The hook call held on its worker.
    const char* held;
    enum class Command { discard, deletePast, cleanUpRoot } command;
};

void PrintTo(const HeldStep& step, std::ostream* out)
{
    *out << step.name;
}

class DeletionStepAtTeardown : public LongSessionDiscardAndDeletion,
                               public ::testing::WithParamInterface<HeldStep> { };

TEST_P(DeletionStepAtTeardown, theCoordinatorsTeardownWaitsForTheStepStillOnAWorker)
{
    // The held step keeps one worker; the history loads need others.
    if (QThreadPool::globalInstance()->maxThreadCount() < 4)
        QThreadPool::globalInstance()->setMaxThreadCount(4);
    const HeldStep& step = GetParam();
    LongSessionRoadCoordinator* const owner = coordinator.get();
    std::function<QCoro::Task<>()> start;
    switch (step.command) {
    case HeldStep::Command::discard:
        (void)bindLiveSession();
        start = [owner] { return owner->discardCurrentSession(); };
        break;
    case HeldStep::Command::deletePast:
        start
            = [owner, item = historyItemOf(createdStore())] { return owner->deleteHistoricalSession(item); };
        break;
    case HeldStep::Command::cleanUpRoot:
        start = [owner] { return owner->confirmRecordsRootDeletion(); };
        break;
    }
    const QString held = QString::fromLatin1(step.held);
    archive.holdNext(held);
    const TaskHandle task = spawnTask([start](CancellationToken) -> QCoro::Task<> { co_await start(); });
    ASSERT_TRUE(waitUntil([&] { return archive.isHolding(); }));
    // Let go a moment after the teardown began; the check below holds
    // whichever comes first.
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        archive.release();
    });

    coordinator.reset();

    EXPECT_EQ(archive.returned(held), 1) << "the teardown returned while the step still read the hooks";
    releaser.join();
    // The rest of the task runs once it resumes, with the coordinator gone.
    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    test::owners(viewModel).binding().deletionEnded();
    rebuildCoordinator();
}

INSTANTIATE_TEST_SUITE_P(Steps, DeletionStepAtTeardown,
    ::testing::Values(HeldStep { "discardsCheck", "validate", HeldStep::Command::discard },
        HeldStep { "discardsFolderTrash", "trashSession", HeldStep::Command::discard },
        HeldStep { "pastSessionsRecordTrash", "trashDocument", HeldStep::Command::deletePast },
        HeldStep { "rootCleanUp", "rootDeletion", HeldStep::Command::cleanUpRoot }),
    [](const ::testing::TestParamInfo<HeldStep>& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
