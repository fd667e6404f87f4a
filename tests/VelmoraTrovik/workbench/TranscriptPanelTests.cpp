/*
 * Checks the transcript pane through the state it publishes: which body it shows, what its header
 * offers, how drafts are saved, and when it scrolls or redraws. Two plain tests call pure helpers
 * with values; the others use the workbench fixture, where a test feeds events through the owners
 * fixture or edits the view's fields, calls settle() so that queued updates run, and then reads
 * widgets and fields. Order matters in most of them, because a later step starts from the state an
 * earlier one left. Where rewriting a document would be the failure, the tests mark its first and
 * last blocks and look for the marks afterwards.
 */
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/views/LongSessionTextScrollView.h"
#include "VelmoraTrovik/markdown/VelmoraEditHistoryButtons.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedScrollView.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownFormatToolbar.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownSerializationCache.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/LongSessionLiveRawText.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionAudioDropCatcher.h"
#include "VelmoraTrovik/workbench/kit/LongSessionTaskProgress.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include <QLabel>
#include <QToolButton>

#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

using Body = LongSessionTranscriptPanel::Body;
using Look = LongSessionTaskProgress::Look;

} // namespace

// The fraction is value over total, held between 0 and 1: 5 of 3 gives 1.0 and -2 of 4 gives 0.0.
// A total of 0 turns on the first flag and leaves the fraction at 0.0, so nothing is divided by
// zero. In that case the second flag follows the last argument.
TEST(TranscriptPanelProgressTest, aTotalBelowOneIsIndeterminateAndTheValueIsClamped)
{
    EXPECT_EQ(LongSessionTaskProgress::inlineLook(5, 3, false), (Look { false, false, 1.0 }));
    EXPECT_EQ(LongSessionTaskProgress::inlineLook(-2, 4, false), (Look { false, false, 0.0 }));
    EXPECT_EQ(LongSessionTaskProgress::inlineLook(0, 0, false), (Look { true, false, 0.0 }));
    EXPECT_EQ(LongSessionTaskProgress::inlineLook(0, 0, true), (Look { true, true, 0.0 }));
}

// The tail is trimmed before it is judged, so one of spaces and breaks counts as no tail. The
// second member is where the tail begins in the joined text: "Said." is 5 long and the blank line
// adds 2, which gives 7.
TEST(LiveRawTextTest, theTailIsSetApartOnlyWhenSomethingIsLeftOfIt)
{
    EXPECT_EQ(selectableLiveRawText(QStringLiteral("Said."), QStringLiteral("  \n ")),
        (LongSessionLiveRawText { QStringLiteral("Said."), std::nullopt }));
    EXPECT_EQ(selectableLiveRawText(QStringLiteral("Said."), QStringLiteral(" and more ")),
        (LongSessionLiveRawText { QStringLiteral("Said.\n\nand more"), 7 }));
    // With no committed text there is no separator either, so the tail starts at 0.
    EXPECT_EQ(selectableLiveRawText(QString(), QStringLiteral("first")),
        (LongSessionLiveRawText { QStringLiteral("first"), 0 }));
    EXPECT_EQ(selectableLiveRawText(QStringLiteral("Said."), std::nullopt),
        (LongSessionLiveRawText { QStringLiteral("Said."), std::nullopt }));
}

// ---- Counting ----

TEST_F(WorkbenchViewTest, theCountIsOfNonBlankScalarsAndTheLiveCountTakesTheWholeTail)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    shownView();
    bindToView(store);
    // Wide enough for the count beside the tools.
    panel().setFixedWidth(800);
    ASSERT_EQ(panel().body(), Body::editor);
    struct Case {
        const char* name;
        QString draft;
        qsizetype count;
    };
    // Scalars are counted, not UTF-16 units or visible glyphs. The family is four people and three
    // joiners, so 7, although the string holds 4 * 2 + 3 = 11 units. In "ab\ncd e" the break and
    // the space drop out and leave 5.
    for (const Case& c : { Case { "blank", QStringLiteral(" \n\t \n"), 0 },
             Case { "letters and breaks", QStringLiteral("ab\ncd e"), 5 },
             Case { "a skin-toned emoji is two scalars", QStringLiteral("\U0001F44D\U0001F3FD"), 2 },
             Case { "a family is seven",
                 QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"), 7 } }) {
        typeInView(c.draft);
        EXPECT_EQ(panel().rawCharCount(), c.count) << c.name;
        // A count of zero hides the label instead of showing a 0.
        EXPECT_EQ(panel().countLabel()->isVisibleTo(&panel()), c.count > 0) << c.name;
    }

    // Live: the committed count and the whole tail, not only its shown part.
    test::owners(viewModel).transcript().editingAllowed(false);
    test::drivePhase(viewModel, LongSessionPhase::recording);
    test::owners(viewModel).transcript().previewHeard(QStringLiteral(" tail words "));
    settle();
    // The blanks around and between the words are left out, so the tail adds 4 + 5 = 9 to the
    // committed count.
    EXPECT_EQ(panel().rawCharCount(), viewModel.rawCharCount() + 9);
}

// ---- Header tools ----

TEST_F(WorkbenchViewTest, theFindToggleAndCtrlFOpenFindOnlyInAnEditablePane)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    shownView();
    bindToView(store);
    ASSERT_TRUE(panel().findToggle()->isVisibleTo(&panel()));
    // The button is a toggle, so this click opens find and the second one below closes it.
    panel().findToggle()->click();
    settle();
    EXPECT_TRUE(fields().rawFindOpen);
    EXPECT_TRUE(panel().findToggle()->isChecked());
    // Ctrl+F keeps it open.
    EXPECT_TRUE(panel().findShortcut()->isEnabled());
    // The shortcut's handler only opens. Called while find is already open it must leave it open,
    // unlike a click on the toggle.
    panel().openFindFromShortcut();
    settle();
    EXPECT_TRUE(fields().rawFindOpen);
    panel().findToggle()->click();
    settle();
    EXPECT_FALSE(fields().rawFindOpen);

    test::owners(viewModel).transcript().editingAllowed(false);
    settle();
    EXPECT_EQ(panel().body(), Body::readOnly);
    EXPECT_FALSE(panel().findToggle()->isVisibleTo(&panel()));
    // The key itself is off, and the handler refuses too.
    EXPECT_FALSE(panel().findShortcut()->isEnabled());
    // Called directly, because a disabled shortcut would never reach the handler; this shows that
    // the handler checks for itself whether the pane can be edited.
    panel().openFindFromShortcut();
    settle();
    EXPECT_FALSE(fields().rawFindOpen);
}

TEST_F(WorkbenchViewTest, aLocatedPassageOffersTheClearButtonEvenWhenNothingCanBeEdited)
{
    const Store store = finishedSession(QStringLiteral("Spoken words here."));
    shownView();
    bindToView(store);
    test::owners(viewModel).transcript().editingAllowed(false);
    // The range covers "Spoken". It is set after editing was turned off, so the button cannot owe
    // its visibility to an editable pane.
    view->state().update([](Fields& f) { f.rawHighlightRanges = { { 0, 6 } }; });
    settle();
    ASSERT_TRUE(panel().clearHighlightButton()->isVisibleTo(&panel()));
    EXPECT_EQ(panel().clearHighlightButton()->toolTip(), QStringLiteral("Cancel"));
    // The click has to empty the field itself, not just hide the button, since the highlight is
    // drawn from that state.
    panel().clearHighlightButton()->click();
    settle();
    EXPECT_TRUE(fields().rawHighlightRanges.isEmpty());
    EXPECT_FALSE(panel().clearHighlightButton()->isVisibleTo(&panel()));
}

TEST_F(WorkbenchViewTest, theHeaderFallsBackToTheMenuAndThenDropsTheCount)
{
    const Store store = finishedSession(QStringLiteral("Spoken words."));
    shownView();
    bindToView(store);
    ASSERT_EQ(panel().body(), Body::editor);
    // The arrangement numbers grow as room shrinks: 0 shows everything, 1 drops the format
    // toolbar, and 2 also drops the edit history and the count.
    struct Case {
        int width;
        int arrangement;
    };
    // Starts below every arrangement, so the first width passes the comparison; the widths must
    // stay in falling order for that comparison to mean anything.
    int last = -1;
    for (const Case& c : { Case { 1400, 0 }, Case { 330, 1 }, Case { 200, 2 } }) {
        panel().setFixedWidth(c.width);
        settle();
        // Refreshing once more after the layout has settled also checks that the chosen
        // arrangement is stable at this width.
        panel().refresh();
        // Narrower never gives a wider arrangement.
        EXPECT_GE(panel().headerArrangement(), last) << c.width;
        last = panel().headerArrangement();
        EXPECT_EQ(panel().headerArrangement(), c.arrangement) << c.width;
        EXPECT_EQ(panel().formatToolbar()->isVisibleTo(&panel()), c.arrangement == 0) << c.width;
        EXPECT_EQ(panel().editHistory()->isVisibleTo(&panel()), c.arrangement < 2) << c.width;
        EXPECT_EQ(panel().countLabel()->isVisibleTo(&panel()), c.arrangement < 2) << c.width;
        // The find toggle stays in the header at each of the three widths.
        EXPECT_TRUE(panel().findToggle()->isVisibleTo(&panel())) << c.width;
    }
}

// ---- Saving the raw draft ----

TEST_F(WorkbenchViewTest, savingTheRawDraft)
{
    const Store store = finishedSession(QStringLiteral("Spoken."));
    shownView();
    bindToView(store);
    // Looks for the draft's key in the journal on disk, so it tells a real write from a success
    // that wrote nothing.
    const auto journaledDraft = [&] { return journal(store.directory()).contains(QStringLiteral("draft")); };
    // Nothing to save is a success that writes nothing.
    EXPECT_TRUE(viewDrafts().saveRawDraftIfNeeded(false));
    EXPECT_FALSE(journaledDraft());

    // During a deletion nothing is saved, not even a checkpoint.
    test::owners(viewModel).binding().deletionBegan();
    // The text is typed while the deletion is running, so there is a real change to save and the
    // refusal cannot be mistaken for having nothing to do.
    typeInView(QStringLiteral("Typed."));
    EXPECT_FALSE(viewDrafts().saveRawDraftIfNeeded(false));
    EXPECT_FALSE(journaledDraft());
    test::owners(viewModel).binding().deletionEnded();

    // A refused save keeps the baseline; an accepted one moves it.
    const QString baseline = fields().rawEditBaseline;
    // With editing off the same pending draft is refused, and the baseline must not move, or the
    // draft would look saved and be lost. Once editing is back, the same call succeeds without
    // retyping.
    test::owners(viewModel).transcript().editingAllowed(false);
    EXPECT_FALSE(viewDrafts().saveRawDraftIfNeeded(false));
    EXPECT_EQ(fields().rawEditBaseline, baseline);
    test::owners(viewModel).transcript().editingAllowed(true);
    EXPECT_TRUE(viewDrafts().saveRawDraftIfNeeded(false));
    EXPECT_EQ(fields().rawEditBaseline, QStringLiteral("Typed."));
}

// Guards the cost of working in a long record: one key or one find step must not render the whole
// document again. The block marks and the rendered signal are two independent witnesses, checked
// after every step.
TEST_F(WorkbenchViewTest, anEditOrAFindInALongFinishedRecordLeavesItsOtherBlocksAsTheyWere)
{
    QStringList paragraphs;
    for (int i = 0; i < 2000; ++i)
        paragraphs.append(QStringLiteral("第%1段 the meeting went on about plan %1.").arg(i));
    const Store store = finishedSession(paragraphs.join(u'\n'));
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    bindToView(store);
    ASSERT_EQ(panel().body(), Body::editor);
    VelmoraFormattedTextEdit& edit = panel().editor()->textEdit();
    QTextDocument* document = edit.document();
    // Makes sure the text really is split into many blocks; in a document of a few blocks the
    // first and last marks would prove little.
    ASSERT_GE(document->blockCount(), 200);
    // Marks on the first and the last block (their user state, which the
    // editor leaves alone): a document rendered again has new blocks
    // without them.
    document->firstBlock().setUserState(1001);
    document->lastBlock().setUserState(1002);
    // Connected after the first rendering is over, so any signal it records comes from the steps
    // below.
    QSignalSpy rendered(&panel().editor()->scrollView(), &VelmoraFormattedScrollView::rendered);
    const auto untouched = [&] {
        return document->firstBlock().userState() == 1001 && document->lastBlock().userState() == 1002
            && rendered.isEmpty();
    };

    // A key typed in the middle.
    const QTextBlock middle = document->findBlockByNumber(document->blockCount() / 2);
    // Built before the key is sent, so it holds the paragraph as it should read afterwards.
    const QString typed = middle.text() + u'!';
    QTextCursor cursor(middle);
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(cursor);
    QTest::keyClicks(&edit, QStringLiteral("!"));
    settle();
    EXPECT_TRUE(fields().rawEditDraft.contains(typed));
    EXPECT_TRUE(untouched());

    // Find opened with a query ("plan 19", "plan 190" to "199" and so on),
    // the next match, find closed.
    view->state().update([](Fields& f) {
        f.rawFindOpen = true;
        f.rawFindQuery = QStringLiteral("plan 19");
    });
    settle();
    // The expected number comes from the editor's own text. Numbers under 2000 that begin with 19
    // are 19, 190 to 199 and 1900 to 1999, so 1 + 10 + 100 = 111, which is why more than 100 is
    // required next.
    EXPECT_EQ(edit.findMatchRanges().size(), edit.toPlainText().count(QStringLiteral("plan 19")));
    EXPECT_GT(edit.findMatchRanges().size(), 100);
    EXPECT_TRUE(untouched());
    view->state().update([](Fields& f) {
        // The index names the match and the nonce marks a new request to select it; the step to
        // the next match changes both in one update.
        ++f.rawFindIndex;
        ++f.rawFindSelectionNonce;
    });
    settle();
    ASSERT_TRUE(edit.currentFindRange().has_value());
    EXPECT_EQ(edit.textCursor().selectedText(), QStringLiteral("plan 19"));
    EXPECT_TRUE(untouched());
    // Closing find must take the match ranges away, again without touching the blocks.
    view->state().update([](Fields& f) { f.rawFindOpen = false; });
    settle();
    EXPECT_TRUE(edit.findMatchRanges().isEmpty());
    EXPECT_TRUE(untouched());
    EXPECT_TRUE(fields().rawEditDraft.contains(typed));
}

// A long text reaches the editor in portions while the draft already holds all of it. Until the
// two agree, what the editor contains must not flow back into the draft, or a save would cut the
// record short.
TEST_F(WorkbenchViewTest, aLongRecordTakesTypingOnlyOnceWholeAndASaveMeanwhileCutsNothing)
{
    QStringList paragraphs;
    for (int i = 0; i < 2000; ++i)
        paragraphs.append(QStringLiteral("第%1段 the meeting went on about plan %1.").arg(i));
    const QString spoken = paragraphs.join(u'\n');
    const Store store = finishedSession(spoken);
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    settle();
    // Bound directly and without settling, because settle() runs the filling to its end, as the
    // check after it shows, and the state in between would be missed.
    probe.bindHistoricalSession(probe.prepareHistoricalSession(itemOf(store)));
    // The record's page shows the editor while its text is still filled in.
    const auto filling = [&] {
        return panel().body() == Body::editor && panel().editor()
            && panel().editor()->scrollView().isFilling();
    };
    // Runs the event loop one turn at a time and stops at the first turn that finds the editor
    // filling. The limit of 50 turns makes a missed state fail instead of hang.
    for (int turn = 0; turn < 50 && !filling(); ++turn)
        QCoreApplication::processEvents();
    ASSERT_TRUE(filling());
    VelmoraFormattedTextEdit& edit = panel().editor()->textEdit();
    // The document counts one character more than its text, for the final block separator, hence
    // the - 1. Being shorter than the record proves that the filling is still under way.
    ASSERT_LT(edit.document()->characterCount() - 1, spoken.size());
    const QString loaded = fields().rawEditDraft;
    ASSERT_TRUE(loaded.contains(paragraphs.last()));

    // Keys, a click away and a save, all before the text is whole.
    edit.setFocus();
    QTextCursor end(edit.document());
    end.movePosition(QTextCursor::End);
    edit.setTextCursor(end);
    // These keys are meant to have no effect. The backspace matters as well, since a deletion
    // taken from a partial document would be just as harmful as an insertion.
    QTest::keyClicks(&edit, QStringLiteral("cut"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    edit.clearFocus();
    // The draft still equals the baseline, so this is the success of having nothing to save.
    EXPECT_TRUE(viewDrafts().saveRawDraftIfNeeded(false));
    EXPECT_EQ(fields().rawEditDraft, loaded);
    settle();
    EXPECT_FALSE(panel().editor()->scrollView().isFilling());
    EXPECT_EQ(fields().rawEditDraft, loaded);
    EXPECT_EQ(fields().rawEditDraft, fields().rawEditBaseline);
    // Serializes the filled document itself, so the filling is shown to have lost and added
    // nothing, which the draft alone could not show.
    EXPECT_EQ(VelmoraMarkdownSerializationCache::serialize(*edit.document()), loaded);

    // Once whole, a key typed at the end reaches the draft with all the rest.
    edit.setFocus();
    // A new cursor is taken because the end of the document has moved since the first one.
    end = QTextCursor(edit.document());
    end.movePosition(QTextCursor::End);
    edit.setTextCursor(end);
    QTest::keyClicks(&edit, QStringLiteral("!"));
    settle();
    EXPECT_EQ(fields().rawEditDraft, loaded + u'!');
    EXPECT_TRUE(viewDrafts().saveRawDraftIfNeeded(false));
    EXPECT_EQ(fields().rawEditBaseline, loaded + u'!');
}

// ---- The live view ----

TEST_F(WorkbenchViewTest, theLiveViewShowsTheTextAndTailAndFollowsOnlyWhileFollowing)
{
    // No record is bound here; the recording phase alone brings up the live body.
    shownView();
    test::drivePhase(viewModel, LongSessionPhase::recording);
    settle();
    ASSERT_EQ(panel().body(), Body::live);
    EXPECT_TRUE(panel().liveView()->toPlainText().isEmpty());

    // A tail of blanks must leave the view empty, just as it is treated as no tail in the text
    // helper.
    test::owners(viewModel).transcript().previewHeard(QStringLiteral("  \n "));
    settle();
    EXPECT_TRUE(panel().liveView()->toPlainText().isEmpty());

    test::owners(viewModel).transcript().previewHeard(QStringLiteral("first words"));
    settle();
    EXPECT_EQ(panel().liveView()->toPlainText(), QStringLiteral("first words"));
    // The number of scrolls so far depends on the steps before, so only the difference is checked:
    // one changed tail, one scroll.
    const int scrolls = panel().liveScrollCount();
    test::owners(viewModel).transcript().previewHeard(QStringLiteral("first words and"));
    settle();
    EXPECT_EQ(panel().liveScrollCount(), scrolls + 1);

    view->state().update([](Fields& f) { f.rawFollowsLatest = false; });
    settle();
    test::owners(viewModel).transcript().previewHeard(QStringLiteral("first words and more"));
    settle();
    // Even an explicit request is ignored while following is off. The count still stands at one
    // more than the start, after both a new tail and this call.
    panel().scrollRawToLatest(true);
    EXPECT_EQ(panel().liveScrollCount(), scrolls + 1);
}

// Metrics arrive many times a second, so they must reach neither the text nor the header of a pane
// holding thousands of blocks. The second half makes sure that this economy does not swallow the
// metrics that the activity row shows.
TEST_F(WorkbenchViewTest, aRecordingsMetricsLeaveTheLongTranscriptAloneAndTheRetryStatusFollows)
{
    shownView();
    test::drivePhase(viewModel, LongSessionPhase::recording);
    QStringList paragraphs;
    for (int i = 0; i < 2000; ++i)
        paragraphs.append(QStringLiteral("第%1段 the meeting went on about plan %1.").arg(i));
    test::owners(viewModel).transcript().transcriptRead(LongSessionRawPresentation(paragraphs.join(u'\n'), true));
    test::owners(viewModel).transcript().previewHeard(QStringLiteral("and the budget for the trip"));
    // A located passage puts the clear button in the header.
    view->state().update([](Fields& f) { f.rawHighlightRanges = { { 3, 9 } }; });
    settle();
    ASSERT_EQ(panel().body(), Body::live);
    QTextDocument* document = panel().liveView()->document();
    ASSERT_GE(document->blockCount(), 2000);
    // Marks the view leaves alone: blocks written again come without them.
    document->firstBlock().setUserState(1001);
    document->lastBlock().setUserState(1002);
    // Catches changes in the middle of the document too, which the marks on its two ends would not
    // reveal.
    QSignalSpy edits(document, &QTextDocument::contentsChange);

    // Ten seconds of a recording's ticks: the input level, the time, the
    // segments and their latency. What a tick redraws it redraws as it is
    // announced, before the window's queued work runs.
    int redrawn = 0;
    for (int tick = 0; tick < 100; ++tick) {
        // Each newly built icon has its own cache key, so a changed key gives away a refresh even
        // when the button looks the same.
        const qint64 clearIcon = panel().clearHighlightButton()->icon().cacheKey();
        const int scrolls = panel().liveScrollCount();
        test::owners(viewModel).transcript().inputLevelHeard(float(tick % 7) / 7.0f, {}, 0);
        test::owners(viewModel).binding().elapsedMeasured(tick * 0.1);
        // Segments finish once in ten ticks, so this metric arrives together with the level and
        // the time, as well as the two arriving without it.
        if (tick % 10 == 0) {
            test::owners(viewModel).transcript().segmentsDone(tick / 10);
            test::owners(viewModel).transcript().segmentLatencyMeasured(
                0.4 + tick * 0.01, viewModel.latencyP95Seconds());
        }
        // The header's icons are made again by every refresh of the pane.
        if (panel().clearHighlightButton()->icon().cacheKey() != clearIcon
            || panel().liveScrollCount() != scrolls)
            ++redrawn;
        // Comes after the comparison on purpose: it lets the queued work run without being counted
        // as a redraw by the tick.
        settle();
    }
    EXPECT_EQ(redrawn, 0);
    EXPECT_TRUE(edits.isEmpty());
    EXPECT_EQ(document->firstBlock().userState(), 1001);
    EXPECT_EQ(document->lastBlock().userState(), 1002);

    // The waiting queue and the retry status, which are metrics too, still
    // show in the activity row and make the followed view scroll.
    view->state().update([](Fields& f) {
        f.rawHighlightRanges.clear();
        f.rawFollowsLatest = true;
    });
    settle();
    QLabel* activity = panel().activityText();
    // Each language goes through the whole cycle and ends with the row hidden, so the next one
    // starts from the same state.
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        SCOPED_TRACE(toString(language).toStdString());
        settings->setAppLanguageRaw(toString(language));
        test::owners(viewModel).transcript().segmentsWaiting(1);
        settle();
        ASSERT_TRUE(activity->isVisibleTo(&panel()));
        EXPECT_EQ(activity->text(), LongSessionRecordTexts::transcribing(language));
        // Read after the row has appeared, so the scrolls caused by the language change and the
        // waiting segment are not counted.
        int followed = panel().liveScrollCount();
        // From here three changes follow, the retry starting, the retry ending and the queue
        // emptying, and each must scroll exactly once, to +1, +2 and +3.
        test::owners(viewModel).transcript().recognitionRetrying(
            LongSessionMessage::of<&LongSessionL10n::voicedEmptyRetry>());
        settle();
        EXPECT_EQ(activity->text(), LongSessionL10n::voicedEmptyRetry(language));
        EXPECT_EQ(panel().liveScrollCount(), ++followed);
        test::owners(viewModel).transcript().recognitionRetryEnded();
        settle();
        // A segment is still waiting when the retry ends, so the row goes back to its earlier text
        // and does not hide.
        EXPECT_EQ(activity->text(), LongSessionRecordTexts::transcribing(language));
        EXPECT_EQ(panel().liveScrollCount(), ++followed);
        test::owners(viewModel).transcript().segmentsWaiting(0);
        settle();
        EXPECT_FALSE(activity->isVisibleTo(&panel()));
        EXPECT_EQ(panel().liveScrollCount(), ++followed);
    }
    // The activity row changed in three languages without the transcript's first block being
    // written again.
    EXPECT_EQ(document->firstBlock().userState(), 1001);
}

// ---- Banners, placeholder and drop target ----

TEST_F(WorkbenchViewTest, statusBannersTakeTheNoticeStyleOnlyForIncompleteAndFailed)
{
    shownView();
    struct Case {
        LongSessionPhase phase;
        bool notice;
    };
    // The message is the same in all four cases, so only the phase can account for the difference
    // in style.
    for (const Case& c :
        { Case { LongSessionPhase::incomplete, true }, Case { LongSessionPhase::failed, true },
            Case { LongSessionPhase::completed, false }, Case { LongSessionPhase::recording, false } }) {
        test::drivePhase(viewModel, c.phase);
        test::owners(viewModel).binding().errorReported(
            LongSessionMessage(QStringLiteral("Something to say <b>plainly</b>")));
        settle();
        ASSERT_TRUE(panel().statusBanner()->isVisibleTo(&panel())) << int(c.phase);
        EXPECT_EQ(panel().statusBannerIsNotice(), c.notice) << int(c.phase);
        // As plain text the tags in the message are shown letter for letter and not taken as
        // formatting.
        EXPECT_EQ(panel().statusBannerText()->textFormat(), Qt::PlainText);
    }
    // Clearing the error hides the banner, although the last phase, recording, stays.
    test::owners(viewModel).binding().errorCleared();
    settle();
    EXPECT_FALSE(panel().statusBanner()->isVisibleTo(&panel()));
}

TEST_F(WorkbenchViewTest, anEmptyNoteShowsThePlaceholderUntilTextArrives)
{
    shownView();
    // Waits for the coroutine to finish, since the pane has no note to show before that.
    ASSERT_TRUE(QCoro::waitFor(coordinator->createManualNote(std::nullopt)));
    settle();
    ASSERT_EQ(panel().body(), Body::editor);
    EXPECT_TRUE(panel().placeholder()->isVisibleTo(&panel()));
    // The expected wording is English, so the test relies on the fixture's language being English.
    EXPECT_EQ(panel().placeholder()->text(), QStringLiteral("Start writing your thoughts here…"));
    typeInView(QStringLiteral("A thought."));
    EXPECT_FALSE(panel().placeholder()->isVisibleTo(&panel()));
}

// Two conditions have to hold together, the file mode and a session that has not started. The
// steps break them one at a time: recording in file mode hides the target, and so does live mode
// while idle.
TEST_F(WorkbenchViewTest, theDropTargetIsOnlyForAFileSessionWaitingForItsAudio)
{
    shownView();
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
    settle();
    EXPECT_TRUE(panel().dropTarget()->isVisibleTo(&panel()));
    test::drivePhase(viewModel, LongSessionPhase::recording);
    settle();
    EXPECT_FALSE(panel().dropTarget()->isVisibleTo(&panel()));
    // The phase goes back to idle first, so that the mode alone decides the last check.
    test::drivePhase(viewModel, LongSessionPhase::idle);
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
    settle();
    EXPECT_FALSE(panel().dropTarget()->isVisibleTo(&panel()));
}

} // namespace velmora::test
