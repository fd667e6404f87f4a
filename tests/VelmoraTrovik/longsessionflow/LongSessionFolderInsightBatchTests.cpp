// The folder insight batch over past sessions in the real store: which
// records it lists, what it does with each (skipped, partial, failed,
// completed), and how a recording start or the user's stop ends it, with a
// scripted post-meeting analysis.

#include "LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatchScope.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/WaitUntil.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>

namespace velmora::test {
namespace {

using Store = LongSessionTranscriptStore;
using Manifest = Store::Manifest;
using Analysis = LongSessionPostMeetingAnalysis;
using Batch = LongSessionFolderInsightBatchProgress;

// Runs the folder batch against sessions written to the real store, with the analysis and the
// folder lookup scripted. Each test files sessions through the fixture, which keeps the folder of
// a record in a map the coordinator asks, and then scripts the analysis outcome or holds it.
// Starting the batch launches a task; its progress is published in the view model, so the tests
// wait for the task to go and then read entries, tallies and notes from there. Held analyses let a
// test act at a known point in the middle of a record. The last test needs no fixture and drives
// the progress value directly.
class FolderInsightBatchTest : public CoordinatorTest {
protected:
    FolderInsightBatchTest()
    {
        settings->setAppLanguageRaw(QStringLiteral("zhCN"));
        LongSessionCoordinator::Operations ops = operations();
        // The hook keeps a pointer to the map, not a copy, so sessions filed after the coordinator
        // is built are still found. A directory that is not in the map gets the untracked marker,
        // which is how a session without a record looks to the batch.
        ops.historyFolderName = [folders = &folders](const QString& directory) {
            const auto found = folders->find(QFileInfo(directory).fileName());
            return found == folders->end() ? LongSessionRecordArchive::untrackedFolderMarker() : found->second;
        };
        // The operations are handed over at construction, so the hook needs a new coordinator. The
        // probe is bound to the coordinator it was built with, hence it is constructed again in
        // place over the new one; otherwise it would still refer to the replaced object.
        coordinator = LongSessionCoordinatorTestAccess::make(
            hooks, dependencies(viewModel, initialAsr, whisper, ops));
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
        analysis.activationState.updatedAt = clock.wallNow();
    }

    // A finished session filed in `folder` (none: no record), its manifest
    // changed by `change`; later sessions are newer.
    Store session(const QString& text, std::optional<QString> folder, const std::function<void(Manifest&)>& change = {})
    {
        // Numbers the sessions from 0 whether filed or not: after two filed sessions and one
        // without a record, the next gets 2 + 1 = 3. The number becomes the start minute and part
        // of the title, so both are distinct and a later session is newer.
        const int n = int(folders.size()) + untracked++;
        Store store = createdStore(utc(2026, 1, 2, 3, n));
        EXPECT_TRUE(store.upsertSegments({ segment(0, text) }));
        EXPECT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, n, 30), 600, 14, QStringLiteral("complete")));
        // The title is set before `change` runs, so a test may replace it; the notes and traces
        // below rely on each record having one.
        EXPECT_TRUE(store.updateManifest([&](Manifest& manifest) -> Result<Store::ManifestChange> {
            manifest.displayTitle = QStringLiteral("记录%1").arg(n);
            if (change)
                change(manifest);
            return Store::ManifestChange::write;
        }));
        // Only nullopt leaves the session without a record; an empty folder name would still be
        // filed in the map.
        if (folder) {
            folders[QFileInfo(store.directory()).fileName()] = *folder;
            // The map has grown by this session, so the increment made for the number is taken
            // back; otherwise it would be counted twice.
            --untracked;
        }
        return store;
    }

    // Gives a manifest change that stores `purpose` as the whole insight state. With `byUser`
    // false the purpose is stored but not marked as the user's choice, and the batch then treats
    // the record as having none. The values are captured by copy because the returned function
    // outlives this call.
    static std::function<void(Manifest&)> chosen(LongSessionPromptPurpose purpose, bool byUser = true)
    {
        return [purpose, byUser](Manifest& manifest) {
            LongSessionInsightState state;
            state.updatedAt = utc(2026, 1, 2, 4);
            state.promptPurpose = purpose;
            state.promptPurposeSelectedByUser = byUser;
            manifest.insights = state;
        };
    }

    // Finds the entry by directory name, as entries carry no full path. The reference points into
    // the published progress, so use it only while that progress is not replaced. When nothing
    // matches, the failure is recorded and an empty static entry is returned, which stays valid
    // after the call.
    const Batch::Entry& entryOf(const Store& store) const
    {
        static const Batch::Entry none;
        for (const Batch::Entry& entry : viewModel.insights().folderInsightBatch().entries) {
            if (entry.sessionDirectoryName == QFileInfo(store.directory()).fileName())
                return entry;
        }
        ADD_FAILURE() << "not listed";
        return none;
    }

    // Waits for the coordinator to let go of the task rather than for `running` to turn false. On
    // a timeout the assertion leaves only this helper, and the calling test goes on.
    void waitForBatchEnd()
    {
        ASSERT_TRUE(waitUntil([&] { return !probe.hasFolderInsightBatchTask(); }));
    }

    // Maps a session's directory name to its record folder.
    std::map<QString, QString> folders;
    // Sessions created without a record; with the size of the map it gives the next session
    // number.
    int untracked = 0;
};

// Eight sessions, six of them in Work, cover each way a record can end: one completes, one ends
// partial, one fails and three are skipped.
TEST_F(FolderInsightBatchTest, eachRecordOfTheFolderIsAnalysedOrSkippedWithItsReasonAndNote)
{
    const Store completed = session(QStringLiteral("团队确认下周三发布第一版。"), QStringLiteral("Work"),
        chosen(LongSessionPromptPurpose::meeting));
    // No purpose is stored here; being a manual note is enough for the batch to analyse the record
    // as personal.
    const Store note = session(QStringLiteral("我打算下周整理读书笔记。"), QStringLiteral("Work"),
        [](Manifest& m) { m.isManualNote = true; });
    const Store notChosen = session(QStringLiteral("随便聊了几句天气。"), QStringLiteral("Work"),
        chosen(LongSessionPromptPurpose::meeting, false));
    // Spaces alone count as no source text, so this record is skipped although the user chose its
    // purpose.
    const Store blank = session(QStringLiteral("   "), QStringLiteral("Work"), chosen(LongSessionPromptPurpose::meeting));
    const Store failing = session(QStringLiteral("预算评审推迟到月底。"), QStringLiteral("Work"),
        chosen(LongSessionPromptPurpose::personal));
    const Store busy = session(QStringLiteral("正在转写的文件。"), QStringLiteral("Work"),
        chosen(LongSessionPromptPurpose::meeting));
    const Store elsewhere = session(QStringLiteral("另一个记录夹里的会议。"), QStringLiteral("Home"),
        chosen(LongSessionPromptPurpose::meeting));
    const Store noRecord = session(QStringLiteral("没有记录的会话。"), std::nullopt, chosen(LongSessionPromptPurpose::meeting));

    // The busy record is the one on screen while its file is transcribed.
    test::owners(viewModel).binding().sessionShownBound(busy.directory(), std::nullopt);
    // A fresh id is enough: the batch skips the shown record because a run is set, not because a
    // file is really being read.
    probe.replaceFileTranscriptionRun(QUuid::createUuid());

    // The scripted outcome carries no dropped count, so the 3 in the expected reason has to come
    // from this stored run, found under the id the outcome returns.
    const QUuid completedRun = QUuid::createUuid();
    LongSessionAnalysisRun record;
    record.id = completedRun;
    record.status = LongSessionAnalysisRunStatus::completed;
    record.setDroppedCandidateCount(QStringLiteral("w1"), 3);
    ASSERT_TRUE(LongSessionAnalysisRepository(analysisRuns, completed.directory()).createRun(record));
    const QUuid partialRun = QUuid::createUuid();
    // An id of its own, different from those of the outcomes, shows where an entry's run id came
    // from: a failure returns no id, so only the progress report can name its run.
    const QUuid progressRun = QUuid::createUuid();
    Analysis::ExtractionProgress report;
    report.runID = progressRun;
    report.completedWindowCount = 2;
    report.totalWindowCount = 4;
    analysis.progressReports = { report };
    // Answers by session directory, and completes whatever is not named. A record analysed by
    // mistake would therefore raise the succeeded tally and the number of requests instead of
    // passing unnoticed.
    analysis.outcome = [&](const Analysis::RunRequest& request) -> Result<Analysis::Outcome> {
        if (QFileInfo(request.sessionDirectory).fileName() == QFileInfo(note.directory()).fileName())
            return Analysis::Outcome::partial(partialRun, { QStringLiteral("w2") });
        if (QFileInfo(request.sessionDirectory).fileName() == QFileInfo(failing.directory()).fileName())
            return std::unexpected(Error(StructureError { StructureError::Kind::underlying, QStringLiteral("网关错误"), 0 }));
        LongSessionMeetingArtifact artifact;
        artifact.overview = LongSessionOverviewState { LongSessionOverviewState::Status::completed, 1, 1, {} };
        return Analysis::Outcome::completed(completedRun, artifact, {});
    };

    EXPECT_EQ(coordinator->folderInsightBatchScope(QStringLiteral("Work")),
        (LongSessionCommands::FolderInsightBatchScope { 6, 1 }));
    coordinator->startFolderInsightBatch(QStringLiteral("Work"), true);
    // The folder is already published when the start returns, before the task is waited for.
    EXPECT_EQ(viewModel.insights().folderInsightBatch().folder, QStringLiteral("Work"));
    waitForBatchEnd();
    const Batch& batch = viewModel.insights().folderInsightBatch();
    EXPECT_EQ(batch.total, 6) << "neither the other folder nor the session without a record is listed";
    EXPECT_EQ(batch.succeeded, 1);
    // A partial run counts as failed beside the real failure, so 1 + 2 + 3 gives the total of 6.
    // Failures and skips do not change the batch outcome, which is completed once the list has
    // been worked through.
    EXPECT_EQ(batch.failed, 2);
    EXPECT_EQ(batch.skipped, 3);
    EXPECT_EQ(batch.outcome, QStringLiteral("completed"));
    EXPECT_FALSE(batch.running);
    EXPECT_TRUE(batch.endedAt);
    EXPECT_EQ(batch.buildIdentity, SessionSampleRecorder::buildIdentity());
    (void)elsewhere;
    (void)noRecord;

    // One row for each listed record. A nullopt is compared too: it expects the entry to carry no
    // value, as for the partial run, whose explanation appears only in the notes.
    struct Expected {
        const Store* store;
        const char* status;
        std::optional<QString> reason;
        std::optional<QString> purpose;
    };
    // The two records skipped for a missing source or purpose share one reason and differ in the
    // purpose: the unconfirmed one is reported as none, while the blank record keeps its meeting
    // purpose.
    const std::vector<Expected> expected {
        { &completed, "completed", QStringLiteral("evidence-gate-dropped:3;uncovered-windows:0"), QStringLiteral("meeting") },
        { &note, "partial", std::nullopt, QStringLiteral("personal") },
        { &notChosen, "skipped", QStringLiteral("missing-source-or-purpose"), std::nullopt },
        { &blank, "skipped", QStringLiteral("missing-source-or-purpose"), QStringLiteral("meeting") },
        { &failing, "failed", QStringLiteral("网关错误"), QStringLiteral("personal") },
        { &busy, "skipped", QStringLiteral("background-work-active"), QStringLiteral("meeting") },
    };
    for (const Expected& e : expected) {
        const Batch::Entry& entry = entryOf(*e.store);
        SCOPED_TRACE(entry.title.value_or(QString()).toStdString());
        EXPECT_EQ(entry.status, QString::fromLatin1(e.status));
        EXPECT_EQ(entry.reason, e.reason);
        EXPECT_EQ(entry.purpose, e.purpose);
        EXPECT_TRUE(entry.title);
    }
    EXPECT_EQ(entryOf(completed).runID, completedRun);
    EXPECT_EQ(entryOf(completed).overviewStatus, QStringLiteral("completed"));
    EXPECT_EQ(entryOf(note).runID, partialRun);
    EXPECT_EQ(entryOf(failing).runID, progressRun) << "the progress named the run";
    // The window counts of the progress report, 2 of 4, remain readable after the batch has ended.
    EXPECT_EQ(batch.segmentDone, 2);
    EXPECT_EQ(batch.segmentTotal, 4);

    // A note is the record's title, a full-width colon and a text in the app language, here the
    // simplified Chinese set by the fixture.
    const QString t = *entryOf(note).title;
    EXPECT_TRUE(batch.notes.contains(t + QStringLiteral("：提炼未完成，旧结果保留")));
    EXPECT_TRUE(batch.notes.contains(*entryOf(notChosen).title + QStringLiteral("：缺少原文或会议/个人用途")));
    EXPECT_TRUE(batch.notes.contains(*entryOf(busy).title + QStringLiteral("：正在处理")));
    EXPECT_TRUE(batch.notes.contains(*entryOf(failing).title + QStringLiteral("：网关错误")));
    // Only the completed, partial and failing records reach the analysis; skipped ones are settled
    // before a request is made. No request names a run to resume, even for the record that already
    // has a stored run.
    ASSERT_EQ(analysis.requests.size(), 3);
    for (const Analysis::RunRequest& request : analysis.requests)
        EXPECT_FALSE(request.preferredResumeRunID);
    ASSERT_EQ(analysis.activations.size(), 1) << "only the completed run is published";
}

// A recording start does not cancel the analysis under way: it may finish and is counted, and the
// batch ends before taking the next record.
TEST_F(FolderInsightBatchTest, aRecordingStartInterruptsTheBatchAfterTheRecordUnderWay)
{
    std::vector<Store> stores;
    for (int i = 0; i < 3; ++i)
        stores.push_back(session(QStringLiteral("第%1次例会确认了排期。").arg(i), QStringLiteral("Work"),
            chosen(LongSessionPromptPurpose::meeting)));
    settings->setAppLanguageRaw(QStringLiteral("en"));
    analysis.hold = true;
    // A nullopt folder means all records and is labelled so, unlike an empty name, which stands
    // for the default folder.
    coordinator->startFolderInsightBatch(std::nullopt, false);
    EXPECT_EQ(viewModel.insights().folderInsightBatch().folder, QStringLiteral("All records"));
    // The phase may change only once the first analysis is waiting; earlier, the batch could stop
    // before any record had begun.
    ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));
    test::drivePhase(viewModel, LongSessionPhase::recording);
    // Released after the phase change, so recording is already under way when the batch would turn
    // to the second record.
    analysis.releaseAll();
    waitForBatchEnd();

    const Batch& batch = viewModel.insights().folderInsightBatch();
    EXPECT_EQ(batch.outcome, QStringLiteral("interrupted"));
    EXPECT_EQ(batch.succeeded, 1) << "the record under way finished";
    EXPECT_EQ(batch.entries[0].status, QStringLiteral("completed"));
    EXPECT_EQ(batch.entries[1].status, QStringLiteral("pending"));
    EXPECT_EQ(batch.entries[2].status, QStringLiteral("pending"));
    EXPECT_TRUE(batch.notes.contains(QStringLiteral("Recording or import started; batch organize stopped.")));
}

// Unlike a recording start, the user's stop cancels the analysis itself. The held run is never
// released here, so the batch can end only through that cancellation.
TEST_F(FolderInsightBatchTest, aStopDuringAnAnalysisCountsNothingAsSucceeded)
{
    session(QStringLiteral("团队确认下周三发布第一版。"), QStringLiteral("Work"), chosen(LongSessionPromptPurpose::meeting));
    session(QStringLiteral("预算评审推迟到月底。"), QStringLiteral("Work"), chosen(LongSessionPromptPurpose::meeting));
    analysis.hold = true;
    coordinator->startFolderInsightBatch(QStringLiteral("Work"), false);
    ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));
    settings->setAppLanguageRaw(QStringLiteral("zhTW"));
    coordinator->stopFolderInsightBatch();
    waitForBatchEnd();

    const Batch& batch = viewModel.insights().folderInsightBatch();
    EXPECT_EQ(analysis.cancelledRuns, 1);
    EXPECT_EQ(batch.outcome, QStringLiteral("cancelled"));
    EXPECT_EQ(batch.succeeded, 0);
    EXPECT_EQ(batch.entries[0].status, QStringLiteral("cancelled"));
    // The second record was never begun, so it stays pending rather than cancelled.
    EXPECT_EQ(batch.entries[1].status, QStringLiteral("pending"));
    // The whole list is compared: the cancelled record adds no note of its own.
    EXPECT_EQ(batch.notes, QStringList({ QStringLiteral("已請求停止，未完成的檔案未計為成功。") }))
        << "the stop note follows the language at the stop";
    EXPECT_TRUE(analysis.activations.isEmpty());
}

// An empty folder is a finished batch of zero records, not an error. A refused start, by contrast,
// must leave the earlier progress untouched.
TEST_F(FolderInsightBatchTest, aFolderWithoutRecordsFinishesAtOnceAndABusyCoordinatorRefusesToStart)
{
    session(QStringLiteral("没有记录的会话。"), std::nullopt, chosen(LongSessionPromptPurpose::meeting));
    coordinator->startFolderInsightBatch(QStringLiteral("Work"), false);
    waitForBatchEnd();
    EXPECT_EQ(viewModel.insights().folderInsightBatch().total, 0);
    EXPECT_EQ(viewModel.insights().folderInsightBatch().outcome, QStringLiteral("completed"));
    // Copied by value, since a reference would follow any later change and the comparison below
    // would prove nothing.
    const Batch last = viewModel.insights().folderInsightBatch();

    // Each row sets up one condition that alone must refuse the start. In the first, an empty
    // handle will do, because holding a task is what counts.
    const std::vector<std::pair<const char*, std::function<void()>>> busy {
        { "batchRuns", [&] { probe.setFolderInsightBatchTask(TaskHandle()); } },
        { "cloudJob", [&] { probe.addCloudFinalInsightJob(base() + QStringLiteral("/x"), std::nullopt); } },
        { "liveSession", [&] { test::drivePhase(viewModel, LongSessionPhase::recording); } },
        { "insightsRun", [&] { probe.insightsState().roundStarted(); } },
    };
    for (const auto& [name, arrange] : busy) {
        SCOPED_TRACE(name);
        // A new coordinator drops the task or cloud job of the row before. The phase and the
        // insight round are reset by hand, and before `arrange`, so that only this row's condition
        // holds.
        rebuildCoordinator();
        test::drivePhase(viewModel, LongSessionPhase::idle);
        probe.insightsState().roundEnded();
        arrange();
        coordinator->startFolderInsightBatch(QStringLiteral("Work"), false);
        EXPECT_EQ(viewModel.insights().folderInsightBatch(), last) << "the published progress stays";
    }
    probe.setFolderInsightBatchTask(std::nullopt);
}

// `finish` passes the outcome on to entries still running, except when the batch completed: then a
// running entry keeps its status. Pending entries stay pending either way.
TEST(FolderInsightBatchProgress, finishingGivesRunningEntriesTheOutcomeUnlessCompleted)
{
    for (const auto& [cancelled, outcome, entryStatus] :
        { std::tuple { false, "completed", "running" }, std::tuple { true, "cancelled", "cancelled" } }) {
        Batch batch = Batch::started(QString(), utc(2026, 1, 1), AppLanguage::zhTW);
        EXPECT_EQ(batch.folder, QStringLiteral("預設記錄夾"));
        // Takes whole paths and keeps the last component as the entry's directory name, so
        // "/a/two" becomes "two".
        batch.freezeEntries({ QStringLiteral("/a/one"), QStringLiteral("/a/two") }, QStringLiteral("build"));
        EXPECT_EQ(batch.total, 2);
        EXPECT_EQ(batch.entries[1].sessionDirectoryName, QStringLiteral("two"));
        batch.entries[0].status = QStringLiteral("running");
        batch.finish(cancelled, utc(2026, 1, 2));
        EXPECT_EQ(batch.outcome, QString::fromLatin1(outcome));
        EXPECT_EQ(batch.entries[0].status, QString::fromLatin1(entryStatus));
        EXPECT_EQ(batch.entries[1].status, QStringLiteral("pending"));
        EXPECT_FALSE(batch.running);
    }
    Batch interrupted = Batch::started(QStringLiteral("Work"), utc(2026, 1, 1), AppLanguage::en);
    interrupted.freezeEntries({ QStringLiteral("/a/one") }, QStringLiteral("build"));
    interrupted.entries[0].status = QStringLiteral("running");
    // An interruption is set as the outcome beforehand, since `finish` is told only whether the
    // batch was cancelled. With false it keeps the outcome already set instead of writing
    // completed, and the running entry takes it over.
    interrupted.outcome = QStringLiteral("interrupted");
    interrupted.finish(false, utc(2026, 1, 2));
    EXPECT_EQ(interrupted.outcome, QStringLiteral("interrupted"));
    EXPECT_EQ(interrupted.entries[0].status, QStringLiteral("interrupted"));
}

} // namespace
} // namespace velmora::test
