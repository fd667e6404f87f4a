#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLDocumentGlass.h"
#include "VelmoraTrovik/designkit/VLDocumentTitleField.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionFindBar.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTitleEditing.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>
#include "support/LongSessionStructureDrive.h"

namespace velmora::test {

namespace {

bool shownIn(const QWidget* widget, const QWidget* ancestor)
{
    return ancestor->isAncestorOf(widget) && widget->isVisibleTo(ancestor);
}

} // namespace

// A settled record: the document title bar is in the strip and the header's
// line under it carries the pane's tools and, once opened, the find bar.
TEST_F(WorkbenchViewTest, theHeaderLineOfASettledRecordCarriesThePanesToolsAndItsFindBar)
{
    const Store store = finishedSession(QStringLiteral("alpha beta alpha"));
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    bindToView(store);
    LongSessionWorkspaceHeader& header = *view->workspaceHeader();
    ASSERT_TRUE(header.isReduced());
    EXPECT_TRUE(panel().lendsToolCapsule());
    EXPECT_TRUE(shownIn(panel().toolCapsule(), header.reducedForm()));
    EXPECT_TRUE(panel().findToggle()->isVisibleTo(panel().toolCapsule()));
    EXPECT_GE(header.reducedForm()->height(), 52);

    panel().openFindFromShortcut();
    settle();
    LongSessionFindBar& bar = *view->recordPage()->findBar();
    EXPECT_TRUE(shownIn(&bar, &header));
    EXPECT_EQ(bar.accessibleName(), QStringLiteral("document.find-bar"));
    EXPECT_FALSE(panel().isAncestorOf(&bar));

    // Editing ends (the AI draft shown is being made): the bar hides and the
    // find stays open; once the draft is done it is back.
    view->state().update([](Fields& f) { f.minimalDocumentTab = LongSessionWorkbenchState::MinimalDocumentTab::structured; });
    test::driveStructure(viewModel.structure(), StructureUIPhase::running, QStringLiteral("Draft."));
    settle();
    EXPECT_TRUE(fields().rawFindOpen);
    EXPECT_FALSE(bar.isVisible());
    test::driveStructure(viewModel.structure(), StructureUIPhase::completed, QStringLiteral("Draft."));
    settle();
    EXPECT_TRUE(shownIn(&bar, &header));

    // A continuation records: the full header row again, the tools back in
    // the pane.
    test::drivePhase(viewModel, LongSessionPhase::recording);
    settle();
    EXPECT_FALSE(bar.isVisible());
    EXPECT_FALSE(panel().lendsToolCapsule());
    EXPECT_FALSE(header.isReduced());
}

// The header's line holds still at every width, with and without a located
// passage: each tool is shown or hidden once per pass, so the line asks for
// no layout of its own again, and the tools it shows lie whole inside it.
// A continuation recorded and stopped brings the tall line back.
TEST_F(WorkbenchViewTest, theHeaderLinesToolsSettleWholeAtEveryWidthAndAfterAContinuation)
{
    const Store store = finishedSession(QStringLiteral("alpha beta alpha"));
    for (const char* layout : { "standard", "minimal" }) {
        SCOPED_TRACE(layout);
        storedDisplayMode = QString::fromLatin1(layout);
        shownView();
        navigation.setPage(WorkbenchPage::workspace);
        bindToView(store);
        LongSessionWorkspaceHeader& header = *view->workspaceHeader();
        QWidget* line = header.reducedForm();
        QWidget* tools = panel().toolCapsule();
        const auto expectWholeInLine = [&] {
            ASSERT_TRUE(panel().lendsToolCapsule());
            ASSERT_TRUE(shownIn(tools, line));
            EXPECT_GE(line->height(), 52);
            const QRect at(tools->mapTo(line, QPoint(0, 0)), tools->size());
            EXPECT_TRUE(line->rect().contains(at))
                << "tools at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height()
                << " in a line of " << line->width() << "x" << line->height();
        };
        using IntRange = LongSessionWorkbenchState::IntRange;
        for (const bool located : { false, true }) {
            view->state().update([&](Fields& f) {
                f.rawHighlightRanges = located ? QList<IntRange> { IntRange { 0, 5 } } : QList<IntRange> {};
            });
            int arrangement = 0;
            for (const int width : { 1400, 1100, 900, 760, 620 }) {
                SCOPED_TRACE(
                    testing::Message() << "width " << width << (located ? ", a passage located" : ""));
                view->resize(width, 800);
                ASSERT_TRUE(drainEvents(200)) << "the header's line is laid out again at every turn";
                expectWholeInLine();
                EXPECT_EQ(panel().clearHighlightButton()->isVisibleTo(tools), located);
                EXPECT_TRUE(panel().findToggle()->isVisibleTo(tools));
                // Narrower never shows the wider arrangement.
                EXPECT_GE(panel().headerArrangement(), arrangement);
                arrangement = panel().headerArrangement();
            }
        }
        view->state().update([](Fields& f) { f.rawHighlightRanges.clear(); });
        view->resize(1200, 800);
        settle();

        test::drivePhase(viewModel, LongSessionPhase::recording);
        settle();
        ASSERT_FALSE(header.isReduced());
        test::drivePhase(viewModel, LongSessionPhase::completed);
        settle();
        ASSERT_TRUE(header.isReduced());
        expectWholeInLine();
    }
}

// Without editing the header's line is the 32-point metadata row.
TEST_F(WorkbenchViewTest, aReadOnlyRecordsHeaderLineIsTheMetadataAlone)
{
    const Store store = finishedSession(QStringLiteral("Fixed words."));
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    bindToView(store);
    test::owners(viewModel).transcript().editingAllowed(false);
    settle();
    LongSessionWorkspaceHeader& header = *view->workspaceHeader();
    ASSERT_TRUE(header.isReduced());
    EXPECT_EQ(header.reducedForm()->height(), 32);
    EXPECT_FALSE(panel().toolCapsule()->isVisible());
}

TEST_F(WorkbenchViewTest, theDisplayToggleNamesTheModeItSwitchesTo)
{
    const struct {
        const char* stored;
        const char* label;
        bool minimal;
    } cases[] = {
        { "standard", "Simple mode", false },
        { "minimal", "Standard mode", true },
        // Anything else is the simple layout.
        { "sideways", "Standard mode", true },
    };
    const Store store = finishedSession();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        storedDisplayMode = QString::fromLatin1(c.stored);
        shownView();
        navigation.setPage(WorkbenchPage::home);
        navigation.setPage(WorkbenchPage::workspace);
        bindToView(store);
        EXPECT_EQ(view->minimalPage()->isVisible(), c.minimal);
        for (LongSessionHeaderActions* actions :
            { view->workspaceHeader()->actions(), view->documentTitlebar()->actions() }) {
            EXPECT_EQ(actions->displayToggle()->text(), QString::fromLatin1(c.label));
            EXPECT_EQ(actions->displayToggle()->accessibleName(), QString::fromLatin1(c.label));
        }
    }
}

TEST_F(WorkbenchViewTest, deleteShowsOnlyForARecordThatMayBeDiscarded)
{
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    settle();
    ASSERT_FALSE(viewModel.canDiscardCurrentSession(navigation));
    EXPECT_FALSE(view->workspaceHeader()->actions()->deleteButton()->isVisibleTo(view->workspaceHeader()));

    bindToView(finishedSession());
    ASSERT_TRUE(viewModel.canDiscardCurrentSession(navigation));
    LongSessionHeaderActions& actions = *view->documentTitlebar()->actions();
    EXPECT_TRUE(actions.deleteButton()->isVisibleTo(&actions));
    QTest::mouseClick(actions.deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(fields().pendingDiscardCurrent);
}

TEST_F(WorkbenchViewTest, theHeaderCopyButtonSavesTheDraftFirstAndNamesTheDraftItCopies)
{
    const Store store = finishedSession(QStringLiteral("Words to copy."));
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    bindToView(store);
    LongSessionHeaderActions& actions = *view->documentTitlebar()->actions();
    ASSERT_TRUE(actions.copyButton()->isVisibleTo(&actions));
    EXPECT_EQ(actions.copyButton()->accessibleName(), QStringLiteral("Copy"));
    // Copying saves the edited draft before it takes the text.
    typeInView(QStringLiteral("Words to copy, edited."));
    QTest::mouseClick(actions.copyButton(), Qt::LeftButton);
    waitForActionSaves();
    settle();
    EXPECT_EQ(fields().rawEditBaseline, QStringLiteral("Words to copy, edited."));

    test::driveStructure(viewModel.structure(), StructureUIPhase::completed, QStringLiteral("A tidy result."));
    settle();
    EXPECT_EQ(actions.copyButton()->accessibleName(), QStringLiteral("Copy result"));
    EXPECT_EQ(view->workspaceHeader()->actions()->copyButton()->accessibleName(), QStringLiteral("Copy result"));
}

} // namespace velmora::test

namespace velmora::test {

// The title bar's microphone continues the record as the recorder does: a
// renamed record's hold is handed back and held edits are saved first, so
// the text recorded next reaches the editor once the recording stops.
TEST_F(WorkbenchViewTest, theTitleBarsMicrophoneContinuesThroughTheRecordersRoad)
{
    const Store store = finishedSession(QStringLiteral("Spoken before."));
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    bindToView(store);
    typeInView(QStringLiteral("Spoken before, edited."));
    ASSERT_TRUE(fields().editorOwnsWorkingDraft);
    QToolButton* microphone = view->documentTitlebar()->actions()->microphoneButton();
    ASSERT_TRUE(microphone->isVisibleTo(view->documentTitlebar()));
    ASSERT_TRUE(microphone->isEnabled());

    QTest::mouseClick(microphone, Qt::LeftButton);
    waitForActionSaves();
    EXPECT_EQ(fields().rawEditBaseline, QStringLiteral("Spoken before, edited."));
    EXPECT_TRUE(fields().isStartingContinuation);
    EXPECT_FALSE(fields().editorOwnsWorkingDraft);
    EXPECT_TRUE(waitUntil([&] { return !fields().isStartingContinuation; }));
}

} // namespace velmora::test

namespace velmora::test {

// While recording the header row carries the title: a click opens the
// rename field in its place, Return renames, Escape restores.
TEST_F(WorkbenchViewTest, theHeaderRowsTitleRenamesTheRecordInPlace)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    bindToView(store);
    test::drivePhase(viewModel, LongSessionPhase::recording);
    settle();
    LongSessionWorkspaceHeader& header = *view->workspaceHeader();
    ASSERT_FALSE(header.isReduced());
    QAbstractButton* control = header.titleControl();
    ASSERT_TRUE(control->isVisible());
    EXPECT_EQ(control->accessibleName(), QStringLiteral("Rename record: ") + viewModel.sessionTitle());
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

    QTest::mouseClick(control, Qt::LeftButton);
    settle();
    ASSERT_TRUE(fields().editingSessionTitle);
    VLDocumentTitleField* field = view->recordPage()->headerTitleField();
    EXPECT_TRUE(field->isVisible());
    EXPECT_FALSE(control->isVisible());
    ASSERT_TRUE(waitUntil([&] { return field->field()->hasFocus(); }));
    field->field()->selectAll();
    QTest::keyClicks(field->field(), QStringLiteral("Standup notes"));
    QTest::keyClick(field->field(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(fields().editingSessionTitle);
    EXPECT_EQ(viewModel.sessionTitle(), QStringLiteral("Standup notes"));
    EXPECT_TRUE(control->isVisible());
    EXPECT_EQ(header.titleLabel()->text(), QStringLiteral("Standup notes"));

    // Escape leaves the title as it was.
    QTest::mouseClick(control, Qt::LeftButton);
    settle();
    ASSERT_TRUE(waitUntil([&] { return field->field()->hasFocus(); }));
    QTest::keyClicks(field->field(), QStringLiteral(" and more"));
    QTest::keyClick(field->field(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(fields().editingSessionTitle);
    EXPECT_EQ(viewModel.sessionTitle(), QStringLiteral("Standup notes"));
}

} // namespace velmora::test

namespace velmora::test {

// Back saves first: when the save is refused the record stays on screen,
// with the title edit that was open already committed.
TEST_F(WorkbenchViewTest, aRefusedSaveKeepsTheRecordOnScreenWhenGoingBack)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    bindToView(store);
    view->recordPage()->titleEditing()->beginSessionTitleEdit();
    view->state().update([](Fields& f) { f.sessionTitleDraft = QStringLiteral("Kept title"); });
    typeInView(QStringLiteral("Spoken, and edited."));
    failJournalWrites = true;
    const int mainThreadWritesBefore = mainThreadJournalWrites;
    const int mainThreadStoreStepsBefore = mainThreadStoreSteps;

    QToolButton* back = view->documentTitlebar()->backButton();
    ASSERT_TRUE(back->isVisibleTo(view->documentTitlebar()));
    QTest::mouseClick(back, Qt::LeftButton);
    // The page's own checkpoint of the draft, every two seconds, meets the
    // failing journal too and says so, maybe while the leave still runs: the
    // leave's refusal is looked at once the leave is over.
    ASSERT_TRUE(waitUntil([&] { return !viewDrafts().isLeaving() && viewModel.rawEditError().has_value(); }));
    settle();
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    EXPECT_FALSE(fields().editingSessionTitle);
    EXPECT_EQ(viewModel.sessionTitle(), QStringLiteral("Kept title"));
    EXPECT_FALSE(viewModel.rawEditError().value_or(QString()).isEmpty());
    EXPECT_EQ(fields().rawEditDraft, QStringLiteral("Spoken, and edited."));

    // Once saving works again, back goes home.
    failJournalWrites = false;
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return navigation.page() == WorkbenchPage::home; }));
    // Neither leave wrote the journal, the title or the transcript on the
    // main thread.
    EXPECT_EQ(mainThreadJournalWrites, mainThreadWritesBefore);
    EXPECT_EQ(mainThreadStoreSteps, mainThreadStoreStepsBefore);
    EXPECT_EQ(loaded(store).displayTitle, QStringLiteral("Kept title"));
    EXPECT_EQ(fileText(store.editedRawURL()), QStringLiteral("Spoken, and edited."));
}

// The reduced header's document line takes its height from what it shows,
// whoever shows it: the tabs or the tools in it make it tall, hidden again
// they give the metadata's 32 points back; asked for, it is tall anyway.
TEST(DocumentHeads, TheDocumentLineIsTallWhileItShowsTabsOrToolsOrIsAskedTo)
{
    LongSessionWorkspaceHeader header([] { return AppLanguage::en; });
    header.setReduced(true);
    header.resize(700, 200);
    header.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
    auto* tabs = new QLabel(QStringLiteral("Draft | Transcript"));
    header.documentTabsSlot()->addWidget(tabs);
    auto* tools = new QToolButton;
    tools->setFixedSize(120, 34);
    header.documentToolsSlot()->addWidget(tools);
    QWidget* line = header.reducedForm();

    const struct {
        const char* what;
        bool tabs;
        bool tools;
        bool asked;
        bool tall;
    } cases[] = {
        { "the metadata alone", false, false, false, false },
        { "the tools", false, true, false, true },
        { "the tabs", true, false, false, true },
        { "both", true, true, false, true },
        { "asked, the metadata alone", false, false, true, true },
        { "the metadata alone again", false, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tabs->setVisible(c.tabs);
        tools->setVisible(c.tools);
        header.setDocumentLineTall(c.asked);
        ASSERT_TRUE(drainEvents(200));
        if (c.tall) {
            EXPECT_EQ(line->height(), 60);
            EXPECT_EQ(line->layout()->contentsMargins().bottom(), 8);
        } else {
            EXPECT_EQ(line->height(), 32);
        }
        if (c.tools) {
            EXPECT_GE(tools->geometry().top(), 0);
            EXPECT_LE(tools->geometry().bottom(), line->height() - 1) << "the tools lie whole in the line";
        }
        EXPECT_EQ(header.sizeHint().height(), line->height()) << "the header is as tall as its line";
    }
}

// Both heads of the open record go back through a 34-point glass circle
// that answers only inside the circle, draws no frame of its own and is
// reached by Tab; the title bar's title is one secondary line that stops
// short of the actions.
TEST(DocumentHeads, BackIsAGlassCircleAndTheTitleBarTitleStaysOneLineBeforeTheActions)
{
    const auto language = [] { return AppLanguage::en; };
    const QString longTitle = QStringLiteral("Quarterly planning with the whole design and research team");
    LongSessionDocumentTitlebar bar(language);
    bar.setTitle(longTitle);
    bar.resize(420, 52);
    LongSessionWorkspaceHeader header(language);
    header.setTitle(longTitle);
    header.resize(420, 56);
    bar.show();
    header.show();
    QApplication::processEvents();

    struct Case {
        const char* what;
        QToolButton* back;
    };
    for (const Case& c : { Case { "title bar", bar.backButton() }, Case { "header row", header.backButton() } }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.back->size(), QSize(34, 34));
        EXPECT_NE(qobject_cast<VLDocumentGlassCircle*>(c.back->parentWidget()), nullptr);
        EXPECT_EQ(c.back->parentWidget()->size(), QSize(34, 34));
        EXPECT_EQ(c.back->focusPolicy(), Qt::TabFocus) << "reached by Tab, never taken by a click";
        EXPECT_TRUE(c.back->mask().contains(QPoint(17, 17)));
        EXPECT_FALSE(c.back->mask().contains(QPoint(1, 1))) << "the corners lie outside the circle";
        EXPECT_EQ(c.back->iconSize(), QSize(14, 14));
    }

    QToolButton* title = bar.titleButton();
    const QFont expected = VLFont::system(14, VLFontWeight::semibold, AppLanguage::en);
    EXPECT_EQ(title->font().pixelSize(), expected.pixelSize());
    EXPECT_EQ(title->font().pointSizeF(), expected.pointSizeF());
    EXPECT_EQ(title->font().weight(), expected.weight());
    EXPECT_EQ(title->palette().color(QPalette::ButtonText), VLColor::vlTextSecondary().resolve(&bar));
    EXPECT_EQ(title->text(), longTitle) << "the whole title stays the button's text";
    // Cut, not laid over the capsule: the title ends where the actions begin.
    const QWidget* actions = bar.actions();
    EXPECT_LE(title->geometry().right(), actions->geometry().left());
    EXPECT_GT(title->width(), 0);
    EXPECT_LT(title->width(), title->fontMetrics().horizontalAdvance(longTitle));
}

} // namespace velmora::test
