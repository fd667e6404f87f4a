// The folder insight batch's button and panel: what they show for the
// batch's progress, when the button may start one, and what Stop and Close
// do, with recorded commands and over the real coordinator.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/workbench/RecordingLongSessionCommands.h"
#include "VelmoraTrovik/workbench/StructureModelTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "VelmoraTrovik/workbench/home/LongSessionFolderInsightBatch.h"

#include "support/FakeClock.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionScreenEnvironment.h"
#include "support/WaitUntil.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

using Progress = LongSessionFolderInsightBatchProgress;
using Panel = LongSessionFolderInsightBatchPanel;

// Runs the panel and the button against a session model that the test moves by hand and commands
// that only record their calls. A click therefore starts or stops no batch; whatever a batch would
// report is fed to the model by reach() or by the test itself.
class FolderInsightBatchViewTest : public ::testing::Test {
protected:
    FolderInsightBatchViewTest()
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        commands.screen = &screen;
    }

    // The last member stands for saving before a start: it receives the action to run afterwards
    // and drops it when saves is false, as a failed save would.
    LongSessionFolderInsightBatchEnvironment environment()
    {
        return { screen, commands, [] { return AppLanguage::en; }, [this](std::function<void()> action) {
                    if (saves)
                        action();
                } };
    }
    // Builds the wanted state as plain data. It serves as the target for reach() and as the source
    // of the expected summary text.
    static Progress progress(qint64 total, qint64 succeeded, qint64 failed, qint64 skipped, bool running,
        qint64 segmentDone = 0, qint64 segmentTotal = 0, const QString& current = QString())
    {
        Progress p;
        p.folder = QStringLiteral("Work");
        p.total = total;
        p.succeeded = succeeded;
        p.failed = failed;
        p.skipped = skipped;
        p.running = running;
        p.segmentDone = segmentDone;
        p.segmentTotal = segmentTotal;
        p.current = current;
        return p;
    }
    // The batch brought to the counts and the record under way of `target`
    // by what the batch tells: started over its folder, its records listed,
    // the succeeded, failed and skipped ones in that order, the current one
    // and its segments, and, when it no longer runs, its end (stopped
    // unless every record is counted).
    void reach(const Progress& target)
    {
        // The counts of target must fit its total, with room for the current record: records are
        // addressed by their place in the listed directories. With 3 succeeded, 1 failed and a
        // current one, the places used are 0 to 2, 3 and 4.
        LongSessionInsights& insights = screen.insightsState();
        insights.folderBatchStarted(target.folder, clock.wallNow(), AppLanguage::en);
        QStringList directories;
        for (qint64 i = 0; i < target.total; ++i)
            directories.append(QStringLiteral("/records/%1/session-%2").arg(target.folder).arg(i));
        // The listing comes before any record call, as it gives the batch its total and the places
        // the later calls refer to.
        insights.folderBatchListed(directories, QStringLiteral("build-1"));
        // One index runs through the three loops and on to the current record, so no place is used
        // twice.
        qsizetype index = 0;
        const auto record = [](qsizetype i) { return QStringLiteral("Record %1").arg(i + 1); };
        for (qint64 i = 0; i < target.succeeded; ++i, ++index) {
            insights.folderRecordStarted(index, record(index));
            insights.folderRecordCompleted(index, std::nullopt);
        }
        for (qint64 i = 0; i < target.failed; ++i, ++index) {
            insights.folderRecordStarted(index, record(index));
            insights.folderRecordFailed(index, record(index), QStringLiteral("The model is gone."));
        }
        // Skipped records are counted without having been started.
        for (qint64 i = 0; i < target.skipped; ++i, ++index)
            insights.folderRecordSkipped(
                index, QStringLiteral("empty"), record(index) + QStringLiteral(" skipped"));
        if (!target.current.isEmpty()) {
            // Sent only for a named record, and segment progress only with a total above zero.
            // Otherwise the panel is left in the states where it knows no record or no segment
            // count yet.
            insights.folderRecordStarted(index, target.current);
            if (target.segmentTotal > 0)
                insights.folderRecordAnalysisProgressed(
                    index, QUuid::createUuid(), target.segmentDone, target.segmentTotal);
        }
        // With 5 of 10 records counted the end is a stop; with 3 of 3, or 0 of 0 for an empty
        // folder, it is a finish.
        if (!target.running)
            insights.folderBatchFinished(
                target.succeeded + target.failed + target.skipped < target.total, clock.wallNow());
    }

    // The order of these members matters: settings comes from settingsStore, and screen is built
    // from both and from the clock, so they must exist before it and outlive it.
    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    FakeClock clock;
    test::ProjectedLongSessionModel screen { settingsStore.dir.filePath(QStringLiteral("sessions")),
        longSessionScreenEnvironment(*settings, clock) };
    RecordingLongSessionCommands commands;
    bool saves = true;
};

} // namespace

// The panel is never placed in a window by the test, so the checks use isHidden(), which reads a
// child's own flag and not whether it can be seen on screen.
TEST_F(FolderInsightBatchViewTest, thePanelShowsTheCountedRecordsAndTheOneUnderWay)
{
    struct Case {
        const char* name;
        Progress progress;
        double bar;
        QString title;
        std::optional<QString> current;
    };
    // The bar is the counted share plus at most 95 percent of one record's share for the record
    // under way. With 4 of 10 counted and 1 of 2 segments done: 0.4 + 0.95 × 0.5 / 10 = 0.4475. In
    // a stopped batch the current record adds nothing, so 5 of 10 gives exactly 0.5 despite its
    // segments.
    const std::vector<Case> cases {
        { "half of the current record's segments", progress(10, 3, 1, 0, true, 1, 2, "Weekly sync"), 0.4475,
            "Batch organizing", QStringLiteral("Weekly sync · 50%") },
        { "no segment total yet", progress(10, 3, 1, 0, true, 0, 0, "Weekly sync"), 0.4, "Batch organizing",
            QStringLiteral("Weekly sync") },
        { "no record known yet", progress(10, 0, 0, 0, true), 0, "Batch organizing",
            QStringLiteral("Loading records…") },
        { "a third of three segments", progress(4, 1, 0, 0, true, 1, 3, "Review"), 0.25 + 0.95 / 3 / 4,
            "Batch organizing", QStringLiteral("Review · 33%") },
        { "stopped early", progress(10, 3, 1, 1, false, 1, 2, "Weekly sync"), 0.5, "Batch organize stopped",
            std::nullopt },
        { "an empty folder", progress(0, 0, 0, 0, false), 0, "Batch organize finished", std::nullopt },
        { "every record counted", progress(3, 1, 1, 1, false), 1, "Batch organize finished", std::nullopt },
    };
    Panel panel(environment());
    // One panel goes through all the cases, and each reach() starts a new batch over the last. A
    // count, title or current record left over from the case before would show up here.
    for (const Case& c : cases) {
        reach(c.progress);
        EXPECT_FALSE(panel.isHidden()) << c.name;
        // Compared with a tolerance, since the thirds have no exact binary form.
        EXPECT_NEAR(panel.bar()->value(), c.bar, 1e-9) << c.name;
        EXPECT_EQ(panel.titleLabel()->text(), c.title) << c.name;
        EXPECT_EQ(!panel.currentLabel()->isHidden(), c.current.has_value()) << c.name;
        EXPECT_EQ(panel.currentLabel()->text(), c.current.value_or(QString())) << c.name;
        // Stop and Close are never offered together: Stop belongs to a running batch, Close to an
        // ended one.
        EXPECT_EQ(!panel.stopButton()->isHidden(), c.progress.running) << c.name;
        EXPECT_EQ(!panel.closeButton()->isHidden(), !c.progress.running) << c.name;
        EXPECT_EQ(panel.summaryLabel()->text(), c.progress.summary(AppLanguage::en)) << c.name;
    }
}

// Follows one panel from no batch, through a stop, to Close and a new batch.
TEST_F(FolderInsightBatchViewTest, stopAsksTheBatchToStopAndCloseHidesThePanelUntilTheNextBatch)
{
    Panel panel(environment());
    EXPECT_TRUE(panel.isHidden());
    reach(progress(5, 2, 0, 0, true, 0, 0, "Review"));
    ASSERT_FALSE(panel.isHidden());
    // The recorded command has no effect on the model, so the panel still shows a running batch;
    // the calls below play the coordinator's part.
    panel.stopButton()->click();
    EXPECT_EQ(commands.calls, QStringList { QStringLiteral("stopFolderInsightBatch") });

    // The batch ends with fewer records counted and its stop note.
    LongSessionInsights& insights = screen.insightsState();
    insights.folderBatchStopAsked(QStringLiteral("Stopped by the user"));
    // The name carries markup on purpose: the details must show the tags as typed, not as bold
    // text.
    insights.folderRecordSkipped(3, QStringLiteral("empty"), QStringLiteral("<b>Plan</b> skipped"));
    insights.folderBatchFinished(true, clock.wallNow());
    EXPECT_EQ(panel.titleLabel()->text(), QStringLiteral("Batch organize stopped"));
    EXPECT_FALSE(panel.notesToggle()->isHidden());
    // Two notes: the stop note and the skipped record's note. They stay folded until the toggle is
    // clicked.
    EXPECT_EQ(panel.notesToggle()->text(), QStringLiteral("Skipped or failed details (2)"));
    EXPECT_TRUE(panel.notesText()->isHidden());
    panel.notesToggle()->click();
    EXPECT_FALSE(panel.notesText()->isHidden());
    // Notes appear one to a line, in the order they were reported.
    EXPECT_EQ(panel.notesText()->toPlainText(), QStringLiteral("Stopped by the user\n<b>Plan</b> skipped"));

    panel.closeButton()->click();
    EXPECT_TRUE(panel.isHidden());
    // Close does more than hide the panel: the batch in the model goes back to its not-started
    // state, so a later update has no old counts to show.
    EXPECT_TRUE(screen.insights().folderInsightBatch().folder.isEmpty());
    EXPECT_EQ(screen.insights().folderInsightBatch().outcome, QStringLiteral("notStarted"));
    EXPECT_EQ(screen.insights().folderInsightBatch().total, 0);
    // The next batch begins from nothing, its notes closed.
    reach(progress(3, 0, 0, 0, true));
    // No dismissal is undone by hand: the start of a batch alone brings the panel back. The
    // details were open when the last batch was closed, so this also checks that they do not stay
    // open.
    EXPECT_FALSE(panel.isHidden());
    EXPECT_EQ(panel.bar()->value(), 0);
    EXPECT_TRUE(panel.notesToggle()->isHidden());
    EXPECT_TRUE(panel.notesText()->isHidden());
}

// Covers the button's tooltip, the states that disable it and the save that comes before a start.
TEST_F(FolderInsightBatchViewTest, theButtonWaitsForTheBatchTheRecordingAndTheInsightsAndSavesFirst)
{
    LongSessionFolderInsightBatchButton button(environment());
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.toolTip(), QStringLiteral("Batch organize: regenerate viewpoints for all records"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Batch organize"));
    test::owners(screen).history().folderReloadAsked(QStringLiteral("Work"));
    button.refresh();
    EXPECT_EQ(button.toolTip(),
        QStringLiteral("Batch organize: regenerate viewpoints for all records in this folder"));

    // Each case pairs the state that blocks the button with the step that ends it, so that the
    // cases can share one button without leaking into each other.
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<void()> reset;
    };
    const std::vector<Case> cases {
        { "a batch runs", [&] { reach(progress(2, 0, 0, 0, true)); },
            [&] { screen.insightsState().folderBatchDismissed(); } },
        { "a recording is paused", [&] { test::drivePhase(screen, LongSessionPhase::paused); },
            [&] { test::drivePhase(screen, LongSessionPhase::completed); } },
        { "a recording drains", [&] { test::drivePhase(screen, LongSessionPhase::draining); },
            [&] { test::drivePhase(screen, LongSessionPhase::completed); } },
        { "an insight is generated", [&] { screen.insightsState().roundStarted(); },
            [&] { screen.insightsState().roundEnded(); } },
    };
    // The check after reset matters as much as the first: it shows that this state alone held the
    // button back. refresh() is called after both steps because the button's state is read right
    // after it.
    for (const Case& c : cases) {
        c.set();
        button.refresh();
        EXPECT_FALSE(button.isEnabled()) << c.name;
        c.reset();
        button.refresh();
        EXPECT_TRUE(button.isEnabled()) << c.name;
    }

    // With the save refused, the click must not reach the commands at all. Once it goes through,
    // the start is expected at once; this test sets no batch scope and answers no question.
    saves = false;
    button.click();
    EXPECT_TRUE(commands.calls.isEmpty());
    saves = true;
    button.click();
    EXPECT_EQ(commands.calls, QStringList { QStringLiteral("startFolderInsightBatch") });
}

// Uses the real message box, since environment() sets no other way of asking. The click returns
// while the box is still open, so the test can inspect it and press its buttons.
TEST_F(FolderInsightBatchViewTest, theQuestionSaysWhatAndHowManyAndStartsOnlyOnOrganize)
{
    // Four records of which one is a note the user wrote: the question counts 4 - 1 = 3 records
    // and mentions the 1 note separately.
    commands.batchScope = { 4, 1 };
    LongSessionFolderInsightBatchButton button(environment());
    // Finds the box by object name among the button's children; null means no question is open.
    const auto question
        = [&] { return button.findChild<QMessageBox*>(QStringLiteral("home.folderInsightBatch.question")); };
    struct Case {
        const char* name;
        bool organize;
        bool withNotes;
    };
    for (const Case& c : { Case { "cancelled", false, false }, Case { "organized", true, false },
             Case { "organized with the notes", true, true } }) {
        SCOPED_TRACE(c.name);
        // Both records are cleared for each pass. The reset optional tells a start without the
        // notes, which stores false, from no start at all.
        commands.calls.clear();
        commands.batchIncludedNotes.reset();
        button.click();
        QMessageBox* box = question();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(commands.calls.isEmpty()) << "nothing starts before the answer";
        EXPECT_EQ(box->text(), QStringLiteral("Regenerate the viewpoints of all 3 records?"));
        EXPECT_TRUE(box->informativeText().contains(QStringLiteral("The 1 notes you wrote are left")));
        ASSERT_NE(box->checkBox(), nullptr);
        // The notes are left out unless the user ticks the box, and a tick from an earlier
        // question is not remembered.
        EXPECT_FALSE(box->checkBox()->isChecked());
        box->checkBox()->setChecked(c.withNotes);
        const QString answer = c.organize ? QStringLiteral("Organize") : QStringLiteral("Cancel");
        QAbstractButton* pressed = nullptr;
        // Buttons are matched by their English text, which holds because environment() reports
        // English as the language.
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == answer)
                pressed = b;
        }
        ASSERT_NE(pressed, nullptr);
        pressed->click();
        // The closed box has to be gone before the next pass, or question() could find the old one
        // in place of the new.
        EXPECT_TRUE(waitUntil([&] { return question() == nullptr; }));
        if (c.organize) {
            EXPECT_EQ(commands.calls, QStringList { QStringLiteral("startFolderInsightBatch") });
            EXPECT_EQ(commands.batchIncludedNotes, std::optional(c.withNotes));
        } else {
            EXPECT_TRUE(commands.calls.isEmpty());
        }
    }
}

} // namespace velmora::test

// ---- Over the real coordinator and the records of the store

namespace velmora::test {

namespace {

// Runs the same button and panel over the fixture's coordinator, with records written to the store
// and the analysis under the test's control. Here a click on Organize or Stop has its real effect,
// and the results are read from the view model.
class FolderInsightBatchRunTest : public StructureModelTest {
protected:
    FolderInsightBatchRunTest()
    {
        // Puts a record in "Work" when its directory name is in filed, and otherwise marks it as
        // belonging to no folder. The set is read at each call, so records filed later count as
        // well.
        folderOf = [this](const QString& directory) {
            return filed.contains(QFileInfo(directory).fileName())
                ? QStringLiteral("Work")
                : LongSessionRecordArchive::untrackedFolderMarker();
        };
        analysis.activationState.updatedAt = clock.wallNow();
    }
    // A finished meeting record filed in "Work", or a note its person wrote.
    void fileRecord(const QString& text, int minute, bool note = false)
    {
        Store store = createdStore(utc(2026, 1, 2, 3, minute));
        ASSERT_TRUE(store.upsertSegments({ segment(0, text) }));
        ASSERT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, minute, 30), 600, 14, QStringLiteral("complete")));
        // The purpose is stored as chosen by the user, for notes as well as for meetings; what
        // sets a note apart is isManualNote alone.
        ASSERT_TRUE(store.updateManifest([note](Manifest& manifest) -> Result<Store::ManifestChange> {
            LongSessionInsightState state;
            state.updatedAt = utc(2026, 1, 2, 4);
            state.promptPurpose = LongSessionPromptPurpose::meeting;
            state.promptPurposeSelectedByUser = true;
            manifest.insights = state;
            if (note)
                manifest.isManualNote = true;
            return Store::ManifestChange::write;
        }));
        // Filed last, once the record is complete on disk; until then folderOf would not place it
        // in "Work".
        filed.insert(QFileInfo(store.directory()).fileName());
    }
    // A person who agrees to every batch asked, their notes included when
    // `includeNotes`; the questions are kept.
    LongSessionFolderInsightBatchEnvironment batchEnvironment()
    {
        LongSessionFolderInsightBatchEnvironment environment { viewModel, *coordinator,
            [] { return AppLanguage::en; } };
        // Takes the place of the message box. The answer comes inside the call: start runs at once
        // with the choice about the notes, and a refusal is simply never calling it. The lambda
        // refers to the fixture, so agrees and includeNotes can change between clicks.
        environment.ask
            = [this](const LongSessionFolderInsightBatchQuestion& question, std::function<void(bool)> start) {
                  questions.push_back(question);
                  if (agrees)
                      start(includeNotes);
              };
        return environment;
    }

    QSet<QString> filed;
    std::vector<LongSessionFolderInsightBatchQuestion> questions;
    bool agrees = true;
    bool includeNotes = false;
};

} // namespace

// Two batches with one button and one panel: the first is stopped in mid-run, the second runs over
// a folder that holds nothing.
TEST_F(FolderInsightBatchRunTest, stopEndsTheBatchStoppedWithItsNoteAndAnEmptyFolderFinishesAtOnce)
{
    fileRecord(QStringLiteral("The team ships the first version next Wednesday."), 1);
    fileRecord(QStringLiteral("The budget review moves to the end of the month."), 2);
    // Held analysis keeps the batch running for as long as the test needs; without it both records
    // could be done before Stop is pressed.
    analysis.hold = true;
    LongSessionFolderInsightBatchButton button(batchEnvironment());
    Panel panel(batchEnvironment());
    test::owners(viewModel).history().folderReloadAsked(QStringLiteral("Work"));
    button.refresh();
    ASSERT_TRUE(button.isEnabled());
    button.click();
    // Waits until one analysis is really held, so that the stop meets a record under way and not a
    // batch that is still loading.
    ASSERT_TRUE(waitUntil([&] { return analysis.waitingRuns() == 1; }));
    button.refresh();
    EXPECT_FALSE(button.isEnabled());
    EXPECT_FALSE(panel.isHidden());
    EXPECT_EQ(panel.titleLabel()->text(), QStringLiteral("Batch organizing"));
    EXPECT_EQ(viewModel.insights().folderInsightBatch().total, 2);
    ASSERT_FALSE(panel.stopButton()->isHidden());
    panel.stopButton()->click();
    // The hold is still on, so the batch has to end because of the stop and not because its
    // analysis completed.
    ASSERT_TRUE(waitUntil([&] { return !probe.hasFolderInsightBatchTask(); }));
    EXPECT_EQ(panel.titleLabel()->text(), QStringLiteral("Batch organize stopped"));
    EXPECT_FALSE(panel.notesToggle()->isHidden());
    EXPECT_EQ(panel.notesText()->toPlainText(), viewModel.insights().folderInsightBatch().notes.join(u'\n'));
    EXPECT_FALSE(viewModel.insights().folderInsightBatch().notes.isEmpty());
    // Only bounded, not exact: a stopped batch must not look complete, whatever share it had
    // reached.
    EXPECT_LT(panel.bar()->value(), 1.0);
    panel.closeButton()->click();
    EXPECT_TRUE(panel.isHidden());

    // A folder with no records: a bar at nothing, then finished.
    analysis.hold = false;
    // folderOf never answers "Empty", so the batch lists no records. With a total of 0 the bar has
    // to show 0 instead of dividing by it, and the title says finished, as nothing was left
    // undone.
    test::owners(viewModel).history().folderReloadAsked(QStringLiteral("Empty"));
    button.refresh();
    button.click();
    ASSERT_TRUE(waitUntil([&] { return !probe.hasFolderInsightBatchTask(); }));
    EXPECT_FALSE(panel.isHidden());
    EXPECT_EQ(viewModel.insights().folderInsightBatch().total, 0);
    EXPECT_EQ(panel.bar()->value(), 0);
    EXPECT_EQ(panel.titleLabel()->text(), QStringLiteral("Batch organize finished"));
}

} // namespace velmora::test

namespace velmora::test {

// Follows the question's numbers through to the batch that starts: what is asked about and what is
// then listed must agree.
TEST_F(FolderInsightBatchRunTest, aBatchAsksFirstSaysHowManyAndLeavesTheNotesAPersonWroteUnlessChosen)
{
    // Two meetings and one note, which gives the question its 2 records and 1 note.
    fileRecord(QStringLiteral("The team ships the first version next Wednesday."), 1);
    fileRecord(QStringLiteral("The budget review moves to the end of the month."), 2);
    fileRecord(QStringLiteral("My own plan for the reading notes."), 3, true);
    LongSessionFolderInsightBatchButton button(batchEnvironment());
    test::owners(viewModel).history().folderReloadAsked(QStringLiteral("Work"));
    EXPECT_EQ(button.toolTip(),
        QStringLiteral("Batch organize: regenerate viewpoints for all records in this folder"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Batch organize"));

    // Declined: nothing starts.
    agrees = false;
    // The refusal comes first, while the batch is still untouched: an empty folder name in the
    // model afterwards shows that not even a start was reported.
    button.refresh();
    button.click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].records, 2);
    EXPECT_EQ(questions[0].notes, 1);
    EXPECT_EQ(questions[0].text(), QStringLiteral("Regenerate the viewpoints of 2 records in “Work”?"));
    EXPECT_TRUE(questions[0].informativeText().contains(QStringLiteral("The 1 notes you wrote are left")));
    EXPECT_EQ(questions[0].includeNotesTitle(), QStringLiteral("Also organize the 1 notes I wrote"));
    EXPECT_FALSE(probe.hasFolderInsightBatchTask());
    EXPECT_TRUE(viewModel.insights().folderInsightBatch().folder.isEmpty());

    struct Case {
        const char* name;
        bool notes;
        qsizetype total;
    };
    // The total is 2 without the note and 2 + 1 = 3 with it. The second pass also shows that
    // records organized a moment ago are listed again, and that a new batch can start over a
    // finished one that was not closed.
    for (const Case& c : { Case { "the notes left out", false, 2 }, Case { "the notes chosen", true, 3 } }) {
        agrees = true;
        includeNotes = c.notes;
        button.refresh();
        button.click();
        ASSERT_TRUE(waitUntil([&] { return !probe.hasFolderInsightBatchTask(); })) << c.name;
        // The wait above would also end if no batch had started. The total catches that, since it
        // differs from what the step before left behind.
        EXPECT_EQ(viewModel.insights().folderInsightBatch().total, c.total) << c.name;
    }
}

} // namespace velmora::test
