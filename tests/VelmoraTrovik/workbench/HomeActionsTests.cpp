// The home page's actions over the real coordinator, its archive on a
// temporary records root and the scripted microphone.

#include "VelmoraTrovik/longsessionflow/LongSessionLiveCaptureFixture.h"

#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/WaitUntil.h"
#include "support/WorkerPoolBlockade.h"

namespace velmora::test {
namespace {

// Builds the home actions over the fixture's real coordinator and view model, while the folder
// names, the outcome of a save and the engine's readiness are plain members that a test sets. The
// callbacks capture `this` and read those members when called, so a change counts from the next
// call on. A test that changes `folders` and needs the new names at once calls
// refreshRecordFolderNames().
class HomeActionsTest : public LiveCaptureTest {
protected:
    HomeActionsTest()
    {
        navigation.follow(viewModel);
        LongSessionHomeActions::Dependencies d;
        d.settings = settings.get();
        d.state = &state;
        d.screen = &viewModel.screen();
        d.navigation = &navigation;
        d.commands = coordinator.get();
        // Stands in for leaving the open session. A refused save is a continuation that is never
        // called, so an action has to do its page change inside `then`. The counter goes up on
        // refusals too: it counts requests, not successes.
        d.leaveCurrentSession = [this](std::function<void()> then) {
            ++saves;
            if (saveSucceeds)
                then();
        };
        // An empty list is passed as a present, empty value and not as nullopt.
        d.configuredFolderNames = [this] { return std::optional<QStringList>(folders); };
        d.isSessionEngineReady = [this] { return engineReady; };
        d.coachmarks = tour;
        actions = std::make_unique<LongSessionHomeActions>(std::move(d));
    }

    // Each call makes a new view over the same defaults, so what the actions store is read back
    // here without a reload.
    LongSessionSettings longSession() const { return LongSessionSettings(settings->defaults()); }
    void settle() { QCoreApplication::processEvents(); }

    WorkbenchNavigation navigation;
    LongSessionWorkbenchState state;
    // This initialiser runs before the constructor body, so the tour exists when it is handed to
    // the actions. It needs `settings`, which the base class must have made by then.
    std::shared_ptr<LongSessionCoachmarks> tour
        = std::make_shared<LongSessionCoachmarks>(*settings, LongSessionCoachmarks::Services {});
    // Declared after the navigation and the state because it holds plain pointers to both: members
    // are destroyed in reverse order, so the actions go first.
    std::unique_ptr<LongSessionHomeActions> actions;
    QStringList folders;
    int saves = 0;
    bool saveSucceeds = true;
    bool engineReady = true;
};

TEST_F(HomeActionsTest, TheCardsGoBackToARunningSessionAndTheImportWaitsForIt)
{
    // A paused live session: the record card returns to it and saves nothing.
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
    test::drivePhase(viewModel, LongSessionPhase::paused);
    // Starting on the home page with the history showing makes both effects visible: the page has
    // to change and the history has to close.
    navigation.setPage(WorkbenchPage::home);
    navigation.setShowingHistory(true);
    actions->showRecordingConfirmation();
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    EXPECT_FALSE(navigation.showingHistory());
    EXPECT_EQ(saves, 0);

    // A file draining: the dashboard's import card does nothing, a folder
    // page's goes to the live document.
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
    test::drivePhase(viewModel, LongSessionPhase::draining);
    navigation.setPage(WorkbenchPage::home);
    actions->openUploadWorkspace();
    EXPECT_EQ(navigation.page(), WorkbenchPage::home);
    EXPECT_EQ(viewModel.mode(), LongSessionMode::file);
    actions->openUploadFromFolder(QStringLiteral("Team"));
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    EXPECT_EQ(viewModel.mode(), LongSessionMode::live);
    // Still zero after three presses, so none of them asked to leave the running session.
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(longSession().recordFolderNameStorage(), QString()) << "nothing is remembered";

    // Idle again: a refused save keeps the page.
    test::drivePhase(viewModel, LongSessionPhase::idle);
    navigation.setPage(WorkbenchPage::home);
    // The continuation is now withheld, so both actions below may ask to leave, but neither may
    // turn the page.
    saveSucceeds = false;
    actions->showRecordingConfirmation();
    actions->openUploadWorkspace();
    EXPECT_EQ(navigation.page(), WorkbenchPage::home);
    saveSucceeds = true;
    // The name is trimmed before it is stored: two spaces on each side go in and plain "Team"
    // comes out.
    actions->openUploadFromFolder(QStringLiteral("  Team  "));
    EXPECT_EQ(navigation.page(), WorkbenchPage::importFile);
    EXPECT_EQ(viewModel.mode(), LongSessionMode::file);
    EXPECT_EQ(longSession().recordFolderNameStorage(), QStringLiteral("Team"));
    actions->closePreparation();
    EXPECT_EQ(navigation.page(), WorkbenchPage::home);
}

TEST_F(HomeActionsTest, TheDialogOpensOnTheFolderDefaultOrTheLastViewpointType)
{
    folders = { QStringLiteral("Lectures"), QStringLiteral("Team") };
    // Only Lectures gets a default type of its own; Team is left without one, so the stored last
    // type can decide there.
    LongSessionFolderProfile lectures = longSessionFolderProfile(*settings, QStringLiteral("Lectures"));
    lectures.defaultPromptPurpose = LongSessionPromptPurpose::personal;
    ASSERT_TRUE(
        setLongSessionFolderProfile(*settings, settingsStore.folders, lectures, QStringLiteral("Lectures")));
    actions->refreshRecordFolderNames();
    struct Case {
        QString folder;
        QString lastStored;
        LongSessionPromptPurpose expected;
    };
    // Lectures' own default beats the stored "meeting". Team has none, so the stored word is used.
    // The match is exact: "Personal" with a capital and the unknown "brainstorm" both fall back to
    // meeting.
    const Case cases[] = {
        { QStringLiteral("Lectures"), QStringLiteral("meeting"), LongSessionPromptPurpose::personal },
        { QStringLiteral("Team"), QStringLiteral("personal"), LongSessionPromptPurpose::personal },
        { QStringLiteral("Team"), QStringLiteral("meeting"), LongSessionPromptPurpose::meeting },
        { QStringLiteral("Team"), QStringLiteral("Personal"), LongSessionPromptPurpose::meeting },
        { QString(), QStringLiteral("brainstorm"), LongSessionPromptPurpose::meeting },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.folder + QStringLiteral("/") + c.lastStored).toStdString());
        longSession().setRecordFolderNameStorage(c.folder);
        longSession().setLastPromptPurposeStorage(c.lastStored);
        // The mixed source is set before each opening so that the check below proves a reset to
        // the microphone and not just an untouched default.
        state.update([](LongSessionWorkbenchState::Fields& f) {
            f.recordingAudioSource = LongSessionAudioSource::microphoneAndSystem;
        });
        navigation.setPage(WorkbenchPage::home);
        actions->showRecordingConfirmation();
        EXPECT_EQ(navigation.page(), WorkbenchPage::recordingConfirmation);
        EXPECT_EQ(state.fields().recordingConfirmationPurpose, c.expected);
        EXPECT_EQ(state.fields().recordingAudioSource, LongSessionAudioSource::microphone);
        EXPECT_EQ(state.fields().recordFolderNames, folders);
    }

    // Changing the type and closing without a start still remembers it.
    actions->setRecordingPurpose(LongSessionPromptPurpose::personal);
    // The last case left "brainstorm" stored and opened the dialog on meeting, so the "personal"
    // read below can only come from the change of type just made.
    actions->closePreparation();
    EXPECT_EQ(longSession().lastPromptPurposeStorage(), QStringLiteral("personal"));
}

TEST_F(HomeActionsTest, TheRecordFolderResolvesFromTheStoredName)
{
    folders = { QStringLiteral("Team notes"), QStringLiteral("Ideas") };
    actions->refreshRecordFolderNames();
    struct Case {
        QString stored;
        bool showsDefault;
        QString expected;
    };
    // Runs of spaces collapse and the ends are trimmed, so the first name matches "Team notes". A
    // name with no folder behind it gives the empty string, which stands for the default folder,
    // as long as that folder is shown. When it is hidden the result is Ideas, although Team notes
    // comes first in `folders`.
    const Case cases[] = {
        { QStringLiteral("  Team   notes "), true, QStringLiteral("Team notes") },
        { QStringLiteral("Ideas"), true, QStringLiteral("Ideas") },
        { QString(61, u'a'), true, QString() },
        { QStringLiteral("Gone"), true, QString() },
        // With the default folder hidden, the first in the saved order.
        { QStringLiteral("Gone"), false, QStringLiteral("Ideas") },
        { QStringLiteral("a/b"), false, QStringLiteral("Ideas") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        longSession().setRecordFolderNameStorage(c.stored);
        longSession().setShowsDefaultRecordFolder(c.showsDefault);
        EXPECT_EQ(actions->resolvedRecordFolderSelection(), c.expected);
    }
    // With the default folder hidden, the starter folder is preferred over
    // the first one, as everywhere else a default folder is picked.
    folders = { QStringLiteral("Personal"), QStringLiteral("Work") };
    actions->refreshRecordFolderNames();
    longSession().setShowsDefaultRecordFolder(false);
    // An unset name and the name of a folder that is not there are treated alike, and neither ends
    // at Personal, the first in the list.
    for (const QString& stored : { QString(), QStringLiteral("Gone") }) {
        longSession().setRecordFolderNameStorage(stored);
        EXPECT_EQ(actions->resolvedRecordFolderSelection(), QStringLiteral("Work")) << stored.toStdString();
    }
    // Brings back a list that contains Ideas, which the choice below needs.
    folders = { QStringLiteral("Team notes"), QStringLiteral("Ideas") };
    actions->refreshRecordFolderNames();

    // Choosing stores the normalised name; one normalisation refuses is
    // stored as the default folder.
    actions->chooseRecordFolder(QStringLiteral(" Ideas "));
    EXPECT_EQ(longSession().recordFolderNameStorage(), QStringLiteral("Ideas"));
    // Pressing a card stores the folder and opens the dialog in one go. The refused name replaces
    // the Ideas stored just before with the empty string, and the dialog opens all the same.
    actions->pressRecordCard(QStringLiteral("a/b"));
    EXPECT_EQ(longSession().recordFolderNameStorage(), QString());
    EXPECT_EQ(navigation.page(), WorkbenchPage::recordingConfirmation);

    // Without named folders the reloaded list turns the default folder on.
    folders.clear();
    // A hidden default folder and no named ones would leave nothing to select, which is why the
    // refresh has to turn the setting back on.
    longSession().setShowsDefaultRecordFolder(false);
    actions->refreshRecordFolderNames();
    EXPECT_TRUE(longSession().showsDefaultRecordFolder());
    EXPECT_EQ(actions->resolvedRecordFolderSelection(), QString());
}

TEST_F(HomeActionsTest, ANoteInAFolderOpensSimpleAndTheNextDialogStartsThere)
{
    folders = { QStringLiteral("Ideas") };
    // Stored first so that the change to "minimal" below can be seen.
    longSession().setDisplayModeStorage(QStringLiteral("standard"));
    // A coachmark is put up on the home page so that creating the note has one to take down.
    tour->presentCoachmarkFlow(CoachmarkFlow::homeActions, true, LongSessionCoachmark::longRecording);
    navigation.setPage(WorkbenchPage::home);
    actions->createManualNote(QStringLiteral("Ideas"));
    // The note is made by a task, so the page, the settings and the fields are read only after it
    // has finished. The pointer is tested first because there may be no task yet.
    ASSERT_TRUE(waitUntil([&] { return actions->noteTask() && actions->noteTask()->isFinished(); }));
    ASSERT_TRUE(viewModel.activeSessionDirectory());
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    EXPECT_EQ(longSession().displayModeStorage(), QStringLiteral("minimal"));
    EXPECT_EQ(longSession().recordFolderNameStorage(), QStringLiteral("Ideas"));
    EXPECT_EQ(tour->activeCoachmark(), std::nullopt);
    EXPECT_EQ(state.fields().manualNoteFocusDirectory, viewModel.activeSessionDirectory());
    EXPECT_EQ(state.fields().rawEditDirectory, viewModel.activeSessionDirectory());
    EXPECT_EQ(saves, 1);

    // The note's session is let go and the phase set to idle; with a session still running the
    // record card would return to it instead of opening the dialog.
    test::owners(viewModel).binding().sessionLetGo();
    test::drivePhase(viewModel, LongSessionPhase::idle);
    actions->showRecordingConfirmation();
    EXPECT_EQ(navigation.page(), WorkbenchPage::recordingConfirmation);
    EXPECT_EQ(actions->resolvedRecordFolderSelection(), QStringLiteral("Ideas"));

    // A note the coordinator cannot make shows its message.
    navigation.setPage(WorkbenchPage::home);
    // Atomic writes now fail with EIO just before the rename, the step that would put the finished
    // file in place, so the session record cannot be created.
    environment.faultHook
        = [](AtomicWriteStep step) { return step == AtomicWriteStep::beforeRename ? EIO : 0; };
    actions->createManualNote(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return state.fields().recordArchiveError.has_value(); }));
    // Removed at once so that later writes in this test and its teardown succeed again.
    environment.faultHook = {};
    // The wait above only records a failure and goes on, so this stops the test before an empty
    // optional is dereferenced.
    ASSERT_TRUE(state.fields().recordArchiveError);
    EXPECT_EQ(state.fields().recordArchiveError->text(AppLanguage::en),
        QStringLiteral("Could not create session record"));
    EXPECT_EQ(navigation.page(), WorkbenchPage::home);
}

TEST_F(HomeActionsTest, AMissingModelShowsTheSameCoachmarkAndStartsNothing)
{
    engineReady = false;
    actions->showRecordingConfirmation();
    actions->setRecordingPurpose(LongSessionPromptPurpose::meeting);
    // Overwrites whatever the choice of type has stored by now, so the "meeting" read at the end
    // must have been written by the press on start.
    longSession().setLastPromptPurposeStorage(QStringLiteral("personal"));
    // The second press must find the same coachmark again: it may neither dismiss it nor get past
    // it to a start.
    for (int press = 0; press < 2; ++press) {
        actions->beginConfirmedRecording();
        settle();
        EXPECT_EQ(tour->activeCoachmark(), LongSessionCoachmark::speechModelDownload);
        EXPECT_EQ(tour->lastCoachmarkPresentationSignature(), QStringLiteral("model-setup"));
        EXPECT_EQ(navigation.page(), WorkbenchPage::recordingConfirmation);
    }
    EXPECT_EQ(microphone.startCount(), 0);
    // The viewpoint type is remembered even though nothing started.
    EXPECT_EQ(longSession().lastPromptPurposeStorage(), QStringLiteral("meeting"));
}

TEST_F(HomeActionsTest, AStartCompletesThePreparationTourFirstAndRecordsTheMicrophoneAlone)
{
    using namespace std::chrono_literals;
    actions->showRecordingConfirmation();
    tour->presentCoachmarkFlow(CoachmarkFlow::recordPreparation, true, LongSessionCoachmark::recordStart);
    // No monitor of the default output: the mixed choice is dropped (the
    // coordinator would refuse it).
    systemAudioAvailable = false;
    // The mixed source is chosen once before the actions learn that system audio is gone and once
    // after. The first covers dropping a choice already made, the second refusing a new one.
    actions->setRecordingAudioSource(LongSessionAudioSource::microphoneAndSystem);
    actions->setSystemAudioAvailable(false);
    actions->setRecordingAudioSource(LongSessionAudioSource::microphoneAndSystem);
    actions->beginConfirmedRecording();
    // The flow is done and the live document shows before the start runs.
    EXPECT_TRUE(LongSessionCoachmarks::completedFlowIdentifiers(tour->completedCoachmarkFlows())
                    .contains(QStringLiteral("recordPreparation")));
    // No events have been processed since the press, so this sees the state the press itself left
    // behind; an event loop turn before this line could let the start run.
    EXPECT_EQ(microphone.startCount(), 0);
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    EXPECT_EQ(viewModel.mode(), LongSessionMode::live);
    EXPECT_TRUE(tour->isStartingRecordingForCoachmarks());
    EXPECT_TRUE(tour->didStartRecordingForCoachmarks());
    ASSERT_TRUE(waitUntil([&] { return microphone.isRunning(); }));
    microphone.speak(10);
    // The clock is moved on by 20 ms at each poll, so the time the phase change may depend on
    // passes while the test waits.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(20ms);
        return viewModel.phase() == LongSessionPhase::recording;
    }));
    EXPECT_EQ(microphone.startCount(), 1);
    EXPECT_EQ(viewModel.errorMessage(), std::nullopt) << "the microphone alone was asked for";
    ASSERT_TRUE(actions->startTask());
    ASSERT_TRUE(waitUntil([&] { return actions->startTask()->isFinished(); }));
    // Recording is stopped and waited for here so that the fixture is not torn down with a live
    // session.
    QCoro::waitFor(coordinator->stopLive());
}

TEST_F(HomeActionsTest, ARenamedFolderIsFollowedByTheSelectionTheSettingAndTheEditingBaseline)
{
    // Selects Team in the history, so the rename has a selection to carry along.
    test::owners(viewModel).history().folderReloadAsked(QStringLiteral("Team"));
    // The spaces show that the stored name is compared in its normalised form: " Team " still
    // counts as Team and becomes Crew.
    longSession().setRecordFolderNameStorage(QStringLiteral(" Team "));
    // A marker that cannot come from the file written below, whose hash is "c0ffee", so the two
    // outcomes are easy to tell apart.
    const LongSessionRecordArchive::EditingBaseline kept { QStringLiteral("kept"), std::nullopt,
        std::nullopt };
    QTemporaryDir session;
    LongSessionRecordArchive::ArchiveState archived;
    archived.filePath = session.filePath(QStringLiteral("Team/record.md"));
    archived.contentSHA256 = QStringLiteral("c0ffee");
    QFile stateFile(session.filePath(QStringLiteral("record-archive.json")));
    ASSERT_TRUE(stateFile.open(QIODevice::WriteOnly));
    stateFile.write(*archived.encode());
    stateFile.close();
    state.update([&](LongSessionWorkbenchState::Fields& f) {
        f.rawEditDirectory = session.path();
        f.rawEditArchiveBaseline = kept;
        f.editorOwnsWorkingDraft = true;
    });

    // The editor owns its draft: its baseline stays as it was.
    actions->folderRenamed(QStringLiteral("Team"), QStringLiteral("Crew"));
    EXPECT_EQ(viewModel.history().historyBrowsing().selectedHistoryFolder, QStringLiteral("Crew"));
    EXPECT_EQ(longSession().recordFolderNameStorage(), QStringLiteral("Crew"));
    EXPECT_EQ(state.fields().rawEditArchiveBaseline, kept);

    // Otherwise the baseline is read again; an unreadable state clears it.
    const auto renamed = [&] {
        // An unrelated folder is renamed on purpose: the baseline is read again whichever folder
        // it was, while the selection and the setting must stay on Crew.
        actions->folderRenamed(QStringLiteral("Other"), QStringLiteral("Else"));
        return waitUntil([&] { return actions->baselineTask() && actions->baselineTask()->isFinished(); });
    };
    // With the draft no longer owned by the editor, the baseline may be replaced by what the file
    // holds.
    state.update([](LongSessionWorkbenchState::Fields& f) { f.editorOwnsWorkingDraft = false; });
    ASSERT_TRUE(renamed());
    ASSERT_TRUE(state.fields().rawEditArchiveBaseline);
    EXPECT_EQ(state.fields().rawEditArchiveBaseline->contentHash, QStringLiteral("c0ffee"));
    EXPECT_EQ(viewModel.history().historyBrowsing().selectedHistoryFolder, QStringLiteral("Crew"))
        << "another folder";
    EXPECT_EQ(longSession().recordFolderNameStorage(), QStringLiteral("Crew"));
    ASSERT_TRUE(stateFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stateFile.write("{ not json");
    stateFile.close();
    ASSERT_TRUE(renamed());
    // A failed read does not keep the earlier "c0ffee" but leaves no baseline at all.
    EXPECT_EQ(state.fields().rawEditArchiveBaseline, std::nullopt);
}

TEST_F(HomeActionsTest, ARenamedFoldersBaselineIsReadOffTheMainThreadAndOnlyForTheRecordStillOpen)
{
    QTemporaryDir session;
    LongSessionRecordArchive::ArchiveState archived;
    archived.filePath = session.filePath(QStringLiteral("Team/record.md"));
    archived.contentSHA256 = QStringLiteral("c0ffee");
    QFile stateFile(session.filePath(QStringLiteral("record-archive.json")));
    ASSERT_TRUE(stateFile.open(QIODevice::WriteOnly));
    stateFile.write(*archived.encode());
    stateFile.close();
    const LongSessionRecordArchive::EditingBaseline kept { QStringLiteral("kept"), std::nullopt,
        std::nullopt };
    // Puts the state back to an open record with the marker baseline and a free draft, so no row
    // of the table depends on the one before.
    const auto open = [&](const QString& directory) {
        state.update([&](LongSessionWorkbenchState::Fields& f) {
            f.rawEditDirectory = directory;
            f.rawEditArchiveBaseline = kept;
            f.editorOwnsWorkingDraft = false;
        });
    };
    const auto finished = [&] {
        return waitUntil([&] { return actions->baselineTask() && actions->baselineTask()->isFinished(); });
    };

    struct Row {
        const char* name;
        // What happens while the read waits for a worker.
        std::function<void()> meanwhile;
        bool taken;
    };
    QTemporaryDir other;
    // The two refused rows each change one thing the result depends on: which record is open, or
    // who owns the draft.
    const Row rows[] = {
        { "nothing", [] {}, true },
        { "another record opened", [&] { open(other.path()); }, false },
        { "the editor took its draft",
            [&] {
                state.update([](LongSessionWorkbenchState::Fields& f) { f.editorOwnsWorkingDraft = true; });
            },
            false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        open(session.path());
        // Taken before the rename, so the read is asked for but cannot start, and `meanwhile`
        // surely runs between the request and its result.
        WorkerPoolBlockade held;
        // With every worker held the main thread still answers at once.
        actions->folderRenamed(QStringLiteral("Team"), QStringLiteral("Crew"));
        EXPECT_EQ(state.fields().rawEditArchiveBaseline, kept);
        row.meanwhile();
        // Has to come before the wait: with the workers still held the read would never finish.
        held.release();
        ASSERT_TRUE(finished());
        if (row.taken) {
            ASSERT_TRUE(state.fields().rawEditArchiveBaseline);
            EXPECT_EQ(state.fields().rawEditArchiveBaseline->contentHash, QStringLiteral("c0ffee"));
        } else {
            // A result that no longer applies is dropped without touching the field, so the marker
            // stays and is not cleared.
            EXPECT_EQ(state.fields().rawEditArchiveBaseline, kept);
        }
    }
}

} // namespace
} // namespace velmora::test
