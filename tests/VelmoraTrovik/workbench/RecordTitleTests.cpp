/*
 * Renames a record through the editing object and through the title bar's own button and field,
 * then checks the result in the view model, in the loaded store and on the widgets. The tests
 * share the view's fields: `sessionTitleDraft` holds the text being typed and
 * `editingSessionTitle` says whether an edit is open. Where a record is needed, a finished session
 * is bound to the shown view first. Most edits are followed by settle() before the outcome is
 * read.
 */
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/designkit/VLDocumentTitleField.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTitleEditing.h"
#include "support/LongSessionOwnersFixture.h"

#include <QLabel>
#include <QToolButton>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

class RecordTitleTest : public WorkbenchViewTest {
protected:
    // Reached through the view on each call, with no null check, so a test has to build its view
    // before using it.
    LongSessionRecordTitleEditing& titles() const { return *view->recordPage()->titleEditing(); }
    // Runs a whole edit without the widgets. Beginning must come before the draft is set, because
    // it loads the current title into the draft and would overwrite text placed there earlier.
    void commit(const QString& draft)
    {
        titles().beginSessionTitleEdit();
        view->state().update([&](Fields& f) { f.sessionTitleDraft = draft; });
        titles().commitSessionTitleEdit();
        settle();
    }
};

} // namespace

TEST_F(RecordTitleTest, committedTitlesAreTrimmedCutAndBlankOnesGoBackToTheDefault)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    shownView();
    bindToView(store);

    // The outer spaces go and the inner one stays. The same trimmed text must reach the view
    // model, the store and the title bar's button.
    commit(QStringLiteral("  Weekly sync  "));
    EXPECT_EQ(viewModel.sessionTitle(), QStringLiteral("Weekly sync"));
    EXPECT_FALSE(fields().editingSessionTitle);
    EXPECT_EQ(loaded(store).displayTitle, QStringLiteral("Weekly sync"));
    EXPECT_EQ(view->documentTitlebar()->titleButton()->text(), QStringLiteral("Weekly sync"));

    // One character over the limit: 121 go in and 120 come out, so a limit off by one in either
    // direction fails here.
    commit(QString(121, QLatin1Char('x')));
    EXPECT_EQ(viewModel.sessionTitle(), QString(120, QLatin1Char('x')));

    // Three spaces trim to nothing, which counts as no title. The store then holds nullopt instead
    // of the default text, so the title shown is worked out and not saved.
    commit(QStringLiteral("   "));
    // The live recording's default title, with its date.
    EXPECT_TRUE(viewModel.sessionTitle().startsWith(QStringLiteral("Recording ")))
        << viewModel.sessionTitle().toStdString();
    EXPECT_EQ(loaded(store).displayTitle, std::nullopt);
}

TEST_F(RecordTitleTest, anUnchangedTitleMarksNothingAndCancellingRestoresTheStoredOne)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    shownView();
    bindToView(store);
    // A full begin and commit with the same text must leave the ownership flag false. This has to
    // run before the commit of "Renamed" below, which sets that flag.
    commit(viewModel.sessionTitle());
    EXPECT_FALSE(fields().editorOwnsWorkingDraft);

    titles().beginSessionTitleEdit();
    EXPECT_TRUE(fields().editingSessionTitle);
    EXPECT_EQ(fields().sessionTitleDraft, viewModel.sessionTitle());
    // Gives the cancel something to throw away. Afterwards the draft must again equal the view
    // model's title, not the half typed text.
    view->state().update([](Fields& f) { f.sessionTitleDraft = QStringLiteral("Half typed"); });
    titles().cancelSessionTitleEdit();
    EXPECT_FALSE(fields().editingSessionTitle);
    EXPECT_EQ(fields().sessionTitleDraft, viewModel.sessionTitle());

    // A changed title marks the record as edited by the user.
    commit(QStringLiteral("Renamed"));
    EXPECT_TRUE(fields().editorOwnsWorkingDraft);
}

TEST_F(RecordTitleTest, theTitleBarSwapsItsTitleForTheFieldAndAClickElsewhereKeepsEditing)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    shownView();
    bindToView(store);
    LongSessionDocumentTitlebar& bar = *view->documentTitlebar();
    // Starts the edit with the button instead of calling the editing object, so the button's
    // connection is tested as well.
    bar.titleButton()->click();
    settle();
    ASSERT_TRUE(fields().editingSessionTitle);
    // isVisibleTo() asks whether the widget would show if the bar did, so exactly one of field and
    // button is expected at a time, whatever the state of the window.
    EXPECT_TRUE(view->recordPage()->titlebarTitleField()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.titleButton()->isVisibleTo(&bar));
    EXPECT_EQ(view->recordPage()->titlebarTitleField()->field()->text(), viewModel.sessionTitle());

    // The focus moving away does not end the edit.
    bar.backButton()->setFocus();
    settle();
    EXPECT_TRUE(fields().editingSessionTitle);

    view->recordPage()->titlebarTitleField()->field()->setFocus();
    // With everything selected, the first key replaces the old title. Without the selection the
    // typed text would be added to it.
    view->recordPage()->titlebarTitleField()->field()->selectAll();
    QTest::keyClicks(view->recordPage()->titlebarTitleField()->field(), QStringLiteral("Typed title"));
    QTest::keyClick(view->recordPage()->titlebarTitleField()->field(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(fields().editingSessionTitle);
    EXPECT_EQ(viewModel.sessionTitle(), QStringLiteral("Typed title"));
    EXPECT_TRUE(bar.titleButton()->isVisibleTo(&bar));
    EXPECT_EQ(bar.titleButton()->accessibleName(), QStringLiteral("Rename record: Typed title"));
}

// A title the store could not write is not shown as saved: the old title
// stays, on screen and on disk, and the page says why. Cleared titles too.
TEST_F(RecordTitleTest, aTitleTheStoreCouldNotSaveKeepsTheOldOneAndSaysSo)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    bindToView(store);
    // Saved before any fault is set, so there is a known title on disk for both failing edits to
    // fall back to.
    commit(QStringLiteral("Kept title"));
    ASSERT_EQ(loaded(store).displayTitle, QStringLiteral("Kept title"));
    LongSessionDocumentTitlebar& bar = *view->documentTitlebar();
    // The first pass types a new title and the second clears it. Clearing normally removes the
    // stored title, so it needs its own proof that a failed write keeps it.
    for (const QString& typed : { QStringLiteral("Lost title"), QString() }) {
        SCOPED_TRACE(typed.toStdString());
        // Removes the error of the pass before. Otherwise the second pass could find the banner
        // already showing the first one's message.
        test::owners(viewModel).binding().errorCleared();
        bar.titleButton()->click();
        settle();
        ASSERT_TRUE(fields().editingSessionTitle);
        VelmoraIsolatedTextField* field = view->recordPage()->titlebarTitleField()->field();
        field->setFocus();
        field->selectAll();
        // Sending the keys of an empty string would press nothing, so the selected text is deleted
        // with Backspace instead.
        if (typed.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, typed);
        // Fails the write with EIO just before the rename step, while 0 lets the other steps go
        // on. The new content therefore never takes the place of the old file.
        environment.faultHook
            = [](AtomicWriteStep step) { return step == AtomicWriteStep::beforeRename ? EIO : 0; };
        QTest::keyClick(field, Qt::Key_Return);
        // The fault covers the Return key press alone. It is lifted before settle() so that later
        // writes and the reload are not hit by it.
        environment.faultHook = {};
        settle();
        EXPECT_FALSE(fields().editingSessionTitle);
        EXPECT_EQ(viewModel.sessionTitle(), QStringLiteral("Kept title"));
        EXPECT_EQ(bar.titleButton()->text(), QStringLiteral("Kept title"));
        EXPECT_EQ(loaded(store).displayTitle, QStringLiteral("Kept title"));
        EXPECT_TRUE(panel().isVisible());
        ASSERT_TRUE(panel().statusBanner()->isVisibleTo(&panel()))
            << viewModel.errorMessage().value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(panel().statusBannerText()->text(),
            QStringLiteral("Could not save the title; the previous title is kept."));
    }
}

TEST_F(RecordTitleTest, anEmptyTitleShowsNewRecordingButTheFieldStartsEmpty)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    shownView();
    bindToView(store);
    // Empties the title on the screen only; nothing is renamed in the store.
    test::owners(viewModel).transcript().titleShown(QString());
    settle();
    EXPECT_EQ(titles().displaySessionTitle(), QStringLiteral("New recording"));
    EXPECT_EQ(LongSessionRecordTitleEditing::newRecordingTitle(AppLanguage::zhCN), QStringLiteral("新录音"));
    EXPECT_EQ(
        LongSessionRecordTitleEditing::newRecordingTitle(AppLanguage::zhTW), QStringLiteral("新增錄音"));
    // The placeholder must not be loaded into the draft, or committing without typing would save
    // it as a real title.
    titles().beginSessionTitleEdit();
    EXPECT_EQ(fields().sessionTitleDraft, QString());
}

// The field belongs to the record it renames: it closes when that record
// leaves the screen, discarded or replaced by a new note, and nothing else
// the screen announces closes it.
TEST_F(RecordTitleTest, theFieldClosesWhenItsRecordLeavesTheScreen)
{
    // Each `leave` is a way for the record to go. waitFor() runs the coordinator's task to its
    // end, and an ASSERT inside a lambda leaves only that lambda, not the test.
    const struct {
        const char* name;
        std::function<void()> leave;
    } cases[] = {
        { "discarded", [this] { QCoro::waitFor(coordinator->discardCurrentSession()); } },
        { "a new note in its place",
            [this] { ASSERT_TRUE(QCoro::waitFor(coordinator->createManualNote(std::nullopt))); } },
    };
    shownView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = finishedSession(QStringLiteral("Spoken."));
        bindToView(store);
        titles().beginSessionTitleEdit();
        // A title change and an error are announced while the field is open. The two asserts after
        // them prove the edit survived, so its closing later can only come from `leave`.
        test::owners(viewModel).transcript().titleShown(QStringLiteral("Renamed elsewhere"));
        test::owners(viewModel).binding().errorReported(
            LongSessionMessage::of<&LongSessionL10n::importWhileLiveActive>());
        settle();
        ASSERT_TRUE(fields().editingSessionTitle);
        ASSERT_TRUE(view->recordPage()->titlebarTitleField()->isVisibleTo(view->documentTitlebar()));

        c.leave();
        settle();
        EXPECT_FALSE(fields().editingSessionTitle);
        EXPECT_FALSE(view->recordPage()->titlebarTitleField()->isVisibleTo(view->documentTitlebar()));
    }
}

TEST_F(RecordTitleTest, withoutARecordRenamingDoesNotStart)
{
    // No session is bound here, so beginning an edit must return with the flag still false.
    shownView();
    titles().beginSessionTitleEdit();
    EXPECT_FALSE(fields().editingSessionTitle);
}

} // namespace velmora::test
