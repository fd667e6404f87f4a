// Keeping sessions in step with their records: the on-demand passes and
// their queue, what a pass result reloads and re-opens, the periodic monitor
// on the clock and its end at quit, the root clean-up, and moving sessions
// into another record folder.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/longsessionflow/LongSessionFlowTestSupport.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/LongSessionBindings.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"

#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>
#include <QThreadPool>

#include <thread>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using LongSessionRecordArchive::ArchiveError;
using LongSessionRecordArchive::BulkDeleteResult;
using LongSessionRecordArchive::ReconcileResult;
using LongSessionRecordArchive::RootAvailability;

QUuid idOf(const Store& store)
{
    return *UuidText::parse(QFileInfo(store.directory()).fileName());
}

// The history loads a test asks for read the fixture's store environment on
// a worker thread; each test lets them end before the fixture goes.
class SettledHistoryTest : public CoordinatorTest {
protected:
    void TearDown() override { settleHistoryLoad(); }

    // Lets a history load in flight end, so the next check sees only the
    // loads asked for after it.
    void settleHistoryLoad()
    {
        const auto waitFor = [](TaskHandle task) -> QCoro::Task<> { co_await task.finished(); };
        if (const std::optional<TaskHandle> load = viewModel.history().historyCatalogLoadTask())
            QCoro::waitFor(waitFor(*load));
    }
};

class LongSessionRecordArchiveSync : public SettledHistoryTest {
protected:
    void SetUp() override
    {
        // A held pass keeps one worker; the others must still run.
        if (QThreadPool::globalInstance()->maxThreadCount() < 4)
            QThreadPool::globalInstance()->setMaxThreadCount(4);
    }
    bool historyReloadRequested() const { return viewModel.history().historyCatalogLoadTask().has_value(); }

    // A finished session on screen whose transcript on disk is `raw`.
    Store showSession(const QString& raw)
    {
        Store store = createdStore();
        EXPECT_TRUE(store.replaceTextFile(store.rawURL(), raw));
        test::owners(viewModel).binding().sessionShownBound(store.directory(), std::nullopt);
        test::owners(viewModel).transcript().transcriptRead(LongSessionRawPresentation(QStringLiteral("shown"), false));
        test::drivePhase(viewModel, LongSessionPhase::completed);
        return store;
    }

    // A session the history lists.
    void listedSession()
    {
        const Store store = createdStore();
        EXPECT_TRUE(store.replaceTextFile(store.rawURL(), QStringLiteral("listed")));
    }

    void waitForPassesToEnd()
    {
        ASSERT_TRUE(waitUntil([this] { return !probe.isReconcilingRecordArchive(); }));
    }
};

// Requests made while a pass runs wait as one: a single extra pass with the
// newest directories, and a history reload when any of them asked for one.
TEST_F(LongSessionRecordArchiveSync, RequestsDuringAPassRunAsOneExtraPass)
{
    listedSession();
    archive.holdNextReconcile();
    coordinator->reconcileRecordArchiveMappings(std::nullopt, base(), false);
    ASSERT_TRUE(waitUntil([this] { return archive.reconcilesEntered() == 1; }));

    coordinator->reconcileRecordArchiveMappings(QStringLiteral("/records/a"), base(), false);
    coordinator->reconcileRecordArchiveMappings(QStringLiteral("/records/b"), base(), true);
    coordinator->reconcileRecordArchiveMappings(
        QStringLiteral("/records/c"), base() + QStringLiteral("/x"), false);
    EXPECT_TRUE(probe.isReconcilingRecordArchive());
    archive.release();
    waitForPassesToEnd();

    const std::vector<RecordingArchiveHooks::ReconcileCall> calls = archive.reconcileCalls();
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[1].baseDirectory, QStringLiteral("/records/c"));
    EXPECT_EQ(calls[1].sessionsBaseDirectory, base() + QStringLiteral("/x"));
    // Only the pass over the default root publishes the index.
    EXPECT_EQ(archive.calls(),
        (std::vector<QString> { QStringLiteral("reconcile:default"),
            QStringLiteral("publishIndex:LongSessions"), QStringLiteral("reconcile:c") }));
    // The extra pass carries the reload the middle request asked for.
    EXPECT_TRUE(waitUntil([this] { return viewModel.history().historyItems().size() == 1; }));
}

// The shared-library setting decides whether untracked records are imported,
// and the pass publishes whether the root is missing with tracked records.
// A pass still running on a worker reads the hooks, which the application
// frees after the coordinator: the coordinator's teardown waits for it.
TEST_F(LongSessionRecordArchiveSync, TheTeardownWaitsForAPassStillOnAWorker)
{
    archive.holdNextReconcile();
    coordinator->reconcileRecordArchiveMappings(std::nullopt, base(), false);
    ASSERT_TRUE(waitUntil([this] { return archive.reconcilesEntered() == 1; }));
    // Let go a moment after the teardown began; the check below holds
    // whichever comes first.
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        archive.release();
    });

    coordinator.reset();

    EXPECT_EQ(archive.availabilityReads(), 1);
    releaser.join();
    rebuildCoordinator();
}

TEST_F(LongSessionRecordArchiveSync, APassReadsTheSharedLibrarySettingAndReportsTheRoot)
{
    ASSERT_TRUE(settings->defaults().set(RecordsSyncConfiguration::cloudEnabledKey, true));
    archive.availability = RootAvailability::unavailableWithTrackedArchives;
    coordinator->reconcileRecordArchiveMappings(std::nullopt, base(), false);
    waitForPassesToEnd();
    ASSERT_EQ(archive.reconcileCalls().size(), 1U);
    EXPECT_TRUE(archive.reconcileCalls()[0].includeUntrackedDocuments);
    EXPECT_TRUE(viewModel.recordArchiveRootUnavailable());

    archive.availability = RootAvailability::notCreated;
    coordinator->reconcileRecordArchiveMappings(std::nullopt, base(), false);
    waitForPassesToEnd();
    EXPECT_FALSE(viewModel.recordArchiveRootUnavailable());
}

// When a pass result reloads the history: a changed session, a relocation or
// a forced reload; nothing otherwise.
TEST_F(LongSessionRecordArchiveSync, APassResultReloadsTheHistoryOnlyWhenSomethingChanged)
{
    const QUuid other = QUuid::createUuid();
    struct Case {
        const char* name;
        ReconcileResult result;
        bool force;
        bool reloads;
    };
    ReconcileResult relocatedOnly;
    relocatedOnly.relocatedCount = 2;
    ReconcileResult missingOnly;
    missingOnly.missingDocumentCount = 3;
    ReconcileResult imported;
    imported.importedSessionIDs = { other };
    const std::vector<Case> cases = {
        { "nothing", {}, false, false },
        { "only missing documents", missingOnly, false, false },
        { "only relocations", relocatedOnly, false, true },
        { "forced", {}, true, true },
        { "an imported session", imported, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settleHistoryLoad();
        probe.applyRecordArchiveReconciliation(c.result, c.force);
        EXPECT_EQ(historyReloadRequested(), c.reloads);
    }
}

// A record edited outside re-opens the session on screen, unless work on it
// is running or the history list is showing; the history reloads either way.
TEST_F(LongSessionRecordArchiveSync, AnOutsideEditReopensTheSessionOnScreenOnlyWhenNothingRunsOnIt)
{
    struct Case {
        const char* name;
        std::function<void(LongSessionSessionModel&)> prepare;
        bool reopens;
    };
    const std::vector<Case> cases = {
        { "idle document", [](LongSessionSessionModel&) {}, true },
        { "structuring runs",
            [this](LongSessionSessionModel&) { viewModel.structure().runStarted(false); }, false },
        { "insights in flight", [this](LongSessionSessionModel&) { probe.insightsState().roundStarted(); },
            false },
        { "history showing", [this](LongSessionSessionModel&) { historyList.setShown(true); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewModel.structure().transcriptEdited();
        probe.insightsState().roundEnded();
        historyList.setShown(false);
        const Store store = showSession(QStringLiteral("edited in the record"));
        c.prepare(viewModel);
        settleHistoryLoad();
        ReconcileResult result;
        result.externallyUpdatedSessionIDs = { idOf(store) };
        probe.applyRecordArchiveReconciliation(result, false);
        EXPECT_TRUE(historyReloadRequested());
        EXPECT_EQ(viewModel.rawText(),
            c.reopens ? QStringLiteral("edited in the record") : QStringLiteral("shown"));
    }
}

// The session on screen was deleted on another device while it is being
// structured: the notice shows, the history reloads, the document stays.
TEST_F(LongSessionRecordArchiveSync, ASessionDeletedElsewhereShowsTheNoticeAndStaysOnScreen)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    const Store store = showSession(QStringLiteral("text"));
    ASSERT_TRUE(store.setSharedRecordDeleted(true, utc(2026, 1, 3)));
    viewModel.structure().runStarted(false);
    ReconcileResult result;
    result.deletedSessionIDs = { idOf(store) };
    probe.applyRecordArchiveReconciliation(result, false);
    EXPECT_EQ(viewModel.errorMessage(),
        QStringLiteral("这份记录已在其他设备删除。本机记录仍保留，不会自动重新上传。"));
    EXPECT_TRUE(historyReloadRequested());
    EXPECT_EQ(viewModel.rawText(), QStringLiteral("shown"));

    // Without the shared deletion in its manifest there is no notice.
    test::owners(viewModel).binding().errorCleared();
    ASSERT_TRUE(store.setSharedRecordDeleted(false, utc(2026, 1, 3)));
    probe.applyRecordArchiveReconciliation(result, false);
    EXPECT_EQ(viewModel.errorMessage(), std::nullopt);
}

// The monitor's first pass comes one interval after its start and then one
// per interval; a second start changes nothing; the records sync's change
// callback asks for a pass with a forced reload.
TEST_F(LongSessionRecordArchiveSync, TheMonitorPassesOncePerIntervalOnTheClock)
{
    coordinator->startRecordArchiveMonitoring(300, std::nullopt, base());
    coordinator->startRecordArchiveMonitoring(300, std::nullopt, base());
    EXPECT_EQ(archive.count(QStringLiteral("subscribe")), 1);

    clock.advance(299s);
    EXPECT_EQ(archive.reconcilesEntered(), 0);
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([this] { return archive.count(QStringLiteral("publishIndex")) == 1; }));
    EXPECT_EQ(archive.calls(),
        (std::vector<QString> { QStringLiteral("subscribe:"), QStringLiteral("reconcile:default"),
            QStringLiteral("desktopEntry:"), QStringLiteral("publishIndex:LongSessions") }));
    clock.advance(300s);
    ASSERT_TRUE(waitUntil([this] { return archive.count(QStringLiteral("publishIndex")) == 2; }));
    EXPECT_EQ(archive.reconcilesEntered(), 2);

    listedSession();
    settleHistoryLoad();
    ASSERT_TRUE(archive.changeCallback);
    archive.changeCallback();
    waitForPassesToEnd();
    EXPECT_TRUE(waitUntil([this] { return viewModel.history().historyItems().size() == 1; }));
}

// An interval of zero or less waits 0.05 seconds; a given records root
// makes no subscription, no desktop entry and no index.
TEST_F(LongSessionRecordArchiveSync, AShortIntervalWaitsAtLeastFiftyMilliseconds)
{
    // Each pass is seen once its result reached the screen.
    archive.availability = RootAvailability::unavailableWithTrackedArchives;
    coordinator->startRecordArchiveMonitoring(0, QStringLiteral("/records"), base());
    clock.advance(49ms);
    EXPECT_EQ(archive.reconcilesEntered(), 0);
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([this] { return viewModel.recordArchiveRootUnavailable(); }));
    test::owners(viewModel).binding().recordsRootChecked(false);
    clock.advance(50ms);
    ASSERT_TRUE(waitUntil([this] { return viewModel.recordArchiveRootUnavailable(); }));
    EXPECT_EQ(archive.reconcilesEntered(), 2);
    EXPECT_EQ(archive.count(QStringLiteral("subscribe")), 0);
    EXPECT_EQ(archive.count(QStringLiteral("desktopEntry")), 0);
    EXPECT_EQ(archive.count(QStringLiteral("publishIndex")), 0);
}

// A tick is not held back by an on-demand pass: it runs and applies beside
// it, and the on-demand pass ends after it.
TEST_F(LongSessionRecordArchiveSync, ATickRunsBesideAnOnDemandPass)
{
    coordinator->startRecordArchiveMonitoring(300, std::nullopt, base());
    archive.holdNextReconcile();
    coordinator->reconcileRecordArchiveMappings(QStringLiteral("/records/on-demand"), base(), false);
    ASSERT_TRUE(waitUntil([this] { return archive.reconcilesEntered() == 1; }));

    clock.advance(300s);
    ASSERT_TRUE(waitUntil([this] { return archive.count(QStringLiteral("publishIndex")) == 1; }));
    EXPECT_TRUE(probe.isReconcilingRecordArchive()) << "the on-demand pass is still held";
    archive.release();
    waitForPassesToEnd();
    EXPECT_EQ(archive.calls(),
        (std::vector<QString> { QStringLiteral("subscribe:"), QStringLiteral("reconcile:on-demand"),
            QStringLiteral("reconcile:default"), QStringLiteral("desktopEntry:"),
            QStringLiteral("publishIndex:LongSessions") }));
}

// The quit ends the monitor through the quit controller and the coordinator's
// adapter: no pass comes after it, however long the clock runs.
TEST_F(LongSessionRecordArchiveSync, TheQuitEndsTheMonitor)
{
    coordinator->startRecordArchiveMonitoring(300, std::nullopt, base());
    clock.advance(300s);
    ASSERT_TRUE(waitUntil([this] { return archive.count(QStringLiteral("publishIndex")) == 1; }));

    GracefulQuitController quit(clock, {});
    quit.bind(std::shared_ptr<GracefulQuitController::ShortDictation>(), {},
        std::make_shared<LongSessionBindings::QuitAdapter>(coordinator.get()));
    EXPECT_EQ(quit.handleShouldTerminate(), GracefulQuitController::TerminateReply::terminateNow);
    EXPECT_FALSE(probe.isMonitoringRecordArchive());
    clock.advance(3000s);
    EXPECT_EQ(archive.reconcilesEntered(), 1);

    // Monitoring may start again afterwards, without a second subscription.
    coordinator->startRecordArchiveMonitoring(300, std::nullopt, base());
    EXPECT_EQ(archive.count(QStringLiteral("subscribe")), 1);
}

// The confirmed clean-up of a missing root: a refusal shows the cleanup
// failure, a partial failure keeps the banner and counts the kept sessions.
TEST_F(LongSessionRecordArchiveSync, TheRootCleanUpReportsWhatItKept)
{
    struct Case {
        const char* name;
        const char* language;
        Result<BulkDeleteResult> outcome;
        std::optional<QString> message;
        bool banner;
    };
    const std::vector<Case> cases = {
        { "refused", "zhTW", std::unexpected(Error(ArchiveError::recordsRootStillAvailable)),
            QStringLiteral("歷史清理失敗"), true },
        { "two of ten kept", "en", BulkDeleteResult { 8, 2 },
            QStringLiteral(
                "2 history item(s) could not be moved to Trash. They were kept and cleanup stopped."),
            true },
        { "one kept", "zhCN", BulkDeleteResult { 0, 1 },
            QStringLiteral("有 1 条历史未能移入废纸篓，已保留并停止继续清理。"), true },
        { "all gone", "en", BulkDeleteResult { 10, 0 }, std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setAppLanguageRaw(QString::fromLatin1(c.language));
        test::owners(viewModel).binding().recordsRootChecked(true);
        test::owners(viewModel).binding().historyErrorReported(QStringLiteral("old"));
        archive.rootDeletion = c.outcome;
        settleHistoryLoad();
        QCoro::waitFor(coordinator->confirmRecordsRootDeletion());
        EXPECT_EQ(viewModel.historyError(), c.message);
        EXPECT_EQ(viewModel.recordArchiveRootUnavailable(), c.banner);
        EXPECT_EQ(historyReloadRequested(), c.outcome.has_value());
    }
}

class LongSessionMoveToFolder : public SettledHistoryTest {
protected:
    Store::HistoryItem row(const QString& raw, const std::function<void(Manifest&)>& edit = {})
    {
        return finishedRow(raw, edit);
    }
    Store::HistoryItem linkedRow()
    {
        Store::HistoryItem item = row(QStringLiteral("linked"));
        archive.linkedDirectories.insert(item.directory);
        return item;
    }
    bool move(const QList<Store::HistoryItem>& items, const QString& folder = QStringLiteral("Clients"))
    {
        return QCoro::waitFor(coordinator->moveHistoricalSessionsAsync(items, folder, std::nullopt));
    }
};

// Linked sessions move in one batch; unlinked ones are written straight into
// the destination with what their manifest says.
TEST_F(LongSessionMoveToFolder, AMixOfLinkedAndUnlinkedSessionsIsWrittenAndMovedTogether)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    LongSessionInsightItem card;
    card.point = QStringLiteral("decision");
    card.createdAt = utc(2026, 1, 2, 3);
    LongSessionInsightItem finalCard;
    finalCard.point = QStringLiteral("final decision");
    finalCard.createdAt = utc(2026, 1, 2, 3);
    const Store::HistoryItem first = linkedRow();
    const Store::HistoryItem meeting = row(QStringLiteral("meeting text"), [&](Manifest& m) {
        m.displayTitle = QStringLiteral("  Budget review \n");
        LongSessionInsightState state;
        state.updatedAt = utc(2026, 1, 2, 3);
        state.items = { card };
        state.finalItems = QList<LongSessionInsightItem> { finalCard };
        state.summary = QStringLiteral("summary");
        m.insights = state;
    });
    const Store::HistoryItem note = row(QStringLiteral("note text"), [&](Manifest& m) {
        m.isManualNote = true;
        LongSessionInsightState state;
        state.updatedAt = utc(2026, 1, 2, 3);
        state.items = { card };
        state.promptPurpose = LongSessionPromptPurpose::meeting;
        m.insights = state;
    });
    const Store::HistoryItem stale = row(QStringLiteral("stale text"), [&](Manifest& m) {
        m.insightsSourceStale = true;
        LongSessionInsightState state;
        state.updatedAt = utc(2026, 1, 2, 3);
        state.items = { card };
        state.summary = QStringLiteral("old summary");
        m.insights = state;
    });
    const Store::HistoryItem second = linkedRow();
    test::owners(viewModel).binding().historyErrorReported(QStringLiteral("old"));

    EXPECT_TRUE(move({ first, meeting, note, stale, second }));

    EXPECT_EQ(viewModel.historyError(), std::nullopt);
    EXPECT_EQ(archive.moves(), (std::vector<QStringList> { { first.directory, second.directory } }));
    const std::vector<LongSessionArchiveHooks::ArchiveWrite> writes = archive.archiveWrites();
    ASSERT_EQ(writes.size(), 3U);
    EXPECT_EQ(writes[0].sessionDirectory, meeting.directory);
    EXPECT_EQ(writes[0].configuredFolderName, QStringLiteral("Clients"));
    EXPECT_EQ(writes[0].title, QStringLiteral("Budget review"));
    EXPECT_EQ(writes[0].overview, QStringLiteral("summary"));
    EXPECT_EQ(writes[0].insights, QList<LongSessionInsightItem> { finalCard });
    EXPECT_EQ(writes[0].purpose, LongSessionPromptPurpose::meeting);
    EXPECT_EQ(writes[0].rawText, QStringLiteral("meeting text"));
    EXPECT_EQ(writes[1].purpose, LongSessionPromptPurpose::personal) << "a manual note is personal";
    EXPECT_EQ(writes[1].insights, QList<LongSessionInsightItem> { card });
    EXPECT_EQ(writes[1].title,
        LongSessionL10n::defaultNeutralSessionTitle(AppLanguage::en, note.manifest.startedAt));
    EXPECT_EQ(writes[2].overview, std::nullopt) << "stale insights are left out";
    EXPECT_TRUE(writes[2].insights.isEmpty());
    EXPECT_EQ(writes[2].language, AppLanguage::en);
    EXPECT_TRUE(waitUntil([this] { return archive.count(QStringLiteral("publishIndex")) == 1; }));
}

// A session with nothing to export stops the whole move with the archive's
// own text; nothing is moved, and rows after it are not looked at.
TEST_F(LongSessionMoveToFolder, ASessionWithNothingToExportStopsTheMove)
{
    settings->setAppLanguageRaw(QStringLiteral("zhTW"));
    const Store::HistoryItem linked = linkedRow();
    const Store::HistoryItem empty = row(QStringLiteral("  \n"));
    const Store::HistoryItem after = row(QStringLiteral("later"));

    EXPECT_FALSE(move({ linked, empty, after }));

    EXPECT_EQ(viewModel.historyError(),
        QStringLiteral("這筆記錄尚未建立桌面文件，或內容尚無法匯出，無法移至記錄夾。"));
    EXPECT_TRUE(archive.moves().empty());
    EXPECT_TRUE(archive.archiveWrites().empty());
    EXPECT_EQ(archive.count(QStringLiteral("readLink")), 3)
        << "two reads of the empty row, one of the linked";
}

// What the move refuses quietly, and the texts of the failures.
TEST_F(LongSessionMoveToFolder, RefusalsAndFailures)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    const Store::HistoryItem item = linkedRow();
    test::owners(viewModel).binding().historyErrorReported(QStringLiteral("kept"));
    EXPECT_FALSE(move({}));
    test::drivePhase(viewModel, LongSessionPhase::recording);
    EXPECT_FALSE(move({ item }));
    test::drivePhase(viewModel, LongSessionPhase::completed);
    probe.setContinuation(LongSessionTranscriptStore::ContinuationContext {});
    EXPECT_FALSE(move({ item }));
    probe.setContinuation(std::nullopt);
    EXPECT_EQ(viewModel.historyError(), QStringLiteral("kept"));
    EXPECT_TRUE(archive.calls().empty());

    archive.moveError = Error(ArchiveError::invalidFolderDestination);
    EXPECT_FALSE(move({ item }));
    EXPECT_EQ(viewModel.historyError(), QStringLiteral("Couldn’t move the document into that folder."));
    archive.moveError = Error(QStringLiteral("Test.Disk"), 5,
        LocalizedText { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
    EXPECT_FALSE(move({ item }));
    EXPECT_EQ(viewModel.historyError(), QStringLiteral("移动失败"));
    archive.moveError.reset();

    // A record linked between the two reads is neither written nor moved;
    // an empty folder name means no named folder.
    const Store::HistoryItem racing = row(QStringLiteral("text"));
    archive.linkedDuringMove.insert(racing.directory);
    EXPECT_TRUE(move({ racing }, QString()));
    EXPECT_TRUE(archive.archiveWrites().empty());
    EXPECT_TRUE(archive.moves().empty());
    const Store::HistoryItem plain = row(QStringLiteral("text"));
    EXPECT_TRUE(move({ plain }, QString()));
    ASSERT_EQ(archive.archiveWrites().size(), 1U);
    EXPECT_EQ(archive.archiveWrites()[0].configuredFolderName, std::nullopt);
}

} // namespace
} // namespace velmora::test
