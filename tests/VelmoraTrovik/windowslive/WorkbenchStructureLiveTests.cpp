/*
 * Runs the clean-up of a finished record in a real window on a private X11 desktop, with a
 * scripted model answering and xdotool as mouse and keyboard. The first test follows one record
 * through the streamed draft, an edit, the replaced transcript, the records library and the folder
 * page's batch; each part uses what the one before left behind. The second covers the switch
 * between draft and transcript in the simple layout. Both write the record to the store first,
 * bind it to the view and then wait on the view's state between inputs.
 */
#include "VelmoraTrovik/workbench/StructureModelTestSupport.h"

#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/views/LongSessionTextScrollView.h"
#include "VelmoraTrovik/longsession/views/WindowTitlebarHost.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/home/LongSessionFolderInsightBatch.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomePage.h"

#include "support/Gallery.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/PrivateX11Desktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

using Manifest = LongSessionTranscriptStore::Manifest;

// Returns once xdotool has ended, or fails after 30 seconds. Its events are still waiting in this
// process then, so callers must wait for the effect and not read it at once.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// The pointer is the desktop's, so the local point is mapped to the screen first. Move and click
// are one command, with nothing in between that could shift the pointer.
bool clickAt(QWidget* widget, QPoint local)
{
    const QPoint point = widget->mapToGlobal(local);
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
        QStringLiteral("click"), QStringLiteral("1") });
}

// The middle of the widget is mapped at the moment of the click, so the widget has to be visible
// and in its final place.
bool click(QWidget* widget)
{
    return clickAt(widget, widget->rect().center());
}

// If saving fails, the test is marked as failed but goes on, because the assertion leaves this
// helper alone.
void snapshot(QWidget* window, const char* name)
{
    ASSERT_TRUE(
        window->grab().save(galleryFolder(QStringLiteral("workbench")) + u'/' + QString::fromUtf8(name)));
}

// Thirty sentences in one run, numbered from the group: group 2 gives 201 to 230, so no two
// sentences in the tests' groups are alike. Each one starts with the filler that the scripted
// model takes out, which gives the clean-up something to remove.
QString sentences(int group)
{
    QString text;
    for (int i = 1; i <= 30; ++i)
        text += QStringLiteral("嗯，第%1项检查由第%2组负责，今天下午确认结果。").arg(group * 100 + i).arg(group);
    return text;
}

} // namespace

// A finished record in the workbench window on the private desktop, cleaned
// up as a person would: "Clean up" in the title bar streams the draft in
// from the loopback model, a word typed into the draft survives a trip to
// the Transcript tab, Replace Original makes the draft the transcript, and
// the folder page's batch counts its records up to the end.
class WorkbenchStructureLive : public StructureModelTest {
protected:
    // Skips outside the private desktop, before a store, a view or a window is made.
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that WorkbenchStructureLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};

TEST_F(WorkbenchStructureLive, CleanUpEditReplaceAndBatchWithTheMouseAndKeyboard)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    folderOf = [](const QString&) { return QStringLiteral("Work"); };
    // Each chunk is answered cleaned of its fillers, a moment later, so the
    // draft grows while the run goes on.
    answerWith([](const QString& chunk) {
        // remove changes the string it is called on, so it works on a copy of the chunk. The 400
        // ms before the headers keep the run going long enough for the running phase to be seen.
        return ScriptedResponse::json(compatAnswer(QString(chunk).remove(QStringLiteral("嗯，"))))
            .withDelayBeforeHeaders(std::chrono::milliseconds(400));
    });
    Store store = createdStore();
    // Three segments with 90 sentences in all, enough text to see the draft grow.
    ASSERT_TRUE(store.upsertSegments(
        { segment(0, sentences(1)), segment(1, sentences(2)), segment(2, sentences(3)) }));
    ASSERT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, 10), 600, 14, QStringLiteral("complete")));

    makeView();
    VLSystemAppearance appearance;
    LongSessionWorkbenchView::HomeDependencies home;
    home.screen = &viewModel.screen();
    home.navigation = &navigation;
    home.commands = coordinator.get();
    home.systemAppearance = &appearance;
    home.clock = &clock;
    // The same name that folderOf returns above, so the record falls into a folder the home page
    // knows.
    home.configuredFolderNames = [] { return std::optional<QStringList>(QStringList { QStringLiteral("Work") }); };
    home.isSessionEngineReady = [] { return true; };
    view->installHome(std::move(home));
    // The window's strip slot over the workbench, as the workbench window
    // has it.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Velmora"));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* slot = new QWidget(&window);
    slot->setObjectName(QString::fromLatin1(WindowTitlebarHost::kSlotName));
    column->addWidget(slot);
    column->addWidget(view.get(), 1);
    // The guard is made after the window and so runs before the window is destroyed. Without it
    // the window would delete the view as its child, and the fixture's pointer would delete it a
    // second time.
    const auto releaseView = qScopeGuard([&] { view->setParent(nullptr); });
    window.resize(1200, 800);
    navigation.setPage(WorkbenchPage::workspace);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bindToView(store);
    ASSERT_TRUE(
        waitUntil([&] { return panel().editor() && panel().editorDirectory() == store.directory(); }));
    ASSERT_TRUE(xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId()) }));
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    // Kept for comparison: the clean-up must leave the transcript file as it is until the draft
    // replaces it.
    const QString raw = rawOnDisk(store);

    // "Clean up" in the title bar: the draft streams in.
    LongSessionStructureButton& structure = *view->recordPage()->titlebarStructureButton();
    ASSERT_TRUE(waitUntil([&] { return structure.actionButton()->isVisible(); }));
    EXPECT_EQ(structure.actionButton()->accessibleName(), QStringLiteral("Clean up"));
    ASSERT_TRUE(click(structure.actionButton()));
    ASSERT_TRUE(waitUntil([&] { return viewModel.structurePhase() == StructureUIPhase::running; }));
    LongSessionStructureDraftPanel& draft = *view->recordPage()->structureDraft();
    // Text in the live view while the phase is still running is what shows streaming; the same
    // text after the end would not.
    ASSERT_TRUE(waitUntil([&] { return draft.liveView()->isVisible() && !draft.liveView()->toPlainText().isEmpty(); }));
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::running);
    EXPECT_TRUE(draft.progressCard()->isVisible());
    settle();
    snapshot(&window, "structure-streaming-live.png");
    // The whole run gets 60 seconds, because its answers are held back on purpose. The editor
    // appears in a step of its own, so it is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return viewModel.structurePhase() == StructureUIPhase::completed; }, 60'000));
    ASSERT_TRUE(waitUntil([&] { return draft.face() == LongSessionStructureDraftPanel::Face::editor && draft.editor(); }));
    EXPECT_EQ(rawOnDisk(store), raw);

    // A word typed at the draft's end, then Transcript and back: it is kept.
    QWidget* text = draft.editor()->textEdit().viewport();
    // The editor takes the live view's place, so its viewport must be on the screen before the
    // click is aimed at it.
    ASSERT_TRUE(waitUntil([&] { return text->isVisible(); }));
    ASSERT_TRUE(clickAt(text, QPoint(text->width() / 2, 20)));
    ASSERT_TRUE(waitUntil([&] { return fields().structuredEditorFocused; }));
    // The click lands near the top of the text; Ctrl+End makes the typed word the last one, which
    // the endsWith checks rely on.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+End") }));
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
        QStringLiteral(" Checked") }));
    // On failure just the last 40 characters are printed, as the word belongs at the end of a long
    // text.
    ASSERT_TRUE(waitUntil([&] { return fields().structuredEditDraft.endsWith(QStringLiteral("Checked")); }))
        << fields().structuredEditDraft.right(40).toStdString();
    VLSegmentedPicker& picker = *view->recordPage()->documentTabs()->picker();
    // Segment 1 is the transcript and segment 0 the draft, as the tab values waited for after the
    // clicks show.
    ASSERT_TRUE(click(picker.segment(1)));
    ASSERT_TRUE(waitUntil([&] { return fields().minimalDocumentTab == LongSessionWorkbenchState::MinimalDocumentTab::raw; }));
    // The switch does not wait for the store's writer: the draft's save lands
    // when its job does.
    EXPECT_TRUE(waitUntil(
        [&] { return readText(store.cleanURL()).value_or(QString()).endsWith(QStringLiteral("Checked")); }));
    ASSERT_TRUE(click(picker.segment(0)));
    // The tab's value changes on its own; the editor must also be there again and visible before
    // its text is read.
    ASSERT_TRUE(waitUntil([&] {
        return fields().minimalDocumentTab == LongSessionWorkbenchState::MinimalDocumentTab::structured
            && draft.editor() && draft.isVisible();
    }));
    // State and widget are both checked, since a rebuilt editor could show an older text than the
    // draft kept in the state.
    EXPECT_TRUE(fields().structuredEditDraft.endsWith(QStringLiteral("Checked")));
    EXPECT_TRUE(draft.editor()->textEdit().toPlainText().endsWith(QStringLiteral("Checked")));
    settle();
    snapshot(&window, "structure-edited-live.png");

    // Replace Original: the transcript pane and the transcript file hold the
    // cleaned text.
    LongSessionReplaceOriginalButton& replace = *view->recordPage()->documentTabs()->replaceButton();
    ASSERT_TRUE(waitUntil([&] { return replace.isVisible(); }));
    ASSERT_TRUE(click(&replace));
    ASSERT_TRUE(waitUntil([&] { return fields().minimalDocumentTab == LongSessionWorkbenchState::MinimalDocumentTab::raw; }));
    // Taken after the tab has moved to the transcript, so it is the replaced text. It must end
    // with the typed word, hold none of the fillers and be the same in memory and on disk.
    const QString cleaned = viewModel.formattedRawText();
    EXPECT_TRUE(cleaned.endsWith(QStringLiteral("Checked")));
    EXPECT_FALSE(cleaned.contains(QStringLiteral("嗯，")));
    EXPECT_EQ(rawOnDisk(store), cleaned);
    ASSERT_TRUE(waitUntil([&] { return panel().body() == LongSessionTranscriptPanel::Body::editor && panel().editor(); }));
    // The pane may show the new text a little later than the model has it. Trimming lets the
    // editor end in a line break.
    EXPECT_TRUE(waitUntil([&] {
        return panel().editor()->textEdit().toPlainText().trimmed().endsWith(QStringLiteral("Checked"));
    })) << panel().editor()->textEdit().toPlainText().right(80).toStdString();
    settle();
    snapshot(&window, "structure-replaced-live.png");
    // Leaving the record hands it to the records library as Markdown.
    ASSERT_TRUE(click(view->documentTitlebar()->backButton()));
    ASSERT_TRUE(waitUntil([&] { return navigation.page() == WorkbenchPage::home; }));
    ASSERT_TRUE(waitUntil([&] {
        // Emptied in every round, because leaving the record may queue the hand-over after an
        // earlier look. The name of the file is not known here, so the test searches the files for
        // the typed word.
        submitter->waitUntilIdle();
        for (const QString& file : markdownFiles()) {
            if (fileText(file).contains(QStringLiteral("Checked")))
                return true;
        }
        return false;
    })) << markdownFiles().join(u',').toStdString();

    // The folder page: the batch counts its records up to the end.
    ASSERT_TRUE(store.updateManifest([](Manifest& manifest) -> Result<LongSessionTranscriptStore::ManifestChange> {
        // Stores a purpose marked as chosen by the user in the record's manifest. Returning write
        // is what asks the store to keep the change.
        LongSessionInsightState state;
        state.updatedAt = utc(2026, 1, 2, 4);
        state.promptPurpose = LongSessionPromptPurpose::meeting;
        state.promptPurposeSelectedByUser = true;
        manifest.insights = state;
        return LongSessionTranscriptStore::ManifestChange::write;
    }));
    analysis.activationState.updatedAt = clock.wallNow();
    // The manifest was changed behind the list's back, so the folder is asked to load again before
    // its page is used.
    test::owners(viewModel).history().folderReloadAsked(QStringLiteral("Work"));
    settle();
    LongSessionHomePage& page = *view->homePage();
    ASSERT_TRUE(waitUntil([&] { return page.folderPage()->isVisible(); }));
    // The dashboard's list and the folder page's each carry the batch among
    // their header tools.
    ASSERT_NE(page.dashboardHistoryList(), nullptr);
    EXPECT_NE(page.dashboardHistoryList()->findChild<LongSessionFolderInsightBatchButton*>(), nullptr);
    // Searched under the folder page and not under the whole home page, because the dashboard's
    // list has a batch button of its own.
    auto* batchButton = page.folderPage()->findChild<LongSessionFolderInsightBatchButton*>();
    auto* batchPanel = page.folderPage()->findChild<LongSessionFolderInsightBatchPanel*>();
    ASSERT_NE(batchButton, nullptr);
    ASSERT_NE(batchPanel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return batchButton->isVisible() && batchButton->isEnabled(); }));
    EXPECT_FALSE(batchPanel->isVisible());
    // The panel was hidden just before, so its appearance further down can be put down to the
    // confirmed batch.
    ASSERT_TRUE(click(batchButton));
    // It asks first; the person confirms.
    QMessageBox* question = nullptr;
    // The message box is a window of its own and not a child to be found in the page, so the
    // top-level widgets are searched by object name. The wait ends once the box is visible and can
    // be clicked.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* shown : QApplication::topLevelWidgets()) {
            if (shown->objectName() == QStringLiteral("home.folderInsightBatch.question"))
                question = qobject_cast<QMessageBox*>(shown);
        }
        return question && question->isVisible();
    }));
    QAbstractButton* organize = nullptr;
    // The button is chosen by its role and not by its text, so a new label does not break the
    // test.
    for (QAbstractButton* button : question->buttons()) {
        if (question->buttonRole(button) == QMessageBox::AcceptRole)
            organize = button;
    }
    ASSERT_NE(organize, nullptr);
    ASSERT_TRUE(click(organize));
    ASSERT_TRUE(waitUntil([&] { return batchPanel->isVisible(); }));
    // The panel is visible by now, so the batch has begun, and a batch that is not running has
    // come to its end.
    ASSERT_TRUE(waitUntil([&] { return !viewModel.insights().folderInsightBatch().running; }, 60'000));
    settle();
    EXPECT_EQ(batchPanel->titleLabel()->text(), QStringLiteral("Batch organize finished"));
    // At least one record is needed: with a total of 0 the comparison of succeeded and total would
    // hold without any work done.
    EXPECT_GE(viewModel.insights().folderInsightBatch().total, 1);
    EXPECT_EQ(
        viewModel.insights().folderInsightBatch().succeeded, viewModel.insights().folderInsightBatch().total)
        << viewModel.insights().folderInsightBatch().notes.join(u'\n').toStdString();
    // 1.0 is a full bar, which fits a batch whose records have all been counted.
    EXPECT_EQ(batchPanel->bar()->value(), 1.0);
    snapshot(&window, "structure-batch-live.png");
    ASSERT_TRUE(click(batchPanel->closeButton()));
    ASSERT_TRUE(waitUntil([&] { return !batchPanel->isVisible(); }));
}

// The simple layout on the private desktop: after a clean-up the header's
// line under the title bar switches between the draft and the transcript
// with the mouse.
TEST_F(WorkbenchStructureLive, TheSimpleLayoutsHeaderLineSwitchesBetweenDraftAndTranscript)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    // Set before makeView, so the view is built in the simple layout.
    storedDisplayMode = QStringLiteral("minimal");
    // No delay this time: the test waits for the finished draft and does not look at the
    // streaming.
    answerWith([](const QString& chunk) {
        return ScriptedResponse::json(compatAnswer(QString(chunk).remove(QStringLiteral("嗯，"))));
    });
    Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, sentences(1)) }));
    ASSERT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, 10), 600, 14, QStringLiteral("complete")));
    makeView();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Velmora"));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* slot = new QWidget(&window);
    slot->setObjectName(QString::fromLatin1(WindowTitlebarHost::kSlotName));
    column->addWidget(slot);
    column->addWidget(view.get(), 1);
    // Takes the view out of the window before the window is destroyed, as the fixture owns it.
    const auto releaseView = qScopeGuard([&] { view->setParent(nullptr); });
    window.resize(1000, 700);
    navigation.setPage(WorkbenchPage::workspace);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bindToView(store);
    ASSERT_TRUE(waitUntil([&] { return panel().editor() && panel().editorDirectory() == store.directory(); }));
    ASSERT_TRUE(xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId()) }));
    // Checked before any click, so a view in the standard layout stops the test here and not in a
    // later wait.
    ASSERT_EQ(view->surface().page, LongSessionWorkbenchPredicates::PageArea::minimal);

    LongSessionStructureButton& structure = *view->recordPage()->titlebarStructureButton();
    ASSERT_TRUE(waitUntil([&] { return structure.actionButton()->isVisible(); }));
    ASSERT_TRUE(click(structure.actionButton()));
    ASSERT_TRUE(waitUntil([&] { return viewModel.structurePhase() == StructureUIPhase::completed; }, 60'000));
    LongSessionStructureDraftPanel& draft = *view->recordPage()->structureDraft();
    ASSERT_TRUE(waitUntil([&] { return draft.isVisible() && draft.face() == LongSessionStructureDraftPanel::Face::editor; }));
    // The draft must sit inside the simple layout's own content, not merely be visible somewhere.
    EXPECT_TRUE(view->minimalContent()->isAncestorOf(&draft));

    LongSessionDocumentTabs& line = *view->recordPage()->headerDocumentTabs();
    ASSERT_TRUE(waitUntil([&] { return line.isVisible(); }));
    // The header has a line of tabs of its own here, and the other one must stay hidden, or the
    // same switch would show twice.
    EXPECT_FALSE(view->recordPage()->documentTabs()->isVisible());
    settle();
    snapshot(&window, "structure-simple-draft-live.png");
    ASSERT_TRUE(click(line.picker()->segment(1)));
    // The wait is for the pane's body and its editor; the tab's value and the hidden draft are
    // checked once these are there.
    ASSERT_TRUE(waitUntil([&] { return panel().body() == LongSessionTranscriptPanel::Body::editor && panel().editor(); }));
    EXPECT_EQ(fields().minimalDocumentTab, LongSessionWorkbenchState::MinimalDocumentTab::raw);
    EXPECT_FALSE(draft.isVisible());
    settle();
    snapshot(&window, "structure-simple-transcript-live.png");
    ASSERT_TRUE(click(line.picker()->segment(0)));
    ASSERT_TRUE(waitUntil([&] { return draft.isVisible(); }));
    // Back on the draft the transcript panel has to report the structured body, so the panel and
    // the tabs agree after a full round.
    EXPECT_EQ(panel().body(), LongSessionTranscriptPanel::Body::structured);
}

TEST(WorkbenchStructureLiveRun, CleanUpReplaceAndBatchOnAPrivateX11Desktop)
{
    // Both tests of the fixture match the filter, hence the 2; this one does not, as its suite
    // name has Run before the dot.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("WorkbenchStructureLive.*"), 2, 180000);
}

} // namespace velmora::test
