/*
 * Drives a coordinator through opening, editing, annotating and continuing sessions kept on disk,
 * then compares the view model with the files left behind. A test writes a session with the store
 * helpers, brings it on screen either by a direct bind through the probe or by a full open from a
 * history card, and then acts on it. The two ways differ in timing: the open runs as a task that
 * has to be waited for, while the bind is done when the call returns. Where overlap matters, the
 * store's writer is held, a second request is made, and the writer is let go. Settings,
 * environment and hooks belong to the fixture, so tests that loop over cases rebuild or reset what
 * an earlier case changed.
 */
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsessionflow/LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include "support/LogCapture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QThread>

#include <atomic>

#include <cerrno>
#include <sys/stat.h>

namespace velmora::test {

namespace {

using CaptureResult = LongSessionRoadCoordinator::CaptureStartResult;
using HistoryItem = LongSessionTranscriptStore::HistoryItem;
using Page = WorkbenchPage;

// Expected in Chinese although the fixture sets the app language to English, so this label is
// compared as a fixed text and not as a translated one.
const QString kStaleDraftLabel = QStringLiteral("原文已更新，整理稿尚未更新。");
// Expected from raw saves and from draft saves alike when the directory given is not that of the
// bound session. A raw save is also refused with it when editing is switched off or a recording is
// running.
const QString kNotYetSavable = QStringLiteral("This transcript cannot be saved until transcription is complete.");
const QString kSaveFailed = QStringLiteral("Could not save transcript");

} // namespace

// Past sessions in the real store under a private home, opened, edited and
// continued through the coordinator; the capture start is replaced and
// counted, and the store factory skips the engine check.
class StoredSessionTest : public CoordinatorTest {
protected:
    // The hooks are filled in before rebuildCoordinator(), because the coordinator is built with
    // them. A test that replaces a hook later has to call rebuildCoordinator() again for the
    // change to count.
    StoredSessionTest()
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        // The directory is asked for inside the lambda, so two sessions made by the same
        // coordinator do not land in one folder. A test that must know the path beforehand
        // replaces this hook with one that captures a fixed directory.
        hooks.liveTranscriptStoreFactory = [this] { return storeAt(newSessionDirectory()); };
        // A coroutine lambda keeps its captures in the closure and not in the coroutine frame.
        // This body touches captureStarts before any suspension, and the closure stays alive in
        // the hooks; an await added ahead of that line would make the test depend on the hook not
        // being replaced meanwhile.
        hooks.audioCaptureStart = [this](QUuid id) -> QCoro::Task<CaptureResult> {
            captureStarts.push_back(id);
            co_return CaptureResult {};
        };
        rebuildCoordinator();
        navigation.follow(viewModel);
    }

    WorkbenchNavigation navigation;

    // A finished live recording of one segment.
    Store finishedSession(const QString& text = QStringLiteral("Earlier words."))
    {
        // The checks here are EXPECT and not ASSERT because the ASSERT macros return without a
        // value, which a function returning a Store does not allow. A failed setup step is
        // therefore reported, but the test goes on with the store as it is.
        Store store = createdStore();
        EXPECT_TRUE(store.upsertSegments({ segment(0, text) }));
        // The 600 stored here is what an open later shows as elapsedSeconds(). The segment is
        // written first, so that the session already has its text when it is marked as ended.
        EXPECT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, 10), 600, 14, QStringLiteral("complete")));
        return store;
    }

    HistoryItem itemOf(const Store& store) const
    {
        if (auto item = Store::historyItem(store.directory(), true, false, environment))
            return *item;
        // A session the history does not list is passed as the caller knows it.
        HistoryItem plain;
        plain.directory = store.directory();
        // The manifest is loaded before the id is taken from it. The item holds the manifest as it
        // was at this moment, so after a later updateManifest() a test asks itemOf() again.
        plain.manifest = loaded(store);
        plain.id = plain.manifest.sessionID;
        return plain;
    }

    // Opens from a history card and waits until the open has ended.
    void openAndWait(const HistoryItem& item)
    {
        coordinator->openHistoricalSessionFromHistoryCard(item, true, true);
        // The handle is copied out before the wait, since the probe reports no task once the open
        // has ended. No task at all means that the open was refused or had nothing to read, and
        // the helper then returns at once. A failed ASSERT leaves this helper but not the test
        // that called it.
        if (const auto task = probe.historicalSessionOpenTask()) {
            ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
        }
    }

    // Binds the session as a finished open does.
    void bind(const Store& store) { probe.bindHistoricalSession(probe.prepareHistoricalSession(itemOf(store))); }

    // Returns at once when no learning was started, so this wait proves nothing about whether a
    // correction was learned. Tests that expect none check learnedCorrectionsTask() itself.
    void waitForLearning()
    {
        if (const auto task = probe.learnedCorrectionsTask()) {
            ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
        }
    }

    // Grows by one id for each start of the replaced capture, which makes its size the number of
    // recordings begun. It is not emptied by rebuildCoordinator(), so a test that counts per case
    // clears it first.
    std::vector<QUuid> captureStarts;
};

// ---- Opening ----

TEST_F(StoredSessionTest, aSupersededOrCancelledOpenDropsItsResult)
{
    const Store first = finishedSession(QStringLiteral("First."));
    const Store second = finishedSession(QStringLiteral("Second."));

    coordinator->openHistoricalSessionFromHistoryCard(itemOf(first), true, true);
    // The second open replaces the task the probe reports, so this copy is the one way left to
    // learn when the first open has ended.
    const auto firstTask = probe.historicalSessionOpenTask();
    ASSERT_TRUE(firstTask);
    EXPECT_TRUE(viewModel.isOpeningHistoricalSession());
    EXPECT_FALSE(historyList.showsHistoryList());
    openAndWait(itemOf(second));
    // The first open is waited for as well before anything is checked. If it were still running, a
    // late bind of "First." could come after the checks and go unnoticed.
    ASSERT_TRUE(waitUntil([&] { return firstTask->isFinished(); }));

    EXPECT_EQ(viewModel.activeSessionDirectory(), second.directory());
    ASSERT_TRUE(viewModel.history().selectedHistoryItem());
    EXPECT_EQ(viewModel.history().selectedHistoryItem()->directory, second.directory());
    EXPECT_EQ(viewModel.rawText(), QStringLiteral("Second."));
    EXPECT_FALSE(viewModel.isOpeningHistoricalSession());
    EXPECT_FALSE(probe.historicalSessionOpenID());
    EXPECT_FALSE(probe.historicalSessionOpenTask());

    // A cancelled open leaves the screen as it was.
    coordinator->openHistoricalSessionFromHistoryCard(itemOf(first), true, true);
    const auto cancelled = probe.historicalSessionOpenTask();
    ASSERT_TRUE(cancelled);
    coordinator->cancelHistoricalSessionOpen();
    ASSERT_TRUE(waitUntil([&] { return cancelled->isFinished(); }));
    EXPECT_EQ(viewModel.activeSessionDirectory(), second.directory());
    EXPECT_EQ(viewModel.rawText(), QStringLiteral("Second."));
    EXPECT_FALSE(viewModel.isOpeningHistoricalSession());
}

// The open reads the session on the store's writer, after the writes asked
// of it before: while the writer is held the main thread goes on, the open
// shows as under way and nothing is bound. Once read, the session is bound
// only if no other open, cancellation or binding came in meanwhile (a new
// note is refused while an open is under way; a live start cancels it).
TEST_F(StoredSessionTest, anOpenReadsTheSessionOnTheStoresWriterAndBindsItOnlyIfNothingCameInMeanwhile)
{
    struct Case {
        const char* name;
        std::function<void(const Store& other)> meanwhile;
        bool bindsTheOpened;
    };
    const Case cases[] = {
        { "nothing", [](const Store&) {}, true },
        { "another open",
            [this](const Store& other) {
                coordinator->openHistoricalSessionFromHistoryCard(itemOf(other), true, true);
            },
            false },
        { "a cancellation", [this](const Store&) { coordinator->cancelHistoricalSessionOpen(); }, false },
        { "another session bound",
            [this](const Store& other) {
                // The generation and the store are changed behind the back of the open, whose task
                // is neither cancelled nor replaced. The open can therefore notice the other
                // session only by comparing state again after its read.
                probe.renewSessionGeneration();
                probe.setTranscriptStore(other);
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store shown = finishedSession(QStringLiteral("Shown."));
        const Store opened = finishedSession(QStringLiteral("Opened."));
        const Store other = finishedSession(QStringLiteral("Other."));
        bind(shown);
        // Gives an optional so that having no store bound compares as different from a directory,
        // where dereferencing the store would not be possible.
        const auto boundDirectory = [this] {
            return probe.transcriptStore() ? std::optional<QString>(probe.transcriptStore()->directory())
                                           : std::nullopt;
        };

        // The hold begins after the three sessions are written and one is bound, so the open is
        // what waits behind it. Until release() the checks see the state between the request and
        // the read: a task that is not finished, and the old session still on screen.
        StoreWriterHold hold(probe.storeWriter());
        coordinator->openHistoricalSessionFromHistoryCard(itemOf(opened), true, true);
        const auto task = probe.historicalSessionOpenTask();
        ASSERT_TRUE(task);
        EXPECT_TRUE(hold.mainThreadTurnsWhileHeld());
        EXPECT_FALSE(task->isFinished());
        EXPECT_TRUE(viewModel.isOpeningHistoricalSession());
        EXPECT_EQ(viewModel.activeSessionDirectory(), shown.directory());
        EXPECT_EQ(boundDirectory(), shown.directory());
        EXPECT_EQ(viewModel.rawText(), QStringLiteral("Shown."));

        c.meanwhile(other);
        EXPECT_TRUE(hold.release());
        ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
        // In the case "another open" a second task replaced the first one. It has to end too, or
        // the checks below would race with its bind and the next case would start with an open
        // still under way.
        if (const auto later = probe.historicalSessionOpenTask()) {
            ASSERT_TRUE(waitUntil([&] { return later->isFinished(); }));
        }

        EXPECT_FALSE(viewModel.isOpeningHistoricalSession());
        EXPECT_FALSE(probe.historicalSessionOpenID());
        // Each of these checks compares two booleans. With bindsTheOpened false, the directory,
        // the bound store and the text must all be something other than the opened session's;
        // which session is shown instead is left open, as it differs between the cases.
        EXPECT_EQ(viewModel.activeSessionDirectory() == opened.directory(), c.bindsTheOpened);
        EXPECT_EQ(boundDirectory() == opened.directory(), c.bindsTheOpened);
        EXPECT_EQ(viewModel.rawText() == QStringLiteral("Opened."), c.bindsTheOpened);
    }
}

TEST_F(StoredSessionTest, anOpenGivesTheSessionANewGenerationAndBindsItsStore)
{
    const Store store = finishedSession();
    // The blanks and the line end around the text are deliberate: after the open the draft must
    // read "Draft text". The status given here is "completed", which the second half of the test
    // relies on when the label changes although that status does not.
    ASSERT_TRUE(store.updateStructure(QStringLiteral("  Draft text \n"), QStringLiteral("long_session_clean_transcript"),
        QStringLiteral("completed")));
    const QUuid generation = probe.sessionGeneration();

    openAndWait(itemOf(store));

    EXPECT_NE(probe.sessionGeneration(), generation);
    ASSERT_TRUE(probe.transcriptStore());
    EXPECT_EQ(probe.transcriptStore()->directory(), store.directory());
    EXPECT_TRUE(viewModel.sessionBound());
    EXPECT_EQ(navigation.page(), Page::workspace);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
    EXPECT_TRUE(viewModel.rawEditingAllowed());
    EXPECT_FALSE(viewModel.resumableSessionDirectory());
    EXPECT_EQ(viewModel.errorMessage(), std::nullopt);
    EXPECT_EQ(viewModel.fileImportStatus(), QString());
    EXPECT_EQ(viewModel.structuredText(), QStringLiteral("Draft text"));
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::completed);
    EXPECT_EQ(viewModel.structureStatusLabel(), QStringLiteral("completed"));
    EXPECT_DOUBLE_EQ(viewModel.elapsedSeconds(), 600);
    EXPECT_EQ(viewModel.sessionTitle(), loaded(store).resolvedDisplayTitle(AppLanguage::en, std::nullopt));

    // A draft older than its transcript is labelled so, whatever its status.
    ASSERT_TRUE(store.updateManifest([](Manifest& m) -> Result<Store::ManifestChange> {
        m.structureSourceStale = true;
        return Store::ManifestChange::write;
    }));
    openAndWait(itemOf(store));
    EXPECT_EQ(viewModel.structureStatusLabel(), kStaleDraftLabel);
}

// How an unfinished session is shown: its phase, progress and message by
// origin, source audio, stored status and language.
struct UnfinishedCase {
    const char* name;
    bool fromFile;
    bool sourceAudio;
    QString status;
    AppLanguage lang;
    bool blankText;
    LongSessionPhase phase;
    // The count depends on the stored status of the session as well as on its segments. The same
    // ten segments are expected to count as 3 when the session is "incomplete" and as 0 when it is
    // "failed".
    int completedCount;
    std::optional<QString> message;
    QString fileStatus;
};

class UnfinishedOpenTest : public StoredSessionTest, public ::testing::WithParamInterface<UnfinishedCase> { };

TEST_P(UnfinishedOpenTest, showsPhaseProgressAndMessage)
{
    const UnfinishedCase& c = GetParam();
    // The language is set before the open because the messages compared below are texts produced
    // by the open, in the language in force at that time.
    settings->setAppLanguageRaw(toString(c.lang));
    Store store = createdStore();
    // Ten segments: three done ("completed" twice, "empty" once), seven failed.
    QList<Segment> segments;
    // Index 0 and 1 are "completed", 2 is "empty" and 3 to 9 are "failed". The failed ones lose
    // their text below, so the transcript comes from the first three. With blankText those hold a
    // single space, which leaves nothing visible to edit.
    for (int i = 0; i < 10; ++i) {
        Segment s = segment(i, c.blankText ? QStringLiteral(" ") : QStringLiteral("word%1").arg(i),
            i < 2 ? QStringLiteral("completed") : i == 2 ? QStringLiteral("empty") : QStringLiteral("failed"));
        if (i >= 3)
            s.text.reset();
        // fromFile changes nothing in the stored session except these times, so it is from them
        // that the open has to recognize a file transcription. The segments follow one another in
        // steps of five seconds; index 2, for example, runs from 10 to 15.
        if (c.fromFile) {
            s.startSec = i * 5.0;
            s.endSec = i * 5.0 + 5;
        }
        segments.push_back(s);
    }
    ASSERT_TRUE(store.upsertSegments(segments));
    ASSERT_TRUE(store.updateManifest([&](Manifest& m) -> Result<Store::ManifestChange> {
        m.transcriptionStatus = c.status;
        return Store::ManifestChange::write;
    }));
    // Four bytes are no playable audio. That they are enough for hasSourceAudioFile() shows that
    // an open looks for the file under this name and does not need to decode it.
    if (c.sourceAudio)
        writeBytes(store.directory() + QStringLiteral("/source_audio.wav"), "RIFF");

    openAndWait(itemOf(store));

    EXPECT_EQ(viewModel.phase(), c.phase);
    EXPECT_EQ(viewModel.mode(), c.fromFile ? LongSessionMode::file : LongSessionMode::live);
    EXPECT_EQ(viewModel.completedSegmentCount(), c.completedCount);
    EXPECT_EQ(viewModel.errorMessage(), c.message);
    EXPECT_EQ(viewModel.fileImportStatus(), c.fileStatus);
    // Expected in every row, including the live one and the file without its audio. A directory
    // being set here therefore does not mean that source audio exists; hasSourceAudioFile()
    // answers that separately.
    EXPECT_EQ(viewModel.resumableSessionDirectory(), store.directory());
    EXPECT_EQ(viewModel.hasSourceAudioFile(), c.sourceAudio);
    EXPECT_EQ(viewModel.rawEditingAllowed(), !c.blankText);
}

// The percentage is the completed count over the ten segments, so 3 of 10 reads 30% and the failed
// row's 0 reads 0%. The live row has a count of 3 too, although its text is blank, because
// counting goes by the status of the segments; it carries no message and no file status.
INSTANTIATE_TEST_SUITE_P(Cases, UnfinishedOpenTest,
    ::testing::Values(
        UnfinishedCase { "fileWithAudioStoppedAtThreeOfTen", true, true, QStringLiteral("incomplete"), AppLanguage::en,
            false, LongSessionPhase::incomplete, 3,
            QStringLiteral("Incomplete file transcription restored; you can resume uncovered slices."),
            QStringLiteral("Incomplete · 30%") },
        UnfinishedCase { "fileWithAudioFailedCountsNothing", true, true, QStringLiteral("failed"), AppLanguage::en,
            false, LongSessionPhase::failed, 0,
            QStringLiteral("Incomplete file transcription restored; you can resume uncovered slices."),
            QStringLiteral("Incomplete · 0%") },
        UnfinishedCase { "fileWithoutAudioInSimplifiedChinese", true, false, QStringLiteral("incomplete"),
            AppLanguage::zhCN, false, LongSessionPhase::incomplete, 3,
            QStringLiteral("无法续传：缺少源音频（旧会话未保留文件）。已保留原文，不会标为完成。"),
            QStringLiteral("转写未完成 · 30%") },
        UnfinishedCase { "liveSaysNothingAndABlankTextIsNotEditable", false, false, QStringLiteral("incomplete"),
            AppLanguage::zhTW, true, LongSessionPhase::incomplete, 3, std::nullopt, QString() }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoredSessionTest, aManifestThatChangedBeforeTheBindIsReadAgain)
{
    const Store store = finishedSession();
    const auto retitle = [&](const QString& title, bool newAnalysisRun) {
        ASSERT_TRUE(store.updateManifest([&](Manifest& m) -> Result<Store::ManifestChange> {
            m.displayTitle = title;
            if (newAnalysisRun)
                m.activeAnalysisRunID = QUuid::createUuid();
            return Store::ManifestChange::write;
        }));
    };
    // Stored before the first prepare, so that the title the first bind shows can be told apart
    // from the one written between the prepare and the bind.
    retitle(QStringLiteral("Prepared"), false);

    // The same stamp: the prepared row is shown as it was read.
    auto prepared = probe.prepareHistoricalSession(itemOf(store));
    retitle(QStringLiteral("Unstamped change"), false);
    probe.bindHistoricalSession(prepared);
    EXPECT_EQ(viewModel.sessionTitle(), QStringLiteral("Prepared"));

    // A new analysis run changes the stamp: the row is read again.
    prepared = probe.prepareHistoricalSession(itemOf(store));
    retitle(QStringLiteral("After the analysis"), true);
    probe.bindHistoricalSession(prepared);
    EXPECT_EQ(viewModel.sessionTitle(), QStringLiteral("After the analysis"));
}

TEST_F(StoredSessionTest, anOpenIsRefusedWhileAContinuedRecordingWaitsToBeSaved)
{
    const Store shown = finishedSession();
    const Store other = finishedSession(QStringLiteral("Other."));
    bind(shown);
    const auto context = shown.beginContinuation(clock.wallNow());
    ASSERT_TRUE(context);
    probe.setContinuation(*context);
    // A continuation that has begun and a phase of failed together make a recording that still
    // waits to be saved. The assertion after it confirms this arrangement, so that the refusals
    // below have that cause and no other.
    test::drivePhase(viewModel, LongSessionPhase::failed);
    ASSERT_TRUE(coordinator->hasPendingContinuationSave());

    coordinator->openHistoricalSessionFromHistoryCard(itemOf(other), true, true);
    EXPECT_EQ(viewModel.errorMessage(), QStringLiteral("请先重试保存本次续录。"));
    EXPECT_FALSE(probe.historicalSessionOpenTask());
    EXPECT_FALSE(viewModel.isOpeningHistoricalSession());

    // Continuing another session is a second way to leave the one on screen, and it must be
    // refused as well. No capture may start, since the unsaved recording would lose its place to
    // the new one.
    QCoro::waitFor(coordinator->continueRecording(itemOf(other)));
    EXPECT_EQ(viewModel.activeSessionDirectory(), shown.directory());
    EXPECT_TRUE(captureStarts.empty());
}

TEST_F(StoredSessionTest, openingTheSessionOnScreenWhileItsFileRunsOnlyShowsIt)
{
    const Store store = finishedSession();
    test::owners(viewModel).binding().sessionShownBound(store.directory(), std::nullopt);
    // The text on screen differs on purpose from the stored "Earlier words.". If the open read the
    // session again instead of just showing it, the stored words would replace this text.
    test::owners(viewModel).transcript().textTaken(QStringLiteral("being transcribed"));
    historyList.setShown(true);
    // A run under way is what makes this open special: binding the session anew would give it
    // another generation and cut it off from the running transcription. The checks below therefore
    // want the same generation and the task still in place.
    probe.replaceFileTranscriptionRun(QUuid::createUuid());
    const QUuid generation = probe.sessionGeneration();

    coordinator->openHistoricalSessionFromHistoryCard(itemOf(store), true, true);

    EXPECT_FALSE(probe.historicalSessionOpenTask());
    EXPECT_EQ(navigation.page(), Page::workspace);
    EXPECT_FALSE(historyList.showsHistoryList());
    EXPECT_EQ(viewModel.rawText(), QStringLiteral("being transcribed"));
    EXPECT_EQ(probe.sessionGeneration(), generation);
    EXPECT_TRUE(probe.hasFileTranscriptionTask());
}

// ---- Edits ----

TEST_F(StoredSessionTest, aChangedRawEditEndsStaleWorkKeepsThePurposeAndTeachesTheCorrection)
{
    settings->setAutoCorrectionEnabled(true);
    const Store store = finishedSession(QStringLiteral("我们去西雅图开会"));
    bind(store);
    // One piece of running work of each kind is put in place before the edit: structuring,
    // insights and a cloud job kept under the session's directory. The digested count of 7 and the
    // noted run id serve the same end, since a reset can be seen only against values that were set
    // before.
    const auto structureBox = probe.armStructureCancelBox();
    probe.setStructureTask(TaskHandle());
    const TaskHandle insight;
    probe.setInsightTask(insight);
    const TaskHandle cloudJob;
    probe.addCloudFinalInsightJob(store.directory(), cloudJob);
    probe.insightDigestedCharCount() = 7;
    const QUuid runBefore = probe.insightRunID();
    probe.insightsState().purposeAssigned(LongSessionPromptPurpose::meeting);
    viewModel.structure().draftEditSaved(QStringLiteral("old draft"));

    EXPECT_TRUE(coordinator->saveRawEdits(QStringLiteral("我们去Seattle开会"), store.directory()));

    EXPECT_EQ(viewModel.rawText(), QStringLiteral("我们去Seattle开会"));
    EXPECT_EQ(readText(store.editedRawURL()), QStringLiteral("我们去Seattle开会"));
    EXPECT_EQ(viewModel.rawEditError(), std::nullopt);
    EXPECT_TRUE(structureBox->cancelled);
    EXPECT_FALSE(probe.hasStructureTask());
    EXPECT_TRUE(insight.isCancelled());
    EXPECT_FALSE(probe.hasInsightTask());
    EXPECT_TRUE(cloudJob.isCancelled());
    EXPECT_NE(probe.insightRunID(), runBefore);
    EXPECT_EQ(probe.insightDigestedCharCount(), 0);
    EXPECT_EQ(viewModel.structuredText(), QString());
    // The purpose was chosen by the user and is not derived from the transcript, so it outlives
    // the reset of the insights that the changed text causes.
    EXPECT_EQ(viewModel.insightPromptPurpose(), LongSessionPromptPurpose::meeting);
    EXPECT_TRUE(viewModel.insightPromptPurposeSelectedByUser());

    waitForLearning();
    const auto entries = learnedCorrections.allEntries();
    // The two texts share the start "我们去" and the end "开会", so the difference between them is the
    // single pair "西雅图" and "Seattle". That is why exactly one entry is expected and not one per
    // changed character.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].source, QStringLiteral("西雅图"));
    EXPECT_EQ(entries[0].replacement, QStringLiteral("Seattle"));
    EXPECT_EQ(entries[0].folderName, QStringLiteral("Work"));
}

TEST_F(StoredSessionTest, aSessionMovedToAnotherFolderLearnsAndRevisesWithTheFolderItIsFiledInNow)
{
    settings->setAutoCorrectionEnabled(true);
    LongSessionFolderProfile clients;
    clients.keywords = { { QUuid::createUuid(), QStringLiteral("Trovik"), true } };
    setLongSessionFolderProfile(*settings, settingsStore.folders, clients, QStringLiteral("Clients"));
    // The same correction is recorded three times at different minutes. The assertion below
    // confirms that this is enough to make it an eligible rule of "Clients"; with an empty list
    // the later comparison would say little about which folder's rules were used.
    for (int minute : { 1, 2, 3 })
        learnedCorrections.record(
            { { QStringLiteral("teh"), QStringLiteral("the"), QStringLiteral("a "), QStringLiteral(" b") } },
            QStringLiteral("Clients"), utc(2026, 1, 1, 0, minute));
    const QList<UserLearnedCorrectionReviser::Rule> clientRules
        = learnedCorrections.eligibleRules(QStringLiteral("Clients"));
    ASSERT_FALSE(clientRules.isEmpty());

    // Its manifest still names "Work"; the archive has it in "Clients" now.
    const Store store = finishedSession(QStringLiteral("我们去西雅图开会"));
    LongSessionCoordinator::Operations ops = operations();
    // The directory is captured by value and stands for the session that was moved. For any other
    // path the answer is the marker for an untracked folder, so the name "Clients" can reach the
    // coordinator through this session alone.
    ops.historyFolderName = [moved = store.directory()](const QString& directory) {
        return directory == moved ? QStringLiteral("Clients")
                                  : LongSessionRecordArchive::untrackedFolderMarker();
    };
    // The changed operations are handed over when a coordinator is made, so a new one is needed.
    // The probe was made from the old coordinator and is built again in place right after, because
    // it would otherwise keep pointing at the one just replaced.
    coordinator
        = LongSessionCoordinatorTestAccess::make(hooks, dependencies(viewModel, initialAsr, whisper, ops));
    ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };

    // A session not recorded yet is revised with the new folder's input.
    Manifest unrecorded = loaded(store);
    unrecorded.segments.clear();
    EXPECT_EQ(probe.transcriptRevisionInput(store, unrecorded),
        (LongSessionRoadCoordinator::TranscriptRevisionInput {
            { QStringLiteral("Trovik") }, clientRules, false }));

    bind(store);
    EXPECT_TRUE(coordinator->saveRawEdits(QStringLiteral("我们去Seattle开会"), store.directory()));
    waitForLearning();
    // The store of corrections also holds the "teh" entries recorded during setup, which already
    // belong to "Clients". Filtering by the source word keeps them from passing for the correction
    // taught by this edit.
    QStringList taughtFolders;
    for (const auto& entry : learnedCorrections.allEntries()) {
        if (entry.source == QStringLiteral("西雅图"))
            taughtFolders.append(entry.folderName);
    }
    EXPECT_EQ(taughtFolders, QStringList { QStringLiteral("Clients") });
}

TEST_F(StoredSessionTest, anUnchangedRawEditCancelsOnlyStructuringAndStillSaves)
{
    settings->setAutoCorrectionEnabled(true);
    const Store store = finishedSession(QStringLiteral("Same words."));
    bind(store);
    const auto structureBox = probe.armStructureCancelBox();
    const TaskHandle insight;
    probe.setInsightTask(insight);
    probe.insightDigestedCharCount() = 5;
    const QUuid runBefore = probe.insightRunID();

    EXPECT_TRUE(coordinator->saveRawEdits(QStringLiteral("Same words."), store.directory()));

    EXPECT_TRUE(structureBox->cancelled);
    EXPECT_FALSE(insight.isCancelled());
    EXPECT_TRUE(probe.hasInsightTask());
    EXPECT_EQ(probe.insightRunID(), runBefore);
    EXPECT_EQ(probe.insightDigestedCharCount(), 5);
    EXPECT_TRUE(loaded(store).rawEditedAt) << "the edit is stored all the same";
    // The setting is on, but equal texts give no pair to learn from, so no task is even started.
    EXPECT_FALSE(probe.learnedCorrectionsTask());
}

// An open that replaces the session on screen always stops its clean-up,
// and its insights only when the open asks for it.
TEST_F(StoredSessionTest, anOpenStopsTheCleanUpAndTheInsightsOnlyWhenAsked)
{
    const Store shown = finishedSession(QStringLiteral("Shown words."));
    const Store opened = finishedSession(QStringLiteral("Opened words."));
    for (const bool cancelRunningInsights : { false, true }) {
        SCOPED_TRACE(cancelRunningInsights);
        bind(shown);
        const auto structureBox = probe.armStructureCancelBox();
        const TaskHandle insight;
        probe.setInsightTask(insight);

        // This entry point has bound the session by the time it returns, so the checks follow
        // without waiting for a task, unlike an open from a history card.
        coordinator->openHistoricalSession(itemOf(opened), cancelRunningInsights, false);

        ASSERT_EQ(viewModel.activeSessionDirectory(), opened.directory());
        EXPECT_TRUE(structureBox->cancelled);
        EXPECT_EQ(insight.isCancelled(), cancelRunningInsights);
        // In the round with false the handle is still in place and not cancelled after the open.
        // It is removed here so that the next round begins with no insights left from this one.
        probe.setInsightTask(std::nullopt);
    }
}

// Changed raw edits that are saved but teach nothing.
TEST_F(StoredSessionTest, learningNeedsTheSettingAPreviousTextAndARecordedSession)
{
    struct Case {
        const char* name;
        bool autoCorrection;
        bool manualNote;
        bool blankPublishedText;
        bool promote;
    };
    // The first row has the setting off. The other rows have it on and change one further
    // condition each, so what stops the learning in a row is that condition: the session is a
    // manual note, the old text is a single space, or the new text is a promoted draft.
    const Case cases[] = {
        { "settingOff", false, false, false, false },
        { "manualNote", true, true, false, false },
        { "noPreviousText", true, false, true, false },
        { "promotedDraft", true, false, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rebuildCoordinator();
        settings->setAutoCorrectionEnabled(c.autoCorrection);
        const Store store
            = finishedSession(c.blankPublishedText ? QStringLiteral(" ") : QStringLiteral("我们去西雅图开会"));
        if (c.manualNote) {
            ASSERT_TRUE(store.updateManifest([](Manifest& m) -> Result<Store::ManifestChange> {
                m.isManualNote = true;
                return Store::ManifestChange::write;
            }));
        }
        bind(store);
        const QString edited = QStringLiteral("我们去Seattle开会");
        EXPECT_TRUE(c.promote
                ? QCoro::waitFor(coordinator->promoteStructuredToRawAsync(edited, store.directory()))
                : coordinator->saveRawEdits(edited, store.directory()));
        EXPECT_EQ(viewModel.rawText(), edited);
        EXPECT_FALSE(probe.learnedCorrectionsTask());
    }
    EXPECT_TRUE(learnedCorrections.allEntries().isEmpty());
}

TEST_F(StoredSessionTest, rawSavesAreRefusedOutsideTheBoundEditableSession)
{
    const Store store = finishedSession();
    const Store other = finishedSession();
    // Another path to the same folder. The first case expects a save through it to succeed, so the
    // directory given has to be compared by the folder it leads to and not as a string.
    const QString link = home.root() + QStringLiteral("/linked-session");
    ASSERT_TRUE(QFile::link(store.directory(), link));

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<QString> expectedDirectory;
        bool saved;
        std::optional<QString> error;
    };
    const std::vector<Case> cases {
        { "throughALink", [] {}, link, true, std::nullopt },
        { "noDirectory", [] {}, std::nullopt, false, kNotYetSavable },
        { "anotherSession", [] {}, other.directory(), false, kNotYetSavable },
        { "editingNotAllowed", [this] { test::owners(viewModel).transcript().editingAllowed(false); },
            store.directory(), false, kNotYetSavable },
        { "liveSession", [this] { test::drivePhase(viewModel, LongSessionPhase::recording); },
            store.directory(), false, kNotYetSavable },
        { "beingDeletedSaysNothing", [this] { test::owners(viewModel).binding().deletionBegan(); },
            store.directory(), false, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Binding again and ending the deletion come before arrange(), so that a recording phase,
        // refused editing or a deletion begun by the case before is not what refuses this one.
        bind(store);
        test::owners(viewModel).binding().deletionEnded();
        c.arrange();
        EXPECT_EQ(coordinator->saveRawEdits(QStringLiteral("New words %1").arg(c.name), c.expectedDirectory), c.saved);
        // A missing message is compared as strictly as a present one: in the last case the text
        // left by the refusal before it must not be on screen any more.
        EXPECT_EQ(viewModel.rawEditError(), c.error);
    }
    test::owners(viewModel).binding().deletionEnded();
    test::drivePhase(viewModel, LongSessionPhase::completed);

    // A blank draft is not promoted, and nothing is said.
    bind(store);
    EXPECT_FALSE(
        QCoro::waitFor(coordinator->promoteStructuredToRawAsync(QStringLiteral(" \n "), store.directory())));
    EXPECT_EQ(viewModel.rawEditError(), std::nullopt);
}

TEST_F(StoredSessionTest, aFailedSaveShowsOnlyItsTextAndFollowsDerivedOutputTheStoreHid)
{
    const Store store = finishedSession(QStringLiteral("Stored words."));
    bind(store);
    viewModel.structure().draftEditSaved(QStringLiteral("draft"));

    // A failed write before anything is installed: the screen keeps its texts.
    environment.faultHook = [](AtomicWriteStep step) { return step == AtomicWriteStep::beforeRename ? EIO : 0; };
    // The hook gives an error number for one step of the write and 0, meaning go on, for the
    // others. The write thus stops before the new file is renamed into place, and the stored
    // transcript is still the old one.
    EXPECT_FALSE(coordinator->saveRawEdits(QStringLiteral("New words."), store.directory()));
    // The environment is shared by everything the test writes, so the hook is removed at once; the
    // manifest update further down would fail with it.
    environment.faultHook = {};
    EXPECT_EQ(viewModel.rawEditError(), kSaveFailed);
    EXPECT_EQ(viewModel.rawText(), QStringLiteral("Stored words."));
    EXPECT_EQ(viewModel.structuredText(), QStringLiteral("draft"));
    EXPECT_FALSE(viewModel.insightSourceStale());

    // A draft already marked stale hides the derived output: the screen
    // follows the store and shows the transcript the folder presents.
    ASSERT_TRUE(store.updateManifest([](Manifest& m) -> Result<Store::ManifestChange> {
        m.structureSourceStale = true;
        LongSessionInsightState insights;
        insights.summary = QStringLiteral("Earlier summary");
        insights.updatedAt = utc(2026, 1, 2, 4);
        m.insights = insights;
        return Store::ManifestChange::write;
    }));
    // Confirms that the mark set above really hides the derived output. What follows differs from
    // the first failure in just this point: there the draft "draft" stayed on screen, here it has
    // to go.
    ASSERT_TRUE(store.sourceBoundDerivedOutputMustBeHidden());
    // A text found nowhere in the store, so that the last check can tell a screen that kept its
    // own text from one that took the stored transcript.
    test::owners(viewModel).transcript().textTaken(QStringLiteral("unsaved screen text"));
    environment.faultHook = [](AtomicWriteStep step) { return step == AtomicWriteStep::beforeRename ? EIO : 0; };
    EXPECT_FALSE(coordinator->saveRawEdits(QStringLiteral("Other words."), store.directory()));
    environment.faultHook = {};
    EXPECT_EQ(viewModel.rawEditError(), kSaveFailed);
    EXPECT_EQ(viewModel.structuredText(), QString());
    EXPECT_TRUE(viewModel.insightSourceStale());
    EXPECT_EQ(viewModel.insightSummary(), QStringLiteral("Earlier summary")) << "shown as stored, unchecked";
    EXPECT_EQ(viewModel.rawText(), QStringLiteral("Stored words."));
}

TEST_F(StoredSessionTest, draftSavesKeepAPartialStatusAndFallBackToTheCleanTranscriptMode)
{
    struct Case {
        const char* name;
        std::optional<QString> storedMode;
        std::optional<QString> storedStatus;
        QString text;
        QString mode;
        QString status;
    };
    // The status depends on the stored one and on the new text together: "partial" with the text
    // "Draft" stays "partial", while "partial" with an empty text becomes "completed". A stored
    // mode is kept in both cases, and the clean transcript mode is filled in only where none is
    // stored.
    const Case cases[] = {
        { "partialStaysPartial", QStringLiteral("meeting_minutes"), QStringLiteral("partial"), QStringLiteral("Draft"),
            QStringLiteral("meeting_minutes"), QStringLiteral("partial") },
        { "anEmptyDraftIsCompleted", QStringLiteral("meeting_minutes"), QStringLiteral("partial"), QString(),
            QStringLiteral("meeting_minutes"), QStringLiteral("completed") },
        { "noModeIsTheCleanTranscript", std::nullopt, std::nullopt, QStringLiteral("Draft"),
            QStringLiteral("long_session_clean_transcript"), QStringLiteral("completed") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = finishedSession();
        ASSERT_TRUE(store.updateManifest([&](Manifest& m) -> Result<Store::ManifestChange> {
            m.structureModeID = c.storedMode;
            m.structureStatus = c.storedStatus;
            return Store::ManifestChange::write;
        }));
        bind(store);
        EXPECT_TRUE(coordinator->saveStructuredEdits(c.text, store.directory()));
        EXPECT_EQ(viewModel.structuredText(), c.text);
        EXPECT_EQ(viewModel.structureError(), std::nullopt);
        const Manifest manifest = loaded(store);
        EXPECT_EQ(manifest.structureModeID, c.mode);
        EXPECT_EQ(manifest.structureStatus, c.status);
    }

    const Store store = finishedSession();
    bind(store);
    EXPECT_FALSE(coordinator->saveStructuredEdits(QStringLiteral("Draft"), newSessionDirectory()));
    EXPECT_EQ(viewModel.structureError(), kNotYetSavable);
    // The refusal before this left a message behind. While structuring runs the save is refused as
    // well, but the message must be gone afterwards, so the two refusals can be told apart on
    // screen.
    viewModel.structure().runStarted(false);
    EXPECT_FALSE(coordinator->saveStructuredEdits(QStringLiteral("Draft"), store.directory()));
    EXPECT_EQ(viewModel.structureError(), std::nullopt) << "a running structure refuses quietly";
}

// ---- Manual notes ----

TEST_F(StoredSessionTest, aNewNoteIsAPrivateFolderBoundAsAPersonalNote)
{
    // With the hook empty the coordinator makes the folder itself, and the checks of its place,
    // name and mode below are about that folder and not about one chosen by the fixture.
    hooks.liveTranscriptStoreFactory = {};
    rebuildCoordinator();
    // Another purpose is set beforehand, so that "personal" afterwards is known to come from the
    // new note and not from the state the test started in.
    probe.insightsState().purposeAssigned(LongSessionPromptPurpose::meeting);

    ASSERT_TRUE(QCoro::waitFor(coordinator->createManualNote(std::nullopt)));

    ASSERT_TRUE(viewModel.activeSessionDirectory());
    const QString directory = viewModel.activeSessionDirectory().value();
    EXPECT_EQ(QFileInfo(directory).path(), base());
    // A name equal to its own upper case form contains no lower case letters.
    EXPECT_EQ(QFileInfo(directory).fileName(), QFileInfo(directory).fileName().toUpper());
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(directory).constData(), &st), 0);
    // The mask keeps the nine permission bits and drops the file type. 0700 leaves read, write and
    // search to the owner and nothing to group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const Manifest manifest = loaded(storeAt(directory));
    EXPECT_EQ(manifest.recordFolderName, QString()) << "no folder given and none stored";
    EXPECT_EQ(manifest.displayTitle, QStringLiteral("New note"));

    EXPECT_TRUE(viewModel.sessionBound());
    EXPECT_TRUE(viewModel.isManualNote());
    EXPECT_EQ(viewModel.sessionTitle(), QStringLiteral("New note"));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
    EXPECT_EQ(viewModel.mode(), LongSessionMode::live);
    EXPECT_EQ(viewModel.sessionOrigin(), LongSessionSessionOrigin::live);
    EXPECT_TRUE(viewModel.rawEditingAllowed());
    EXPECT_EQ(viewModel.insightPromptPurpose(), LongSessionPromptPurpose::personal);
    EXPECT_TRUE(viewModel.insightPromptPurposeSelectedByUser());
    EXPECT_EQ(navigation.page(), Page::workspace);
    EXPECT_EQ(coordinator->effectiveInsightPromptPurpose(), LongSessionPromptPurpose::personal);
    EXPECT_TRUE(coordinator->canContinueRecording()) << "an empty note may be continued by recording";

    // A folder given, or the stored default, is filed with the note.
    ASSERT_TRUE(QCoro::waitFor(coordinator->createManualNote(QStringLiteral("Ideas"))));
    EXPECT_EQ(loaded(storeAt(viewModel.activeSessionDirectory().value())).recordFolderName, QStringLiteral("Ideas"));
    // The stored name has blanks at both ends and three between the words. The note is expected
    // under "Team notes", with the ends trimmed and the inner run reduced to one.
    LongSessionSettings(settings->defaults()).setRecordFolderNameStorage(QStringLiteral("  Team   notes "));
    ASSERT_TRUE(QCoro::waitFor(coordinator->createManualNote(std::nullopt)));
    EXPECT_EQ(loaded(storeAt(viewModel.activeSessionDirectory().value())).recordFolderName, QStringLiteral("Team notes"));
}

// A new note, and the discard, leave the next session nothing of how the
// one before was revised: no glossary, no live tail, no seam.
TEST_F(StoredSessionTest, aNewNoteOrTheDiscardKeepsNothingOfTheRevisionBefore)
{
    using Pipeline = LongSessionTranscriptRevisionPipeline;
    struct Case {
        const char* name;
        std::function<void()> bind;
    };
    const Case cases[] = {
        { "a new note",
            [this] { ASSERT_TRUE(QCoro::waitFor(coordinator->createManualNote(std::nullopt))); } },
        { "the discard", [this] { probe.clearWorkbenchSessionStateAfterDiscard(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid series = QUuid::createUuid();
        probe.setTranscriptRevision(Pipeline::GlossarySnapshot({ QStringLiteral("Velmora") }, {}, false), true);
        probe.advanceLiveRevisionSeam(
            probe.reviseLiveTranscript(QStringLiteral("we went home"), std::nullopt), true, 4, series);
        // The seam was moved on with segment 4 of this series, so a request for segment 5 finds a
        // segment before it. Asserting this first shows that the state existed, and that its
        // absence below is the work of the case.
        ASSERT_TRUE(probe.previousPublishedSegment(5, series, 1000));
        ASSERT_EQ(probe.preContextualLiveText(), QStringLiteral("we went home"));

        c.bind();

        EXPECT_FALSE(probe.transcriptRevisionEnabled());
        EXPECT_EQ(probe.transcriptRevisionGlossary(), Pipeline::GlossarySnapshot::empty());
        EXPECT_TRUE(probe.preContextualLiveText().isEmpty());
        EXPECT_FALSE(probe.previousPublishedSegment(5, series, 1000));
    }
}

TEST_F(StoredSessionTest, aNoteThatCannotBeWrittenLeavesNoFolderAndShowsOnlyTheFixedText)
{
    // The path is fixed in advance instead of being asked for inside the hook, because the test
    // has to look for the folder after a failed attempt that reports no directory.
    const QString directory = newSessionDirectory();
    hooks.liveTranscriptStoreFactory = [this, directory] { return storeAt(directory); };
    rebuildCoordinator();

    environment.faultHook = [](AtomicWriteStep step) { return step == AtomicWriteStep::beforeRename ? EIO : 0; };
    EXPECT_FALSE(QCoro::waitFor(coordinator->createManualNote(std::nullopt)));
    environment.faultHook = {};
    EXPECT_EQ(viewModel.errorMessage(), QStringLiteral("Could not create session record"));
    EXPECT_FALSE(QFileInfo::exists(directory)) << "the claimed folder is taken back";
    EXPECT_FALSE(viewModel.sessionBound());

    // A folder already at the path is never taken over.
    QDir().mkpath(directory);
    // Cleared so that the same text below is known to come from the second attempt. The fault hook
    // is off by then, which leaves the existing folder as the reason for the failure.
    test::owners(viewModel).binding().errorCleared();
    EXPECT_FALSE(QCoro::waitFor(coordinator->createManualNote(std::nullopt)));
    EXPECT_EQ(viewModel.errorMessage(), QStringLiteral("Could not create session record"));
    // Taking a folder back applies to one that the failed attempt made itself. This one was there
    // before, so it must survive the refusal.
    EXPECT_TRUE(QFileInfo::exists(directory));
}

// The note's folder and manifest are made on the store's writer: while it is
// busy the main thread turns and nothing is made, bound or shown. A live
// start, an open, a discard or another note that comes meanwhile owns the
// screen: the note made for the ask it outlived goes with its claim, so no
// empty note is left in the history.
TEST_F(StoredSessionTest, aNoteIsMadeOnTheStoresWriterAndBoundOnlyIfNothingElseWasBoundMeanwhile)
{
    struct Case {
        const char* name;
        // What comes while the note is made, with another finished session
        // at hand; none: nothing.
        std::function<QCoro::Task<>(const Store& another)> meanwhile;
        bool noteBound;
        // The other ask has taken the screen (a new generation, or the gate
        // shut) before the writer is let go; another note only queues.
        bool takesTheScreen = true;
        // What the screen shows afterwards when the note is not bound: a
        // folder the other ask made, the other session, or none.
        enum class Shown { aNewFolder, another, nothing } shown = Shown::aNewFolder;
    };
    const Case cases[] = {
        { "nothing", {}, true },
        { "a live start",
            [this](const Store&) {
                return coordinator->startLive(
                    LongSessionPromptPurpose::meeting, std::nullopt, LongSessionAudioSource::microphone);
            },
            false },
        { "an open",
            [this](const Store& another) -> QCoro::Task<> {
                // The session is passed by reference and this coroutine may still use it after its
                // first suspension. That holds because the session lives in the body of the loop
                // below, which waits for the task before it ends.
                coordinator->openHistoricalSessionFromHistoryCard(itemOf(another), true, true);
                if (const std::optional<TaskHandle> task = probe.historicalSessionOpenTask())
                    co_await task->finished();
            },
            false, true, Case::Shown::another },
        { "a discard",
            [this](const Store&) { return coordinator->discardCurrentSession(); }, false, true,
            Case::Shown::nothing },
        // The note asked first is bound; the one asked after it is not.
        { "another note",
            [this](const Store&) -> QCoro::Task<> {
                // The first note is still waiting for the writer when this one is asked for. The
                // first takes the screen once the writer is free, so this request has to end with
                // false and leave no folder behind.
                QCoro::Task<bool> creating = coordinator->createManualNote(std::nullopt);
                EXPECT_FALSE(co_await std::move(creating));
            },
            true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rebuildCoordinator();
        const Store shown = finishedSession();
        const Store another = finishedSession();
        openAndWait(itemOf(shown));
        ASSERT_EQ(viewModel.activeSessionDirectory(), shown.directory());
        // The listing is taken after both sessions exist, so that whatever the case adds can be
        // found later by removing these names.
        const QStringList before = entriesOf(base());
        QThread* const mainThread = QThread::currentThread();
        // Counts the write steps made on the main thread. It is atomic because the hook may also
        // be called from the writer's thread; the hook returns 0 throughout and so makes no write
        // fail. It is removed before the other request is made, whose own writes are not meant to
        // be counted.
        std::atomic<int> mainThreadSteps = 0;
        environment.faultHook = [&](AtomicWriteStep) {
            if (QThread::currentThread() == mainThread)
                ++mainThreadSteps;
            return 0;
        };

        std::optional<StoreWriterHold> hold(std::in_place, probe.storeWriter());
        // A QCoro task starts running when it is called, so the note is already asked for here,
        // although its result is awaited much later.
        QCoro::Task<bool> creating = coordinator->createManualNote(std::nullopt);
        EXPECT_TRUE(hold->mainThreadTurnsWhileHeld());
        EXPECT_EQ(entriesOf(base()), before) << "the folder waits for the store's writer";
        EXPECT_FALSE(viewModel.isManualNote());
        EXPECT_EQ(viewModel.activeSessionDirectory(), shown.directory());
        EXPECT_EQ(mainThreadSteps, 0);
        environment.faultHook = {};
        const QUuid generation = probe.sessionGeneration();
        std::optional<QCoro::Task<>> other;
        if (c.meanwhile)
            other.emplace(c.meanwhile(another));
        // The writer may be let go only once the other request has taken the screen, or the note
        // could be bound first and the case would test a different order. A second note changes
        // neither the generation nor the gate while it queues, so there is nothing to wait for in
        // that case.
        if (c.meanwhile && c.takesTheScreen) {
            EXPECT_TRUE(waitUntil([&] {
                return probe.sessionGeneration() != generation || !coordinator->canCreateManualNote();
            }));
        }
        EXPECT_TRUE(hold->release());
        hold.reset();
        // Awaited after the release, because the note cannot be made while the writer is held and
        // this wait would not end.
        EXPECT_EQ(QCoro::waitFor(std::move(creating)), c.noteBound);
        if (other)
            QCoro::waitFor(std::move(*other));
        // Removing the folder of a note that was not bound may still be queued on the writer. The
        // listing below counts folders, so it has to come after the jobs asked for so far.
        QCoro::waitFor(probe.storeWriter().jobsAskedSoFarDone());

        EXPECT_EQ(viewModel.isManualNote(), c.noteBound);
        QStringList made = entriesOf(base());
        for (const QString& old : before)
            made.removeAll(old);
        if (c.noteBound) {
            ASSERT_EQ(made.size(), 1) << made.join(u',').toStdString();
            EXPECT_EQ(viewModel.activeSessionDirectory(), base() + u'/' + made[0]);
            EXPECT_EQ(loaded(storeAt(base() + u'/' + made[0])).displayTitle, QStringLiteral("New note"));
            EXPECT_EQ(viewModel.errorMessage(), std::nullopt);
        } else if (c.shown == Case::Shown::aNewFolder) {
            ASSERT_EQ(made.size(), 1) << made.join(u',').toStdString();
            EXPECT_EQ(viewModel.activeSessionDirectory(), base() + u'/' + made[0]);
            EXPECT_FALSE(loaded(storeAt(base() + u'/' + made[0])).isManualNote.value_or(false));
        } else {
            EXPECT_TRUE(made.isEmpty()) << made.join(u',').toStdString();
            EXPECT_EQ(viewModel.activeSessionDirectory(),
                c.shown == Case::Shown::another ? std::optional(another.directory()) : std::nullopt);
        }
        // The case "a live start" leaves a recording running. It is stopped here so that the next
        // case does not begin with a live session on screen.
        if (viewModel.isLiveActive()) {
            QCoro::waitFor(coordinator->stopLive());
            ASSERT_TRUE(waitUntil([&] { return !viewModel.isLiveActive(); }));
        }
    }
}

TEST_F(StoredSessionTest, theEmptyNoteDiscardChecksEveryGateBeforeTheStoreIsAsked)
{
    struct Case {
        const char* name;
        std::function<void(LongSessionCoordinatorTestProbe&, const QString& directory)> arrange;
        bool useOtherDirectory;
        bool noDirectory;
        QString draft;
        bool discarded;
    };
    const std::vector<Case> cases {
        { "blankDraft", {}, false, false, QStringLiteral(" \n\t"), true },
        { "aLetterInTheDraft", {}, false, false, QStringLiteral(" x "), false },
        { "aLetterOnScreen",
            [this](auto&, const QString&) { test::owners(viewModel).transcript().textTaken(QStringLiteral("x")); },
            false, false, QString(), false },
        { "anotherDirectory", {}, true, false, QString(), false },
        { "noDirectory", {}, false, true, QString(), false },
        { "unwrittenSegments",
            [](auto& p, const QString&) {
                p.setPendingSegments({ segment(0, QStringLiteral("x")) }, std::nullopt);
            },
            false, false, QString(), false },
        { "structureRunning",
            [this](auto&, const QString&) { viewModel.structure().runStarted(false); }, false,
            false, QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rebuildCoordinator();
        viewModel.structure().transcriptEdited();
        ASSERT_TRUE(QCoro::waitFor(coordinator->createManualNote(std::nullopt)));
        const QString directory = viewModel.activeSessionDirectory().value();
        // The arrangement comes after the note has been made, since binding the note sets up the
        // screen anew. Rows without one hold an empty function, and calling that would throw.
        if (c.arrange)
            c.arrange(probe, directory);
        const std::optional<QString> expected
            = c.noDirectory ? std::nullopt : std::optional(c.useOtherDirectory ? newSessionDirectory() : directory);

        EXPECT_EQ(coordinator->discardEmptyManualNoteIfNeeded(expected, c.draft), c.discarded);
        EXPECT_EQ(QFileInfo::exists(directory), !c.discarded);
        EXPECT_EQ(viewModel.sessionBound(), !c.discarded);
        // Segments set by the case are removed again, so that they do not count as unwritten work
        // once the case is over.
        probe.setPendingSegments({}, std::nullopt);
    }
}

TEST_F(StoredSessionTest, throughTheRealGateAnEmptyNoteGoesAndOneLetterOnDiskKeepsIt)
{
    ASSERT_TRUE(QCoro::waitFor(coordinator->createManualNote(std::nullopt)));
    const QString empty = viewModel.activeSessionDirectory().value();
    const QUuid generation = probe.sessionGeneration();

    EXPECT_TRUE(coordinator->discardEmptyManualNoteIfNeeded(empty, QString()));
    EXPECT_FALSE(QFileInfo::exists(empty));
    EXPECT_NE(probe.sessionGeneration(), generation);
    EXPECT_FALSE(probe.transcriptStore());
    EXPECT_FALSE(viewModel.sessionBound());
    EXPECT_EQ(viewModel.activeSessionDirectory(), std::nullopt);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::idle);
    EXPECT_EQ(navigation.page(), Page::home);
    EXPECT_EQ(viewModel.sessionOrigin(), LongSessionSessionOrigin::unknown);
    EXPECT_EQ(viewModel.inputLevels(), QList<float>(120, 2.0f));

    // The screen shows nothing, but "raw.txt" holds one letter: the store
    // refuses and the note stays bound.
    ASSERT_TRUE(QCoro::waitFor(coordinator->createManualNote(std::nullopt)));
    const QString written = viewModel.activeSessionDirectory().value();
    // Written straight to the disk, past the coordinator, so the view model knows nothing of the
    // letter. A discard decided by the screen and the draft alone would delete it.
    writeBytes(written + QStringLiteral("/raw.txt"), "a");
    EXPECT_FALSE(coordinator->discardEmptyManualNoteIfNeeded(written, QString()));
    EXPECT_TRUE(QFileInfo::exists(written + QStringLiteral("/raw.txt")));
    EXPECT_TRUE(viewModel.sessionBound());
    EXPECT_EQ(viewModel.activeSessionDirectory(), written);
}

// ---- Continuing ----

TEST_F(StoredSessionTest, continuingAStoredSessionFromHistoryAppendsToIt)
{
    const Store store = finishedSession(QStringLiteral("Earlier words."));

    QCoro::waitFor(coordinator->continueRecording(itemOf(store)));

    ASSERT_EQ(captureStarts.size(), 1u);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);
    EXPECT_EQ(viewModel.activeSessionDirectory(), store.directory());
    EXPECT_EQ(probe.liveAudioSource(), LongSessionAudioSource::microphone);
    ASSERT_TRUE(probe.continuation());
    // The index comes from the continuation and not from a fixed number. Segments are stored by
    // index, so using 0 again would replace "Earlier words." instead of adding to it.
    const int next = probe.continuation()->nextSegmentIndex;
    // The replaced capture delivers no audio, so the test stores the segment that a recording
    // would have produced.
    ASSERT_TRUE(store.upsertSegments({ segment(next, QStringLiteral("Later words.")) }));

    QCoro::waitFor(coordinator->stopLive());

    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
    EXPECT_FALSE(probe.hasContinuation());
    const Manifest manifest = loaded(store);
    ASSERT_TRUE(manifest.recordingBatches);
    EXPECT_FALSE(manifest.recordingBatches->isEmpty());
    EXPECT_EQ(readText(Store::preferredRawURL(store.directory())), QStringLiteral("Earlier words.\n\nLater words."));
}

TEST_F(StoredSessionTest, theRecordedAudioSourceDecidesHowAContinuationRecords)
{
    struct Case {
        const char* name;
        std::optional<QString> raw;
        bool records;
        LongSessionAudioSource source;
    };
    // No stored source is read as the microphone, whereas a stored value that is not recognized is
    // refused instead of falling back to it. The source named in the last row is not compared,
    // because nothing is recorded there.
    const Case cases[] = {
        { "absent", std::nullopt, true, LongSessionAudioSource::microphone },
        { "microphoneAndSystem", QStringLiteral("microphoneAndSystem"), true,
            LongSessionAudioSource::microphoneAndSystem },
        { "unknown", QStringLiteral("tape"), false, LongSessionAudioSource::microphone },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        captureStarts.clear();
        rebuildCoordinator();
        const Store store = finishedSession();
        ASSERT_TRUE(store.updateManifest([&](Manifest& m) -> Result<Store::ManifestChange> {
            m.liveAudioSourceRaw = c.raw;
            return Store::ManifestChange::write;
        }));
        bind(store);
        // Whatever message an earlier step left is cleared, so that the text checked in the
        // refused case belongs to this attempt.
        test::owners(viewModel).binding().errorCleared();

        QCoro::waitFor(coordinator->continueRecording());

        EXPECT_EQ(captureStarts.size(), c.records ? 1u : 0u);
        if (c.records) {
            EXPECT_EQ(probe.liveAudioSource(), c.source);
            QCoro::waitFor(coordinator->stopLive());
        } else {
            EXPECT_EQ(viewModel.errorMessage(),
                QStringLiteral("This record's audio source is not recognized, so recording cannot continue. "
                               "Your existing content is preserved."));
            // The journal would appear as soon as a continuation had begun. Its absence shows that
            // the refusal comes before anything is written to the session.
            EXPECT_FALSE(QFileInfo::exists(store.continuationJournalURL())) << "the record is not changed";
        }
    }
}

TEST_F(StoredSessionTest, continuingNeedsAVisibleTranscriptOrANoteAndNoResumableFile)
{
    const Store blank = finishedSession(QStringLiteral(" "));
    bind(blank);
    EXPECT_FALSE(coordinator->canContinueRecording()) << "an empty recording";

    const Store file = finishedSession();
    bind(file);
    // The starting point has to be true, or the refusal below could have a cause other than the
    // resumable file.
    ASSERT_TRUE(coordinator->canContinueRecording());
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
    test::owners(viewModel).binding().resumableSessionFound(file.directory());
    EXPECT_FALSE(coordinator->canContinueRecording()) << "a file session that can still be resumed";
    test::owners(viewModel).binding().resumableSessionFound(std::nullopt);
    // The mode is still that of a file here; just the resumable directory has been taken away. A
    // file session may thus be continued by recording once there is nothing left to resume.
    EXPECT_TRUE(coordinator->canContinueRecording());
}

} // namespace velmora::test
