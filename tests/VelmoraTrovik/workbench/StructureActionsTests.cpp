// The clean-up controls of the open record and its AI draft panel: what the
// structure control, the Draft / Transcript tabs and Replace Original show
// and do, and the faces of the draft panel, over the real coordinator and
// the record's real store.

#include "VelmoraTrovik/workbench/StructureModelTestSupport.h"

#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/longsession/views/LongSessionTextScrollView.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownFormatToolbar.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownToolButtonStyle.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionPanelMetaMenu.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarkAttachment.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"

#include "support/InputMethodDriver.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>
#include "support/LongSessionStructureDrive.h"

namespace velmora::test {

namespace {

using Actions = LongSessionStructureActions;
using Tab = LongSessionWorkbenchState::MinimalDocumentTab;
using Face = LongSessionStructureDraftPanel::Face;

// One row of the rule table. `raw` is the transcript as edited and `draft` the text of the
// clean-up. An empty `title` means the title is not checked for that row, and `name` is printed
// when a row fails.
struct RuleCase {
    const char* name;
    bool manualNote;
    LongSessionPhase phase;
    QString raw;
    StructureUIPhase structure;
    QString draft;
    QString modeId;
    bool shows;
    QString title;
};

} // namespace

// Calls the two rules directly with hand-made state and inputs, so no view is needed. The rows
// also fix which rule wins: a written note hides the control even during a run, while a run shows
// it even over a blank transcript.
TEST(StructureRules, theHeaderControlAndItsTitleFollowTheRecord)
{
    const QString clean = QStringLiteral("clean_transcript");
    const QString other = QStringLiteral("formal");
    const QString words = QStringLiteral("Words of the record.");
    using S = StructureUIPhase;
    const LongSessionPhase done = LongSessionPhase::completed;
    // name, note, phase, transcript, run, draft, mode, shown, title
    const std::vector<RuleCase> cases {
        { "a written note never shows it", true, done, words, S::idle, "", clean, false, "Clean up" },
        { "nor a running note", true, done, words, S::running, "", clean, false, "" },
        { "a blank transcript hides it", false, done, " \n  \n", S::idle, "", clean, false, "Clean up" },
        { "unless a run goes on", false, done, " \n", S::running, "", clean, true, "Clean up" },
        { "a live recording hides it", false, LongSessionPhase::recording, words, S::idle, "", clean, false, "" },
        { "clean-up mode before a run", false, done, words, S::idle, "", clean, true, "Clean up" },
        { "clean-up mode after a run", false, done, words, S::completed, "Clean.", clean, true, "Clean up" },
        { "another mode before a run", false, done, words, S::idle, "", other, true, "Structure" },
        { "another mode with a draft", false, done, words, S::idle, "Kept.", other, true, "Restructure" },
        { "another mode after a failed run", false, done, words, S::failed, "", other, true, "Restructure" },
        { "a blank draft is no draft", false, done, words, S::idle, "  ", other, true, "Structure" },
    };
    // In the clean-up mode the title stays "Clean up" before and after a run. In another mode it
    // becomes "Restructure" once there is a draft or a failed run; a draft of two spaces counts as
    // none and gives "Structure".
    for (const RuleCase& c : cases) {
        LongSessionWorkbenchInputs in;
        in.isManualNote = c.manualNote;
        in.phase = c.phase;
        in.rawEditingAllowed = true;
        in.structurePhase = c.structure;
        in.structuredText = c.draft;
        LongSessionWorkbenchState::Fields state;
        // The blank check is made on the edit draft, so the transcript of each row goes there.
        state.rawEditDraft = c.raw;
        EXPECT_EQ(Actions::showsHeaderControl(state, in), c.shows) << c.name;
        if (!c.title.isEmpty()) {
            EXPECT_EQ(Actions::structureButtonTitle(AppLanguage::en, c.modeId, in), c.title) << c.name;
        }
    }
}

// The accessors look the widgets up anew on each call, so they follow a page that has been
// rebuilt. They dereference without a check and need a live view whose record page is built.
class StructureControlsTest : public StructureModelTest {
protected:
    LongSessionDocumentTabs& tabs() const { return *view->recordPage()->documentTabs(); }
    LongSessionStructureDraftPanel& draftPanel() const { return *view->recordPage()->structureDraft(); }
    LongSessionStructureButton& titlebarButton() const
    {
        return *view->recordPage()->titlebarStructureButton();
    }
    // Puts the structure state straight into a phase with a given text and section count, without
    // a model run. The counts matter mostly for partial and running drafts, where `current` of
    // `total` is shown.
    void showDraft(StructureUIPhase phase, const QString& text, int current = 2, int total = 3)
    {
        test::driveStructure(viewModel.structure(), phase, text, current, total);
        settle();
    }
    // The running clean-up streams more of its draft.
    void streamMore(const QString& text, int current, int total)
    {
        // Takes the whole draft so far, not just the added part, so callers pass the old text with
        // the new lines at its end.
        viewModel.structure().draftStreamed(text);
        viewModel.structure().chunksDone(current, total);
        settle();
    }
};

TEST_F(StructureControlsTest, aRunShowsTheCancelIconEvenWithAnEmptyTranscript)
{
    openRecord(QStringLiteral("   "));
    // The edit draft is blanked as well as the record, since the control's rule reads the draft.
    view->state().update([](Fields& f) { f.rawEditDraft = QStringLiteral(" \n "); });
    settle();
    EXPECT_TRUE(titlebarButton().isHidden());
    viewModel.structure().runStarted(false);
    settle();
    EXPECT_FALSE(titlebarButton().isHidden());
    // isVisibleTo asks whether the icon would show if its button did, so the answer does not
    // depend on the windows around it.
    EXPECT_TRUE(titlebarButton().cancelButton()->isVisibleTo(&titlebarButton()));
    EXPECT_FALSE(titlebarButton().actionButton()->isVisibleTo(&titlebarButton()));
    EXPECT_EQ(titlebarButton().cancelButton()->accessibleName(), QStringLiteral("Cancel structure"));
    EXPECT_EQ(titlebarButton().cancelButton()->objectName(), QStringLiteral("document.structure-cancel"));
    titlebarButton().cancelButton()->click();
    settle();
    // The click alone brings the phase to cancelled; no model has to answer first.
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::cancelled);
}

TEST_F(StructureControlsTest, theBadgeStandsBesideReplaceOriginalOnlyForAPartialDraft)
{
    openRecord(QStringLiteral("Words of the record."));
    // An empty `badgeText` means the wording is not compared in that row.
    struct Case {
        StructureUIPhase phase;
        QString draft;
        bool badge;
        QString badgeText;
        bool replace;
    };
    // Replace Original needs both a completed or partial phase and a draft that is not blank: a
    // completed draft of white space loses the button and gets the "· Done" badge, and a failed
    // run keeps its earlier text but offers no replacement. Badge and button stand together only
    // in the partial row.
    const std::vector<Case> cases {
        { StructureUIPhase::partial, QStringLiteral("Cleaned words."), true, QString(), true },
        { StructureUIPhase::completed, QStringLiteral("Cleaned words."), false, QString(), true },
        { StructureUIPhase::completed, QStringLiteral(" \n "), true, QStringLiteral("· Done"), false },
        { StructureUIPhase::failed, QStringLiteral("Earlier draft."), true, QStringLiteral("· Failed"), false },
        { StructureUIPhase::cancelled, QString(), true, QStringLiteral("· Cancelled"), false },
    };
    for (const Case& c : cases) {
        showDraft(c.phase, c.draft);
        // The Draft tab is selected again for each row, because badge and button are hidden on the
        // Transcript tab.
        view->state().update([](Fields& f) { f.minimalDocumentTab = Tab::structured; });
        settle();
        ASSERT_TRUE(tabs().isVisibleTo(view.get())) << int(c.phase);
        EXPECT_EQ(tabs().badge()->isVisibleTo(&tabs()), c.badge) << int(c.phase);
        if (!c.badgeText.isEmpty()) {
            EXPECT_EQ(tabs().badge()->text(), c.badgeText) << int(c.phase);
        }
        EXPECT_EQ(tabs().replaceButton()->isVisibleTo(&tabs()), c.replace) << int(c.phase);
    }
    // The partial badge counts the sections that ran.
    showDraft(StructureUIPhase::partial, QStringLiteral("Cleaned words."), 2, 3);
    EXPECT_EQ(tabs().badge()->text(), LongSessionL10n::structurePartial(AppLanguage::en, 2, 3));
    // The Transcript pane shows neither.
    view->state().update([](Fields& f) { f.minimalDocumentTab = Tab::raw; });
    settle();
    EXPECT_FALSE(tabs().badge()->isVisibleTo(&tabs()));
    EXPECT_FALSE(tabs().replaceButton()->isVisibleTo(&tabs()));
}

TEST_F(StructureControlsTest, replaceOriginalWithABlankDraftChangesNothing)
{
    const Store store = openRecord(QStringLiteral("Words of the record."));
    const QString before = rawOnDisk(store);
    // Without this check the comparison at the end could pass on two empty strings.
    ASSERT_FALSE(before.isEmpty());
    showDraft(StructureUIPhase::completed, QStringLiteral("Cleaned words."));
    // The run's own text stays "Cleaned words."; only the edited draft becomes blank. The action
    // must therefore judge what the person has left in the editor, not what the run delivered.
    view->state().update([](Fields& f) {
        f.structuredEditDraft = QStringLiteral("  \n\t ");
        f.minimalDocumentTab = Tab::structured;
    });
    settle();
    // Called on the actions object rather than through the button, so the refusal tested is the
    // action's own and does not rest on the button being hidden.
    view->recordPage()->structureActions()->replaceOriginalWithStructured();
    settle();
    EXPECT_EQ(rawOnDisk(store), before);
    EXPECT_EQ(fields().minimalDocumentTab, Tab::structured);
    // The white space is kept as typed: a refused replacement neither trims nor resets the editor,
    // and leaves the Draft tab selected.
    EXPECT_EQ(fields().structuredEditDraft, QStringLiteral("  \n\t "));
}

TEST_F(StructureControlsTest, theStructureButtonClosesTheCleanUpCoachmarkBeforeTheSaveItMayRefuse)
{
    openRecord(QStringLiteral("Words of the record."));
    // This local hides the fixture's member of the same name. The tour is known only to the
    // actions object built below, and it is declared first so that it outlives the lambda that
    // returns its address.
    LongSessionCoachmarks tour(*settings, {});
    tour.presentCoachmarkFlow(CoachmarkFlow::recordingResult, true);
    ASSERT_EQ(tour.activeCoachmark(), LongSessionCoachmark::resultStructure);
    Actions actions({ view->state(), viewModel, *coordinator, *view->recordPage()->drafts(), *settings,
        [] { return AppLanguage::en; },
        [this] { return LongSessionWorkbenchInputs::read(viewModel, navigation); },
        [&tour] { return &tour; } });
    // An edit that names another record: its save is refused.
    view->state().update([](Fields& f) {
        f.rawEditDraft = QStringLiteral("Edited words.");
        f.rawEditDirectory = QStringLiteral("/nowhere");
    });
    settle();
    // The save of the transcript comes before a run, and here it fails because the edit belongs to
    // a different directory. The coachmark has to close all the same, so closing it must come
    // before the save.
    actions.startStructure();
    settle();
    EXPECT_FALSE(tour.activeCoachmark().has_value());
    // The flow counts as completed although no run began; the phase and the missing task below
    // show that the start really was refused.
    EXPECT_TRUE(tour.completedCoachmarkFlows().contains(identifier(CoachmarkFlow::recordingResult)));
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::idle);
    EXPECT_FALSE(probe.structureTask().has_value());
}

// With a tour, both structure buttons carry the result step's card: one
// anchor each, kept (not duplicated) over the record's refreshes.
TEST_F(StructureControlsTest, theStructureButtonsCarryTheResultStepsCard)
{
    LongSessionCoachmarks guide(*settings, {});
    // Set before openRecord, so the tour is already known when the record's page and its buttons
    // are built.
    tour = &guide;
    openRecord(QStringLiteral("Words of the record."));
    guide.presentCoachmarkFlow(CoachmarkFlow::recordingResult, true);
    settle();
    ASSERT_EQ(guide.activeCoachmark(), LongSessionCoachmark::resultStructure);
    for (LongSessionStructureButton* button :
        { view->recordPage()->headerStructureButton(), view->recordPage()->titlebarStructureButton() }) {
        // A null button is passed over so that the loop does not dereference it; that the header
        // button exists is asserted after the loop.
        if (!button)
            continue;
        // Only direct children are searched, as the anchor hangs on the action button itself. A
        // refresh that added another instead of keeping the first would make this list longer than
        // one.
        const QList<LongSessionCoachmarkAnchor*> anchors
            = button->actionButton()->findChildren<LongSessionCoachmarkAnchor*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(anchors.size(), 1);
        EXPECT_EQ(anchors.front()->step(), LongSessionCoachmark::resultStructure);
    }
    ASSERT_NE(view->recordPage()->headerStructureButton(), nullptr);
    // The fixture's view would otherwise outlive `guide`, a local that its anchors refer to, so
    // the view is destroyed first.
    view.reset();
}

TEST_F(StructureControlsTest, leavingTheDraftWhileComposingChineseKeepsTheComposition)
{
    const Store store = openRecord(QStringLiteral("Words of the record."));
    showDraft(StructureUIPhase::completed, QStringLiteral("整理好的内容"));
    view->state().update([](Fields& f) { f.minimalDocumentTab = Tab::structured; });
    settle();
    ASSERT_EQ(draftPanel().face(), Face::editor);
    VelmoraFormattedTextEdit& edit = draftPanel().editor()->textEdit();
    edit.setFocus();
    // The caret goes to the end so that the composed text follows the draft, which gives the
    // joined string expected below.
    QTextCursor cursor = edit.textCursor();
    cursor.movePosition(QTextCursor::End);
    edit.setTextCursor(cursor);
    // Leaves the text in composition without committing it, the state in which changing tabs could
    // lose it.
    InputMethodDriver::preedit(&edit, QStringLiteral("中文"));
    settle();
    ASSERT_TRUE(edit.hasMarkedText());

    // Segment 0 is the draft and segment 1 the transcript.
    QAbstractButton* transcript = tabs().picker()->segment(1);
    ASSERT_NE(transcript, nullptr);
    transcript->click();
    settle();
    // The switch does not wait for the draft's save; it lands when its job on
    // the store's writer does.
    waitForActionSaves();
    EXPECT_EQ(fields().minimalDocumentTab, Tab::raw);
    // The baseline has moved to the text with the composition in it, so the composed characters
    // were taken into the draft before it was saved and were not dropped with the editor's focus.
    EXPECT_EQ(fields().structuredEditBaseline, QStringLiteral("整理好的内容中文"));
    EXPECT_EQ(readText(store.cleanURL()).value_or(QString()), QStringLiteral("整理好的内容中文"));
}

TEST_F(StructureControlsTest, aDraftOfSpacesIsEditableAndARunWithNothingYetShowsOnlyItsMessages)
{
    openRecord(QStringLiteral("Words of the record."));
    view->state().update([](Fields& f) { f.minimalDocumentTab = Tab::structured; });
    // For the panel three spaces are still a draft to edit, although Replace Original treats such
    // a draft as blank.
    showDraft(StructureUIPhase::completed, QStringLiteral("   "));
    EXPECT_EQ(draftPanel().face(), Face::editor);

    showDraft(StructureUIPhase::running, QString(), 0, 3);
    // Used here only to place a message beside a run that has no text yet. The phase stays
    // running, so the panel keeps its live face.
    viewModel.structure().startRefused(LongSessionMessage(QStringLiteral("The model is slow")));
    settle();
    EXPECT_EQ(draftPanel().face(), Face::live);
    EXPECT_TRUE(draftPanel().progressCard()->isVisibleTo(&draftPanel()));
    EXPECT_FALSE(draftPanel().emptyHint()->isVisibleTo(&draftPanel()));
    // With no text streamed the live view is hidden too, which leaves the progress card and the
    // error line. The empty hint stays away because a run is in progress.
    EXPECT_FALSE(draftPanel().liveView()->isVisibleTo(&draftPanel()));
    EXPECT_TRUE(draftPanel().errorLine()->isVisibleTo(&draftPanel()));
    EXPECT_EQ(draftPanel().errorLine()->text(), QStringLiteral("The model is slow"));

    // Once the run is cancelled with nothing delivered, the progress card goes and the hint takes
    // its place.
    showDraft(StructureUIPhase::cancelled, QString());
    EXPECT_FALSE(draftPanel().progressCard()->isVisibleTo(&draftPanel()));
    EXPECT_TRUE(draftPanel().emptyHint()->isVisibleTo(&draftPanel()));
    EXPECT_EQ(draftPanel().emptyHint()->text(), QStringLiteral("After structuring, the AI draft appears here."));
}

// A completed phase hides its label only when the label is a done text. "· 已完成" is hidden in
// Traditional Chinese but shown in English, where it is not the done wording, while a complete
// message followed by a provider name is hidden as well. A running phase hides its label in any
// case, and an empty label leaves nothing to show.
TEST(StructureDraftPanelRules, theStatusLineHidesOnlyTheDoneLabels)
{
    struct Case {
        StructureUIPhase phase;
        QString label;
        AppLanguage language;
        bool shown;
    };
    for (const Case& c : { Case { StructureUIPhase::completed, "completed", AppLanguage::en, false },
             Case { StructureUIPhase::completed, "· Done", AppLanguage::en, false },
             Case { StructureUIPhase::completed, "· 已完成", AppLanguage::zhTW, false },
             Case { StructureUIPhase::completed, "· 已完成", AppLanguage::en, true },
             Case { StructureUIPhase::completed, "Structure complete · localHTTP", AppLanguage::en, false },
             Case { StructureUIPhase::completed, "整理完成 · cloud", AppLanguage::zhCN, false },
             Case { StructureUIPhase::completed, "整理完成 · cloud", AppLanguage::zhTW, false },
             Case { StructureUIPhase::partial, "Partial · 67%", AppLanguage::en, true },
             Case { StructureUIPhase::cancelled, "Structure cancelled", AppLanguage::en, true },
             Case { StructureUIPhase::running, "Structuring 1/3", AppLanguage::en, false },
             Case { StructureUIPhase::failed, "", AppLanguage::en, false } })
        EXPECT_EQ(LongSessionStructureDraftPanel::showsStatusLine(c.phase, c.label, c.language), c.shown)
            << c.label.toStdString();
}

TEST_F(StructureControlsTest, scrollingUpStopsFollowingTheStreamAndTheEndResumesIt)
{
    openRecord(QStringLiteral("Words of the record."));
    view->state().update([](Fields& f) { f.minimalDocumentTab = Tab::structured; });
    QString text;
    // 120 lines are meant to overflow the panel; the wait below confirms that there is a range to
    // scroll.
    for (int i = 0; i < 120; ++i)
        text += QStringLiteral("Line %1 of the streamed draft.\n").arg(i);
    showDraft(StructureUIPhase::running, text, 1, 3);
    LongSessionTextScrollView* live = draftPanel().liveView();
    QScrollBar* bar = live->verticalScrollBar();
    // The view must first be following at the bottom, or the steps up would not show that
    // scrolling is what stops it.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));

    // Sends a wheel step without a phase to the middle of the viewport, with the same value as
    // pixel and angle delta. A positive delta scrolls up.
    const auto wheel = [&](int delta) {
        const QPointF at(live->viewport()->width() / 2.0, live->viewport()->height() / 2.0);
        QWheelEvent event(at, live->viewport()->mapToGlobal(at), QPoint(0, delta), QPoint(0, delta),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(live->viewport(), &event);
        settle();
    };
    for (int i = 0; i < 5; ++i)
        wheel(240);
    ASSERT_TRUE(waitUntil([&] { return !fields().structureFollowsLatest; }));
    const int held = bar->value();
    // Makes sure the view really left the end; at the maximum, a held position and a followed one
    // could not be told apart at first.
    ASSERT_LT(held, bar->maximum());
    streamMore(text + QStringLiteral("One more line.\n"), 2, 3);
    // Read directly after settling. Waiting for a value that should stay the same would succeed at
    // once and prove nothing.
    EXPECT_EQ(bar->value(), held);

    // Back at the end, the next text is followed again.
    while (bar->value() < bar->maximum())
        wheel(-240);
    // The flag has to be back before more text arrives, since it decides whether that text is
    // followed.
    ASSERT_TRUE(waitUntil([&] { return fields().structureFollowsLatest; }));
    streamMore(text + QStringLiteral("One more line.\nAnd another.\n"), 2, 3);
    EXPECT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }));
}

TEST_F(StructureControlsTest, aSecondSaveWithoutEditsDoesNotWriteAgainAndAnotherRecordGetsItsOwnEditor)
{
    const Store first = openRecord(QStringLiteral("Words of the first record."));
    view->state().update([](Fields& f) { f.minimalDocumentTab = Tab::structured; });
    showDraft(StructureUIPhase::completed, QStringLiteral("First draft."));
    ASSERT_EQ(draftPanel().face(), Face::editor);
    // A QPointer becomes null when its object is destroyed, which lets the end of the test tell a
    // deleted editor from a reused one.
    const QPointer<VelmoraMarkdownEditorView> firstEditor = draftPanel().editor();
    EXPECT_EQ(draftPanel().editorDirectory(), first.directory());

    // Changes the edited draft through the state, so it differs from the saved text and the next
    // save has something to write.
    view->state().update([](Fields& f) { f.structuredEditDraft = QStringLiteral("First draft, edited."); });
    settle();
    ASSERT_TRUE(viewDrafts().saveStructuredDraftIfNeeded(false));
    ASSERT_EQ(readText(first.cleanURL()).value_or(QString()), QStringLiteral("First draft, edited."));
    // The file is put back behind the editor's back: only a second write
    // would bring the draft into it again.
    writeBytes(first.cleanURL(), QByteArray("changed elsewhere"));
    // True here means that nothing is left unsaved, not that a file was written; the foreign text
    // still in the file shows that no write took place.
    ASSERT_TRUE(viewDrafts().saveStructuredDraftIfNeeded(false));
    EXPECT_EQ(readText(first.cleanURL()).value_or(QString()), QStringLiteral("changed elsewhere"));

    const Store second = finishedSession(QStringLiteral("Words of the second record."));
    // Binds the second record to the same view, so the panel has to change editors while it is
    // alive. Reusing the first would leave an editor tied to the first record's directory.
    bindToView(second);
    showDraft(StructureUIPhase::completed, QStringLiteral("Second draft."));
    view->state().update([](Fields& f) { f.minimalDocumentTab = Tab::structured; });
    settle();
    ASSERT_EQ(draftPanel().face(), Face::editor);
    EXPECT_EQ(draftPanel().editorDirectory(), second.directory());
    // The first record's editor is gone, not reused.
    EXPECT_TRUE(firstEditor.isNull());
    // Checked beside the null pointer above: the old editor is gone and a new one stands in its
    // place.
    EXPECT_NE(draftPanel().editor(), nullptr);
}

} // namespace velmora::test

namespace velmora::test {

TEST_F(StructureControlsTest, thePaneToolsFormatTheDraftWhileTheDraftIsShown)
{
    openRecord(QStringLiteral("Words of the record."));
    view->resize(2600, 900);
    view->state().update([](Fields& f) { f.minimalDocumentTab = Tab::structured; });
    showDraft(StructureUIPhase::completed, QStringLiteral("Decisions made today."));
    ASSERT_EQ(draftPanel().face(), Face::editor);
    VelmoraFormattedTextEdit& edit = draftPanel().editor()->textEdit();
    // Where no document title bar takes them, the pane shows its own tools.
    navigation.setPage(WorkbenchPage::home);
    settle();
    // Focus and a selection come before the click, so that Bold has a range in the draft to act
    // on.
    edit.setFocus();
    edit.selectAll();
    settle();
    // The one toolbar shown in the pane's tools is the draft's.
    VelmoraMarkdownFormatToolbar* shown = nullptr;
    // The tools can hold more than one format toolbar, so the search goes by visibility. The inner
    // assertion fails if a second one is visible, which would leave it open which text the tools
    // change.
    for (auto* toolbar : panel().toolCapsule()->findChildren<VelmoraMarkdownFormatToolbar*>()) {
        if (toolbar->isVisibleTo(panel().toolCapsule())) {
            ASSERT_EQ(shown, nullptr);
            shown = toolbar;
        }
    }
    ASSERT_NE(shown, nullptr) << panel().headerArrangement() << " capsule "
                              << panel().toolCapsule()->isVisibleTo(&panel()) << " width " << panel().width();
    // The panel's own format toolbar is a different one; a click there would not prove that the
    // draft is being formatted.
    ASSERT_NE(shown, panel().formatToolbar());
    const QString raw = fields().rawEditDraft;
    shown->button(QStringLiteral("bold"))->click();
    settle();
    // The bold marks reach the state's draft as Markdown asterisks, and not necessarily at once,
    // hence the wait. The transcript's edit draft is compared afterwards to show that the click
    // changed only one of the two texts.
    EXPECT_TRUE(waitUntil([&] { return fields().structuredEditDraft.contains(QStringLiteral("**")); }))
        << fields().structuredEditDraft.toStdString();
    EXPECT_EQ(fields().rawEditDraft, raw);
}

TEST_F(StructureControlsTest, theSimpleLayoutSwitchesPanesFromTheHeaderLineAndShowsTheDraftInItsPage)
{
    // Set before openRecord, so the view comes up in the simple layout.
    storedDisplayMode = QStringLiteral("minimal");
    openRecord(QStringLiteral("Words of the record."));
    showDraft(StructureUIPhase::completed, QStringLiteral("Cleaned words."));
    ASSERT_EQ(view->surface().page, LongSessionWorkbenchPredicates::PageArea::minimal);
    LongSessionWorkspaceHeader* header = view->workspaceHeader();
    ASSERT_TRUE(header->isReduced());
    // The pane's own header lies under the title bar; the tabs stand at the
    // head of the header's document line, in the simple page.
    LongSessionDocumentTabs* lineTabs = view->recordPage()->headerDocumentTabs();
    ASSERT_NE(lineTabs, nullptr);
    // There are two sets of tabs, the pane header's and the header line's. Only one is visible at
    // a time, and the layout decides which.
    EXPECT_FALSE(tabs().isVisibleTo(view.get()));
    EXPECT_TRUE(header->isAncestorOf(lineTabs));
    EXPECT_TRUE(lineTabs->isVisibleTo(view->minimalPage()));
    EXPECT_LT(lineTabs->geometry().right(), header->metadataLabel()->geometry().left());

    struct Step {
        int segment;
        Tab tab;
        LongSessionTranscriptPanel::Body body;
        bool replace;
    };
    // Goes to the transcript first and then back, so both clicks change the tab and the Draft tab
    // is the one left open for the checks that follow.
    const std::vector<Step> steps {
        { 1, Tab::raw, LongSessionTranscriptPanel::Body::editor, false },
        { 0, Tab::structured, LongSessionTranscriptPanel::Body::structured, true },
    };
    for (const Step& step : steps) {
        ASSERT_NE(lineTabs->picker()->segment(step.segment), nullptr);
        lineTabs->picker()->segment(step.segment)->click();
        settle();
        EXPECT_EQ(fields().minimalDocumentTab, step.tab) << step.segment;
        EXPECT_EQ(panel().body(), step.body) << step.segment;
        // Replace Original follows the tab: offered over the draft, gone over the transcript.
        EXPECT_EQ(lineTabs->replaceButton()->isVisibleTo(lineTabs), step.replace) << step.segment;
    }
    // The Draft tab shows the AI draft panel, editable, in the simple page.
    EXPECT_TRUE(view->minimalContent()->isAncestorOf(&draftPanel()));
    EXPECT_TRUE(draftPanel().isVisibleTo(view->minimalPage()));
    // The editor face together with the text below shows that the simple page holds the real draft
    // editor and not a read-only copy.
    EXPECT_EQ(draftPanel().face(), Face::editor);
    EXPECT_EQ(draftPanel().editor()->textEdit().toPlainText(), QStringLiteral("Cleaned words."));
    // The tools in the header line act on the draft shown.
    VelmoraMarkdownFormatToolbar* shown = nullptr;
    // Finds the single visible toolbar as in the test of the pane's tools; here too it must not be
    // the panel's own.
    for (auto* toolbar : panel().toolCapsule()->findChildren<VelmoraMarkdownFormatToolbar*>()) {
        if (toolbar->isVisibleTo(panel().toolCapsule())) {
            ASSERT_EQ(shown, nullptr);
            shown = toolbar;
        }
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, panel().formatToolbar());
    // The title bar's toggle to the standard layout: the tabs are the pane's
    // header's again, and the pane shows its header at once.
    view->documentTitlebar()->actions()->displayToggle()->click();
    settle();
    // The same view changes its page area in place, so the references taken above stay in use for
    // the switch back.
    ASSERT_EQ(view->surface().page, LongSessionWorkbenchPredicates::PageArea::workspace);
    EXPECT_TRUE(tabs().isVisibleTo(view.get()));
    EXPECT_FALSE(lineTabs->isVisibleTo(view.get()));
    // And back: the header line's Replace Original makes the draft the
    // transcript and goes back to it.
    view->documentTitlebar()->actions()->displayToggle()->click();
    settle();
    ASSERT_TRUE(lineTabs->isVisibleTo(view.get()));
    EXPECT_FALSE(tabs().isVisibleTo(view.get()));
    lineTabs->replaceButton()->click();
    settle();
    // The tab and the transcript are both waited for, because the replacement need not be finished
    // when the click returns.
    EXPECT_TRUE(waitUntil([&] { return fields().minimalDocumentTab == Tab::raw; }));
    EXPECT_EQ(panel().body(), LongSessionTranscriptPanel::Body::editor);
    EXPECT_TRUE(waitUntil([&] { return viewModel.rawText().contains(QStringLiteral("Cleaned words.")); }));
}

TEST_F(StructureControlsTest, theModeMenuListsTheCatalogInOrderAndStoresTheChoice)
{
    openRecord(QStringLiteral("Words of the record."));
    // A menu built for this test alone, but on the page's own actions, so a choice made in it ends
    // up in the same settings.
    LongSessionStructureModeMenu menu(
        *view->recordPage()->structureActions(), [] { return AppLanguage::en; });
    LongSessionStructureControlInputs controls;
    controls.modeId = settings->structureModeId();
    // The menu takes its title and its enabled state from the inputs passed here, so each change
    // to `controls` below needs another refresh.
    menu.refresh(controls);
    const QList<StructureMode>& modes = StructureModeCatalog::all();
    // The pane's meta menu: the mode's name, then the faint arrow.
    EXPECT_EQ(menu.button()->title(), StructureModeCatalog::mode(controls.modeId).name(AppLanguage::en));
    EXPECT_EQ(menu.button()->toolTip(), menu.button()->title());
    EXPECT_EQ(menu.button()->arrowLabel()->text(), QStringLiteral("▾"));
    QMenu* entries = menu.button()->menu();
    ASSERT_NE(entries, nullptr);
    // Emitted by hand in place of opening the menu, so its entries can be read without a popup on
    // the screen.
    Q_EMIT entries->aboutToShow();
    ASSERT_EQ(entries->actions().size(), modes.size());
    // Entries and catalog are compared index by index, which checks the order as well as the
    // names. None is checkable, so the current mode is not ticked in the list.
    for (qsizetype i = 0; i < modes.size(); ++i) {
        EXPECT_EQ(entries->actions()[i]->text(), modes[i].name(AppLanguage::en));
        EXPECT_FALSE(entries->actions()[i]->isCheckable());
    }
    // Triggers the last entry, whose id must then be the stored mode.
    entries->actions().back()->trigger();
    EXPECT_EQ(settings->structureModeId(), modes.back().id);

    // A live recording disables the menu. The phase stays at recording when the run is added
    // below, so the last check shows that a running clean-up enables the menu again in spite of
    // it.
    controls.in.phase = LongSessionPhase::recording;
    menu.refresh(controls);
    EXPECT_FALSE(menu.button()->isEnabled());
    controls.in.structurePhase = StructureUIPhase::running;
    menu.refresh(controls);
    EXPECT_TRUE(menu.button()->isEnabled());
}

} // namespace velmora::test
