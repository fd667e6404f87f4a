#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "VelmoraTrovik/workbench/LongSessionFileOperationRow.h"
#include "VelmoraTrovik/workbench/LongSessionFindBar.h"
#include "VelmoraTrovik/workbench/LongSessionOpeningPlaceholder.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"

#include <QLayout>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>
#include "support/LongSessionStructureDrive.h"

namespace velmora::test {

namespace {

// Whether `widget` lies inside `ancestor` and would be drawn with it.
bool shownIn(const QWidget* widget, const QWidget* ancestor)
{
    return ancestor->isAncestorOf(widget) && widget->isVisibleTo(ancestor);
}

} // namespace

TEST_F(WorkbenchViewTest, aFinishedRecordInTheSimpleLayoutShowsItsTranscriptFlushUnderTheTitleBar)
{
    storedDisplayMode = QStringLiteral("minimal");
    shownView();
    const Store store = finishedSession(QStringLiteral("Simple words."));
    navigation.setPage(WorkbenchPage::workspace);
    bindToView(store);

    ASSERT_EQ(view->surface().page, LongSessionWorkbenchPredicates::PageArea::minimal);
    QWidget* page = view->minimalPage();
    ASSERT_TRUE(page->isVisible());
    EXPECT_FALSE(view->workspaceColumns()->isVisible());
    // The pane is the editor over the record's text, inside the page.
    EXPECT_TRUE(shownIn(&panel(), view->minimalContent()));
    EXPECT_EQ(panel().body(), LongSessionTranscriptPanel::Body::editor);
    EXPECT_EQ(fields().rawEditDraft, QStringLiteral("Simple words."));
    EXPECT_GT(panel().height(), 400);
    ASSERT_NE(panel().editor(), nullptr);
    // Any change of the workbench's state (here the editor's focus) leaves
    // the pane where the simple layout put it.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    panel().editor()->textEdit().setFocus();
    settle();
    ASSERT_TRUE(fields().rawEditorFocused);
    EXPECT_EQ(panel().size(), view->minimalContent()->size());
    EXPECT_GT(panel().editor()->textEdit().viewport()->width(), 400);
    // The document title bar is up in the strip: the header is the
    // reduced row, and the content has no margins.
    EXPECT_TRUE(shownIn(view->workspaceHeader(), page));
    EXPECT_TRUE(view->workspaceHeader()->isReduced());
    EXPECT_EQ(view->minimalContent()->geometry().left(), 0);
    EXPECT_EQ(view->minimalContent()->width(), page->width());
    // Typing in it is typing into the record.
    VelmoraMarkdownEditorView* editor = panel().editor();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    editor->textEdit().moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor->textEdit(), QStringLiteral(" Typed here."));
    settle();
    ASSERT_TRUE(viewDrafts().persistCurrentSessionBeforeLeaving());
    submitter->waitUntilIdle();
    // Among the records (the starter guide lies there too).
    EXPECT_TRUE(waitUntil([&] {
        for (const QString& file : markdownFiles()) {
            if (fileText(file).contains(QStringLiteral("Simple words. Typed here.")))
                return true;
        }
        return false;
    }));
}

TEST_F(WorkbenchViewTest, theSimpleLayoutLendsItsViewsAndTheStandardLayoutTakesThemBack)
{
    storedDisplayMode = QStringLiteral("minimal");
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
    test::drivePhase(viewModel, LongSessionPhase::recording);
    settle();

    // Recording: the full header row and a padded panel.
    QWidget* page = view->minimalPage();
    ASSERT_TRUE(page->isVisible());
    EXPECT_TRUE(shownIn(view->workspaceHeader(), page));
    EXPECT_FALSE(view->workspaceHeader()->isReduced());
    EXPECT_TRUE(shownIn(&panel(), view->minimalContent()));
    EXPECT_EQ(panel().body(), LongSessionTranscriptPanel::Body::live);
    const QRect content = view->minimalContent()->geometry();
    EXPECT_EQ(content.left(), 16);
    EXPECT_EQ(page->width() - content.right() - 1, 16);

    // The standard layout: everything back in its place, and back again.
    storedDisplayMode = QStringLiteral("standard");
    view->update();
    navigation.setPage(WorkbenchPage::home);
    navigation.setPage(WorkbenchPage::workspace);
    settle();
    ASSERT_EQ(view->surface().page, LongSessionWorkbenchPredicates::PageArea::workspace);
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(shownIn(&panel(), view->workspaceColumns()));
    EXPECT_TRUE(view->workspaceColumns()->isVisible());
    EXPECT_TRUE(view->workspaceHeader()->isVisible());
    EXPECT_FALSE(page->isAncestorOf(view->workspaceHeader()));
    EXPECT_GT(panel().width(), 100);

    storedDisplayMode = QStringLiteral("minimal");
    navigation.setPage(WorkbenchPage::home);
    navigation.setPage(WorkbenchPage::workspace);
    settle();
    EXPECT_TRUE(shownIn(&panel(), view->minimalContent()));
    EXPECT_FALSE(view->workspaceColumns()->isVisible());
}

TEST_F(WorkbenchViewTest, theSimpleLayoutShowsTheOpeningPlaceholderAloneAndAStagedFilesRow)
{
    storedDisplayMode = QStringLiteral("minimal");
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    test::owners(viewModel).binding().openBegan();
    settle();
    QWidget* page = view->minimalPage();
    ASSERT_TRUE(page->isVisible());
    EXPECT_TRUE(shownIn(view->openingPlaceholder(), page));
    EXPECT_FALSE(view->workspaceHeader()->isVisibleTo(page));
    EXPECT_FALSE(panel().isVisibleTo(page));

    test::owners(viewModel).binding().openEnded();
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
    viewModel.fileImport().importStaged(QStringLiteral("/tmp/interview.m4a"));
    settle();
    EXPECT_FALSE(view->openingPlaceholder()->isVisibleTo(page));
    EXPECT_TRUE(shownIn(view->workspaceHeader(), page));
    EXPECT_TRUE(shownIn(view->recordPage()->fileOperationRow(), page));
    EXPECT_TRUE(shownIn(&panel(), page));
    // The row lies between the header and the pane.
    const int header = view->workspaceHeader()->mapTo(page, QPoint()).y();
    const int row = view->recordPage()->fileOperationRow()->mapTo(page, QPoint()).y();
    const int pane = panel().mapTo(page, QPoint()).y();
    EXPECT_LT(header, row);
    EXPECT_LT(row, pane);
}

} // namespace velmora::test

namespace velmora::test {

// The page is laid out afresh on every change of the settings and the
// screen; the header never hides on the way, so the find field keeps the
// keys typed into it.
TEST_F(WorkbenchViewTest, theSimpleLayoutsFindFieldKeepsItsFocusWhileThePageRefreshes)
{
    storedDisplayMode = QStringLiteral("minimal");
    const Store store = finishedSession(QStringLiteral("alpha launch beta"));
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    bindToView(store);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    panel().openFindFromShortcut();
    settle();
    QWidget* query = view->recordPage()->findBar()->queryField();
    ASSERT_TRUE(waitUntil([&] { return query->hasFocus(); }));

    Q_EMIT settings->objectWillChange();
    test::owners(viewModel).binding().errorReported(QStringLiteral("A notice."));
    settle();
    EXPECT_TRUE(query->hasFocus());
    QTest::keyClicks(query, QStringLiteral("launch"));
    settle();
    EXPECT_EQ(fields().rawFindQuery, QStringLiteral("launch"));
    EXPECT_EQ(fields().rawEditDraft, QStringLiteral("alpha launch beta"));
}

// A record with an AI draft opens on the draft; its transcript, chosen in
// the header's line, starts at its top as the draft does.
TEST_F(WorkbenchViewTest, theSimpleLayoutsTranscriptOpensAtItsTopAfterTheDraft)
{
    using Tab = LongSessionWorkbenchState::MinimalDocumentTab;
    storedDisplayMode = QStringLiteral("minimal");
    QStringList paragraphs;
    for (int n = 1; n <= 30; ++n)
        paragraphs.append(QStringLiteral("Paragraph %1 of the meeting, where item %1 was agreed.").arg(n));
    const Store store = finishedSession(paragraphs.join(QStringLiteral("\n\n")));
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    bindToView(store);
    test::driveStructure(
        viewModel.structure(), StructureUIPhase::completed, paragraphs.mid(0, 20).join(QStringLiteral("\n\n")));
    view->state().update([](Fields& f) { f.minimalDocumentTab = Tab::structured; });
    settle();
    view->state().update([](Fields& f) { f.minimalDocumentTab = Tab::raw; });
    settle();
    ASSERT_EQ(panel().body(), LongSessionTranscriptPanel::Body::editor);
    ASSERT_NE(panel().editor(), nullptr);
    QScrollBar* bar = panel().editor()->textEdit().verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0) << "the transcript is longer than the page";
    EXPECT_EQ(bar->value(), 0);
}

} // namespace velmora::test
