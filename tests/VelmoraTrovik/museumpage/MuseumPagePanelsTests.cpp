/*
 * Drives the library panel, the keyword sheets, the record panel and the unorganized records sheet
 * through their own buttons and the page's methods, then checks what the widgets show against what
 * the model holds. An edit goes from a control to the page, on to the scripted store and back as a
 * new snapshot, so tests wait for saving and arranging to end before they look. Closing a gate of
 * the store, or holding the analysis, freezes work midway and lets a test inspect the state in
 * between. Gates are opened again before a test waits for the result.
 */
#include "MuseumPageTestSupport.h"

#include "VelmoraTrovik/designkit/MuseumDeleteKeyMonitor.h"
#include "VelmoraTrovik/designkit/VLDocumentToolbarButton.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/museum/page/MuseumKeywordSheets.h"
#include "VelmoraTrovik/museum/page/MuseumRecordPanel.h"
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/page/MuseumTopBar.h"
#include "VelmoraTrovik/museum/page/MuseumUnorganizedRecordsSheet.h"
#include "VelmoraTrovik/museum/page/MuseumVocabularyPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Adds the waiting and lookup helpers shared by the tests below. They work on the page, so
// makePage() has to come first.
class MuseumPagePanelsTest : public MuseumPageTest {
protected:
    void redraw()
    {
        // Settling comes first, and the event pass after it handles what settling has posted, so
        // visibility and enabled states are current when a test reads them.
        settle();
        QApplication::processEvents();
    }
    MuseumVocabularyPanel& library()
    {
        // Opens the panel before handing it out. The page owns it, so the reference must not
        // outlive the page.
        page->setShowsVocabulary(true);
        redraw();
        return *page->vocabularyPanel();
    }
    QAction* command(const QString& keywordID, MuseumL10n::Key key)
    {
        // Looks an entry up by its English label, so it suits pages shown in English. A keyword
        // with no menu and a menu without that entry both give null; callers check before
        // triggering.
        QMenu* menu = page->vocabularyPanel()->list()->commandMenu(keywordID);
        if (!menu)
            return nullptr;
        const QString text = MuseumL10n::format(key, AppLanguage::en);
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    void waitSaved()
    {
        // Saving alone is not enough: the network is arranged anew after an edit, and the graph
        // and selection are compared once that is over too. The assertion needs a helper that
        // returns void.
        ASSERT_TRUE(waitUntil([&] { return !page->model().saving() && !page->model().arranging(); }));
        redraw();
    }
    const MuseumKeyword* keywordIn(const MuseumRules& rules, const QString& id)
    {
        // The result points into the rules passed in and lasts no longer than they do. Null means
        // the id is not there, which the tests use to prove a deletion.
        for (const MuseumKeyword& entry : rules.keywords) {
            if (entry.id == id)
                return &entry;
        }
        return nullptr;
    }
};

// Covers the two times when the library must refuse edits, before the first load and during a
// save, and then a disable followed by its undo.
TEST_F(MuseumPagePanelsTest, TheLibraryEditsOnlyOnceLoadedAndNotWhileSaving)
{
    scripted.refreshGate.close();
    makePage();
    // The closed refresh gate keeps the page loading, so the controls can be checked for as long
    // as needed.
    ASSERT_TRUE(waitUntil([&] { return page->model().loading(); }));
    MuseumVocabularyPanel& panel = library();
    EXPECT_FALSE(panel.addButton()->isEnabled());
    EXPECT_FALSE(panel.discoverBox()->isEnabled());
    EXPECT_FALSE(panel.verbsBox()->isEnabled());
    EXPECT_FALSE(panel.undoButton()->isEnabled());
    // The tabs and the close button still work.
    panel.tabs()->segment(2)->click();
    EXPECT_EQ(page->vocabularyMode(), 2);
    // Back to the first tab before closing, because the rows looked up after reopening are those
    // of enabled keywords.
    panel.tabs()->segment(0)->click();
    panel.closeButton()->click();
    EXPECT_FALSE(page->showsVocabulary());

    scripted.refreshGate.open();
    waitLoaded();
    // Reopens the panel but keeps using the earlier reference, so this also relies on the page
    // holding on to one panel while it is hidden.
    library();
    EXPECT_TRUE(panel.addButton()->isEnabled());
    EXPECT_FALSE(panel.undoButton()->isEnabled()) << "nothing to undo yet";
    ASSERT_TRUE(panel.list()->menuButton(QStringLiteral("alpha")));
    EXPECT_TRUE(panel.list()->menuButton(QStringLiteral("alpha"))->isEnabled());

    // A save in flight: the spinner, the controls off, a second click dropped.
    scripted.updateGate.close();
    QAction* disable = command(QStringLiteral("alpha"), MuseumL10n::Key::disable);
    ASSERT_NE(disable, nullptr);
    disable->trigger();
    // With the update gate closed the save cannot finish, so saving() stays true while the
    // controls are checked.
    ASSERT_TRUE(waitUntil([&] { return page->model().saving(); }));
    redraw();
    EXPECT_TRUE(panel.savingSpinner()->isVisible());
    EXPECT_FALSE(panel.addButton()->isEnabled());
    EXPECT_FALSE(panel.discoverBox()->isEnabled());
    EXPECT_FALSE(panel.list()->menuButton(QStringLiteral("beta"))->isEnabled());
    // Calls the page directly, since the menu button for beta is off. The page itself has to drop
    // the edit: one update reaches the store, and beta is still enabled afterwards.
    page->disableKeyword(keyword("beta"));
    scripted.updateGate.open();
    waitSaved();
    EXPECT_EQ(scripted.updates.size(), 1) << "the second edit came while the first was saved";
    EXPECT_FALSE(keywordIn(page->model().snapshot().rules, QStringLiteral("alpha"))->enabled);
    // Disabling also settles the review: the flag must hold an explicit false, which differs from
    // an optional with no value.
    EXPECT_EQ(keywordIn(page->model().snapshot().rules, QStringLiteral("alpha"))->pendingReview, std::optional<bool>(false));
    EXPECT_TRUE(keywordIn(page->model().snapshot().rules, QStringLiteral("beta"))->enabled);
    EXPECT_FALSE(panel.savingSpinner()->isVisible());

    // Disabled, it moves to the disabled tab; undo brings it back.
    panel.tabs()->segment(2)->click();
    redraw();
    EXPECT_EQ(panel.list()->rowIDs(), QStringList { QStringLiteral("alpha") });
    ASSERT_TRUE(panel.undoButton()->isEnabled());
    panel.undoButton()->click();
    waitSaved();
    EXPECT_TRUE(keywordIn(page->model().snapshot().rules, QStringLiteral("alpha"))->enabled);
    // The disabled tab is still the one shown, so its empty list confirms that alpha has left it.
    EXPECT_TRUE(panel.list()->rowIDs().isEmpty());
}

// Follows what various edits send to the store, including two that change little or nothing.
TEST_F(MuseumPagePanelsTest, RuleEditsOfTheLibrary)
{
    makePage();
    waitLoaded();
    MuseumVocabularyPanel& panel = library();
    // A copy taken before the first edit; comparing with the live snapshot would compare the rules
    // with themselves.
    const MuseumRules before = page->model().snapshot().rules;

    // A keyword that another change removed: the rules are saved unchanged.
    MuseumKeyword ghost = keyword("ghost");
    page->disableKeyword(ghost);
    waitSaved();
    // The update is still sent, with the same keywords as before, and the unknown keyword is not
    // added.
    ASSERT_EQ(scripted.updates.size(), 1);
    EXPECT_EQ(scripted.updates.last().keywords, before.keywords);

    // Restoring a keyword without exclusions leaves an empty entry.
    ASSERT_FALSE(before.excludedRecords.contains(QStringLiteral("beta")));
    page->recoverKeyword(keyword("beta"));
    waitSaved();
    // The entry must be there and be empty. Checking contains() first also keeps at() from
    // throwing on an absent key.
    ASSERT_TRUE(scripted.updates.last().excludedRecords.contains(QStringLiteral("beta")));
    EXPECT_TRUE(scripted.updates.last().excludedRecords.at(QStringLiteral("beta")).empty());

    // The switches write through and show the stored value.
    panel.discoverBox()->click();
    waitSaved();
    // Both sides are checked after the save: the stored rule and the box that has to show it.
    EXPECT_TRUE(page->model().snapshot().rules.discoversKeywords);
    EXPECT_TRUE(panel.discoverBox()->isChecked());

    // Deletion asks nothing; the banner offers the way back.
    QAction* remove = command(QStringLiteral("gamma"), MuseumL10n::Key::deleteKeyword);
    ASSERT_NE(remove, nullptr);
    remove->trigger();
    // The notice carries the id of the deleted keyword, which is how the banner knows what it can
    // bring back.
    ASSERT_TRUE(waitUntil([&] { return page->model().deletedKeywordNotice() == QStringLiteral("gamma"); }));
    EXPECT_EQ(keywordIn(page->model().snapshot().rules, QStringLiteral("gamma")), nullptr);

    // The candidates tab works its candidates out.
    panel.tabs()->segment(1)->click();
    redraw();
    ASSERT_TRUE(waitUntil([&] { return page->model().vocabularyLoaded(); }));
}

TEST_F(MuseumPagePanelsTest, TheCandidateProgressShowsOnlyOnItsTab)
{
    // The panel is built here without a page, so its inputs can be set by hand. The clock is
    // declared before the panel and is therefore destroyed after it.
    FakeClock local;
    MuseumVocabularyPanel panel({ AppLanguage::en, VLAppearance::light, false }, local, {});
    panel.show();
    for (const int mode : { 0, 1, 2 }) {
        // Fresh inputs for each mode, so nothing carries over. While loading, mode 1 alone shows
        // the progress; once loading is off, none of the three does.
        MuseumVocabularyPanel::Inputs inputs;
        inputs.list.mode = mode;
        inputs.vocabularyIsLoading = true;
        inputs.loadedSnapshot = true;
        panel.setInputs(inputs);
        EXPECT_EQ(panel.candidateProgress()->isVisible(), mode == 1) << mode;
        inputs.vocabularyIsLoading = false;
        panel.setInputs(inputs);
        EXPECT_FALSE(panel.candidateProgress()->isVisible()) << mode;
    }
}

// Follows one keyword through its life: added, renamed, then made the target of a merge. The steps
// build on each other and cannot be reordered.
TEST_F(MuseumPagePanelsTest, AddRenameAndMergeThroughTheSheets)
{
    // This text holds the new keyword, its alias and alpha, so the keyword gets a record and can
    // appear as a node in the network.
    scripted.sources.push_back(record("r4", "design review of the alpha screens."));
    makePage();
    waitLoaded();
    MuseumVocabularyPanel& panel = library();

    // "Add keyword" opens an empty editor; the Delete key is the sheet's.
    panel.addButton()->click();
    MuseumKeywordEditor* editor = page->keywordEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleLabel()->text(), QStringLiteral("Add keyword"));
    EXPECT_TRUE(editor->nameField()->text().isEmpty());
    // An empty id is what marks a keyword as new; the id is given when it is saved.
    EXPECT_TRUE(editor->keyword().id.isEmpty());
    // While a sheet is open the page must not take the Delete key, or deleting a letter in the
    // name field could delete the selected keyword. It is back on once the sheet has gone.
    EXPECT_FALSE(page->deleteKeyMonitor()->isEnabled());
    editor->setNameText(QStringLiteral("design"));
    editor->setAliasesText(QStringLiteral("review"));
    editor->saveButton()->click();
    waitSaved();
    EXPECT_TRUE(page->deleteKeyMonitor()->isEnabled());
    const MuseumKeyword* design = nullptr;
    // The id was given during the save and is unknown here, so the entry is found by its name.
    for (const MuseumKeyword& entry : page->model().snapshot().rules.keywords) {
        if (entry.name == QStringLiteral("design"))
            design = &entry;
    }
    ASSERT_NE(design, nullptr);
    // Copied out because the pointer belongs to a snapshot that the next save replaces. The id
    // stays valid through the rename and the merge.
    const QString designID = design->id;
    EXPECT_EQ(design->aliases, QStringList { QStringLiteral("review") });
    // Node ids carry a prefix for their kind: "k:" before a keyword id and "r:" before a record
    // id.
    ASSERT_TRUE(waitUntil([&] { return nodeIDs(page->model().graph()).contains(QStringLiteral("k:") + designID); }));

    // The editor renames it.
    page->openEditor(*design);
    editor = page->keywordEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleLabel()->text(), QStringLiteral("Edit keyword"));
    editor->setNameText(QStringLiteral("design work"));
    editor->saveButton()->click();
    waitSaved();
    ASSERT_NE(keywordIn(page->model().snapshot().rules, designID), nullptr);
    // Found under the same id with the new name, so a rename edits the entry and does not create a
    // second one.
    EXPECT_EQ(keywordIn(page->model().snapshot().rules, designID)->name, QStringLiteral("design work"));

    // The merge picker folds gamma into it.
    page->openMergePicker(keyword("gamma"));
    MuseumMergePicker* picker = page->mergePicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(page->deleteKeyMonitor()->isEnabled());
    picker->setSearchText(QStringLiteral("design"));
    // The search has to narrow the list to one target, because the next line clicks the first row
    // without looking at its name.
    ASSERT_EQ(picker->targets().size(), 1);
    clickMergeTarget(*picker, 0);
    waitSaved();
    EXPECT_EQ(keywordIn(page->model().snapshot().rules, QStringLiteral("gamma")), nullptr);
    // The merged keyword is gone as an entry, but its name lives on as an alias of the target, so
    // records that mention gamma can still be matched.
    EXPECT_TRUE(keywordIn(page->model().snapshot().rules, designID)->aliases.contains(QStringLiteral("gamma")));
    EXPECT_EQ(page->mergeSource(), std::nullopt);
}

// The page drops an edit that arrives during a save. The editor therefore keeps its Save button
// off until the running save ends, and what was typed has to survive the wait.
TEST_F(MuseumPagePanelsTest, TheEditorWaitsForAnEarlierSaveInsteadOfLosingItsEdit)
{
    makePage();
    waitLoaded();
    scripted.updateGate.close();
    // Any edit would do here; its purpose is to leave a save hanging at the closed gate.
    page->disableKeyword(keyword("beta"));
    ASSERT_TRUE(waitUntil([&] { return page->model().saving(); }));
    page->openEditor(MuseumKeyword {});
    MuseumKeywordEditor* editor = page->keywordEditor();
    ASSERT_NE(editor, nullptr);
    editor->setNameText(QStringLiteral("design"));
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "a save now would be dropped";
    scripted.updateGate.open();
    ASSERT_TRUE(waitUntil([&] { return !page->model().saving(); }));
    // Asks the page for the editor again on each poll and tests it for null, so the check does not
    // depend on the earlier pointer still being valid.
    ASSERT_TRUE(waitUntil([&] { return page->keywordEditor() && page->keywordEditor()->saveButton()->isEnabled(); }));
    page->keywordEditor()->saveButton()->click();
    waitSaved();
    // The name was typed while the other save was running, so finding it in the rules shows that
    // the finished save did not wipe the field.
    EXPECT_TRUE(std::any_of(page->model().snapshot().rules.keywords.cbegin(),
        page->model().snapshot().rules.keywords.cend(),
        [](const MuseumKeyword& entry) { return entry.name == QStringLiteral("design"); }));
}

// Takes a long record through its preview, full text, original sheet and annotation, ending with
// the panel closing by itself.
TEST_F(MuseumPagePanelsTest, TheRecordPanelOfASelectedRecord)
{
    // "alpha " is 6 characters and the filler 4994, so the text is 5000 long. That is above the
    // preview length, which is what makes the full text button worth checking.
    MuseumSource longOne = record("r5", QStringLiteral("alpha ") + QString(4994, u'x'));
    scripted.sources.push_back(longOne);
    makePage();
    waitLoaded();
    page->canvasSelect(QStringLiteral("r:r5"));
    redraw();
    ASSERT_TRUE(page->recordSurface()->isVisible());
    MuseumRecordPanel& panel = *page->recordPanel();
    EXPECT_EQ(panel.titleLabel()->text(), QStringLiteral("Record r5"));
    EXPECT_EQ(panel.shownForm(), MuseumRecordPanel::Form::text);
    // Collapsed, the view holds exactly the preview length; expanded, it holds all 5000
    // characters. The button's label changes along with it.
    EXPECT_EQ(panel.textView()->toPlainText().size(), MuseumRecordPanel::kTextPreviewLength);
    EXPECT_EQ(panel.fullTextButton()->text(), QStringLiteral("Full source text"));
    panel.fullTextButton()->click();
    redraw();
    EXPECT_EQ(panel.textView()->toPlainText().size(), 5000);
    EXPECT_EQ(panel.fullTextButton()->text(), QStringLiteral("Collapse full text"));
    panel.fullTextButton()->click();
    redraw();

    // "Open record" without a session directory opens the original sheet.
    panel.openButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->originalRecordSheet() != nullptr; }));
    EXPECT_EQ(page->originalRecordSheetSource()->id, QStringLiteral("r5"));
    page->showOriginalRecord(std::nullopt);

    // The keyword picker and the annotation of the picked keyword.
    ASSERT_TRUE(panel.keywordPicker()->isVisible());
    // Item 0 is not a keyword but the way back to the source, so keywords start at item 1.
    EXPECT_EQ(panel.keywordPicker()->itemText(0), QStringLiteral("View source"));
    EXPECT_FALSE(panel.annotationRow()->isVisible());
    page->setSelectedTerm(QStringLiteral("missing"));
    redraw();
    EXPECT_FALSE(panel.annotationRow()->isVisible()) << "a term the record does not have";
    // A term found in the record brings up the annotation row; the unknown term just before did
    // not.
    page->setSelectedTerm(QStringLiteral("alpha"));
    redraw();
    ASSERT_TRUE(panel.annotationRow()->isVisible());
    EXPECT_EQ(panel.annotationButton()->text(), QStringLiteral("Remove annotation"));
    panel.annotationButton()->click();
    waitSaved();
    // Removing the annotation leaves the keyword and the text alone. It adds r5 to the records
    // excluded for alpha.
    EXPECT_TRUE(page->model().snapshot().rules.excludedRecords.at(QStringLiteral("alpha")).contains(QStringLiteral("r5")));

    // The record had only that keyword: it leaves the network and the
    // panel with it.
    EXPECT_EQ(page->model().selectedID(), std::nullopt);
    EXPECT_FALSE(page->recordSurface()->isVisible());
}

// Checks two rules: viewpoints win over passages even with a term picked, and closing the panel
// clears the selection instead of just hiding it.
TEST_F(MuseumPagePanelsTest, TheRecordPanelClosesByDeselectingAndKeepsViewpointsOverPassages)
{
    MuseumReadingInsight insight;
    insight.point = QStringLiteral("alpha and beta belong together");
    insight.detail = QStringLiteral("讲者认为：");
    insight.quotes = { QStringLiteral("alpha and beta meet here") };
    // Set before the page is built, because the page reads the script when it loads.
    scripted.sources[0].readingInsights = { insight };
    makePage();
    waitLoaded();
    page->canvasSelect(QStringLiteral("r:r1"));
    redraw();
    ASSERT_TRUE(page->recordSurface()->isVisible());
    MuseumRecordPanel& panel = *page->recordPanel();
    page->setSelectedTerm(QStringLiteral("alpha"));
    redraw();
    // Picking the term still shows its annotation row; it just does not switch the content to
    // passages.
    EXPECT_TRUE(panel.annotationRow()->isVisible());
    EXPECT_EQ(panel.shownForm(), MuseumRecordPanel::Form::viewpoints);
    const QList<QWidget*> items = panel.contentItems();
    // One insight gives one item, so the first item below is certain to be the one with the
    // reporting phrase.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first()->findChild<QLabel*>(QStringLiteral("museum.record-panel.detail")), nullptr)
        << "a detail of only a reporting phrase shows nothing";
    panel.closeButton()->click();
    redraw();
    EXPECT_FALSE(page->recordSurface()->isVisible());
    EXPECT_EQ(page->model().selectedID(), std::nullopt);
}

// Runs the extraction from start to stop and checks that the sheet, its rows and the record panel
// follow the model.
TEST_F(MuseumPagePanelsTest, TheUnorganizedSheetFollowsTheBackfill)
{
    // Dated a day after raw2, so newest first puts raw1 on top, and it is also the row seen
    // working first.
    MuseumSource raw = record("raw1", QStringLiteral("alpha raw transcript, no viewpoints."), utc(2026, 3, 3, 9));
    raw.isUnorganizedRawTranscript = true;
    MuseumSource older = record("raw2", QStringLiteral("beta raw transcript."), utc(2026, 3, 2, 9), QString());
    older.isUnorganizedRawTranscript = true;
    // With the default title flag set, the row shows "Recording" in place of the record's own
    // title.
    older.usesDefaultTitle = true;
    scripted.sources.append({ raw, older });
    makePage();
    waitLoaded();
    redraw();
    ASSERT_EQ(page->model().unorganizedInScope().size(), 2);
    VLDocumentToolbarButton* queue = page->topBar()->unorganizedButton();
    // Asks whether the button would show if the bar did, so the answer does not depend on the
    // bar's own window being visible.
    ASSERT_TRUE(queue->isVisibleTo(page->topBar()));
    EXPECT_EQ(queue->text(), QStringLiteral("Unorganized (2)"));
    queue->click();
    redraw();
    MuseumUnorganizedRecordsSheet* sheet = page->unorganizedSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->rowIDs(), (QStringList { "raw1", "raw2" })) << "newest first";
    EXPECT_EQ(sheet->row(QStringLiteral("raw2"))->findChild<QLabel*>(QStringLiteral("museum.unorganized.title"))->text(),
        QStringLiteral("Recording"));

    // A held run: the counts, Stop, the rows off, the badge.
    analysis.hold = true;
    sheet->extractAllButton()->click();
    // Redraws inside the poll because the sheet takes the model's state in through events;
    // checking without them could miss the Stop button.
    ASSERT_TRUE(waitUntil([&] {
        redraw();
        return page->model().isExtractingInsights() && sheet->stopButton()->isVisible();
    }));
    // The count is of finished records. The held analysis returns nothing, so it stays at 0 of 2
    // while raw1 is being worked on.
    EXPECT_TRUE(sheet->runningText()->text().startsWith(QStringLiteral("Extracting 0/2")))
        << sheet->runningText()->text().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        redraw();
        return sheet->row(QStringLiteral("raw1")) && sheet->row(QStringLiteral("raw1"))->findChild<VLSpinner*>();
    }));
    QPushButton* waiting = sheet->row(QStringLiteral("raw2"))->findChild<QPushButton*>(QStringLiteral("museum.unorganized.extract"));
    ASSERT_NE(waiting, nullptr);
    // One record is worked on at a time, and the waiting row cannot be started by hand in the
    // meantime.
    EXPECT_FALSE(waiting->isEnabled());
    // The record panel of the record being extracted shows the spinner.
    page->canvasSelect(QStringLiteral("r:raw1"));
    redraw();
    // These checks apply when the record is part of the network and its panel has opened;
    // otherwise they are passed over.
    if (page->recordSurface()->isVisible()) {
        EXPECT_EQ(page->recordPanel()->shownForm(), MuseumRecordPanel::Form::extraction);
        EXPECT_TRUE(page->recordPanel()->extractSpinner()->isVisibleTo(page->recordPanel()));
        EXPECT_FALSE(page->recordPanel()->extractButton()->isVisibleTo(page->recordPanel()));
    }
    // Stop is pressed while raw1 is still held, and releasing it then lets the pending call
    // return. Releasing first could let the run move on to raw2.
    sheet->stopButton()->click();
    analysis.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !page->model().isExtractingInsights(); }));
    redraw();

    // "Read source" closes the sheet and opens the record without a session.
    QPushButton* open = sheet->row(QStringLiteral("raw2"))->findChild<QPushButton*>(QStringLiteral("museum.unorganized.open"));
    ASSERT_NE(open, nullptr);
    open->click();
    ASSERT_TRUE(waitUntil([&] { return page->originalRecordSheet() != nullptr; }));
    EXPECT_EQ(page->originalRecordSheetSource()->id, QStringLiteral("raw2"));
    EXPECT_FALSE(page->showsUnorganizedQueue());
    // The sheet pointer taken earlier is not used past this point, since the page no longer has
    // that sheet.
    EXPECT_EQ(page->unorganizedSheet(), nullptr);
    page->showOriginalRecord(std::nullopt);

    // Escape closes it.
    page->setShowsUnorganizedQueue(true);
    redraw();
    ASSERT_NE(page->unorganizedSheet(), nullptr);
    // The key goes to the sheet itself, and the page's own flag is checked afterwards, so closing
    // by key has to be reported back to the page.
    QTest::keyClick(page->unorganizedSheet(), Qt::Key_Escape);
    redraw();
    EXPECT_FALSE(page->showsUnorganizedQueue());
}

} // namespace
} // namespace velmora::test
