/*
 * Drives the workbench's alerts through the view's state: a test shows the view, sets one field,
 * and waits until the answer to the alert clears that field again. The tests on WorkbenchAlertTest
 * replace the dialog with a coroutine that stores the alert and returns a preset answer, so
 * nothing has to be clicked. The tests on WorkbenchViewTest work the real QMessageBox and
 * QInputDialog that alerts() reports as shown. Results are read from the state fields, the session
 * folder, the journal and the settings.
 */
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora::test {

// Answers confirmations without a dialog. The hook reads answer at the moment it is asked, so a
// test sets it before it changes the state field; left alone, it makes each question count as
// cancelled.
class WorkbenchAlertTest : public WorkbenchViewTest {
protected:
    WorkbenchAlertTest()
    {
        confirmAlert = [this](QWidget*, LongSessionWorkbenchAlerts::Alert alert) -> QCoro::Task<bool> {
            asked.push_back(alert);
            co_return answer;
        };
    }
    std::vector<LongSessionWorkbenchAlerts::Alert> asked;
    bool answer = false;
};

TEST_F(WorkbenchAlertTest, cancellingTheDeletionClearsItAndLeavesTheJournalAlone)
{
    const Store store = finishedSession();
    shownView();
    view->state().update(
        [&](Fields& f) { f.pendingDelete = std::make_shared<const LongSessionHistoryItem>(itemOf(store)); });
    // The field empties on a cancel too, so this only says that the question was answered. The
    // journal and folder checks below show that nothing was deleted.
    ASSERT_TRUE(waitUntil([&] { return !fields().pendingDelete; }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Delete this record?"));
    EXPECT_EQ(asked[0].confirmTitle, QStringLiteral("Delete"));
    EXPECT_EQ(asked[0].cancelTitle, QStringLiteral("Cancel"));
    EXPECT_TRUE(asked[0].destructive);
    // A deletion begins by putting a token in the session's journal, so its absence shows that the
    // cancel stopped things before that step, not just before the folder was removed.
    EXPECT_FALSE(journal(store.directory()).contains(QStringLiteral("deletionToken")));
    EXPECT_TRUE(QFileInfo::exists(store.directory()));
}

TEST_F(WorkbenchAlertTest, confirmingTheDeletionDeletesThePastRecord)
{
    const Store store = finishedSession();
    answer = true;
    shownView();
    view->state().update(
        [&](Fields& f) { f.pendingDelete = std::make_shared<const LongSessionHistoryItem>(itemOf(store)); });
    // The wait is on the folder itself, because a cleared field alone would also fit a cancelled
    // deletion.
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(store.directory()); }));
    EXPECT_FALSE(fields().pendingDelete);
}

TEST_F(WorkbenchAlertTest, deletingTheOpenRecordWithNothingBoundDoesNothingAfterConfirming)
{
    answer = true;
    shownView();
    view->state().update([](Fields& f) { f.pendingDiscardCurrent = true; });
    ASSERT_TRUE(waitUntil([&] { return !fields().pendingDiscardCurrent; }));
    // One question was asked although no session is bound, so a missing record does not keep the
    // alert away; it only makes the confirmed deletion end quietly, without an error.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(fields().recordArchiveError);
}

TEST_F(WorkbenchAlertTest, anArchiveErrorIsShownWithItsTextAndClearedByOk)
{
    shownView();
    view->state().update(
        [](Fields& f) { f.recordArchiveError = QStringLiteral("Could not read record folders."); });
    // This alert has no confirm button, only a cancel button labelled OK, so the default answer of
    // false is the dismissal that clears the error.
    ASSERT_TRUE(waitUntil([&] { return !fields().recordArchiveError; }));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().title, QStringLiteral("Couldn’t save record"));
    EXPECT_EQ(asked.back().message, QStringLiteral("Could not read record folders."));
    EXPECT_TRUE(asked.back().confirmTitle.isEmpty());
    EXPECT_EQ(asked.back().cancelTitle, QStringLiteral("OK"));
}

// The notice of a settings file set aside names the kept file in full, in
// the window's own message box, and stays there until it is dismissed.
TEST_F(WorkbenchViewTest, aStartupNoticeStaysInItsAlertUntilDismissed)
{
    shownView();
    const QString kept = QStringLiteral("/home/someone/with/a/rather/long/home/.config/Velmora/"
                                        "defaults.json.corrupt-20270103T154900123Z");
    view->state().update([&](Fields& f) {
        f.startupNotice = LongSessionStartupNotice { LocalizedMessage::of<&SettingsL10n::preferencesFileSetAsideTitle>(),
            LocalizedMessage::of<&SettingsL10n::preferencesFileSetAside>(kept) };
    });
    LongSessionWorkbenchAlerts& alerts = *view->recordPage()->alerts();
    ASSERT_TRUE(waitUntil([&] { return alerts.shownDialog() != nullptr; }));
    auto* box = qobject_cast<QMessageBox*>(alerts.shownDialog());
    // qobject_cast gives null for a dialog of another class, so this also checks that the notice
    // uses a message box.
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Settings were reset"));
    EXPECT_EQ(box->informativeText(), SettingsL10n::preferencesFileSetAside(AppLanguage::en, kept));
    EXPECT_TRUE(box->informativeText().contains(kept)) << "the kept file is named in full";
    // No time takes it away.
    clock.advance(std::chrono::minutes(1));
    // Lets whatever the advanced clock made due run first; without it the next check would pass
    // before a timed dismissal had its chance.
    settle();
    EXPECT_EQ(alerts.shownDialog(), box);
    EXPECT_TRUE(fields().startupNotice);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().first()->text(), QStringLiteral("OK"));
    box->buttons().first()->click();
    ASSERT_TRUE(waitUntil([&] { return !fields().startupNotice; })) << "dismissed";
}

TEST_F(WorkbenchViewTest, theNewFolderPromptCreatesAndSelectsWhatWasTyped)
{
    shownView();
    // The starter folders of the empty root come first.
    const TaskHandle starter = *view->recordPage()->lifecycle()->starterFolderTask();
    // The starter task makes folders and chooses one of them, so it has to end before the prompt
    // opens, or it could overwrite the selection checked below.
    ASSERT_TRUE(waitUntil([&] { return starter.isFinished(); }));
    view->state().update([](Fields& f) { f.isCreatingRecordFolder = true; });
    ASSERT_TRUE(waitUntil([&] { return view->recordPage()->alerts()->shownDialog() != nullptr; }));
    auto* prompt = qobject_cast<QInputDialog*>(view->recordPage()->alerts()->shownDialog());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->okButtonText(), QStringLiteral("Create and select"));
    // The blanks at the ends are dropped and the inner run of three becomes one, so "  Field
    // notes " ends up as "Field notes" both on disk and in the settings.
    prompt->setTextValue(QStringLiteral("  Field   notes "));
    prompt->accept();
    // A listing still under way may already see the new folder on disk
    // before the creation has come back to select it: the creation and the
    // reload it starts are what is waited for, not the name in the list.
    LongSessionWorkbenchDialogs& dialogs = *view->recordPage()->dialogs();
    ASSERT_TRUE(dialogs.recordFolderCreationTask());
    const TaskHandle creation = *dialogs.recordFolderCreationTask();
    ASSERT_TRUE(waitUntil([&] { return creation.isFinished(); }));
    // The creation starts this reload, so its handle is fetched only after the creation has
    // finished; taken earlier, it could belong to an older listing.
    ASSERT_TRUE(dialogs.recordFolderRefreshTask());
    const TaskHandle reload = *dialogs.recordFolderRefreshTask();
    ASSERT_TRUE(waitUntil([&] { return reload.isFinished(); }));
    EXPECT_TRUE(fields().recordFolderNames.contains(QStringLiteral("Field notes")));
    EXPECT_EQ(LongSessionSettings(*settingsStore.defaults).recordFolderNameStorage(),
        QStringLiteral("Field notes"));
    EXPECT_FALSE(fields().isCreatingRecordFolder);
    EXPECT_TRUE(fields().recordFolderDraft.isEmpty());
}

} // namespace velmora::test
